// The UI thread's share of a full event download: the progress closures and the
// hand-over of 131,072 events to the database thread as one RegisterEvents, beside
// a bare send of the same events.
//
//   QT_QPA_PLATFORM=offscreen build/bench/usb/usb_ui_bench
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "main/results/usb_results.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/shared_globals.h"

namespace {

constexpr std::uint32_t kRecords = 0x200000 / 16;  // a full event memory
// One progress report per chunk: the most a download could post (the worker spaces
// its reports 200 ms apart, so a download posts a few dozen).
constexpr std::uint32_t kChunks = 0x200000 / 48;

// Keeps the posted closures; the benchmark times only running them, as the UI thread would.
class Queue : public zud::UiPoster {
public:
    bool post(std::function<void()> task) override {
        tasks.push_back(std::move(task));
        return true;
    }
    void run() {
        for (auto& task : tasks) {
            task();
        }
        tasks.clear();
    }
    std::vector<std::function<void()>> tasks;
};

std::vector<zud::usb::TerminalEventRow> terminal_rows() {
    std::vector<zud::usb::TerminalEventRow> rows;
    rows.reserve(kRecords);
    for (std::uint32_t i = 0; i < kRecords; ++i) {
        rows.push_back({"2024-03-01T08:00:00Z", zud::terminals::EventKind::Na,
                        zud::terminals::EventType::Rfid, "0A1B2C3D4E"});
    }
    return rows;
}

struct Window {
    Window() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        zud::test::qt_app();
        std::string error;
        window = zud::ui::AppWindow::create(error);
        if (!window) {
            std::abort();
        }
        auto [db_sender, db_inbox] = zud::make_channel<zud::db::DbCommand>();
        db = std::move(db_inbox);
        auto [usb, usb_inbox] = zud::make_channel<zud::usb::UsbCommand>();
        auto [hid, hid_inbox] = zud::make_channel<zud::usb::LegacyHidCommand>();
        auto download = std::make_shared<zud::app::UsbDownloadState>();
        sink = std::make_unique<zud::app::MainUsbSink>(queue, window->globals(), window->root(),
                                                       db_sender, download);
        zud::app::register_usb_handlers(window->globals(), window->root(), db_sender, usb, hid,
                                        download);
    }
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    std::unique_ptr<zud::ui::AppWindow> window;
    zud::Receiver<zud::db::DbCommand> db;
    std::unique_ptr<zud::app::MainUsbSink> sink;
};

Window& window() {
    static Window w;
    return w;
}

void BM_DownloadResultsOnTheUiThread(benchmark::State& state) {
    auto& w = window();
    const auto rows = terminal_rows();
    for (auto _ : state) {
        // The worker's side: the closures as it posts them.
        state.PauseTiming();
        for (std::uint32_t c = 0; c < kChunks; ++c) {
            w.sink->on_usb_download_progress(c * 3, 0);
        }
        w.sink->on_usb_events_downloaded("24:0A:C4:12:AB:FE", 716, rows);
        state.ResumeTiming();
        w.queue->run();  // the UI thread's side
        state.PauseTiming();
        while (w.db.try_recv()) {
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DownloadResultsOnTheUiThread)->Unit(benchmark::kMillisecond);

// The progress closures alone, one per chunk: the cost of each report on the UI thread.
void BM_ProgressClosuresOnly(benchmark::State& state) {
    auto& w = window();
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint32_t c = 0; c < kChunks; ++c) {
            w.sink->on_usb_download_progress(c * 3, 0);
        }
        state.ResumeTiming();
        w.queue->run();
    }
}
BENCHMARK(BM_ProgressClosuresOnly)->Unit(benchmark::kMillisecond);

// Baseline: the same events sent to the database inbox as one batch.
void BM_BareSendOfTheSameRows(benchmark::State& state) {
    auto [db, inbox] = zud::make_channel<zud::db::DbCommand>();
    for (auto _ : state) {
        // Events with texts of their own, as a download makes them.
        state.PauseTiming();
        zud::db::RegisterEvents batch{716, terminal_rows(), "24:0A:C4:12:AB:FE"};
        state.ResumeTiming();
        if (!db.send(std::move(batch))) {
            std::abort();
        }
        state.PauseTiming();
        while (inbox.try_recv()) {
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BareSendOfTheSameRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
