// The bound properties of the globals: the expressions their tables name.
#include <QGuiApplication>
#include <QPalette>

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

QColor accent_foreground(bool dark) {
    return dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

QColor control_background(bool dark) {
    return dark ? QColor(0x2d, 0x2d, 0x2d) : QColor(0xfb, 0xfb, 0xfb);
}

QColor control_border(bool dark) {
    return dark ? QColor(0x3a, 0x3a, 0x3a) : QColor(0xe5, 0xe5, 0xe5);
}

QColor foreground(bool dark) {
    return dark ? QColor(0xff, 0xff, 0xff) : QColor(0x1a, 0x1a, 0x1a);
}

QColor text_on(const QColor& background) {
    if (!background.isValid())
        return QColor(0, 0, 0);
    return background.lightness() < 128 ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

}  // namespace theme

namespace globals {

// DevicesState ---------------------------------------------------------------

bool DevicesState::compute_wifi_save_enabled() const {
    return !m_wifi_ssid_input.isEmpty() &&
           (!m_wifi_connected || m_wifi_ssid_input != m_wifi_connected_ssid);
}

bool DevicesState::compute_wifi_change_drops_link() const {
    return m_wifi_connected && !m_wifi_ssid_input.isEmpty() &&
           m_wifi_ssid_input != m_wifi_connected_ssid;
}

// ReportsState ---------------------------------------------------------------

QString ReportsState::compute_selected_worker_name() const {
    const auto* names = worker_names();
    if (names == nullptr || names->empty())
        return {};
    return names->rows().front();
}

// ThemeColors ----------------------------------------------------------------

int ThemeColors::compute_color_scheme() const {
    return theme::window_color_scheme();
}

bool ThemeColors::compute_dark() const {
    int scheme = color_scheme();
    if (scheme == 0)
        return theme::window_color_scheme() == 1;  // asks the window system again
    return scheme == 1;
}

QColor ThemeColors::compute_accent() const {
    return theme::accent(dark(), system_accent());
}
QColor ThemeColors::compute_accent_foreground() const {
    return theme::accent_foreground(dark());
}
QColor ThemeColors::compute_control_background() const {
    return theme::control_background(dark());
}
QColor ThemeColors::compute_control_border() const {
    return theme::control_border(dark());
}
QColor ThemeColors::compute_foreground() const {
    return theme::foreground(dark());
}
QColor ThemeColors::compute_system_accent() const {
    return theme::window_accent();
}
QColor ThemeColors::compute_text_on_accent() const {
    return theme::text_on(system_accent());
}

// ThemeFlag ------------------------------------------------------------------

bool ThemeFlag::compute_dark_mode() const {
    return theme::window_color_scheme() == 1;
}

}  // namespace globals
}  // namespace zud::ui
