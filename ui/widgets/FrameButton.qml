import QtQuick
import QtQuick.Layouts
import Zud

// The framed button of the dialogs: 1 px border, radius 4, the controls'
// resting fill made darker while hovered (0.06) or pressed (0.2), 80 ms. The
// destructive look (the confirm button of a deletion) has a red face, border and
// label and darkens by 0.08 while hovered; the warning look (an action that
// needs doing) has the red face and border with the plain label.
Rectangle {
    id: button
    property string text: ""
    property bool destructive: false
    property bool warning: false
    // The caption is read as a text of its own too (inside the button).
    property bool captionExposed: false
    readonly property bool reddish: destructive || warning
    // The resting fill; a button of another look (the service menu's accent) sets its own.
    property color face: reddish ? ThemeColors.attention_fill : ThemeColors.control_fill
    // The 2 px focus ring and the caption; a face of the accent colour takes others.
    property color focusRing: ThemeColors.accent
    property color captionColor: destructive ? ThemeColors.failure_text : ThemeColors.body_text
    signal clicked()

    implicitWidth: 160
    implicitHeight: 30
    radius: 4
    // Disabled, it is faded and takes neither the pointer nor the keys.
    opacity: enabled ? 1.0 : 0.5
    // Tab reaches it; the focus ring is a 2 px accent border; Space or Return click it.
    activeFocusOnTab: enabled
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? button.focusRing
                              : reddish ? ThemeColors.destructive_border : ThemeColors.button_border
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return;
        event.accepted = true;
        if (!event.isAutoRepeat && button.enabled)
            button.clicked();
    }
    color: area.pressed ? Qt.darker(face, 1.2)
                        : area.containsMouse ? Qt.darker(face, reddish ? 1.08 : 1.06)
                                             : face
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
        color: button.captionColor
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !button.captionExposed || !visible
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
