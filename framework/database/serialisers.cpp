// The "MT" and "SS" records to and from JSON values of the JSON library, in
// the same form as their objects in the tuning file.
#include <kal_database.h>

#include <cstring>

#include "codec.hpp"
#include "internal/c_edge.hpp"
#include "tables.hpp"

namespace {

using kal_database::Json;

// Writes the record into value (empty or an object), member by member.
KalStatus serialise(const kal_database::Layout& layout, const void* record, KalJsonValue value) {
    return kal_json::guarded([&]() -> KalStatus {
        if (record == nullptr || value == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        Json& target = *kal_json::node(value);
        // Any other kind, such as an array or a number, is refused, since members can be merged
        // only into an object.
        if (!(target.is_null() || target.is_object())) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // The record is written into a separate value first, so a failed write leaves the caller's
        // value as it was, still null if it was null.
        Json made;
        const kal_database::WriteOptions options{.trimZeros = false, .serialiser = true};
        // A true result means failure, reported to the caller as overflow.
        if (kal_database::writeRecord(layout, static_cast<const std::byte*>(record), options,
                                      made)) {
            return KAL_STATUS_OVERFLOW;
        }
        if (target.is_null()) {
            target = Json::object();
        }
        // Members are merged by key: one already present is replaced, and others the caller put
        // there stay.
        for (auto member = made.begin(); member != made.end(); ++member) {
            target[member.key()] = std::move(member.value());
        }
        return KAL_STATUS_OK;
    });
}

}  // namespace

extern "C" KalStatus KalDatabaseMeta_parse(KalJsonValue value, KalDatabaseMeta* meta) {
    return kal_json::guarded([&]() -> KalStatus {
        if (value == nullptr || meta == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // Parsing fills a zeroed local record, and the copy to meta happens only after success, so
        // on a parse failure the caller's record keeps its old contents.
        KalDatabaseMeta staged{};
        if (kal_database::readRecord(kal_database::kMetaLayout, *kal_json::node(value),
                                     reinterpret_cast<std::byte*>(&staged), nullptr)) {
            return KAL_STATUS_PARSE;
        }
        std::memcpy(meta, &staged, sizeof staged);
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalDatabaseMeta_serialize(const KalDatabaseMeta* meta, KalJsonValue value) {
    return serialise(kal_database::kMetaLayout, meta, value);
}

extern "C" KalStatus KalDatabaseSensor_serialize(const KalDatabaseSensor* sensor,
                                                 KalJsonValue value) {
    return serialise(kal_database::kSensorLayout, sensor, value);
}
