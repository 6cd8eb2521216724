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
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database_files.h"
#include "db/found_file.h"
#include "db/written_rows.h"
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
    // Empty where SQLite plays all of it that its header promises (every record of a journal,
    // every commit of a -wal); else what it leaves unplayed, for the log.
    std::string unplayed = {};
};

// The companions of `main` SQLite would play into it: a -journal whose first header is one
// SQLite rolls back (its magic, a page size and sector size it reads), a -wal whose header
// and first frames are valid and hold a commit. Each is judged against the header of
// `main`: a journal by its page size, the main file's journal mode (rollback, or the
// journal's own copy of page 1 says so), and what its pages say of the file (where it
// holds page 1, the change counter of the file must be that copy's or the next; where it
// does not, the file must have the number of pages the journal's header gives, or more with its
// own header still giving that number: the pages the cut write added, which the rollback cuts
// off); a -wal by
// the main file's WAL mode (bytes 18 and 19 of its header) and its page size in the header
// and in its frame of page 1. Where the main file has no SQLite header, nothing is judged
// by bytes (`why` stays empty): the played result's check decides.
std::vector<PlayedCompanion> played_companions(const DatabaseFiles& main);

// Where the pages SQLite wrote from `played` lie in the copy open on `db`, after the playing:
// the written pages of each b-tree by its name (an overflow page with its b-tree), as SQLite's
// own page map (dbstat) tells it, and the tables (as the file spells them) those b-trees
// belong to, a table's indexes with it, and the tables with few rows; nothing where SQLite
// cannot tell which b-tree a page lies in.
struct WrittenPages {
    std::vector<std::string> tables;
    std::map<std::string, std::vector<WrittenPage>> btrees;
    // Every written page lies in a b-tree of a table (not page 1, not the free list), and the
    // map met every page of the file once, in a b-tree or on the free list.
    bool within_tables = false;
};
std::optional<WrittenPages> pages_written(SQLite::Database& db,
                                          const std::vector<PlayedCompanion>& played);

// The checks of a copy that need nothing of what its companions wrote, begun at once, each on
// a connection of its own in a thread of its own, while the judging maps and reads what they
// wrote: SQLite's check of every page (quick_check, find_damage) and the count of entries of
// each index of the events table (index_counts_damage). Only for a copy at `copy` in
// rollback-journal mode whose journal the judging's own connection rolled back; where the copy
// is in WAL mode (whose checkpoint a reader would hold up) or a connection cannot be opened,
// nothing is begun and played_check does it all itself. A check not asked for is interrupted
// and waited for when the value ends.
class ChecksAside {
public:
    explicit ChecksAside(const fs::path& copy);
    ~ChecksAside();
    ChecksAside(const ChecksAside&) = delete;
    ChecksAside& operator=(const ChecksAside&) = delete;

    bool pages_begun() const { return pages_.done.valid(); }
    // What the check of every page found, waited for (SQLite's error rethrown); only where
    // begun.
    Damage pages();
    // Whether the entries of the indexes of `table` are being counted.
    bool counts_begun(const std::string& table) const {
        return counts_.done.valid() && table == counted_table_;
    }
    // What the count found, waited for; only where begun.
    std::optional<Damage> counts();

private:
    template <typename Result>
    struct Aside {
        std::unique_ptr<SQLite::Database> db;
        std::future<Result> done;
        void end();
    };
    Aside<Damage> pages_;
    Aside<std::optional<Damage>> counts_;
    std::string counted_table_;
};

// The check of what companions were played into, on the copy open on `db`: SQLite's check
// of every page (quick_check; where they wrote only within the b-trees of the tables with few
// rows, `within_tables`, the full checks of those tables read what they wrote); then each
// table of `written`: the events table by what the
// companions wrote of it (written_rows_damage: the rows and index entries on its written
// pages, the number of entries of each index), every other table by SQLite's full check
// (integrity_check) of it with its indexes; without `written`, the full check of the whole
// file. What the companions did not write is as the file alone holds it, so the check costs
// what they touched. A copy in WAL mode has its -wal checkpointed into it first. The check of
// every page and the count of the events' index entries are `aside`'s where it began them on
// the same copy.
Damage played_check(SQLite::Database& db, const std::optional<WrittenPages>& written,
                    ChecksAside* aside = nullptr);

// The check of the file alone that the played copy's check is held against: every page, and
// SQLite's full check of each table of `written` with its indexes (without `written`, of
// the whole file). The tables are checked after damaged pages were found only with
// `every_value`: their rows about a value are then all there to hold the copy's against.
Damage alone_check(SQLite::Database& db, const std::optional<WrittenPages>& written,
                   bool every_value = false);

// Why the companions that were played into a copy of `main` do not belong, where the copy
// failed SQLite's check (`found`) while the file alone passes it: in Polish, what is damaged
// (damage_summary, its trees named from `db`, the played copy); SQLite's lines go to the log.
std::string failed_check_reason(const Damage& found, SQLite::Database* db);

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
