// Runs a part of a test as another user: in a forked child whose user and group are
// set to `nobody` before the part runs (what root, whom file modes do not stop, needs to
// meet a file or a folder it may not write). The child gives back a text.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zud::test {

inline constexpr uid_t kNobody = 65534;

// What `part` gave back, run as the user nobody in a child process; "child ended: <status>"
// where the child did not end normally. Only root can run it (geteuid() == 0).
inline std::string run_as_nobody(const std::function<std::string()>& part) {
    int out[2];
    if (::pipe(out) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string text;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            text = "cannot become nobody";
        } else {
            text = part();
        }
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child ended: " + std::to_string(status);
    }
    return text;
}

// The first folder on the way to `path` (from the root down, `path` itself included) that
// the user nobody may not enter by its owner, group and mode; nothing when he reaches it.
inline std::optional<std::filesystem::path> closed_to_nobody(const std::filesystem::path& path) {
    std::filesystem::path folder;
    for (const auto& part : std::filesystem::absolute(path).lexically_normal()) {
        folder /= part;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) {
            return folder;
        }
        const mode_t search = info.st_uid == kNobody   ? S_IXUSR
                              : info.st_gid == kNobody ? S_IXGRP
                                                       : S_IXOTH;
        if ((info.st_mode & search) == 0) {
            return folder;
        }
    }
    return std::nullopt;
}

// While it lives, TMPDIR names a temporary folder the user nobody can reach: the one the
// tests were given where he reaches it, else /tmp or /var/tmp (a private TMPDIR lies in a
// folder only its owner enters); the fixtures a test makes there are his to reach. Where
// none is, `reason` says why the test cannot run.
class TempDirForNobody {
public:
    TempDirForNobody() {
        const char* given = std::getenv("TMPDIR");
        if (given != nullptr) {
            had_ = given;
        }
        const std::filesystem::path first = std::filesystem::temp_directory_path();
        const auto closed = closed_to_nobody(first);
        if (!closed) {
            return;
        }
        for (const char* other : {"/tmp", "/var/tmp"}) {
            if (!closed_to_nobody(other)) {
                ::setenv("TMPDIR", other, 1);
                changed_ = true;
                return;
            }
        }
        reason_ = "the temporary folder " + first.string() + " lies in " + closed->string() +
                  ", which the user nobody may not enter, and so do /tmp and /var/tmp";
    }
    ~TempDirForNobody() {
        if (!changed_) {
            return;
        }
        if (had_) {
            ::setenv("TMPDIR", had_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TempDirForNobody(const TempDirForNobody&) = delete;
    TempDirForNobody& operator=(const TempDirForNobody&) = delete;

    // Empty when the user nobody reaches the temporary folder.
    const std::string& reason() const { return reason_; }

private:
    std::optional<std::string> had_;
    bool changed_ = false;
    std::string reason_;
};

}  // namespace zud::test
