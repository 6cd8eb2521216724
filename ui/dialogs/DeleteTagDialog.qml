import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks before a tag that is given to an employee is deleted. Escape never
// deletes; the Delete key and Return confirm.
DialogFrame {
    id: dialog
    title: UiTexts.popup_delete_tag_title
    keyRule: "standard"
    closeButton: false
    confirmText: UiTexts.btn_delete_tag
    destructive: true
    deleteConfirms: true

    onConfirmed: {
        TagsState.delete_tag(TagsState.tag_to_delete);
        dialog.closeDialog();
    }

    DialogText {
        objectName: "deleteQuestion"
        text: UiTexts.popup_delete_tag_confirm
    }
    DialogText {
        objectName: "deleteToken"
        text: TagsState.tag_to_delete
        bold: true
        font.pixelSize: 14
        wrapMode: Text.NoWrap
    }
}
