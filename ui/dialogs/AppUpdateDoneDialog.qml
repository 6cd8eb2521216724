import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A program update was downloaded (its content comes with the update dialogs).
DialogFrame {
    id: dialog
    title: UiTexts.popup_app_update_complete_title
    DialogText { text: UiTexts.lbl_app_update_complete_msg; bold: true; color: ThemeColors.success_text }
}
