#include "terminals/display_rules.h"

#include <algorithm>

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

}  // namespace zud::terminals
