// Records to and from JSON through their field tables. The reader checks every
// value against its field (type, range, array and text length) and refuses the
// first that does not fit; the writer produces the form the reader takes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "field.hpp"
#include "internal/json_node.hpp"

namespace kal_database {

using kal_json::Json;

// Storage the database allocates for the arrays that records point to.
class Arena {
  public:
    // A zero-filled block of bytes, owned by the arena.
    std::byte* allocate(size_t bytes);

  private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
};

// Whether text is empty or a hexadecimal number ("0x" optional, either case).
bool hexText(const std::string& text);

// Why a record was refused: the field's path within the record (empty for the
// record itself), for example "regions[2].x", and the problem.
struct Refusal {
    std::string field;
    std::string problem;
};

// Fills record (zero-filled, layout.size bytes) from json. Arrays that the
// record points to are allocated from arena (null: such fields are refused).
std::optional<Refusal> readRecord(const Layout& layout, const Json& json, std::byte* record,
                                  Arena* arena);

struct WriteOptions {
    bool trimZeros = false;   // leave out trailing zero elements of arrays
    bool serialiser = false;  // leave out the fields marked kNotSerialised
};

// Writes record into out (made an object) in the form readRecord takes.
std::optional<Refusal> writeRecord(const Layout& layout, const std::byte* record,
                                   const WriteOptions& options, Json& out);

}  // namespace kal_database
