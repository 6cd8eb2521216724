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
// dialog has taken it; a dialog that closes while its window is not active (the user
// is in another program) gives it back all the same, for when the window is active
// again. While the dialog is open it notes the control of it that has the keyboard
// (`held`); `comeBack` gives the keyboard back to that control, with its focus ring,
// when it has come back to the window (another program, a message box over the
// dialog) or a key would reach what is behind the dialog (the window's modal fence,
// src/ui/app_window.cpp).
QtObject {
    id: keeper
    // The dialog's item that takes the keyboard (its content's focus scope).
    property Item scope: null
    property Item fallback: null
    property Item before: null
    // Whether the dialog had the keyboard as it began to close.
    property bool hadKeyboard: false
    // The control of the dialog that had the keyboard last (null: none yet, or gone).
    property Item held: null
    readonly property Item focused: scope !== null ? scope.Window.activeFocusItem : null
    onFocusedChanged: {
        if (focused !== null && focused !== scope && rules.within(scope, focused))
            held = focused;
    }

    readonly property FocusRules rules: FocusRules {}

    // The keyboard back in the dialog: on the control that had it last where that one
    // can still take it, else on the content, where the dialog's own rule gives it to
    // a control (DialogFrame.keepOnAControl).
    function comeBack() {
        if (scope === null || scope.Window.window === null)
            return;
        if (rules.usable(held) && rules.within(scope, held))
            rules.give(held);
        else if (!scope.activeFocus || scope.Window.activeFocusItem === scope)
            scope.forceActiveFocus(Qt.PopupFocusReason);
    }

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
        // The window is not active: where it had the keyboard last is out of sight, and
        // the control that opened the dialog has it once the window is active again.
        if (window !== null && !window.active) {
            if (rules.usable(before))
                before.forceActiveFocus(Qt.OtherFocusReason);
            else if (rules.usable(fallback))
                fallback.forceActiveFocus(Qt.OtherFocusReason);
            before = null;
            return;
        }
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
