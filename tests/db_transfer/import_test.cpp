// Validation, archive, import and the way back to the archive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "db/lists.h"
#include "db/schema.h"
#include "db/transfer/import.h"
#include "db_transfer/transfer_fixture.h"
#include "platform/fake/failing_file_layer.h"
#include "support/disk_with_room.h"
#include "support/found_database.h"

namespace zud::db::transfer::testing {
namespace {

class ImportTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        source_path = *paths.desktop / "import.db";
        auto opened = open_database(source_path, clock);
        ASSERT_TRUE(opened.db);
        seed(*opened.db, 6, 120);
        opened.db->exec(
            "UPDATE devices SET alias = 'Z pliku', server_auth = 'inna', connection = 1");
        opened.db->exec(
            "INSERT INTO devices (mac, alias, model_number) VALUES ('AA:BB:CC:DD:EE:09', 'Tylko "
            "w pliku', 715)");
    }

    // A file made by the given statements (no zud.db schema).
    fs::path made_file(const std::string& name, const std::string& sql) {
        fs::path p = *paths.desktop / name;
        SQLite::Database db(p.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(sql);
        return p;
    }

    ImportResult run(const fs::path& source, bool keep_devices = false,
                     const CopyHooks& hooks = {}) {
        auto r =
            import_database(*live, live_path, app_dir, {keep_devices, source}, clock, {}, hooks);
        if (r.connection) {
            live = std::move(r.connection);
        }
        return r;
    }

    fs::path source_path;
};

const char* kTables =
    "CREATE TABLE workers (id INTEGER PRIMARY KEY, first_name TEXT, last_name TEXT, position "
    "TEXT, department TEXT);"
    "CREATE TABLE cards (id INTEGER PRIMARY KEY, token TEXT, worker_id INTEGER);"
    "CREATE TABLE devices (id INTEGER PRIMARY KEY, mac TEXT, model_number INTEGER);"
    "CREATE TABLE events (id INTEGER PRIMARY KEY, card_id INTEGER, occurred_at TEXT, event_type "
    "TEXT, event_marker TEXT, event_source TEXT);";

TEST_F(ImportTest, RefusedFilesChangeNothingAndArchiveNothing) {
    write_file(*paths.desktop / "tekst.db", std::string(5000, 'x'));
    // A database whose first table page is overwritten.
    fs::path corrupt = made_file(
        "uszkodzona.db", std::string(kTables) + "INSERT INTO workers VALUES (1,'a','b','c','d');");
    {
        std::string bytes = read_file(corrupt);
        bytes.replace(4096 + 8, 40, std::string(40, '\xFF'));
        write_file(corrupt, bytes);
    }
    fs::create_symlink(live_path, *paths.desktop / "link.db");
    struct Case {
        fs::path file;
        std::string failure;  // the start of the failure text
    };
    const Case cases[] = {
        {live_path, "Nie można zaimportować bazy do samej siebie — wybierz inny plik."},
        {app_dir / "." / "zud.db", "Nie można zaimportować bazy do samej siebie"},
        {*paths.desktop / "link.db", "Nie można zaimportować bazy do samej siebie"},
        {*paths.desktop / "nie-ma.db", "Plik importu nie istnieje lub nie jest zwykłym plikiem: " +
                                           (*paths.desktop / "nie-ma.db").string()},
        {*paths.desktop, "Plik importu nie istnieje lub nie jest zwykłym plikiem"},
        {*paths.desktop / "tekst.db", "Plik nie jest bazą danych SQLite"},
        {corrupt, "Baza importu jest uszkodzona: "},
        {made_file("bez_devices.db",
                   "CREATE TABLE workers (id, first_name, last_name, position, department);"
                   "CREATE TABLE cards (id, token, worker_id);"),
         "Plik nie jest bazą ZUD: brakuje tabeli devices"},
        {made_file("bez_stanowiska.db",
                   "CREATE TABLE workers (id, first_name, last_name, department);"
                   "CREATE TABLE cards (id, token, worker_id); CREATE TABLE devices (id, mac, "
                   "model_number); CREATE TABLE events (id, card_id, occurred_at, event_type);"),
         "Plik nie jest obsługiwaną bazą ZUD: brakuje kolumny workers.position"},
        // Another program's file, told as the opening tells it.
        {made_file("bez_token.db",
                   "CREATE TABLE workers (id, first_name, last_name, position, department);"
                   "CREATE TABLE cards (id, worker_id); CREATE TABLE devices (id, mac, "
                   "model_number); CREATE TABLE events (id);"),
         "Plik nie jest bazą ZUD, lecz plikiem SQLite innego programu: tabela cards nie ma "
         "kolumny token"},
        {made_file("kalendarz.db",
                   "CREATE TABLE events (id INTEGER PRIMARY KEY, title TEXT, date TEXT);"
                   "INSERT INTO events (title, date) VALUES ('urlop', '2025-07-01');"),
         "Plik nie jest bazą ZUD, lecz plikiem SQLite innego programu: tabela events nie ma "
         "kolumn occurred_at i event_type"},
        {made_file("faktury.db", "CREATE TABLE faktury (numer TEXT);"),
         "Plik nie jest bazą ZUD, lecz plikiem SQLite innego programu: nie ma w nim żadnej z "
         "tabel workers, cards, events i devices"},
        // A terminal's key that would become a host name or a URL.
        {made_file("mac.db", std::string(kTables) +
                                 "INSERT INTO devices VALUES (1, 'AA:BB:CC:DD:EE:01', 716), "
                                 "(7, '@127.0.0.1/x', 716), (9, 'evil.example.com', 716);"),
         "Plik zawiera rejestrator o nieprawidłowym adresie MAC (devices.id = 7)"},
        // Only the key of no MAC itself stands for a terminal without one.
        {made_file("mac_podobny.db", std::string(kTables) +
                                         "INSERT INTO devices VALUES (2, NULL, 715), (3, '?brak "
                                         "adresu MAC (2)/x', 715);"),
         "Plik zawiera rejestrator o nieprawidłowym adresie MAC (devices.id = 3)"},
    };
    const std::string before = database_dump(*live);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        fake::LogCapture log;
        auto r = run(c.file);
        EXPECT_FALSE(r.status);
        EXPECT_EQ(r.status.error().rfind(c.failure, 0), 0u) << r.status.error();
        EXPECT_FALSE(r.archive);
        ASSERT_FALSE(log.lines().empty());
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.starts_with("[ERROR] Odrzucono import");
                                }),
                  1)
            << lines[0];
        if (c.file == corrupt) {
            // SQLite's own words go to the log alone; the user reads what is damaged.
            EXPECT_EQ(log.count_containing("(kontrola SQLite): *** in database main ***; On "
                                           "tree page "),
                      1u)
                << log.lines()[0];
            // The findings past the overwritten page's own depend on the bytes SQLite's
            // page buffers hold beyond what it read (under the sanitizers another fill),
            // so the table the page belongs to is what the user must read.
            const std::string told = r.status.error();
            EXPECT_TRUE(told.starts_with(
                "Baza importu jest uszkodzona: tabela workers — 1 nieprawidłowość"))
                << told;
            EXPECT_TRUE(told.ends_with("; pełny wynik kontroli SQLite w dzienniku zud.log"))
                << told;
            EXPECT_EQ(told.find("***"), std::string::npos) << told;
            EXPECT_EQ(told.find("tree page"), std::string::npos) << told;
        }
    }
    EXPECT_FALSE(fs::exists(app_dir / "Backups"));
    EXPECT_EQ(database_dump(*live), before);
}

// A file whose terminals have no MAC (none stored, an empty text, none again, the key the
// opening gives such a terminal) is imported, each terminal with its own key, name and events,
// whether the terminals are kept or not: the import takes what the start takes. Kept, the live
// rows the first import left, alike in every value to the file's rows of their keys, are
// those rows already and are not added again.
TEST_F(ImportTest, TerminalsWithoutAMacAreImportedEachUnderAKeyOfItsOwn) {
    const fs::path file = made_file(
        "bez_mac.db",
        std::string(kTables) +
            "INSERT INTO workers VALUES (1, 'Jan', 'Kot', '', '');"
            "INSERT INTO cards VALUES (1, '0A0A0A0A0A', 1);"
            "INSERT INTO devices VALUES (1, NULL, 715), (2, '', 716), (3, NULL, 716), (4, "
            "'?brak adresu MAC (7)', 716);"
            "INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 1, '2024-01-02T08:00:00Z', 'RFID', 'Start', 'USB');"
            "ALTER TABLE events ADD COLUMN device_id INTEGER; UPDATE events SET device_id = 3;");
    for (bool keep_devices : {false, true}) {
        SCOPED_TRACE(keep_devices);
        clock.at += std::chrono::seconds(1);
        auto r = run(file, keep_devices);
        ASSERT_TRUE(r.status) << r.status.error();
        EXPECT_EQ(live->execAndGet("SELECT group_concat(id || ' ' || mac || ' ' || model_number, "
                                   "', ') FROM (SELECT * FROM devices ORDER BY id)")
                      .getString(),
                  "1 ?brak adresu MAC 715, 2 ?brak adresu MAC (2) 716, 3 ?brak adresu MAC (3) "
                  "716, 4 ?brak adresu MAC (7) 716");
        EXPECT_EQ(
            live->execAndGet("SELECT group_concat(id || '@' || device_id) FROM events").getString(),
            "1@3");
    }
}

// A file holding texts over the forms' limits that the program or a terminal writes (a
// department of 101 characters, a tag stored with blanks around it, a terminal's name
// without a MAC) is imported as it is. One holding a text longer than the program ever
// stores (a name of 5 MB, two names told apart only past the bound, an event's text) is
// taken and the text cut as the opening cuts it, with its notice, whether the terminals
// are kept or not and whether the cut of events is left to the read of the lists; the
// chosen file stays as it was.
TEST_F(ImportTest, TextsOverTheirBoundAreCutAsAtOpeningAndOrdinaryOnesStay) {
    const fs::path outside = made_file(
        "dlugie.db",
        std::string(kTables) +
            "INSERT INTO workers VALUES (1, printf('%.*c', 5000000, 'x'), 'Kot', '', ''), (2, "
            "'Ala', 'Kot', 'P', printf('%.*c', 101, 'd')), (3, printf('%.*c', 1000, 'y') || 'a', "
            "'Kot', '', ''), (4, printf('%.*c', 1000, 'y') || 'b', 'Kot', '', '');"
            "INSERT INTO cards VALUES (1, ' 0123456788 ', 2), (2, 'AB00000001', 3), (3, "
            "'AB00000002', 4);"
            "INSERT INTO devices VALUES (1, 'AA:BB:CC:DD:EE:01', 716), (2, 'K715W-' || "
            "printf('%.*c', 40, '7'), 715);"
            "INSERT INTO events VALUES (1, 1, '2024-01-02T08:00:00Z', 'RFID', 'Start', 'USB'), "
            "(2, 2, '2024-01-02T08:00:00Z', 'RFID', 'Start', 'USB'), (3, 3, "
            "'2024-01-02T08:00:00Z', 'RFID', 'Start', 'USB'), (4, 3, '2024-01-02T16:00:00Z', "
            "'RFID', 'Stop', printf('%.*c', 1001, 'U'));");
    // The program's own file: nothing else to mend, so the cut of events waits for the read.
    const fs::path own = *paths.desktop / "wlasna.db";
    {
        auto opened = open_database(own, clock);
        seed(*opened.db, 3, 30);
        opened.db->exec("UPDATE events SET event_source = printf('%.*c', 1001, 'U') WHERE id = 7");
    }
    const std::string head = " dłuższe, niż program przechowuje (pełne teksty zachowano w kopii ";
    struct Case {
        const char* name;
        fs::path file;
        bool keep_devices;
        std::vector<std::string> notices;  // their beginnings
        std::vector<std::string> rows;     // what the live file then holds
    };
    const std::string rows_query =
        "SELECT v FROM (SELECT 1 AS t, id, 'w' || id || ':' || length(first_name) || ',' || "
        "substr(first_name, 996) || ',' || length(department) AS v FROM workers UNION ALL SELECT "
        "2, id, 'c' || id || ':[' || token || ']' FROM cards UNION ALL SELECT 3, id, 'd' || id || "
        "':' || mac FROM devices WHERE id = 2 UNION ALL SELECT 4, 0, 'e' || COUNT(*) || ':' || "
        "MAX(length(event_source)) FROM events) ORDER BY t, id";
    const std::string y5 = std::string(5, 'y');
    const Case cases[] = {
        {"an outside file",
         outside,
         false,
         {"Skrócono teksty pracowników" + head, "Skrócono teksty zdarzeń" + head},
         {"w1:1000,xxxxx,0", "w2:3,,101", "w3:1000," + y5 + ",0", "w4:1000,y (2),0",
          "c1:[ 0123456788 ]", "c2:[AB00000001]", "c3:[AB00000002]",
          "d2:K715W-" + std::string(40, '7'), "e4:1000"}},
        {"an outside file, the terminals kept",
         outside,
         true,
         {"Skrócono teksty pracowników" + head, "Skrócono teksty zdarzeń" + head},
         {"w1:1000,xxxxx,0", "w2:3,,101", "w3:1000," + y5 + ",0", "w4:1000,y (2),0",
          "c1:[ 0123456788 ]", "c2:[AB00000001]", "c3:[AB00000002]",
          "d2:K715W-" + std::string(40, '7'), "e4:1000"}},
        {"the program's own file", own, false, {"Skrócono teksty zdarzeń" + head}, {}},
        {"the program's own file, the terminals kept",
         own,
         true,
         {"Skrócono teksty zdarzeń" + head},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string offered = database_dump(c.file);
        clock.at += std::chrono::seconds(1);
        auto r = run(c.file, c.keep_devices);
        ASSERT_TRUE(r.status) << r.status.error();
        EXPECT_EQ(database_dump(c.file), offered);
        ASSERT_EQ(r.notices.size(), c.notices.size()) << ::testing::PrintToString(r.notices);
        for (std::size_t i = 0; i < c.notices.size(); ++i) {
            EXPECT_EQ(r.notices[i].rfind(c.notices[i], 0), 0u) << r.notices[i];
        }
        // The copy the notice names holds the texts whole.
        const std::string& first = r.notices.front();
        const std::size_t at = first.find(head) + head.size();
        const fs::path copy = first.substr(at, first.find("): ", at) - at);
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(database_dump(copy).find(std::string(1001, 'U')) != std::string::npos, true);
        EXPECT_EQ(integrity(live_path), "ok");
        if (c.rows.empty()) {
            EXPECT_EQ(live->execAndGet("SELECT COUNT(*) FROM events").getInt(), 30);
            EXPECT_EQ(
                live->execAndGet("SELECT length(event_source) FROM events WHERE id = 7").getInt(),
                1000);
            continue;
        }
        std::vector<std::string> rows;
        SQLite::Statement q(*live, rows_query);
        while (q.executeStep()) {
            rows.push_back(q.getColumn(0).getString());
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// A file the opening's plan cannot carry whole is refused before the live database is
// written: one whose pages SQLite finds damaged once its view is gone, and one whose mend
// cannot take its safety copy (a full disk once the archive is written). zud.db stays byte
// for byte, the chosen file too, no staging copy is left beside zud.db, and the archive
// made before holds what zud.db holds.
TEST_F(ImportTest, AFileThePlanCannotCarryWholeIsRefusedAndZudDbStaysByteForByte) {
    const fs::path liar = *paths.desktop / "wolne_strony.db";
    write_file(liar, test::free_list_lying_file(paths.root / "scratch"));
    {
        // What SQLite says of the file as it is: sound.
        SQLite::Database db(liar.string(), SQLite::OPEN_READONLY);
        ASSERT_EQ(db.execAndGet("PRAGMA quick_check").getString(), "ok");
        ASSERT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    std::string program;
    for (const auto& statement : create_schema()) {
        program += statement;
    }
    const fs::path owner_text =
        made_file("wlasciciel.db",
                  program +
                      "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Anna', 'Kot');"
                      "INSERT INTO cards (id, token, worker_id) VALUES (1, 'T1', 'Anna');");
    struct Case {
        const char* name;
        fs::path file;
        bool full_disk;
        std::string failure;  // the start of the failure text
        std::string also;     // a part of it
    };
    const Case cases[] = {
        // In Polish alone: what SQLite's check found is in the log.
        {"free pages the header lies about", liar, false,
         "Import nie powiódł się: baza importu jest uszkodzona: plik bazy danych jest uszkodzony.",
         " Baza danych pozostała bez zmian."},
        {"a mend without room for its safety copy", owner_text, true,
         "Import nie powiódł się: brak miejsca na dysku. Naprawa bazy danych wymaga wolnego "
         "miejsca na dysku: około ",
         "Zwolnij miejsce na dysku i ponów import. Baza danych pozostała bez zmian."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string live_bytes = read_file(live_path);
        const std::string chosen = read_file(c.file);
        clock.at += std::chrono::seconds(1);
        std::optional<fake::FailingFileLayer> full;
        std::optional<ScopedFileLayer> scope;
        if (c.full_disk) {
            // The archive's two files are written; the safety copy finds no room.
            full.emplace(fake::FailingFileLayer::Step::Create, 0, 2);
            scope.emplace(*full);
        }
        auto r = run(c.file);
        scope.reset();
        ASSERT_FALSE(r.status);
        EXPECT_EQ(r.status.error().rfind(c.failure, 0), 0u) << r.status.error();
        EXPECT_NE(r.status.error().find(c.also), std::string::npos) << r.status.error();
        EXPECT_TRUE(r.notices.empty()) << ::testing::PrintToString(r.notices);
        EXPECT_FALSE(r.live_written);
        EXPECT_EQ(read_file(live_path), live_bytes);
        EXPECT_EQ(read_file(c.file), chosen);
        ASSERT_TRUE(r.archive);
        EXPECT_EQ(database_dump(*r.archive), database_dump(*live));
        for (const auto& name : folder_entries(app_dir)) {
            EXPECT_TRUE(name == "zud.db" || name == "Backups" || name.starts_with("zud_pre_dedup_"))
                << name;
        }
        EXPECT_EQ(integrity(live_path), "ok");
    }
}

// The notices with the paths of the safety copies they name made alike.
std::vector<std::string> without_copy_names(std::vector<std::string> notices) {
    static const std::regex copy_name("/[^ ]*/zud_pre_dedup_[0-9_]+(_zachowana)?\\.db");
    for (auto& notice : notices) {
        notice = std::regex_replace(notice, copy_name, "(kopia)");
    }
    return notices;
}

// Files the start opens, mending what the lists cannot read (a NULL name, in a column that
// takes none or one marked NOT NULL, a tag's owner stored as a text, an event's time stored
// as a blob), are imported as the start opens them: the same rows afterwards, the same
// notices, a file SQLite calls sound.
// `sql` with the program's table names spelled with a capital, as SQLite takes them.
std::string capitalised(std::string sql) {
    for (const char* name : {"workers", "cards", "devices", "events"}) {
        const std::string from = std::string("TABLE ") + name;
        std::string to = from;
        to[6] = static_cast<char>(to[6] - 'a' + 'A');
        for (auto at = sql.find(from); at != std::string::npos; at = sql.find(from, at + 1)) {
            sql.replace(at, from.size(), to);
        }
    }
    return sql;
}

TEST_F(ImportTest, FilesTheStartMendsAreImportedAsTheStartOpensThem) {
    const std::string event =
        "INSERT INTO events VALUES (1, 1, '2024-01-02T08:00:00Z', 'RFID', 'Start', 'USB');";
    const std::string older_but_workers =
        std::string(kTables).substr(std::string(kTables).find("CREATE TABLE cards"));
    std::string program;
    for (const auto& statement : create_schema()) {
        program += statement;
    }
    struct Case {
        const char* name;
        std::string sql;
    };
    const Case cases[] = {
        {"a NULL first name", std::string(kTables) +
                                  "INSERT INTO workers VALUES (1, NULL, 'Kot', 'P', 'D');"
                                  "INSERT INTO cards VALUES (1, 'T1', 1);" +
                                  event},
        {"a NULL first name in a NOT NULL column",
         "CREATE TABLE workers (id INTEGER PRIMARY KEY, first_name TEXT, last_name TEXT, "
         "position TEXT, department TEXT);" +
             older_but_workers +
             "INSERT INTO workers VALUES (1, NULL, 'Kot', 'P', 'D');"
             "INSERT INTO cards VALUES (1, 'T1', 1);" +
             event +
             "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
             "'first_name TEXT', 'first_name TEXT NOT NULL') WHERE name = 'workers';"},
        {"a missing tag number", std::string(kTables) +
                                     "INSERT INTO workers VALUES (1, 'Anna', 'Kot', 'P', 'D');"
                                     "INSERT INTO cards VALUES (1, NULL, 1);" +
                                     event},
        {"a tag's owner stored as a text",
         program +
             "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Anna', 'Kot');"
             "INSERT INTO cards (id, token, worker_id) VALUES (1, 'T1', 'Anna');"
             "INSERT INTO events (card_id, occurred_at, event_type, event_marker, event_source) "
             "VALUES (1, '2024-01-02T08:00:00Z', 'RFID', 'Start', 'USB');"},
        {"tables spelled in capitals",
         capitalised(kTables) + "INSERT INTO Workers VALUES (1, 'Anna', 'Kot', 'P', 'D');" +
             "INSERT INTO Cards VALUES (1, 'T1', 1);" + event},
        {"an event's time stored as a blob",
         std::string(kTables) + "INSERT INTO workers VALUES (1, 'Anna', 'Kot', 'P', 'D');" +
             "INSERT INTO cards VALUES (1, 'T1', 1);" +
             "INSERT INTO events VALUES (1, 1, CAST('2024-01-02T08:00:00Z' AS BLOB), 'RFID', "
             "'Start', 'USB');"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = made_file(std::string(c.name) + ".db", c.sql);
        const std::string chosen = read_file(file);
        // The start on the same file.
        const fs::path started = paths.root / "start" / "zud.db";
        fs::remove_all(started.parent_path());
        fs::create_directories(started.parent_path());
        write_file(started, chosen);
        clock.at += std::chrono::seconds(1);
        auto opened = open_database(started, clock);
        ASSERT_TRUE(opened.db) << opened.error;
        {
            SafetyCopy copy(started, clock);
            static_cast<void>(load_db_lists(*opened.db, copy));
        }
        const std::string start_rows = database_dump(*opened.db);
        opened.db.reset();

        clock.at += std::chrono::seconds(1);
        auto r = run(file);
        ASSERT_TRUE(r.status) << r.status.error();
        EXPECT_EQ(read_file(file), chosen);
        EXPECT_EQ(without_copy_names(r.notices), without_copy_names(opened.notices));
        EXPECT_EQ(database_dump(*live), start_rows);
        EXPECT_EQ(integrity(live_path), "ok");
        EXPECT_EQ(r.rows.events, live->execAndGet("SELECT COUNT(*) FROM events").getInt64());
    }
}

// A file whose only damage is an index lacking an entry (an automatic backup of the start's
// as well) is imported: the staging copy rebuilds the index, the notice tells it, the chosen
// file stays byte for byte and the live database comes out sound with every row.
TEST_F(ImportTest, AFileWhoseOnlyDamageIsInAnIndexIsImportedWithTheIndexRebuilt) {
    const fs::path file = paths.root / "wybrany" / "indeks.db";
    fs::create_directories(file.parent_path());
    test::write_index_missing_an_entry(file, false);
    const std::string chosen = read_file(file);
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    };
    const std::vector<std::string> folder_before = listing();
    auto r = run(file);
    ASSERT_TRUE(r.status) << r.status.error();
    EXPECT_EQ(read_file(file), chosen);
    EXPECT_THAT(r.notices,
                ::testing::Contains("Indeks idx_cards_worker był uszkodzony i został odbudowany z "
                                    "danych tabel; żaden wiersz nie został zmieniony."));
    EXPECT_EQ(integrity(live_path), "ok");
    EXPECT_EQ(live->execAndGet("SELECT COUNT(*) FROM cards").getInt(), 2);
    EXPECT_EQ(listing(), folder_before);
}

// Damaged indexes of the chosen file are rebuilt on the staging copy before the upkeep or the
// kept terminal records write to it, and every one of them is found: the live terminals kept
// ("Zachowaj aktualne dane urządzeń") over a file whose unique index of MACs lacks the entries
// of its terminals update them instead of adding a second row of the same MAC, and an index
// lacking over 100 entries, which hides a second damaged index from SQLite's check, does not
// leave that one unbuilt. The file is imported whole, the chosen file byte for byte.
TEST_F(ImportTest, EveryDamagedIndexOfTheChosenFileIsRebuiltBeforeAnythingWritesToTheCopy) {
    const fs::path hiding = paths.root / "wybrany" / "indeksy.db";
    fs::create_directories(hiding.parent_path());
    test::write_index_hiding_another(hiding);
    {
        SQLite::Database db(source_path.string(), SQLite::OPEN_READWRITE);
        test::empty_unique_index(db, "devices", "mac");
    }
    ASSERT_EQ(test::indexes_told_damaged(source_path),
              std::vector<std::string>{"sqlite_autoindex_devices_1"});
    struct Case {
        const char* name;
        fs::path file;
        bool keep_devices;
        std::string rebuilt;  // the notice of the rebuild
        std::string devices;  // the terminals imported, by MAC and name
        int cards;
    };
    const Case cases[] = {
        {"the live terminals kept over a file whose index of MACs lacks its terminals", source_path,
         true,
         "Indeks sqlite_autoindex_devices_1 był uszkodzony i został odbudowany z danych tabel; "
         "żaden wiersz nie został zmieniony.",
         "AA:BB:CC:DD:EE:01 Wejście|AA:BB:CC:DD:EE:09 Tylko w pliku", 6},
        {"an index lacking over 100 entries beside another damaged one", hiding, false,
         "Indeksy sqlite_autoindex_cards_1 i idx_cards_worker były uszkodzone i zostały "
         "odbudowane z danych tabel; żaden wiersz nie został zmieniony.",
         "", 151},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chosen = read_file(c.file);
        clock.at += std::chrono::seconds(1);
        auto r = run(c.file, c.keep_devices);
        EXPECT_TRUE(r.status) << r.status.error();
        if (!r.status) {
            continue;
        }
        EXPECT_EQ(read_file(c.file), chosen);
        EXPECT_THAT(r.notices, ::testing::Contains(c.rebuilt));
        EXPECT_EQ(integrity(live_path), "ok");
        EXPECT_EQ(live->execAndGet("SELECT COALESCE(group_concat(mac || ' ' || alias, '|'), '') "
                                   "FROM (SELECT mac, alias FROM devices ORDER BY mac)")
                      .getString(),
                  c.devices);
        EXPECT_EQ(live->execAndGet("SELECT COUNT(DISTINCT token) FROM cards").getInt(), c.cards);
    }
}

// An older layout of about 2 MB with what its rebuild merges, cuts and keeps apart (4,000
// employees stored twice, a position far over its bound), imported on a disk with free room
// at levels up to the room a refusal names: below what the import needs, whatever step the
// disk stops (the archive, the staging copy, its safety copy, a rebuild, the indexes, the
// removal of untagged events, the read of the lists), the import ends in the one text of want
// of room with the free room the user has once the try's files are gone, no safety copy or
// temporary file stays, zud.db stays byte for byte; with the room it names freed, the next
// try imports the file whole.
TEST(ImportOnAFullDisk, EveryStepEndsInTheOneTextWithRoomThatLetsTheNextTryFinish) {
    fake::TempAppPaths paths;
    fake::FakeClock clock;
    clock.set_utc(2024, 3, 7, 8, 5);
    const fs::path chosen = *paths.desktop / "starsza.db";
    {
        SQLite::Database db(chosen.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(test::older_layout_tables() +
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
                "INSERT INTO workers (first_name, last_name, position, department) SELECT 'Imię' "
                "|| (i % 4000), 'Nazwisko' || (i % 4000), 'stanowisko', 'dział' FROM n;"
                "UPDATE workers SET position = printf('%.1200c', 'x') WHERE id = 1;"
                "INSERT INTO cards (token, worker_id) SELECT printf('%010X', id), id FROM "
                "workers;"
                "INSERT INTO devices (mac, alias, model_number) VALUES ('aa:bb:cc:00:00:01', "
                "'Hala', 715);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
                "event_source) SELECT 1 + i % 8000, 1, strftime('%Y-%m-%dT%H:%M:%SZ', "
                "1700000000 + i * 60, 'unixepoch'), 'RFID', 'NA', 'USB' FROM n;"
                "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
                "event_source) VALUES (NULL, 1, '2024-01-02T08:00:00Z', 'RFID', 'NA', 'USB');");
    }
    ASSERT_GT(fs::file_size(chosen), 1'400'000u);
    const std::string chosen_bytes = read_file(chosen);
    const std::string told_start =
        "Import nie powiódł się: brak miejsca na dysku. Naprawa bazy danych wymaga wolnego "
        "miejsca na dysku: około ";
    const std::string told_end =
        " MB). Zwolnij miejsce na dysku i ponów import. Baza danych pozostała bez zmian.";
    struct Try {
        std::unique_ptr<test::DiskWithRoom> disk;
        fs::path folder;
        std::unique_ptr<SQLite::Database> live;
        ImportResult result;
    };
    int made = 0;
    auto try_with = [&](std::uintmax_t free, std::uintmax_t capacity) {
        Try t;
        t.folder = paths.root / ("dysk" + std::to_string(made++));
        t.disk = std::make_unique<test::DiskWithRoom>(t.folder, capacity);
        if (!t.disk->mounted()) {
            return t;
        }
        auto opened = open_database(t.folder / "zud.db", clock);
        EXPECT_TRUE(opened.db) << opened.error;
        t.live = std::move(opened.db);
        seed(*t.live, 4, 40);
        t.disk->leave_free(free);
        return t;
    };
    auto run = [&](Try& t) {
        clock.at += std::chrono::seconds(1);
        t.result = import_database(*t.live, t.folder / "zud.db", t.folder, {false, chosen}, clock);
        if (t.result.connection) {
            t.live = std::move(t.result.connection);
        }
    };
    auto room_told = [&](const std::string& text) -> std::uintmax_t {
        if (!text.starts_with(told_start)) {
            return 0;
        }
        return std::stoull(text.substr(told_start.size())) * 1'000'000;
    };
    // The events a try with room keeps.
    Try roomy = try_with(64'000'000, 128'000'000);
    if (!roomy.disk->mounted()) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    }
    run(roomy);
    ASSERT_TRUE(roomy.result.status) << roomy.result.status.error();
    const std::string kept_events = database_dump(*roomy.live);
    // The room a try on a nearly empty disk names, and levels up to it.
    Try lowest = try_with(300'000, 64'000'000);
    run(lowest);
    ASSERT_FALSE(lowest.result.status);
    const std::uintmax_t room = room_told(lowest.result.status.error());
    ASSERT_GT(room, 0u) << lowest.result.status.error();
    std::vector<Try> tries;
    const int steps = 8;
    for (int i = 0; i <= steps; ++i) {
        const std::uintmax_t free = 300'000 + (room - 300'000) * i / steps;
        tries.push_back(try_with(free, room * 2 + 32'000'000));
    }
    int refused = 0;
    for (Try& t : tries) {
        const std::string before = read_file(t.folder / "zud.db");
        run(t);
        SCOPED_TRACE(t.folder.string());
        EXPECT_EQ(read_file(chosen), chosen_bytes);
        if (t.result.status) {
            EXPECT_EQ(database_dump(*t.live), kept_events);
            continue;
        }
        ++refused;
        const std::string& text = t.result.status.error();
        EXPECT_TRUE(text.starts_with(told_start)) << text;
        EXPECT_TRUE(text.ends_with(told_end)) << text;
        // The free room named is the room the user has now, the try's files gone.
        const std::size_t free_at = text.find("(wolne: ");
        ASSERT_NE(free_at, std::string::npos) << text;
        const std::uintmax_t free_told = std::stoull(text.substr(free_at + 8));
        const std::uintmax_t free_now = fs::space(t.folder).available / 1'000'000;
        EXPECT_LE(free_told, free_now + 1) << text;
        EXPECT_GE(free_told + 1, free_now) << text;
        EXPECT_EQ(read_file(t.folder / "zud.db"), before);
        EXPECT_TRUE(fake::temporary_files_in(t.folder).empty());
        for (const auto& name : folder_entries(t.folder)) {
            EXPECT_FALSE(name.starts_with("zud_pre_dedup_")) << name;
        }
        // The room named, freed: the next try imports the file.
        t.disk->leave_free(room_told(text));
        run(t);
        ASSERT_TRUE(t.result.status) << t.result.status.error();
        EXPECT_EQ(database_dump(*t.live), kept_events);
    }
    EXPECT_GE(refused, 3);
}

TEST_F(ImportTest, ColumnsDifferingOnlyInCaseAreAccepted) {
    fs::path upper = made_file(
        "wielkie.db",
        "CREATE TABLE workers (ID INTEGER PRIMARY KEY, FIRST_NAME TEXT NOT NULL, Last_Name TEXT "
        "NOT NULL, position TEXT, department TEXT);"
        "CREATE TABLE cards (id INTEGER PRIMARY KEY, TOKEN TEXT, worker_id INTEGER);"
        "CREATE TABLE devices (id INTEGER PRIMARY KEY, MAC TEXT, model_number INTEGER);"
        "CREATE TABLE events (id INTEGER PRIMARY KEY, card_id INTEGER, occurred_at TEXT, "
        "event_type TEXT, event_marker TEXT, event_source TEXT);"
        "INSERT INTO workers VALUES (1, 'Ala', 'Kot', NULL, NULL);");
    auto db = open_import_database(upper, upper.string() + ".copy");
    ASSERT_TRUE(db) << db.error();
    // The outside file's connection runs no trigger and no view either.
    for (int option : {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW}) {
        int enabled = -1;
        sqlite3_db_config((*db)->db().getHandle(), option, -1, &enabled);
        EXPECT_EQ(enabled, 0) << option;
    }
}

TEST_F(ImportTest, ImportReplacesTheDataAndKeepsAnArchive) {
    clock.at += std::chrono::nanoseconds(123456);
    const std::string old_dump = database_dump(*live);
    auto r = run(source_path);
    ASSERT_TRUE(r.status) << r.status.error();
    EXPECT_EQ(database_dump(*live), database_dump(source_path));
    EXPECT_EQ(r.rows.workers, 6);
    EXPECT_EQ(r.rows.events, 120);
    EXPECT_EQ(integrity(live_path), "ok");

    const fs::path folder = app_dir / "Backups" / "Import_2024-03-07_08-05-00_000123456";
    ASSERT_TRUE(r.archive);
    EXPECT_EQ(*r.archive, folder / "zud.db");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"pracownicy.csv", "zud.db"}));
    EXPECT_EQ(database_dump(folder / "zud.db"), old_dump);
    EXPECT_EQ(read_file(folder / "pracownicy.csv"),
              "id,firstName,lastName,position,department,rfidTags\n"
              "1,Imię1,Nazwisko1,Stanowisko,Dział,TAG1001\n"
              "2,Imię2,Nazwisko2,Stanowisko,Dział,TAG1002\n"
              "3,Imię3,Nazwisko3,Stanowisko,Dział,TAG1003\n"
              "4,Imię4,Nazwisko4,Stanowisko,Dział,TAG1004\n");
    // The connection the import hands back works on the live file.
    live->exec("INSERT INTO workers (first_name, last_name) VALUES ('Nowy', 'Po imporcie')");
    reopen();
    EXPECT_NE(table_dump(*live, "workers").find("Po imporcie"), std::string::npos);
}

// The offered file is checked once; the archive the program writes of its own database
// only has to come out whole. A live value an outside file may not bring (a terminal
// name stored as bytes) does not stop the import.
TEST_F(ImportTest, TheArchiveOfTheLiveDatabaseIsNotJudgedAsAnOutsideFile) {
    live->exec("UPDATE devices SET alias = X'4272616D61'");
    auto r = run(source_path);
    ASSERT_TRUE(r.status) << r.status.error();
    ASSERT_TRUE(r.archive);
    SQLite::Database archive(r.archive->string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(archive.execAndGet("SELECT typeof(alias) FROM devices").getString(), "blob");
    EXPECT_EQ(database_dump(*live), database_dump(source_path));
}

TEST_F(ImportTest, ArchiveListsTagsInCardOrderAndLeavesOutUnownedCards) {
    live->exec("INSERT INTO cards (token, worker_id) VALUES ('Z2', 1), ('FREE', NULL), ('A0', 1)");
    live->exec("INSERT INTO workers (first_name, last_name) VALUES ('Bez', 'Stanowiska')");
    auto archived = archive_live_database(*live, app_dir / "Backups", clock);
    ASSERT_TRUE(archived) << archived.error();
    std::string csv = read_file(archived->parent_path() / "pracownicy.csv");
    EXPECT_NE(csv.find("\n1,Imię1,Nazwisko1,Stanowisko,Dział,TAG1001-Z2-A0\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\n5,Bez,Stanowiska,,,\n"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("FREE"), std::string::npos);
    // A second archive at the same moment fails: its folder exists.
    auto again = archive_live_database(*live, app_dir / "Backups", clock);
    EXPECT_EQ(again.error(), archived->parent_path().string() + ": katalog już istnieje");
}

TEST_F(ImportTest, ArchiveOfAnEmptyDatabaseHasTheHeaderOnly) {
    live->exec("PRAGMA foreign_keys = OFF");
    live->exec("DELETE FROM events; DELETE FROM cards; DELETE FROM workers");
    auto archived = archive_live_database(*live, app_dir / "Backups", clock);
    ASSERT_TRUE(archived) << archived.error();
    EXPECT_EQ(read_file(archived->parent_path() / "pracownicy.csv"),
              "id,firstName,lastName,position,department,rfidTags\n");
}

TEST_F(ImportTest, ImportStopsWhenTheArchiveFolderExists) {
    fs::create_directories(app_dir / "Backups" / "Import_2024-03-07_08-05-00_000000000");
    const std::string before = database_dump(*live);
    fake::LogCapture log;
    auto r = run(source_path);
    EXPECT_FALSE(r.status);
    EXPECT_NE(r.status.error().find("Import_2024-03-07_08-05-00_000000000"), std::string::npos);
    EXPECT_EQ(database_dump(*live), before);
    EXPECT_EQ(log.lines().back().rfind("[ERROR] Archiwizacja przed importem nie powiodła się: ", 0),
              0u);
}

// An import whose archive step fails (no room for the copy of the database, or for its
// employees once the copy is written) ends in the one text of want of room, the step's own
// failure in the log, and leaves no folder behind: ten such tries leave the one whole
// archive of the import before them the only one.
TEST_F(ImportTest, AFailedArchiveStepLeavesNoFolder) {
    ASSERT_TRUE(run(source_path).status);
    const fs::path backups = app_dir / "Backups";
    const auto whole = folder_entries(backups);
    ASSERT_EQ(whole.size(), 1u);
    const std::string before = database_dump(*live);
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        clock.at += std::chrono::seconds(1);
        fake::LogCapture log;
        ImportResult r;
        std::string logged;  // the failed step's own text, in the log
        if (attempt % 2 == 0) {
            fake::FileSizeLimit full_disk(8192);
            r = run(source_path);
            logged = "Nie udało się zarchiwizować starej bazy — import przerwany: ";
        } else {
            // The copy is whole; the employees' file finds no room.
            fake::FailingFileLayer layer(fake::FailingFileLayer::Step::Write, 10, 1);
            ScopedFileLayer scope(layer);
            r = run(source_path);
            logged = "Eksport pracowników nie powiódł się — import przerwany: ";
        }
        ASSERT_FALSE(r.status);
        EXPECT_EQ(r.status.error().rfind("Import nie powiódł się: brak miejsca na dysku. Naprawa "
                                         "bazy danych wymaga wolnego miejsca na dysku: około ",
                                         0),
                  0u)
            << r.status.error();
        EXPECT_THAT(r.status.error(),
                    ::testing::EndsWith(
                        " MB). Zwolnij miejsce na dysku i ponów import. Baza danych pozostała bez "
                        "zmian."));
        EXPECT_FALSE(r.archive);
        EXPECT_EQ(folder_entries(backups), whole);
        EXPECT_THAT(log.lines(),
                    ::testing::Contains(::testing::StartsWith(
                        "[ERROR] Archiwizacja przed importem nie powiodła się: " + logged)));
    }
    EXPECT_EQ(database_dump(*live), before);
    EXPECT_EQ(folder_entries(backups / whole[0]),
              (std::vector<std::string>{"pracownicy.csv", "zud.db"}));
    EXPECT_EQ(integrity(backups / whole[0] / "zud.db"), "ok");
}

TEST_F(ImportTest, NoDocumentsFolder) {
    auto r = import_database(*live, live_path, std::nullopt, {false, source_path}, clock);
    EXPECT_FALSE(r.status);
    EXPECT_EQ(r.status.error(), "Nie można ustalić katalogu archiwum — import przerwany");
}

TEST_F(ImportTest, OlderLayoutIsMigratedAndTheEventIndexesExistAgain) {
    fs::path old = made_file(
        "stara.db",
        std::string(kTables) +
            "INSERT INTO workers VALUES (1, 'Ala', 'Kot', 'P', 'D');"
            "INSERT INTO cards VALUES (1, 'T1', 1);"
            "INSERT INTO devices VALUES (1, 'AA:BB:CC:DD:EE:02', 716);"
            "INSERT INTO events VALUES (1, 1, '2024-01-02T08:00:00Z', 'RFID', 'Start', 'USB');"
            "INSERT INTO events VALUES (2, 1, '2024-01-02T08:00:00Z', 'RFID', 'Start', 'USB');"
            "INSERT INTO events VALUES (3, 1, '2024-01-02T16:00:00Z', 'RFID', 'Stop', 'USB');");
    auto r = run(old);
    ASSERT_TRUE(r.status) << r.status.error();
    for (const char* index :
         {"idx_events_uniq_with_card", "idx_events_uniq_no_card", "idx_events_natural"}) {
        EXPECT_TRUE(has_index(*live, index)) << index;
    }
    // The duplicate is gone and a new one cannot be stored.
    EXPECT_EQ(table_dump(*live, "events"),
              "'1','1',NULL,NULL,'2024-01-02T08:00:00Z','RFID','Start','USB',NULL\n"
              "'3','1',NULL,NULL,'2024-01-02T16:00:00Z','RFID','Stop','USB',NULL\n");
    EXPECT_EQ(live->exec("INSERT OR IGNORE INTO events (card_id, occurred_at, event_type, "
                         "event_marker, event_source) VALUES (1, '2024-01-02T16:00:00Z', 'RFID', "
                         "'Stop', 'USB')"),
              0);
    SQLite::Statement sql(*live, "SELECT sql FROM sqlite_master WHERE name = 'devices'");
    sql.executeStep();
    EXPECT_NE(sql.getColumn(0).getString().find("server_auth"), std::string::npos);
}

TEST_F(ImportTest, KeepDevicesPutsBackTheLiveTerminals) {
    auto r = run(source_path, true);
    ASSERT_TRUE(r.status) << r.status.error();
    EXPECT_EQ(r.kept_devices, 1u);
    SQLite::Statement q(*live,
                        "SELECT mac, alias, server_auth, model_number, connection FROM devices "
                        "ORDER BY mac");
    std::vector<std::string> rows;
    while (q.executeStep()) {
        std::string row;
        for (int i = 0; i < 5; ++i) {
            row.append(i ? "|" : "");
            row.append(q.getColumn(i).isNull() ? "NULL" : q.getColumn(i).getString());
        }
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"AA:BB:CC:DD:EE:01|Wejście|sekret-rejestratora|716|3",
                                              "AA:BB:CC:DD:EE:09|Tylko w pliku|NULL|715|NULL"}));
}

// The import that keeps the current terminals carries a live terminal's name,
// authorisation data and link only by the terminal's own identity: its MAC (in whatever
// letter case either file stores it) or the identity a terminal without a MAC reports. A key
// the program made to keep rows apart (no MAC, a number mark) is no terminal's: a row of the
// file under one keeps its own name and events, and a live one stays a row of its own, with
// its name, authorisation data, model and link, under the next free number of its key.
TEST_F(ImportTest, OnlyATerminalsOwnIdentityCarriesItsKeptData) {
    struct Case {
        const char* name;
        const char* live;  // rows put in place of the live terminals
        const char* file;  // the chosen file's terminals and events (an older layout)
        // After the import: "mac|alias|server_auth|model|connection|events" by id.
        std::vector<std::string> rows;
        // A notice the import gives, if any, and what it must name.
        const char* notice = nullptr;
        std::vector<std::string> notice_names = {};
    };
    const Case cases[] = {
        {"terminals without a MAC on both sides",
         "INSERT INTO devices (mac, alias, server_auth, model_number, connection) VALUES "
         "('?brak adresu MAC', 'Hala', 'h', 716, 3), ('?brak adresu MAC (2)', 'Biuro', 'b', "
         "716, 3), ('?brak adresu MAC (3)', 'Stara', NULL, 715, 1);",
         "INSERT INTO devices VALUES (1, NULL, 'Wejście', 716), (2, NULL, 'Magazyn', 716);"
         "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
         "event_source) SELECT 1, 1 + (i > 5), printf('2024-01-02T08:%02d:00Z', i), 'RFID', "
         "'Start', 'USB' FROM n WHERE i <= 8;",
         {"?brak adresu MAC|Wejście|NULL|716|NULL|5",
          "?brak adresu MAC (2)|Magazyn|NULL|716|NULL|3", "?brak adresu MAC (3)|Hala|h|716|3|0",
          "?brak adresu MAC (4)|Biuro|b|716|3|0", "?brak adresu MAC (5)|Stara|NULL|715|1|0"},
         "aby ich nazwy i zdarzenia zostały przy nich",
         {"Wejście", "Magazyn"}},
        {"a MAC and its numbered row",
         "INSERT INTO devices (mac, alias, server_auth, model_number, connection) VALUES "
         "('AA:BB:CC:00:00:01', 'Brama', 'sekret', 716, 3), ('AA:BB:CC:00:00:01 (2)', 'Stara "
         "brama', 'stary', 716, 1);",
         "INSERT INTO devices VALUES (1, 'AA:BB:CC:00:00:01', 'Z pliku', 716), (2, "
         "'AA:BB:CC:00:00:01 (2)', 'Plik wcześniej', 716);"
         "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
         "event_source) SELECT 1, 1 + (i > 2), printf('2024-01-02T08:%02d:00Z', i), 'RFID', "
         "'Start', 'USB' FROM n WHERE i <= 6;",
         {"AA:BB:CC:00:00:01|Brama|sekret|716|3|2",
          "AA:BB:CC:00:00:01 (2)|Plik wcześniej|NULL|716|NULL|4",
          "AA:BB:CC:00:00:01 (3)|Stara brama|stary|716|1|0"}},
        {"a MAC stored in another letter case",
         "INSERT INTO devices (mac, alias, server_auth, model_number, connection) VALUES "
         "('24:0A:C4:11:22:3F', 'Brama', 'sekret', 716, 3);",
         "INSERT INTO devices VALUES (1, '24:0a:c4:11:22:3f', 'Z pliku', 716);"
         "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
         "event_source) SELECT 1, 1, printf('2024-01-02T08:%02d:00Z', i), 'RFID', 'Start', "
         "'USB' FROM n WHERE i <= 4;",
         {"24:0A:C4:11:22:3F|Brama|sekret|716|3|4"}},
        {"identities without a MAC, a terminal the file lacks and one the file stores twice",
         "INSERT INTO devices (mac, alias, server_auth, model_number, connection) VALUES "
         "('K716W', 'Kasa', NULL, 716, 1), ('AA:BB:CC:00:00:02', 'Nowy', 'n', 716, 3), "
         "('aa:bb:cc:00:00:03', 'Dwa razy', 'd', 716, 3);",
         "INSERT INTO devices VALUES (1, 'K716W', 'Plik', 716), (2, 'AA:BB:CC:00:00:03', 'Raz', "
         "716), (3, 'aa:bb:cc:00:00:03', 'Dwa', 716);"
         "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
         "event_source) SELECT 1, 1 + i % 3, printf('2024-01-02T08:%02d:00Z', i), 'RFID', "
         "'Start', 'USB' FROM n WHERE i <= 6;",
         // The file's row of the very spelling takes the record; the other stays as it was.
         {"K716W|Kasa|NULL|716|1|2", "AA:BB:CC:00:00:03|Raz|NULL|716|NULL|2",
          "aa:bb:cc:00:00:03|Dwa razy|d|716|3|2", "AA:BB:CC:00:00:02|Nowy|n|716|3|0"}},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        live->exec("DELETE FROM events; DELETE FROM devices;");
        live->exec(c.live);
        const fs::path file = made_file(
            "rejestratory" + std::to_string(made++) + ".db",
            "CREATE TABLE workers (id INTEGER PRIMARY KEY, first_name TEXT, last_name TEXT, "
            "position TEXT, department TEXT);"
            "CREATE TABLE cards (id INTEGER PRIMARY KEY, token TEXT, worker_id INTEGER);"
            "CREATE TABLE devices (id INTEGER PRIMARY KEY, mac TEXT, alias TEXT, model_number "
            "INTEGER);"
            "CREATE TABLE events (id INTEGER PRIMARY KEY, card_id INTEGER, device_id INTEGER, "
            "occurred_at TEXT, event_type TEXT, event_marker TEXT, event_source TEXT);"
            "INSERT INTO workers VALUES (1, 'Jan', 'Kot', '', '');"
            "INSERT INTO cards VALUES (1, '0A0A0A0A0A', 1);"
            "CREATE TEMP TABLE n(i); WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
            "FROM r WHERE i < 10) INSERT INTO n SELECT i FROM r;" +
                std::string(c.file));
        clock.at += std::chrono::seconds(1);
        auto r = run(file, true);
        ASSERT_TRUE(r.status) << r.status.error();
        std::vector<std::string> rows;
        SQLite::Statement q(*live,
                            "SELECT mac, COALESCE(alias, 'NULL'), COALESCE(server_auth, 'NULL'), "
                            "COALESCE(model_number, 'NULL'), COALESCE(connection, 'NULL'), "
                            "(SELECT COUNT(*) FROM events e WHERE e.device_id = d.id) FROM "
                            "devices d ORDER BY id");
        while (q.executeStep()) {
            std::string row;
            for (int i = 0; i < 6; ++i) {
                row.append(i ? "|" : "").append(q.getColumn(i).getString());
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(live->execAndGet("SELECT COUNT(*) FROM events").getInt(),
                  live->execAndGet("SELECT COUNT(*) FROM events WHERE device_id IN (SELECT id "
                                   "FROM devices)")
                      .getInt());
        if (c.notice != nullptr) {
            const auto told = std::find_if(r.notices.begin(), r.notices.end(), [&](const auto& n) {
                return n.find(c.notice) != std::string::npos;
            });
            ASSERT_NE(told, r.notices.end()) << ::testing::PrintToString(r.notices);
            for (const auto& name : c.notice_names) {
                EXPECT_NE(told->find(name), std::string::npos) << *told;
            }
        }
        for (const auto& notice : r.notices) {
            for (const char* live_name : {"Hala", "Biuro", "Stara"}) {
                EXPECT_EQ(notice.find(live_name), std::string::npos) << notice;
            }
        }
    }
}

// A read of the terminals to keep that fails (another program holds zud.db) stops the
// import before anything is archived or replaced, and says so; zud.db stays byte for byte.
// So does a failure to put the records into the copy.
TEST_F(ImportTest, TerminalsThatCannotBeKeptStopTheImportBeforeAnythingIsReplaced) {
    live->exec("UPDATE devices SET alias = 'Brama', server_auth = 'sekret-bramy', connection = 3");
    ASSERT_EQ(live->execAndGet("PRAGMA journal_mode").getString(), "delete");
    live->setBusyTimeout(50);
    const std::string before = read_file(live_path);
    {
        SQLite::Database other(live_path.string(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        auto r = run(source_path, true);
        ASSERT_FALSE(r.status);
        // Told as every other wait for another program is told, in Polish alone (the hold
        // is this process's own, which the table of locks does not name).
        EXPECT_EQ(r.status.error(),
                  "Import nie powiódł się: bazy danych " + live_path.string() +
                      " używa inny program, który ma w niej niezatwierdzoną transakcję zapisu; "
                      "program czekał 0 s. Zamknij tamten program (np. przeglądarkę baz danych) "
                      "lub zakończ w nim transakcję i ponów import. Baza danych pozostała bez "
                      "zmian.");
        EXPECT_EQ(r.status.kind(), ErrorKind::FileBusy);
        EXPECT_FALSE(r.archive);
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(read_file(live_path), before);
    EXPECT_EQ(folder_entries(app_dir), (std::vector<std::string>{"zud.db"}));

    CopyHooks hooks;
    hooks.after_import_step = [&](std::string_view step) {
        if (step == "upkeep") {
            SQLite::Database staged(staging_path(live_path).string(), SQLite::OPEN_READWRITE);
            staged.exec("DROP TABLE devices");
        }
    };
    auto r = run(source_path, true, hooks);
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error(),
              "Import nie powiódł się: nie można zachować aktualnych danych urządzeń (no such "
              "table: devices). Baza danych pozostała bez zmian.");
    EXPECT_EQ(read_file(live_path), before);
    EXPECT_EQ(live->execAndGet("SELECT alias || ' ' || server_auth FROM devices").getString(),
              "Brama sekret-bramy");
}

TEST_F(ImportTest, CopyFailingMidwayLeavesExactlyTheArchiveAndSaysSo) {
    const std::string before = database_dump(*live);
    CopyHooks hooks;
    int steps = 0;
    hooks.after_step = [&](int, int) { return ++steps < 3; };
    auto r = import_database(*live, live_path, app_dir, {false, source_path}, clock,
                             CopyPacing{1, {}, {}, {}, {}}, hooks);
    EXPECT_FALSE(r.status);
    EXPECT_TRUE(r.restored_from_archive);
    ASSERT_TRUE(r.archive);
    EXPECT_EQ(r.status.error(),
              "Import nie powiódł się: kopiowanie przerwane. Baza danych została "
              "przywrócona z archiwum: " +
                  r.archive->string());
    EXPECT_EQ(database_dump(*live), database_dump(*r.archive));
    EXPECT_EQ(database_dump(*live), before);
    reopen();
    EXPECT_EQ(integrity(live_path), "ok");
    EXPECT_EQ(database_dump(*live), before);
}

TEST_F(ImportTest, CopyAndRestoreBothFailing) {
    CopyHooks hooks;
    std::optional<fs::path> archive;
    hooks.after_step = [&](int, int) {
        // The archive disappears while the copy runs.
        for (const auto& e : fs::directory_iterator(app_dir / "Backups")) {
            archive = e.path() / "zud.db";
            fs::remove(*archive);
        }
        return false;
    };
    const std::string before = database_dump(*live);
    auto r = import_database(*live, live_path, app_dir, {false, source_path}, clock,
                             CopyPacing{1, {}, {}, {}, {}}, hooks);
    EXPECT_FALSE(r.status);
    EXPECT_FALSE(r.restored_from_archive);
    ASSERT_TRUE(archive);
    // The stopped copy was rolled back: the user is told the database is as it was,
    // not that restoring the archive failed as if the data were lost.
    EXPECT_EQ(r.status.error(),
              "Import nie powiódł się: kopiowanie przerwane. Baza danych "
              "pozostała bez zmian. Archiwum: " +
                  archive->string());
    // The stopped copy was rolled back, so the live rows are still there.
    EXPECT_EQ(database_dump(*live), before);
}

// An import that fails after its archive marks it as the archive of a failed import when
// the live database holds what the archive holds (never changed, or put back from the
// archive); one whose archive may be the only way back, or that succeeded, leaves it as it
// is.
TEST_F(ImportTest, AFailedImportMarksItsArchiveOnlyWhenTheDatabaseIsAsArchived) {
    auto archive_in_backups = [&] {
        std::optional<fs::path> found;
        for (const auto& e : fs::directory_iterator(app_dir / "Backups")) {
            found = e.path() / "zud.db";
        }
        return found;
    };
    struct Case {
        const char* name;
        std::function<void(CopyHooks&)> set;
        bool marked;
    };
    const Case cases[] = {
        {"the copy stopped, the archive put back",
         [](CopyHooks& h) { h.after_step = [](int, int) { return false; }; }, true},
        {"the copy stopped and the archive gone: rolled back",
         [&](CopyHooks& h) {
             h.after_step = [&](int, int) {
                 fs::remove(*archive_in_backups());
                 return false;
             };
         },
         true},
        {"the lists cannot read the staged copy, the database as it was",
         [](CopyHooks& h) {
             h.after_copy = [](SQLite::Database& db) { db.exec("DROP TABLE events"); };
         },
         true},
        {"imported", [](CopyHooks&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app_dir / "Backups");
        CopyHooks hooks;
        c.set(hooks);
        auto r = import_database(*live, live_path, app_dir, {false, source_path}, clock,
                                 CopyPacing{1, {}, {}, {}, {}}, hooks);
        ASSERT_TRUE(r.archive);
        const fs::path mark = r.archive->parent_path() / kFailedImportMark;
        EXPECT_EQ(fs::exists(mark), c.marked);
        if (c.marked) {
            EXPECT_FALSE(r.status);
            EXPECT_EQ(read_file(mark),
                      "Import bazy danych nie powiódł się; baza danych zud.db pozostała taka, jak "
                      "w tym archiwum.\n" +
                          r.status.error() + "\n");
        }
        if (r.connection) {
            live = std::move(r.connection);
        }
    }
}

TEST_F(ImportTest, ImportedFilesLeaveAWorkingDatabase) {
    struct Case {
        const char* name;
        std::string sql;
        const char* kept_object;  // a schema object of the file that stays
    } cases[] = {
        // A table whose own name holds "_cards_old" is no reference to repair.
        {"nazwa.db", std::string(kTables) + "CREATE TABLE x_cards_old(a);", "x_cards_old"},
        // Indexes of the file: one that overflows on every later download (built from
        // functions SQLite deems safe), and one with a name of the program's own.
        {"indeks.db",
         std::string(kTables) +
             "CREATE INDEX obcy ON events (abs(CASE WHEN event_source = 'USB' THEN "
             "-9223372036854775807 - 1 ELSE 0 END));"
             "CREATE INDEX idx_events_device ON events (abs(CASE WHEN event_source = 'USB' THEN "
             "-9223372036854775807 - 1 ELSE 0 END));",
         nullptr},
        // Terminals without a MAC keep the names the USB discovery gave them.
        {"bez_mac.db",
         std::string(kTables) + "INSERT INTO devices VALUES (1, 'K715W', 715), (2, 'K716-2', "
                                "716), (3, 'aa:bb:cc:dd:ee:0f', 716);",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = made_file(c.name, c.sql +
                                              "INSERT INTO workers VALUES (1, 'Ala', 'Kot', 'P', "
                                              "'D'); INSERT INTO cards VALUES (1, 'T1', 1);"
                                              "INSERT INTO events VALUES (1, 1, "
                                              "'2024-01-02T08:00:00Z', 'RFID', 'Start', 'APP');");
        clock.at += std::chrono::seconds(1);
        auto r = run(file);
        ASSERT_TRUE(r.status) << r.status.error();
        // A download stores its events, and a fresh connection reads the whole schema.
        EXPECT_EQ(live->exec("INSERT INTO events (card_id, occurred_at, event_type, event_marker, "
                             "event_source) VALUES (1, '2024-01-03T08:00:00Z', 'RFID', 'Stop', "
                             "'USB')"),
                  1);
        reopen();
        EXPECT_EQ(integrity(live_path), "ok");
        EXPECT_EQ(live->execAndGet("SELECT COUNT(*) FROM events").getInt(), 2);
        EXPECT_FALSE(has_index(*live, "obcy"));
        EXPECT_TRUE(has_index(*live, "idx_events_device"));
        EXPECT_EQ(live->execAndGet("SELECT sql FROM sqlite_master WHERE name = 'idx_events_device'")
                      .getString(),
                  "CREATE INDEX idx_events_device ON events (device_id)");
        if (c.kept_object) {
            SQLite::Statement q(*live, "SELECT sql FROM sqlite_master WHERE name = ?1");
            q.bind(1, c.kept_object);
            ASSERT_TRUE(q.executeStep());
            EXPECT_EQ(q.getColumn(0).getString(), "CREATE TABLE x_cards_old(a)");
        }
    }
}

TEST_F(ImportTest, AWalFileLeavesTheLiveJournalModeAsItWas) {
    {
        SQLite::Database source(source_path.string(), SQLite::OPEN_READWRITE);
        ASSERT_EQ(source.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
    }
    const std::string expected = database_dump(source_path);
    auto r = run(source_path);
    ASSERT_TRUE(r.status) << r.status.error();
    live.reset();
    EXPECT_FALSE(fs::exists(fs::path(live_path.string() + "-wal")));
    const std::string bytes = read_file(live_path);
    ASSERT_GT(bytes.size(), 20u);
    // Bytes 18 and 19 of the header: 1 for a rollback journal, 2 for WAL.
    EXPECT_EQ(bytes[18], 1);
    EXPECT_EQ(bytes[19], 1);
    reopen();
    EXPECT_EQ(live->execAndGet("PRAGMA journal_mode").getString(), "delete");
    EXPECT_EQ(database_dump(*live), expected);
}

// The lists are read from the staged copy before it takes the live database's place: a
// copy they cannot be read from is refused, zud.db byte for byte, its archive marked as that
// of a failed import.
TEST_F(ImportTest, DataTheListsCannotReadLeavesZudDbByteForByte) {
    const std::string before = read_file(live_path);
    CopyHooks hooks;
    hooks.after_copy = [](SQLite::Database& db) { db.exec("DROP TABLE events"); };
    auto r = run(source_path, false, hooks);
    EXPECT_FALSE(r.status);
    EXPECT_FALSE(r.restored_from_archive);
    EXPECT_FALSE(r.live_written);
    EXPECT_EQ(r.status.error(),
              "Import nie powiódł się: nie można odczytać zaimportowanych danych (no such table: "
              "events). Baza danych pozostała bez zmian.");
    EXPECT_EQ(read_file(live_path), before);
    EXPECT_EQ(folder_entries(app_dir), (std::vector<std::string>{"Backups", "zud.db"}));
    ASSERT_TRUE(r.archive);
    EXPECT_TRUE(fs::exists(r.archive->parent_path() / kFailedImportMark));
}

TEST_F(ImportTest, ALongFailureIsCutForTheUserAndWholeInTheLog) {
    // The tags' table read from the employees' root page: every page of the tags is never
    // used, and integrity_check gives a line for each. The user reads which parts of the file
    // they are and how many, in Polish; SQLite's lines are in the log, whole, in parts.
    fs::path damaged = made_file(
        "strony-uszkodzone.db",
        std::string(kTables) +
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 900) "
            "INSERT INTO cards SELECT i, 'a' || i || printf('%.300c', 'x'), i FROM n;"
            "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT rootpage "
            "FROM sqlite_master WHERE name = 'workers') WHERE name = 'cards';");
    fake::LogCapture log;
    auto r = run(damaged);
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error(),
              "Baza importu jest uszkodzona: strony pliku bazy danych — 77 nieprawidłowości; "
              "pełny wynik kontroli SQLite w dzienniku zud.log");
    std::string joined;
    const std::string head = "Baza importu jest uszkodzona (kontrola SQLite) (";
    for (const auto& line : log.lines()) {
        if (line.find(head) != std::string::npos) {
            EXPECT_EQ(line.find("… (+"), std::string::npos) << line;
            joined += line.substr(line.find("): ") + 3);
        }
    }
    EXPECT_GT(joined.size(), 1000u);
    EXPECT_NE(joined.find(" is never used"), std::string::npos) << joined;

    // Any other failure too long for a box is cut for the user, never inside a character.
    const std::string suffix = "… (pełny opis w dzienniku zud.log)";
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"krótki", "krótki"},
        {std::string(kShownFailureBytes, 'x'), std::string(kShownFailureBytes, 'x')},
        // A cut never splits a character.
        {std::string(kShownFailureBytes - 1, 'x') + "ąę",
         std::string(kShownFailureBytes - 1, 'x') + suffix},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_failure_text(c.text), c.shown);
    }
}

TEST_F(ImportTest, RestoreFromAMissingFileFailsAtOnce) {
    const std::string before = database_dump(*live);
    EXPECT_FALSE(restore_database_from_file(*paths.desktop / "nie-ma.db", *live, {}));
    EXPECT_EQ(database_dump(*live), before);
    EXPECT_TRUE(restore_database_from_file(source_path, *live, {}));
    EXPECT_EQ(database_dump(*live), database_dump(source_path));
}

}  // namespace
}  // namespace zud::db::transfer::testing

namespace zud::db::transfer::testing {
namespace {

TEST_F(ImportTest, LockedLiveFileIsReportedAfterABoundedWait) {
    const std::string before = database_dump(*live);
    ReadLock lock(live_path);
    std::chrono::milliseconds slept{0};
    CopyPacing pacing;
    pacing.busy_budget = std::chrono::milliseconds(500);
    pacing.sleep = [&](std::chrono::milliseconds d) { slept += d; };
    auto r = import_database(*live, live_path, app_dir, {false, source_path}, clock, pacing);
    EXPECT_FALSE(r.status);
    // The import and the way back each waited their budget, then gave up.
    EXPECT_EQ(slept, std::chrono::milliseconds(1000));
    EXPECT_NE(r.status.error().find("zablokowany przez inny proces"), std::string::npos)
        << r.status.error();
    lock.release();
    EXPECT_EQ(database_dump(*live), before);
    EXPECT_EQ(integrity(live_path), "ok");
}

}  // namespace
}  // namespace zud::db::transfer::testing
