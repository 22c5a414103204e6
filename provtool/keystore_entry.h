// Check and removal of one key-store entry: a file and its ".hash" companion
// holding the 20-byte SHA-1 digest of the file.
#pragma once

#include <cstdint>

namespace provtool {

enum KeystoreEntryStatus : int32_t {
    kEntryValid = 0,
    kEntryCrashed = -1,
    kEntryHashMissing = -2,
    kEntryUnreadable = -3,
    kEntryNoMemory = -4,
    kEntryMissing = -5,
};

// Compares the SHA-1 digest of the entry's file with its ".hash" companion
// and prints the entry's status line; returns one of KeystoreEntryStatus.
int32_t keystore_entry_check(const char* name);

// Removes the entry's file and its ".hash" companion; prints "\t Not Exist"
// if the entry's file is not there.
void keystore_entry_remove(const char* name);

}  // namespace provtool
