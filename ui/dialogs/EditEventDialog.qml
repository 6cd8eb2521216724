pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// Corrects the date, time and type of the event EventsState.prepare_edit_dialog
// took (its id, employee and tag are fixed when the dialog opens: a refill of the
// list or another chosen row does not move the edit to another event). The
// employee, tag and terminal family are shown read-only; an event of a simple
// terminal ("Start/Stop") keeps its type. Save checks the moment like the add
// dialog (the line under the form shows and says why), then hands the event id, the
// employee's id, the tag, the stored time text and the type code to
// EventsState.edit_event. Until the database answers that change (by its number,
// AppRoot.change_answered) the dialog says it waits and nothing ends it: stored, it
// closes; not stored (the user is told why), it stays with what was chosen and typed.
DialogFrame {
    id: dialog
    property int typeIndex: EventsState.edit_kind_index
    readonly property bool typed: EventsState.edit_device_type_index === 1
    readonly property real fieldWidth: width - 28 - 100 - 10
    // The terminal families by device-type index.
    readonly property var familyNames: TextRoutines.family_names()
    // The number of the change sent, its answer not yet come; 0 for none.
    property var requestId: 0
    readonly property bool awaitingAnswer: requestId !== 0

    title: UiTexts.popup_edit_event_title
    confirmText: UiTexts.btn_save_event
    keyRule: "standard"
    closeButton: false
    onConfirmed: dialog.save()
    waitingText: awaitingAnswer ? UiTexts.lbl_change_waiting : ""
    // It opens on Save: assistive technology hears the values one Return stores.
    accessibleDescription: TextRoutines.values_said(
        [UiTexts.lbl_worker, UiTexts.lbl_tag, UiTexts.lbl_device_type, UiTexts.lbl_event_type,
         UiTexts.lbl_date, UiTexts.lbl_hour],
        [EventsState.edit_worker_name, EventsState.edit_tag_text,
         dialog.familyNames[dialog.typed ? 1 : 0],
         UiTexts.event_type_options[dialog.typeIndex] !== undefined
         ? UiTexts.event_type_options[dialog.typeIndex] : "",
         timeRows.dateText, timeRows.timeText],
        UiTexts.lbl_value_none)

    function save() {
        if (dialog.awaitingAnswer)
            return;
        if (!timeRows.check()) {
            var wrong = timeRows.refusal();
            refusalLine.tell(wrong.text, wrong.row);
            return;
        }
        refusalLine.clear();
        dialog.requestId = EventsState.edit_event(EventsState.edit_event_id,
                                                  EventsState.edit_worker_id,
                                                  EventsState.edit_tag_text,
                                                  timeRows.dateTimeText(),
                                                  EventsState.type_code(typeIndex));
    }

    function reload() {
        typeIndex = EventsState.edit_kind_index;
        timeRows.day = EventsState.edit_day;
        timeRows.monthIndex = EventsState.edit_month_index;
        timeRows.yearIndex = EventsState.edit_year_index;
        timeRows.hourText = EventsState.edit_hour;
        timeRows.minuteText = EventsState.edit_minute;
        timeRows.clearMarks();
        refusalLine.clear();
        requestId = 0;
    }

    Connections {
        target: EventsState
        function onEdit_dialog_serialChanged() { dialog.reload(); }
    }
    Connections {
        target: AppRoot
        // Only the answer to this dialog's own change, while it is shown.
        function onChange_answered(request: var, stored: bool) {
            if (!dialog.opened || !dialog.awaitingAnswer || request !== dialog.requestId)
                return;
            dialog.requestId = 0;
            if (stored)
                dialog.closeDialog();
        }
    }

    // A row label in the window's own font (12 px), 100 px wide.
    component FieldLabel: Text {
        textFormat: Text.PlainText
        color: ThemeColors.body_text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        Layout.preferredWidth: 100
        Layout.preferredHeight: 30
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    // A shown value: read as a text, passed by Tab (typing there changes nothing).
    component ShownField: AppTextField {
        readOnly: true
        activeFocusOnTab: false
        Layout.preferredWidth: dialog.fieldWidth
        Layout.preferredHeight: 30
    }

    RowLayout {
        spacing: 10
        FieldLabel { text: UiTexts.lbl_worker }
        ShownField {
            objectName: "editWorkerField"
            text: EventsState.edit_worker_name
            Accessible.name: UiTexts.lbl_worker
        }
    }
    RowLayout {
        spacing: 10
        FieldLabel { text: UiTexts.lbl_tag }
        ShownField {
            objectName: "editTagField"
            text: EventsState.edit_tag_text
            Accessible.name: UiTexts.lbl_tag
        }
    }
    RowLayout {
        spacing: 10
        FieldLabel { text: UiTexts.lbl_device_type }
        ShownField {
            objectName: "editDeviceTypeField"
            text: dialog.familyNames[dialog.typed ? 1 : 0]
            Accessible.name: UiTexts.lbl_device_type
        }
    }
    RowLayout {
        spacing: 10
        FieldLabel { text: UiTexts.lbl_event_type }
        ShownField {
            objectName: "editKindField"
            visible: !dialog.typed
            text: UiTexts.event_type_options[dialog.typeIndex] !== undefined
                  ? UiTexts.event_type_options[dialog.typeIndex] : ""
            Accessible.name: UiTexts.lbl_event_type
        }
        AppComboBox {
            objectName: "editKindChooser"
            visible: dialog.typed
            model: UiTexts.event_type_options
            currentIndex: dialog.typeIndex
            onChosen: (index) => dialog.typeIndex = index
            Accessible.name: UiTexts.lbl_event_type
            Layout.preferredWidth: dialog.fieldWidth
            Layout.preferredHeight: 30
        }
    }
    TimeEntryRows {
        id: timeRows
        dialogWidth: dialog.width
        day: EventsState.edit_day
        monthIndex: EventsState.edit_month_index
        yearIndex: EventsState.edit_year_index
        hourText: EventsState.edit_hour
        minuteText: EventsState.edit_minute
    }
    OutcomeLine {
        id: refusalLine
        objectName: "editRefusalText"
    }
}
