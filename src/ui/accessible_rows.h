// The rows of the data tables and the entries of the combo boxes as assistive
// technology follows them (used by accessibility.cpp): the row the keyboard is on
// in a table takes the accessible focus as it moves, and the table lists its rows
// in the order the screen shows them; a combo box's entry that the arrows reach
// takes the accessible focus (the combo box keeps the keyboard and its keys).
#pragma once

#include <functional>
#include <vector>

class QQuickItem;

namespace zud::ui::accessibility {

// A table (an item with `currentRow` and its row view `rows`): whenever its current
// row changes or it takes the keyboard, the row shown for the current row takes the
// accessible focus, once the view has laid it out. Watched once, a repeat does nothing.
void follow_current_row(QQuickItem* table);
// Whether the table holding `row` (a table row) has the keyboard and `row` is current.
bool row_has_keyboard(const QQuickItem* row, bool current);
// The rows among `children` (those `is_row` holds of) put in the order the screen
// shows them, top first, each in a slot a row held: the view makes new rows after
// the old ones, and reuses rows wherever they are needed.
void order_as_shown(std::vector<QQuickItem*>& children,
                    const std::function<bool(const QQuickItem*)>& is_row);

// A combo box: when the arrows move its current entry (or, in its open list, the
// marked one) while it has the keyboard, that entry (the last children of the combo
// box's interface, one per entry) takes the accessible focus. Watched once, a
// repeat does nothing.
void follow_reached_entry(QQuickItem* combo);
// The entry the arrows last reached while the combo box has had the keyboard (-1
// for none: the combo box itself has the accessible focus).
int reached_entry(const QQuickItem* combo);

}  // namespace zud::ui::accessibility
