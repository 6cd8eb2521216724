import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks before a tag that belongs to another employee, or to nobody but has
// events, goes to the employee chosen: its whole event history goes with it.
// Confirming sends the assignment again, confirmed, for the employee's id. Until
// the database answers it (by its number, AppRoot.change_answered) the question says
// it waits and nothing ends it: stored, it closes, and the assignment dialog under
// it too; not stored (the user is told why), it stays, and Return sends it again.
// Cancelled, the assignment dialog under it has the keyboard back.
DialogFrame {
    id: dialog
    title: UiTexts.popup_reassign_tag_title
    keyRule: "standard"
    closeButton: false
    confirmText: UiTexts.btn_assign_tag
    // The number of the confirmation sent, its answer not yet come; 0 for none.
    property var requestId: 0
    readonly property bool awaitingAnswer: requestId !== 0
    waitingText: awaitingAnswer ? UiTexts.lbl_change_waiting : ""

    onConfirmed: {
        if (awaitingAnswer)
            return;
        requestId = TagsState.confirm_tag_reassignment(TagsState.reassign_tag,
                                                       TagsState.reassign_worker_id,
                                                       TagsState.reassign_worker);
    }
    Connections {
        target: AppRoot
        function onChange_answered(request: var, stored: bool) {
            if (!dialog.opened || !dialog.awaitingAnswer || request !== dialog.requestId)
                return;
            dialog.requestId = 0;
            if (!stored)
                return;
            dialog.closeDialog();
            // The assignment it asked about is done.
            AppRoot.close_dialog("AssignTagDialog");
        }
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
