// One way to reach a terminal's worker by the terminal's transport, used by the
// clock monitor, the automatic scheduler and the time-sync dispatch. Each call
// answers whether the command was handed over; a transport without a worker (or
// whose worker is gone) answers false, and the caller takes its "not sent" path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/channel.h"
#include "time_sync/clock_reading.h"
#include "time_sync/rules.h"

namespace zud::time_sync {

// How a terminal is reached; the values are the scheduler's kinds.
enum class TerminalLink : int {
    UsbHid = 1,  // first-generation terminals, the old-terminal worker
    UsbCdc = 2,  // terminals on a USB serial port, the USB worker
    Wifi = 3,    // terminals on the network, the Wi-Fi worker
};

const char* link_label(TerminalLink link);  // "USB HID", "USB CDC", "Wi-Fi"

// A clock reading asked of a terminal; the reading comes back on `channel`.
struct ClockRequest {
    Sender<ClockReading> channel;
    std::string terminal_key;
    std::uint32_t connection_number = 0;
    std::uint32_t request_id = 0;
    std::int32_t firmware_version = 0;
};

class TerminalTransports {
public:
    virtual ~TerminalTransports() = default;
    // The network address the Wi-Fi worker knows for the terminal, if any.
    virtual std::optional<std::string> wifi_address(const std::string& terminal_key) const = 0;
    virtual bool sync_time(TerminalLink link, const std::string& terminal_key,
                           const std::optional<std::string>& address, TimeSyncContext context) = 0;
    virtual bool read_clock(TerminalLink link, const std::optional<std::string>& address,
                            ClockRequest request) = 0;
    virtual bool set_time_policy(TerminalLink link, const std::string& terminal_key,
                                 const std::optional<std::string>& address, bool time_master) = 0;
};

}  // namespace zud::time_sync
