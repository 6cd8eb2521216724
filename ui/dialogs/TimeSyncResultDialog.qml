import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The result of a terminal's clock synchronisation (its content comes with the time-sync dialog).
DialogFrame {
    id: dialog
    title: AppRoot.time_sync_device_name
    keyRule: "close"
    DialogText { objectName: "resultCode"; text: AppRoot.time_sync_result_code; bold: true }
}
