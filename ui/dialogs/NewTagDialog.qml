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
    Component.onCompleted: {
        tagNumber = NewTagState.tag_token.toUpperCase();
        tagInput.text = NewTagState.tag_token;
    }
    onEnding: NewTagState.new_tag_finished()

    onConfirmed: {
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
        if (assignBox.checked)
            TagsState.add_tag(tagNumber, chooser.workerId, chooser.workerName);
        else
            TagsState.add_tag(tagNumber, -1, "");
        dialog.closeDialog();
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
