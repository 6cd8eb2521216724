import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The desk reader asks whether its output format may be rewritten. The confirm
// button answers yes; Cancel and Escape answer no. The reader types Enter after each
// tag it reads, so Return never answers. A newer question replaces this dialog;
// the reader side has then already taken the older one as a no.
DialogFrame {
    id: dialog
    title: UiTexts.popup_keyboard_reader_config_title
    confirmText: UiTexts.btn_adjust
    keyRule: "standard"
    returnConfirms: false
    escapeCancels: true
    closeButton: false

    onConfirmed: {
        KeyboardReaderState.answer_format_prompt(true);
        closeDialog();
    }
    onCancelled: KeyboardReaderState.answer_format_prompt(false)

    DialogText {
        objectName: "wrongFormatLine"
        text: UiTexts.lbl_keyboard_reader_config_msg_1
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "questionLine"
        text: UiTexts.lbl_keyboard_reader_config_msg_2
    }
    DialogText {
        objectName: "otherProgramsLine"
        text: UiTexts.lbl_keyboard_reader_config_msg_3
    }
}
