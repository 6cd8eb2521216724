import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A program update failed: the fixed message and the cause the update thread
// reported (a failed download or a failed installation), with Zamknij.
DialogFrame {
    id: dialog
    title: UiTexts.popup_app_update_failed_title
    fixedHeight: true
    fixedHeightLimit: 200

    DialogText {
        objectName: "messageLine"
        text: UiTexts.lbl_app_update_failed_msg
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "errorLine"
        text: AppUpdateState.download_error
        color: ThemeColors.failure_text
    }
}
