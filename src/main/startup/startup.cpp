/*
 * Prepares the ground for the program before its window opens and handles the automatic backup
 * around it. prepare_folders_and_log wins the instance locks, makes the application folder private
 * and installs the log; its result carries the locks together with either the folders or a
 * StartupFailure to show. The backup takes two calls: queue_auto_backup sends the request and
 * returns a QueuedAutoBackup, which the caller later passes to auto_backup_written to store the
 * day and clear old backups. Until the log is installed, problems are reported only through the
 * returned failure.
 */
#include "main/startup/startup.h"

#include <fcntl.h>
#include <spdlog/common.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "main/settings/settings.h"
#include "main/startup/startup_cleanup.h"
#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/private_files.h"
#include "platform/write_access.h"

namespace zud::app {

namespace {
const char* const kStartupCaption = "Błąd uruchomienia";
const char* const kClosing = "\n\nAplikacja zostanie zamknięta.";
}  // namespace

StartupFailure already_running_failure() {
    return {"Aplikacja już uruchomiona",
            "Rejestrator Czasu Pracy jest już uruchomiony.\n\nNie można otworzyć drugiej "
            "instancji jednocześnie — sprawdź pasek zadań.",
            0};
}

// Gives back the failure's own exit code, so the caller can end the process with it: 0 when the
// program is already running, 1 for the other failures built here.
int show_startup_failure(MessageBox& boxes, const StartupFailure& failure) {
    boxes.show_error(failure.caption, failure.text);
    return failure.exit_code;
}

StartupFailure ui_init_failure(const std::string& error) {
    return {kStartupCaption,
            "Nie udało się zainicjalizować interfejsu użytkownika:\n" + error + kClosing, 1};
}

StartupFailure no_display_failure(const std::string& error) {
    return {kStartupCaption,
            "Nie udało się połączyć z ekranem (brak serwera wyświetlania lub wtyczki "
            "platformy Qt):\n" +
                error + kClosing,
            1};
}

void log_no_display(const std::string& error) {
    log::module("")->error("Nie udało się połączyć z ekranem: {}", error);
}

namespace {

// The program's own start: taken while the program is being loaded, before main runs.
// The process may be older (a script that builds and then execs the program, or the
// program before an update's execv restart): its start time in /proc would count that
// time too.
const std::chrono::steady_clock::time_point g_program_start = std::chrono::steady_clock::now();

}  // namespace

// Measured on the steady clock, so a change of the system time during start-up does not distort
// the figure.
long long ms_since_process_start() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 g_program_start)
        .count();
}

namespace {

bool already_running(const SingleInstanceLock& lock) {
    return lock.state() == SingleInstanceLock::State::AlreadyRunning;
}

// The lock file that earlier versions kept in the application folder: false while a
// program of such a version runs and holds it; otherwise it is removed.
bool remove_old_lock_file(const fs::path& app_dir) {
    const fs::path old = app_dir / (std::string(kSingleInstanceName) + ".lock");
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link under this name is left alone, and
    // a missing file counts as nothing to do.
    if (!fs::is_regular_file(fs::symlink_status(old, ec))) {
        return true;
    }
    // Trying to take the lock is the test. When it succeeds, `held` keeps it while the file is
    // removed and releases it on return.
    SingleInstanceLock held(app_dir, kSingleInstanceName);
    if (already_running(held)) {
        return false;
    }
    // A failed removal is ignored; the next start that gets this far tries again.
    fs::remove(old, ec);
    return true;
}

}  // namespace

// Nothing in the application folder is locked, cleaned or emptied before the earlier checks pass:
// runtime lock, folder, folder lock, old lock file, permissions, log. Moving the log ahead of the
// locks would let a second instance empty the log of the running one.
FoldersResult prepare_folders_and_log(const AppPaths& paths) {
    FoldersResult result;
    const std::optional<fs::path> runtime = paths.runtime_dir();
    if (runtime) {
        result.locks.runtime = std::make_unique<SingleInstanceLock>(*runtime, kSingleInstanceName);
        if (already_running(*result.locks.runtime)) {
            result.failure = already_running_failure();
            return result;
        }
    }
    auto documents = paths.documents_dir();
    if (!documents) {
        result.failure = StartupFailure{
            kStartupCaption,
            std::string("Nie udało się odnaleźć folderu Dokumenty użytkownika.") + kClosing, 1};
        return result;
    }
    AppFolders folders{*documents, *documents / kAppFolderName, {}};
    folders.log_file = folders.app_dir / "zud.log";

    // The folder and all the program writes in it are the user's alone.
    set_private_folder(folders.app_dir);
    // The error is not acted on yet: a refusal with a remedy is looked for first, and `ec` serves
    // the general message further down.
    std::error_code ec = create_folders(folders.app_dir);
    // A folder that is there but not this user's to write (made by another user, or with
    // administrator rights), or that lies in a folder this user may not enter, is told as
    // what it is, with what to do.
    std::error_code exists_ec;
    const bool there = fs::is_directory(folders.app_dir, exists_ec);
    // If the application folder is missing, the one that matters is Documents, where it had to be
    // created.
    const fs::path refused_folder = there ? folders.app_dir : *documents;
    // A refusal is reported if the application folder exists, if Documents is a directory, or if
    // even looking at Documents is denied (EACCES). A Documents folder that simply does not exist
    // falls through to the general message, since advice about rights would mislead. `exists_ec`
    // is read last because the second is_directory call sets it anew.
    if (auto refusal = write_refusal(refused_folder);
        refusal &&
        (there || fs::is_directory(*documents, exists_ec) || exists_ec.value() == EACCES)) {
        result.failure = StartupFailure{
            kStartupCaption,
            std::string(there ? "Nie można zapisywać w katalogu aplikacji:\n"
                              : "Nie udało się utworzyć katalogu aplikacji:\n") +
                folders.app_dir.string() + "\n\n" +
                (there ? std::string("Katalog ") : "Folder " + documents->string() + " ") +
                refusal->why + ". " + refusal->remedy + " i uruchom program ponownie." + kClosing,
            1};
        return result;
    }
    if (ec || !fs::is_directory(folders.app_dir)) {
        std::string reason = ec ? ec.message() : errno_text(ENOTDIR);
        result.failure = StartupFailure{kStartupCaption,
                                        "Nie udało się utworzyć katalogu aplikacji:\n" +
                                            folders.app_dir.string() + "\n\n" + reason + kClosing,
                                        1};
        return result;
    }

    // Catches an instance with another runtime directory but the same Documents folder.
    result.locks.app_folder = std::make_unique<SingleInstanceLock>(folders.app_dir);
    if (already_running(*result.locks.app_folder)) {
        result.failure = already_running_failure();
        return result;
    }
    // Without a runtime directory the named lock lives in the application folder, under the name
    // earlier versions used there, so this one attempt also detects them. The old lock file must
    // not be removed in that case, as it would be the lock just taken.
    if (!runtime) {
        result.locks.runtime =
            std::make_unique<SingleInstanceLock>(folders.app_dir, kSingleInstanceName);
        if (already_running(*result.locks.runtime)) {
            result.failure = already_running_failure();
            return result;
        }
    } else if (!remove_old_lock_file(folders.app_dir)) {
        result.failure = already_running_failure();
        return result;
    }

    // Permissions are changed only once the locks show that no other instance is at work in the
    // folder.
    make_private_tree(folders.app_dir);
    // The log file exists before the logger empties it: created 0600.
    if (int fd = ::open(folders.log_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                        kPrivateFileMode);
        fd >= 0) {
        (void)::fchmod(fd, kPrivateFileMode);
        ::close(fd);
    }
    // A failed open above is not reported there; if the logger cannot open the file either, its
    // exception becomes the failure. The fchmod matters for a log left by an earlier run, since
    // the mode given to open applies only to a file it creates.
    try {
        log::install(folders.log_file);
    } catch (const spdlog::spdlog_ex& e) {
        result.failure =
            StartupFailure{kStartupCaption,
                           "Nie udało się utworzyć pliku dziennika:\n" + folders.log_file.string() +
                               "\n\n" + e.what() + kClosing,
                           1};
        return result;
    }
    result.folders = folders;
    return result;
}

std::optional<std::string> auto_backup_reason(int auto_backup_mode,
                                              const std::string& last_auto_backup_date,
                                              const std::string& today) {
    if (auto_backup_mode == 1) {
        return std::string("automatyczna, przy uruchomieniu");
    }
    // Any stored text other than today's date counts as not yet backed up, including an empty one.
    if (auto_backup_mode == 2 && last_auto_backup_date != today) {
        return std::string("automatyczna, pierwsze uruchomienie dzisiaj");
    }
    return std::nullopt;
}

// Works from the settings read at start and writes none. An empty return means that no backup was
// due or that the channel was closed, so there is nothing to pass to auto_backup_written.
std::optional<QueuedAutoBackup> queue_auto_backup(
    const Clock& clock, const Settings& at_start,
    const std::function<bool(const std::string& reason)>& send) {
    CivilDate today = clock.local_today();
    // The day is fixed when the request is made: a backup queued just before midnight and written
    // after it is stored under the earlier day, so a start on the new day still makes its own.
    QueuedAutoBackup queued{iso_date(today.year, today.month, today.day),
                            at_start.auto_backup_mode == 2};
    auto reason =
        auto_backup_reason(at_start.auto_backup_mode, at_start.last_auto_backup_date, queued.day);
    if (!reason) {
        return std::nullopt;
    }
    if (!send(*reason)) {
        log::module("")->error("Błąd wysyłania CreateBackup (auto, {}): kanał zamknięty",
                               queued.daily ? "raz dziennie" : "start");
        return std::nullopt;
    }
    return queued;
}

// Until this is called the stored date stays as it was, so in daily mode another start on the same
// day queues the backup again.
void auto_backup_written(const AppPaths& paths, const QueuedAutoBackup& queued,
                         const std::optional<fs::path>& backups) {
    if (queued.daily) {
        // Loads the file afresh and changes this one key, so settings saved since the start are
        // kept.
        save_last_auto_backup_date(paths, queued.day);
    }
    // Old backups are cleared in either mode, but only when a folder is given.
    if (backups) {
        remove_old_backups(*backups);
    }
}

// Zero padding keeps one spelling per day, as auto_backup_reason compares texts: month 3 and day 5
// always end in "-03-05".
std::string iso_date(int year, unsigned month, unsigned day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, month, day);
    return text;
}

}  // namespace zud::app
