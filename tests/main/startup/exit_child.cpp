// A program that ends as the real one does, for the end-of-process test: the window,
// its database thread on <documents>/Velmorandi/zud.db and the events screen's
// handlers; once the loop runs, <count> events are added for employee 1 with the tag
// AA00000001 and the window is closed at once. Then the program's own end: the database
// thread's finish, quick_exit.
//
//   exit_child <documents folder> <count>
#include <QApplication>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/worker.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/startup/program_end.h"
#include "main/startup/startup_ui.h"
#include "platform/clock.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "ui/app_window.h"
#include "ui/ui_routines.h"

namespace {

class ChildPaths : public zud::AppPaths {
public:
    explicit ChildPaths(zud::fs::path documents) : documents_(std::move(documents)) {}
    std::optional<zud::fs::path> documents_dir() const override { return documents_; }
    std::optional<zud::fs::path> desktop_dir() const override { return documents_; }
    zud::fs::path executable_path() const override { return {}; }
    std::optional<zud::fs::path> runtime_dir() const override { return std::nullopt; }
    zud::fs::path current_dir() const override { return documents_; }

private:
    zud::fs::path documents_;
};

}  // namespace

int main(int argc, char* argv[]) {
    using namespace zud;
    if (argc != 3) {
        std::fprintf(stderr, "usage: exit_child <documents folder> <count>\n");
        return 2;
    }
    const ChildPaths paths{fs::path(argv[1])};
    const int count = std::atoi(argv[2]);
    SystemClock clock;
    QApplication qt_app(argc, argv);
    fake::RecordingMessageBox boxes;
    std::string error;
    auto window = ui::AppWindow::create(error);
    if (!window) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    ui::routines::install(window->globals(), clock);
    auto sink = std::make_shared<app::MainDbSink>(window->globals(), window->root(), boxes);
    Sender<db::DbCommand> db = db::spawn_db_worker(
        db::database_path(*paths.app_dir()), std::make_shared<QtUiPoster>(window.get()), sink,
        db::transfer::transfer_commands(), db::transfer::backup_taker());
    sink.reset();
    app::register_window_handlers(*window, paths);
    app::register_screen_handlers(
        {*window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>(), &boxes});

    auto& events = window->globals().events();
    QTimer::singleShot(0, window.get(), [&] {
        for (int i = 0; i < count; ++i) {
            char at[32];
            std::snprintf(at, sizeof at, "2025-03-%02dT%02d:%02d:00Z", 1 + i / 600, (i / 60) % 10,
                          i % 60);
            events.invoke_add_event(1, "AA00000001", "Start", at);
        }
        window->window().close();
    });
    window->run();
    (void)app::finish_database_thread(db, app::kDatabaseFinishLimit);
    std::fflush(nullptr);
    std::quick_exit(0);
}
