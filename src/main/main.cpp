// The program's entry: runs on the first thread, which is the UI thread. The start
// takes the steps of program_steps.h in order, then runs the event loop.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/program_steps.h"
#include "main/startup/program_end.h"
#include "main/startup/startup.h"
#include "main/startup/startup_cleanup.h"
#include "main/startup/startup_ui.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/qt/qt_message_box.h"
#include "platform/unfinished_writes.h"
#include "update/installer.h"
#include "update/update_worker.h"

#ifndef ZUD_APP_VERSION
#error "ZUD_APP_VERSION (the project's version) is set by the build"
#endif

namespace {

// The program's version, set from the project's version when it is built.
constexpr const char* kVersion = ZUD_APP_VERSION;

}  // namespace

int main(int argc, char* argv[]) {
    using namespace zud;
    // SIGTERM, SIGINT and SIGHUP end the program as closing the window does, before any
    // thread starts (every thread may take them).
    app::catch_end_signals();
    // The program's own file and arguments, taken before an update can replace the file:
    // the restart after an update runs the new program with the same arguments.
    const auto running_program =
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
    const auto qt_app =
        app::start_qt_application(argc, argv, prepared.failure, !prepared.failure, kVersion);
    app::quit_on_end_signal();
    QtMessageBox boxes;
    if (prepared.failure)
        return app::exit_status(app::show_startup_failure(boxes, *prepared.failure));
    const fs::path app_dir = prepared.folders->app_dir;
    // The start holds the data folder's lock and has written nothing there yet: every
    // temporary file of the program's own in it is what a killed run left.
    app::remove_leftover_temporary_files(app_dir);

    std::string ui_error;
    const auto window = app::open_main_window(kVersion, ui_error);
    if (!window)
        return app::exit_status(app::show_startup_failure(boxes, app::ui_init_failure(ui_error)));
    app::DatabaseLink db = app::start_database_thread(*window, boxes, app_dir);
    const app::AppliedSettings applied =
        app::apply_settings_at_start(*window, boxes, paths, clock, app_dir);
    app::prepare_screens(*window, boxes, paths, clock, db, applied, app_dir, kVersion);
    const app::TerminalWorkers terminals =
        app::start_terminal_workers(*window, db.inbox, applied.reference);
    const app::UpdateLink updates =
        app::start_update_thread(*window, db.inbox, terminals, running_program, kVersion);
    app::register_device_service(*window, boxes, paths, clock, db.inbox, terminals, updates);
    app::start_desk_reader_listener(*window);
    app::log_when_window_shown(*window);

    window->run();
    if (app::end_signal() != 0) {
        app::save_window_size_of(*window, paths);
    }
    // The window closed, or an end signal ended the loop: the same end. What the user did
    // just before (an event added or corrected, a download being registered) is on the
    // database thread's inbox: the thread serves it and ends, at most
    // kDatabaseFinishLimit. The other worker threads are never joined; they end with the
    // process. Ending here, without running static destructors, keeps a worker that is
    // still logging from racing the teardown of the logger and of Qt.
    (void)app::finish_database_thread(db.inbox, app::kDatabaseFinishLimit);
    // A file still being written by a thread not waited for (a terminal's card copied, an
    // update being staged, a database thread past its limit) leaves no temporary file.
    remove_unfinished_writes();
    std::fflush(nullptr);
    // Ended by a signal, the process ends by it once the rest is done.
    std::quick_exit(app::exit_status(0));
}
