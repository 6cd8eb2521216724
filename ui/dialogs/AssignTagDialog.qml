import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Gives the tag selected on the tags page to an employee chosen from the
// drop-down (or added from it). It opens on the drop-down while no employee is
// chosen. Confirming without an employee marks the employee row, gives the
// drop-down the keyboard with the reason and keeps the dialog open. Until the
// database answers the assignment sent (by its number, AppRoot.change_answered) the
// dialog says it waits and nothing ends it: stored, it closes; not stored, it stays
// with the employee chosen: the user was told why (another program holds the file),
// or the database asks first whether the tag goes over from its owner, in the
// question shown over this dialog (ReassignTagDialog), which closes both once the
// tag has moved and, cancelled, leaves the keyboard here.
DialogFrame {
    id: dialog
    title: UiTexts.popup_assign_tag_title
    keyRule: "standard"
    closeButton: false
    confirmText: UiTexts.btn_assign_tag
    // The tag as the page gave it when the dialog opened.
    property string tagToken: ""
    // The number of the assignment sent, its answer not yet come; 0 for none.
    property var requestId: 0
    readonly property bool awaitingAnswer: requestId !== 0
    waitingText: awaitingAnswer ? UiTexts.lbl_change_waiting : ""
    openOn: chooser.workerId < 0 ? chooser : null
    Component.onCompleted: tagToken = TagsState.tag_to_assign

    onConfirmed: {
        if (awaitingAnswer)
            return;
        if (chooser.workerId < 0) {
            dialog.refuse(workerRow, UiTexts.lbl_refusal_no_worker);
            return;
        }
        requestId = TagsState.assign_tag(tagToken, chooser.workerId, chooser.workerName);
    }
    Connections {
        target: AppRoot
        // Only the answer to this dialog's own assignment, while it is shown.
        function onChange_answered(request: var, stored: bool) {
            if (!dialog.opened || !dialog.awaitingAnswer || request !== dialog.requestId)
                return;
            dialog.requestId = 0;
            if (stored)
                dialog.closeDialog();
        }
    }

    FormRow {
        objectName: "tagRow"
        label: UiTexts.lbl_tag
        AppTextField {
            objectName: "tagInput"
            text: dialog.tagToken
            readOnly: true
            // Read as a text, passed by Tab (typing there changes nothing).
            activeFocusOnTab: false
            Accessible.name: UiTexts.lbl_tag
            Accessible.ignored: !visible
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: 30
        }
    }
    FormRow {
        id: workerRow
        objectName: "workerRow"
        label: UiTexts.lbl_worker
        control: chooser
        WorkerChooser {
            id: chooser
            objectName: "workerChooser"
            Accessible.name: UiTexts.lbl_worker
            Accessible.ignored: !visible
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: 30
            onWorkerChosen: workerRow.reason = ""
        }
    }
}
