import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The employee form: adds an employee, or (editing) changes the one whose row
// was current when the dialog opened. The edited employee is captured by id
// once, at opening; a refill of the table, a filter edit or another row chosen
// under the dialog does not retarget it. Names are cleaned on every edit (the
// cursor stays where the user types); both names are required, a missing one
// marks its row.
DialogFrame {
    id: dialog
    property bool editing: false
    // The employee being edited: his id and the texts he had at opening.
    property var workerId: -1
    property string originalFirstName: ""
    property string originalLastName: ""
    property string originalPosition: ""
    property string originalDepartment: ""
    property bool firstNameMissing: false
    property bool lastNameMissing: false

    title: editing ? UiTexts.popup_edit_worker_title : UiTexts.popup_add_worker_title
    confirmText: editing ? UiTexts.btn_save_changes : UiTexts.btn_add_worker
    keyRule: "standard"
    closeButton: false

    // Takes the current row of the table (the edit dialog's start).
    function captureCurrentRow() {
        var row = WorkersState.visible_worker_rows.get(WorkersState.current_row_index);
        if (!row)
            return;
        workerId = row.worker_id;
        originalFirstName = row.first_name;
        originalLastName = row.last_name;
        originalPosition = row.position;
        originalDepartment = row.department;
        firstNameField.text = row.first_name;
        lastNameField.text = row.last_name;
        positionField.text = row.position;
        departmentField.text = row.department;
    }

    // Writes the cleaned name back, keeping the cursor after the same character.
    function cleanName(field) {
        var typed = field.text;
        var cleaned = WorkersState.sanitize_name_text(typed);
        if (cleaned === typed)
            return;
        var cursor = field.cursorPosition;
        var before = WorkersState.sanitize_name_text(typed.substring(0, cursor)).length;
        field.text = cleaned;
        field.cursorPosition = Math.min(before, cleaned.length);
    }

    onConfirmed: {
        firstNameMissing = firstNameField.text === "";
        lastNameMissing = lastNameField.text === "";
        if (firstNameMissing || lastNameMissing)
            return;
        if (editing) {
            if (workerId >= 0)
                WorkersState.edit_worker(workerId, firstNameField.text, lastNameField.text,
                                         positionField.text, departmentField.text);
        } else {
            WorkersState.add_worker(firstNameField.text, lastNameField.text, positionField.text,
                                    departmentField.text);
        }
        closeDialog();
    }

    Component.onCompleted: {
        if (editing)
            captureCurrentRow();
    }
    onOpened: firstNameField.forceActiveFocus()

    WorkerFieldRow {
        objectName: "firstNameRow"
        label: UiTexts.lbl_first_name
        missing: dialog.firstNameMissing
        AppTextField {
            id: firstNameField
            objectName: "firstNameField"
            anchors.fill: parent
            placeholderText: UiTexts.lbl_first_name
            Accessible.name: UiTexts.lbl_first_name
            onEdited: dialog.cleanName(firstNameField)
        }
    }
    WorkerFieldRow {
        objectName: "lastNameRow"
        label: UiTexts.lbl_last_name
        missing: dialog.lastNameMissing
        AppTextField {
            id: lastNameField
            objectName: "lastNameField"
            anchors.fill: parent
            placeholderText: UiTexts.lbl_last_name
            Accessible.name: UiTexts.lbl_last_name
            onEdited: dialog.cleanName(lastNameField)
        }
    }
    WorkerFieldRow {
        objectName: "positionRow"
        label: UiTexts.col_worker_position
        AppTextField {
            id: positionField
            objectName: "positionField"
            anchors.fill: parent
            placeholderText: UiTexts.col_worker_position
            Accessible.name: UiTexts.col_worker_position
        }
    }
    WorkerFieldRow {
        objectName: "departmentRow"
        label: UiTexts.col_worker_dept
        AppTextField {
            id: departmentField
            objectName: "departmentField"
            anchors.fill: parent
            placeholderText: UiTexts.col_worker_dept
            Accessible.name: UiTexts.col_worker_dept
        }
    }

    // One row of the form: the label, then the input; a missing name colours the border.
    component WorkerFieldRow: Rectangle {
        id: fieldRow
        property string label: ""
        property bool missing: false
        default property alias input: inputSlot.data
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        radius: 4
        border.width: 1
        border.color: missing ? ThemeColors.failure_text : Qt.rgba(0, 0, 0, 0)
        color: Qt.rgba(0, 0, 0, 0)
        RowLayout {
            anchors.fill: parent
            anchors.margins: 2
            spacing: 0
            Text {
                text: fieldRow.label
                textFormat: Text.PlainText
                color: ThemeColors.body_text
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Layout.minimumWidth: 110
                Layout.preferredWidth: 110
                Layout.fillHeight: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Item {
                id: inputSlot
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.preferredHeight: 30
            }
        }
    }
}
