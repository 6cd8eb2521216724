// One tick of the clock monitor and of the automatic scheduler over 100 device
// rows of the real globals (rows read, the tick, changed rows written back),
// beside a bare walk that reads and writes back the same rows.
//
//   QT_QPA_PLATFORM=offscreen build/bench/time/time_bench
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/shared_globals.h"

namespace {

using namespace std::chrono;
constexpr int kRows = 100;

struct Setup {
    Setup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        zud::test::qt_app();
        std::string error;
        window = zud::ui::AppWindow::create(error);
        if (!window) {
            std::abort();
        }
        std::vector<zud::ui::DeviceInfos> rows;
        for (int i = 0; i < kRows; ++i) {
            zud::ui::DeviceInfos row;
            row.key = QString("24:0A:C4:00:00:%1").arg(i, 2, 16, QChar('0'));
            row.connection_kind = 2;
            row.usb_linked = true;
            row.connection_number = i + 1;
            row.firmware_number = 13;
            row.model_code = 716;
            rows.push_back(row);
        }
        window->globals().devices().device_infos()->reset_rows(std::move(rows));
        auto [usb_sender, usb_inbox] = zud::make_channel<zud::usb::UsbCommand>();
        auto [old_sender, old_inbox] = zud::make_channel<zud::usb::LegacyHidCommand>();
        auto [jobs_sender, jobs_inbox] = zud::make_channel<zud::time_sync::ReferenceJob>();
        usb = std::move(usb_inbox);
        jobs = std::move(jobs_inbox);
        zud::time_sync::ReferenceService reference{
            jobs_sender, std::make_shared<zud::time_sync::ReferenceCache>(), {}};
        zud::time_sync::ReferenceTime now;
        now.instant = t0;
        now.utc = sys_days(year(2025) / 3 / 7) + 12h;
        reference.cache->store(now);
        timers = std::make_unique<zud::app::ClockTimers>(
            window->globals(),
            std::make_shared<zud::app::WorkerTransports>(usb_sender, old_sender,
                                                         zud::make_wifi_address_map()),
            reference, [] { return false; });
    }
    // Every terminal answers its clock request, as the USB worker would.
    void answer_requests(steady_clock::time_point at) {
        while (auto command = usb.try_recv()) {
            if (auto* clock = std::get_if<zud::usb::ReadClock>(&*command)) {
                zud::time_sync::ClockReading r;
                r.terminal_key = clock->identity;
                r.connection_number = clock->connection;
                r.request_id = clock->request;
                r.firmware_version = clock->firmware;
                r.received = at;
                r.reading =
                    zud::time_sync::make_reading(std::array<std::uint8_t, 6>{9, 5, 14, 7, 3, 25});
                (void)clock->channel.send(r);
            }
        }
        while (jobs.try_recv()) {
        }
    }
    const steady_clock::time_point t0 = steady_clock::time_point(1000s);
    std::unique_ptr<zud::ui::AppWindow> window;
    zud::Receiver<zud::usb::UsbCommand> usb;
    zud::Receiver<zud::time_sync::ReferenceJob> jobs;
    std::unique_ptr<zud::app::ClockTimers> timers;
};

Setup& setup() {
    static Setup s;
    return s;
}

// Each tick is one second later: the clock texts change on every row, and every
// 10 s every terminal is asked again and answers.
void BM_MonitorTick(benchmark::State& state) {
    Setup& s = setup();
    auto at = s.t0;
    for (auto _ : state) {
        at += 1s;
        s.timers->monitor_tick(at);
        state.PauseTiming();
        s.answer_requests(at);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MonitorTick)->Unit(benchmark::kMicrosecond);

void BM_SchedulerTick(benchmark::State& state) {
    Setup& s = setup();
    auto at = s.t0;
    for (auto _ : state) {
        at += 1s;
        s.timers->scheduler_tick(at);
        state.PauseTiming();
        s.answer_requests(at);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SchedulerTick)->Unit(benchmark::kMicrosecond);

// The bare twin: read every row and write it back with its clock text changed.
void BM_BareRowWalk(benchmark::State& state) {
    Setup& s = setup();
    auto* list = s.window->globals().devices().device_infos();
    int second = 0;
    for (auto _ : state) {
        ++second;
        for (int i = 0; i < list->rowCount(); ++i) {
            zud::ui::DeviceInfos row = list->rows()[static_cast<std::size_t>(i)];
            row.clock_text = QString("07-03-2025   14:05:%1").arg(second % 60, 2, 10, QChar('0'));
            list->set_row(i, std::move(row));
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareRowWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
