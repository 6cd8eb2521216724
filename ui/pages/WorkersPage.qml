pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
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
    // The column the table is sorted by and the direction; -1: as listed.
    property int sortColumn: -1
    property bool sortAscending: true
    readonly property int rowCount: WorkersState.visible_worker_rows.count
    readonly property bool rowChosen: WorkersState.current_row_index >= 0
                                      && WorkersState.current_row_index < rowCount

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
    Component.onCompleted: Qt.callLater(page.updateColumnWidths)

    // The first click on a header sorts ascending, further clicks on it alternate.
    function sortBy(column) {
        sortAscending = column === sortColumn ? !sortAscending : true;
        sortColumn = column;
        WorkersState.sort_worker_rows(column, sortAscending);
    }

    // Makes `index` (clamped) the current row and scrolls it into view.
    function setCurrentRow(index) {
        var clamped = Math.max(0, Math.min(index, rowCount - 1));
        WorkersState.current_row_index = clamped;
        list.positionViewAtIndex(clamped, ListView.Contain);
    }

    // Up, Down, Home, End, Page Up and Page Down; nothing to move with no rows.
    function moveByKey(key) {
        if (rowCount === 0)
            return false;
        var current = WorkersState.current_row_index;
        var pageRows = Math.max(1, Math.floor(list.height / 34));
        switch (key) {
        case Qt.Key_Up: setCurrentRow(current - 1); return true;
        case Qt.Key_Down: setCurrentRow(current + 1); return true;
        case Qt.Key_Home: setCurrentRow(0); return true;
        case Qt.Key_End: setCurrentRow(rowCount - 1); return true;
        case Qt.Key_PageUp: setCurrentRow(current - pageRows); return true;
        case Qt.Key_PageDown: setCurrentRow(current + pageRows); return true;
        default: return false;
        }
    }

    function openAddDialog() {
        WorkersState.add_worker_dialog_request = WorkersState.add_worker_dialog_request + 1;
    }
    function openEditDialog() {
        if (rowChosen)
            AppRoot.open_dialog("EditWorkerDialog");
    }
    // An employee with tags or stored events is deleted only after the dialog;
    // one with neither at once.
    function deleteCurrentWorker() {
        var row = WorkersState.visible_worker_rows.get(WorkersState.current_row_index);
        if (!rowChosen || !row)
            return;
        if (row.tags_text === "" && row.event_count === 0)
            WorkersState.delete_worker(row.worker_id);
        else
            AppRoot.open_dialog("DeleteWorkerDialog");
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 10
        spacing: 0

        // The table: the header band, then the rows.
        Item {
            id: table
            objectName: "workersTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            Layout.minimumWidth: 400

            Row {
                id: header
                objectName: "workersHeader"
                width: table.width
                height: 34
                HeaderCell {
                    objectName: "nameHeader"
                    column: 0
                    width: WorkersState.wide_column_width
                    text: SettingsState.name_order === 0 ? UiTexts.col_worker_name
                                                         : UiTexts.col_worker_name_last_first
                }
                HeaderCell {
                    objectName: "positionHeader"
                    column: 1
                    width: WorkersState.first_narrow_column_width
                    text: UiTexts.col_worker_position
                }
                HeaderCell {
                    objectName: "departmentHeader"
                    column: 2
                    width: WorkersState.second_narrow_column_width
                    text: UiTexts.col_worker_dept
                }
                HeaderCell {
                    objectName: "tagsHeader"
                    column: 3
                    width: Math.max(100, table.width - WorkersState.wide_column_width
                                         - WorkersState.first_narrow_column_width
                                         - WorkersState.second_narrow_column_width)
                    text: UiTexts.col_worker_tags
                }
            }

            // Takes the table's keys; a click on a row gives it the focus.
            FocusScope {
                id: keys
                objectName: "workersKeys"
                width: 0
                height: 0
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (page.moveByKey(event.key))
                        event.accepted = true;
                }
            }

            // The focus ring of the table while its keys are active.
            Rectangle {
                anchors.fill: list
                color: Qt.rgba(0, 0, 0, 0)
                border.width: keys.activeFocus ? 2 : 0
                border.color: ThemeColors.accent
                z: 1
            }

            ListView {
                id: list
                objectName: "workersList"
                y: header.height
                width: table.width
                height: Math.max(50, table.height - header.height)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: WorkersState.visible_worker_rows
                currentIndex: WorkersState.current_row_index
                highlightFollowsCurrentItem: false
                Accessible.role: Accessible.List
                Accessible.name: UiTexts.nav_workers
                Accessible.ignored: !visible
                ScrollBar.vertical: AppScrollBar { objectName: "workersScrollBar" }

                delegate: TableRowWidget {
                    id: rowItem
                    required property int index
                    required property string display_name
                    required property string position
                    required property string department
                    required property string tags_text
                    required property int tag_lines
                    objectName: "workerRow" + index
                    width: list.width
                    height: Math.max(34, 20 * tag_lines)
                    rowIndex: index
                    current: index === WorkersState.current_row_index
                    hovered: hover.hovered
                    HoverHandler { id: hover }
                    TapHandler {
                        onTapped: {
                            keys.forceActiveFocus();
                            WorkersState.current_row_index = rowItem.index;
                        }
                    }
                    Row {
                        anchors.fill: parent
                        TableCellWidget {
                            width: WorkersState.wide_column_width
                            height: rowItem.height
                            text: rowItem.display_name
                            selected: rowItem.current
                        }
                        TableCellWidget {
                            width: WorkersState.first_narrow_column_width
                            height: rowItem.height
                            text: rowItem.position
                            selected: rowItem.current
                        }
                        TableCellWidget {
                            width: WorkersState.second_narrow_column_width
                            height: rowItem.height
                            text: rowItem.department
                            selected: rowItem.current
                        }
                        TableCellWidget {
                            objectName: "tagsCell"
                            width: Math.max(100, rowItem.width - WorkersState.wide_column_width
                                                 - WorkersState.first_narrow_column_width
                                                 - WorkersState.second_narrow_column_width)
                            height: rowItem.height
                            text: rowItem.tags_text
                            lines: rowItem.tag_lines
                            selected: rowItem.current
                        }
                    }
                }
            }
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
                    Layout.minimumWidth: 32
                    onClicked: page.openAddDialog()
                }
                AppButton {
                    objectName: "editWorkerButton"
                    text: UiTexts.btn_edit
                    enabled: page.rowChosen
                    Layout.minimumWidth: 32
                    onClicked: page.openEditDialog()
                }
                AppButton {
                    objectName: "deleteWorkerButton"
                    text: UiTexts.btn_delete
                    enabled: page.rowChosen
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
                            list.positionViewAtIndex(0, ListView.Beginning);
                    }
                }
            }
        }
    }

    component HeaderCell: TableHeaderCellWidget {
        id: headerCell
        property int column: 0
        onClicked: page.sortBy(column)
        Accessible.role: Accessible.ColumnHeader
        Accessible.name: text
        Accessible.ignored: !visible
        Accessible.onPressAction: page.sortBy(column)
    }

    component Panel: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 46
        radius: 8
        color: ThemeColors.rule
    }
}
