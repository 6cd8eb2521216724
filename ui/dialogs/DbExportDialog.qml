import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks whether the exported copy of the database is anonymised.
DialogFrame {
    id: dialog
    title: UiTexts.popup_export_db_title
    closeButton: false
    // Return confirms, Escape cancels.
    keyRule: "standard"
    escapeCancels: true
    returnButton: exportButton
    onConfirmed: AppRoot.db_export_confirm()

    AppCheckBox {
        objectName: "optionCheckBox"
        text: UiTexts.chk_export_db_anon
        checked: SettingsState.export_anonymized
        onToggled: SettingsState.export_anonymized = checked
        Layout.fillWidth: true
        Layout.minimumHeight: Math.max(implicitHeight, 18)
    }
    buttons: [
        AppButton {
            id: exportButton
            objectName: "confirmButton"
            text: UiTexts.btn_export_confirm
            Layout.preferredWidth: (dialog.width - 38) / 2
            Layout.preferredHeight: 30
            onClicked: AppRoot.db_export_confirm()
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
