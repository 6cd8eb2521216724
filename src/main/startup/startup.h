// The first steps of start-up, before any window exists: the single-instance
// locks, the application folder and the log.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "main/settings/settings.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/system.h"

namespace zud::app {

inline constexpr const char* kSingleInstanceName = "VelmorandiZudSingleInstanceMutex";

// A failure that ends start-up: shown in a message box, then the process exits.
struct StartupFailure {
    std::string caption;
    std::string text;
    int exit_code = 1;
};

StartupFailure already_running_failure();
// Shows a start-up failure as an error box (every one of them, the "already running"
// one too) and gives the exit code the process ends with.
int show_startup_failure(MessageBox& boxes, const StartupFailure& failure);
StartupFailure ui_init_failure(const std::string& error);
// Qt could start no platform (no display): `error` is Qt's own message. Logged with
// log_no_display before the process ends.
StartupFailure no_display_failure(const std::string& error);
void log_no_display(const std::string& error);

// Milliseconds since this program started: since it was loaded, not since the process
// began (an exec from a script or an update's restart keeps the older process). Start-up
// log lines carry it: the log shows whole seconds only.
long long ms_since_process_start();

struct AppFolders {
    fs::path documents;
    fs::path app_dir;   // Documents/Velmorandi
    fs::path log_file;  // Documents/Velmorandi/zud.log
};

// The single-instance locks, held while the object lives: the lock file in the runtime
// folder ($XDG_RUNTIME_DIR; in the application folder only where there is none) and a
// lock on the application folder itself, which leaves no file there, so that two
// sessions with different runtime folders never run on the same zud.db.
struct InstanceLocks {
    std::unique_ptr<SingleInstanceLock> runtime;
    std::unique_ptr<SingleInstanceLock> app_folder;
};

// Takes the lock in the runtime folder, finds Documents, creates Velmorandi in it, takes
// the folder's lock (and the lock file there without a runtime folder), and only then
// installs the log (zud.log emptied): a second instance never empties the log of the
// one that runs. A lock that cannot be taken at all (no lock file) is ignored. The lock
// file that earlier versions kept in the application folder stops the start while a
// program holds it, and is removed otherwise. On failure nothing is logged (there is no log yet);
// the caller shows the box. `locks` holds what was taken.
struct FoldersResult {
    std::optional<AppFolders> folders;
    std::optional<StartupFailure> failure;
    InstanceLocks locks;
};
FoldersResult prepare_folders_and_log(const AppPaths& paths);

// The automatic backup at start, by auto_backup_mode: 1 at every start, 2 on the first
// start of a local calendar day (`today` as YYYY-MM-DD, compared with the date stored
// in last_auto_backup_date), anything else never. The reason text of the request.
std::optional<std::string> auto_backup_reason(int auto_backup_mode,
                                              const std::string& last_auto_backup_date,
                                              const std::string& today);

// The automatic backup start-up queued, until it has been written.
struct QueuedAutoBackup {
    std::string day;     // the local date it was queued on, YYYY-MM-DD
    bool daily = false;  // once a day: the day goes to last_auto_backup_date
};

// Start-up's automatic backup: when auto_backup_reason gives a reason for the settings
// start-up read, hands it to `send` (false: the request could not be queued). Returns
// what was queued. Nothing is stored yet: a backup that fails or is cut short leaves it
// to the next start.
std::optional<QueuedAutoBackup> queue_auto_backup(
    const Clock& clock, const Settings& at_start,
    const std::function<bool(const std::string& reason)>& send);

// The queued backup has been written: once a day mode stores its day in
// last_auto_backup_date; with `backups`, the backups there beyond those a start keeps are
// removed, the new one among them (the start's clean-up ran before it existed).
void auto_backup_written(const AppPaths& paths, const QueuedAutoBackup& queued,
                         const std::optional<fs::path>& backups);

// YYYY-MM-DD, zero-padded.
std::string iso_date(int year, unsigned month, unsigned day);

}  // namespace zud::app
