import QtQuick
import QtQuick.Layouts
import Zud

// The tile of one terminal: its bold title with the clock and SD block at the
// right, then the blocks its state calls for (firmware line, connection line or
// the connecting notice, the old terminal's firmware note, the card). What each
// block shows comes from DeviceRows.view over the terminal's row.
Rectangle {
    id: row
    // The list the row belongs to and its place in it.
    property var list: null
    property int rowIndex: -1
    // The page's texts (DeviceRows.text_keys, from UiTexts).
    property var texts: ({})

    // Moves with every change of this row in its list.
    property int revision: 0
    readonly property var device: {
        row.revision;
        return row.list !== null && row.rowIndex >= 0 ? row.list.get(row.rowIndex) : ({});
    }
    readonly property var view: DeviceRows.view(row.device, row.texts, DevicesState.csv_load_option,
                                                AppUpdateState.service_configured)
    readonly property string key: row.device.key !== undefined ? row.device.key : ""

    Connections {
        target: row.list
        function onDataChanged(topLeft, bottomRight) {
            if (topLeft.row <= row.rowIndex && row.rowIndex <= bottomRight.row)
                row.revision++;
        }
    }

    // Set once the row is made (see the column's spacing).
    property bool made: false
    Component.onCompleted: made = true

    objectName: "deviceRow"
    Layout.fillWidth: true
    Layout.preferredHeight: column.implicitHeight + 24
    Layout.minimumWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: ThemeColors.card_background

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: row.width - 24
        // Qt 6.4 keeps a nested layout (the title line, the clock block, the
        // blocks below) out of date when it changes while the row is being made:
        // it waits for an update this column, not complete yet, never hears of,
        // and ignores every later change of its lines meanwhile, so a new or
        // moved row would keep the title's height and the clock block's width of
        // the moment it was made. The spacing set once the row is made has the
        // column bring every nested layout up to date at its next polish.
        spacing: row.made ? 8 : 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            StatusText {
                objectName: "deviceTitle"
                Layout.fillWidth: true
                // Wraps rather than widens the row.
                Layout.preferredWidth: 200
                Layout.alignment: Qt.AlignTop
                font.pixelSize: 16
                font.weight: 700
                wrapMode: Text.WordWrap
                text: row.view.title
            }
            // The clock reading, the SD card and the terminal's message: as wide as
            // its widest line (the message wraps at 300), the title takes the rest.
            // No cap taken from the row's width: a new row is 0 wide while the page
            // places it, and the line would keep a cap read then.
            ColumnLayout {
                objectName: "deviceClockStatus"
                visible: row.view.clock_shown
                Layout.alignment: Qt.AlignTop
                spacing: 4
                StatusText {
                    objectName: "deviceClockLine"
                    Layout.alignment: Qt.AlignRight
                    font.pixelSize: 14
                    font.weight: 700
                    horizontalAlignment: Text.AlignRight
                    tone: row.view.clock_error ? 2 : 0
                    text: row.view.clock_line
                }
                StatusText {
                    objectName: "deviceSdLine"
                    visible: row.view.sd_shown
                    Layout.alignment: Qt.AlignRight
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignRight
                    tone: row.view.sd_tone
                    text: row.view.sd_line
                }
                StatusText {
                    objectName: "deviceStatusMessage"
                    visible: row.device.status_message !== undefined && row.device.status_message !== ""
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.min(implicitWidth, 300)
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.WordWrap
                    tone: row.device.status_message_error ? 2 : 1
                    text: row.device.status_message !== undefined ? row.device.status_message : ""
                }
            }
        }

        DeviceFirmwareStatus {
            visible: row.view.firmware_shown
            view: row.view
            device: row.device
        }

        DeviceConnectionStatus {
            visible: row.view.connection_shown
            view: row.view
            device: row.device
        }

        // The link is being made.
        RowLayout {
            objectName: "deviceConnecting"
            visible: row.view.connecting_shown
            spacing: 8
            Layout.fillWidth: true
            DeviceBusy {
                size: 16
                running: row.view.connecting_shown && row.visible
            }
            StatusText {
                font.pixelSize: 14
                verticalAlignment: Text.AlignVCenter
                text: UiTexts.lbl_connecting
            }
        }

        // The firmware note of an old terminal.
        StatusText {
            objectName: "deviceFirmwareNote"
            visible: row.view.note_shown
            Layout.fillWidth: true
            tone: 2
            text: row.device.firmware_message !== undefined ? row.device.firmware_message : ""
        }

        // The outcome of the last load of the terminal's events CSV file.
        StatusText {
            objectName: "deviceCsvMessage"
            visible: row.device.csv_message !== undefined && row.device.csv_message !== ""
            Layout.fillWidth: true
            tone: row.device.csv_error ? 2 : 1
            text: row.device.csv_message !== undefined ? row.device.csv_message : ""
        }

        DeviceCard {
            visible: row.view.card_shown
            view: row.view
            device: row.device
        }
    }
}
