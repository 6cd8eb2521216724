// Whole-database copies: VACUUM INTO a file that appears under its name only
// when complete, and SQLite's online backup from one connection into another;
// the check that a chosen file is not the live database.
#pragma once

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "db/other_program.h"
#include "platform/durable_file.h"
#include "platform/result.h"

namespace zud::db::transfer {

namespace fs = std::filesystem;

// Seams that let a caller watch (and the tests interrupt) a copy in its middle.
struct CopyHooks {
    // Called every hundred SQLite instructions while VACUUM INTO runs;
    // returning false interrupts the statement.
    std::function<bool()> vacuum_progress;
    // Called after every successful step of an online copy with the pages still
    // to copy and the total (in an import: of the copy over the live database);
    // returning false stops the copy with an error.
    std::function<bool(int remaining, int total)> after_step;
    // Called by an import with the staged copy of the file after its schema upkeep and
    // checks, before the lists are read from it (a test changes the data there).
    std::function<void(SQLite::Database&)> after_copy;
    // Called by an import after each of its steps: "validated", "staged", "upkeep",
    // "devices" (only when terminal records are kept), "archived", "copied", "reopened"
    // (the tests stop the process there as a kill would).
    std::function<void(std::string_view step)> after_import_step;
};

// Pace of an online copy. The database thread is the only user of zud.db, so a
// step that made progress goes on at once by default; a step that finds the file
// busy or locked waits `busy_pause` and tries again until `busy_budget` of
// waiting is used up.
struct CopyPacing {
    int pages_per_step = 10;
    std::chrono::milliseconds pause_after_step{0};  // never more than 10 ms
    std::chrono::milliseconds busy_pause{10};
    std::chrono::milliseconds busy_budget{10000};
    // Sleeps for the given time; empty means std::this_thread::sleep_for.
    std::function<void(std::chrono::milliseconds)> sleep;
    // How long an import waits for another program holding the live file before it begins.
    std::chrono::milliseconds wait_for_other_program = kWaitForOtherProgram;
};

// Copies the main database of `db` with "VACUUM INTO (?1)" into the empty file
// `path` (a producer for write_file_durably).
Status vacuum_into(SQLite::Database& db, const fs::path& path, const CopyHooks& hooks = {});

// vacuum_into through a durable write: the copy appears under `target` only when
// complete and synced. With ExistingFile::Keep an existing `target` is never
// replaced (the copy then fails). Nothing is left under a temporary name on failure.
Status vacuum_into_file(SQLite::Database& db, const fs::path& target, ExistingFile existing,
                        const CopyHooks& hooks = {});

// A copy of the main database of `source` over the main database of `dest` with
// the online backup interface. Setting it up (start) writes nothing; running it
// writes the destination, and a copy that fails or is stopped on the way is
// rolled back, so the destination is left as it was before the copy.
class OnlineCopy {
public:
    static Result<OnlineCopy> start(SQLite::Database& source, SQLite::Database& dest);
    OnlineCopy(OnlineCopy&& other) noexcept;
    OnlineCopy& operator=(OnlineCopy&&) = delete;
    OnlineCopy(const OnlineCopy&) = delete;
    ~OnlineCopy();

    // Copies every page. With `log_progress` every step is logged at debug level
    // as "Progress: <total> <remaining> ". Runs once. A copy that finds the destination
    // held by another program past `busy_budget` fails as ErrorKind::FileBusy.
    Status run(const CopyPacing& pacing, bool log_progress, const CopyHooks& hooks = {});

private:
    OnlineCopy(sqlite3_backup* backup, sqlite3* dest) : backup_(backup), dest_(dest) {}
    sqlite3_backup* backup_;
    sqlite3* dest_;
};

// OnlineCopy::start and run in one call.
Status online_copy(SQLite::Database& source, SQLite::Database& dest, const CopyPacing& pacing,
                   bool log_progress, const CopyHooks& hooks = {});

// True when `chosen` would touch the live database file: the same path (in any
// spelling), a link to it, a hard link of it, or one of its companion files
// (-journal, -wal, -shm).
bool targets_live_database(const fs::path& chosen, const fs::path& live_path);

// The refusal of a chosen file that is the live database: logged as
// "Odrzucono <operation>: wybrany plik to żywa baza danych (<chosen>)" and
// returned as `refusal`; success for any other file.
Status refuse_live_database(const fs::path& chosen, const fs::path& live_path,
                            std::string_view operation, std::string refusal);

// The one number a "SELECT COUNT(*) ..." statement gives. Throws SQLite::Exception.
std::int64_t count_of(SQLite::Database& db, const char* sql);

// Switches off what a file from outside could make a connection run: its triggers
// and views, functions with side effects in its schema, and writes to the schema
// itself. Sets the busy timeout every connection of the program has.
void harden_outside_connection(SQLite::Database& db);

}  // namespace zud::db::transfer
