/*
 * Converts colours between 8-bit sRGB and OKLCH so that an accent can take another colour's chroma
 * and hue at its own lightness. On the way in, bytes are scaled to 0..1, made linear, turned into
 * OKLab and then into polar form; from_oklch takes the same steps backwards. The matrices work on
 * linear light only, so the transfer curve must be undone before them and applied after them.
 */
#include "ui/root/accent.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zud::ui::colour {

namespace {

struct Triple {
    double x, y, z;
};

Triple linear_to_oklab(Triple rgb) {
    double l = 0.4122214708 * rgb.x + 0.5363325363 * rgb.y + 0.0514459929 * rgb.z;
    double m = 0.2119034982 * rgb.x + 0.6806995451 * rgb.y + 0.1073969566 * rgb.z;
    double s = 0.0883024619 * rgb.x + 0.2817188376 * rgb.y + 0.6299787005 * rgb.z;
    l = std::cbrt(l);
    m = std::cbrt(m);
    s = std::cbrt(s);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Inverse of linear_to_oklab: cubing undoes the cube roots between the two matrices, so the
// coefficients of both functions belong together.
Triple oklab_to_linear(Triple lab) {
    double l = lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z;
    double m = lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z;
    double s = lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

std::uint8_t to_byte(double linear) {
    // Clamped before encoding because a chroma too strong for sRGB gives channels below 0 or above
    // 1, which would not fit a byte.
    double encoded = linear_to_srgb(std::clamp(linear, 0.0, 1.0));
    return static_cast<std::uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
}

constexpr double kDegrees = 180.0 / std::numbers::pi;

}  // namespace

double srgb_to_linear(double encoded) {
    if (encoded <= 0.04045)
        return encoded / 12.92;
    return std::pow((encoded + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double linear) {
    if (linear <= 0.0031308)
        return linear * 12.92;
    return 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

Oklch to_oklch(Rgb8 colour) {
    Triple lab =
        linear_to_oklab({srgb_to_linear(colour.r / 255.0), srgb_to_linear(colour.g / 255.0),
                         srgb_to_linear(colour.b / 255.0)});
    double hue = std::atan2(lab.z, lab.y) * kDegrees;
    // atan2 answers in -180..180, so -90 degrees becomes 270.
    if (hue < 0)
        hue += 360.0;
    return {lab.x, std::hypot(lab.y, lab.z), hue};
}

Rgb8 from_oklch(const Oklch& colour) {
    double radians = colour.h / kDegrees;
    Triple rgb =
        oklab_to_linear({colour.l, colour.c * std::cos(radians), colour.c * std::sin(radians)});
    return {to_byte(rgb.x), to_byte(rgb.y), to_byte(rgb.z)};
}

Rgb8 accent_with_platform_hue(Rgb8 scheme, Rgb8 platform) {
    Oklch base = to_oklch(scheme);
    Oklch tint = to_oklch(platform);
    // A grey platform colour has almost no chroma, so the result is a near grey of the scheme's
    // lightness.
    return from_oklch({std::clamp(base.l, 0.0, 1.0), std::max(tint.c, 0.0), tint.h});
}

}  // namespace zud::ui::colour
