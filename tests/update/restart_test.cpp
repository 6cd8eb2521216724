#include "update/restart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"
#include "update/temp_dir.h"

namespace zud::update {
namespace {

TEST(ExecRestarter, QuietsThenReplacesTheProcessWithTheSameArguments) {
    testing::TempDir tmp;
    const auto out = tmp.path() / "out";
    const auto marker = tmp.path() / "quiet";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ExecRestarter restarter([&] { zud::test::write_file(marker, "stopped"); });
        auto status = restarter.restart(
            "/bin/sh", {"sh", "-c", "printf '%s|%s' \"$0\" \"$1\" > " + out.string(), "a b", "c"});
        (void)status;
        ::_exit(3);  // only a failed exec gets here
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
    EXPECT_EQ(zud::test::read_file(marker), "stopped");
    EXPECT_EQ(zud::test::read_file(out), "a b|c");
}

TEST(ExecRestarter, MissingProgramIsAnError) {
    int quiet = 0;
    ExecRestarter restarter([&] { ++quiet; });
    const auto status = restarter.restart("/nonexistent/velmorandi_quintarok", {"x"});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              "nie można uruchomić nowej wersji /nonexistent/velmorandi_quintarok: No such file "
              "or directory");
    EXPECT_EQ(quiet, 1);
}

TEST(RunningProgram, CapturesThisProcessesFile) {
    auto running = capture_running_program({"update_tests", "--flag"});
    ASSERT_TRUE(running.ok());
    EXPECT_EQ(running->program.filename(), "update_tests");
    EXPECT_TRUE(running->program.is_absolute());
    EXPECT_EQ(running->arguments, (std::vector<std::string>{"update_tests", "--flag"}));
}

}  // namespace
}  // namespace zud::update
