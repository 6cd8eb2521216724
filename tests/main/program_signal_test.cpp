// The program ended by SIGTERM while it writes a file ends as closing its window does:
// the write under way is finished before the process ends, and no temporary file stays.
// A second end signal, of any kind, ends it at once, and the write's temporary file goes too.
// A library preloaded into the program (write_hold.c) holds the write at the sync of
// its temporary file until the test has sent the signal, then lets it go on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/schema.h"
#include "main/settings/settings.h"
#include "platform/fake/fakes.h"
#include "support/files.h"
#include "support/found_database.h"
#include "support/program_child.h"

namespace zud {
namespace {

// How long the start may take to reach the held write: generous, beside a full test run.
constexpr std::chrono::seconds kStartDeadline{120};

// Every file under `folder` that a durable write has while it is under way.
std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".ZUD_")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// Lets the held write go on: a byte on the FIFO, when the program still reads it.
void release(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
        ::close(fd);
    }
}

TEST(ProgramEndBySignal, AWriteUnderWayWhenSigtermComesIsFinishedAndNoTemporaryFileStays) {
    struct HeldWrite {
        const char* what;
        const char* prefix;         // the start of the held temporary file's name
        int auto_backup_mode;       // 2: the day of the start's backup is stored after it
        bool employee;              // an employee in zud.db (the window stores its filters then)
        bool window_beyond_screen;  // a stored window size no screen holds: the end stores
                                    // the size the window has
    };
    // Without an employee the day of the backup is the start's only settings write.
    const HeldWrite cases[] = {
        {"the day of the backup into settings.json, on the UI thread", ".ZUD_settings.json.", 2,
         false, false},
        {"the start's backup, on the database thread", ".ZUD_ZUD_", 1, true, true},
    };
    for (const HeldWrite& held : cases) {
        SCOPED_TRACE(held.what);
        fake::TempAppPaths paths;
        const fs::path app_dir = *paths.documents / "Velmorandi";
        fs::create_directories(app_dir);
        if (held.employee) {
            test::put_one_employee_database(db::database_path(app_dir));
        }
        app::Settings settings = app::default_settings();
        settings.auto_backup_mode = held.auto_backup_mode;
        settings.last_auto_backup_date = "2000-01-01";
        if (held.window_beyond_screen) {
            settings.window_width = 50000;
            settings.window_height = 40000;
        }
        ASSERT_TRUE(app::save_settings(paths, settings));
        const fs::path mark = paths.root / "held";
        const fs::path fifo = paths.root / "release";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);

        // Under AddressSanitizer the preloaded hold comes before the sanitizer's runtime,
        // which it then must not refuse.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string sanitizer_options =
            std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
        test::ProgramChild child(ZUD_PROGRAM, paths,
                                 {{"LD_PRELOAD", ZUD_WRITE_HOLD},
                                  {"ASAN_OPTIONS", sanitizer_options},
                                  {"ZUD_TEST_HOLD_PREFIX", held.prefix},
                                  {"ZUD_TEST_HOLD_MARK", mark.string()},
                                  {"ZUD_TEST_HOLD_FIFO", fifo.string()}});
        ASSERT_TRUE(child.wait_for([&] { return fs::exists(mark); }, kStartDeadline))
            << test::read_file(app_dir / "zud.log") << child.error_output();
        const std::vector<std::string> held_files = temporary_files(app_dir);
        ASSERT_FALSE(held_files.empty()) << "the held write's temporary file";
        const std::string held_bytes = test::read_file(held_files.front());
        child.send_end();
        release(fifo);
        EXPECT_EQ(child.wait_for_end(), SIGTERM) << child.error_output();

        const std::string log = test::read_file(app_dir / "zud.log");
        EXPECT_NE(log.find("Program otrzymał sygnał SIGTERM"), std::string::npos) << log;
        EXPECT_EQ(temporary_files(app_dir), std::vector<std::string>{});
        const std::string stored = test::read_file(app_dir / app::kSettingsFileName);
        EXPECT_TRUE(nlohmann::json::accept(stored)) << stored;
        const app::Settings after = app::load_settings(paths);
        const std::string day = after.last_auto_backup_date;
        if (held.window_beyond_screen) {
            EXPECT_LT(after.window_width, 50000u) << "the window's size is stored as at a close";
            EXPECT_LT(after.window_height, 40000u);
            EXPECT_GT(after.window_width, 0u);
        }
        if (held.auto_backup_mode == 2) {
            // The held write is finished; the end stores the window's size after it.
            auto without_window = [](const std::string& text) {
                nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
                for (const char* key : {"window_maximized", "window_width", "window_height"}) {
                    json.erase(key);
                }
                return json;
            };
            EXPECT_EQ(without_window(stored), without_window(held_bytes))
                << "the held write is finished";
            EXPECT_NE(day, "2000-01-01");
        } else {
            EXPECT_EQ(day, "2000-01-01");
        }
        std::vector<fs::path> backups;
        for (const auto& entry : fs::directory_iterator(app_dir / "Backups")) {
            backups.push_back(entry.path());
        }
        ASSERT_EQ(backups.size(), 1u);
        SQLite::Database backup(backups[0].string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(backup.execAndGet("PRAGMA integrity_check").getString(), "ok");
        EXPECT_EQ(backup.execAndGet("SELECT COUNT(*) FROM workers").getInt(),
                  held.employee ? 1 : 0);
    }
}

// A second end signal while the first one's end waits for the database thread, held in
// its backup's write, of the same kind as the first or of another (SIGTERM, then SIGINT):
// the process ends at once, by the second signal, without the database thread's wait, and
// the backup's temporary file goes with it; the backups folder holds no file made of half
// a copy.
TEST(ProgramEndBySignal, ASecondEndSignalOfAnyKindEndsAtOnceAndRemovesTheTemporaryFiles) {
    struct Pair {
        int first;
        const char* first_name;
        int second;
    };
    const Pair pairs[] = {
        {SIGTERM, "SIGTERM", SIGTERM},
        {SIGTERM, "SIGTERM", SIGINT},
        {SIGINT, "SIGINT", SIGHUP},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.first_name) + ", then signal " + std::to_string(pair.second));
        fake::TempAppPaths paths;
        const fs::path app_dir = *paths.documents / "Velmorandi";
        fs::create_directories(app_dir);
        test::put_one_employee_database(db::database_path(app_dir));
        app::Settings settings = app::default_settings();
        settings.auto_backup_mode = 1;
        settings.last_auto_backup_date = "2000-01-01";
        ASSERT_TRUE(app::save_settings(paths, settings));
        const fs::path mark = paths.root / "held";
        const fs::path fifo = paths.root / "release";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string sanitizer_options =
            std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
        test::ProgramChild child(ZUD_PROGRAM, paths,
                                 {{"LD_PRELOAD", ZUD_WRITE_HOLD},
                                  {"ASAN_OPTIONS", sanitizer_options},
                                  {"ZUD_TEST_HOLD_PREFIX", ".ZUD_ZUD_"},
                                  {"ZUD_TEST_HOLD_MARK", mark.string()},
                                  {"ZUD_TEST_HOLD_FIFO", fifo.string()}});
        ASSERT_TRUE(child.wait_for([&] { return fs::exists(mark); }, kStartDeadline))
            << test::read_file(app_dir / "zud.log") << child.error_output();
        ASSERT_FALSE(temporary_files(app_dir).empty()) << "the held backup's temporary file";

        child.send_end(pair.first);
        // The first one noted and its end begun: the window's loop has ended.
        const std::string noted = std::string("Program otrzymał sygnał ") + pair.first_name;
        ASSERT_TRUE(child.wait_for(
            [&] { return test::read_file(app_dir / "zud.log").find(noted) != std::string::npos; },
            kStartDeadline))
            << test::read_file(app_dir / "zud.log") << child.error_output();
        child.send_end(pair.second);
        EXPECT_EQ(child.wait_for_end(), pair.second) << child.error_output();
        release(fifo);

        const std::string log = test::read_file(app_dir / "zud.log");
        EXPECT_EQ(log.find("Wątek bazy danych nie zakończył"), std::string::npos)
            << "ended without the database thread's wait: " << log;
        EXPECT_EQ(temporary_files(app_dir), std::vector<std::string>{});
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(app_dir / "Backups", none)) {
            ADD_FAILURE() << "no backup was finished: " << entry.path();
        }
    }
}

}  // namespace
}  // namespace zud
