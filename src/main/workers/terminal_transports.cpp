/*
 * Routes clock commands to the worker of the terminal's link: old terminals, USB serial or Wi-Fi.
 * USB commands carry the terminal's key, Wi-Fi ones also need an address that the caller has
 * looked up beforehand with wifi_address. False means that no command was accepted, either because
 * the link has no such command, the address is absent or the send failed.
 */
#include "main/workers/terminal_transports.h"

namespace zud::app {

using time_sync::TerminalLink;

std::optional<std::string> WorkerTransports::wifi_address(const std::string& terminal_key) const {
    return lookup_wifi_address(wifi_addresses_, terminal_key);
}

bool WorkerTransports::sync_time(TerminalLink link, const std::string& terminal_key,
                                 const std::optional<std::string>& address,
                                 time_sync::TimeSyncContext context) {
    switch (link) {
        case TerminalLink::UsbHid:
            return old_terminals_.send(usb::hid::SyncTime{terminal_key, std::move(context)});
        case TerminalLink::UsbCdc:
            return usb_.send(usb::SyncTime{terminal_key, std::move(context)});
        case TerminalLink::Wifi:
            // The address is tested first, so an empty one gives false without being dereferenced
            // and without queuing a command.
            return address &&
                   wifi_.send(wifi::SetDateTime{*address, terminal_key, std::move(context)});
    }
    // Each link returns above, so only a value outside the enumeration gets here.
    return false;
}

bool WorkerTransports::read_clock(TerminalLink link, const std::optional<std::string>& address,
                                  time_sync::ClockRequest request) {
    switch (link) {
        case TerminalLink::UsbCdc:
            // The USB command is filled field by field, with channel and key moved out of the
            // request.
            return usb_.send(usb::ReadClock{
                std::move(request.channel), std::move(request.terminal_key),
                request.connection_number, request.request_id, request.firmware_version, false});
        case TerminalLink::Wifi:
            // Here the whole request moves into the command, and only when there is an address.
            return address && wifi_.send(wifi::ReadDeviceClock{*address, std::move(request)});
        case TerminalLink::UsbHid:
            break;  // first-generation terminals have no clock reading
    }
    return false;
}

bool WorkerTransports::set_time_policy(TerminalLink link, const std::string& terminal_key,
                                       const std::optional<std::string>& address,
                                       bool time_master) {
    // Both workers take the policy as a byte, 1 for true and 0 for false.
    const auto policy = static_cast<std::uint8_t>(time_master);
    switch (link) {
        case TerminalLink::UsbCdc:
            return usb_.send(usb::SetTimePolicy{terminal_key, policy});
        case TerminalLink::Wifi:
            return address && wifi_.send(wifi::SetTimePolicy{*address, terminal_key, policy});
        case TerminalLink::UsbHid:
            break;  // first-generation terminals keep no policy
    }
    return false;
}

}  // namespace zud::app
