// The companions SQLite would play into a database file (a hot -journal rolled back, the
// committed frames of a -wal), judged by their bytes before any connection opens the file:
// whether each belongs to the main file beside it (its page size, the main file's journal
// mode, what its pages say of the file) or was left by another state of it (a backup copied
// over zud.db by hand beside the replaced file's companion). One that does not belong is
// never played: at zud.db it is moved aside under a name of its own, kept and told; beside
// a file the user chose it is left out of the read, untouched, and told.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/found_file.h"
#include "platform/clock.h"

namespace zud::db {

namespace fs = std::filesystem;

// A companion of a main file that SQLite would play into it, and why it does not belong
// to it (in Polish, to follow "który do niego nie należy (…)"); `why` is empty for one
// that belongs as far as its bytes tell.
struct PlayedCompanion {
    fs::path path;                     // the -journal or the -wal
    std::string why;                   // empty: it belongs
    std::vector<std::uint32_t> pages;  // the pages SQLite writes from it into the file
};

// The companions of `main` SQLite would play into it: a -journal whose first header is one
// SQLite rolls back (its magic, a page size and sector size it reads), a -wal whose header
// and first frames are valid and hold a commit. Each is judged against the header of
// `main`: a journal by its page size, the main file's journal mode (rollback, or the
// journal's own copy of page 1 says so), and what its pages say of the file (where it
// holds page 1, the change counter of the file must be that copy's or the next; where it
// does not, the file must have the number of pages the journal's header gives); a -wal by
// the main file's WAL mode (bytes 18 and 19 of its header) and its page size in the header
// and in its frame of page 1. Where the main file has no SQLite header, nothing is judged
// by bytes (`why` stays empty): the played result's check decides.
std::vector<PlayedCompanion> played_companions(const fs::path& main);

// The tables (as the file spells them) that a page SQLite wrote from `played` into the
// copy open on `db` lies in, after the playing, a page of one of their indexes included, and
// the tables with few rows; nothing where SQLite cannot tell which table a page lies in.
std::optional<std::vector<std::string>> tables_written(SQLite::Database& db,
                                                       const std::vector<PlayedCompanion>& played);

// The check of what companions were played into: SQLite's check of every page (quick_check)
// and its full check (integrity_check) of each of `tables` with its indexes; without
// `tables`, the full check of the whole file. What the companions did not write is as the
// file alone holds it, so the check costs what they touched.
Damage played_check(SQLite::Database& db, const std::optional<std::vector<std::string>>& tables);

// Why the companions that were played into a copy of `main` do not belong, where the copy
// failed the full check (`found`, its first findings) while the file alone passes it.
std::string failed_check_reason(const std::string& found);

// The name a companion that does not belong is kept under beside it:
// "<name>.niepasujacy-YYYY-MM-DD-HH-MM-SS" by the local time at `clock`, with "-2", "-3", …
// after it where that name is taken.
fs::path misfit_name(const fs::path& companion, const Clock& clock);

// Moves `companion` of `main` aside under misfit_name (never replacing a file, never
// deleting it): the notice that tells the user so (its path, where it is kept, why it was
// not played), or nothing with `error` set to why it could not be moved.
std::optional<std::string> set_misfit_aside(const fs::path& main, const PlayedCompanion& companion,
                                            const Clock& clock, std::string& error);

// The notice that a companion of the chosen file `main` was left out of its read: the
// file was taken as it lies, the companion not touched.
std::string misfit_left_out_notice(const fs::path& main, const PlayedCompanion& companion);

}  // namespace zud::db
