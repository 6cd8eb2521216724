import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks whether the device data of the current database stay as they are.
DialogFrame {
    id: dialog
    title: UiTexts.popup_import_db_options_title
    closeButton: false
    // Return confirms, Escape cancels.
    keyRule: "standard"
    escapeCancels: true
    returnButton: chooseFileButton
    onConfirmed: AppRoot.db_import_confirm()

    AppCheckBox {
        objectName: "optionCheckBox"
        text: UiTexts.chk_keep_devices
        checked: SettingsState.import_keep_devices
        onToggled: SettingsState.import_keep_devices = checked
        Layout.fillWidth: true
        Layout.minimumHeight: Math.max(implicitHeight, 18)
    }
    buttons: [
        AppButton {
            id: chooseFileButton
            objectName: "confirmButton"
            text: UiTexts.btn_choose_file
            Layout.preferredWidth: (dialog.width - 38) / 2
            Layout.preferredHeight: 30
            onClicked: AppRoot.db_import_confirm()
        },
        AppButton {
            objectName: "cancelButton"
            text: UiTexts.btn_cancel
            Layout.preferredWidth: (dialog.width - 38) / 2
            Layout.preferredHeight: 30
            onClicked: dialog.closeDialog()
        }
    ]
}
