// Whole-database copies: VACUUM INTO a file that appears under its name only
// when complete, and SQLite's online backup from one connection into another.
#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zud::db::transfer {

namespace fs = std::filesystem;

// Seams that let a caller watch (and the tests interrupt) a copy in its middle.
struct CopyHooks {
    // Called every hundred SQLite instructions while VACUUM INTO runs;
    // returning false interrupts the statement.
    std::function<bool()> vacuum_progress;
    // Called after every successful step of an online copy with the pages still
    // to copy and the total; returning false stops the copy with an error.
    std::function<bool(int remaining, int total)> after_step;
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
};

// Where a copy to a file stopped.
enum class CopyStage { None, Temporary, Prepare, Execute, Sync, Rename };

struct CopyError {
    CopyStage stage = CopyStage::None;
    std::string text;
    explicit operator bool() const { return stage != CopyStage::None; }
};

enum class Existing { Replace, Keep };

// Copies the main database of `db` with "VACUUM INTO (?1)" into a temporary file
// in the target's folder, syncs it and renames it to `target`. With
// Existing::Keep an existing `target` is never replaced (the copy then fails at
// the Rename stage). Nothing is left under the temporary name on failure.
CopyError vacuum_into_file(SQLite::Database& db, const fs::path& target, Existing existing,
                           const CopyHooks& hooks = {});

// A fresh, empty, exclusively created temporary file beside `target`.
// Throws std::runtime_error when it cannot be created.
fs::path make_temporary_beside(const fs::path& target);

// fsync of a file, then of the folder that holds it. Empty text on success.
std::string sync_file(const fs::path& file);
std::string sync_folder(const fs::path& folder);

// Renames `from` to `to` (replacing `to` or refusing to), then syncs the folder.
std::string rename_into_place(const fs::path& from, const fs::path& to, Existing existing);

// Copies the main database of `source` over the main database of `dest` with the
// online backup interface. With `log_progress` every step is logged at debug
// level as "Progress: <total> <remaining> ". A copy that cannot be set up fails
// at the Prepare stage, one that fails on the way at the Execute stage; either
// way the destination is left as it was before the copy.
CopyError online_copy(SQLite::Database& source, SQLite::Database& dest, const CopyPacing& pacing,
                      bool log_progress, const CopyHooks& hooks = {});

// The final, absolute form of an existing path with links resolved; nothing when
// it does not resolve.
std::optional<fs::path> canonical_path(const fs::path& path);

// True when writing `target` would touch the live database file: the same path
// (in any spelling), a link to it, a hard link of it, or one of its companion
// files (-journal, -wal, -shm).
bool targets_live_database(const fs::path& target, const fs::path& live_path);

// Switches off what a file from outside could make a connection run: functions
// with side effects in its schema, and writes to the schema itself.
void harden_outside_connection(SQLite::Database& db);

}  // namespace zud::db::transfer
