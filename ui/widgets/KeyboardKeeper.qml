import QtQuick
import QtQuick.Controls

// Keeps the keyboard on a control of its page. When the control of the page that
// had the keyboard goes (disabled once its row is deleted, hidden, or destroyed
// with its row or card) and the keyboard is left on no control (on the page, an
// item of it that Tab does not reach, its place in the window, or nowhere), `lost`
// asks the page for the control that takes it, which the page hands to `give`: it
// takes the keyboard with its focus ring. The same holds when a dialog opened from
// the page closes and the control that opened it is gone. A page switch, a click on
// the sidebar or a dialog's own controls are left alone, and so is a window that has
// lost the keyboard to another (another program, a message box): nothing has it
// there, and the window gives it back to where it was once it is active again.
Item {
    id: keeper
    // The page whose controls it watches.
    property Item page: parent
    // What the page noted (`held`) of the control that had the keyboard last, to find
    // its successor once it is gone (e.g. a card's terminal and place).
    property var noted: null
    // A control of the page had the keyboard last (a dialog may have it meanwhile).
    property bool kept: false
    readonly property Item focused: Window.activeFocusItem
    readonly property bool windowActive: Window.active
    readonly property bool shown: page !== null && page.visible

    // A control of the page has the keyboard: the page may note what it needs.
    signal held(Item control)
    // It is gone: the page gives its successor to `give`.
    signal lost()

    visible: false
    onShownChanged: {
        kept = false;
        noted = null;
    }
    onFocusedChanged: look()
    onWindowActiveChanged: look()

    readonly property FocusRules rules: FocusRules {}

    // A control of the page: an item of it that Tab reaches.
    function isControl(item: Item): bool {
        return item !== null && item !== keeper.page && item.activeFocusOnTab
               && rules.within(keeper.page, item);
    }

    // The keyboard on no control: nowhere, on what holds the page, or on an item of the
    // page that Tab does not reach (the page itself, a scroll area around its cards).
    function onNoControl(item: Item): bool {
        return item === null || rules.within(item, keeper.page)
               || (rules.within(keeper.page, item) && !item.activeFocusOnTab);
    }

    function look() {
        if (!keeper.shown || keeper.page === null || !keeper.windowActive)
            return;
        var item = keeper.focused;
        if (isControl(item)) {
            keeper.kept = true;
            keeper.held(item);
            return;
        }
        // A dialog or popup has it: the page takes it back when it closes.
        if (item !== null && item.Overlay.overlay !== null && rules.within(item.Overlay.overlay, item))
            return;
        if (!onNoControl(item)) {
            keeper.kept = false;
            return;
        }
        if (keeper.kept)
            later.restart();
    }

    function give(control: Item) {
        if (keeper.shown && keeper.windowActive && keeper.kept && onNoControl(keeper.focused)
                && rules.usable(control))
            control.forceActiveFocus(Qt.TabFocusReason);
    }

    // Once the page's rows and cards are rebuilt.
    Timer {
        id: later
        interval: 0
        onTriggered: {
            if (keeper.shown && keeper.windowActive && keeper.kept
                    && keeper.onNoControl(keeper.focused))
                keeper.lost();
        }
    }
}
