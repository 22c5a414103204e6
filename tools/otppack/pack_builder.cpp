/*
 * Builds the pack image in memory from a loaded manifest. The sections are encoded one after
 * another into a payload, then a header with the payload's size and SHA-1 digest is put in front,
 * so the header can be filled only when the payload is complete. The finished image goes through
 * the same preflight that the verify command uses. The first failure stops the build with a
 * message, and the caller's image is assigned only at the end.
 */
#include "pack_builder.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "file_bytes.h"
#include "pack_layout.h"
#include "pack_preflight.h"
#include "sha1.h"

namespace otppack {

namespace {

using Bytes = std::vector<uint8_t>;

bool read_all(const std::string& path, Bytes* out, std::string* error) {
    const ReadResult read = read_file(path, out);
    if (read.failure == ReadResult::Failure::open) {
        *error = path + ": cannot open";
        return false;
    }
    if (!read) {
        *error = path + ": read error: " + std::strerror(read.error);
        return false;
    }
    return true;
}

// Little-endian on every host, through a byte buffer, so the vector's current length need not be
// aligned.
void append32(Bytes& b, uint32_t v) {
    uint8_t le[4];
    provtool::store_le32(le, v);
    b.insert(b.end(), le, le + 4);
}

// The size field counts the section's own header as well as its content, so a reader can step from
// one section to the next by adding it to the section's start.
void append_section(Bytes& payload, uint32_t type, const Bytes& content) {
    append32(payload, type);
    append32(payload, static_cast<uint32_t>(provtool::kSectionHeaderSize + content.size()));
    payload.insert(payload.end(), content.begin(), content.end());
}

// The key's digest is that of the bytes the key store will hold: for the
// MAC address record, its first 17 bytes.
bool app_key_content(const std::vector<ManifestKey>& keys, Bytes* content, std::string* error) {
    append32(*content, static_cast<uint32_t>(keys.size()));
    for (const ManifestKey& key : keys) {
        if (!provtool::app_key_kind_valid(key.kind)) {
            *error = "key kind " + std::to_string(key.kind) + " is not a valid application key";
            return false;
        }
        Bytes data;
        if (!read_all(key.file, &data, error)) {
            return false;
        }
        // Keeps the size within its 32-bit field, with 32 bytes to spare for the fields around the
        // data.
        if (data.size() > UINT32_MAX - 32) {
            *error = key.file + ": too large";
            return false;
        }
        constexpr uint32_t kKindMacAddress = 11;
        const std::size_t hashed =
            key.kind == kKindMacAddress ? std::min<std::size_t>(data.size(), 17) : data.size();
        uint8_t digest[provtool::kSha1DigestSize];
        provtool::sha1_digest(data.data(), hashed, digest);
        // A record is kind, size, digest, data. The size is that of the whole file even where the
        // digest covers less: a MAC address file of 17 characters and a newline is stored with
        // size 18, but only the first 17 bytes are hashed.
        append32(*content, key.kind);
        append32(*content, static_cast<uint32_t>(data.size()));
        content->insert(content->end(), digest, digest + sizeof digest);
        content->insert(content->end(), data.begin(), data.end());
        // Rounds the content up to a multiple of 4 with zero bytes, so the next record starts
        // aligned within the section. After the count and one record with 17 data bytes the length
        // is 4 + 4 + 4 + 20 + 17 = 49, which becomes 52. The padding is not in the record's size.
        content->resize((content->size() + 3) & ~std::size_t{3}, 0);
    }
    return true;
}

}  // namespace

bool pack_build(const Manifest& manifest, Bytes* image, std::string* error) {
    // Checked before any input file is read. One key of each kind is enough to pass.
    for (uint32_t required :
         {provtool::kKindOemCustk, provtool::kKindOemExtRsa, provtool::kKindOemRootRsa}) {
        if (std::none_of(manifest.keys.begin(), manifest.keys.end(),
                         [&](const ManifestKey& k) { return k.kind == required; })) {
            *error = "the secure boot key of kind " + std::to_string(required) + " is missing";
            return false;
        }
    }
    Bytes payload;
    bool layout = false;
    for (const ManifestSection& section : manifest.sections) {
        Bytes content;
        switch (section.kind) {
            case ManifestSection::Kind::otp_layout:
                if (!read_all(section.file, &content, error)) {
                    return false;
                }
                if (content.size() != provtool::kOtpLayoutSize) {
                    *error = section.file + ": an OTP layout holds 1280 bytes, this file " +
                             std::to_string(content.size());
                    return false;
                }
                append_section(payload, provtool::kSectionOtpLayout, content);
                layout = true;
                break;
            case ManifestSection::Kind::skipped:
                if (!read_all(section.file, &content, error)) {
                    return false;
                }
                append_section(payload, provtool::kSectionSkipped, content);
                break;
            // All keys go into this one section, because manifest_load adds a single app_keys
            // entry however many key lines there are.
            case ManifestSection::Kind::app_keys:
                if (!app_key_content(manifest.keys, &content, error)) {
                    return false;
                }
                append_section(payload, provtool::kSectionAppKeys, content);
                break;
        }
        // Added in 64 bits, since a 32-bit sum could wrap and pass. Checking after each section
        // also guarantees that the payload size fits the 32-bit header field below.
        if (uint64_t{manifest.header_size} + payload.size() > UINT32_MAX) {
            *error = "the pack would exceed 4 GiB";
            return false;
        }
    }
    if (!layout) {
        *error = "no otp_layout line";
        return false;
    }
    // Starts as zeros, so header bytes that are not set below, including those a larger
    // header_size adds, are zero in the pack.
    Bytes header(manifest.header_size, 0);
    provtool::store_le32(header.data() + provtool::kPackTypeOffset, provtool::kSectionImageHeader);
    provtool::store_le32(header.data() + provtool::kPackHeaderSizeOffset, manifest.header_size);
    provtool::store_le32(header.data() + provtool::kPackPayloadSizeOffset,
                         static_cast<uint32_t>(payload.size()));
    std::copy(manifest.unique_id, manifest.unique_id + 4,
              header.begin() + provtool::kPackUniqueIdOffset);
    // The digest covers the payload only, not the header fields.
    provtool::sha1_digest(payload.data(), payload.size(),
                          header.data() + provtool::kPackDigestOffset);
    header.insert(header.end(), payload.begin(), payload.end());
    // What provtool's later steps would refuse, named by its manifest line.
    provtool::PackRefusal refusal;
    if (provtool::pack_preflight(header.data(), header.size(), &refusal) != 0) {
        // Records are written in the order of manifest.keys, so a record's index in the pack is
        // also the index of its key here.
        const ManifestKey& key = manifest.keys.at(refusal.index);
        *error = "key " + std::to_string(key.kind) + " " + key.file + ": " + refusal.reason;
        return false;
    }
    *image = std::move(header);
    return true;
}

}  // namespace otppack
