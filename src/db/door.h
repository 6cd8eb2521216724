// The door of a database file: one routine that reads a file without changing it or
// anything beside it and judges it (a new database, the program's own in the current or
// an older layout, another program's, damaged, or not to be judged for want of room),
// with the plan of what the opening has to do to it; and the one way the start carries
// that plan out: on a staging copy that takes zud.db's place only when every step has
// succeeded and the lists have been read from it. The start, "Import bazy danych" and
// "Przywróć zarchiwizowaną bazę" all judge a file here.
#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/found_file.h"
#include "db/other_program.h"
#include "db/safety_copy.h"
#include "platform/clock.h"

namespace zud::db {

namespace fs = std::filesystem;

// One step the opening has to do to a file of the program's.
struct PlanStep {
    enum class Kind {
        CreateTable,           // a table of the program's is missing
        DropTriggersAndViews,  // the file holds triggers or views (the program makes none)
        DropForeignIndexes,    // an index the program does not make
        UpdateLayout,          // a table in an older layout
        RepairCardsOld,        // schema entries still naming "_cards_old"
        CutLongTexts,          // texts longer than their column's bound
        MendWrongTypes,        // values of a type the lists cannot read
        CreateEventIndexes,    // the indexes of events are not all in place
        RemoveUntaggedEvents,  // work events without a tag
        UpdateWifiModelCodes,  // the codes once stored for Wi-Fi variants
        RebuildIndexes,        // the contents of indexes are damaged (their tables sound)
    };
    Kind kind;
    std::string table;  // the table the step is about, where it is about one
    bool operator==(const PlanStep&) const = default;
};

// What the step does, in words for the user ("uaktualnienie tabeli devices do obecnej
// postaci").
std::string step_text(const PlanStep& step);

// What the opening has to do to the program's file open on `db`, found by reading only;
// empty when nothing. The scans of every event (values of a wrong type, long texts,
// times in the old October form) are not among them: the first read of the lists meets
// what they mend. Throws SQLite's error for damaged pages; any other failure of a check
// counts as its step to do.
std::vector<PlanStep> plan_of(SQLite::Database& db);

// The steps the plan left to do in the file open on `db` after it ran (plan_of read again).
// A text that no cut can make shorter and still unique stays whole by design, so a cut is
// never left.
std::vector<PlanStep> steps_left(SQLite::Database& db);

// Why a plan failed, in Polish, to follow a colon: the steps `left` undone, what the
// steps told of them among `notices` and the safety copy that could not be taken
// (`copy_failure`). A plan that met a full disk is told by the one text of want of room
// instead (repair_space_notice).
std::string plan_failure_text(const std::vector<PlanStep>& left,
                              const std::vector<std::string>& notices,
                              const std::string& copy_failure);

// The verdict on one database file.
struct Verdict {
    enum class Kind {
        New,                   // no file, or a file of 0 bytes with no -wal holding pages
        Ours,                  // the program's file, in the current or an older layout
        Foreign,               // another program's SQLite file
        Damaged,               // not an SQLite file, or its pages are damaged
        NoRoom,                // companions beside it, and no room for the copy that reads them
        EmptyBesideCompanion,  // 0 bytes (or none) beside a -wal that holds pages or a
                               // -journal with the header of a transaction
        NotAFile,              // a folder, a FIFO, a device, a link to nothing, or such a companion
    };
    Kind kind = Kind::New;
    // Why the file cannot be taken, in Polish (Foreign: which table tells it; Damaged:
    // SQLite's words; NoRoom: the system's; EmptyBesideCompanion and NotAFile: what lies
    // there).
    std::string reason;
    int sqlite_code = 0;         // Damaged: SQLite's primary code (SQLITE_NOTADB, ...)
    std::vector<PlanStep> plan;  // Ours: plan_of the file
    // NotAFile: the companion that is no file (or one that does not belong and could not be
    // moved aside), by its path; empty when the file itself is not one.
    fs::path companion;
    // The file was read with its companions played and given the full check (find_damage):
    // damaged indexes it found are looked for again in the whole file.
    bool checked_whole = false;
    // What the user is told of companions that do not belong to the file: set aside (with
    // `set_aside_clock`) or left out of the read.
    std::vector<std::string> notices;
    // The companions of zud.db that were moved aside (by their former paths).
    std::vector<fs::path> set_aside;
};

// Judges the file at `path` without changing it or anything beside it (but a companion
// that does not belong to zud.db, below): read immutable,
// or where it has companions through a copy at `copy_at` (FileView), whose damage is
// judged (find_damage: damage only in indexes is the plan's step RebuildIndexes). What
// is not a regular file (or a link to one), or has such a companion, is told at once
// without being opened. A symbolic link is judged by the file it names, with that file's
// companions, as SQLite reads it. With `view`, the
// view the verdict was read through is given to the caller where the file exists and is
// New or Ours; otherwise it is closed (its copy removed). Without `with_plan` the plan is
// not looked for (an import checks the whole file itself).
// A -journal or -wal SQLite would play into the file is played only where it belongs to it
// (played_companions: by its bytes; and where the played copy fails the full check while
// the file alone passes it, it did not belong either); what companions were played into
// gets the check, once, of every table a page they wrote lies in (played_check). One
// that does not belong is, with `set_aside_clock` (zud.db), moved aside under misfit_name,
// or else (a file the user chose) left out of the read, the file read alone and nothing
// beside it touched; `notices` tell it. Where it cannot be moved, the verdict is NotAFile
// with that companion. Where a companion was turned away, or SQLite plays one only in part
// (a record of a journal before the end its header promises, or a frame of a -wal before a
// commit of its own, fails; a journal whose header leaves its count to its size), the file
// as SQLite leaves it gets SQLite's full check (find_damage) instead: its damage is the file's
// own (indexes: the plan's RebuildIndexes; pages: Damaged). With `check_whole` the file gets
// that full check whatever lies beside it. A read of the judging that meets damaged pages the
// cheaper check did not look at (SQLITE_CORRUPT) has the full check judge the file too.
Verdict judge_database(const fs::path& path, const fs::path& copy_at,
                       std::unique_ptr<FileView>* view = nullptr, bool with_plan = true,
                       const Clock* set_aside_clock = nullptr, bool check_whole = false);

// The triggers and views of `db` removed, after the safety copy (remove_triggers_and_views),
// with what the user is told of it: which were removed and the copy that keeps them;
// nothing when there were none or they stay (no copy could be taken).
std::optional<std::string> drop_triggers_and_views(SQLite::Database& db, SafetyCopy& copy);

// Rebuilds the indexes of the staging copy open on `db` whose contents are found damaged
// (REINDEX: every row stays as it is), with what the user is told of it; nothing when no
// index is damaged. With `whole`, the whole file is checked (find_damage); otherwise its
// pages and the indexes of its small tables (find_light_damage). The check after a rebuild
// finds what SQLite's check, which stops after its first 100 findings, left untold; those
// indexes are rebuilt in turn. Throws SQLITE_CORRUPT (damage_text) when pages are damaged
// or the rebuild leaves the file unsound.
std::optional<std::string> rebuild_damaged_indexes(SQLite::Database& db, bool whole);

// The one text of a door that met a full disk at any step, made once the failed try's files
// are gone (so that the free room it names is the room the user has): the disk is full, the
// door needs `room` in `folder` (room_notice), and what to do once it is free (`then`).
std::string no_room_text(const fs::path& folder, std::uintmax_t room, std::string_view then);

// Why an opening left zud.db closed.
enum class OpenRefusal {
    None,
    Foreign,               // another program's file
    Damaged,               // not an SQLite file (or no file at all), or damaged pages
    NoRoom,                // no room on the disk for the copy the plan or the judging needs
    EmptyBesideCompanion,  // 0 bytes beside a -wal holding pages or a -journal with a header
    CompanionNotAFile,     // a companion is a folder, a FIFO, a device or a link to nothing
    PlanFailed,            // a step of the plan, or the read of the lists after it, failed
    CannotOpen,            // SQLite cannot open or create the file
    HeldElsewhere,         // another program holds the file (other_program.h) past the wait
};

// Thrown by the read of the lists an opening left its event scans to, where the read
// met what they mend: the opening is then carried out whole on a staging copy.
struct PlanNeeded {};

// The read of the lists from a file the opening made: called with the connection, whether
// the scans of events are left to it, and the safety copy its clean-ups take or name (the
// plan's first copy where the plan took one: it holds the events as found). It throws when
// the lists cannot be read.
using ListsReader =
    std::function<void(SQLite::Database& db, bool event_scans_left, SafetyCopy& copy)>;

struct OpenResult {
    std::unique_ptr<SQLite::Database> db;
    std::string error;  // set when db is null: the reason, in Polish
    OpenRefusal refusal = OpenRefusal::None;
    // CompanionNotAFile: the companion that is no file, by its path.
    fs::path companion;
    bool read_only = false;
    // read_only: the connection is on a copy carried through the plan (zud.db, in an older
    // layout, cannot be written), not on zud.db.
    bool read_only_copy = false;
    // What the opening has to tell the user (what the plan mended, removed or kept).
    std::vector<std::string> notices;
    // The opening left its scans of every event (values of a wrong type, texts longer
    // than their bound, times in the old October form) to the first read of the lists:
    // run_left_event_scans, or, where that read meets what they mend, a staged opening.
    bool event_scans_left = false;
    // Set when a repair stopped for want of disk space (repair_space_notice; also
    // among the notices).
    std::string space_notice;
    // The plan ran on a staging copy, which then took zud.db's place; `read_lists` read
    // the lists from it before.
    bool staged = false;
    // The judging moved a companion that does not belong aside (told among the notices):
    // where the opening then fails, the files beside zud.db are not all as they were.
    bool companion_set_aside = false;
};

struct OpenOptions {
    // A file with nothing in its plan opens as it is, and its scans of every event are
    // left to the first read of the lists.
    bool may_leave_event_scans = false;
    // The plan is carried out on a staging copy even where the judging found nothing to do
    // (the first read met what the event scans mend).
    bool stage = false;
    // The read of the lists on the staging copy before it takes zud.db's place; without
    // it, the lists are read and let go.
    ListsReader read_lists;
    // How long the opening waits for another program holding zud.db to let go of it.
    std::chrono::milliseconds wait_for_other_program = kWaitForOtherProgram;
    // The file gets SQLite's full check (find_damage) whatever lies beside it, its damaged
    // indexes rebuilt by the plan: the opening after damage met while the program works.
    bool check_whole = false;
};

// Opens zud.db at `path` by its verdict: another program's, a damaged file, one the door
// cannot judge for want of room, what is not a regular file and an empty file beside a
// -wal holding pages or a -journal with a header are left as found (no connection, `refusal` and
// `error` tell why). Before anything, the opening takes SQLite's exclusive lock on zud.db for
// itself (DoorLock), waiting up to `wait_for_other_program` for another program that holds it;
// one that still does is told (HeldElsewhere) with zud.db and its companions as found. The
// program's file with nothing in its plan is opened as it is. A file in an older layout that
// cannot be written is carried through the plan on a staging copy (beside zud.db, or in the
// temporary folder where zud.db's folder cannot be written) that never takes its place: the
// connection is on that copy, read-only, its file already removed, and `notices` say so
// (read_only_text). Otherwise the plan (prepare_schema) runs on a staging copy beside zud.db (made
// from the judging's copy where the file had companions): when a step is left undone or the lists
// cannot be read from the copy, zud.db and its companions stay byte for byte and `error`
// says why; a step that met a full disk (whatever SQLite made of it) is told by one text
// with the room the plan needs (room_for_opening), refusal NoRoom. Else the copy replaces
// zud.db without zud.db or its companions being written first (put_in_place) and the
// connection is on zud.db. A zud.db that is a symbolic link or one of several hard links
// stays one: the copy is written into the file it names through SQLite, in one
// transaction (the file it names gets the new contents). Companions a kill left set aside are
// settled, and the staging files a run cut short left removed, first; after a written opening the
// older versions' safety copies older than the newest kSafetyCopiesKept go. Where zud.db with
// nothing in its plan lies beside a -wal larger than itself, the judging's copy (the -wal played
// into it by SQLite and checkpointed) takes its place (put_in_place) rather than SQLite reading
// the -wal again.
OpenResult open_database(const fs::path& path, const Clock& clock, const OpenOptions& options);
OpenResult open_database(const fs::path& path, const Clock& clock,
                         bool may_leave_event_scans = false);

}  // namespace zud::db
