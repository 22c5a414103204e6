// Bounded walks over the sections of a pack and the records of an
// application-key section. Every offset is checked against the image before
// it is read; a walk that would leave its bounds prints why and returns -6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace provtool {

inline constexpr int32_t kPackInvalid = -6;

struct PackSection {
    uint32_t offset;  // from the start of the image
    uint32_t type;
    uint32_t size;        // including the 8-byte section header
    const uint8_t* data;  // the whole section, size bytes
};

struct AppKeyRecord {
    uint32_t index;   // 0-based position in its section
    uint32_t offset;  // from the start of the image
    uint32_t kind;
    uint32_t length;        // of the key data
    const uint8_t* digest;  // 20 bytes
    const uint8_t* data;    // length bytes
};

// A visitor returns 0 to go on; any other value stops the walk and is returned.
using SectionVisitor = std::function<int32_t(const PackSection&)>;
using RecordVisitor = std::function<int32_t(const AppKeyRecord&)>;

// Header size H and payload size P of an image of at least 36 bytes.
uint32_t pack_header_size(const uint8_t* image);
uint32_t pack_payload_size(const uint8_t* image);

// Visits the sections from offset H to H+P. The caller has checked that the
// image holds H+P bytes and that H is at least 36. Each section must hold its
// 8-byte header, be at least 8 bytes long and end at or before H+P; the walk
// must end exactly at H+P.
int32_t pack_walk_sections(const uint8_t* image, std::size_t image_size,
                           const SectionVisitor& visit);

// The record count N of an application-key section (-6 with a message if the
// section is too short to hold it).
int32_t pack_app_key_count(const PackSection& section, uint32_t* count);

// Visits the N records of an application-key section; each record with its
// padded data must lie inside the section.
int32_t pack_walk_app_keys(const PackSection& section, const RecordVisitor& visit);

// Visits the records of every application-key section of the image, in file
// order.
int32_t pack_walk_all_app_keys(const uint8_t* image, std::size_t image_size,
                               const RecordVisitor& visit);

}  // namespace provtool
