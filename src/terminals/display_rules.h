// The display scales of terminals with an LCD: the contrast register's range and
// its percent scale, the raw values of the brightness levels.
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

}  // namespace zud::terminals
