/*
 * Builds the single answer to a clock request from the request's echoed fields, the clock reading
 * and the status values, and sends it on the channel.
 */
#include "time_sync/clock_reading.h"

namespace zud::time_sync {

void report_device_clock(const Sender<ClockReading>& channel, const ClockRequestEcho& echo,
                         const TerminalReading& reading, const ClockStatus& status,
                         std::chrono::steady_clock::time_point now) {
    ClockReading message;
    message.terminal_key = echo.terminal_key;
    message.connection_number = echo.connection_number;
    message.request_id = echo.request_id;
    message.firmware_version = echo.firmware_version;
    message.via_wifi = echo.via_wifi;
    message.received = now;
    message.reading = reading;
    // The raw state is copied below even when it is not known, so a receiver must check this flag
    // first: state 4 arrives as 4 with the flag false.
    message.sd_status_known = status.sd_read && status.sd_state < 4;
    message.sd_card_status = status.sd_state;
    message.sd_csv_capability = status.csv_capability;
    message.terminal_time_policy = status.time_policy;
    (void)channel.send(std::move(message));
}

}  // namespace zud::time_sync
