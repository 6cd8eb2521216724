// Replacing the live database by another database file: validation of the
// file, the archive of the live database taken first, the online copy, the way
// back to the archive when the copy fails, and the schema upkeep afterwards.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/door.h"
#include "db/transfer/file_copy.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace zud::db::transfer {

namespace fs = std::filesystem;

// Failure texts are Polish, with the texts of their chain joined by ": ",
// outermost first.

// Checks that the connection holds an undamaged database ("PRAGMA integrity_check"; a row
// about a value, which the opening mends, aside) with the tables and key columns of zud.db,
// whose terminals are keyed by a MAC or the name of a terminal without one. Whose file it is
// the door judges (db::judge_database).
// `indexes_damaged`, where given, tells whether indexes were found damaged in their contents
// (which the staging copy rebuilds).
Status validate_import_database(SQLite::Database& db, bool* indexes_damaged = nullptr);

// Opens `path` for an import as the door reads a file (db::judge_database: the file
// itself immutable, or with companions a private copy of them at `copy_at`), so that its
// folder ends with the files it had, byte for byte; refuses what the door refuses, begins
// the read transaction (held while the view lives) and validates it. A companion that
// does not belong to the file is left out of the read, untouched: what the user is told
// of it is added to `notices` (and to the failure's text where the file is refused).
Result<std::unique_ptr<FileView>> open_import_database(const fs::path& path,
                                                       const fs::path& copy_at,
                                                       bool* indexes_damaged = nullptr,
                                                       std::vector<std::string>* notices = nullptr);

// "Import_YYYY-MM-DD_HH-MM-SS_nnnnnnnnn" for the local time at `at`.
std::string archive_folder_name(const Clock& clock, std::chrono::system_clock::time_point at);

// Copies the live database and a CSV of its employees into a new folder in
// `backups` and returns the path of the copy.
Result<fs::path> archive_live_database(SQLite::Database& live, const fs::path& backups,
                                       const Clock& clock);

// The file an import that failed writes into its archive folder once the live database
// holds what the archive holds (never changed, or put back from the archive): such an
// archive is no way back to anything, and a start removes it before the others. It tells
// a person opening the folder why the import failed.
inline constexpr const char* kFailedImportMark = "import_nieudany.txt";

// Copies the database file at `path` over the main database of `live`.
Status restore_database_from_file(const fs::path& path, SQLite::Database& live,
                                  const CopyPacing& pacing);

struct ImportRequest {
    bool keep_devices = false;
    fs::path source;
};

struct TableCounts {
    std::int64_t workers = 0;
    std::int64_t cards = 0;
    std::int64_t events = 0;
    std::int64_t devices = 0;
};

struct [[nodiscard]] ImportResult {
    // Success: the file was imported (the UI shows the done dialog with the
    // counts of the reloaded lists). A failure's text is shown to the user.
    Status status;
    std::optional<fs::path> archive;  // the archived copy, once made
    bool restored_from_archive = false;
    // The copy over the live database wrote into it (or may have: nothing tells it did not).
    bool live_written = false;
    std::size_t kept_devices = 0;
    TableCounts rows;  // rows in the live database at the end
    // What the upkeep of the imported file tells the user, as the opening does (the
    // rebuild of older layouts, texts longer than their bound cut, values of a wrong type
    // mended, triggers and views removed).
    std::vector<std::string> notices;
    // After an import: a fresh connection on the live file, which holds the file carried
    // through the opening's plan (migration, repairs, de-duplication, event indexes); it
    // takes the place of the connection the import was given.
    std::unique_ptr<SQLite::Database> connection;
};

// The whole import into the live connection `live` on `live_path`: the chosen file judged
// and validated, the live database archived, the file copied beside the live database and
// carried there through the opening's plan as the start carries a file (the same mends, the
// same notices; refused, the live database unchanged, when a step is left undone, a repair
// meets a full disk, SQLite finds a page damaged once the triggers and views are gone, or
// the lists cannot be read from it), and the copy put over the live database. `app_dir` is
// nothing when the Documents folder is unknown.
ImportResult import_database(SQLite::Database& live, const fs::path& live_path,
                             const std::optional<fs::path>& app_dir, const ImportRequest& request,
                             const Clock& clock, const CopyPacing& pacing = {},
                             const CopyHooks& hooks = {});

TableCounts count_rows(SQLite::Database& db);

// The file an import prepares beside the live database (a hidden temporary name, so an
// import cut short leaves nothing the start-up clean-up does not remove); it goes with
// remove_database_files.
fs::path staging_path(const fs::path& live_path);

// Longest failure text the user is shown (in bytes); a longer one is cut there and
// goes whole to the log.
inline constexpr std::size_t kShownFailureBytes = 400;
std::string shown_failure_text(const std::string& text);

}  // namespace zud::db::transfer
