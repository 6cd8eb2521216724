import QtQuick
import Zud

// One entry of the page navigation: icon and label on a rounded strip. The
// accent look marks the current page; attention and urgent give the alert
// tint (urgent also suppresses the accent look). Tab reaches it; the focus ring
// is a 2 px border (the foreground colour, seen on the accent face too); Space
// or Return click it.
Rectangle {
    id: entry
    property string icon: ""
    property string text: ""
    property bool active: false
    property bool attention: false
    property bool urgent: false
    property real contentInset: 6
    readonly property bool accentLook: active && !urgent
    readonly property color baseColor: (attention || urgent)
                                       ? ThemeColors.attention_fill
                                       : ThemeColors.control_fill
    readonly property color foreground: accentLook ? ThemeColors.accent_foreground
                                                   : ThemeColors.body_text
    readonly property real rowX: Math.max(contentInset, 6)
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed
    signal clicked()

    implicitWidth: rowX + 30 + 6 + label.implicitWidth + 6
    implicitHeight: Math.max(40, label.implicitHeight) + 4
    radius: 4
    activeFocusOnTab: enabled
    border.width: activeFocus ? 2 : 0
    border.color: entry.foreground
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return;
        event.accepted = true;
        if (!event.isAutoRepeat && entry.enabled)
            entry.clicked();
    }
    color: accentLook ? ThemeColors.accent
                      : area.pressed ? Qt.darker(baseColor, 1.1)
                                     : area.containsMouse ? Qt.darker(baseColor, 1.03) : baseColor

    // One of the entries, of which the one of the page shown is the checked one: a
    // radio button, as a screen reader says a push button's checked state not at all
    // and a radio button's as "selected" / "not selected".
    Accessible.role: Accessible.RadioButton
    Accessible.name: entry.text
    Accessible.checkable: true
    Accessible.checked: entry.active
    Accessible.ignored: !visible
    Accessible.onPressAction: {
        if (entry.enabled)
            entry.clicked();
    }
    Accessible.onToggleAction: {
        if (entry.enabled)
            entry.clicked();
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: entry.clicked()
    }
    NavIcon {
        objectName: "navIcon"
        x: entry.rowX
        y: 2
        width: 30
        height: 40
        kind: entry.icon
        color: entry.foreground
    }
    Text {
        id: label
        objectName: "navLabel"
        x: entry.rowX + 36
        y: 2
        height: entry.height - 4
        text: entry.text
        textFormat: Text.PlainText
        color: entry.foreground
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        // Hidden, it is not in the accessibility tree either.
        Accessible.ignored: !visible
        Accessible.name: entry.text
    }
}
