import QtQuick
import Zud

// The employee drop-down of the tag dialogs: the placeholder, the add-new entry,
// then every employee (TagsState.worker_choices). A choice keeps the employee's
// database id beside his name, so that two employees of the same name stay
// apart. The add-new entry asks the workers screen for its add dialog (the
// drop-down keeps showing the previous choice) and takes the employee added
// next as the choice.
AppComboBox {
    id: chooser
    property string workerName: ""
    property double workerId: -1
    property bool awaitingNewWorker: false
    // A choice of the user, or the employee just added, changed the worker.
    signal workerChosen()

    model: TagsState.worker_choices
    textRole: "display"
    displayText: workerName !== "" ? workerName : UiTexts.placeholder_choose_worker
    onChosen: (index, text) => chooser.choose(index, text)

    function choose(index, text) {
        if (index === 1) {
            awaitingNewWorker = true;
            WorkersState.add_worker_dialog_request = Math.min(WorkersState.add_worker_dialog_request + 1,
                                                              2147483647);
            return;
        }
        var id = index > 1 ? Number(TagsState.worker_choice_ids.get(index)) : -1;
        workerName = id >= 0 ? text : "";
        workerId = id >= 0 ? id : -1;
        workerChosen();
    }

    Connections {
        target: WorkersState
        function onWorker_added_serialChanged() {
            if (!chooser.awaitingNewWorker)
                return;
            chooser.awaitingNewWorker = false;
            chooser.workerName = WorkersState.last_added_worker;
            chooser.workerId = Number(WorkersState.last_added_worker_id);
            chooser.workerChosen();
        }
    }
}
