import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A download batch ended with a failure: named after its terminal, or after
// several when the batch read more than one; it says why. A batch of several names
// each terminal that failed with its reason and tells the events its other
// terminals stored.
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
    // Each failed terminal's label and reason, one a line.
    function terminalLines(failed) {
        let lines = []
        for (let i = 0; i < failed.length; ++i) {
            const why = failed[i].key !== "" ? UiTexts[failed[i].key] : failed[i].text
            lines.push(failed[i].name + ": " + why)
        }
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
        visible: !AppRoot.download_many_devices
                 && (AppRoot.download_link_lost
                     || (AppRoot.download_store_failure === ""
                         && AppRoot.download_answer_failure_keys.length === 0))
        text: UiTexts.lbl_events_failed_msg
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "answerFailedMessage"
        visible: !AppRoot.download_many_devices
                 && AppRoot.download_answer_failure_keys.length > 0
        text: dialog.linesOf(AppRoot.download_answer_failure_keys)
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "notStoredMessage"
        visible: !AppRoot.download_many_devices && AppRoot.download_store_failure !== ""
        text: AppRoot.download_store_failure
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "failedTerminalsMessage"
        visible: AppRoot.download_many_devices
        text: dialog.terminalLines(AppRoot.download_failed_terminals)
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "storedEventsMessage"
        visible: AppRoot.download_many_devices
        text: UiTexts.lbl_events_stored_others_prefix + AppRoot.download_stored_events
    }
}
