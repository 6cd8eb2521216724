import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Gives the tag selected on the tags page to an employee chosen from the
// drop-down (or added from it). It opens on the drop-down while no employee is
// chosen. Confirming without an employee marks the employee row, gives the
// drop-down the keyboard with the reason and keeps the dialog open. The logic may
// answer with the reassignment question; this dialog does not wait for it.
DialogFrame {
    id: dialog
    title: UiTexts.popup_assign_tag_title
    keyRule: "standard"
    closeButton: false
    confirmText: UiTexts.btn_assign_tag
    // The tag as the page gave it when the dialog opened.
    property string tagToken: ""
    openOn: chooser.workerId < 0 ? chooser : null
    Component.onCompleted: tagToken = TagsState.tag_to_assign

    onConfirmed: {
        if (chooser.workerId < 0) {
            dialog.refuse(workerRow, UiTexts.lbl_refusal_no_worker);
            return;
        }
        TagsState.assign_tag(tagToken, chooser.workerId, chooser.workerName);
        dialog.closeDialog();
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
