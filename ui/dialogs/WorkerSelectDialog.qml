import QtQuick
import QtQuick.Controls
import Zud
import "../widgets"

// The choice of employees shared by the events and reports screens: the
// employee list with a check box each and select-all. The ticks stay in the
// popup until Choose hands them to the logic (ReportsState.workers_chosen, which
// sets the selection of both screens, stores it and asks for their tables);
// Cancel and Escape leave the selection as it was. Centred over the window like
// every hosted dialog, 420 px wide, at most the window's height less 40 px. It
// opens with the keyboard on Choose, the button Return presses.
Popup {
    id: popup
    property string kind: "WorkerSelectDialog"
    property DialogHost dialogHost: null
    property string title: UiTexts.popup_multi_title
    readonly property real hostWidth: parent ? parent.width : 0
    readonly property real hostHeight: parent ? parent.height : 0
    // The employees and their ticks when the popup opened, then as the user ticks.
    property var names: []
    property var ids: []
    property var checks: []
    readonly property int checkedCount: {
        var n = 0;
        for (var i = 0; i < checks.length; ++i)
            if (checks[i] === 1)
                ++n;
        return n;
    }

    objectName: kind
    width: 420
    height: Math.min(contentItem ? contentItem.implicitHeight : 0, hostHeight - 40)
    x: hostWidth * 0.5 - width * 0.5
    y: hostHeight * 0.5 - height * 0.5
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.NoAutoClose
    enter: null
    exit: null
    // It has the keyboard while it is shown and gives it back when it closes.
    onAboutToShow: keyboard.remember()
    // Choose, which Return presses, has the keyboard at the opening.
    onOpened: keyboard.take((popup.contentItem as EmployeeMultiSelect).returnButton)
    onAboutToHide: keyboard.leaving()
    onClosed: {
        keyboard.giveBack();
        popup.destroy();
    }
    readonly property FocusReturn keyboard: FocusReturn {
        scope: popup.contentItem
        fallback: popup.dialogHost !== null ? popup.dialogHost.pageFocus : null
    }
    Component.onCompleted: readSelection()

    function readSelection() {
        // new Array() rather than []: Qt 6.4's QML tools take a [] literal for a list without push().
        var n = new Array();
        var d = new Array();
        var c = new Array();
        // The names as the pickers show them (namesakes told apart), while they
        // match the names.
        var model = EventsState.worker_labels.count === EventsState.worker_names.count
                    ? EventsState.worker_labels : EventsState.worker_names;
        var flags = EventsState.worker_selected;
        var rowIds = ReportsState.worker_ids;
        for (var i = 0; i < model.count; ++i) {
            n.push(model.get(i));
            d.push(i < rowIds.count ? Number(rowIds.get(i)) : -1);
            c.push(i < flags.count && flags.get(i) === 1 ? 1 : 0);
        }
        names = n;
        ids = d;
        checks = c;
    }

    function setCheck(index, on) {
        var c = checks.slice();
        c[index] = on ? 1 : 0;
        checks = c;
    }

    function setAll(on) {
        var c = new Array();
        for (var i = 0; i < names.length; ++i)
            c.push(on ? 1 : 0);
        checks = c;
    }

    function closeDialog() {
        if (AppRoot.is_root_dialog(kind))
            AppRoot.close_dialog(kind);
        else
            popup.close();
    }

    // The ticks go to the logic by employee id: a list refilled while the popup
    // was open keeps each tick with its employee.
    function choose() {
        var ticked = {};
        for (var i = 0; i < ids.length; ++i)
            if (checks[i] === 1 && ids[i] >= 0)
                ticked[ids[i]] = true;
        var rowIds = ReportsState.worker_ids;
        var chosen = new Array();
        for (var k = 0; k < rowIds.count; ++k)
            chosen.push(ticked[Number(rowIds.get(k))] === true ? 1 : 0);
        closeDialog();
        ReportsState.workers_chosen(chosen);
    }

    background: DialogCard {}

    // The popup's own item around the list, which Qt makes an unnamed dialog once
    // assistive technology is active, stays out of the tree.
    Binding {
        target: popup.contentItem ? popup.contentItem.parent : null
        property: "Accessible.ignored"
        value: true
        when: popup.contentItem !== null && popup.contentItem.parent !== null
    }
    contentItem: EmployeeMultiSelect {
        objectName: "workerSelect"
        popupWidth: popup.width
        names: popup.names
        checks: popup.checks
        allChecked: popup.names.length > 0 && popup.checkedCount === popup.names.length
        listHeight: Math.max(Math.min(popup.names.length * 28 + 4, popup.hostHeight - 220), 40)
        Accessible.role: Accessible.Dialog
        Accessible.name: popup.title
        Accessible.ignored: !visible
        onRowToggled: (index, checked) => popup.setCheck(index, checked)
        onAllToggled: (checked) => popup.setAll(checked)
        onChosen: popup.choose()
        onCancelled: popup.closeDialog()
    }
}
