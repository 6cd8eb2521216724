// zud.db: its tables, opening a connection and bringing any file found there
// (new, current or from an older version) to the current schema.
#pragma once

#include <SQLiteCpp/Database.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/database_files.h"
#include "db/door.h"
#include "db/found_file.h"
#include "db/safety_copy.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace zud::db {

namespace fs = std::filesystem;

inline constexpr const char* kDbFileName = "zud.db";

// The database file in the application folder: <app_dir>/zud.db.
fs::path database_path(const fs::path& app_dir);

// The canonical CREATE TABLE statements of workers, cards, events and devices, in that order.
const std::array<std::string, 4>& create_schema();

// Canonical statement and column list of one table.
struct TableShape {
    const char* name;
    const std::string* create;
    std::vector<std::string> columns;
};
// workers, cards, devices, events: the order of creation and migration.
const std::vector<TableShape>& table_shapes();

// The indexes of events, in creation order.
const std::vector<std::string>& event_index_statements();

// The key a terminal of an older layout stored without a MAC gets from the rebuild, with a
// number added (" (2)", ...) where another has it already: no MAC and no identity a terminal
// reports (terminals::is_terminal_identity), so no terminal is ever taken for it and nothing
// connects to it, while its name and events stay with it.
inline constexpr const char* kMissingMacKey = "?brak adresu MAC";
// Whether a stored key of devices stands for a terminal without a MAC: none, a blank text, or
// kMissingMacKey with or without its number.
bool is_key_without_mac(const std::optional<std::string>& key);

// Condition of the clean-up of work events without a tag.
std::string untagged_condition();

// The one number the query `sql` gives (a count, an EXISTS).
std::int64_t count_rows(SQLite::Database& db, const std::string& sql);
// Runs `sql`, a failure ignored (a step whose absence the next check finds).
void exec_quietly(SQLite::Database& db, const char* sql);

// Whether a transaction is open on the connection. Transactions are opened with
// SQLite::Transaction, which rolls back unless committed.
bool in_transaction(SQLite::Database& db);

// How long a statement waits for a lock that another connection or process holds
// before it fails with "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;
// Sets kBusyTimeoutMs on a connection; every connection the program opens gets it.
void set_busy_timeout(SQLite::Database& db);

// Opens `path` read-write (created when missing) with foreign keys on, triggers and
// views off and the busy timeout set. It judges nothing: a file the program did not make
// itself is judged at the door first (judge_database), which decides whether it is opened.
std::unique_ptr<SQLite::Database> open_connection(const fs::path& path);

// The rebuild of a table of an older layout and the values of a wrong type live in
// migration.cpp.

// Rebuilds one table to its canonical statement when its stored definition differs
// (the table found by its name without regard to ASCII case), carrying every row: rows
// the current layout's uniqueness makes one (an employee's four texts, a terminal's MAC, a
// tag's number with its owner) become the first of them, with what a kept row lacks taken
// from the others and every reference to them in cards and events pointing at it; a tag
// number held by other owners is kept by the owner of its latest row, and each earlier
// owner's tag stays with a number added to it; a value the layout needs and the row lacks
// becomes an empty text. The rebuild is tried first; only one that can be done takes the
// copy. Never throws; failures are logged and leave the table as it was. Returns true when
// it rebuilt, and puts into `told` what the user is told of it beyond the copy of the rows
// (merges, numbers, missing values, the columns only the copy keeps).
bool migrate_table_schema(SQLite::Database& db, const TableShape& shape, SafetyCopy& copy,
                          std::vector<std::string>* told = nullptr);
// The four tables' rebuilds; what the user is told of them, as one notice naming the copy
// (kCarriedNoticeStart).
std::vector<std::string> migrate_all_tables(SQLite::Database& db, SafetyCopy& copy);

// Puts a row kept apart by a number added to its key, as the rebuilds number the rows of a
// key held twice: runs `change`, whose parameter 1 is the length in characters the key is
// cut to (the bound of `table`.`column` less the mark) and 2 the mark that follows it
// (" (n)"; none for n = 1), with n from `next` on (left after the number taken) until no
// unique key refuses it. False when none of the numbers it tries is free; throws any other
// failure.
bool place_numbered(SQLite::Database& db, SQLite::Statement& change, std::string_view table,
                    std::string_view column, int& next);

// The stored statement `sql` of the schema object `own_name` with every reference to the
// table "_cards_old" (bare or quoted, any case) naming "cards"; nothing when it holds none.
// The object's own name, column names of a table and texts in quotes are left as they are.
std::optional<std::string> rewrite_cards_old_references(std::string_view sql,
                                                        std::string_view own_name);

// Rewrites schema entries that still refer to the table "_cards_old" to name "cards".
// True when it rewrote them (the caller then opens a fresh connection).
bool repair_cards_old_references(SQLite::Database& db, SafetyCopy& copy);

// Makes the events alike to the unique indexes of events (tag, time, type and kind) one,
// after the copy: of each group the one whose terminal's model records its kind stays (of
// those the lowest id), the corrections of the others follow it; then creates the indexes
// of events. The groups are found in one sorted pass over the events, whatever the number
// of twins. Returns what the user is told when events were made one (twin_events_notice).
// With the unique indexes already in place no two events can be alike: nothing is scanned.
std::optional<std::string> merge_twin_events_and_create_indexes(SQLite::Database& db,
                                                                SafetyCopy& copy);
// What the user is told of `count` events the unique indexes made one with an event kept
// (`elsewhere` of them stood under another terminal or came from another source), all held
// by `copy`. A notice of removed events (kRemovedEventsNoticeStart), whose count says
// "złączonych" where a clean-up's says "usuniętych".
std::string twin_events_notice(std::int64_t count, std::int64_t elsewhere, const fs::path& copy);
inline constexpr const char* kTwinEventsNoticeWhich =
    " zapisane kilka razy z tym samym znacznikiem RFID, czasem, typem i rodzajem: z każdej "
    "takiej grupy zostało jedno zdarzenie";

// Counts, copies and removes work events without a tag. Returns what the user is told when
// it removed any (removed_events_notice).
std::optional<std::string> cleanup_untagged_events(SQLite::Database& db, SafetyCopy& copy);

// What the user is told of `count` events a clean-up removed after the copy `copy`, which
// holds them: which events (`which`, after "zdarzenia"), how many, and where they are.
// It starts with kRemovedEventsNoticeStart (a notice told as information).
std::string removed_events_notice(std::string_view which, std::int64_t count, const fs::path& copy);
inline constexpr const char* kRemovedEventsNoticeStart = "Wyczyszczono w bazie danych zdarzenia";

// The notices of one opening (or import) once its clean-ups have run: where one removed
// events, the notice of the rebuild no longer says that every row was kept
// (kEveryRowKept), nor that the rows whose values were mended stayed (kMendedRowsKept).
void tell_removals(std::vector<std::string>& notices);
inline constexpr const char* kMendedRowsKept = "wiersze i to, co do nich należy, zostały";

// Drops every index that is not one of event_index_statements() word for word
// (an index of another program, or one of the program's names with another
// definition). Never throws; failures are logged.
void drop_foreign_indexes(SQLite::Database& db);

// The storage type a column of the program holds. `read_strictly`: a row with
// another type cannot be read into the lists.
struct StoredType {
    enum Kind { Text, Integer };
    const char* table;
    const char* column;
    Kind type;
    bool nullable;
    bool read_strictly;
};
const std::vector<StoredType>& stored_types();
// SQL condition true for a row whose value in `t`'s column has another type.
std::string wrong_type_condition(const StoredType& t);
// SQL condition true for a row of `table` holding a value the lists cannot read.
std::string wrong_row_condition(std::string_view table);
// Whether `table` holds a row with a value the lists cannot read; an error counts as one.
bool has_wrong_rows(SQLite::Database& db, const char* table);

// Mends the rows of workers, cards and events (without `with_events`: of workers and
// cards) holding a value the lists cannot read, after the copy: the value is cleared (NULL
// where the column takes one, otherwise an empty text, with a number added where another
// row's unique texts hold it already), except an event's tag, which becomes the tag whose
// number is the value stored (made without an owner when none has it), since the clean-ups
// of events remove a work event without a tag; no row is removed. Returns what the user is told,
// one notice naming the copy (kMendedNoticeStart).
std::vector<std::string> mend_wrong_types(SQLite::Database& db, SafetyCopy& copy,
                                          bool with_events = true);

// True when changes to the database at `path` cannot be written: SQLite opened the
// file read-only, or the file or its folder is not writable.
bool is_read_only(SQLite::Database& db, const fs::path& path);

// The schema steps of open_database after the connection exists (also what an
// imported file needs). May replace `db` by a fresh connection on the same file.
// Returns what the user is told. With `event_scans_left`, the scans of events may be
// left (see open_database) and it tells whether they were. `found_copy` gets the safety
// copy its steps took before the first of them changed the file (holding every row as
// found), where one did.
std::vector<std::string> prepare_schema(std::unique_ptr<SQLite::Database>& db, const fs::path& path,
                                        const Clock& clock, bool* event_scans_left = nullptr,
                                        std::string* space_notice = nullptr,
                                        std::string* copy_failure = nullptr,
                                        std::optional<fs::path>* found_copy = nullptr);

// The scans of events an opening left: values of a wrong type in events cleared, texts longer than
// their bound cut, the old October dates mended, after the copy `copy` (the one the read's
// clean-up then names: it holds the events as found). Returns what the user is told.
std::vector<std::string> run_left_event_scans(SQLite::Database& db, SafetyCopy& copy);

}  // namespace zud::db
