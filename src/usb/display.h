// Display settings of terminals with an LCD (and the reader flag of all
// current terminals): read, test, write only a change, verify.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"
#include "time_sync/device_config.h"
#include "usb/link.h"

namespace zud::usb {

// One setting (its kind and value) and the configuration read back: the same
// records the configuration dialog works with.
using DeviceConfigChange = time_sync::ConfigChange;
using Configuration = time_sync::ConfigReply;

// The setting's name as the command line writes it: contrast, brightness,
// idle-brightness, idle, icons, reader, undifferentiated, last-event-reminder, reset.
const char* setting_name(DeviceConfigChange::Kind kind);
std::optional<DeviceConfigChange::Kind> setting_from_name(const std::string& name);

// The display registers as read: the information READ reply and the two single-byte reads.
struct DisplayRegisters {
    std::array<std::uint8_t, 64> info{};  // byte 1 model, byte 2 firmware, byte 26 contrast
    bool flags_read = false;
    std::uint8_t flags = 0;
    bool idle_has_level = false;
    std::uint8_t idle_raw = 0;
};
Result<DisplayRegisters> read_display_configuration_usb(const ByteLink& link, const Timing& timing);

// Applies `change` (or only reads with none) and returns the configuration afterwards.
Result<Configuration> configure_display_usb(const UsbLink& link,
                                            std::optional<DeviceConfigChange> change);

}  // namespace zud::usb
