// Every clock request is answered with one reading on the monitor's channel.
#include <gtest/gtest.h>

#include "time_sync/clock_reading.h"

namespace zud::time_sync {
namespace {

using namespace std::chrono;

// Sends clock reports through report_device_clock and takes each one back with try_recv straight
// away, so a report must be queued by the time the call returns. The cases vary only the status:
// its second value makes the SD state known at 1 and 3, but not at 4. A last report with a
// default-built reading and status must still arrive, marked invalid.
TEST(ClockReadingTest, EchoStampAndSdState) {
    auto [sender, receiver] = make_channel<ClockReading>();
    const steady_clock::time_point at{seconds(500)};
    ClockRequestEcho echo{"24:0A:C4:12:AB:FE", 3, 17, 13, false};
    struct Case {
        ClockStatus status;
        bool known;
    };
    std::vector<Case> cases = {
        {{true, 1, true, 1}, true},
        {{true, 3, false, 0}, true},
        {{true, 4, false, 2}, false},
        {{false, 0, false, 2}, false},  // could not be read
    };
    // The order is seconds, minutes, hours, day, month, year less 2000, so this is 12:00:00 on 10
    // June 2025.
    std::array<std::uint8_t, 6> bytes{0, 0, 12, 10, 6, 25};
    for (const auto& c : cases) {
        report_device_clock(sender, echo, make_reading(bytes), c.status, at);
        auto m = receiver.try_recv();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->terminal_key, echo.terminal_key);
        EXPECT_EQ(m->connection_number, 3u);
        EXPECT_EQ(m->request_id, 17u);
        EXPECT_EQ(m->firmware_version, 13);
        EXPECT_EQ(m->received, at);
        EXPECT_TRUE(m->reading.valid);
        EXPECT_EQ(m->sd_status_known, c.known) << int(c.status.sd_state);
        EXPECT_EQ(m->sd_csv_capability, c.status.csv_capability);
        EXPECT_EQ(m->terminal_time_policy, c.status.time_policy);
    }
    report_device_clock(sender, echo, TerminalReading{}, ClockStatus{}, at);
    auto unread = receiver.try_recv();
    ASSERT_TRUE(unread);
    EXPECT_FALSE(unread->reading.valid);
    EXPECT_FALSE(unread->sd_status_known);
    // A status nobody filled in carries policy 2.
    EXPECT_EQ(unread->terminal_time_policy, 2);
}

}  // namespace
}  // namespace zud::time_sync
