// The Wi-Fi side of start-up against the real window offscreen: the battery
// poll's requests reach the workers and the readings come back into the rows.
#include "main/workers/wifi_setup.h"

#include <gtest/gtest.h>

#include "main/results/usb_results.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using namespace std::chrono_literals;

// Ticks the battery and clock timers over rows of a real offscreen window and checks which worker
// inbox receives a command. This helper builds the rows; the connection number it sets is expected
// back in the requests. A USB terminal is addressed by its key, while a Wi-Fi terminal also needs
// an entry in the shared address map and gets no command without one. The test plays the workers:
// it takes commands out of the channels, and in the USB battery test it hands a reading to the
// sink.
ui::DeviceInfos terminal(const char* key, int kind, bool usb, bool wifi, int connection) {
    ui::DeviceInfos row;
    row.key = key;
    row.connection_kind = kind;
    row.usb_linked = usb;
    row.wifi_linked = wifi;
    row.connection_number = connection;
    row.firmware_number = 13;
    row.model_code = 725;
    return row;
}

TEST(BatteryPollTimer, AsksTheUsbWorkerAndTheReadingFillsTheRow) {
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto& globals = window->globals();
    globals.devices().device_infos()->reset_rows(
        {terminal("AA:00:00:00:00:01", 2, true, false, 3),
         terminal("AA:00:00:00:00:02", 1, true, false, 4)});

    // The battery poll has no use for this channel; it is here because the sink further down needs
    // a database sender.
    auto [db, db_inbox] = make_channel<db::DbCommand>();
    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    BatteryPollTimer timer(globals, battery_request_senders(usb, make_wifi_address_map()));
    // The time is handed to tick, so the waiting period is tested by adding to t0 instead of
    // sleeping.
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    timer.tick(t0);
    auto asked = usb_inbox.try_recv();
    ASSERT_TRUE(asked);
    const auto& request = std::get<usb::ReadBattery>(*asked);
    EXPECT_EQ(request.identity, "AA:00:00:00:00:01");
    // The request number is the row's connection number, 3. The answer brings it back, which lets
    // the sink recognise a reading from an earlier connection.
    EXPECT_EQ(request.request, 3u);
    EXPECT_FALSE(usb_inbox.try_recv()) << "the first-generation terminal has no battery reading";
    timer.tick(t0 + 1s);
    EXPECT_FALSE(usb_inbox.try_recv()) << "asked again only after 30 s";

    // The worker's answer, posted to the UI thread.
    auto poster = std::make_shared<fake::RecordingPoster>();
    MainUsbSink sink(poster, globals, window->root(), db, std::make_shared<UsbDownloadState>());
    sink.on_battery_reading("AA:00:00:00:00:01", 3, true, 100);
    EXPECT_EQ(globals.devices().device_infos()->rows()[0].battery_text, "") << "not applied yet";
    // The recording poster holds the update until run_all, which returns how many updates it ran.
    // Before this call the row is unchanged, so the sink does not touch the rows directly from the
    // worker's side.
    EXPECT_EQ(poster->run_all(), 1);
    EXPECT_EQ(globals.devices().device_infos()->rows()[0].battery_text, "2.500 V");
    EXPECT_TRUE(globals.devices().battery_warning());
    // A reading of an earlier connection changes nothing.
    sink.on_battery_reading("AA:00:00:00:00:01", 2, true, 200);
    poster->run_all();
    // The row is at connection 3 and this reading names 2, so its value of 200 is dropped and the
    // text made from 100 stays.
    EXPECT_EQ(globals.devices().device_infos()->rows()[0].battery_text, "2.500 V");
}

TEST(BatteryPollTimer, AsksAWifiTerminalAtItsAddress) {
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto& globals = window->globals();
    globals.devices().device_infos()->reset_rows(
        {terminal("AA:00:00:00:00:07", 3, false, true, 5),
         terminal("AA:00:00:00:00:08", 3, false, true, 6)});
    // The map is shared, not copied: the senders built below see an address that is added after
    // the timer exists.
    auto addresses = make_wifi_address_map();
    addresses->set("AA:00:00:00:00:07", "020000000007.local");
    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    auto [wifi, wifi_inbox] = make_channel<wifi::WifiCommand>();
    BatteryPollTimer timer(globals, battery_request_senders(usb, addresses, wifi));
    timer.tick(std::chrono::steady_clock::time_point(100s));
    auto asked = wifi_inbox.try_recv();
    ASSERT_TRUE(asked);
    const auto& read = std::get<wifi::ReadBattery>(*asked);
    EXPECT_EQ(read.address, "020000000007.local");
    EXPECT_EQ(read.terminal_id, "AA:00:00:00:00:07");
    EXPECT_EQ(read.connection, 5u);
    EXPECT_FALSE(wifi_inbox.try_recv()) << "no address, no request";
    EXPECT_FALSE(usb_inbox.try_recv());
    // The address found later: asked at the next tick.
    addresses->set("AA:00:00:00:00:08", "10.0.0.8");
    // This is only 1 s after the first tick. The second terminal is asked all the same, so a tick
    // that found no address did not start the 30 s wait for it.
    timer.tick(std::chrono::steady_clock::time_point(101s));
    auto later = wifi_inbox.try_recv();
    ASSERT_TRUE(later);
    EXPECT_EQ(std::get<wifi::ReadBattery>(*later).address, "10.0.0.8");
    // By now two terminals have been asked, and the poll holds two requests.
    EXPECT_EQ(timer.poll().requests().size(), 2u);
}

// The clock view, the automatic scheduler and the dispatch reach a Wi-Fi
// terminal at its address: a clock reading, the time policy and an automatic
// synchronisation; a Wi-Fi terminal without an address gets no command.
TEST(WifiClock, TheTimersReachAWifiTerminalAtItsAddress) {
    using namespace std::chrono;
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto& globals = window->globals();
    globals.devices().device_infos()->reset_rows(
        {terminal("AA:00:00:00:00:07", 3, false, true, 5),
         terminal("AA:00:00:00:00:08", 3, false, true, 6)});
    auto addresses = make_wifi_address_map();
    addresses->set("AA:00:00:00:00:07", "020000000007.local");

    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    auto [old, old_inbox] = make_channel<usb::LegacyHidCommand>();
    auto [wifi, wifi_inbox] = make_channel<wifi::WifiCommand>();
    auto [jobs, job_inbox] = make_channel<time_sync::ReferenceJob>();
    time_sync::ReferenceService reference{jobs, std::make_shared<time_sync::ReferenceCache>(), {}};
    // The last argument tells the timers whether a download is running. It is always false here,
    // so nothing is paused.
    ClockTimers timers(globals, std::make_shared<WorkerTransports>(usb, old, addresses, wifi),
                       reference, [] { return false; });
    const auto t0 = steady_clock::time_point(100s);

    timers.monitor_tick(t0);
    auto asked = wifi_inbox.try_recv();
    ASSERT_TRUE(asked);
    const auto& clock = std::get<wifi::ReadDeviceClock>(*asked);
    EXPECT_EQ(clock.address, "020000000007.local");
    EXPECT_EQ(clock.request.terminal_key, "AA:00:00:00:00:07");
    EXPECT_EQ(clock.request.connection_number, 5u);
    EXPECT_FALSE(wifi_inbox.try_recv()) << "the terminal without an address is not asked";

    time_sync::ReferenceTime now;
    now.instant = t0;
    now.utc = sys_days(year(2025) / 3 / 7) + 13h;
    // The reference is stored before the first scheduler tick, so that single tick yields both the
    // policy command and the synchronisation jobs.
    reference.cache->store(now);
    timers.scheduler_tick(t0);
    // The policy goes straight to the worker during the tick. The synchronisation must first pass
    // through the reference job run below, so the policy is the only command in the inbox at this
    // point.
    auto policy = wifi_inbox.try_recv();
    ASSERT_TRUE(policy);
    EXPECT_EQ(std::get<wifi::SetTimePolicy>(*policy).address, "020000000007.local");
    EXPECT_FALSE(wifi_inbox.try_recv()) << "no policy without an address";
    int synced = 0;
    // All queued jobs are run before the inbox is read, because the date command is sent only from
    // within a job.
    while (auto job = job_inbox.try_recv()) {
        (*job)(now);
        ++synced;
    }
    // The missing address does not keep a terminal from being due. Both jobs are queued, and only
    // the first one ends in a command.
    EXPECT_EQ(synced, 2) << "both terminals are due";
    auto sync = wifi_inbox.try_recv();
    ASSERT_TRUE(sync);
    const auto& set_date = std::get<wifi::SetDateTime>(*sync);
    EXPECT_EQ(set_date.address, "020000000007.local");
    EXPECT_EQ(set_date.terminal_id, "AA:00:00:00:00:07");
    EXPECT_TRUE(set_date.context.automatic);
    EXPECT_FALSE(wifi_inbox.try_recv()) << "the one without an address reports a failure instead";
    // Both rows have no USB link, so no tick or job may have fallen back to the USB worker.
    EXPECT_FALSE(usb_inbox.try_recv());
}

}  // namespace
}  // namespace zud::app
