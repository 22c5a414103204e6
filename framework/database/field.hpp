// How a record is described: one table of fields per record layout, giving the
// tuning file's name of each field, where it sits, its type and its element
// counts. The loader, the saver, the serialisers and the generated
// documentation all read these tables; nothing else knows a field's name or
// place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kal_database {

enum class Type : uint8_t {
    U8,
    U16,
    U32,
    U64,
    I16,
    F32,
    Text,    // a text of `width` bytes
    Nested,  // sub-records laid out in place
    Owned,   // a pointer to sub-records the database allocates, and a 64-bit count
};

struct Layout;

inline constexpr size_t kNoCount = SIZE_MAX;

// Field flags.
inline constexpr uint8_t kFullWidth = 1;      // a text may fill its field without a terminator
inline constexpr uint8_t kNotSerialised = 2;  // left out by the record serialisers
inline constexpr uint8_t kHexText =
    4;  // a text that is empty or a hexadecimal number (0x optional)

struct Field {
    const char* name;
    size_t offset;
    size_t memberSize;  // sizeof the struct member, checked against the type and counts
    Type type;
    std::array<uint32_t, 3> dims;  // element counts, outermost first; 0 ends the list
    uint32_t width;                // bytes of one element (texts: the field's width)
    uint8_t flags;
    const Layout* layout;  // Nested and Owned: the sub-record
    size_t countOffset;    // Owned, and count-linked Nested: the 64-bit count's offset
    uint32_t maxCount;     // Owned: the most entries a file may give
    const char* doc;
    uint64_t maxValue = 0;  // integers: a limit below the type's own (0: none)
};

struct Layout {
    const char* name;  // the C struct
    size_t size;       // bytes of one record (the stride of arrays of it)
    std::span<const Field> fields;
};

constexpr uint32_t widthOf(Type type) {
    switch (type) {
        case Type::U8:
            return 1;
        case Type::U16:
            return 2;
        case Type::I16:
            return 2;
        case Type::U32:
            return 4;
        case Type::F32:
            return 4;
        case Type::U64:
            return 8;
        default:
            return 0;
    }
}

constexpr size_t elements(const Field& field) {
    size_t count = 1;
    for (const uint32_t dim : field.dims) {
        if (dim != 0) {
            count *= dim;
        }
    }
    return count;
}

// Table rows. `at` is offsetof and sizeof of the member, from KAL_AT.
struct At {
    size_t offset;
    size_t size;
};
#define KAL_AT(type, member)                                                \
    ::kal_database::At {                                                    \
        offsetof(type, member), sizeof(static_cast<type*>(nullptr)->member) \
    }

constexpr Field scalar(const char* name, At at, Type type, const char* doc) {
    return Field{name, at.offset, at.size,  type, {0, 0, 0}, widthOf(type),
                 0,    nullptr,   kNoCount, 0,    doc};
}

constexpr Field array(const char* name, At at, Type type, std::array<uint32_t, 3> dims,
                      const char* doc) {
    return Field{name, at.offset, at.size, type, dims, widthOf(type), 0, nullptr, kNoCount, 0, doc};
}

constexpr Field text(const char* name, At at, uint32_t width, const char* doc, uint8_t flags = 0,
                     uint32_t count = 0) {
    return Field{name,    at.offset, at.size, Type::Text, {count, 0, 0}, width, flags,
                 nullptr, kNoCount,  0,       doc};
}

constexpr Field nested(const char* name, At at, const Layout& layout, uint32_t count,
                       const char* doc, size_t countOffset = kNoCount) {
    return Field{name,    at.offset,   at.size, Type::Nested, {count, 0, 0}, 0, 0,
                 &layout, countOffset, 0,       doc};
}

constexpr Field owned(const char* name, At pointer, At count, const Layout& layout,
                      uint32_t maxCount, const char* doc) {
    return Field{name,
                 pointer.offset,
                 pointer.size + count.size,
                 Type::Owned,
                 {0, 0, 0},
                 0,
                 0,
                 &layout,
                 count.offset,
                 maxCount,
                 doc};
}

// A field whose integers may not exceed max.
constexpr Field upTo(Field field, uint64_t max) {
    field.maxValue = max;
    return field;
}

// The checks every table passes at compile time: each field's type and counts
// fill its member exactly, and fields lie inside the record.
constexpr bool fits(const Field& field, size_t recordSize) {
    switch (field.type) {
        case Type::Nested:
            return field.memberSize == field.layout->size * elements(field);
        case Type::Owned:
            return field.memberSize == 16 && field.countOffset == field.offset + 8;
        case Type::Text:
            return field.memberSize == size_t{field.width} * elements(field);
        default:
            return field.width != 0 && field.memberSize == field.width * elements(field) &&
                   field.offset + field.memberSize <= recordSize;
    }
}

template <size_t N>
constexpr bool checked(const std::array<Field, N>& fields, size_t recordSize) {
    for (const Field& field : fields) {
        if (!fits(field, recordSize)) {
            return false;
        }
    }
    return true;
}

}  // namespace kal_database
