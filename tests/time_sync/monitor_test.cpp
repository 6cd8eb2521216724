// The clock view: requests every 10 s, the placement of readings around the
// changes of the clock, the texts, and the rows it leaves alone.
#include "time_sync/monitor.h"

#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "recording_transports.h"

namespace zud::time_sync {
namespace {

using namespace std::chrono;

// Drives ClockMonitor::tick with an injected steady time and checks what it writes into the
// terminal rows. A tick sends requests through the transports and takes in readings that have
// arrived on the channel each request carries. The tests play the worker: they send a ClockReading
// there and tick again. Rows, transports and monitor belong to the fixture, so a step builds on
// the ticks before it. Local times are wall-clock values kept in a Seconds point without any zone
// applied, which is why expected UTC values are written out separately.
Seconds at_local(int y, unsigned m, unsigned d, int h, int min, int s) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
}

// Splits a local time into the six bytes of a clock report, seconds first and year last, and lets
// make_reading decode them. The year is stored less 2000, so 2025 becomes 25, and only 2000 to
// 2255 fit the byte.
TerminalReading reading_of(Seconds local) {
    const auto day_point = floor<days>(local);
    const year_month_day date(day_point);
    const hh_mm_ss time(local - day_point);
    const std::array<std::uint8_t, 6> bytes{
        static_cast<std::uint8_t>(time.seconds().count()),
        static_cast<std::uint8_t>(time.minutes().count()),
        static_cast<std::uint8_t>(time.hours().count()),
        static_cast<std::uint8_t>(static_cast<unsigned>(date.day())),
        static_cast<std::uint8_t>(static_cast<unsigned>(date.month())),
        static_cast<std::uint8_t>(static_cast<int>(date.year()) - 2000)};
    return make_reading(bytes);
}

// A row that qualifies for polling over USB serial and, once its policy is 0, for the NTP flag.
// Tests spoil single fields of it to show which ones matter.
TerminalRow terminal(const std::string& key) {
    TerminalRow r;
    r.key = key;
    r.connected_usb = true;
    r.usb_link = 2;
    r.connection_number = 3;
    r.firmware_version = 13;
    r.model_number = 716;
    return r;
}

class MonitorTest : public ::testing::Test {
protected:
    // Runs one pass at t0_ plus the offset. The busy flag and the date format come from the
    // fixture's fields, which tests set before ticking.
    void tick(seconds at) {
        MonitorInputs in;
        in.now = t0_ + at;
        in.download_running = download_running_;
        in.date_format_choice = date_format_;
        in.read_label = "odczyt";
        monitor_.tick(rows_, in);
    }
    // The reading the worker answers to the row's last request, taken at the next tick.
    void answer(seconds at, std::optional<Seconds> local, std::uint8_t policy = 2,
                std::optional<std::uint8_t> sd = std::nullopt, std::size_t row = 0) {
        ASSERT_FALSE(transports_->reads.empty());
        // This refers into reads, which the tick at the end may grow, so nothing uses it after
        // that tick.
        const ClockRequest& request = transports_->reads.back().request;
        ClockReading r;
        r.terminal_key = request.terminal_key;
        r.connection_number = request.connection_number;
        // The reading repeats the identity of the request. With an id that is one off it would be
        // dropped, as a test below shows.
        r.request_id = request.request_id;
        r.firmware_version = request.firmware_version;
        r.via_wifi = transports_->reads.back().link == TerminalLink::Wifi;
        r.received = t0_ + at;
        // Without a local time the reading stays as built, which is invalid.
        if (local) {
            r.reading = reading_of(*local);
        }
        r.sd_status_known = sd.has_value();
        // The 0 is only a filler: with sd_status_known false the row gets -1, not 0.
        r.sd_card_status = sd.value_or(0);
        r.terminal_time_policy = policy;
        ASSERT_TRUE(request.channel.send(r));
        // Sending only queues the reading; this tick moves it into the row and frees the row for
        // the next request.
        tick(at);
        EXPECT_FALSE(rows_[row].clock_request_pending);
    }
    // Asks at `at` and answers at once.
    void read_at(seconds at, Seconds local) {
        // The count shows that this very tick asked. Otherwise answer() would reply to an earlier
        // request and the case would prove nothing.
        const std::size_t before = transports_->reads.size();
        tick(at);
        ASSERT_EQ(transports_->reads.size(), before + 1) << "a request at " << at.count();
        answer(at, local);
    }

    const steady_clock::time_point t0_ = steady_clock::time_point(50'000s);
    std::shared_ptr<RecordingTransports> transports_ = std::make_shared<RecordingTransports>();
    // The monitor shares transports_, so that must be declared first, and a test that replaces the
    // transports needs a new monitor too.
    ClockMonitor monitor_{transports_};
    std::vector<TerminalRow> rows_{terminal("AA")};
    bool download_running_ = false;
    int date_format_ = 0;
};

TEST_F(MonitorTest, ARequestEvery10SecondsAndOneAtATime) {
    // A new row is asked on its first tick, without waiting out an interval.
    tick(0s);
    ASSERT_EQ(transports_->reads.size(), 1u);
    const auto& first = transports_->reads[0];
    EXPECT_EQ(first.link, TerminalLink::UsbCdc);
    EXPECT_EQ(first.request.terminal_key, "AA");
    EXPECT_EQ(first.request.connection_number, 3u);
    EXPECT_EQ(first.request.firmware_version, 13);
    EXPECT_TRUE(rows_[0].clock_request_pending);
    EXPECT_EQ(rows_[0].clock_request_id, first.request.request_id);
    tick(5s);
    EXPECT_EQ(transports_->reads.size(), 1u) << "nothing while one is pending";
    // The answer comes at 6 s, yet the next request is due at 10 s and not at 16 s, as the
    // interval runs from the request.
    answer(6s, at_local(2025, 3, 7, 14, 5, 9), 0, 1);
    EXPECT_EQ(rows_[0].terminal_time_policy, 0);
    EXPECT_EQ(rows_[0].sd_card_status, 1);
    tick(9s);
    EXPECT_EQ(transports_->reads.size(), 1u);
    tick(10s);
    EXPECT_EQ(transports_->reads.size(), 2u) << "10 s after the last request";
    answer(10s, std::nullopt, 2, std::nullopt);
    EXPECT_EQ(rows_[0].terminal_time_policy, 0) << "policy 2: not reported, kept";
    EXPECT_EQ(rows_[0].sd_card_status, -1) << "SD state not known";
    EXPECT_EQ(rows_[0].clock_text, "") << "an invalid reading empties the clock";
    tick(19s);
    EXPECT_EQ(transports_->reads.size(), 2u);
    // This third request stays unanswered, and the stale reading below relies on that.
    tick(20s);
    EXPECT_EQ(transports_->reads.size(), 3u);

    // A reading for an older request is dropped; the row stays pending.
    const ClockRequest& now_asked = transports_->reads.back().request;
    ClockReading stale;
    stale.terminal_key = "AA";
    stale.connection_number = 3;
    // Everything else matches the open request, so the id alone makes this reading stale.
    stale.request_id = now_asked.request_id - 1;
    stale.firmware_version = 13;
    stale.reading = reading_of(at_local(2025, 3, 7, 14, 5, 9));
    ASSERT_TRUE(now_asked.channel.send(stale));
    tick(21s);
    EXPECT_TRUE(rows_[0].clock_request_pending);
    EXPECT_EQ(rows_[0].clock_text, "");

    // A send that fails leaves the row free; the next tick asks again.
    transports_->open.clear();
    // The request of 20 s is still open here, but it was made for connection 3.
    rows_[0].connection_number = 4;  // a new connection
    tick(40s);
    EXPECT_FALSE(rows_[0].clock_request_pending);
    // The failed attempt must not leave its id behind; 0 goes with no request under way.
    EXPECT_EQ(rows_[0].clock_request_id, 0u);
    transports_->open.insert(TerminalLink::UsbCdc);
    // One second is enough, so a failed send does not start the 10 s wait.
    tick(41s);
    EXPECT_TRUE(rows_[0].clock_request_pending);
}

TEST_F(MonitorTest, PlacementAroundTheChangesOfTheClock) {
    // The last Sunday of October 2025 is the 26th, of March the 30th.
    struct Case {
        const char* name;
        std::optional<Seconds> earlier;  // local value of an earlier reading
        seconds gap;                     // received that long before
        Seconds local;
        std::optional<Seconds> utc;  // nothing: kept as read
    };
    // Local time is UTC+1 in winter and UTC+2 in summer. On 26 October the hour from 02:00 comes
    // twice, so 02:30 is either 00:30 or 01:30 UTC and only an earlier reading can settle it. On
    // 30 March 02:30 does not exist, so it cannot be placed at all.
    const Case cases[] = {
        {"the repeated hour without an earlier reading", std::nullopt, 0s,
         at_local(2025, 10, 26, 2, 30, 0), std::nullopt},
        {"after a summer-time reading 10 s before", at_local(2025, 10, 26, 1, 59, 55), 10s,
         at_local(2025, 10, 26, 2, 0, 5), at_local(2025, 10, 26, 0, 0, 5)},
        {"3 s off the prediction", at_local(2025, 10, 26, 1, 59, 55), 10s,
         at_local(2025, 10, 26, 2, 0, 8), at_local(2025, 10, 26, 0, 0, 8)},
        {"4 s off the prediction", at_local(2025, 10, 26, 1, 59, 55), 10s,
         at_local(2025, 10, 26, 2, 0, 9), std::nullopt},
        {"two hours after a summer-time reading: winter time", at_local(2025, 10, 26, 1, 30, 0),
         7200s, at_local(2025, 10, 26, 2, 30, 0), at_local(2025, 10, 26, 1, 30, 0)},
        {"the spring gap", std::nullopt, 0s, at_local(2025, 3, 30, 2, 30, 0), std::nullopt},
        {"an ordinary winter time", std::nullopt, 0s, at_local(2025, 3, 7, 14, 5, 9),
         at_local(2025, 3, 7, 13, 5, 9)},
        {"an ordinary summer time", std::nullopt, 0s, at_local(2025, 7, 7, 14, 5, 9),
         at_local(2025, 7, 7, 12, 5, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a monitor without history, or a reading from the case before could settle
        // the repeated hour. The helpers look into transports_, so it has to be the object the new
        // monitor writes to.
        transports_ = std::make_shared<RecordingTransports>();
        ClockMonitor monitor{transports_};
        // tick() works on the member, so the new monitor is swapped in; the old one is destroyed
        // at the end of the round.
        std::swap(monitor_, monitor);
        rows_ = {terminal("AA")};
        seconds at = 0s;
        if (c.earlier) {
            // The earlier reading gives the prediction. 01:59:55 in summer time is 23:59:55 UTC,
            // so 10 s later 00:00:05 UTC is expected, shown as 02:00:05. A reading of 02:00:08 is
            // 3 s off and is placed; 02:00:09 is 4 s off and is kept as read.
            read_at(at, *c.earlier);
            ASSERT_TRUE(monitor_.placed_utc("AA"));
            // With the gap of 7200 s, 01:30 in summer time (23:30 UTC) leads to 01:30 UTC, which
            // is the second 02:30 of that night.
            at += c.gap;
        }
        read_at(at, c.local);
        EXPECT_EQ(monitor_.placed_utc("AA"), c.utc);
        // Shown as the terminal's local time, advanced by the time elapsed.
        tick(at + 5s);
        // A placed reading moves on in UTC and is then turned into local time, so the shown clock
        // follows a change of the clock. One that was not placed can only count on from the value
        // read.
        const Seconds shown = c.utc ? local_time::reading_of(*c.utc + 5s) : c.local + 5s;
        EXPECT_EQ(rows_[0].clock_text, device_clock_text(shown, 0, false, ""));
    }
}

TEST_F(MonitorTest, DateFormatsAndTheFreshReadingPrefix) {
    const Seconds local = at_local(2025, 3, 7, 14, 5, 9);
    // The label is passed every time but shows only when the third argument marks a fresh reading.
    EXPECT_EQ(device_clock_text(local, 1, false, "odczyt"), "2025-03-07   14:05:09");
    EXPECT_EQ(device_clock_text(local, 2, false, "odczyt"), "03-07-2025   14:05:09");
    EXPECT_EQ(device_clock_text(local, 0, false, "odczyt"), "07-03-2025   14:05:09");
    EXPECT_EQ(device_clock_text(local, 0, true, "odczyt"), "[odczyt] 07-03-2025   14:05:09");

    date_format_ = 1;
    tick(0s);
    answer(0s, local);
    EXPECT_EQ(rows_[0].clock_text, "[odczyt] 2025-03-07   14:05:09");
    // A second after the reading the prefix is gone and the clock counts on by itself.
    tick(1s);
    EXPECT_EQ(rows_[0].clock_text, "2025-03-07   14:05:10");
    // 14:05:09 plus 61 s is 14:06:10. The text carries on although no second reading has come.
    tick(61s);
    EXPECT_EQ(rows_[0].clock_text, "2025-03-07   14:06:10");
}

TEST_F(MonitorTest, RowsThatAreNeverPolled) {
    struct Case {
        const char* name;
        std::function<void(TerminalRow&)> change;
    };
    const Case cases[] = {
        {"firmware 11", [](TerminalRow& r) { r.firmware_version = 11; }},
        {"first-generation link", [](TerminalRow& r) { r.usb_link = 1; }},
        {"unknown model", [](TerminalRow& r) { r.model_number = 0; }},
        {"excluded", [](TerminalRow& r) { r.clock_excluded = true; }},
        {"not connected", [](TerminalRow& r) { r.connected_usb = false; }},
        {"Wi-Fi without a known address",
         [](TerminalRow& r) {
             r.connected_usb = false;
             r.connected_wifi = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows_ = {terminal("AA")};
        c.change(rows_[0]);
        // The left-over text shows that the monitor empties the clock of a row it does not poll,
        // rather than passing the row by.
        rows_[0].clock_text = "stale";
        tick(0s);
        // 20 s is past the interval, so the lack of a request cannot be put down to waiting.
        tick(20s);
        EXPECT_TRUE(transports_->reads.empty());
        EXPECT_FALSE(rows_[0].clock_request_pending);
        EXPECT_EQ(rows_[0].clock_text, "");
    }
    // With its address, the Wi-Fi terminal is polled over Wi-Fi.
    transports_->addresses["AA"] = "10.0.0.7";
    // The row is still that of the last case, so the address alone makes the difference.
    tick(30s);
    ASSERT_EQ(transports_->reads.size(), 1u);
    EXPECT_EQ(transports_->reads[0].link, TerminalLink::Wifi);
    EXPECT_EQ(transports_->reads[0].address, "10.0.0.7");
}

TEST_F(MonitorTest, WhileBusyNothingIsAskedAndReadingsAreDropped) {
    rows_.push_back(terminal("BB"));
    tick(0s);
    ASSERT_EQ(transports_->reads.size(), 2u);
    rows_[1].operation_flags = 0b010;  // an operation on one terminal pauses all
    const ClockRequest request = transports_->reads[0].request;
    ClockReading r;
    r.terminal_key = "AA";
    r.connection_number = 3;
    r.request_id = request.request_id;
    r.firmware_version = 13;
    r.reading = reading_of(at_local(2025, 3, 7, 14, 5, 9));
    ASSERT_TRUE(request.channel.send(r));
    // AA is idle and its reading matches the open request. The operation on BB alone makes the
    // monitor drop the reading and clear the request.
    tick(1s);
    EXPECT_EQ(rows_[0].clock_text, "");
    EXPECT_FALSE(rows_[0].clock_request_pending);
    EXPECT_EQ(rows_[0].clock_request_id, 0u);
    rows_[1].operation_flags = 0;
    download_running_ = true;
    // Both rows are free again and the interval is long over, so only the running download holds
    // the requests back.
    tick(30s);
    EXPECT_EQ(transports_->reads.size(), 2u);
    download_running_ = false;
    // Both rows are asked in the same tick, which brings the 2 earlier reads to 4.
    tick(31s);
    EXPECT_EQ(transports_->reads.size(), 4u) << "polling resumes";
}

TEST(MonitorFlag, ATerminalKeepingItsOwnNtpTime) {
    TerminalRow row = terminal("AA");
    // Policy 0 counts only while the row's other conditions hold; each change below is enough to
    // lose the flag.
    row.terminal_time_policy = 0;
    EXPECT_TRUE(ntp_terminal_present({row}));
    for (auto change : std::vector<std::function<void(TerminalRow&)>>{
             [](TerminalRow& r) { r.terminal_time_policy = 1; },
             [](TerminalRow& r) { r.firmware_version = 12; },
             [](TerminalRow& r) { r.usb_link = 1; },
             [](TerminalRow& r) { r.clock_excluded = true; },
             [](TerminalRow& r) { r.model_number = 0; }}) {
        // Each change goes into a copy, so the changes do not add up.
        TerminalRow changed = row;
        change(changed);
        EXPECT_FALSE(ntp_terminal_present({changed}));
    }
}

}  // namespace
}  // namespace zud::time_sync
