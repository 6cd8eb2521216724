// The first steps of start-up, before any window exists: the single-instance
// lock, the application folder and the log.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/app_paths.h"
#include "platform/clock.h"

namespace zud::app {

inline constexpr const char* kVersion = "4.1.20";
inline constexpr const char* kSingleInstanceName = "VelmorandiZudSingleInstanceMutex";

// A failure that ends start-up: shown in a message box, then the process exits.
struct StartupFailure {
    std::string caption;
    std::string text;
    int exit_code = 1;
};

StartupFailure already_running_failure();
StartupFailure ui_init_failure(const std::string& error);

struct AppFolders {
    fs::path documents;
    fs::path app_dir;   // Documents/Velmorandi
    fs::path log_file;  // Documents/Velmorandi/zud.log
};

// Finds Documents, creates Velmorandi in it and installs the log (zud.log emptied).
// On failure nothing is logged (there is no log yet); the caller shows the box.
struct FoldersResult {
    std::optional<AppFolders> folders;
    std::optional<StartupFailure> failure;
};
FoldersResult prepare_folders_and_log(const AppPaths& paths);

// The automatic backup at start, by auto_backup_mode: 1 at every start, 2 on the first
// start of a local calendar day (`today` as YYYY-MM-DD, compared with the date stored
// in last_auto_backup_date), anything else never. The reason text of the request.
std::optional<std::string> auto_backup_reason(int auto_backup_mode,
                                              const std::string& last_auto_backup_date,
                                              const std::string& today);

// Start-up's automatic backup: reads the settings, and when auto_backup_reason gives a
// reason, hands it to `send` (false: the request could not be queued). Once a day mode
// stores today in last_auto_backup_date as soon as the request is queued.
void queue_auto_backup(const AppPaths& paths, const Clock& clock,
                       const std::function<bool(const std::string& reason)>& send);

// YYYY-MM-DD, zero-padded.
std::string iso_date(int year, unsigned month, unsigned day);

}  // namespace zud::app
