#include "platform/app_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace zud {

fs::path AppPaths::install_root() const {
    fs::path folder = executable_path().parent_path();
    if (folder.has_relative_path() && folder.has_parent_path() && folder.parent_path() != folder) {
        return folder.parent_path();
    }
    return folder;
}

namespace {

std::optional<fs::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return std::nullopt;
    }
    return fs::path(home);
}

fs::path config_home(const fs::path& home) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return fs::path(xdg);
    }
    return home / ".config";
}

// XDG user folder: the environment variable, else user-dirs.dirs, else $HOME/<fallback>.
std::optional<fs::path> user_dir(const char* key, const char* fallback) {
    const char* env = std::getenv(key);
    if (env != nullptr && *env == '/') {
        return fs::path(env);
    }
    auto home = home_dir();
    if (!home) {
        return std::nullopt;
    }
    std::ifstream in(config_home(*home) / "user-dirs.dirs");
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        if (auto found = parse_user_dirs(text.str(), key, *home)) {
            return found;
        }
    }
    return *home / fallback;
}

}  // namespace

std::optional<fs::path> parse_user_dirs(const std::string& text, const std::string& key,
                                        const fs::path& home) {
    std::istringstream lines(text);
    std::string line;
    std::optional<fs::path> result;
    while (std::getline(lines, line)) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        line = line.substr(start);
        if (line.rfind(key + "=", 0) != 0) {
            continue;
        }
        std::string value = line.substr(key.size() + 1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            continue;
        }
        value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') {
                rest.erase(0, 1);
            }
            result = rest.empty() ? home : home / rest;
        } else if (!value.empty() && value.front() == '/') {
            result = fs::path(value);
        }
    }
    return result;
}

std::optional<fs::path> LinuxAppPaths::documents_dir() const {
    return user_dir("XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<fs::path> LinuxAppPaths::desktop_dir() const {
    return user_dir("XDG_DESKTOP_DIR", "Desktop");
}

fs::path LinuxAppPaths::executable_path() const {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

std::optional<fs::path> LinuxAppPaths::runtime_dir() const {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (xdg != nullptr && *xdg == '/' && fs::is_directory(xdg, ec)) {
        return fs::path(xdg);
    }
    return std::nullopt;
}

fs::path LinuxAppPaths::current_dir() const {
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    return ec ? fs::path(".") : cwd;
}

}  // namespace zud
