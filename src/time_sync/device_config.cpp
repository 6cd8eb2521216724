/*
 * Holds the configuration dialog's rules: which terminals qualify, how one change alters the
 * dialog's values, and how a terminal's reply replaces them. A reply is first matched to the
 * dialog's terminal and request, then either rejected as an error or written in, partly through
 * apply_display_setting. Changes waiting in the pending fields are then compared with the new
 * values, and at most one is handed back per reply. The order of the writes matters, since the
 * idle brightness depends on the brightness and the idle flag.
 */
#include "time_sync/device_config.h"

#include <algorithm>
#include <array>

#include "platform/log.h"
#include "terminals/display_rules.h"

namespace zud::time_sync {
namespace {

// One row must meet all the conditions at once; an identifier without a row gives false. A nonzero
// operation_flags rules the terminal out even while it is connected.
bool configurable(const std::vector<TerminalRow>& rows, const std::string& identifier,
                  std::int32_t min_firmware) {
    return std::any_of(rows.begin(), rows.end(), [&](const TerminalRow& r) {
        return r.key == identifier && known_clock_model(r.model_number) &&
               r.usb_link != terminals::connection_code(terminals::ConnectionKind::UsbHid) &&
               r.firmware_version >= min_firmware && (r.connected_usb || r.connected_wifi) &&
               r.operation_flags == 0;
    });
}

// Used only for the log line about a rejected reply; it leaves out the model name and the applied
// change.
std::string debug_text(const ConfigReply& r) {
    auto opt = [](const std::optional<std::uint8_t>& v) {
        return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
    };
    return "Configuration { has_display: " + std::string(r.has_display ? "true" : "false") +
           ", contrast: " + std::to_string(r.contrast) + ", brightness: " + opt(r.brightness) +
           ", idle_flags: " + opt(r.idle_flags) + ", idle_brightness: " + opt(r.idle_brightness) +
           " }";
}

}  // namespace

bool is_device_configurable(const std::vector<TerminalRow>& rows, const std::string& identifier) {
    return configurable(rows, identifier, 4);
}

bool is_device_available(const std::vector<TerminalRow>& rows, const std::string& identifier) {
    return configurable(rows, identifier, 12);
}

// Changes only the dialog's values and sends nothing. Brightness and the idle flag must be current
// before an IdleBrightness change, which reads both.
void apply_display_setting(ConfigDialog& d, const ConfigChange& change) {
    using Kind = ConfigChange::Kind;
    const std::int32_t v = change.value;
    switch (change.kind) {
        case Kind::Contrast:
            d.contrast = v;
            d.contrast_slider = static_cast<float>(v);
            break;
        case Kind::Brightness:
            d.brightness = v;
            d.brightness_slider = static_cast<float>(v);
            // Levels run from 0 to 10, so 7 shows as 70 percent; a level of 12 shows as 100,
            // though brightness itself keeps the 12.
            d.brightness_percent = std::clamp(v, 0, 10) * 10;
            break;
        case Kind::IdleBrightness: {
            const std::int32_t b = d.brightness;
            // The idle level never exceeds the normal one: with brightness 6, a value of 9 becomes
            // 6 and -1 becomes 0.
            const std::int32_t i = v < 0 ? 0 : std::min(v, b);
            d.idle_brightness = i;
            // With idle off the slider shows the normal brightness, while idle_brightness still
            // keeps the idle level.
            d.idle_brightness_slider = static_cast<float>(d.idle ? i : b);
            break;
        }
        case Kind::Idle:
            d.idle = v != 0;
            break;
        case Kind::Icons:
            d.icons = v != 0;
            break;
        case Kind::Reader:
            d.reader = v != 0;
            break;
        case Kind::Undifferentiated:
            d.undifferentiated = v != 0;
            break;
        case Kind::LastEventReminder:
            d.last_event_reminder = v != 0;
            break;
        case Kind::Reset:
            break;
    }
}

std::optional<ConfigResend> apply_display_configuration(
    ConfigDialog& d, const std::string& identifier, std::int32_t request_number,
    const std::variant<ConfigReply, std::string>& reply) {
    using Kind = ConfigChange::Kind;
    // This comes before any write, so a late reply leaves the loading state of the newer request
    // untouched.
    if (d.device_identifier != identifier || d.request_number != request_number) {
        return std::nullopt;  // another terminal, or an older request
    }
    d.loading = false;
    const ConfigReply* r = std::get_if<ConfigReply>(&reply);
    // The contrast is checked only for a terminal with a display; without one, an out-of-range
    // value does not fail the reply.
    if (r == nullptr || (r->has_display && !terminals::is_contrast_raw_in_range(r->contrast))) {
        log::module("device_config")
            ->error("Display configuration for {} failed: {}", identifier,
                    r == nullptr ? "\"" + std::get<std::string>(reply) + "\"" : debug_text(*r));
        d.error = true;
        d.loaded = d.brightness_known = d.flags_known = d.idle_brightness_known = false;
        // A failure drops the waiting changes too, so none of them is sent after a later
        // successful reply.
        d.pending_contrast = d.pending_brightness = d.pending_idle_brightness = -1;
        d.pending_idle = d.pending_icons = d.pending_undifferentiated = -1;
        d.pending_last_event_reminder = -1;
        d.contrast_slider = 0;
        d.brightness_slider = 10;
        return std::nullopt;
    }
    d.has_display = r->has_display;
    d.extra_options = r->simple_model_name.has_value();
    if (r->simple_model_name) {
        d.simple_model_name = *r->simple_model_name;
    }
    d.contrast = terminals::contrast_percent_from_raw(r->contrast);
    d.contrast_slider = static_cast<float>(d.contrast);
    const auto brightness =
        r->brightness ? terminals::brightness_level(*r->brightness) : std::nullopt;
    d.brightness_known = brightness.has_value();
    d.flags_known = r->idle_flags.has_value();
    auto idle_level =
        r->idle_brightness ? terminals::brightness_level(*r->idle_brightness) : std::nullopt;
    // Lowered here as well, so the level passed on already fits: idle 8 with brightness 5 becomes
    // 5.
    if (idle_level && brightness) {
        idle_level = std::min(*idle_level, *brightness);
    }
    d.idle_brightness_known = idle_level.has_value();
    // Missing flags read as all off; flags_known tells that apart from a terminal that reported
    // them off.
    const std::uint8_t f = r->idle_flags.value_or(0);
    d.icons = (f & terminals::kFlagIcons) != 0;
    d.undifferentiated = (f & terminals::kFlagUndifferentiated) != 0;
    d.last_event_reminder = (f & terminals::kFlagLastEventReminder) != 0;
    d.reader = (f & terminals::kFlagReader) != 0;
    d.idle = (f & terminals::kFlagIdle) != 0;
    // Brightness goes first because the idle level is limited by it, and the idle flag is already
    // set above because it chooses the idle slider's value.
    if (brightness) {
        apply_display_setting(d, {Kind::Brightness, *brightness});
    }
    if (idle_level) {
        apply_display_setting(d, {Kind::IdleBrightness, *idle_level});
    }
    // The applied change overrides the value read back. For contrast this keeps the exact
    // percentage, which the coarser raw scale may not reproduce. The two brightness kinds are left
    // to the levels read back.
    if (r->applied && r->applied->kind != Kind::Brightness &&
        r->applied->kind != Kind::IdleBrightness) {
        apply_display_setting(d, *r->applied);
    }
    d.loaded = true;
    d.error = false;

    struct Pending {
        // Points into the dialog so that the loop can clear the slot; current is a copy taken
        // after all the writes above.
        std::int32_t* value;
        bool known;
        std::int32_t current;
        Kind kind;
        bool flag;
    };
    // The order sets the priority when several changes wait: icons first, idle last.
    const Pending order[] = {
        {&d.pending_icons, d.flags_known, d.icons, Kind::Icons, true},
        {&d.pending_last_event_reminder, d.flags_known, d.last_event_reminder,
         Kind::LastEventReminder, true},
        {&d.pending_undifferentiated, d.flags_known, d.undifferentiated, Kind::Undifferentiated,
         true},
        {&d.pending_contrast, true, d.contrast, Kind::Contrast, false},
        {&d.pending_brightness, d.brightness_known, d.brightness, Kind::Brightness, false},
        {&d.pending_idle_brightness, d.idle_brightness_known, d.idle_brightness,
         Kind::IdleBrightness, false},
        {&d.pending_idle, d.flags_known, d.idle, Kind::Idle, true},
    };
    // Stops at the first real difference and leaves later entries pending for the next reply. With
    // icons wanted and already on, contrast 40 wanted against 50, and idle pending, the icons slot
    // is cleared, contrast 40 is returned and idle keeps waiting.
    for (const Pending& p : order) {
        // A change whose current value is unknown stays pending, as there is nothing to compare it
        // with.
        if (*p.value == -1 || !p.known) {
            continue;
        }
        // Read before the slot is cleared; a nonzero flag becomes 1 so that it compares equal to a
        // true current value.
        const std::int32_t wanted = p.flag ? (*p.value != 0 ? 1 : 0) : *p.value;
        *p.value = -1;
        if (wanted != p.current) {
            return ConfigResend{p.kind, wanted};
        }
    }
    return std::nullopt;
}

}  // namespace zud::time_sync
