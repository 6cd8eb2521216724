import QtQuick
import QtQuick.Layouts
import Zud

// The tile of the desk RFID reader: its name (and "connecting" while the check
// runs), the outcome of the check, and the settings button that has the reader
// rewritten to the right output format while that format is wrong.
Rectangle {
    id: tile
    required property string reader_id
    required property string reader_name
    required property bool format_ok
    required property bool connect_failed
    required property bool checking
    required property bool reads_ignored
    readonly property bool actionable: !format_ok && !connect_failed && !checking

    objectName: "deskReaderTile"
    Layout.fillWidth: true
    Layout.preferredHeight: content.implicitHeight + 24
    Layout.minimumWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: ThemeColors.card_background

    ColumnLayout {
        id: content
        x: 12
        y: 12
        width: tile.width - 24
        spacing: 6
        StatusText {
            objectName: "deskReaderTitle"
            Layout.fillWidth: true
            font.pixelSize: 16
            font.weight: 700
            verticalAlignment: Text.AlignVCenter
            text: tile.checking ? tile.reader_name + " \u2014 " + UiTexts.lbl_connecting
                                : tile.reader_name
        }
        StatusText {
            objectName: "deskReaderFailure"
            visible: tile.connect_failed
            Layout.fillWidth: true
            font.weight: 700
            tone: 2
            text: UiTexts.lbl_keyboard_reader_connect_failed
        }
        StatusText {
            objectName: "deskReaderFormat"
            visible: !tile.connect_failed && !tile.checking
            Layout.fillWidth: true
            font.weight: 700
            tone: tile.format_ok ? 1 : 2
            text: tile.format_ok ? UiTexts.lbl_keyboard_reader_config_ok
                                 : tile.reads_ignored ? UiTexts.lbl_keyboard_reader_declined
                                                      : UiTexts.lbl_keyboard_reader_config_bad
        }
        DeviceCardButton {
            objectName: "deskReaderSettingsButton"
            Layout.alignment: Qt.AlignRight
            captionPadding: 12
            text: UiTexts.btn_keyboard_reader_settings
            enabled: tile.actionable
            warning: tile.actionable
            onClicked: DevicesState.configure_desk_reader(tile.reader_id)
        }
    }
}
