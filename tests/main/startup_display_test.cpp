// The program started as a child process without a usable display: the failure is
// logged in zud.log, told in Polish and the process ends with exit code 1, not with
// Qt's abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/fakes.h"
#include "platform/system.h"
#include "support/files.h"

extern char** environ;

namespace zud {
namespace {

struct ChildRun {
    int exit_code = -1;  // -1: ended by a signal
    std::string error_output;
};

// Runs the program with this process's environment less the display and folder
// variables, plus `extra`; its standard error output goes to a file.
ChildRun run_program(const fake::TempAppPaths& paths,
                     const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
            name == "HOME" || name.starts_with("XDG_")) {
            continue;
        }
        env.push_back(text);
    }
    env.push_back("HOME=" + paths.root.string());
    env.push_back("XDG_CONFIG_HOME=" + (paths.root / "config").string());
    env.push_back("XDG_DOCUMENTS_DIR=" + paths.documents->string());
    env.push_back("XDG_DESKTOP_DIR=" + paths.desktop->string());
    env.push_back("XDG_RUNTIME_DIR=" + paths.runtime_dir()->string());
    for (const auto& [name, value] : extra) {
        env.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& text : env) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    const fs::path errors = paths.root / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = ZUD_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ChildRun run;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    run.error_output = test::read_file(errors);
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
