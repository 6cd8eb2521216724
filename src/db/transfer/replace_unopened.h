// A database file put in place of a zud.db the program could not open: the chosen file
// checked as an import checks it, the unreadable file kept aside under its own name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/transfer/file_copy.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace zud::db::transfer {

namespace fs = std::filesystem;

// "<live name>.damaged-YYYY-MM-DD-HH-MM-SS" beside the live file, for the local time at
// `at`; a number follows ("-2", "-3", ...) when the name is taken.
fs::path damaged_name(const fs::path& live_path, const Clock& clock,
                      std::chrono::system_clock::time_point at);

// Puts a copy of the database `source` in place of the file at `live_path`, which no
// connection has open: refuses the live file itself and a file an import refuses,
// copies the chosen one beside the live file (synced), moves what is at `live_path`
// and its -wal, -shm and -journal files aside under damaged_name (never deleted), and
// renames the copy into place, the folder synced. The live file is reached by the
// new one only in the last rename: a failure before it leaves the live file where it
// was. Another program holding the live file is waited for (`pacing.wait_for_other_program`)
// and then told, nothing moved; the door's lock on it (DoorLock) is held while it is moved.
// Returns the name the unreadable file keeps (empty when there was none). What the user is
// told of a companion of `source` left out of the copy (open_import_database) is added to
// `notices`.
Result<fs::path> replace_unopened_database(const fs::path& live_path, const fs::path& source,
                                           const Clock& clock, const CopyPacing& pacing = {},
                                           std::vector<std::string>* notices = nullptr);

}  // namespace zud::db::transfer
