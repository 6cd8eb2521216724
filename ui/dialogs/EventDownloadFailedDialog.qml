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
    // The texts of these keys, one a line.
    function linesOf(keys) {
        let lines = []
        for (let i = 0; i < keys.length; ++i)
            lines.push(UiTexts[keys[i]])
        return lines.join("\n")
    }
    DialogText {
        objectName: "failedMessage2"
        text: UiTexts.lbl_events_failed_msg2
        bold: true
        color: ThemeColors.failure_text
    }
    // A lost link, a terminal that answered but gave no events, and events read but not
    // stored: each says so (a batch can have several).
    DialogText {
        objectName: "failedMessage"
        visible: AppRoot.download_link_lost
                 || (AppRoot.download_store_failure === ""
                     && AppRoot.download_answer_failure_keys.length === 0)
        text: UiTexts.lbl_events_failed_msg
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "answerFailedMessage"
        visible: AppRoot.download_answer_failure_keys.length > 0
        text: dialog.linesOf(AppRoot.download_answer_failure_keys)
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
