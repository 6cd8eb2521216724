// The program itself started offscreen on the files a user may have in its data folder:
// another program's SQLite file (one with a table of the program's name and its key
// column among them), a damaged zud.db whose -wal or hot journal is sound, an older
// layout whose rebuild merges rows its uniqueness makes one, a disk without room for
// the copy the start reads or mends a file on, an empty zud.db beside a -wal holding
// pages, the part-written copies a killed start left. Each start runs until its window
// is shown and its log tells what it did with the files; the child is then ended by its
// PID and the files are read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/safety_copy.h"
#include "db/schema.h"
#include "db/text.h"
#include "platform/fake/failing_file_layer.h"
#include "platform/fake/fakes.h"
#include "support/command.h"
#include "support/disk_with_room.h"
#include "support/files.h"
#include "support/found_database.h"
#include "support/program_child.h"

namespace zud {
namespace {

using test::FoundFiles;
using test::program_tables;
using test::sqlite_file;

constexpr const char* kWindowShown = "Okno główne wyświetlone po";

// One start of the program on the files a case put in its own temporary home.
struct Start {
    std::string name;
    std::vector<std::string> awaited;        // log lines the start must write, besides kWindowShown
    std::map<std::string, std::string> env;  // the program's environment beside its home
    std::size_t file_size_limit = 0;         // no file of the child may grow past it (0: none)
    fake::TempAppPaths paths;
    std::unique_ptr<test::ProgramChild> child;
    std::string log_text;
    int end_signal = -1;

    fs::path app_dir() const { return *paths.documents / "Velmorandi"; }
    fs::path db_path() const { return app_dir() / "zud.db"; }
    fs::path log_path() const { return app_dir() / "zud.log"; }
    bool logged_all() const {
        const std::string log = test::read_file(log_path());
        if (log.find(kWindowShown) == std::string::npos) {
            return false;
        }
        for (const auto& line : awaited) {
            if (log.find(line) == std::string::npos) {
                return false;
            }
        }
        return true;
    }
};

// How long a start may take to show its window and log its lines: generous, as the starts
// of a case run at once beside the rest of a full test run.
constexpr std::chrono::seconds kStartDeadline{120};

// Starts every prepared start at once, waits until each has shown its window and logged
// its lines (at most kStartDeadline), then ends each by SIGTERM and reads its log.
void run_all(std::vector<std::unique_ptr<Start>>& starts) {
    for (auto& start : starts) {
        // A disk as full as that: the child inherits the limit (and SIGXFSZ ignored).
        std::optional<fake::FileSizeLimit> limit;
        if (start->file_size_limit != 0) {
            limit.emplace(start->file_size_limit);
        }
        start->child = std::make_unique<test::ProgramChild>(ZUD_PROGRAM, start->paths, start->env);
    }
    for (auto& start : starts) {
        SCOPED_TRACE(start->name);
        EXPECT_TRUE(start->child->wait_for([&] { return start->logged_all(); }, kStartDeadline))
            << test::read_file(start->log_path()) << start->child->error_output();
        start->end_signal = start->child->end();
        start->log_text = test::read_file(start->log_path());
        // The time and update servers it was set to ask are on this machine.
        EXPECT_EQ(test::command_output("python3 " ZUD_TEST_SOURCE_DIR
                                       "/tests/support/check_local_hosts.py '" +
                                       start->log_path().string() + "' --started"),
                  "");
    }
}

// A new start whose data folder holds `found` as zud.db and its companions; a data folder of
// at least `folder_chars` characters where it is not 0 (the user's documents folder deep in
// folders of long names).
std::unique_ptr<Start> start_on(const std::string& name, const FoundFiles& found,
                                std::vector<std::string> awaited, std::size_t folder_chars = 0) {
    auto start = std::make_unique<Start>();
    start->name = name;
    start->awaited = std::move(awaited);
    while (start->app_dir().string().size() < folder_chars) {
        start->paths.documents = *start->paths.documents / std::string(60, 'd');
    }
    fs::create_directories(start->app_dir());
    test::put_found(start->db_path(), found);
    return start;
}

// The files of the database beside zud.db after a start: zud.db and its companions, and
// nothing else of it (no staging copy, nothing put aside, no safety copy).
void expect_only(const Start& start, const FoundFiles& found) {
    std::set<std::string> expected;
    for (const auto& [suffix, bytes] : found) {
        expected.insert("zud.db" + suffix);
    }
    std::set<std::string> there;
    for (const auto& entry : fs::directory_iterator(start.app_dir())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("zud.db") || name.starts_with(".ZUD_") ||
            name.starts_with("zud_pre_dedup_")) {
            there.insert(name);
        }
    }
    EXPECT_EQ(there, expected);
    EXPECT_EQ(test::hashes(test::read_found(start.db_path())), test::hashes(found));
}

// A start that opened an older layout: it logged every awaited line and no failure of the
// opening, and every table of the file is in the current layout.
void expect_carried_to_current_layout(const Start& start) {
    EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
    for (const auto& line : start.awaited) {
        EXPECT_NE(start.log_text.find(line), std::string::npos) << line << "\n" << start.log_text;
    }
    for (const char* failure : {"[ERROR] Błąd migracji schematu", "[ERROR] Błąd odczytu bazy",
                                "[ERROR] Błąd sprawdzania długości tekstów",
                                "Błąd otwarcia bazy danych", "Program działa bez bazy danych"}) {
        EXPECT_EQ(start.log_text.find(failure), std::string::npos) << start.log_text;
    }
    SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
    for (const auto& shape : db::table_shapes()) {
        SQLite::Statement q(file, "SELECT sql FROM sqlite_master WHERE name = ?1");
        q.bind(1, shape.name);
        ASSERT_TRUE(q.executeStep()) << shape.name;
        EXPECT_EQ(db::canonical_schema_sql(q.getColumn(0).getString()),
                  db::canonical_schema_sql(*shape.create))
            << shape.name;
    }
}

// Another program's SQLite file at zud.db (also one whose table of the program's name has
// the program's key column but none of the columns only the program's layout gives it,
// kept in WAL mode with its rows in the -wal), and a damaged zud.db beside a sound -wal and
// -shm or a hot journal: the start writes none of the files and its log says why it
// cannot use them.
TEST(ProgramStart, AFileThatIsNotOursOrCannotBeReadStaysByteForByte) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const std::string numbers =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) ";
    std::string workers = "INSERT INTO workers (first_name, last_name) VALUES ";
    for (int i = 0; i < 1500; ++i) {
        workers += (i == 0 ? "" : ", ") + std::string("('W") + std::to_string(i) + "', '" +
                   std::string(200, 'x') + "')";
    }
    const std::string foreign =
        "Błąd otwarcia bazy danych zud.db: to nie jest baza danych tego programu, lecz plik "
        "SQLite innego programu: ";
    // What SQLite's check found is logged beside the refusal, never put into it.
    const std::string damaged = "Uszkodzenie pliku bazy danych (kontrola SQLite): ";
    struct Case {
        const char* name;
        FoundFiles found;
        std::string logged;
    };
    const Case cases[] = {
        {"a calendar's events with 500 rows",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE events (id INTEGER PRIMARY KEY, title TEXT, "
                           "date TEXT); " +
                               numbers +
                               "INSERT INTO events (title, date) SELECT 'spotkanie ' "
                               "|| i, '2025-01-01' FROM n;")}},
         foreign + "tabela events nie ma kolumn occurred_at i event_type"},
        {"an inventory's devices with 300 rows",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE devices (id INTEGER PRIMARY KEY, name TEXT, "
                           "serial TEXT); " +
                               numbers +
                               "INSERT INTO devices (name, serial) SELECT 'drukarka', "
                               "'SN' || i FROM n WHERE i <= 300;")}},
         foreign + "tabela devices nie ma kolumny mac"},
        {"workers(a, b) beside notes",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE workers (a TEXT, b TEXT); CREATE TABLE notes "
                           "(t TEXT); INSERT INTO workers VALUES ('x', 'y'); INSERT "
                           "INTO notes VALUES ('z');")}},
         foreign + "tabela workers nie ma kolumn first_name i last_name"},
        {"a shop's customers and their cards(id, customer_id, token, last4, brand), 100 rows in "
         "the -wal",
         test::wal_database(scratch,
                            "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT); CREATE "
                            "TABLE cards (id INTEGER PRIMARY KEY, customer_id INTEGER, token "
                            "TEXT, last4 TEXT, brand TEXT);",
                            numbers +
                                "INSERT INTO customers (name) SELECT 'klient ' || i FROM n "
                                "WHERE i <= 100; " +
                                numbers +
                                "INSERT INTO cards (customer_id, token, last4, brand) SELECT i, "
                                "'tok_' || i, printf('%04d', i), 'VISA' FROM n WHERE i <= 100;"),
         foreign + "tabela cards nie ma kolumny worker_id"},
        {"an audit log's events(id, aggregate_id, event_type, payload, occurred_at), 400 rows "
         "in the -wal",
         test::wal_database(scratch,
                            "CREATE TABLE events (id INTEGER PRIMARY KEY, aggregate_id TEXT, "
                            "event_type TEXT, payload TEXT, occurred_at TEXT);",
                            numbers + "INSERT INTO events (aggregate_id, event_type, payload, "
                                      "occurred_at) SELECT 'order-' || (i % 37), 'OrderPlaced', "
                                      "'{}', '2025-01-01T08:00:00Z' FROM n WHERE i <= 400;"),
         foreign + "tabela events nie ma żadnej z kolumn card_id, event_marker ani event_source"},
        {"a network inventory's devices(id, hostname, mac, ip)",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE devices (id INTEGER PRIMARY KEY, hostname TEXT, mac "
                           "TEXT, ip TEXT); " +
                               numbers +
                               "INSERT INTO devices (hostname, mac, ip) SELECT 'host' || i, "
                               "printf('00:11:22:33:%02X:%02X', i / 256, i % 256), '10.0.0.' "
                               "|| (i % 250) FROM n WHERE i <= 200;")}},
         foreign + "tabela devices nie ma żadnej z kolumn alias, server_auth, model_number ani "
                   "connection"},
        {"noise beside a sound -wal and -shm",
         test::noise_beside_sound_wal(scratch, program_tables() + workers), damaged},
        {"noise beside a hot journal",
         test::noise_beside_hot_journal(scratch, program_tables() + workers, workers), damaged},
    };
    ASSERT_EQ(cases[3].found.size(), 3u);
    ASSERT_EQ(cases[4].found.size(), 3u);
    ASSERT_EQ(cases[6].found.size(), 3u);
    ASSERT_EQ(cases[7].found.size(), 2u);

    std::vector<std::unique_ptr<Start>> starts;
    for (const auto& c : cases) {
        starts.push_back(start_on(c.name, c.found, {c.logged}));
    }
    run_all(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        expect_only(start, cases[i].found);
        EXPECT_NE(start.log_text.find(cases[i].logged), std::string::npos) << start.log_text;
    }
}

// An older layout of every table holding an employee stored twice, a tag number held by
// two employees, a terminal's MAC twice, an event without a time and a position far over its
// bound: after the start every table is in the current layout, the twins are one row, the
// earlier holder of the tag number keeps his tag with a number added, every event is under
// the same employee and terminal as before, and the log tells what was merged.
TEST(ProgramStart, AnOlderLayoutWhoseRebuildWouldDropRowsKeepsEveryRow) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const FoundFiles found = {{"", sqlite_file(scratch, test::older_layout_with_twins())}};
    const std::string events_before =
        test::query_text(scratch / "made.db", test::kWhereEveryEventIs);
    ASSERT_NE(events_before.find("4:Ola Wrona/"), std::string::npos) << events_before;
    const std::vector<std::string> awaited = {
        "Migracja tabeli workers: połączono pracowników zapisanych kilka razy z tymi samymi "
        "danymi: Jan Kowalski (wierszy: 2)",
        "Migracja tabeli cards: numer znacznika zapisany dla kilku pracowników zostaje przy "
        "znaczniku zapisanym najpóźniej, a wcześniejsze znaczniki mają dodany numer, aby ich "
        "zdarzenia zostały przy swoich pracownikach: 0A0A0A0A0A (2) (Jan Kowalski)",
        "Migracja tabeli devices: połączono rejestratory zapisane kilka razy z tym samym "
        "adresem MAC: aa:bb:cc:00:00:01 (wierszy: 2)",
        "Migracja tabeli events: brakujące wartości zastąpiono pustym tekstem: czas "
        "(zdarzenia): 1",
        "Skrócono teksty kolumny workers.position do 1000 znaków: 1",
        "Pierwsze listy zastosowane w interfejsie po"};
    std::vector<std::unique_ptr<Start>> starts;
    starts.push_back(start_on("an older layout", found, awaited));
    run_all(starts);
    const Start& start = *starts[0];
    expect_carried_to_current_layout(start);
    SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(file.execAndGet(test::kWhereEveryEventIs).getString(), events_before);
    EXPECT_EQ(file.execAndGet(
                      "SELECT group_concat(id || ' ' || first_name || ' ' || last_name "
                      "|| ' ' || length(position), ', ') FROM (SELECT * FROM workers ORDER BY id)")
                  .getString(),
              "1 Jan Kowalski 0, 2 Anna Nowak 0, 4 Ola Wrona 1000");
    EXPECT_EQ(file.execAndGet("SELECT group_concat(id || ' ' || token || ' ' || worker_id, ', ') "
                              "FROM (SELECT * FROM cards ORDER BY id)")
                  .getString(),
              "1 0A0A0A0A0A (2) 1, 2 0A0A0A0A0A 2, 3 0B0B0B0B0B 1, 4 0C0C0C0C0C 4");
    EXPECT_EQ(file.execAndGet("SELECT group_concat(id || ' ' || mac || ' ' || alias || ' ' || "
                              "model_number, ', ') FROM devices")
                  .getString(),
              "1 aa:bb:cc:00:00:01 Hala 715");
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM events").getInt(), 4);
}

// Files whose opening merges, numbers or mends what their events hang on: a terminal's MAC
// twice (of one model, one row without a model, one without events, each with events only
// its own model fits), a tag number stored as bytes, tag numbers missing in an older layout.
// After the start every event the file held is under the same employee and terminal, the
// terminals and tags are as the rule makes them, nothing was removed, and a second start on
// the file changes nothing (no copy taken, the same events).
TEST(ProgramStart, EveryEventStaysWithItsEmployeeAndTerminalAtThisStartAndTheNext) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const auto files = test::carried_files();
    std::vector<std::string> found_events;
    std::vector<std::unique_ptr<Start>> starts;
    for (const auto& c : files) {
        const FoundFiles found = {{"", sqlite_file(scratch, c.sql)}};
        found_events.push_back(test::query_text(scratch / "made.db", test::kEveryEventByMac));
        starts.push_back(
            start_on(c.name, found, {c.logged, "Pierwsze listy zastosowane w interfejsie po"}));
    }
    // What would tell that a clean-up removed events.
    const char* const removals[] = {"DB: cleanup_inconsistent_events",
                                    "zdarzeń czasu pracy bez karty"};
    auto expect_kept = [&](const Start& start, std::size_t i) {
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        for (const char* removal : removals) {
            EXPECT_EQ(start.log_text.find(removal), std::string::npos) << start.log_text;
        }
        EXPECT_EQ(test::query_text(start.db_path(), test::kEveryEventByMac), found_events[i]);
        EXPECT_EQ(test::query_text(start.db_path(), test::kTerminalsStored), files[i].terminals);
        EXPECT_EQ(test::query_text(start.db_path(), test::kTagNumbersStored), files[i].tags);
    };
    run_all(starts);
    std::vector<std::unique_ptr<Start>> again;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        expect_kept(start, i);
        EXPECT_NE(start.log_text.find(files[i].logged), std::string::npos) << start.log_text;
        again.push_back(start_on(start.name + ", started again", test::read_found(start.db_path()),
                                 {"Pierwsze listy zastosowane w interfejsie po"}));
    }
    run_all(again);
    for (std::size_t i = 0; i < again.size(); ++i) {
        expect_kept(*again[i], i);
        for (const auto& entry : fs::directory_iterator(again[i]->app_dir())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("zud_pre_dedup_"))
                << again[i]->name << ": " << entry.path();
        }
    }
}

// An older layout whose terminals have no MAC ("Hala" none, "Biuro" an empty text, "Stara"
// none; of models 715, 716, 716), ten events each: after the start each is a terminal of its
// own under a marked key with its name, model and events, nothing was removed and the log
// tells it; a second start changes nothing.
TEST(ProgramStart, TerminalsWithoutAMacStayApartWithTheirNamesAndEvents) {
    fake::TempAppPaths scratch_home;
    const FoundFiles found = {{"", sqlite_file(scratch_home.root / "scratch",
                                               test::older_layout_with_terminals_without_a_mac())}};
    const std::string events = test::query_text(scratch_home.root / "scratch" / "made.db",
                                                test::kEveryEventByTerminalName);
    const std::string logged =
        "Migracja tabeli devices: rejestratory bez zapisanego adresu MAC mają klucz „?brak "
        "adresu MAC”";
    const char* const terminals =
        "?brak adresu MAC Hala 715, ?brak adresu MAC (2) Biuro 716, ?brak adresu MAC (3) Stara "
        "716";
    std::vector<std::unique_ptr<Start>> starts;
    starts.push_back(start_on("terminals without a MAC", found,
                              {logged, "Pierwsze listy zastosowane w interfejsie po"}));
    run_all(starts);
    const Start& start = *starts.front();
    expect_carried_to_current_layout(start);
    EXPECT_EQ(start.log_text.find("DB: cleanup_inconsistent_events"), std::string::npos)
        << start.log_text;
    EXPECT_EQ(test::query_text(start.db_path(), test::kTerminalsByName), terminals);
    EXPECT_EQ(test::query_text(start.db_path(), test::kEveryEventByTerminalName), events);

    std::vector<std::unique_ptr<Start>> again;
    again.push_back(start_on("started again", test::read_found(start.db_path()),
                             {"Pierwsze listy zastosowane w interfejsie po"}));
    run_all(again);
    EXPECT_EQ(again.front()->log_text.find("Migracja tabeli"), std::string::npos);
    EXPECT_EQ(test::query_text(again.front()->db_path(), test::kTerminalsByName), terminals);
    EXPECT_EQ(test::query_text(again.front()->db_path(), test::kEveryEventByTerminalName), events);
}

// zud.db holding two employees whose first names are over their bound and whose last
// names differ only by a byte that is no character of UTF-8: the start cuts the names after
// one copy, names both apart in its notice and keeps running; a second start finds
// nothing left to do and makes no other copy. Every row stays where it was.
TEST(ProgramStart, NamesOverTheBoundToldApartByAStrayByteAreCutOnceAndTheProgramRuns) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const FoundFiles found = {
        {"", sqlite_file(scratch, test::long_names_told_apart_by_a_stray_byte())}};
    const std::string events_before =
        test::query_text(scratch / "made.db", test::kWhereEveryEventIs);
    const std::string cut = "Skrócono teksty kolumny workers.first_name do 1000 znaków: 2 (";
    std::vector<std::unique_ptr<Start>> starts;
    starts.push_back(
        start_on("two long names", found, {cut, "Pierwsze listy zastosowane w interfejsie po"}));
    Start& start = *starts[0];
    const auto copies = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(start.app_dir())) {
            n += entry.path().filename().string().starts_with("zud_pre_dedup_") ? 1 : 0;
        }
        return n;
    };
    std::string k50;
    for (int i = 0; i < 50; ++i) {
        k50 += "6B";
    }
    for (const char* run : {"the first start", "the second start"}) {
        SCOPED_TRACE(run);
        run_all(starts);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        EXPECT_EQ(copies(), 1u) << start.log_text;
        SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(file.execAndGet(test::kWhereEveryEventIs).getString(), events_before);
        EXPECT_EQ(file.execAndGet("SELECT group_concat(id || ':' || length(first_name) || ':' || "
                                  "hex(last_name), ' ') FROM (SELECT * FROM workers ORDER BY id)")
                      .getString(),
                  "1:1000:" + k50 + " 2:1000:" + k50 + "80");
        EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM cards").getInt(), 1);
        // The next start has a log of its own, and nothing left to cut.
        fs::rename(start.log_path(), start.app_dir() / "zud.first.log");
        start.awaited = {"Pierwsze listy zastosowane w interfejsie po"};
    }
    EXPECT_EQ(start.log_text.find(cut), std::string::npos) << start.log_text;
}

// Where an older layout's ids are no key, every event under its employee (by name), tag (by
// number) and terminal (by MAC), a reference meaning the first row whose id equals it: what
// the test reads on the file as found and on the file opened.
constexpr const char* kWhereEachEventIsByFirstRow =
    "SELECT COALESCE(group_concat(x, '; '), '') FROM (SELECT e.occurred_at || ' ' || "
    "COALESCE(c.token, '-') || ' ' || COALESCE((SELECT w.first_name || ' ' || w.last_name FROM "
    "workers w WHERE w.id = c.worker_id ORDER BY w.rowid LIMIT 1), 'nikt') || ' @ ' || "
    "COALESCE((SELECT d.mac FROM devices d WHERE d.id = e.device_id ORDER BY d.rowid LIMIT 1), "
    "'brak') AS x FROM events e LEFT JOIN cards c ON c.rowid = (SELECT k.rowid FROM cards k "
    "WHERE k.id = e.card_id ORDER BY k.rowid LIMIT 1) ORDER BY e.occurred_at, x)";
// Every row of the program's tables by its texts, and the ids as stored.
constexpr const char* kEveryRow =
    "SELECT (SELECT group_concat(x, ', ') FROM (SELECT first_name || ' ' || last_name AS x FROM "
    "workers ORDER BY 1)) || ' | ' || (SELECT group_concat(token, ', ') FROM (SELECT token FROM "
    "cards ORDER BY 1)) || ' | ' || (SELECT group_concat(mac, ', ') FROM (SELECT mac FROM "
    "devices ORDER BY 1)) || ' | ' || (SELECT COUNT(*) FROM events)";
constexpr const char* kStoredIds =
    "SELECT (SELECT group_concat(quote(id), ',') FROM workers) || ' | ' || (SELECT "
    "group_concat(quote(id), ',') FROM cards) || ' | ' || (SELECT group_concat(quote(id), ',') "
    "FROM devices) || ' | ' || (SELECT group_concat(quote(id), ',') FROM events)";

// An older layout whose ids are no key (a number, a text or nothing, an id given twice), in
// each case rows whose id cannot be the current layout's key: a text id of an employee, a tag
// or a terminal with references to it by that text, a tag's id stored as bytes, ids stored
// twice by different rows, rows without an id. The start brings every table to the current
// layout: each such row gets a new number and what pointed at it follows it, every row is
// there, every event is under the employee, tag and terminal it was under, the log tells whose
// rows got new numbers, and the safety copy keeps the ids as they were stored.
TEST(ProgramStart, AnOlderLayoutWhoseIdsAreNoKeyGivesRowsNewNumbersAndKeepsTheirReferences) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const std::string layout =
        "CREATE TABLE workers (id INTEGER, first_name TEXT, last_name TEXT, position TEXT, "
        "department TEXT);"
        "CREATE TABLE cards (id INTEGER, token TEXT, worker_id INTEGER);"
        "CREATE TABLE devices (id INTEGER, mac TEXT, alias TEXT, model_number INTEGER);"
        "CREATE TABLE events (id INTEGER, card_id INTEGER, device_id INTEGER, occurred_at TEXT, "
        "event_type TEXT, event_marker TEXT, event_source TEXT);"
        "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', ''), (2, 'Anna', 'Nowak', '', '');"
        "INSERT INTO cards VALUES (1, '0A0B0C0001', 1), (2, '0A0B0C0002', 2);"
        "INSERT INTO devices VALUES (1, 'aa:bb:cc:00:00:01', 'Hala', 715);"
        "INSERT INTO events VALUES (1, 1, 1, '2025-03-10T07:00:00Z', 'RFID', 'NA', 'USB'), "
        "(2, 2, 1, '2025-03-10T07:05:00Z', 'RFID', 'NA', 'USB');";
    const std::string renumbered =
        "wiersze, których zapisany numer nie był liczbą całkowitą albo się powtarzał, mają nowy "
        "numer, a to, co na nie wskazywało, wskazuje na nie nadal ";
    auto told = [&](const char* table, const char* rows, const char* names) {
        return std::string("Migracja tabeli ") + table + ": " + renumbered + "(" + rows +
               "): " + names;
    };
    struct Case {
        const char* name;
        std::string rows;
        std::vector<std::string> awaited;
    };
    const Case cases[] = {
        {"an employee whose id is a text, his tag pointing at it",
         "INSERT INTO workers VALUES ('k3', 'Ewa', 'Lis', '', '');"
         "INSERT INTO cards VALUES (3, '0A0B0C0003', 'k3');"
         "INSERT INTO events VALUES (3, 3, 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB'), "
         "(4, 3, 1, '2025-03-10T16:00:00Z', 'RFID', 'NA', 'USB');",
         {told("workers", "pracownicy", "Ewa Lis")}},
        {"a tag whose id is a text, events pointing at it, one of them with a text id",
         "INSERT INTO cards VALUES ('k5', '0A0B0C0005', 2);"
         "INSERT INTO events VALUES (6, 'k5', 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB'), "
         "(10, 'k5', 1, '2025-03-10T12:00:00Z', 'RFID', 'NA', 'USB'), ('k7', 'k5', 1, "
         "'2025-03-10T16:00:00Z', 'RFID', 'NA', 'USB');",
         {told("cards", "znaczniki RFID", "0A0B0C0005 (Anna Nowak)"),
          told("events", "zdarzenia", "2025-03-10T16:00:00Z RFID")}},
        {"a terminal whose id is a text, events read on it",
         "INSERT INTO devices VALUES ('k2', 'aa:bb:cc:00:00:02', 'Brama', 716);"
         "INSERT INTO events VALUES (3, 1, 'k2', '2025-03-10T08:00:00Z', 'RFID', 'Start', "
         "'USB'), (4, 2, 'k2', '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB');",
         {told("devices", "rejestratory", "aa:bb:cc:00:00:02")}},
        {"a tag whose id is stored as bytes, events pointing at them",
         "INSERT INTO cards VALUES (x'0A0B', '0A0B0C0006', 1);"
         "INSERT INTO events VALUES (3, x'0A0B', 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', "
         "'USB');",
         {told("cards", "znaczniki RFID", "0A0B0C0006 (Jan Kowalski)")}},
        {"ids stored twice by different rows",
         "INSERT INTO workers VALUES (2, 'Ola', 'Wrona', '', '');"
         "INSERT INTO cards VALUES (2, '0A0B0C0007', 1), (3, '0A0B0C0008', 2);"
         "INSERT INTO devices VALUES (1, 'aa:bb:cc:00:00:03', NULL, 715);"
         "INSERT INTO events VALUES (2, 3, 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB'), "
         "(3, 2, 1, '2025-03-10T16:00:00Z', 'RFID', 'NA', 'USB');",
         {told("workers", "pracownicy", "Ola Wrona"),
          told("cards", "znaczniki RFID", "0A0B0C0007 (Jan Kowalski)"),
          told("devices", "rejestratory", "aa:bb:cc:00:00:03"),
          told("events", "zdarzenia", "2025-03-10T08:00:00Z RFID")}},
        {"rows without an id",
         "INSERT INTO workers VALUES (NULL, 'Piotr', 'Zając', '', '');"
         "INSERT INTO cards VALUES (NULL, '0A0B0C0009', 1);"
         "INSERT INTO devices VALUES (NULL, 'aa:bb:cc:00:00:04', NULL, 715);"
         "INSERT INTO events VALUES (NULL, 1, 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB');",
         {told("workers", "pracownicy", "Piotr Zając"),
          told("cards", "znaczniki RFID", "0A0B0C0009 (Jan Kowalski)"),
          told("devices", "rejestratory", "aa:bb:cc:00:00:04"),
          told("events", "zdarzenia", "2025-03-10T08:00:00Z RFID")}},
    };
    struct Before {
        std::string events, rows, ids;
    };
    std::vector<Before> before;
    std::vector<std::unique_ptr<Start>> starts;
    for (const Case& c : cases) {
        const FoundFiles found = {{"", sqlite_file(scratch, layout + c.rows)}};
        const fs::path made = scratch / "made.db";
        before.push_back({test::query_text(made, kWhereEachEventIsByFirstRow),
                          test::query_text(made, kEveryRow), test::query_text(made, kStoredIds)});
        std::vector<std::string> awaited = c.awaited;
        awaited.push_back("Pierwsze listy zastosowane w interfejsie po");
        starts.push_back(start_on(c.name, found, awaited));
    }
    ASSERT_NE(before[1].events.find("2025-03-10T16:00:00Z 0A0B0C0005 Anna Nowak @ "
                                    "aa:bb:cc:00:00:01"),
              std::string::npos)
        << before[1].events;
    ASSERT_NE(before[4].events.find("2025-03-10T16:00:00Z 0A0B0C0002 Anna Nowak @ "),
              std::string::npos)
        << before[4].events;
    run_all(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        expect_carried_to_current_layout(start);
        SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(file.execAndGet(kEveryRow).getString(), before[i].rows);
        EXPECT_EQ(file.execAndGet(kWhereEachEventIsByFirstRow).getString(), before[i].events);
        EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM (SELECT id FROM workers UNION ALL SELECT "
                                  "id FROM cards UNION ALL SELECT id FROM devices UNION ALL "
                                  "SELECT id FROM events) WHERE typeof(id) != 'integer'")
                      .getInt(),
                  0);
        // The one safety copy holds the rows with their ids as they were stored.
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(start.app_dir())) {
            if (entry.path().filename().string().starts_with("zud_pre_dedup_")) {
                copies.push_back(entry.path());
            }
        }
        ASSERT_EQ(copies.size(), 1u) << start.log_text;
        SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(copy.execAndGet(kStoredIds).getString(), before[i].ids);
        EXPECT_EQ(copy.execAndGet(kWhereEachEventIsByFirstRow).getString(), before[i].events);
    }
}

// An older layout that can be brought to the current one, kept in WAL mode with rows in
// its -wal, a trigger and a view: the plan runs on a copy holding what the -wal holds,
// and the copy takes zud.db's place. After the start every table is in the current
// layout, every row is there, the trigger and the view are gone (kept in the safety copy)
// and no staging copy is left.
TEST(ProgramStart, AnOlderLayoutWithItsRowsInTheWalIsCarriedOutOnACopyThatTakesItsPlace) {
    fake::TempAppPaths scratch_home;
    const FoundFiles found = test::wal_database(
        scratch_home.root / "scratch",
        "CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL, "
        "last_name TEXT NOT NULL, position TEXT, department TEXT, UNIQUE(first_name, "
        "last_name, "
        "position, department));"
        "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL UNIQUE, "
        "worker_id INTEGER, FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE SET "
        "NULL);"
        "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT NOT NULL UNIQUE, "
        "alias TEXT, model_number INTEGER);"
        "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, device_id "
        "INTEGER, occurred_at TEXT NOT NULL, event_type TEXT NOT NULL, event_marker TEXT, "
        "event_source TEXT);",
        "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis'), ('Jan', 'Nowak');"
        "INSERT INTO cards (token, worker_id) VALUES ('0A0A0A0A01', 1), ('0A0A0A0A02', 2);"
        "INSERT INTO devices (mac, alias, model_number) VALUES ('00:11:22:33:44:55', 'Hala', "
        "715);"
        "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
        "event_source) VALUES (1, 1, '2025-01-02T08:00:00Z', 'RFID', 'NA', 'USB'), (2, 1, "
        "'2025-01-02T08:05:00Z', 'RFID', 'NA', 'USB');"
        "CREATE TRIGGER tr AFTER INSERT ON events BEGIN DELETE FROM workers; END;"
        "CREATE VIEW lista AS SELECT first_name FROM workers;");
    std::vector<std::unique_ptr<Start>> starts;
    starts.push_back(start_on("an older layout in WAL mode", found,
                              {"Migracja schematu tabeli devices do postaci kanonicznej",
                               "Pierwsze listy zastosowane w interfejsie po"}));
    run_all(starts);
    const Start& start = *starts[0];
    EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
    EXPECT_EQ(start.log_text.find("Błąd otwarcia bazy danych"), std::string::npos)
        << start.log_text;
    for (const auto& entry : fs::directory_iterator(start.app_dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ZUD_")) << entry.path();
    }
    SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
    for (const auto& shape : db::table_shapes()) {
        EXPECT_EQ(db::canonical_schema_sql(
                      file.execAndGet("SELECT sql FROM sqlite_master WHERE name = '" +
                                      std::string(shape.name) + "'")
                          .getString()),
                  db::canonical_schema_sql(*shape.create))
            << shape.name;
    }
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', "
                              "'view')")
                  .getInt(),
              0);
    EXPECT_EQ(file.execAndGet("SELECT group_concat(w.first_name || ' ' || c.token || ' ' || "
                              "e.occurred_at, ', ') FROM events e JOIN cards c ON c.id = "
                              "e.card_id JOIN workers w ON w.id = c.worker_id")
                  .getString(),
              "Ewa 0A0A0A0A01 2025-01-02T08:00:00Z, Jan 0A0A0A0A02 2025-01-02T08:05:00Z");
    EXPECT_EQ(file.execAndGet("SELECT alias FROM devices").getString(), "Hala");
    // The safety copy holds the file as the plan found it, its trigger and view too.
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(start.app_dir())) {
        if (entry.path().filename().string().starts_with("zud_pre_dedup_")) {
            ++copies;
            SQLite::Database copy(entry.path().string(), SQLite::OPEN_READONLY);
            EXPECT_EQ(copy.execAndGet("SELECT group_concat(name, ', ') FROM (SELECT name FROM "
                                      "sqlite_master WHERE type IN ('trigger', 'view') ORDER "
                                      "BY name)")
                          .getString(),
                      "lista, tr");
            EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM events").getInt(), 2);
        }
    }
    EXPECT_EQ(copies, 1);
}

// Whether the log tells where the start set `companion` aside (`kept`) whole: the line
// "Plik … przeniesiono do …" with the whole paths, or with the names and the data folder
// whole after them (in the line, or in the numbered parts after it, a long folder).
testing::AssertionResult tells_where_kept(const Start& start, const fs::path& companion,
                                          const fs::path& kept) {
    const std::string& log = start.log_text;
    if (log.find("Plik " + companion.string() + " przeniesiono do " + kept.string() +
                 ": nie należy do bazy danych " + start.db_path().string() + " (") !=
        std::string::npos) {
        return testing::AssertionSuccess() << "whole paths";
    }
    const std::string named = "Plik " + companion.filename().string() + " przeniesiono do " +
                              kept.filename().string() + ": nie należy do bazy danych zud.db (";
    std::size_t at = log.find(named);
    if (at == std::string::npos) {
        return testing::AssertionFailure() << "no line names " << kept << ":\n" << log;
    }
    const auto line_at = [&](std::size_t pos) {
        return log.substr(pos, log.find('\n', pos) - pos);
    };
    const std::string line = line_at(at);
    const std::string folder = start.app_dir().string();
    if (line.ends_with(" (w folderze " + folder + ")")) {
        return testing::AssertionSuccess() << "names, the folder after them";
    }
    if (!line.ends_with(" (folder podany niżej)")) {
        return testing::AssertionFailure() << "the folder is not told: " << line;
    }
    // "[WARN] Folder pliku <name> (1/2): …", or "[WARN] Folder pliku <name>: …" for one part.
    const std::string head = "[WARN] Folder pliku " + kept.filename().string();
    std::string told;
    while ((at = log.find(head, at)) != std::string::npos) {
        const std::string part = line_at(at + head.size());
        const std::size_t text = part.rfind(": ", 0) == 0 ? 2 : part.find("): ") + 3;
        told += part.substr(text);
        at += head.size();
    }
    if (told != folder) {
        return testing::AssertionFailure() << "the folder told is " << told;
    }
    return testing::AssertionSuccess() << "names, the folder in parts";
}

// Yesterday's backup copied by hand over zud.db beside the replaced file's companion (the hot
// journal of a write cut short, or the -wal of its rows not yet checkpointed, the backup in
// rollback mode): the program sets the companion aside under a name of its own, byte for
// byte, logs where it went and runs on the backup as it was put there, every event of it
// stored and none of the replaced file's; with a data folder of several hundred characters
// the log still names the new file whole. Beside zud.db's own cut write the journal rolls
// back and the -wal's rows stay, nothing set aside.
TEST(ProgramStart, ACompanionOfAnotherStateIsSetAsideAndTheBackupOpensAsItWasPut) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const std::string backup = sqlite_file(scratch / "backup", test::yesterdays_database());
    const std::string backup_events = test::every_event(scratch / "backup" / "made.db");
    const FoundFiles cut = test::cut_transaction(
        scratch / "cut", test::yesterdays_database() + test::later_events(1, 73),
        test::later_events(10, 300));
    const std::string before_cut = test::every_event(scratch / "cut" / "cut.db");
    const FoundFiles wal = test::wal_database(scratch / "wal", test::yesterdays_database(),
                                              test::later_events(1, 300));
    // Its connection closed, the scratch file holds the -wal's rows too.
    const std::string with_wal_rows = test::every_event(scratch / "wal" / "wal.db");
    ASSERT_EQ(with_wal_rows.substr(0, 6), "3300: ");
    const struct {
        const char* name;
        FoundFiles found;
        const char* misfit;            // the companion set aside, or nullptr
        std::string events;            // every event afterwards
        std::size_t folder_chars = 0;  // the data folder's length at least (0: as it is)
    } cases[] = {
        {"a backup beside the replaced file's hot journal",
         {{"", backup}, {"-journal", cut.at("-journal")}},
         "-journal",
         backup_events},
        {"a backup beside the replaced file's -wal",
         {{"", backup}, {"-wal", wal.at("-wal")}, {"-shm", wal.at("-shm")}},
         "-wal",
         backup_events},
        {"a backup beside the replaced file's -wal, in a data folder of 400 characters",
         {{"", backup}, {"-wal", wal.at("-wal")}, {"-shm", wal.at("-shm")}},
         "-wal",
         backup_events,
         400},
        {"zud.db's own cut write", cut, nullptr, before_cut},
        {"zud.db's own -wal", wal, nullptr, with_wal_rows},
    };
    std::vector<std::unique_ptr<Start>> starts;
    for (const auto& c : cases) {
        std::vector<std::string> awaited = {"Pierwsze listy zastosowane w interfejsie po"};
        if (c.misfit != nullptr) {
            awaited.push_back("nie należy do bazy danych");
        }
        starts.push_back(start_on(c.name, c.found, awaited, c.folder_chars));
    }
    run_all(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        EXPECT_EQ(start.log_text.find("Błąd otwarcia bazy danych"), std::string::npos)
            << start.log_text;
        {
            // Read as SQLite reads it, with whatever the program left beside it.
            SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
            EXPECT_EQ(file.execAndGet("PRAGMA integrity_check").getString(), "ok");
            const std::string events = file.execAndGet(test::kEveryEvent).getString();
            EXPECT_TRUE(events == cases[i].events) << events.substr(0, 80);
        }
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(start.app_dir())) {
            if (entry.path().filename().string().find(".niepasujacy-") != std::string::npos) {
                kept.push_back(entry.path());
            }
        }
        if (cases[i].misfit == nullptr) {
            EXPECT_TRUE(kept.empty()) << kept.front();
            EXPECT_EQ(start.log_text.find("nie należy do bazy danych"), std::string::npos);
            continue;
        }
        const std::string companion = start.db_path().string() + cases[i].misfit;
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].string().starts_with(companion + ".niepasujacy-")) << kept[0];
        EXPECT_EQ(test::read_file(kept[0]), cases[i].found.at(cases[i].misfit));
        EXPECT_FALSE(fs::exists(companion));
        const testing::AssertionResult told = tells_where_kept(start, companion, kept[0]);
        EXPECT_TRUE(told);
        if (cases[i].folder_chars > 0) {
            EXPECT_STREQ(told.message(), "names, the folder in parts");
        }
    }
}

// A disk with no room (a file may grow no further than 128 KB): for zud.db with its rows
// in a -wal the start cannot make the copy it reads such a file on, and for an older
// layout without companions it cannot make the staging copy its plan runs on; both are
// told by the one text of a disk without room. An empty zud.db beside a -wal holding pages
// or beside a -journal with the header of a transaction is not a new database. In each
// case nothing is opened for writing: the files stay byte for byte and the log says why.
TEST(ProgramStart, NoRoomForACopyOrAnEmptyFileBesideAWalLeavesEverythingAsFound) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    std::string workers = "INSERT INTO workers (first_name, last_name) VALUES ";
    for (int i = 0; i < 1500; ++i) {
        workers += (i == 0 ? "" : ", ") + std::string("('W") + std::to_string(i) + "', '" +
                   std::string(200, 'x') + "')";
    }
    std::string indexes;
    for (const auto& statement : db::event_index_statements()) {
        indexes += statement + ";";
    }
    FoundFiles empty_beside_wal = test::wal_database(scratch, program_tables(), workers);
    empty_beside_wal[""] = "";
    FoundFiles empty_beside_journal =
        test::cut_transaction(scratch, program_tables() + workers, "DELETE FROM workers;");
    empty_beside_journal[""] = "";
    const std::size_t limit = 128 * 1024;
    struct Case {
        const char* name;
        FoundFiles found;
        std::size_t limit;
        std::string logged;
    };
    const Case cases[] = {
        {"the current layout with its rows in the -wal",
         test::wal_database(scratch, program_tables() + indexes, workers), limit,
         "Błąd otwarcia bazy danych zud.db: brak miejsca na dysku. Naprawa bazy danych wymaga "
         "wolnego miejsca na dysku: około "},
        {"an older layout without companions",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "first_name TEXT NOT NULL, last_name TEXT NOT NULL, position TEXT, "
                           "department TEXT);" +
                               workers)}},
         limit,
         "Błąd otwarcia bazy danych zud.db: brak miejsca na dysku. Naprawa bazy danych wymaga "
         "wolnego miejsca na dysku: około "},
        {"an empty zud.db beside a -wal holding pages", empty_beside_wal, 0,
         "Błąd otwarcia bazy danych zud.db: plik ma 0 bajtów, a obok niego leży plik "
         "zud.db-wal z zapisanymi stronami bazy danych ("},
        {"an empty zud.db beside a -journal with a header", empty_beside_journal, 0,
         "Błąd otwarcia bazy danych zud.db: plik ma 0 bajtów, a obok niego leży plik "
         "zud.db-journal z nagłówkiem dziennika zmian bazy danych ("},
    };
    ASSERT_GT(cases[0].found.at("-wal").size(), limit);
    ASSERT_GT(cases[1].found.at("").size(), limit);
    std::vector<std::unique_ptr<Start>> starts;
    for (const auto& c : cases) {
        starts.push_back(start_on(c.name, c.found, {c.logged}));
        starts.back()->file_size_limit = c.limit;
    }
    run_all(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        EXPECT_NE(start.log_text.find(cases[i].logged), std::string::npos) << start.log_text;
        expect_only(start, cases[i].found);
    }
}

// The part-written copies a killed start left (a safety copy with its journal beside
// zud.db, a backup in Backups, an import's staging copy), written a moment ago: the next
// start removes them at once with a log line each, and the user's own files of alike
// names stay, hidden ones under the program's prefix too; so do names only like those of
// the companions a killed start set aside (among them one whose number no inode can be),
// a link and a folder among them: the start neither stops on them nor moves them beside
// zud.db.
TEST(ProgramStart, LeftoversOfAKilledStartAreRemovedAtOnceAndTheUsersFilesStay) {
    std::vector<std::unique_ptr<Start>> starts;
    auto start = std::make_unique<Start>();
    start->name = "leftovers";
    const fs::path app_dir = start->app_dir();
    const fs::path backups = app_dir / "Backups";
    const std::vector<fs::path> leftovers = {
        app_dir / ".ZUD_zud_pre_dedup_2026-12-28_10-00-00.db.0a1b2c3d4e.tmp",
        app_dir / ".ZUD_zud_pre_dedup_2026-12-28_10-00-00.db.0a1b2c3d4e.tmp-journal",
        app_dir / ".ZUD_zud.db.import.tmp",
        backups / ".ZUD_ZUD_2026-12-28-10-00-00.db.9f8e7d6c5b.tmp",
    };
    const std::vector<fs::path> users = {app_dir / "notatki.tmp",
                                         app_dir / "kopia.db",
                                         backups / "notatki.tmp",
                                         backups / "kopia.db",
                                         app_dir / ".ZUD_notatki.tmp",
                                         app_dir / ".ZUD_notatki.tmp-journal",
                                         backups / ".ZUD_notatki.tmp",
                                         backups / ".ZUD_plan.2026.tmp",
                                         app_dir / ".ZUD_kopia.db.ABCDEF0123.tmp"};
    fs::create_directories(backups);
    SQLite::Database(start->db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec(program_tables() +
              "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
    for (const auto& path : leftovers) {
        test::write_file(path, "part of a copy");
        start->awaited.push_back("Usunięto pozostawiony plik tymczasowy " + path.string());
    }
    for (const auto& path : users) {
        test::write_file(path, "the user's own " + path.filename().string());
    }
    // Names only like those of companions a killed start set aside: an inode no file can
    // have (the parse of it once ended every start before its window), no digits, digits
    // and more, another suffix, a link and a folder under a name the program could give.
    const std::vector<fs::path> look_alikes = {
        app_dir / ".ZUD_zud.db.kept.123456789012345678901234-wal",
        app_dir / ".ZUD_zud.db.kept.99999999999999999999999999999999999999-journal",
        app_dir / ".ZUD_zud.db.kept.-wal",
        app_dir / ".ZUD_zud.db.kept.-12-wal",
        app_dir / ".ZUD_zud.db.kept.12x-wal",
        app_dir / ".ZUD_zud.db.kept.12-wal-shm",
        app_dir / ".ZUD_zud.db.kept.12-wal.niepasujacy-2026-12-28-10-00-00",
    };
    for (const auto& path : look_alikes) {
        test::write_file(path, "");
    }
    const fs::path link = app_dir / ".ZUD_zud.db.kept.12-wal";
    fs::create_symlink("notatki.tmp", link);
    const fs::path folder = app_dir / ".ZUD_zud.db.kept.13-journal";
    fs::create_directory(folder);
    starts.push_back(std::move(start));
    run_all(starts);

    for (const auto& path : look_alikes) {
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_EQ(fs::file_size(path), 0u) << path;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "notatki.tmp");
    EXPECT_TRUE(fs::is_directory(folder));
    for (const char* companion : {"-wal", "-journal", "-shm"}) {
        EXPECT_FALSE(fs::is_symlink(app_dir / ("zud.db" + std::string(companion)))) << companion;
    }
    EXPECT_FALSE(fs::exists(app_dir / "zud.db-journal"));

    EXPECT_EQ(starts[0]->end_signal, SIGTERM) << starts[0]->child->error_output();
    for (const auto& path : leftovers) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_NE(
            starts[0]->log_text.find("Usunięto pozostawiony plik tymczasowy " + path.string()),
            std::string::npos)
            << starts[0]->log_text;
    }
    for (const auto& path : users) {
        EXPECT_EQ(test::read_file(path), "the user's own " + path.filename().string()) << path;
    }
}

// A data folder on a share whose folder syncs fail (EIO) or that cannot sync folders at
// all (EINVAL), with zud.db holding a view and a trigger a user added, or in an older
// layout whose rebuild merges rows: a file whose own data is synced counts as written, so
// the start copies the file once, carries out its plan and opens it; the automatic backup
// is written once and logged as made; the log warns once for each folder; and the copy the
// log names is there.
TEST(ProgramStart, AFolderThatCannotBeSyncedGetsOneCopyOfTheDatabase) {
    fake::TempAppPaths scratch_home;
    const std::string older =
        sqlite_file(scratch_home.root / "scratch", test::older_layout_with_twins());
    struct Case {
        std::string name;
        int err;
        bool older;  // the older layout (else the current one with a view and a trigger)
    };
    std::vector<Case> cases;
    for (int err : {EIO, EINVAL}) {
        for (bool with_older : {false, true}) {
            cases.push_back({std::string(err == EIO ? "a share that fails the sync"
                                                    : "a share that cannot sync folders") +
                                 (with_older ? ", an older layout" : ", a view and a trigger"),
                             err, with_older});
        }
    }
    std::vector<std::unique_ptr<Start>> starts;
    for (const Case& c : cases) {
        auto start = std::make_unique<Start>();
        start->name = c.name;
        start->awaited = {"Pierwsze listy zastosowane w interfejsie po",
                          "Utworzono kopię zapasową ("};
        // Under the sanitizers the preloaded library comes before their runtime, which
        // they accept only when told not to check the order.
        const char* asan_options = std::getenv("ASAN_OPTIONS");
        start->env = {
            {"LD_PRELOAD", ZUD_FOLDER_SYNC_FAULT},
            {"ZUD_TEST_FOLDER_SYNC_ERRNO", std::to_string(c.err)},
            {"ASAN_OPTIONS", std::string(asan_options != nullptr ? asan_options : "") +
                                 (asan_options != nullptr && *asan_options != '\0' ? ":" : "") +
                                 "verify_asan_link_order=0"}};
        fs::create_directories(start->app_dir());
        if (c.older) {
            test::put_found(start->db_path(), {{"", older}});
        } else {
            SQLite::Database(start->db_path().string(),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
                .exec(program_tables() +
                      "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis');"
                      "CREATE VIEW lista AS SELECT first_name FROM workers;"
                      "CREATE TRIGGER tr AFTER INSERT ON workers BEGIN SELECT 1; END;");
        }
        starts.push_back(std::move(start));
    }
    run_all(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        const auto count = [&](const std::string& part) {
            std::size_t n = 0;
            for (std::size_t at = start.log_text.find(part); at != std::string::npos;
                 at = start.log_text.find(part, at + 1)) {
                ++n;
            }
            return n;
        };
        EXPECT_EQ(count("Błąd otwarcia bazy danych"), 0u) << start.log_text;
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(start.app_dir())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("zud_pre_dedup_")) {
                copies.push_back(entry.path());
                // The copy the log names.
                EXPECT_GT(count(entry.path().string()), 0u) << start.log_text;
            }
            EXPECT_FALSE(name.starts_with(".ZUD_")) << name;
        }
        ASSERT_EQ(copies.size(), 1u) << start.log_text;
        SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
        SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
        if (cases[i].older) {
            EXPECT_EQ(copy.execAndGet(test::kWhereEveryEventIs).getString(),
                      file.execAndGet(test::kWhereEveryEventIs).getString());
            EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM workers").getInt(), 3);
        } else {
            EXPECT_EQ(copy.execAndGet("SELECT group_concat(first_name || ' ' || last_name) FROM "
                                      "workers")
                          .getString(),
                      "Ewa Lis");
            EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type IN "
                                      "('view', 'trigger')")
                          .getInt(),
                      0);
        }
        // The automatic backup is written once, and stays.
        const std::string backups = (start.app_dir() / "Backups").string();
        std::size_t backup_files = 0;
        for (const auto& entry : fs::directory_iterator(backups)) {
            backup_files += entry.path().filename().string().starts_with("ZUD_") ? 1 : 0;
        }
        EXPECT_EQ(backup_files, 1u) << start.log_text;
        EXPECT_EQ(
            count("System plików katalogu " + start.app_dir().string() + " nie utrwala katalogów"),
            1u)
            << start.log_text;
        EXPECT_EQ(count("System plików katalogu " + backups + " nie utrwala katalogów"), 1u)
            << start.log_text;
        EXPECT_EQ(count("Błąd tworzenia kopii zapasowej"), 0u) << start.log_text;
        EXPECT_EQ(count("Utworzono kopię zapasową ("), 1u) << start.log_text;
    }
}

// A data folder whose path begins with "//" (which Linux reads as "/"): a sound zud.db
// there, read as it lies through SQLite's URI of its path, opens with its rows.
TEST(ProgramStart, ADataFolderWhosePathBeginsWithTwoSlashesOpensItsDatabase) {
    auto start = std::make_unique<Start>();
    start->name = "a data folder under //";
    start->paths.documents = fs::path("/" + start->paths.documents->string());
    ASSERT_TRUE(start->app_dir().string().starts_with("//")) << start->app_dir();
    start->awaited = {"Pierwsze listy zastosowane w interfejsie po"};
    fs::create_directories(start->app_dir());
    {
        SQLite::Database made(start->db_path().string(),
                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        made.exec(program_tables() +
                  "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis');");
        for (const auto& statement : db::event_index_statements()) {
            made.exec(statement);
        }
    }
    const FoundFiles found = test::read_found(start->db_path());
    std::vector<std::unique_ptr<Start>> starts;
    starts.push_back(std::move(start));
    run_all(starts);
    const Start& started = *starts[0];
    EXPECT_EQ(started.end_signal, SIGTERM) << started.child->error_output();
    EXPECT_EQ(started.log_text.find("Błąd otwarcia bazy danych"), std::string::npos)
        << started.log_text;
    EXPECT_NE(started.log_text.find("Pierwsze listy zastosowane w interfejsie po"),
              std::string::npos)
        << started.log_text;
    EXPECT_EQ(test::query_text(started.db_path(), "SELECT first_name FROM workers"), "Ewa");
}

// The room the one text of a full disk names ("około N MB"), in bytes; 0 when not named.
std::uintmax_t room_told(const std::string& log) {
    const std::string told =
        "Błąd otwarcia bazy danych zud.db: brak miejsca na dysku. Naprawa bazy danych wymaga "
        "wolnego miejsca na dysku: około ";
    const std::size_t at = log.find(told);
    return at == std::string::npos
               ? 0
               : std::stoull(log.substr(at + told.size(), log.find(' ', at + told.size()))) *
                     1'000'000;
}

// An older layout of about 1 MB (every table rebuilt, the indexes of events made), with
// its rows in the file alone and with half of them in a -wal, started on a disk with free
// room at levels spread up to the room the start says it needs: below what the plan
// needs, whatever step the disk stops (the copy the file is read on, the staging copy, the
// safety copy, a rebuild, the indexes, the -wal of the copy played on close), the start
// ends in the one text of a disk without room with the room needed, and zud.db and its
// companions stay byte for byte with nothing beside them; with that room freed, the next
// start opens the file with every event.
TEST(ProgramStart, ADiskWithoutRoomIsToldWithTheRoomThatLetsTheNextStartOpenTheFile) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const int events = 21000;
    const std::string layout =
        test::older_layout_tables() +
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO workers (first_name, last_name, position, department) SELECT 'Imię' || i, "
        "'Nazwisko' || i, 'stanowisko', 'dział' FROM n;"
        "INSERT INTO cards (token, worker_id) SELECT printf('%010X', id), id FROM workers;"
        "INSERT INTO devices (mac, alias, model_number) VALUES ('aa:bb:cc:00:00:01', 'Hala', "
        "715);";
    auto events_from = [](int first, int last) {
        return "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
               " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(last) +
               ") INSERT INTO events (card_id, device_id, occurred_at, event_type, "
               "event_marker, event_source) SELECT 1 + i % 200, 1, strftime('%Y-%m-%dT%H:%M:%SZ', "
               "1700000000 + i * 60, 'unixepoch'), 'RFID', 'NA', 'USB' FROM n;";
    };
    const std::string twins =
        test::older_layout_tables() +
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
        "INSERT INTO workers (first_name, last_name, position, department) SELECT 'Imię' || (i "
        "% 4000), 'Nazwisko' || (i % 4000), 'stanowisko', 'dział' FROM n;"
        "UPDATE workers SET position = printf('%.1200c', 'x') WHERE id = 1;"
        "INSERT INTO cards (token, worker_id) SELECT printf('%010X', id), id FROM workers;"
        "INSERT INTO devices (mac, alias, model_number) VALUES ('aa:bb:cc:00:00:01', 'Hala', "
        "715);";
    struct File {
        const char* name;
        FoundFiles found;
    };
    const File files[] = {
        {"the file alone", {{"", sqlite_file(scratch, layout + events_from(1, events))}}},
        {"half of the rows in a -wal",
         test::wal_database(scratch, layout + events_from(1, events / 2),
                            events_from(events / 2 + 1, events))},
        // What the rebuild merges, cuts and keeps apart: 4,000 employees stored twice, a
        // position far over its bound, 4,000 events stored twice.
        {"employees and events stored twice",
         {{"", sqlite_file(scratch, twins + events_from(1, events) + events_from(1, 4000))}}},
    };
    struct Level {
        const File* file;
        std::uintmax_t free;
        std::unique_ptr<test::DiskWithRoom> disk;
    };
    // The folders are declared before the disks mounted in them, so that every disk is
    // taken off before its folder is removed (a folder with a disk on it cannot be).
    std::vector<std::unique_ptr<Start>> starts;
    std::vector<Level> levels;
    for (const File& file : files) {
        // The room the start names for this file, measured on it as it lies.
        test::put_found(scratch / "zud.db", file.found);
        const std::uintmax_t room = db::room_for_opening(scratch / "zud.db");
        std::uintmax_t total = 0;
        for (const auto& [suffix, bytes] : file.found) {
            total += bytes.size();
        }
        ASSERT_GT(total, 900'000u) << file.name;
        // Levels from 256 KB (the log and the settings need some) up to that room.
        const int steps = 10;
        for (int i = 0; i <= steps; ++i) {
            levels.push_back({&file, 256'000 + (room - 256'000) * i / steps, nullptr});
        }
    }
    for (Level& level : levels) {
        auto start = std::make_unique<Start>();
        start->name =
            std::string(level.file->name) + ", " + std::to_string(level.free / 1000) + " KB free";
        std::uintmax_t total = 0;
        for (const auto& [suffix, bytes] : level.file->found) {
            total += bytes.size();
        }
        level.disk = std::make_unique<test::DiskWithRoom>(start->app_dir(),
                                                          level.free + 2 * total + 64'000'000);
        if (!level.disk->mounted()) {
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
        }
        test::put_found(start->db_path(), level.file->found);
        level.disk->leave_free(level.free);
        starts.push_back(std::move(start));
    }
    // Either line ends a start: wait for the window and one of them.
    auto finished = [](const Start& start) {
        const std::string log = test::read_file(start.log_path());
        return log.find(kWindowShown) != std::string::npos &&
               (log.find("Błąd otwarcia bazy danych zud.db") != std::string::npos ||
                log.find("Pierwsze listy zastosowane w interfejsie po") != std::string::npos);
    };
    // A few programs at a time, so that a machine busy with other tests still lets each
    // start finish within its deadline.
    constexpr std::size_t kAtOnce = 6;
    for (std::size_t first = 0; first < starts.size(); first += kAtOnce) {
        const std::size_t last = std::min(starts.size(), first + kAtOnce);
        for (std::size_t i = first; i < last; ++i) {
            Start& start = *starts[i];
            start.child = std::make_unique<test::ProgramChild>(ZUD_PROGRAM, start.paths, start.env);
        }
        for (std::size_t i = first; i < last; ++i) {
            Start& start = *starts[i];
            SCOPED_TRACE(start.name);
            EXPECT_TRUE(start.child->wait_for([&] { return finished(start); }, kStartDeadline))
                << test::read_file(start.log_path()) << start.child->error_output();
            start.end_signal = start.child->end();
            start.log_text = test::read_file(start.log_path());
            EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        }
    }
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        const std::string& log = start.log_text;
        if (log.find("Błąd otwarcia bazy danych zud.db") == std::string::npos) {
            EXPECT_EQ(test::query_text(start.db_path(), "SELECT COUNT(*) FROM events"),
                      std::to_string(events));
            continue;
        }
        EXPECT_NE(log.find("Błąd otwarcia bazy danych zud.db: brak miejsca na dysku. Naprawa "
                           "bazy danych wymaga wolnego miejsca na dysku: około "),
                  std::string::npos)
            << log;
        EXPECT_EQ(room_told(log),
                  (db::room_for_opening(start.db_path()) + 999'999) / 1'000'000 * 1'000'000);
        // The free room named is the room the disk was left with: the failed try's files
        // (its copies, its safety copies) gone before it was measured.
        const std::size_t free_at =
            log.find(" (wolne: ", log.find("Błąd otwarcia bazy danych zud.db: brak miejsca"));
        ASSERT_NE(free_at, std::string::npos) << log;
        const std::uintmax_t free_told = std::stoull(log.substr(free_at + 9)) * 1'000'000;
        EXPECT_LE(free_told, levels[i].free + 1'000'000) << log;
        EXPECT_GE(free_told + 1'000'000, levels[i].free) << log;
        expect_only(start, levels[i].file->found);
        refused.push_back(i);
    }
    // The lowest levels are below what any plan needs.
    EXPECT_GE(refused.size(), 4u);
    // The room told, freed: the next start opens the file.
    for (std::size_t first = 0; first < refused.size(); first += kAtOnce) {
        const std::size_t last = std::min(refused.size(), first + kAtOnce);
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t i = refused[k];
            Start& start = *starts[i];
            levels[i].disk->leave_free(room_told(start.log_text));
            fs::remove(start.log_path());
            start.child = std::make_unique<test::ProgramChild>(ZUD_PROGRAM, start.paths, start.env);
        }
        for (std::size_t k = first; k < last; ++k) {
            Start& start = *starts[refused[k]];
            SCOPED_TRACE(start.name + ", the room told freed");
            EXPECT_TRUE(start.child->wait_for([&] { return finished(start); }, kStartDeadline))
                << test::read_file(start.log_path()) << start.child->error_output();
            start.end_signal = start.child->end();
            start.log_text = test::read_file(start.log_path());
            EXPECT_EQ(start.log_text.find("Błąd otwarcia bazy danych"), std::string::npos)
                << start.log_text;
            EXPECT_EQ(test::query_text(start.db_path(), "SELECT COUNT(*) FROM events"),
                      std::to_string(events));
        }
    }
}

}  // namespace
}  // namespace zud
