import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A terminal's firmware update failed: why, when the program knows it (the
// firmware could not be had, say without an update server), else that the link to
// the terminal broke.
DialogFrame {
    title: FirmwareUpdateState.device_label !== ""
           ? UiTexts.lbl_device_prefix + FirmwareUpdateState.device_label
           : UiTexts.popup_firmware_failed_title
    fixedHeight: true

    DialogText {
        objectName: "firstLine"
        text: UiTexts.lbl_firmware_failed_msg
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "secondLine"
        text: FirmwareUpdateState.failure_reason !== "" ? FirmwareUpdateState.failure_reason
                                                         : UiTexts.lbl_firmware_failed_msg2
        bold: true
        color: ThemeColors.failure_text
    }
}
