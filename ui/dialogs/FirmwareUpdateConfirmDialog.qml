import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks before a firmware update of a terminal whose firmware already looks the
// newest: the terminal whose card asked, captured when the dialog opened.
// The confirm button starts the update; Escape cancels; Return answers nothing.
DialogFrame {
    id: dialog
    property string deviceKey: ""
    property string deviceTitle: ""

    title: deviceTitle !== "" ? UiTexts.lbl_device_prefix + deviceTitle : UiTexts.lbl_firmware_updating_title
    confirmText: UiTexts.btn_continue
    destructive: true
    keyRule: "standard"
    returnConfirms: false
    closeButton: false
    fixedHeight: true

    onConfirmed: {
        DevicesState.action_device_label = deviceTitle;
        FirmwareUpdateState.start_firmware_update(deviceKey);
        closeDialog();
    }

    Component.onCompleted: {
        deviceKey = DevicesState.firmware_device_key;
        deviceTitle = DevicesState.firmware_dialog_title;
    }

    DialogText {
        objectName: "confirmMessage"
        text: UiTexts.lbl_force_update_confirm_msg + " " + UiTexts.lbl_continue_question
        bold: true
        color: ThemeColors.failure_text
    }
}
