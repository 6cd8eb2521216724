// A process killed in the middle of an export, a backup or an import leaves
// the live database whole and no half-written file under a final name.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/schema.h"
#include "db_transfer/transfer_fixture.h"

extern char** environ;

namespace zud::db::transfer::testing {
namespace {

class KillTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        seed_more();
        before = database_dump(*live);
        live.reset();
    }

    void seed_more() {
        SQLite::Transaction tx(*live);
        SQLite::Statement e(*live,
                            "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                            "event_marker, event_source) VALUES (?1, 1, ?2, 'RFID', 'Start', "
                            "'APP')");
        for (int i = 0; i < 30000; ++i) {
            e.bind(1, static_cast<std::int64_t>(1 + i % 4));
            e.bind(2, "2025-" + std::to_string(100000 + i) + "Z");
            e.exec();
            e.reset();
        }
        tx.commit();
    }

    // Starts the child, waits until it reports the middle of its copy, kills it.
    void run_and_kill(const std::string& mode, const fs::path& other) {
        int to_child[2];
        int from_child[2];
        ASSERT_EQ(::pipe(to_child), 0);
        ASSERT_EQ(::pipe(from_child), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        std::string exe = ZUD_KILL_CHILD;
        std::string live_arg = live_path.string();
        std::string other_arg = other.string();
        char* argv[] = {exe.data(), const_cast<char*>(mode.c_str()), live_arg.data(),
                        other_arg.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);

        pollfd pfd{from_child[0], POLLIN, 0};
        int ready = ::poll(&pfd, 1, 120000);
        char report = 0;
        if (ready == 1 && ::read(from_child[0], &report, 1) != 1) {
            report = 0;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ASSERT_EQ(report, 'M') << "the child did not reach the middle of its copy";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    void expect_live_whole() {
        EXPECT_EQ(integrity(live_path), "ok");
        EXPECT_EQ(database_dump(live_path), before);
    }

    std::string before;
};

TEST_F(KillTest, KilledExportKeepsTheOldTargetAndTheLiveDatabase) {
    const fs::path target = *paths.desktop / "ZUD.db";
    write_file(target, "poprzedni eksport");
    run_and_kill("export", target);
    expect_live_whole();
    EXPECT_TRUE(read_file(target) == "poprzedni eksport");
}

TEST_F(KillTest, KilledBackupLeavesNoBackupFile) {
    run_and_kill("backup", app_dir);
    expect_live_whole();
    for (const auto& name : folder_entries(app_dir / "Backups")) {
        EXPECT_FALSE(name.starts_with("ZUD_")) << name;
    }
}

TEST_F(KillTest, KilledImportLeavesTheLiveDatabaseWithAllItsRows) {
    const fs::path source = *paths.desktop / "import.db";
    {
        auto opened = open_database(source, clock);
        seed(*opened.db, 9, 20000);
    }
    run_and_kill("import", source);
    // The copy was under way: its journal is still beside the live file.
    EXPECT_TRUE(fs::exists(app_dir / "zud.db-journal"));
    expect_live_whole();
    EXPECT_FALSE(fs::exists(app_dir / "zud.db-journal"));
}

}  // namespace
}  // namespace zud::db::transfer::testing
