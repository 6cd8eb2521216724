import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks before a terminal's event memory is erased: the events it holds that
// were not downloaded yet are lost with it. The terminal is the one captured
// when the dialog opened. Escape cancels; Return answers nothing.
DialogFrame {
    id: dialog
    property string deviceKey: ""
    property string deviceTitle: ""

    title: deviceTitle !== "" ? UiTexts.lbl_device_prefix + deviceTitle : UiTexts.popup_clear_events_title
    confirmText: UiTexts.btn_clear_events
    destructive: true
    keyRule: "standard"
    returnConfirms: false
    closeButton: false

    onConfirmed: {
        DevicesState.erase_event_memory(deviceKey);
        closeDialog();
    }

    Component.onCompleted: {
        deviceKey = DevicesState.clear_device_key;
        deviceTitle = DevicesState.action_device_label;
    }

    DialogText {
        objectName: "confirmQuestion"
        text: UiTexts.lbl_clear_events_confirm_msg
        bold: true
    }
    DialogText {
        objectName: "lossWarning"
        text: UiTexts.lbl_clear_events_warning
        bold: true
        color: ThemeColors.failure_text
    }
}
