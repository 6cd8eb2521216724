// A terminal's clock as a worker answers a clock request: one message per
// request on the monitor's channel, also when the terminal could not be read.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/channel.h"
#include "time_sync/rules.h"

namespace zud::time_sync {

struct ClockReading {
    std::string terminal_key;
    std::uint32_t connection_number = 0;
    std::uint32_t request_id = 0;
    std::int32_t firmware_version = 0;
    bool via_wifi = false;
    std::chrono::steady_clock::time_point received{};
    TerminalReading reading;  // invalid when it could not be read
    bool sd_status_known = false;
    std::uint8_t sd_card_status = 0;
    bool sd_csv_capability = false;
    std::uint8_t terminal_time_policy = 2;  // 0 or 1 as reported, 2 when not reported
};

// What the request carried, returned unchanged.
struct ClockRequestEcho {
    std::string terminal_key;
    std::uint32_t connection_number = 0;
    std::uint32_t request_id = 0;
    std::int32_t firmware_version = 0;
    bool via_wifi = false;
};

// The status values read beside the clock.
struct ClockStatus {
    bool sd_read = false;
    std::uint8_t sd_state = 0;
    bool csv_capability = false;
    std::uint8_t time_policy = 2;
};

// Stamps `received` with `now`, marks the SD state known only when read and
// below 4, and sends; a failed send (the monitor gone) is ignored.
void report_device_clock(const Sender<ClockReading>& channel, const ClockRequestEcho& echo,
                         const TerminalReading& reading, const ClockStatus& status,
                         std::chrono::steady_clock::time_point now);

}  // namespace zud::time_sync
