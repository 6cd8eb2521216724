import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// How a Wi-Fi operation on a terminal ended; an unknown code is shown as it is.
DialogFrame {
    id: dialog
    readonly property string code: AppRoot.wifi_result_code
    readonly property bool success: AppRoot.wifi_result_success(code)
    readonly property string textKey: AppRoot.wifi_result_text_key(code)
    title: UiTexts.popup_wifi_result_title
    titleSpacer: false
    keyRule: "close"

    DialogText {
        objectName: "resultMessage"
        text: dialog.textKey !== "" ? UiTexts[dialog.textKey] : dialog.code
        bold: true
        color: dialog.success ? ThemeColors.success_text : ThemeColors.failure_text
    }
}
