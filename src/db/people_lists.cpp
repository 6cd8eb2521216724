/*
 * Reads the workers, cards and events tables over the connection the caller passes in and turns
 * the joined rows into in-memory lists and maps; nothing here writes to the database or keeps
 * state between calls. The two listing functions at the top log a database error and return the
 * rows gathered so far, while the other queries made through SQLite::Statement let its exceptions
 * reach the caller. Event counts flow from count_named_events, per tag, through counts_by_worker,
 * per employee, into read_workers. A caller that holds on to the per-tag counts can adjust them
 * with move_named_event_counts, fed by two named_events results, instead of counting again.
 */
#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>

#include "db/list_columns.h"
#include "db/lists.h"
#include "db/rules.h"
#include "db/text.h"
#include "platform/log.h"

// The people lists: the employees' names, the tag map, the look-ups of an employee,
// the employees with their tags and event counts, and the tags.
namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

using columns::kBadType;
using columns::required_text;
using columns::text_of;

}  // namespace

WorkerNames list_names(SQLite::Database& db, std::int32_t name_order) {
    WorkerNames out;
    // Held by pointer so that preparing can fail inside its own try block while the statement
    // lives on for the loop below.
    std::unique_ptr<SQLite::Statement> q;
    try {
        q = std::make_unique<SQLite::Statement>(
            db, "SELECT id, first_name, last_name FROM workers ORDER BY id");
    } catch (const std::exception& e) {
        lg()->error("Błąd przygotowania zapytania list_names: {}", e.what());
        return out;
    }
    while (true) {
        try {
            if (!q->executeStep()) {
                break;
            }
        } catch (const std::exception& e) {
            if (out.names.empty()) {
                lg()->error("Błąd wykonania zapytania list_names: {}", e.what());
            } else {
                lg()->error("Błąd iteracji po wierszach list_names: {}", e.what());
            }
            break;
        }
        std::string first;
        std::string last;
        if (!text_of(q->getColumn(1), first)) {
            lg()->error("Błąd odczytu first_name w list_names: {}", kBadType);
            continue;
        }
        if (!text_of(q->getColumn(2), last)) {
            lg()->error("Błąd odczytu last_name w list_names: {}", kBadType);
            continue;
        }
        // Both vectors grow together, and only once both texts were read, so names[i] and ids[i]
        // stay the same employee even when rows are skipped.
        out.names.push_back(display_name(first, last, name_order));
        out.ids.push_back(q->getColumn(0).getInt64());
    }
    return out;
}

// Keys are display names, not ids: employees shown under the same name share one entry, their tags
// in order of employee id and then card id. An error midway returns the map as filled up to then.
TagMap list_tags(SQLite::Database& db, std::int32_t name_order) {
    TagMap map;
    std::unique_ptr<SQLite::Statement> q;
    try {
        q = std::make_unique<SQLite::Statement>(
            db,
            "SELECT w.id, w.first_name, w.last_name, c.token FROM workers w LEFT JOIN cards c ON "
            "w.id = c.worker_id ORDER BY w.id, c.id");
    } catch (const std::exception& e) {
        lg()->error("Błąd przygotowania zapytania list_tags: {}", e.what());
        return map;
    }
    bool first_step = true;
    while (true) {
        try {
            if (!q->executeStep()) {
                break;
            }
        } catch (const std::exception& e) {
            if (first_step) {
                lg()->error("Błąd wykonania zapytania list_tags: {}", e.what());
            } else {
                lg()->error("Błąd iteracji po wierszach list_tags: {}", e.what());
            }
            break;
        }
        // Set before the checks that may skip the row, so a later failure is logged as one of
        // iteration even if no row has reached the map.
        first_step = false;
        std::string first;
        std::string last;
        std::string token;
        if (!text_of(q->getColumn(1), first)) {
            lg()->error("Błąd odczytu first_name w list_tags: {}", kBadType);
            continue;
        }
        if (!text_of(q->getColumn(2), last)) {
            lg()->error("Błąd odczytu last_name w list_tags: {}", kBadType);
            continue;
        }
        // Skipped without a log line, because the LEFT JOIN gives an employee without a tag a NULL
        // token; such an employee has no key in the map.
        if (!text_of(q->getColumn(3), token)) {
            continue;
        }
        map[display_name(first, last, name_order)].push_back(std::move(token));
    }
    return map;
}

// The comparison runs here and not in SQL because display_name builds the name, so name_order must
// be the one the given name was made with. Rows come by id, so among employees with equal names
// the lowest id is returned.
std::optional<std::int64_t> find_worker_id_by_name(SQLite::Database& db, const std::string& name,
                                                   std::int32_t name_order) {
    SQLite::Statement q(db, "SELECT id, first_name, last_name FROM workers ORDER BY id");
    while (q.executeStep()) {
        std::string first;
        std::string last;
        if (!text_of(q.getColumn(1), first) || !text_of(q.getColumn(2), last)) {
            continue;
        }
        if (display_name(first, last, name_order) == name) {
            return q.getColumn(0).getInt64();
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> find_worker_by_texts(SQLite::Database& db, const std::string& first,
                                                 const std::string& last,
                                                 const std::string& position,
                                                 const std::string& department) {
    // COALESCE lets a stored NULL position or department match through its fallback text. The
    // ORDER BY term is 1 where both stored values equal the given ones as they are and 0 where the
    // match needed the fallback, so with DESC an exact row of id 9 is chosen over a fallback row
    // of id 4. Equal ranks go to the lowest id.
    SQLite::Statement q(db,
                        "SELECT id FROM workers WHERE first_name IS ?1 AND last_name IS ?2 AND "
                        "COALESCE(position, '') IS ?3 AND COALESCE(department, '') IS ?4 "
                        "ORDER BY (position IS ?3 AND department IS ?4) DESC, id LIMIT 1");
    q.bind(1, first);
    q.bind(2, last);
    q.bind(3, position);
    q.bind(4, department);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    return q.getColumn(0).getInt64();
}

// A correlated subquery to be placed inside a larger statement: it works only where the table
// events is in scope under that very name. It yields NULL when the event's card is gone or
// assigned to nobody.
const char* const kShownWorkerOfEvent =
    "(SELECT cards.worker_id FROM cards WHERE cards.id = events.card_id)";

const char* const kTagsOfWorker = "SELECT id FROM cards WHERE worker_id = ?1";

std::int64_t count_events_deleted_with_worker(SQLite::Database& db, std::int64_t worker_id) {
    SQLite::Statement q(db, std::string("SELECT COUNT(*) FROM events WHERE card_id IN (") +
                                kTagsOfWorker + ") AND worker_id IS NOT NULL");
    q.bind(1, worker_id);
    // The result needs no check: COUNT(*) without GROUP BY gives one row even when nothing
    // matches.
    q.executeStep();
    return q.getColumn(0).getInt64();
}

namespace {

// Files whose events name an employee of their own at most once in this many are
// counted through the index of those events; others by one pass over every event.
constexpr std::int64_t kSparseNamedEvents = 32;

}  // namespace

NamedEventCounts count_named_events(SQLite::Database& db) {
    // A row looked up through the index costs some dozens of rows read in storage order:
    // the index serves only a file with few such events, and finding that out reads at
    // most that few of its entries.
    const std::int64_t sparse_limit = event_id_span(db).value_or(0) / kSparseNamedEvents;
    // Stays true without a probe when the limit is 0, that is for a span below 32. For a span of
    // 3200 the limit is 100: the probe stops at 100 entries, so 99 found means the index is used
    // and 100 means the full pass.
    bool sparse = true;
    if (sparse_limit > 0) {
        SQLite::Statement probe(db,
                                "SELECT COUNT(*) FROM (SELECT 1 FROM events WHERE worker_id IS "
                                "NOT NULL LIMIT ?1)");
        probe.bind(1, sparse_limit);
        probe.executeStep();
        sparse = probe.getColumn(0).getInt64() < sparse_limit;
    }
    columns::RawStatement q(db, sparse ? "SELECT card_id FROM events WHERE worker_id IS NOT NULL"
                                       : "SELECT card_id FROM events NOT INDEXED WHERE worker_id "
                                         "IS NOT NULL");
    NamedEventCounts counts;
    std::int64_t last_tag = 0;
    // Remembers the entry of the previous row, so a run of events on one tag costs one map
    // look-up: tags 5, 5, 7, 5 take three look-ups and give 5:3, 7:1. The null test is needed
    // because last_tag starts at 0, which alone could not be told from a tag with id 0.
    std::int64_t* last_count = nullptr;
    while (q.step()) {
        // A tag's id is an integer: a value of another type names no tag.
        if (sqlite3_column_type(q.st, 0) != SQLITE_INTEGER) {
            continue;
        }
        const std::int64_t tag = sqlite3_column_int64(q.st, 0);
        if (last_count == nullptr || tag != last_tag) {
            last_tag = tag;
            last_count = &counts[tag];
        }
        ++*last_count;
    }
    return counts;
}

// Brings counts up to date after some events changed: `before` and `after` are those events as
// named_events gave them on either side of the change. An event moved from tag 5 to tag 7 turns
// {5:1} into {7:1}. A tag that drops to zero is erased, as count_named_events has no entry for a
// tag without such events, and a tag not in counts is passed over, so no count goes negative.
void move_named_event_counts(NamedEventCounts& counts,
                             const std::unordered_map<std::int64_t, NamedEvent>& before,
                             const std::unordered_map<std::int64_t, NamedEvent>& after) {
    for (const auto& [event, named] : before) {
        if (auto counted = counts.find(named.tag);
            counted != counts.end() && --counted->second <= 0) {
            counts.erase(counted);
        }
    }
    for (const auto& [event, named] : after) {
        ++counts[named.tag];
    }
}

namespace {

// count_events_deleted_with_worker for every employee at once: each tag's count given to
// the employee the tag is assigned to.
std::unordered_map<std::int64_t, std::int64_t> counts_by_worker(SQLite::Database& db,
                                                                const NamedEventCounts& by_tag) {
    std::unordered_map<std::int64_t, std::int64_t> by_worker;
    if (by_tag.empty()) {
        return by_worker;
    }
    columns::RawStatement tags(db, "SELECT id, worker_id FROM cards WHERE worker_id IS NOT NULL");
    while (tags.step()) {
        if (sqlite3_column_type(tags.st, 0) != SQLITE_INTEGER ||
            sqlite3_column_type(tags.st, 1) != SQLITE_INTEGER) {
            continue;
        }
        if (auto counted = by_tag.find(sqlite3_column_int64(tags.st, 0)); counted != by_tag.end()) {
            // Added up, since an employee may hold several tags: counts of 4 and 1 on two tags
            // give 5.
            by_worker[sqlite3_column_int64(tags.st, 1)] += counted->second;
        }
    }
    return by_worker;
}

}  // namespace

std::vector<Worker> read_workers(SQLite::Database& db) {
    return read_workers(db, count_named_events(db));
}

std::vector<Worker> read_workers(SQLite::Database& db, const NamedEventCounts& counts) {
    const std::unordered_map<std::int64_t, std::int64_t> event_counts =
        counts_by_worker(db, counts);
    SQLite::Statement q(db,
                        "SELECT w.id, w.first_name, w.last_name, w.position, w.department, "
                        "c.token FROM workers w LEFT JOIN cards c ON w.id = c.worker_id ORDER "
                        "BY w.id, c.id");
    std::vector<Worker> workers;
    // Maps an employee's id to a position in workers, not to a pointer, because push_back may move
    // the elements.
    std::unordered_map<std::int64_t, std::size_t> index;
    while (q.executeStep()) {
        std::int64_t id = q.getColumn(0).getInt64();
        std::string token;
        bool has_token = text_of(q.getColumn(5), token);
        auto found = index.find(id);
        // The join repeats an employee once per tag. The first row builds the Worker; later ones
        // only add their token, and a token already listed is not added twice.
        if (found != index.end()) {
            auto& tags = workers[found->second].joined_tag_tokens;
            if (has_token && std::find(tags.begin(), tags.end(), token) == tags.end()) {
                tags.push_back(std::move(token));
            }
            continue;
        }
        Worker w;
        w.id = id;
        if (has_token) {
            w.joined_tag_tokens.push_back(std::move(token));
        }
        w.firstName = required_text(q.getColumn(1), "workers.first_name");
        w.lastName = required_text(q.getColumn(2), "workers.last_name");
        // The results are ignored on purpose of the flow: an employee without a readable position
        // or department still enters the list.
        text_of(q.getColumn(3), w.position);
        text_of(q.getColumn(4), w.department);
        if (auto counted = event_counts.find(id); counted != event_counts.end()) {
            w.joined_event_count = counted->second;
        }
        index.emplace(id, workers.size());
        workers.push_back(std::move(w));
    }
    return workers;
}

// Gathers the events with an employee of their own whose id is in ids or greater than `above`;
// with 100, that starts at event 101. With no ids and no `above` the result is empty. Results are
// keyed by event id, so an id given twice, or also covered by `above`, still makes one entry.
std::unordered_map<std::int64_t, NamedEvent> named_events(SQLite::Database& db,
                                                          const std::vector<std::int64_t>& ids,
                                                          std::optional<std::int64_t> above) {
    std::unordered_map<std::int64_t, NamedEvent> named;
    // The tag's and its employee's types checked as count_named_events and read_workers
    // check them.
    auto collect = [&named](SQLite::Statement& q) {
        while (q.executeStep()) {
            if (q.getColumn(1).getType() != SQLITE_INTEGER) {
                continue;
            }
            NamedEvent& event = named[q.getColumn(0).getInt64()];
            event.tag = q.getColumn(1).getInt64();
            // The LEFT JOIN keeps an event whose tag is missing or unassigned: its tag is recorded
            // and worker is left as NamedEvent sets it up.
            if (q.getColumn(2).getType() == SQLITE_INTEGER) {
                event.worker = q.getColumn(2).getInt64();
            }
        }
    };
    const std::string select =
        "SELECT e.id, e.card_id, c.worker_id FROM events e LEFT JOIN cards c ON c.id = e.card_id "
        "WHERE e.worker_id IS NOT NULL AND ";
    if (!ids.empty()) {
        SQLite::Statement q(db, select + "e.id = ?1");
        for (const std::int64_t id : ids) {
            // A statement that has been stepped must be reset before SQLite accepts a new binding,
            // so this comes before bind on each pass.
            q.reset();
            q.bind(1, id);
            collect(q);
        }
    }
    if (above) {
        SQLite::Statement q(db, select + "e.id > ?1");
        q.bind(1, *above);
        collect(q);
    }
    return named;
}

std::vector<Tag> read_tags(SQLite::Database& db) {
    // `c.worker_id IS NULL` sorts as 0 or 1, which puts assigned tags first and unassigned ones
    // last.
    SQLite::Statement q(db,
                        "SELECT c.id, c.token, c.worker_id, w.first_name, w.last_name FROM cards c "
                        "LEFT JOIN workers w ON c.worker_id = w.id ORDER BY (c.worker_id IS NULL), "
                        "w.last_name, w.first_name, c.token");
    std::vector<Tag> tags;
    while (q.executeStep()) {
        std::string token = required_text(q.getColumn(1), "cards.token");
        if (is_unusable_token(token)) {
            continue;
        }
        Tag t;
        t.id = q.getColumn(0).getInt64();
        t.token = std::move(token);
        if (!q.getColumn(2).isNull()) {
            t.worker_id = q.getColumn(2).getInt64();
        }
        std::string first;
        std::string last;
        // A tag may carry a worker_id that matches no employee: the id is kept, but the joined
        // name is filled in only when both name parts can be read.
        if (text_of(q.getColumn(3), first) && text_of(q.getColumn(4), last)) {
            t.joined_worker_name = first + " " + last;
        }
        tags.push_back(std::move(t));
    }
    return tags;
}

}  // namespace zud::db
