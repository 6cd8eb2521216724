// The accent colour of the palette: the scheme's own accent, recoloured with
// the chroma and hue of the platform's accent colour in the OKLCH space.
#pragma once

#include <cstdint>

namespace zud::ui::colour {

// An opaque 8-bit sRGB colour.
struct Rgb8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// OKLCH: lightness (0 black .. 1 white), chroma (>= 0) and hue in degrees
// [0, 360).
struct Oklch {
    double l = 0;
    double c = 0;
    double h = 0;
};

// The sRGB transfer curve, both ways, on 0..1 channel values.
double srgb_to_linear(double encoded);
double linear_to_srgb(double linear);

Oklch to_oklch(Rgb8 colour);
// The nearest 8-bit sRGB colour; channels outside the sRGB gamut are clamped.
Rgb8 from_oklch(const Oklch& colour);

// The scheme's accent with the platform accent's chroma and hue: lightness of
// `scheme` (clamped to 0..1), chroma (at least 0) and hue of `platform`.
Rgb8 accent_with_platform_hue(Rgb8 scheme, Rgb8 platform);

}  // namespace zud::ui::colour
