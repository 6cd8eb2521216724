import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A tag that a reader reported and the program does not know yet: the number
// can be corrected and an employee chosen who gets the tag at once. A number
// TagsState.valid_tag_token refuses (the rule TagsState.add_tag and the database
// hold too) marks the tag row and the dialog stays open. Both endings tell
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
    property bool tagInvalid: false
    property bool workerMissing: false
    Component.onCompleted: {
        tagNumber = NewTagState.tag_token.toUpperCase();
        tagInput.text = NewTagState.tag_token;
    }
    onEnding: NewTagState.new_tag_finished()

    onConfirmed: {
        tagInvalid = !TagsState.valid_tag_token(tagNumber);
        if (tagInvalid)
            return;
        if (assignBox.checked && chooser.workerId < 0) {
            workerMissing = true;
            return;
        }
        workerMissing = false;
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
        objectName: "tagRow"
        label: UiTexts.lbl_tag
        marked: dialog.tagInvalid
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
                dialog.workerMissing = false;
        }
    }
    FormRow {
        objectName: "workerRow"
        label: UiTexts.lbl_worker
        marked: dialog.workerMissing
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
                dialog.workerMissing = false;
                // The employee just added from here is given the tag.
                assignBox.checked = true;
            }
        }
    }

    // A labelled row of the form; its border marks a value that is wrong or missing.
    component FormRow: Rectangle {
        id: formRow
        property string label: ""
        property bool marked: false
        default property alias field: row.data
        Layout.fillWidth: true
        Layout.preferredHeight: row.implicitHeight + 4
        implicitHeight: row.implicitHeight + 4
        radius: 4
        color: Qt.rgba(0, 0, 0, 0)
        border.width: 1
        border.color: formRow.marked ? ThemeColors.failure_text : Qt.rgba(0, 0, 0, 0)
        RowLayout {
            id: row
            x: 2
            y: 2
            width: parent.width - 4
            spacing: 10
            Text {
                text: formRow.label
                textFormat: Text.PlainText
                color: ThemeColors.body_text
                verticalAlignment: Text.AlignVCenter
                Layout.minimumWidth: 110
                Layout.preferredHeight: 30
                Accessible.role: Accessible.StaticText
                Accessible.ignored: !visible
                Accessible.name: text
            }
        }
    }
}
