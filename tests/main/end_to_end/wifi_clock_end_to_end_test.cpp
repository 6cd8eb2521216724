// A simulated Wi-Fi terminal on 127.0.0.1, the real Wi-Fi worker, database thread and
// window, the clock timers and the time-sync button as start-up wires them: after
// "Synchronizuj czas" the card's clock shows the time written, not a reading taken
// before the write.
#include <gtest/gtest.h>

#include "main/end_to_end/wifi_terminal_test.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "sim/wifi_terminal_sim.h"
#include "support/window_fixture.h"
#include "ui/device_rows.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using namespace std::chrono;
using test::wait_until;

// The terminal's clock registers set to a local wall-clock time.
void set_clock(sim::WifiTerminalSim& terminal, int hour, int minute) {
    terminal.update([&](sim::WifiTerminalState& s) {
        for (auto [key, value] : {std::pair<const char*, long long>{"year", 26},
                                  {"month", 3},
                                  {"day", 29},
                                  {"hour", hour},
                                  {"minute", minute},
                                  {"second", 0}}) {
            s.set_register(key, value);
        }
    });
}

using WifiClockEndToEnd = test::WifiTerminalTest;

TEST_F(WifiClockEndToEnd, TheCardsClockShowsTheTimeTheSynchronisationWrote) {
    auto& globals = this->globals();
    auto& root = this->root();
    start_database();

    // A K716 an hour behind after the spring change: 02:01 where it is 03:01.
    sim::WifiTerminalSim terminal;
    set_clock(terminal, 2, 1);
    const QString key = "A1:B2:C3:D4:E5:F6";
    ASSERT_TRUE(db().send(db::InsertMac{716, 3, key.toStdString()}));
    auto row = [&] { return ui::devices::find_row(globals.devices(), key); };
    start_wifi({&terminal});
    start_usb(wifi_link());
    ASSERT_TRUE(discover(key));
    ASSERT_TRUE(wait_until([&] { return row()->firmware_number > 0; }));

    // Not a structured binding: a lambda below reads the inbox.
    auto channel = make_channel<time_sync::ReferenceJob>();
    auto& jobs = channel.first;
    auto& job_inbox = channel.second;
    time_sync::ReferenceService reference{jobs, std::make_shared<time_sync::ReferenceCache>(), {}};
    auto transports =
        std::make_shared<WorkerTransports>(usb(), old_terminals(), wifi().addresses, wifi().sender);
    ClockTimers timers(globals, transports, reference, [] { return false; });
    register_time_sync_handlers(globals, reference, transports, usb_sink(),
                                timers.monitor().written_channel());
    steady_clock::duration shift{};  // moves the monitor past its 10 s between requests
    auto card_clock = [&] {
        timers.monitor_tick(steady_clock::now() + shift);
        return row()->clock_text;
    };
    auto synchronise = [&] {
        root.store_time_sync_result("", "", "");
        globals.devices().invoke_sync_device_time(key);
        auto job = job_inbox.try_recv();
        ASSERT_TRUE(job);
        time_sync::ReferenceTime now;
        now.instant = steady_clock::now();
        now.utc = sys_days(year(2026) / 3 / 29) + 1h + 1min;  // 03:01 summer time
        now.reference_source_pc = false;
        (*job)(now);
        ASSERT_TRUE(wait_until([&] { return !root.time_sync_result_code().isEmpty(); }));
        EXPECT_EQ(root.time_sync_result_code(), "OK_TIME_SYNC");
    };
    const QString before = "29-03-2026   02:01:", written = "29-03-2026   03:01:";

    // The card asks for the clock and "Synchronizuj czas" is pressed before the card
    // takes the answer: the answer, read before the write, is not shown after it.
    (void)card_clock();
    ASSERT_TRUE(row()->clock_request_pending);
    synchronise();
    EXPECT_EQ(terminal.state().register_value("hour"), "3");
    EXPECT_TRUE(card_clock().contains(written)) << card_clock().toStdString();
    // The next reading, asked after the write, says the same.
    ASSERT_TRUE(wait_until([&] {
        const QString shown = card_clock();
        return shown.startsWith("[") && shown.contains(written);
    })) << card_clock().toStdString();

    // The terminal loses the hour again and the card shows it; the write replaces the
    // reading held at once.
    set_clock(terminal, 2, 1);
    shift += 10s;
    ASSERT_TRUE(wait_until([&] { return card_clock().contains(before); }))
        << card_clock().toStdString();
    synchronise();
    EXPECT_TRUE(card_clock().contains(written)) << card_clock().toStdString();
}

}  // namespace
}  // namespace zud::app
