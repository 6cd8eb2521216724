// The focus goes out first where a key renames many items at once. In the date
// picker's month view a key that turns the month renames every day of the grid,
// the grid and the title and turns the year and month choosers, before the day
// reached takes the keyboard; a screen reader works through the events in the order
// they come, so it would say the day reached only after all of them. The changes of
// the items under an item that declares `accessibleFocusFirst: true` are therefore
// held back for a moment (250 ms: past the zero-time timers of the key's work, such
// as a combo box's announcement of its entry, and long enough for the screen reader
// to have taken up the focus event) and go out after the focus event:
//  - a name or description change goes out once per item, whatever the number of
//    changes held (the client reads the text it has then); a state change once per
//    item with every state that changed;
//  - value, text, caret and selection changes go out in the order they came, each
//    with what it carried;
//  - the item that takes the focus has its held changes sent just before its focus
//    event, and the name, description and states of the item with the keyboard
//    (the window's active focus item) are never held: the screen reader speaks
//    them as they are;
//  - focus, showing, hiding, creation and destruction are never held; the events
//    of an item gone or hidden by then are dropped (its destruction or hiding has
//    gone out already).
#pragma once

class QAccessibleEvent;

namespace zud::ui::accessibility {

// Whether `event` (which the filter lets out) is held back, to go out through
// `send` once the work that raised it is done.
bool held_until_focus(QAccessibleEvent* event, void (*send)(QAccessibleEvent*));

}  // namespace zud::ui::accessibility
