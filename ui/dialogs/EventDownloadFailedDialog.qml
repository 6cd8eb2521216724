import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A download batch ended with a failure: named after its terminal, or after
// several when the batch read more than one.
DialogFrame {
    id: dialog
    title: AppRoot.download_many_devices ? UiTexts.lbl_several_devices
           : AppRoot.download_device_name !== "" ? UiTexts.lbl_device_prefix + AppRoot.download_device_name
           : UiTexts.popup_get_events_failed_title
    DialogText {
        objectName: "failedMessage2"
        text: UiTexts.lbl_events_failed_msg2
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "failedMessage"
        text: UiTexts.lbl_events_failed_msg
        bold: true
        color: ThemeColors.failure_text
    }
}
