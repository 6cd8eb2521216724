// What the link knows of the terminal models, in one place: model bytes,
// model codes and which models have which features.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zud::usb {

inline constexpr int kModelK715 = 715;
inline constexpr int kModelK716 = 716;
inline constexpr int kModelK725 = 725;

// Current terminals: 3 or 5 K715, 4 or 6 K716, 7 or 8 K725.
inline std::optional<int> model_code_from_byte(std::uint8_t b) {
    switch (b) {
        case 3:
        case 5:
            return kModelK715;
        case 4:
        case 6:
            return kModelK716;
        case 7:
        case 8:
            return kModelK725;
        default:
            return std::nullopt;
    }
}

// First-generation HID terminals: 1 K715, 2 K716.
inline std::optional<std::string> hid_model_name(std::uint8_t b) {
    if (b == 1) {
        return std::string("K715");
    }
    if (b == 2) {
        return std::string("K716");
    }
    return std::nullopt;
}

inline bool is_current_model_byte(std::uint8_t b) {
    return b >= 3 && b <= 8;
}
inline bool has_lcd(std::uint8_t b) {
    return b == 4 || b == 6 || b == 7 || b == 8;
}
// Event selection (undifferentiated, last-event reminder) exists on K716 only.
inline bool has_event_selection(std::uint8_t b) {
    return b == 4 || b == 6;
}

// "K715W" for model byte 4, "K715WIFI" for 6, nothing otherwise.
inline std::optional<std::string> simple_model_name(std::uint8_t b) {
    if (b == 4) {
        return std::string("K715W");
    }
    if (b == 6) {
        return std::string("K715WIFI");
    }
    return std::nullopt;
}

// Firmware thresholds.
inline constexpr int kFirmwareDisplay = 12;  // display registers, clock status block
inline constexpr int kFirmwarePolicy = 13;   // time policy, SD-card CSV

}  // namespace zud::usb
