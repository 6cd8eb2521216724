// A simulated Wi-Fi terminal on 127.0.0.1, the real Wi-Fi worker, database thread and
// window, the clock timers and the time-sync button as start-up wires them: after
// "Synchronizuj czas" the card's clock shows the time written, not a reading taken
// before the write; a terminal left connected across both changes of the program's local
// time is set at each change (the autumn one once its window has passed), whatever the
// PC's zone.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <utility>

#include "main/end_to_end/wifi_terminal_test.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "platform/fake/fakes.h"
#include "sim/wifi_terminal_sim.h"
#include "support/time_zone.h"
#include "support/window_fixture.h"
#include "ui/device_rows.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using namespace std::chrono;
using test::wait_until;

// The terminal's clock registers set to a local wall-clock time.
void set_clock(sim::WifiTerminalSim& terminal, unsigned month, unsigned day, int hour, int minute,
               int second = 0) {
    terminal.update([&](sim::WifiTerminalState& s) {
        for (auto [key, value] : {std::pair<const char*, long long>{"year", 26},
                                  {"month", month},
                                  {"day", day},
                                  {"hour", hour},
                                  {"minute", minute},
                                  {"second", second}}) {
            s.set_register(key, value);
        }
    });
}

void set_clock(sim::WifiTerminalSim& terminal, int hour, int minute) {
    set_clock(terminal, 3, 29, hour, minute);
}

// "2026-03-29 03:00:00" of the terminal's clock registers.
std::string clock_text(const sim::WifiTerminalSim& terminal) {
    const auto& state = terminal.state();
    auto two = [&](const char* key) {
        const std::string value = state.register_value(key).value_or("");
        return value.size() < 2 ? "0" + value : value;
    };
    return "20" + two("year") + "-" + two("month") + "-" + two("day") + " " + two("hour") + ":" +
           two("minute") + ":" + two("second");
}

// Clock writes the terminal was sent.
int date_posts(const sim::WifiTerminalSim& terminal) {
    int posts = 0;
    for (const auto& request : terminal.requests())
        posts += request.method == "POST" && request.path == "/api/date" ? 1 : 0;
    return posts;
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

// A K716 without a time policy of its own, connected over Wi-Fi, synchronised
// automatically on a faked clock: the reference the scheduler ticks on and the jobs run
// with.
class AutomaticWifiClock : public test::WifiTerminalTest {
protected:
    // The terminal known and connected, then the clock timers as start-up makes them;
    // the faked clock's UTC stands at `start_utc` now.
    void connect(sim::WifiTerminalSim& terminal, sys_seconds start_utc) {
        start_utc_ = start_utc;
        start_steady_ = steady_clock::now();
        ASSERT_TRUE(db().send(db::InsertMac{716, 3, key.toStdString()}));
        auto row = [&] { return ui::devices::find_row(globals().devices(), key); };
        start_wifi({&terminal});
        start_usb(wifi_link());
        ASSERT_TRUE(discover(key));
        ASSERT_TRUE(wait_until([&] { return row()->firmware_number > 0; }));
        auto transports = std::make_shared<WorkerTransports>(usb(), old_terminals(),
                                                             wifi().addresses, wifi().sender);
        timers_.emplace(globals(), transports, reference_, [] { return false; });
    }
    // The scheduler's tick at `at` with the reference of `at` in the reference thread's
    // cache (NTP's or, where `refused`, the PC clock's with NTP two hours off), then the
    // jobs it asked for run with that reference until each is answered; how many ran.
    int tick_at(sys_seconds at, bool refused = false) {
        const auto steady = start_steady_ + (at - start_utc_);
        time_sync::ReferenceTime cached;
        cached.instant = steady;
        cached.utc = at;
        cached.reference_source_pc = refused;
        if (refused) {
            cached.refused_ntp_utc = at + 2h;
            cached.refusal_logged = at > start_utc_;
        }
        auto entry = [&] { return timers_->scheduler().entries().find(key.toStdString()); };
        reference_.cache->store(cached);
        timers_->scheduler_tick(steady);
        int ran = 0;
        while (auto job = channel_.second.try_recv()) {
            time_sync::ReferenceTime now = cached;
            now.instant = steady_clock::now();
            (*job)(now);
            ++ran;
            EXPECT_TRUE(wait_until([&] {
                timers_->scheduler_tick(steady);
                return entry() != timers_->scheduler().entries().end() &&
                       !entry()->second.pending_id;
            }));
        }
        return ran;
    }
    // The terminal without a time policy of its own.
    static void without_policy(sim::WifiTerminalSim& terminal) {
        terminal.update(
            [](sim::WifiTerminalState& s) { s.erase_register("time_sync_capability"); });
    }

    const QString key = "A1:B2:C3:D4:E5:F6";

private:
    std::pair<Sender<time_sync::ReferenceJob>, Receiver<time_sync::ReferenceJob>> channel_ =
        make_channel<time_sync::ReferenceJob>();
    time_sync::ReferenceService reference_{
        channel_.first, std::make_shared<time_sync::ReferenceCache>(), {}};
    std::optional<ClockTimers> timers_;
    sys_seconds start_utc_{};
    steady_clock::time_point start_steady_{};
};

// Under each PC zone alike: the terminals hold the program's own local time.
class WifiClockAcrossChanges : public AutomaticWifiClock,
                               public ::testing::WithParamInterface<const char*> {};

// A K716 without a time policy of its own stays connected over Wi-Fi from before the
// spring change to after the autumn one, with the automatic synchronisation on a faked
// clock (the reference the scheduler ticks on and the jobs run with): it is set at the
// spring change's first second, not at its hourly check, and at the autumn change once
// the window has passed; in between and within 5 s nothing is written.
TEST_P(WifiClockAcrossChanges, ATerminalLeftConnectedIsSetAtBothChanges) {
    const test::ScopedTimeZone pc_zone{std::string(GetParam())};
    start_database();
    sim::WifiTerminalSim terminal;
    without_policy(terminal);
    set_clock(terminal, 3, 29, 1, 50);
    const sys_seconds start_utc = sys_days(year(2026) / 3 / 29) + 50min;  // 01:50 winter time
    ASSERT_NO_FATAL_FAILURE(connect(terminal, start_utc));
    struct Step {
        const char* what;
        sys_seconds at;
        unsigned month, day;
        int hour, minute, second;  // what the terminal's clock reads
        int jobs;
        int writes;
        const char* after;  // its clock after them
    };
    const sys_days spring = sys_days(year(2026) / 3 / 29), autumn = sys_days(year(2026) / 10 / 25);
    const Step steps[] = {
        {"connected before the spring change: right", start_utc, 3, 29, 1, 50, 0, 1, 0,
         "2026-03-29 01:50:00"},
        {"the last second of winter time: nothing", spring + 59min + 59s, 3, 29, 1, 59, 59, 0, 0,
         "2026-03-29 01:59:59"},
        {"the spring change: set at once", spring + 1h, 3, 29, 2, 0, 0, 1, 1,
         "2026-03-29 03:00:00"},
        {"a second later: nothing more", spring + 1h + 1s, 3, 29, 3, 0, 1, 0, 0,
         "2026-03-29 03:00:01"},
        {"summer, its hourly check: right", spring + 5h, 3, 29, 7, 0, 0, 1, 0,
         "2026-03-29 07:00:00"},
        {"the autumn change, inside the window: nothing", autumn + 1h + 30s, 10, 25, 3, 0, 30, 0, 0,
         "2026-10-25 03:00:30"},
        {"after the window: set to winter time", autumn + 2h + 1min, 10, 25, 4, 1, 0, 1, 1,
         "2026-10-25 03:01:00"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        set_clock(terminal, step.month, step.day, step.hour, step.minute, step.second);
        const int posted = date_posts(terminal);
        EXPECT_EQ(tick_at(step.at), step.jobs);
        EXPECT_EQ(date_posts(terminal) - posted, step.writes);
        EXPECT_EQ(clock_text(terminal), step.after);
    }
}

// A K716 whose clock is ten minutes off, synchronised automatically while the NTP answer
// lies two hours from the PC clock (nothing may be written): the scheduler's retries, a
// minute apart, send the terminal nothing and log no clock write; once NTP agrees again
// the one write sent is logged once, with the time it set.
TEST_F(AutomaticWifiClock, AClockWriteIsLoggedOnlyWhenItIsSent) {
    start_database();
    sim::WifiTerminalSim terminal;
    without_policy(terminal);
    set_clock(terminal, 6, 10, 11, 50);
    const sys_seconds start_utc = sys_days(year(2026) / 6 / 10) + 10h;  // 12:00 in Warsaw
    ASSERT_NO_FATAL_FAILURE(connect(terminal, start_utc));
    const std::string line = "WiFi: SetDateTime for " + key.toStdString();

    fake::LogCapture log;
    int refused_jobs = 0;
    for (int minute = 0; minute < 3; ++minute) {
        SCOPED_TRACE(minute);
        refused_jobs += tick_at(start_utc + minutes(minute) + seconds(minute), true);
    }
    EXPECT_EQ(refused_jobs, 3) << "tried again every minute";
    EXPECT_EQ(date_posts(terminal), 0);
    EXPECT_EQ(clock_text(terminal), "2026-06-10 11:50:00");
    EXPECT_EQ(log.count_containing(line), 0u);

    EXPECT_EQ(tick_at(start_utc + 3min + 3s, false), 1);
    EXPECT_EQ(date_posts(terminal), 1);
    EXPECT_EQ(clock_text(terminal), "2026-06-10 12:03:03");
    EXPECT_EQ(log.count_containing(line), 1u);
    EXPECT_TRUE(log.contains("[INFO] " + line + ": 10-06-2026 12:03:03"))
        << testing::PrintToString(log.lines());
}

INSTANTIATE_TEST_SUITE_P(PcZones, WifiClockAcrossChanges, ::testing::Values("UTC", "Europe/Warsaw"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase_if(name, [](unsigned char c) { return !std::isalnum(c); });
                             return name;
                         });

}  // namespace
}  // namespace zud::app
