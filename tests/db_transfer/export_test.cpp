// Exports and backups of the live database.
#include <gtest/gtest.h>
#include <unistd.h>

#include "db/transfer/export.h"
#include "db_transfer/transfer_fixture.h"

namespace zud::db::transfer::testing {
namespace {

using ExportTest = TransferTest;

// Exports and backs up the fixture's live database, then checks the resulting file, the folder
// around it, the error text and the log. An export gets its target path from the caller and must
// refuse the live database itself; a backup builds its name from the fake clock and the files
// already in the Backups folder. The anonymised export also has to rid its copy of names and
// secrets before the file appears under its final name. Tests change the live database through the
// shared connection, so dumps meant for comparison are taken before the change. A log capture has
// to exist before the call it watches.
TEST_F(ExportTest, ExportIsAFullCopyAndReplacesAnOlderFileOnlyWhenComplete) {
    const fs::path target = *paths.desktop / "ZUD.db";
    // Puts an older file in the way, so the export has to replace it and not merely create a new
    // one.
    write_file(target, "stary eksport");
    auto result = export_database(*live, live_path, target);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(integrity(target), "ok");
    // Compares contents, not bytes: a correct copy may lay out its pages differently.
    EXPECT_EQ(database_dump(target), database_dump(*live));
    // Nothing else is left in the folder (no temporary file).
    EXPECT_EQ(folder_entries(*paths.desktop), std::vector<std::string>{"ZUD.db"});
}

TEST_F(ExportTest, InterruptedExportKeepsTheOlderFileAndLeavesNoTemporary) {
    const fs::path target = *paths.desktop / "ZUD.db";
    write_file(target, "stary eksport");
    CopyHooks hooks;
    // Returning false stops the copy while it runs, so the failure comes before the older file may
    // be replaced.
    hooks.vacuum_progress = [] { return false; };
    fake::LogCapture log;
    auto result = export_database(*live, live_path, target, hooks);
    EXPECT_FALSE(result);
    EXPECT_NE(result.error().find("nie powiódł się"), std::string::npos);
    // Compared inside EXPECT_TRUE, so a failure does not print the bytes of a whole database.
    EXPECT_TRUE(read_file(target) == "stary eksport");
    EXPECT_EQ(folder_entries(*paths.desktop), std::vector<std::string>{"ZUD.db"});
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 can match only at the start, so this checks a prefix; the reason that
    // follows is left open.
    EXPECT_EQ(log.lines()[0].rfind("[ERROR] Błąd eksportu bazy danych do " + target.string(), 0),
              0u);
}

TEST_F(ExportTest, ExportOntoTheLiveDatabaseIsRefusedInEveryForm) {
    fs::create_directory_symlink(app_dir, *paths.desktop / "link-folder");
    fs::create_symlink(live_path, *paths.desktop / "link.db");
    // A hard link is a second name with no trace of the first in its path. Resolving links and
    // dots cannot reveal it; only the identity of the file can.
    fs::create_hard_link(live_path, *paths.desktop / "hard.db");
    const std::string before = database_dump(*live);
    // The ".." form leads back to the database only while app_dir's last folder has the name
    // spelled here. The last two targets are SQLite's own side files: an export written there
    // could be taken for the journal of the live database at the next opening. They need not exist
    // to be refused.
    const std::vector<fs::path> targets = {
        live_path,
        app_dir / "." / "zud.db",
        app_dir / ".." / "Velmorandi" / "zud.db",
        *paths.desktop / "link-folder" / "zud.db",
        *paths.desktop / "link.db",
        *paths.desktop / "hard.db",
        app_dir / "zud.db-journal",
        app_dir / "zud.db-wal",
    };
    for (const auto& target : targets) {
        for (bool anonymous : {false, true}) {
            SCOPED_TRACE(target.string() + (anonymous ? " anonymised" : ""));
            auto result = anonymous ? export_database_anonymous(*live, live_path, target)
                                    : export_database(*live, live_path, target);
            EXPECT_FALSE(result);
            EXPECT_NE(result.error().find("bieżącej bazy danych"), std::string::npos);
        }
    }
    // Checked before reopening, as SQLite may itself create or remove a journal once it has the
    // database open.
    EXPECT_FALSE(fs::exists(app_dir / "zud.db-journal"));
    // A fresh connection reads the file from disk, so damage hidden by the old connection's cache
    // would show.
    reopen();
    EXPECT_EQ(database_dump(*live), before);
    EXPECT_EQ(integrity(live_path), "ok");
}

TEST_F(ExportTest, AnExportBesideTheLiveDatabaseUnderAnotherNameIsAllowed) {
    // Only the database and its side files are barred, not the folder they lie in.
    auto result = export_database(*live, live_path, app_dir / "zud-kopia.db");
    EXPECT_TRUE(result) << result.error();
}

TEST_F(ExportTest, AnonymisedCopyHoldsNoNameAndNoSecret) {
    // Gives one worker a name that occurs nowhere else, so the byte search below cannot hit it by
    // chance.
    live->exec(
        "UPDATE workers SET first_name = 'Grzegorz', last_name = 'Brzęczyszczykiewicz' "
        "WHERE id = 3");
    const fs::path target = *paths.desktop / "ZUD_anonymous.db";
    auto result = export_database_anonymous(*live, live_path, target);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(integrity(target), "ok");
    SQLite::Database copy(target.string(), SQLite::OPEN_READONLY);
    // Ids stay, both names become the id and the position and department become fixed words:
    // worker 3 reads '3','3','3','Stanowisko','Dział'. The last column is emptied to NULL.
    EXPECT_EQ(table_dump(copy, "workers"),
              "'1','1','1','Stanowisko','Dział',NULL\n"
              "'2','2','2','Stanowisko','Dział',NULL\n"
              "'3','3','3','Stanowisko','Dział',NULL\n"
              "'4','4','4','Stanowisko','Dział',NULL\n");
    EXPECT_EQ(table_dump(copy, "devices"), "'1','AA:BB:CC:DD:EE:01','Wejście',NULL,'716','3'\n");
    // Everything else is copied unchanged.
    EXPECT_EQ(table_dump(copy, "cards"), table_dump(*live, "cards"));
    EXPECT_EQ(table_dump(copy, "events"), table_dump(*live, "events"));
    // No byte of a real name or a secret is left anywhere in the file.
    const std::string bytes = read_file(target);
    // Searches the raw file, not the rows: SQLite can leave old values in the unused space of
    // pages after an update, where no query would show them.
    for (const char* secret : {"Grzegorz", "Brzęczyszczykiewicz", "Imię1", "Nazwisko2",
                               "hasło-pracownika", "sekret-rejestratora"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(folder_entries(*paths.desktop), std::vector<std::string>{"ZUD_anonymous.db"});
    // The live database keeps its names.
    EXPECT_NE(table_dump(*live, "workers").find("Brzęczyszczykiewicz"), std::string::npos);
}

TEST_F(ExportTest, AnonymisedCopyOfAnEmptyWorkersTable) {
    // An update that touches no row is not a failure, so the copy must still be made.
    live->exec("DELETE FROM workers");
    auto result = export_database_anonymous(*live, live_path, *paths.desktop / "a.db");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(table_dump(*std::make_unique<SQLite::Database>((*paths.desktop / "a.db").string()),
                         "workers"),
              "");
}

TEST_F(ExportTest, FailedAnonymisationNeverLeavesAFileUnderTheAnonymousName) {
    // A live database whose workers table cannot take the update (no password column).
    live->exec("PRAGMA foreign_keys = OFF");
    // The copy itself still works; the step that clears the passwords then fails on the absent
    // column. At that moment a complete copy with real names exists, which is the dangerous point
    // to stop at.
    live->exec("ALTER TABLE workers DROP COLUMN password");
    const fs::path target = *paths.desktop / "ZUD_anonymous.db";
    fake::LogCapture log;
    auto result = export_database_anonymous(*live, live_path, target);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Eksport anonimizowany do " + target.string() +
                                       " nie powiódł się: no such column: password",
                                   0),
              0u)
        << result.error();
    EXPECT_FALSE(fs::exists(target));
    // The folder must be empty, not just free of the target: a leftover temporary file would hold
    // the real names.
    EXPECT_TRUE(folder_entries(*paths.desktop).empty());
    EXPECT_TRUE(log.contains("[ERROR] Błąd usuwania haseł po eksporcie: no such column: password"))
        << ::testing::PrintToString(log.lines());
}

TEST(BackupName, LocalTimeZeroPaddedUtcWhenOffsetUnknown) {
    // offset is the distance of local time from UTC, empty when unknown; number is the place among
    // backups of the same second.
    struct Case {
        int hour;
        int minute;
        std::optional<std::chrono::seconds> offset;
        int number;
        const char* expected;
    };
    // 23:30 UTC with an offset of two hours is 01:30 on the next day, so the date has to move as
    // well. Number 1 adds nothing to the name; higher ones are appended without padding.
    const Case cases[] = {
        {8, 5, std::chrono::seconds(0), 1, "ZUD_2024-03-07-08-05-09.db"},
        {8, 5, std::chrono::hours(1), 1, "ZUD_2024-03-07-09-05-09.db"},
        {23, 30, std::chrono::hours(2), 1, "ZUD_2024-03-08-01-30-09.db"},
        {8, 5, std::nullopt, 1, "ZUD_2024-03-07-08-05-09.db"},
        {8, 5, std::nullopt, 2, "ZUD_2024-03-07-08-05-09_2.db"},
        {8, 5, std::nullopt, 10, "ZUD_2024-03-07-08-05-09_10.db"},
    };
    for (const auto& c : cases) {
        fake::FakeClock clock;
        clock.set_utc(2024, 3, 7, c.hour, c.minute);
        // The 999 milliseconds show that the time is cut, not rounded: the name says 09, not 10.
        clock.at += std::chrono::seconds(9) + std::chrono::milliseconds(999);
        clock.offset = c.offset;
        const std::string name = backup_file_name(clock, clock.now(), c.number);
        EXPECT_EQ(name, c.expected);
        // The name tells its place among the backups.
        const auto order = backup_order(name);
        ASSERT_TRUE(order) << name;
        EXPECT_EQ(order->number, c.number);
        // Skips the four characters of "ZUD_" and takes the 19 of "2024-03-07-08-05-09", so the
        // number is not part of the stamp.
        EXPECT_EQ(order->stamp, name.substr(4, 19));
    }
    // Names the backups never take.
    for (const char* name :
         {"ZUD_2024-03-07-08-05-09_1.db", "ZUD_2024-03-07-08-05-09_02.db",
          "ZUD_2024-03-07-08-05-09_.db", "ZUD_2024-03-07-08-05-09_2x.db",
          "ZUD_2024-03-07-08-05-09_10001.db", "ZUD_2024-03-07-08-05-9.db",
          "ZUD_2024-03-07-08-05-09.db-journal", "zud_2024-03-07-08-05-09.db", "ZUD.db"}) {
        // The parser must accept just what the writer can produce. "_1" is refused because the
        // first backup carries no number, "_02" because of its padding, and the journal because
        // the name must end in ".db".
        EXPECT_FALSE(backup_order(name)) << name;
    }
}

TEST_F(ExportTest, BackupGoesToTheBackupsFolderAndNeverReplacesOne) {
    fake::LogCapture log;
    auto first = create_backup(*live, app_dir, clock, "automatyczna, przy uruchomieniu");
    ASSERT_TRUE(first) << first.error();
    const fs::path expected = app_dir / "Backups" / "ZUD_2024-03-07-08-05-00.db";
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(integrity(expected), "ok");
    EXPECT_EQ(database_dump(expected), database_dump(*live));
    EXPECT_TRUE(log.contains("[INFO] Utworzono kopię zapasową (automatyczna, przy uruchomieniu): " +
                             expected.string()));

    // Later ones in the same second (quick restarts) take the number after the highest
    // of that second and leave the earlier ones intact.
    const std::string first_dump = database_dump(expected);
    // Changes the data between backups, so the dumps can tell which state each file holds.
    live->exec("DELETE FROM events WHERE id = 1");
    auto second = create_backup(*live, app_dir, clock, "ręczna");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, app_dir / "Backups" / "ZUD_2024-03-07-08-05-00_2.db");
    EXPECT_EQ(database_dump(*second), database_dump(*live));
    EXPECT_TRUE(log.contains("[INFO] Utworzono kopię zapasową (ręczna): " + second->string()));
    // The gap from 3 to 8 is not filled: the next backup takes 10, one above the highest number
    // present, even though the file holding 9 is no database.
    write_file(app_dir / "Backups" / "ZUD_2024-03-07-08-05-00_9.db", "kopia użytkownika");
    live->exec("DELETE FROM events");
    auto third = create_backup(*live, app_dir, clock, "ręczna");
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(*third, app_dir / "Backups" / "ZUD_2024-03-07-08-05-00_10.db");
    EXPECT_EQ(database_dump(*third), database_dump(*live));
    EXPECT_EQ(database_dump(expected), first_dump);
    EXPECT_NE(database_dump(*second), database_dump(*third));
    EXPECT_EQ(read_file(app_dir / "Backups" / "ZUD_2024-03-07-08-05-00_9.db"), "kopia użytkownika");
    // As text, "_10" sorts before "_2", so the order of names is not the order of age; that has to
    // come from the parsed number.
    EXPECT_EQ(
        folder_entries(app_dir / "Backups"),
        (std::vector<std::string>{"ZUD_2024-03-07-08-05-00.db", "ZUD_2024-03-07-08-05-00_10.db",
                                  "ZUD_2024-03-07-08-05-00_2.db", "ZUD_2024-03-07-08-05-00_9.db"}));
    // The next second starts again without a number.
    clock.at += std::chrono::seconds(1);
    auto next = create_backup(*live, app_dir, clock, "ręczna");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, app_dir / "Backups" / "ZUD_2024-03-07-08-05-01.db");
}

TEST_F(ExportTest, BackupWithoutDocumentsFolderWritesNothing) {
    fake::LogCapture log;
    // Without a folder the call must fail before it creates anything, and the log has to name the
    // reason passed in, since that tells which backup is missing.
    auto result = create_backup(*live, std::nullopt, clock, "automatyczna, przy uruchomieniu");
    EXPECT_FALSE(result);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] Błąd odczytu katalogu Dokumenty "
                                                    "(kopia zapasowa: automatyczna, przy "
                                                    "uruchomieniu)"});
    EXPECT_FALSE(fs::exists(app_dir / "Backups"));
}

TEST_F(ExportTest, BackupFolderThatCannotBeCreated) {
    // A plain file under the folder's name makes creating the folder fail.
    write_file(app_dir / "Backups", "to jest plik, nie katalog");
    fake::LogCapture log;
    auto result = create_backup(*live, app_dir, clock, "x");
    EXPECT_FALSE(result);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("[ERROR] Błąd tworzenia katalogu kopii zapasowych", 0), 0u);
}

}  // namespace
}  // namespace zud::db::transfer::testing
