// The program itself started offscreen on the files a user may have in its data folder:
// another program's SQLite file (one with a table of the program's name and its key
// column among them), a damaged zud.db whose -wal or hot journal is sound, an older
// layout whose plan cannot be carried out or can, a disk without room for the copy the
// start reads or mends a file on, an empty zud.db beside a -wal holding pages, the
// part-written copies a killed start left. Each start runs until its window is shown and its log
// tells what it did with the files; the child is then ended by its PID and the files are read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/schema.h"
#include "db/text.h"
#include "platform/fake/failing_file_layer.h"
#include "platform/fake/fakes.h"
#include "support/command.h"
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
    std::vector<std::string> awaited;  // log lines the start must write, besides kWindowShown
    std::size_t file_size_limit = 0;   // no file of the child may grow past it (0: none)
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

// Starts every prepared start at once, waits until each has shown its window and logged
// its lines (at most 10 s), then ends each by SIGTERM and reads its log.
void run_all(std::vector<std::unique_ptr<Start>>& starts) {
    for (auto& start : starts) {
        // A disk as full as that: the child inherits the limit (and SIGXFSZ ignored).
        std::optional<fake::FileSizeLimit> limit;
        if (start->file_size_limit != 0) {
            limit.emplace(start->file_size_limit);
        }
        start->child = std::make_unique<test::ProgramChild>(ZUD_PROGRAM, start->paths);
    }
    for (auto& start : starts) {
        SCOPED_TRACE(start->name);
        EXPECT_TRUE(
            start->child->wait_for([&] { return start->logged_all(); }, std::chrono::seconds(10)))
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

// A new start whose data folder holds `found` as zud.db and its companions.
std::unique_ptr<Start> start_on(const std::string& name, const FoundFiles& found,
                                std::vector<std::string> awaited) {
    auto start = std::make_unique<Start>();
    start->name = name;
    start->awaited = std::move(awaited);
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
    const std::string damaged =
        "Błąd otwarcia bazy danych zud.db: plik bazy danych jest uszkodzony (";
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

// Older layouts whose plan cannot be carried out: workers and cards without their UNIQUE
// holding an employee twice and a tag number for two employees (and a position over its
// bound), a devices without UNIQUE and without connection holding one MAC twice (in WAL
// mode, the rows in its -wal), an events without worker_id holding a row without a time.
// Every step runs on a staging copy, so after the start zud.db and its companions are
// byte for byte as found, nothing else of them lies beside them, and the log gives the
// refused step's reason.
TEST(ProgramStart, AnOlderLayoutWhosePlanFailsStaysByteForByteAndSaysWhy) {
    const auto& schema = db::create_schema();
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    // The reason is long: the log gives it in parts, the refused rebuilds each on a line.
    const std::string failed =
        "Błąd otwarcia bazy danych zud.db (1/2): nie powiodło się uaktualnienie ";
    struct Case {
        const char* name;
        FoundFiles found;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"workers and cards without UNIQUE",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "first_name TEXT NOT NULL, last_name TEXT NOT NULL, position TEXT, "
                           "department TEXT);"
                           "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token "
                           "TEXT NOT NULL, worker_id INTEGER, FOREIGN KEY (worker_id) "
                           "REFERENCES workers (id) ON DELETE SET NULL);" +
                               schema[2] + schema[3] +
                               "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', ''), (2, "
                               "'Anna', 'Nowak', '', ''), (3, 'Jan', 'Kowalski', '', ''), (4, "
                               "'Ola', 'Wrona', printf('%.1200c', 'x'), '');"
                               "INSERT INTO cards VALUES (1, '0A0A0A0A0A', 1), (2, "
                               "'0A0A0A0A0A', 2);")}},
         {failed + "tabeli workers do obecnej postaci i uaktualnienie tabeli cards do obecnej "
                   "postaci. Tabela workers w bazie danych ma starszą postać, której nie można "
                   "uaktualnić (przebudowa pominęłaby wierszy: 1 — Jan Kowalski).",
          "Błąd migracji schematu tabeli cards: przebudowa pominęłaby wierszy: 1 — 0A0A0A0A0A "
          "(Anna Nowak)"}},
        {"devices without UNIQUE and connection, one MAC twice in the -wal",
         test::wal_database(scratch,
                            schema[0] + schema[1] + schema[2] +
                                "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "mac TEXT NOT NULL, alias TEXT, server_auth TEXT, model_number "
                                "INTEGER);",
                            "INSERT INTO devices (mac, alias, model_number) VALUES "
                            "('00:11:22:33:44:55', 'Hala', 715), ('00:11:22:33:44:55', "
                            "'Brama', 715);"),
         {"Błąd otwarcia bazy danych zud.db: nie powiodło się uaktualnienie tabeli devices do "
          "obecnej postaci. Tabela devices w bazie danych ma starszą postać, której nie można "
          "uaktualnić (przebudowa pominęłaby wierszy: 1 — 00:11:22:33:44:55)."}},
        {"events without worker_id, a row without a time",
         {{"", sqlite_file(scratch,
                           schema[0] + schema[1] + schema[3] +
                               "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "card_id INTEGER, device_id INTEGER, occurred_at TEXT, "
                               "event_type TEXT NOT NULL, event_marker TEXT, event_source "
                               "TEXT);"
                               "INSERT INTO events (occurred_at, event_type, event_marker, "
                               "event_source) VALUES ('2025-01-02T08:00:00Z', 'RFID', 'Start', "
                               "'USB'), (NULL, 'RFID', 'Stop', 'USB');")}},
         {"Błąd otwarcia bazy danych zud.db: nie powiodło się uaktualnienie tabeli events do "
          "obecnej postaci",
          "Błąd migracji schematu tabeli events: przebudowa pominęłaby wierszy: 1 — id 2"}},
    };
    ASSERT_EQ(cases[1].found.size(), 3u);
    std::vector<std::unique_ptr<Start>> starts;
    for (const auto& c : cases) {
        starts.push_back(start_on(c.name, c.found, c.logged));
    }
    run_all(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        for (const auto& line : start.awaited) {
            EXPECT_NE(start.log_text.find(line), std::string::npos) << line << "\n"
                                                                    << start.log_text;
        }
        expect_only(start, cases[i].found);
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
        "last_name TEXT NOT NULL, position TEXT, department TEXT, UNIQUE(first_name, last_name, "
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

// A disk with no room (a file may grow no further than 128 KB): for zud.db with its rows
// in a -wal the start cannot make the copy it reads such a file on, and for an older
// layout without companions it cannot make the staging copy its plan runs on. An empty
// zud.db beside a -wal holding pages is not a new database. In each case nothing is
// opened for writing: the files stay byte for byte and the log says why.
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
         "Błąd otwarcia bazy danych zud.db: brak miejsca na dysku na kopię, na której program "
         "sprawdza ten plik razem z plikami obok niego ("},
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
// zud.db, a backup in Backups), written a moment ago: the next start removes them at once
// with a log line each, and the user's own files of alike names stay.
TEST(ProgramStart, LeftoversOfAKilledStartAreRemovedAtOnceAndTheUsersFilesStay) {
    std::vector<std::unique_ptr<Start>> starts;
    auto start = std::make_unique<Start>();
    start->name = "leftovers";
    const fs::path app_dir = start->app_dir();
    const fs::path backups = app_dir / "Backups";
    const std::vector<fs::path> leftovers = {
        app_dir / ".ZUD_zud_pre_dedup_2026-12-28_10-00-00.db.AbC123.tmp",
        app_dir / ".ZUD_zud_pre_dedup_2026-12-28_10-00-00.db.AbC123.tmp-journal",
        backups / ".ZUD_ZUD_2026-12-28-10-00-00.db.XyZ789.tmp",
    };
    const std::vector<fs::path> users = {app_dir / "notatki.tmp", app_dir / "kopia.db",
                                         backups / "notatki.tmp", backups / "kopia.db"};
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
    starts.push_back(std::move(start));
    run_all(starts);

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

}  // namespace
}  // namespace zud
