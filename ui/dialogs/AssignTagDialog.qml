import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Gives the tag selected on the tags page to an employee chosen from the
// drop-down (or added from it). Confirming without an employee marks the
// employee row and keeps the dialog open. The logic may answer with the
// reassignment question; this dialog does not wait for it.
DialogFrame {
    id: dialog
    title: UiTexts.popup_assign_tag_title
    keyRule: "standard"
    closeButton: false
    confirmText: UiTexts.btn_assign_tag
    // The tag as the page gave it when the dialog opened.
    property string tagToken: ""
    property bool workerMissing: false
    Component.onCompleted: tagToken = TagsState.tag_to_assign

    onConfirmed: {
        if (chooser.workerId < 0) {
            workerMissing = true;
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
        objectName: "workerRow"
        label: UiTexts.lbl_worker
        marked: dialog.workerMissing
        WorkerChooser {
            id: chooser
            objectName: "workerChooser"
            Accessible.name: UiTexts.lbl_worker
            Accessible.ignored: !visible
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: 30
            onWorkerChosen: dialog.workerMissing = false
        }
    }

    // A labelled row of the form; its border marks a value that is missing.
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
