import QtQuick
import Zud

// A square button with a chevron, on the accent colour: Tab reaches it while it is
// enabled (2 px focus ring), Space or Return press it; faded to 0.4 and inert while
// disabled. A button that is enabled but cannot act (`acts` false: its value at the end
// of its range) is faded too and keeps the keyboard: a press raises `refused`, not
// `clicked`. Assistive technology presses it as a key does.
Rectangle {
    id: button
    property string direction: "right"
    property string name: ""
    property bool acts: true
    signal clicked()
    signal refused()

    implicitWidth: 28
    implicitHeight: 28
    radius: 4
    opacity: enabled && acts ? 1.0 : 0.4
    activeFocusOnTab: enabled
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? ThemeColors.foreground : ThemeColors.button_border
    color: area.pressed ? Qt.darker(ThemeColors.accent, 1.15)
                        : area.containsMouse ? Qt.darker(ThemeColors.accent, 1.05) : ThemeColors.accent
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.ignored: !visible
    Accessible.onPressAction: button.press()
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return;
        event.accepted = true;
        if (!event.isAutoRepeat)
            button.press();
    }
    function press() {
        if (!button.enabled)
            return;
        if (button.acts)
            button.clicked();
        else
            button.refused();
    }

    Chevron {
        x: 5
        y: 5
        width: 18
        height: 18
        direction: button.direction
        color: ThemeColors.body_text
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.enabled
        hoverEnabled: true
        onClicked: button.press()
    }
}
