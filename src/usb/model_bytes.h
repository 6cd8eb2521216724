// The model bytes a terminal reports, read through the program's one table of
// terminal models (db/terminal_models.h), and the firmware levels the link checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zud::usb {

// The model code (715, 716, 725) of a current terminal's model byte (3 to 8).
std::optional<int> model_code_from_byte(std::uint8_t b);
// The model name of a first-generation HID terminal's model byte.
std::optional<std::string> hid_model_name(std::uint8_t b);

bool is_current_model_byte(std::uint8_t b);
// The terminal has a display whose settings can be configured.
bool has_lcd(std::uint8_t b);
// Event selection (undifferentiated, last-event reminder): terminals of the typed scheme.
bool has_event_selection(std::uint8_t b);

// The name the display configuration shows for a typed-scheme terminal: "K715W"
// for the USB variant's byte, "K715WIFI" for the Wi-Fi variant's; nothing otherwise.
std::optional<std::string> simple_model_name(std::uint8_t b);

// Firmware thresholds.
inline constexpr int kFirmwareDisplay = 12;  // display registers, clock status block
inline constexpr int kFirmwarePolicy = 13;   // time policy, SD-card CSV

}  // namespace zud::usb
