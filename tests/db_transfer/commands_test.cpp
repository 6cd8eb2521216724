// The transfer messages served on the database thread, with what they post.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "db/fake/quiet_ui.h"
#include "db/lists.h"
#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/transfer/replace_unopened.h"
#include "db/transfer/workers_csv.h"
#include "db/ui_sink.h"
#include "db/worker.h"
#include "db_transfer/transfer_fixture.h"
#include "platform/fake/failing_file_layer.h"
#include "support/blocked_disk.h"
#include "support/found_database.h"

namespace zud::db::transfer::testing {
namespace {

// Records the transfer results; every other task only counts.
class TransferSink : public fake::QuietDbSink {
public:
    void apply_lists(const DbLists& l) override {
        lists = l;
        ++lists_posted;
    }
    void apply_device_list(const std::vector<DeviceRow>& rows) override { devices = rows; }
    void show_error(const std::string& text) override { calls.push_back("show_error:" + text); }
    void show_notice(const std::string& text) override { calls.push_back("show_notice:" + text); }

    void db_import_failed(const std::string& text) override {
        calls.push_back("db_import_failed:" + text);
    }
    void db_import_done(std::uint32_t w, std::uint32_t t, std::uint32_t e) override {
        calls.push_back("db_import_done:" + std::to_string(w) + "|" + std::to_string(t) + "|" +
                        std::to_string(e));
    }
    void workers_import_summary(const std::string& warning, std::uint32_t wa, std::uint32_t ta,
                                std::uint32_t wr, std::uint32_t ws, std::uint32_t tr,
                                std::uint32_t ts, const std::string& skipped) override {
        calls.push_back("workers_import_summary:" + warning + "|" + std::to_string(wa) + "|" +
                        std::to_string(ta) + "|" + std::to_string(wr) + "|" + std::to_string(ws) +
                        "|" + std::to_string(tr) + "|" + std::to_string(ts) + "|" + skipped);
    }
    void file_format_error() override { calls.push_back("file_format_error"); }
    void automatic_backup_written() override { calls.push_back("automatic_backup_written"); }
    void file_written(const std::string& path) override { calls.push_back("file_written:" + path); }

    std::vector<std::string> calls;
    int lists_posted = 0;
    DbLists lists;
    std::vector<DeviceRow> devices;
};

class CommandsTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        live.reset();
        worker = std::make_unique<DbWorker>(DbWorkerConfig{live_path, poster, sink,
                                                           std::make_shared<fake::FakeClock>(clock),
                                                           transfer_commands()});
        ASSERT_TRUE(worker->start());
        poster->run_all();
    }
    void TearDown() override { worker.reset(); }

    std::vector<std::string> serve(DbCommand command) {
        sink->calls.clear();
        worker->serve(std::move(command));
        poster->run_all();
        return sink->calls;
    }

    std::shared_ptr<fake::RecordingPoster> poster = std::make_shared<fake::RecordingPoster>();
    std::shared_ptr<TransferSink> sink = std::make_shared<TransferSink>();
    std::unique_ptr<DbWorker> worker;
};

TEST_F(CommandsTest, ImportPostsTheCountsOfTheReloadedLists) {
    const fs::path source = *paths.desktop / "inna.db";
    {
        auto opened = open_database(source, clock);
        seed(*opened.db, 3, 30);
    }
    EXPECT_EQ(serve(ImportDb{true, source.string()}),
              std::vector<std::string>{"db_import_done:3|3|30"});
    EXPECT_EQ(sink->lists.workers->size(), 3u);
    ASSERT_EQ(sink->devices.size(), 1u);
    EXPECT_EQ(sink->devices[0].alias, "Wejście");
}

// "Import bazy danych" with "Zachowaj aktualne dane urządzeń" over a live database that
// holds the file's terminals with other models: each keeps the live name, authorisation and
// link, and the live model only where the file's events under it fit it; every event of the
// file stays. The terminal detected afterwards with the live model keeps them too.
TEST_F(CommandsTest, KeptTerminalsNeverTakeAModelTheFilesEventsDoNotFit) {
    // The thread's clock, moved on before the second import (each archives the live file
    // under the time).
    auto now = std::make_shared<fake::FakeClock>(clock);
    worker = std::make_unique<DbWorker>(
        DbWorkerConfig{live_path, poster, sink, now, transfer_commands()});
    ASSERT_TRUE(worker->start());
    poster->run_all();
    const fs::path source = *paths.desktop / "inna.db";
    {
        auto opened = open_database(source, clock);
        seed(*opened.db, 3, 30);
        opened.db->exec(
            "UPDATE devices SET alias = 'Z pliku', server_auth = 'inna', connection = 1;"
            "INSERT INTO devices (mac, alias, model_number) VALUES ('AA:BB:CC:DD:EE:09', 'Brama', "
            "715)");
    }
    {
        SQLite::Database db(live_path.string(), SQLite::OPEN_READWRITE);
        db.exec(
            "UPDATE devices SET model_number = 715;"
            "INSERT INTO devices (mac, alias, model_number, connection) VALUES "
            "('AA:BB:CC:DD:EE:09', 'Brama nowa', 716, 3)");
    }
    auto terminals = [&] {
        SQLite::Database db(live_path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db,
                            "SELECT mac || '|' || COALESCE(alias, 'NULL') || '|' || "
                            "COALESCE(server_auth, 'NULL') || '|' || COALESCE(model_number, "
                            "'NULL') || '|' || COALESCE(connection, 'NULL') || '|' || (SELECT "
                            "COUNT(*) FROM events e WHERE e.device_id = devices.id) FROM devices "
                            "ORDER BY mac");
        std::vector<std::string> rows;
        while (q.executeStep()) {
            rows.push_back(q.getColumn(0).getString());
        }
        return rows;
    };
    EXPECT_EQ(serve(ImportDb{true, source.string()}),
              std::vector<std::string>{"db_import_done:3|3|30"});
    EXPECT_EQ(terminals(),
              (std::vector<std::string>{"AA:BB:CC:DD:EE:01|Wejście|sekret-rejestratora|716|3|30",
                                        "AA:BB:CC:DD:EE:09|Brama nowa|NULL|716|3|0"}));
    EXPECT_EQ(sink->lists.events->size(), 30u);

    const auto told = serve(InsertMac{715, 3, "AA:BB:CC:DD:EE:01"});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(
        told[0].starts_with("show_notice:Rejestrator AA:BB:CC:DD:EE:01 („Wejście”) "
                            "zgłasza model K715"))
        << told[0];
    worker->refresh_and_post();
    poster->run_all();
    EXPECT_EQ(terminals(),
              (std::vector<std::string>{"AA:BB:CC:DD:EE:01|Wejście|sekret-rejestratora|715|3|0",
                                        "AA:BB:CC:DD:EE:01 (2)|Wejście|NULL|716|NULL|30",
                                        "AA:BB:CC:DD:EE:09|Brama nowa|NULL|716|3|0"}));
    EXPECT_EQ(sink->lists.events->size(), 30u);

    // A copy of the database holding the row kept apart is taken back whole.
    const fs::path copy = *paths.desktop / "kopia.db";
    EXPECT_EQ(serve(ExportDb{copy.string()}),
              std::vector<std::string>{"file_written:" + copy.string()});
    const auto before = terminals();
    now->at += std::chrono::minutes(1);
    EXPECT_EQ(serve(ImportDb{true, copy.string()}),
              std::vector<std::string>{"db_import_done:3|3|30"});
    EXPECT_EQ(terminals(), before);
}

// The same import where the file's events name a terminal the file does not hold (its row
// gone, the ids of its events left): a live terminal the file lacks is added under an id
// none of them names, so those events name no terminal afterwards, and it has none.
TEST_F(CommandsTest, AKeptTerminalTakesNoEventOfATerminalTheFileLacks) {
    ASSERT_TRUE(worker->start());
    poster->run_all();
    const fs::path source = *paths.desktop / "inna.db";
    {
        auto opened = open_database(source, clock);
        seed(*opened.db, 2, 4);
        opened.db->exec(
            "PRAGMA foreign_keys = OFF;"
            "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 2, '2024-05-01T08:00:00Z', 'RFID', 'Start', 'USB'), (2, "
            "3, '2024-05-01T09:00:00Z', 'RFID', 'Start', 'USB')");
    }
    {
        SQLite::Database db(live_path.string(), SQLite::OPEN_READWRITE);
        db.exec(
            "INSERT INTO devices (mac, alias, model_number, connection) VALUES "
            "('AA:BB:CC:DD:EE:02', 'Brama', 716, 3), ('AA:BB:CC:DD:EE:03', 'Biuro', 716, 3)");
    }
    EXPECT_EQ(serve(ImportDb{true, source.string()}),
              std::vector<std::string>{"db_import_done:2|2|6"});
    SQLite::Database db(live_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db,
                        "SELECT d.mac, (SELECT COUNT(*) FROM events e WHERE e.device_id = d.id) "
                        "FROM devices d ORDER BY d.mac");
    std::vector<std::string> rows;
    while (q.executeStep()) {
        rows.push_back(q.getColumn(0).getString() + "|" + q.getColumn(1).getString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"AA:BB:CC:DD:EE:01|4", "AA:BB:CC:DD:EE:02|0",
                                              "AA:BB:CC:DD:EE:03|0"}));
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM events WHERE device_id NOT IN (SELECT id FROM "
                            "devices)")
                  .getInt(),
              2);
}

// An older layout whose removed event the plan changed before the read's clean-up removed
// it (a marker of a wrong type cleared; its tag is none the file holds): the notice of the
// clean-up names the copy the plan took first, which holds the event as the file held it,
// at the start and at the import alike; no other copy is taken for it.
TEST_F(CommandsTest, AClean_upAfterTheMendsNamesTheCopyOfTheFileAsFound) {
    const std::string file =
        "CREATE TABLE workers (id INTEGER PRIMARY KEY, first_name, last_name, position, "
        "department);"
        "CREATE TABLE cards (id INTEGER PRIMARY KEY, token, worker_id);"
        "CREATE TABLE devices (id INTEGER PRIMARY KEY, mac, model_number);"
        "CREATE TABLE events (id INTEGER PRIMARY KEY, card_id, device_id, occurred_at, "
        "event_type, event_marker, event_source);"
        "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', '');"
        "INSERT INTO cards VALUES (1, '0A0B0C0D0E', 1);"
        "INSERT INTO devices VALUES (1, 'aa:bb:cc:00:00:01', 715);"
        "INSERT INTO events VALUES (1, 1, 1, '2025-03-01T07:00:00Z', 'RFID', 'NA', 'USB'), "
        "(2, 99, 1, '2025-03-01T07:49:15Z', 'RFID', 96447, 'USB');";
    // The copies the notices name as holding removed events, each with the marker of the
    // removed event as it holds it.
    auto named_copies = [](const std::vector<std::string>& told) {
        static const std::regex held(
            "usuniętych zdarzeń: 1; są w kopii ([^ ]*zud_pre_dedup_[0-9_]+(_zachowana)?\\.db)");
        std::vector<std::string> found;
        for (const auto& text : told) {
            for (std::sregex_iterator it(text.begin(), text.end(), held), end; it != end; ++it) {
                SQLite::Database copy((*it)[1].str(), SQLite::OPEN_READONLY);
                found.push_back(
                    copy.execAndGet("SELECT typeof(event_marker) || ' ' || event_marker FROM "
                                    "events WHERE id = 2")
                        .getString());
            }
        }
        return found;
    };
    const std::vector<std::string> as_found{"integer 96447"};

    // The start.
    const fs::path start_folder = *paths.desktop / "start";
    fs::create_directories(start_folder);
    {
        SQLite::Database made((start_folder / "zud.db").string(),
                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        made.exec(file);
    }
    {
        auto started = std::make_shared<TransferSink>();
        DbWorker w(DbWorkerConfig{start_folder / "zud.db", poster, started,
                                  std::make_shared<fake::FakeClock>(clock), transfer_commands()});
        ASSERT_TRUE(w.start());
        poster->run_all();
        EXPECT_EQ(named_copies(started->calls), as_found)
            << ::testing::PrintToString(started->calls);
        EXPECT_EQ(started->lists.events->size(), 1u);
    }
    std::size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(start_folder)) {
        copies += entry.path().filename().string().starts_with("zud_pre_dedup_") ? 1 : 0;
    }
    EXPECT_EQ(copies, 1u);

    // The import.
    const fs::path chosen = *paths.desktop / "stara.db";
    {
        SQLite::Database made(chosen.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        made.exec(file);
    }
    EXPECT_EQ(named_copies(serve(ImportDb{false, chosen.string()})), as_found)
        << ::testing::PrintToString(sink->calls);
    EXPECT_EQ(sink->lists.events->size(), 1u);
}

// An event whose tag is stored as bytes (a value of a wrong type, mended in its row) and whose
// kind its terminal's model never records (removed by the clean-up after the mend): the mend's
// notice no longer says that the rows it mended stayed, at the start and at the import; where
// no clean-up removes the mended event, it still says so.
struct MendedEvent {
    const char* name;
    const char* marker;
    bool removed;
};

class MendsNotice : public CommandsTest, public ::testing::WithParamInterface<MendedEvent> {};

TEST_P(MendsNotice, SaysItsRowsStayedOnlyWhereNoCleanUpRemovedOne) {
    const MendedEvent& c = GetParam();
    std::string file;
    for (const auto& statement : create_schema()) {
        file += statement + ";";
    }
    file +=
        "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski');"
        "INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0B0C0D0E', 1);"
        "INSERT INTO devices (id, mac, alias, model_number) VALUES (1, 'aa:bb:cc:00:00:01', "
        "'Hala', 716);"
        "INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, "
        "event_source) VALUES (1, 1, 1, '2025-03-01T07:00:00Z', 'RFID', 'Start', 'USB'), (2, "
        "x'0A0B', 1, '2025-03-01T15:00:00Z', 'RFID', '" +
        std::string(c.marker) + "', 'USB');";
    const fs::path folder = *paths.desktop / "start";
    const fs::path chosen = *paths.desktop / "stara.db";
    for (const fs::path& path : {folder / "zud.db", chosen}) {
        fs::create_directories(path.parent_path());
        SQLite::Database made(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        made.exec(file);
    }
    auto started = std::make_shared<TransferSink>();
    {
        DbWorker w(DbWorkerConfig{folder / "zud.db", poster, started,
                                  std::make_shared<fake::FakeClock>(clock), transfer_commands()});
        ASSERT_TRUE(w.start());
        poster->run_all();
    }
    const auto imported = serve(ImportDb{false, chosen.string()});
    for (const auto& told : {started->calls, imported}) {
        const std::string all = ::testing::PrintToString(told);
        EXPECT_NE(all.find("wartości nieprawidłowego typu"), std::string::npos) << all;
        EXPECT_EQ(all.find(kRemovedEventsNoticeStart) != std::string::npos, c.removed) << all;
        EXPECT_EQ(all.find(kMendedRowsKept) != std::string::npos, !c.removed) << all;
        EXPECT_EQ(all.find("wartości wyczyszczono w wierszach, a zdarzenia usunięte potem przy "
                           "porządkowaniu bazy wymieniono niżej") != std::string::npos,
                  c.removed)
            << all;
    }
    EXPECT_EQ(started->lists.events->size(), c.removed ? 1u : 2u);
    EXPECT_EQ(sink->lists.events->size(), c.removed ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(TheMendedEvent, MendsNotice,
                         ::testing::Values(MendedEvent{"Removed", "NA", true},
                                           MendedEvent{"Kept", "Stop", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, RefusedImportPostsTheFailureText) {
    EXPECT_EQ(serve(ImportDb{false, live_path.string()}),
              std::vector<std::string>{
                  "db_import_failed:Nie można zaimportować bazy do samej siebie — wybierz inny "
                  "plik."});
}

TEST_F(CommandsTest, WorkersImportPostsSummaryOrFormatError) {
    write_file(
        *paths.desktop / "a.csv",
        "id,firstName,lastName,position,department,rfidTags\n"
        "1,Ewa,Nowa,,,AA00000001-AA00000002\n1,Imię1,Nazwisko1,Stanowisko,Dział,TAG1001\nzly\n");
    EXPECT_EQ(serve(ImportWorkers{(*paths.desktop / "a.csv").string()}),
              std::vector<std::string>{std::string("workers_import_summary:") + kMalformedWarning +
                                       "\nPominięte wiersze pliku: 1 (nr 4)|1|2|2|1|3|1|Pominięte "
                                       "znaczniki:\n„TAG1001” (Imię1 "
                                       "Nazwisko1): to nie jest numer znacznika (10 znaków 0-9 "
                                       "lub A-F, nie same zera)"});
    write_file(*paths.desktop / "b.csv", "id,imie\n1,Jan\n");
    EXPECT_EQ(serve(ImportWorkers{(*paths.desktop / "b.csv").string()}),
              std::vector<std::string>{"file_format_error"});
}

// The lists are read again and posted once after a whole file, in either format.
TEST_F(CommandsTest, WorkersImportPostsTheListsOnceAfterTheFile) {
    write_file(*paths.desktop / "a.txt", "a,b,c\nA,B,T1\nC,D,T2\nE,F,T3\n");
    write_file(*paths.desktop / "b.csv",
               "id,firstName,lastName,position,department,rfidTags\n1,G,H,,,T4\n2,I,J,,,T5\n");
    for (const char* name : {"a.txt", "b.csv"}) {
        SCOPED_TRACE(name);
        const std::size_t workers_before = sink->lists.workers->size();
        sink->lists_posted = 0;
        auto calls = serve(ImportWorkers{(*paths.desktop / name).string()});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].rfind("workers_import_summary:", 0), 0u) << calls[0];
        EXPECT_EQ(sink->lists_posted, 1);
        EXPECT_GT(sink->lists.workers->size(), workers_before);
    }
}

// A workers import reads the employees and tags again but, of the events, only those of
// the tags that changed hands: with none, the events list stays the one held; with one,
// the lists are those a full read gives.
TEST_F(CommandsTest, WorkersImportReadsAgainOnlyTheEventsOfTagsThatChangedHands) {
    const auto held = sink->lists.events;
    ASSERT_EQ(held->size(), 40u);
    const std::string header = "id,firstName,lastName,position,department,rfidTags\n";
    struct Case {
        const char* file;
        const char* text;
        bool same_events;
    };
    const Case cases[] = {
        {"nowi.csv", "1,Ewa,Nowa,,,N1\n", true},
        {"przejety.csv", "1,Olga,Inna,,,TAG1002\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto before = sink->lists.events;
        write_file(*paths.desktop / c.file, header + c.text);
        serve(ImportWorkers{(*paths.desktop / c.file).string()});
        if (c.same_events) {
            EXPECT_EQ(sink->lists.events, before);
        }
        SQLite::Database& db = worker->connection();
        EXPECT_EQ(*sink->lists.events, read_event_list(db));
        EXPECT_EQ(*sink->lists.workers, read_workers(db));
        EXPECT_EQ(*sink->lists.tags, read_tags(db));
        EXPECT_EQ(sink->lists.names, list_names(db, 0).names);
    }
}

// The counts of events by employee the database thread keeps (by tag, given to the tags'
// employees) move with every command that changes events and stay as they are where only
// employees or tags change: after each command of a sequence (and the loop's refresh after
// it) the kept counts and the posted employees' counts are those a full count of the stored
// rows gives, and what the step says; a change of employees alone keeps the events list.
TEST_F(CommandsTest, TheKeptEventCountsOfEmployeesAreAFullCountAfterEveryCommand) {
    worker.reset();
    // Moved on after every step: each import archives the live file under the time.
    auto now = std::make_shared<fake::FakeClock>(clock);
    worker = std::make_unique<DbWorker>(
        DbWorkerConfig{live_path, poster, sink, now, transfer_commands(),
                       [](DbWorker&, const std::string&) -> Status { return {}; }});
    ASSERT_TRUE(worker->start());
    poster->run_all();
    // The seeded file: Imię1-4 (ids 1-4) with TAG1001-1004 (ids 1-4), 40 downloads that
    // name nobody.
    const fs::path other = *paths.desktop / "inna.db";
    {
        auto opened = open_database(other, clock);
        seed(*opened.db, 3, 30);
        opened.db->exec(
            "INSERT INTO events (card_id, worker_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (3, 3, '2024-06-01T08:00:00Z', 'RFID', 'Start', 'APP')");
    }
    const fs::path copy = *paths.desktop / "kopia.db";
    const std::string header = "id,firstName,lastName,position,department,rfidTags\n";
    write_file(*paths.desktop / "nowi.csv", header + "1,Ewa,Nowa,,,AA00000060\n");
    write_file(*paths.desktop / "przejety.csv", header + "1,Olga,Inna,,,AA00000050\n");
    auto event_at = [this](const char* at) {
        SQLite::Statement q(worker->connection(), "SELECT id FROM events WHERE occurred_at = ?1");
        q.bind(1, at);
        return q.executeStep() ? q.getColumn(0).getInt64() : -1;
    };
    using Counts = std::map<std::string, std::int64_t>;  // employee -> his count, none of 0
    struct Step {
        const char* what;
        std::function<DbCommand()> command;
        Counts expected;
        bool same_events = false;  // the events list held before stays
    };
    const Step steps[] = {
        {"another program's events that name an employee on his tag, hers and a tag of "
         "nobody's, one of them of a kind its terminal never records (the read's clean-up "
         "removes it)",
         [this] {
             SQLite::Database writer(live_path.string(), SQLite::OPEN_READWRITE);
             writer.exec(R"sql(
INSERT INTO cards (id, token) VALUES (50, 'AA00000050');
INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (41, 1, 1, NULL, '2024-05-01T08:00:00Z', 'RFID', 'Start', 'APP'),
  (42, 50, 2, NULL, '2024-05-01T09:00:00Z', 'RFID', 'Start', 'APP'),
  (43, 50, 2, NULL, '2024-05-01T17:00:00Z', 'RFID', 'Stop', 'APP'),
  (44, 2, 2, NULL, '2024-05-01T10:00:00Z', 'RFID', 'Start', 'APP'),
  (45, 2, 2, 1, '2024-05-01T11:00:00Z', 'RFID', 'NA', 'USB');
)sql");
             return DbCommand{RefreshDatabaseCounts{}};
         },
         {{"Imię1 Nazwisko1", 1}, {"Imię2 Nazwisko2", 1}}},
        {"new employees with new tags alone",
         [&] { return DbCommand{ImportWorkers{(*paths.desktop / "nowi.csv").string()}}; },
         {{"Imię1 Nazwisko1", 1}, {"Imię2 Nazwisko2", 1}},
         true},
        {"the tag of nobody's given with its events to a new employee",
         [&] { return DbCommand{ImportWorkers{(*paths.desktop / "przejety.csv").string()}}; },
         {{"Imię1 Nazwisko1", 1}, {"Imię2 Nazwisko2", 1}, {"Olga Inna", 2}}},
        {"a hand event for the first new employee on her tag",
         [] {
             return DbCommand{
                 AddEvent{"Start", "", "AA00000060", "RFID", "2024-05-02T08:00:00Z", 5}};
         },
         {{"Imię1 Nazwisko1", 1}, {"Imię2 Nazwisko2", 1}, {"Olga Inna", 2}, {"Ewa Nowa", 1}}},
        {"a download on her tag and on a new one",
         [] {
             using K = terminals::EventKind;
             using S = terminals::EventType;
             return DbCommand{RegisterEvents{
                 716,
                 {DownloadedEvent{"2024-05-03T08:00:00Z", K::Start, S::Rfid, "AA00000060"},
                  DownloadedEvent{"2024-05-03T09:00:00Z", K::Start, S::Rfid, "AA00000070"}},
                 "AA:BB:CC:DD:EE:01"}};
         },
         {{"Imię1 Nazwisko1", 1}, {"Imię2 Nazwisko2", 1}, {"Olga Inna", 2}, {"Ewa Nowa", 1}}},
        {"her hand event moved onto the taken-over tag",
         [&] {
             return DbCommand{EditEvent{event_at("2024-05-02T08:00:00Z"), "", "AA00000050", "RFID",
                                        "2024-05-02T08:00:00Z", "Start", 5}};
         },
         {{"Imię1 Nazwisko1", 1}, {"Imię2 Nazwisko2", 1}, {"Olga Inna", 3}}},
        {"his hand event deleted",
         [] { return DbCommand{DeleteEvent{41}}; },
         {{"Imię2 Nazwisko2", 1}, {"Olga Inna", 3}}},
        {"the taken-over tag given to him, with its events",
         [] {
             return DbCommand{AssignTag{0, 1, std::nullopt, "AA00000050", 1}};
         },
         {{"Imię1 Nazwisko1", 3}, {"Imię2 Nazwisko2", 1}}},
        {"the file exported",
         [&] { return DbCommand{ExportDb{copy.string()}}; },
         {{"Imię1 Nazwisko1", 3}, {"Imię2 Nazwisko2", 1}},
         true},
        {"he is deleted with his events",
         [] {
             return DbCommand{DeleteWorker{"", "", "", "", 1}};
         },
         {{"Imię2 Nazwisko2", 1}}},
        {"another file imported",
         [&] {
             return DbCommand{ImportDb{false, other.string()}};
         },
         {{"Imię3 Nazwisko3", 1}}},
        {"the exported file put back",
         [&] {
             return DbCommand{ImportDb{false, copy.string()}};
         },
         {{"Imię1 Nazwisko1", 3}, {"Imię2 Nazwisko2", 1}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto events_before = sink->lists.events;
        sink->calls.clear();
        worker->serve(step.command());
        ASSERT_TRUE(worker->refresh_and_post());
        poster->run_all();
        for (const std::string& call : sink->calls) {
            EXPECT_EQ(call.rfind("show_error", 0), std::string::npos) << call;
            EXPECT_EQ(call.rfind("db_import_failed", 0), std::string::npos) << call;
        }
        SQLite::Database& db = worker->connection();
        EXPECT_EQ(worker->named_event_counts(), count_named_events(db));
        EXPECT_EQ(*sink->lists.workers, read_workers(db));
        Counts posted;
        for (const Worker& w : *sink->lists.workers) {
            if (w.joined_event_count != 0) {
                posted[w.firstName + " " + w.lastName] = w.joined_event_count;
            }
        }
        EXPECT_EQ(posted, step.expected);
        if (step.same_events) {
            EXPECT_EQ(sink->lists.events, events_before);
        }
        now->at += std::chrono::minutes(1);
    }
}

// A file command the user asked for that fails is shown to the user in Polish
// and logged; nothing is left in the folder.
TEST_F(CommandsTest, FailedFileCommandsAreShownToTheUserAndLogged) {
    const fs::path missing = *paths.desktop / "brak";
    write_file(app_dir / "Backups", "plik w miejscu katalogu kopii");
    struct Case {
        DbCommand command;
        std::string shown;  // the start of the text shown
    };
    const Case cases[] = {
        {ExportDb{(missing / "ZUD.db").string()},
         "Eksport bazy danych do " + (missing / "ZUD.db").string() +
             " nie powiódł się: Nie można utworzyć pliku tymczasowego w katalogu "},
        {ExportDbAnonymous{(missing / "ZUD_anonymous.db").string()},
         "Eksport anonimizowany do " + (missing / "ZUD_anonymous.db").string() +
             " nie powiódł się: Nie można utworzyć pliku tymczasowego w katalogu "},
        {CreateBackup{"ręczna"},
         "Nie można utworzyć katalogu kopii zapasowych " + (app_dir / "Backups").string()},
        {ExportWorkers{(missing / "x.csv").string()},
         "Nie udało się zapisać pliku pracowników: Nie można utworzyć pliku tymczasowego"},
        {ImportWorkers{(*paths.desktop / "nie-ma.csv").string()},
         "Nie można otworzyć pliku " + (*paths.desktop / "nie-ma.csv").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        fake::LogCapture log;
        auto calls = serve(c.command);
        ASSERT_EQ(calls.size(), 1u) << ::testing::PrintToString(calls);
        EXPECT_EQ(calls[0].rfind("show_error:" + c.shown, 0), 0u) << calls[0];
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().rfind("[ERROR] ", 0), 0u) << log.lines().back();
    }
    EXPECT_TRUE(folder_entries(*paths.desktop).empty());
}

// A workers import on a full disk or where the database cannot create its journal (as in a
// folder without write access; here a link to nowhere in its place): the user reads a Polish
// sentence, why, then SQLite's own words; nothing of the file is stored.
TEST_F(CommandsTest, WorkersImportOnAFullOrReadOnlyDiskIsToldInPolishFirst) {
    const fs::path source = *paths.desktop / "nowi.csv";
    std::string csv = "id,firstName,lastName,position,department,rfidTags\n";
    for (int i = 0; i < 300; ++i) {
        csv += std::to_string(i) + ",Imię,Nazwisko" + std::to_string(i) + ",Stanowisko " +
               std::string(60, 'x') + ",Dział,\n";
    }
    write_file(source, csv);
    const std::size_t workers_before = sink->lists.workers->size();
    for (const auto& c : test::blocked_disks(worker->connection(), live_path)) {
        SCOPED_TRACE(c.name);
        c.block();
        EXPECT_EQ(serve(ImportWorkers{source.string()}),
                  std::vector<std::string>{"show_error:" + std::string(kWorkersImportFailed) + " " +
                                           c.why});
        test::unblock_disk(worker->connection(), live_path);
        EXPECT_EQ(worker->connection().execAndGet("SELECT COUNT(*) FROM workers").getInt(),
                  static_cast<int>(workers_before));
    }
}

// A failing automatic backup is told once per run, a backup asked for every time.
TEST_F(CommandsTest, FailedAutomaticBackupIsToldOncePerRun) {
    write_file(app_dir / "Backups", "plik w miejscu katalogu kopii");
    const std::string why =
        "Nie można utworzyć katalogu kopii zapasowych " + (app_dir / "Backups").string() + ": ";
    for (int run = 0; run < 3; ++run) {
        fake::LogCapture log;
        auto calls = serve(CreateBackup{"automatyczna, przy uruchomieniu", true});
        if (run == 0) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(
                calls[0].rfind("show_error:Automatyczna kopia zapasowa nie powstała. " + why, 0),
                0u)
                << calls[0];
        } else {
            EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
        }
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().rfind("[ERROR] Błąd tworzenia katalogu kopii zapasowych", 0),
                  0u)
            << log.lines().back();
        auto asked = serve(CreateBackup{"ręczna"});
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("show_error:" + why, 0), 0u) << asked[0];
    }
}

// Each export, once its file is in place, posts the path written (the window says it); the
// automatic backup posts only that it was written, a backup asked for its path like an
// export. A failed one posts no path (FailedFileCommandsAreShownToTheUserAndLogged).
TEST_F(CommandsTest, ExportsPostThePathWrittenOnceTheFileIsInPlace) {
    const fs::path db = *paths.desktop / "ZUD.db";
    const fs::path anonymous = *paths.desktop / "ZUD_anonymous.db";
    const fs::path csv = *paths.desktop / "employees.csv";
    // An export over an existing file replaces it, and says so too.
    write_file(db, "stary plik");
    struct Case {
        DbCommand command;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {ExportDb{db.string()}, {"file_written:" + db.string()}},
        {ExportDbAnonymous{anonymous.string()}, {"file_written:" + anonymous.string()}},
        {CreateBackup{"automatyczna, przy uruchomieniu", true}, {"automatic_backup_written"}},
        {ExportWorkers{csv.string()}, {"file_written:" + csv.string()}},
        {CreateBackup{"ręczna"},
         {"file_written:" + (app_dir / "Backups" / "ZUD_2024-03-07-08-05-00_2.db").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posted[0]);
        EXPECT_EQ(serve(c.command), c.posted);
    }
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(integrity(anonymous), "ok");
    EXPECT_EQ(
        folder_entries(app_dir / "Backups"),
        (std::vector<std::string>{"ZUD_2024-03-07-08-05-00.db", "ZUD_2024-03-07-08-05-00_2.db"}));
    EXPECT_EQ(read_file(csv).substr(0, 51), "id,firstName,lastName,position,department,rfidTags\n");
}

// A zud.db that cannot be opened or read, or another program's SQLite file: the thread
// stays up and serves the import alone, which puts the chosen file in place, keeps the
// unreadable one aside with its companions and loads the lists. Until then the file and
// its companions stay as they were found; a refused import leaves them where they were.
TEST_F(CommandsTest, ImportPutsASoundFileInPlaceOfOneThatCannotBeOpened) {
    worker.reset();
    const std::string sound = read_file(live_path);
    const fs::path backup = app_dir / "Backups" / "ZUD_2024-03-06-08-00-00.db";
    const fs::path desktop_copy = *paths.desktop / "inna.db";
    fs::create_directories(backup.parent_path());
    for (const fs::path& file : {backup, desktop_copy}) {
        auto opened = open_database(file, clock);
        ASSERT_TRUE(opened.db) << file;
        seed(*opened.db, 3, 30);
    }
    write_file(*paths.desktop / "nie-baza.db", "to nie jest baza danych");
    // A file of the program in WAL mode, its last rows only in the -wal.
    std::string program_tables;
    for (const auto& statement : create_schema()) {
        program_tables += statement;
    }
    const fs::path scratch = paths.root / "scratch";
    const test::FoundFiles wal =
        test::wal_database(scratch, program_tables,
                           "INSERT INTO workers (first_name, last_name) VALUES ('Jan', 'Nowak')");
    test::FoundFiles damaged_wal = wal;
    damaged_wal[""].replace(0, 16, "To nie SQLite!!!");
    const test::FoundFiles foreign = test::wal_database(
        scratch, "CREATE TABLE faktury (numer TEXT); INSERT INTO faktury VALUES ('FV/1')",
        "INSERT INTO faktury VALUES ('FV/2')");
    struct Case {
        const char* name;
        test::FoundFiles found;  // zud.db and its companions at the start
        const char* told;        // why, in the start's message
        fs::path chosen;
        bool keep_devices;
    };
    const Case cases[] = {
        {"random bytes with a -wal beside them, a backup restored",
         {{"", test::noise(16384, 48)}, {"-wal", wal.at("-wal")}},
         ": file is not a database. ",
         backup,
         false},
        {"WAL mode, a damaged header, with its -wal and -shm, a backup restored", damaged_wal,
         ": file is not a database. ", backup, false},
        {"another program's SQLite file in WAL mode, a file imported", foreign,
         ": to nie jest baza danych tego programu, lecz plik SQLite innego programu: nie ma w "
         "nim żadnej z tabel workers, cards, events i devices. ",
         desktop_copy, true},
        {"cut short, a file imported",
         {{"", sound.substr(0, sound.size() / 2)}},
         "",
         desktop_copy,
         true},
    };
    const fs::path aside = app_dir / "zud.db.damaged-2024-03-07-08-05-00";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(app_dir)) {
            if (entry.path().filename().string().starts_with("zud.db")) {
                fs::remove(entry.path());
            }
        }
        test::put_found(live_path, c.found);
        sink->calls.clear();
        DbWorker w(DbWorkerConfig{live_path, poster, sink, std::make_shared<fake::FakeClock>(clock),
                                  transfer_commands()});
        EXPECT_FALSE(w.start());
        EXPECT_TRUE(w.serves_without_database());
        poster->run_all();
        ASSERT_EQ(sink->calls.size(), 1u);
        if (*c.told != '\0') {
            EXPECT_EQ(
                sink->calls[0].rfind(
                    "show_error:Nie można otworzyć bazy danych " + live_path.string() + c.told, 0),
                0u)
                << sink->calls[0];
        }
        EXPECT_NE(sink->calls[0].find(". Program działa bez bazy danych. Aby ją odzyskać, wybierz "
                                      "„Przywróć zarchiwizowaną bazę” w Ustawieniach"),
                  std::string::npos)
            << sink->calls[0];
        EXPECT_EQ(test::read_found(live_path), c.found);
        auto serve_here = [&](DbCommand command) {
            sink->calls.clear();
            EXPECT_EQ(w.serve(std::move(command)), DbWorker::Step::Continue);
            poster->run_all();
            return sink->calls;
        };

        // Nothing else is served; a refused or unsound file changes nothing.
        EXPECT_EQ(
            serve_here(AddWorker{"Jan", "Kowalski", "", ""}),
            std::vector<std::string>{
                "show_error:Baza danych nie jest otwarta. Przywróć kopię zapasową przyciskiem "
                "„Przywróć zarchiwizowaną bazę” w Ustawieniach (karta System) albo "
                "zaimportuj bazę danych („Import bazy danych”)."});
        EXPECT_TRUE(serve_here(SetNameOrder{1}).empty());
        EXPECT_EQ(serve_here(ImportDb{false, live_path.string()}),
                  std::vector<std::string>{"db_import_failed:Nie można zaimportować bazy do samej "
                                           "siebie — wybierz inny plik."});
        const auto refused = serve_here(ImportDb{false, (*paths.desktop / "nie-baza.db").string()});
        EXPECT_EQ(refused,
                  std::vector<std::string>{"db_import_failed:Plik nie jest bazą danych SQLite"});
        {
            fake::FileSizeLimit full_disk(4096);  // the copy beside zud.db finds no room
            const auto full = serve_here(ImportDb{false, c.chosen.string()});
            ASSERT_EQ(full.size(), 1u);
            EXPECT_EQ(full[0].rfind("db_import_failed:Import nie powiódł się: ", 0), 0u) << full[0];
            EXPECT_NE(full[0].find(". Plik bazy danych pozostał bez zmian."), std::string::npos);
        }
        EXPECT_TRUE(fake::temporary_files_in(app_dir).empty());
        EXPECT_EQ(test::read_found(live_path), c.found);
        EXPECT_FALSE(fs::exists(aside));
        EXPECT_FALSE(w.has_database());

        EXPECT_EQ(serve_here(ImportDb{c.keep_devices, c.chosen.string()}),
                  std::vector<std::string>{"db_import_done:3|3|30"});
        ASSERT_TRUE(w.has_database());
        // Kept aside together, as they were found.
        EXPECT_EQ(test::read_found(aside), c.found);
        EXPECT_EQ(test::read_found(live_path).size(), 1u) << "no companion of the old file";
        EXPECT_EQ(integrity(live_path), "ok");
        EXPECT_EQ(database_dump(live_path), database_dump(c.chosen));
        EXPECT_EQ(sink->lists.workers->size(), 3u);
        EXPECT_EQ(sink->lists.events->size(), 30u);
        EXPECT_EQ(sink->devices.size(), 1u);
        // The name order sent meanwhile holds; the program goes on as with a file that opened.
        EXPECT_EQ(w.name_order(), 1);
        EXPECT_EQ(serve_here(AddWorker{"Jan", "Kowalski", "", ""}), std::vector<std::string>{});
        EXPECT_EQ(w.lists().workers->size(), 4u);
    }
}

// The program's own backup holding a text longer than the program ever stores is taken by
// the import and by the restore in place of a zud.db that cannot be read: the text is cut
// as the opening cuts it and the user is told whose, before the import's done dialog; the
// backup itself stays as it was.
TEST_F(CommandsTest, ABackupWithATextOverItsBoundIsTakenAndTheCutIsTold) {
    const fs::path backup = app_dir / "Backups" / "ZUD_2024-03-06-08-00-00.db";
    fs::create_directories(backup.parent_path());
    {
        auto opened = open_database(backup, clock);
        ASSERT_TRUE(opened.db);
        seed(*opened.db, 3, 30);
        opened.db->exec("UPDATE workers SET first_name = printf('%.*c', 1001, 'J') WHERE id = 2");
    }
    const std::string offered = database_dump(backup);
    struct Case {
        const char* name;
        bool unreadable;  // zud.db cannot be read: the restore puts the backup in its place
    };
    for (const Case& c : {Case{"a live database", false}, Case{"zud.db cannot be read", true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DbWorker> without;
        if (c.unreadable) {
            worker.reset();
            for (const auto& entry : fs::directory_iterator(app_dir)) {
                if (entry.path().filename().string().starts_with("zud.db")) {
                    fs::remove(entry.path());
                }
            }
            write_file(live_path, std::string(8192, '\x5A'));
            without = std::make_unique<DbWorker>(
                DbWorkerConfig{live_path, poster, sink, std::make_shared<fake::FakeClock>(clock),
                               transfer_commands()});
            EXPECT_FALSE(without->start());
            poster->run_all();
        }
        DbWorker& served = c.unreadable ? *without : *worker;
        sink->calls.clear();
        EXPECT_EQ(served.serve(ImportDb{false, backup.string()}), DbWorker::Step::Continue);
        poster->run_all();
        const auto calls = sink->calls;
        ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(calls);
        const std::string told =
            "show_notice:Skrócono teksty pracowników dłuższe, niż program przechowuje (pełne "
            "teksty zachowano w kopii " +
            (app_dir / "zud_pre_dedup_").string();
        EXPECT_EQ(calls[0].rfind(told, 0), 0u) << calls[0];
        EXPECT_NE(calls[0].find("): " + std::string(40, 'J') + "… Nazwisko2 (znacznik "),
                  std::string::npos)
            << calls[0];
        EXPECT_EQ(calls[1], "db_import_done:3|3|30");
        EXPECT_EQ(database_dump(backup), offered);
        ASSERT_EQ(sink->lists.workers->size(), 3u);
        SQLite::Database db(live_path.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("SELECT first_name FROM workers WHERE id = 2").getString(),
                  std::string(1000, 'J'));
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM events").getInt(), 30);
    }
}

// The name of the file kept aside never takes one in use.
TEST(DamagedName, TakesTheLocalTimeAndANumberWhenTheNameIsTaken) {
    fake::TempAppPaths paths;
    const fs::path folder = *paths.app_dir();
    fs::create_directories(folder);
    fake::FakeClock clock;
    clock.set_utc(2026, 3, 6, 23, 30);
    clock.offset = std::chrono::hours(1);
    const fs::path live = folder / "zud.db";
    const std::string base = (folder / "zud.db.damaged-2026-03-07-00-30-00").string();
    EXPECT_EQ(damaged_name(live, clock, clock.now()), fs::path(base));
    write_file(base, "x");
    write_file(base + "-2-wal", "x");
    EXPECT_EQ(damaged_name(live, clock, clock.now()), fs::path(base + "-3"));
}

}  // namespace
}  // namespace zud::db::transfer::testing
