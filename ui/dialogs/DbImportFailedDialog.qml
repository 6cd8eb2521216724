import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A database import or restore failed; the reason the database reported.
DialogFrame {
    // Escape and Return close it.
    title: UiTexts.popup_import_db_failed_title

    DialogText {
        objectName: "failedMessage"
        text: UiTexts.lbl_import_db_failed_msg
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "failedDetail"
        visible: SettingsState.db_import_error !== ""
        text: SettingsState.db_import_error
    }
}
