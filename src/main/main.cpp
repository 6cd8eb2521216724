// The program's entry: runs on the first thread, which is the UI thread.
#include <QApplication>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/transfer/export.h"
#include "db/worker.h"
#include "desk_reader/linux_key_source.h"
#include "lang/language_files.h"
#include "main/handlers/handler_frame.h"
#include "main/handlers/handlers_device_config.h"
#include "main/handlers/handlers_devices.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/results/device_firmware_sink.h"
#include "main/results/update_results.h"
#include "main/results/usb_results.h"
#include "main/results/wifi_results.h"
#include "main/settings/process_settings.h"
#include "main/settings/settings.h"
#include "main/startup/program_end.h"
#include "main/startup/startup.h"
#include "main/startup/startup_cleanup.h"
#include "main/startup/startup_ui.h"
#include "main/workers/clock_setup.h"
#include "main/workers/desk_reader_setup.h"
#include "main/workers/terminal_transports.h"
#include "main/workers/wifi_setup.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/qt/qt_file_dialogs.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_ui_poster.h"
#include "platform/system.h"
#include "report/report_commands.h"
#include "ui/app_window.h"
#include "ui/ui_routines.h"
#include "ui/wifi_form.h"
#include "update/installer.h"
#include "update/restart.h"
#include "update/update_source.h"

#ifndef ZUD_APP_VERSION
#error "ZUD_APP_VERSION (the project's version) is set by the build"
#endif

namespace {

// The program's version, set from the project's version when it is built.
constexpr const char* kVersion = ZUD_APP_VERSION;

// The latest the update thread's first check waits for the window's first frame.
constexpr std::chrono::milliseconds kFirstCheckLatest{2000};

// Qt reports that it could start no platform (no display, no usable platform plugin)
// with a fatal message, then aborts. While the application object is built, that
// message ends start-up like the other start-up failures instead: logged (once the log
// exists), told on the standard error output in Polish, exit code 1. A failure found
// before (another instance, no folder, no log) keeps its own text and exit code.
struct PlatformGuard {
    const zud::app::StartupFailure* earlier = nullptr;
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
    zud::app::StartupFailure failure = g_platform_guard.earlier != nullptr
                                           ? *g_platform_guard.earlier
                                           : zud::app::no_display_failure(error);
    if (g_platform_guard.log_ready) {
        zud::app::log_no_display(error);
    }
    std::fprintf(stderr, "%s: %s\n", failure.caption.c_str(), failure.text.c_str());
    std::fflush(nullptr);
    std::_Exit(failure.exit_code);
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace zud;
    // The program's own file and arguments, taken before an update can replace the file:
    // the restart after an update runs the new program with the same arguments.
    auto running_program =
        update::capture_running_program(std::vector<std::string>(argv, argv + argc));
    LinuxAppPaths paths;
    SystemClock clock;

    // Single instance (the lock file in the runtime folder, a lock on the data folder), application
    // folder and log. No Qt is needed for them.
    auto prepared = app::prepare_folders_and_log(paths);
    // An update installation that a kill cut short is finished or undone before anything
    // else runs (by this instance only: another one may be installing right now).
    if (!prepared.failure && running_program) {
        update::recover_interrupted_install(running_program->program);
    }

    g_platform_guard.earlier = prepared.failure ? &*prepared.failure : nullptr;
    g_platform_guard.log_ready = !prepared.failure;
    g_platform_guard.previous = qInstallMessageHandler(guard_platform_start);
    // Our QML is compiled into the program, and Qt's own into its modules: both are
    // used as they are. Nothing may be read from or written to a QML disk cache, whose
    // files a full disk can leave cut short, so its folder is one that cannot exist.
    // (QML_DISABLE_DISK_CACHE would turn the compiled-in QML off as well: Qt 6.4 would
    // then compile every QML file from its source at each start.)
    qputenv("QML_DISK_CACHE_PATH", "/dev/null/qmlcache");
    QApplication qt_app(argc, argv);
    qInstallMessageHandler(g_platform_guard.previous);
    QApplication::setApplicationName("velmorandi_quintarok");
    QApplication::setApplicationVersion(kVersion);
    // The desktop entry the installation puts in the menu (its icon and name).
    QApplication::setDesktopFileName("velmorandi_quintarok");

    QtMessageBox boxes;
    if (prepared.failure)
        return app::show_startup_failure(boxes, *prepared.failure);
    auto fail = [&](const app::StartupFailure& failure) {
        return app::show_startup_failure(boxes, failure);
    };
    auto logger = log::module("");
    // The start holds the data folder's lock and has written nothing there yet: every
    // temporary file of the program's own in it is what a killed run left.
    app::remove_leftover_temporary_files(prepared.folders->app_dir);

    // Main window with every UI global.
    std::string ui_error;
    auto window = ui::AppWindow::create(ui_error);
    if (!window) {
        logger->error("Nie udało się zainicjalizować interfejsu: {}", ui_error);
        return fail(app::ui_init_failure(ui_error));
    }
    auto& globals = window->globals();
    app::prepare_window_at_start(*window, kVersion);

    // Database thread: it alone owns zud.db and posts its lists to the window.
    auto db_sink = std::make_shared<app::MainDbSink>(globals, window->root(), boxes);
    report::ReportServices reports{std::make_shared<XdgShellOpener>(), prepared.folders->app_dir,
                                   db_sink};
    Sender<db::DbCommand> db = db::spawn_db_worker(
        db::database_path(prepared.folders->app_dir), std::make_shared<QtUiPoster>(window.get()),
        db_sink,
        [reports, transfer = db::transfer::transfer_commands()](db::DbCommand& command,
                                                                db::DbWorker& worker) {
            return transfer(command, worker) ||
                   report::serve_report_command(command, worker, reports);
        },
        db::transfer::backup_taker());

    // The language folder, read once for this run: its listing serves the settings'
    // default language and the choice of the language below.
    const app::StartLanguages languages = app::list_start_languages(paths, user_locale_tag());
    app::set_language_code_provider([code = languages.system_code] { return code; });

    // Settings: the process-wide flags and the window geometry.
    // Read once for the whole start-up. A damaged settings.json: kept aside, and the
    // user told once the window is up.
    app::StartSettings start_settings = app::load_settings_at_start(paths);
    const app::Settings& settings = start_settings.settings;
    if (const auto& notice = start_settings.notice) {
        QMetaObject::invokeMethod(
            window.get(), [&boxes, text = *notice] { boxes.show_error("Ustawienia", text); },
            Qt::QueuedConnection);
    }
    app::apply_process_settings(settings);
    // The reference time of the terminal clocks: its thread queries NTP at once.
    const time_sync::ReferenceService reference = app::start_reference_thread();
    window->restore_geometry(settings.window_maximized, settings.window_width,
                             settings.window_height);

    // Hidden temporary files that interrupted writes left in the folders known now, and
    // the automatic backups and import archives beyond the newest ones kept.
    if (!app::spawn_temporary_cleanup(app::folders_written_to(paths, settings), clock.now(),
                                      prepared.folders->app_dir / db::transfer::kBackupsFolder)) {
        logger->warn("Nie udało się uruchomić usuwania pozostawionych plików tymczasowych");
    }

    globals.app_update().set_app_version(kVersion);
    globals.app_update().set_channel_choice_enabled(false);
    ui::routines::install(globals, clock);
    app::register_window_handlers(*window, paths);

    // The settings pages, the language, the company data, the listed period.
    app::copy_settings_to_ui(settings, globals);
    app::choose_and_load_language(paths, settings, languages, globals);
    app::load_company_data(paths, globals);

    // Name order, queued for the database thread. The automatic backup is queued when the
    // first lists are in the window: the copy of the whole file comes after them. Until
    // then nothing is queued or stored, so a program closed before has lost no backup
    // (the next start takes it).
    (void)app::send_db_command(db, db::SetNameOrder{globals.settings().name_order()});
    // Its day is stored, and the backups beyond those kept removed, once it is written.
    db_sink->after_first_lists(
        [&paths, &clock, &db, sink = db_sink.get(), at_start = settings,
         backups = prepared.folders->app_dir / db::transfer::kBackupsFolder] {
            auto queued = app::queue_auto_backup(clock, at_start, [&db](const std::string& reason) {
                return db.send(db::CreateBackup{reason, true});
            });
            if (queued) {
                sink->after_automatic_backup([&paths, queued = *queued, backups] {
                    app::auto_backup_written(paths, queued, backups);
                });
            }
        });

    app::restore_report_period(settings, clock, globals);

    // The screens' handlers: workers, tags, events, reports and settings.
    app::register_screen_handlers({*window, db, paths, clock, std::make_shared<QtFileDialogs>(),
                                   &boxes, settings.report_selected_worker_ids});

    // The USB worker (terminals on serial ports) and the old-terminal worker (HID):
    // terminals found, registered and their events carried into zud.db.
    auto usb_download = std::make_shared<app::UsbDownloadState>();
    auto usb_sink = std::make_shared<app::MainUsbSink>(std::make_shared<QtUiPoster>(window.get()),
                                                       globals, window->root(), db, usb_download);
    Sender<usb::UsbCommand> usb = app::spawn_usb_worker(usb_sink, db);
    Sender<usb::LegacyHidCommand> old_terminals = app::spawn_legacy_hid_worker(usb_sink);

    // The Wi-Fi worker (terminals on the network): found by discovery among the
    // terminals of the device list, read and set at the addresses it found.
    auto wifi_sink = std::make_shared<app::MainWifiSink>(
        std::make_shared<QtUiPoster>(window.get()), globals, window->root(), usb_download, usb_sink,
        app::wifi_form_panel_results(globals));
    const app::WifiWorkerHandle wifi = app::spawn_wifi_worker(wifi_sink);
    app::register_usb_handlers(globals, window->root(), db, usb, old_terminals, usb_download,
                               {wifi.sender, wifi.addresses});
    app::register_wifi_discovery(globals, window->root(), wifi.sender);

    // The configuration dialog: settings, alias and Wi-Fi network of one terminal.
    app::DeviceConfigLinks config_links;
    config_links.usb = usb;
    config_links.wifi_addresses = wifi.addresses;
    config_links.wifi = app::wifi_config_commands(wifi.sender);
    config_links.wifi_tab_shown = wifi.popup_open;
    app::register_device_config_handlers(globals, window->root(), db, std::move(config_links));

    // Terminal clocks: every command reaches a terminal through the worker of its
    // transport.
    auto transports =
        std::make_shared<app::WorkerTransports>(usb, old_terminals, wifi.addresses, wifi.sender);
    // The clock view and the automatic synchronisation leave the terminals alone
    // while a download runs; a change of the PC's clock (its zone's summer time) makes
    // the USB terminals due again.
    app::ClockTimers clock_timers(
        globals, transports, reference, [usb_download] { return usb_download->running(); },
        std::make_shared<SystemClock>());
    clock_timers.start();
    app::register_time_sync_handlers(globals, reference, transports, usb_sink,
                                     clock_timers.monitor().written_channel());
    // The backup batteries of the connected terminals, asked every 30 s each.
    app::BatteryPollTimer battery_timer(
        globals, app::battery_request_senders(usb, wifi.addresses, wifi.sender));
    battery_timer.start();
    // The Wi-Fi form of the configuration dialog.
    ui::wifi_form_register_callbacks(globals.devices());

    // The update thread, after the terminal workers it hands firmware to: it checks for a
    // newer program at once, whatever the settings say. The update server's developer
    // settings are logged when the source is read.
    auto update_sink = std::make_shared<app::MainUpdateSink>(
        std::make_shared<QtUiPoster>(window.get()), globals, window->root(),
        std::make_shared<app::DeviceFirmwareSink>(std::make_shared<QtUiPoster>(window.get()),
                                                  globals, window->root()));
    update::UpdateWorkerDeps update_deps;
    update_deps.source =
        update::resolve_update_source(update::built_in_settings(), update::process_environment());
    globals.app_update().set_service_configured(update::has_update_server(update_deps.source));
    update_deps.own_version = kVersion;
    update_deps.firmware = std::make_shared<app::WorkerFirmwareHandover>(usb, wifi.sender);
    update_deps.restarter = std::make_shared<update::ExecRestarter>(
        [db] { (void)app::stop_database_thread(db, std::chrono::seconds(5)); });
    if (running_program) {
        update_deps.running = *running_program;
    } else {
        logger->warn("{}", running_program.error());
    }
    const bool update_configured = update::has_update_server(update_deps.source);
    const app::UpdateLink update_link =
        app::spawn_update_worker(std::move(update_deps), update_sink, app::FirstCheck::ByCaller);
    // Its first check waits for the window's first frame.
    if (update_configured)
        app::queue_check_after_first_frame(window->window(), update_link.inbox, kFirstCheckLatest);
    app::register_update_handlers(globals.app_update(), update_link);
    wifi_sink->set_update_inbox(update_link.inbox);
    // The devices screen's service actions: firmware from the update server goes to
    // the update thread, a firmware file to the terminal's USB or Wi-Fi worker.
    app::DeviceWorkers device_workers;
    device_workers.usb = usb;
    device_workers.old_terminals = old_terminals;
    device_workers.wifi_addresses = wifi.addresses;
    device_workers.updates = update_link.inbox;
    device_workers.ota_pending = wifi.ota_pending;
    device_workers.wifi_firmware_upload = [sender = wifi.sender](app::WifiFirmwareUpload upload) {
        return sender.send(
            wifi::StartFirmwareUpdate{std::move(upload.image), upload.address, upload.key});
    };
    app::register_devices_handlers(
        {*window, db, paths, clock, std::make_shared<QtFileDialogs>(), &boxes}, device_workers);

    // The desk RFID reader's listener; without udev or access the program runs
    // without the reader (the reason is logged).
    auto opened_keys = desk_reader::LinuxKeySource::open();
    const auto reader_poster = std::make_shared<QtUiPoster>(window.get());
    app::start_desk_reader(
        globals, reader_poster,
        std::make_shared<app::MainReaderSink>(reader_poster, globals, window->root()),
        opened_keys ? Result<std::unique_ptr<desk_reader::KeySource>>(std::move(*opened_keys))
                    : Result<std::unique_ptr<desk_reader::KeySource>>(opened_keys.failure()),
        std::make_shared<HidapiBackend>());

    // When the window is shown and, in the database results, when the first lists
    // reach it: the gap between the two lines is the start-up the user waits through.
    QObject::connect(
        &window->window(), &QWindow::visibleChanged, &window->window(),
        [logger](bool visible) {
            static bool logged = false;
            if (visible && !logged) {
                logged = true;
                logger->info("Okno główne wyświetlone po {} ms od startu procesu",
                             app::ms_since_process_start());
            }
        },
        Qt::DirectConnection);
    window->run();
    // What the user did just before closing the window (an event added or corrected, a
    // download being registered) is on the database thread's inbox: the thread serves
    // it and ends, at most kDatabaseFinishLimit. The other worker threads are never
    // joined; they end with the process. Ending here, without running static
    // destructors, keeps a worker that is still logging from racing the teardown of the
    // logger and of Qt.
    (void)app::finish_database_thread(db, app::kDatabaseFinishLimit);
    std::fflush(nullptr);
    std::quick_exit(0);
}
