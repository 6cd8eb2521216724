// The end of the process: what the user did just before closing the window is stored.
// A child process (exit_child) runs the window with its database thread, adds events
// through the events screen's handler and closes the window at once, then ends as the
// program does; the events are in zud.db afterwards.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/fake/quiet_ui.h"
#include "db/schema.h"
#include "db/worker.h"
#include "main/startup/program_end.h"
#include "platform/fake/fakes.h"
#include "support/found_database.h"

extern char** environ;

namespace zud {
namespace {

// Runs exit_child on `documents` and gives its exit status (-1: it had to be killed
// after two minutes, or could not start).
int run_child(const fs::path& documents, int count) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("QT_QPA_PLATFORM=")) {
            env.push_back(text);
        }
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& text : env) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::string program = ZUD_EXIT_CHILD;
    std::string folder = documents.string();
    std::string events = std::to_string(count);
    char* argv[] = {program.data(), folder.data(), events.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramEnd, EventsAddedJustBeforeTheWindowClosesAreInTheDatabase) {
    fake::TempAppPaths paths;
    const fs::path app_dir = *paths.documents / "Velmorandi";
    fs::create_directories(app_dir);
    test::put_one_employee_database(db::database_path(app_dir));
    // Enough events that the database thread is still at them when the window closes.
    constexpr int kEvents = 50;
    ASSERT_EQ(run_child(*paths.documents, kEvents), 0);
    SQLite::Database db(db::database_path(app_dir).string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM events WHERE worker_id = 1 AND card_id = 1 "
                            "AND event_marker = 'Start' AND event_source = 'APP'")
                  .getInt(),
              kEvents);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// A command that does not finish in time: the end waits no longer than its limit and
// logs how many commands were left, the one being served included.
TEST(ProgramEnd, ADatabaseThreadThatDoesNotFinishInTimeIsLeftWithTheCountLogged) {
    fake::TempAppPaths paths;
    const fs::path app_dir = *paths.documents / "Velmorandi";
    fs::create_directories(app_dir);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> serving;
    auto served = serving.get_future();
    Sender<db::DbCommand> db =
        db::spawn_db_worker(db::database_path(app_dir), std::make_shared<fake::ImmediatePoster>(),
                            std::make_shared<fake::QuietDbSink>(),
                            [&serving, released](db::DbCommand& command, db::DbWorker&) {
                                if (!std::holds_alternative<db::ExportDb>(command)) {
                                    return false;
                                }
                                serving.set_value();
                                released.wait();
                                return true;
                            });
    ASSERT_TRUE(db.send(db::ExportDb{"/nie/ma/znaczenia.db"}));
    served.wait();
    for (const char* name : {"Anna", "Ola", "Ewa"}) {
        ASSERT_TRUE(db.send(db::AddWorker{name, "Nowak", "", ""}));
    }
    fake::LogCapture log;
    EXPECT_EQ(app::finish_database_thread(db, std::chrono::milliseconds(50)), 4u);
    EXPECT_TRUE(log.contains(
        "[ERROR] Wątek bazy danych nie zakończył poleceń w 50 ms przed zamknięciem programu; "
        "pozostało niewykonanych: 4"))
        << ::testing::PrintToString(log.lines());

    // Once free, the thread serves the rest and ends; the end then finds nothing left.
    release.set_value();
    ASSERT_TRUE(db::wait_for_db_thread(db, std::chrono::seconds(30)));
    EXPECT_EQ(app::finish_database_thread(db, std::chrono::milliseconds(50)), 0u);
    SQLite::Database file(db::database_path(app_dir).string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM workers").getInt(), 3);
}

}  // namespace
}  // namespace zud
