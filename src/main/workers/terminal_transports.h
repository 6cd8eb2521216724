// The terminal workers behind the one per-transport interface of the clock
// code: the USB worker for terminals on serial ports, the old-terminal worker
// for first-generation ones and the Wi-Fi worker for terminals on the network,
// each Wi-Fi command addressed to the terminal's address in the Wi-Fi map (a
// Wi-Fi terminal without an address answers "not sent").
#pragma once

#include "time_sync/transport.h"
#include "usb/hid_worker.h"
#include "usb/worker.h"
#include "wifi/address_map.h"
#include "wifi/worker.h"

namespace zud::app {

class WorkerTransports : public time_sync::TerminalTransports {
public:
    WorkerTransports(Sender<usb::UsbCommand> usb, Sender<usb::LegacyHidCommand> old_terminals,
                     WifiAddressMap wifi_addresses, Sender<wifi::WifiCommand> wifi = {})
        : usb_(std::move(usb)),
          old_terminals_(std::move(old_terminals)),
          wifi_addresses_(std::move(wifi_addresses)),
          wifi_(std::move(wifi)) {}

    std::optional<std::string> wifi_address(const std::string& terminal_key) const override;
    bool sync_time(time_sync::TerminalLink link, const std::string& terminal_key,
                   const std::optional<std::string>& address,
                   time_sync::TimeSyncContext context) override;
    bool read_clock(time_sync::TerminalLink link, const std::optional<std::string>& address,
                    time_sync::ClockRequest request) override;
    bool set_time_policy(time_sync::TerminalLink link, const std::string& terminal_key,
                         const std::optional<std::string>& address, bool time_master) override;

private:
    Sender<usb::UsbCommand> usb_;
    Sender<usb::LegacyHidCommand> old_terminals_;
    WifiAddressMap wifi_addresses_;
    Sender<wifi::WifiCommand> wifi_;
};

}  // namespace zud::app
