/* The framework's parameter database, libkal_database_c.so.6.
 *
 * The database holds one record for each key below, laid out as the structs of
 * kal_records_*.h. It is opened from a JSON tuning file (tuning/README.md
 * describes the form) and can be saved back to one. Records are handed out
 * in place: KalDatabase_query gives a pointer to the database's own record,
 * which stays at the same address until KalDatabase_close (a later
 * KalDatabase_load rewrites the records in place). Arrays that records point
 * to ("CLB" sections and their sub-arrays, the "DUMP" entries) belong to the
 * database when it allocated them: it frees them when it loads another file
 * or closes.
 *
 * Refusals. A tuning file that cannot be read, is not JSON, or does not match
 * the records (unknown key, wrong type, value out of its field's range, array
 * or text too long) is refused as a whole: the records stay as they were. The
 * reason is one line, naming the file, the record and the field, for example
 *   tuning.json: record "AE_3", field "regions[2].x": expects a number
 * and KalDatabase_message returns it until the next call on the database. The
 * library prints nothing itself.
 *
 * Every function returns a KalStatus (kal_status.h). Keys: "IPT", "OPT",
 * "RPT", "SS", "CLB", "DVC", "MT", "TL", "ISP", "RGT", "DUMP" and the unit keys
 * "2DNR_3", "A2DNR_3", "3DNR_1_2", "A3DNR_1_2", "BLS", "ABLS", "DPCC", "ADPCC",
 * "CNR", "EC_2", "AE_3", "AES_2", "WB", "AWB_3", "CCM", "FC", "AFM", "AF_3",
 * "CPD_1_1", "DMSC_1_1", "EE", "GC", "GWDR", "WDR_3_1", "LSC". */
#ifndef KAL_DATABASE_H
#define KAL_DATABASE_H

#include <stddef.h>
#include <stdint.h>

#include "kal_json.h"
#include "kal_records_calibration.h"
#include "kal_records_core.h"
#include "kal_records_units.h"
#include "kal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KalDatabaseObject* KalDatabase;

/* Creates a database with every record zero and stores it in *database before
 * anything can fail; then, when path is not NULL, loads that tuning file as
 * KalDatabase_load does. On failure the database stays in *database (empty
 * records, the reason in KalDatabase_message) for the caller to close. */
KalStatus KalDatabase_open(const char* path, KalDatabase* database);

/* Replaces every record with the contents of the tuning file at path; a record
 * or field the file leaves out becomes zero. All or nothing: on failure
 * (KAL_STATUS_IO unreadable, KAL_STATUS_PARSE not JSON or not matching the
 * records) nothing changes. */
KalStatus KalDatabase_load(KalDatabase database, const char* path);

/* Writes every record to the tuning file at path, in the form load reads. The
 * file is written whole: a new file beside it is written, flushed and renamed
 * over it, so a failed save (KAL_STATUS_IO) leaves the old file as it was.
 * A record that cannot be written in that form (a text that is not UTF-8 or
 * has no terminator, an array longer than load accepts, entries without
 * storage) gives KAL_STATUS_OVERFLOW and writes nothing. */
KalStatus KalDatabase_save(KalDatabase database, const char* path);

/* Stores into *record the database's record for key. An unknown key gives
 * KAL_STATUS_NOT_FOUND and *record NULL. Safe from any thread. */
KalStatus KalDatabase_query(KalDatabase database, const char* key, void** record);

/* The reason of the last refused open, load or save, or "" (owned by the
 * database; valid until the next call on it). */
const char* KalDatabase_message(KalDatabase database);

/* Releases the database and everything it owns; sets *database to NULL. */
KalStatus KalDatabase_close(KalDatabase* database);

/* Fills the "MT" record from a JSON object of the form
 *   {"frameIndex": 12, "groupA": [1.0, 0, 0, 0], "groupB": [0, 0, 0, 0]}
 * (members may be left out and are then zero; arrays may be shorter than 4;
 * a float may also be the text "nan", "inf" or "-inf"). Anything else (not an
 * object, an unknown member, a wrong type, a number out of range, an array
 * longer than 4) gives KAL_STATUS_PARSE and leaves meta unchanged. */
KalStatus KalDatabaseMeta_parse(KalJsonValue value, KalDatabaseMeta* meta);

/* Writes meta into value, which must be empty (KAL_JSON_EMPTY) or an object:
 * the members frameIndex, groupA and groupB (both arrays of 4) as above. */
KalStatus KalDatabaseMeta_serialize(const KalDatabaseMeta* meta, KalJsonValue value);

/* Writes the "SS" record into value, which must be empty or an object, in the
 * form of the tuning file's "SS" object without its "json" member: modeIndex,
 * modes (the first modeCount entries, at most 12), name, testPattern,
 * testPatternNumber. */
KalStatus KalDatabaseSensor_serialize(const KalDatabaseSensor* sensor, KalJsonValue value);

#ifdef __cplusplus
}
#endif

#endif
