// The theme globals' bound properties: the colour scheme and accent the window
// system reports, the dark rule, and the accent of each scheme. The plain colours
// of the two schemes are pairs in ThemeColors.table; the generated code picks one
// with scheme_colour.
#include <QGuiApplication>
#include <QPalette>
#include <cstdint>

#include "globals_generated.h"
#include "ui/root/accent.h"
#include "ui/theme.h"

namespace zud::ui {

namespace theme {

int window_color_scheme() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 0;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? 1 : 2;
}

QColor window_accent() {
    // Qt 6.4 reports no accent colour of the platform (the palette has no accent
    // role, and the selection colour is not one): none, alpha 0.
    return QColor(0, 0, 0, 0);
}

QFont program_font() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(12);
    return font;
}

bool is_dark(int scheme) {
    if (scheme == 0)
        return window_color_scheme() == 1;  // asks the window system again
    return scheme == 1;
}

QColor scheme_colour(int scheme, const QColor& light, const QColor& dark) {
    return is_dark(scheme) ? dark : light;
}

QColor accent(bool dark, const QColor& system_accent) {
    QColor base = dark ? QColor(0x60, 0xcd, 0xff) : QColor(0x00, 0x5f, 0xb8);
    if (!system_accent.isValid() || system_accent.alpha() == 0)
        return base;
    QColor platform = system_accent.toRgb();
    colour::Rgb8 mixed = colour::accent_with_platform_hue(
        {static_cast<std::uint8_t>(base.red()), static_cast<std::uint8_t>(base.green()),
         static_cast<std::uint8_t>(base.blue())},
        {static_cast<std::uint8_t>(platform.red()), static_cast<std::uint8_t>(platform.green()),
         static_cast<std::uint8_t>(platform.blue())});
    return QColor(mixed.r, mixed.g, mixed.b);
}

QColor text_on(const QColor& background) {
    if (!background.isValid())
        return QColor(0, 0, 0);
    return background.lightness() < 128 ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

}  // namespace theme

namespace globals {

int ThemeColors::compute_color_scheme() const {
    return theme::window_color_scheme();
}
QColor ThemeColors::compute_accent() const {
    return theme::accent(theme::is_dark(color_scheme()), system_accent());
}
QColor ThemeColors::compute_system_accent() const {
    return theme::window_accent();
}
QColor ThemeColors::compute_text_on_accent() const {
    return theme::text_on(system_accent());
}

bool ThemeFlag::compute_dark_mode() const {
    return theme::is_dark(theme::window_color_scheme());
}

}  // namespace globals
}  // namespace zud::ui
