// Records into JSON, in the form the reader takes.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "codec.hpp"

namespace kal_database {
namespace {

constexpr const char* kNoTerminator = "text has no terminator";
constexpr const char* kNotUtf8 = "text is not UTF-8";
constexpr const char* kNotHex = "text is not a hexadecimal number";

// Judges bytes, not values: -0.0F has its sign bit set and so does not count as zero, which keeps
// it from being trimmed.
bool allZero(const std::byte* at, size_t bytes) {
    return std::all_of(at, at + bytes, [](std::byte b) { return b == std::byte{0}; });
}

template <class T>
T get(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The shortest decimal that reads back as the same float, as a double, so that
// 0.1F is written as 0.1 and not as 0.10000000149011612.
double shortest(float value) {
    char digits[64];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    double wide = 0.0;
    const auto read = std::from_chars(digits, written.ptr, wide);
    // The digits are the shortest for a float but were parsed as a double, so the value is
    // narrowed again and compared bit by bit, which also tells -0 from 0. If any step fails, plain
    // widening is used, which is exact but may print more digits.
    if (written.ec != std::errc() || read.ec != std::errc() ||
        std::bit_cast<uint32_t>(static_cast<float>(wide)) != std::bit_cast<uint32_t>(value)) {
        return static_cast<double>(value);
    }
    return wide;
}

// NaN and the infinities become the words that the reader accepts, since JSON has no numbers for
// them. The sign and payload of a NaN are not kept.
Json real(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return shortest(value);
}

// Json's dump throws a type_error on text that is not valid UTF-8. Trying it on the single value
// lets the refusal name the field, instead of the exception arising later when the whole document
// is turned into text.
bool validUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

// Driven by the layout rather than by the JSON. It keeps path_ as the reader does, cut back only
// after success, so a refusal carries the path of the first field that failed.
class Writer {
  public:
    explicit Writer(const WriteOptions& options) : options_(options) {}

    // On failure out holds the fields written so far and should be dropped.
    bool writeLayout(const Layout& layout, const std::byte* base, Json& out) {
        out = Json::object();
        for (const Field& field : layout.fields) {
            // The field is left out altogether, so reading the result back leaves its bytes at
            // zero.
            if (options_.serialiser && (field.flags & kNotSerialised) != 0) {
                continue;
            }
            const size_t mark = enter(field.name);
            Json value;
            if (!writeField(field, base, value)) {
                return false;
            }
            out[field.name] = std::move(value);
            path_.resize(mark);
        }
        return true;
    }

    Refusal refusal;

  private:
    const WriteOptions& options_;
    std::string path_;

    size_t enter(const char* name) {
        const size_t mark = path_.size();
        if (!path_.empty()) {
            path_ += '.';
        }
        path_ += name;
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

    bool writeField(const Field& field, const std::byte* base, Json& out) {
        const std::byte* at = base + field.offset;
        switch (field.type) {
            case Type::Nested: {
                // A stored count is honoured but held to the room in the record: a count of 9 with
                // dims[0] of 4 writes 4 elements, so nothing beyond the array is read.
                size_t count = field.dims[0];
                if (field.countOffset != kNoCount) {
                    count = static_cast<size_t>(
                        std::min<uint64_t>(get<uint64_t>(base + field.countOffset), count));
                } else {
                    // Trimming applies just where there is no count; counted elements are written
                    // even when they are all zero, as dropping them would change the count on
                    // reading back.
                    count = trimmed(at, count, field.layout->size);
                }
                return records(*field.layout, at, count, out);
            }
            case Type::Owned:
                return ownedRecords(field, at, out);
            default:
                return elements(field, at, 0, out);
        }
    }

    // How many of count elements of stride bytes to write.
    size_t trimmed(const std::byte* at, size_t count, size_t stride) const {
        if (!options_.trimZeros) {
            return count;
        }
        // Only the tail goes, because an element's position carries meaning: 5, 0, 7, 0, 0 is
        // written as 5, 0, 7. Nothing is lost, since the reader leaves missing elements zero in a
        // zero-filled record. An array of nothing but zeros becomes empty.
        while (count > 0 && allZero(at + (count - 1) * stride, stride)) {
            --count;
        }
        return count;
    }

    bool elements(const Field& field, const std::byte* at, size_t dim, Json& out) {
        size_t dims = 0;
        while (dims < field.dims.size() && field.dims[dims] != 0) {
            ++dims;
        }
        if (dim == dims) {
            return field.type == Type::Text ? text(field, at, out) : scalar(field, at, out);
        }
        // The same layout rule as in the reader: with width 4 and dims 2 and 3, rows are 12 bytes
        // apart and the values in a row 4.
        size_t stride = field.width;
        for (size_t inner = dim + 1; inner < dims; ++inner) {
            stride *= field.dims[inner];
        }
        // Only the outermost dimension is trimmed, so rows of a table stay whole.
        const size_t count = dim == 0 ? trimmed(at, field.dims[0], stride) : field.dims[dim];
        out = Json::array();
        for (size_t i = 0; i < count; ++i) {
            const size_t mark = enterIndex(i);
            Json element;
            if (!elements(field, at + i * stride, dim + 1, element)) {
                return false;
            }
            out.push_back(std::move(element));
            path_.resize(mark);
        }
        return true;
    }

    bool scalar(const Field& field, const std::byte* at, Json& out) {
        // Applies the limit that the reader applies, so a value it would refuse is not saved. I16
        // is left out because the bytes are widened without their sign: -1 would look like 65535.
        if (field.maxValue != 0 && field.type != Type::F32 && field.type != Type::I16) {
            uint64_t value = 0;
            // Fills the low bytes of a zeroed 64-bit value, which gives the right number on a
            // little-endian host for widths up to 8.
            std::memcpy(&value, at, field.width);
            if (value > field.maxValue) {
                return fail("value " + std::to_string(value) + " is out of range (0 to " +
                            std::to_string(field.maxValue) + ")");
            }
        }
        switch (field.type) {
            case Type::U8:
                out = get<uint8_t>(at);
                return true;
            case Type::U16:
                out = get<uint16_t>(at);
                return true;
            case Type::U32:
                out = get<uint32_t>(at);
                return true;
            case Type::U64:
                out = get<uint64_t>(at);
                return true;
            case Type::I16:
                out = get<int16_t>(at);
                return true;
            case Type::F32:
                out = real(get<float>(at));
                return true;
            default:
                return fail("unknown type");
        }
    }

    bool text(const Field& field, const std::byte* at, Json& out) {
        const auto* chars = reinterpret_cast<const char*>(at);
        // The search stops at the field's width, so a text without a terminator does not run into
        // the next field. A length equal to the width means that no NUL was found, which is
        // allowed only with kFullWidth.
        const size_t length = strnlen(chars, field.width);
        if (length == field.width && (field.flags & kFullWidth) == 0) {
            return fail(kNoTerminator);
        }
        std::string value(chars, length);
        if (!validUtf8(value)) {
            return fail(kNotUtf8);
        }
        if ((field.flags & kHexText) != 0 && !hexText(value)) {
            return fail(kNotHex);
        }
        out = std::move(value);
        return true;
    }

    // Reads the pointer and the count 8 bytes after it, as the reader stores them. The memory may
    // have been changed through the record since loading, so both are checked before the pointer
    // is followed.
    bool ownedRecords(const Field& field, const std::byte* at, Json& out) {
        const auto* first = get<const std::byte*>(at);
        const auto count = get<uint64_t>(at + 8);
        if (count > field.maxCount) {
            return fail("has " + std::to_string(count) + " entries, more than the " +
                        std::to_string(field.maxCount) + " a tuning file may hold");
        }
        // A null pointer with a count of zero is the normal empty list and is written as an empty
        // array.
        if (count > 0 && first == nullptr) {
            return fail("has " + std::to_string(count) + " entries but no storage");
        }
        return records(*field.layout, first, static_cast<size_t>(count), out);
    }

    bool records(const Layout& layout, const std::byte* first, size_t count, Json& out) {
        // Set even when count is zero, so that an empty list appears as [] and not as null, which
        // the reader would refuse.
        out = Json::array();
        for (size_t i = 0; i < count; ++i) {
            const size_t mark = enterIndex(i);
            Json element;
            if (!writeLayout(layout, first + i * layout.size, element)) {
                return false;
            }
            out.push_back(std::move(element));
            path_.resize(mark);
        }
        return true;
    }
};

}  // namespace

// Returns nothing on success. The refusal is copied out because it belongs to the local writer.
std::optional<Refusal> writeRecord(const Layout& layout, const std::byte* record,
                                   const WriteOptions& options, Json& out) {
    Writer writer(options);
    if (writer.writeLayout(layout, record, out)) {
        return std::nullopt;
    }
    return writer.refusal;
}

}  // namespace kal_database
