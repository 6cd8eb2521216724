// The configuration dialog's logic, as plain functions over a plain record of
// the dialog's values: which terminals can be configured, the brightness and
// contrast scales, one change written into the dialog, and a terminal's reply
// (or failure) applied, with the re-send of a change made while a request was
// outstanding. The UI side copies the dialog's properties in and out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "terminals/display_rules.h"
#include "time_sync/terminal_row.h"

namespace zud::time_sync {

// One display or work-mode change; the kinds are the terminals' settings.
struct ConfigChange {
    using Kind = terminals::DisplaySetting;
    Kind kind = Kind::Reset;
    std::int32_t value = 0;  // percentage, level, or 0/1 for a flag
    bool operator==(const ConfigChange&) const = default;
};

// A terminal's configuration as its worker read it back.
struct ConfigReply {
    bool has_display = false;
    std::optional<std::string> simple_model_name;
    std::uint8_t contrast = 0;  // raw 6-27
    std::optional<std::uint8_t> brightness;
    std::optional<std::uint8_t> idle_flags;
    std::optional<std::uint8_t> idle_brightness;
    std::optional<ConfigChange> applied;
};

// The dialog's values (-1 in a pending value: none).
struct ConfigDialog {
    std::string device_identifier;
    std::int32_t request_number = 0;
    bool loading = false;
    bool error = false;
    bool loaded = false;
    bool has_display = false;
    bool extra_options = false;  // the reply carried its optional part (event-type keys)
    std::string simple_model_name;
    std::int32_t contrast = 0;
    float contrast_slider = 0;
    std::int32_t brightness = 0;
    float brightness_slider = 0;
    std::int32_t brightness_percent = 0;
    bool brightness_known = false;
    std::int32_t idle_brightness = 0;
    float idle_brightness_slider = 0;
    bool idle_brightness_known = false;
    bool flags_known = false;
    bool idle = false;
    bool icons = false;
    bool reader = false;
    bool undifferentiated = false;
    bool last_event_reminder = false;
    std::int32_t pending_contrast = -1;
    std::int32_t pending_brightness = -1;
    std::int32_t pending_idle_brightness = -1;
    std::int32_t pending_idle = -1;
    std::int32_t pending_icons = -1;
    std::int32_t pending_undifferentiated = -1;
    std::int32_t pending_last_event_reminder = -1;
};

// A configurable terminal: known model, not the first-generation link, firmware
// at least 4, connected, no operation flag. Available for display settings: the
// same with firmware at least 12.
bool is_device_configurable(const std::vector<TerminalRow>& rows, const std::string& identifier);
bool is_device_available(const std::vector<TerminalRow>& rows, const std::string& identifier);

void apply_display_setting(ConfigDialog& dialog, const ConfigChange& change);

// A change to send again (the setting callback of its kind, with the dialog's terminal).
using ConfigResend = ConfigChange;

// Applies a reply or an error text; a reply for another terminal or an older
// request changes nothing. Gives the first pending change that differs from
// what the terminal now reports, to be sent again.
std::optional<ConfigResend> apply_display_configuration(
    ConfigDialog& dialog, const std::string& identifier, std::int32_t request_number,
    const std::variant<ConfigReply, std::string>& reply);

}  // namespace zud::time_sync
