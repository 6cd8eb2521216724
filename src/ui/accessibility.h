// The accessible interface of the items of the screens. Qt 6.4's own interface for
// Quick items reports a disabled control as enabled, runs the actions of a disabled
// one and gives text fields no editable-text interface. Ours takes its place for
// every item that declares `Accessible` properties (the controls declare theirs
// themselves): role, name, description, state and children as those properties
// and the item declare them (the same tree as Qt's), plus
//  - the disabled state from the item's effective `enabled` (a change is announced);
//  - actions (press, toggle, increase, decrease, set focus) that do nothing while
//    the item is disabled; press and the like run the item's own
//    `Accessible.onPressAction` (and so on) handler; a press or toggle gives a
//    control that takes the keyboard the keyboard first, as a click does;
//  - for text inputs, the text and editable-text interfaces and setting the value,
//    as if the user had typed it (`textEdited` is raised), never while disabled or
//    read-only; a password input gives only its masked text; a read-only input is
//    a text (static text role, whatever role the field declares for itself;
//    read-only state, its text as its value and, unless it declares one, as its
//    description; no editable-text interface);
//  - names as words: the combining stroke of a struck-out text (U+0336) is left out;
//  - for combo boxes, their entries as list items named by their text, the current
//    one selected unless it is an entry only a pick chooses (pickOnlyIndex), whose
//    press chooses the entry (`activated`), a press on the combo box that opens or
//    closes its list, the entry shown as the combo box's text (a screen reader reads
//    it as the value), and the entry the arrows reach taking the accessible focus
//    (accessible_rows.h);
//  - for data tables, their rows in the order shown, the current one taking the
//    accessible focus as the keys move it (accessible_rows.h);
//  - the value interface of sliders, spin boxes, progress and scroll bars;
//  - focus on one element: only the exposed item that holds the keyboard (the
//    active focus item or the nearest exposed item around it) is focused, not the
//    dialog or focus scopes around it;
//  - dialogs say their question or outcome: a dialog that declares no description
//    has its body's texts and read-only values ("caption: value") as description,
//    and each text in it labels the dialog (so a screen reader says the whole
//    description, not some of its texts); a notification in a dialog (shown to tell
//    the dialog's outcome again) has the same description. A refused value is said
//    by its control's description (Qt 6.4's bridge sends no invalid-entry state).
// The events that reach assistive technology are filtered (accessible_events.h).
// The window itself keeps Qt's interface.
#pragma once

#include <vector>

class QAccessibleInterface;
class QObject;
class QQuickItem;
class QString;

namespace zud::ui::accessibility {

// Puts our interface in front of Qt's for every window of the process; once is
// enough, a repeat does nothing. Needs a QGuiApplication.
void install();

// The factory install() registers (for tests).
QAccessibleInterface* control_factory(const QString& class_name, QObject* object);

// The children of `item`'s interface as a listing made now finds them, whatever the
// interface keeps from an ask before (for tests).
std::vector<QQuickItem*> children_listed_now(const QQuickItem* item);

// Whether `item` is in the tree: it declares accessible properties and is not ignored.
// Such an item is among the children of the item its interface gives as parent (the
// nearest in the tree around it), where that parent's indexOfChild finds it.
bool in_tree(const QQuickItem* item);

}  // namespace zud::ui::accessibility
