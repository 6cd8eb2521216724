/*
 * Carries the program from launch to the point where a window may open, and builds the texts shown
 * when that fails. prepare_folders_and_log takes the locks, makes the application folder and
 * installs the log, and hands back either folders or a StartupFailure. The failure is a plain
 * value: show_startup_failure displays it and returns the exit code for the process. The locks sit
 * in the same result, so they live as long as the caller keeps it. queue_auto_backup logs its
 * errors, so it belongs after a successful prepare_folders_and_log.
 */
#include "main/startup.h"

#include <spdlog/common.h>

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "main/settings.h"
#include "platform/log.h"

namespace zud::app {

namespace {
const char* const kStartupCaption = "Błąd uruchomienia";
const char* const kClosing = "\n\nAplikacja zostanie zamknięta.";
}  // namespace

// Exit code 0, unlike the other failures here: a second start is not an error to whoever launched
// it.
StartupFailure already_running_failure() {
    return {"Aplikacja już uruchomiona",
            "Rejestrator Czasu Pracy jest już uruchomiony.\n\nNie można otworzyć drugiej "
            "instancji jednocześnie — sprawdź pasek zadań.",
            0};
}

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

// The process's start in CLOCK_BOOTTIME milliseconds: field 22 of /proc/self/stat, in
// clock ticks since boot. The command name (field 2) may hold spaces and parentheses,
// so the fields are counted from its last ')'.
std::optional<long long> process_start_boottime_ms() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    // An unreadable stat file leaves the text empty, so rfind finds nothing and this test covers
    // that case too.
    if (close == std::string::npos || ticks_per_second <= 0) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The first token after the parenthesis is field 3, so the count starts at 3 and the loop ends
    // with field 22 in `field`.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
    if (end == field.c_str() || *end != '\0') {
        return std::nullopt;
    }
    // Multiplying before dividing keeps the part below a second: at 100 ticks per second, 12345
    // ticks give 123450 ms, where dividing first would give 123000.
    return static_cast<long long>(ticks * 1000ULL /
                                  static_cast<unsigned long long>(ticks_per_second));
}

// Must read the same clock as the start time in /proc, which also counts time spent suspended;
// otherwise the two could not be subtracted.
long long boottime_now_ms() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// Both statics are set once, on the first call. When /proc gives no start time, the count runs
// from that first call instead, which then returns about 0.
long long ms_since_process_start() {
    static const std::optional<long long> start = process_start_boottime_ms();
    static const auto first_call = std::chrono::steady_clock::now();
    if (start) {
        return boottime_now_ms() - *start;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 first_call)
        .count();
}

namespace {

bool already_running(const SingleInstanceLock& lock) {
    return lock.state() == SingleInstanceLock::State::AlreadyRunning;
}

}  // namespace

// The order matters. The runtime lock comes before anything is created in Documents, the folder
// must exist before a lock can be placed in it, and the log comes after both locks because
// installing it empties zud.log, which a running instance may be writing.
FoldersResult prepare_folders_and_log(const AppPaths& paths) {
    FoldersResult result;
    result.locks.runtime =
        std::make_unique<SingleInstanceLock>(paths.runtime_dir(), kSingleInstanceName);
    if (already_running(*result.locks.runtime)) {
        result.failure = already_running_failure();
        return result;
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

    std::error_code ec;
    fs::create_directories(folders.app_dir, ec);
    // The directory test also catches a path that exists as something else while `ec` is clear;
    // ENOTDIR then supplies the reason.
    if (ec || !fs::is_directory(folders.app_dir)) {
        std::string reason = ec ? ec.message() : std::strerror(ENOTDIR);
        result.failure = StartupFailure{kStartupCaption,
                                        "Nie udało się utworzyć katalogu aplikacji:\n" +
                                            folders.app_dir.string() + "\n\n" + reason + kClosing,
                                        1};
        return result;
    }

    // Stops a second instance that shares this folder but was given a different runtime directory,
    // which the first lock cannot notice.
    result.locks.app_folder =
        std::make_unique<SingleInstanceLock>(folders.app_dir, kSingleInstanceName);
    if (already_running(*result.locks.app_folder)) {
        result.failure = already_running_failure();
        return result;
    }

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
    // Set only when every step has succeeded, so a result holds either folders or a failure, not
    // both.
    result.folders = folders;
    return result;
}

std::optional<std::string> auto_backup_reason(int auto_backup_mode,
                                              const std::string& last_auto_backup_date,
                                              const std::string& today) {
    if (auto_backup_mode == 1) {
        return std::string("automatyczna, przy uruchomieniu");
    }
    // Tests for a different day, not a later one: an empty stored date, or one ahead of today
    // after the clock was set back, also gives a backup.
    if (auto_backup_mode == 2 && last_auto_backup_date != today) {
        return std::string("automatyczna, pierwsze uruchomienie dzisiaj");
    }
    return std::nullopt;
}

void queue_auto_backup(const AppPaths& paths, const Clock& clock,
                       const std::function<bool(const std::string& reason)>& send) {
    Settings current = load_settings(paths);
    CivilDate today = clock.local_today();
    std::string today_text = iso_date(today.year, today.month, today.day);
    auto reason =
        auto_backup_reason(current.auto_backup_mode, current.last_auto_backup_date, today_text);
    if (!reason) {
        return;
    }
    bool daily = current.auto_backup_mode == 2;
    // The date is stored only after the request is accepted, so a closed channel leaves the old
    // date and the next start tries again.
    if (!send(*reason)) {
        log::module("")->error("Błąd wysyłania CreateBackup (auto, {}): kanał zamknięty",
                               daily ? "raz dziennie" : "start");
        return;
    }
    if (daily) {
        current.last_auto_backup_date = today_text;
        // A failed save is only logged: the backup is already queued, and the next start on the
        // same day will queue another.
        if (Status saved = save_settings(paths, current); !saved) {
            log::module("")->error("Błąd zapisu daty ostatniej automatycznej kopii zapasowej: {}",
                                   saved.error());
        }
    }
}

// The fixed padding gives each day one spelling, which the text comparison in auto_backup_reason
// relies on: 987, 3, 5 becomes "0987-03-05".
std::string iso_date(int year, unsigned month, unsigned day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, month, day);
    return text;
}

}  // namespace zud::app
