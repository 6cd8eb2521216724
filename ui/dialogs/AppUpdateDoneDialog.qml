import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A program update was downloaded and verified: install it and restart now, or
// later (Anuluj).
DialogFrame {
    id: dialog
    title: UiTexts.popup_app_update_complete_title
    fixedHeight: true
    fixedHeightLimit: 200
    closeButton: false

    DialogText {
        objectName: "messageLine"
        text: UiTexts.lbl_app_update_complete_msg
        bold: true
        color: ThemeColors.success_text
        verticalAlignment: Text.AlignTop
    }
    buttons: [
        FrameButton {
            objectName: "installButton"
            text: UiTexts.btn_install_and_restart
            Layout.preferredWidth: dialog.buttonWidth
            Layout.minimumWidth: dialog.buttonWidth
            Layout.maximumWidth: dialog.buttonWidth
            Layout.preferredHeight: 30
            onClicked: {
                AppUpdateState.install_update();
                dialog.closeDialog();
            }
        },
        FrameButton {
            objectName: "cancelButton"
            text: UiTexts.btn_cancel
            Layout.preferredWidth: dialog.buttonWidth
            Layout.minimumWidth: dialog.buttonWidth
            Layout.maximumWidth: dialog.buttonWidth
            Layout.preferredHeight: 30
            onClicked: dialog.closeDialog()
        }
    ]
}
