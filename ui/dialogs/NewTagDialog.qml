import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A tag that a reader reported and the program does not know yet: the number
// can be corrected and an employee chosen who gets the tag at once. A number
// TagsState.valid_tag_token refuses (the rule TagsState.add_tag and the database
// hold too) marks the tag row, gives its input the keyboard with the reason and
// the dialog stays open; so does an employee missing where the tag is to be given. Both endings tell
// NewTagState, which resumes the polling.
DialogFrame {
    id: dialog
    title: NewTagState.source_device_name !== ""
           ? UiTexts.lbl_device_prefix + NewTagState.source_device_name
           : UiTexts.popup_new_rfid_title
    keyRule: "standard"
    closeButton: false
    confirmText: UiTexts.btn_add_tag
    // The number as reported, then as typed (upper-cased).
    property string tagNumber: ""
    // The number of the add sent, its answer not yet come (0: none): until the database
    // answers (AppRoot.change_answered) the dialog says it waits and nothing ends it; stored,
    // it closes; not stored (the user is told why), it stays with the number and the choice.
    property var requestId: 0
    readonly property bool awaitingAnswer: requestId !== 0
    waitingText: awaitingAnswer ? UiTexts.lbl_change_waiting : ""
    Component.onCompleted: {
        tagNumber = NewTagState.tag_token.toUpperCase();
        tagInput.text = NewTagState.tag_token;
    }
    onEnding: NewTagState.new_tag_finished()

    onConfirmed: {
        if (awaitingAnswer)
            return;
        if (!TagsState.valid_tag_token(tagNumber)) {
            dialog.refuse(tagRow, UiTexts.lbl_refusal_tag_number);
            return;
        }
        tagRow.reason = "";
        if (assignBox.checked && chooser.workerId < 0) {
            dialog.refuse(workerRow, UiTexts.lbl_refusal_no_worker);
            return;
        }
        workerRow.reason = "";
        requestId = assignBox.checked
                    ? TagsState.add_tag(tagNumber, chooser.workerId, chooser.workerName)
                    : TagsState.add_tag(tagNumber, -1, "");
    }
    Connections {
        target: AppRoot
        // Only the answer to this dialog's own add, while it is shown.
        function onChange_answered(request: var, stored: bool) {
            if (!dialog.opened || !dialog.awaitingAnswer || request !== dialog.requestId)
                return;
            dialog.requestId = 0;
            if (stored)
                dialog.closeDialog();
        }
    }

    DialogText {
        objectName: "newTagMessage"
        text: UiTexts.lbl_new_tag_detected + " " + UiTexts.lbl_new_tag_what_to_do
        bold: true
    }
    FormRow {
        id: tagRow
        objectName: "tagRow"
        label: UiTexts.lbl_tag
        control: tagInput
        AppTextField {
            id: tagInput
            objectName: "tagInput"
            placeholderText: UiTexts.placeholder_tag
            Accessible.name: UiTexts.lbl_tag
            Accessible.ignored: !visible
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: 30
            onEdited: (text) => dialog.tagNumber = text.toUpperCase()
        }
    }
    AppCheckBox {
        id: assignBox
        objectName: "assignCheckBox"
        text: UiTexts.lbl_assign_to_worker
        Layout.fillWidth: true
        Layout.minimumHeight: Math.max(implicitHeight, 18)
        onCheckedChanged: {
            if (!checked)
                workerRow.reason = "";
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
            enabled: assignBox.checked
            Accessible.name: UiTexts.lbl_worker
            Accessible.ignored: !visible
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: 30
            onWorkerChosen: {
                workerRow.reason = "";
                // The employee just added from here is given the tag.
                assignBox.checked = true;
            }
        }
    }
}
