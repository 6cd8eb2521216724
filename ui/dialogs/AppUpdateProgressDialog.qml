import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The download of a program update (its content comes with the update dialogs).
DialogFrame {
    id: dialog
    title: UiTexts.popup_app_update_progress_title
    DialogText { objectName: "progressLine"; text: AppUpdateState.download_percent + " %" }
}
