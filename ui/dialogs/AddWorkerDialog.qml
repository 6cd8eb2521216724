import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The employee form: adds an employee, or (editing) changes the one whose row
// was current when the dialog opened. The edited employee is captured by id
// once, at opening; a refill of the table, a filter edit or another row chosen
// under the dialog does not retarget it. Names are cleaned on every edit (the
// cursor stays where the user types); both names are required, a missing one
// (empty or only spaces) marks its row. Texts the database would refuse (too
// long, a control character, the four texts of another employee) keep the dialog
// open with everything typed: the line below the form shows why and says it
// (OutcomeLine), and the field's row is marked; a refused field takes the keyboard and
// tells assistive technology why. No input takes more characters than the database
// keeps. Until the database answers what was sent (by its number, AppRoot.change_answered)
// the dialog says it waits and neither the button, Cancel nor a key ends it: stored, it
// closes; not stored (another program holds the file: the user is told why), it stays
// with everything typed, and the same Return sends it again.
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
    // Why the last confirmation was refused, and the field it names (-1: none).
    property string refusalText: ""
    property int refusedField: -1
    // The number of the change sent, its answer not yet come; 0 for none.
    property var requestId: 0
    readonly property bool awaitingAnswer: requestId !== 0

    title: editing ? UiTexts.popup_edit_worker_title : UiTexts.popup_add_worker_title
    confirmText: editing ? UiTexts.btn_save_changes : UiTexts.btn_add_worker
    keyRule: "standard"
    closeButton: false
    waitingText: awaitingAnswer ? UiTexts.lbl_change_waiting : ""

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

    function clearRefusal() {
        refusalText = "";
        refusedField = -1;
        refusalLine.clear();
        for (var row of [firstNameRow, lastNameRow, positionRow, departmentRow])
            row.reason = "";
    }

    // The edited employee as his row reads: the name, then position and department.
    function savedRow() {
        var row = (firstNameField.text.trim() + " " + lastNameField.text.trim()).trim();
        for (var part of [positionField.text.trim(), departmentField.text.trim()]) {
            if (part !== "")
                row += ", " + part;
        }
        return row;
    }

    function emptyReason(label) {
        return UiTexts.lbl_refusal_empty_field.replace("{field}", label);
    }

    onConfirmed: {
        if (awaitingAnswer)
            return;
        clearRefusal();
        firstNameMissing = firstNameField.text.trim() === "";
        lastNameMissing = lastNameField.text.trim() === "";
        if (firstNameMissing) {
            refusalLine.tell(emptyReason(UiTexts.lbl_first_name), firstNameRow);
            return;
        }
        if (lastNameMissing) {
            refusalLine.tell(emptyReason(UiTexts.lbl_last_name), lastNameRow);
            return;
        }
        var refusal = WorkersState.save_refusal(editing ? workerId : -1, firstNameField.text,
                                                lastNameField.text, positionField.text,
                                                departmentField.text);
        if (refusal.text !== undefined && refusal.text !== "") {
            refusalText = refusal.text;
            refusedField = refusal.field;
            var rows = [firstNameRow, lastNameRow, positionRow, departmentRow];
            // A field's refusal takes that field; one of the whole record (a namesake in
            // the same department) leaves the keyboard where it is.
            refusalLine.tell(refusal.text, refusal.field >= 0 && refusal.field < rows.length
                                           ? rows[refusal.field] : null);
            return;
        }
        if (editing && workerId < 0) {
            closeDialog();
            return;
        }
        requestId = editing ? WorkersState.edit_worker(workerId, firstNameField.text,
                                                       lastNameField.text, positionField.text,
                                                       departmentField.text)
                            : WorkersState.add_worker(firstNameField.text, lastNameField.text,
                                                      positionField.text, departmentField.text);
    }

    Connections {
        target: AppRoot
        // Only the answer to this dialog's own change, while it is shown.
        function onChange_answered(request: var, stored: bool) {
            if (!dialog.opened || !dialog.awaitingAnswer || request !== dialog.requestId)
                return;
            dialog.requestId = 0;
            if (!stored)
                return;
            dialog.closeDialog();
            // The row shows the change already (the lists come before the answer).
            if (dialog.editing)
                AppRoot.say(UiTexts.said_worker_edited.replace("{row}", dialog.savedRow()));
        }
    }

    Component.onCompleted: {
        if (editing)
            captureCurrentRow();
    }
    onOpened: firstNameField.forceActiveFocus(Qt.TabFocusReason)

    WorkerFieldRow {
        id: firstNameRow
        objectName: "firstNameRow"
        control: firstNameField
        label: UiTexts.lbl_first_name
        missing: dialog.firstNameMissing || dialog.refusedField === 0
        AppTextField {
            id: firstNameField
            objectName: "firstNameField"
            anchors.fill: parent
            maximumLength: WorkersState.worker_text_max_chars
            placeholderText: UiTexts.lbl_first_name
            Accessible.name: UiTexts.lbl_first_name
            onEdited: {
                dialog.cleanName(firstNameField);
                dialog.clearRefusal();
            }
        }
    }
    WorkerFieldRow {
        id: lastNameRow
        objectName: "lastNameRow"
        control: lastNameField
        label: UiTexts.lbl_last_name
        missing: dialog.lastNameMissing || dialog.refusedField === 1
        AppTextField {
            id: lastNameField
            objectName: "lastNameField"
            anchors.fill: parent
            maximumLength: WorkersState.worker_text_max_chars
            placeholderText: UiTexts.lbl_last_name
            Accessible.name: UiTexts.lbl_last_name
            onEdited: {
                dialog.cleanName(lastNameField);
                dialog.clearRefusal();
            }
        }
    }
    WorkerFieldRow {
        id: positionRow
        objectName: "positionRow"
        control: positionField
        label: UiTexts.col_worker_position
        missing: dialog.refusedField === 2
        AppTextField {
            id: positionField
            objectName: "positionField"
            anchors.fill: parent
            maximumLength: WorkersState.worker_text_max_chars
            placeholderText: UiTexts.col_worker_position
            Accessible.name: UiTexts.col_worker_position
            onEdited: dialog.clearRefusal()
        }
    }
    WorkerFieldRow {
        id: departmentRow
        objectName: "departmentRow"
        control: departmentField
        label: UiTexts.col_worker_dept
        missing: dialog.refusedField === 3
        AppTextField {
            id: departmentField
            objectName: "departmentField"
            anchors.fill: parent
            maximumLength: WorkersState.worker_text_max_chars
            placeholderText: UiTexts.col_worker_dept
            Accessible.name: UiTexts.col_worker_dept
            onEdited: dialog.clearRefusal()
        }
    }
    OutcomeLine {
        id: refusalLine
        objectName: "refusalText"
    }

    // One row of the form: the label, then the input; a missing name colours the border.
    // A refused value's reason (`reason`) is its input's description.
    component WorkerFieldRow: Rectangle {
        id: fieldRow
        property string label: ""
        property bool missing: false
        property string reason: ""
        property Item control: null
        default property alias input: inputSlot.data
        Binding {
            target: fieldRow.control
            property: "Accessible.description"
            value: fieldRow.reason
            when: fieldRow.control !== null
        }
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
