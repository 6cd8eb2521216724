import QtQuick
import QtQuick.Layouts
import Zud

// The firmware line of a connected terminal: the installed version, then for a
// new-generation terminal the running check, the last message, the version on
// offer or that the terminal is up to date.
RowLayout {
    id: line
    property var view: ({})
    property var device: ({})
    objectName: "deviceFirmwareStatus"
    Layout.fillWidth: true
    spacing: 8

    StatusText {
        objectName: "deviceFirmwareVersion"
        verticalAlignment: Text.AlignVCenter
        text: line.view.version_line !== undefined ? line.view.version_line : ""
    }
    DeviceBusy {
        objectName: "deviceFirmwareChecking"
        size: 18
        visible: line.view.checking_shown === true
        running: visible
    }
    StatusText {
        objectName: "deviceFirmwareMessage"
        visible: line.view.message_shown === true
        verticalAlignment: Text.AlignVCenter
        font.weight: 700
        tone: 2
        text: line.device.firmware_message !== undefined ? line.device.firmware_message : ""
    }
    StatusText {
        objectName: "deviceFirmwareOffer"
        visible: line.view.offer_shown === true
        verticalAlignment: Text.AlignVCenter
        font.weight: 700
        tone: 2
        text: line.view.offer_line !== undefined ? line.view.offer_line : ""
    }
    StatusText {
        objectName: "deviceFirmwareCurrent"
        visible: line.view.current_shown === true
        verticalAlignment: Text.AlignVCenter
        font.weight: 700
        tone: 1
        text: UiTexts.lbl_firmware_current
    }
    Item { Layout.fillWidth: true }
}
