// Small operating-system services: locale, single instance, opening files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zud {

namespace fs = std::filesystem;

// The user's locale as a tag such as "pl-PL" (from LC_ALL, LC_MESSAGES or LANG;
// "C" and "POSIX" count as none).
std::optional<std::string> user_locale_tag();
// The same rule applied to one environment value; exposed for tests.
std::optional<std::string> locale_tag_from(std::string_view value);

// A process-wide lock named like the program's single-instance mutex: an flock
// on the file <name>.lock in the given folder, or on the folder itself (no file is
// made). The lock lives as long as the object.
class SingleInstanceLock {
public:
    enum class State { Acquired, AlreadyRunning, Unavailable };
    SingleInstanceLock(const fs::path& folder, std::string_view name);
    explicit SingleInstanceLock(const fs::path& folder);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    State state() const { return state_; }

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
};

// Opens a file or an http(s)/mailto address with the desktop's default
// application (xdg-open started directly with an argument vector, never through
// a shell). Fails with an error text when the opener could not start; the caller does
// not wait for the viewer.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    virtual Status open(const std::string& path_or_url) = 0;
};

class XdgShellOpener : public ShellOpener {
public:
    Status open(const std::string& path_or_url) override;
};

}  // namespace zud
