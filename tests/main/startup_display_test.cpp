// The program started as a child process without a usable display: the failure is
// logged in zud.log, told in Polish and the process ends with exit code 1, not with
// Qt's abort.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/fake/fakes.h"
#include "platform/system.h"
#include "support/files.h"
#include "support/program_child.h"

namespace zud {
namespace {

struct ChildRun {
    int exit_code = -1;  // -1: ended by a signal
    std::string error_output;
};

// Runs the program in `paths` with `extra` in its environment until it ends.
ChildRun run_program(const fake::TempAppPaths& paths,
                     const std::map<std::string, std::string>& extra) {
    test::ProgramChild child(ZUD_PROGRAM, paths, extra);
    ChildRun run;
    run.exit_code = child.wait_for_exit();
    run.error_output = child.error_output();
    return run;
}

TEST(StartupDisplay, NoDisplayIsLoggedAndEndsWithExitCodeOne) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"X11 without DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}}},
        {"X11 display that does not answer", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":97531"}}},
        {"platform plugin that does not exist", {{"QT_QPA_PLATFORM", "no-such-platform"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::TempAppPaths paths;
        ChildRun run = run_program(paths, c.env);
        EXPECT_EQ(run.exit_code, 1) << run.error_output;
        const std::string log = test::read_file(*paths.documents / "Velmorandi" / "zud.log");
        EXPECT_NE(log.find("[ERROR] Nie udało się połączyć z ekranem: "), std::string::npos) << log;
        EXPECT_NE(run.error_output.find("Błąd uruchomienia: Nie udało się połączyć z ekranem"),
                  std::string::npos)
            << run.error_output;
    }
}

// A second start without a display keeps the running start's log and exit code 0.
TEST(StartupDisplay, SecondStartWithoutDisplayLeavesTheRunningOneAlone) {
    fake::TempAppPaths paths;
    const fs::path app_dir = *paths.documents / "Velmorandi";
    fs::create_directories(app_dir);
    test::write_file(app_dir / "zud.log", "log of the running start\n");
    SingleInstanceLock running(app_dir, "VelmorandiZudSingleInstanceMutex");
    ASSERT_EQ(running.state(), SingleInstanceLock::State::Acquired);

    ChildRun run = run_program(paths, {{"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(test::read_file(app_dir / "zud.log"), "log of the running start\n");
    EXPECT_NE(run.error_output.find("Aplikacja już uruchomiona"), std::string::npos)
        << run.error_output;
}

}  // namespace
}  // namespace zud
