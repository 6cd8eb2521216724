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
#include <random>
#include <thread>
#include <vector>

extern char** environ;

namespace zud {

std::optional<std::string> locale_tag_from(std::string_view value) {
    // "pl_PL.UTF-8@euro" -> "pl-PL"
    auto end = value.find_first_of(".@");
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
        if (value != nullptr && *value != '\0') {
            return locale_tag_from(value);
        }
    }
    return std::nullopt;
}

SingleInstanceLock::SingleInstanceLock(const fs::path& folder, std::string_view name) {
    auto path = folder / (std::string(name) + ".lock");
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        state_ = State::Unavailable;
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Acquired;
    } else {
        state_ = errno == EWOULDBLOCK ? State::AlreadyRunning : State::Unavailable;
    }
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string XdgShellOpener::open(const std::string& path_or_url) {
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(path_or_url.c_str()),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::string("Nie można uruchomić xdg-open: ") + std::strerror(rc);
    }
    // Without a desktop environment xdg-open runs the viewer itself and returns only
    // when the viewer is closed: the caller never waits for it; a thread reaps it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

namespace {

std::string errno_text(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string write_file_atomically(const fs::path& target, std::string_view bytes) {
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::random_device seed;
    std::string temp_name = ".";
    temp_name.append(target.filename().string());
    temp_name.append(".").append(std::to_string(seed() % 1000000)).append(".tmp");
    fs::path temp = folder / temp_name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno_text("Nie można utworzyć pliku", temp);
    }
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
        std::string error = errno_text("Nie można zapisać pliku", temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    }
    if (::close(fd) != 0) {
        std::string error = errno_text("Nie można zapisać pliku", temp);
        ::unlink(temp.c_str());
        return error;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        std::string error = errno_text("Nie można zastąpić pliku", target);
        ::unlink(temp.c_str());
        return error;
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace zud
