import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// How the synchronisation of a terminal's clock that the user asked for ended:
// the terminal in the title, one coloured result line and, when the PC's time was
// written in place of a refused NTP time, a line naming both.
DialogFrame {
    id: dialog
    readonly property string code: AppRoot.time_sync_result_code
    readonly property bool success: AppRoot.time_sync_success(code)
    title: AppRoot.time_sync_device_name !== "" ? UiTexts.lbl_device_prefix + AppRoot.time_sync_device_name
                                                 : UiTexts.popup_time_sync_title

    DialogText {
        objectName: "resultCode"
        text: UiTexts[AppRoot.time_sync_text_key(dialog.code)]
        bold: true
        color: dialog.success ? ThemeColors.success_text : ThemeColors.failure_text
    }
    DialogText {
        objectName: "resultNote"
        visible: AppRoot.time_sync_note !== ""
        text: AppRoot.time_sync_note
    }
}
