// The program's entry: runs on the first thread, which is the UI thread.
#include <QApplication>
#include <QQuickWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "db/transfer/commands.h"
#include "db/worker.h"
#include "lang/language_files.h"
#include "main/db_results.h"
#include "main/process_settings.h"
#include "main/settings.h"
#include "main/startup.h"
#include "main/startup_ui.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_ui_poster.h"
#include "platform/system.h"
#include "report/report_commands.h"
#include "ui/app_window.h"
#include "ui/ui_routines.h"

namespace {

// Restores the stored size (physical pixels) or the maximised state; a window never
// sized before keeps the size the UI declares.
void restore_window_geometry(QQuickWindow& window, const zud::app::Settings& settings) {
    if (settings.window_maximized) {
        window.setWindowStates(Qt::WindowMaximized);
    } else if (settings.window_width != 0 && settings.window_height != 0) {
        qreal ratio = window.devicePixelRatio() > 0 ? window.devicePixelRatio() : 1.0;
        window.resize(static_cast<int>(settings.window_width / ratio),
                      static_cast<int>(settings.window_height / ratio));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace zud;
    QApplication qt_app(argc, argv);
    QApplication::setApplicationName("velmorandi_quintarok");
    QApplication::setApplicationVersion(app::kVersion);

    LinuxAppPaths paths;
    SystemClock clock;
    QtMessageBox boxes;
    auto fail = [&](const app::StartupFailure& failure) {
        boxes.show_error(failure.caption, failure.text);
        return failure.exit_code;
    };

    // Single instance: the lock lives until the process ends.
    SingleInstanceLock instance(paths.runtime_dir(), app::kSingleInstanceName);
    if (instance.state() == SingleInstanceLock::State::AlreadyRunning) {
        auto failure = app::already_running_failure();
        boxes.show_info(failure.caption, failure.text);
        return failure.exit_code;
    }

    // Application folder and log.
    auto prepared = app::prepare_folders_and_log(paths);
    if (prepared.failure) {
        return fail(*prepared.failure);
    }
    auto logger = log::module("");

    // Main window with every UI global.
    std::string ui_error;
    auto window = ui::AppWindow::create(ui_error);
    if (!window) {
        logger->error("Nie udało się zainicjalizować interfejsu: {}", ui_error);
        return fail(app::ui_init_failure(ui_error));
    }
    auto& globals = window->globals();
    window->root().set_version_text(app::kVersion);
    globals.devices().set_wifi_features_enabled(true);
    globals.devices().set_firmware_status_option(false);

    // Database thread: it alone owns zud.db and posts its lists to the window.
    auto db_sink = std::make_shared<app::MainDbSink>(globals, window->root(), boxes);
    report::ReportServices reports{std::make_shared<XdgShellOpener>(), prepared.folders->app_dir,
                                   db_sink};
    Sender<db::DbCommand> db = db::spawn_db_worker(
        prepared.folders->app_dir / "zud.db", std::make_shared<QtUiPoster>(window.get()), db_sink,
        [reports, transfer = db::transfer::transfer_commands()](db::DbCommand& command,
                                                                db::DbWorker& worker) {
            return transfer(command, worker) ||
                   report::serve_report_command(command, worker, reports);
        });

    // Settings: the process-wide flags and the window geometry.
    app::set_language_code_provider([&paths] { return lang::system_language(paths); });
    app::Settings settings = app::load_settings(paths);
    app::apply_process_settings(settings);
    restore_window_geometry(window->window(), settings);

    globals.app_update().set_app_version(app::kVersion);
    globals.app_update().set_channel_choice_enabled(false);
    ui::routines::install(globals, clock);
    app::register_window_handlers(*window, paths);

    // The settings pages, the language, the company data, the listed period.
    app::copy_settings_to_ui(settings, globals);
    app::choose_and_load_language(paths, settings, globals);
    app::load_company_data(paths, globals);

    // Name order and the automatic backup, queued for the database thread.
    if (!db.send(db::SetNameOrder{globals.settings().name_order()})) {
        logger->error("Błąd wysyłania SetNameOrder przy starcie: kanał zamknięty");
    }
    app::queue_auto_backup(paths, clock, [&db](const std::string& reason) {
        return db.send(db::CreateBackup{reason});
    });

    app::restore_report_period(settings, clock, globals);

    window->run();
    // The worker threads are never joined; they end with the process. Ending here,
    // without running static destructors, keeps a worker that is still logging or
    // finishing a statement from racing the teardown of the logger and of Qt.
    std::fflush(nullptr);
    std::quick_exit(0);
}
