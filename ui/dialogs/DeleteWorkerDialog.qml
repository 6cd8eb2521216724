import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// Asks before an employee is deleted: the one whose row was current when the
// dialog opened, captured by id with his texts (a refill or another row chosen
// under the dialog does not retarget it). It says how many stored events go
// with him. Escape always cancels; Return and Delete delete.
DialogFrame {
    id: dialog
    property var workerId: -1
    property string workerFirstName: ""
    property string workerLastName: ""
    property string workerPosition: ""
    property string workerDepartment: ""
    property int eventCount: 0
    readonly property string countPlaceholder: "{count}"

    title: UiTexts.popup_delete_worker_title
    confirmText: UiTexts.btn_delete_worker
    destructive: true
    keyRule: "standard"
    closeButton: false
    deleteConfirms: true

    onConfirmed: {
        if (workerId >= 0)
            WorkersState.delete_worker(workerId);
        closeDialog();
    }

    Component.onCompleted: {
        var row = WorkersState.visible_worker_rows.get(WorkersState.current_row_index);
        if (!row)
            return;
        workerId = row.worker_id;
        workerFirstName = row.first_name;
        workerLastName = row.last_name;
        workerPosition = row.position;
        workerDepartment = row.department;
        eventCount = row.event_count;
    }

    DialogText {
        objectName: "warningText"
        text: UiTexts.lbl_delete_worker_warning
        bold: true
    }
    DialogText {
        objectName: "eventsText"
        visible: dialog.eventCount > 0
        text: UiTexts.lbl_delete_worker_events.replace(dialog.countPlaceholder, dialog.eventCount)
        bold: true
        color: ThemeColors.failure_text
    }
    ShownField { objectName: "firstNameRow"; label: UiTexts.lbl_first_name; value: dialog.workerFirstName }
    ShownField { objectName: "lastNameRow"; label: UiTexts.lbl_last_name; value: dialog.workerLastName }
    ShownField { objectName: "positionRow"; label: UiTexts.col_worker_position; value: dialog.workerPosition }
    ShownField { objectName: "departmentRow"; label: UiTexts.col_worker_dept; value: dialog.workerDepartment }

    // One read-only row: the label, then the value in a read-only input.
    component ShownField: RowLayout {
        id: shownRow
        property string label: ""
        property string value: ""
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        spacing: 0
        Text {
            text: shownRow.label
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
        AppTextField {
            objectName: "valueField"
            text: shownRow.value
            readOnly: true
            // Read as a text, passed by Tab (typing there changes nothing).
            activeFocusOnTab: false
            Accessible.name: shownRow.label
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: 30
        }
    }
}
