// Copies of the live database: the export to a chosen file, the anonymised
// export and the time-stamped backups in the Backups folder.
#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/transfer/file_copy.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace zud::db::transfer {

namespace fs = std::filesystem;

inline constexpr const char* kBackupsFolder = "Backups";

// Each copy gives the file written, or the Polish text of why nothing was
// (the detail is logged where it arises).

// A full copy of the live database at `target` (an existing file there is
// replaced only by a complete copy). A target that is the live database itself
// is refused.
Result<fs::path> export_database(SQLite::Database& live, const fs::path& live_path,
                                 const fs::path& target, const CopyHooks& hooks = {});

// A copy in which every worker's first and last name is his id and the worker
// passwords and terminal authorisation texts are cleared. The file appears under
// `target` only when every step succeeded.
Result<fs::path> export_database_anonymous(SQLite::Database& live, const fs::path& live_path,
                                           const fs::path& target, const CopyHooks& hooks = {});

// "ZUD_YYYY-MM-DD-HH-MM-SS.db" for the local time at `at` (UTC when the offset is unknown);
// with a `number` from 2 on, "ZUD_YYYY-MM-DD-HH-MM-SS_<number>.db": a second backup of the
// same second.
std::string backup_file_name(const Clock& clock, std::chrono::system_clock::time_point at,
                             int number = 1);
inline constexpr int kMaxBackupNumber = 10000;

// Where a backup's name puts it among the backups: its time as written in the name, then
// its number (1 for the name without one). Nothing for a name the backups never take.
struct BackupOrder {
    std::string stamp;  // "YYYY-MM-DD-HH-MM-SS"
    int number = 1;
    auto operator<=>(const BackupOrder&) const = default;
};
std::optional<BackupOrder> backup_order(std::string_view file_name);

// A new backup in <app_dir>/Backups. A file under its name is kept: the backup takes
// the number after the highest one of that second. `app_dir` is nothing when the
// Documents folder is unknown.
Result<fs::path> create_backup(SQLite::Database& live, const std::optional<fs::path>& app_dir,
                               const Clock& clock, const std::string& reason,
                               const CopyHooks& hooks = {});

}  // namespace zud::db::transfer
