import QtQuick
import QtQuick.Layouts
import Zud

// A row of a settings card: a fixed-width label (word-wrapped, vertically
// centred) and the control placed after it. The control takes the label as its
// accessible name.
RowLayout {
    id: row
    property string label: ""
    property real labelWidth: 240
    spacing: 10
    Layout.fillWidth: true
    Layout.minimumHeight: 30

    Text {
        objectName: "rowLabel"
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        color: ThemeColors.body_text
        Layout.preferredWidth: row.labelWidth
        Layout.minimumWidth: row.labelWidth
        Layout.maximumWidth: row.labelWidth
        Layout.fillHeight: true
        Layout.minimumHeight: 30
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
