import QtQuick
import QtQuick.Controls
import Zud

// The check box of the screens: a click, or Space or Return while focused,
// flips the state and then raises `toggled`; a screen setting `checked`
// raises nothing.
CheckBox {
    id: box
    focusPolicy: Qt.StrongFocus
    Accessible.ignored: !visible
    Accessible.name: text

    // The style draws the box's frame darker than the window, which vanishes on a
    // dark dialog card: the frame takes the framed buttons' border (the accent
    // while the box has the keyboard focus).
    Binding {
        target: box.indicator
        property: "border.color"
        value: box.visualFocus ? ThemeColors.accent : ThemeColors.button_border
    }

    // The label beside the box shows its text as it stands (no markup); the box
    // itself carries the name for assistive technology.
    contentItem: Text {
        leftPadding: box.indicator && !box.mirrored ? box.indicator.width + box.spacing : 0
        rightPadding: box.indicator && box.mirrored ? box.indicator.width + box.spacing : 0
        text: box.text
        textFormat: Text.PlainText
        font: box.font
        color: box.palette.windowText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }

    Keys.onReturnPressed: (event) => box.toggleByKey(event)
    Keys.onEnterPressed: (event) => box.toggleByKey(event)

    // Assistive technology's press and toggle act like a click, never on a disabled
    // box (Qt 6.4 ignores them on a check box, and reports a disabled one as enabled).
    Accessible.onPressAction: box.toggleByUser()
    Accessible.onToggleAction: box.toggleByUser()

    function toggleByKey(event) {
        event.accepted = true;
        if (!event.isAutoRepeat)
            box.toggleByUser();
    }

    function toggleByUser() {
        if (!box.enabled)
            return;
        box.toggle();
        box.toggled();
    }
}
