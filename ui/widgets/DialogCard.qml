import QtQuick
import Zud

// The card of the dialogs: rounded 8 px in the dialog colour over a soft
// shadow (offset 4, fading over 16 px).
Item {
    Repeater {
        model: 4
        Rectangle {
            required property int index
            x: -(index + 1) * 2
            y: 4 - (index + 1) * 2
            width: parent.width + (index + 1) * 4
            height: parent.height + (index + 1) * 4
            radius: 8 + (index + 1) * 2
            color: ThemeColors.dialog_shadow
            opacity: 0.10 - index * 0.02
        }
    }
    Rectangle {
        objectName: "dialogCard"
        anchors.fill: parent
        radius: 8
        color: ThemeColors.dialog_background
    }
}
