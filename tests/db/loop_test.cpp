// The database thread's loop: start, refresh before every wait, the end cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include <condition_variable>
#include <mutex>

#include "db/fake/quiet_ui.h"
#include "db/lists.h"
#include "db/thread_end.h"
#include "db_fixture.h"
#include "platform/fake/failing_file_layer.h"
#include "support/files.h"

namespace zud::db::testing {
namespace {

using Loop = DbFixture;

std::vector<std::string> without_lists(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c != "apply_lists") {
            out.push_back(c);
        }
    }
    return out;
}

TEST_F(Loop, ServesInOrderRefreshingBeforeEveryWaitAndEndsWhenTheInboxCloses) {
    auto [tx, rx] = make_channel<DbCommand>();
    tx.send(EditWorker{"A", "", "", "", "B", "", "", "", {}});  // fails; the loop goes on
    tx.send(AddWorker{"Jan", "Kowalski", "", ""});
    tx.send(RefreshDatabaseCounts{});
    { auto dropped = std::move(tx); }
    fake::LogCapture log;
    run_db_worker(std::move(rx), DbWorkerConfig{db_path, poster, sink, clock});
    poster->run_all();
    // Two list posts reach the UI before the first command's effects.
    ASSERT_GE(sink->calls.size(), 3u);
    EXPECT_EQ(sink->calls[0], "apply_lists");
    EXPECT_EQ(sink->calls[1], "apply_device_list");
    EXPECT_EQ(sink->calls[2], "apply_lists");
    EXPECT_EQ(without_lists(sink->calls),
              (std::vector<std::string>{"apply_device_list",
                                        "show_error:Nie udało się zmienić danych pracownika. "
                                        "Szczegóły zapisano w dzienniku programu.",
                                        "show_added_worker:Jan Kowalski",
                                        "apply_database_counts:1|0|0"}));
    EXPECT_EQ(sink->calls.back(), "apply_lists");  // refreshed before the last wait
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę: Last name "
        "cannot be empty"));
    EXPECT_TRUE(log.contains("[ERROR] DB worker error: kanał poleceń zamknięty (brak nadawców)"));
}

TEST_F(Loop, StopEndsTheThreadAndLaterMessagesAreNotRun) {
    auto [tx, rx] = make_channel<DbCommand>();
    tx.send(Stop{});
    tx.send(AddWorker{"Jan", "Kowalski", "", ""});
    fake::LogCapture log;
    run_db_worker(std::move(rx), DbWorkerConfig{db_path, poster, sink, clock});
    EXPECT_TRUE(log.contains("[INFO] DB worker stopping"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 0);
    // The receiver is gone with the thread: sending fails.
    EXPECT_FALSE(tx.send(Stop{}));
}

TEST_F(Loop, AFailedPostEndsTheThreadWithoutWaiting) {
    auto [tx, rx] = make_channel<DbCommand>();
    poster->refuse = true;
    fake::LogCapture log;
    // The sender stays alive: the loop must end on the failed post, not on the inbox.
    run_db_worker(std::move(rx), DbWorkerConfig{db_path, poster, sink, clock});
    EXPECT_FALSE(tx.send(Stop{}));
    EXPECT_TRUE(log.lines().empty());
}

// The thread stays up without a database: the user is told how to put a backup in its
// place, the program's own requests go to the log, the user's are refused, Stop ends it.
TEST_F(Loop, ADatabaseThatCannotBeOpenedIsToldToTheUserOnceWithTheWayBack) {
    std::filesystem::create_directories(db_path);  // a folder where the file should be
    auto [tx, rx] = make_channel<DbCommand>();
    tx.send(SetNameOrder{1});
    tx.send(RefreshDatabaseCounts{});
    tx.send(AddWorker{"Jan", "Kowalski", "", ""});
    tx.send(Stop{});
    fake::LogCapture log;
    run_db_worker(std::move(rx), DbWorkerConfig{db_path, poster, sink, clock});
    poster->run_all();
    ASSERT_EQ(sink->calls.size(), 2u);
    const std::string opening = "show_error:Nie można otworzyć bazy danych " + db_path.string();
    ASSERT_EQ(sink->calls[0].rfind(opening, 0), 0u) << sink->calls[0];
    const std::string backups = (db_path.parent_path() / "Backups").string();
    EXPECT_EQ(sink->calls[0].substr(sink->calls[0].find(". Program działa")),
              ". Program działa bez bazy danych. Aby ją odzyskać, wybierz „Przywróć "
              "zarchiwizowaną bazę” w Ustawieniach (karta System) i wskaż kopię zapasową z "
              "folderu " +
                  backups +
                  " albo zaimportuj bazę danych („Import bazy danych”). Nieczytelny plik "
                  "zostanie zachowany obok pod nazwą zud.db.damaged-<data i godzina>.");
    EXPECT_EQ(sink->calls[1].rfind("show_error:Baza danych nie jest otwarta. ", 0), 0u)
        << sink->calls[1];
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].rfind("[ERROR] Błąd otwarcia bazy danych zud.db: ", 0), 0u);
    EXPECT_TRUE(log.contains(
        "[WARN] Pominięto polecenie RefreshDatabaseCounts: baza danych nie jest otwarta"));
    EXPECT_TRUE(log.contains("[INFO] DB worker stopping"));
    EXPECT_TRUE(std::filesystem::is_directory(db_path));
    EXPECT_FALSE(tx.send(Stop{}));
}

TEST_F(Loop, AFileWhoseMendFindsNoRoomIsLeftAsFoundAndTold) {
    // A tag's owner stored as a text, on a disk without room for the copy its mend needs:
    // the file stays as found, and the user is told of the disk, without being told to put
    // a sound file aside.
    create_current_schema(db_path);
    sql("INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 'Anna'); INSERT INTO events "
        "(card_id, occurred_at, event_type, event_marker, event_source) VALUES (1, "
        "'2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB')");
    const std::string before = test::read_file(db_path);
    auto [tx, rx] = make_channel<DbCommand>();
    tx.send(Stop{});
    fake::LogCapture log;
    fake::FailingFileLayer full_disk(fake::FailingFileLayer::Step::Create);
    ScopedFileLayer scope(full_disk);
    run_db_worker(std::move(rx), DbWorkerConfig{db_path, poster, sink, clock});
    poster->run_all();
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].rfind("show_error:Nie można otworzyć bazy danych " + db_path.string() +
                                       ": brak miejsca na dysku. Naprawa bazy danych wymaga "
                                       "wolnego miejsca na dysku: około ",
                                   0),
              0u)
        << sink->calls[0];
    EXPECT_NE(sink->calls[0].find("Zwolnij miejsce na dysku i uruchom program ponownie. Plik bazy "
                                  "danych i pliki obok niego pozostały bez zmian. Program działa "
                                  "bez bazy danych."),
              std::string::npos)
        << sink->calls[0];
    EXPECT_EQ(sink->calls[0].find("Przywróć zarchiwizowaną bazę"), std::string::npos);
    EXPECT_EQ(test::read_file(db_path), before);
    EXPECT_FALSE(tx.send(Stop{}));
}

// A value the lists cannot read (an edit in an SQLite browser) is cleared in its row after
// a copy that keeps it (a tag's number and an event's time or type are kept as their text):
// the row, its tags and its events stay, and the user is told, as information, which rows
// were mended and where the values are.
TEST_F(Loop, ValuesOfAWrongStorageTypeAreClearedInTheirRowsAfterACopy) {
    struct Case {
        const char* change;
        const char* after;  // the mended value, as quote() gives it
        const char* told;   // the notice's item
        bool new_tag;       // the event's tag is one made for it
    } cases[] = {
        {"UPDATE workers SET first_name = CAST('Jan' AS BLOB) WHERE id = 1",
         "SELECT quote(first_name) FROM workers WHERE id = 1", "pracownicy — imię: Kowalski",
         false},
        {"UPDATE workers SET first_name = x'00', last_name = 'Nowak' WHERE id = 1",
         "SELECT quote(first_name) FROM workers WHERE id = 1", "pracownicy — imię: (2) Nowak",
         false},
        // A tag number stays a usable number, so that its events keep their tag.
        {"UPDATE cards SET token = CAST('AA' AS BLOB) WHERE id = 1",
         "SELECT quote(token) FROM cards WHERE id = 1",
         "znaczniki RFID — numer (zapisany tekstem zapisanej wartości, bajty szesnastkowo): 4141 "
         "(Jan Kowalski)",
         false},
        {"UPDATE cards SET worker_id = 'Anna' WHERE id = 2",
         "SELECT quote(worker_id) FROM cards WHERE id = 2", "znaczniki RFID — pracownik: BB",
         false},
        // An event's time stays what tells it from another event's.
        {"UPDATE events SET occurred_at = x'0A0A0A0A01' WHERE id = 1",
         "SELECT quote(occurred_at) FROM events WHERE id = 1",
         "zdarzenia — czas (zapisany tekstem zapisanej wartości, bajty szesnastkowo): "
         "0A0A0A0A01 RFID, znacznik BB",
         false},
        {"UPDATE events SET card_id = 1.5 WHERE id = 2",
         "SELECT quote(card_id) || ' ' || (SELECT token || ' ' || quote(worker_id) FROM cards c "
         "WHERE c.id = events.card_id) FROM events WHERE id = 2",
         "zdarzenia — znacznik (zdarzenie ma znacznik o numerze z zapisanej wartości, bez "
         "pracownika): 2025-03-10T16:00:00Z RFID, znacznik 1.5",
         true},
        {"UPDATE events SET card_id = 'BB' WHERE id = 3",
         "SELECT quote(card_id) FROM events WHERE id = 3",
         "zdarzenia — znacznik (zdarzenie ma znacznik o numerze z zapisanej wartości, bez "
         "pracownika): 2025-03-11T08:00:00Z RFID, znacznik BB",
         false},
        {"UPDATE events SET event_marker = x'00' WHERE id = 3",
         "SELECT quote(event_marker) FROM events WHERE id = 3",
         "zdarzenia — rodzaj: 2025-03-11T08:00:00Z RFID, znacznik BB", false},
    };
    const char* mended[] = {"''",           "' (2)'",     "'4141'", "NULL",
                            "'0A0A0A0A01'", "3 1.5 NULL", "2",      "NULL"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.change);
        std::filesystem::remove(db_path);
        for (const auto& p : safety_copies()) {
            std::filesystem::remove(p);
        }
        create_current_schema(db_path);
        sql(R"sql(
INSERT INTO workers (id, first_name, last_name, position, department) VALUES
  (1, 'Jan', 'Kowalski', '', ''), (2, '', 'Nowak', '', '');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', 2);
INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 2, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'),
  (2, 2, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB'),
  (3, 2, '2025-03-11T08:00:00Z', 'RFID', 'Start', 'USB');
)sql");
        sql(c.change);
        DbWorker w(DbWorkerConfig{db_path, poster, sink, clock});
        sink->calls.clear();
        ASSERT_TRUE(w.start());
        poster->run_all();
        // Every row stays, and the lists read them all. An event whose tag cannot be read
        // keeps one: the tag of the number stored, made without an owner where none has it
        // (an event without a tag is one the clean-ups of events remove).
        EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 2);
        EXPECT_EQ(count("SELECT COUNT(*) FROM cards"), c.new_tag ? 3 : 2);
        EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 3);
        EXPECT_EQ(sink->lists.events->size(), 3u);
        EXPECT_EQ(text(c.after), mended[i]);
        auto copies = safety_copies();
        ASSERT_EQ(copies.size(), 1u);
        const std::string notice =
            "show_notice:Wyczyszczono w bazie danych wartości "
            "nieprawidłowego typu, których program nie może odczytać; "
            "wiersze i to, co do nich należy, zostały (wartości są w "
            "kopii " +
            copies[0].string() + "): " + c.told + ".";
        EXPECT_NE(std::find(sink->calls.begin(), sink->calls.end(), notice), sink->calls.end())
            << notice << "\n"
            << ::testing::PrintToString(sink->calls);
        for (const auto& call : sink->calls) {
            EXPECT_FALSE(call.starts_with("show_error:")) << call;
        }
        // The copy holds the value as it was.
        SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
        EXPECT_NE(copy.execAndGet(c.after).getString(), mended[i]);
        // The next start finds nothing to mend.
        clock->at += std::chrono::seconds(1);
        EXPECT_TRUE(open_database(db_path, *clock).notices.empty());
        EXPECT_EQ(safety_copies().size(), 1u);
    }
}

class Served : public ServedFixture {
protected:
    void SetUp() override {
        create_current_schema(db_path);
        sql(R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski'), (2, 'Voze', ''),
  (3, 'Anna', 'Nowak');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', 3), (3, 'VV', 2);
INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, '2025-03-10T08:00:30Z', 'RFID', 'Start', 'USB'),
  (2, 1, '2025-03-10T16:00:10Z', 'RFID', 'Stop', 'USB'),
  (3, 2, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'),
  (4, 1, '2025-03-11T08:00:00Z', 'RFID', 'Start', 'USB');
)sql");
        worker = start_worker();
    }
};

TEST_F(Served, NameOrderChangesNamesAndTagMap) {
    run(SetNameOrder{1});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_first_worker_name:Kowalski Jan"});
    EXPECT_EQ(sink->lists.names, (std::vector<std::string>{"Kowalski Jan", "Voze", "Nowak Anna"}));
    EXPECT_EQ(sink->lists.name_ids, (std::vector<std::int64_t>{1, 2, 3}));
    run(GetTagsForWorker{"Jan Kowalski", {}});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_worker_tags:"});
    run(GetTagsForWorker{"Kowalski Jan", {}});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_worker_tags:AA"});
    run(GetTagsForWorker{"Voze", {}});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_worker_tags:VV"});
}

TEST_F(Served, ReportRowSelectsItsEvent) {
    struct Case {
        const char* worker;
        const char* start;
        const char* end;
        int order;
        const char* expected;  // nullptr: nothing posted
    } cases[] = {
        {"Jan Kowalski", "2025-03-10 08:00", "2025-03-10 16:00", 0, "1"},
        {" Jan Kowalski ", "2025-03-10 09:00", "2025-03-10 16:00", 0, "2"},
        {"Jan Kowalski", "2025-03-12 08:00", "2025-03-12 16:00", 0, nullptr},
        {"Anna Nowak", "2025-03-10 08:00", "", 0, "3"},
        {"Nowak Anna", "2025-03-10 08:00", "", 1, "3"},
        {"Jan Kowalski", "2025-03-1ą08:00", "2025-03-10T16:00", 0, "2"},  // no start key
    };
    for (const auto& c : cases) {
        run(SetNameOrder{c.order});
        run(SyncEventSelectionFromReport{c.worker, c.start, c.end});
        auto results = sink->results();
        if (c.expected) {
            EXPECT_EQ(results, std::vector<std::string>{std::string("select_event_from_report:") +
                                                        c.expected})
                << c.worker << " " << c.start;
        } else {
            EXPECT_TRUE(results.empty()) << c.start;
        }
    }
}

// The lists are read again only when the file changed: by this connection (a command)
// or by another one (another process). Unchanged, the same lists are posted again.
TEST_F(Served, ListsAreReadAgainOnlyAfterAChange) {
    const auto workers = worker->lists().workers;
    const auto tags = worker->lists().tags;
    const auto events = worker->lists().events;
    struct Step {
        const char* what;
        std::function<void()> act;
        bool reread;
    };
    const Step steps[] = {
        {"a refresh", [&] { run(GenerateEventTable{}); }, false},
        {"a command that changes nothing", [&] { run(DeleteTag{"unknown"}); }, false},
        {"the name order", [&] { run(SetNameOrder{1}); }, false},
        {"another process",
         [&] {
             sql("INSERT INTO events (card_id, occurred_at, event_type, event_marker, "
                 "event_source) VALUES (2, '2025-03-12T08:00:00Z', 'RFID', 'Start', 'USB')");
             run(GenerateEventTable{});
         },
         true},
    };
    for (const auto& step : steps) {
        const auto before = worker->lists().events;
        step.act();
        EXPECT_EQ(worker->lists().events != before, step.reread) << step.what;
        // What was posted is what the thread holds.
        EXPECT_EQ(sink->lists.events, worker->lists().events) << step.what;
    }
    EXPECT_EQ(worker->lists().events->size(), events->size() + 1);
    EXPECT_NE(worker->lists().workers, workers);
    EXPECT_NE(worker->lists().tags, tags);
    // The name order re-derives the names without reading the lists again.
    EXPECT_EQ(sink->lists.names, (std::vector<std::string>{"Kowalski Jan", "Voze", "Nowak Anna"}));
    // A command that changed a row: read again.
    const auto before = worker->lists().events;
    run(DeleteEvent{4});
    EXPECT_NE(worker->lists().events, before);
    ASSERT_EQ(worker->lists().events->size(), events->size() + 1);
    EXPECT_EQ(worker->lists().events->at(1).id(), 4);
    EXPECT_EQ(worker->lists().events->at(1).event_source(), "DELETED");
}

// Notes the changes posted instead of whole lists, and checks each against the list
// posted before it.
class ChangeSink : public RecordingSink {
public:
    void apply_event_change(const DbLists& l, const EventChange& change) override {
        calls.push_back("apply_event_change");
        EXPECT_EQ(change.before, lists.events) << "a change of another list than the one held";
        auto merged = change.before->merged(change.removed, change.added);
        ASSERT_TRUE(merged);
        EXPECT_EQ(*merged, *l.events) << "the change does not give the posted list";
        lists = l;
    }
};

// A command that changes a few events reaches the lists by a merge of the rows it
// changed; the merged lists equal a full read, list by list. What cannot be merged
// is read whole.
TEST_F(DbFixture, MergedListsEqualAFullReadAfterEveryKindOfCommand) {
    create_current_schema(db_path);
    sql(R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski'), (2, 'Anna', 'Nowak');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', 2), (3, 'CC', NULL);
INSERT INTO devices (id, mac, model_number, connection) VALUES (1, 'aa:bb:cc:dd:ee:ff', 716, 2);
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, 1, '2025-03-10T08:00:30Z', 'RFID', 'Start', 'USB'),
  (2, 1, 1, '2025-03-10T16:00:10Z', 'RFID', 'Stop', 'USB'),
  (3, 2, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'),
  (4, 2, 1, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB'),
  (5, NULL, 1, '2025-03-10T06:00:00Z', 'PowerON', NULL, 'USB');
)sql");
    auto changes = std::make_shared<ChangeSink>();
    DbWorker w(DbWorkerConfig{db_path, poster, changes, clock, nullptr,
                              [](DbWorker&, const std::string&) { return Status{}; }});
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(w.refresh_and_post());
    poster->run_all();
    auto last_id = [&] { return count("SELECT MAX(id) FROM events"); };
    using K = terminals::EventKind;
    using S = terminals::EventType;
    auto download = [](std::vector<DownloadedEvent> events) {
        RegisterEvents batch;
        batch.model = 716;
        batch.terminal_name = "aa:bb:cc:dd:ee:ff";
        batch.events = std::move(events);
        return batch;
    };
    enum class Reach { Change, Unchanged, FullRead };
    struct Step {
        const char* what;
        std::function<DbCommand()> command;
        Reach reach;  // a change posted, the same lists posted again, or a full read
    };
    const Reach change = Reach::Change;
    const Step steps[] = {
        {"a hand-added event",
         [] {
             return DbCommand{AddEvent{"Stop", "", "AA", "RFID", "2025-03-11T15:00:00Z", 1}};
         },
         change},
        {"a hand-added event of the same time as another",
         [] {
             return DbCommand{AddEvent{"Break", "", "BB", "RFID", "2025-03-10T08:00:00Z", 2}};
         },
         change},
        {"an added event refused (unknown tag)",
         [] {
             return DbCommand{AddEvent{"Stop", "", "ZZ", "RFID", "2025-03-11T15:00:00Z", 1}};
         },
         Reach::Unchanged},
        {"a downloaded event corrected",
         [] {
             return DbCommand{EditEvent{1, "", "AA", "RFID", "2025-03-10T07:55:00Z", "Start", 1}};
         },
         change},
        {"a hand-added event edited to another time",
         [&] {
             return DbCommand{
                 EditEvent{last_id() - 2, "", "BB", "RFID", "2025-03-12T09:00:00Z", "Remote", 2}};
         },
         change},
        {"a hand-added event edited in place",
         [&] {
             return DbCommand{
                 EditEvent{last_id() - 2, "", "BB", "RFID", "2025-03-12T09:00:00Z", "Break", 2}};
         },
         change},
        {"a downloaded event deleted", [] { return DbCommand{DeleteEvent{2}}; }, change},
        {"a deleted event restored", [] { return DbCommand{DeleteEvent{2}}; }, change},
        {"a correction deleted (its original restored)",
         [&] { return DbCommand{DeleteEvent{last_id()}}; }, change},
        {"a hand-added event deleted", [&] { return DbCommand{DeleteEvent{last_id() - 1}}; },
         change},
        {"a deletion that fails", [] { return DbCommand{DeleteEvent{999}}; }, Reach::Unchanged},
        {"a download with a new tag",
         [&] {
             return DbCommand{download({{"2025-03-13T08:00:00Z", K::Start, S::Rfid, "AA"},
                                        {"2025-03-13T08:01:00Z", K::Start, S::Rfid, "DD"},
                                        {"2025-03-13T16:00:00Z", K::Stop, S::Rfid, "AA"}})};
         },
         change},
        {"a download of events already stored",
         [&] {
             return DbCommand{download({{"2025-03-13T08:00:00Z", K::Start, S::Rfid, "AA"}})};
         },
         Reach::Unchanged},
        {"another process wrote first",
         [&] {
             sql("UPDATE cards SET worker_id = 2 WHERE id = 3");
             return DbCommand{AddEvent{"Stop", "", "CC", "RFID", "2025-03-14T15:00:00Z", 2}};
         },
         Reach::FullRead},
        {"a worker deleted with his events",
         [] {
             return DbCommand{DeleteWorker{"", "", "", "", 2}};
         },
         Reach::FullRead},
    };
    for (const Step& step : steps) {
        const auto before = w.lists().events;
        changes->calls.clear();
        w.serve(step.command());
        ASSERT_TRUE(w.refresh_and_post());
        poster->run_all();
        const bool merged = std::find(changes->calls.begin(), changes->calls.end(),
                                      "apply_event_change") != changes->calls.end();
        EXPECT_EQ(merged, step.reach == Reach::Change) << step.what;
        EXPECT_EQ(w.lists().events == before, step.reach == Reach::Unchanged) << step.what;
        // What was posted is what the thread holds; both equal a full read.
        EXPECT_EQ(changes->lists.events, w.lists().events) << step.what;
        SQLite::Database fresh(db_path.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(w.lists().events->to_vector(), read_all_events(fresh)) << step.what;
        EXPECT_EQ(*w.lists().tags, read_tags(fresh)) << step.what;
        EXPECT_EQ(*w.lists().workers, read_workers(fresh)) << step.what;
    }
}

TEST_F(Served, MessagesOfOtherModulesGoToTheirHandlerOrAreRefusedClearly) {
    fake::LogCapture log;
    run(ExportDb{"/tmp/x.db"});
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę: Operacja "
        "niedostępna"));

    // With a handler for them: it runs on the thread's connection and may post.
    std::vector<std::string> served;
    auto other = std::make_unique<DbWorker>(DbWorkerConfig{
        db_path, poster, sink, clock, [&](DbCommand& c, DbWorker& w) {
            if (!std::holds_alternative<CreateBackup>(c)) {
                return false;
            }
            served.push_back(std::get<CreateBackup>(c).reason + " " +
                             w.connection().execAndGet("SELECT COUNT(*) FROM workers").getString());
            w.post_to_ui([](DbUiSink& s) { s.file_format_error(); });
            return true;
        }});
    ASSERT_TRUE(other->start());
    poster->run_all();
    sink->calls.clear();
    log.clear();
    other->serve(CreateBackup{"start"});
    other->serve(ImportWorkers{"/tmp/x.csv"});
    poster->run_all();
    EXPECT_EQ(served, std::vector<std::string>{"start 3"});
    EXPECT_EQ(sink->calls, std::vector<std::string>{"file_format_error"});
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę: Operacja "
        "niedostępna"));
    run(GenerateEventTable{});
    EXPECT_EQ(sink->calls.size(), 2u);  // the handler's post and the loop's
    EXPECT_EQ(command_name(DbCommand{MergeUsbOtaIdentity{}}), std::string("MergeUsbOtaIdentity"));
}

// A fault no handler gets past (an exception that is no std::exception escaping a command)
// ends the thread while the program runs: the window is told first, then the download and
// the event added by hand queued behind it get their answers (the download's dialog ends
// with its failure, the events staying in the terminal; the add-event dialog hears the
// event was not stored), and every later send fails.
TEST_F(Loop, AThreadEndedByAFaultTellsTheWindowAndAnswersWhatWaitsForIt) {
    auto [tx, rx] = make_channel<DbCommand>();
    tx.send(AddWorker{"Jan", "Kowalski", "", ""});
    tx.send(ExportDb{"/tmp/nie-ma.db"});
    AddEvent added{"Start", "Jan Kowalski", "", "RFID", "2025-03-11T08:00:00Z", 1};
    added.request = 7;
    tx.send(added);
    tx.send(RegisterEvents{715,
                           {DownloadedEvent{"2025-03-11T09:00:00Z", terminals::EventKind::Na,
                                            terminals::EventType::Rfid, "AA00000001"}},
                           "aa:bb:cc:00:00:01"});
    tx.send(InsertMac{716, 2, "aa:bb:cc:00:00:09"});
    // The changes whose dialogs wait for their answers by number.
    AddWorker worker{"Ola", "Nowak", "", ""};
    worker.request = 8;
    tx.send(worker);
    EditWorker edited{"Jan", "Kowalski", "", "", "Jan", "Kowal", "", "", std::nullopt};
    edited.request = 9;
    tx.send(edited);
    AddTag tag{std::nullopt, "AA00000002", std::nullopt};
    tag.request = 10;
    tx.send(tag);
    EditEvent event;
    event.event_id = 1;
    event.request = 11;
    tx.send(event);
    fake::LogCapture log;
    DbWorkerConfig config{db_path, poster, sink, clock};
    config.other_commands = [](DbCommand& command, DbWorker&) -> bool {
        if (std::holds_alternative<ExportDb>(command)) {
            throw 42;  // no std::exception: nothing on the way catches it
        }
        return false;
    };
    run_db_worker(std::move(rx), std::move(config));
    EXPECT_FALSE(tx.send(AddWorker{"Ola", "Nowa", "", ""})) << "the inbox is gone";
    poster->run_all();
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 1) << "what came before was served";
    const auto results = without_lists(sink->calls);
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[results.size() - 2], "database_gone");
    EXPECT_EQ(results.back(), "apply_events_register_failed:" + download_gone_text());
    EXPECT_EQ(sink->add_answers, std::vector<bool>{false});
    EXPECT_EQ(sink->add_requests, std::vector<std::uint64_t>{7});
    EXPECT_EQ(sink->change_answers,
              (std::vector<std::string>{"8:refused", "9:refused", "10:refused", "11:refused"}));
    EXPECT_TRUE(
        log.contains("[CRITICAL] Wątek bazy danych zakończył pracę z powodu nieznanego błędu"));
    EXPECT_TRUE(
        log.contains("[ERROR] Pominięto polecenie InsertMac: wątek bazy danych zakończył pracę"));
    EXPECT_EQ(log.count_containing("kanał poleceń zamknięty"), 0u);
}

// Throws what no handler catches at the first post made once `fault_when` holds: a fault
// on the thread's way out of a change it has just written.
class FaultingPoster : public fake::RecordingPoster {
public:
    bool post(std::function<void()> task) override {
        if (fault_when && fault_when()) {
            fault_when = nullptr;
            throw 42;
        }
        return fake::RecordingPoster::post(std::move(task));
    }
    std::function<bool()> fault_when;  // asked on the thread, before each post
};

// A fault that ends the thread while it serves a change a dialog waits for answers that
// dialog as not stored (the dialog keeps what was typed; the window says the database is
// gone), and the change queued behind it too.
TEST_F(Loop, AChangeBeingServedWhenAFaultEndsTheThreadIsAnswered) {
    {
        DbWorker w(DbWorkerConfig{db_path, poster, sink, clock});
        ASSERT_TRUE(w.start());
        w.serve(AddWorker{"Jan", "Kowalski", "", ""});
    }
    const struct {
        const char* what;
        DbCommand change;
        const char* written;  // counts 1 once the change is in the file
    } cases[] = {
        {"an employee added", AddWorker{"Ola", "Nowak", "", ""},
         "SELECT COUNT(*) FROM workers WHERE last_name = 'Nowak'"},
        {"an employee edited",
         EditWorker{"Jan", "Kowalski", "", "", "Jan", "Kowal", "", "", std::nullopt},
         "SELECT COUNT(*) FROM workers WHERE last_name = 'Kowal'"},
        {"a tag added", AddTag{std::nullopt, "AA00000003", std::nullopt},
         "SELECT COUNT(*) FROM cards WHERE token = 'AA00000003'"},
    };
    std::uint64_t request = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto faulting = std::make_shared<FaultingPoster>();
        faulting->fault_when = [&] { return count(c.written) == 1; };
        sink->calls.clear();
        sink->change_answers.clear();
        auto [tx, rx] = make_channel<DbCommand>();
        DbCommand change = c.change;
        std::visit(
            [&](auto& m) {
                if constexpr (requires { m.request; })
                    m.request = request;
            },
            change);
        tx.send(change);
        AddWorker behind{"Ewa", "Zawada", "", ""};
        behind.request = request + 1;
        tx.send(behind);
        run_db_worker(std::move(rx), DbWorkerConfig{db_path, faulting, sink, clock});
        faulting->run_all();
        EXPECT_FALSE(faulting->fault_when) << "the fault came";
        EXPECT_FALSE(tx.send(AddWorker{"Ola", "Nowa", "", ""})) << "the inbox is gone";
        EXPECT_EQ(std::count(sink->calls.begin(), sink->calls.end(), "database_gone"), 1);
        EXPECT_EQ(sink->change_answers,
                  (std::vector<std::string>{std::to_string(request) + ":refused",
                                            std::to_string(request + 1) + ":refused"}));
        EXPECT_EQ(count("SELECT COUNT(*) FROM workers WHERE last_name = 'Zawada'"), 0);
        request += 2;
    }
}

// Notes, under a lock, the worker added and the refresh that follows it (after
// which the thread waits on its inbox again).
class WaitingSink : public RecordingSink {
public:
    ~WaitingSink() override {
        if (on_destroy) {
            on_destroy();
        }
    }
    void apply_lists(const DbLists&) override {
        std::lock_guard lock(mutex);
        refreshed_after_add = added;
        done.notify_all();
    }
    void apply_device_list(const std::vector<DeviceRow>&) override {}
    void show_added_worker(std::int64_t, const std::string& n) override {
        std::lock_guard lock(mutex);
        added = n;
    }
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::string> added;
    std::optional<std::string> refreshed_after_add;
    std::function<void()> on_destroy;
};

TEST_F(Loop, SpawnedThreadServesMessages) {
    std::promise<void> released;
    auto waiting = std::make_shared<WaitingSink>();
    waiting->on_destroy = [&released] { released.set_value(); };
    auto tx = spawn_db_worker(db_path, std::make_shared<fake::ImmediatePoster>(), waiting);
    ASSERT_TRUE(tx.send(AddWorker{"Jan", "Kowalski", "", ""}));
    std::unique_lock lock(waiting->mutex);
    ASSERT_TRUE(waiting->done.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return waiting->refreshed_after_add.has_value(); }));
    EXPECT_EQ(*waiting->added, "Jan Kowalski");
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 1);
    lock.unlock();

    // Closing the inbox ends the thread: it lets go of the sink when it is done, so the
    // folder of the database can go away after it.
    waiting.reset();
    tx = Sender<DbCommand>();
    ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
}  // namespace zud::db::testing
