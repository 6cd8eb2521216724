import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// How the clearing of a terminal's event memory ended, titled with the terminal
// the service menu named.
DialogFrame {
    id: dialog
    readonly property bool success: AppRoot.device_clear_success(AppRoot.device_clear_result_code)
    title: DevicesState.action_device_label !== ""
           ? UiTexts.lbl_device_prefix + DevicesState.action_device_label
           : UiTexts.popup_device_clear_title
    titleSpacer: false

    DialogText {
        objectName: "resultMessage"
        text: UiTexts[AppRoot.device_clear_text_key(AppRoot.device_clear_result_code)]
        bold: true
        color: dialog.success ? ThemeColors.success_text : ThemeColors.failure_text
    }
}
