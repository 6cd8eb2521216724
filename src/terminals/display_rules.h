// The display settings of terminals with an LCD (and the reader flag of every
// current terminal): the contrast register's range and its percent scale, the raw
// values of the brightness levels, and the one rule by which every link decides
// whether a terminal takes a setting and which register byte the setting writes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zud::terminals {

// The contrast register holds 6 to 27; a display reporting anything else is not configured.
inline constexpr std::uint8_t kContrastRawMin = 6;
inline constexpr std::uint8_t kContrastRawMax = 27;
bool is_contrast_raw_in_range(std::uint8_t raw);
// The register value of a contrast percent (clamped to 0..100): (v*21+50)/100+6.
std::uint8_t contrast_raw_from_percent(int percent);
// The percent the dialog shows for a register value, in steps of 5 (0 below the range, 100 above).
std::int32_t contrast_percent_from_raw(std::uint8_t raw);

// Raw register values of brightness levels 0 to 10.
inline constexpr std::array<std::uint8_t, 11> kBrightnessLevels = {0,   7,   15,  25,  55, 85,
                                                                   114, 144, 174, 204, 255};
// The level of a raw brightness value; nothing for a value that is no level.
std::optional<int> brightness_level(std::uint8_t raw);
// The raw value of a level (clamped to 0..10).
std::uint8_t brightness_raw(int level);

// One display or work-mode setting; the kinds in the terminals' order. `Reset` is
// made of the others and never written alone.
enum class DisplaySetting {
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

// The bits of the flags register.
inline constexpr std::uint8_t kFlagIdle = 0x80;
inline constexpr std::uint8_t kFlagIcons = 0x40;
inline constexpr std::uint8_t kFlagReader = 0x20;
inline constexpr std::uint8_t kFlagUndifferentiated = 0x10;
inline constexpr std::uint8_t kFlagLastEventReminder = 0x08;

// The display registers as a link read them, in the same terms for every link:
// nothing for a register the terminal did not give.
struct DisplayState {
    std::uint8_t model_byte = 0;
    std::uint8_t contrast = 0;
    std::optional<std::uint8_t> brightness;
    std::optional<std::uint8_t> idle_flags;
    std::optional<std::uint8_t> idle_brightness;
};

enum class DisplayRegister { Contrast, Brightness, IdleFlags, IdleBrightness };

// The register's byte in a state; nothing when the state does not hold it.
std::optional<std::uint8_t> register_value(const DisplayState& state, DisplayRegister reg);

// The register a setting writes, its byte now and the byte the setting gives.
struct DisplayWrite {
    DisplayRegister reg = DisplayRegister::Contrast;
    std::uint8_t present = 0;
    std::uint8_t wanted = 0;
};

// The write of a setting, or the text of its refusal when the terminal cannot take it.
struct DisplayPlan {
    std::optional<DisplayWrite> write;
    const char* refusal = nullptr;  // set exactly when there is no write
};

// Whether the terminal of `state` takes `setting` with `value` (a percent, a level,
// or 0/1 for a flag) and what it writes:
// - without a display only `Reader` is taken: "Display settings require an LCD";
// - event selection (`Undifferentiated`, `LastEventReminder`) only on a terminal
//   of the typed scheme: "Event selection requires K716";
// - `Contrast`: the percent on the register's scale;
// - `Brightness` needs a brightness with a level: "Brightness unsupported: update firmware";
// - `IdleBrightness` needs an idle brightness with a level ("Idle brightness
//   unsupported: update firmware") and is held at the brightness's level;
// - `Idle` on needs an idle brightness ("Idle brightness unsupported: update firmware");
// - every flag needs the flags register ("Idle dimming unsupported: update firmware"),
//   whose byte keeps its other bits, `LastEventReminder` also clearing the
//   undifferentiated bit;
// - `Reset` is never planned: "Configuration unsupported".
DisplayPlan plan_display_write(const DisplayState& state, DisplaySetting setting,
                               std::int32_t value);

}  // namespace zud::terminals
