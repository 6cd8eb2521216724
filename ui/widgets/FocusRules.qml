import QtQuick
import QtQuick.Controls

// The rules of the keyboard focus the dialogs and the pages share: what holds an
// item, what may take the keyboard, and giving it with the focus ring drawn.
QtObject {
    // Whether `item` is `ancestor` or inside it.
    function within(ancestor: Item, item: Item): bool {
        for (var at = item; at !== null; at = at.parent)
            if (at === ancestor)
                return true;
        return false;
    }

    // Shown, enabled and in a window: it may take the keyboard.
    function usable(item: Item): bool {
        return item !== null && item.visible && item.enabled && item.Window.window !== null;
    }

    // Gives `item` the keyboard as Tab would: a control draws its focus ring, also
    // one that had the keyboard already (handed back by the window as a popup closed,
    // which draws none).
    function give(item) {
        item.forceActiveFocus(Qt.TabFocusReason);
        if (item.activeFocus && item.focusReason !== undefined
                && item.focusReason !== Qt.TabFocusReason && item.focusReason !== Qt.BacktabFocusReason)
            item.focusReason = Qt.TabFocusReason;
    }
}
