import QtQuick
import QtQuick.Controls

// The push button of the screens: it takes the keyboard focus (click or Tab)
// and Space or Return activates it like a click. Assistive technology sees it by
// its text; its press action does nothing while the button is disabled (Qt 6.4
// would click a disabled button).
Button {
    id: button
    focusPolicy: Qt.StrongFocus
    // The window's palette gives a disabled button the colours of an enabled one:
    // faded, it shows that it does nothing.
    opacity: enabled ? 1.0 : 0.5
    Accessible.role: Accessible.Button
    // Hidden, it is not in the accessibility tree either.
    Accessible.ignored: !visible
    Accessible.name: text
    Accessible.onPressAction: {
        if (button.enabled)
            button.clicked();
    }
    // The label shows its text as it stands (no markup), centred; the button
    // itself carries the name for assistive technology.
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.palette.buttonText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }

    // A key held down acts once: the repeats of Space (presses and releases the
    // keyboard makes while it is held) are taken and do nothing.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space && event.isAutoRepeat)
            event.accepted = true;
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Space && event.isAutoRepeat)
            event.accepted = true;
    }
    Keys.onReturnPressed: (event) => button.activateByKey(event)
    Keys.onEnterPressed: (event) => button.activateByKey(event)

    function activateByKey(event) {
        event.accepted = true;
        if (!event.isAutoRepeat)
            button.clicked();
    }
}
