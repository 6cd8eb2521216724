// The program's QML is compiled into it: a start reads no QML disk cache and
// writes none, so a cache file left truncated (a full disk) under the user's
// cache folder cannot stop a later start. The program is started as a child
// process with its cache folder in a temporary home, offscreen, until Qt's render
// log reports the first frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fake/fakes.h"
#include "support/command.h"
#include "support/files.h"

extern char** environ;

namespace zud {
namespace {

struct Started {
    bool first_frame = false;
    int end_signal = 0;  // the signal that ended the child; 0 when it exited
    std::string error_output;
};

// Starts the program in `paths` with its XDG cache folder at `cache`, waits up to
// 60 s for its first rendered frame, then ends it with SIGTERM.
Started start_program(const fake::TempAppPaths& paths, const fs::path& cache) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
            name == "HOME" || name.starts_with("XDG_") || name.starts_with("QML_") ||
            name == "QT_LOGGING_RULES" || name == "QT_MESSAGE_PATTERN")
            continue;
        env.push_back(text);
    }
    env.push_back("HOME=" + paths.root.string());
    env.push_back("XDG_CONFIG_HOME=" + (paths.root / "config").string());
    env.push_back("XDG_CACHE_HOME=" + cache.string());
    env.push_back("XDG_DOCUMENTS_DIR=" + paths.documents->string());
    env.push_back("XDG_DESKTOP_DIR=" + paths.desktop->string());
    env.push_back("XDG_RUNTIME_DIR=" + paths.runtime_dir()->string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QT_LOGGING_RULES=qt.scenegraph.time.renderloop.debug=true");
    std::vector<char*> envp;
    for (auto& text : env)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    Started started;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return started;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::string program = ZUD_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        return started;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!started.first_frame && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{pipe_fds[0], POLLIN, 0};
        if (poll(&fd, 1, 200) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;  // the child ended
        started.error_output.append(buffer, static_cast<std::size_t>(got));
        started.first_frame = started.error_output.find("Frame rendered") != std::string::npos;
    }
    kill(pid, SIGTERM);
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    started.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return started;
}

// Every file below `dir`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), dir).string());
    }
    return files;
}

TEST(QmlCache, AStartReadsAndWritesNoQmlDiskCache) {
    fake::TempAppPaths paths;
    const fs::path cache = paths.root / "cache";
    fs::create_directories(cache);

    // Where Qt keeps the disk cache of a QML file loaded from the program's
    // resources: <cache>/<application>/qmlcache/<sha1 of ":/ui/<file>">.qmlc. Each
    // of our files gets a cut-short cache file there: a header that claims a
    // unit far longer than the file.
    const fs::path qml_cache = cache / "velmorandi_quintarok" / "qmlcache";
    fs::create_directories(qml_cache);
    std::string truncated = "qv4cdata";
    truncated.append(56, '\x7f');
    std::vector<std::string> planted;
    const fs::path ui_dir = fs::path(ZUD_TEST_SOURCE_DIR) / "ui";
    for (const auto& entry : fs::recursive_directory_iterator(ui_dir)) {
        if (entry.path().extension() != ".qml")
            continue;
        const std::string resource = ":/ui/" + fs::relative(entry.path(), ui_dir).string();
        const QByteArray hash =
            QCryptographicHash::hash(QByteArray::fromStdString(resource), QCryptographicHash::Sha1)
                .toHex();
        const std::string name = hash.toStdString() + ".qmlc";
        test::write_file(qml_cache / name, truncated);
        planted.push_back(name);
    }
    ASSERT_GT(planted.size(), 50u);
    std::sort(planted.begin(), planted.end());

    Started run = start_program(paths, cache);
    EXPECT_TRUE(run.first_frame) << run.error_output;
    EXPECT_EQ(run.end_signal, SIGTERM) << run.error_output;
    // The time and update servers it was set to ask are on this machine.
    const fs::path log = *paths.documents / "Velmorandi" / "zud.log";
    EXPECT_EQ(test::command_output("python3 " ZUD_TEST_SOURCE_DIR
                                   "/tests/support/check_local_hosts.py '" +
                                   log.string() + "' --started"),
              "");

    // Nothing was compiled into the cache at run time: the folder holds exactly
    // the planted files, unchanged.
    std::vector<std::string> after = files_below(qml_cache);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, planted);
    for (const auto& name : planted)
        EXPECT_EQ(test::read_file(qml_cache / name), truncated) << name;
    EXPECT_EQ(files_below(cache).size(), planted.size());
}

}  // namespace
}  // namespace zud
