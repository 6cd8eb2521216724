// Reading the lists the UI shows: worker names, the tag map, workers, tags and
// events (with the October date repair), and the two maintenance steps that run
// with every load. Defined by what they do: the people lists in people_lists.cpp,
// the event reads in event_reads.cpp, the load and its maintenance in lists.cpp.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/event_list.h"
#include "db/records.h"
#include "db/schema.h"

namespace zud::db {

// Display names with the id of each worker, from one query ordered by id.
struct WorkerNames {
    std::vector<std::string> names;
    std::vector<std::int64_t> ids;
};
// Never fails: errors are logged and give a shorter list (a skipped row skips its id too).
WorkerNames list_names(SQLite::Database& db, std::int32_t name_order);

using TagMap = std::unordered_map<std::string, std::vector<std::string>>;
// Display name -> tokens of that name's workers. Never fails (errors are logged).
TagMap list_tags(SQLite::Database& db, std::int32_t name_order);

// First worker (lowest id) whose display name equals `name` byte for byte. Throws on a
// database error.
std::optional<std::int64_t> find_worker_id_by_name(SQLite::Database& db, const std::string& name,
                                                   std::int32_t name_order);

// The worker named by his four texts (first name, last name, position, department),
// the one look-up by texts. Names compare byte for byte. A position or department
// stored as NULL equals the empty text (the lists read NULL as empty, so that is
// what a command sends for it); a row equal in all four texts as stored comes
// before one that matches only through a NULL, then the lowest id. Nothing when
// no row matches; throws on a database error.
std::optional<std::int64_t> find_worker_by_texts(SQLite::Database& db, const std::string& first,
                                                 const std::string& last,
                                                 const std::string& position,
                                                 const std::string& department);

// The employee every list and report shows an event under: the one its tag is assigned
// to (none for an event without a tag or of a tag assigned to nobody), whatever
// employee the event names of its own. An SQL expression over a row of the table
// `events`, named so in the statement.
extern const char* const kShownWorkerOfEvent;

// The same rule from the employee's side: the ids of the tags of the employee bound as
// ?1, a sub-select. The events shown under him are those whose card_id is one of them,
// found through the index of the tags by employee and that of the events by tag, so a
// statement on them goes through his events only.
extern const char* const kTagsOfWorker;

// The events that go with the employee when he is deleted: those shown under him
// (kShownWorkerOfEvent) that name an employee of their own (entered by hand or
// corrections; a download names none and stays with its tag). Reads his events only.
// Throws on a database error.
std::int64_t count_events_deleted_with_worker(SQLite::Database& db, std::int64_t worker_id);

// How many events name an employee of their own (count_events_deleted_with_worker's
// events), by the tag they were read with: tag id -> count, the events without a tag (or
// with a tag id of another type) left out, no entry of 0. The database thread keeps it
// with its lists and moves it by the events a command changed.
using NamedEventCounts = std::unordered_map<std::int64_t, std::int64_t>;
// One pass over the events that name an employee of their own (through their index where
// they are few, else in storage order). Throws on a database error.
NamedEventCounts count_named_events(SQLite::Database& db);

// Throw on a database error or an unreadable required column. A worker's
// joined_event_count is count_events_deleted_with_worker's: the counts of `counts` of the
// tags assigned to him (the employees and tags alone are read). Without `counts`, counted
// in one pass over the events first (count_named_events).
std::vector<Worker> read_workers(SQLite::Database& db, const NamedEventCounts& counts);
std::vector<Worker> read_workers(SQLite::Database& db);
// The events `ids` and those with an id above `above` that name an employee of their own
// and have a tag: event id -> its tag and the employee whose joined_event_count
// (read_workers) counts it (none when the tag is nobody's). Reads those events only;
// throws on a database error.
struct NamedEvent {
    std::int64_t tag = 0;
    std::optional<std::int64_t> worker;
    bool operator==(const NamedEvent&) const = default;
};
std::unordered_map<std::int64_t, NamedEvent> named_events(
    SQLite::Database& db, const std::vector<std::int64_t>& ids,
    std::optional<std::int64_t> above = std::nullopt);
// `counts` moved from the events of `before` to those of `after` (named_events of the same
// events before and after a change).
void move_named_event_counts(NamedEventCounts& counts,
                             const std::unordered_map<std::int64_t, NamedEvent>& before,
                             const std::unordered_map<std::int64_t, NamedEvent>& after);
std::vector<Tag> read_tags(SQLite::Database& db);

// Mends "YYYY-010-DD..." times in one transaction; returns how many rows were
// repaired or merged. Throws on failure (rolled back). An identical duplicate is
// merged (deleted) only when `copy` could copy the database first.
std::int64_t repair_october_event_dates(SQLite::Database& db, SafetyCopy& copy);

// Every event joined with its tag, the tag's worker and its terminal, newest first
// (equal times by id, lowest first), as compact records. A time still stored in the
// old October form is shown mended. Throws on a database error or an unreadable
// required column.
EventList read_event_list(SQLite::Database& db);
// The same events as full records.
std::vector<Event> read_all_events(SQLite::Database& db);

// What a report reads: the events of the tags now assigned to one of `worker_ids`,
// stored on the days first_day..last_day (UTC; the stored text's date), as
// read_all_events gives them (same fields, same order) but without the other rows.
// Throws on a database error or an unreadable required column.
std::vector<Event> read_worker_events(SQLite::Database& db,
                                      const std::vector<std::int64_t>& worker_ids,
                                      CivilDate first_day, CivilDate last_day);

// The events with these ids (those that exist), read and joined as read_all_events
// reads them, in list order. Throws as read_all_events does.
std::vector<Event> read_events_by_id(SQLite::Database& db, const std::vector<std::int64_t>& ids);
// The events stored with an id above `id`, the same way.
std::vector<Event> read_events_after(SQLite::Database& db, std::int64_t id);
// Where the events with these ids (those that exist) stand in the event list.
std::vector<EventKey> event_keys(SQLite::Database& db, const std::vector<std::int64_t>& ids);

// The largest event id less the smallest plus one (about the count of events, ids being
// mostly dense); nothing without events. Each bound alone: SQLite finds a lone MAX or MIN
// at an end of the table, but reads every row for an expression of both.
std::optional<std::int64_t> event_id_span(SQLite::Database& db);

// The codes once stored for Wi-Fi variants (717, 718) become their model's code
// (715, 716) in devices. Never fails (errors are logged).
void migrate_wifi_variant_model_numbers(SQLite::Database& db);

// True when the event cannot belong to its terminal or has no usable tag.
bool is_inconsistent_event(const Event& event);

// Largest number of ids bound in one DELETE of the clean-up.
inline constexpr std::size_t kCleanupChunk = 500;

// Drops inconsistent events from `records` (texts of `pool`) and deletes them from
// the database (in chunks, one transaction, after a copy of the database). Throws
// when the deletion fails; then nothing is deleted and the records are unchanged.
// Returns what the user is told when it deleted any: how many, and the copy holding them
// (removed_events_notice).
std::optional<std::string> cleanup_inconsistent_events(SQLite::Database& db,
                                                       std::vector<EventRecord>& records,
                                                       const TextPool& pool, SafetyCopy& copy);

struct LoadedLists {
    // Of the events as they are stored after the read's clean-up.
    NamedEventCounts named_events;
    std::vector<Worker> workers;
    std::vector<Tag> tags;
    EventList events;
    // What the clean-up removed, for the user (removed_events_notice); empty when nothing.
    std::vector<std::string> notices;
};
// Model migration, workers, tags, events, clean-up. Throws the first error.
// Without `maintain` (a database that cannot be written) nothing is written: the
// lists are read, and inconsistent events are left out of them only.
// `left_scans`: the scans of events the opening left to this read (see
// OpenResult::event_scans_left). When the read meets what they mend (a value of a wrong
// type, a text longer than its bound, a time in the old October form), it stops before writing
// anything, runs them and reads again.
LoadedLists load_db_lists(SQLite::Database& db, SafetyCopy& copy, bool maintain = true,
                          const std::function<void()>& left_scans = nullptr);

}  // namespace zud::db
