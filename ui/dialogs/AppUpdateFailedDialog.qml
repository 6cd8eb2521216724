import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A program update download failed (its content comes with the update dialogs).
DialogFrame {
    id: dialog
    title: UiTexts.popup_app_update_failed_title
    DialogText { text: UiTexts.lbl_app_update_failed_msg; bold: true; color: ThemeColors.failure_text }
    DialogText { objectName: "errorLine"; text: AppUpdateState.download_error }
}
