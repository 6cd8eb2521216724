import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A terminal's firmware update succeeded: the version it now reports.
DialogFrame {
    title: FirmwareUpdateState.device_label !== ""
           ? UiTexts.lbl_device_prefix + FirmwareUpdateState.device_label
           : UiTexts.popup_firmware_complete_title
    fixedHeight: true

    DialogText {
        objectName: "firstLine"
        text: UiTexts.lbl_firmware_complete_msg
        bold: true
        color: ThemeColors.success_text
    }
    DialogText {
        objectName: "secondLine"
        text: UiTexts.lbl_firmware_installed_version + FirmwareUpdateState.installed_version
        bold: true
        color: ThemeColors.success_text
    }
}
