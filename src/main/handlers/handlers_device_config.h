// The configuration dialog's handlers: the gate through which every display and
// work-mode change, read and factory reset of a terminal goes, the alias handlers,
// the Wi-Fi status, scan and network save, and the Wi-Fi tab's visibility for the
// Wi-Fi worker. A terminal is asked over USB when the USB worker holds its link,
// otherwise over Wi-Fi when the Wi-Fi worker knows its address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/records.h"
#include "platform/channel.h"
#include "time_sync/device_config.h"
#include "usb/worker.h"
#include "wifi/address_map.h"
#include "wifi/worker.h"

namespace zud::ui {
class SharedGlobals;
class RootState;
}  // namespace zud::ui

namespace zud::app {

// The Wi-Fi worker's commands for one terminal at its address; each answers
// whether the command was queued. An empty one sends nothing (answers false).
struct WifiConfigCommands {
    std::function<bool(const std::string& address, const std::string& key,
                       const std::optional<time_sync::ConfigChange>& change, std::int32_t request)>
        apply_config;
    std::function<bool(const std::string& address, const std::string& key)> read_status;
    std::function<bool(const std::string& address, const std::string& key)> scan;
    std::function<bool(const std::string& address, const std::string& key, const std::string& name,
                       const std::string& password)>
        save_network;
    std::function<bool(const std::string& address, const std::string& key,
                       const std::string& alias)>
        save_alias;
};

// The commands above as the Wi-Fi worker's inbox takes them.
WifiConfigCommands wifi_config_commands(Sender<wifi::WifiCommand> wifi);

struct DeviceConfigLinks {
    Sender<usb::UsbCommand> usb;
    WifiAddressMap wifi_addresses;
    WifiConfigCommands wifi;
    // Set while the Wi-Fi tab is shown; the Wi-Fi worker skips status and scan
    // requests otherwise.
    std::shared_ptr<std::atomic<bool>> wifi_tab_shown = std::make_shared<std::atomic<bool>>(false);
};

// The change a setting callback builds, clamped to its range (kind 2 also to the
// dialog's brightness); none is a read of the configuration.
using ConfigRequest = std::optional<time_sync::ConfigChange>;

// Registers the handlers of the configuration dialog's callbacks on DevicesState
// and its UI-side callbacks (the availability poll, the tab rule, the text limits).
void register_device_config_handlers(ui::SharedGlobals& globals, ui::RootState& root,
                                     Sender<db::DbCommand> db, DeviceConfigLinks links);

}  // namespace zud::app
