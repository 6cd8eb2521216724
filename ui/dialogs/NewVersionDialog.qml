import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Holds up the closing of the window while a newer version waits: install it
// now, or close the program without installing.
DialogFrame {
    id: dialog
    title: UiTexts.popup_close_update_title
    closeButton: false

    DialogText {
        objectName: "versionLine"
        text: UiTexts.lbl_close_update_available + AppUpdateState.latest_version + ")"
        bold: true
    }
    DialogText {
        objectName: "questionLine"
        text: UiTexts.lbl_close_update_question
    }
    buttons: [
        FrameButton {
            objectName: "installButton"
            text: UiTexts.btn_install
            Layout.preferredWidth: (dialog.width - 38) / 2
            Layout.preferredHeight: 30
            onClicked: AppRoot.new_version_install()
        },
        FrameButton {
            objectName: "closeAppButton"
            text: UiTexts.btn_close_without_install
            Layout.preferredWidth: (dialog.width - 38) / 2
            Layout.preferredHeight: 30
            onClicked: AppRoot.new_version_close_app()
        }
    ]
}
