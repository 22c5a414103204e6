/*
 * Builds a Markdown field reference by walking catalogue() in order and writing a heading and a
 * field table for each record kind. table() renders one layout, takes the type column from
 * typeName() and queues the sub-record layouts it meets. fieldReference() works through that queue
 * while it still grows, so sub-records of sub-records follow too. The set of described layouts
 * spans all kinds, so a shared sub-record is tabled only under the first record that reaches it.
 */
#include "document.hpp"

#include <set>
#include <vector>

#include "tables.hpp"

namespace kal_database {
namespace {

std::string typeName(const Field& field) {
    std::string name;
    switch (field.type) {
        case Type::U8:
            name = "u8";
            break;
        case Type::U16:
            name = "u16";
            break;
        case Type::U32:
            name = "u32";
            break;
        case Type::U64:
            name = "u64";
            break;
        case Type::I16:
            name = "i16";
            break;
        case Type::F32:
            name = "float";
            break;
        case Type::Text:
            name = "text of " + std::to_string(field.width) + " bytes";
            break;
        // Nested and Owned return at once, so the dimension, limit and hexadecimal suffixes below
        // apply to numbers and texts only.
        case Type::Nested:
            return "array of at most " + std::to_string(field.dims[0]) + " `" + field.layout->name +
                   "`";
        case Type::Owned:
            return "array of at most " + std::to_string(field.maxCount) + " `" +
                   field.layout->name + "` (owned)";
    }
    // Zero entries add nothing, so a scalar keeps its bare name; U32 with dims {4, 33, 33} becomes
    // u32[4][33][33].
    for (const uint32_t dim : field.dims) {
        if (dim != 0) {
            name += "[" + std::to_string(dim) + "]";
        }
    }
    if (field.maxValue != 0) {
        name += ", 0 to " + std::to_string(field.maxValue);
    }
    if ((field.flags & kHexText) != 0) {
        name += ", hexadecimal";
    }
    return name;
}

void table(const Layout& layout, std::string& out, std::vector<const Layout*>& inner) {
    out += "| Field | Offset | Type | Meaning |\n|---|---|---|---|\n";
    for (const Field& field : layout.fields) {
        out += "| `" + std::string(field.name) + "` | " + std::to_string(field.offset) + " | " +
               typeName(field) + " | " + field.doc + " |\n";
        if (field.layout != nullptr) {
            inner.push_back(field.layout);
        }
    }
}

}  // namespace

std::string fieldReference() {
    std::string out;
    std::set<const Layout*> described;
    for (const RecordKind& kind : catalogue()) {
        out += "### \"" + std::string(kind.key) + "\": " + kind.doc + "\n\n`" + kind.layout->name +
               "`, " + std::to_string(kind.layout->size) + " bytes.\n\n";
        std::vector<const Layout*> inner;
        table(*kind.layout, out, inner);
        out += "\n";
        // Loop by index: table() can append to inner in the body, and a reallocation would
        // invalidate iterators.
        for (size_t i = 0; i < inner.size(); ++i) {
            const Layout* layout = inner[i];
            if (!described.insert(layout).second) {
                continue;
            }
            out += "Entries of `" + std::string(layout->name) + "` (" +
                   std::to_string(layout->size) + " bytes each):\n\n";
            table(*layout, out, inner);
            out += "\n";
        }
    }
    return out;
}

}  // namespace kal_database
