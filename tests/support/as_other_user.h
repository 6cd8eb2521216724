// Runs a part of a test as another user: in a forked child whose user and group are
// set to `nobody` before the part runs (what root, whom file modes do not stop, needs to
// meet a file or a folder it may not write). The child gives back a text.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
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

}  // namespace zud::test
