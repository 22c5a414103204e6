// JSON into records: every value checked against its field.
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "codec.hpp"
#include "internal/parse.hpp"

namespace kal_database {

// Values are copied byte for byte between host variables and records, so the host's byte order has
// to be that of the records.
static_assert(std::endian::native == std::endian::little, "records are little-endian");

// Each block is its own allocation, so growth of blocks_ moves the owning pointers but not the
// blocks, and addresses returned earlier stay valid until the arena is destroyed or assigned over.
std::byte* Arena::allocate(size_t bytes) {
    blocks_.push_back(std::make_unique<std::byte[]>(bytes));
    return blocks_.back().get();
}

namespace {

constexpr const char* kExpectsObject = "expects an object";
constexpr const char* kExpectsArray = "expects an array";
constexpr const char* kExpectsInteger = "expects an integer";
constexpr const char* kExpectsNumber = "expects a number";
constexpr const char* kExpectsText = "expects a text";
constexpr const char* kUnknownField = "unknown field";
constexpr const char* kTextNul = "text holds a NUL character";
constexpr const char* kNoStorage = "cannot be given here";
constexpr const char* kExpectsHex = "expects a hexadecimal number (0x optional) or nothing";

// The bounds have different types because no single 64-bit type holds both a negative minimum and
// UINT64_MAX.
struct Range {
    int64_t min;
    uint64_t max;
};

constexpr Range rangeOf(Type type) {
    switch (type) {
        case Type::U8:
            return {0, UINT8_MAX};
        case Type::U16:
            return {0, UINT16_MAX};
        case Type::U32:
            return {0, UINT32_MAX};
        case Type::I16:
            return {INT16_MIN, INT16_MAX};
        default:
            return {0, UINT64_MAX};
    }
}

// The first zero entry ends the list, so dims of 4, 3, 0 count as two and a leading zero means a
// single value.
size_t dimensions(const Field& field) {
    size_t count = 0;
    while (count < field.dims.size() && field.dims[count] != 0) {
        ++count;
    }
    return count;
}

// Walks the JSON and the layout together, with path_ naming the place reached. Each step into a
// member or element extends path_ and cuts it back only on success; a failure returns at once
// through all callers, so the first problem is the one reported.
class Reader {
  public:
    explicit Reader(Arena* arena) : arena_(arena) {}

    // The JSON drives the walk: members may come in any order, and a field that is not given keeps
    // the zero bytes it had. Offsets are relative to base, which for a nested record is that
    // element's own start.
    bool readLayout(const Layout& layout, const Json& json, std::byte* base) {
        if (!json.is_object()) {
            return fail(kExpectsObject);
        }
        for (auto member = json.begin(); member != json.end(); ++member) {
            const Field* found = nullptr;
            for (const Field& field : layout.fields) {
                if (member.key() == field.name) {
                    found = &field;
                    break;
                }
            }
            // Entered before the check for an unknown field, so that this refusal names the member
            // too.
            const size_t mark = enter(member.key());
            if (found == nullptr) {
                return fail(kUnknownField);
            }
            if (!readField(*found, member.value(), base)) {
                return false;
            }
            path_.resize(mark);
        }
        return true;
    }

    Refusal refusal;

  private:
    Arena* arena_;
    std::string path_;

    size_t enter(const std::string& name) {
        const size_t mark = path_.size();
        if (!path_.empty()) {
            path_ += '.';
        }
        path_ += kal_json::echo(name);
        return mark;
    }

    size_t enterIndex(size_t index) {
        const size_t mark = path_.size();
        path_ += '[' + std::to_string(index) + ']';
        return mark;
    }

    bool fail(std::string problem) {
        refusal = Refusal{path_, std::move(problem)};
        return false;
    }

    // Checks only the upper bound. A shorter or empty array is accepted, and the elements it
    // leaves out stay zero.
    bool arrayOf(const Json& json, size_t most) {
        // An array the parser cut is longer than any field takes.
        const auto cut = kal_json::cutArrayLength(json);
        if (!json.is_array() && !cut) {
            return fail(kExpectsArray);
        }
        const uint64_t size = cut ? *cut : json.size();
        if (size > most) {
            return fail("array of " + std::to_string(size) + " entries is too long (at most " +
                        std::to_string(most) + ")");
        }
        return true;
    }

    // Nested fields also need base, because the offset of their element count is measured from the
    // start of the enclosing record and not from the field.
    bool readField(const Field& field, const Json& json, std::byte* base) {
        std::byte* at = base + field.offset;
        switch (field.type) {
            case Type::Nested:
                return nestedRecords(field, json, at, base);
            case Type::Owned:
                return ownedRecords(field, json, at);
            default:
                return elements(field, json, at, 0);
        }
    }

    // The element (or array of elements) of dimension dim at `at`.
    bool elements(const Field& field, const Json& json, std::byte* at, size_t dim) {
        const size_t dims = dimensions(field);
        if (dim == dims) {
            return field.type == Type::Text ? text(field, json, at)
                                            : scalar(field.type, json, at, field.maxValue);
        }
        if (!arrayOf(json, field.dims[dim])) {
            return false;
        }
        // Bytes from one element of this dimension to the next: the width times all inner
        // dimensions. With width 2 and dims 4 and 3, the stride is 6 at dimension 0 and 2 at
        // dimension 1.
        size_t stride = field.width;
        for (size_t inner = dim + 1; inner < dims; ++inner) {
            stride *= field.dims[inner];
        }
        for (size_t i = 0; i < json.size(); ++i) {
            const size_t mark = enterIndex(i);
            if (!elements(field, json[i], at + i * stride, dim + 1)) {
                return false;
            }
            path_.resize(mark);
        }
        return true;
    }

    // A limit of zero means that the type's own range applies alone. For F32 the limit is not
    // consulted.
    bool scalar(Type type, const Json& json, std::byte* at, uint64_t limit) {
        if (type == Type::F32) {
            return real(json, at);
        }
        if (!json.is_number_integer()) {
            return fail(kExpectsInteger);
        }
        Range range = rangeOf(type);
        if (limit != 0 && limit < range.max) {
            range.max = limit;
        }
        // The sign decides which 64-bit type is used for the comparison. Read as unsigned, -1
        // would become 2^64-1 and pass as a U64; read as signed, large U64 values would turn
        // negative. For a U8, -5 fails against the minimum 0 and 300 fails against the maximum
        // 255.
        const bool negative =
            json.is_number_integer() && !json.is_number_unsigned() && json.get<int64_t>() < 0;
        const bool fits =
            negative ? json.get<int64_t>() >= range.min : json.get<uint64_t>() <= range.max;
        if (!fits) {
            return fail("value " + json.dump() + " is out of range (" + std::to_string(range.min) +
                        " to " + std::to_string(range.max) + ")");
        }
        // The narrowing loses nothing, because the value was just checked against the range of the
        // same type.
        switch (type) {
            case Type::U8:
                return put(at, json.get<uint8_t>());
            case Type::U16:
                return put(at, json.get<uint16_t>());
            case Type::U32:
                return put(at, json.get<uint32_t>());
            case Type::U64:
                return put(at, json.get<uint64_t>());
            case Type::I16:
                return put(at, json.get<int16_t>());
            default:
                return fail(kExpectsInteger);
        }
    }

    bool real(const Json& json, std::byte* at) {
        float value = 0.0F;
        // JSON has no numbers for NaN and the infinities, so these three exact words stand for
        // them; the writer produces the same ones.
        if (json.is_string()) {
            const auto& word = json.get_ref<const std::string&>();
            if (word == "nan") {
                value = std::nanf("");
            } else if (word == "inf") {
                value = HUGE_VALF;
            } else if (word == "-inf") {
                value = -HUGE_VALF;
            } else {
                return fail(kExpectsNumber);
            }
            return put(at, value);
        }
        if (!json.is_number()) {
            return fail(kExpectsNumber);
        }
        const auto wide = json.get<double>();
        value = static_cast<float>(wide);
        // A value such as 1e39 is finite as a double but becomes infinite as a float, so both are
        // tested. A value too small for a float, such as 1e-60, is accepted and becomes zero.
        if (!std::isfinite(wide) || std::isinf(value)) {
            return fail("value " + json.dump() + " is out of range for a 32-bit float");
        }
        return put(at, value);
    }

    bool text(const Field& field, const Json& json, std::byte* at) {
        if (!json.is_string()) {
            return fail(kExpectsText);
        }
        const auto& value = json.get_ref<const std::string&>();
        // The writer ends a text at its first NUL, so whatever followed one would be lost on
        // saving.
        if (value.find('\0') != std::string::npos) {
            return fail(kTextNul);
        }
        // Without kFullWidth one byte is kept for the terminator: a width of 8 takes 7 bytes of
        // text. With it all 8 may be used and the text then has no terminator.
        const size_t most = (field.flags & kFullWidth) != 0 ? field.width : field.width - 1;
        if (value.size() > most) {
            return fail("text of " + std::to_string(value.size()) + " bytes is too long (at most " +
                        std::to_string(most) + ")");
        }
        if ((field.flags & kHexText) != 0 && !hexText(value)) {
            return fail(kExpectsHex);
        }
        // No terminator is written; it comes from the record having been zero-filled beforehand.
        std::memcpy(at, value.data(), value.size());
        return true;
    }

    // The elements lie inside the record itself, in room for dims[0] of them. Where the field has
    // a count, it is set to the number of elements given, so it can't exceed that room.
    bool nestedRecords(const Field& field, const Json& json, std::byte* at, std::byte* base) {
        if (!arrayOf(json, field.dims[0])) {
            return false;
        }
        if (!records(*field.layout, json, at)) {
            return false;
        }
        if (field.countOffset != kNoCount) {
            put(base + field.countOffset, static_cast<uint64_t>(json.size()));
        }
        return true;
    }

    // The field is a pointer followed, 8 bytes on, by a 64-bit count. The elements go to a block
    // from the arena, which must therefore outlive the record's use.
    bool ownedRecords(const Field& field, const Json& json, std::byte* at) {
        if (arena_ == nullptr) {
            return fail(kNoStorage);
        }
        if (!arrayOf(json, field.maxCount)) {
            return false;
        }
        std::byte* storage = nullptr;
        // An empty array allocates nothing and is stored as a null pointer with a count of zero, a
        // pair the writer accepts.
        if (!json.empty()) {
            storage = arena_->allocate(json.size() * field.layout->size);
        }
        if (!records(*field.layout, json, storage)) {
            return false;
        }
        // Stored after the elements have been read, so a refused element leaves both pointer and
        // count untouched.
        put(at, storage);
        put(at + 8, static_cast<uint64_t>(json.size()));
        return true;
    }

    bool records(const Layout& layout, const Json& json, std::byte* first) {
        for (size_t i = 0; i < json.size(); ++i) {
            const size_t mark = enterIndex(i);
            if (!readLayout(layout, json[i], first + i * layout.size)) {
                return false;
            }
            path_.resize(mark);
        }
        return true;
    }

    // Copies sizeof(T) bytes, so T must match the field's width; memcpy puts no demand on the
    // alignment of the address. The result is always true so that callers can return it directly.
    template <class T>
    bool put(std::byte* at, T value) {
        std::memcpy(at, &value, sizeof value);
        return true;
    }
};

}  // namespace

bool hexText(const std::string& text) {
    // Index of the first digit, past a prefix if there is one. "0x1F" is checked from index 2,
    // while "0x" alone has nothing left after the prefix and is refused.
    size_t digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
    if (text.empty()) {
        return true;
    }
    if (digits == text.size()) {
        return false;
    }
    for (; digits < text.size(); ++digits) {
        // The cast matters because isxdigit is undefined for negative values, which bytes above
        // 0x7F can be as plain char.
        if (std::isxdigit(static_cast<unsigned char>(text[digits])) == 0) {
            return false;
        }
    }
    return true;
}

// After a refusal the record may already hold the fields read before it, so callers that must not
// see partial contents have to read into a spare record.
std::optional<Refusal> readRecord(const Layout& layout, const Json& json, std::byte* record,
                                  Arena* arena) {
    Reader reader(arena);
    if (reader.readLayout(layout, json, record)) {
        return std::nullopt;
    }
    return reader.refusal;
}

}  // namespace kal_database
