import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// How the synchronisation of a terminal's clock that the user asked for ended:
// the terminal in the title and one coloured result line.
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
}
