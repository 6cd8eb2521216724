// The configuration dialog's availability poll (every 250 ms while it is open)
// over 100 device rows, the dialog's terminal last, beside a bare walk of the
// same rows that compares each key and reads the fields the test needs.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>
#include <vector>

#include "ui/device_config_state.h"
#include "ui/shared_globals.h"

namespace zud::ui {
namespace {

// Qt allows one application object per process, so an instance that already exists is reused. argc
// and argv are static because QGuiApplication keeps references to them for as long as it lives.
QGuiApplication& poll_app() {
    static int argc = 1;
    static char name[] = "config_poll_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = QGuiApplication::instance() != nullptr
                                ? static_cast<QGuiApplication*>(QGuiApplication::instance())
                                : new QGuiApplication(argc, argv);
    return *instance;
}

// Builds the state both benchmarks run on, after the application object exists. count must be at
// least 1, since the last row is read below.
std::unique_ptr<SharedGlobals> globals_with_rows(int count) {
    poll_app();
    auto globals = std::make_unique<SharedGlobals>();
    std::vector<DeviceInfos> rows;
    for (int i = 0; i < count; ++i) {
        DeviceInfos row;
        // Two hex bytes of i keep the keys distinct up to 65,536 rows: i = 99 ends in 00:63, i =
        // 300 in 01:2c. Equal lengths mean a comparison cannot be settled by size alone.
        row.key = QStringLiteral("24:0A:C4:12:%1:%2")
                      .arg(i / 256, 2, 16, QChar('0'))
                      .arg(i % 256, 2, 16, QChar('0'));
        row.model_code = 716;
        row.firmware_number = 14;
        row.connection_kind = 2;
        row.usb_linked = true;
        row.clock_text = QStringLiteral("18.12.2026 05:30:00");
        rows.push_back(row);
    }
    globals->devices().device_infos()->reset_rows(std::move(rows));
    // Read back from the model because rows has been moved from. Choosing the last key makes a
    // front-to-back search pass every row.
    globals->devices().set_config_device_key(globals->devices().device_infos()->rows().back().key);
    return globals;
}

void BM_AvailabilityPoll(benchmark::State& state) {
    auto globals = globals_with_rows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        device_config::poll_availability(globals->devices());
        benchmark::DoNotOptimize(globals->devices().config_device_available());
    }
}
BENCHMARK(BM_AvailabilityPoll)->Arg(100);

void BM_BareRowWalk(benchmark::State& state) {
    auto globals = globals_with_rows(static_cast<int>(state.range(0)));
    // Copied before the loop, so fetching the key is not timed.
    const QString key = globals->devices().config_device_key();
    for (auto _ : state) {
        bool found = false;
        for (const DeviceInfos& row : globals->devices().device_infos()->rows()) {
            // With 100 rows this fails 99 times, then the field test runs once.
            if (row.key == key) {
                found = row.usb_linked && row.firmware_number >= 12 && row.model_code == 716 &&
                        row.operation_flags == 0 && !row.action_blocked;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BareRowWalk)->Arg(100);

}  // namespace
}  // namespace zud::ui

BENCHMARK_MAIN();
