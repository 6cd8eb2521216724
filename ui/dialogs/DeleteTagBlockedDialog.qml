import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Tells that a tag cannot be deleted because events are recorded with it.
DialogFrame {
    id: dialog
    title: UiTexts.popup_delete_tag_blocked_title

    DialogText {
        objectName: "blockedMessage"
        text: UiTexts.lbl_delete_tag_blocked_msg
        bold: true
        color: ThemeColors.failure_text
    }
}
