// The program's start-up as a few steps, in the order main takes them: Qt's
// application, the window, the database thread, the settings, the screens, the
// terminal workers, the update thread, the devices screen's service actions and the
// desk reader. Each step keeps what it started in what it returns; main holds it
// until the process ends.
#pragma once

#include <QApplication>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/records.h"
#include "main/handlers/handlers_update.h"
#include "main/results/db_results.h"
#include "main/results/usb_results.h"
#include "main/results/wifi_results.h"
#include "main/settings/settings.h"
#include "main/startup/startup.h"
#include "main/startup/startup_ui.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "main/workers/wifi_setup.h"
#include "platform/app_paths.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/qt/qt_message_box.h"
#include "platform/result.h"
#include "time_sync/reference_worker.h"
#include "ui/app_window.h"
#include "update/update_worker.h"

namespace zud::app {

// Qt's application. Qt's fatal message that it could start no platform (no display)
// ends the start like the other start-up failures while the object is built: `earlier`,
// a failure found before, keeps its own text and exit code; the failure is logged only
// when `log_ready`.
std::unique_ptr<QApplication> start_qt_application(int& argc, char** argv,
                                                   const std::optional<StartupFailure>& earlier,
                                                   bool log_ready, const char* version);

// The main window with every UI global, in its first state; none when the interface
// could not be made (`error` says why, and it is logged).
std::unique_ptr<ui::AppWindow> open_main_window(const char* version, std::string& error);

// The database thread: it alone owns zud.db and posts its lists to the window.
struct DatabaseLink {
    std::shared_ptr<MainDbSink> sink;
    Sender<db::DbCommand> inbox;
};
DatabaseLink start_database_thread(ui::AppWindow& window, QtMessageBox& boxes,
                                   const std::filesystem::path& app_dir);

// The settings read once for the start, applied to the process and the window, with
// the language folder's listing and the reference thread of the terminal clocks
// started on them; the stale temporary files and old backups removed meanwhile.
struct AppliedSettings {
    StartLanguages languages;
    Settings settings;
    time_sync::ReferenceService reference;
};
AppliedSettings apply_settings_at_start(ui::AppWindow& window, QtMessageBox& boxes,
                                        const AppPaths& paths, const Clock& clock,
                                        const std::filesystem::path& app_dir);

// The screens filled from the settings, language and company data, the name order and
// the automatic backup queued for the database, the screens' handlers registered.
// `db` and everything else given outlive the event loop.
void prepare_screens(ui::AppWindow& window, QtMessageBox& boxes, const AppPaths& paths,
                     const Clock& clock, DatabaseLink& db, const AppliedSettings& applied,
                     const std::filesystem::path& app_dir, const char* version);

// The terminal workers (USB, old HID terminals, Wi-Fi) with their handlers, the
// configuration dialog, the clock timers and the battery poll.
struct TerminalWorkers {
    std::shared_ptr<UsbDownloadState> usb_download;
    std::shared_ptr<MainUsbSink> usb_sink;
    Sender<usb::UsbCommand> usb;
    Sender<usb::LegacyHidCommand> old_terminals;
    std::shared_ptr<MainWifiSink> wifi_sink;
    WifiWorkerHandle wifi;
    std::unique_ptr<ClockTimers> clock_timers;
    std::unique_ptr<BatteryPollTimer> battery_timer;
};
TerminalWorkers start_terminal_workers(ui::AppWindow& window, const Sender<db::DbCommand>& db,
                                       const time_sync::ReferenceService& reference);

// The update thread, after the terminal workers it hands firmware to; its first check
// waits for the window's first frame.
UpdateLink start_update_thread(ui::AppWindow& window, const Sender<db::DbCommand>& db,
                               const TerminalWorkers& terminals,
                               const Result<update::RunningProgram>& running_program,
                               const char* version);

// The devices screen's service actions: firmware from the update server goes to the
// update thread, a firmware file to the terminal's USB or Wi-Fi worker.
void register_device_service(ui::AppWindow& window, QtMessageBox& boxes, const AppPaths& paths,
                             const Clock& clock, const Sender<db::DbCommand>& db,
                             const TerminalWorkers& terminals, const UpdateLink& updates);

// The desk RFID reader's listener; without udev or access the program runs without the
// reader (the reason is logged).
void start_desk_reader_listener(ui::AppWindow& window);

// Logs, once, when the window is first shown.
void log_when_window_shown(ui::AppWindow& window);

}  // namespace zud::app
