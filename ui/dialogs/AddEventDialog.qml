import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// Enters one event by hand: employee, tag, terminal family, event type, date
// and time. It starts from what EventsState.prepare_add_dialog left (the current
// row, or now) and reloads when that runs again. The tag follows the employee
// shown: one chosen here empties it until his first tag is proposed, every time
// he is chosen. Add checks the moment (marks stay on what is wrong, the line under the
// form shows and says why, the first wrong value takes the keyboard, and the dialog stays
// open) and the tag (none chosen, or none stored of it: the line under the form shows
// and says why and the dialog stays open with everything chosen and typed), then
// hands the employee's id, the tag, the kind and the stored time text to
// EventsState.add_event. Until the database answers that add (by its number), the dialog
// says it waits and neither Add, Cancel nor a key ends it: it closes once the event is
// stored, and stays with everything chosen and typed where it was not; an answer to an
// add of another dialog moves nothing here.
DialogFrame {
    id: dialog
    // The picks of this dialog; each starts from EventsState until the user picks.
    property string workerText: EventsState.add_worker_name
    property var workerId: EventsState.add_worker_id
    property string tagText: EventsState.add_tag_text
    property int deviceTypeIndex: EventsState.add_device_type_index
    property int kindIndex: EventsState.add_kind_index
    // Why the last Add was refused; empty for none. Another employee or tag clears it.
    property string refusalText: ""
    // The number of the add sent (EventsState.add_event), its answer not yet come; 0 for
    // none. Stored, the dialog closes; not stored (the user is told why), it stays with
    // everything chosen and typed.
    property var requestId: 0
    readonly property bool awaitingAnswer: requestId !== 0
    readonly property var kindCodes: EventsState.kind_codes(deviceTypeIndex)
    readonly property var kindNames: TextRoutines.kind_names(deviceTypeIndex, UiTexts.event_type_swipe,
                                                            UiTexts.event_type_options)
    readonly property real labelWidth: 100
    readonly property real fieldWidth: width - 28 - 100 - 10
    // The terminal families by device-type index.
    readonly property var familyNames: TextRoutines.family_names()

    title: UiTexts.popup_add_event_title
    confirmText: UiTexts.btn_add_event
    keyRule: "standard"
    closeButton: false
    onConfirmed: dialog.add()
    // It opens on Add: assistive technology hears the values one Return stores.
    accessibleDescription: TextRoutines.values_said(
        [UiTexts.lbl_worker, UiTexts.lbl_tag, UiTexts.lbl_device_type, UiTexts.lbl_event_type,
         UiTexts.lbl_date, UiTexts.lbl_hour],
        [workerChooser.displayText, dialog.tagText,
         dialog.familyNames[dialog.deviceTypeIndex] !== undefined
         ? dialog.familyNames[dialog.deviceTypeIndex] : "",
         kindChooser.currentIndex >= 0 && kindChooser.currentIndex < dialog.kindNames.length
         ? dialog.kindNames[kindChooser.currentIndex] : "",
         timeRows.dateText, timeRows.timeText],
        UiTexts.lbl_value_none)
    waitingText: awaitingAnswer ? UiTexts.lbl_add_event_waiting : ""

    // The employees as the list shows them (namesakes told apart), while the
    // labels match the names.
    readonly property var workerList: EventsState.worker_labels.count === EventsState.worker_names.count
                                      ? EventsState.worker_labels : EventsState.worker_names
    // The row of the chosen employee in the list, by id; -1 when he is not listed.
    readonly property int workerRow: {
        var ids = ReportsState.worker_ids;
        var count = ids.count;
        var id = dialog.workerId;
        for (var i = 0; i < count; ++i) {
            if (ids.get(i) === id)
                return i;
        }
        return -1;
    }

    function clearRefusal() {
        dialog.refusalText = "";
        refusalLine.clear();
    }

    function pickWorker(index) {
        dialog.workerId = ReportsState.worker_ids.get(index);
        dialog.workerText = dialog.workerList.get(index);
        dialog.clearRefusal();
        EventsState.choose_add_worker(dialog.workerId);
    }

    function add() {
        if (dialog.awaitingAnswer)
            return;
        if (!timeRows.check()) {
            var wrong = timeRows.refusal();
            dialog.refusalText = wrong.text;
            refusalLine.tell(wrong.text, wrong.row);
            return;
        }
        dialog.refusalText = EventsState.add_refusal(dialog.tagText);
        refusalLine.tell(dialog.refusalText);
        if (dialog.refusalText !== "")
            return;
        var kind = kindChooser.currentIndex >= 0 && kindChooser.currentIndex < kindCodes.length
                   ? kindCodes[kindChooser.currentIndex] : "";
        dialog.requestId = EventsState.add_event(dialog.workerId, dialog.tagText, kind,
                                                 timeRows.dateTimeText());
    }

    // A new preparation while the dialog is open: every field starts again.
    function reload() {
        workerText = EventsState.add_worker_name;
        workerId = EventsState.add_worker_id;
        tagText = EventsState.add_tag_text;
        deviceTypeIndex = EventsState.add_device_type_index;
        kindIndex = EventsState.add_kind_index;
        timeRows.day = EventsState.add_day;
        timeRows.monthIndex = EventsState.add_month_index;
        timeRows.yearIndex = EventsState.add_year_index;
        timeRows.hourText = EventsState.add_hour;
        timeRows.minuteText = EventsState.add_minute;
        timeRows.clearMarks();
        clearRefusal();
        requestId = 0;
    }

    Connections {
        target: EventsState
        function onAdd_dialog_serialChanged() { dialog.reload(); }
        function onAdd_answer_serialChanged() {
            // Only the answer to this dialog's own add, while it is shown: one replaced by a
            // newer dialog closes nothing of the newer one.
            if (!dialog.opened || !dialog.awaitingAnswer
                    || EventsState.add_answer_request !== dialog.requestId)
                return;
            dialog.requestId = 0;
            if (EventsState.add_stored)
                dialog.closeDialog();
        }
        // Every proposal, also of the tag proposed the time before.
        // A refusal stays until the tag it was about changes.
        function onProposed_tag_serialChanged() {
            if (dialog.tagText !== EventsState.proposed_tag)
                dialog.clearRefusal();
            dialog.tagText = EventsState.proposed_tag;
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

    RowLayout {
        spacing: 10
        FieldLabel { text: UiTexts.lbl_worker }
        AppComboBox {
            id: workerChooser
            objectName: "addWorkerChooser"
            model: dialog.workerList
            textRole: "display"
            currentIndex: dialog.workerRow
            // The listed employee of that id as the list names him (namesakes told
            // apart); an employee no longer listed by the name the dialog was given.
            displayText: dialog.workerRow >= 0 && dialog.workerRow < dialog.workerList.count
                         ? dialog.workerList.get(dialog.workerRow) : dialog.workerText
            onChosen: (index) => dialog.pickWorker(index)
            Accessible.name: UiTexts.lbl_worker
            Layout.preferredWidth: dialog.fieldWidth
            Layout.preferredHeight: 30
        }
    }
    RowLayout {
        spacing: 10
        FieldLabel { text: UiTexts.lbl_tag }
        AppComboBox {
            objectName: "addTagChooser"
            model: EventsState.worker_tags
            textRole: "display"
            displayText: dialog.tagText
            onChosen: (index, text) => {
                dialog.tagText = text;
                dialog.clearRefusal();
            }
            Accessible.name: UiTexts.lbl_tag
            Layout.preferredWidth: dialog.fieldWidth
            Layout.preferredHeight: 30
        }
    }
    RowLayout {
        spacing: 10
        FieldLabel { text: UiTexts.lbl_device_type }
        AppComboBox {
            objectName: "addDeviceTypeChooser"
            model: dialog.familyNames
            currentIndex: dialog.deviceTypeIndex
            onChosen: (index) => {
                dialog.deviceTypeIndex = index;
                dialog.kindIndex = 0;
            }
            Accessible.name: UiTexts.lbl_device_type
            Layout.preferredWidth: dialog.fieldWidth
            Layout.preferredHeight: 30
        }
    }
    RowLayout {
        spacing: 10
        FieldLabel { text: UiTexts.lbl_event_type }
        AppComboBox {
            id: kindChooser
            objectName: "addKindChooser"
            model: dialog.kindNames
            currentIndex: dialog.kindIndex
            onChosen: (index) => dialog.kindIndex = index
            Accessible.name: UiTexts.lbl_event_type
            Layout.preferredWidth: dialog.fieldWidth
            Layout.preferredHeight: 30
        }
    }
    TimeEntryRows {
        id: timeRows
        dialogWidth: dialog.width
        day: EventsState.add_day
        monthIndex: EventsState.add_month_index
        yearIndex: EventsState.add_year_index
        hourText: EventsState.add_hour
        minuteText: EventsState.add_minute
    }
    OutcomeLine {
        id: refusalLine
        objectName: "addRefusalText"
    }
}
