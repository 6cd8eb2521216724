#include "main/program_steps.h"

#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/transfer/export.h"
#include "db/worker.h"
#include "desk_reader/linux_key_source.h"
#include "main/handlers/handler_frame.h"
#include "main/handlers/handlers_device_config.h"
#include "main/handlers/handlers_devices.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/device_firmware_sink.h"
#include "main/results/update_results.h"
#include "main/settings/process_settings.h"
#include "main/startup/program_end.h"
#include "main/startup/startup_cleanup.h"
#include "main/workers/desk_reader_setup.h"
#include "platform/log.h"
#include "platform/qt/qt_file_dialogs.h"
#include "platform/qt/qt_ui_poster.h"
#include "platform/system.h"
#include "report/report_commands.h"
#include "ui/ui_routines.h"
#include "ui/wifi_form.h"
#include "update/restart.h"
#include "update/update_source.h"

namespace zud::app {

namespace {

// The latest the update thread's first check waits for the window's first frame.
constexpr std::chrono::milliseconds kFirstCheckLatest{2000};

// Qt reports that it could start no platform (no display, no usable platform plugin)
// with a fatal message, then aborts. While the application object is built, that
// message ends start-up like the other start-up failures instead: logged (once the log
// exists), told on the standard error output in Polish, exit code 1. A failure found
// before (another instance, no folder, no log) keeps its own text and exit code.
struct PlatformGuard {
    const StartupFailure* earlier = nullptr;
    bool log_ready = false;
    QtMessageHandler previous = nullptr;
};
PlatformGuard g_platform_guard;

void guard_platform_start(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (type != QtFatalMsg) {
        if (g_platform_guard.previous != nullptr) {
            g_platform_guard.previous(type, context, message);
        }
        return;
    }
    const std::string error = message.toStdString();
    StartupFailure failure =
        g_platform_guard.earlier != nullptr ? *g_platform_guard.earlier : no_display_failure(error);
    if (g_platform_guard.log_ready) {
        log_no_display(error);
    }
    std::fprintf(stderr, "%s: %s\n", failure.caption.c_str(), failure.text.c_str());
    std::fflush(nullptr);
    std::_Exit(failure.exit_code);
}

}  // namespace

std::unique_ptr<QApplication> start_qt_application(int& argc, char** argv,
                                                   const std::optional<StartupFailure>& earlier,
                                                   bool log_ready, const char* version) {
    g_platform_guard.earlier = earlier ? &*earlier : nullptr;
    g_platform_guard.log_ready = log_ready;
    g_platform_guard.previous = qInstallMessageHandler(guard_platform_start);
    // Our QML is compiled into the program, and Qt's own into its modules: both are
    // used as they are. Nothing may be read from or written to a QML disk cache, whose
    // files a full disk can leave cut short, so its folder is one that cannot exist.
    // (QML_DISABLE_DISK_CACHE would turn the compiled-in QML off as well: Qt 6.4 would
    // then compile every QML file from its source at each start.)
    qputenv("QML_DISK_CACHE_PATH", "/dev/null/qmlcache");
    auto qt_app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_platform_guard.previous);
    g_platform_guard.earlier = nullptr;
    QApplication::setApplicationName("velmorandi_quintarok");
    QApplication::setApplicationVersion(version);
    // The desktop entry the installation puts in the menu (its icon and name).
    QApplication::setDesktopFileName("velmorandi_quintarok");
    return qt_app;
}

std::unique_ptr<ui::AppWindow> open_main_window(const char* version, std::string& error) {
    auto window = ui::AppWindow::create(error);
    if (!window) {
        log::module("")->error("Nie udało się zainicjalizować interfejsu: {}", error);
        return nullptr;
    }
    prepare_window_at_start(*window, version);
    return window;
}

DatabaseLink start_database_thread(ui::AppWindow& window, QtMessageBox& boxes,
                                   const std::filesystem::path& app_dir) {
    auto db_sink = std::make_shared<MainDbSink>(window.globals(), window.root(), boxes);
    report::ReportServices reports{std::make_shared<XdgShellOpener>(), app_dir, db_sink};
    Sender<db::DbCommand> db = db::spawn_db_worker(
        db::database_path(app_dir), std::make_shared<QtUiPoster>(&window), db_sink,
        [reports, transfer = db::transfer::transfer_commands()](db::DbCommand& command,
                                                                db::DbWorker& worker) {
            return transfer(command, worker) ||
                   report::serve_report_command(command, worker, reports);
        },
        db::transfer::backup_taker());
    answer_unsent_commands(window, db_sink);
    return {std::move(db_sink), std::move(db)};
}

AppliedSettings apply_settings_at_start(ui::AppWindow& window, QtMessageBox& boxes,
                                        const AppPaths& paths, const Clock& clock,
                                        const std::filesystem::path& app_dir) {
    // The language folder, read once for this run: its listing serves the settings'
    // default language and the choice of the language later.
    StartLanguages languages = list_start_languages(paths, user_locale_tag());
    set_language_code_provider([code = languages.system_code] { return code; });

    // Settings: the process-wide flags and the window geometry.
    // Read once for the whole start-up. A damaged settings.json: kept aside, and the
    // user told once the window is up.
    StartSettings start_settings = load_settings_at_start(paths);
    const Settings& settings = start_settings.settings;
    if (const auto& notice = start_settings.notice) {
        QMetaObject::invokeMethod(
            &window, [&boxes, text = *notice] { boxes.show_error("Ustawienia", text); },
            Qt::QueuedConnection);
    }
    apply_process_settings(settings);
    // The reference time of the terminal clocks: its thread queries NTP at once.
    time_sync::ReferenceService reference = start_reference_thread();
    window.restore_geometry(settings.window_maximized, settings.window_width,
                            settings.window_height);

    // Hidden temporary files that interrupted writes left in the folders known now, and
    // the automatic backups and import archives beyond the newest ones kept.
    if (!spawn_temporary_cleanup(folders_written_to(paths, settings), clock.now(),
                                 app_dir / db::transfer::kBackupsFolder)) {
        log::module("")->warn(
            "Nie udało się uruchomić usuwania pozostawionych plików tymczasowych");
    }
    return {std::move(languages), std::move(start_settings.settings), std::move(reference)};
}

void prepare_screens(ui::AppWindow& window, QtMessageBox& boxes, const AppPaths& paths,
                     const Clock& clock, DatabaseLink& db, const AppliedSettings& applied,
                     const std::filesystem::path& app_dir, const char* version) {
    auto& globals = window.globals();
    const Settings& settings = applied.settings;
    globals.app_update().set_app_version(version);
    globals.app_update().set_channel_choice_enabled(false);
    ui::routines::install(globals, clock);
    register_window_handlers(window, paths);

    // The settings pages, the language, the company data, the listed period.
    copy_settings_to_ui(settings, globals);
    choose_and_load_language(paths, settings, applied.languages, globals);
    load_company_data(paths, globals);

    // Name order, queued for the database thread. The automatic backup is queued when the
    // first lists are in the window: the copy of the whole file comes after them. Until
    // then nothing is queued or stored, so a program closed before has lost no backup
    // (the next start takes it).
    (void)send_db_command(db.inbox, db::SetNameOrder{globals.settings().name_order()});
    // Its day is stored, and the backups beyond those kept removed, once it is written.
    db.sink->after_first_lists([&paths, &clock, &inbox = db.inbox, sink = db.sink.get(),
                                at_start = settings,
                                backups = app_dir / db::transfer::kBackupsFolder] {
        auto queued = queue_auto_backup(clock, at_start, [&inbox](const std::string& reason) {
            return inbox.send(db::CreateBackup{reason, true});
        });
        if (queued) {
            sink->after_automatic_backup([&paths, queued = *queued, backups] {
                auto_backup_written(paths, queued, backups);
            });
        }
    });

    restore_report_period(settings, clock, globals);

    // The screens' handlers: workers, tags, events, reports and settings.
    register_screen_handlers({window, db.inbox, paths, clock, std::make_shared<QtFileDialogs>(),
                              &boxes, settings.report_selected_worker_ids});
}

TerminalWorkers start_terminal_workers(ui::AppWindow& window, const Sender<db::DbCommand>& db,
                                       const time_sync::ReferenceService& reference) {
    auto& globals = window.globals();
    TerminalWorkers workers;
    // The USB worker (terminals on serial ports) and the old-terminal worker (HID):
    // terminals found, registered and their events carried into zud.db.
    workers.usb_download = std::make_shared<UsbDownloadState>();
    workers.usb_sink = std::make_shared<MainUsbSink>(std::make_shared<QtUiPoster>(&window), globals,
                                                     window.root(), db, workers.usb_download);
    workers.usb = spawn_usb_worker(workers.usb_sink, db);
    workers.old_terminals = spawn_legacy_hid_worker(workers.usb_sink);

    // The Wi-Fi worker (terminals on the network): found by discovery among the
    // terminals of the device list, read and set at the addresses it found.
    workers.wifi_sink = std::make_shared<MainWifiSink>(
        std::make_shared<QtUiPoster>(&window), globals, window.root(), workers.usb_download,
        workers.usb_sink, wifi_form_panel_results(globals));
    workers.wifi = spawn_wifi_worker(workers.wifi_sink);
    const WifiWorkerHandle& wifi = workers.wifi;
    register_usb_handlers(globals, window.root(), db, workers.usb, workers.old_terminals,
                          workers.usb_download, {wifi.sender, wifi.addresses});
    register_wifi_discovery(globals, window.root(), wifi.sender);

    // The configuration dialog: settings, alias and Wi-Fi network of one terminal.
    DeviceConfigLinks config_links;
    config_links.usb = workers.usb;
    config_links.wifi_addresses = wifi.addresses;
    config_links.wifi = wifi_config_commands(wifi.sender);
    config_links.wifi_tab_shown = wifi.popup_open;
    register_device_config_handlers(globals, window.root(), db, std::move(config_links));

    // Terminal clocks: every command reaches a terminal through the worker of its
    // transport.
    auto transports = std::make_shared<WorkerTransports>(workers.usb, workers.old_terminals,
                                                         wifi.addresses, wifi.sender);
    // The clock view and the automatic synchronisation leave the terminals alone
    // while a download runs; each change of the program's local time (summer and winter
    // time of the terminals' one rule) makes every terminal, USB and Wi-Fi, due again.
    workers.clock_timers = std::make_unique<ClockTimers>(
        globals, transports, reference,
        [usb_download = workers.usb_download] { return usb_download->running(); },
        std::make_shared<SystemClock>());
    workers.clock_timers->start();
    register_time_sync_handlers(globals, reference, transports, workers.usb_sink,
                                workers.clock_timers->monitor().written_channel());
    // The backup batteries of the connected terminals, asked every 30 s each.
    workers.battery_timer = std::make_unique<BatteryPollTimer>(
        globals, battery_request_senders(workers.usb, wifi.addresses, wifi.sender));
    workers.battery_timer->start();
    // The Wi-Fi form of the configuration dialog.
    ui::wifi_form_register_callbacks(globals.devices());
    return workers;
}

UpdateLink start_update_thread(ui::AppWindow& window, const Sender<db::DbCommand>& db,
                               const TerminalWorkers& terminals,
                               const Result<update::RunningProgram>& running_program,
                               const char* version) {
    auto& globals = window.globals();
    // It checks for a newer program at once, whatever the settings say. The update
    // server's developer settings are logged when the source is read.
    auto update_sink = std::make_shared<MainUpdateSink>(
        std::make_shared<QtUiPoster>(&window), globals, window.root(),
        std::make_shared<DeviceFirmwareSink>(std::make_shared<QtUiPoster>(&window), globals,
                                             window.root()));
    update::UpdateWorkerDeps update_deps;
    update_deps.source =
        update::resolve_update_source(update::built_in_settings(), update::process_environment());
    globals.app_update().set_service_configured(update::has_update_server(update_deps.source));
    update_deps.own_version = version;
    update_deps.firmware =
        std::make_shared<WorkerFirmwareHandover>(terminals.usb, terminals.wifi.sender);
    update_deps.restarter = std::make_shared<update::ExecRestarter>(
        [db] { (void)stop_database_thread(db, std::chrono::seconds(5)); });
    if (running_program) {
        update_deps.running = *running_program;
    } else {
        log::module("")->warn("{}", running_program.error());
    }
    const bool update_configured = update::has_update_server(update_deps.source);
    UpdateLink update_link =
        spawn_update_worker(std::move(update_deps), update_sink, FirstCheck::ByCaller);
    // Its first check waits for the window's first frame.
    if (update_configured)
        queue_check_after_first_frame(window.window(), update_link.inbox, kFirstCheckLatest);
    register_update_handlers(globals.app_update(), update_link);
    terminals.wifi_sink->set_update_inbox(update_link.inbox);
    return update_link;
}

void register_device_service(ui::AppWindow& window, QtMessageBox& boxes, const AppPaths& paths,
                             const Clock& clock, const Sender<db::DbCommand>& db,
                             const TerminalWorkers& terminals, const UpdateLink& updates) {
    DeviceWorkers device_workers;
    device_workers.usb = terminals.usb;
    device_workers.old_terminals = terminals.old_terminals;
    device_workers.wifi_addresses = terminals.wifi.addresses;
    device_workers.updates = updates.inbox;
    device_workers.ota_pending = terminals.wifi.ota_pending;
    device_workers.wifi_firmware_upload = [sender =
                                               terminals.wifi.sender](WifiFirmwareUpload upload) {
        return sender.send(
            wifi::StartFirmwareUpdate{std::move(upload.image), upload.address, upload.key});
    };
    register_devices_handlers({window, db, paths, clock, std::make_shared<QtFileDialogs>(), &boxes},
                              device_workers);
}

void start_desk_reader_listener(ui::AppWindow& window) {
    auto& globals = window.globals();
    auto opened_keys = desk_reader::LinuxKeySource::open();
    const auto reader_poster = std::make_shared<QtUiPoster>(&window);
    start_desk_reader(globals, reader_poster,
                      std::make_shared<MainReaderSink>(reader_poster, globals, window.root()),
                      opened_keys
                          ? Result<std::unique_ptr<desk_reader::KeySource>>(std::move(*opened_keys))
                          : Result<std::unique_ptr<desk_reader::KeySource>>(opened_keys.failure()),
                      std::make_shared<HidapiBackend>());
}

void log_when_window_shown(ui::AppWindow& window) {
    // When the window is shown and, in the database results, when the first lists
    // reach it: the gap between the two lines is the start-up the user waits through.
    QObject::connect(
        &window.window(), &QWindow::visibleChanged, &window.window(),
        [logger = log::module("")](bool visible) {
            static bool logged = false;
            if (visible && !logged) {
                logged = true;
                logger->info("Okno główne wyświetlone po {} ms od startu procesu",
                             ms_since_process_start());
            }
        },
        Qt::DirectConnection);
}

}  // namespace zud::app
