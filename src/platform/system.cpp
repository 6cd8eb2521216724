/*
 * Reads the user's locale from the environment, holds a single-instance lock through an open
 * descriptor, and starts xdg-open without waiting for it. Both lock constructors differ only in
 * what they open and share one routine that turns the flock result into a state.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/errno_text.h"

extern char** environ;

namespace zud {

std::optional<std::string> locale_tag_from(std::string_view value) {
    // "pl_PL.UTF-8@euro" -> "pl-PL"
    auto end = value.find_first_of(".@");
    // Without a "." or "@" the end is npos and the whole value is taken. "C.UTF-8" is cut to "C"
    // first, so it counts as no locale too.
    std::string tag(value.substr(0, end));
    if (tag.empty() || tag == "C" || tag == "POSIX") {
        return std::nullopt;
    }
    for (char& c : tag) {
        if (c == '_') {
            c = '-';
        }
    }
    return tag;
}

std::optional<std::string> user_locale_tag() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is not empty decides, even when it yields no tag: LC_ALL=C with
        // LANG=pl_PL gives none.
        if (value != nullptr && *value != '\0') {
            return locale_tag_from(value);
        }
    }
    return std::nullopt;
}

namespace {

SingleInstanceLock::State lock_descriptor(int fd) {
    if (fd < 0) {
        return SingleInstanceLock::State::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return SingleInstanceLock::State::Acquired;
    }
    // EWOULDBLOCK means another open description holds the lock; other errors say nothing about a
    // second instance.
    return errno == EWOULDBLOCK ? SingleInstanceLock::State::AlreadyRunning
                                : SingleInstanceLock::State::Unavailable;
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const fs::path& folder, std::string_view name) {
    auto path = folder / (std::string(name) + ".lock");
    // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep
    // the lock after this one closed it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    state_ = lock_descriptor(fd_);
}

SingleInstanceLock::SingleInstanceLock(const fs::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    state_ = lock_descriptor(fd_);
}

SingleInstanceLock::~SingleInstanceLock() {
    // Closing releases the lock. The descriptor is also kept, and closed here, when the lock was
    // not obtained.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Status XdgShellOpener::open(const std::string& path_or_url) {
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(path_or_url.c_str()),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so `rc` and not errno is turned into text.
    // Success means only that the process started; its exit status is not looked at.
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return fail(std::string("Nie można uruchomić xdg-open: ") + errno_text(rc));
    }
    // Without a desktop environment xdg-open runs the viewer itself and returns only
    // when the viewer is closed: the caller never waits for it; a thread reaps it.
    std::thread([pid] {
        // Without waitpid the ended child would remain as a zombie until this program exits.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace zud
