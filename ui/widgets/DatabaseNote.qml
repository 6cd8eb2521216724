import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// What a page says while the lists it shows are not the database's: that the first
// opening of the database works, beside a turning busy mark, or that no database could
// be opened. Shown only then; the page places it over its table.
Rectangle {
    id: note
    objectName: "databaseNote"
    readonly property bool opening: SettingsState.database_opening
    visible: !SettingsState.lists_ready
    implicitWidth: content.implicitWidth + 32
    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: ThemeColors.dialog_background
    border.width: 1
    border.color: ThemeColors.button_border

    RowLayout {
        id: content
        x: 16
        y: 12
        spacing: 12
        BusyIndicator {
            objectName: "databaseBusy"
            visible: note.opening
            running: visible
            padding: 0
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            Layout.alignment: Qt.AlignVCenter
            Accessible.role: Accessible.ProgressBar
            Accessible.name: UiTexts.lbl_database_preparing
            // Hidden, it is not in the accessibility tree either.
            Accessible.ignored: !visible
        }
        Text {
            objectName: "databaseNoteText"
            text: note.opening ? UiTexts.lbl_database_preparing : UiTexts.lbl_database_unavailable
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: ThemeColors.body_text
            Layout.maximumWidth: 600
            Layout.alignment: Qt.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }
}
