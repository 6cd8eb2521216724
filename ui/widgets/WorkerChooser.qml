import QtQuick
import Zud

// The employee drop-down of the tag dialogs: the placeholder, the add-new entry,
// then every employee (TagsState.worker_choices, namesakes told apart). A choice
// keeps the employee's database id beside his name, so that two employees of the
// same name stay apart. The add-new entry, once picked (Return or Space on it, a
// click in the list; Up and Down only mark it), asks the workers screen for its add
// dialog (the drop-down keeps showing the previous choice) and takes the employee
// added next as the choice. The current entry is always the chosen employee's row
// (found by id in every new list), else the placeholder: opened again, the list
// marks it, and assistive technology reads it as the selected entry.
AppComboBox {
    id: chooser
    // The chosen employee as the list names him; "" for none.
    property string workerName: ""
    property double workerId: -1
    property bool awaitingNewWorker: false
    // A choice of the user, or the employee just added, changed the worker.
    signal workerChosen()

    model: TagsState.worker_choices
    textRole: "display"
    pickOnlyIndex: 1
    // The add-new entry shows while the keys mark it.
    displayText: pickOnlyMarked ? textAt(1)
                 : workerName !== "" ? workerName : UiTexts.placeholder_choose_worker
    onChosen: (index, text) => chooser.choose(index, text)
    // Left with the add-new entry only marked: the box shows the choice again.
    onActiveFocusChanged: {
        if (!activeFocus && pickOnlyMarked)
            showChoice();
    }

    // The row of the employee of that id; -1 when he is not listed.
    function rowOf(id) {
        var ids = TagsState.worker_choice_ids;
        for (var i = 2; i < ids.count; ++i) {
            if (Number(ids.get(i)) === id)
                return i;
        }
        return -1;
    }

    // The current entry and the shown name follow the chosen employee's row.
    function showChoice() {
        var row = workerId >= 0 ? rowOf(workerId) : -1;
        if (row >= 0)
            workerName = textAt(row);
        var wanted = row >= 0 ? row : 0;
        if (currentIndex !== wanted && wanted < count)
            currentIndex = wanted;
    }

    function choose(index, text) {
        if (index === 1) {
            awaitingNewWorker = true;
            WorkersState.add_worker_dialog_request = Math.min(WorkersState.add_worker_dialog_request + 1,
                                                              2147483647);
            showChoice();
            return;
        }
        // A choice made after the form was cancelled: no employee added later is taken.
        awaitingNewWorker = false;
        var id = index > 1 ? Number(TagsState.worker_choice_ids.get(index)) : -1;
        workerName = id >= 0 ? text : "";
        workerId = id >= 0 ? id : -1;
        showChoice();
        workerChosen();
    }

    // A new list (after the combo box has kept its index in range).
    // Qt 6.4 describes Qt.callLater to the QML tools as a value, not as the method it is.
    // qmllint disable type
    onCountChanged: Qt.callLater(chooser.showChoice)
    // qmllint enable type
    Connections {
        target: TagsState.worker_choices
        // qmllint disable type
        function onModelReset() { Qt.callLater(chooser.showChoice); }
        function onDataChanged() { Qt.callLater(chooser.showChoice); }
        // qmllint enable type
    }

    Connections {
        target: WorkersState
        function onWorker_added_serialChanged() {
            if (!chooser.awaitingNewWorker)
                return;
            chooser.awaitingNewWorker = false;
            chooser.workerName = WorkersState.last_added_worker;
            chooser.workerId = Number(WorkersState.last_added_worker_id);
            chooser.showChoice();
            chooser.workerChosen();
        }
    }
}
