// Start-up's removal of the hidden temporary files that interrupted writes left behind.
#include "main/startup/startup_cleanup.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "db/transfer/import.h"
#include "main/settings/file_picking.h"
#include "platform/fake/fakes.h"
#include "support/files.h"

namespace zud::app {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using Time = std::chrono::system_clock::time_point;

// Sets the change time of a file (of a link itself, not its target).
void set_changed(const fs::path& path, Time at) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(at.time_since_epoch());
    timespec when{};
    when.tv_sec = static_cast<time_t>(duration_cast<seconds>(since_epoch).count());
    when.tv_nsec = static_cast<long>((since_epoch % seconds(1)).count());
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(StartupCleanup, FoldersAreTheDataFolderBackupsDesktopAndTheRememberedSaveFolders) {
    fake::TempAppPaths paths;
    const fs::path app_dir = *paths.documents / "Velmorandi";
    Settings settings;
    settings.last_dirs = {
        {std::string(kExportReport), "/srv/raporty"},
        {std::string(kExportDb), "/srv/raporty/"},  // the same folder
        {std::string(kExportWorkers), (paths.root / "Desktop").string()},
        {std::string(kExportLogs), "relative/folder"},  // no place to resolve it against
        {std::string(kImportDb), "/srv/import"},        // only read from
        {std::string(kRestoreBackup), "/srv/backups"},
    };
    EXPECT_EQ(
        folders_written_to(paths, settings),
        (std::vector<fs::path>{app_dir, app_dir / "Backups", *paths.desktop, "/srv/raporty"}));

    // The folders of earlier imports in Backups, by name, real folders only.
    const fs::path backups = app_dir / "Backups";
    fs::create_directories(backups / "Import_2025-03-07_13-00-00_000000001");
    fs::create_directories(backups / "Import_2024-01-01_08-00-00_000000002");
    fs::create_directories(backups / "Kopia_2025");
    fs::create_directories(paths.root / "elsewhere");
    fs::create_directory_symlink(paths.root / "elsewhere", backups / "Import_linked");
    std::ofstream(backups / "Import_file").put('x');
    EXPECT_EQ(
        folders_written_to(paths, settings),
        (std::vector<fs::path>{app_dir, backups, backups / "Import_2024-01-01_08-00-00_000000002",
                               backups / "Import_2025-03-07_13-00-00_000000001", *paths.desktop,
                               "/srv/raporty"}));

    paths.documents.reset();
    paths.desktop.reset();
    EXPECT_EQ(folders_written_to(paths, Settings{}), std::vector<fs::path>{});
}

// Our temporary names only, stale only, regular files only, the listed folders only.
TEST(StartupCleanup, RemovesOnlyStaleTemporaryFilesOfOurOwn) {
    fake::TempAppPaths paths;
    const fs::path app_dir = *paths.documents / "Velmorandi";
    const fs::path backups = app_dir / "Backups";
    const fs::path exports = paths.root / "exports";
    const Time now = std::chrono::system_clock::now();
    const Time old = now - hours(2);

    struct Entry {
        fs::path path;
        Time changed;
        bool removed;
    };
    const std::vector<Entry> files = {
        {backups / ".ZUD_ZUD_2026-03-07-10-00-00.db.1234567890.tmp", old, true},
        {backups / ".ZUD_ZUD_2026-03-07-10-00-00.db.1234567890.tmp-journal", old, true},
        {exports / ".ZUD_ZUD.db.0123456789.tmp-wal", old, true},
        {exports / ".ZUD_raport.pdf.87654321ab.tmp", old, true},
        {app_dir / ".ZUD_settings.json.5555555555.tmp", now - kStaleTemporaryAge, true},
        {app_dir / ".ZUD_settings.json.6666666666.tmp", now - kStaleTemporaryAge + minutes(1),
         false},
        {backups / ".ZUD_ZUD_2026-03-07-10-05-00.db.1111111111.tmp", now + hours(1), false},
        {app_dir / "zud.db", old, false},
        {app_dir / ".zud.db.1.tmp", old, false},         // not our prefix
        {exports / "ZUD_raport.pdf.1.tmp", old, false},  // not hidden
        {exports / ".ZUD_raport.pdf", old, false},       // not a temporary name
        {exports / ".ZUD_notatki.tmp", old, false},      // a user's, no random part
        {exports / "sub" / ".ZUD_raport.pdf.2222222222.tmp", old, false},  // below a listed folder
        {paths.root / "elsewhere" / ".ZUD_x.3333333333.tmp", old, false},  // in no listed folder
    };
    for (const auto& f : files) {
        test::write_file(f.path, "x");
        set_changed(f.path, f.changed);
    }
    // A link and a folder under a temporary name stay, and so does the link's target.
    fs::create_symlink(paths.root / "elsewhere" / ".ZUD_x.3333333333.tmp",
                       exports / ".ZUD_link.4444444444.tmp");
    set_changed(exports / ".ZUD_link.4444444444.tmp", old);
    fs::create_directories(exports / ".ZUD_folder.5555555555.tmp");
    set_changed(exports / ".ZUD_folder.5555555555.tmp", old);

    fake::LogCapture log;
    auto removed =
        remove_stale_temporary_files({app_dir, backups, exports, paths.root / "missing"}, now);

    std::vector<fs::path> expected_removed;
    std::vector<std::string> expected_log;
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(f.path), !f.removed) << f.path;
        if (f.removed) {
            expected_removed.push_back(f.path);
            expected_log.push_back("[INFO] Usunięto pozostawiony plik tymczasowy " +
                                   f.path.string());
        }
    }
    std::sort(removed.begin(), removed.end());
    std::sort(expected_removed.begin(), expected_removed.end());
    EXPECT_EQ(removed, expected_removed);
    EXPECT_THAT(log.lines(), ::testing::UnorderedElementsAreArray(expected_log));
    EXPECT_TRUE(fs::is_symlink(exports / ".ZUD_link.4444444444.tmp"));
    EXPECT_TRUE(fs::is_directory(exports / ".ZUD_folder.5555555555.tmp"));
}

// Backups at every start and an archive at every import: a start keeps the newest 30
// backups and 10 archives by the time in their names, and touches nothing else.
TEST(StartupCleanup, KeepsTheNewestBackupsAndImportArchivesOnly) {
    fake::TempAppPaths paths;
    const fs::path backups = *paths.documents / "Velmorandi" / "Backups";
    auto backup = [](int day, int second) {
        char name[64];
        std::snprintf(name, sizeof name, "ZUD_2025-%02d-%02d-08-00-%02d.db", 1 + day / 28,
                      1 + day % 28, second);
        return std::string(name);
    };
    auto archive = [](int month) {
        char name[64];
        std::snprintf(name, sizeof name, "Import_2025-%02d-01_08-00-00_000000007", month);
        return std::string(name);
    };
    // 33 backups written in a shuffled order (days 0..32), and two more taken in the
    // same second as the one of day 3 (a quick restart): the oldest five go, of day 3
    // all but the last one taken ("_10", after "_9").
    auto numbered = [&](int day, int number) {
        std::string name = backup(day, 0);
        return name.insert(name.size() - 3, std::string(1, '_') + std::to_string(number));
    };
    std::vector<std::string> removed_backups;
    for (int i = 0; i < 33; ++i) {
        const int day = (i * 7) % 33;
        test::write_file(backups / backup(day, 0), "kopia");
        if (day <= 3) {
            removed_backups.push_back(backup(day, 0));
        }
    }
    test::write_file(backups / numbered(3, 9), "kopia");
    test::write_file(backups / numbered(3, 10), "kopia");
    removed_backups.push_back(numbered(3, 9));
    // 12 archives (months 1..12); the two oldest go, one of them holding a file of the
    // user's, which stays with its folder.
    for (int month = 1; month <= 12; ++month) {
        test::write_file(backups / archive(month) / "zud.db", "baza");
        test::write_file(backups / archive(month) / "pracownicy.csv", "id\n");
    }
    test::write_file(backups / archive(2) / "moje notatki.txt", "użytkownika");
    // What the user saved or made there, even under names close to ours, and older.
    const std::vector<std::string> users = {"ZUD.db",
                                            "ZUD_anonymous.db",
                                            "ZUD_2020-01-01-08-00-00 kopia.db",
                                            "ZUD_2020-01-01-08-00-0.db",
                                            "ZUD_2020-01-01-08-00-00_1.db",
                                            "ZUD_2020-01-01-08-00-00_02.db",
                                            "ZUD_2020-01-01-08-00-00_2b.db",
                                            "ZUD_2020-01-01-08-00-00_.db",
                                            "zud_2020-01-01-08-00-00.db",
                                            "Import_2020-01-01"};
    for (const auto& name : users) {
        test::write_file(backups / name, "eksport");
    }
    fs::create_directories(backups / "ZUD_2020-01-01-08-00-01.db");  // a folder
    fs::create_directories(paths.root / "elsewhere");
    test::write_file(paths.root / "elsewhere" / "zud.db", "cel");
    fs::create_symlink(paths.root / "elsewhere" / "zud.db", backups / "ZUD_2020-01-01-08-00-02.db");
    fs::create_directory_symlink(paths.root / "elsewhere",
                                 backups / "Import_2020-01-01_08-00-00_000000001");

    fake::LogCapture log;
    auto removed = remove_old_backups(backups);

    std::vector<fs::path> expected;
    for (const auto& name : removed_backups) {
        expected.push_back(backups / name);
    }
    expected.push_back(backups / archive(1));
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& path : expected) {
        EXPECT_FALSE(fs::exists(path)) << path;
        const std::string line = path.filename().string().starts_with("Import_")
                                     ? "[INFO] Usunięto stare archiwum importu " + path.string() +
                                           " (zachowywanych jest 10 najnowszych)"
                                     : "[INFO] Usunięto starą automatyczną kopię zapasową " +
                                           path.string() + " (zachowywanych jest 30 najnowszych)";
        EXPECT_TRUE(log.contains(line)) << line;
    }
    int backups_left = 0;
    for (const auto& entry : fs::directory_iterator(backups)) {
        backups_left += is_automatic_backup_name(entry.path().filename().string()) &&
                        entry.is_regular_file() && !entry.is_symlink();
    }
    EXPECT_EQ(backups_left, 30);
    EXPECT_TRUE(fs::exists(backups / backup(4, 0)));
    EXPECT_TRUE(fs::exists(backups / numbered(3, 10)));
    for (int month = 3; month <= 12; ++month) {
        EXPECT_TRUE(fs::exists(backups / archive(month) / "zud.db")) << month;
    }
    EXPECT_EQ(test::read_file(backups / archive(2) / "moje notatki.txt"), "użytkownika");
    EXPECT_FALSE(fs::exists(backups / archive(2) / "zud.db"));
    for (const auto& name : users) {
        EXPECT_EQ(test::read_file(backups / name), "eksport") << name;
    }
    EXPECT_TRUE(fs::is_directory(backups / "ZUD_2020-01-01-08-00-01.db"));
    EXPECT_TRUE(fs::is_symlink(backups / "ZUD_2020-01-01-08-00-02.db"));
    EXPECT_EQ(test::read_file(paths.root / "elsewhere" / "zud.db"), "cel");

    // Nothing beyond the limits: a second start removes nothing.
    EXPECT_EQ(remove_old_backups(backups), std::vector<fs::path>{});
}

// A killed start or import leaves part-written copies of its own in the data folder; the
// next start holds the folder's lock, so they go at once, however fresh. Elsewhere (the
// Desktop, a save folder another session may write into) and under any other name nothing
// is touched.
TEST(StartupCleanup, LeftoversOfTheProgramsOwnWritesInTheDataFolderGoAtOnce) {
    fake::TempAppPaths paths;
    const fs::path app_dir = *paths.documents / "Velmorandi";
    const fs::path backups = app_dir / "Backups";
    const fs::path archive = backups / "Import_2026-03-07_10-00-00_000000001";
    const std::vector<fs::path> leftovers = {
        app_dir / ".ZUD_zud_pre_dedup_2026-03-07_10-00-00.db.3f9a0c12de.tmp",
        app_dir / ".ZUD_zud_pre_dedup_2026-03-07_10-00-00.db.3f9a0c12de.tmp-journal",
        app_dir / ".ZUD_settings.json.5a5a5a5a5a.tmp",
        backups / ".ZUD_ZUD_2026-03-07-10-00-00.db.77aa01bc99.tmp",
        archive / ".ZUD_zud.db.0011223344.tmp",
    };
    const std::vector<fs::path> kept = {
        app_dir / "zud.db",
        app_dir / ".zud.db.1.tmp",     // not our prefix
        app_dir / ".ZUD_notatki.tmp",  // a user's: no random part
        archive / ".ZUD_notatki.tmp",
        archive / "zud.db",
        archive / "pracownicy.csv",
        backups / "ZUD_2026-03-07-10-00-00.db",
        *paths.desktop / ".ZUD_raport.pdf.1010101010.tmp",  // written in no locked folder
    };
    for (const auto& file : leftovers) {
        test::write_file(file, "kopia");
    }
    for (const auto& file : kept) {
        test::write_file(file, "dane");
    }
    fs::create_directories(backups / ".ZUD_folder.2020202020.tmp");
    fs::create_symlink(*paths.desktop / ".ZUD_raport.pdf.1010101010.tmp",
                       app_dir / ".ZUD_link.3030303030.tmp");

    fake::LogCapture log;
    auto removed = remove_leftover_temporary_files(app_dir);
    std::sort(removed.begin(), removed.end());
    auto expected = leftovers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& file : leftovers) {
        EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_TRUE(log.contains("[INFO] Usunięto pozostawiony plik tymczasowy " + file.string()))
            << file;
    }
    for (const auto& file : kept) {
        EXPECT_EQ(test::read_file(file), "dane") << file;
    }
    EXPECT_TRUE(fs::is_directory(backups / ".ZUD_folder.2020202020.tmp"));
    EXPECT_TRUE(fs::is_symlink(app_dir / ".ZUD_link.3030303030.tmp"));
    // The start's later clean-up of every folder keeps a fresh file of another session.
    remove_stale_temporary_files(folders_written_to(paths, Settings{}),
                                 std::chrono::system_clock::now());
    EXPECT_EQ(test::read_file(*paths.desktop / ".ZUD_raport.pdf.1010101010.tmp"), "dane");
}

// Only an archive holding its copy of the database counts among the 10 kept: folders of
// an archive's name that imports cut short left without one go (unless the user put a file
// of his own in one), and never push the whole archives out.
TEST(StartupCleanup, ArchiveFoldersWithoutADatabaseDoNotCountAndGo) {
    fake::TempAppPaths paths;
    const fs::path backups = *paths.documents / "Velmorandi" / "Backups";
    auto archive = [&](int month, int day) {
        char name[64];
        std::snprintf(name, sizeof name, "Import_2025-%02d-%02d_08-00-00_000000007", month, day);
        return backups / name;
    };
    // Eleven whole archives, and, newer than all of them, ten folders that failed or killed
    // imports left: empty, or holding what the archive step had written before it stopped.
    for (int month = 1; month <= 11; ++month) {
        test::write_file(archive(month, 1) / "zud.db", "baza");
        test::write_file(archive(month, 1) / "pracownicy.csv", "id\n");
    }
    std::vector<fs::path> incomplete;
    for (int day = 1; day <= 10; ++day) {
        incomplete.push_back(archive(12, day));
        fs::create_directories(incomplete.back());
    }
    test::write_file(archive(12, 2) / ".ZUD_zud.db.4141414141.tmp", "część");
    test::write_file(archive(12, 2) / ".ZUD_zud.db.4141414141.tmp-journal", "część");
    test::write_file(archive(12, 3) / "pracownicy.csv", "id\n");
    // One without a copy that holds a file of the user's: it stays, with the file.
    test::write_file(archive(12, 11) / "notatka.txt", "moje");

    // Without the start's moment (after the automatic backup, when an import may be
    // writing one), such folders stay; they still do not count.
    fake::LogCapture log;
    EXPECT_EQ(remove_old_backups(backups), std::vector<fs::path>{archive(1, 1)});
    for (const auto& folder : incomplete) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }

    auto removed = remove_old_backups(backups, std::chrono::system_clock::now());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, incomplete);
    for (const auto& folder : incomplete) {
        EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_TRUE(log.contains("[INFO] Usunięto niedokończone archiwum importu " +
                                 folder.string() + " (bez kopii bazy zud.db)"))
            << folder;
    }
    for (int month = 2; month <= 11; ++month) {
        EXPECT_EQ(test::read_file(archive(month, 1) / "zud.db"), "baza") << month;
    }
    EXPECT_EQ(test::read_file(archive(12, 11) / "notatka.txt"), "moje");
    EXPECT_TRUE(log.contains("[WARN] Archiwum importu " + archive(12, 11).string() +
                             " zawiera inne pliki; pozostawiono je"));
    // A folder changed after the start began may be an import of this run: it stays.
    fs::create_directories(archive(12, 20));
    EXPECT_EQ(remove_old_backups(backups, std::chrono::system_clock::now() - hours(1)),
              std::vector<fs::path>{});
    EXPECT_TRUE(fs::is_directory(archive(12, 20)));
}

// The archive from before an import that succeeded, then ten imports that failed after
// their archive step: beyond the ten kept the archives of failed imports go first, the
// oldest of them first, so the way back stays; then, without failed ones left beyond the
// ten, the oldest goes as before.
TEST(StartupCleanup, TheArchivesOfFailedImportsGoFirst) {
    fake::TempAppPaths paths;
    const fs::path backups = *paths.documents / "Velmorandi" / "Backups";
    auto archive = [&](int day) {
        char name[64];
        std::snprintf(name, sizeof name, "Import_2025-06-%02d_08-00-00_000000001", day);
        return backups / name;
    };
    auto put = [&](int day, bool failed) {
        test::write_file(archive(day) / "zud.db", "baza " + std::to_string(day));
        test::write_file(archive(day) / "pracownicy.csv", "id\n");
        if (failed) {
            test::write_file(archive(day) / db::transfer::kFailedImportMark, "nie powiódł się\n");
        }
    };
    put(1, false);
    for (int day = 2; day <= 11; ++day) {
        put(day, true);
    }
    fake::LogCapture log;
    EXPECT_EQ(remove_old_backups(backups), std::vector<fs::path>{archive(2)});
    EXPECT_FALSE(fs::exists(archive(2)));
    EXPECT_TRUE(log.contains("[INFO] Usunięto archiwum nieudanego importu " + archive(2).string() +
                             " (zachowywanych jest 10 najnowszych archiwów, najpierw usuwane są "
                             "archiwa nieudanych importów)"));
    EXPECT_EQ(test::read_file(archive(1) / "zud.db"), "baza 1");

    // Two more: one that succeeded, one that failed; two failed ones go.
    put(12, false);
    put(13, true);
    EXPECT_EQ(remove_old_backups(backups), (std::vector<fs::path>{archive(3), archive(4)}));
    EXPECT_EQ(test::read_file(archive(1) / "zud.db"), "baza 1");

    // Only archives of successful imports beyond the ten: the oldest goes.
    for (int day = 5; day <= 13; ++day) {
        fs::remove(archive(day) / db::transfer::kFailedImportMark);
    }
    put(14, false);
    EXPECT_EQ(remove_old_backups(backups), std::vector<fs::path>{archive(1)});
    EXPECT_TRUE(log.contains("[INFO] Usunięto stare archiwum importu " + archive(1).string() +
                             " (zachowywanych jest 10 najnowszych)"));
}

}  // namespace
}  // namespace zud::app
