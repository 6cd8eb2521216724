// The main window's icon: a time-recording terminal with a round dial, drawn
// at start (1141 x 1125 pixels, RGBA).
#pragma once

#include <QImage>

namespace zud::ui::root {

inline constexpr int kWindowIconWidth = 1141;
inline constexpr int kWindowIconHeight = 1125;

QImage window_icon_image();

}  // namespace zud::ui::root
