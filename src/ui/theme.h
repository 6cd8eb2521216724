// What the window system reports for the theme globals: its colour scheme and
// accent colour, read from the application palette (Qt 6.4 has no colour-scheme
// query of its own), and the rule that picks a colour of the two schemes.
#pragma once

#include <QColor>
#include <QFont>

namespace zud::ui::theme {

// 0 unspecified (no application yet), 1 dark, 2 light.
int window_color_scheme();
// The accent colour of the window system; alpha 0 when none is reported.
QColor window_accent();

// The one dark rule: scheme 1 is dark, 2 light; an unspecified scheme asks the
// window system again. ThemeFlag.dark_mode and every colour of ThemeColors follow it.
bool is_dark(int scheme);
// The colour of a light / dark pair of the ThemeColors table for `scheme`.
QColor scheme_colour(int scheme, const QColor& light, const QColor& dark);

// The scheme's accent, recoloured with the chroma and hue of the window system's
// accent unless its alpha is 0.
QColor accent(bool dark, const QColor& system_accent);
// Black or white, whichever reads on `background`.
QColor text_on(const QColor& background);

// The font of everything the window draws, whatever the desktop's theme: the
// system's sans serif at 12 px, the size the screens' fixed widths are made for.
// Texts that name a size of their own keep it.
QFont program_font();
// The Qt Quick Controls style the screens are drawn with (a desktop theme may
// propose another).
inline constexpr const char* kControlsStyle = "Fusion";

}  // namespace zud::ui::theme
