// JSON values: roots made and released, scalars set and read, containers
// filled and walked.
#include <kal_json.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "internal/c_edge.hpp"
#include "internal/json_node.hpp"
#include "roots.hpp"

namespace {

using kal_json::Json;
using kal_json::node;

// Runs body on the node behind value, or refuses a null handle.
template <class Body>
KalStatus onValue(KalJsonValue value, Body&& body) {
    // The null check comes before the handle is dereferenced, so body can take its node by
    // reference. The other arguments are left for body to check.
    return kal_json::guarded([&]() -> KalStatus {
        if (value == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        return body(*node(value));
    });
}

// Tries to serialize the text: dump is strict by default and throws type_error on bytes that are
// not UTF-8. NULs pass, since they are valid UTF-8 and get escaped. The price is a copy and a full
// dump of each text that is set.
bool validUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

KalStatus setText(KalJsonValue value, std::string text) {
    return onValue(value, [&](Json& json) -> KalStatus {
        // Checked before the assignment, so a refused text leaves the node with its old value.
        if (!validUtf8(text)) {
            return KAL_STATUS_PARSE;
        }
        json = std::move(text);
        return KAL_STATUS_OK;
    });
}

// Whether target is tree itself or one of its members, at any depth (walked
// without recursion, so a value built very deep cannot exhaust the stack).
bool contains(const Json& tree, const Json* target) {
    // The tree itself is the first entry, so a container counts as lying within itself.
    std::vector<const Json*> pending{&tree};
    while (!pending.empty()) {
        const Json* node = pending.back();
        pending.pop_back();
        // Compares addresses, not contents: two separate arrays that both hold [1] are different
        // nodes.
        if (node == target) {
            return true;
        }
        // Needed for the loop to end: iterating over a scalar in this library yields the scalar
        // itself, which would be pushed again for ever.
        if (node->is_structured()) {
            for (const auto& member : *node) {
                pending.push_back(&member);
            }
        }
    }
    return false;
}

// Moves the root *child into place (set by put) and clears *child. A child
// that the container lies within is refused; a refused child stays the
// caller's.
template <class Put>
KalStatus adoptChild(KalJsonValue container, KalJsonValue* child, Put&& put) {
    return kal_json::guarded([&]() -> KalStatus {
        // The order matters, as contains dereferences both handles and may run only after the null
        // checks. The search goes through the child for the container: with {"list":[]}, appending
        // the object to its own list finds the list inside the object and is refused.
        if (container == nullptr || child == nullptr || *child == nullptr ||
            contains(*node(*child), node(container))) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Ownership leaves the registry here. Until put has succeeded, owned is what keeps the
        // child alive.
        std::unique_ptr<Json> owned = kal_json::releaseRoot(*child);
        if (!owned) {
            return KAL_STATUS_INVALID_ARGUMENT;  // not a root of ours
        }
        // A successful put moves the contents into a node of the container, and the emptied root
        // is freed on return. The old handle is then dead, even in copies the caller kept; the new
        // place has to be looked up in the container.
        const KalStatus status = put(*node(container), *owned);
        // This relies on put refusing before it moves anything out of its second argument, so that
        // the value registered again is still complete. A new put must keep to that.
        if (status != KAL_STATUS_OK) {
            *child = kal_json::adoptRoot(std::move(owned));
            return status;
        }
        *child = nullptr;
        return KAL_STATUS_OK;
    });
}

}  // namespace

// The output is cleared first, so an unknown kind leaves it null. The new value is a registered
// root, which the caller ends either with delete or by handing it to a container.
extern "C" KalStatus KalJsonValue_create(uint32_t kind, KalJsonValue* value) {
    return kal_json::guarded([&]() -> KalStatus {
        if (value == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *value = nullptr;
        Json made;
        switch (kind) {
            case KAL_JSON_EMPTY:
                made = nullptr;
                break;
            case KAL_JSON_BOOLEAN:
                made = false;
                break;
            case KAL_JSON_INTEGER:
                made = int64_t{0};
                break;
            // The type of the zero decides the kind that is stored: int64_t gives a signed
            // integer, uint64_t an unsigned one, and a double a floating number.
            case KAL_JSON_UNSIGNED:
                made = uint64_t{0};
                break;
            case KAL_JSON_NUMBER:
                made = 0.0;
                break;
            case KAL_JSON_TEXT:
                made = "";
                break;
            case KAL_JSON_ARRAY:
                made = Json::array();
                break;
            case KAL_JSON_OBJECT:
                made = Json::object();
                break;
            default:
                return KAL_STATUS_INVALID_ARGUMENT;
        }
        *value = kal_json::adoptRoot(std::make_unique<Json>(std::move(made)));
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_delete(KalJsonValue* value) {
    return kal_json::guarded([&]() -> KalStatus {
        if (value == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Deleting through the same variable twice is harmless, because the first call clears it.
        // Other copies of the handle are not cleared.
        if (*value == nullptr) {
            return KAL_STATUS_OK;
        }
        // The returned owner is a temporary that dies with this condition, and that frees the
        // whole tree. Handles to members of it are dead from here on.
        if (!kal_json::releaseRoot(*value)) {
            return KAL_STATUS_INVALID_ARGUMENT;  // a member, or not ours
        }
        *value = nullptr;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_kind(KalJsonValue value, uint32_t* kind) {
    return onValue(value, [&](Json& json) -> KalStatus {
        if (kind == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        switch (json.type()) {
            case Json::value_t::boolean:
                *kind = KAL_JSON_BOOLEAN;
                break;
            case Json::value_t::number_integer:
                *kind = KAL_JSON_INTEGER;
                break;
            case Json::value_t::number_unsigned:
                *kind = KAL_JSON_UNSIGNED;
                break;
            case Json::value_t::number_float:
                *kind = KAL_JSON_NUMBER;
                break;
            case Json::value_t::string:
                *kind = KAL_JSON_TEXT;
                break;
            case Json::value_t::array:
                *kind = KAL_JSON_ARRAY;
                break;
            case Json::value_t::object:
                *kind = KAL_JSON_OBJECT;
                break;
            // Takes in null, and any library type that has no case above.
            default:
                *kind = KAL_JSON_EMPTY;
                break;
        }
        return KAL_STATUS_OK;
    });
}

// Like the other setters, this works on members as well as roots: the node is replaced in place,
// so its handle stays good, but any children it had are destroyed and their handles with them.
extern "C" KalStatus KalJsonValue_setEmpty(KalJsonValue value) {
    return onValue(value, [&](Json& json) {
        json = nullptr;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_setBoolean(KalJsonValue value, int boolean) {
    return onValue(value, [&](Json& json) {
        json = boolean != 0;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_setInteger(KalJsonValue value, int64_t number) {
    return onValue(value, [&](Json& json) {
        // A signed value stays of the integer kind even when it is not negative; getUnsigned still
        // reads a stored 5.
        json = number;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_setUnsigned(KalJsonValue value, uint64_t number) {
    return onValue(value, [&](Json& json) {
        // The uint64_t type of number makes this the unsigned kind, which keeps values up to 2^64
        // - 1 exact.
        json = number;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_setNumber(KalJsonValue value, double number) {
    return onValue(value, [&](Json& json) {
        // Infinities and NaN are stored as given; the writer turns them into null.
        json = number;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_setText(KalJsonValue value, const char* text) {
    if (text == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    // Building the string allocates and can throw, so it is done inside the guarded body and not
    // before it. The text ends at its first NUL; setTextN is the way to keep later bytes.
    return kal_json::guarded([&] { return setText(value, std::string(text)); });
}

extern "C" KalStatus KalJsonValue_setTextN(KalJsonValue value, const char* text, size_t length) {
    // A null pointer is accepted with length 0 and means the empty text.
    if (text == nullptr && length != 0) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_json::guarded(
        [&] { return setText(value, length == 0 ? std::string() : std::string(text, length)); });
}

extern "C" KalStatus KalJsonValue_getBoolean(KalJsonValue value, int* boolean) {
    return onValue(value, [&](Json& json) -> KalStatus {
        // There is no conversion: the number 1 is refused, not read as true.
        if (boolean == nullptr || !json.is_boolean()) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *boolean = json.get<bool>() ? 1 : 0;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_getInteger(KalJsonValue value, int64_t* number) {
    return onValue(value, [&](Json& json) -> KalStatus {
        if (number == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Asked first because is_number_integer is true for unsigned numbers as well, and reading
        // 2^64 - 1 as int64_t would give -1.
        if (json.is_number_unsigned()) {
            const auto wide = json.get<uint64_t>();
            // 9223372036854775807 still passes; one more is an overflow.
            if (wide > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return KAL_STATUS_OVERFLOW;
            }
            *number = static_cast<int64_t>(wide);
            return KAL_STATUS_OK;
        }
        // Floating numbers end here, even whole ones such as 2.0.
        if (!json.is_number_integer()) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *number = json.get<int64_t>();
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_getUnsigned(KalJsonValue value, uint64_t* number) {
    return onValue(value, [&](Json& json) -> KalStatus {
        // is_number_integer covers both the signed and the unsigned kind, so only those two get
        // past this line.
        if (number == nullptr || !json.is_number_integer()) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        if (json.is_number_unsigned()) {
            *number = json.get<uint64_t>();
            return KAL_STATUS_OK;
        }
        const auto signed_value = json.get<int64_t>();
        // Without this test a stored -7 would be cast to 18446744073709551609.
        if (signed_value < 0) {
            return KAL_STATUS_OVERFLOW;
        }
        *number = static_cast<uint64_t>(signed_value);
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_getNumber(KalJsonValue value, double* number) {
    return onValue(value, [&](Json& json) -> KalStatus {
        // Integers are accepted too and converted, which can round above 2^53: 9007199254740993
        // reads as 9007199254740992.
        if (number == nullptr || !json.is_number()) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *number = json.get<double>();
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_getText(KalJsonValue value, const char** text, size_t* length) {
    return onValue(value, [&](Json& json) -> KalStatus {
        if (text == nullptr || !json.is_string()) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Taken by reference, because the pointer given out must point into the node and not into
        // a local copy. It belongs to the value: the caller must not free it, and it is good only
        // until the text is changed or destroyed.
        const auto& stored = json.get_ref<const std::string&>();
        *text = stored.c_str();
        // The length may be left out, but then a text holding a NUL, such as "a\0b", looks like
        // "a".
        if (length != nullptr) {
            *length = stored.size();
        }
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_size(KalJsonValue value, uint64_t* size) {
    return onValue(value, [&](Json& json) -> KalStatus {
        // Scalars and null are refused, though the library would report a size of 1 or 0 for them.
        if (size == nullptr || !(json.is_array() || json.is_object())) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *size = json.size();
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_objectSet(KalJsonValue object, const char* key,
                                            KalJsonValue* child) {
    if (key == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return adoptChild(object, child, [&](Json& json, Json& moved) -> KalStatus {
        // Null is let through because indexing it by key turns it into an object, so an empty
        // value can be filled directly. The test stands before the move, as adoptChild requires.
        if (!(json.is_null() || json.is_object())) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Inserts the key or overwrites its value, so setting a name twice leaves one member, and
        // handles to the old value's children die.
        json[key] = std::move(moved);
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_objectGet(KalJsonValue object, const char* key,
                                            KalJsonValue* member) {
    return onValue(object, [&](Json& json) -> KalStatus {
        if (key == nullptr || member == nullptr || !json.is_object()) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        const auto found = json.find(key);
        // A missing key clears the output and gives NOT_FOUND, while a wrong argument or kind
        // leaves the output as it was.
        if (found == json.end()) {
            *member = nullptr;
            return KAL_STATUS_NOT_FOUND;
        }
        *member = kal_json::handle(&*found);
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_objectAt(KalJsonValue object, uint64_t index, const char** key,
                                           KalJsonValue* member) {
    return onValue(object, [&](Json& json) -> KalStatus {
        if (key == nullptr || member == nullptr || !json.is_object()) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Also covers the empty object, and keeps the advance below from running past the end.
        if (index >= json.size()) {
            *member = nullptr;
            return KAL_STATUS_NOT_FOUND;
        }
        auto it = json.begin();
        // The library's iterators throw on offset arithmetic over objects, so this steps one
        // member at a time. The cost grows with index, and walking a whole object by position
        // takes quadratic time.
        std::advance(it, static_cast<std::ptrdiff_t>(index));
        *key = it.key().c_str();
        *member = kal_json::handle(&it.value());
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_arrayAppend(KalJsonValue array, KalJsonValue* child) {
    return adoptChild(array, child, [&](Json& json, Json& moved) -> KalStatus {
        // As in objectSet, null is accepted: the first push_back makes it an array.
        if (!(json.is_null() || json.is_array())) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Growing may move the elements to new storage, so element handles taken before an append
        // must be fetched again.
        json.push_back(std::move(moved));
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonValue_arrayAt(KalJsonValue array, uint64_t index,
                                          KalJsonValue* element) {
    return onValue(array, [&](Json& json) -> KalStatus {
        if (element == nullptr || !json.is_array()) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Needed before the indexing below, which would not fail past the end but would lengthen
        // the array with nulls.
        if (index >= json.size()) {
            *element = nullptr;
            return KAL_STATUS_NOT_FOUND;
        }
        *element = kal_json::handle(&json[static_cast<size_t>(index)]);
        return KAL_STATUS_OK;
    });
}
