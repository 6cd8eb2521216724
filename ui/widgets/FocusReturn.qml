import QtQuick
import QtQuick.Controls

// The keyboard of a dialog: `remember` (when it is about to show) notes where the
// keyboard is in the window, `take` (once it is open) gives it to the dialog's
// content, however the dialog was opened: a click, a key, an accessibility action
// or the end of a job, and there to the control it is given (with its focus
// ring), unless the dialog gave it to a control of its own; `settle` does that
// later, while the keyboard is still on the content alone (a control that becomes
// usable once a job is done); `giveBack` (once it has closed) returns it to the item that
// had it, or, where that item is gone, hidden or disabled, to `fallback` (the
// page area); the keyboard never stays on an item that is hidden or disabled (a
// control of a page no longer shown). Nothing is given back by a dialog that no
// longer had the keyboard (`leaving`, when it is about to hide) or where another
// dialog has taken it.
QtObject {
    id: keeper
    // The dialog's item that takes the keyboard (its content's focus scope).
    property Item scope: null
    property Item fallback: null
    property Item before: null
    // Whether the dialog had the keyboard as it began to close.
    property bool hadKeyboard: false

    readonly property FocusRules rules: FocusRules {}

    function remember() {
        var focused = scope !== null && scope.Window.window !== null ? scope.Window.activeFocusItem
                                                                     : null;
        before = focused !== null && !rules.within(scope, focused) ? focused : null;
    }

    // `control`: the one that takes the keyboard at the opening (null: the content keeps it).
    function take(control: Item) {
        if (scope === null)
            return;
        if (!scope.activeFocus)
            scope.forceActiveFocus(Qt.PopupFocusReason);
        settle(control);
    }

    function settle(control: Item) {
        if (scope === null || scope.Window.window === null || scope.Window.activeFocusItem !== scope)
            return;
        if (control !== null && rules.usable(control) && rules.within(scope, control))
            rules.give(control);
    }

    // When it is about to hide.
    function leaving() {
        hadKeyboard = scope !== null && scope.activeFocus;
    }

    function giveBack() {
        // A closed dialog's content has left the window; the page area has not.
        var window = scope !== null && scope.Window.window !== null ? scope.Window.window
                   : fallback !== null ? fallback.Window.window : null;
        var focused = window !== null ? window.activeFocusItem : null;
        // A dialog that opened meanwhile keeps it.
        if (focused !== null && rules.within(focused.Overlay.overlay, focused)
                && !rules.within(scope, focused)) {
            before = null;
            return;
        }
        // The window itself hands the keyboard back, as the dialog begins to close, to
        // the item of the window that had it last: where that item is hidden now (on a
        // page no longer shown) or disabled, the keyboard goes to `fallback` instead.
        if (!hadKeyboard) {
            if ((focused === null || !rules.usable(focused)) && rules.usable(fallback))
                fallback.forceActiveFocus(Qt.OtherFocusReason);
            // The control that opened it has the keyboard back: its focus ring shows,
            // as the user's keys go on from it.
            else if (focused !== null && focused === before)
                rules.give(focused);
            before = null;
            return;
        }
        // The control gets it back with its focus ring: the user's keys go on from it.
        if (rules.usable(before))
            rules.give(before);
        else if (rules.usable(fallback))
            fallback.forceActiveFocus(Qt.OtherFocusReason);
        before = null;
    }
}
