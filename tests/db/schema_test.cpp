#include "db/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>

#include "db/door.h"
#include "db/safety_copy.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "db_fixture.h"
#include "platform/fake/failing_file_layer.h"
#include "platform/utf8.h"
#include "support/found_database.h"
#include "terminals/mac.h"

namespace zud::db::testing {
namespace {

namespace fs = std::filesystem;

using Schema = DbFixture;

// Layout written by an older version: workers without password, devices without
// server_auth and with an upper-case MAC column, events without based_on_event_id
// and with their tag reference still naming _cards_old.
const char* kLegacyLayout = R"sql(
CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL,
  last_name TEXT NOT NULL, position TEXT, department TEXT,
  UNIQUE(first_name, last_name, position, department));
CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL UNIQUE,
  worker_id INTEGER, FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE SET NULL);
CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, MAC TEXT NOT NULL UNIQUE,
  alias TEXT, model_number INTEGER, connection INTEGER);
CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, worker_id INTEGER,
  device_id INTEGER, occurred_at TEXT NOT NULL, event_type TEXT NOT NULL, event_marker TEXT,
  event_source TEXT,
  FOREIGN KEY (card_id) REFERENCES _cards_old (id) ON DELETE CASCADE,
  FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE CASCADE,
  FOREIGN KEY (device_id) REFERENCES devices (id) ON DELETE CASCADE);
INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', NULL, NULL), (2, 'Anna', 'Nowak', 'Kierownik', 'Biuro');
INSERT INTO cards VALUES (1, '04A3F2', 1), (2, '0BB001', 2), (3, 'FFEE01', NULL);
INSERT INTO devices VALUES (1, 'aa:bb:cc:00:00:01', 'Hala', 717, 3), (2, 'aa:bb:cc:00:00:02', NULL, NULL, 2);
INSERT INTO events VALUES
  (1, 1, NULL, 1, '2024-05-02T08:00:00Z', 'RFID', 'NA', 'USB'),
  (2, 2, NULL, 2, '2024-05-02T08:01:00Z', 'RFID', 'Start', 'USB'),
  (3, 1, 1, NULL, '2024-05-02T16:00:00Z', 'RFID', 'Stop', 'APP'),
  (4, 2, 2, NULL, '2024-05-03T16:00:00Z', 'RFID', 'Stop', 'APP'),
  (5, NULL, NULL, 1, '2024-05-02T07:00:00Z', 'PowerON', NULL, 'USB');
)sql";

TEST_F(Schema, FreshFileGetsTablesIndexesAndForeignKeys) {
    fake::LogCapture log;
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    EXPECT_EQ(opened.db->execAndGet("PRAGMA foreign_keys").getInt(), 1);
    opened.db.reset();
    EXPECT_EQ(
        column("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
               "ORDER BY name"),
        (std::vector<std::string>{"cards", "devices", "events", "workers"}));
    auto indexes =
        column("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='events'");
    for (const char* name :
         {"idx_events_uniq_with_card", "idx_events_uniq_no_card", "idx_events_natural"}) {
        EXPECT_NE(std::find(indexes.begin(), indexes.end(), name), indexes.end()) << name;
    }
    EXPECT_TRUE(safety_copies().empty());
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(Schema, UniqueIndexesRefuseDuplicateEventsButNotNullMarkers) {
    open_database(db_path, *clock);
    sql("INSERT INTO cards (id, token) VALUES (1, 'AA')");
    sql("INSERT INTO events (card_id, occurred_at, event_type, event_marker, event_source) "
        "VALUES (1, '2025-01-01T08:00:00Z', 'RFID', NULL, 'USB'), "
        "(1, '2025-01-01T08:00:00Z', 'RFID', NULL, 'USB')");
    struct Case {
        const char* insert;
        bool accepted;
    } cases[] = {
        {"INSERT INTO events (card_id, occurred_at, event_type, event_marker) VALUES (1, "
         "'2025-01-02T08:00:00Z', 'RFID', 'Start')",
         true},
        {"INSERT INTO events (card_id, occurred_at, event_type, event_marker, event_source) "
         "VALUES (1, '2025-01-02T08:00:00Z', 'RFID', 'Start', 'DELETED')",
         false},
        {"INSERT INTO events (occurred_at, event_type, event_marker) VALUES "
         "('2025-01-02T08:00:00Z', 'Date', 'X')",
         true},
        {"INSERT INTO events (occurred_at, event_type, event_marker) VALUES "
         "('2025-01-02T08:00:00Z', 'Date', 'X')",
         false},
    };
    SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
    for (const auto& c : cases) {
        bool accepted = true;
        try {
            db.exec(c.insert);
        } catch (const SQLite::Exception& e) {
            accepted = false;
            EXPECT_EQ(e.getExtendedErrorCode(), 2067);
        }
        EXPECT_EQ(accepted, c.accepted) << c.insert;
    }
}

TEST_F(Schema, LegacyLayoutMigratesWithoutLosingRowsOrLinks) {
    sql(kLegacyLayout);
    fake::LogCapture log;
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    opened.db.reset();

    // Every table is in canonical form now.
    for (const auto& shape : table_shapes()) {
        EXPECT_EQ(canonical_schema_sql(text("SELECT sql FROM sqlite_master WHERE name='" +
                                            std::string(shape.name) + "'")),
                  canonical_schema_sql(*shape.create))
            << shape.name;
    }
    // No row lost, and no link cut by the rebuilds (foreign keys were off while
    // the old tables were dropped).
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM devices"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 5);
    EXPECT_EQ(column("SELECT COALESCE(worker_id, 0) FROM cards ORDER BY id"),
              (std::vector<std::string>{"1", "2", "0"}));
    EXPECT_EQ(column("SELECT COALESCE(worker_id, 0) FROM events ORDER BY id"),
              (std::vector<std::string>{"0", "0", "1", "2", "0"}));
    EXPECT_EQ(text("SELECT mac FROM devices WHERE id = 1"), "aa:bb:cc:00:00:01");
    EXPECT_EQ(text("SELECT server_auth FROM devices WHERE id = 1"), "NULL");
    EXPECT_EQ(text("SELECT position FROM workers WHERE id = 1"), "NULL");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%_cards_old%'"), 0);
    EXPECT_TRUE(log.contains("[INFO] Migracja schematu tabeli devices do postaci kanonicznej"));

    // The copy taken before the first rebuild holds the old layout.
    auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM events").getInt(), 5);
    EXPECT_FALSE(copy.execAndGet("SELECT sql FROM sqlite_master WHERE name='devices'")
                     .getString()
                     .find("MAC TEXT") == std::string::npos);

    // The next start finds everything in order: no rebuild, no copy.
    log.clear();
    clock->set_utc(2025, 3, 15, 6, 30);
    open_database(db_path, *clock);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("Migracja"), std::string::npos) << line;
    }
    EXPECT_EQ(safety_copies().size(), 1u);
}

// An older file on a nearly full disk: the staging copy the plan runs on cannot be
// written, so nothing is done and zud.db stays byte for byte. The user is told that the
// disk is full and how much room the repair needs (not that the file cannot be read, nor
// to put it aside), and the next start with room carries the plan out.
TEST_F(Schema, ARepairWithoutRoomSaysHowMuchSpaceItNeeds) {
    sql(kLegacyLayout);
    {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        SQLite::Statement e(db,
                            "INSERT INTO events (card_id, occurred_at, event_type, event_marker, "
                            "event_source) VALUES (1, ?1, 'RFID', 'Start', 'USB')");
        for (int i = 0; i < 20000; ++i) {
            e.bind(1, "2024-06-01T08:00:00Z#" + std::to_string(i));
            e.exec();
            e.reset();
        }
        tx.commit();
    }
    const auto size = fs::file_size(db_path);
    const std::string before = test::read_file(db_path);
    std::string told;
    {
        fake::FileSizeLimit nearly_full(size / 2);
        DbWorker w(DbWorkerConfig{db_path, poster, sink, clock, nullptr, nullptr});
        EXPECT_FALSE(w.start());
        poster->run_all();
        ASSERT_EQ(sink->results().size(), 1u);
        told = sink->results()[0];
    }
    const std::string start = "show_error:Nie można otworzyć bazy danych " + db_path.string() +
                              ": brak miejsca na dysku. Naprawa bazy danych wymaga wolnego "
                              "miejsca na dysku: około ";
    ASSERT_EQ(told.rfind(start, 0), 0u) << told;
    const long megabytes = std::stol(told.substr(start.size()));
    EXPECT_GE(megabytes * 1'000'000, static_cast<long>(size)) << told;
    EXPECT_NE(told.find(" MB w folderze " + db_path.parent_path().string() + " (wolne: "),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("Zwolnij miejsce na dysku i uruchom program ponownie. Plik bazy danych i "
                        "pliki obok niego pozostały bez zmian. Program działa bez bazy danych."),
              std::string::npos)
        << told;
    // A sound file is neither called unreadable nor to be put aside.
    EXPECT_EQ(told.find("Nieczytelny"), std::string::npos) << told;
    EXPECT_EQ(told.find("Przywróć"), std::string::npos) << told;
    EXPECT_EQ(test::read_file(db_path), before);
    EXPECT_TRUE(safety_copies().empty());
    EXPECT_TRUE(fake::temporary_files_in(db_path.parent_path()).empty());

    sink->calls.clear();
    DbWorker w(DbWorkerConfig{db_path, poster, sink, clock, nullptr, nullptr});
    EXPECT_TRUE(w.start());
    EXPECT_EQ(w.lists().events->size(), 20005u);
    EXPECT_EQ(safety_copies().size(), 1u);
}

// Files the start must not open for writing, told to the user as they are: the current
// layout with its rows in a -wal on a disk without room for the copy the start reads such
// a file on (the disk is full, say so), and an empty zud.db beside a -wal holding pages
// (not a new database). Neither is called unreadable nor to be put aside, and the files
// stay byte for byte.
TEST_F(Schema, AFileTheStartCannotJudgeOrAnEmptyOneBesideAWalIsLeftAsFoundAndTold) {
    std::string workers = "INSERT INTO workers (first_name, last_name) VALUES ";
    for (int i = 0; i < 1500; ++i) {
        workers += (i == 0 ? "" : ", ") + std::string("('W") + std::to_string(i) + "', '" +
                   std::string(200, 'x') + "')";
    }
    std::string current = test::program_tables();
    for (const auto& statement : event_index_statements()) {
        current += statement + ";";
    }
    const fs::path scratch = paths.root / "scratch";
    test::FoundFiles empty_beside_wal = test::wal_database(scratch, current, workers);
    empty_beside_wal[""] = "";
    struct Case {
        const char* name;
        test::FoundFiles found;
        std::size_t limit;  // 0: the disk has room
        std::string told;
    };
    const Case cases[] = {
        {"the rows in a -wal on a full disk", test::wal_database(scratch, current, workers),
         128 * 1024,
         ": brak miejsca na dysku. Naprawa bazy danych wymaga wolnego miejsca na dysku: około "
         "{room} MB w folderze {folder} (wolne: "},
        {"an empty file beside a -wal holding pages", empty_beside_wal, 0,
         ": plik ma 0 bajtów, a obok niego leży plik zud.db-wal z zapisanymi stronami bazy "
         "danych (" +
             std::to_string(empty_beside_wal.at("-wal").size()) +
             " bajtów), więc to nie jest nowa baza danych. Plik bazy danych i pliki obok niego "
             "pozostały bez zmian. Program działa bez bazy danych."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::put_found(db_path, c.found);
        sink->calls.clear();
        {
            std::optional<fake::FileSizeLimit> full;
            if (c.limit != 0) {
                full.emplace(c.limit);
            }
            DbWorker w(DbWorkerConfig{db_path, poster, sink, clock, nullptr, nullptr});
            EXPECT_FALSE(w.start());
            poster->run_all();
        }
        ASSERT_EQ(sink->results().size(), 1u);
        if (c.limit != 0) {
            // The one text of a disk without room, with the room the opening needs.
            std::string told = c.told;
            told.replace(told.find("{room}"), 6,
                         std::to_string((room_for_opening(db_path) + 999'999) / 1'000'000));
            told.replace(told.find("{folder}"), 8, db_path.parent_path().string());
            EXPECT_THAT(sink->results()[0],
                        ::testing::StartsWith("show_error:Nie można otworzyć bazy danych " +
                                              db_path.string() + told));
            EXPECT_THAT(sink->results()[0],
                        ::testing::EndsWith(" MB). Zwolnij miejsce na dysku i uruchom program "
                                            "ponownie. Plik bazy danych i pliki obok niego "
                                            "pozostały bez zmian. Program działa bez bazy "
                                            "danych."));
        } else {
            EXPECT_EQ(sink->results()[0],
                      "show_error:Nie można otworzyć bazy danych " + db_path.string() + c.told);
        }
        EXPECT_EQ(test::hashes(test::read_found(db_path)), test::hashes(c.found));
        EXPECT_TRUE(fake::temporary_files_in(db_path.parent_path()).empty());
    }
}

// An older layout of every table: no UNIQUE, no NOT NULL, devices without server_auth and
// connection, events without worker_id and based_on_event_id.
const char* kOlderTables = R"sql(
DROP TABLE workers; DROP TABLE cards; DROP TABLE devices; DROP TABLE events;
CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT, last_name TEXT,
  position TEXT, department TEXT, password TEXT);
CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT, worker_id INTEGER);
CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT, alias TEXT,
  model_number INTEGER);
CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, device_id INTEGER,
  occurred_at TEXT, event_type TEXT, event_marker TEXT, event_source TEXT);
)sql";

using test::kWhereEveryEventIs;

// The rebuild of an older layout carries every row. Rows the current layout's uniqueness
// makes one are merged with every reference to them; a tag number held by two employees
// stays with the later one and the earlier tag gets a number; a missing value the layout
// needs becomes an empty text; a column the program does not hold is named; a row whose id
// cannot be the key (a text, none, one an earlier row has) gets a new number, and what
// pointed at it by that value follows it, named in the notice. Every event
// stays under the employee and terminal it was under, one information notice names the
// copy with the old layout, and the next start finds nothing to do.
TEST_F(Schema, AnOlderLayoutIsCarriedWholeWithTheRowsItsUniquenessMakesOneMerged) {
    const std::string base_rows =
        "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', '', NULL), (2, 'Anna', 'Nowak', "
        "'', '', NULL);"
        "INSERT INTO devices VALUES (1, 'aa:01', 'Hala', 715);";
    struct Case {
        const char* name;
        std::string setup;                                       // after kOlderTables
        std::vector<std::pair<std::string, std::string>> after;  // query, result
        std::vector<std::string> told;  // the items of the notice; none: no notice
    };
    const std::string events_on_cards =
        "INSERT INTO events VALUES (1, 1, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB'), "
        "(2, 2, 1, '2024-05-02T16:00:00Z', 'RFID', 'Stop', 'USB'), (3, 3, 1, "
        "'2024-05-03T08:00:00Z', 'RFID', 'Start', 'USB');";
    const std::string tokens =
        "SELECT group_concat(id || ' ' || token || ' ' || "
        "COALESCE(worker_id, '-'), ', ') FROM (SELECT * FROM cards ORDER "
        "BY id)";
    const Case cases[] = {
        {"an employee stored twice with the same four texts",
         "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', 'Magazynier', 'Hala', NULL), (2, "
         "'Anna', 'Nowak', '', '', NULL), (3, 'Jan', 'Kowalski', 'Magazynier', 'Hala', 'tajne');"
         "INSERT INTO devices VALUES (1, 'aa:01', 'Hala', 715);"
         "INSERT INTO cards VALUES (1, '0A01', 1), (2, '0A02', 2), (3, '0A03', 3);" +
             events_on_cards +
             "ALTER TABLE events ADD COLUMN worker_id INTEGER; UPDATE events SET worker_id = 3 "
             "WHERE id = 3;",
         {{"SELECT group_concat(id || ' ' || first_name || ' ' || COALESCE(password, '-'), ', ') "
           "FROM workers",
           "1 Jan tajne, 2 Anna -"},
          {tokens, "1 0A01 1, 2 0A02 2, 3 0A03 1"},
          {"SELECT group_concat(COALESCE(worker_id, '-')) FROM (SELECT * FROM events ORDER BY "
           "id)",
           "-,-,1"}},
         {"połączono pracowników zapisanych kilka razy z tymi samymi danymi: Jan Kowalski "
          "(wierszy: 2)"}},
        {"namesakes without a position, which the layout keeps apart",
         "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', NULL, NULL, NULL), (2, 'Jan', "
         "'Kowalski', NULL, NULL, NULL);"
         "INSERT INTO devices VALUES (1, 'aa:01', 'Hala', 715);"
         "INSERT INTO cards VALUES (1, '0A01', 1), (2, '0A02', 2), (3, '0A03', 2);" +
             events_on_cards,
         {{"SELECT COUNT(*) FROM workers", "2"}, {tokens, "1 0A01 1, 2 0A02 2, 3 0A03 2"}},
         {}},
        {"a terminal's MAC twice, its name and model on the second row",
         "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', '', NULL);"
         "INSERT INTO devices VALUES (1, 'aa:01', NULL, NULL), (2, 'aa:01', 'Hala', 715), (3, "
         "'aa:02', 'Biuro', 716);"
         "INSERT INTO cards VALUES (1, '0A01', 1);"
         "INSERT INTO events VALUES (1, 1, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB'), "
         "(2, 1, 2, '2024-05-02T16:00:00Z', 'RFID', 'Stop', 'USB'), (3, 1, 3, "
         "'2024-05-03T08:00:00Z', 'RFID', 'Start', 'USB');",
         // No one model fits both events: the row keeps none, which every event fits.
         {{"SELECT group_concat(id || ' ' || mac || ' ' || alias || ' ' || "
           "COALESCE(model_number, '-'), ', ') FROM devices",
           "1 aa:01 Hala -, 3 aa:02 Biuro 716"},
          {"SELECT group_concat(device_id) FROM events", "1,1,3"}},
         {"połączono rejestratory zapisane kilka razy z tym samym adresem MAC: aa:01 (wierszy: "
          "2)"}},
        {"a tag number stored twice for one employee",
         base_rows + "INSERT INTO cards VALUES (1, '0A01', 1), (2, '0A01', 1), (3, '0A03', 2);" +
             events_on_cards,
         {{tokens, "1 0A01 1, 3 0A03 2"}, {"SELECT group_concat(card_id) FROM events", "1,1,3"}},
         {"połączono znaczniki RFID zapisane kilka razy dla tego samego pracownika: 0A01 (Jan "
          "Kowalski) (wierszy: 2)"}},
        {"a tag number held by two employees",
         base_rows + "INSERT INTO cards VALUES (1, '0A01', 1), (2, '0A01', 2), (3, '0A03', 2);" +
             events_on_cards,
         {{tokens, "1 0A01 (2) 1, 2 0A01 2, 3 0A03 2"}},
         {"numer znacznika zapisany dla kilku pracowników zostaje przy znaczniku zapisanym "
          "najpóźniej, a wcześniejsze znaczniki mają dodany numer, aby ich zdarzenia zostały "
          "przy swoich pracownikach: 0A01 (2) (Jan Kowalski)"}},
        {"a tag number held by one employee, another, then the first again, and by none",
         base_rows +
             "INSERT INTO cards VALUES (1, '0A01', 1), (2, '0A01', 2), (3, '0A01', 1), (4, "
             "'0A01 (2)', NULL), (5, '0B01', NULL), (6, '0B01', 2);"
             "INSERT INTO events VALUES (1, 1, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', "
             "'USB'), (2, 2, 1, '2024-05-02T16:00:00Z', 'RFID', 'Stop', 'USB'), (3, 3, 1, "
             "'2024-05-03T08:00:00Z', 'RFID', 'Start', 'USB'), (4, 5, 1, '2024-05-03T09:00:00Z', "
             "'RFID', 'Start', 'USB'), (5, 6, 1, '2024-05-03T10:00:00Z', 'RFID', 'Start', "
             "'USB');",
         {{tokens, "1 0A01 1, 2 0A01 (3) 2, 4 0A01 (2) -, 5 0B01 (4) -, 6 0B01 2"},
          {"SELECT group_concat(card_id) FROM events", "1,2,1,5,6"}},
         {"numer znacznika zapisany dla kilku pracowników zostaje przy znaczniku zapisanym "
          "najpóźniej, a wcześniejsze znaczniki mają dodany numer, aby ich zdarzenia zostały "
          "przy swoich pracownikach: 0A01 (3) (Anna Nowak), 0B01 (4)",
          "połączono znaczniki RFID zapisane kilka razy dla tego samego pracownika: 0A01 (Jan "
          "Kowalski) (wierszy: 2)"}},
        {"values missing where the layout needs one",
         "INSERT INTO workers VALUES (1, NULL, 'Kowalski', '', '', NULL), (2, 'Anna', NULL, "
         "'', '', NULL);"
         "INSERT INTO devices VALUES (1, 'aa:01', NULL, 715);"
         "INSERT INTO cards VALUES (1, '0A01', 1), (2, NULL, 2), (3, '0A03', 2);"
         "INSERT INTO events VALUES (1, 1, 1, NULL, 'RFID', 'Start', 'USB'), (2, 2, 1, "
         "'2024-05-02T16:00:00Z', NULL, 'Stop', 'USB'), (3, 3, 1, NULL, NULL, 'Start', "
         "'USB');",
         {{"SELECT group_concat(quote(first_name) || ' ' || quote(last_name), ', ') FROM "
           "(SELECT * FROM workers ORDER BY id)",
           "'' 'Kowalski', 'Anna' ''"},
          {"SELECT group_concat(quote(occurred_at) || ' ' || quote(event_type), ', ') FROM "
           "(SELECT * FROM events ORDER BY id)",
           "'' 'RFID', '2024-05-02T16:00:00Z' '', '' ''"},
          {tokens, "1 0A01 1, 2 ?brak numeru 2, 3 0A03 2"},
          {"SELECT quote(mac) || ' ' || quote(alias) FROM devices", "'aa:01' NULL"}},
         {"brakujące wartości zastąpiono pustym tekstem: imię (pracownicy): 1, nazwisko "
          "(pracownicy): 1",
          "znaczniki RFID bez zapisanego numeru mają numer „?brak numeru”, aby ich zdarzenia "
          "zostały przy swoich pracownikach: ?brak numeru (Anna)",
          "brakujące wartości zastąpiono pustym tekstem: czas (zdarzenia): 2, typ (zdarzenia): "
          "2"}},
        {"columns a user added",
         base_rows +
             "ALTER TABLE workers ADD COLUMN notatka TEXT; ALTER TABLE devices ADD COLUMN ip "
             "TEXT; UPDATE workers SET notatka = 'urlop'; UPDATE devices SET ip = '10.0.0.7';"
             "INSERT INTO cards VALUES (1, '0A01', 1), (2, '0A02', 2), (3, '0A03', 2);" +
             events_on_cards,
         {{"SELECT COUNT(*) FROM pragma_table_info('workers') WHERE name = 'notatka'", "0"}},
         {"kolumny, których program nie przechowuje, zostały tylko w kopii: workers.notatka",
          "kolumny, których program nie przechowuje, zostały tylko w kopii: devices.ip"}},
        {"an older Workers spelt in capitals",
         "DROP TABLE workers; CREATE TABLE Workers (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
         "First_Name TEXT, Last_Name TEXT, Position TEXT, Department TEXT);"
         "INSERT INTO Workers VALUES (1, 'Jan', 'Kowalski', '', ''), (2, 'Anna', 'Nowak', '', "
         "''), (3, 'Jan', 'Kowalski', '', '');"
         "INSERT INTO devices VALUES (1, 'aa:01', 'Hala', 715);"
         "INSERT INTO cards VALUES (1, '0A01', 1), (2, '0A02', 2), (3, '0A03', 3);" +
             events_on_cards,
         {{"SELECT group_concat(name) FROM sqlite_master WHERE type = 'table' AND lower(name) = "
           "'workers'",
           "workers"},
          {tokens, "1 0A01 1, 2 0A02 2, 3 0A03 1"}},
         {"połączono pracowników zapisanych kilka razy z tymi samymi danymi: Jan Kowalski "
          "(wierszy: 2)"}},
        {"ids that are not the table's key: one twice, one missing",
         base_rows +
             "DROP TABLE cards; CREATE TABLE cards (id INTEGER, token TEXT, worker_id INTEGER);"
             "INSERT INTO cards VALUES (1, '0A01', 1), (1, '0A02', 2), (NULL, '0A03', 2), (2, "
             "'0A04', 2);" +
             events_on_cards,
         {{tokens, "1 0A01 1, 2 0A04 2, 4 0A02 2, 5 0A03 2"}},
         {"wiersze, których zapisany numer nie był liczbą całkowitą albo się powtarzał, mają "
          "nowy numer, a to, co na nie wskazywało, wskazuje na nie nadal (znaczniki RFID): 0A02 "
          "(Anna Nowak), 0A03 (Anna Nowak)"}},
        {"ids that are texts, events pointing at them by the text, one tag stored twice",
         base_rows +
             "DROP TABLE cards; CREATE TABLE cards (id INTEGER, token TEXT, worker_id INTEGER);"
             "INSERT INTO cards VALUES (1, '0A01', 1), ('k5', '0A01', 1), ('k6', '0A02', 2);"
             "INSERT INTO events VALUES (1, 1, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', "
             "'USB'), (2, 'k5', 1, '2024-05-02T16:00:00Z', 'RFID', 'Stop', 'USB'), (3, 'k6', 1, "
             "'2024-05-03T08:00:00Z', 'RFID', 'Start', 'USB');",
         {{tokens, "1 0A01 1, 2 0A02 2"}, {"SELECT group_concat(card_id) FROM events", "1,1,2"}},
         {"połączono znaczniki RFID zapisane kilka razy dla tego samego pracownika: 0A01 (Jan "
          "Kowalski) (wierszy: 2)",
          "wiersze, których zapisany numer nie był liczbą całkowitą albo się powtarzał, mają "
          "nowy numer, a to, co na nie wskazywało, wskazuje na nie nadal (znaczniki RFID): 0A02 "
          "(Anna Nowak)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        create_current_schema(db_path);
        sql(std::string(kOlderTables) + c.setup);
        const std::string events_before = text(kWhereEveryEventIs);
        const std::string layout_before = text(
            "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master WHERE type = "
            "'table' ORDER BY name)");
        const std::int64_t rows_before = count("SELECT COUNT(*) FROM events");
        // References that found no row already (an event of a tag whose row went long ago).
        const std::int64_t dangling = count(
            "SELECT (SELECT COUNT(*) FROM events e WHERE e.card_id IS NOT NULL AND NOT EXISTS "
            "(SELECT 1 FROM cards c WHERE c.id = e.card_id)) + (SELECT COUNT(*) FROM events e "
            "WHERE e.device_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM devices d WHERE d.id = "
            "e.device_id)) + (SELECT COUNT(*) FROM cards c WHERE c.worker_id IS NOT NULL AND NOT "
            "EXISTS (SELECT 1 FROM workers w WHERE w.id = c.worker_id))");
        auto opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        opened.db.reset();
        for (const auto& shape : table_shapes()) {
            EXPECT_EQ(canonical_schema_sql(text("SELECT sql FROM sqlite_master WHERE name = '" +
                                                std::string(shape.name) + "'")),
                      canonical_schema_sql(*shape.create))
                << shape.name;
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM events"), rows_before);
        EXPECT_EQ(text(kWhereEveryEventIs), events_before);
        EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), dangling);
        for (const auto& [query, result] : c.after) {
            EXPECT_EQ(text(query), result) << query;
        }
        const auto copies = safety_copies();
        ASSERT_EQ(copies.size(), 1u);
        if (c.told.empty()) {
            EXPECT_TRUE(opened.notices.empty()) << ::testing::PrintToString(opened.notices);
        } else {
            EXPECT_EQ(opened.notices,
                      std::vector<std::string>{
                          "Uaktualniono postać bazy danych do obecnej wersji programu; każdy "
                          "wiersz został zachowany (poprzednia postać bazy jest w kopii " +
                          copies[0].string() + "): " + join(c.told, "; ") + "."});
            // Told as information, with the texts cut.
            EXPECT_TRUE(sort_opening_notices(opened.notices).errors.empty());
        }
        // The copy holds the older layout with its rows as they were.
        {
            SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
            EXPECT_EQ(copy.execAndGet(kWhereEveryEventIs).getString(), events_before);
            EXPECT_EQ(copy.execAndGet("SELECT group_concat(sql, ';') FROM (SELECT sql FROM "
                                      "sqlite_master WHERE type = 'table' ORDER BY name)")
                          .getString(),
                      layout_before);
        }
        // The next start finds everything in order.
        clock->at += std::chrono::seconds(1);
        fake::LogCapture log;
        EXPECT_TRUE(open_database(db_path, *clock).notices.empty());
        EXPECT_FALSE(
            log.contains("[INFO] Migracja schematu tabeli workers do postaci kanonicznej"));
        EXPECT_EQ(safety_copies().size(), 1u);
    }
}

// A tag number stored as bytes or as a whole number for two holders is one text in both rows:
// the row that keeps it bare gets the text the mend of values of a wrong type gives (bytes in
// hex, a number in digits), the earlier holder's row that text with a number added, never the
// bytes themselves; each row keeps its events.
TEST_F(Schema, ATagNumberOfAWrongTypeHeldTwiceIsOneTextInBothRows) {
    const struct {
        const char* name;
        const char* token;   // as SQL
        const char* owners;  // the two rows' worker_id, as SQL
        const char* tokens;  // afterwards, by id
    } cases[] = {
        {"bytes for two employees", "x'0A0A0A0A01'", "1), (2, ?, 2",
         "1 '0A0A0A0A01 (2)', 2 '0A0A0A0A01'"},
        {"bytes for holders that cannot be read", "x'0A0A0A0A01'", "'Anna'), (2, ?, 9999",
         "1 '0A0A0A0A01 (2)', 2 '0A0A0A0A01'"},
        {"a whole number for two employees", "4001", "1), (2, ?, 2", "1 '4001 (2)', 2 '4001'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        create_current_schema(db_path);
        std::string cards = std::string("INSERT INTO cards VALUES (1, ?, ") + c.owners + ");";
        for (auto at = cards.find('?'); at != std::string::npos; at = cards.find('?')) {
            cards.replace(at, 1, c.token);
        }
        sql(std::string(kOlderTables) +
            "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', '', NULL), (2, 'Anna', "
            "'Nowak', '', '', NULL);"
            "INSERT INTO devices VALUES (1, 'aa:01', 'Hala', 715);" +
            cards +
            "INSERT INTO events VALUES (1, 1, 1, '2024-05-02T08:00:00Z', 'RFID', 'NA', 'USB'), "
            "(2, 2, 1, '2024-05-02T16:00:00Z', 'RFID', 'NA', 'USB');");
        auto opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        opened.db.reset();
        EXPECT_EQ(text("SELECT group_concat(id || ' ' || quote(token), ', ') FROM (SELECT * FROM "
                       "cards ORDER BY id)"),
                  c.tokens);
        EXPECT_EQ(text("SELECT group_concat(card_id) FROM (SELECT * FROM events ORDER BY id)"),
                  "1,2");
        EXPECT_TRUE(open_database(db_path, *clock).notices.empty());
    }
}

// The notice names the first ten rows merged and counts the rest; the tags of every
// employee merged point at the row kept.
TEST_F(Schema, ANoticeOfManyMergedRowsNamesTheFirstTenAndCountsTheRest) {
    create_current_schema(db_path);
    std::string twice;
    std::string tags;
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 1; i <= 13; ++i) {
            twice += std::string(twice.empty() ? "" : ", ") + "('W" + std::to_string(i) +
                     "', 'K', '', '')";
            tags += std::string(tags.empty() ? "" : ", ") + "('T" + std::to_string(copy) + "_" +
                    std::to_string(i) + "', " + std::to_string(copy * 13 + i) + ")";
        }
    }
    sql("DROP TABLE workers; CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "first_name TEXT NOT NULL, last_name TEXT NOT NULL, position TEXT, department TEXT);"
        "INSERT INTO workers (first_name, last_name, position, department) VALUES " +
        twice + "; INSERT INTO cards (token, worker_id) VALUES " + tags + ";");
    auto opened = open_database(db_path, *clock);
    ASSERT_EQ(opened.notices.size(), 1u);
    EXPECT_NE(opened.notices[0].find(
                  "): połączono pracowników zapisanych kilka razy z tymi samymi danymi: W1 K "
                  "(wierszy: 2), W2 K (wierszy: 2), W3 K (wierszy: 2), W4 K (wierszy: 2), W5 K "
                  "(wierszy: 2), W6 K (wierszy: 2), W7 K (wierszy: 2), W8 K (wierszy: 2), W9 K "
                  "(wierszy: 2), W10 K (wierszy: 2) i jeszcze 3."),
              std::string::npos)
        << opened.notices[0];
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 13);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards"), 26);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards c JOIN workers w ON w.id = c.worker_id WHERE "
                    "substr(c.token, 4) = substr(w.first_name, 2)"),
              26);
}

// A table under one of the program's names without the columns that make it the
// program's makes the file another program's: the opening refuses it and leaves it byte
// for byte. The program's own older layouts and a file without tables still open.
TEST_F(Schema, ATableOfTheProgramsNameWithoutItsColumnsMakesTheFileAnotherProgramsFile) {
    std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        "500) ";
    const std::string program_tables = test::program_tables();
    struct Case {
        const char* name;
        std::string setup;
        const char* reason;  // nullptr: it opens
    };
    const Case cases[] = {
        {"a calendar's events",
         "CREATE TABLE events (id INTEGER PRIMARY KEY, title TEXT, date TEXT); " + rows +
             "INSERT INTO events (title, date) SELECT 'spotkanie ' || i, '2025-01-01' FROM n;",
         "tabela events nie ma kolumn occurred_at i event_type"},
        {"an inventory's devices",
         "CREATE TABLE devices (id INTEGER PRIMARY KEY, name TEXT, serial TEXT); " + rows +
             "INSERT INTO devices (name, serial) SELECT 'drukarka', 'SN' || i FROM n;",
         "tabela devices nie ma kolumny mac"},
        {"workers of two columns beside notes",
         "CREATE TABLE workers (a TEXT, b TEXT); CREATE TABLE notes (t TEXT); INSERT INTO "
         "workers VALUES ('x', 'y'); INSERT INTO notes VALUES ('z');",
         "tabela workers nie ma kolumn first_name i last_name"},
        {"the program's tables but devices of another program",
         program_tables +
             "DROP TABLE devices; CREATE TABLE devices (serial TEXT, note TEXT); INSERT INTO "
             "devices VALUES ('x', 'y');",
         "tabela devices nie ma kolumny mac"},
        {"cards without token",
         "CREATE TABLE workers (id, first_name, last_name, position); CREATE TABLE cards (id, "
         "worker_id);",
         "tabela cards nie ma kolumny token"},
        {"no table of the program", "CREATE TABLE faktury (numer TEXT);",
         "nie ma w nim żadnej z tabel workers, cards, events i devices"},
        {"a shop's cards beside its customers",
         "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE cards (id "
         "INTEGER PRIMARY KEY, customer_id INTEGER, token TEXT, last4 TEXT, brand TEXT);",
         "tabela cards nie ma kolumny worker_id"},
        {"an audit log's events",
         "CREATE TABLE events (id INTEGER PRIMARY KEY, aggregate_id TEXT, event_type TEXT, "
         "payload TEXT, occurred_at TEXT);",
         "tabela events nie ma żadnej z kolumn card_id, event_marker ani event_source"},
        {"a network inventory's devices",
         "CREATE TABLE devices (id INTEGER PRIMARY KEY, hostname TEXT, mac TEXT, ip TEXT);",
         "tabela devices nie ma żadnej z kolumn alias, server_auth, model_number ani connection"},
        {"workers with their key columns alone",
         "CREATE TABLE workers (id INTEGER PRIMARY KEY, first_name TEXT, last_name TEXT); "
         "CREATE TABLE notatki (t TEXT);",
         "tabela workers nie ma żadnej z kolumn position ani department"},
        {"an older layout of the program", kLegacyLayout, nullptr},
        {"the columns in capitals",
         "CREATE TABLE Workers (ID INTEGER PRIMARY KEY, FIRST_NAME TEXT, LAST_NAME TEXT, "
         "DEPARTMENT TEXT); CREATE TABLE cards (id INTEGER PRIMARY KEY, TOKEN TEXT, WORKER_ID "
         "INTEGER); CREATE TABLE devices (ID INTEGER PRIMARY KEY, Mac TEXT, Model_Number "
         "INTEGER);",
         nullptr},
        {"an older devices without model_number or connection beside a table of the user",
         "CREATE TABLE devices (id INTEGER PRIMARY KEY, mac TEXT, alias TEXT); "
         "CREATE TABLE notatki (t TEXT);",
         nullptr},
        {"an SQLite file without tables", "PRAGMA user_version = 3;", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(db_path);
        sql(c.setup.c_str());
        const std::string before = test::read_file(db_path);
        auto opened = open_database(db_path, *clock);
        if (c.reason == nullptr) {
            ASSERT_TRUE(opened.db) << opened.error;
            EXPECT_EQ(opened.db
                          ->execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE lower(name) IN "
                                       "('workers', 'cards', 'events', 'devices')")
                          .getInt(),
                      4);
            continue;
        }
        EXPECT_FALSE(opened.db);
        EXPECT_EQ(opened.error,
                  std::string("to nie jest baza danych tego programu, lecz plik SQLite innego "
                              "programu: ") +
                      c.reason);
        EXPECT_EQ(test::read_file(db_path), before);
        EXPECT_FALSE(fs::exists(db_path.string() + "-journal"));
        EXPECT_TRUE(safety_copies().empty());
    }
}

TEST_F(Schema, CardsOldReferencesAreRepairedAndTheConnectionReopened) {
    create_current_schema(db_path);
    sql("CREATE TABLE notes (id INTEGER PRIMARY KEY, card_id INTEGER REFERENCES _cards_old (id));"
        "INSERT INTO cards (id, token) VALUES (1, 'AA');");
    fake::LogCapture log;
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    EXPECT_TRUE(log.contains(
        "[INFO] Wykryto 1 obiektów schematu z wiszącym odwołaniem do _cards_old — naprawa"));
    // The fresh connection sees the repaired table (its foreign key finds cards).
    EXPECT_NO_THROW(opened.db->exec("INSERT INTO notes (card_id) VALUES (1)"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%_cards_old%'"), 0);
    EXPECT_EQ(safety_copies().size(), 1u);
    SafetyCopy copy(db_path, *clock);
    EXPECT_FALSE(repair_cards_old_references(*opened.db, copy));
}

TEST_F(Schema, OnlyReferencesToTheCardsOldTableAreRewritten) {
    struct Case {
        const char* create;
        const char* name;
        const char* stored_after;  // the object's statement after opening
        bool repaired;
    } cases[] = {
        // Names that merely contain the text are names, not references.
        {"CREATE TABLE x_cards_old(a)", "x_cards_old", "CREATE TABLE x_cards_old(a)", false},
        {"CREATE TABLE xcards_old(a)", "xcards_old", "CREATE TABLE xcards_old(a)", false},
        {"CREATE VIEW w_cards_old AS SELECT token FROM cards", "w_cards_old",
         "CREATE VIEW w_cards_old AS SELECT token FROM cards", false},
        {"CREATE TABLE _cards_old(a)", "_cards_old", "CREATE TABLE _cards_old(a)", false},
        // A column called so and a text holding it are not references either.
        {"CREATE TABLE notes (_cards_old TEXT, t TEXT DEFAULT '_cards_old')", "notes",
         "CREATE TABLE notes (_cards_old TEXT, t TEXT DEFAULT '_cards_old')", false},
        // References, quoted or not, in any case; the object's own name stays.
        {"CREATE TABLE t_cards_old (id INTEGER, card_id INTEGER REFERENCES \"_cards_old\" (id))",
         "t_cards_old",
         "CREATE TABLE t_cards_old (id INTEGER, card_id INTEGER REFERENCES \"cards\" (id))", true},
        {"CREATE VIEW v_cards_old AS SELECT _cards_old.token FROM [_CARDS_OLD]", "v_cards_old",
         "CREATE VIEW v_cards_old AS SELECT cards.token FROM [cards]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.create);
        std::filesystem::remove(db_path);
        for (const auto& p : safety_copies()) {
            std::filesystem::remove(p);
        }
        const auto rewritten = rewrite_cards_old_references(c.create, c.name);
        EXPECT_EQ(rewritten.value_or(c.create), c.stored_after);
        EXPECT_EQ(rewritten.has_value(), c.repaired);
        create_current_schema(db_path);
        sql(c.create);
        fake::LogCapture log;
        auto opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db);
        opened.db.reset();
        // A view is no object of the program's: the opening removes it (after a copy).
        const bool view = std::string_view(c.create).starts_with("CREATE VIEW");
        EXPECT_EQ(log.contains("[INFO] Wykryto 1 obiektów schematu z wiszącym odwołaniem do "
                               "_cards_old — naprawa"),
                  c.repaired && !view);
        EXPECT_EQ(safety_copies().size(), c.repaired || view ? 1u : 0u);
        EXPECT_EQ(text(std::string("SELECT sql FROM sqlite_master WHERE name = '") + c.name + "'"),
                  view ? "<no row>" : c.stored_after);
        // The schema is whole: a fresh connection reads every object, and the next start
        // repairs nothing.
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        EXPECT_NO_THROW(db.exec("SELECT * FROM cards; SELECT COUNT(*) FROM sqlite_master"));
        log.clear();
        EXPECT_TRUE(open_database(db_path, *clock).db);
        EXPECT_FALSE(log.contains(
            "[INFO] Wykryto 1 obiektów schematu z wiszącym odwołaniem do _cards_old — naprawa"));
    }
}

// A view under a table's name would stand in for the table (and keep it from being
// created); views and triggers of the file are removed after a copy, and no
// connection of the program runs one meanwhile.
TEST_F(Schema, ViewsAndTriggersOfTheFileAreRemovedAfterACopy) {
    create_current_schema(db_path);
    sql("DROP TABLE workers;"
        "CREATE VIEW workers AS SELECT 1 AS id, 'Obcy' AS first_name, 'Widok' AS last_name, "
        "NULL AS position, NULL AS department;"
        "CREATE TRIGGER wipe AFTER INSERT ON events BEGIN DELETE FROM cards; END;"
        "INSERT INTO cards (id, token) VALUES (1, 'AA');");
    fake::LogCapture log;
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    for (int option : {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW}) {
        int enabled = -1;
        sqlite3_db_config(opened.db->getHandle(), option, -1, &enabled);
        EXPECT_EQ(enabled, 0) << option;
    }
    opened.db->exec(
        "INSERT INTO events (card_id, occurred_at, event_type, event_marker, event_source) "
        "VALUES (1, '2025-01-01T08:00:00Z', 'RFID', 'Start', 'USB')");
    opened.db.reset();
    EXPECT_TRUE(log.contains("[INFO] Usunięto widok workers, którego program nie tworzy"));
    EXPECT_TRUE(log.contains("[INFO] Usunięto wyzwalacz wipe, którego program nie tworzy"));
    EXPECT_EQ(column("SELECT type || ' ' || name FROM sqlite_master WHERE name IN ('workers', "
                     "'wipe')"),
              std::vector<std::string>{"table workers"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards"), 1);
    const auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('view', "
                              "'trigger')")
                  .getInt(),
              2);
    // The next start finds nothing to remove and takes no copy.
    log.clear();
    open_database(db_path, *clock);
    EXPECT_FALSE(log.contains("[INFO] Usunięto widok workers, którego program nie tworzy"));
    EXPECT_EQ(safety_copies().size(), 1u);
}

// `text` `n` times.
std::string times(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

// A text longer than the program ever stores is cut to its column's bound after a copy
// that keeps it whole (a bound counts characters, not bytes). Texts over the forms'
// limits that the program or a terminal writes (a department of 101 characters, a tag
// stored with blanks around it) stay as they are. A cut that would repeat another row's
// unique texts (two names equal for the first 1000 characters, a tag's number that begins
// with another's, two events told apart only past the bound) ends with a number: no row
// goes, and no event with one. The notices name whose texts were shortened. The next
// start finds nothing to cut.
TEST_F(Schema, TextsLongerThanTheirBoundAreCutAfterACopy) {
    create_current_schema(db_path);
    sql(R"sql(
INSERT INTO workers (id, first_name, last_name, position, department) VALUES
  (1, printf('%.*c', 5000000, 'x'), 'Kot', '', ''),
  (2, 'Ala', printf('%.*c', 1000, 'ż'), printf('%.*c', 1001, 'ł'), printf('%.*c', 101, 'd')),
  (4, printf('%.*c', 1000, 'y') || 'a', 'Kot', '', ''),
  (5, printf('%.*c', 1000, 'y') || 'b', 'Kot', '', '');
INSERT INTO cards (id, token, worker_id) VALUES
  (1, ' 0123456788 ', 2), (2, printf('%.*c', 64, 'A'), 4), (3, printf('%.*c', 64, 'A') || 'FF', 5),
  (4, 'AB00000001' || printf('%.*c', 100, 'F'), 1);
INSERT INTO devices (id, mac, alias) VALUES
  (1, 'aa:bb:cc:00:00:01', printf('%.*c', 1001, 'ż')),
  (2, 'aa:bb:cc:00:00:02', printf('%.*c', 1000, 'ż'));
INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, event_marker,
                    event_source) VALUES
  (1, 4, 1, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start' || printf('%.*c', 1000, '!'), 'USB'),
  (2, 2, 4, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB'),
  (3, 3, 5, 2, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB'),
  (4, 3, 5, 1, '2024-05-02T16:00:00Z', 'RFID', 'Stop', 'USB'),
  (5, 1, 2, 1, '2024-05-02T08:00:00Z', 'RFID', printf('%.*c', 1000, 'S') || 'a', 'USB'),
  (6, 1, 2, 2, '2024-05-02T08:00:00Z', 'RFID', printf('%.*c', 1000, 'S') || 'b', 'USB');
)sql");
    fake::LogCapture log;
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    // The cut leaves the connection's secure_delete as SQLite set it.
    const int secure_delete =
        SQLite::Database(":memory:").execAndGet("PRAGMA secure_delete").getInt();
    EXPECT_EQ(opened.db->execAndGet("PRAGMA secure_delete").getInt(), secure_delete);
    opened.db.reset();
    EXPECT_EQ(column("SELECT id || ':' || length(first_name) || ',' || length(last_name) || ',' || "
                     "length(position) || ',' || length(department) FROM workers ORDER BY id"),
              (std::vector<std::string>{"1:1000,3,0,0", "2:3,1000,1000,101", "4:1000,3,0,0",
                                        "5:1000,3,0,0"}));
    EXPECT_EQ(text("SELECT substr(position, 1, 2) FROM workers WHERE id = 2"), "łł");
    EXPECT_EQ(text("SELECT first_name FROM workers WHERE id = 4"), std::string(1000, 'y'));
    EXPECT_EQ(text("SELECT first_name FROM workers WHERE id = 5"), std::string(996, 'y') + " (2)");
    EXPECT_EQ(column("SELECT id || ':' || token || ':' || COALESCE(worker_id, '-') FROM cards "
                     "ORDER BY id"),
              (std::vector<std::string>{"1: 0123456788 :2", "2:" + std::string(64, 'A') + ":4",
                                        "3:" + std::string(60, 'A') + " (2):5",
                                        "4:AB00000001" + std::string(54, 'F') + ":1"}));
    EXPECT_EQ(column("SELECT length(alias) FROM devices ORDER BY id"),
              (std::vector<std::string>{"1000", "1000"}));
    // Every event is there with its tag, employee and terminal.
    EXPECT_EQ(column("SELECT id || ':' || card_id || ',' || worker_id || ',' || device_id || ',' "
                     "|| length(event_marker) FROM events ORDER BY id"),
              (std::vector<std::string>{"1:4,1,1,1000", "2:2,4,1,5", "3:3,5,2,5", "4:3,5,1,4",
                                        "5:1,2,1,1000", "6:1,2,2,1000"}));
    EXPECT_EQ(text("SELECT event_marker FROM events WHERE id = 1"),
              "Start" + std::string(995, '!'));
    EXPECT_EQ(text("SELECT event_marker FROM events WHERE id = 6"), std::string(996, 'S') + " (2)");
    const auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy_name = copies[0].string();
    {
        SQLite::Database copy(copy_name, SQLite::OPEN_READONLY);
        EXPECT_EQ(copy.execAndGet("SELECT length(first_name) FROM workers WHERE id = 1").getInt(),
                  5000000);
        EXPECT_EQ(copy.execAndGet("SELECT length(token) FROM cards WHERE id = 3").getInt(), 66);
    }
    for (const std::string& line :
         {"[WARN] Skrócono teksty kolumny workers.first_name do 1000 znaków: 3, w tym z dodanym "
          "numerem: 1 (pełne teksty w kopii " +
              copy_name + ")",
          "[WARN] Skrócono teksty kolumny workers.position do 1000 znaków: 1 (pełne teksty w "
          "kopii " +
              copy_name + ")",
          "[WARN] Skrócono teksty kolumny cards.token do 64 znaków: 2, w tym z dodanym numerem: 1 "
          "(pełne teksty w kopii " +
              copy_name + ")",
          "[WARN] Skrócono teksty kolumny devices.alias do 1000 znaków: 1 (pełne teksty w kopii " +
              copy_name + ")",
          "[WARN] Skrócono teksty kolumny events.event_marker do 1000 znaków: 3, w tym z dodanym "
          "numerem: 1 (pełne teksty w kopii " +
              copy_name + ")"}) {
        EXPECT_TRUE(log.contains(line)) << line << "\n" << ::testing::PrintToString(log.lines());
    }
    // Each row is named as it stands after the cut, so that two alike are told apart: the
    // employees by their tags, the tags and terminals by their keys (whole up to their
    // bound), the events by their tag and terminal.
    const std::string head =
        " dłuższe, niż program przechowuje (pełne teksty zachowano w kopii " + copy_name + "): ";
    const std::string numbered =
        " (z dodanym numerem „(2)”, bo skrócony tekst powtórzyłby inny wiersz)";
    const std::string x40 = std::string(40, 'x') + "…";
    const std::string y40 = std::string(40, 'y') + "…";
    const std::string ab = "AB00000001" + std::string(54, 'F');  // the tag once cut
    EXPECT_EQ(
        opened.notices,
        (std::vector<std::string>{
            "Skrócono teksty pracowników" + head + x40 + " Kot (znacznik " + ab +
                "…) — imię; Ala " + times("ż", 40) + "… (znacznik  0123456788 ) — stanowisko; " +
                y40 + " Kot (znacznik " + std::string(64, 'A') + ") — imię; " + y40 +
                " Kot (znacznik " + std::string(64, 'A') + "…) — imię" + numbered + ".",
            "Skrócono teksty znaczników RFID" + head + std::string(60, 'A') + " (2) (" + y40 +
                " Kot) — numer" + numbered + "; " + ab + " (" + x40 + " Kot) — numer.",
            "Skrócono teksty rejestratorów" + head + "aa:bb:cc:00:00:01 — nazwa.",
            "Skrócono teksty zdarzeń" + head + "2024-05-02T08:00:00Z, znacznik " + ab +
                ", rejestrator aa:bb:cc:00:00:01 — rodzaj; 2024-05-02T08:00:00Z, znacznik  "
                "0123456788 , rejestrator aa:bb:cc:00:00:01 — rodzaj; 2024-05-02T08:00:00Z, "
                "znacznik  0123456788 , rejestrator aa:bb:cc:00:00:02 — rodzaj" +
                numbered + "."}));
    // The start tells them as one notice, for information.
    const OpeningNotices told = sort_opening_notices(opened.notices);
    EXPECT_TRUE(told.errors.empty());
    EXPECT_EQ(told.cut_texts, opened.notices[0] + "\n\n" + opened.notices[1] + "\n\n" +
                                  opened.notices[2] + "\n\n" + opened.notices[3]);
    clock->at += std::chrono::seconds(1);
    log.clear();
    opened = open_database(db_path, *clock);
    EXPECT_TRUE(opened.notices.empty());
    EXPECT_EQ(safety_copies().size(), 1u);
}

// Three employees the cut leaves named alike: the first text where they differ is
// quoted for each from the character where it does, and the two still alike there are
// told apart again where they differ next.
TEST_F(Schema, LookAlikesOfTheCutNoticeAreToldApartWhereverTheyDiffer) {
    create_current_schema(db_path);
    sql(R"sql(
INSERT INTO workers (id, first_name, last_name, position, department) VALUES
  (1, 'Jan' || printf('%.*c', 50, 'x') || 'a' || printf('%.*c', 45, 'y') || 'c' ||
      printf('%.*c', 1000, 'q'), 'Kot', '', ''),
  (2, 'Jan' || printf('%.*c', 50, 'x') || 'a' || printf('%.*c', 45, 'y') || 'd' ||
      printf('%.*c', 1000, 'q'), 'Kot', '', ''),
  (3, 'Jan' || printf('%.*c', 50, 'x') || 'b' || printf('%.*c', 1000, 'q'), 'Kot', '', '');
)sql");
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db);
    opened.db.reset();
    ASSERT_EQ(opened.notices.size(), 1u);
    const std::string jan = "Jan" + std::string(37, 'x') + "… Kot (bez znacznika)";
    const std::string ay = ", imię od znaku 54: „a" + std::string(39, 'y') + "…”";
    EXPECT_NE(
        opened.notices[0].find("): " + jan + ay + ", imię od znaku 100: „c" + std::string(39, 'q') +
                               "…” — imię; " + jan + ay + ", imię od znaku 100: „d" +
                               std::string(39, 'q') + "…” — imię; " + jan +
                               ", imię od znaku 54: „b" + std::string(39, 'q') + "…” — imię."),
        std::string::npos)
        << opened.notices[0];
}

// Rows the cut leaves whose texts differ only in bytes that are no character: each is quoted
// as the log writes it (\xNN), which tells them apart. Rows whose texts read alike (no
// position stored, which the uniqueness of the four texts lets two rows share) are named by
// their rows, and the naming ends. Two cut tags of two employees named alike in the notice
// say whose tag is whose.
TEST_F(Schema, LookAlikesTellingNothingByTheirBytesAreNamedByTheirRowsAndTagOwnersApart) {
    const std::string a40 = std::string(40, 'a') + "…";
    const std::string z40 = std::string(40, 'Z') + "…";
    const std::string numbered =
        " (z dodanym numerem „(2)”, bo skrócony tekst powtórzyłby inny wiersz)";
    struct Case {
        const char* name;
        const char* rows;
        std::string told;  // the notice from the first row named
    };
    const Case cases[] = {
        {"texts that read alike, no position stored",
         "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
         "(1, printf('%.*c', 1001, 'a'), 'Kot', NULL, ''), "
         "(2, printf('%.*c', 1001, 'a'), 'Kot', NULL, '')",
         a40 + " Kot (bez znacznika), wiersz 1 — imię; " + a40 +
             " Kot (bez znacznika), wiersz 2 — imię."},
        {"last names of a stray byte each, positions alike",
         "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
         "(1, printf('%.*c', 1001, 'a'), 'Kot' || x'80', 'p' || printf('%.*c', 50, 'q'), "
         "''), (2, printf('%.*c', 1001, 'a'), 'Kot' || x'81', 'p' || printf('%.*c', 50, 'q'), "
         "'')",
         a40 + " Kot\\x80 (bez znacznika: p" + std::string(39, 'q') + "…, ) — imię; " + a40 +
             " Kot\\x81 (bez znacznika: p" + std::string(39, 'q') + "…, ) — imię."},
        {"the tags of two employees named alike",
         "INSERT INTO workers (id, first_name, last_name) VALUES "
         "(1, 'Piotr', printf('%.*c', 45, 'Z') || 'a'), (2, 'Piotr', printf('%.*c', 45, 'Z') || "
         "'b'); INSERT INTO cards (id, token, worker_id) VALUES (1, printf('%.*c', 64, 'A') || "
         "'X', 1), (2, printf('%.*c', 64, 'A') || 'Y', 2)",
         std::string(64, 'A') + " (Piotr " + z40 + ", nazwisko od znaku 46: „a”) — numer; " +
             std::string(60, 'A') + " (2) (Piotr " + z40 + ", nazwisko od znaku 46: „b”) — numer" +
             numbered + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        create_current_schema(db_path);
        sql(c.rows);
        auto opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        opened.db.reset();
        EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 2);
        ASSERT_FALSE(opened.notices.empty());
        const std::string& notice = opened.notices.back();
        ASSERT_NE(notice.find("): "), std::string::npos) << notice;
        EXPECT_EQ(notice.substr(notice.find("): ") + 3), c.told);
    }
}

// Texts over their bound however their bytes are formed (one lead byte and megabytes of
// bytes that continue a character, which SQLite's length() counts as one character; a NUL
// after which length() counts nothing; megabytes of stray bytes): the opening cuts each to
// its bound in characters as the program reads them, so that its bytes keep within the bound
// too, keeps every row, and a second opening finds nothing to cut. A notice quotes the
// control bytes of a name as the log writes them.
TEST_F(Schema, TextsOverTheirBoundHoweverTheirBytesAreFormedAreCut) {
    struct Case {
        const char* name;
        const char* insert;  // ?1: the text
        const char* table;
        const char* column;
        std::string text;
        std::size_t bound;
        std::string named;  // in the notice
    };
    const std::string megabyte(1 << 20, '\x80');
    const Case cases[] = {
        {"a first name of one lead byte and continuation bytes",
         "INSERT INTO workers (id, first_name, last_name) VALUES (1, ?1, 'Kot')", "workers",
         "first_name", "\xC3" + megabyte + megabyte + megabyte, kStoredTextMaxChars, "À\\x80\\x80"},
        {"a tag number of a four-byte lead and continuation bytes",
         "INSERT INTO cards (id, token) VALUES (1, ?1)", "cards", "token", "\xF0" + megabyte,
         kTagTokenMaxChars, "\\xF0\\x80\\x80"},
        {"a terminal's name after a NUL",
         "INSERT INTO devices (id, mac, alias) VALUES (1, 'aa:bb:cc:00:00:01', ?1)", "devices",
         "alias", std::string("H\0", 2) + megabyte, kStoredTextMaxChars,
         "aa:bb:cc:00:00:01 — nazwa"},
        {"a name of control bytes",
         "INSERT INTO workers (id, first_name, last_name) VALUES (1, ?1, 'Kot')", "workers",
         "first_name", std::string("Ja\0\x01n", 5) + std::string(2000, 'x'), kStoredTextMaxChars,
         "Ja\\x00\\x01nxxx"},
        {"an event's kind of stray bytes",
         "INSERT INTO events (id, occurred_at, event_type, event_marker, event_source) VALUES "
         "(1, '2025-03-10T08:00:00Z', 'PowerON', ?1, 'USB')",
         "events", "event_marker", megabyte, kEventTextMaxChars, "2025-03-10T08:00:00Z — rodzaj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        create_current_schema(db_path);
        {
            SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
            SQLite::Statement q(db, c.insert);
            q.bind(1, c.text);
            q.exec();
        }
        auto opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        const std::string told = join(opened.notices, "\n");
        opened.db.reset();
        EXPECT_NE(told.find(kCutNoticeStart), std::string::npos) << told;
        EXPECT_NE(told.find(c.named), std::string::npos) << told;
        EXPECT_LT(told.size(), 2000u) << told.substr(0, 300);
        const std::string stored =
            text(std::string("SELECT CAST(") + c.column + " AS BLOB) FROM " + c.table);
        EXPECT_EQ(stored, std::string(utf8::first_characters(c.text, c.bound)));
        EXPECT_LE(stored.size(), 4 * c.bound);
        auto again = open_database(db_path, *clock);
        ASSERT_TRUE(again.db) << again.error;
        EXPECT_EQ(join(again.notices, "\n"), "");
    }
}

// The program's tables WITHOUT ROWID, each with its rows (a sound file of the program's
// names): the opening carries them to the current layout as any older layout, every row and
// every reference kept.
TEST_F(Schema, TablesWithoutRowidAreCarriedToTheCurrentLayout) {
    sql(R"sql(
CREATE TABLE workers (id INTEGER PRIMARY KEY, first_name TEXT NOT NULL, last_name TEXT NOT NULL,
  position TEXT, department TEXT, password TEXT) WITHOUT ROWID;
CREATE TABLE cards (id INTEGER PRIMARY KEY, token TEXT NOT NULL UNIQUE, worker_id INTEGER)
  WITHOUT ROWID;
CREATE TABLE devices (id INTEGER PRIMARY KEY, mac TEXT NOT NULL UNIQUE, alias TEXT,
  server_auth TEXT, model_number INTEGER, connection INTEGER) WITHOUT ROWID;
CREATE TABLE events (id INTEGER PRIMARY KEY, card_id INTEGER, worker_id INTEGER, device_id INTEGER,
  occurred_at TEXT NOT NULL, event_type TEXT NOT NULL, event_marker TEXT, event_source TEXT,
  based_on_event_id INTEGER) WITHOUT ROWID;
INSERT INTO workers VALUES (3, 'Jan', 'Kowalski', NULL, NULL, NULL), (7, 'Anna', 'Nowak', '', '', NULL);
INSERT INTO cards VALUES (4, '0A0A0A0A0A', 3), (9, '0B0B0B0B0B', 7);
INSERT INTO devices VALUES (5, 'aa:bb:cc:00:00:01', 'Hala', NULL, 715, 2);
INSERT INTO events VALUES (11, 4, NULL, 5, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB', NULL),
  (12, 9, NULL, 5, '2025-03-10T09:00:00Z', 'RFID', 'NA', 'USB', NULL),
  (13, 4, 3, NULL, '2025-03-10T16:00:00Z', 'RFID', 'NA', 'APP', NULL);
)sql");
    const std::string events = text(kWhereEveryEventIs);
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    opened.db.reset();
    for (const auto& shape : table_shapes()) {
        EXPECT_EQ(
            canonical_schema_sql(text(std::string("SELECT sql FROM sqlite_master WHERE name = '") +
                                      shape.name + "'")),
            canonical_schema_sql(*shape.create))
            << shape.name;
    }
    EXPECT_EQ(text(kWhereEveryEventIs), events);
    EXPECT_EQ(column("SELECT id || ' ' || COALESCE(worker_id, '-') FROM events ORDER BY id"),
              (std::vector<std::string>{"11 -", "12 -", "13 3"}));
    EXPECT_EQ(text("SELECT group_concat(id || ' ' || token, ', ') FROM cards"),
              "4 0A0A0A0A0A, 9 0B0B0B0B0B");
}

// Rows whose texts are a megabyte long, merged, kept apart by a number or mended: every
// notice names them by the first characters of their texts (a key whole up to its bound),
// so that the whole notice stays short.
TEST_F(Schema, NoticesNameRowsOfHugeTextsByTheirFirstCharacters) {
    const char* older_workers =
        "CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL, "
        "last_name TEXT NOT NULL, position TEXT, department TEXT);";
    const std::string x40 = std::string(40, 'x') + "…";
    struct Case {
        const char* name;
        std::string setup;
        std::string told;  // a part of the notices
    };
    const Case cases[] = {
        {"an employee twice",
         std::string(older_workers) +
             "INSERT INTO workers VALUES (1, printf('%.*c', 1000000, 'x'), 'Kot', '', ''), (2, "
             "printf('%.*c', 1000000, 'x'), 'Kot', '', '');",
         "połączono pracowników zapisanych kilka razy z tymi samymi danymi: " + x40 +
             " Kot (wierszy: 2)"},
        {"a tag number held by two",
         std::string(older_workers) +
             "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL, "
             "worker_id INTEGER);"
             "INSERT INTO workers VALUES (1, printf('%.*c', 1000000, 'x'), 'Kot', '', ''), (2, "
             "printf('%.*c', 1000000, 'x'), 'Lis', '', '');"
             "INSERT INTO cards VALUES (1, '0A0A0A0A0A', 1), (2, '0A0A0A0A0A', 2);",
         "zdarzenia zostały przy swoich pracownikach: 0A0A0A0A0A (2) (" + x40 + " Kot)"},
        {"a terminal's MAC twice",
         "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT NOT NULL, alias "
         "TEXT, model_number INTEGER);"
         "INSERT INTO devices VALUES (1, printf('%.*c', 1000000, 'm'), NULL, NULL), (2, "
         "printf('%.*c', 1000000, 'm'), 'Hala', 715);",
         "z tym samym adresem MAC: " + std::string(64, 'm') + "… (wierszy: 2)"},
        {"an employee of 200 tags",
         test::program_tables() +
             "INSERT INTO workers (id, first_name, last_name) VALUES (1, printf('%.*c', 1001, "
             "'x'), 'Kot'); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
             "i < 200) INSERT INTO cards (token, worker_id) SELECT printf('%064d', i), 1 FROM n;",
         x40 + " Kot (znacznik " + std::string(63, '0') + "1, " + std::string(63, '0') + "2, " +
             std::string(63, '0') + "3, " + std::string(63, '0') + "4, " + std::string(63, '0') +
             "5 i jeszcze 195) — imię."},
        {"a name of a wrong type beside a huge one",
         test::program_tables() +
             "INSERT INTO workers (id, first_name, last_name) VALUES (1, x'05', printf('%.*c', "
             "1000000, 'x'));",
         "pracownicy — imię: " + x40 + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        SQLite::Database(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
            .exec(c.setup);
        auto opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        opened.db.reset();
        const std::string told = join(opened.notices, "\n");
        EXPECT_LT(told.size(), 2000u) << told.substr(0, 2000);
        EXPECT_NE(told.find(c.told), std::string::npos) << told.substr(0, 2000);
        EXPECT_NE(told.find(kCutNoticeStart), std::string::npos) << told.substr(0, 2000);
    }
}

// The notice names the first rows whose texts were cut and counts the others; every
// row stays.
TEST_F(Schema, ANoticeOfManyCutTextsNamesTheFirstAndCountsTheRest) {
    create_current_schema(db_path);
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 14) "
        "INSERT INTO workers (id, first_name, last_name) SELECT i, 'Jan' || i, "
        "printf('%.*c', 1001, 'k') FROM n");
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    opened.db.reset();
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers WHERE last_name = printf('%.*c', 1000, 'k')"),
              14);
    ASSERT_EQ(opened.notices.size(), 1u);
    const std::string k40 = std::string(40, 'k') + "…";
    EXPECT_NE(opened.notices[0].find("): Jan1 " + k40 + " (bez znacznika) — nazwisko; Jan2 " + k40),
              std::string::npos)
        << opened.notices[0];
    EXPECT_NE(opened.notices[0].find("; Jan10 " + k40 +
                                     " (bez znacznika) — nazwisko; pozostałe teksty: 4."),
              std::string::npos)
        << opened.notices[0];
}

// In a file from before the unique indexes of events, two events told apart only past
// the bound stay two: the merge of duplicates never meets them as twins.
TEST_F(Schema, EventsToldApartOnlyPastTheBoundStayTwoWithoutTheUniqueIndexes) {
    {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& s : create_schema()) {
            db.exec(s);
        }
    }
    sql(R"sql(
INSERT INTO cards (id, token) VALUES (1, 'AA');
INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, '2024-05-02T08:00:00Z', 'RFID', printf('%.*c', 1000, 'S') || 'a', 'USB'),
  (2, 1, '2024-05-02T08:00:00Z', 'RFID', printf('%.*c', 1000, 'S') || 'b', 'USB');
)sql");
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    opened.db.reset();
    EXPECT_EQ(column("SELECT id || ':' || substr(event_marker, 995) FROM events ORDER BY id"),
              (std::vector<std::string>{"1:SSSSSS", "2:SS (2)"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_events_uniq_with_card'"),
              1);
}

// Terminals of an older layout without a MAC (none stored or an empty text, of two models):
// each stays a terminal of its own under a marked key that no terminal reports, with its
// name, model and events; the notice names them by their keys and names, and a second
// opening changes nothing. The key is one the import takes as the start does.
TEST_F(Schema, TerminalsWithoutAMacStayApartWithTheirNamesAndEvents) {
    sql(test::older_layout_with_terminals_without_a_mac());
    const std::string events = text(test::kEveryEventByTerminalName);
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    const std::string told = join(opened.notices, "\n");
    opened.db.reset();
    EXPECT_EQ(text(test::kTerminalsByName),
              "?brak adresu MAC Hala 715, ?brak adresu MAC (2) Biuro 716, ?brak adresu MAC (3) "
              "Stara 716");
    EXPECT_EQ(text(test::kEveryEventByTerminalName), events);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 30);
    EXPECT_NE(told.find("rejestratory bez zapisanego adresu MAC mają klucz „?brak adresu MAC”, aby "
                        "ich nazwy i zdarzenia zostały przy nich (program nie łączy się z nimi): "
                        "?brak adresu MAC (Hala), ?brak adresu MAC (2) (Biuro), ?brak adresu MAC "
                        "(3) (Stara)"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find(kRemovedEventsNoticeStart), std::string::npos) << told;
    EXPECT_EQ(told.find("połączono rejestratory"), std::string::npos) << told;
    for (const char* key : {"?brak adresu MAC", "?brak adresu MAC (2)", "?brak adresu MAC (13)"}) {
        EXPECT_TRUE(is_key_without_mac(std::string(key))) << key;
        EXPECT_FALSE(terminals::is_terminal_identity(key)) << key;
    }
    for (const char* key : {"", "  "}) {
        EXPECT_TRUE(is_key_without_mac(std::string(key))) << key;
    }
    EXPECT_TRUE(is_key_without_mac(std::nullopt));
    for (const char* key : {"?brak adresu MAC (x)", "?brak adresu MAC ()", "?brak adresu MACx",
                            "aa:bb:cc:00:00:01", "x?brak adresu MAC"}) {
        EXPECT_FALSE(is_key_without_mac(std::string(key))) << key;
    }

    const std::size_t copies = safety_copies().size();
    auto again = open_database(db_path, *clock);
    ASSERT_TRUE(again.db) << again.error;
    EXPECT_EQ(join(again.notices, "\n"), "");
    again.db.reset();
    EXPECT_EQ(safety_copies().size(), copies);
    EXPECT_EQ(text(test::kEveryEventByTerminalName), events);
}

// The rows of a MAC stored twice become terminals by the models their events fit, the events
// found by their references as SQLite compares them (a text of digits in a column without a
// type means the row of that number): every event stays under its employee and terminal,
// and the notice says the rows stay apart only where they do.
TEST_F(Schema, RowsOfAMacStoredTwiceAreOneTerminalUnlessTheirEventsNeedTwoModels) {
    const std::string kept_apart = "zdarzenia pasują tylko do ich własnych modeli";
    for (const auto& c : test::carried_files()) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        sql(c.sql);
        const std::string events = text(test::kEveryEventByMac);
        auto opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        const std::string told = join(opened.notices, "\n");
        opened.db.reset();
        EXPECT_EQ(told.find(kRemovedEventsNoticeStart), std::string::npos) << told;
        EXPECT_EQ(text(test::kEveryEventByMac), events);
        EXPECT_EQ(text(test::kTerminalsStored), c.terminals);
        EXPECT_EQ(text(test::kTagNumbersStored), c.tags);
        EXPECT_EQ(told.find(kept_apart) != std::string::npos,
                  c.terminals.find(" (2) ") != std::string::npos)
            << told;
    }
    for (const auto& c : test::cleaned_files()) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        sql(c.sql);
        // The start of the database thread: the opening, then the first lists' clean-up.
        sink->calls.clear();
        {
            DbWorker worker(DbWorkerConfig{db_path, poster, sink, clock, nullptr, take_backup});
            ASSERT_TRUE(worker.start());
            ASSERT_TRUE(worker.refresh_and_post());
            poster->run_all();
        }
        const std::string told = join(sink->calls, "\n");
        EXPECT_NE(told.find("(usuniętych zdarzeń: 1; są w kopii "), std::string::npos) << told;
        EXPECT_EQ(told.find(kept_apart), std::string::npos) << told;
        EXPECT_EQ(text(test::kEveryEventByMac), c.events);
        EXPECT_EQ(text(test::kTerminalsStored), c.terminals);
        const auto copies = safety_copies();
        ASSERT_FALSE(copies.empty());
        for (const auto& copy : copies) {
            EXPECT_NE(test::query_text(copy, test::kEveryEventByMac).find(c.removed),
                      std::string::npos)
                << copy;
        }
    }
}

// An older layout without the unique indexes holding events alike to them (one tag, one
// second, one type and kind) on two terminals and twice on one, and a terminal's MAC twice: the
// indexes make each group one event, and the notice counts the events made one, how many of them
// stood under another terminal, and names the copy that holds them; it never says that every row
// was kept.
TEST_F(Schema, EventsTheUniqueIndexesMakeOneAreCountedWithTheCopyThatHoldsThem) {
    sql(test::older_layout("(1, '0A0A0A0A0A', 1), (2, '0B0B0B0B0B', 2)",
                           "(1, 'aa:bb:cc:00:00:01', 'Hala', 716), (2, 'aa:bb:cc:00:00:02', "
                           "'Brama', 716), (3, 'aa:bb:cc:00:00:02', NULL, 716)",
                           "(1, 1, 1, 'Start'), (2, 1, 3, 'Start'), (3, 2, 1, 'Stop'), (4, 2, 1, "
                           "'Stop'), (5, 2, 2, 'Start')") +
        "UPDATE events SET occurred_at = '2025-03-10T08:00:00Z' WHERE id IN (1, 2);"
        "UPDATE events SET occurred_at = '2025-03-10T16:00:00Z' WHERE id IN (3, 4);");
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    std::vector<std::string> notices = opened.notices;
    opened.db.reset();
    tell_removals(notices);
    const std::string told = join(notices, "\n");
    const auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(told.find(twin_events_notice(2, 1, copies[0])), std::string::npos) << told;
    EXPECT_EQ(told.find("każdy wiersz został zachowany"), std::string::npos) << told;
    EXPECT_NE(told.find("Uaktualniono postać bazy danych"), std::string::npos) << told;
    EXPECT_EQ(column("SELECT id FROM events ORDER BY id"),
              (std::vector<std::string>{"1", "3", "5"}));
    SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT group_concat(id) FROM (SELECT id FROM events ORDER BY id)")
                  .getString(),
              "1,2,3,4,5");
    EXPECT_EQ(twin_events_notice(2, 1, "/k/zud_pre_dedup_1.db"),
              "Wyczyszczono w bazie danych zdarzenia zapisane kilka razy z tym samym znacznikiem "
              "RFID, czasem, typem i rodzajem: z każdej takiej grupy zostało jedno zdarzenie "
              "(zdarzeń złączonych z takim samym: 2, w tym zapisanych przy innym rejestratorze "
              "lub z innego źródła: 1; wszystkie są w kopii /k/zud_pre_dedup_1.db).");
}

// Twins on two terminals, the first of a model that never records their kind: the merge
// keeps the twin its terminal could have recorded, so that the clean-up of events of another
// model, after it, removes nothing the file held soundly; where neither fits, the lowest id.
TEST_F(Schema, OfTwinsOnTwoTerminalsTheOneItsTerminalCouldRecordStays) {
    struct Case {
        const char* name;
        const char* models;  // of the first and the second terminal
        const char* kept;
    };
    const Case cases[] = {
        {"the first of a model that never records the kind", "725, 716", "2 2"},
        {"both of a model that records it", "716, 716", "1 1"},
        {"neither of a model that records it", "725, 725", "1 1"},
        // 717 and 718: the codes older versions stored for the Wi-Fi 715 and 716.
        {"the first of a Wi-Fi code whose model never records it", "717, 718", "2 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(db_path);
        for (const auto& copy : safety_copies()) {
            fs::remove(copy);
        }
        const std::string models = c.models;
        const std::string first = models.substr(0, models.find(','));
        const std::string second = models.substr(models.find(',') + 2);
        sql(test::older_layout("(1, '0A0A0A0A0A', 1)",
                               "(1, 'aa:bb:cc:00:00:01', 'Hala', " + first +
                                   "), (2, 'aa:bb:cc:00:00:02', 'Brama', " + second + ")",
                               "(1, 1, 1, 'Start'), (2, 1, 2, 'Start')") +
            "UPDATE events SET occurred_at = '2025-03-10T08:00:00Z';");
        auto opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        const std::string told = join(opened.notices, "\n");
        opened.db.reset();
        EXPECT_EQ(text("SELECT id || ' ' || device_id FROM events"), c.kept);
        const auto copies = safety_copies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_NE(told.find(twin_events_notice(1, 1, copies[0])), std::string::npos) << told;
    }
}

// Groups of twins of more than two in one older file: of three on three terminals the one
// whose terminal's model records the kind stays wherever it stands among them, of four
// where none does the lowest id, with every correction of the others following it.
TEST_F(Schema, OfTwinsInGroupsOfAnySizeTheOneItsTerminalCouldRecordStays) {
    // A file from before the unique indexes.
    {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& statement : create_schema()) {
            db.exec(statement);
        }
    }
    sql(R"sql(
INSERT INTO cards (id, token) VALUES (1, '0A0A0A0A0A'), (2, '0B0B0B0B0B'), (3, '0C0C0C0C0C');
INSERT INTO devices (id, mac, alias, model_number) VALUES (1, 'aa:bb:cc:00:00:01', 'Hala', 725),
  (2, 'aa:bb:cc:00:00:02', 'Brama', 716), (3, 'aa:bb:cc:00:00:03', 'Wejście', 725);
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source,
  based_on_event_id) VALUES
  (1, 1, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB', NULL),
  (2, 1, 2, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB', NULL),
  (3, 1, 3, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB', NULL),
  (4, 2, 1, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB', NULL),
  (5, 2, 1, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB', NULL),
  (6, 2, 3, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'DELETED', NULL),
  (7, 2, 3, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'DELETED', NULL),
  (10, 2, 2, '2025-03-11T08:00:00Z', 'RFID', 'Start', 'USB', NULL),
  (11, 2, NULL, '2025-03-10T16:05:00Z', 'RFID', 'Stop', 'APP', 6),
  (12, 2, NULL, '2025-03-10T16:10:00Z', 'RFID', 'Stop', 'APP', 7),
  (20, 3, 1, '2025-03-12T08:00:00Z', 'RFID', 'Start', 'DELETED', NULL),
  (21, 3, 1, '2025-03-12T08:00:00Z', 'RFID', 'Start', 'USB', NULL);
)sql");
    auto opened = open_database(db_path, *clock);
    ASSERT_TRUE(opened.db) << opened.error;
    const std::vector<std::string> notices = opened.notices;
    opened.db.reset();
    // Of 1-3 the one on the 716 (2); of 4-7 none on a model that records the kind: the
    // lowest id (4); of 20-21 the one the lists show (21), though the deleted one is first.
    EXPECT_EQ(column("SELECT id FROM events ORDER BY id"),
              (std::vector<std::string>{"2", "4", "10", "11", "12", "21"}));
    EXPECT_EQ(text("SELECT event_source FROM events WHERE id = 21"), "USB");
    EXPECT_EQ(column("SELECT based_on_event_id FROM events WHERE id IN (11, 12) ORDER BY id"),
              (std::vector<std::string>{"4", "4"}));
    // The kept row stands for the replaced ones its corrections corrected.
    EXPECT_EQ(text("SELECT event_source FROM events WHERE id = 4"), "DELETED");
    const auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    const std::string told = join(notices, "\n");
    // 1 and 3 stood under other terminals than 2, 6 and 7 under another than 4; 20 was of
    // another source than 21.
    EXPECT_NE(told.find(twin_events_notice(6, 5, copies[0])), std::string::npos) << told;
}

TEST_F(Schema, DuplicatesGoAfterACopyAndCorrectionsFollowTheKeptRow) {
    // A file from before the unique indexes.
    {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& s : create_schema()) {
            db.exec(s);
        }
    }
    sql(R"sql(
INSERT INTO cards (id, token) VALUES (1, 'AA');
INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source) VALUES
  (5, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB'),
  (9, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'DELETED'),
  (12, 1, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'APP'),
  (13, 1, '2024-05-02T09:00:00Z', 'RFID', NULL, 'USB'),
  (14, 1, '2024-05-02T09:00:00Z', 'RFID', NULL, 'USB'),
  (15, NULL, '2024-05-02T07:00:00Z', 'Date', 'X', 'USB'),
  (16, NULL, '2024-05-02T07:00:00Z', 'Date', 'X', 'USB');
INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source, based_on_event_id)
  VALUES (20, 1, '2024-05-02T08:10:00Z', 'RFID', 'Start', 'APP', 9);
)sql");
    const auto opened = open_database(db_path, *clock);
    EXPECT_EQ(column("SELECT id FROM events ORDER BY id"),
              (std::vector<std::string>{"5", "13", "14", "15", "20"}));
    EXPECT_EQ(text("SELECT based_on_event_id FROM events WHERE id = 20"), "5");
    // The kept row stands for the replaced one now.
    EXPECT_EQ(text("SELECT event_source FROM events WHERE id = 5"), "DELETED");
    auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM events").getInt(), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_events_uniq_with_card'"),
              1);
    // Two of the three made one came from another source; the twin Date record is the same.
    EXPECT_EQ(opened.notices, (std::vector<std::string>{twin_events_notice(3, 2, copies[0])}));
}

TEST_F(Schema, UntaggedWorkEventsAreCopiedThenRemoved) {
    create_current_schema(db_path);
    sql(R"sql(
INSERT INTO events (card_id, occurred_at, event_type, event_marker, event_source) VALUES
  (NULL, '2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB'),
  (NULL, '2024-05-02T08:01:00Z', 'RFID', 'Stop', 'APP'),
  (NULL, '2024-05-02T08:02:00Z', 'Unknown', 'NA', 'USB'),
  (NULL, '2024-05-02T08:03:00Z', 'RFID', 'Stop', 'DELETED'),
  (NULL, '2024-05-02T08:04:00Z', 'RFID', 'Stop', NULL),
  (NULL, '2024-05-02T08:05:00Z', 'PowerON', NULL, 'USB'),
  (NULL, '2024-05-02T08:06:00Z', 'Date', NULL, 'USB');
)sql");
    clock->set_utc(2025, 3, 14, 6, 30);
    clock->at += std::chrono::seconds(5);
    fake::LogCapture log;
    open_database(db_path, *clock);
    auto copy = db_path.parent_path() / "zud_pre_dedup_20250314_063005_zachowana.db";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[INFO] Wykryto 3 zdarzeń czasu pracy bez karty — kopia zapasowa i "
                               "czyszczenie",
                               "[INFO] Kopia zapasowa przed czyszczeniem: " + copy.string(),
                               "[INFO] Usunięto 3 zdarzeń czasu pracy bez karty"}));
    EXPECT_EQ(column("SELECT occurred_at FROM events ORDER BY id"),
              (std::vector<std::string>{"2024-05-02T08:03:00Z", "2024-05-02T08:04:00Z",
                                        "2024-05-02T08:05:00Z", "2024-05-02T08:06:00Z"}));
    SQLite::Database saved(copy.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(saved.execAndGet("SELECT COUNT(*) FROM events").getInt(), 7);
}

TEST_F(Schema, NoCopyNoDeletion) {
    create_current_schema(db_path);
    sql("INSERT INTO events (occurred_at, event_type, event_marker, event_source) VALUES "
        "('2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB')");
    fake::LogCapture log;
    {
        // No room for the copy.
        fake::FailingFileLayer full_disk(fake::FailingFileLayer::Step::Create);
        ScopedFileLayer scope(full_disk);
        open_database(db_path, *clock);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 1);
    EXPECT_TRUE(safety_copies().empty());
    bool logged = false;
    for (const auto& line : log.lines()) {
        logged = logged || line.rfind(
                               "[ERROR] Błąd kopii zapasowej przed czyszczeniem — przerywam "
                               "czyszczenie: ",
                               0) == 0;
    }
    EXPECT_TRUE(logged);
}

// A data folder whose sync fails (EIO on a network or FUSE share) or that cannot sync
// folders at all (EINVAL): a file whose own data is synced counts as written, so the copy
// is taken once, the steps that needed it (the clean-up of untagged events, the removal of
// a user's trigger and view) go on, the staged file takes zud.db's place, and the log warns
// once for the folder in the whole run.
TEST_F(Schema, AFolderThatCannotBeSyncedGetsOneCopyWhateverFails) {
    fake::LogCapture log;
    for (int err : {EIO, EINVAL}) {
        SCOPED_TRACE(err);
        remove_database_and_copies();
        create_current_schema(db_path);
        sql("INSERT INTO events (occurred_at, event_type, event_marker, event_source) VALUES "
            "('2024-05-02T08:00:00Z', 'RFID', 'Start', 'USB');"
            "CREATE VIEW lista AS SELECT token FROM cards;"
            "CREATE TRIGGER tr AFTER INSERT ON cards BEGIN SELECT 1; END;");
        OpenResult opened;
        {
            fake::FailingFileLayer share(fake::FailingFileLayer::Step::FolderSync);
            share.folder_sync_error = err;
            ScopedFileLayer scope(share);
            opened = open_database(db_path, *clock);
            // The copy and the staged file put in zud.db's place.
            EXPECT_EQ(share.failures, 2);
        }
        ASSERT_TRUE(opened.db) << opened.error;
        opened.db.reset();
        const auto copies = safety_copies();
        ASSERT_EQ(copies.size(), 1u);
        SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM events").getInt(), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('view', 'trigger')"), 0);
    }
    EXPECT_EQ(log.count_containing("System plików katalogu " + db_path.parent_path().string() +
                                   " nie utrwala katalogów"),
              1u)
        << ::testing::PrintToString(log.lines());
}

// Copies taken in one second (starts right after each other) never collide and carry the
// kept mark; a start removes an older version's copies beyond the newest five copies, never
// one of its own; files that are not such copies stay.
TEST_F(Schema, CopiesOfOneSecondAreNumberedKeptAndOlderCopiesGoBeyondTheNewestFive) {
    create_current_schema(db_path);
    const fs::path folder = db_path.parent_path();
    const std::vector<std::string> older = {"zud_pre_dedup_20240101_000000.db",
                                            "zud_pre_dedup_20240101_000000_12.db"};
    const std::vector<std::string> others = {"zud_pre_dedup_notatki.db",
                                             "zud_pre_dedup_20240101_000000_x.db",
                                             "zud_pre_dedup_20240101_000000.db.txt"};
    for (const auto& name : older) {
        std::ofstream(folder / name) << "starsza kopia";
    }
    for (const auto& name : others) {
        std::ofstream(folder / name) << "inny plik";
    }
    const std::string base = "zud_pre_dedup_20250314_063000";
    for (int start = 1; start <= 7; ++start) {
        sql("INSERT INTO events (occurred_at, event_type, event_marker, event_source) VALUES "
            "('2024-05-02T08:0" +
            std::to_string(start) + ":00Z', 'RFID', 'Start', 'USB')");
        fake::LogCapture log;
        open_database(db_path, *clock);
        EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 0) << start;
        const std::string name =
            base + (start == 1 ? "" : "_" + std::to_string(start)) + "_zachowana.db";
        EXPECT_TRUE(
            log.contains("[INFO] Kopia zapasowa przed czyszczeniem: " + (folder / name).string()))
            << start;
        // A whole database with the one event that was removed after it.
        SQLite::Database copy((folder / name).string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
        EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM events").getInt(), 1);
        if (start == 4 || start == 5) {
            EXPECT_TRUE(log.contains("[INFO] Usunięto starą kopię zapasową sprzed czyszczenia " +
                                     (folder / older[start - 4]).string() +
                                     " (zostaje 5 najnowszych)"));
        }
    }
    std::vector<std::string> names;
    for (const auto& p : safety_copies()) {
        names.push_back(p.filename().string());
    }
    std::vector<std::string> expected = others;
    expected.push_back(base + "_zachowana.db");
    for (int n = 2; n <= 7; ++n) {
        expected.push_back(base + "_" + std::to_string(n) + "_zachowana.db");
    }
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(fake::temporary_files_in(folder).empty());
}

TEST_F(Schema, DamagedOrForeignFileIsNeverChangedWithoutACopy) {
    // Not a database at all: the open fails and the bytes stay as they were.
    {
        std::ofstream out(db_path, std::ios::binary);
        out << std::string(4096, 'x');
    }
    fake::LogCapture log;
    auto opened = open_database(db_path, *clock);
    EXPECT_FALSE(opened.db);
    EXPECT_FALSE(opened.error.empty());
    EXPECT_EQ(std::filesystem::file_size(db_path), 4096u);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].rfind("[ERROR] Błąd otwarcia bazy danych zud.db: ", 0), 0u);

    // Another program's database with a table of the same name: refused as it lies.
    std::filesystem::remove(db_path);
    sql("CREATE TABLE workers (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO workers VALUES "
        "(1, 'x'), (2, 'y');");
    const std::string foreign = test::read_file(db_path);
    opened = open_database(db_path, *clock);
    EXPECT_FALSE(opened.db);
    EXPECT_EQ(test::read_file(db_path), foreign);
    EXPECT_TRUE(safety_copies().empty());
}

// SQLite plays a file's -wal or hot journal into it as it reads it and removes them as the
// connection closes, also for a file it then cannot read. A file that cannot be opened (or
// is another program's) stays as it was found with its companions, and nothing is left
// beside it; a sound file with companions opens with what they hold.
TEST_F(Schema, AFileThatCannotBeOpenedStaysAsFoundWithItsCompanions) {
    using test::FoundFiles;
    const std::string program_tables = test::program_tables();
    const std::string three_workers =
        "INSERT INTO workers (first_name, last_name) VALUES ('Jan', 'Kowalski'), ('Anna', "
        "'Nowak'), ('Ewa', 'Lis');";
    const fs::path scratch = paths.root / "scratch";
    const FoundFiles wal = test::wal_database(scratch, program_tables, three_workers);
    FoundFiles damaged_wal = wal;
    damaged_wal[""].replace(0, 16, "To nie SQLite!!!");
    std::string many_workers = "INSERT INTO workers (first_name, last_name) VALUES ";
    for (int i = 0; i < 2000; ++i) {
        many_workers += (i == 0 ? "" : ", ") + std::string("('W") + std::to_string(i) + "', '" +
                        std::string(200, 'x') + "')";
    }
    const std::string other_program =
        "CREATE TABLE faktury (numer TEXT, kwota INTEGER); INSERT INTO faktury VALUES ('FV/1', "
        "100);";
    const char* kForeign =
        "to nie jest baza danych tego programu, lecz plik SQLite innego programu: nie ma w nim "
        "żadnej z tabel workers, cards, events i devices";
    auto plain_file = [&](const std::string& setup) {
        const fs::path path = scratch / "plain.db";
        fs::create_directories(scratch);
        fs::remove(path);
        SQLite::Database(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec(setup);
        return test::read_file(path);
    };
    struct Case {
        const char* name;
        FoundFiles found;
        const char* refusal;  // nullptr: it opens, with `workers` employees
        std::int64_t workers;
    };
    const Case cases[] = {
        {"WAL mode, the rows only in its -wal", wal, nullptr, 3},
        {"a transaction cut short, its journal hot",
         test::cut_transaction(scratch, program_tables + three_workers,
                               many_workers + "; DELETE FROM workers WHERE id = 1;"),
         nullptr, 3},
        {"an SQLite file without tables yet",
         {{"", plain_file("PRAGMA user_version = 7")}},
         nullptr,
         0},
        {"WAL mode, a damaged header, with its -wal and -shm", damaged_wal,
         "file is not a database", 0},
        {"random bytes with a -wal beside them",
         {{"", test::noise(16384, 51)}, {"-wal", wal.at("-wal")}},
         "file is not a database",
         0},
        {"its own pages noise, the schema in a sound -wal beside it",
         test::noise_beside_sound_wal(scratch, program_tables + many_workers),
         "plik bazy danych jest uszkodzony", 0},
        {"its own pages noise, a hot journal beside it",
         test::noise_beside_hot_journal(scratch, program_tables + many_workers, many_workers),
         "plik bazy danych jest uszkodzony", 0},
        {"another program's file", {{"", plain_file(other_program)}}, kForeign, 0},
        {"another program's file in WAL mode with its -wal",
         test::wal_database(scratch, other_program, "INSERT INTO faktury VALUES ('FV/2', 5)"),
         kForeign, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::put_found(db_path, c.found);
        {
            auto opened = open_database(db_path, *clock);
            if (c.refusal != nullptr) {
                EXPECT_FALSE(opened.db);
                EXPECT_NE(opened.error.find(c.refusal), std::string::npos) << opened.error;
                EXPECT_EQ(test::read_found(db_path), c.found);
            } else {
                ASSERT_TRUE(opened.db) << opened.error;
                EXPECT_EQ(opened.db->execAndGet("SELECT COUNT(*) FROM workers").getInt64(),
                          c.workers);
                EXPECT_EQ(opened.db->execAndGet("PRAGMA integrity_check").getString(), "ok");
            }
        }
        for (const auto& entry : fs::directory_iterator(db_path.parent_path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.starts_with("zud.db") || name.starts_with("zud_pre_dedup_")) << name;
        }
    }
}

// Damage in the contents of an index alone is mended at the start, whether the file lies
// alone (its small tables checked) or with a -wal (its copy checked whole): the plan rebuilds
// the index on the staging copy, the one notice tells it, every row stays and the file comes
// out sound.
TEST_F(Schema, AnIndexDamagedInItsContentsAloneIsRebuiltOnTheStagingCopyAndTold) {
    for (const bool with_wal : {false, true}) {
        SCOPED_TRACE(with_wal ? "with a -wal" : "the file alone");
        const fs::path made = paths.root / "made" / "zud.db";
        fs::create_directories(made.parent_path());
        test::write_index_missing_an_entry(made, with_wal);
        const test::FoundFiles found = test::read_found(made);
        ASSERT_EQ(found.contains("-wal"), with_wal);
        remove_database_and_copies();
        test::put_found(db_path, found);
        OpenResult opened = open_database(db_path, *clock, true);
        ASSERT_TRUE(opened.db) << opened.error;
        EXPECT_TRUE(opened.staged);
        EXPECT_THAT(opened.notices,
                    ::testing::Contains("Indeks idx_cards_worker był uszkodzony i został "
                                        "odbudowany z danych tabel; żaden wiersz nie został "
                                        "zmieniony."));
        EXPECT_EQ(opened.db->execAndGet("PRAGMA integrity_check").getString(), "ok");
        EXPECT_EQ(opened.db->execAndGet("SELECT COUNT(*) FROM cards").getInt(), 2);
        EXPECT_EQ(opened.db->execAndGet("SELECT COUNT(*) FROM events WHERE card_id = 2").getInt(),
                  with_wal ? 1 : 0);
        EXPECT_EQ(opened.db
                      ->execAndGet("SELECT COUNT(*) FROM cards INDEXED BY idx_cards_worker WHERE "
                                   "worker_id = 2")
                      .getInt(),
                  1);
    }
}

// Damaged indexes are rebuilt on the staging copy before any step of the plan writes to it,
// and every one of them is found: a tag number cut to the number of another tag whose entry
// the unique index lacks ends with a number of its own instead of repeating it, and an index
// lacking over 100 entries, which hides a second damaged index from SQLite's check, does not
// leave that one unbuilt. The file opens sound with every tag.
TEST_F(Schema, EveryDamagedIndexIsRebuiltBeforeThePlanWritesToTheCopy) {
    const std::string number(kTagTokenMaxChars, 'A');
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        int cards;
        std::string rebuilt;  // the notice of the rebuild
        std::string tokens;   // the tag numbers after the opening, in order of their rows
    };
    const Case cases[] = {
        {"a tag cut to a number whose entry the unique index lacks",
         [&](const fs::path& at) {
             test::write_current_layout(at, [&](SQLite::Database& db) {
                 db.exec("INSERT INTO cards (id, token, worker_id) VALUES (1, '" + number +
                         "', 1)");
                 test::empty_unique_index(db, "cards", "token");
                 db.exec("INSERT INTO cards (id, token, worker_id) VALUES (2, '" + number +
                         "BCD', 1)");
             });
             ASSERT_EQ(test::indexes_told_damaged(at),
                       std::vector<std::string>{"sqlite_autoindex_cards_1"});
         },
         2,
         "Indeks sqlite_autoindex_cards_1 był uszkodzony i został odbudowany z danych tabel; "
         "żaden wiersz nie został zmieniony.",
         number + "|" + number.substr(0, kTagTokenMaxChars - 4) + " (2)"},
        {"an index lacking over 100 entries beside another damaged one",
         [](const fs::path& at) { test::write_index_hiding_another(at); }, 151,
         "Indeksy sqlite_autoindex_cards_1 i idx_cards_worker były uszkodzone i zostały "
         "odbudowane z danych tabel; żaden wiersz nie został zmieniony.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        c.write(db_path);
        OpenResult opened = open_database(db_path, *clock, true);
        EXPECT_TRUE(opened.db) << opened.error;
        if (!opened.db) {
            continue;
        }
        EXPECT_TRUE(opened.staged);
        EXPECT_THAT(opened.notices, ::testing::Contains(c.rebuilt));
        EXPECT_EQ(opened.db->execAndGet("PRAGMA integrity_check").getString(), "ok");
        EXPECT_EQ(opened.db->execAndGet("SELECT COUNT(DISTINCT token) FROM cards").getInt(),
                  c.cards);
        if (!c.tokens.empty()) {
            EXPECT_EQ(opened.db
                          ->execAndGet("SELECT group_concat(token, '|') FROM (SELECT token "
                                       "FROM cards ORDER BY id)")
                          .getString(),
                      c.tokens);
        }
    }
}

// zud.db as the user keeps it: a symbolic link to a file elsewhere and one of two hard links
// stay so after an opening whose plan rewrote the file, and the file they name holds the
// new layout with every event; what is not a regular file is told in Polish at once.
TEST_F(Schema, ALinkedDatabaseStaysLinkedAndWhatIsNoFileIsToldAtOnce) {
    const fs::path elsewhere = paths.root / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path target = elsewhere / "synced.db";
    auto older_file = [&](const fs::path& at) {
        fs::remove(at);
        SQLite::Database db(at.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(kLegacyLayout);
    };
    const char* current_devices =
        "SELECT COUNT(*) FROM pragma_table_info('devices') WHERE name = 'server_auth'";
    // The events an opening of the same file, a plain one, keeps.
    const fs::path plain = paths.root / "plain" / "zud.db";
    fs::create_directories(plain.parent_path());
    older_file(plain);
    OpenResult plain_opened = open_database(plain, *clock);
    ASSERT_TRUE(plain_opened.db) << plain_opened.error;
    const int kept_events = plain_opened.db->execAndGet("SELECT COUNT(*) FROM events").getInt();
    plain_opened.db.reset();
    {
        SCOPED_TRACE("a symbolic link");
        older_file(target);
        fs::remove(db_path);
        fs::create_symlink(target, db_path);
        OpenResult opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        EXPECT_TRUE(opened.staged);
        opened.db.reset();
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(db_path)));
        EXPECT_EQ(fs::read_symlink(db_path), target);
        SQLite::Database named(target.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(named.execAndGet(current_devices).getInt(), 1);
        EXPECT_EQ(named.execAndGet("SELECT COUNT(*) FROM events").getInt(), kept_events);
        EXPECT_EQ(named.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    {
        SCOPED_TRACE("a hard link");
        fs::remove(db_path);
        older_file(db_path);
        const fs::path other = elsewhere / "other_name.db";
        fs::remove(other);
        fs::create_hard_link(db_path, other);
        OpenResult opened = open_database(db_path, *clock);
        ASSERT_TRUE(opened.db) << opened.error;
        opened.db.reset();
        EXPECT_EQ(fs::hard_link_count(db_path), 2u);
        EXPECT_TRUE(fs::equivalent(db_path, other));
        SQLite::Database named(other.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(named.execAndGet(current_devices).getInt(), 1);
        EXPECT_EQ(named.execAndGet("SELECT COUNT(*) FROM events").getInt(), kept_events);
    }
    // What is no file at zud.db's own name is no database (the way back is offered); a
    // companion that is no file is told as such, zud.db beside it whatever it is.
    struct NoFile {
        const char* name;
        std::function<void()> make;
        std::string told;
        OpenRefusal refusal;
        fs::path companion;
    };
    const NoFile cases[] = {
        {"a FIFO",
         [&] { ASSERT_EQ(::mkfifo(db_path.c_str(), 0600), 0); },
         "to potok nazwany (FIFO), a nie plik bazy danych",
         OpenRefusal::Damaged,
         {}},
        {"a folder",
         [&] { fs::create_directory(db_path); },
         "to folder, a nie plik bazy danych",
         OpenRefusal::Damaged,
         {}},
        {"a FIFO as its -journal",
         [&] {
             older_file(db_path);
             ASSERT_EQ(::mkfifo((db_path.string() + "-journal").c_str(), 0600), 0);
         },
         "obok niego leży zud.db-journal: to potok nazwany (FIFO), a nie plik bazy danych",
         OpenRefusal::CompanionNotAFile, db_path.string() + "-journal"},
        {"a folder as its -wal",
         [&] {
             older_file(db_path);
             fs::create_directory(db_path.string() + "-wal");
         },
         "obok niego leży zud.db-wal: to folder, a nie plik bazy danych",
         OpenRefusal::CompanionNotAFile, db_path.string() + "-wal"},
        {"a link whose file has a folder as its -shm",
         [&] {
             older_file(target);
             fs::create_directory(target.string() + "-shm");
             fs::create_symlink(target, db_path);
         },
         "obok pliku " + target.string() + " leży synced.db-shm: to folder, a nie plik bazy danych",
         OpenRefusal::CompanionNotAFile, target.string() + "-shm"},
        {"a link to nothing",
         [&] { fs::create_symlink(elsewhere / "gone.db", db_path); },
         "to dowiązanie symboliczne do pliku " + (elsewhere / "gone.db").string() +
             ", którego nie można odczytać (No such file or directory)",
         OpenRefusal::Damaged,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        fs::remove_all(db_path);
        for (const fs::path& file : {db_path, target}) {
            for (const char* suffix : {"-journal", "-wal", "-shm"}) {
                fs::remove_all(file.string() + suffix);
            }
        }
        c.make();
        const std::optional<std::string> before =
            fs::is_regular_file(db_path) ? std::optional(test::read_file(db_path)) : std::nullopt;
        OpenResult opened = open_database(db_path, *clock);
        EXPECT_FALSE(opened.db);
        EXPECT_EQ(opened.refusal, c.refusal);
        EXPECT_EQ(opened.error, c.told);
        EXPECT_EQ(opened.companion, c.companion);
        if (before) {
            EXPECT_EQ(test::read_file(db_path), *before);
        }
        EXPECT_TRUE(fake::temporary_files_in(db_path.parent_path()).empty());
    }
    for (const fs::path& file : {db_path, target}) {
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            fs::remove_all(file.string() + suffix);
        }
    }
}

// A companion of a sound zud.db that is no file (a folder named zud.db-wal) is told at the
// start as what lies at which path, with zud.db left as it is: never as an unreadable file
// to be put aside for a backup or an import.
TEST_F(Schema, ACompanionThatIsNoFileIsToldAsSuchAtTheStart) {
    test::put_one_employee_database(db_path);
    const std::string before = test::read_file(db_path);
    const fs::path wal = db_path.string() + "-wal";
    fs::create_directory(wal);
    {
        DbWorker w(DbWorkerConfig{db_path, poster, sink, clock, nullptr, nullptr});
        EXPECT_FALSE(w.start());
        poster->run_all();
    }
    ASSERT_EQ(sink->results().size(), 1u);
    EXPECT_EQ(sink->results()[0],
              "show_error:Nie można otworzyć bazy danych " + db_path.string() +
                  ": obok niego leży zud.db-wal: to folder, a nie plik bazy danych. Plik bazy "
                  "danych i pliki obok niego pozostały bez zmian. Usuń " +
                  wal.string() + " i uruchom program ponownie. Program działa bez bazy danych.");
    EXPECT_EQ(test::read_file(db_path), before);
    EXPECT_TRUE(fs::is_directory(wal));
    fs::remove(wal);
    DbWorker w(DbWorkerConfig{db_path, poster, sink, clock, nullptr, nullptr});
    EXPECT_TRUE(w.start());
}

// SQLite calls a step full where a row needs a new number past its largest rowid: on a disk
// with room, that is the step's failure, told as such, never as a disk without room.
TEST_F(Schema, AFailureSQLiteCallsFullOnADiskWithRoomIsNotToldAsAFullDisk) {
    remove_database_and_copies();
    {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(test::older_tables("id, token TEXT, worker_id INTEGER") +
                "INSERT INTO workers VALUES (1, 'Anna', 'Kot', '', '');"
                "INSERT INTO cards VALUES (9223372036854775807, 'T1', 1), ('abc', 'T2', 1);"
                "INSERT INTO events (card_id, occurred_at, event_type, event_marker, "
                "event_source) VALUES (9223372036854775807, '2025-03-10T08:00:00Z', 'RFID', "
                "'Start', 'USB');");
    }
    const test::FoundFiles before = test::read_found(db_path);
    OpenResult opened = open_database(db_path, *clock);
    if (opened.db) {
        GTEST_SKIP() << "the rebuild found a number for every row";
    }
    EXPECT_EQ(opened.refusal, OpenRefusal::PlanFailed) << opened.error;
    EXPECT_EQ(opened.error.find("brak miejsca na dysku"), std::string::npos) << opened.error;
    EXPECT_EQ(opened.error.find("Zwolnij miejsce"), std::string::npos) << opened.error;
    EXPECT_EQ(test::hashes(test::read_found(db_path)), test::hashes(before));
    EXPECT_TRUE(safety_copies().empty());
}

}  // namespace
}  // namespace zud::db::testing
