import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks before a tag that belongs to another employee, or to nobody but has
// events, goes to the employee chosen: its whole event history goes with it.
// Confirming sends the assignment again, confirmed, for the employee's id.
DialogFrame {
    id: dialog
    title: UiTexts.popup_reassign_tag_title
    keyRule: "standard"
    closeButton: false
    confirmText: UiTexts.btn_assign_tag

    onConfirmed: {
        TagsState.confirm_tag_reassignment(TagsState.reassign_tag, TagsState.reassign_worker_id,
                                           TagsState.reassign_worker);
        dialog.closeDialog();
    }

    DialogText {
        objectName: "reassignWarning"
        text: UiTexts.popup_reassign_tag_warning
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "reassignQuestion"
        bold: true
        color: ThemeColors.failure_text
        // Built again when the template changes too.
        text: {
            UiTexts.popup_reassign_tag_question;
            return TagsState.format_reassign_question(TagsState.reassign_tag,
                                                      TagsState.reassign_worker);
        }
    }
}
