// The two palette colours of the program's own controls that the toolkit's
// style does not give: the resting fill and the primary text colour.
#include "globals_generated.h"

namespace zud::ui::globals {

QColor ThemeColors::compute_control_fill() const {
    return dark() ? QColor(0xff, 0xff, 0xff, 0x0f) : QColor(0xff, 0xff, 0xff, 0xb3);
}

QColor ThemeColors::compute_text_primary() const {
    return dark() ? QColor(0xff, 0xff, 0xff) : QColor(0, 0, 0, 0xe6);
}

}  // namespace zud::ui::globals
