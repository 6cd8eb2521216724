// A database file found on disk, as the door meets it: what lies at its path (a regular
// file, a link, what is no file; the companions SQLite would use beside it), how it is
// read without changing it or anything beside it (the file alone as it lies, or, where
// SQLite would play a -wal or a hot -journal into it, a private copy of the file with
// them), whether it is another program's SQLite file (by its tables and their columns),
// and the one judgement of its damage (find_damage). The door (door.h) judges every file
// the program meets through this.
#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zud::db {

namespace fs = std::filesystem;

// An SQLite file of another program: it holds tables, none of them this program's, or a
// table under one of the program's names that is not the program's. The text says which.
struct ForeignDatabase : std::runtime_error {
    explicit ForeignDatabase(const std::string& reason);
};

// Why the file open on `db` is another program's (the text of ForeignDatabase after its
// colon), or nothing when it is this program's file in any of its layouts or holds no
// table yet. A table named workers, cards, events or devices (names and columns compared
// without regard to ASCII case) is the program's only with its key columns (workers
// first_name and last_name, cards token, events occurred_at and event_type, devices mac)
// and beside them at least one column that only the program's layout gives such a table
// (workers position or department; cards worker_id; devices alias, server_auth,
// model_number or connection; events card_id, event_marker or event_source). An older
// layout of the program's lacks some of these, never all of them.
std::optional<std::string> foreign_file_reason(SQLite::Database& db);

// Whether a row of "PRAGMA quick_check" or "PRAGMA integrity_check" is about a value (a NULL
// in a NOT NULL column, a failed CHECK, a value of a STRICT table's wrong type), not about the
// file's pages: the opening reads such a file and mends what it must.
bool about_a_value(const std::string& row);

// Whether the failure `e` tells what a file holds (another program's file, damaged pages, no
// database), not that it could not be read.
bool about_the_contents(const std::exception& e);

// SQLite's primary code of a failure about the file's contents (damaged pages, not a
// database: SQLITE_CORRUPT, SQLITE_NOTADB), or 0.
int contents_code(const std::exception& e);

// What SQLite's check of a file finds damaged: nothing, only the contents of some indexes
// (an entry missing or left over: REINDEX makes them again from their tables), or pages,
// which nothing mends. Rows about a value (a NULL in a NOT NULL column, a failed CHECK)
// are no damage: the opening mends them.
struct Damage {
    enum class Kind { None, Indexes, Pages };
    Kind kind = Kind::None;
    std::string found;                 // the first rows of the check, "; " between them
    std::vector<std::string> rows;     // every row of the check that tells damage
    std::vector<std::string> indexes;  // Indexes: the damaged indexes, by name
    int sqlite_code = 0;               // Pages found by SQLite's failure: its primary code
    std::vector<std::string> values;   // each distinct row about a value, no damage by itself
};

// Adds the distinct rows about a value of `more` to those of `damage`.
void add_values(Damage& damage, const Damage& more);

// Where `played`, the check of a copy with its companions played, found the contents of some
// indexes damaged together with rows about a value that `alone`, the same check of the file
// without its companions, does not have: the rows the companions left in a table are not the
// rows its indexes and columns were made for (their image of the schema's page naming another
// b-tree as the table's root), which no REINDEX mends, so the damage is of their pages. Rows
// about a value the file alone holds too stay the opening's to mend.
void count_new_values(Damage& played, const Damage& alone);

// The one judgement of damage every door makes: "PRAGMA integrity_check" (the pages and the
// indexes' contents), or with `pages_only` "PRAGMA quick_check" (the pages, without the
// indexes' contents: what a copy the program wrote itself needs); with `only_tables`, of
// those tables and their indexes alone (what a file read as it lies costs little to have
// checked; with `tables_only`, none when there are none). Throws SQLite's error for a
// failure that says nothing of the file's contents.
Damage find_damage(SQLite::Database& db, bool pages_only = false,
                   const std::vector<std::string>& only_tables = {}, bool tables_only = false);

// What the user reads of the damage SQLite's check found (`rows`, lines of "PRAGMA
// integrity_check" or "PRAGMA quick_check" as Damage holds them), in Polish: which tables and
// indexes are damaged, each with its count of findings, and that the check's own text is in
// the log (zud.log), where the caller writes it. A finding on a tree page ("On tree page 643
// cell 0: …") names the table or index that page belongs to, read from `db` (the roots in
// the schema, then one pass of dbstat), where `db` is given and can tell; else the page.
std::string damage_summary(const std::vector<std::string>& rows, SQLite::Database* db);

// The program's tables with few rows, as the file spells them: workers, cards and devices.
std::vector<std::string> small_tables(SQLite::Database& db);

// The damage a check costing little finds: the pages ("PRAGMA quick_check") and the
// indexes of the small tables (their integrity_check). What the start checks wherever it
// meets a file; the events' indexes are checked whole by the import.
Damage find_light_damage(SQLite::Database& db);

// The text of damage that nothing mends: "plik bazy danych jest uszkodzony", in Polish alone;
// SQLite's findings (`damage.found`) go to the log.
std::string damage_text(const Damage& damage);

// The copy a file with companions is read on could not be made for want of room on the
// disk (or under the limit of a file's size). The text is SQLite's or the system's.
struct NoRoomForCopy : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether the header of the file at `path` marks it as kept in WAL mode: SQLite then makes
// a -wal and uses the -shm beside it even when no -wal was there.
bool header_says_wal(const fs::path& path);

// Whether a -wal beside `path` holds pages (more than its 32-byte header).
bool wal_holds_pages(const fs::path& path);

// Whether a -journal beside `path` begins with the header of a rollback journal (its eight
// bytes of magic): a journal of a transaction, which SQLite deletes unread beside a file of
// 0 bytes. Never waits (a FIFO under the name gives nothing at once).
bool journal_has_header(const fs::path& path);

// What lies at `path` when it is not a regular file (nor a link to one), in Polish ("to
// folder, a nie plik bazy danych"); nothing for a regular file or no file. Judged by
// lstat and stat alone: nothing is opened.
std::optional<std::string> not_a_file(const fs::path& path);

// Whether SQLite, opening `path`, would use a companion beside it: a -wal, a -journal,
// or a -shm of a file whose header says WAL mode.
bool has_companions(const fs::path& path);

// A database file open for reading as it lies, with nothing of it or beside it changed:
// without companions the file itself, read immutable (no lock taken, no companion looked
// at, nothing written); with them, a copy of the file and its -wal and -journal at
// `copy_at`, opened read-write, so that SQLite plays them into the copy as it would into
// the file (a -wal beside a copy in the file's own folder is taken by a second name, not
// copied: no connection writes a transaction to the copy while the view holds it). The copy is
// removed with its companions when the view ends, unless released. Triggers and views are switched
// off on the connection. With no `copy_at` the file is read alone, immutable, whatever lies beside
// it. The companions in `left_out` (which do not belong to the file) are neither copied nor read:
// without another, the file is read alone.
class FileView {
public:
    // Throws NoRoomForCopy where the copy cannot be made for want of space, another
    // std::exception where the copy cannot be made otherwise or SQLite cannot open it.
    FileView(const fs::path& path, const fs::path& copy_at,
             const std::vector<fs::path>& left_out = {});
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    SQLite::Database& db() { return *db_; }
    // Whether the connection reads a copy (the file had companions).
    bool on_copy() const { return !copy_.empty(); }
    // The copy the connection reads; empty when it reads the file itself.
    const fs::path& copy_path() const { return copy_; }
    // Ends the connection and gives the copy (what SQLite made of the file with its
    // companions, nothing beside it) to the caller, who removes it; empty when the view
    // read the file itself, or where the copy's -wal, the file's own under a second name, was
    // left by a checkpoint that failed (the copy is then removed).
    fs::path release_copy();

private:
    fs::path copy_;
    std::unique_ptr<SQLite::Database> db_;
};

// The file at `path` opened immutable, read-only: what FileView reads without companions.
std::unique_ptr<SQLite::Database> open_immutable(const fs::path& path);

}  // namespace zud::db
