// The handlers of the devices screen's service actions: deleting a terminal
// (after the database counted its events), clearing its event memory (after the
// user confirmed), the Wi-Fi factory reset, a firmware update from a file or from
// the update server, and the notice that a terminal's firmware is too old.
// Registered by start-up once the terminal workers run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/handlers/screen_handlers.h"
#include "update/update_worker.h"
#include "usb/hid_worker.h"
#include "usb/worker.h"
#include "wifi/address_map.h"

namespace zud::app {

// A firmware image for a terminal reached over Wi-Fi.
struct WifiFirmwareUpload {
    std::string address;
    std::vector<std::uint8_t> image;
    std::string key;
};

// Where the device handlers send their commands. A sender that is not set (a
// worker the program does not run) makes its actions do nothing.
struct DeviceWorkers {
    Sender<usb::UsbCommand> usb;
    Sender<usb::LegacyHidCommand> old_terminals;
    WifiAddressMap wifi_addresses;
    // The update thread's inbox: it downloads a terminal's firmware from the update
    // server and hands the image to the terminal's worker.
    Sender<update::UpdateCommand> updates;
    // The Wi-Fi worker's firmware upload; false when it could not be queued.
    std::function<bool(WifiFirmwareUpload)> wifi_firmware_upload;
    // Set while a Wi-Fi terminal updates from the server (discovery leaves it alone).
    std::shared_ptr<std::atomic<bool>> ota_pending = std::make_shared<std::atomic<bool>>(false);
};

void register_devices_handlers(const ScreenServices& services, DeviceWorkers workers);

}  // namespace zud::app
