// The program itself started as a child process in a temporary home: its own HOME,
// XDG folders and runtime folder, offscreen unless the test names another platform,
// the NTP server on this machine where nothing answers and no update server, so a
// start reaches no other machine. Its standard error output goes to a file the test
// reads; the test ends the child by its PID.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fakes.h"
#include "support/files.h"

extern char** environ;

namespace zud::test {

class ProgramChild {
public:
    // Starts `program` with this process's environment less the display, folder, QML
    // cache, Qt logging, NTP and update server variables, plus `extra` (which may name
    // them again, e.g. another QT_QPA_PLATFORM).
    ProgramChild(const std::string& program, const fake::TempAppPaths& paths,
                 const std::map<std::string, std::string>& extra = {})
        : errors_(paths.root / "stderr.txt") {
        std::map<std::string, std::string> set = {
            {"HOME", paths.root.string()},
            {"XDG_CONFIG_HOME", (paths.root / "config").string()},
            {"XDG_DOCUMENTS_DIR", paths.documents->string()},
            {"XDG_DESKTOP_DIR", paths.desktop->string()},
            {"XDG_RUNTIME_DIR", paths.runtime_dir()->string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"ZUD_NTP_SERVER", "127.0.0.1:9"},
        };
        for (const auto& [name, value] : extra) {
            set[name] = value;
        }
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (!set.contains(name) && !left_out(name)) {
                env.push_back(text);
            }
        }
        for (const auto& [name, value] : set) {
            env.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& text : env) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        // A session's runtime folder is the user's alone, as Qt expects it.
        std::error_code ec;
        std::filesystem::permissions(*paths.runtime_dir(), std::filesystem::perms::owner_all, ec);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The end signals at their default action, as a desktop starts the program, whatever
        // the test runner was started with (a shell's background job ignores SIGINT).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            sigaddset(&defaults, signal_number);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::string name = program;
        char* argv[] = {name.data(), nullptr};
        const int rc = posix_spawn(&pid_, name.c_str(), &actions, &attributes, argv, envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = 0;
            ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        }
    }
    ~ProgramChild() {
        if (running()) {
            end();
        }
    }
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    bool started() const { return pid_ != 0; }

    // Whether the child has not ended yet.
    bool running() {
        if (pid_ == 0 || ended_) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            status_ = status;
        }
        return !ended_;
    }

    // Polls `done` until it holds, the child ends or `limit` passes; whether it held.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) {
                return true;
            }
            if (!running()) {
                return done();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    // Waits for the child to end by itself; its exit code, -1 when a signal ended it.
    int wait_for_exit() {
        if (pid_ == 0) {
            return -1;
        }
        reap();
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    // Sends SIGTERM to the child and waits for it; the signal that ended it, 0 when it
    // exited.
    int end() {
        send_end();
        return wait_for_end();
    }

    // Sends SIGTERM (or `signal_number`) to the child without waiting for it.
    void send_end(int signal_number = SIGTERM) {
        if (running()) {
            kill(pid_, signal_number);
        }
    }

    // Waits for the child to end, however long it takes; the signal that ended it, 0 when
    // it exited.
    int wait_for_end() {
        reap();
        return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    }

    // What the child wrote to its standard error output so far.
    std::string error_output() const { return read_file(errors_); }

private:
    static bool left_out(const std::string& name) {
        return name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "HOME" ||
               name.starts_with("XDG_") || name.starts_with("QML_") || name == "QT_LOGGING_RULES" ||
               name == "QT_MESSAGE_PATTERN" || name.starts_with("ZUD_UPDATE_");
    }
    void reap() {
        if (pid_ == 0 || ended_) {
            return;
        }
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        status_ = status;
    }

    std::filesystem::path errors_;
    pid_t pid_ = 0;
    bool ended_ = false;
    int status_ = 0;
};

}  // namespace zud::test
