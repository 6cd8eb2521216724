// What the window system reports for the theme globals: its colour scheme and
// accent colour, read from the application palette (Qt 6.4 has no colour-scheme
// query of its own).
#pragma once

#include <QColor>

namespace zud::ui::theme {

// 0 unspecified (no application yet), 1 dark, 2 light.
int window_color_scheme();
// The accent colour of the window system; alpha 0 when none is reported.
QColor window_accent();

// The style's colours of each scheme. The accent is the scheme's own, recoloured
// with the chroma and hue of the window system's accent unless its alpha is 0.
QColor accent(bool dark, const QColor& system_accent);
QColor accent_foreground(bool dark);
QColor control_background(bool dark);
QColor control_border(bool dark);
QColor foreground(bool dark);
QColor text_on(const QColor& background);

}  // namespace zud::ui::theme
