import QtQuick
import QtQuick.Layouts
import Zud

// The framed button of the root dialogs: 1 px border, radius 4, the controls'
// resting fill made darker while hovered (0.06) or pressed (0.2), 80 ms.
Rectangle {
    id: button
    property string text: ""
    signal clicked()

    implicitWidth: 160
    implicitHeight: 30
    radius: 4
    border.width: 1
    border.color: ThemeColors.button_border
    color: area.pressed ? Qt.darker(ThemeColors.control_fill, 1.2)
                        : area.containsMouse ? Qt.darker(ThemeColors.control_fill, 1.06)
                                             : ThemeColors.control_fill
    Behavior on color {
        ColorAnimation { duration: 80; easing.type: Easing.Linear }
    }
    Accessible.role: Accessible.Button
    // Hidden, it is not in the accessibility tree either.
    Accessible.ignored: !visible
    Accessible.name: text
    Accessible.onPressAction: {
        if (button.enabled)
            button.clicked();
    }

    Text {
        objectName: "frameButtonLabel"
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: ThemeColors.body_text
        verticalAlignment: Text.AlignVCenter
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
