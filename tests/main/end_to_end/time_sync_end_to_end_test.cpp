// Simulated terminals on pseudo-terminals, the real USB worker, database thread and
// window, the clock timers as start-up wires them and the reference thread's rules:
// terminals left plugged in across both changes of the program's local time (on a faked
// clock, the PC's zone UTC, Europe/Warsaw or America/New_York) are set again at each
// change; the card's clock
// shows the time "Synchronizuj czas" wrote; an NTP time (from the NTP simulator) an
// hour from the PC clock is written, one further off is written by nobody.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "main/end_to_end/terminal_threads.h"
#include "main/settings/process_settings.h"
#include "main/window_clicks.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "platform/fake/fakes.h"
#include "sim/ntp_sim.h"
#include "support/time_zone.h"
#include "time_sync/ntp.h"
#include "ui/device_rows.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using namespace std::chrono;
using test::wait_until;

// The PC's clock as the test sets it; its UTC offset is the C library's for the
// process's zone (TZ), as the program's own clock gives it.
class SetPcClock : public Clock {
public:
    system_clock::time_point now() const override { return at; }
    std::optional<std::chrono::seconds> local_offset(system_clock::time_point t) const override {
        return SystemClock().local_offset(t);
    }
    system_clock::time_point at{};
};

// A process-wide flag set for the life of the object.
class FlagSet {
public:
    FlagSet(std::atomic<bool>& flag, bool value) : flag_(flag), old_(flag.load()) { flag_ = value; }
    ~FlagSet() { flag_ = old_; }

private:
    std::atomic<bool>& flag_;
    bool old_;
};

sys_seconds utc(int y, unsigned m, unsigned d, int h, int min, int s = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
}

// A terminal's clock bytes of a local wall-clock time.
std::array<std::uint8_t, 6> clock_of(int y, unsigned m, unsigned d, int h, int min, int s = 0) {
    return {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(min),
            static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(d),
            static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(y - 2000)};
}

// "2026-03-29 03:01" of a terminal's clock, seconds left out (the simulated clock runs).
std::string minute_of(const std::array<std::uint8_t, 6>& b) {
    char text[32];
    std::snprintf(text, sizeof text, "20%02u-%02u-%02u %02u:%02u", b[5], b[4], b[3], b[2], b[1]);
    return text;
}

// Writes of the terminal's clock register (SAVEBUFFER to 0x200002).
int clock_writes(const sim::TerminalModel& model) {
    const auto prefix = sim::parse_hex("FD0600200002");
    int writes = 0;
    for (const auto& frame : model.requests()) {
        writes += std::equal(prefix.begin(), prefix.end(), frame.begin()) ? 1 : 0;
    }
    return writes;
}

// A reference of `at` valid now, as the reference thread hands it to a job.
time_sync::ReferenceTime reference_at(sys_seconds at, bool from_pc = false) {
    time_sync::ReferenceTime reference;
    reference.instant = steady_clock::now();
    reference.utc = at;
    reference.reference_source_pc = from_pc;
    return reference;
}

QObject* shown_dialog(ui::AppWindow& window, const QString& name) {
    for (QObject* o : window.window().findChildren<QObject*>(name))
        if (o->inherits("QQuickPopup") && o->property("visible").toBool())
            return o;
    return nullptr;
}

// The shown text of the item of that name under `root` ("" while there is none).
QString shown_text(QQuickItem* root, const char* name) {
    QQuickItem* item =
        root != nullptr ? test::find_item(root, name, test::Hidden::Skipped) : nullptr;
    return item != nullptr ? item->property("text").toString() : QString();
}

class TimeSyncEndToEnd : public test::UsbTerminalTest {
protected:
    // A terminal without a time policy of its own, so the program reads its clock and
    // writes it; `mac_last` tells the terminals apart.
    sim::TerminalModel& plug_plain(const std::string& name, std::uint8_t mac_last) {
        sim::TerminalModel& model = plug(name);
        model.set_register(0x1E, 0);
        model.set_mac(std::array<std::uint8_t, 6>{0x24, 0x0A, 0xC4, 0x12, 0xAB, mac_last});
        return model;
    }
    // The worker on the real monotonic clock, the clock timers and the time-sync
    // button as start-up wires them, the window on the devices page.
    void start() {
        start_database();
        start_usb({}, /*real_time=*/true);
        transports_ =
            std::make_shared<WorkerTransports>(usb(), old_terminals(), make_wifi_address_map());
        timers_ = std::make_unique<ClockTimers>(
            globals(), transports_, reference_, [] { return false; }, pc_);
        register_time_sync_handlers(globals(), reference_, transports_, usb_sink(),
                                    timers_->monitor().written_channel());
        window().window().resize(1280, 900);
        window().window().show();
        root().navigate(ui::RootState::Devices);
    }
    const ui::DeviceInfos* row(const QString& mac) {
        return ui::devices::find_row(globals().devices(), mac);
    }
    bool linked(const QString& mac) {
        return wait_until([&] { return row(mac) != nullptr && row(mac)->usb_linked; });
    }
    const time_sync::AutoSyncEntry* entry(const QString& mac) const {
        const auto& entries = timers_->scheduler().entries();
        auto it = entries.find(mac.toStdString());
        return it != entries.end() ? &it->second : nullptr;
    }
    // The card's clock line as the devices page shows it, after a tick of the monitor.
    QString card_clock() {
        timers_->monitor_tick(steady_clock::now() + monitor_shift_);
        QCoreApplication::processEvents();
        return shown_text(window().window().contentItem(), "deviceClockLine");
    }
    // A click on the card's "Synchronizuj czas".
    bool press_sync() {
        (void)window().window().grabWindow();
        QQuickItem* button = test::find_item(window().window().contentItem(), "deviceSyncButton",
                                             test::Hidden::Skipped);
        if (button == nullptr || !button->isEnabled())
            return false;
        test::click_at(window().window(), test::scene_rect(button).center());
        return true;
    }
    // The result dialog's two lines once it is shown (the last one is closed first).
    void forget_result() {
        root().close(ui::RootState::TimeSyncResultDialog);
        root().store_time_sync_result("", "", "");
    }
    std::pair<QString, QString> shown_result() {
        QObject* dialog = nullptr;
        EXPECT_TRUE(wait_until([&] {
            dialog = shown_dialog(window(), "TimeSyncResultDialog");
            return dialog != nullptr && !root().time_sync_result_code().isEmpty();
        }));
        QQuickItem* content = dialog != nullptr
                                  ? qvariant_cast<QQuickItem*>(dialog->property("contentItem"))
                                  : nullptr;
        return {shown_text(content, "resultCode"), shown_text(content, "resultNote")};
    }
    // Runs every job queued to the reference thread with `reference`; how many ran.
    int run_jobs(const time_sync::ReferenceTime& reference) {
        int ran = 0;
        while (auto job = job_inbox_.try_recv()) {
            (*job)(reference);
            ++ran;
        }
        return ran;
    }

    std::pair<Sender<time_sync::ReferenceJob>, Receiver<time_sync::ReferenceJob>> jobs_ =
        make_channel<time_sync::ReferenceJob>();
    Receiver<time_sync::ReferenceJob>& job_inbox_ = jobs_.second;
    time_sync::ReferenceService reference_{
        jobs_.first, std::make_shared<time_sync::ReferenceCache>(), {}};
    std::shared_ptr<SetPcClock> pc_ = std::make_shared<SetPcClock>();
    // Moves the monitor's ticks on past its 10 s between requests.
    steady_clock::duration monitor_shift_{};
    std::shared_ptr<WorkerTransports> transports_;
    std::unique_ptr<ClockTimers> timers_;
};

// Under each PC zone alike: the terminals hold the program's own local time.
class TimeSyncAcrossChanges : public TimeSyncEndToEnd,
                              public ::testing::WithParamInterface<std::optional<std::string>> {};

// Two desk terminals stay plugged in from before the spring change to after the autumn
// one, with automatic synchronisation on: one keeps plain wall-clock time (it stamps an
// hour off after each change unless it is set), the other moves its clock itself. The
// PC's clock and the monotonic clock the scheduler ticks on move together; the PC's
// zone has no say.
TEST_P(TimeSyncAcrossChanges, TerminalsLeftPluggedInAreSetAgainAtBothChangesOfTheClock) {
    const test::ScopedTimeZone pc_zone(GetParam());
    FlagSet auto_sync(AUTO_SYNC_USB_FLAG, true);
    sim::TerminalModel& plain = plug_plain("ttyACM0", 0x01);
    sim::TerminalModel& own = plug_plain("ttyACM1", 0x02);
    const QString plain_mac = "24:0A:C4:12:AB:01", own_mac = "24:0A:C4:12:AB:02";
    start();
    ASSERT_TRUE(linked(plain_mac) && linked(own_mac));

    const sys_seconds start_utc = utc(2026, 3, 29, 0, 50);  // 01:50 winter time
    const steady_clock::time_point start_steady = steady_clock::now();
    // The world at `at`: the PC's clock, the reference cache, the scheduler's tick.
    auto tick_at = [&](sys_seconds at) {
        pc_->at = at;
        const auto steady = start_steady + (at - start_utc);
        time_sync::ReferenceTime cached;
        cached.instant = steady;
        cached.utc = at;
        cached.reference_source_pc = false;
        reference_.cache->store(cached);
        timers_->scheduler_tick(steady);
    };
    // Ticks at `at` until both answers are in; the jobs run with the reference of `at`.
    auto synchronise_at = [&](sys_seconds at) {
        tick_at(at);
        const int ran = run_jobs(reference_at(at));
        EXPECT_TRUE(wait_until([&] {
            tick_at(at);
            return entry(plain_mac)->synced && entry(own_mac)->synced;
        }));
        return ran;
    };
    struct Step {
        const char* what;
        sys_seconds at;
        std::array<std::uint8_t, 6> plain_reads;  // what the plain terminal's clock reads
        std::array<std::uint8_t, 6> own_reads;
        int jobs;                 // synchronisations submitted
        const char* plain_after;  // the plain terminal's clock after them (to the minute)
    };
    const Step steps[] = {
        {"plugged in before the spring change: both right", start_utc, clock_of(2026, 3, 29, 1, 50),
         clock_of(2026, 3, 29, 1, 50), 2, "2026-03-29 01:50"},
        {"the last second of winter time: nothing yet", utc(2026, 3, 29, 0, 59, 59),
         clock_of(2026, 3, 29, 1, 59, 59), clock_of(2026, 3, 29, 1, 59, 59), 0, "2026-03-29 01:59"},
        {"the spring change: an hour behind, set to summer time at once", utc(2026, 3, 29, 1, 0, 0),
         clock_of(2026, 3, 29, 2, 0, 0), clock_of(2026, 3, 29, 3, 0, 0), 2, "2026-03-29 03:00"},
        {"summer: nothing more", utc(2026, 10, 24, 12, 0), clock_of(2026, 10, 24, 14, 0),
         clock_of(2026, 10, 24, 14, 0), 0, "2026-10-24 14:00"},
        {"the autumn change, inside the window: nothing yet", utc(2026, 10, 25, 1, 0, 30),
         clock_of(2026, 10, 25, 3, 0, 30), clock_of(2026, 10, 25, 2, 0, 30), 0, "2026-10-25 03:00"},
        {"the window's last second: nothing yet", utc(2026, 10, 25, 2, 0, 59),
         clock_of(2026, 10, 25, 4, 0, 59), clock_of(2026, 10, 25, 3, 0, 59), 0, "2026-10-25 04:00"},
        {"after the window: an hour ahead, set to winter time", utc(2026, 10, 25, 2, 1),
         clock_of(2026, 10, 25, 4, 1), clock_of(2026, 10, 25, 3, 1), 2, "2026-10-25 03:01"},
        {"winter: nothing more", utc(2026, 10, 25, 5, 0), clock_of(2026, 10, 25, 6, 0),
         clock_of(2026, 10, 25, 6, 0), 0, "2026-10-25 06:00"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        plain.set_clock_bytes(step.plain_reads, true);
        own.set_clock_bytes(step.own_reads, true);
        plain.clear_requests();
        own.clear_requests();
        const int ran = step.jobs > 0 ? synchronise_at(step.at) : (tick_at(step.at), run_jobs({}));
        EXPECT_EQ(ran, step.jobs);
        EXPECT_EQ(minute_of(plain.clock_bytes()), step.plain_after);
        EXPECT_EQ(clock_writes(plain),
                  std::string(step.what).find("set to") != std::string::npos ? 1 : 0);
        EXPECT_EQ(clock_writes(own), 0) << "the terminal that is right is left alone";
    }
    worker().stop();
    database().stop();
}

INSTANTIATE_TEST_SUITE_P(PcZones, TimeSyncAcrossChanges,
                         ::testing::Values("UTC", "Europe/Warsaw", "America/New_York"),
                         [](const auto& info) {
                             std::string name = *info.param;
                             std::erase_if(name, [](unsigned char c) { return !std::isalnum(c); });
                             return name;
                         });

// "Synchronizuj czas" on the card of a terminal an hour behind after the spring change:
// as soon as the result is shown the card's clock shows the time written, both when a
// reading asked before the write comes after it and when the card held a reading.
TEST_F(TimeSyncEndToEnd, TheCardsClockShowsTheTimeTheSynchronisationWrote) {
    sim::TerminalModel& model = plug_plain("ttyACM0", 0x01);
    const QString mac = "24:0A:C4:12:AB:01";
    model.set_clock_bytes(clock_of(2026, 3, 29, 2, 1), true);
    // The card's first clock request is answered late.
    sim::Fault late;
    late.prefix = sim::parse_hex("FC0B0020000206");
    late.action = sim::FaultAction::Delay;
    late.arg = 300;
    late.times = 1;
    model.add_fault(late);
    start();
    ASSERT_TRUE(linked(mac));
    const sys_seconds summer = utc(2026, 3, 29, 1, 1);  // 03:01 summer time
    const QString before = "29-03-2026   02:01:", written = "29-03-2026   03:01:";

    // The card asks for the clock; "Synchronizuj czas" is pressed before the answer.
    (void)card_clock();
    ASSERT_TRUE(row(mac)->clock_request_pending);
    ASSERT_TRUE(press_sync());
    ASSERT_EQ(run_jobs(reference_at(summer)), 1);
    EXPECT_EQ(shown_result().first, QString::fromUtf8("Czas został zsynchronizowany"));
    EXPECT_EQ(minute_of(model.clock_bytes()), "2026-03-29 03:01");
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_TRUE(card_clock().contains(written)) << card_clock().toStdString();
    }
    // The next reading, asked after the write, says the same.
    ASSERT_TRUE(wait_until([&] {
        const QString shown = card_clock();
        return shown.startsWith("[") && shown.contains(written);
    })) << card_clock().toStdString();

    // The terminal loses the hour again and the card shows it at its next request (10 s
    // on); the write replaces the reading held at once.
    forget_result();
    model.set_clock_bytes(clock_of(2026, 3, 29, 2, 1), true);
    monitor_shift_ += 10s;
    ASSERT_TRUE(wait_until([&] { return card_clock().contains(before); }))
        << card_clock().toStdString();
    ASSERT_TRUE(press_sync());
    ASSERT_EQ(run_jobs(reference_at(summer)), 1);
    EXPECT_EQ(shown_result().first, QString::fromUtf8("Czas został zsynchronizowany"));
    EXPECT_TRUE(card_clock().contains(written)) << card_clock().toStdString();
    worker().stop();
    database().stop();
}

// The automatic synchronisation and "Synchronizuj czas" against the NTP simulator
// (127.0.0.1) 3,600 s, 3,660 s and 4,000 s ahead of the PC clock, and with no NTP
// answer: the NTP time is written up to 1 h 1 min, nothing further off (the user is told
// of both times; the automatic one logs it and tries again every minute, logging nothing
// more until the NTP time is taken again, which it logs once), the PC's time when NTP
// does not answer.
TEST_F(TimeSyncEndToEnd, AnNtpTimeAnHourFromThePcClockIsWrittenOneFurtherOffNothing) {
    FlagSet auto_sync(AUTO_SYNC_USB_FLAG, true);
    sim::TerminalModel& model = plug_plain("ttyACM0", 0x01);
    const QString mac = "24:0A:C4:12:AB:01";
    start();
    ASSERT_TRUE(linked(mac));

    sim::NtpSim ntp;
    // The PC's clock: 10:00:00 summer time, running.
    const sys_seconds pc_start = utc(2026, 6, 10, 8, 0);
    const steady_clock::time_point steady_start = steady_clock::now();
    time_sync::NtpDeps deps;
    deps.server = {"127.0.0.1", ntp.port()};
    deps.socket_timeout = 200ms;
    deps.system_now = [&] { return pc_start + (steady_clock::now() - steady_start); };

    struct Case {
        const char* what;
        std::optional<std::chrono::seconds> ahead;  // nothing: the server does not answer
        const char* written;                        // the terminal's clock after it
        const char* told;
        bool note;
    };
    const Case cases[] = {
        {"3,600 s ahead", 3600s, "2026-06-10 11:00", "Czas został zsynchronizowany", false},
        {"3,660 s ahead", 3660s, "2026-06-10 11:01", "Czas został zsynchronizowany", false},
        {"4,000 s ahead", 4000s, "2026-06-10 05:00", "Synchronizacja czasu nie powiodła się", true},
        {"no NTP answer", std::nullopt, "2026-06-10 10:00", "Czas został zsynchronizowany", false},
    };
    for (const Case& c : cases) {
        for (bool automatic : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (automatic ? ", automatic" : ", manual"));
            sim::NtpReplyKnobs knobs = ntp.knobs();
            knobs.silent = !c.ahead;
            ntp.set(knobs);
            if (c.ahead) {
                ntp.set_time(deps.system_now() + *c.ahead);
            }
            model.set_clock_bytes(clock_of(2026, 6, 10, 5, 0), true);  // far off
            model.clear_requests();
            forget_result();
            fake::LogCapture log;
            // The reference thread's rules: a query at once, the job with its reference.
            steady_clock::duration later{};  // moves the keeper's clock on to the retries
            time_sync::ReferenceKeeper keeper(
                [&] { return time_sync::ntp_query(deps, *reference_.cache); },
                [&] { return steady_clock::now() + later; });
            keeper.start();
            std::unique_ptr<ClockTimers> scheduler;
            const steady_clock::time_point tick = steady_clock::now();
            if (automatic) {
                // A scheduler of its own, which meets the terminal for the first time.
                scheduler = std::make_unique<ClockTimers>(
                    globals(), transports_, reference_, [] { return false; }, pc_);
                scheduler->scheduler_tick(tick);
            } else {
                ASSERT_TRUE(press_sync());
            }
            auto job = job_inbox_.try_recv();
            ASSERT_TRUE(job);
            keeper.on_job(*job);
            const std::string line_start = "Synchronizacja czasu [24:0A:C4:12:AB:01, USB CDC, " +
                                           std::string(automatic ? "automatyczna" : "ręczna") +
                                           "]: ";
            ASSERT_TRUE(wait_until([&] { return log.count_containing(line_start) == 1; }));
            EXPECT_EQ(minute_of(model.clock_bytes()), c.written);
            EXPECT_EQ(clock_writes(model), c.note ? 0 : 1);
            const std::string source = c.ahead && !c.note ? "NTP 127.0.0.1 (przez aplikację)"
                                                          : "aplikacja (zegar komputera)";
            if (c.note) {
                // Both times, to the second as they ran on (the PC's clock ran meanwhile).
                const auto lines = log.lines();
                const std::string prefix =
                    "[WARN] " + line_start + "nieudana — czas serwera NTP (10-06-2026 11:06:4";
                const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) {
                    return l.rfind(prefix, 0) == 0;
                });
                ASSERT_NE(line, lines.end()) << ::testing::PrintToString(lines);
                EXPECT_NE(line->find(") różni się od zegara komputera (10-06-2026 10:00:"),
                          std::string::npos)
                    << *line;
                EXPECT_TRUE(line->ends_with(
                    " o ponad godzinę, więc nie zapisano żadnego z nich; sprawdź, czy zegar "
                    "komputera jest ustawiony poprawnie; źródło wzorca: " +
                    source))
                    << *line;
            } else {
                EXPECT_EQ(
                    log.count_containing(line_start + "wykonana — OK; źródło wzorca: " + source),
                    1u)
                    << ::testing::PrintToString(log.lines());
            }
            if (!automatic) {
                const auto [told, note] = shown_result();
                EXPECT_EQ(told, QString::fromUtf8(c.told));
                if (c.note) {
                    EXPECT_TRUE(
                        note.startsWith(QString::fromUtf8("Czas serwera NTP (10-06-2026 11:06:4")))
                        << note.toStdString();
                    EXPECT_TRUE(note.contains(
                        QString::fromUtf8(") różni się od zegara komputera (10-06-2026 10:00:")))
                        << note.toStdString();
                    EXPECT_TRUE(note.endsWith(QString::fromUtf8(
                        ") o ponad godzinę, więc do rejestratora nie zapisano żadnego z nich. "
                        "Sprawdź, czy zegar komputera jest ustawiony poprawnie.")))
                        << note.toStdString();
                } else {
                    EXPECT_EQ(note, QString());
                }
                continue;
            }
            // No dialog for an automatic one; a refused one is tried again at its next check.
            ASSERT_TRUE(wait_until([&] {
                scheduler->scheduler_tick(tick);
                return !scheduler->scheduler().entries().at(mac.toStdString()).pending_id;
            }));
            EXPECT_TRUE(root().time_sync_result_code().isEmpty());
            scheduler->scheduler_tick(tick + 59s);
            EXPECT_FALSE(job_inbox_.try_recv());
            scheduler->scheduler_tick(tick + 60s);
            auto retry = job_inbox_.try_recv();
            EXPECT_EQ(retry.has_value(), c.note);
            if (!retry) {
                continue;
            }
            // The retries of every minute while the clocks disagree log nothing more.
            const std::size_t logged = log.lines().size();
            steady_clock::duration at = 60s;
            auto run_retry = [&](time_sync::ReferenceJob job) {
                later = at;  // the keeper asks NTP again: its reference is a minute old
                keeper.on_job(job);
                ASSERT_TRUE(wait_until([&] {
                    scheduler->scheduler_tick(tick + at);
                    return !scheduler->scheduler().entries().at(mac.toStdString()).pending_id;
                }));
            };
            for (int minute = 0; minute < 3; ++minute) {
                run_retry(*retry);
                at += 60s;
                scheduler->scheduler_tick(tick + at);
                retry = job_inbox_.try_recv();
                ASSERT_TRUE(retry) << "tried again a minute later";
            }
            EXPECT_EQ(clock_writes(model), 0);
            // The NTP time agrees with the PC clock again: the episode's end is logged once
            // and the time written.
            ntp.set_time(deps.system_now());
            run_retry(*retry);
            EXPECT_EQ(log.count_containing("Czas z NTP 127.0.0.1 znów zgadza się z zegarem "
                                           "komputera"),
                      1u);
            // The worker logs its line after it answered the scheduler.
            EXPECT_TRUE(wait_until([&] {
                return log.count_containing(line_start + "wykonana — OK");
            })) << ::testing::PrintToString(log.lines());
            // Since the first refusal, none more: the worker logged each retry's line, had
            // it one, before this last one.
            const auto lines = log.lines();
            const std::vector<std::string> since(lines.begin() + static_cast<long>(logged),
                                                 lines.end());
            EXPECT_EQ(std::count_if(since.begin(), since.end(),
                                    [](const std::string& l) { return !l.starts_with("[INFO]"); }),
                      0)
                << ::testing::PrintToString(since);
            EXPECT_EQ(minute_of(model.clock_bytes()), "2026-06-10 10:00");
        }
    }
    worker().stop();
    database().stop();
}

}  // namespace
}  // namespace zud::app
