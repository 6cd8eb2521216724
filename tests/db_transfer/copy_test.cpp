// The copy primitives: a copy under its final name only when complete, the
// online copy with its bounded wait for a locked file, and the live-file check.
#include <gtest/gtest.h>

#include "db/schema.h"
#include "db/transfer/file_copy.h"
#include "db_transfer/transfer_fixture.h"

namespace zud::db::transfer::testing {
namespace {

// Runs vacuum_into_file, online_copy and targets_live_database on real database files, with a
// second seeded database in the desktop folder as the source for the online copies into live. The
// sleep and after_step callbacks passed to online_copy replace real waiting and let a test act in
// the middle of a copy, so lock and abort cases need no second thread. Tests of a failed online
// copy dump live beforehand and expect the same dump afterwards.
class CopyTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        other_path = *paths.desktop / "inna.db";
        auto opened = open_database(other_path, clock);
        // A fatal failure here keeps the test body from running, so other is never dereferenced
        // while null.
        ASSERT_TRUE(opened.db);
        other = std::move(opened.db);
        seed(*other, 7, 300);
    }
    fs::path other_path;
    std::unique_ptr<SQLite::Database> other;
};

TEST_F(CopyTest, KeepModeNeverReplacesAnExistingFile) {
    const fs::path target = *paths.desktop / "kopia.db";
    write_file(target, "zajęte");
    auto copied = vacuum_into_file(*live, target, ExistingFile::Keep);
    EXPECT_EQ(copied.error(),
              "Nie można zapisać pliku " + target.string() + ": plik o tej nazwie już istnieje");
    EXPECT_EQ(read_file(target), "zajęte");
    // The exact listing also proves that no temporary file stays behind; inna.db is there because
    // SetUp created it.
    EXPECT_EQ(folder_entries(*paths.desktop), (std::vector<std::string>{"inna.db", "kopia.db"}));
}

TEST_F(CopyTest, CopyIntoAMissingFolderFailsBeforeWriting) {
    auto copied =
        vacuum_into_file(*live, *paths.desktop / "brak" / "kopia.db", ExistingFile::Replace);
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and leaves the text after the colon open.
    EXPECT_EQ(copied.error().rfind("Nie można utworzyć pliku tymczasowego w katalogu " +
                                       (*paths.desktop / "brak").string() + ": ",
                                   0),
              0u)
        << copied.error();
}

TEST_F(CopyTest, OnlineCopyWaitsForALockAndCompletesWhenItIsReleased) {
    ReadLock lock(live_path);
    int pauses = 0;
    CopyPacing pacing;
    pacing.pages_per_step = 5;
    pacing.sleep = [&](std::chrono::milliseconds d) {
        EXPECT_EQ(d, std::chrono::milliseconds(10));
        // The lock goes away inside the third pause, so the copy has to retry after it. The final
        // count of 3 also rules out further sleeps once the lock is gone.
        if (++pauses == 3) {
            lock.release();
        }
    };
    auto copied = online_copy(*other, *live, pacing, false);
    EXPECT_TRUE(copied) << copied.error();
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(database_dump(*live), database_dump(*other));
}

TEST_F(CopyTest, OnlineCopyGivesUpOnALockThatStaysAndLeavesTheDestination) {
    const std::string before = database_dump(*live);
    ReadLock lock(live_path);
    std::chrono::milliseconds slept{0};
    CopyPacing pacing;
    pacing.busy_budget = std::chrono::milliseconds(200);
    pacing.sleep = [&](std::chrono::milliseconds d) { slept += d; };
    auto copied = online_copy(*other, *live, pacing, false);
    EXPECT_FALSE(copied);
    EXPECT_NE(copied.error().find("zablokowany przez inny proces"), std::string::npos)
        << copied.error();
    // The fake sleep returns at once, so the budget is measured by summing the requested pauses:
    // they must add up to exactly 200 ms.
    EXPECT_EQ(slept, std::chrono::milliseconds(200));
    lock.release();
    EXPECT_EQ(database_dump(*live), before);
    EXPECT_EQ(integrity(live_path), "ok");
}

TEST_F(CopyTest, PauseAfterAStepIsNeverLongerThanTenMilliseconds) {
    std::vector<std::chrono::milliseconds> pauses;
    CopyPacing pacing;
    pacing.pause_after_step = std::chrono::milliseconds(250);
    pacing.pages_per_step = 2;
    pacing.sleep = [&](std::chrono::milliseconds d) { pauses.push_back(d); };
    int steps = 0;
    CopyHooks hooks;
    hooks.after_step = [&](int remaining, int total) {
        EXPECT_GT(total, 0);
        EXPECT_LT(remaining, total);
        ++steps;
        return true;
    };
    ASSERT_TRUE(online_copy(*other, *live, pacing, true, hooks));
    // With a single step, the per-step pause would hardly be tested.
    ASSERT_GT(steps, 1);
    // One pause per step, the last one included; each requested 250 ms is cut to 10 ms.
    EXPECT_EQ(pauses.size(), static_cast<std::size_t>(steps));
    for (auto p : pauses) {
        EXPECT_EQ(p, std::chrono::milliseconds(10));
    }
}

TEST_F(CopyTest, StoppedOnlineCopyRollsBackEverythingItWrote) {
    const std::string before = database_dump(*live);
    CopyPacing pacing;
    pacing.pages_per_step = 1;
    CopyHooks hooks;
    int steps = 0;
    // Returns true for steps 1 to 3 and false on the fourth, which stops the copy after some pages
    // have been processed.
    hooks.after_step = [&](int, int) { return ++steps < 4; };
    auto copied = online_copy(*other, *live, pacing, false, hooks);
    EXPECT_EQ(copied.error(), "kopiowanie przerwane");
    EXPECT_EQ(database_dump(*live), before);
    // The second comparison uses a reopened database, so the result does not rest on the old
    // connection alone.
    reopen();
    EXPECT_EQ(database_dump(*live), before);
    EXPECT_EQ(integrity(live_path), "ok");
}

TEST_F(CopyTest, LiveTargetCheckAcceptsOtherFiles) {
    fs::create_symlink(other_path, *paths.desktop / "link-do-innej.db");
    // Near misses: a link to another database, a name this test never creates, a longer name,
    // different letter case, and the same name in a subfolder.
    const std::vector<fs::path> others = {
        other_path,
        *paths.desktop / "link-do-innej.db",
        *paths.desktop / "nowy.db",
        app_dir / "zud.db.bak",
        app_dir / "ZUD.db",
        app_dir / "Backups" / "zud.db",
    };
    for (const auto& p : others) {
        EXPECT_FALSE(targets_live_database(p, live_path)) << p;
    }
}

}  // namespace
}  // namespace zud::db::transfer::testing
