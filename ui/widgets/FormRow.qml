import QtQuick
import QtQuick.Layouts
import Zud

// A labelled row of a form: the label, then the control that holds the value. A value
// the form refused (`reason` not empty: why, in words) colours the row's border, and
// its control says the reason to assistive technology (its description), so that a
// screen reader tells it when the control takes the keyboard or while it has it.
Rectangle {
    id: formRow
    property string label: ""
    // Why the value was refused; empty while it is not.
    property string reason: ""
    readonly property bool marked: reason !== ""
    // The control of the row that takes the keyboard when its value is refused.
    property Item control: null
    default property alias field: row.data
    Layout.fillWidth: true
    Layout.preferredHeight: row.implicitHeight + 4
    implicitHeight: row.implicitHeight + 4
    radius: 4
    color: Qt.rgba(0, 0, 0, 0)
    border.width: 1
    border.color: formRow.marked ? ThemeColors.failure_text : Qt.rgba(0, 0, 0, 0)

    Binding {
        target: formRow.control
        property: "Accessible.description"
        value: formRow.reason
        when: formRow.control !== null
    }

    RowLayout {
        id: row
        x: 2
        y: 2
        width: parent.width - 4
        spacing: 10
        Text {
            text: formRow.label
            textFormat: Text.PlainText
            color: ThemeColors.body_text
            verticalAlignment: Text.AlignVCenter
            Layout.minimumWidth: 110
            Layout.preferredHeight: 30
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }
    }
}
