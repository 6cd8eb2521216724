// Display settings of terminals with an LCD (and the reader flag of all
// current terminals): read, test, write only a change, verify.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "terminals/display_rules.h"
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

// The configuration the dialog is given for registers read, with the setting applied:
// a brightness and an idle brightness only when they have a level.
Configuration configuration_of(const terminals::DisplayState& state,
                               std::optional<DeviceConfigChange> applied);

// What a reset sets, in order, before it switches the reader on (nothing without a
// display): contrast 55, brightness 10, idle off, idle brightness 0 (when there is
// one), icons off and, where the configuration names a simple model, both event
// selections off.
std::vector<DeviceConfigChange> reset_steps(const Configuration& current);

// `Brightness` and `Idle` on may first need the idle brightness lowered: to the new
// brightness, or to the present one for idle on, so that it stays at or below the
// brightness. The `IdleBrightness` change to make first, if any.
bool may_lower_idle_brightness(const DeviceConfigChange& change);
std::optional<DeviceConfigChange> idle_brightness_first(const Configuration& current,
                                                        const DeviceConfigChange& change);

// Applies `change` (or only reads with none) and returns the configuration afterwards.
Result<Configuration> configure_display_usb(const UsbLink& link,
                                            std::optional<DeviceConfigChange> change);

}  // namespace zud::usb
