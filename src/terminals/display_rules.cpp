#include "terminals/display_rules.h"

#include <algorithm>

#include "terminals/terminal_models.h"

namespace zud::terminals {

bool is_contrast_raw_in_range(std::uint8_t raw) {
    return raw >= kContrastRawMin && raw <= kContrastRawMax;
}

std::uint8_t contrast_raw_from_percent(int percent) {
    const int v = std::clamp(percent, 0, 100);
    return static_cast<std::uint8_t>((v * 21 + 50) / 100 + kContrastRawMin);
}

std::int32_t contrast_percent_from_raw(std::uint8_t raw) {
    if (raw < kContrastRawMin) {
        return 0;
    }
    if (raw > kContrastRawMax) {
        return 100;
    }
    const int scaled = (raw - kContrastRawMin) * 20;
    return 5 * ((scaled + 10) / 21);  // to the nearest whole number; never halfway
}

std::optional<int> brightness_level(std::uint8_t raw) {
    auto it = std::find(kBrightnessLevels.begin(), kBrightnessLevels.end(), raw);
    if (it == kBrightnessLevels.end()) {
        return std::nullopt;
    }
    return static_cast<int>(it - kBrightnessLevels.begin());
}

std::uint8_t brightness_raw(int level) {
    return kBrightnessLevels[static_cast<std::size_t>(std::clamp(level, 0, 10))];
}

std::optional<std::uint8_t> register_value(const DisplayState& state, DisplayRegister reg) {
    switch (reg) {
        case DisplayRegister::Contrast:
            return state.contrast;
        case DisplayRegister::Brightness:
            return state.brightness;
        case DisplayRegister::IdleBrightness:
            return state.idle_brightness;
        case DisplayRegister::IdleFlags:
            return state.idle_flags;
    }
    return std::nullopt;
}

namespace {

using Setting = DisplaySetting;

std::uint8_t flag_bit(Setting setting) {
    switch (setting) {
        case Setting::Idle:
            return kFlagIdle;
        case Setting::Icons:
            return kFlagIcons;
        case Setting::Reader:
            return kFlagReader;
        case Setting::Undifferentiated:
            return kFlagUndifferentiated;
        case Setting::LastEventReminder:
            return kFlagLastEventReminder;
        default:
            return 0;
    }
}

bool has_level(const std::optional<std::uint8_t>& raw) {
    return raw && brightness_level(*raw);
}

DisplayPlan refused(const char* why) {
    return {std::nullopt, why};
}

DisplayPlan written(DisplayRegister reg, std::uint8_t present, std::uint8_t wanted) {
    return {DisplayWrite{reg, present, wanted}, nullptr};
}

// The flags byte with the setting's bit (and, for the last-event reminder, the
// undifferentiated bit) cleared, then the setting's bit set when it is on.
DisplayPlan plan_flag(const DisplayState& state, Setting setting, bool on) {
    if (setting == Setting::Idle && on && !state.idle_brightness) {
        return refused("Idle brightness unsupported: update firmware");
    }
    if (!state.idle_flags) {
        return refused("Idle dimming unsupported: update firmware");
    }
    std::uint8_t cleared = flag_bit(setting);
    if (setting == Setting::LastEventReminder) {
        cleared |= kFlagUndifferentiated;
    }
    const std::uint8_t present = *state.idle_flags;
    auto wanted = static_cast<std::uint8_t>(present & ~cleared);
    if (on) {
        wanted |= flag_bit(setting);
    }
    return written(DisplayRegister::IdleFlags, present, wanted);
}

}  // namespace

DisplayPlan plan_display_write(const DisplayState& state, DisplaySetting setting,
                               std::int32_t value) {
    if (setting != Setting::Reader && !has_display(state.model_byte)) {
        return refused("Display settings require an LCD");
    }
    if ((setting == Setting::Undifferentiated || setting == Setting::LastEventReminder) &&
        !offers_event_selection(state.model_byte)) {
        return refused("Event selection requires K716");
    }
    switch (setting) {
        case Setting::Contrast:
            return written(DisplayRegister::Contrast, state.contrast,
                           contrast_raw_from_percent(value));
        case Setting::Brightness:
            if (!has_level(state.brightness)) {
                return refused("Brightness unsupported: update firmware");
            }
            return written(DisplayRegister::Brightness, *state.brightness, brightness_raw(value));
        case Setting::IdleBrightness: {
            if (!has_level(state.idle_brightness)) {
                return refused("Idle brightness unsupported: update firmware");
            }
            const int ceiling =
                state.brightness ? brightness_level(*state.brightness).value_or(0) : 0;
            return written(DisplayRegister::IdleBrightness, *state.idle_brightness,
                           brightness_raw(std::min(std::clamp(value, 0, 10), ceiling)));
        }
        case Setting::Reset:
            return refused("Configuration unsupported");
        default:
            return plan_flag(state, setting, value != 0);
    }
}

}  // namespace zud::terminals
