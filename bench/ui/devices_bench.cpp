// The devices page with 20 terminals in the real window, offscreen. A USB scan
// with nothing new, as the program applies it twice a second (the two
// placeholder lists, the presence of the known terminals, the list's order and
// flags), beside a bare reset of the same rows that rebuilds every card; the
// list resets an idle minute of such scans causes; and one firmware progress
// step beside a bare edit of the same row. Each pair runs interleaved and
// prints its ratio.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/firmware_results.h"
#include "ui/root_state.h"

namespace zud::ui {
namespace {

QGuiApplication& devices_app() {
    static int argc = 1;
    static char name[] = "ui_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = QGuiApplication::instance() != nullptr
                                ? static_cast<QGuiApplication*>(QGuiApplication::instance())
                                : new QGuiApplication(argc, argv);
    return *instance;
}

std::vector<DeviceInfos> terminals(int count) {
    std::vector<DeviceInfos> rows;
    for (int i = 0; i < count; ++i) {
        DeviceInfos r;
        r.key = QString("AA:BB:CC:DD:%1:%2").arg(i / 10).arg(i % 10, 2, 10, QChar('0'));
        r.connection_kind = 2;
        r.model_code = i % 2 == 0 ? 716 : 725;
        r.usb_linked = i % 3 != 0;
        r.firmware_number = 13;
        r.current_version_str = "1.0.13";
        r.clock_text = "2025-06-10 10:00:00";
        r.clock_state = 1;
        r.sd_state = 1;
        r.battery_text = "3.000 V";
        r.connection_number = i;
        rows.push_back(std::move(r));
    }
    devices::sort_device_rows(rows);
    return rows;
}

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct PageFixture {
    explicit PageFixture(int count) {
        devices_app();
        std::string error;
        app = AppWindow::create(error);
        if (!app)
            throw std::runtime_error(error);
        app->window().resize(1280, 900);
        app->window().show();
        app->root().navigate(RootState::Devices);
        rows = terminals(count);
        devices().device_infos()->reset_rows(rows);
        settle();
    }
    DevicesState& devices() { return app->globals().devices(); }
    // One scan as the program applies it: placeholders before and after the
    // identification, then the presence of the known terminals and the refresh.
    void scan() {
        devices::sync_device_rows(*devices().usb_serial_devices(), {});
        devices::sync_device_rows(*devices().usb_hid_devices(), {});
        devices::sync_device_rows(*devices().usb_serial_devices(), {});
        devices::sync_device_rows(*devices().usb_hid_devices(), {});
        auto* list = devices().device_infos();
        for (int i = 0; i < static_cast<int>(list->size()); ++i) {
            DeviceInfos r = *list->row(i);
            list->set_row(i, std::move(r));
        }
        devices::refresh_device_globals(app->globals(), app->root());
        settle();
    }
    // The same scan applied by replacing the lists.
    void bare_scan() {
        devices().usb_serial_devices()->reset_rows({});
        devices().usb_hid_devices()->reset_rows({});
        devices().usb_serial_devices()->reset_rows({});
        devices().usb_hid_devices()->reset_rows({});
        devices().device_infos()->reset_rows(rows);
        settle();
    }
    std::unique_ptr<AppWindow> app;
    std::vector<DeviceInfos> rows;
};

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// UI time per second at two scans a second, beside the bare reset.
void BM_DevicesPageScanRefresh(benchmark::State& state) {
    PageFixture f(static_cast<int>(state.range(0)));
    double ours = 0, bare = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        // Each side starts from a settled window: the other side's leftovers
        // (deleted cards, pending layout) are not counted against it.
        auto t0 = Clock::now();
        f.scan();
        auto t1 = Clock::now();
        settle();
        auto t2 = Clock::now();
        f.bare_scan();
        auto t3 = Clock::now();
        settle();
        ours += micros(t1 - t0);
        bare += micros(t3 - t2);
        ++n;
    }
    state.counters["scan_us"] = ours / static_cast<double>(n);
    state.counters["bare_reset_us"] = bare / static_cast<double>(n);
    state.counters["ui_ms_per_s"] = 2 * ours / static_cast<double>(n) / 1000.0;
    state.counters["bare_ui_ms_per_s"] = 2 * bare / static_cast<double>(n) / 1000.0;
    state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_DevicesPageScanRefresh)->Arg(20)->Unit(benchmark::kMillisecond);

// The list resets of one idle minute: 120 scans that bring no change.
void BM_DevicesPageResetsPerIdleMinute(benchmark::State& state) {
    PageFixture f(static_cast<int>(state.range(0)));
    int resets = 0;
    auto count = [&resets](QAbstractItemModel* model) {
        QObject::connect(model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    };
    count(f.devices().device_infos());
    count(f.devices().usb_serial_devices());
    count(f.devices().usb_hid_devices());
    count(f.devices().desk_readers());
    int minutes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 120; ++i)
            f.scan();
        ++minutes;
    }
    state.counters["resets_per_idle_minute"] = static_cast<double>(resets) / minutes;
}
BENCHMARK(BM_DevicesPageResetsPerIdleMinute)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond);

// One step of a firmware upload's progress, beside a bare edit of the same row.
void BM_FirmwareProgressStep(benchmark::State& state) {
    PageFixture f(static_cast<int>(state.range(0)));
    const QString key = f.rows[5].key;
    int index = -1;
    devices::find_row(f.devices(), key, &index);
    f.app->globals().firmware().set_device_key(key);
    double ours = 0, bare = 0;
    std::int64_t n = 0;
    int percent = 0;
    for (auto _ : state) {
        percent = (percent + 1) % 100;
        auto t0 = Clock::now();
        firmware::on_firmware_write_progress(f.app->globals(), key, percent);
        settle();
        auto t1 = Clock::now();
        DeviceInfos edited = *f.devices().device_infos()->row(index);
        edited.write_percent = percent + 100;
        f.devices().device_infos()->set_row(index, std::move(edited));
        settle();
        auto t2 = Clock::now();
        ours += micros(t1 - t0);
        bare += micros(t2 - t1);
        ++n;
    }
    state.counters["step_us"] = ours / static_cast<double>(n);
    state.counters["bare_edit_us"] = bare / static_cast<double>(n);
    state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_FirmwareProgressStep)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zud::ui
