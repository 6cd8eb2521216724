import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// How a Wi-Fi operation on a terminal ended, titled with the terminal the service
// menu or the configuration dialog named; an unknown code is shown as it is.
DialogFrame {
    id: dialog
    readonly property string code: AppRoot.wifi_result_code
    readonly property bool success: AppRoot.wifi_result_success(code)
    readonly property string textKey: AppRoot.wifi_result_text_key(code)
    title: DevicesState.wifi_device_label !== ""
           ? UiTexts.lbl_device_prefix + DevicesState.wifi_device_label
           : UiTexts.popup_wifi_result_title
    titleSpacer: false

    DialogText {
        objectName: "resultMessage"
        text: dialog.textKey !== "" ? UiTexts[dialog.textKey] : dialog.code
        bold: true
        color: dialog.success ? ThemeColors.success_text : ThemeColors.failure_text
    }
}
