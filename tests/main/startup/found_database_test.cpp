// The start on a zud.db the user may have, through the window, its message boxes and the
// real database thread: another program's SQLite file, a file of an older layout whose
// rebuild merges rows its uniqueness makes one, a damaged file whose -wal or hot journal is
// sound.
// What the start cannot call its own stays byte for byte, the user is told, and the
// restore puts a backup in its place and keeps it aside whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "db/safety_copy.h"
#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/transfer/import.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/update_results.h"
#include "main/scripted_file_dialogs.h"
#include "platform/durable_file.h"
#include "platform/fake/failing_file_layer.h"
#include "platform/fake/fakes.h"
#include "support/database_window.h"
#include "support/found_database.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"

namespace zud::app {
namespace {

using test::FoundFiles;
using test::program_tables;
using test::sqlite_file;

struct FoundCase {
    const char* name;
    FoundFiles found;                       // zud.db and its companions at the start
    std::string reason;                     // why the start cannot open it
    const char* kept = "Nieczytelny plik";  // what the message calls the file a restore keeps
};

class FoundDatabaseStart : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        test::qt_app();
        ASSERT_TRUE(open_database_window());
        dialogs = std::make_shared<test::ScriptedFileDialogs>();
    }
    void TearDown() override {
        if (window) {
            window->window().hide();
        }
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        test::settle();
    }

    // Starts the database thread with the program's transfer commands and the settings
    // page's handlers, and waits for its first message.
    void start_and_wait_for_a_message() {
        boxes.shown.clear();
        start_database(db::transfer::transfer_commands());
        register_settings_handlers({*window, db, paths, clock, dialogs, &boxes});
        ASSERT_TRUE(test::wait_until([&] { return !boxes.shown.empty(); }));
    }
    // Starts the database thread as above on a file it opens, and waits for its first lists.
    void start_and_wait_for_a_message_or_lists() {
        boxes.shown.clear();
        start_database(db::transfer::transfer_commands());
        register_settings_handlers({*window, db, paths, clock, dialogs, &boxes});
        ASSERT_TRUE(test::wait_until(
            [&] { return window->globals().workers().worker_rows()->count() > 0; }));
    }
    // Ends the thread and removes zud.db with everything beside it, for the next start.
    void end_the_run() {
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        for (const auto& entry : fs::directory_iterator(*paths.app_dir())) {
            if (entry.path().filename().string().starts_with("zud.db")) {
                fs::remove(entry.path());
            }
        }
    }
    // Every text the message boxes showed.
    std::string told() const {
        std::string all;
        for (const auto& box : boxes.shown) {
            all += box.text + "\n";
        }
        return all;
    }
    ui::globals::SettingsState& page() { return window->globals().settings(); }
    // "Przywróć zarchiwizowaną bazę" (restore) or "Import bazy danych" of `file`, and the
    // wait for its outcome on the settings page.
    void import_through_the_page(const fs::path& file, bool restore) {
        page().set_db_import_error(QString());
        page().set_imported_worker_count(-1);
        dialogs->answers = {file};
        if (restore) {
            page().invoke_open_backup_restore();
        } else {
            page().invoke_open_database_import();
        }
        page().invoke_start_database_import(false);
        ASSERT_TRUE(test::wait_until([&] {
            return !page().db_import_error().isEmpty() || page().imported_worker_count() >= 0;
        }));
    }
    // "Import bazy danych" or "Przywróć zarchiwizowaną bazę" of `chosen` over an open
    // database of `employees` (an INSERT into workers), which succeeds.
    void import_over_an_open_database(const fs::path& chosen, bool restore, const char* employees) {
        auto seeded = test::seed_database(db_path, clock, employees);
        seeded.reset();
        start_and_wait_for_a_message_or_lists();
        boxes.shown.clear();
        import_through_the_page(chosen, restore);
        EXPECT_EQ(page().db_import_error().toStdString(), "");
    }
    // A backup with one employee, as the program writes it.
    fs::path one_employee_backup() {
        const fs::path backup = *paths.app_dir() / "Backups" / "ZUD_2025-03-01-08-00-00.db";
        fs::create_directories(backup.parent_path());
        auto seeded = test::seed_database(
            backup, clock, "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
        return backup;
    }
    // The files put aside as zud.db.damaged-<time>, by their suffixes ("", "-wal", ...).
    FoundFiles kept_aside() const {
        for (const auto& entry : fs::directory_iterator(*paths.app_dir())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("zud.db.damaged-") && !name.ends_with("-wal") &&
                !name.ends_with("-shm") && !name.ends_with("-journal")) {
                return test::read_found(entry.path());
            }
        }
        return {};
    }
    // A start on `c.found`: the user is told why with the way back and the files stay as
    // found; the restore of `backup` then puts it in place and keeps them aside whole.
    void expect_refused_then_restored(const FoundCase& c, const fs::path& backup) {
        test::put_found(db_path, c.found);
        start_and_wait_for_a_message();
        const std::string text = told();
        EXPECT_NE(text.find("Nie można otworzyć bazy danych " + db_path.string() + ": " + c.reason),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string(c.kept) +
                            " zostanie zachowany obok pod nazwą zud.db.damaged-<data i godzina>."),
                  std::string::npos)
            << text;
        EXPECT_EQ(test::hashes(test::read_found(db_path)), test::hashes(c.found));

        import_through_the_page(backup, true);
        EXPECT_EQ(page().db_import_error().toStdString(), "");
        EXPECT_EQ(page().imported_worker_count(), 1);
        EXPECT_EQ(test::hashes(kept_aside()), test::hashes(c.found));
    }

    std::shared_ptr<test::ScriptedFileDialogs> dialogs;
};

// Another program's SQLite file at zud.db, told by a table of the program's name without
// the program's columns. The start leaves it byte for byte and says it is another
// program's; the restore keeps it aside whole; and the same file chosen for "Import bazy
// danych" is refused for the same reason, the live database and the file unchanged.
TEST_F(FoundDatabaseStart, AnotherProgramsFileIsLeftToldKeptAsideOnRestoreAndRefusedAsImport) {
    const fs::path scratch = paths.root / "scratch";
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) ";
    const FoundCase cases[] = {
        {"a calendar's events with 500 rows",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE events (id INTEGER PRIMARY KEY, title TEXT, "
                           "date TEXT); " +
                               rows +
                               "INSERT INTO events (title, date) SELECT 'spotkanie ' "
                               "|| i, '2025-01-01' FROM n;")}},
         "tabela events nie ma kolumn occurred_at i event_type"},
        {"an inventory's devices with 300 rows",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE devices (id INTEGER PRIMARY KEY, name TEXT, "
                           "serial TEXT); " +
                               rows +
                               "INSERT INTO devices (name, serial) SELECT 'drukarka', "
                               "'SN' || i FROM n WHERE i <= 300;")}},
         "tabela devices nie ma kolumny mac"},
        {"workers(a, b) beside notes",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE workers (a TEXT, b TEXT); CREATE TABLE notes (t TEXT); "
                           "INSERT INTO workers VALUES ('x', 'y'); INSERT INTO notes VALUES "
                           "('z');")}},
         "tabela workers nie ma kolumn first_name i last_name"},
    };
    const fs::path backup = one_employee_backup();
    const std::string foreign =
        "to nie jest baza danych tego programu, lecz plik SQLite innego programu: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused_then_restored(
            {c.name, c.found, foreign + c.reason + ". ", "Plik innego programu"}, backup);

        const fs::path chosen = *paths.desktop / "inny.db";
        test::write_file(chosen, c.found.at(""));
        const std::string live = test::read_file(db_path);
        import_through_the_page(chosen, false);
        EXPECT_EQ(page().db_import_error().toStdString(),
                  "Plik nie jest bazą ZUD, lecz plikiem SQLite innego programu: " + c.reason);
        EXPECT_EQ(test::hashes({{"", test::read_file(chosen)}}),
                  test::hashes({{"", c.found.at("")}}));
        EXPECT_EQ(test::hashes({{"", test::read_file(db_path)}}), test::hashes({{"", live}}));
        end_the_run();
    }
}

// zud.db whose own pages are noise while the -wal and -shm beside it, or its hot journal,
// are sound: SQLite would read the schema from them and write them into the file as it
// opens it. The start changes none of the files and tells the user the file is damaged;
// the restore moves them aside together.
TEST_F(FoundDatabaseStart, ADamagedFileWithSoundCompanionsStaysAsFoundUntilARestore) {
    const fs::path scratch = paths.root / "scratch";
    std::string workers = "INSERT INTO workers (first_name, last_name) VALUES ";
    for (int i = 0; i < 1500; ++i) {
        workers += (i == 0 ? "" : ", ") + std::string("('W") + std::to_string(i) + "', '" +
                   std::string(200, 'x') + "')";
    }
    const FoundCase cases[] = {
        {"noise beside a sound -wal and -shm",
         test::noise_beside_sound_wal(scratch, program_tables() + workers),
         "plik bazy danych jest uszkodzony. "},
        {"noise beside a hot journal",
         test::noise_beside_hot_journal(scratch, program_tables() + workers, workers),
         "plik bazy danych jest uszkodzony. "},
    };
    ASSERT_EQ(cases[0].found.size(), 3u);
    ASSERT_EQ(cases[1].found.size(), 2u);
    const fs::path backup = one_employee_backup();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused_then_restored(c, backup);
        end_the_run();
    }
}

// An older layout of every table holding an employee stored twice, a tag number held by two
// employees, a terminal's MAC twice and an event without a time: the start carries every
// row, the lists show the employees once each, and one information box tells what was
// merged, numbered and filled in, naming the copy that keeps the older layout.
TEST_F(FoundDatabaseStart, AnOlderLayoutWhoseRebuildWouldDropRowsKeepsThemAndNamesThem) {
    SQLite::Database(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec(test::older_layout_with_twins());
    const std::string events_before = test::query_text(db_path, test::kWhereEveryEventIs);
    start_and_wait_for_a_message();
    auto& rows = *window->globals().workers().worker_rows();
    EXPECT_TRUE(test::wait_until([&] { return rows.count() == 3; })) << told();
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(*paths.app_dir())) {
        if (entry.path().filename().string().starts_with("zud_pre_dedup_")) {
            copies.push_back(entry.path());
        }
    }
    ASSERT_EQ(copies.size(), 1u);
    const std::string carried =
        "Uaktualniono postać bazy danych do obecnej wersji programu; każdy wiersz został "
        "zachowany (poprzednia postać bazy jest w kopii " +
        copies[0].string() +
        "): połączono pracowników zapisanych kilka razy z tymi samymi danymi: Jan Kowalski "
        "(wierszy: 2); numer znacznika zapisany dla kilku pracowników zostaje przy znaczniku "
        "zapisanym najpóźniej, a wcześniejsze znaczniki mają dodany numer, aby ich zdarzenia "
        "zostały przy swoich pracownikach: 0A0A0A0A0A (2) (Jan Kowalski); połączono rejestratory "
        "zapisane kilka razy z tym samym adresem MAC: aa:bb:cc:00:00:01 (wierszy: 2); brakujące "
        "wartości zastąpiono pustym tekstem: czas (zdarzenia): 1.";
    ASSERT_EQ(boxes.shown.size(), 1u) << told();
    EXPECT_FALSE(boxes.shown[0].error);
    // The texts cut are told in the same box, after the rebuild.
    EXPECT_EQ(boxes.shown[0].text.rfind(carried + "\n\nSkrócono teksty pracowników", 0), 0u)
        << boxes.shown[0].text;
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    EXPECT_EQ(test::query_text(db_path, test::kWhereEveryEventIs), events_before);
    EXPECT_EQ(test::query_text(db_path,
                               "SELECT group_concat(id || ' ' || token || ' ' || "
                               "worker_id, ', ') FROM (SELECT * FROM cards ORDER BY id)"),
              "1 0A0A0A0A0A (2) 1, 2 0A0A0A0A0A 2, 3 0B0B0B0B0B 1, 4 0C0C0C0C0C 4");
}

// zud.db as the user keeps it. A symbolic link to a file in a synced folder, holding an
// older layout: the start carries it (the window shows the employees, one box tells of it),
// zud.db stays the link and the file it names holds every event in the current layout. What
// is no file (a FIFO, a folder) is told in Polish at once, with the way back, nothing waits;
// "Przywróć zarchiwizowaną bazę" then puts a file in its place and keeps it aside.
TEST_F(FoundDatabaseStart, ALinkedZudDbStaysLinkedAndWhatIsNoFileIsToldAtOnce) {
    const fs::path synced = paths.root / "zsynchronizowany" / "baza.db";
    fs::create_directories(synced.parent_path());
    SQLite::Database(synced.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec(test::older_layout_with_twins());
    const std::string events_before = test::query_text(synced, test::kWhereEveryEventIs);
    fs::create_symlink(synced, db_path);
    start_and_wait_for_a_message();
    auto& rows = *window->globals().workers().worker_rows();
    EXPECT_TRUE(test::wait_until([&] { return rows.count() == 3; })) << told();
    ASSERT_EQ(boxes.shown.size(), 1u) << told();
    EXPECT_FALSE(boxes.shown[0].error) << told();
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(db_path)));
    EXPECT_EQ(fs::read_symlink(db_path), synced);
    EXPECT_EQ(test::query_text(synced, test::kWhereEveryEventIs), events_before);
    EXPECT_EQ(test::query_text(synced,
                               "SELECT COUNT(*) FROM pragma_table_info('devices') WHERE "
                               "name = 'server_auth'"),
              "1");
    fs::remove(db_path);

    const fs::path backup = one_employee_backup();
    struct NoFile {
        const char* name;
        std::function<void()> make;
        std::string reason;
        bool (*kept)(const fs::file_status&);
    };
    const NoFile cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(db_path.c_str(), 0600), 0); },
         "to potok nazwany (FIFO), a nie plik bazy danych",
         [](const fs::file_status& s) { return fs::is_fifo(s); }},
        {"a folder", [&] { fs::create_directory(db_path); }, "to folder, a nie plik bazy danych",
         [](const fs::file_status& s) { return fs::is_directory(s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        start_and_wait_for_a_message();
        const std::string text = told();
        EXPECT_NE(text.find("Nie można otworzyć bazy danych " + db_path.string() + ": " + c.reason),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("zostanie zachowany obok pod nazwą zud.db.damaged-<data i godzina>."),
                  std::string::npos)
            << text;
        import_through_the_page(backup, true);
        EXPECT_EQ(page().db_import_error().toStdString(), "");
        EXPECT_EQ(page().imported_worker_count(), 1);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(db_path)));
        bool kept = false;
        for (const auto& entry : fs::directory_iterator(*paths.app_dir())) {
            if (entry.path().filename().string().starts_with("zud.db.damaged-")) {
                kept = kept || c.kept(fs::symlink_status(entry.path()));
                fs::remove(entry.path());
            }
        }
        EXPECT_TRUE(kept);
        end_the_run();
    }
}

// The copies that hold what a clean-up removed, as its notice names them ("są w kopii
// <path>)").
std::vector<fs::path> removal_copies_named(const std::string& text) {
    std::vector<fs::path> named;
    const std::string before = "są w kopii ";
    for (auto at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const auto start = at + before.size();
        named.emplace_back(text.substr(start, text.find(')', start) - start));
    }
    return named;
}

// The files whose opening merges, numbers or mends what their events hang on, at the start
// and through "Import bazy danych" and "Przywróć zarchiwizowaną bazę": every event stays under its
// employee and terminal, and the one information box tells what was carried, never a removal.
TEST_F(FoundDatabaseStart, WhatAnOpeningCarriesStaysAtTheStartTheImportAndTheRestore) {
    const fs::path scratch = paths.root / "scratch";
    for (const auto& c : test::carried_files()) {
        SCOPED_TRACE(c.name);
        const std::string file = sqlite_file(scratch, c.sql);
        const std::string events = test::query_text(scratch / "made.db", test::kEveryEventByMac);
        auto expect_carried = [&](const char* door) {
            SCOPED_TRACE(door);
            ASSERT_TRUE(test::wait_until([&] { return !boxes.shown.empty(); }));
            EXPECT_TRUE(test::wait_until(
                [&] { return window->globals().workers().worker_rows()->count() == 2; }));
            EXPECT_EQ(boxes.shown.size(), 1u) << told();
            EXPECT_FALSE(boxes.shown[0].error) << told();
            EXPECT_EQ(told().find(db::kRemovedEventsNoticeStart), std::string::npos) << told();
            EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
            EXPECT_EQ(test::query_text(db_path, test::kEveryEventByMac), events);
            EXPECT_EQ(test::query_text(db_path, test::kTerminalsStored), c.terminals);
            EXPECT_EQ(test::query_text(db_path, test::kTagNumbersStored), c.tags);
        };
        test::put_found(db_path, {{"", file}});
        start_and_wait_for_a_message();
        expect_carried("the start");
        end_the_run();
        const fs::path chosen = *paths.desktop / "starsza.db";
        test::write_file(chosen, file);
        for (bool restore : {false, true}) {
            import_over_an_open_database(
                chosen, restore,
                "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
            expect_carried(restore ? "the restore" : "the import");
            end_the_run();
        }
    }
}

// An older layout whose terminals "Hala", "Biuro" and "Stara" have no MAC (none stored, an
// empty text, none; of models 715, 716, 716), ten events each: at the start, the import and
// the restore alike each stays a terminal of its own under a marked key, shown by its name
// with its model, its events under it; nothing is removed, the one information box names
// them, and no Wi-Fi search is made for them.
TEST_F(FoundDatabaseStart, TerminalsWithoutAMacStayApartAtTheStartTheImportAndTheRestore) {
    const fs::path scratch = paths.root / "scratch";
    const std::string file =
        sqlite_file(scratch, test::older_layout_with_terminals_without_a_mac());
    const std::string events =
        test::query_text(scratch / "made.db", test::kEveryEventByTerminalName);
    ASSERT_NE(events.find("21:Jan Kowalski @ Stara"), std::string::npos) << events;
    auto expect_apart = [&](const char* door) {
        SCOPED_TRACE(door);
        ASSERT_TRUE(test::wait_until([&] {
            return told().find("rejestratory bez zapisanego adresu MAC") != std::string::npos;
        })) << told();
        auto& terminals = *window->globals().devices().device_infos();
        ASSERT_TRUE(test::wait_until([&] { return terminals.count() == 3; })) << told();
        std::vector<std::string> shown;
        for (const auto& row : terminals.rows()) {
            shown.push_back(row.alias.toStdString() + " " + std::to_string(row.model_code) + " " +
                            row.key.toStdString());
        }
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<std::string>{"Biuro 716 ?brak adresu MAC (2)",
                                                   "Hala 715 ?brak adresu MAC",
                                                   "Stara 716 ?brak adresu MAC (3)"}));
        EXPECT_TRUE(ui::devices::known_device_macs(window->globals().devices()).isEmpty());
        EXPECT_EQ(boxes.shown.size(), 1u) << told();
        EXPECT_FALSE(boxes.shown[0].error) << told();
        EXPECT_EQ(told().find(db::kRemovedEventsNoticeStart), std::string::npos) << told();
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        EXPECT_EQ(test::query_text(db_path, test::kEveryEventByTerminalName), events);
        EXPECT_EQ(test::query_text(db_path, test::kTerminalsByName),
                  "?brak adresu MAC Hala 715, ?brak adresu MAC (2) Biuro 716, ?brak adresu MAC "
                  "(3) Stara 716");
    };
    test::put_found(db_path, {{"", file}});
    start_and_wait_for_a_message();
    expect_apart("the start");
    end_the_run();
    const fs::path chosen = *paths.desktop / "bez_mac.db";
    test::write_file(chosen, file);
    for (bool restore : {false, true}) {
        import_over_an_open_database(
            chosen, restore, "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
        expect_apart(restore ? "the restore" : "the import");
        end_the_run();
    }
}

// An older layout holding, as found, a work event whose marker its terminal's model does not
// fit and one without a tag: the clean-ups remove those two only, the box counts each with
// the copy that holds it and no longer says that every row was kept; a second start removes
// nothing more.
TEST_F(FoundDatabaseStart, WhatACleanUpRemovesIsCountedWithTheCopyThatHoldsIt) {
    SQLite::Database(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec(test::older_layout("(1, '0A0A0A0A0A', 1), (2, '0B0B0B0B0B', 2)",
                                 "(1, 'aa:bb:cc:00:00:01', 'Hala', 715)",
                                 "(1, 1, 1, 'NA'), (2, 1, 1, 'Start'), (3, NULL, 1, 'NA'), "
                                 "(4, 2, 1, 'NA')"));
    start_and_wait_for_a_message();
    EXPECT_TRUE(
        test::wait_until([&] { return window->globals().workers().worker_rows()->count() == 2; }));
    ASSERT_EQ(boxes.shown.size(), 1u) << told();
    const std::string text = told();
    EXPECT_FALSE(boxes.shown[0].error) << text;
    EXPECT_EQ(text.find("każdy wiersz został zachowany"), std::string::npos) << text;
    const std::string removed = db::kRemovedEventsNoticeStart;
    EXPECT_NE(text.find(removed + " czasu pracy bez znacznika RFID (usuniętych zdarzeń: 1; są w "
                                  "kopii "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(removed +
                        ", które nie mogą należeć do swojego rejestratora (oznaczenie innego "
                        "modelu) lub nie mają znacznika RFID (usuniętych zdarzeń: 1; są w kopii "),
              std::string::npos)
        << text;
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    EXPECT_EQ(test::query_text(db_path, test::kEveryEventByMac),
              "1:Jan Kowalski @ aa:bb:cc:00:00:01; 4:Anna Nowak @ aa:bb:cc:00:00:01");
    // Each copy named holds what was removed.
    const auto named = removal_copies_named(text);
    ASSERT_EQ(named.size(), 2u) << text;
    for (const auto& copy : named) {
        SCOPED_TRACE(copy.string());
        EXPECT_EQ(test::query_text(copy,
                                   "SELECT group_concat(id) FROM (SELECT id FROM events "
                                   "WHERE id IN (2, 3) ORDER BY id)"),
                  copy == named[0] ? "2,3" : "2");
    }

    // The thread opens the file before it serves the stop; what it tells is delivered after.
    auto copies = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(*paths.app_dir())) {
            n += entry.path().filename().string().starts_with("zud_pre_dedup_") ? 1 : 0;
        }
        return n;
    };
    const std::size_t copies_before = copies();
    boxes.shown.clear();
    start_database(db::transfer::transfer_commands());
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    test::settle();
    EXPECT_EQ(told(), "");
    EXPECT_EQ(copies(), copies_before);
    EXPECT_EQ(test::query_text(db_path, test::kEveryEventByMac),
              "1:Jan Kowalski @ aa:bb:cc:00:00:01; 4:Anna Nowak @ aa:bb:cc:00:00:01");
}

// Seven starts, each on a zud.db that holds one event more the clean-up removes: the box of
// each names the copy that holds it, and every removed event is still in the copy its box
// named after all seven, each under the kept mark, though a start keeps only the newest five
// copies of an older version. Such a copy no box named still goes once five newer ones are
// there.
TEST_F(FoundDatabaseStart, EveryCopyABoxNamesKeepsWhatItSaysItHoldsForGood) {
    auto seeded = test::seed_database(
        db_path, clock,
        "INSERT INTO workers (first_name, last_name) VALUES ('Jan', 'Kowalski');"
        "INSERT INTO cards (token, worker_id) VALUES ('0A0A0A0A0A', 1);"
        "INSERT INTO devices (mac, alias, model_number) VALUES ('aa:bb:cc:00:00:01', 'Hala', "
        "716);"
        "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
        "event_source) VALUES (1, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB');");
    seeded.reset();
    // A copy of an earlier day that no box named: the rotation's to remove.
    const fs::path unnamed = *paths.app_dir() / "zud_pre_dedup_20200101_080000.db";
    fs::copy_file(db_path, unnamed);
    struct Removed {
        int event;
        fs::path copy;
    };
    std::vector<Removed> removed;
    for (int start = 1; start <= 7; ++start) {
        SCOPED_TRACE(start);
        const int event = 100 + start;
        SQLite::Database(db_path.string(), SQLite::OPEN_READWRITE)
            .exec(
                "INSERT INTO events (id, card_id, device_id, occurred_at, event_type, "
                "event_marker, event_source) VALUES (" +
                std::to_string(event) + ", NULL, 1, '2025-03-1" + std::to_string(start) +
                "T09:00:00Z', 'RFID', 'Start', 'USB')");
        clock.at += std::chrono::hours(24);
        start_and_wait_for_a_message();
        const std::string text = told();
        const auto named = removal_copies_named(text);
        ASSERT_EQ(named.size(), 1u) << text;
        removed.push_back({event, named[0]});
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        test::settle();
        EXPECT_EQ(test::query_text(db_path, "SELECT COUNT(*) FROM events WHERE id >= 100"), "0");
        for (const auto& r : removed) {
            SCOPED_TRACE(r.copy.string());
            ASSERT_TRUE(fs::exists(r.copy));
            EXPECT_EQ(test::query_text(r.copy, "SELECT COUNT(*) FROM events WHERE id = " +
                                                   std::to_string(r.event)),
                      "1");
        }
    }
    // The copy no box named, an older version's and the oldest of eight, went; the seven the
    // boxes named carry the kept mark in their names, with no list beside them.
    EXPECT_FALSE(fs::exists(unnamed));
    for (const auto& r : removed) {
        EXPECT_TRUE(db::is_kept_safety_copy_name(r.copy.filename().string())) << r.copy;
    }
    EXPECT_FALSE(fs::exists(*paths.app_dir() / db::kNamedSafetyCopiesList));
}

// The bytes of the safety copies beside zud.db, and how many there are.
struct CopiesBeside {
    std::size_t count = 0;
    std::uintmax_t bytes = 0;
};
CopiesBeside copies_beside(const fs::path& folder) {
    CopiesBeside found;
    for (const auto& copy : db::safety_copies_in(folder)) {
        ++found.count;
        found.bytes += fs::file_size(copy);
    }
    return found;
}

// The same older file put back over zud.db seven times, and the same file imported three
// times: every box names copies that hold what it says they hold, the same clean-up names
// the same copy each time, and the copies beside zud.db stay within two files' worth.
TEST_F(FoundDatabaseStart, TheSameCleanUpRepeatedCostsTheDiskOnce) {
    const std::string older =
        sqlite_file(paths.root / "scratch",
                    test::older_layout("(1, '0A0A0A0A0A', 1), (2, '0B0B0B0B0B', 2)",
                                       "(1, 'aa:bb:cc:00:00:01', 'Hala', 715)",
                                       "(1, 1, 1, 'NA'), (2, 1, 1, 'Start'), (3, NULL, 1, 'NA'), "
                                       "(4, 2, 1, 'NA')"));
    // Each box's copies hold the events the clean-ups removed (2 and 3).
    auto expect_removed_events_held = [](const std::vector<fs::path>& named) {
        ASSERT_EQ(named.size(), 2u);
        for (const auto& copy : named) {
            SCOPED_TRACE(copy.string());
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
            EXPECT_TRUE(db::is_kept_safety_copy_name(copy.filename().string()));
            EXPECT_EQ(test::query_text(copy,
                                       "SELECT group_concat(id) FROM (SELECT id FROM events "
                                       "WHERE id IN (2, 3) ORDER BY id)"),
                      copy == named[0] ? "2,3" : "2");
        }
    };
    std::vector<fs::path> first_named;
    for (int start = 1; start <= 7; ++start) {
        SCOPED_TRACE(start);
        test::put_found(db_path, {{"", older}});
        clock.at += std::chrono::hours(24);
        start_and_wait_for_a_message();
        EXPECT_TRUE(test::wait_until(
            [&] { return window->globals().workers().worker_rows()->count() == 2; }));
        const auto named = removal_copies_named(told());
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        test::settle();
        expect_removed_events_held(named);
        if (start == 1) {
            first_named = named;
        }
        EXPECT_EQ(named, first_named);
        EXPECT_EQ(test::query_text(db_path, test::kEveryEventByMac),
                  "1:Jan Kowalski @ aa:bb:cc:00:00:01; 4:Anna Nowak @ aa:bb:cc:00:00:01");
        const CopiesBeside beside = copies_beside(*paths.app_dir());
        EXPECT_EQ(beside.count, std::set<fs::path>(named.begin(), named.end()).size());
        EXPECT_LE(beside.bytes, 2 * older.size());
    }
    for (const auto& copy : std::set<fs::path>(first_named.begin(), first_named.end())) {
        fs::remove(copy);
    }

    // The same file chosen for "Import bazy danych" three times over an open database.
    const fs::path chosen = paths.root / "wybrana.db";
    test::write_file(chosen, older);
    end_the_run();
    auto seeded = test::seed_database(
        db_path, clock, "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
    seeded.reset();
    start_and_wait_for_a_message_or_lists();
    std::vector<fs::path> imported_named;
    for (int import = 1; import <= 3; ++import) {
        SCOPED_TRACE(import);
        boxes.shown.clear();
        clock.at += std::chrono::hours(24);
        import_through_the_page(chosen, false);
        EXPECT_EQ(page().db_import_error().toStdString(), "");
        ASSERT_TRUE(test::wait_until([&] { return !removal_copies_named(told()).empty(); }));
        const auto named = removal_copies_named(told());
        expect_removed_events_held(named);
        if (import == 1) {
            imported_named = named;
        }
        EXPECT_EQ(named, imported_named);
        const CopiesBeside beside = copies_beside(*paths.app_dir());
        EXPECT_EQ(beside.count, std::set<fs::path>(named.begin(), named.end()).size());
        EXPECT_LE(beside.bytes, 2 * older.size());
    }
    EXPECT_EQ(test::read_file(chosen), older);
}

// The peak of this process's resident memory, in kB (VmHWM).
long peak_memory_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// The list older versions kept of the copies a notice named: the copy it names takes the
// kept mark in its name and stays, the list goes, and copies of older versions beyond the
// newest five go. A FIFO, a link to /dev/zero, a folder or a huge file under the list's name
// never holds the start nor grows the program: it is refused at once, told in the log, and
// no copy is removed.
TEST_F(FoundDatabaseStart, TheOlderVersionsListIsTakenOverAndAHostileOneIsRefusedAtOnce) {
    const fs::path list = *paths.app_dir() / db::kNamedSafetyCopiesList;
    auto older_copy = [&](int day) {
        return *paths.app_dir() / ("zud_pre_dedup_2024010" + std::to_string(day) + "_080000.db");
    };
    struct Case {
        const char* name;
        std::function<void()> make_list;
        const char* refusal;  // nothing: a list the older version wrote
    };
    const Case cases[] = {
        {"the older version's list",
         [&] {
             test::write_file(list,
                              "# Kopie zapasowe bazy danych wskazane w komunikatach "
                              "programu (program ich nie usuwa):\n" +
                                  older_copy(1).filename().string() + "\n");
         },
         nullptr},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }, "kolejka FIFO"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", list); },
         "dowiązanie symboliczne"},
        {"a folder", [&] { fs::create_directory(list); }, "to katalog"},
        {"a huge file",
         [&] {
             test::write_file(list, older_copy(1).filename().string() + "\n");
             fs::resize_file(list, std::uintmax_t{16} << 30);  // sparse: no disk taken
         },
         "plik jest zbyt duży"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int day = 1; day <= 7; ++day) {
            test::write_file(older_copy(day), "kopia " + std::to_string(day));
        }
        c.make_list();
        auto seeded = test::seed_database(
            db_path, clock, "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
        seeded.reset();
        const long peak_before = peak_memory_kb();
        fake::LogCapture log;
        start_and_wait_for_a_message_or_lists();
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        EXPECT_LT(peak_memory_kb() - peak_before, 256 * 1024);
        const fs::path kept = *paths.app_dir() / "zud_pre_dedup_20240101_080000_zachowana.db";
        if (c.refusal == nullptr) {
            EXPECT_EQ(test::read_file(kept), "kopia 1");
            EXPECT_FALSE(fs::exists(older_copy(1)));
            // Of seven copies the newest five stay, and the one the list named.
            EXPECT_FALSE(fs::exists(older_copy(2)));
            EXPECT_FALSE(fs::exists(fs::symlink_status(list)));
        } else {
            EXPECT_EQ(log.count_containing("Lista kopii zapasowych " + list.string() +
                                           " nie zostanie odczytana: "),
                      1u)
                << ::testing::PrintToString(log.lines());
            EXPECT_EQ(log.count_containing(c.refusal), 1u) << ::testing::PrintToString(log.lines());
            EXPECT_FALSE(fs::exists(kept));
            EXPECT_TRUE(fs::exists(older_copy(1)));
            EXPECT_TRUE(fs::exists(older_copy(2)));
        }
        for (int day = 3; day <= 7; ++day) {
            EXPECT_EQ(test::read_file(older_copy(day)), "kopia " + std::to_string(day));
        }
        end_the_run();
        fs::remove_all(list);
        for (const auto& copy : db::safety_copies_in(*paths.app_dir())) {
            fs::remove(copy);
        }
    }
}

// Files whose merge of a terminal stored twice leaves the clean-ups an event to remove: they
// remove the one event they would have removed from the file as it was found, the box
// counts it with the copy that holds it, and every other event stays under its employee and
// terminal.
TEST_F(FoundDatabaseStart, ACleanUpAfterAMergedTerminalRemovesOnlyWhatItWouldHaveAsFound) {
    const fs::path scratch = paths.root / "scratch";
    for (const auto& c : test::cleaned_files()) {
        SCOPED_TRACE(c.name);
        test::put_found(db_path, {{"", sqlite_file(scratch, c.sql)}});
        ASSERT_NE(test::query_text(scratch / "made.db", test::kEveryEventByMac).find(c.removed),
                  std::string::npos);
        start_and_wait_for_a_message();
        EXPECT_TRUE(test::wait_until(
            [&] { return window->globals().workers().worker_rows()->count() == 2; }));
        const std::string text = told();
        EXPECT_EQ(text.find("każdy wiersz został zachowany"), std::string::npos) << text;
        EXPECT_NE(text.find("(usuniętych zdarzeń: 1; są w kopii "), std::string::npos) << text;
        const auto named = removal_copies_named(text);
        ASSERT_EQ(named.size(), 1u) << text;
        EXPECT_NE(test::query_text(named[0], test::kEveryEventByMac).find(c.removed),
                  std::string::npos);
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        EXPECT_EQ(test::query_text(db_path, test::kEveryEventByMac), c.events);
        EXPECT_EQ(test::query_text(db_path, test::kTerminalsStored), c.terminals);
        end_the_run();
        for (const auto& copy : named) {
            fs::remove(copy);
        }
    }
}

// Two employees without a tag whose first names are over their bound and whose last names
// differ only by a byte that is no character of UTF-8, in zud.db and in a file chosen for
// "Import bazy danych": the start and the import each cut the names, the notice tells the
// two apart where their last names do, and the program goes on with every row.
TEST_F(FoundDatabaseStart, NamesToldApartOnlyByAStrayByteAreCutAtTheStartAndByTheImport) {
    const fs::path scratch = paths.root / "scratch";
    const std::string file = sqlite_file(scratch, test::long_names_told_apart_by_a_stray_byte());
    const fs::path chosen = *paths.desktop / "dlugie.db";
    test::write_file(chosen, file);
    const std::string named = std::string(40, 'a') + "… " + std::string(40, 'k') +
                              "… (bez znacznika), nazwisko kończy się przed znakiem 51 — imię; " +
                              std::string(40, 'a') + "… " + std::string(40, 'k') +
                              "… (bez znacznika), nazwisko od znaku 51: „\\x80” — imię.";
    auto expect_cut = [&](const char* door) {
        SCOPED_TRACE(door);
        EXPECT_TRUE(test::wait_until([&] {
            return told().find("Skrócono teksty pracowników") != std::string::npos;
        })) << told();
        EXPECT_NE(told().find(named), std::string::npos) << told();
        EXPECT_TRUE(test::wait_until(
            [&] { return window->globals().workers().worker_rows()->count() == 2; }));
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        EXPECT_EQ(test::query_text(db_path,
                                   "SELECT group_concat(length(first_name) || ':' || "
                                   "length(CAST(last_name AS BLOB)), ' ') FROM (SELECT * FROM "
                                   "workers ORDER BY id)"),
                  "1000:50 1000:51");
        EXPECT_EQ(test::query_text(db_path, test::kWhereEveryEventIs),
                  "1:nikt @ aa:bb:cc:00:00:01");
    };

    test::put_found(db_path, {{"", file}});
    start_and_wait_for_a_message();
    ASSERT_EQ(boxes.shown.size(), 1u) << told();
    EXPECT_FALSE(boxes.shown[0].error) << told();
    expect_cut("the start");
    end_the_run();

    auto seeded = test::seed_database(
        db_path, clock, "INSERT INTO workers (first_name, last_name) VALUES ('Jan', 'Nowak')");
    seeded.reset();
    start_and_wait_for_a_message_or_lists();
    import_through_the_page(chosen, false);
    EXPECT_EQ(page().db_import_error().toStdString(), "");
    EXPECT_EQ(page().imported_worker_count(), 2);
    expect_cut("the import");
    EXPECT_EQ(test::read_file(chosen), file);
}

// An older layout holding an employee twice whose first name is 5 MB long: the one box
// the start shows names him in the merge and in the cut by the first characters of his
// name, so the window lays out a short text; both his tags and events stay with him.
TEST_F(FoundDatabaseStart, AnEmployeeTwiceWithAHugeNameIsNamedShortInTheNotice) {
    SQLite::Database(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec(test::older_layout_with_a_huge_twin());
    start_and_wait_for_a_message();
    EXPECT_TRUE(test::wait_until([&] {
        return window->globals().workers().worker_rows()->count() == 1;
    })) << told().substr(0, 2000);
    ASSERT_EQ(boxes.shown.size(), 1u);
    const std::string& text = boxes.shown[0].text;
    EXPECT_FALSE(boxes.shown[0].error);
    EXPECT_LT(text.size(), 3000u);
    const std::string x40 = std::string(40, 'x') + "…";
    EXPECT_NE(text.find("połączono pracowników zapisanych kilka razy z tymi samymi danymi: " + x40 +
                        " Kot (wierszy: 2)"),
              std::string::npos)
        << text.substr(0, 3000);
    EXPECT_NE(text.find("Skrócono teksty pracowników"), std::string::npos) << text.substr(0, 3000);
    EXPECT_NE(text.find(x40 + " Kot (znacznik 0A0A0A0A01, 0A0A0A0A02) — imię."), std::string::npos)
        << text.substr(0, 3000);
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    EXPECT_EQ(test::query_text(db_path, test::kWhereEveryEventIs),
              "1:" + std::string(100, 'x') + " Kot// @ brak; 2:" + std::string(100, 'x') +
                  " Kot// @ brak");
}

// Every file of `folder` by name, with its bytes' hash.
std::map<std::string, std::size_t> folder_files(const fs::path& folder) {
    std::map<std::string, std::size_t> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] =
            std::hash<std::string>{}(test::read_file(entry.path()));
    }
    return files;
}

// The program's own file with a table, a view and a trigger a user added is taken alike at
// every door: at the start, by "Import bazy danych" and by "Przywróć zarchiwizowaną bazę"
// (with a database open, and in place of a file the start could not open). Each time the
// view and the trigger are removed after the safety copy before anything runs, the
// employee and the user's table stay, and the user is told what was removed and where it
// is kept.
TEST_F(FoundDatabaseStart, TriggersAndViewsAreTakenAlikeAtTheStartTheImportAndTheRestore) {
    const fs::path scratch = paths.root / "scratch";
    const std::string with_extras = sqlite_file(
        scratch, program_tables() +
                     "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis');"
                     "CREATE TABLE notatki (t TEXT); INSERT INTO notatki VALUES ('moja');"
                     "CREATE VIEW lista AS SELECT first_name FROM workers;"
                     "CREATE TRIGGER tr AFTER INSERT ON events BEGIN DELETE FROM workers; END;");
    const std::string removed =
        "Z bazy danych usunięto wyzwalacze i widoki, których program nie tworzy ani nie "
        "uruchamia (wyzwalacz tr i widok lista). Ich definicje zachowano w kopii " +
        (*paths.app_dir() / "zud_pre_dedup_").string();
    auto expect_taken = [&](const char* door) {
        SCOPED_TRACE(door);
        EXPECT_TRUE(test::wait_until([&] { return told().find(removed) != std::string::npos; }))
            << told();
        EXPECT_EQ(told().find("wyzwalacze lub widoki, których program nie przyjmuje"),
                  std::string::npos)
            << told();
        EXPECT_TRUE(test::wait_until(
            [&] { return window->globals().workers().worker_rows()->count() == 1; }));
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        SQLite::Database file(db_path.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type IN "
                                  "('trigger', 'view')")
                      .getInt(),
                  0);
        EXPECT_EQ(file.execAndGet("SELECT t FROM notatki").getString(), "moja");
        EXPECT_EQ(file.execAndGet("SELECT first_name FROM workers").getString(), "Ewa");
    };
    const fs::path chosen = *paths.desktop / "z_wyzwalaczem.db";
    test::write_file(chosen, with_extras);

    // The start.
    test::put_found(db_path, {{"", with_extras}});
    start_and_wait_for_a_message();
    expect_taken("the start");
    // Told as information: nothing of the user's data is lost.
    ASSERT_EQ(boxes.shown.size(), 1u) << told();
    EXPECT_FALSE(boxes.shown[0].error) << told();
    end_the_run();

    // "Import bazy danych" and "Przywróć zarchiwizowaną bazę" over an open database.
    for (bool restore : {false, true}) {
        import_over_an_open_database(chosen, restore,
                                     "INSERT INTO workers (first_name, last_name) VALUES "
                                     "('Jan', 'Nowak'), ('Ola', 'Wrona')");
        expect_taken(restore ? "the restore" : "the import");
        EXPECT_EQ(test::read_file(chosen), with_extras);
        end_the_run();
    }

    // The restore in place of a file the start could not open.
    test::put_found(db_path, {{"", sqlite_file(scratch, "CREATE TABLE faktury (numer TEXT);")}});
    start_and_wait_for_a_message();
    boxes.shown.clear();
    import_through_the_page(chosen, true);
    EXPECT_EQ(page().db_import_error().toStdString(), "");
    expect_taken("the restore in place of another program's file");
    EXPECT_EQ(test::read_file(chosen), with_extras);
}

// "Import bazy danych" through the settings page of a file with a trigger and a view: the
// notice of what was removed and the "Import zakończony" summary come one after the
// other, never both at once. A message box runs the event loop while it is open (as
// QMessageBox does), and all the database thread posted for the import is served then:
// the summary still waits, and opens once the box is closed.
TEST_F(FoundDatabaseStart, TheImportsNoticeAndItsSummaryComeOneAfterTheOther) {
    const fs::path chosen = *paths.desktop / "z_wyzwalaczem.db";
    test::write_file(
        chosen,
        sqlite_file(paths.root / "scratch",
                    program_tables() + "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', "
                                       "'Lis');"
                                       "CREATE VIEW lista AS SELECT first_name FROM workers;"
                                       "CREATE TRIGGER tr AFTER INSERT ON events BEGIN DELETE FROM "
                                       "workers; END;"));
    test::seed_database(db_path, clock,
                        "INSERT INTO workers (first_name, last_name) VALUES ('Jan', 'Nowak')");
    start_and_wait_for_a_message_or_lists();
    window->window().show();

    // What opened, in order, and whether a message box was open then.
    std::vector<std::string> seen;
    bool box_open = false;
    QObject::connect(&window->root(), &ui::RootState::open_dialog, &window->root(),
                     [&](const QString& name) {
                         seen.push_back(name.toStdString() + (box_open ? " over a box" : ""));
                     });
    boxes.while_shown = [&] {
        box_open = true;
        seen.push_back(std::string(boxes.shown.back().error ? "error: " : "notice: ") +
                       boxes.shown.back().text.substr(0, 43));
        // Whatever the thread posted before it served a later command is applied now.
        page().set_worker_count(-1);
        EXPECT_TRUE(db.send(db::RefreshDatabaseCounts{}));
        EXPECT_TRUE(test::wait_until([&] { return page().worker_count() >= 0; }));
        box_open = false;
    };
    auto press = [&](QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        test::press_accessibly(item);
    };
    window->root().navigate(ui::RootState::Settings);
    test::settle_window(window->window());
    dialogs->answers = {chosen};
    press(test::named_item(window->window(), "importDbButton"));
    press(test::inside(test::dialog(window->window(), "DbImportOptionsDialog"), "confirmButton"));
    ASSERT_TRUE(test::wait_until([&] {
        return test::dialog(window->window(), "DbImportDoneDialog");
    })) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"DbImportOptionsDialog",
                                              "notice: Z bazy danych usunięto wyzwalacze i widoki",
                                              "DbImportDoneDialog"}));
    EXPECT_EQ(page().imported_worker_count(), 1);
    boxes.while_shown = nullptr;
}

// The copies the texts name: every "zud_pre_dedup_….db" and every import archive
// ("…/Import_…/zud.db") that `text` names, as paths in `app_dir`.
std::vector<fs::path> copies_named(const std::string& text, const fs::path& app_dir) {
    std::vector<fs::path> named;
    for (const std::string& start :
         {(app_dir / "zud_pre_dedup_").string(), (app_dir / "Backups" / "Import_").string()}) {
        for (std::size_t at = text.find(start); at != std::string::npos;
             at = text.find(start, at + 1)) {
            std::string name = text.substr(at, text.find_first_of(" \n;:,()", at) - at);
            while (name.ends_with(".") && !name.ends_with(".db")) {
                name.pop_back();
            }
            if (name.ends_with(".")) {
                name.pop_back();
            }
            if (name.ends_with(".db")) {
                named.emplace_back(name);
            }
        }
    }
    return named;
}

// A data folder on a share whose folder syncs fail (EIO, as a network or FUSE share gives
// it): the start on an older layout, "Import bazy danych" of an older layout and
// "Przywróć zarchiwizowaną bazę" of a backup each succeed, and the safety copy and the
// Import_ archives that the messages and the log name are there.
TEST_F(FoundDatabaseStart, AShareThatCannotSyncFoldersOpensImportsAndRestores) {
    fake::FailingFileLayer share(fake::FailingFileLayer::Step::FolderSync);
    ScopedFileLayer scope(share);
    fake::LogCapture log;
    const fs::path scratch = paths.root / "scratch";
    const std::string older = sqlite_file(scratch, test::older_layout_with_twins());
    // The same layout with every event's time, as "Import bazy danych" takes it.
    std::string layout = test::older_layout_with_twins();
    layout.replace(layout.find("(4, 4, 1, NULL,"), 15, "(4, 4, 1, '2025-03-10T17:00:00Z',");
    const std::string older_to_import = sqlite_file(scratch, layout);
    auto named = [&] {
        std::string all = told();
        for (const auto& line : log.lines()) {
            all += line + "\n";
        }
        return copies_named(all, *paths.app_dir());
    };

    test::put_found(db_path, {{"", older}});
    start_and_wait_for_a_message();
    EXPECT_TRUE(test::wait_until([&] {
        return window->globals().workers().worker_rows()->count() == 3;
    })) << told();
    EXPECT_EQ(told().find("Nie można otworzyć bazy danych"), std::string::npos) << told();
    ASSERT_FALSE(named().empty()) << told();

    const fs::path chosen = *paths.desktop / "starsza.db";
    test::write_file(chosen, older_to_import);
    import_through_the_page(chosen, false);
    EXPECT_EQ(page().db_import_error().toStdString(), "");
    EXPECT_EQ(page().imported_worker_count(), 3);
    import_through_the_page(one_employee_backup(), true);
    EXPECT_EQ(page().db_import_error().toStdString(), "");
    EXPECT_EQ(page().imported_worker_count(), 1);
    EXPECT_TRUE(
        test::wait_until([&] { return window->globals().workers().worker_rows()->count() == 1; }));

    std::size_t archives = 0;
    for (const auto& copy : named()) {
        EXPECT_TRUE(fs::exists(copy)) << copy;
        archives += copy.string().find("/Import_") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(archives, 2u) << ::testing::PrintToString(log.lines());
    EXPECT_GE(share.failures, 3);
    EXPECT_EQ(test::query_text(db_path, "SELECT first_name || ' ' || last_name FROM workers"),
              "Ewa Lis");
}

// A file chosen for "Import bazy danych" whose path begins with "//" (which Linux reads as
// "/"): it is read as it lies through SQLite's URI of its path and imported with its rows.
TEST_F(FoundDatabaseStart, AChosenFileWhosePathBeginsWithTwoSlashesIsImported) {
    const fs::path chosen = *paths.desktop / "kopia.db";
    auto seeded = test::seed_database(
        chosen, clock, "INSERT INTO workers (first_name, last_name) VALUES ('Jan', 'Nowak')");
    seeded.reset();
    auto live = test::seed_database(
        db_path, clock, "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
    live.reset();
    start_and_wait_for_a_message_or_lists();
    std::string two_slashes = chosen.string();
    two_slashes.insert(0, 1, '/');
    import_through_the_page(two_slashes, false);
    EXPECT_EQ(page().db_import_error().toStdString(), "");
    EXPECT_EQ(page().imported_worker_count(), 1);
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    EXPECT_EQ(test::query_text(db_path, "SELECT first_name FROM workers"), "Jan");
}

// A file chosen for "Import bazy danych" is read as the start reads one: another program's
// file kept in WAL mode (no companion beside it) is refused and its folder gets no -wal
// or -shm; the program's file with its rows in a sound -wal beside a -shm is imported
// with those rows, read through a private copy, so its -wal and -shm stay byte for byte.
TEST_F(FoundDatabaseStart, AFileChosenForImportIsReadWithoutChangingItsFolder) {
    const fs::path scratch = paths.root / "scratch";
    const fs::path folder = *paths.desktop / "pliki";
    fs::create_directories(folder);
    const fs::path calendar = folder / "kal.db";
    {
        SQLite::Database made(calendar.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        made.exec(
            "CREATE TABLE events (id INTEGER PRIMARY KEY, title TEXT, date TEXT);"
            "INSERT INTO events (title, date) VALUES ('urlop', '2025-07-01');");
        ASSERT_EQ(made.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
    }
    ASSERT_FALSE(fs::exists(calendar.string() + "-wal"));
    const fs::path ours = folder / "nasza.db";
    test::put_found(ours, test::wal_database(scratch, program_tables(),
                                             "INSERT INTO workers (first_name, last_name) "
                                             "VALUES ('Ewa', 'Lis'), ('Jan', 'Nowak')"));
    const auto before = folder_files(folder);
    ASSERT_EQ(before.size(), 4u);

    auto seeded = test::seed_database(db_path, clock,
                                      "INSERT INTO workers (first_name, last_name) VALUES "
                                      "('Ola', 'Wrona')");
    seeded.reset();
    start_and_wait_for_a_message_or_lists();
    import_through_the_page(calendar, false);
    EXPECT_EQ(page().db_import_error().toStdString(),
              "Plik nie jest bazą ZUD, lecz plikiem SQLite innego programu: tabela events nie ma "
              "kolumn occurred_at i event_type");
    EXPECT_EQ(folder_files(folder), before);

    import_through_the_page(ours, false);
    EXPECT_EQ(page().db_import_error().toStdString(), "");
    EXPECT_EQ(page().imported_worker_count(), 2);
    EXPECT_EQ(folder_files(folder), before);
}

// Whether every archive an import made in `folder` is marked as that of a failed import.
bool import_archives_all_failed(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("Import_") &&
            !fs::exists(it->path() / db::transfer::kFailedImportMark)) {
            return false;
        }
    }
    return true;
}

// A file whose header says it has 236 free pages while it has none, with a view, which
// SQLite's checks call sound while the view is there: the start refuses it as damaged once
// its plan removed the view, and "Import bazy danych" and "Przywróć zarchiwizowaną bazę"
// refuse it before zud.db is written; zud.db stays byte for byte and still opens sound.
TEST_F(FoundDatabaseStart, AFileWhoseFreePagesLieIsRefusedAtEveryDoor) {
    const std::string liar = test::free_list_lying_file(paths.root / "scratch");
    const std::string damage = "Main freelist: size is 0 but should be 236";

    // The start: the box says in Polish that the file is damaged; what SQLite's check
    // found is in the log alone.
    test::put_found(db_path, {{"", liar}});
    fake::LogCapture log;
    start_and_wait_for_a_message();
    EXPECT_NE(told().find("Nie można otworzyć bazy danych " + db_path.string() +
                          ": plik bazy danych jest uszkodzony. "),
              std::string::npos)
        << told();
    EXPECT_EQ(told().find(damage), std::string::npos) << told();
    EXPECT_GT(log.count_containing(damage), 0u);
    EXPECT_EQ(test::hashes(test::read_found(db_path)), test::hashes({{"", liar}}));
    end_the_run();

    // The import and the restore over an open database.
    const fs::path chosen = *paths.desktop / "wolne_strony.db";
    test::write_file(chosen, liar);
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "the restore" : "the import");
        auto seeded = test::seed_database(db_path, clock,
                                          "INSERT INTO workers (first_name, last_name) VALUES "
                                          "('Jan', 'Nowak'), ('Ola', 'Wrona')");
        seeded.reset();
        start_and_wait_for_a_message_or_lists();
        const FoundFiles live = test::read_found(db_path);
        import_through_the_page(chosen, restore);
        const std::string error = page().db_import_error().toStdString();
        EXPECT_EQ(error,
                  "Import nie powiódł się: baza importu jest uszkodzona: plik bazy danych "
                  "jest uszkodzony. Baza danych pozostała bez zmian.");
        EXPECT_EQ(window->globals().workers().worker_rows()->count(), 2);
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        EXPECT_EQ(test::hashes(test::read_found(db_path)), test::hashes(live));
        EXPECT_EQ(test::read_file(chosen), liar);
        EXPECT_TRUE(import_archives_all_failed(*paths.app_dir() / "Backups"));
        EXPECT_EQ(test::query_text(db_path, "PRAGMA integrity_check"), "ok");
        end_the_run();
    }
}

// The notices of a door, the paths of the safety copies they name made alike.
std::string without_copy_paths(const std::string& text) {
    static const std::regex copy("/[^ ]*/zud_pre_dedup_[0-9_]+(_zachowana)?\\.db");
    return std::regex_replace(text, copy, "(kopia)");
}

// Files the start opens, mending what the lists cannot read: older layouts with a name or a
// tag number missing, or a NULL in a column marked NOT NULL; a tag whose owner number holds
// the text "Anna"; an event whose time is a blob; an older layout with rows its rebuild
// merges. "Import bazy danych" and "Przywróć zarchiwizowaną bazę" take each of them as the
// start does: the same rows afterwards, the same notice, a zud.db SQLite calls sound.
TEST_F(FoundDatabaseStart, FilesTheStartOpensAreImportedAndRestoredWithTheStartsNotice) {
    const fs::path scratch = paths.root / "scratch";
    const std::string older =
        "CREATE TABLE workers (id INTEGER PRIMARY KEY, first_name TEXT, last_name TEXT, "
        "position TEXT, department TEXT);"
        "CREATE TABLE cards (id INTEGER PRIMARY KEY, token TEXT, worker_id INTEGER);"
        "CREATE TABLE devices (id INTEGER PRIMARY KEY, mac TEXT, model_number INTEGER);"
        "CREATE TABLE events (id INTEGER PRIMARY KEY, card_id INTEGER, occurred_at TEXT, "
        "event_type TEXT, event_marker TEXT, event_source TEXT);"
        "INSERT INTO devices VALUES (1, 'AA:BB:CC:DD:EE:01', 716);";
    const std::string two_events =
        "INSERT INTO events VALUES (1, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'), "
        "(2, 2, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB');";
    const struct {
        const char* name;
        std::string sql;
        bool silent = false;  // the start tells nothing of it
    } cases[] = {
        {"an older layout with a NULL first name",
         older +
             "INSERT INTO workers VALUES (1, NULL, 'Kot', 'P', 'D'), (2, 'Ewa', 'Lis', '', '');"
             "INSERT INTO cards VALUES (1, 'T1', 1), (2, 'T2', 2);" +
             two_events},
        {"an older layout with a NULL in a column marked NOT NULL",
         older +
             "INSERT INTO workers VALUES (1, NULL, 'Kot', 'P', 'D'), (2, 'Ewa', 'Lis', '', '');"
             "INSERT INTO cards VALUES (1, 'T1', 1), (2, 'T2', 2);" +
             two_events +
             "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
             "'first_name TEXT', 'first_name TEXT NOT NULL') WHERE name = 'workers';",
         true},
        {"an older layout with a missing tag number",
         older +
             "INSERT INTO workers VALUES (1, 'Anna', 'Kot', 'P', 'D'), (2, 'Ewa', 'Lis', '', "
             "'');"
             "INSERT INTO cards VALUES (1, NULL, 1), (2, 'T2', 2);" +
             two_events},
        {"a tag whose owner number is the text Anna",
         program_tables() +
             "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Anna', 'Kot'), (2, "
             "'Ewa', 'Lis');"
             "INSERT INTO cards (id, token, worker_id) VALUES (1, 'T1', 'Anna'), (2, 'T2', 2);"
             "INSERT INTO events (card_id, occurred_at, event_type, event_marker, "
             "event_source) VALUES (1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'), (2, "
             "'2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB');"},
        {"an event whose time is a blob",
         older + "INSERT INTO workers VALUES (1, 'Anna', 'Kot', 'P', 'D'), (2, 'Ewa', 'Lis', '', "
                 "'');"
                 "INSERT INTO cards VALUES (1, 'T1', 1), (2, 'T2', 2);"
                 "INSERT INTO events VALUES (1, 1, CAST('2025-03-10T08:00:00Z' AS BLOB), 'RFID', "
                 "'Start', 'USB'), (2, 2, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB');"},
        {"an older layout with rows its rebuild merges", test::older_layout_with_twins()},
        // Damage in an index alone: rebuilt and told alike at the three doors.
        {"an index lacking an entry", test::index_missing_an_entry()},
    };
    const std::string workers_and_tags =
        "SELECT COALESCE(group_concat(x, '; '), '') FROM (SELECT 'w' || id || ':' || "
        "COALESCE(first_name, '-') || ' ' || COALESCE(last_name, '-') AS x FROM workers UNION "
        "ALL SELECT 'c' || id || ':' || COALESCE(token, '-') || '>' || COALESCE(worker_id, '-') "
        "FROM cards)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = sqlite_file(scratch, c.sql);

        // The start.
        test::put_found(db_path, {{"", file}});
        start_and_wait_for_a_message_or_lists();
        // Every case but the silent one is told.
        auto wait_for_the_notice = [&] {
            if (c.silent) {
                test::settle();
            } else {
                EXPECT_TRUE(test::wait_until([&] { return !boxes.shown.empty(); }));
            }
        };
        wait_for_the_notice();
        const std::string started = without_copy_paths(told());
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        const std::string events = test::query_text(db_path, test::kWhereEveryEventIs);
        const std::string people = test::query_text(db_path, workers_and_tags);
        EXPECT_EQ(test::query_text(db_path, "PRAGMA integrity_check"), "ok");
        end_the_run();

        const fs::path chosen = *paths.desktop / "wybrany.db";
        test::write_file(chosen, file);
        for (bool restore : {false, true}) {
            SCOPED_TRACE(restore ? "the restore" : "the import");
            auto seeded = test::seed_database(
                db_path, clock,
                "INSERT INTO workers (first_name, last_name) VALUES ('Ola', 'Wrona')");
            seeded.reset();
            start_and_wait_for_a_message_or_lists();
            boxes.shown.clear();
            import_through_the_page(chosen, restore);
            EXPECT_EQ(page().db_import_error().toStdString(), "");
            wait_for_the_notice();
            EXPECT_EQ(without_copy_paths(told()), started);
            EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
            EXPECT_EQ(test::query_text(db_path, test::kWhereEveryEventIs), events);
            EXPECT_EQ(test::query_text(db_path, workers_and_tags), people);
            EXPECT_EQ(test::query_text(db_path, "PRAGMA integrity_check"), "ok");
            EXPECT_EQ(test::read_file(chosen), file);
            end_the_run();
        }
    }
}

// Yesterday's backup copied by hand over a zud.db whose write was cut short, beside the
// replaced file's hot journal: the start sets the journal aside under a name of its own and
// tells it in one box with both paths, and shows the backup's employee; every event of the
// backup is stored and none of the replaced file's. The same backup chosen with that journal
// beside it for "Import bazy danych" and "Przywróć zarchiwizowaną bazę" is taken as it lies,
// the box telling that its journal was left out, and the chosen files stay byte for byte.
TEST_F(FoundDatabaseStart, AJournalOfAnotherStateIsSetAsideAtTheStartAndLeftOutOfAChosenFile) {
    const fs::path scratch = paths.root / "scratch";
    const std::string backup = sqlite_file(scratch / "backup", test::yesterdays_database());
    const std::string backup_events = test::every_event(scratch / "backup" / "made.db");
    const FoundFiles cut = test::cut_transaction(
        scratch / "cut", test::yesterdays_database() + test::later_events(1, 73),
        test::later_events(10, 300));
    const FoundFiles found = {{"", backup}, {"-journal", cut.at("-journal")}};

    test::put_found(db_path, found);
    start_and_wait_for_a_message();
    EXPECT_TRUE(
        test::wait_until([&] { return window->globals().workers().worker_rows()->count() == 1; }));
    ASSERT_EQ(boxes.shown.size(), 1u) << told();
    // The file opened: what was done beside it is information, not an error.
    EXPECT_FALSE(boxes.shown.front().error) << told();
    const std::string kept = db_path.string() + "-journal.niepasujacy-";
    EXPECT_NE(told().find("Obok bazy danych " + db_path.string() + " leżał plik " +
                          db_path.string() + "-journal, który do niej nie należy"),
              std::string::npos)
        << told();
    EXPECT_NE(told().find("przeniósł go bez zmian do " + kept), std::string::npos) << told();
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    EXPECT_TRUE(test::every_event(db_path) == backup_events);
    std::size_t kept_files = 0;
    for (const auto& entry : fs::directory_iterator(*paths.app_dir())) {
        if (entry.path().string().starts_with(kept)) {
            ++kept_files;
            EXPECT_EQ(test::read_file(entry.path()), cut.at("-journal"));
        }
    }
    EXPECT_EQ(kept_files, 1u);
    EXPECT_FALSE(fs::exists(db_path.string() + "-journal"));
    end_the_run();

    const fs::path chosen = *paths.desktop / "kopia.db";
    test::put_found(chosen, found);
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "the restore" : "the import");
        import_over_an_open_database(
            chosen, restore, "INSERT INTO workers (first_name, last_name) VALUES ('Jan', 'Kot')");
        EXPECT_TRUE(test::wait_until([&] { return !boxes.shown.empty(); }));
        EXPECT_NE(told().find("Obok wybranego pliku " + chosen.string() + " leży plik " +
                              chosen.string() + "-journal, który do niego nie należy"),
                  std::string::npos)
            << told();
        EXPECT_NE(told().find("Program go pominął"), std::string::npos) << told();
        for (const auto& box : boxes.shown) {
            if (box.text.find("Obok wybranego pliku") != std::string::npos) {
                EXPECT_FALSE(box.error) << box.text;
            }
        }
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        EXPECT_TRUE(test::every_event(db_path) == backup_events);
        EXPECT_EQ(test::hashes(test::read_found(chosen)), test::hashes(found));
        end_the_run();
    }
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

// What SQLite's own full check says of `found` once SQLite itself played its companions (on a
// copy in `scratch`): "ok", index entries alone ("Indexes"), or damaged pages ("Pages"); and the
// events the played copy holds.
struct SqliteOwn {
    std::string verdict;
    std::string events;
};
SqliteOwn sqlite_own_verdict(const FoundFiles& found, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path copy = scratch / "played.db";
    test::put_found(copy, found);
    SqliteOwn own;
    SQLite::Database db(copy.string(), SQLite::OPEN_READWRITE);
    std::string rows;
    SQLite::Statement check(db, "PRAGMA integrity_check");
    while (check.executeStep()) {
        rows += check.getColumn(0).getString() + "\n";
    }
    const std::regex index_row(
        "(row \\d+ missing from index|wrong # of entries in index|non-unique entry in index)"
        "[^\n]*\n");
    own.verdict = rows == "ok\n"                                    ? "ok"
                  : std::regex_replace(rows, index_row, "").empty() ? "Indexes"
                                                                    : "Pages";
    try {
        own.events = db.execAndGet(test::kEveryEvent).getString();
    } catch (const std::exception& e) {
        own.events = e.what();
    }
    return own;
}

// zud.db of 20,000 events beside the hot journal of its own cut write (a page cache of two pages,
// so that most of the write is in the file): its time of every event changed in place, or as many
// events again added (the file grows). The journal as the writer left it, or cut to its header,
// or its first record failing its checksum, which SQLite plays not at all. The start plays it as
// SQLite does, and what SQLite's own full check of SQLite's own playing finds is what the user is
// told of zud.db: nothing where it is whole, its indexes rebuilt where only they are wrong (every
// event kept as SQLite left it), the damaged file refused with the way back where pages are
// damaged; never a journal set aside as another file's.
TEST_F(FoundDatabaseStart, AFileWhoseOwnJournalIsNotPlayedWholeIsCheckedWhole) {
    const fs::path scratch = paths.root / "scratch";
    const std::string twenty_thousand = test::yesterdays_database() + test::later_events(1, 17000);
    struct Writer {
        const char* name;
        const char* in_transaction;
    };
    const Writer writers[] = {
        {"a change of every event's time",
         "UPDATE events SET occurred_at = replace(occurred_at, '2025-', '2024-')"},
        {"as many events again",
         "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
         "event_source) SELECT card_id, device_id, replace(occurred_at, '2025-', '2026-'), "
         "event_type, event_marker, 'WIF' FROM events"},
    };
    // What is done to the journal the writer left, by its bytes.
    struct Journal {
        const char* name;
        std::function<void(std::string&)> change;
    };
    // A number of the journal's header (big-endian, at `at`): its sector size at 20, its page
    // size at 24.
    auto header_number = [](const std::string& journal, std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(journal.data() + at);
        return (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) |
               p[3];
    };
    const Journal journals[] = {
        {"as the writer left it", [](std::string&) {}},
        {"cut to its header", [&](std::string& j) { j.resize(header_number(j, 20)); }},
        {"its first record failing its checksum",
         [&](std::string& j) {
             // The checksum adds the page's bytes 200 apart from its end: the last of them.
             j[header_number(j, 20) + 4 + header_number(j, 24) - 200] ^= 0x01;
         }},
    };
    // SQLite's own verdict of each case, as this fixture must show it.
    const std::map<std::pair<std::string, std::string>, std::string> expected = {
        {{writers[0].name, journals[0].name}, "ok"},
        {{writers[0].name, journals[1].name}, "Indexes"},
        {{writers[0].name, journals[2].name}, "Indexes"},
        {{writers[1].name, journals[0].name}, "ok"},
        {{writers[1].name, journals[1].name}, "Pages"},
        {{writers[1].name, journals[2].name}, "Pages"},
    };
    const fs::path backup = one_employee_backup();
    for (const Writer& writer : writers) {
        const FoundFiles cut =
            test::cut_transaction(scratch / "cut", twenty_thousand, writer.in_transaction, 2);
        ASSERT_EQ(test::query_text(scratch / "cut" / "cut.db", "SELECT count(*) FROM events"),
                  "20000");
        for (const Journal& journal : journals) {
            SCOPED_TRACE(std::string(writer.name) + ", the journal " + journal.name);
            FoundFiles found = cut;
            journal.change(found.at("-journal"));
            const SqliteOwn own = sqlite_own_verdict(found, scratch / "sqlite");
            ASSERT_EQ(own.verdict, expected.at({writer.name, journal.name}));
            if (own.verdict == "Pages") {
                expect_refused_then_restored(
                    {"damaged", found, "plik bazy danych jest uszkodzony. "}, backup);
                EXPECT_EQ(told().find("nie należy"), std::string::npos) << told();
                end_the_run();
                continue;
            }
            test::put_found(db_path, found);
            start_and_wait_for_a_message_or_lists();
            if (own.verdict == "Indexes") {
                ASSERT_TRUE(test::wait_until([&] { return !boxes.shown.empty(); })) << told();
                EXPECT_TRUE(told().find("został odbudowany") != std::string::npos ||
                            told().find("zostały odbudowane") != std::string::npos)
                    << told();
            }
            EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
            if (own.verdict == "ok") {
                EXPECT_EQ(told(), "");
            }
            EXPECT_EQ(told().find("nie należy"), std::string::npos) << told();
            EXPECT_EQ(test::query_text(db_path, "PRAGMA integrity_check"), "ok");
            // Every event as SQLite's own playing holds it: 20,000, none lost, none added.
            EXPECT_EQ(own.events.substr(0, 7), "20000: ");
            EXPECT_TRUE(test::every_event(db_path) == own.events)
                << test::every_event(db_path).substr(0, 80);
            for (const auto& entry : fs::directory_iterator(*paths.app_dir())) {
                EXPECT_EQ(entry.path().filename().string().find("niepasujacy"), std::string::npos)
                    << entry.path();
            }
            end_the_run();
        }
    }
}

}  // namespace
}  // namespace zud::app
