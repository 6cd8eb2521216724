import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// The frame of the dialogs: a 420 px card centred over the main window, with a
// title, the dialog's body, and one Close button or a confirm button with the
// Cancel footer (or the dialog's own buttons). The content scrolls when it is
// taller than the window less 40 px. It never closes by itself; its buttons and
// keys end it through the dialog host (or close it, for a dialog the host does
// not know). It takes the keyboard focus when it is shown, however it was opened,
// and gives it back when it closes (FocusReturn); Tab and Shift+Tab stay among its
// own controls. At the opening the keyboard, with its focus ring, is on the first
// control where that is a text input (Return typed there still ends the dialog by
// the rule below), else on the button Return presses (`returnButton`: the confirm
// button, the Close button, or the one a dialog with its own buttons names); where
// Return presses nothing it stays on the dialog itself; a dialog may name the control
// it opens on instead (`openOn`: a choice it needs first, or a control whose Return is
// safe). Once a control has had it, the keyboard never stays on the dialog alone. A
// dialog that gives the keyboard to a control of its own keeps its choice. A refused
// confirmation (`refuse`) gives the keyboard to the refused control, which says why
// to assistive technology. Assistive technology reads the dialog's body as its
// description. While a dialog waits for the answer to what it sent (`waitingText`), a line
// above the buttons says so, and neither the buttons nor the keys end it. It is modal: while it is shown
// nothing behind it takes clicks or keys (it is not dimmed); a press beside the card
// does nothing, or cancels the dialog where `closesOnPressBeside` says so.
//
// Keys (keyRule; a dialog whose only button is Close, a result or summary,
// has "close" unless it says otherwise, every other dialog "none"):
//   "standard": Escape cancels while the Cancel footer is shown and confirms
//               otherwise (a destructive dialog always cancels); Return confirms
//               unless returnConfirms is false; Delete confirms where
//               deleteConfirms is set. Other keys are left to the page.
//   "close":    Escape and Return end the dialog (its Close button).
//   "escape":   Escape ends the dialog (raising `cancelled`); Return and Enter
//               are taken and do nothing.
//   "none":     no keys.
Popup {
    id: frame
    // The name the dialog host knows this dialog by.
    property string kind: ""
    // The dialog host that opened it (set by the host), for dialogs placed by another.
    property DialogHost dialogHost: null
    property string title: ""
    // Tells assistive technology apart two dialogs of the same title.
    property string accessibleDescription: ""
    // The title may take several lines (it wraps at the card's width).
    property bool titleWrap: false
    // A 10 px spacer between the title and the body.
    property bool titleSpacer: true
    // Height rule: fixed (min(window height - 40, fixedHeightLimit)) or content. A fixed
    // card whose content needs more grows to it, up to the window height - 40, and then
    // scrolls: it never cuts a line of its body.
    property bool fixedHeight: false
    property real fixedHeightLimit: 260
    // false: the dialog puts its own buttons into `buttons`.
    property bool closeButton: true
    // false: the Close button is shown faded and takes no press.
    property bool closeEnabled: true
    // Not empty: the button row is this confirm button and the Cancel footer.
    property string confirmText: ""
    // A deletion: red confirm button; Escape never confirms and the Cancel
    // button keeps the built-in text when the language leaves it empty.
    property bool destructive: false
    property string keyRule: closeButton && confirmText === "" ? "close" : "none"
    property bool returnConfirms: true
    property bool deleteConfirms: false
    // A dialog with its own buttons whose Escape cancels (raises `cancelled`).
    property bool escapeCancels: false
    // A press beside the card cancels the dialog and reaches nothing behind it; only
    // the shown item of the object name `pressBesideReaches` (none while empty) still
    // takes that press. The window's press filter (src/ui/app_window.cpp) does it.
    property bool closesOnPressBeside: false
    property string pressBesideReaches: ""
    // The button Return presses, which takes the keyboard at the opening unless the
    // first control is a text input (null: Return presses no button).
    property Item returnButton: keyRule === "close" ? closeButtonItem
                              : keyRule === "standard" && returnConfirms && confirmText !== ""
                                ? confirmButtonItem : null
    // The control that takes the keyboard at the opening, ahead of the rule above,
    // whenever it can take it (a choice the dialog needs first, or the control whose
    // Return is safe in a dialog whose Return presses nothing); null: the rule.
    property Item openOn: null
    // A control of the dialog has had the keyboard since the opening.
    property bool controlHeld: false
    // Not empty: what the dialog sent is on its way and its answer has not come. The text is
    // shown above the buttons and said at once; the confirm button, the Cancel footer and
    // the keys end nothing (a press says the text again) until the dialog empties it.
    property string waitingText: ""
    readonly property bool waiting: waitingText !== ""
    default property alias body: bodyColumn.data
    property alias buttons: ownButtons.data
    readonly property real hostWidth: parent ? parent.width : 0
    readonly property real hostHeight: parent ? parent.height : 0
    readonly property color bodyColor: ThemeColors.body_text
    // The Cancel footer's text; the footer exists only while it is not empty.
    readonly property string cancelText: UiTexts.btn_cancel !== "" ? UiTexts.btn_cancel
                                                                   : (destructive ? "Anuluj" : "")
    readonly property bool cancelShown: confirmText !== "" ? cancelText !== ""
                                                           : closeButton && UiTexts.btn_close !== ""
    readonly property real buttonWidth: (width - 38) / 2

    objectName: kind
    width: 420
    height: Math.min(fixedHeight ? Math.max(fixedHeightLimit, column.implicitHeight + 28)
                                 : column.implicitHeight + 28,
                     hostHeight - 40)
    x: hostWidth * 0.5 - width * 0.5
    y: hostHeight * 0.5 - height * 0.5
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.NoAutoClose
    enter: null
    exit: null
    onAboutToShow: keyboard.remember()
    onOpened: keyboard.take(frame.openingControl())
    onAboutToHide: keyboard.leaving()
    onClosed: {
        keyboard.giveBack();
        frame.destroy();
    }

    readonly property FocusReturn keyboard: FocusReturn {
        scope: frame.contentItem
        fallback: frame.dialogHost !== null ? frame.dialogHost.pageFocus : null
    }
    // The Close button of a download becomes usable once the download is done.
    onReturnButtonChanged: {
        if (keyboard !== null)
            keyboard.settle(frame.openingControl());
    }
    onCloseEnabledChanged: {
        if (keyboard !== null)
            keyboard.settle(frame.openingControl());
    }

    // The dialog's first control in the order of Tab, or null.
    function firstControl() {
        var start = null;
        for (var at = scope.nextItemInFocusChain(true); at !== null && at !== start && at !== scope;
             at = at.nextItemInFocusChain(true)) {
            if (keyboard.rules.within(scope, at))
                return at;
            if (start === null)
                start = at;
        }
        return null;
    }

    // A text input takes the text typed and leaves Return to the dialog.
    function isTextInput(item) {
        return item !== null && item.cursorPosition !== undefined && item.readOnly === false;
    }

    function openingControl() {
        if (openOn !== null && keyboard.rules.usable(openOn) && keyboard.rules.within(scope, openOn))
            return openOn;
        if (returnButton === null)
            return null;
        var first = firstControl();
        return isTextInput(first) ? first : returnButton;
    }

    // The keyboard is on one control, never on the dialog alone, once a control had it
    // (the control hidden or disabled, a message over the dialog closed): it goes to
    // the control the dialog opens on, else to its first one. A dialog that opens on
    // no control keeps it itself until a control takes it.
    function keepOnAControl() {
        if (!frame.opened || scope.Window.window === null || scope.Window.activeFocusItem !== scope)
            return;
        var control = openingControl();
        if (control === null && controlHeld)
            control = firstControl();
        if (control !== null)
            keyboard.settle(control);
    }
    function leaveHidden() {
        var gone = scope.Window.window !== null ? scope.Window.activeFocusItem : null;
        if (!frame.opened || gone === null || gone === scope || gone.visible
                || !keyboard.rules.within(scope, gone))
            return;
        var control = openingControl();
        if (control === null || control === gone || !keyboard.rules.usable(control))
            control = firstControl();
        if (control !== null && control !== gone && keyboard.rules.usable(control))
            keyboard.rules.give(control);
    }
    // The control it opens on becomes usable (a terminal's settings read), or stops being
    // so: acted on once the change's other bindings have followed it (a change that
    // disables the control with the keyboard and shows the one the dialog opens on then
    // is seen whole, not half way with neither usable).
    readonly property bool openOnUsable: openOn !== null && keyboard !== null && keyboard.rules.usable(openOn)
    onOpenOnUsableChanged: keepLater.restart()

    // The confirmation was refused for the value of `row` (a FormRow, or a row with its
    // `reason` and `control`): the row says `reason`, its control takes the keyboard
    // with its ring and then tells a screen reader why (again, also where the reason is
    // the one it gave last). What was typed stays; the dialog stays open.
    // A screen reader says a text input's description as the keyboard arrives there;
    // where the keyboard stays, or goes to another kind of control (a combo box, whose
    // description it leaves out), the reason goes out as a notification too, after
    // the keyboard's move.
    function refuse(row, reason) {
        var control = row.control;
        var saidWithTheKeyboard = control !== null && !control.activeFocus
            && control.cursorPosition !== undefined;
        if (control !== null && keyboard.rules.usable(control))
            keyboard.rules.give(control);
        row.reason = "";
        row.reason = reason;
        if (!saidWithTheKeyboard)
            say(reason);
    }

    // Tells a screen reader `text` once, as a notification, wherever the keyboard is:
    // a refusal's reason, or the outcome of what a control of the dialog started (a
    // setting the terminal took or refused), which no control's own change says.
    function say(text) {
        refusalNotice.visible = false;
        refusalNotice.reason = text;
        refusalNotice.told = true;
        refusalNotice.visible = true;
    }
    // (`waiting` may not have followed the text yet here.)
    onWaitingTextChanged: {
        if (waitingText !== "")
            say(waitingText);
    }

    // Raised when the dialog ends through its own button, before it closes
    // (not when the host replaces it by a newer instance).
    signal ending()
    // The confirm button, Return, and Escape without a Cancel footer.
    signal confirmed()
    // The Cancel footer and Escape, before the dialog closes.
    signal cancelled()

    // Ends the dialog: asks the host to close it (the same path the logic takes).
    function closeDialog() {
        frame.ending();
        if (AppRoot.is_root_dialog(kind))
            AppRoot.close_dialog(kind);
        else
            frame.close();
    }

    // A dialog with only a Close button confirms by closing.
    function confirm() {
        if (waiting) {
            say(waitingText);
            return;
        }
        if (confirmText === "" && closeButton)
            closeDialog();
        else
            confirmed();
    }

    function cancel() {
        if (waiting) {
            say(waitingText);
            return;
        }
        cancelled();
        closeDialog();
    }

    // The key rules above; true when the key was taken.
    function handleKey(key) {
        if (keyRule === "close") {
            if (key !== Qt.Key_Escape && key !== Qt.Key_Return && key !== Qt.Key_Enter)
                return false;
            closeDialog();
            return true;
        }
        if (keyRule === "escape") {
            if (key === Qt.Key_Escape)
                cancel();
            return key === Qt.Key_Escape || key === Qt.Key_Return || key === Qt.Key_Enter;
        }
        if (keyRule !== "standard")
            return false;
        switch (key) {
        case Qt.Key_Escape:
            if (cancelShown || destructive || escapeCancels)
                cancel();
            else
                confirm();
            return true;
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (!returnConfirms)
                return false;
            confirm();
            return true;
        case Qt.Key_Delete:
            if (!deleteConfirms)
                return false;
            confirm();
            return true;
        default:
            return false;
        }
    }

    background: DialogCard {}

    // Assistive technology sees the card as a dialog named by its title. The popup's
    // own item around it, which Qt makes an unnamed dialog once assistive technology
    // is active, stays out of the tree.
    Binding {
        target: scope.parent
        property: "Accessible.ignored"
        value: true
        when: scope.parent !== null
    }
    // The aliases above reach the body and the button row by id, so Qt creates the
    // content at once instead of deferring it (the frame is built that way).
    // qmllint disable deferred-property-id
    contentItem: FocusScope {
        // qmllint enable deferred-property-id
        id: scope
        objectName: "dialogKeys"
        // What a line of the body finds its dialog by (OutcomeLine).
        readonly property var dialogFrame: frame
        clip: true
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: frame.title
        Accessible.description: frame.accessibleDescription
        Accessible.ignored: !visible
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && frame.handleKey(event.key))
                event.accepted = true;
        }
        // The reason of the last refused confirmation (`refuse`) or the last outcome
        // told (`say`), as a notification, which a screen reader says as it shows. It is in the accessible tree from
        // its first showing on: an item left out of the tree sends no event, so
        // `told` turns before `visible` does.
        Item {
            id: refusalNotice
            objectName: "dialogRefusalNotice"
            property string reason: ""
            property bool told: false
            visible: false
            width: 0
            height: 0
            Accessible.role: Accessible.Notification
            Accessible.name: reason
            Accessible.ignored: !told
        }
        // Once the keys' and the focus changes' handlers are through.
        Timer {
            id: keepLater
            interval: 0
            onTriggered: frame.keepOnAControl()
        }
        readonly property Item keyboardAt: Window.activeFocusItem
        onKeyboardAtChanged: {
            if (keyboardAt === scope)
                keepLater.restart();
            else if (keyboardAt !== null && frame.keyboard.rules.within(scope, keyboardAt))
                frame.controlHeld = true;
        }
        // The control with the keyboard is hidden with its row (the communication error's
        // resume button once the terminal answers): Qt leaves the keyboard on it, where
        // no ring shows and Space still presses it. It goes on to the control the dialog
        // opens on, else to its first one, as when it falls to the dialog alone.
        Connections {
            target: scope.keyboardAt !== null && scope.keyboardAt !== scope ? scope.keyboardAt : null
            function onVisibleChanged() {
                if (!scope.keyboardAt.visible)
                    hiddenLater.restart();
            }
        }
        Timer {
            id: hiddenLater
            interval: 0
            onTriggered: frame.leaveHidden()
        }

        Flickable {
            id: scroller
            objectName: "dialogScroller"
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.height + 28
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: AppScrollBar {
                objectName: "dialogScrollBar"
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                                 : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: column
                x: 14
                y: 14
                width: frame.width - 28
                height: frame.fixedHeight ? Math.max(frame.height - 28, implicitHeight)
                                          : implicitHeight
                spacing: 10

                // Exactly the card's inner width: a long title is cut at its edge.
                DialogTitle {
                    objectName: "dialogTitle"
                    text: frame.title
                    wrap: frame.titleWrap
                    Layout.fillWidth: true
                    Layout.minimumWidth: frame.width - 28
                    Layout.maximumWidth: frame.width - 28
                }
                Item {
                    visible: frame.titleSpacer
                    Layout.preferredHeight: 10
                    Layout.minimumHeight: 10
                    Layout.maximumHeight: 10
                }
                ColumnLayout {
                    id: bodyColumn
                    objectName: "dialogBody"
                    spacing: 10
                    Layout.fillWidth: true
                }
                Item {
                    Layout.fillHeight: frame.fixedHeight
                    Layout.preferredHeight: frame.fixedHeight ? 0 : 10
                    Layout.minimumHeight: frame.fixedHeight ? 0 : 10
                    Layout.maximumHeight: frame.fixedHeight ? Infinity : 10
                }
                RowLayout {
                    visible: frame.closeButton && frame.confirmText === ""
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 30
                    Item { Layout.fillWidth: true }
                    FrameButton {
                        id: closeButtonItem
                        objectName: "dialogCloseButton"
                        text: UiTexts.btn_close
                        enabled: frame.closeEnabled
                        Layout.preferredWidth: 160
                        Layout.minimumWidth: 160
                        Layout.maximumWidth: 160
                        Layout.preferredHeight: 30
                        onClicked: frame.closeDialog()
                    }
                    Item { Layout.fillWidth: true }
                }
                DialogText {
                    objectName: "dialogWaitingText"
                    visible: frame.waiting
                    text: frame.waitingText
                }
                // The confirm button, then the Cancel footer while its text is not empty;
                // alone, the confirm button stands in the middle.
                RowLayout {
                    visible: frame.confirmText !== ""
                    spacing: 10
                    Layout.fillWidth: true
                    Layout.preferredHeight: 30
                    Item { visible: !cancelFooterSlot.active; Layout.fillWidth: true }
                    FrameButton {
                        id: confirmButtonItem
                        objectName: "dialogConfirmButton"
                        text: frame.confirmText
                        destructive: frame.destructive
                        // Faded while the dialog waits; it keeps the keyboard.
                        opacity: enabled && !frame.waiting ? 1.0 : 0.5
                        Layout.preferredWidth: frame.buttonWidth
                        Layout.minimumWidth: frame.buttonWidth
                        Layout.maximumWidth: frame.buttonWidth
                        Layout.preferredHeight: 30
                        onClicked: frame.confirm()
                    }
                    Loader {
                        id: cancelFooterSlot
                        objectName: "dialogCancelFooterSlot"
                        active: frame.confirmText !== "" && frame.cancelText !== ""
                        visible: active
                        Layout.preferredWidth: frame.buttonWidth
                        Layout.preferredHeight: 30
                        // The footer's component is created outside this file's context, so
                        // it names nothing of this file; the loader gives it the text and takes
                        // its click.
                        sourceComponent: FrameButton {
                            objectName: "dialogCancelFooter"
                        }
                        Binding {
                            target: cancelFooterSlot.item
                            property: "text"
                            value: frame.cancelText
                            when: cancelFooterSlot.item !== null
                        }
                        Binding {
                            target: cancelFooterSlot.item
                            property: "opacity"
                            value: frame.waiting ? 0.5 : 1.0
                            when: cancelFooterSlot.item !== null
                        }
                        Connections {
                            target: cancelFooterSlot.item
                            function onClicked() { frame.cancel(); }
                        }
                    }
                    Item { visible: !cancelFooterSlot.active; Layout.fillWidth: true }
                }
                RowLayout {
                    id: ownButtons
                    visible: !frame.closeButton && frame.confirmText === "" && children.length > 0
                    spacing: 10
                    Layout.fillWidth: true
                    Layout.preferredHeight: 30
                }
            }
        }
    }
}
