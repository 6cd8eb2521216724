import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The desk reader asks whether its output format may be changed (its content comes with the reader dialogs).
DialogFrame {
    id: dialog
    title: UiTexts.popup_keyboard_reader_config_title
    // The reader types Enter after each tag it reads: Return never answers the question.
    keyRule: "standard"
    returnConfirms: false
}
