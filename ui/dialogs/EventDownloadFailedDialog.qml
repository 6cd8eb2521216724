import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A download batch ended with a failure.
DialogFrame {
    id: dialog
    title: UiTexts.popup_get_events_failed_title
    DialogText {
        objectName: "failedMessage"
        text: UiTexts.lbl_events_failed_msg
        bold: true
        color: ThemeColors.failure_text
    }
}
