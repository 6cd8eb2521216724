// Moving through the events table of the realistic file of 1,000,000 events (bench/data)
// with every row listed, assistive technology active (QAccessible active: the row the
// keyboard reaches is announced as the accessible focus), beside the same moves with no
// row announced. Each iteration makes 60 moves as the table's keys make them (the
// table's setCurrentRow: Down, Up, PageDown, PageUp, End and Home), each until the
// window has handled what it posted (the announcement runs from a zero-time timer), and
// counts the UI thread's CPU time. The program holds the keyboard on the table, so each
// row reached is announced; its twin makes the very same moves with the keyboard
// elsewhere in the window (the table then announces nothing). Counters: ratio (program /
// twin), program_ms and bare_ms (per iteration), rows.
//
// Run offscreen (QT_QPA_PLATFORM=offscreen) or on a display; with a D-Bus session and
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on xcb the AT-SPI bridge takes the announcements.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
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

namespace fs = std::filesystem;

namespace {

using zud::bench::ms_since;
using zud::bench::Steady;

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "table_moves_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QGuiApplication(argc, argv);
    return *instance;
}

clockid_t g_ui_clock;
double ui_cpu_ms() {
    timespec t{};
    clock_gettime(g_ui_clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void run_until(const std::function<bool()>& done, int limit_ms) {
    const auto start = Steady::now();
    QTimer wake;
    wake.start(1);
    while (!done()) {
        if (ms_since(start) > limit_ms) {
            std::fprintf(stderr, "table_moves_bench: nothing came in %d ms\n", limit_ms);
            std::abort();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class BenchSink : public zud::ui::GlobalsDbSink {
public:
    using GlobalsDbSink::GlobalsDbSink;
    void apply_events_registered(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void apply_events_register_failed(const std::string&) override {}
    void apply_identity_merge_failure(const std::string&, const std::string&) override {}
    void file_format_error() override {}
    void show_error(const std::string& text) override {
        std::fprintf(stderr, "table_moves_bench: %s\n", text.c_str());
    }
    void show_notice(const std::string& text) override {
        std::fprintf(stderr, "table_moves_bench: %s\n", text.c_str());
    }
};

QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root == nullptr)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name))
            return found;
    return nullptr;
}

// The program's window on the database thread over a copy of the 1M file, on the
// events page with the whole period of every employee listed.
struct ProgramWindow {
    ProgramWindow() {
        const fs::path source = zud::bench::realistic_db(1'000'000);
        const fs::path file = zud::bench::fresh_copy(source, zud::bench::scratch_dir() / "moves");
        std::string error;
        window = zud::ui::AppWindow::create(error);
        if (!window) {
            std::fprintf(stderr, "table_moves_bench: the window did not open: %s\n", error.c_str());
            std::abort();
        }
        sink = std::make_shared<BenchSink>(window->globals(), window->root());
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
        table = find_item(quick().contentItem(), QStringLiteral("eventTable"));
        elsewhere = find_item(quick().contentItem(), QStringLiteral("addEventButton"));
        if (table == nullptr || elsewhere == nullptr) {
            std::fprintf(stderr, "table_moves_bench: the table or the button is missing\n");
            std::abort();
        }
        events.set_current_row_index(events.event_rows()->count() / 2);
        run_for(300);
    }
    ~ProgramWindow() {
        quick().hide();
        db = zud::Sender<zud::db::DbCommand>();
        zud::db::wait_for_db_thread(db, std::chrono::seconds(10));
    }
    QQuickWindow& quick() { return window->window(); }
    int rows() { return window->globals().events().event_rows()->count(); }
    int current() { return window->globals().events().current_row_index(); }

    // The 60 moves, with the keyboard on the table (`announced`) or elsewhere; the UI
    // thread's CPU milliseconds.
    [[gnu::noinline]] double moves(bool announced) {
        (announced ? table : elsewhere)->forceActiveFocus(Qt::TabFocusReason);
        run_for(50);
        const int page = 17;
        std::vector<int> steps;
        for (int i = 0; i < 20; ++i)
            steps.push_back(+1);
        for (int i = 0; i < 20; ++i)
            steps.push_back(-1);
        for (int i = 0; i < 8; ++i)
            steps.push_back(+page);
        for (int i = 0; i < 8; ++i)
            steps.push_back(-page);
        const double cpu0 = ui_cpu_ms();
        for (int step : steps)
            move_to(current() + step);
        move_to(rows() - 1);  // End
        move_to(0);           // Home
        move_to(rows() / 2);
        move_to(rows() / 2 + 1);
        const double spent = ui_cpu_ms() - cpu0;
        if (table->hasActiveFocus() != announced) {
            std::fprintf(stderr, "table_moves_bench: the keyboard moved\n");
            std::abort();
        }
        return spent;
    }
    void move_to(int row) {
        QMetaObject::invokeMethod(table, "setCurrentRow", Q_ARG(QVariant, row));
        // What the move posted (the announcement, the view's layout) runs.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    zud::fake::TempAppPaths paths;
    zud::SystemClock clock;
    zud::fake::RecordingMessageBox boxes;
    std::unique_ptr<zud::ui::AppWindow> window;
    std::shared_ptr<BenchSink> sink;
    zud::Sender<zud::db::DbCommand> db;
    QQuickItem* table = nullptr;
    QQuickItem* elsewhere = nullptr;
};

ProgramWindow& program() {
    static auto* made = [] {
        app();
        g_ui_clock = [] {
            clockid_t id;
            pthread_getcpuclockid(pthread_self(), &id);
            return id;
        }();
        QAccessible::setActive(true);
        return new ProgramWindow();
    }();
    return *made;
}

void BM_EventTableMovesAnnounced(benchmark::State& state) {
    ProgramWindow& p = program();
    zud::bench::interleave(
        state, [&] { return p.moves(true); }, [&] { return p.moves(false); });
    state.counters["rows"] = p.rows();
}
BENCHMARK(BM_EventTableMovesAnnounced)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
