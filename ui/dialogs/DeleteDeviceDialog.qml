import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks before a terminal is removed from the database: the terminal whose card
// asked, captured when the dialog opened (a newer request opens a new dialog),
// named by its title and by the key of its row.
// It says how many stored events go with the terminal once the database has
// counted them. Escape always cancels; Return and Delete delete.
DialogFrame {
    id: dialog
    property string deviceKey: ""
    property string deviceTitle: ""
    readonly property string countPlaceholder: "{count}"
    readonly property string keyPlaceholder: "{key}"
    // The count belongs to this dialog's terminal only while the request still names it.
    readonly property int eventCount: DevicesState.delete_device_key === deviceKey
                                      ? DevicesState.delete_dialog_event_count : -1

    title: deviceTitle !== "" ? UiTexts.lbl_device_prefix + deviceTitle : UiTexts.popup_delete_device_title
    confirmText: UiTexts.btn_delete_device
    destructive: true
    keyRule: "standard"
    closeButton: false
    deleteConfirms: true

    onConfirmed: {
        DevicesState.delete_device(deviceKey);
        closeDialog();
    }

    Component.onCompleted: {
        deviceKey = DevicesState.delete_device_key;
        deviceTitle = DevicesState.delete_dialog_title;
    }

    // The row it removes, by its key as the card's title shows it: beside a live
    // terminal of the same name, its earlier model's row ("<MAC> (2)") is told apart.
    DialogText {
        objectName: "deviceKeyLine"
        text: UiTexts.lbl_delete_device_key.split(dialog.keyPlaceholder).join(dialog.deviceKey)
        bold: true
    }
    DialogText {
        objectName: "confirmQuestion"
        text: UiTexts.delete_device_confirm_msg
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "reconnectNote"
        text: UiTexts.delete_device_confirm_msg2
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "eventsText"
        text: dialog.eventCount < 0 ? UiTexts.lbl_delete_device_counting
              : dialog.eventCount === 0 ? UiTexts.lbl_delete_device_no_events
              : UiTexts.lbl_delete_device_events.replace(dialog.countPlaceholder, dialog.eventCount)
        bold: dialog.eventCount > 0
        color: dialog.eventCount > 0 ? ThemeColors.failure_text : ThemeColors.body_text
    }
}
