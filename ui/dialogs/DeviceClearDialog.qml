import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// How the clearing of a terminal's event memory ended.
DialogFrame {
    id: dialog
    readonly property bool success: AppRoot.device_clear_success(AppRoot.device_clear_result_code)
    title: UiTexts.popup_device_clear_title
    titleSpacer: false
    keyRule: "close"

    DialogText {
        objectName: "resultMessage"
        text: UiTexts[AppRoot.device_clear_text_key(AppRoot.device_clear_result_code)]
        bold: true
        color: dialog.success ? ThemeColors.success_text : ThemeColors.failure_text
    }
}
