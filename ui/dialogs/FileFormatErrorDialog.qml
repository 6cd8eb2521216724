import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The chosen employee file could not be read.
DialogFrame {
    // Escape and Return close it.
    title: UiTexts.popup_import_format_error_title
    fixedHeight: true

    DialogText {
        objectName: "formatErrorMessage"
        text: UiTexts.lbl_import_format_error_msg
        bold: true
        color: ThemeColors.failure_text
    }
}
