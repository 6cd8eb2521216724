#include "main/startup/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "main/settings/settings.h"
#include "main/startup/startup_cleanup.h"
#include "platform/fake/fakes.h"
#include "platform/log.h"
#include "support/as_other_user.h"
#include "support/command.h"
#include "support/files.h"

namespace zud::app {
namespace {

TEST(StartupFolders, FailuresEndWithTheirMessagesAndExitCodeOne) {
    fake::TempAppPaths no_documents;
    no_documents.documents.reset();
    auto missing = prepare_folders_and_log(no_documents);
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->caption, "Błąd uruchomienia");
    EXPECT_EQ(missing.failure->text,
              "Nie udało się odnaleźć folderu Dokumenty użytkownika.\n\nAplikacja zostanie "
              "zamknięta.");
    EXPECT_EQ(missing.failure->exit_code, 1);

    fake::TempAppPaths blocked;
    std::ofstream(*blocked.documents / "Velmorandi") << "a file where the folder belongs";
    auto not_created = prepare_folders_and_log(blocked);
    ASSERT_TRUE(not_created.failure);
    EXPECT_EQ(not_created.failure->exit_code, 1);
    const std::string prefix = "Nie udało się utworzyć katalogu aplikacji:\n" +
                               (*blocked.documents / "Velmorandi").string() + "\n\n";
    EXPECT_EQ(not_created.failure->text.rfind(prefix, 0), 0u) << not_created.failure->text;

    fake::TempAppPaths log_blocked;
    fs::create_directories(*log_blocked.documents / "Velmorandi" / "zud.log");
    auto no_log = prepare_folders_and_log(log_blocked);
    ASSERT_TRUE(no_log.failure);
    EXPECT_EQ(no_log.failure->text.rfind("Nie udało się utworzyć pliku dziennika:\n", 0), 0u);
}

// A data folder that is there but another user's (made with administrator rights), or a
// Documents folder where it cannot be made: told by the owner, with what to do.
TEST(StartupFolders, AFolderOfAnotherUserIsToldByItsOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    test::TempDirForNobody temporary;
    if (!temporary.reason().empty()) {
        GTEST_SKIP() << temporary.reason();
    }
    for (bool app_folder_there : {true, false}) {
        SCOPED_TRACE(app_folder_there ? "data folder there" : "no data folder");
        fake::TempAppPaths paths;
        const fs::path app_dir = *paths.documents / "Velmorandi";
        ::chmod(paths.root.c_str(), 0755);
        ::chmod(paths.documents->c_str(), 0755);
        if (app_folder_there) {
            fs::create_directories(app_dir);
            ::chmod(app_dir.c_str(), 0700);
        }
        const std::string told = test::run_as_nobody([&] {
            auto prepared = prepare_folders_and_log(paths);
            return prepared.failure ? prepared.failure->text : std::string("no failure");
        });
        const fs::path refused = app_folder_there ? app_dir : *paths.documents;
        EXPECT_EQ(told,
                  std::string(app_folder_there ? "Nie można zapisywać w katalogu aplikacji:\n"
                                               : "Nie udało się utworzyć katalogu aplikacji:\n") +
                      app_dir.string() + "\n\n" +
                      (app_folder_there ? "Katalog" : "Folder " + paths.documents->string()) +
                      " należy do użytkownika root, a program działa jako użytkownik nobody i "
                      "nie ma prawa zapisu (uprawnienia " +
                      (app_folder_there ? "rwx------" : "rwxr-xr-x") +
                      "). Nadaj go użytkownikowi nobody (np. sudo chown -R nobody " +
                      refused.string() +
                      ") i uruchom program ponownie.\n\nAplikacja zostanie zamknięta.");
        EXPECT_EQ(fs::exists(app_dir), app_folder_there);
    }
}

// A Documents folder inside a folder the user may not enter: told by that folder, its
// owner and mode, with what to do, in place of the system's "Permission denied".
TEST(StartupFolders, AFolderTheUserMayNotReachIsToldByTheFolderClosedToHim) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can keep another user out of a folder";
    }
    test::TempDirForNobody temporary;
    if (!temporary.reason().empty()) {
        GTEST_SKIP() << temporary.reason();
    }
    fake::TempAppPaths paths;
    const fs::path app_dir = *paths.documents / "Velmorandi";
    ::chmod(paths.root.c_str(), 0700);
    const std::string told = test::run_as_nobody([&] {
        auto prepared = prepare_folders_and_log(paths);
        return prepared.failure ? prepared.failure->text : std::string("no failure");
    });
    EXPECT_EQ(told, "Nie udało się utworzyć katalogu aplikacji:\n" + app_dir.string() +
                        "\n\nFolder " + paths.documents->string() + " leży w folderze " +
                        paths.root.string() +
                        ", do którego program działający jako użytkownik nobody nie ma prawa "
                        "wejścia (folder należy do użytkownika root, uprawnienia rwx------). "
                        "Nadaj użytkownikowi nobody prawo wejścia do tego folderu (np. sudo "
                        "setfacl -m u:nobody:x " +
                        paths.root.string() +
                        ") i uruchom program ponownie.\n\nAplikacja zostanie zamknięta.");
    EXPECT_FALSE(fs::exists(app_dir));
}

TEST(StartupFolders, ExistingFolderIsAcceptedAndTheLogStartsEmpty) {
    fake::TempAppPaths paths;
    fs::path app_dir = *paths.documents / "Velmorandi";
    fs::create_directories(app_dir);
    std::ofstream(app_dir / "zud.log") << "lines of the previous run\n";

    auto prepared = prepare_folders_and_log(paths);
    ASSERT_FALSE(prepared.failure);
    EXPECT_EQ(prepared.folders->app_dir, app_dir);
    EXPECT_EQ(prepared.folders->log_file, app_dir / "zud.log");
    EXPECT_EQ(test::read_file(app_dir / "zud.log"), "");

    log::module("db")->info("DB: opened");
    log::module("")->debug("not written");
    // Each record reaches the file at once, without a flush by the caller.
    std::string written = test::read_file(app_dir / "zud.log");
    EXPECT_EQ(written.size(), std::string("00:00:00 [INFO] DB: opened\n").size()) << written;
    EXPECT_NE(written.find(" [INFO] DB: opened\n"), std::string::npos);
}

// Paths that share their Documents or their runtime folder with another start.
class SharedPaths : public fake::TempAppPaths {
public:
    std::optional<fs::path> runtime_dir() const override { return runtime; }
    std::optional<fs::path> runtime = root / "run";
};

const char* const kLockFile = "VelmorandiZudSingleInstanceMutex.lock";

// Either lock stops a second start: the one on the data folder also when the two starts
// have runtime folders of their own (another session of the same user); the running
// start's log is left as it is. The lock file lies in the runtime folder, and in the
// data folder only without one.
TEST(StartupSingleInstance, SecondStartSharingTheDataOrTheRuntimeFolderStops) {
    struct Case {
        const char* name;
        bool same_documents;
        bool same_runtime;
        bool runtime_folders;
        bool stopped;
    };
    const Case cases[] = {
        {"same data, other runtime folder", true, false, true, true},
        {"other data, same runtime folder", false, true, true, true},
        {"nothing shared", false, false, true, false},
        {"same data, no runtime folder", true, false, false, true},
        {"other data, no runtime folder", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPaths first;
        SharedPaths second;
        if (c.same_documents) {
            second.documents = first.documents;
        }
        if (c.same_runtime) {
            second.runtime = first.runtime;
        }
        if (!c.runtime_folders) {
            first.runtime.reset();
            second.runtime.reset();
        }
        auto running = prepare_folders_and_log(first);
        ASSERT_FALSE(running.failure);
        log::module("")->info("pierwsza instancja działa");
        const fs::path log_file = running.folders->log_file;
        const std::string logged = test::read_file(log_file);
        ASSERT_NE(logged, "");
        const fs::path app_dir = *first.documents / "Velmorandi";
        EXPECT_EQ(fs::exists(app_dir / kLockFile), !c.runtime_folders);
        EXPECT_EQ(fs::exists(first.root / "run" / kLockFile), c.runtime_folders);

        auto next = prepare_folders_and_log(second);
        if (!c.stopped) {
            EXPECT_FALSE(next.failure);
            continue;
        }
        ASSERT_TRUE(next.failure);
        EXPECT_EQ(next.failure->caption, already_running_failure().caption);
        EXPECT_EQ(next.failure->exit_code, 0);
        EXPECT_EQ(test::read_file(log_file), logged);
    }
}

// The lock file that earlier versions kept among the documents: removed when nobody
// holds it, a stop while a program of such a version still runs with it.
TEST(StartupSingleInstance, EarlierLockFileInTheDataFolderIsRemovedUnlessHeld) {
    SharedPaths paths;
    const fs::path app_dir = *paths.documents / "Velmorandi";
    fs::create_directories(app_dir);
    std::ofstream(app_dir / kLockFile) << "";
    {
        auto held_elsewhere = std::make_unique<SingleInstanceLock>(app_dir, kSingleInstanceName);
        ASSERT_EQ(held_elsewhere->state(), SingleInstanceLock::State::Acquired);
        // flock belongs to the open file: another descriptor in this process counts as
        // another program.
        auto stopped = prepare_folders_and_log(paths);
        ASSERT_TRUE(stopped.failure);
        EXPECT_EQ(stopped.failure->caption, already_running_failure().caption);
    }
    auto started = prepare_folders_and_log(paths);
    ASSERT_FALSE(started.failure);
    EXPECT_FALSE(fs::exists(app_dir / kLockFile));
}

// The locks end with the start that holds them.
TEST(StartupSingleInstance, NextStartRunsOnceTheFirstHasEnded) {
    SharedPaths first;
    SharedPaths second;
    second.documents = first.documents;
    {
        auto running = prepare_folders_and_log(first);
        ASSERT_FALSE(running.failure);
    }
    auto next = prepare_folders_and_log(second);
    EXPECT_FALSE(next.failure);
}

TEST(StartupMessages, SecondInstanceAndUiFailure) {
    auto second = already_running_failure();
    EXPECT_EQ(second.caption, "Aplikacja już uruchomiona");
    EXPECT_EQ(second.text,
              "Rejestrator Czasu Pracy jest już uruchomiony.\n\nNie można otworzyć drugiej "
              "instancji jednocześnie — sprawdź pasek zadań.");
    EXPECT_EQ(second.exit_code, 0);
    auto ui = ui_init_failure("brak pliku QML");
    EXPECT_EQ(ui.caption, "Błąd uruchomienia");
    EXPECT_EQ(ui.text,
              "Nie udało się zainicjalizować interfejsu użytkownika:\nbrak pliku QML\n\nAplikacja "
              "zostanie zamknięta.");
    EXPECT_EQ(ui.exit_code, 1);
}

// The start-up durations count from the program's own start. A shell that spends
// 3 s before it execs the program (run.sh building first; an update's restart is
// the same exec) keeps its process, and that time is not the program's: counted, the
// duration would be 3 s at least (the program's own start may take a second or two on
// a loaded machine).
TEST(StartupClock, CountsFromTheProgramNotFromTheProcessThatExecedIt) {
    const std::string out = test::command_output(std::string("/bin/sh -c 'sleep 3; exec \"") +
                                                 ZUD_START_CLOCK_PROBE + "\"'");
    ASSERT_FALSE(out.empty());
    const long long ms = std::stoll(out);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 3000) << "the shell's time was counted";
}

// Every start-up box is an error box, the "already running" one too; the exit code
// is the failure's.
TEST(StartupMessages, EveryFailureIsShownAsAnErrorBox) {
    const StartupFailure failures[] = {already_running_failure(), ui_init_failure("x"),
                                       no_display_failure("y")};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.caption);
        fake::RecordingMessageBox boxes;
        EXPECT_EQ(show_startup_failure(boxes, failure), failure.exit_code);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].error);
        EXPECT_EQ(boxes.shown[0].caption, failure.caption);
        EXPECT_EQ(boxes.shown[0].text, failure.text);
    }
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

TEST(StartupBackup, ModeDecidesWhetherAndWhyABackupIsQueued) {
    struct Case {
        int mode;
        std::string last;
        std::optional<std::string> reason;
    };
    const std::string today = iso_date(2026, 3, 7);
    ASSERT_EQ(today, "2026-03-07");
    const Case cases[] = {
        {1, "", "automatyczna, przy uruchomieniu"},
        {1, today, "automatyczna, przy uruchomieniu"},
        {2, "", "automatyczna, pierwsze uruchomienie dzisiaj"},
        {2, "2026-03-06", "automatyczna, pierwsze uruchomienie dzisiaj"},
        {2, today, std::nullopt},
        {0, "", std::nullopt},
        {3, "", std::nullopt},
        {-1, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(auto_backup_reason(c.mode, c.last, today), c.reason) << c.mode << " " << c.last;
    }
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

struct BackupQueueCase {
    int mode;
    std::string last_date;
    bool send_succeeds;
    bool written;  // the database thread wrote the backup
    std::vector<std::string> sent;
    std::string stored_date;  // last_auto_backup_date afterwards
    bool file_written;
};

TEST(StartupBackup, QueuesAndStoresTheDayOnceTheBackupIsWritten) {
    const BackupQueueCase cases[] = {
        {1, "", true, true, {"automatyczna, przy uruchomieniu"}, "", false},
        {2,
         "2026-03-06",
         true,
         true,
         {"automatyczna, pierwsze uruchomienie dzisiaj"},
         "2026-03-07",
         true},
        // A backup that failed (a full disk) or was cut short by a kill is not
        // remembered: a later start that day takes it.
        {2,
         "2026-03-06",
         true,
         false,
         {"automatyczna, pierwsze uruchomienie dzisiaj"},
         "2026-03-06",
         false},
        {2, "2026-03-07", true, true, {}, "2026-03-07", false},
        // A refused request is not remembered: the next start tries again.
        {2, "", false, true, {"automatyczna, pierwsze uruchomienie dzisiaj"}, "", false},
        {0, "", true, true, {}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.last_date + (c.written ? "" : " failed"));
        fake::TempAppPaths paths;
        fs::create_directories(*paths.app_dir());
        Settings initial = default_settings([] { return std::optional<std::string>("pl"); });
        initial.auto_backup_mode = c.mode;
        initial.last_auto_backup_date = c.last_date;
        ASSERT_EQ(save_settings(paths, initial).error(), "");
        const std::string before = test::read_file(*paths.app_dir() / "settings.json");

        fake::FakeClock clock;
        clock.set_utc(2026, 3, 6, 23, 30);  // already 7 March in local time
        clock.offset = std::chrono::hours(1);
        std::vector<std::string> sent;
        auto queued =
            queue_auto_backup(clock, load_settings(paths), [&](const std::string& reason) {
                sent.push_back(reason);
                return c.send_succeeds;
            });
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(queued.has_value(), !c.sent.empty() && c.send_succeeds);
        // Nothing is stored before the backup has been written.
        EXPECT_EQ(test::read_file(*paths.app_dir() / "settings.json"), before);
        if (queued && c.written) {
            auto_backup_written(paths, *queued, std::nullopt);
        }
        EXPECT_EQ(load_settings(paths).last_auto_backup_date, c.stored_date);
        EXPECT_EQ(test::read_file(*paths.app_dir() / "settings.json") != before, c.file_written);
    }
}

// The start's clean-up runs before its backup exists; once the backup is written, the
// newest 30 remain, the new one among them.
TEST(StartupBackup, AStartWithABackupAtEveryStartLeavesThirtyBackups) {
    fake::TempAppPaths paths;
    const fs::path backups = *paths.app_dir() / "Backups";
    fs::create_directories(backups);
    Settings initial = default_settings([] { return std::optional<std::string>("pl"); });
    initial.auto_backup_mode = 1;
    ASSERT_EQ(save_settings(paths, initial).error(), "");
    auto name = [](int day) {
        char text[40];
        std::snprintf(text, sizeof text, "ZUD_2026-02-%02d-08-00-00.db", day);
        return std::string(text);
    };
    for (int day = 1; day <= 28; ++day) {
        test::write_file(backups / name(day), "kopia");
    }
    test::write_file(backups / "ZUD_2026-03-01-08-00-00.db", "kopia");
    test::write_file(backups / "ZUD_2026-03-02-08-00-00.db", "kopia");
    EXPECT_TRUE(remove_old_backups(backups).empty());  // the start's clean-up

    fake::FakeClock clock;
    clock.set_utc(2026, 3, 7, 8, 0);
    const fs::path made = backups / "ZUD_2026-03-07-08-00-00.db";
    auto queued = queue_auto_backup(clock, load_settings(paths), [&](const std::string&) {
        test::write_file(made, "kopia");
        return true;
    });
    ASSERT_TRUE(queued);
    auto_backup_written(paths, *queued, backups);
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(backups)) {
        left += entry.path().filename().string().starts_with("ZUD_");
    }
    EXPECT_EQ(left, 30u);
    EXPECT_TRUE(fs::exists(made));
    EXPECT_FALSE(fs::exists(backups / name(1)));
    EXPECT_TRUE(fs::exists(backups / name(2)));
}

}  // namespace
}  // namespace zud::app
