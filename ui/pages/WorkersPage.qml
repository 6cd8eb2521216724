pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The workers page: the employee table (sortable by each column, keyboard moves),
// the action bar (add, edit and delete the current employee) and the filter bar.
// The window gives it its size and the window's size.
Item {
    id: page
    objectName: "workersPage"
    property real windowWidth: 0
    property real windowHeight: 0
    readonly property int rowCount: WorkersState.visible_worker_rows.count
    readonly property bool rowChosen: WorkersState.current_row_index >= 0
                                      && WorkersState.current_row_index < rowCount
    // Nothing acts on the employees until the database's lists are shown.
    readonly property bool listsReady: SettingsState.lists_ready

    // The column widths follow the window. The first call comes once start-up has
    // registered the handlers (the page is built before them).
    function updateColumnWidths() {
        WorkersState.page_width_changed(page.windowWidth);
    }
    onWindowWidthChanged: updateColumnWidths()
    onVisibleChanged: {
        if (visible)
            updateColumnWidths();
    }
    // Qt 6.4 describes Qt.callLater to the QML tools as a value, not as the method it is.
    // qmllint disable type
    Component.onCompleted: Qt.callLater(page.updateColumnWidths)
    // qmllint enable type

    // Nothing acts on a page that is not shown.
    readonly property bool shown: AppRoot.current_page === AppRoot.Workers

    function openAddDialog() {
        if (!listsReady || !shown)
            return;
        WorkersState.add_worker_dialog_request = WorkersState.add_worker_dialog_request + 1;
    }
    function openEditDialog() {
        if (rowChosen && listsReady)
            AppRoot.open_page_dialog(AppRoot.Workers, "EditWorkerDialog");
    }
    // The logic tells whether the dialog asks first (an employee with tags or
    // stored events) or the employee is deleted at once.
    function deleteCurrentWorker() {
        var row = WorkersState.visible_worker_rows.get(WorkersState.current_row_index);
        if (!rowChosen || !row || !listsReady || !shown)
            return;
        // Once the database has deleted him (here or after the dialog's question), the
        // employee deleted is said; the keyboard goes on to the table, which says itself.
        outcome.expectGone("worker_id", row.worker_id,
                           UiTexts.said_worker_deleted.replace("{row}", table.rowSays(row)));
        if (WorkersState.delete_asks_first(WorkersState.current_row_index))
            AppRoot.open_page_dialog(AppRoot.Workers, "DeleteWorkerDialog");
        else
            WorkersState.delete_worker(row.worker_id);
    }

    RowOutcome {
        id: outcome
        rows: WorkersState.visible_worker_rows
    }

    // Where the control that had the keyboard is gone (its button disabled once its
    // row is deleted or changed, also while a dialog it opened was shown), the table
    // takes it, with its focus ring.
    KeyboardKeeper {
        id: keeper
        objectName: "keyboardKeeper"
        onLost: keeper.give(table)
    }

    // Over the table while its lists are not the database's.
    DatabaseNote {
        x: table.x + Math.max((table.width - width) / 2, 0)
        y: table.y + 60
        z: 1
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 10
        spacing: 0

        // The table; the tags column takes the rest of the width (at least 100 px)
        // and a row is as high as its tags need.
        DataTable {
            id: table
            objectName: "workersKeys"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            Layout.minimumWidth: 400
            listName: "workersList"
            rowName: "workerRow"
            accessibleName: UiTexts.nav_workers
            model: WorkersState.visible_worker_rows
            currentRow: WorkersState.current_row_index
            columns: [
                {title: SettingsState.name_order === 0 ? UiTexts.col_worker_name
                                                       : UiTexts.col_worker_name_last_first,
                 width: WorkersState.wide_column_width, role: "display_name", header: "nameHeader"},
                {title: UiTexts.col_worker_position, width: WorkersState.first_narrow_column_width,
                 role: "position", header: "positionHeader"},
                {title: UiTexts.col_worker_dept, width: WorkersState.second_narrow_column_width,
                 role: "department", header: "departmentHeader"},
                {title: UiTexts.col_worker_tags, minWidth: 100, role: "tags_text", header: "tagsHeader",
                 cell: "tagsCell", linesRole: "tag_lines"}
            ]
            onRowRequested: (row) => WorkersState.current_row_index = row
            onSortRequested: (column, ascending) => WorkersState.sort_worker_rows(column, ascending)
        }

        // The action bar.
        Panel {
            objectName: "workersActionBar"
            Layout.topMargin: 5
            RowLayout {
                anchors.fill: parent
                anchors.margins: 7
                spacing: 10
                AppButton {
                    objectName: "addWorkerButton"
                    text: UiTexts.btn_add
                    enabled: page.listsReady
                    Layout.minimumWidth: 32
                    onClicked: page.openAddDialog()
                }
                AppButton {
                    objectName: "editWorkerButton"
                    text: UiTexts.btn_edit
                    enabled: page.rowChosen && page.listsReady
                    Layout.minimumWidth: 32
                    onClicked: page.openEditDialog()
                }
                AppButton {
                    objectName: "deleteWorkerButton"
                    text: UiTexts.btn_delete
                    enabled: page.rowChosen && page.listsReady
                    Layout.minimumWidth: 32
                    onClicked: page.deleteCurrentWorker()
                }
                Item { Layout.fillWidth: true }
            }
        }

        // The filter bar: each edit filters, keeps the text and selects the first row.
        Panel {
            objectName: "workersFilterBar"
            Layout.topMargin: 5
            Layout.bottomMargin: 10
            RowLayout {
                anchors.fill: parent
                anchors.margins: 7
                spacing: 10
                Text {
                    objectName: "filterLabel"
                    text: UiTexts.lbl_filter
                    textFormat: Text.PlainText
                    color: ThemeColors.body_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                AppTextField {
                    id: filterField
                    objectName: "filterField"
                    text: WorkersState.filter_text
                    placeholderText: UiTexts.placeholder_filter
                    Accessible.name: UiTexts.lbl_filter
                    Accessible.ignored: !visible
                    Layout.fillWidth: true
                    Layout.minimumWidth: 160
                    Layout.preferredHeight: 32
                    onEdited: (text) => {
                        WorkersState.filter_workers(text);
                        WorkersState.filter_text = text;
                        WorkersState.current_row_index = 0;
                        if (page.rowCount > 0)
                            table.rows.positionViewAtIndex(0, ListView.Beginning);
                    }
                }
            }
        }
    }

    component Panel: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 46
        radius: 8
        color: ThemeColors.rule
    }
}
