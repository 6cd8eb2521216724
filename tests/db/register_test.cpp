// Downloaded events, terminals and the identity merge.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "db/failure_text.h"
#include "db/schema.h"

#include "db_fixture.h"
#include "support/blocked_disk.h"

namespace zud::db::testing {
namespace {

// Seeds the file before the worker starts, so its first lists already hold these rows. The ids are
// fixed because the tests name them. Rows 2 and 3 carry models that disagree with their names
// (K716W-2 is a 715, K716W a 725), so a result shows whether the stored model or the name was
// used. Row 1 has the only seeded event; several tests rely on rows 2 and 3 having none.
class Terminals : public ServedFixture {
protected:
    void SetUp() override {
        create_current_schema(db_path);
        sql(R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski'), (2, 'Anna', 'Nowak');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', 2);
INSERT INTO devices (id, mac, alias, model_number, connection) VALUES
  (1, 'aa:bb:cc:00:00:01', 'Hala', 716, 2),
  (2, 'K716W-2', NULL, 715, 2),
  (3, 'K716W', NULL, 725, 2);
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB');
)sql");
        worker = start_worker();
    }
};

using K = terminals::EventKind;
using S = terminals::EventType;

// The time is passed on as plain text and not parsed here, which lets a later test use 'boom' as a
// time to mark one record.
DownloadedEvent ev(const char* at, K marker, S type, const std::string& token) {
    return DownloadedEvent{at, marker, type, token};
}

// Of the seven records three are stored (both NEW1 and the Date one), one is a duplicate (the last
// matches seeded event 1) and three are inconsistent: NA and an empty marker on an RFID record of
// a 716, and the tag 000.
TEST_F(Terminals, RegisterEventsStoresCountsAndSkips) {
    RegisterEvents batch{716,
                         {ev("2025-03-11T08:00:00Z", K::Start, S::Rfid, "NEW1"),
                          ev("2025-03-11T16:00:00Z", K::Stop, S::Rfid, "NEW1"),
                          ev("2025-03-11T09:00:00Z", K::Na, S::Rfid, "AA"),
                          ev("2025-03-11T10:00:00Z", K::None, S::Rfid, "AA"),
                          ev("2025-03-11T11:00:00Z", K::Stop, S::Rfid, "000"),
                          ev("2025-03-11T07:00:00Z", K::None, S::Date, ""),
                          ev("2025-03-10T08:00:00Z", K::Start, S::Rfid, "AA")},
                         "aa:bb:cc:00:00:01"};
    // Created before the run, so that the messages logged while the batch is stored are captured.
    fake::LogCapture log;
    run(batch);
    // The three numbers are records saved, records skipped and rows newly stored. Saved includes
    // the duplicate: 3 new + 1 already there = 4.
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_events_registered:4|3|3"});
    EXPECT_TRUE(
        log.contains("[INFO] DB: Registering 7 events device name aa:bb:cc:00:00:01 model 716"));
    EXPECT_TRUE(log.contains("[INFO] DB: Inserted 3 events (1 duplicates, 3 inconsistent)"));
    // Two records with the unknown tag NEW1 create a single card; the refused tag 000 must not
    // leave a card behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards WHERE token = 'NEW1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards WHERE token = '000'"), 0);
    // COALESCE is needed because joining NULL with || gives NULL for the whole text. The new card
    // 3 has no worker yet, and the Date record is stored with neither card nor worker.
    EXPECT_EQ(column("SELECT COALESCE(card_id, '-') || ' ' || device_id || ' ' || event_source "
                     "|| ' ' || COALESCE(worker_id, '-') FROM events WHERE id > 1 ORDER BY id"),
              (std::vector<std::string>{"3 1 USB -", "3 1 USB -", "- 1 USB -"}));
    EXPECT_EQ(sink->lists.events->size(), 4u);

    // The same terminal memory again: everything is a duplicate, reported as saved
    // but not as newly stored.
    run(batch);
    // Saved is again 4, now the three rows of the first run plus the seeded one. The three
    // inconsistent records left no rows, so they are judged and counted as skipped a second time.
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_events_registered:4|3|0"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 4);
}

// SQL stored in the file never runs on the program's connection: a trigger put there
// while the program runs does nothing, and the next start removes it after a copy.
TEST_F(Terminals, ATriggerInTheFileNeverRunsAndGoesAtTheNextStart) {
    // Kept in a variable because the same text is later compared with the definition found in the
    // safety copy.
    const char* wipe = "CREATE TRIGGER wipe AFTER INSERT ON events BEGIN DELETE FROM workers; END";
    sql(wipe);
    run(RegisterEvents{
        716, {ev("2025-03-11T08:00:00Z", K::Start, S::Rfid, "AA")}, "aa:bb:cc:00:00:01"});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_events_registered:1|0|1"});
    // The insert above would have fired the trigger and emptied the workers table, so two
    // remaining workers prove that it did not run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 2);
    EXPECT_EQ(sink->lists.workers->size(), 2u);

    // The first worker is destroyed before the second one starts, since the removal happens in
    // start-up. The log capture sits between the two and sees only the messages of the second
    // start and what follows.
    worker.reset();
    fake::LogCapture log;
    worker = start_worker();
    EXPECT_TRUE(log.contains("[INFO] Usunięto wyzwalacz wipe, którego program nie tworzy"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
    const auto copies = safety_copies();
    // An ASSERT rather than an EXPECT, because copies[0] is read next and would be out of range if
    // no copy was made.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(log.contains("[INFO] Kopia zapasowa przed usunięciem wyzwalaczy i widoków: " +
                             copies[0].string()));
    // The copy must still contain the trigger: it is taken before the removal, so whatever was
    // dropped from the live file can be recovered from it.
    SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'wipe'").getString(),
              wipe);
    // Stores another event after the clean-up: the seeded one, the Start from before the restart
    // and this Stop make three.
    run(RegisterEvents{
        716, {ev("2025-03-11T16:00:00Z", K::Stop, S::Rfid, "BB")}, "aa:bb:cc:00:00:01"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 3);
}

// A record without a tag (one of another kind carries none, whatever text came with
// it) is skipped with the other inconsistent ones: storing it would only make the
// list clean-up copy the whole file to remove it again.
TEST_F(Terminals, RecordsTheCleanUpWouldRemoveAreSkippedAndTakeNoCopy) {
    // 10 characters + 54 = 64, the longest tag still accepted. Adding one more F below gives 65,
    // which is skipped.
    const std::string long_tag = "AB00000001" + std::string(54, 'F');  // 64 characters
    run(RegisterEvents{716,
                       {ev("2025-03-11T08:00:00Z", K::Start, S::Rfid, "AA"),
                        ev("2025-03-11T08:01:00Z", K::Start, S::Unknown, "AA"),
                        ev("2025-03-11T08:02:00Z", K::Stop, S::Unknown, ""),
                        ev("2025-03-11T08:03:00Z", K::None, S::PowerOn, ""),
                        // Over the bound of a stored tag's number: no tag's (the opening
                        // would cut it); a longer text than a tag's number up to the bound is
                        // a tag, stored as it came, as the tags list keeps it.
                        ev("2025-03-11T08:04:00Z", K::Start, S::Rfid, long_tag + "F"),
                        ev("2025-03-11T08:05:00Z", K::Start, S::Rfid, "AB000000011234"),
                        ev("2025-03-11T08:06:00Z", K::Start, S::Rfid, long_tag)},
                       "aa:bb:cc:00:00:01"});
    // Stored are the plain AA record, the PowerOn one without a tag, the 14-character tag and the
    // 64-character tag. Skipped are both Unknown records and the 65-character tag. Nothing is a
    // duplicate, so saved and newly stored are both 4.
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_events_registered:4|3|4"});
    // Only the two new tags become cards. The refused 65-character one is neither stored nor
    // shortened to 64, which would have made it equal to long_tag.
    EXPECT_EQ(column("SELECT token FROM cards WHERE id > 2 ORDER BY id"),
              (std::vector<std::string>{"AB000000011234", long_tag}));
    EXPECT_EQ(column("SELECT occurred_at || ' ' || event_type FROM events WHERE id > 1 ORDER BY "
                     "id"),
              (std::vector<std::string>{"2025-03-11T08:00:00Z RFID", "2025-03-11T08:03:00Z PowerON",
                                        "2025-03-11T08:05:00Z RFID", "2025-03-11T08:06:00Z RFID"}));
    EXPECT_EQ(sink->lists.events->size(), 5u);
    EXPECT_TRUE(safety_copies().empty());
}

TEST_F(Terminals, DownloadWaitsForAReaderInsteadOfFailing) {
    // Another connection reads the file while the download is stored. The reader lets go
    // once the download's commit waits for it (a new reader is then refused).
    std::atomic<bool> reading{false};
    // Both flags are atomic because the test thread and the reader thread share them without a
    // lock: reading says that the read lock is held, stored that the download has returned.
    std::atomic<bool> stored{false};
    std::thread reader_thread([&] {
        SQLite::Database reader(db_path.string(), SQLite::OPEN_READONLY);
        // BEGIN alone takes no lock in SQLite; the first step of the SELECT does. The open
        // transaction and the unfinished statement then hold it until the end of the thread.
        reader.exec("BEGIN");
        SQLite::Statement read(reader, "SELECT COUNT(*) FROM events");
        read.executeStep();
        reading = true;
        // A separate connection, because the reader already holds its lock and would not be
        // refused. It sets no busy timeout, so a refusal throws at once instead of waiting.
        SQLite::Database probe(db_path.string(), SQLite::OPEN_READONLY);
        // Ends in one of two ways: the probe is refused, which means the writer is waiting, or the
        // download has already finished. The second exit keeps the thread from looping forever.
        while (!stored) {
            try {
                probe.execAndGet("SELECT COUNT(*) FROM sqlite_master");
            } catch (const SQLite::Exception&) {
                break;  // the writer waits for the reader
            }
            std::this_thread::yield();
        }
        // The statement is reset before COMMIT: a SELECT still in progress would keep the read
        // lock after the transaction ended, and the writer would go on waiting.
        read.reset();
        reader.exec("COMMIT");
    });
    // The download may start only once the read lock is held; otherwise it could commit before the
    // reader arrives and the test would prove nothing.
    while (!reading) {
        std::this_thread::yield();
    }
    run(RegisterEvents{
        716, {ev("2025-03-11T08:00:00Z", K::Start, S::Rfid, "AA")}, "aa:bb:cc:00:00:01"});
    // Must come before join(): if the probe was never refused, the reader thread leaves its loop
    // only through this flag.
    stored = true;
    reader_thread.join();
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_events_registered:1|0|1"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 2);
    // Read after the download, so a wait time changed while storing and not put back would show
    // here.
    EXPECT_EQ(worker->connection().execAndGet("PRAGMA busy_timeout").getInt(), kBusyTimeoutMs);
}

// Deleting keeps the row and marks its source as DELETED. The download of the same event then
// finds that row and counts as a duplicate: 1 saved, 0 skipped, 0 new. If the row were really
// removed, the terminal, which still holds the event, would bring it back.
TEST_F(Terminals, DeletedEventsAreNotBroughtBackByADownload) {
    run(DeleteEvent{1});
    run(RegisterEvents{
        716, {ev("2025-03-10T08:00:00Z", K::Start, S::Rfid, "AA")}, "aa:bb:cc:00:00:01"});
    EXPECT_EQ(column("SELECT event_source FROM events"), std::vector<std::string>{"DELETED"});
    EXPECT_EQ(sink->results().back(), "apply_events_registered:1|0|0") << "nothing new stored";
}

// The batch comes with model 0, so the model of the row found by name decides whether the marker
// is kept. NA and Start therefore tell the rows apart: Start fits the 716 of row 1, while the 715
// of row 2 takes NA and refuses Start. The last name ends in a bare dash with no number after it;
// nothing is cut off, so it matches no row and the event is stored without a device.
TEST_F(Terminals, TerminalNameLookup) {
    struct Case {
        const char* name;
        const char* device;  // device_id stored
        K marker;            // kept only when the terminal's model allows it
        bool stored;
    } cases[] = {
        {"aa:bb:cc:00:00:01-3", "1", K::Start, true},   // suffix of a MAC is dropped
        {"K716W-2", "2", K::Na, true},                  // a provisional identity keeps its own row
        {"K716W-2", "2", K::Start, false},              // ... and its own model (715)
        {"K716W-7", "3", K::Na, true},                  // unknown: looked up without the suffix
        {"aa:bb:cc:00:00:09", "NULL", K::Start, true},  // unknown terminal: model 0
        {"aa:bb:cc:00:00:01-", "NULL", K::Break, true},
    };
    int minute = 10;
    for (const auto& c : cases) {
        // Each case gets its own minute (08:10, 08:11 and so on), so no event is a duplicate of an
        // earlier one and the time alone finds its row. Starting at 10 keeps the minute at two
        // digits.
        std::string at = "2025-03-12T08:" + std::to_string(minute++) + ":00Z";
        run(RegisterEvents{0, {DownloadedEvent{at, c.marker, S::Rfid, "BB"}}, c.name});
        // COALESCE separates two outcomes that look alike: an event stored without a device reads
        // 'NULL', an event that was skipped gives '<no row>'.
        EXPECT_EQ(
            text("SELECT COALESCE(device_id, 'NULL') FROM events WHERE occurred_at = '" + at + "'"),
            c.stored ? c.device : "<no row>")
            << c.name;
    }
}

// A terminal row without a model takes the one the batch was read as, and its events
// are judged by it; a row's own model stands (the event list's clean-up judges by it).
TEST_F(Terminals, TheBatchsModelJudgesItsEventsAndFillsARowWithoutOne) {
    // Row 4 has no model and can take one from a batch; row 5 already has one that a batch must
    // not replace.
    sql("INSERT INTO devices (id, mac, model_number, connection) VALUES "
        "(4, 'aa:bb:cc:00:00:04', NULL, 2), (5, 'aa:bb:cc:00:00:05', 715, 2)");
    // The order of the cases matters, because they share the two rows: the first leaves row 4
    // without a model, the second fills in 715, and the third sends the same 0 as the first but is
    // now refused because of that 715.
    struct Case {
        const char* name;
        std::int32_t model;  // the batch's
        K marker;
        bool stored;
        const char* row_model;  // the row's model afterwards
    } cases[] = {
        {"aa:bb:cc:00:00:04", 0, K::Break, true, "NULL"},    // no model anywhere: all kept
        {"aa:bb:cc:00:00:04", 715, K::Break, false, "715"},  // the row takes the batch's
        {"aa:bb:cc:00:00:04", 0, K::Break, false, "715"},    // ... and keeps it
        {"aa:bb:cc:00:00:05", 716, K::Break, false, "715"},  // the row's model stands
        {"aa:bb:cc:00:00:05", 0, K::Break, false, "715"},    // none: the row's
    };
    int minute = 10;
    for (const auto& c : cases) {
        std::string at = "2025-03-13T08:" + std::to_string(minute++) + ":00Z";
        run(RegisterEvents{c.model, {DownloadedEvent{at, c.marker, S::Rfid, "BB"}}, c.name});
        EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE occurred_at = '" + at + "'"),
                  c.stored ? 1 : 0)
            << c.name << " " << c.model;
        // The second case shows that the row takes the batch's model even though its only event
        // was refused.
        EXPECT_EQ(
            text(std::string("SELECT COALESCE(model_number, 'NULL') FROM devices WHERE mac = '") +
                 c.name + "'"),
            c.row_model)
            << c.name << " " << c.model;
    }
}

TEST_F(Terminals, AFailureInsideTheBatchLeavesTheDatabaseAsBefore) {
    // A TEMP trigger belongs to the connection that creates it and is not written to the file, so
    // it has to be made on the worker's own connection. RAISE(ABORT) undoes only the failing
    // insert and leaves the transaction open; the rows before it vanish only if the worker rolls
    // the whole batch back.
    worker->connection().exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.events WHEN NEW.occurred_at = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'boom'); END;");
    RegisterEvents batch{716, {}, "aa:bb:cc:00:00:01"};
    // 499 good records come first and the failing one is number 500, so there is plenty to undo.
    // Every record has its own minute: i = 498 gives 08:18.
    for (int i = 0; i < 499; ++i) {
        char at[32];
        std::snprintf(at, sizeof at, "2025-04-01T%02d:%02d:00Z", i / 60, i % 60);
        std::string token(1, 'T');
        // Tags run from T0 to T6 (i = 8 gives T1 again), so the batch also creates new cards that
        // must disappear with the events.
        token += std::to_string(i % 7);
        batch.events.push_back(DownloadedEvent{at, K::Start, S::Rfid, token});
    }
    batch.events.push_back(ev("boom", K::Start, S::Rfid, "AA"));
    fake::LogCapture log;
    run(batch);
    // The user gets one message for the whole batch, while the log also names the record that
    // failed, with its time and tag.
    EXPECT_EQ(sink->results(),
              std::vector<std::string>{"apply_events_register_failed:" +
                                       download_not_stored_text("Błąd bazy danych (boom)")});
    EXPECT_TRUE(
        log.contains("[ERROR] Nie zapisano zdarzen z rejestratora: Błąd bazy danych (boom)"));
    EXPECT_TRUE(
        log.contains("[ERROR] Błąd wstawiania zdarzenia USB (datetime=boom, rfid=AA): boom"));
    // Only the seeded event and the two seeded cards are left: neither the 499 good events nor the
    // cards made for them survive.
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards"), 2);
}

// A disk that is full or a folder where nothing can be created: the batch is refused
// whole, and the user reads that the events were not stored, still in the terminal, and
// why (in Polish, SQLite's own words after it), not that the link was lost.
TEST_F(Terminals, ABatchOnAFullOrReadOnlyDiskIsToldAsNotStored) {
    // Every blocked state is tried on the same worker, so each round also shows that the worker
    // still works after the failure of the round before.
    for (const auto& c : test::blocked_disks(worker->connection(), db_path)) {
        SCOPED_TRACE(c.name);
        c.block();
        RegisterEvents batch{716, {}, "aa:bb:cc:00:00:01"};
        // 400 events at different minutes (i = 399 gives 06:39), all on the known card AA, so the
        // batch needs no new card and none of its records is a duplicate.
        for (int i = 0; i < 400; ++i) {
            char at[32];
            std::snprintf(at, sizeof at, "2025-05-01T%02d:%02d:00Z", i / 60, i % 60);
            batch.events.push_back(ev(at, K::Start, S::Rfid, "AA"));
        }
        run(batch);
        EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_events_register_failed:" +
                                                            download_not_stored_text(c.why)});
        // Unblocked before the count and before the next round, which has to start from a disk
        // that can be written.
        test::unblock_disk(worker->connection(), db_path);
        EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 1);
    }
}

// The cases build on one row. A link of 2 after 3 does not lower it, and zeros in the command
// change nothing. A model other than 0 replaces the stored one: 725 with link 0 turns '716 3' into
// '725 3'. An unknown MAC gets a row even when both numbers are 0.
TEST_F(Terminals, InsertMacOnlyRaisesTheLinkAndPostsOnChange) {
    struct Case {
        InsertMac command;
        bool posted;
        const char* stored;  // model connection
    } cases[] = {
        {{716, 2, "aa:bb:cc:00:00:07"}, true, "716 2"},
        {{716, 2, "aa:bb:cc:00:00:07"}, false, "716 2"},
        {{716, 3, "aa:bb:cc:00:00:07"}, true, "716 3"},
        {{716, 2, "aa:bb:cc:00:00:07"}, false, "716 3"},
        {{0, 0, "aa:bb:cc:00:00:07"}, false, "716 3"},
        {{725, 0, "aa:bb:cc:00:00:07"}, true, "725 3"},
        {{0, 0, "aa:bb:cc:00:00:08"}, true, "0 0"},
    };
    for (const auto& c : cases) {
        run(c.command);
        // A command that changes nothing must post nothing, so the UI does not get the same list
        // again.
        EXPECT_EQ(sink->results().size(), c.posted ? 1u : 0u) << c.stored;
        EXPECT_EQ(text("SELECT model_number || ' ' || connection FROM devices WHERE mac = '" +
                       c.command.mac + "'"),
                  c.stored);
    }
    EXPECT_EQ(sink->devices.front().mac, "aa:bb:cc:00:00:08");  // newest first
}

TEST_F(Terminals, DeletingTerminals) {
    fake::LogCapture log;
    // Row 1 has an event, so this clean-up keeps it and reports 0 removed; K716W below has none
    // and is removed.
    run(DeleteDeviceIfUnused{"aa:bb:cc:00:00:01"});
    EXPECT_TRUE(log.contains(
        "[INFO] Disconnect cleanup aa:bb:cc:00:00:01: removed 0 unused device rows; history "
        "preserved"));
    run(DeleteDeviceIfUnused{"K716W"});
    EXPECT_TRUE(log.contains(
        "[INFO] Disconnect cleanup K716W: removed 1 unused device rows; history preserved"));
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_device_list"});
    // No terminal has this name, so nothing is changed, yet the list is still posted.
    run(UpdateAlias{"nie-ma", "X"});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_device_list"});
    run(UpdateAlias{"K716W-2", "Brama"});
    EXPECT_EQ(text("SELECT alias FROM devices WHERE mac = 'K716W-2'"), "Brama");
    // Its event goes with it only after a backup; this worker cannot take one.
    run(DeleteDevice{"aa:bb:cc:00:00:01"});
    // Without a backup the deletion is refused whole: the event stays, and so does its terminal
    // beside K716W-2.
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM devices"), 2);
    // Must be an ASSERT, as the next line reads the first result.
    ASSERT_EQ(sink->results().size(), 1u);
    EXPECT_NE(sink->results()[0].find("nie powstała kopia zapasowa"), std::string::npos);
    // A terminal without events goes at once; the UI hears of it before its new list.
    run(DeleteDevice{"K716W-2"});
    EXPECT_EQ(sink->results(),
              (std::vector<std::string>{"device_deleted:K716W-2|0", "apply_device_list"}));
    EXPECT_EQ(sink->devices.size(), 1u);
}

// A terminal's downloaded events go with it: the delete dialog is told how many,
// and the deletion of a terminal with events waits for a backup.
class DeleteTerminal : public Terminals {
protected:
    // The backup callback is set before Terminals::SetUp, because that call starts the worker. The
    // events added afterwards give row 1 two events (1 and 2) and row 2 one (3); event 4 has no
    // terminal and must survive every deletion.
    void SetUp() override {
        take_backup = [this](DbWorker&, const std::string& reason) -> Status {
            // The reason is recorded before the failure is decided, so a failed backup still
            // counts as one that was asked for.
            backup_reasons.push_back(reason);
            // Read at each call, so a test can switch between success and failure without a new
            // worker.
            if (backup_fails) {
                return fail("dysk pełny");
            }
            return {};
        };
        Terminals::SetUp();
        sql(R"sql(
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (2, 2, 1, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB'),
  (3, 2, 2, '2025-03-11T08:00:00Z', 'RFID', '', 'USB'),
  (4, 1, NULL, '2025-03-11T09:00:00Z', 'RFID', 'Start', 'Ręcznie');
)sql");
    }
    // One entry for each backup asked for, in order; an empty list means that none was requested.
    std::vector<std::string> backup_reasons;
    bool backup_fails = false;
};

// A name that matches no row is answered with 0, not with an error. The empty name also gives 0:
// event 4, which has no terminal, is not counted under it.
TEST_F(DeleteTerminal, CountsTheEventsOfOneTerminal) {
    struct Case {
        const char* mac;
        const char* posted;
    } cases[] = {
        {"aa:bb:cc:00:00:01", "apply_device_event_count:aa:bb:cc:00:00:01|2"},
        {"K716W-2", "apply_device_event_count:K716W-2|1"},
        {"K716W", "apply_device_event_count:K716W|0"},
        {"AA:BB:CC:00:00:01", "apply_device_event_count:AA:BB:CC:00:00:01|0"},  // exact key
        {"", "apply_device_event_count:|0"},
    };
    for (const auto& c : cases) {
        run(CountDeviceEvents{c.mac});
        EXPECT_EQ(sink->results(), std::vector<std::string>{c.posted}) << c.mac;
    }
    // Counting only informs the dialog, so it must not take a backup.
    EXPECT_TRUE(backup_reasons.empty());
}

// The cases run one after another on the same file, and each expects what the earlier ones left.
// The first fails in the backup and changes nothing; the second repeats the command with a working
// backup and removes row 1 with events 1 and 2. After the last, only event 4 is left.
TEST_F(DeleteTerminal, ATerminalWithEventsGoesOnlyAfterABackup) {
    struct Case {
        const char* mac;
        bool backup_fails;
        std::vector<std::string> reasons;
        std::vector<std::string> results;
        std::vector<std::string> devices_after;
        std::vector<std::string> events_after;
        std::size_t listed_events;  // the events list posted to the UI
    } cases[] = {
        {"aa:bb:cc:00:00:01",
         true,
         {"Przed usunięciem rejestratora aa:bb:cc:00:00:01 i 2 jego zdarzeń"},
         {"show_error:Nie udało się usunąć rejestratora: nie powstała kopia zapasowa bazy "
          "danych (dysk pełny). Rejestrator i jego zdarzenia (2) nie zostały usunięte."},
         {"1", "2", "3"},
         {"1", "2", "3", "4"},
         4},
        {"aa:bb:cc:00:00:01",
         false,
         {"Przed usunięciem rejestratora aa:bb:cc:00:00:01 i 2 jego zdarzeń"},
         {"device_deleted:aa:bb:cc:00:00:01|2", "apply_device_list"},
         {"2", "3"},
         {"3", "4"},
         2},
        // Without events: no backup, even where none could be taken.
        {"K716W", true, {}, {"device_deleted:K716W|0", "apply_device_list"}, {"2"}, {"3", "4"}, 2},
        // Unknown terminal: nothing to delete, the list is posted again.
        {"aa:bb:cc:00:00:09", true, {}, {"apply_device_list"}, {"2"}, {"3", "4"}, 2},
        {"K716W-2",
         false,
         {"Przed usunięciem rejestratora K716W-2 i 1 jego zdarzeń"},
         {"device_deleted:K716W-2|1", "apply_device_list"},
         {},
         {"4"},
         1},
    };
    for (const auto& c : cases) {
        backup_fails = c.backup_fails;
        // Cleared for each case; otherwise the reasons of earlier deletions would be compared too.
        backup_reasons.clear();
        run(DeleteDevice{c.mac});
        EXPECT_EQ(backup_reasons, c.reasons) << c.mac;
        EXPECT_EQ(sink->results(), c.results) << c.mac;
        EXPECT_EQ(column("SELECT id FROM devices ORDER BY id"), c.devices_after) << c.mac;
        EXPECT_EQ(column("SELECT id FROM events ORDER BY id"), c.events_after) << c.mac;
        EXPECT_EQ(sink->lists.events->size(), c.listed_events) << c.mac;
    }
}

TEST_F(Terminals, NullModelNumberDoesNotStopTheThread) {
    sql("INSERT INTO devices (mac, model_number, connection) VALUES ('aa:bb:cc:00:00:05', NULL, "
        "NULL)");
    // A second worker is started on the same file, because the new row has to be there when a
    // worker loads its first lists.
    auto w = std::make_unique<DbWorker>(DbWorkerConfig{db_path, poster, sink, clock});
    // Forgets what was posted so far, so the calls compared below come from this start alone.
    sink->calls.clear();
    ASSERT_TRUE(w->start());
    // Runs the calls that the worker has queued for the UI; the sink is checked only after that.
    poster->run_all();
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"apply_lists", "apply_device_list"}));
    ASSERT_EQ(sink->devices.front().mac, "aa:bb:cc:00:00:05");
    // NULL in either column is read as 0, the same value that stands for an unknown model
    // elsewhere in these tests.
    EXPECT_EQ(sink->devices.front().model, 0);
    EXPECT_EQ(sink->devices.front().connection, 0);
}

// Anna has a 715 event on 12 March and a 716 event on 1 April; Jan has the seeded 716 event on 10
// March. One 716 event in the selection is enough for the answer 716, as Anna's range up to 1
// April shows. A selection without events gives 715.
TEST_F(Terminals, CheckDeviceTypesLooksAtTheSelection) {
    sql(R"sql(
INSERT INTO devices (id, mac, model_number) VALUES (9, 'm715', 715);
INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (2, 9, '2025-03-12T08:00:00Z', 'RFID', 'NA', 'USB'),
  (2, 1, '2025-04-01T08:00:00Z', 'RFID', 'Start', 'USB');
)sql");
    // Both dates are inclusive: 10 March to 10 March still finds Jan's event. The spaces around '
    // Anna Nowak ' are ignored, or that case would select nothing and give 715. With order 1 the
    // surname comes first, so 'Jan Kowalski' matches nobody and also ends in 715.
    struct Case {
        CivilDate from;
        CivilDate to;
        std::vector<std::string> names;
        int order;
        const char* expected;
    } cases[] = {
        {{2025, 3, 10}, {2025, 3, 10}, {}, 0, "716"},
        {{2025, 3, 11}, {2025, 3, 31}, {}, 0, "715"},
        {{2025, 3, 1}, {2025, 4, 1}, {" Anna Nowak "}, 0, "716"},
        {{2025, 3, 1}, {2025, 3, 31}, {"Anna Nowak"}, 0, "715"},
        {{2025, 3, 1}, {2025, 3, 31}, {"Kowalski Jan"}, 1, "716"},
        {{2025, 3, 1}, {2025, 3, 31}, {"Jan Kowalski"}, 1, "715"},
    };
    for (const auto& c : cases) {
        run(SetNameOrder{c.order});
        run(CheckDeviceTypes{c.from, c.to, c.names, {}});
        auto results = sink->results();
        ASSERT_FALSE(results.empty());
        // Only the last result is compared, so anything the change of name order may have posted
        // does not matter.
        EXPECT_EQ(results.back(), std::string("apply_report_device_type:") + c.expected)
            << c.from.day << "." << c.from.month << " " << (c.names.empty() ? "" : c.names[0]);
    }
}

// Worker 3 has the same name as worker 1 but no events. Matched by name alone, both cases would
// find the seeded event and give 716; the id narrows the second one to an empty selection, hence
// 715.
TEST_F(Terminals, CheckDeviceTypesTellsNamesakesApartByTheirIds) {
    sql("INSERT INTO workers (id, first_name, last_name) VALUES (3, 'Jan', 'Kowalski');"
        "INSERT INTO cards (id, token, worker_id) VALUES (3, 'CC', 3);");
    run(SetNameOrder{0});
    struct Case {
        std::int64_t id;
        const char* expected;
    } cases[] = {{1, "716"}, {3, "715"}};
    for (const auto& c : cases) {
        run(CheckDeviceTypes{{2025, 3, 1}, {2025, 3, 31}, {"Jan Kowalski"}, {c.id}});
        auto results = sink->results();
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back(), std::string("apply_report_device_type:") + c.expected) << c.id;
    }
}

// --- identity merge after a USB firmware update -------------------------------

TEST_F(Terminals, MergeRefusesBadIdentitiesAndConflicts) {
    sql(R"sql(
INSERT INTO devices (id, mac, alias, server_auth, model_number, connection) VALUES
  (10, 'K725W', '  ', 'abc', 725, 2),
  (11, 'aa:bb:cc:00:00:11', 'Biuro', 'abd', 725, 3),
  (12, 'K715W', NULL, NULL, 715, 1),
  (13, 'aa:bb:cc:00:00:13', NULL, NULL, 716, 3);
)sql");
    struct Case {
        MergeUsbOtaIdentity command;
        const char* error;
    } cases[] = {
        {{725, 12, "K725W-1", "aa:bb:cc:00:00:21", "1.12"},
         "Nieprawidłowa stara tożsamość USB OTA"},
        {{717, 12, "K717W", "aa:bb:cc:00:00:21", "1.12"}, "Nieprawidłowa stara tożsamość USB OTA"},
        {{725, 12, "K725W", "00:00:00:00:00:00", "1.12"},
         "Nieprawidłowy MAC urządzenia po USB OTA"},
        {{725, 12, "K725W", "aa:bb:cc:dd:ee", "1.12"}, "Nieprawidłowy MAC urządzenia po USB OTA"},
        {{725, 12, "K725WIFI", "aa:bb:cc:00:00:21", "1.12"}, "Brak starego urządzenia dla USB OTA"},
        {{715, 12, "K715W", "aa:bb:cc:00:00:21", "1.12"},
         "Stare urządzenie USB OTA ma inny model lub transport HID"},
        {{716, 12, "K716W", "aa:bb:cc:00:00:13", "1.12"},
         "Stare urządzenie USB OTA ma inny model lub transport HID"},  // K716W row is a 725
        {{725, 12, "K725W", "aa:bb:cc:00:00:13", "1.12"},
         "MAC po USB OTA jest przypisany do innego modelu lub transportu HID"},
        {{725, 12, "K725W", "aa:bb:cc:00:00:11", "1.12"},
         "Konflikt danych uwierzytelniania urządzeń USB OTA"},
    };
    // Puts the id, name, alias and server_auth of each row into one text. COALESCE keeps a NULL
    // alias from turning the whole row into NULL and hiding a change.
    auto snapshot = [&] {
        return column(
            "SELECT id || mac || COALESCE(alias, '') || COALESCE(server_auth, '') FROM "
            "devices ORDER BY id");
    };
    // Taken once before the loop: a refused merge must leave the table as it was, so every case is
    // compared with the same state.
    auto before = snapshot();
    for (const auto& c : cases) {
        // A new capture for each case, so a message from an earlier case cannot satisfy the check.
        fake::LogCapture log;
        run(c.command);
        EXPECT_EQ(sink->results(),
                  std::vector<std::string>{
                      "apply_identity_merge_failure:" + c.command.old_identity + "|" + c.error});
        EXPECT_TRUE(log.contains("[ERROR] USB OTA: nie połączono tożsamości " +
                                 c.command.old_identity + " → " + c.command.new_identity + ": " +
                                 c.error));
        EXPECT_EQ(snapshot(), before) << c.error;
    }
    // A refused merge must not leave a redirect behind, or later downloads under the old name
    // would go to the wrong terminal.
    EXPECT_TRUE(worker->merged_identities().empty());
}

// The old row has a blank alias and the server_auth 'abc'; the new one has the alias 'Biuro', an
// empty server_auth and link 3. Each row holds something the other lacks, so the merged row shows
// where each value was taken from.
TEST_F(Terminals, MergeMovesHistoryAndRedirectsLateCommands) {
    sql(R"sql(
INSERT INTO devices (id, mac, alias, server_auth, model_number, connection) VALUES
  (10, 'K725W', '  ', 'abc', 725, 2),
  (11, 'aa:bb:cc:00:00:11', 'Biuro', '', 725, 3);
INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 10, '2025-03-11T08:00:00Z', 'RFID', 'NA', 'USB'),
  (1, 11, '2025-03-11T09:00:00Z', 'RFID', 'NA', 'USB');
)sql");
    fake::LogCapture log;
    run(MergeUsbOtaIdentity{725, 12, "K725W", "aa:bb:cc:00:00:11", "1.12"});
    // The order counts: the UI learns of the new identity first, then gets the list that uses it,
    // and only then hears that the update of that identity has finished.
    EXPECT_EQ(sink->results(),
              (std::vector<std::string>{"apply_identity_merge:K725W|aa:bb:cc:00:00:11",
                                        "apply_device_list",
                                        "firmware_update_finished:aa:bb:cc:00:00:11|12|1.12"}));
    EXPECT_TRUE(log.contains(
        "[INFO] USB OTA: połączono tożsamość K725W → aa:bb:cc:00:00:11; historia zachowana"));
    // The old row survives under the new identity with the merged values.
    EXPECT_EQ(text("SELECT id || ' ' || alias || ' ' || server_auth || ' ' || connection FROM "
                   "devices WHERE mac = 'aa:bb:cc:00:00:11'"),
              "10 Biuro abc 3");
    EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE id = 11"), 0);
    // Row 11 is gone, and its event now points to row 10 beside the event that was there before.
    EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE device_id = 10"), 2);
    // This entry is what sends the later commands under K725W to the new identity or drops them.
    EXPECT_EQ(worker->merged_identities().at("K725W"), "aa:bb:cc:00:00:11");

    // Late news under the old identity: downloads go to the new one, device edits are dropped.
    run(RegisterEvents{725, {ev("2025-03-12T08:00:00Z", K::Na, S::Rfid, "AA")}, "K725W"});
    EXPECT_EQ(text("SELECT device_id FROM events WHERE occurred_at = '2025-03-12T08:00:00Z'"),
              "10");
    // Were this edit redirected like a download, it would overwrite 'Biuro'; the deletions below
    // would remove the merged terminal with its history.
    run(UpdateAlias{"K725W", "Stara"});
    EXPECT_TRUE(sink->results().empty());
    run(DeleteDevice{"K725W"});
    run(DeleteDeviceIfUnused{"K725W"});
    EXPECT_TRUE(sink->results().empty());
    EXPECT_EQ(text("SELECT alias FROM devices WHERE id = 10"), "Biuro");
    // A late report of the old name must not create a K725W row again, which would split the
    // terminal in two.
    run(InsertMac{725, 3, "K725W"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE mac = 'K725W'"), 0);

    // The same merge again finds no old row.
    run(MergeUsbOtaIdentity{725, 12, "K725W", "aa:bb:cc:00:00:11", "1.12"});
    // The merge looks for the old name itself and does not follow the redirect, so a repeat is
    // reported as a failure rather than joining the row with itself.
    EXPECT_EQ(sink->results(),
              std::vector<std::string>{
                  "apply_identity_merge_failure:K725W|Brak starego urządzenia dla USB OTA"});
}

}  // namespace
}  // namespace zud::db::testing
