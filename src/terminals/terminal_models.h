// What the program knows of each terminal model, in one table: the code stored in
// `devices.model_number`, the name, the event scheme, the model bytes a terminal
// reports and the codes older versions stored. Every rule that depends on the
// model reads this table instead of comparing model codes or bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminals/kinds.h"

namespace zud::terminals {

struct TerminalModel {
    std::int32_t code;      // stored in devices.model_number
    std::string_view name;  // "K716"
    EventScheme scheme;
    bool has_display;                    // LCD settings can be configured
    std::uint8_t usb_model_byte;         // model byte of the USB (CDC) variant
    std::uint8_t wifi_model_byte;        // model byte of the Wi-Fi variant
    std::uint8_t first_generation_byte;  // model byte of a first-generation terminal; 0: none
    std::int32_t legacy_wifi_code;       // code once stored for the Wi-Fi variant; 0: none
};

inline constexpr std::int32_t kModelK715 = 715;
inline constexpr std::int32_t kModelK716 = 716;
inline constexpr std::int32_t kModelK725 = 725;

inline constexpr std::array<TerminalModel, 3> kTerminalModels = {{
    {kModelK715, "K715", EventScheme::Simple, false, 3, 5, 1, 717},
    {kModelK716, "K716", EventScheme::Typed, true, 4, 6, 2, 718},
    {kModelK725, "K725", EventScheme::Simple, true, 7, 8, 0, 0},
}};

// The model of a stored code; nullptr for an unknown code (0, -1, ...).
const TerminalModel* find_terminal_model(std::int32_t code);

// The model and link of a current terminal's model byte (3 to 8); nothing for any other byte.
struct ModelByte {
    const TerminalModel* model;
    ConnectionKind link;  // UsbCdc or Wifi
};
std::optional<ModelByte> model_of_byte(int byte);

// The model code (715, 716, 725) of a current terminal's model byte; nothing for any other byte.
std::optional<std::int32_t> model_code_from_byte(int byte);
bool is_current_model_byte(int byte);
// The terminal of the model byte has a display whose settings can be configured.
bool has_display(int byte);
// Event selection (undifferentiated, last-event reminder): terminals of the typed scheme.
bool offers_event_selection(int byte);
// The name the display configuration shows for a typed-scheme terminal: "K715W"
// for the USB variant's byte, "K715WIFI" for the Wi-Fi variant's; nothing otherwise.
std::optional<std::string> simple_model_name(int byte);

// The model name of a first-generation (HID) terminal's model byte.
std::optional<std::string> first_generation_name(int byte);
// The model code of a first-generation terminal's name ("K715", "K716"); 0 for any other name.
std::int32_t first_generation_code(std::string_view name);

// The code that names an event scheme where a scheme is chosen (the events filter,
// the reports): the code of the scheme's first model, 715 simple and 716 typed.
std::int32_t scheme_code(EventScheme scheme);
// The scheme named by such a code; nothing for any other code (725 included).
std::optional<EventScheme> scheme_of_code(std::int32_t code);

// The terminal's display name: the model's name (K715 for an unknown code)
// followed by nothing for link 1 (USB HID), "W" for 2 (USB CDC), "WiFi" for 3;
// any other link gives "W" for a known model and "Rejestrator" for an unknown one.
std::string model_display_name(std::int32_t code, std::int32_t link);

}  // namespace zud::terminals
