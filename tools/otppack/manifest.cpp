/*
 * Turns the manifest text into a Manifest, line by line, stopping at the first line it cannot
 * accept. The file is read whole, then each line loses its comment, is split at white space and is
 * matched by its first word and its word count. Sections and keys are stored in the order they
 * appear, with their paths resolved but the files not opened; pack_build reads them later and
 * relies on that order.
 */
#include "manifest.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "file_bytes.h"

namespace otppack {

namespace {

// Base 0 takes decimal, 0x hex and, after a leading 0, octal, so "010" is 8. The minus sign is
// refused up front because strtoull would wrap "-1" to a huge value instead of failing. Values too
// large for strtoull come back as its maximum and fail the range check.
bool parse_u32(const std::string& text, uint32_t* value) {
    if (text.empty() || text[0] == '-') {
        return false;
    }
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || v > UINT32_MAX) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// Converts two digits at a time, so "11223344" gives the bytes 11 22 33 44 in hex whatever the
// host's byte order. On failure id may already hold the earlier pairs.
bool parse_id(const std::string& text, uint8_t id[4]) {
    if (text.size() != 8) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        const std::string pair = text.substr(2 * static_cast<std::size_t>(i), 2);
        id[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16));
        // strtoul would accept a sign or leading space, as in "+1", so these are refused
        // separately.
        if (*end != '\0' || pair.find_first_of("+- ") != std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool manifest_load(const std::string& path, Manifest* manifest, std::string* error) {
    std::vector<uint8_t> text;
    const ReadResult read = read_file(path, &text);
    if (read.failure == ReadResult::Failure::open) {
        *error = path + ": cannot open the manifest";
        return false;
    }
    if (!read) {
        *error = path + ": read error: " + std::strerror(read.error);
        return false;
    }
    std::istringstream in(std::string(text.begin(), text.end()));
    const std::filesystem::path base = std::filesystem::path(path).parent_path();
    auto resolve = [&](const std::string& file) {
        const std::filesystem::path p(file);
        return (p.is_absolute() ? p : base / p).string();
    };
    bool keys_placed = false;
    std::string line;
    // Blank and comment lines are counted too, so the number in a message matches the line in an
    // editor.
    for (int number = 1; std::getline(in, line); ++number) {
        auto fail = [&](const std::string& what) {
            *error = path + ":" + std::to_string(number) + ": " + what;
            return false;
        };
        if (const auto hash = line.find('#'); hash != std::string::npos) {
            line.erase(hash);
        }
        // Splitting at white space also drops a carriage return at the line's end. There is no
        // quoting: a path with a space becomes two words, and the word count then fails to match.
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (w.empty()) {
            continue;
        }
        const std::string& directive = w[0];
        if (directive == "unique_id" && w.size() == 2) {
            if (!parse_id(w[1], manifest->unique_id)) {
                return fail("unique_id takes 8 hex digits, got '" + w[1] + "'");
            }
            manifest->has_unique_id = true;
        } else if (directive == "header_size" && w.size() == 2) {
            uint32_t size = 0;
            if (!parse_u32(w[1], &size) || size < 36 || size % 4 != 0 || size > 65536) {
                return fail("header_size must be a multiple of 4 from 36 to 65536, got '" + w[1] +
                            "'");
            }
            manifest->header_size = size;
        } else if (directive == "otp_layout" && w.size() == 2) {
            manifest->sections.push_back({ManifestSection::Kind::otp_layout, resolve(w[1])});
        } else if (directive == "skip" && w.size() == 2) {
            manifest->sections.push_back({ManifestSection::Kind::skipped, resolve(w[1])});
        } else if (directive == "key" && w.size() == 3) {
            uint32_t kind = 0;
            if (!parse_u32(w[1], &kind)) {
                return fail("key kind must be a number, got '" + w[1] + "'");
            }
            manifest->keys.push_back({kind, resolve(w[2])});
            // Only the first key line adds a section, and its path stays empty because the files
            // are in keys. For key 9, otp_layout, key 56 the sections are app_keys then
            // otp_layout, and keys holds 9 and 56.
            if (!keys_placed) {
                manifest->sections.push_back({ManifestSection::Kind::app_keys, {}});
                keys_placed = true;
            }
        } else {
            return fail("cannot read '" + line +
                        "' (expected unique_id, header_size, otp_layout, key or skip)");
        }
    }
    // The required keys and the layout section are not checked here but in pack_build.
    if (!manifest->has_unique_id) {
        *error = path + ": no unique_id line";
        return false;
    }
    return true;
}

}  // namespace otppack
