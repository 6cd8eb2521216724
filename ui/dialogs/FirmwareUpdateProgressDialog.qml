import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A terminal's firmware update in progress (its content comes with the firmware dialogs).
DialogFrame {
    id: dialog
    title: UiTexts.lbl_firmware_updating_title
    DialogText { text: UiTexts.lbl_firmware_do_not_disconnect; bold: true }
}
