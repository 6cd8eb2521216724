// Where the program finds the user's folders and its own.
#pragma once

#include <filesystem>
#include <optional>

namespace zud {

namespace fs = std::filesystem;

inline constexpr const char* kAppFolderName = "Velmorandi";

class AppPaths {
public:
    virtual ~AppPaths() = default;
    // The user's Documents folder (XDG_DOCUMENTS_DIR); nothing when it cannot be found.
    virtual std::optional<fs::path> documents_dir() const = 0;
    // The user's Desktop folder (XDG_DESKTOP_DIR); nothing when it cannot be found.
    virtual std::optional<fs::path> desktop_dir() const = 0;
    // Full path of the running program; empty when unknown.
    virtual fs::path executable_path() const = 0;
    // The user's runtime folder ($XDG_RUNTIME_DIR), for per-session files such as the
    // single-instance lock; nothing when it is unset or not a folder.
    virtual std::optional<fs::path> runtime_dir() const = 0;
    // The process's current directory, against which relative paths resolve.
    virtual fs::path current_dir() const = 0;

    // Documents/Velmorandi; nothing without a Documents folder.
    std::optional<fs::path> app_dir() const {
        auto docs = documents_dir();
        if (!docs) {
            return std::nullopt;
        }
        return *docs / kAppFolderName;
    }
    // The folder that contains the program's own folder: <prefix> of <prefix>/bin/program.
    // A path without a further parent is left as it is.
    fs::path install_root() const;
};

class LinuxAppPaths : public AppPaths {
public:
    std::optional<fs::path> documents_dir() const override;
    std::optional<fs::path> desktop_dir() const override;
    fs::path executable_path() const override;
    std::optional<fs::path> runtime_dir() const override;
    fs::path current_dir() const override;
};

// Parses one XDG user-dirs entry (XDG_DOCUMENTS_DIR, XDG_DESKTOP_DIR) out of the
// text of user-dirs.dirs, with $HOME expanded. Exposed for tests.
std::optional<fs::path> parse_user_dirs(const std::string& text, const std::string& key,
                                        const fs::path& home);

}  // namespace zud
