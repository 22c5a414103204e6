// The parser's events build the document directly. nlohmann's own builder
// adds each member through the object's lookup, and an ordered object looks a
// key up by walking all its members, so an object of n members took n * n / 2
// comparisons; here the set of keys that finds duplicates is the index, and a
// member is appended without a walk.
#include "internal/parse.hpp"

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kal_json {
namespace {

using Members = Json::object_t;
using Elements = Json::array_t;

class Builder {
  public:
    explicit Builder(uint64_t longestArray) : longest_(longestArray) {}

    Json take() { return std::move(root_); }

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
        return put(Json(value));
    }
    bool string(Json::string_t& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
    bool key(Json::string_t& name) {
        if (!open_.back().keys.insert(name).second) {
            throw Duplicate{name};
        }
        key_ = std::move(name);
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }

    bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
    bool end_array() {
        const Open& array = open_.back();
        if (array.count > longest_) {
            *array.node = Json::binary({}, array.count);
        }
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& token,
                     const Json::exception& error) {
        // "[json.exception.parse_error.101] parse error at ...": the
        // problem without its prefix, and the token it quotes cut short.
        std::string problem = error.what();
        const size_t prefix = problem.find("] ");
        if (prefix != std::string::npos) {
            problem.erase(0, prefix + 2);
        }
        const size_t quoted = token.empty() ? std::string::npos : problem.rfind(token);
        if (quoted != std::string::npos) {
            problem.replace(quoted, token.size(), echo(token));
        }
        throw Malformed{std::move(problem)};
    }

  private:
    struct Open {
        Json* node;
        uint64_t count = 0;                    // arrays: the elements so far
        std::unordered_set<std::string> keys;  // objects: the member names so far
        std::unique_ptr<Json> spare;           // a cut array: where each element goes
    };

    uint64_t longest_;
    Json root_;
    std::vector<Open> open_;  // the arrays and objects not yet ended, outermost first
    std::string key_;         // the name of the member whose value comes next

    // Where the next value goes. Each node on open_ is the last value of the
    // one before it, which gets no new value before it ends, so the pointers
    // stay valid.
    Json* slot() {
        if (open_.empty()) {
            return &root_;
        }
        Open& top = open_.back();
        if (top.node->is_object()) {
            // The key is new (key() saw to that): no lookup.
            auto& members = *top.node->get_ptr<Members*>();
            members.Members::Container::emplace_back(std::move(key_), nullptr);
            return &members.back().second;
        }
        if (++top.count <= longest_) {
            auto& elements = *top.node->get_ptr<Elements*>();
            elements.emplace_back();
            return &elements.back();
        }
        if (!top.spare) {
            Elements().swap(*top.node->get_ptr<Elements*>());
            top.spare = std::make_unique<Json>();
        }
        return top.spare.get();
    }

    bool put(Json&& value) {
        *slot() = std::move(value);
        return true;
    }

    bool open(Json::value_t kind) {
        if (open_.size() >= KAL_JSON_MAX_DEPTH) {
            throw TooDeep{};
        }
        Json* at = slot();
        *at = Json(kind);
        open_.push_back(Open{at, 0, {}, nullptr});
        return true;
    }
};

}  // namespace

Json parseText(std::string_view text, uint64_t longestArray) {
    Builder builder(longestArray);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return builder.take();
}

std::optional<uint64_t> cutArrayLength(const Json& value) {
    if (!value.is_binary()) {
        return std::nullopt;
    }
    return value.get_binary().subtype();
}

std::string echo(std::string_view text) {
    size_t end = text.size();
    if (end > kEchoLength) {
        end = kEchoLength;
        // Back to the first byte of a character (UTF-8 continuation bytes are
        // 10xxxxxx).
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
    }
    std::string out;
    for (const char c : text.substr(0, end)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            constexpr const char* kHex = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return end < text.size() ? out + "..." : out;
}

}  // namespace kal_json
