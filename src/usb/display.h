// Display settings of terminals with an LCD (and the reader flag of all
// current terminals): read, test, write only a change, verify.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"
#include "usb/link.h"

namespace zud::usb {

// Raw register values of brightness levels 0 to 10.
inline constexpr std::array<std::uint8_t, 11> kBrightnessLevels = {0,   7,   15,  25,  55, 85,
                                                                   114, 144, 174, 204, 255};
std::optional<int> brightness_level(std::uint8_t raw);

// One setting; the numeric value of each kind is its index.
struct DeviceConfigChange {
    enum class Kind {
        Contrast = 0,
        Brightness = 1,
        IdleBrightness = 2,
        Idle = 3,
        Icons = 4,
        Reader = 5,
        Undifferentiated = 6,
        LastEventReminder = 7,
        Reset = 8,
    };
    Kind kind = Kind::Reset;
    std::int32_t value = 0;  // percentage, level, or 0/1 for the flags

    bool operator==(const DeviceConfigChange&) const = default;
};

// The setting's name as the command line writes it: contrast, brightness,
// idle-brightness, idle, icons, reader, undifferentiated, last-event-reminder, reset.
const char* setting_name(DeviceConfigChange::Kind kind);
std::optional<DeviceConfigChange::Kind> setting_from_name(const std::string& name);

struct Configuration {
    bool has_display = false;
    std::optional<std::string> simple_model_name;
    std::uint8_t contrast = 0;
    std::optional<std::uint8_t> brightness;
    std::optional<std::uint8_t> idle_flags;
    std::optional<std::uint8_t> idle_brightness;
    std::optional<DeviceConfigChange> applied;
};

// The display registers as read: the information READ reply and the two single-byte reads.
struct DisplayRegisters {
    std::array<std::uint8_t, 64> info{};  // byte 1 model, byte 2 firmware, byte 26 contrast
    bool flags_read = false;
    std::uint8_t flags = 0;
    bool idle_has_level = false;
    std::uint8_t idle_raw = 0;
};
Result<DisplayRegisters> read_display_configuration_usb(SerialPort& port, const LinkEnv& env);

// Applies `change` (or only reads with none) and returns the configuration afterwards.
Result<Configuration> configure_display_usb(const UsbLink& link,
                                            std::optional<DeviceConfigChange> change);

}  // namespace zud::usb
