import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A download batch ended with a failure: named after its terminal, or after
// several when the batch read more than one; it says why.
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
    // A lost link, and events read but not stored: each says so (a batch can have both).
    DialogText {
        objectName: "failedMessage"
        visible: AppRoot.download_link_lost || AppRoot.download_store_failure === ""
        text: UiTexts.lbl_events_failed_msg
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "notStoredMessage"
        visible: AppRoot.download_store_failure !== ""
        text: AppRoot.download_store_failure
        bold: true
        color: ThemeColors.failure_text
    }
}
