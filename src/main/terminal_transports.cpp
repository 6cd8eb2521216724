/*
 * Turns clock requests into commands for the two USB workers, choosing the queue by the terminal's
 * link. A link without a matching command gives false, and otherwise the result is what the
 * queue's send returns. The address arguments stay unnamed because the USB commands find their
 * terminal by key.
 */
#include "main/terminal_transports.h"

namespace zud::app {

using time_sync::TerminalLink;

std::optional<std::string> WorkerTransports::wifi_address(const std::string& terminal_key) const {
    return lookup_wifi_address(wifi_addresses_, terminal_key);
}

bool WorkerTransports::sync_time(TerminalLink link, const std::string& terminal_key,
                                 const std::optional<std::string>&,
                                 time_sync::TimeSyncContext context) {
    switch (link) {
        case TerminalLink::UsbHid:
            // The context is moved into the command, which is fine in both branches because just
            // one of them runs.
            return old_terminals_.send(usb::hid::SyncTime{terminal_key, std::move(context)});
        case TerminalLink::UsbCdc:
            return usb_.send(usb::SyncTime{terminal_key, std::move(context)});
        case TerminalLink::Wifi:
            break;
    }
    return false;  // no Wi-Fi worker yet
}

bool WorkerTransports::read_clock(TerminalLink link, const std::optional<std::string>&,
                                  time_sync::ClockRequest request) {
    if (link != TerminalLink::UsbCdc) {
        return false;  // old terminals have no clock reading; no Wi-Fi worker yet
    }
    // Channel and key are moved out, so the request must not be used afterwards; the remaining
    // fields are plain reads.
    return usb_.send(usb::ReadClock{std::move(request.channel), std::move(request.terminal_key),
                                    request.connection_number, request.request_id,
                                    request.firmware_version, false});
}

bool WorkerTransports::set_time_policy(TerminalLink link, const std::string& terminal_key,
                                       const std::optional<std::string>&, bool time_master) {
    if (link != TerminalLink::UsbCdc) {
        return false;  // old terminals keep no policy; no Wi-Fi worker yet
    }
    // The command carries the policy as a byte: true becomes 1, false 0.
    return usb_.send(usb::SetTimePolicy{terminal_key, static_cast<std::uint8_t>(time_master)});
}

}  // namespace zud::app
