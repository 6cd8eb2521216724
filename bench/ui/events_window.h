// What the benchmarks of the events page share: the application, the UI thread's CPU
// clock, the event loop run until something comes or for a while, the database
// thread's results on the UI globals, and the program's window over a copy of the
// realistic file of 1,000,000 events (bench/data) on the database thread, on the
// events page with the whole period of every employee listed. A failure ends the
// run with the benchmark's name (`bench_name`). A run closes its windows and removes
// its scratch folder at its end (`run_and_finish`), a failed one its folder.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "bench_sink.h"
#include "common/bench_fixture.h"
#include "db/worker.h"
#include "main/handlers/screen_handlers.h"
#include "platform/clock.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "ui/app_window.h"
#include "ui/db_sink.h"
#include "ui/root_state.h"
#include "ui/ui_routines.h"

namespace zud::bench::events_page {

// The benchmark's name, in what a failure says.
inline const char*& bench_name() {
    static const char* name = "bench";
    return name;
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", bench_name(), what.c_str());
    remove_scratch();  // the copy of the 1M file goes with the run
    std::abort();
}

// The windows of the run, closed at its end (`finish`), the last made first.
inline std::vector<std::function<void()>>& closers() {
    static std::vector<std::function<void()>> made;
    return made;
}
// `made`, a window of the run (or what holds one), kept until the run's end.
template <typename Window>
Window& kept_until_end(Window* made) {
    closers().push_back([made] { delete made; });
    return *made;
}
// After the benchmarks: every window closed (their render threads stopped, their
// database threads ended) before the libraries unload, the application ended, and the
// scratch folder with the copies of the file removed.
inline int finish() {
    for (auto it = closers().rbegin(); it != closers().rend(); ++it)
        (*it)();
    closers().clear();
    delete QCoreApplication::instance();
    remove_scratch();
    return 0;
}
// The main of a benchmark of the events page: the benchmarks, then `finish`.
inline int run_and_finish(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return finish();
}

// The application, made at the first call under the benchmark's name.
inline QGuiApplication& app(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static auto* instance = [&] {
        bench_name() = name;
        return new QGuiApplication(argc, argv);
    }();
    return *instance;
}

// The CPU time of the UI thread (the thread that called `take_ui_clock`), readable
// from any thread: with the threaded render loop the frame is swapped on the render
// thread.
inline clockid_t& ui_clock() {
    static clockid_t id{};
    return id;
}
inline void take_ui_clock() {
    pthread_getcpuclockid(pthread_self(), &ui_clock());
}
inline double ui_cpu_ms() {
    timespec t{};
    clock_gettime(ui_clock(), &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs the event loop until `done` or the limit (then the run ends: nothing came),
// sleeping while nothing comes (a 1 ms timer wakes it to look again): the UI thread's
// CPU time is its work, not the wait.
inline void run_until(const std::function<bool()>& done, int limit_ms = 20'000) {
    const auto start = Steady::now();
    QTimer wake;
    wake.start(1);
    while (!done()) {
        if (ms_since(start) > limit_ms)
            fail("nothing came in " + std::to_string(limit_ms) + " ms");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
inline void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The visible item named `name` at or under `root`.
inline QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root == nullptr)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name))
            return found;
    return nullptr;
}

// The program's window over a copy of the 1M file (in the scratch folder `copy`) on
// the database thread, on the events page with the whole period of every employee
// listed, once the listing has settled.
struct EventsWindow {
    explicit EventsWindow(const char* copy) {
        const std::filesystem::path source = realistic_db(1'000'000);
        const std::filesystem::path file = fresh_copy(source, scratch_dir() / copy);
        std::string error;
        window = zud::ui::AppWindow::create(error);
        if (!window)
            fail("the window did not open: " + error);
        sink = std::make_shared<BenchSink>(window->globals(), window->root(), bench_name());
        db = zud::db::spawn_db_worker(file, std::make_shared<zud::QtUiPoster>(window.get()), sink);
        zud::ui::routines::install(window->globals(), clock);
        zud::app::register_screen_handlers(
            zud::app::ScreenServices{*window, db, paths, clock, nullptr, &boxes});
        auto& events = window->globals().events();
        run_until([&] { return events.worker_names()->count() > 0; }, 120'000);
        events.set_range_start(zud::ui::UiDate{1, 1, 2000});
        events.set_range_end(zud::ui::UiDate{31, 12, 2099});
        events.set_event_scheme_model(0);
        events.worker_selected()->reset_rows(
            std::vector<int>(static_cast<std::size_t>(events.worker_names()->count()), 1));
        quick().resize(1366, 768);
        quick().show();
        window->root().navigate(zud::ui::RootState::Events);
        run_until([&] { return events.event_rows()->count() > 100'000; }, 120'000);
        run_for(500);
    }
    ~EventsWindow() {
        quick().hide();
        db = zud::Sender<zud::db::DbCommand>();
        zud::db::wait_for_db_thread(db, std::chrono::seconds(10));
    }
    EventsWindow(const EventsWindow&) = delete;
    EventsWindow& operator=(const EventsWindow&) = delete;

    QQuickWindow& quick() { return window->window(); }
    int rows() { return window->globals().events().event_rows()->count(); }

    zud::fake::TempAppPaths paths;
    zud::SystemClock clock;
    zud::fake::RecordingMessageBox boxes;
    std::unique_ptr<zud::ui::AppWindow> window;
    std::shared_ptr<BenchSink> sink;
    zud::Sender<zud::db::DbCommand> db;
};

}  // namespace zud::bench::events_page
