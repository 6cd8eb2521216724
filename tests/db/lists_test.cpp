/*
 * Checks what the database layer reads for its lists, and the repairs and clean-up tied to those
 * reads, by writing rows with plain SQL and comparing what comes back, what stays stored, what is
 * logged and which safety copies appear. The tests on the Lists fixture share one connection that
 * is opened at first use, so their rows go in after the opening and the repairs are called by
 * hand. The event count tests go through the database thread instead, and compare its posted lists
 * with a plain count and with a fresh full read. One test opens the same data twice, in two
 * folders, to show that both ways of starting end alike. Time comes from the fixture's clock,
 * which some tests move on between two reads or repairs.
 */
#include "db/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "db_fixture.h"
#include "platform/fake/failing_file_layer.h"

namespace zud::db::testing {
namespace {

class Lists : public DbFixture {
protected:
    // The first call opens the file and keeps the connection in conn_; later calls hand back the
    // same one. Whatever the opening mends has therefore been done before a test inserts its rows,
    // so rows in an old or broken form stay as they are until the test calls the repair itself.
    SQLite::Database& db() {
        if (!conn_) {
            conn_ = open_database(db_path, *clock).db;
        }
        return *conn_;
    }
    std::vector<Event> events() { return read_all_events(db()); }
    // Each call brings its own SafetyCopy, so a second repair in the same test starts without the
    // copy object of the first. The return value is the repair's own count of the rows it dealt
    // with.
    std::int64_t repair_october() {
        SafetyCopy copy(db_path, *clock);
        return repair_october_event_dates(db(), copy);
    }
    std::unique_ptr<SQLite::Database> conn_;
};

// The rows are inserted as 7, 3, 5 and must come back as 3, 5, 7, with names and ids running in
// step. A row that cannot be read costs one log line and its own place in the list, not the whole
// list.
TEST_F(Lists, NamesComeWithTheirIdsInIdOrder) {
    db().exec(
        "INSERT INTO workers (id, first_name, last_name) VALUES (7, 'Zofia', 'Adamska'), (3, "
        "'Jan', 'Kowalski'), (5, 'Voze', '')");
    // The cast keeps the bytes of the name but stores them as a blob. That makes worker 4 the row
    // with a wrong type: he is missing from both lists below.
    db().exec(
        "INSERT INTO workers (id, first_name, last_name) VALUES (4, CAST('Ab' AS BLOB), 'X')");
    fake::LogCapture log;
    // With 1 as the second argument the last name comes first. A worker with an empty last name
    // gives plain "Voze", with no space left over from the joining.
    auto names = list_names(db(), 1);
    EXPECT_EQ(names.names, (std::vector<std::string>{"Kowalski Jan", "Voze", "Adamska Zofia"}));
    EXPECT_EQ(names.ids, (std::vector<std::int64_t>{3, 5, 7}));
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 asks whether the line starts with this text. The error detail after
    // the colon is left open.
    EXPECT_EQ(log.lines()[0].rfind("[ERROR] Błąd odczytu first_name w list_names: ", 0), 0u);
}

// The map is keyed by the shown name, so two workers who share a name share an entry: T1 and T2 of
// worker 1 and T3 of worker 2 all stand under "Jan Kowalski". A worker without tags and a tag
// without a worker (T5) give no entry.
TEST_F(Lists, TagMapByDisplayName) {
    db().exec(R"sql(
INSERT INTO workers (id, first_name, last_name, position) VALUES (1, 'Jan', 'Kowalski', 'A'),
  (2, 'Jan', 'Kowalski', 'B'), (3, 'Voze', '', NULL), (4, 'Bez', 'Tagow', NULL);
INSERT INTO cards (token, worker_id) VALUES ('T1', 1), ('T2', 1), ('T3', 2), ('T4', 3), ('T5', NULL);
)sql");
    auto map0 = list_tags(db(), 0);
    // The size is checked before the look-ups with [], which on a standard map would add a missing
    // key and change the count.
    EXPECT_EQ(map0.size(), 2u);
    EXPECT_EQ(map0["Jan Kowalski"], (std::vector<std::string>{"T1", "T2", "T3"}));
    EXPECT_EQ(map0["Voze"], std::vector<std::string>{"T4"});
    EXPECT_EQ(map0.count("Bez Tagow"), 0u);
    auto map1 = list_tags(db(), 1);
    EXPECT_EQ(map1.count("Jan Kowalski"), 0u);
    EXPECT_EQ(map1["Kowalski Jan"].size(), 3u);
    EXPECT_EQ(map1["Voze"], std::vector<std::string>{"T4"});
    // Workers 1 and 2 both carry this name and the answer is the lower id. The name has to be
    // written in the layout asked for: under 0 the form "Kowalski Jan" finds nobody, and neither
    // does another letter case.
    EXPECT_EQ(find_worker_id_by_name(db(), "Jan Kowalski", 0), 1);
    EXPECT_EQ(find_worker_id_by_name(db(), "Kowalski Jan", 0), std::nullopt);
    EXPECT_EQ(find_worker_id_by_name(db(), "jan kowalski", 0), std::nullopt);
}

// The one look-up of a worker by his four texts (commands, adding a worker, the CSV import).
TEST_F(Lists, WorkerByFourTextsTreatsNullAsEmptyAndPrefersTheExactRow) {
    db().exec(R"sql(
INSERT INTO workers (id, first_name, last_name, position, department) VALUES
  (1, 'Jan', 'Kowalski', NULL, NULL),
  (2, 'Jan', 'Kowalski', 'Dev', 'IT'),
  (3, 'Anna', 'Nowak', NULL, 'IT'),
  (4, 'Anna', 'Nowak', '', 'IT'),
  (5, 'Ewa', 'Lis', '', ''),
  (6, 'Ewa', 'Lis', NULL, '');
)sql");
    // An empty id means that no worker may be found. A text that differs in one field is enough
    // for that: "Dev" with an empty department misses worker 2, whose department is IT, and worker
    // 1, whose position is NULL. The space in "Jan " is not trimmed away.
    struct Case {
        const char* first;
        const char* last;
        const char* position;
        const char* department;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"Jan", "Kowalski", "", "", 1},       // NULL read as empty
        {"Jan", "Kowalski", "Dev", "IT", 2},  // exact
        {"Jan", "Kowalski", "Dev", "", std::nullopt},
        {"jan", "Kowalski", "", "", std::nullopt},  // bytes compared exactly
        {"Anna", "Nowak", "", "IT", 4},             // the exact row before the lower id
        {"Ewa", "Lis", "", "", 5},
        {"Ewa", "Lis", "x", "", std::nullopt},
        {"Jan ", "Kowalski", "", "", std::nullopt},
    };
    // The four texts go into the failure message, since all the cases are compared on this one
    // line.
    for (const auto& c : cases) {
        EXPECT_EQ(find_worker_by_texts(db(), c.first, c.last, c.position, c.department), c.id)
            << c.first << "|" << c.last << "|" << c.position << "|" << c.department;
    }
}

TEST_F(Lists, WorkersAndTags) {
    db().exec(R"sql(
INSERT INTO workers (id, first_name, last_name, position, department) VALUES
  (1, 'Jan', 'Kowalski', NULL, NULL), (2, 'Anna', 'Adamska', 'K', 'B'), (3, 'Ola', 'Nowak', '', '');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'B2', 1), (2, '0000000000', 1), (3, 'A1', 1),
  (4, ' 7 ', 2), (5, '   ', NULL), (6, 'C3', NULL), (7, 'A0', NULL);
)sql");
    auto workers = read_workers(db());
    ASSERT_EQ(workers.size(), 3u);
    // Indexed by id so that the checks below do not depend on the order in which the workers are
    // read.
    std::map<std::int64_t, Worker> by_id;
    for (const auto& w : workers) {
        by_id[w.id] = w;
    }
    // The tokens stand in the order of the card ids (1, 2, 3), not in alphabetical order, which
    // would put A1 before B2.
    EXPECT_EQ(by_id[1].joined_tag_tokens, (std::vector<std::string>{"B2", "0000000000", "A1"}));
    EXPECT_EQ(by_id[1].position, "");
    EXPECT_EQ(by_id[2].joined_tag_tokens, std::vector<std::string>{" 7 "});
    EXPECT_TRUE(by_id[3].joined_tag_tokens.empty());

    // Seven cards are stored but five come back: cards 2 and 5 are left out here, although the
    // token of card 2 does stand in worker 1's own list above. The spaces around the 7 are kept as
    // stored.
    auto tags = read_tags(db());
    std::vector<std::string> tokens;
    for (const auto& t : tags) {
        tokens.push_back(t.token);
    }
    // Assigned first by worker last name, first name, token; then unassigned by token.
    EXPECT_EQ(tokens, (std::vector<std::string>{" 7 ", "A1", "B2", "A0", "C3"}));
    // Adamska sorts before Kowalski, so Anna's tag leads although its card id is 4. Index 3 is A0,
    // the first of the tags without a worker, where both the id and the name are empty rather than
    // zero or blank.
    EXPECT_EQ(tags[0].joined_worker_name, "Anna Adamska");
    EXPECT_EQ(tags[0].worker_id, 2);
    EXPECT_FALSE(tags[3].worker_id);
    EXPECT_FALSE(tags[3].joined_worker_name);
}

// The employees' event counts (each row's, and the delete's) against a plain count
// over the stored rows: an event goes with the employee its tag is assigned to now,
// when it names an employee of its own, whoever that is. Each case is read on its own
// rows, beside many downloads that name nobody, and beside many events that name an
// employee (the two ways the counts go through the events), then Jan is deleted
// through the database thread.
class WorkerEventCounts : public ServedFixture {
protected:
    // The two optional fields answer different questions: tag leads to the employee the event is
    // shown under, and named decides whether the event is counted at all. Either can be NULL in
    // the table, and a NULL is kept apart from an id of 0.
    struct Row {
        std::int64_t id;
        std::optional<std::int64_t> tag;
        std::optional<std::int64_t> named;
    };
    // Every event with its tag and the employee it names, and each tag's employee.
    std::vector<Row> events() {
        // A separate read-only connection, so the helper reads what is stored in the file and not
        // what the database thread holds in memory.
        SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
        std::vector<Row> rows;
        SQLite::Statement q(db, "SELECT id, card_id, worker_id FROM events ORDER BY id");
        while (q.executeStep()) {
            Row r{q.getColumn(0).getInt64(), std::nullopt, std::nullopt};
            if (!q.getColumn(1).isNull()) {
                r.tag = q.getColumn(1).getInt64();
            }
            if (!q.getColumn(2).isNull()) {
                r.named = q.getColumn(2).getInt64();
            }
            rows.push_back(r);
        }
        return rows;
    }
    // A tag that belongs to nobody is still in the map, with an empty value.
    std::map<std::int64_t, std::optional<std::int64_t>> owners() {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
        std::map<std::int64_t, std::optional<std::int64_t>> out;
        SQLite::Statement q(db, "SELECT id, worker_id FROM cards");
        while (q.executeStep()) {
            out[q.getColumn(0).getInt64()] =
                q.getColumn(1).isNull() ? std::nullopt
                                        : std::optional<std::int64_t>(q.getColumn(1).getInt64());
        }
        return out;
    }
    // Gives the employee an event is shown under: the present holder of its tag. The name on the
    // event itself is left out of it on purpose, so an event naming Jan on Anna's tag gives Anna.
    // An event without a tag, a tag missing from the map and a tag that is nobody's all give an
    // empty result.
    std::optional<std::int64_t> shown(
        const Row& r, const std::map<std::int64_t, std::optional<std::int64_t>>& o) {
        if (!r.tag) {
            return std::nullopt;
        }
        auto owner = o.find(*r.tag);
        return owner == o.end() ? std::nullopt : owner->second;
    }
};

// Six sets of events are each run in three surroundings, eighteen rounds in all, and each round
// builds its database anew. The expected figures come from the stored rows through events(),
// owners() and shown(), so they do not lean on the counting under test. For "a tag that changed
// hands", events 1 and 2 name Jan on Anna's tag and event 3 names him on his own, which makes Jan
// 1, Anna 2, Ewa 0.
TEST_F(WorkerEventCounts, AreTheEventsShownAsHisThatNameAnEmployee) {
    // Jan (1) has tags AA and DD, Anna (2) BB (Jan's until lately), Ewa (3) EE; CC is
    // nobody's.
    const char* staff = R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski'), (2, 'Anna', 'Nowak'),
  (3, 'Ewa', 'Mazur');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', 2), (3, 'CC', NULL),
  (4, 'DD', 1), (5, 'EE', 3);
INSERT INTO devices (id, mac, model_number, connection) VALUES (1, 'aa:bb:cc:00:00:01', 716, 2);
)sql";
    // Event rows: id, tag, the employee it names, source.
    struct Case {
        const char* what;
        const char* events;
    } cases[] = {
        {"downloads name nobody", "(1, 1, NULL, 'USB'), (2, 2, NULL, 'USB'), (3, 4, NULL, 'USB')"},
        {"hand events on his own tags",
         "(1, 1, 1, 'APP'), (2, 4, 1, 'APP'), (3, 2, 2, 'APP'), (4, 1, NULL, 'USB')"},
        {"a tag that changed hands: entered for Jan on BB, shown as Anna's",
         "(1, 2, 1, 'APP'), (2, 2, 1, 'APP'), (3, 1, 1, 'APP')"},
        {"hand events of others on his tag",
         "(1, 1, 2, 'APP'), (2, 4, 3, 'APP'), (3, 2, 1, 'APP'), (4, 5, 1, 'APP')"},
        {"events of a tag of nobody's and without a tag",
         "(1, 3, 1, 'APP'), (2, NULL, 1, 'APP'), (3, 3, 2, 'APP'), (4, 1, 1, 'APP')"},
        {"corrected originals (marked deleted) and their corrections",
         "(1, 1, 1, 'DELETED'), (2, 1, 1, 'APP'), (3, 2, 1, 'DELETED'), (4, 2, 2, 'APP')"},
    };
    // The surrounding events change Ewa's figure at most: 400 downloads add nothing to it, 400
    // named events add 400. The figures of Jan and Anna must be the same in all three
    // surroundings.
    enum class Beside { Nothing, Downloads, NamedEvents };
    for (const Case& c : cases) {
        for (Beside beside : {Beside::Nothing, Beside::Downloads, Beside::NamedEvents}) {
            SCOPED_TRACE(std::string(c.what) + ", beside " +
                         (beside == Beside::Nothing     ? "nothing"
                          : beside == Beside::Downloads ? "downloads"
                                                        : "named events"));
            // The worker of the round before is let go first, because the next line removes the
            // database it works on. In the first round there is none yet.
            worker.reset();
            remove_database_and_copies();
            create_current_schema(db_path);
            sql(staff);
            // Events without a tag are terminal records (kept by the clean-up), the
            // others reads on the K716 or entered by hand.
            sql(std::string("CREATE TEMP TABLE rows (id, card_id, worker_id, source);"
                            "INSERT INTO rows VALUES ") +
                c.events +
                ";"
                "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
                "event_marker, event_source) SELECT id, card_id, worker_id, 1, "
                "printf('2025-03-10T08:%02d:00Z', id), CASE WHEN card_id IS NULL THEN 'Date' "
                "ELSE 'RFID' END, CASE WHEN card_id IS NULL THEN NULL ELSE 'Start' END, source "
                "FROM rows;");
            // The extra ids run from 101 to 500, clear of the ids 1 to 4 used by the cases. Sixty
            // events at most fall on one day and each of them has its own minute, so no two share
            // a time: i = 60 gives 2 April 06:00 and i = 400 gives 7 April 10:40.
            if (beside != Beside::Nothing) {
                // 400 more events on Ewa's tag, naming her or nobody.
                sql(std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                "WHERE i < 400) INSERT INTO events (id, card_id, worker_id, "
                                "device_id, occurred_at, event_type, event_marker, event_source) "
                                "SELECT 100 + i, 5, ") +
                    (beside == Beside::NamedEvents ? "3" : "NULL") +
                    ", 1, printf('2025-04-%02dT%02d:%02d:00Z', 1 + i / 60, 6 + i % 12, i % 60), "
                    "'RFID', 'Start', 'USB' FROM n;");
            }
            // Read before the thread starts and kept, because the rows are needed again after the
            // delete to work out what should be left.
            const std::vector<Row> rows = events();
            const auto tag_owners = owners();
            // All three employees are entered with 0, so that one without counted events is
            // compared with 0 rather than found missing.
            std::map<std::int64_t, std::int64_t> expected{{1, 0}, {2, 0}, {3, 0}};
            for (const Row& r : rows) {
                // Both conditions are needed: the tag must have a holder and the event must name
                // somebody. The count goes to the holder, not to the one named. Originals marked
                // DELETED count as well, so the last case gives Jan 2 and Anna 2.
                if (auto owner = shown(r, tag_owners); owner && r.named) {
                    ++expected[*owner];
                }
            }
            worker = start_worker();
            ASSERT_EQ(sink->lists.workers->size(), 3u);
            SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
            // The figure shown in a worker's row and the number of events said to go with him when
            // he is deleted must be the same, because the second is what the user is told before
            // agreeing to the first.
            for (const Worker& w : *sink->lists.workers) {
                EXPECT_EQ(w.joined_event_count, expected[w.id]) << "employee " << w.id;
                EXPECT_EQ(count_events_deleted_with_worker(db, w.id), expected[w.id])
                    << "employee " << w.id;
            }
            // Compares whole workers, so the lists posted by the thread must match a direct read
            // in every field that Worker compares, not just in the count.
            EXPECT_EQ(read_workers(db), *sink->lists.workers);

            // Deleting Jan takes the events counted as his; every other event that named
            // him names the employee it is shown under.
            std::map<std::int64_t, std::optional<std::int64_t>> after;
            // Works out the names that should stand on the events after the delete. In "a tag that
            // changed hands" event 3 goes, while 1 and 2 stay and now name Anna (2). In the case
            // with a tag of nobody's, events 1 and 2 stay with no name, event 3 keeps Anna and
            // event 4 goes.
            for (const Row& r : rows) {
                const auto owner = shown(r, tag_owners);
                // A download on Jan's tag names nobody, so it was not counted as his and has to
                // survive the delete. Comparing an empty owner with 1 gives false, which keeps the
                // events without a holder too.
                if (r.named && owner == 1) {
                    continue;
                }
                after[r.id] = r.named == 1 ? owner : r.named;
            }
            // Collects the reason given for each backup, so that the test sees both whether one
            // was asked for and the number of events it spoke of.
            std::vector<std::string> reasons;
            take_backup = [&reasons](DbWorker&, const std::string& reason) -> Status {
                reasons.push_back(reason);
                return {};
            };
            // The thread is started again with the backup hook already in place.
            worker = start_worker();
            // The four texts are left empty, so Jan has to be found by the id alone.
            run(DeleteWorker{"", "", "", "", 1});
            EXPECT_EQ(sink->results(), std::vector<std::string>{"clear_worker_selection"});
            // A backup is expected only when events would be lost. In "downloads name nobody" his
            // count is 0 and none is taken; in "hand events on his own tags" one is taken and its
            // text names 2 events.
            EXPECT_EQ(reasons, expected[1] == 0
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{
                                         "Przed usunięciem pracownika (id 1) i " +
                                         std::to_string(expected[1]) + " jego zdarzeń"});
            // Built in the same form as the expected map, id to named employee, so one comparison
            // catches a row missing, a row left over and a wrong name.
            std::map<std::int64_t, std::optional<std::int64_t>> stored;
            for (const Row& r : events()) {
                stored[r.id] = r.named;
            }
            EXPECT_EQ(stored, after);
            // The hook holds a reference to reasons, which ends with this round, so it must not
            // stay in place.
            take_backup = nullptr;
        }
    }
}

// The counts follow each change of a few events as it is merged into the lists: after
// every command the posted rows count what a full read counts, and what the step says.
TEST_F(WorkerEventCounts, FollowEveryChangeOfEventsAsAFullReadCountsThem) {
    // Jan (1) has tags AA and DD, Anna (2) BB, Ewa (3) EE; CC is nobody's. Events 1-3 are
    // downloads (on AA, BB, DD), 4 Jan's hand event on AA.
    create_current_schema(db_path);
    // Only event 4 names an employee, so the counts start as Jan 1, Anna 0, Ewa 0. The rows are
    // stored before the thread starts, and its first lists already hold them. Later steps rely on
    // these ids being 1 to 4, because they call the next two hand events 5 and 6.
    sql(R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski'), (2, 'Anna', 'Nowak'),
  (3, 'Ewa', 'Mazur');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', 2), (3, 'CC', NULL),
  (4, 'DD', 1), (5, 'EE', 3);
INSERT INTO devices (id, mac, model_number, connection) VALUES (1, 'aa:bb:cc:00:00:01', 716, 2);
INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, NULL, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'),
  (2, 2, NULL, 1, '2025-03-10T09:00:00Z', 'RFID', 'Start', 'USB'),
  (3, 4, NULL, 1, '2025-03-10T10:00:00Z', 'RFID', 'Start', 'USB'),
  (4, 1, 1, NULL, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'APP');
)sql");
    // Reports success without copying anything, so the steps that delete are not held up by a
    // backup.
    take_backup = [](DbWorker&, const std::string&) -> Status { return {}; };
    worker = start_worker();
    // Looks up the newest event at the moment a step runs. The id of a correction depends on which
    // rows were added and removed before it, so the step that deletes one asks for it instead of
    // fixing a number.
    auto last_id = [this] {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT MAX(id) FROM events").getInt64();
    };
    using Counts = std::map<std::int64_t, std::int64_t>;
    // The command is a function, not a ready value, because it may depend on what earlier steps
    // stored, as last_id() does. The expected map is the whole state after the step: an employee
    // who is gone must have no entry.
    struct Step {
        const char* what;
        std::function<DbCommand()> command;
        Counts expected;  // employee -> his count after the step
    };
    // The steps build on one another and their order matters. DeleteEvent works both ways here: on
    // a corrected or deleted download it brings the row back, otherwise it deletes. Deleting and
    // restoring download 3 moves no figure, since that event names nobody.
    const Step steps[] = {
        {"a hand event on his own tag",
         [] {
             // Stored as event 5, the next id after the four rows above. Jan now has events 4 and
             // 5.
             return DbCommand{AddEvent{"Start", "", "AA", "RFID", "2025-03-11T08:00:00Z", 1}};
         },
         {{1, 2}, {2, 0}, {3, 0}}},
        {"a hand event for him on a colleague's tag",
         [] {
             // Stored as event 6. It names Jan, but BB is Anna's, so her count goes from 0 to 1
             // and his stays at 2.
             return DbCommand{AddEvent{"Stop", "", "BB", "RFID", "2025-03-11T16:00:00Z", 1}};
         },
         {{1, 2}, {2, 1}, {3, 0}}},
        {"a download corrected",
         [] {
             // The original named nobody and goes on counting for nobody; its correction names Jan
             // on his own tag, which takes him from 2 to 3. Restoring the original in the next
             // step removes the correction and brings him back to 2.
             return DbCommand{EditEvent{1, "", "AA", "RFID", "2025-03-10T07:55:00Z", "Start", 1}};
         },
         {{1, 3}, {2, 1}, {3, 0}}},
        {"the corrected download restored (its correction goes)",
         [] { return DbCommand{DeleteEvent{1}}; },
         {{1, 2}, {2, 1}, {3, 0}}},
        {"a download corrected onto a colleague's tag",
         [] {
             // The correction lies on Ewa's tag and names her, so she gains one. The original on
             // BB names nobody, so Anna keeps only event 6.
             return DbCommand{EditEvent{2, "", "EE", "RFID", "2025-03-10T09:00:00Z", "Start", 3}};
         },
         {{1, 2}, {2, 1}, {3, 1}}},
        {"the correction deleted (its original restored)",
         [&] { return DbCommand{DeleteEvent{last_id()}}; },
         {{1, 2}, {2, 1}, {3, 0}}},
        {"a download deleted", [] { return DbCommand{DeleteEvent{3}}; }, {{1, 2}, {2, 1}, {3, 0}}},
        {"a deleted download restored",
         [] { return DbCommand{DeleteEvent{3}}; },
         {{1, 2}, {2, 1}, {3, 0}}},
        {"a hand event edited onto another employee's tag",
         [] {
             // Unlike a corrected download, the edited hand event leaves nothing behind that
             // counts for its earlier holder: Jan falls from 2 to 1 as Ewa rises from 0 to 1.
             return DbCommand{EditEvent{5, "", "EE", "RFID", "2025-03-11T08:00:00Z", "Start", 3}};
         },
         {{1, 1}, {2, 1}, {3, 1}}},
        {"a hand event edited to name nobody",
         [] {
             // The tag stays Anna's, but an event that names nobody is not counted, so she falls
             // to 0.
             return DbCommand{
                 EditEvent{6, "", "BB", "RFID", "2025-03-11T16:00:00Z", "Stop", std::nullopt}};
         },
         {{1, 1}, {2, 0}, {3, 1}}},
        {"a hand event edited onto a tag of nobody's",
         [] {
             // The reverse of the step before: the event names Anna again, but its tag has no
             // holder, so it counts for nobody.
             return DbCommand{EditEvent{6, "", "CC", "RFID", "2025-03-11T16:00:00Z", "Stop", 2}};
         },
         {{1, 1}, {2, 0}, {3, 1}}},
        {"a hand event deleted",
         [] { return DbCommand{DeleteEvent{4}}; },
         {{1, 0}, {2, 0}, {3, 1}}},
        {"a tag given to another employee, with its events",
         [] {
             // Event 5 lies on EE, so its count moves with the tag from Ewa to Jan without the
             // event being edited.
             return DbCommand{AssignTag{0, 1, std::nullopt, "EE", 1}};
         },
         {{1, 1}, {2, 0}, {3, 0}}},
        {"a hand event for her on the tag now his",
         [] {
             // The event names Ewa, yet Jan holds EE by now, so it raises his count to 2 and
             // leaves hers at 0.
             return DbCommand{AddEvent{"Stop", "", "EE", "RFID", "2025-03-12T16:00:00Z", 3}};
         },
         {{1, 2}, {2, 0}, {3, 0}}},
        {"the employee deleted with his events",
         [] {
             // Jan's entry must vanish from the posted counts, not drop to 0.
             return DbCommand{DeleteWorker{"", "", "", "", 1}};
         },
         {{2, 0}, {3, 0}}},
        {"a hand event after the deletion",
         [] {
             // Shows that merging still works once an employee has been removed from the lists:
             // the event names Ewa on Anna's tag and Anna gains it.
             return DbCommand{AddEvent{"Start", "", "BB", "RFID", "2025-03-13T08:00:00Z", 3}};
         },
         {{2, 1}, {3, 0}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        run(step.command());
        // Several steps expect the counts to stay as they were, so a command that was refused
        // would pass the comparison below. Looking for a posted error rules that out.
        for (const std::string& call : sink->results()) {
            EXPECT_EQ(call.rfind("show_error", 0), std::string::npos) << call;
        }
        Counts posted;
        for (const Worker& w : *sink->lists.workers) {
            posted[w.id] = w.joined_event_count;
        }
        EXPECT_EQ(posted, step.expected);
        // Opened anew after each step, so the merged lists are measured against what is in the
        // file at that point.
        SQLite::Database fresh(db_path.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(*sink->lists.workers, read_workers(fresh));
        // The thread also keeps counts of its own between commands. They are compared directly,
        // since an error there might show in the lists only at a later step.
        EXPECT_EQ(worker->named_event_counts(), count_named_events(fresh));
    }
    take_backup = nullptr;
}

TEST_F(Lists, EventsJoinTheirTagWorkerAndTerminalNewestFirst) {
    // Each row covers one gap: event 1 names Ola but lies on Jan's tag, event 2 has a tag without
    // a holder and a terminal without alias or model, event 3 has neither tag nor terminal, and
    // event 4 has a tag but no terminal.
    db().exec(R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski'), (2, 'Ola', 'Nowak');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', NULL);
INSERT INTO devices (id, mac, alias, model_number, connection) VALUES
  (1, 'aa:bb:cc:00:00:01', 'Hala', 716, 3), (2, 'aa:bb:cc:00:00:02', '', NULL, NULL);
INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, 2, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB'),
  (2, 2, NULL, 2, '2024-05-02T09:00:00Z', 'RFID', 'Stop', 'USB'),
  (3, NULL, NULL, NULL, '2024-05-02T09:00:00Z', 'PowerON', NULL, NULL),
  (4, 1, NULL, NULL, '2024-05-01T09:00:00Z', 'RFID', 'Break', 'APP');
)sql");
    // Events 2 and 3 share a time and come in the order of their ids, followed by the older 1 and
    // 4. The indexes below follow from this: evs[0] is event 2, evs[2] is event 1.
    auto evs = events();
    ASSERT_EQ(evs.size(), 4u);
    std::vector<std::int64_t> ids;
    for (const auto& e : evs) {
        ids.push_back(e.id);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 1, 4}));
    // The worker of an event is the holder of its tag, not events.worker_id.
    EXPECT_EQ(evs[2].worker_id, 1);
    EXPECT_EQ(evs[2].joined_worker_name, "Jan Kowalski");
    EXPECT_EQ(evs[2].joined_device_alias, "Hala");
    EXPECT_EQ(evs[2].joined_device_model, 716);
    EXPECT_EQ(evs[2].joined_device_connection, 3);
    EXPECT_EQ(evs[0].joined_device_alias, "aa:bb:cc:00:00:02");  // empty alias: the MAC
    EXPECT_EQ(evs[0].joined_device_model, -1);                   // NULL model
    EXPECT_EQ(evs[0].joined_worker_name, "");
    EXPECT_FALSE(evs[0].worker_id);
    // Without a tag or a terminal the joined texts are empty and the connection is 0, while the
    // tag id itself stays empty rather than 0.
    EXPECT_EQ(evs[1].joined_tag_token, "");
    EXPECT_FALSE(evs[1].tag_id);
    EXPECT_EQ(evs[1].joined_device_alias, "");
    EXPECT_EQ(evs[1].joined_device_connection, 0);
    EXPECT_EQ(evs[1].eventSource, "");
    // Having no terminal reads as the same -1 as a terminal whose model is NULL, seen in evs[0].
    EXPECT_EQ(evs[3].joined_device_model, -1);
}

TEST_F(Lists, InvalidEventsAreReportedAtMostFiftyTimesPerRead) {
    // The closing warning comes with the fiftieth report, not with the first one left out: 50
    // invalid events give 50 + 1 lines, and 51 give the same 51. Since the third case again
    // reaches the full number on the same connection, the limit starts afresh with each read.
    struct Case {
        int invalid;
        size_t lines;
    } cases[] = {{3, 3}, {50, 51}, {51, 51}};
    for (const auto& c : cases) {
        // The events of the case before are removed but the card stays, which is why the insert
        // below puts up with a conflict.
        db().exec("DELETE FROM events");
        db().exec("INSERT INTO cards (id, token) VALUES (1, 'AA') ON CONFLICT DO NOTHING");
        // The counter becomes the seconds of the time, padded to two digits, so each row has a
        // time of its own. The largest case stops at 50 and stays within a minute.
        for (int i = 0; i < c.invalid; ++i) {
            db().exec(
                "INSERT INTO events (card_id, occurred_at, event_type, event_marker) VALUES "
                "(1, '2024-01-01T08:00:" +
                std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z', 'RFID', NULL)");
        }
        // An event of type Date without tag and marker is valid and adds no line. It accounts for
        // the + 1 in the size below: invalid events are reported but still returned.
        db().exec(
            "INSERT INTO events (occurred_at, event_type) VALUES ('2024-01-02T08:00:00Z', "
            "'Date')");
        fake::LogCapture log;
        auto evs = events();
        EXPECT_EQ(evs.size(), static_cast<size_t>(c.invalid + 1));
        EXPECT_EQ(log.lines().size(), c.lines) << c.invalid;
        if (c.invalid >= 50) {
            EXPECT_EQ(log.lines().back(),
                      "[WARN] Więcej niż 50 nieprawidłowych zdarzeń w bazie — kolejne nie będą "
                      "już zgłaszane na terminalu");
        }
    }
}

TEST_F(Lists, KeptOctoberCollisionsTakeNoCopy) {
    // Two stored "010" rows whose mended time meets a row of other metadata: both
    // stay as they are, nothing is deleted, so no refresh takes a copy.
    db().exec(R"sql(
INSERT INTO cards (id, token) VALUES (1, 'AA'), (2, 'BB');
INSERT INTO devices (id, mac) VALUES (1, 'aa:bb:cc:00:00:01'), (2, 'aa:bb:cc:00:00:02');
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, 1, '2024-10-07T08:00:00Z', 'RFID', 'Start', 'USB'),
  (2, 2, 1, '2024-10-07T08:00:00Z', 'RFID', 'Start', 'USB'),
  (3, 1, 2, '2024-010-07T08:00:00Z', 'RFID', 'Start', 'USB'),
  (4, 2, 2, '2024-010-07T08:00:00Z', 'RFID', 'Start', 'USB');
)sql");
    // The clock moves on a second before each read, so that the three reads do not fall on the
    // same moment. Each of them has to return all four rows, the two unmended ones included.
    for (int refresh = 0; refresh < 3; ++refresh) {
        clock->at += std::chrono::seconds(1);
        EXPECT_EQ(events().size(), 4u);
    }
    EXPECT_TRUE(safety_copies().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE occurred_at LIKE '%-010-%'"), 2);
}

TEST_F(Lists, OctoberDatesAreRepairedOrKept) {
    db().exec(R"sql(
INSERT INTO cards (id, token) VALUES (1, 'AA'), (2, 'BB');
INSERT INTO devices (id, mac) VALUES (1, 'aa:bb:cc:00:00:01'), (2, 'aa:bb:cc:00:00:02');
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, 1, '2024-010-05T08:00:00Z', 'RFID', 'Start', 'USB'),
  (2, 1, 1, '2024-010-32T08:00:00Z', 'RFID', 'Start', 'USB'),
  (3, 2, 1, '2024-10-06T08:00:00Z', 'RFID', 'Start', 'USB'),
  (4, 2, 1, '2024-010-06T08:00:00Z', 'RFID', 'Start', 'USB'),
  (5, 2, 1, '2024-10-07T08:00:00Z', 'RFID', 'Start', 'USB'),
  (6, 2, 2, '2024-010-07T08:00:00Z', 'RFID', 'Start', 'USB');
INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source, based_on_event_id)
  VALUES (7, 2, '2024-10-06T09:00:00Z', 'RFID', 'Start', 'APP', 4);
)sql");
    fake::LogCapture log;
    // The 2 is made up of the mended row 1 and the merged row 4. Row 2, which has no valid day,
    // and row 6, which collides, are not in it.
    EXPECT_EQ(repair_october(), 2);
    // Kept for the comparison with a second read further down.
    auto evs = events();
    // 1 mended; 2 cannot be mended; 4 was an identical twin of 3 and is merged into
    // it with its correction; 6 differs from 5 (another terminal) and stays.
    EXPECT_EQ(column("SELECT id || ' ' || occurred_at FROM events ORDER BY id"),
              (std::vector<std::string>{"1 2024-10-05T08:00:00Z", "2 2024-010-32T08:00:00Z",
                                        "3 2024-10-06T08:00:00Z", "5 2024-10-07T08:00:00Z",
                                        "6 2024-010-07T08:00:00Z", "7 2024-10-06T09:00:00Z"}));
    // Event 7 was a correction of row 4. When that row goes, the link has to move to its twin 3,
    // or it would point at a row that no longer exists.
    EXPECT_EQ(text("SELECT based_on_event_id FROM events WHERE id = 7"), "3");
    EXPECT_TRUE(log.contains("[INFO] Scalono identyczny duplikat październikowy id=4 z id=3"));
    EXPECT_TRUE(log.contains(
        "[WARN] Kolizja daty październikowej id=6: zachowano rekordy o różnych metadanych; odczyt "
        "użyje 2024-10-07T08:00:00Z"));
    EXPECT_TRUE(
        log.contains("[INFO] Naprawiono 2 historycznych dat październikowych (010 -> 10) w bazie"));
    // The merge deleted a row, so a copy holds it.
    ASSERT_EQ(safety_copies().size(), 1u);
    // Finding row 4 in the copy shows that the copy was made before the row was deleted.
    SQLite::Database copy(safety_copies()[0].string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM events WHERE id = 4").getInt(), 1);
    // The read shows the kept row with its mended time, in its place.
    std::vector<std::string> times;
    // Row 6 is still stored with "-010-" but is read as 2024-10-07, which puts it beside row 5.
    // Row 2 keeps its unmendable text and comes last: compared as text, "2024-0" lies before
    // "2024-1".
    for (const auto& e : evs) {
        times.push_back(std::to_string(e.id) + " " + e.dateTime);
    }
    // Equal times by id.
    EXPECT_EQ(times,
              (std::vector<std::string>{"5 2024-10-07T08:00:00Z", "6 2024-10-07T08:00:00Z",
                                        "7 2024-10-06T09:00:00Z", "3 2024-10-06T08:00:00Z",
                                        "1 2024-10-05T08:00:00Z", "2 2024-010-32T08:00:00Z"}));

    // Reading repairs nothing: it writes nothing and logs nothing.
    log.clear();
    EXPECT_EQ(events(), evs);
    EXPECT_TRUE(log.lines().empty());
    // A later repair (the next opening): only the kept collision is warned about again;
    // no further copy.
    clock->at += std::chrono::seconds(1);
    // Nothing is left that can be mended or merged, so a repeated repair reports 0 and changes no
    // rows.
    EXPECT_EQ(repair_october(), 0);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(safety_copies().size(), 1u);
}

// What an opening followed by the first read leaves behind, with the folder of the file
// written as "<folder>" so that two folders compare.
struct Opened {
    // The opening's own word on whether it left its event scans undone. This is the one field in
    // which the two starts are allowed to differ.
    bool scans_left = false;
    std::vector<std::string> notices;
    LoadedLists lists;
    std::vector<std::string> rows;
    std::size_t copies = 0;
    std::vector<std::string> log;
};

// Replaces each occurrence and searches again from the start. The folder must not be empty and
// must not occur in the replacement itself, or the loop would not end.
std::string in_any_folder(std::string text, const std::string& folder) {
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder)) {
        text.replace(at, folder.size(), "<folder>");
    }
    return text;
}

// Runs a whole start on one file: the opening, then the first read with the left scans offered to
// it, and then records everything that can be seen from outside. The log is captured before the
// opening, so the lines of both halves are in it.
Opened open_and_read(const std::filesystem::path& path, const Clock& clock, bool may_leave) {
    Opened out;
    const std::string folder = path.parent_path().string();
    fake::LogCapture log;
    OpenResult opened = open_database(path, clock, may_leave);
    out.scans_left = opened.event_scans_left;
    std::vector<std::string> notices = opened.notices;
    SafetyCopy copy(path, clock);
    // The callback lends the read the scans that the opening may have left. It uses the same
    // connection and the same SafetyCopy as the read, and adds its notices behind those of the
    // opening, so their order is part of the comparison.
    out.lists = load_db_lists(*opened.db, copy, true, [&] {
        for (auto& notice : run_left_event_scans(*opened.db, copy)) {
            notices.push_back(notice);
        }
    });
    for (const auto& notice : notices) {
        out.notices.push_back(in_any_folder(notice, folder));
    }
    // Each value is written with its SQLite storage class in front, so equal-looking values of
    // different types do not pass as equal: the text Jan becomes "3:Jan", the same bytes as a blob
    // "4:Jan", and a NULL "5:" where an empty text gives "3:".
    for (const char* table : {"workers", "cards", "events"}) {
        SQLite::Statement q(*opened.db, std::string("SELECT * FROM ") + table + " ORDER BY id");
        while (q.executeStep()) {
            std::string row = table;
            for (int i = 0; i < q.getColumnCount(); ++i) {
                row += '|';
                row += std::to_string(q.getColumn(i).getType());
                row += ':';
                row += q.getColumn(i).getString();
            }
            out.rows.push_back(row);
        }
    }
    // The copies lie in the folder of the database and are recognised by the start of their file
    // name. Only their number is compared.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        out.copies += entry.path().filename().string().rfind("zud_pre_dedup_", 0) == 0 ? 1 : 0;
    }
    for (const auto& line : log.lines()) {
        out.log.push_back(in_any_folder(line, folder));
    }
    // Sorted because the two ways of starting may write the same lines at different moments; what
    // counts is which lines were written and how often.
    std::sort(out.log.begin(), out.log.end());
    return out;
}

// The opening may leave its scans of every event (values of a wrong type, old October
// times) to the first read, which meets every row anyway; whatever the file holds, the
// start then ends as one whose opening ran them: the same lists, notices, rows, copies
// and log lines. They are left only when nothing the opening does before or between
// them has anything to do.
TEST_F(DbFixture, AStartLeavingTheEventScansToTheReadEndsAsAFullOpening) {
    // The member left says whether an opening that may leave the scans is expected to do so for
    // this file.
    struct Case {
        const char* name;
        const char* change;
        bool left;
    };
    // Wrong types, long texts and October times in events alone may be left. A worker or card of a
    // wrong type, a work event without a tag or a missing unique index gives the opening something
    // to do first, so it runs the scans itself. In these statements printf('%.*c', 1001, 'U')
    // gives the letter repeated 1001 times.
    const Case cases[] = {
        {"nothing to mend", "", true},
        {"a time stored as bytes",
         "UPDATE events SET occurred_at = CAST(occurred_at AS BLOB) WHERE id = 1", true},
        {"a tag id with a fraction", "UPDATE events SET card_id = 1.5 WHERE id = 2", true},
        {"a marker stored as bytes", "UPDATE events SET event_marker = x'00' WHERE id = 3", true},
        {"October times, one the twin of another row",
         "INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) "
         "VALUES (5, 2, '2024-010-06T08:00:00Z', 'RFID', 'Start', 'USB'), "
         "(6, 1, '2024-010-07T09:00:00Z', 'RFID', 'Stop', 'USB')",
         true},
        {"an October time and a wrong type",
         "INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) "
         "VALUES (6, 1, '2024-010-07T09:00:00Z', 'RFID', 'Stop', 'USB'); "
         "UPDATE events SET event_type = x'07' WHERE id = 2",
         true},
        {"an untagged work event and a wrong type",
         "INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) "
         "VALUES (7, NULL, '2025-03-12T08:00:00Z', 'RFID', 'Start', 'USB'); "
         "UPDATE events SET occurred_at = x'01' WHERE id = 7",
         false},
        {"an untagged work event",
         "INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) "
         "VALUES (7, NULL, '2025-03-12T08:00:00Z', 'RFID', 'Start', 'USB')",
         false},
        {"a card of a wrong type and an event of one",
         "UPDATE cards SET token = x'05' WHERE id = 2; UPDATE events SET card_id = 'x' WHERE id = "
         "1",
         false},
        {"a worker of a wrong type", "UPDATE workers SET last_name = x'00' WHERE id = 2", false},
        {"an event text longer than its bound",
         "UPDATE events SET event_source = printf('%.*c', 1001, 'U') WHERE id = 2", true},
        {"an event text longer than its bound, no unique index of events",
         "DROP INDEX idx_events_uniq_with_card; "
         "UPDATE events SET occurred_at = occurred_at || printf('%.*c', 1000, ' ') WHERE id = 3",
         false},
        {"a worker's name longer than its bound",
         "UPDATE workers SET first_name = printf('%.*c', 1001, 'J') WHERE id = 1", false},
        {"no unique index of events",
         "DROP INDEX idx_events_uniq_with_card; "
         "INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) "
         "VALUES (8, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB')",
         false},
    };
    // Two folders with equal contents, one for each way of starting, so that neither start sees
    // the copies or the mended rows of the other.
    const std::filesystem::path folders[] = {db_path.parent_path() / "full",
                                             db_path.parent_path() / "left"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& folder : folders) {
            // Clears away the database and the copies of the case before, which would otherwise be
            // counted again.
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            const auto file = folder / "zud.db";
            create_current_schema(file);
            // This connection is closed at the end of the loop body, before open_and_read opens
            // the same file.
            SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
            db.exec(R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski'), (2, 'Anna', 'Nowak');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', 2);
INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'),
  (2, 1, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB'),
  (3, 2, '2025-03-11T08:00:00Z', 'RFID', 'Start', 'USB'),
  (4, 2, '2024-10-06T08:00:00Z', 'RFID', 'Start', 'USB');
)sql");
            db.exec(c.change);
        }
        const Opened full = open_and_read(folders[0] / "zud.db", *clock, false);
        const Opened left = open_and_read(folders[1] / "zud.db", *clock, true);
        // An opening that may not leave its scans must never say that it did; without this check
        // the comparison could set two starts of the same kind side by side.
        EXPECT_FALSE(full.scans_left);
        EXPECT_EQ(left.scans_left, c.left);
        EXPECT_EQ(left.notices, full.notices);
        EXPECT_EQ(left.lists.workers, full.lists.workers);
        EXPECT_EQ(left.lists.tags, full.lists.tags);
        EXPECT_EQ(left.lists.events, full.lists.events);
        EXPECT_EQ(left.rows, full.rows);
        EXPECT_EQ(left.copies, full.copies);
        EXPECT_EQ(left.log, full.log);
    }
}

TEST_F(Lists, OldWifiModelCodesAreMigrated) {
    // One row with 717, two with 718 and one without a model, so the two logged counts differ and
    // the NULL shows that a missing model is left alone.
    db().exec(
        "INSERT INTO devices (mac, model_number) VALUES ('a', 717), ('b', 718), ('c', 718), "
        "('d', NULL)");
    fake::LogCapture log;
    migrate_wifi_variant_model_numbers(db());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[INFO] DB: migrate_wifi_variant_model_numbers: 1 urządzeń 717 -> 715",
                  "[INFO] DB: migrate_wifi_variant_model_numbers: 2 urządzeń 718 -> 716"}));
    EXPECT_EQ(column("SELECT COALESCE(model_number, 'NULL') FROM devices ORDER BY mac"),
              (std::vector<std::string>{"715", "716", "716", "NULL"}));
    log.clear();
    // No row holds an old code any more, so a second run finds nothing and writes no line.
    migrate_wifi_variant_model_numbers(db());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Lists, CleanupRemovesInconsistentEventsAfterACopy) {
    // Rows 1, 3 and 5 are to go: a Stop from model 715, an NA from model 716 and an event on the
    // card 000. The others are close to them but stay: Stop on 716, NA on 715, a missing marker,
    // an event without a terminal, and row 8, which has a Start from model 715 but no tag.
    db().exec(R"sql(
INSERT INTO cards (id, token) VALUES (1, 'AA'), (2, '000');
INSERT INTO devices (id, mac, model_number) VALUES (1, 'm715', 715), (2, 'm716', 716);
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, 1, '2024-05-02T08:00:00Z', 'RFID', 'Stop', 'USB'),
  (2, 1, 2, '2024-05-02T08:01:00Z', 'RFID', 'Stop', 'USB'),
  (3, 1, 2, '2024-05-02T08:02:00Z', 'RFID', 'NA', 'USB'),
  (4, 1, 1, '2024-05-02T08:03:00Z', 'RFID', 'NA', 'USB'),
  (5, 2, NULL, '2024-05-02T08:04:00Z', 'RFID', 'Start', 'APP'),
  (6, 1, 1, '2024-05-02T08:05:00Z', 'RFID', NULL, 'USB'),
  (7, 1, NULL, '2024-05-02T08:06:00Z', 'RFID', 'Remote', 'USB'),
  (8, NULL, 1, '2024-05-02T08:07:00Z', 'Date', 'Start', 'USB');
)sql");
    SafetyCopy copy(db_path, *clock);
    // The same call cleans the table and returns the lists, so the ids are checked in both places:
    // newest first in the list, by id in the table.
    auto lists = load_db_lists(db(), copy);
    std::vector<std::int64_t> ids;
    for (const auto& e : lists.events) {
        ids.push_back(e.id());
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{8, 7, 6, 4, 2}));
    EXPECT_EQ(column("SELECT id FROM events ORDER BY id"),
              (std::vector<std::string>{"2", "4", "6", "7", "8"}));
    // One copy covers all three removed rows.
    ASSERT_EQ(safety_copies().size(), 1u);
}

TEST_F(Lists, CleanupWithoutACopyHidesButKeepsTheRows) {
    db().exec(R"sql(
INSERT INTO cards (id, token) VALUES (1, 'AA');
INSERT INTO devices (id, mac, model_number) VALUES (1, 'm715', 715);
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, 1, '2024-05-02T08:00:00Z', 'RFID', 'Stop', 'USB'),
  (2, 1, 1, '2024-05-02T08:01:00Z', 'RFID', 'NA', 'USB');
)sql");
    fake::LogCapture log;
    SafetyCopy copy(db_path, *clock);
    // Declared outside the block, because the lists are examined after the failing file layer has
    // been taken away.
    LoadedLists lists;
    {
        // No room for the copy.
        fake::FailingFileLayer full_disk(fake::FailingFileLayer::Step::Create);
        // The failing layer is in force only to the end of this block. The second load below needs
        // working file access again.
        ScopedFileLayer scope(full_disk);
        lists = load_db_lists(db(), copy);
    }
    // Row 1 is missing from the list although it is still stored: without a copy the clean-up may
    // hide a row but not delete it.
    ASSERT_EQ(lists.events.size(), 1u);
    EXPECT_EQ(lists.events[0].id(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 2);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("[ERROR] Błąd kopii zapasowej przed czyszczeniem niespójnych "
                                   "zdarzeń — pomijam usuwanie: ",
                                   0),
              0u);
    // A later refresh with a copy deletes it.
    clock->at += std::chrono::seconds(1);
    // The retry uses a new SafetyCopy with the clock a second further on. Once the copy succeeds,
    // the hidden row is really deleted and one event remains.
    SafetyCopy later(db_path, *clock);
    load_db_lists(db(), later);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 1);
}

TEST_F(Lists, CleanupBeyondTheParameterLimitDeletesEverything) {
    db().exec("INSERT INTO devices (id, mac, model_number) VALUES (1, 'm715', 715)");
    db().exec("INSERT INTO cards (id, token) VALUES (1, 'AA')");
    const int n = 33000;  // above SQLite's limit of host parameters in one statement
    {
        // One transaction around all the inserts, so that 33000 rows are not 33000 separate
        // commits. Without the commit at the end of the block the rows would be rolled back when
        // tx goes out of scope.
        SQLite::Transaction tx(db());
        SQLite::Statement ins(db(),
                              "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                              "event_marker, event_source) VALUES (1, 1, ?1, 'RFID', 'Start', "
                              "'USB')");
        for (int i = 0; i < n; ++i) {
            // A statement that has run must be reset before a new value can be bound to it.
            ins.reset();
            // The number behind the # keeps the times distinct, as the rows are otherwise equal.
            ins.bind(1, "2024-01-01T08:00:00Z#" + std::to_string(i));
            ins.exec();
        }
        // The one event that has to survive: NA is a marker the clean-up keeps for model 715. With
        // it the table holds 33001 events, of which 33000 are removed, the two figures in the log
        // line below.
        db().exec(
            "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 1, '2024-01-02T08:00:00Z', 'RFID', 'NA', 'USB')");
        tx.commit();
    }
    fake::LogCapture log;
    SafetyCopy copy(db_path, *clock);
    auto lists = load_db_lists(db(), copy);
    EXPECT_EQ(lists.events.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 1);
    EXPECT_TRUE(
        log.contains("[INFO] DB: cleanup_inconsistent_events checked 33001 events, removed "
                     "33000"));
}

}  // namespace
}  // namespace zud::db::testing
