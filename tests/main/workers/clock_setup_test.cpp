// The terminal workers behind the clock code's transport interface, and the
// time-sync button of a device card, against the real globals offscreen.
#include "main/workers/clock_setup.h"

#include <gtest/gtest.h>

#include "db/fake/quiet_ui.h"
#include "main/results/usb_results.h"
#include "main/settings/process_settings.h"
#include "main/workers/terminal_transports.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using time_sync::TerminalLink;

// Checks how clock requests travel from buttons and timers to the terminal workers, with the test
// itself standing in for every worker. Commands are sent into real channels, and the test holds
// the receiving ends and takes each command out with try_recv. The first test calls the transports
// directly, the second starts at the button callback, and the third ticks the timers with time
// points it picks itself. A synchronisation from the button or the scheduler first becomes a job
// for the reference thread. No such thread runs here, so a test must take the job and call it
// before it looks for the command in a worker's inbox.
TEST(WorkerTransports, EachLinkReachesItsWorker) {
    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    auto [old, old_inbox] = make_channel<usb::LegacyHidCommand>();
    auto [wifi, wifi_inbox] = make_channel<wifi::WifiCommand>();
    auto addresses = make_wifi_address_map();
    addresses->set("W1", "10.0.0.7");
    WorkerTransports transports(usb, old, addresses, wifi);
    EXPECT_EQ(transports.wifi_address("W1"), "10.0.0.7");
    // An unknown key gives no value at all rather than an empty text, which is how a missing
    // address can be told from a present one.
    EXPECT_EQ(transports.wifi_address("AA"), std::nullopt);

    time_sync::TimeSyncContext context;
    // The number only has to come out unchanged: 7 is found again in the old terminal's command
    // and in the Wi-Fi command, so the context is passed on along with the identity.
    context.request_id = 7;
    EXPECT_TRUE(transports.sync_time(TerminalLink::UsbHid, "K715", std::nullopt, context));
    // try_recv does not wait, so the command must already be queued when sync_time returns. The
    // ASSERT that follows guards the dereference of an empty result.
    auto old_sync = old_inbox.try_recv();
    ASSERT_TRUE(old_sync);
    EXPECT_EQ(std::get<usb::hid::SyncTime>(*old_sync).identity, "K715");
    EXPECT_EQ(std::get<usb::hid::SyncTime>(*old_sync).context.request_id, 7u);

    EXPECT_TRUE(transports.sync_time(TerminalLink::UsbCdc, "AA", std::nullopt, context));
    auto sync = usb_inbox.try_recv();
    ASSERT_TRUE(sync);
    EXPECT_EQ(std::get<usb::SyncTime>(*sync).identity, "AA");

    // One reply channel serves the USB and the Wi-Fi request. Only its sender travels with them,
    // and nothing is answered in this test.
    auto [readings, reading_inbox] = make_channel<time_sync::ClockReading>();
    EXPECT_TRUE(
        transports.read_clock(TerminalLink::UsbCdc, std::nullopt, {readings, "AA", 3, 9, 13}));
    auto read = usb_inbox.try_recv();
    ASSERT_TRUE(read);
    // The request went in as "AA", 3, 9, 13 and comes out as identity, connection, request and
    // firmware. Connection and request are both plain numbers, so different values are used to
    // show a swap.
    const auto& clock = std::get<usb::ReadClock>(*read);
    EXPECT_EQ(clock.identity, "AA");
    EXPECT_EQ(clock.connection, 3u);
    EXPECT_EQ(clock.request, 9u);
    EXPECT_EQ(clock.firmware, 13);
    EXPECT_FALSE(clock.via_wifi);

    EXPECT_TRUE(transports.set_time_policy(TerminalLink::UsbCdc, "AA", std::nullopt, true));
    auto policy = usb_inbox.try_recv();
    ASSERT_TRUE(policy);
    // The caller passes a bool but the command carries a number: true arrives as 1.
    EXPECT_EQ(std::get<usb::SetTimePolicy>(*policy).wanted, 1);

    // Wi-Fi: each command at the terminal's address.
    EXPECT_TRUE(transports.sync_time(TerminalLink::Wifi, "W1", "10.0.0.7", context));
    auto date = wifi_inbox.try_recv();
    ASSERT_TRUE(date);
    const auto& set_date = std::get<wifi::SetDateTime>(*date);
    EXPECT_EQ(set_date.address, "10.0.0.7");
    EXPECT_EQ(set_date.terminal_id, "W1");
    EXPECT_EQ(set_date.context.request_id, 7u);
    EXPECT_TRUE(transports.read_clock(TerminalLink::Wifi, "10.0.0.7", {readings, "W1", 4, 11, 13}));
    auto wifi_read = wifi_inbox.try_recv();
    ASSERT_TRUE(wifi_read);
    const auto& wifi_clock = std::get<wifi::ReadDeviceClock>(*wifi_read);
    EXPECT_EQ(wifi_clock.address, "10.0.0.7");
    // The Wi-Fi command keeps the whole clock request as one member next to the address, while the
    // USB command above has the same values as members of its own.
    EXPECT_EQ(wifi_clock.request.terminal_key, "W1");
    EXPECT_EQ(wifi_clock.request.connection_number, 4u);
    EXPECT_EQ(wifi_clock.request.request_id, 11u);
    EXPECT_EQ(wifi_clock.request.firmware_version, 13);
    // Both directions are tried, so that a policy fixed at 1 would fail on the second round, where
    // master is false and 0 is expected.
    for (bool master : {true, false}) {
        EXPECT_TRUE(transports.set_time_policy(TerminalLink::Wifi, "W1", "10.0.0.7", master));
        auto wifi_policy = wifi_inbox.try_recv();
        ASSERT_TRUE(wifi_policy);
        const auto& push = std::get<wifi::SetTimePolicy>(*wifi_policy);
        EXPECT_EQ(push.address, "10.0.0.7");
        EXPECT_EQ(push.terminal_id, "W1");
        EXPECT_EQ(push.policy, master ? 1 : 0);
    }

    // Not sent: a Wi-Fi terminal without an address, clock and policy of old terminals.
    EXPECT_FALSE(transports.sync_time(TerminalLink::Wifi, "W2", std::nullopt, context));
    EXPECT_FALSE(transports.read_clock(TerminalLink::Wifi, std::nullopt, {readings, "W2"}));
    EXPECT_FALSE(transports.set_time_policy(TerminalLink::Wifi, "W2", std::nullopt, true));
    EXPECT_FALSE(transports.read_clock(TerminalLink::UsbHid, std::nullopt, {readings, "K715"}));
    EXPECT_FALSE(transports.set_time_policy(TerminalLink::UsbHid, "K715", std::nullopt, true));
    // A false result alone would not prove that nothing was queued. The empty inboxes do, and they
    // also show that each accepted call above queued exactly one command.
    EXPECT_FALSE(usb_inbox.try_recv());
    EXPECT_FALSE(old_inbox.try_recv());
    EXPECT_FALSE(wifi_inbox.try_recv());

    // Without a Wi-Fi worker (or with its inbox gone) nothing reaches a Wi-Fi terminal.
    WorkerTransports without_wifi(usb, old, addresses);
    // An address is given here on purpose, so the absent worker is the only reason left for the
    // refusal.
    EXPECT_FALSE(without_wifi.sync_time(TerminalLink::Wifi, "W1", "10.0.0.7", context));
    { auto gone = std::move(wifi_inbox); }
    // Moving the inbox into a local of the inner block destroys the receiver at the closing brace.
    // The send then fails and the transport hands that failure on as false. This has to come after
    // the last look into wifi_inbox.
    EXPECT_FALSE(transports.set_time_policy(TerminalLink::Wifi, "W1", "10.0.0.7", true));

    // A worker whose inbox is gone.
    { auto gone = std::move(usb_inbox); }
    EXPECT_FALSE(transports.sync_time(TerminalLink::UsbCdc, "AA", std::nullopt, context));
}

TEST(TimeSyncButton, GoesToTheRowsLinkOrOpensTheResultDialogWithAnError) {
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto& globals = window->globals();
    std::vector<ui::DeviceInfos> rows;
    // Each tuple is key, connection kind and USB link. The rows cover three outcomes: K715 ends in
    // the old worker's inbox, AA:01 in the USB worker's, and AA:02 has the same kind as AA:01 but
    // no link, so it ends in a dialog.
    for (auto [key, kind, linked] : {std::tuple{"K715", 1, true}, std::tuple{"AA:01", 2, true},
                                     std::tuple{"AA:02", 2, false}}) {
        ui::DeviceInfos row;
        row.key = key;
        row.connection_kind = kind;
        row.usb_linked = linked;
        row.model_code = 716;
        rows.push_back(row);
    }
    globals.devices().device_infos()->reset_rows(std::move(rows));
    std::vector<std::pair<QString, QString>> dialogs;
    // The handler has to be in place before the first press, because the dialogs are counted from
    // here. It keeps the code and the label and ignores the third text.
    window->root().show_time_sync_result_dialog.set(
        [&](const QString& code, const QString& label, const QString&) {
            dialogs.emplace_back(code, label);
        });

    auto [db, db_inbox] = make_channel<db::DbCommand>();
    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    auto [old, old_inbox] = make_channel<usb::LegacyHidCommand>();
    auto [jobs, job_inbox] = make_channel<time_sync::ReferenceJob>();
    time_sync::ReferenceService reference{jobs, std::make_shared<time_sync::ReferenceCache>(), {}};
    // With this poster the test never has to run posted work itself: a dialog raised through the
    // sink is already in the list when the press returns.
    auto sink =
        std::make_shared<MainUsbSink>(std::make_shared<fake::ImmediatePoster>(), globals,
                                      window->root(), db, std::make_shared<UsbDownloadState>());
    register_time_sync_handlers(
        globals, reference, std::make_shared<WorkerTransports>(usb, old, make_wifi_address_map()),
        sink);
    // job_inbox is a structured binding, which a lambda cannot capture by name before C++20, so it
    // is bound to a new reference in the capture list.
    auto press = [&, &job_inbox = job_inbox](const char* key) {
        globals.devices().invoke_sync_device_time(key);
        auto job = job_inbox.try_recv();
        // A failed ASSERT returns from the lambda only, not from the test. That also requires the
        // lambda to return void.
        ASSERT_TRUE(job) << "queued to the reference thread";
        (*job)(time_sync::ReferenceTime{});
    };

    press("K715");
    auto old_sync = old_inbox.try_recv();
    ASSERT_TRUE(old_sync);
    // This flag separates a pressed button from the scheduler: it is false here and true for the
    // synchronisation queued by scheduler_tick in the timer test.
    EXPECT_FALSE(std::get<usb::hid::SyncTime>(*old_sync).context.automatic);

    press("AA:01");
    auto sync = usb_inbox.try_recv();
    ASSERT_TRUE(sync);
    EXPECT_EQ(std::get<usb::SyncTime>(*sync).identity, "AA:01");
    EXPECT_TRUE(dialogs.empty()) << "the worker shows the result when it is done";

    press("AA:02");  // not connected over USB, no Wi-Fi address
    press("ZZ");     // no row at all
    // Both presses still queued a reference job, as the lambda demands one each time. The missing
    // link shows up as a dialog instead of a command.
    EXPECT_FALSE(usb_inbox.try_recv());
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].first, "ERR_TIME_SYNC");
    EXPECT_FALSE(dialogs[0].second.isEmpty());
    EXPECT_EQ(dialogs[1].first, "ERR_TIME_SYNC");
    // Without a row there is no device name to show, so the key itself serves as the label.
    EXPECT_EQ(dialogs[1].second, "ZZ");
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

// The two timers' ticks over the real device rows: the clock request reaches the
// USB worker, its reading comes back into the row, the automatic synchronisation
// is queued to the reference thread and handed to the USB worker.
TEST(ClockTimers, TicksOverTheDeviceRows) {
    using namespace std::chrono;
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto& globals = window->globals();
    ui::DeviceInfos row;
    row.key = "AA:01";
    row.connection_kind = 2;
    row.usb_linked = true;
    // The connection number goes out with the clock request and comes back in the reading, which
    // ties an answer to the connection it was asked on.
    row.connection_number = 7;
    row.firmware_number = 13;
    row.model_code = 716;
    globals.devices().device_infos()->reset_rows({row});

    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    auto [old, old_inbox] = make_channel<usb::LegacyHidCommand>();
    auto [jobs, job_inbox] = make_channel<time_sync::ReferenceJob>();
    time_sync::ReferenceService reference{jobs, std::make_shared<time_sync::ReferenceCache>(), {}};
    bool downloading = false;
    ClockTimers timers(globals,
                       std::make_shared<WorkerTransports>(usb, old, make_wifi_address_map()),
                       reference, [&] { return downloading; });
    // The ticks take the time as an argument, so the test moves the clock forward by adding to t0
    // and never sleeps.
    const auto t0 = steady_clock::time_point(100s);

    timers.monitor_tick(t0);
    auto asked = usb_inbox.try_recv();
    ASSERT_TRUE(asked);
    // The command is moved out of the variant as a whole because its reply channel is needed
    // further down, when the test answers as the worker would.
    auto clock = std::get<usb::ReadClock>(std::move(*asked));
    EXPECT_EQ(clock.identity, "AA:01");
    EXPECT_EQ(clock.connection, 7u);
    EXPECT_TRUE(globals.devices().device_infos()->rows()[0].clock_request_pending);

    // The answer repeats the key, connection, request number and firmware of the request, so that
    // it matches the one the row is waiting for.
    time_sync::ClockReading reading;
    reading.terminal_key = clock.identity;
    reading.connection_number = clock.connection;
    reading.request_id = clock.request;
    reading.firmware_version = clock.firmware;
    reading.received = t0;
    reading.reading = time_sync::make_reading(std::array<std::uint8_t, 6>{9, 5, 14, 7, 3, 25});
    reading.terminal_time_policy = 0;
    ASSERT_TRUE(clock.channel.send(reading));
    // The reading lies in the channel until a tick collects it, so the send has to come before
    // this call.
    timers.monitor_tick(t0 + 2s);
    const ui::DeviceInfos& shown = globals.devices().device_infos()->rows()[0];
    // The shown clock runs on from the moment of reception: 14:05:09 was received at t0 and the
    // tick is 2 s later, which gives 14:05:11. Only the end of the text is compared, so whatever
    // precedes the time is left open.
    EXPECT_TRUE(shown.clock_text.endsWith("14:05:11")) << shown.clock_text.toStdString();
    EXPECT_FALSE(shown.clock_request_pending);
    EXPECT_EQ(shown.terminal_time_policy, 0);
    EXPECT_TRUE(globals.devices().ntp_terminal_present());

    // The automatic synchronisation waits for the first reference, then goes to the worker.
    AUTO_SYNC_USB_FLAG = true;
    timers.scheduler_tick(t0);
    // The cache is still empty, so no synchronisation is queued. The time policy does not depend
    // on a reference and goes out on this same tick.
    EXPECT_FALSE(job_inbox.try_recv());
    auto policy = usb_inbox.try_recv();
    ASSERT_TRUE(policy);
    EXPECT_TRUE(std::holds_alternative<usb::SetTimePolicy>(*policy));
    time_sync::ReferenceTime now;
    now.instant = t0;
    // The reference pairs a steady instant with a UTC time: t0 stands for 13:00 on 7 March 2025.
    now.utc = sys_days(year(2025) / 3 / 7) + 13h;
    reference.cache->store(now);
    timers.scheduler_tick(t0 + 1s);
    auto job = job_inbox.try_recv();
    ASSERT_TRUE(job);
    (*job)(now);
    auto sync = usb_inbox.try_recv();
    ASSERT_TRUE(sync);
    EXPECT_TRUE(std::get<usb::SyncTime>(*sync).context.automatic);
    // The flag is not local to this test, so it is put back for the tests that run after it.
    AUTO_SYNC_USB_FLAG = false;

    // A download pauses both.
    downloading = true;
    // The timers ask the lambda given to their constructor, which reads the local variable by
    // reference. Setting it is therefore enough to pause timers that already exist.
    timers.monitor_tick(t0 + 60s);
    timers.scheduler_tick(t0 + 3600s);
    EXPECT_FALSE(usb_inbox.try_recv());
    EXPECT_FALSE(job_inbox.try_recv());
}

}  // namespace
}  // namespace zud::app
