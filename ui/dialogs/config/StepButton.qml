import QtQuick
import Zud

// A square button with a chevron, on the accent colour: Tab reaches it while it
// acts (2 px focus ring), Space or Return press it; faded to 0.4 and inert while
// disabled. Assistive technology presses it only while it acts.
Rectangle {
    id: button
    property string direction: "right"
    property string name: ""
    signal clicked()

    implicitWidth: 28
    implicitHeight: 28
    radius: 4
    opacity: enabled ? 1.0 : 0.4
    activeFocusOnTab: enabled
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? ThemeColors.foreground : ThemeColors.button_border
    color: area.pressed ? Qt.darker(ThemeColors.accent, 1.15)
                        : area.containsMouse ? Qt.darker(ThemeColors.accent, 1.05) : ThemeColors.accent
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.ignored: !visible
    Accessible.onPressAction: {
        if (button.enabled)
            button.clicked();
    }
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return;
        event.accepted = true;
        if (!event.isAutoRepeat && button.enabled)
            button.clicked();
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
        onClicked: button.clicked()
    }
}
