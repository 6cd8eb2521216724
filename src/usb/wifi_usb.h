// The network side of a terminal with a Wi-Fi module, asked over USB.
#pragma once

#include <optional>
#include <string>

#include "usb/link.h"

namespace zud::usb {

struct WifiStatus {
    bool connected = false;
    std::string ssid;
};

// The network stored in the terminal. The password never reaches the log.
struct WifiData {
    std::string ssid;
    std::string password;
};

// How a network save over USB ended. The name is written before the password: a
// name the terminal refused leaves both as they were (the password is not sent),
// a password it refused after the name leaves it with the new name and its earlier
// password, off any network.
enum class WifiSaveOutcome { Saved, NotSaved, NameOnly };

std::optional<WifiStatus> wifi_status(const UsbLink& link);
std::optional<WifiData> read_wifi_data_usb(const UsbLink& link);
// Clears the terminal's own password (stored value 3); the outcome is logged.
void clear_device_password_usb(const UsbLink& link);

}  // namespace zud::usb
