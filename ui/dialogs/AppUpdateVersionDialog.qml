import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The choice of the program version to download (its content comes with the update dialogs).
DialogFrame {
    id: dialog
    title: UiTexts.popup_update_title
    DialogText { text: UiTexts.lbl_update_status_available + AppUpdateState.latest_version }
}
