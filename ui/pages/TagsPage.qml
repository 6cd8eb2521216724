pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// The RFID tags page: the table of tags with the employee each is given to, the
// actions on the selected tag (delete, assign, take away) and the filter. The
// rows, the selection and the filter text live in TagsState; the logic filters,
// sorts and answers the actions (its questions come back as request counters,
// which open their dialogs through the dialog host).
Item {
    id: page
    objectName: "tagsPage"
    property real windowWidth: 0
    property real windowHeight: 0

    // The sort the page asked for last.
    property int sortColumn: -1
    property bool sortAscending: true

    readonly property var rows: TagsState.visible_tag_rows
    // Changes with every change of the rows, so that the bindings below follow
    // rows changed in place as well as a new list.
    property int rowsRevision: 0
    readonly property var selectedRow: {
        page.rowsRevision;
        var index = TagsState.current_row_index;
        return index >= 0 && index < page.rows.count ? page.rows.get(index) : null;
    }

    Connections {
        target: page.rows
        function onModelReset() { page.rowsRevision++; }
        function onDataChanged() { page.rowsRevision++; }
        function onRowsInserted() { page.rowsRevision++; }
        function onRowsRemoved() { page.rowsRevision++; }
    }

    // The table's answers to a header click.
    function sortAscendingBy(column) {
        if (sortColumn === column && sortAscending) {
            sortAscending = false;
            TagsState.sort_tag_rows(column, false);
        } else {
            sortColumn = column;
            sortAscending = true;
            TagsState.sort_tag_rows(column, true);
        }
    }
    function sortDescendingBy(column) {
        sortColumn = column;
        sortAscending = false;
        TagsState.sort_tag_rows(column, false);
    }

    function filterEdited(text) {
        TagsState.filter_text = text;
        TagsState.filter_tags(text);
        TagsState.current_row_index = 0;
    }

    function deleteSelected() {
        if (page.selectedRow !== null && !page.selectedRow.has_events)
            TagsState.check_and_delete_tag(page.selectedRow.token);
    }
    function assignSelected() {
        if (page.selectedRow === null)
            return;
        TagsState.tag_to_assign = page.selectedRow.token;
        AppRoot.open_dialog("AssignTagDialog");
    }
    function unassignSelected() {
        if (page.selectedRow !== null && page.selectedRow.assigned_worker !== "")
            TagsState.unassign_tag(page.selectedRow.token);
    }

    ColumnLayout {
        id: regions
        x: 0
        y: 0
        width: Math.max(page.width - 10, 0)
        height: page.height
        spacing: 0

        TagsTable {
            id: table
            objectName: "tagsTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 400
            Layout.minimumHeight: 200
        }

        // Actions on the selected tag.
        Rectangle {
            objectName: "tagActionBox"
            Layout.topMargin: 5
            Layout.bottomMargin: 5
            Layout.preferredWidth: Math.max(page.width - 20, 0)
            Layout.preferredHeight: actionRow.implicitHeight + 14
            radius: 8
            clip: true
            color: ThemeColors.rule
            RowLayout {
                id: actionRow
                x: 7
                y: 7
                width: parent.width - 14
                spacing: 10
                ActionButton {
                    objectName: "deleteTagButton"
                    text: UiTexts.btn_delete
                    enabled: page.selectedRow !== null && !page.selectedRow.has_events
                    onClicked: page.deleteSelected()
                }
                ActionButton {
                    objectName: "assignTagButton"
                    text: UiTexts.btn_assign
                    enabled: page.selectedRow !== null
                    onClicked: page.assignSelected()
                }
                ActionButton {
                    objectName: "unassignTagButton"
                    text: UiTexts.btn_unassign
                    enabled: page.selectedRow !== null && page.selectedRow.assigned_worker !== ""
                    onClicked: page.unassignSelected()
                }
                Item { Layout.fillWidth: true }
            }
        }

        // The filter.
        Rectangle {
            objectName: "tagFilterBox"
            Layout.topMargin: 5
            Layout.bottomMargin: 15
            Layout.preferredWidth: Math.max(page.width - 20, 0)
            Layout.preferredHeight: filterRow.implicitHeight + 14
            radius: 8
            clip: true
            color: ThemeColors.rule
            RowLayout {
                id: filterRow
                x: 7
                y: 7
                width: parent.width - 14
                spacing: 10
                Text {
                    objectName: "tagFilterLabel"
                    text: UiTexts.lbl_filter
                    textFormat: Text.PlainText
                    color: ThemeColors.body_text
                    verticalAlignment: Text.AlignVCenter
                    Layout.alignment: Qt.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.ignored: !visible
                    Accessible.name: text
                }
                AppTextField {
                    objectName: "tagFilterField"
                    text: TagsState.filter_text
                    placeholderText: UiTexts.placeholder_filter
                    Layout.fillWidth: true
                    Layout.minimumWidth: 160
                    Layout.minimumHeight: 32
                    Accessible.name: UiTexts.lbl_filter
                    Accessible.ignored: !visible
                    onEdited: (text) => page.filterEdited(text)
                }
            }
        }
    }

    // A button of the action box; a disabled one is shown faded.
    component ActionButton: AppButton {
        opacity: enabled ? 1.0 : 0.45
        Layout.minimumWidth: 32
        Layout.minimumHeight: 32
    }

    // The table: two clickable column headers above the rows; the rows take the
    // keyboard focus (click or Tab) and the arrows, Home, End and the page keys
    // move the selection.
    component TagsTable: Item {
        id: tableRoot
        property int sortColumn: -1
        property bool sortedAscending: true
        readonly property real firstColumnWidth: 350
        readonly property real secondColumnMinWidth: 300
        readonly property real rowWidth: Math.max(width, firstColumnWidth + secondColumnMinWidth)

        // A click on a header: ascending first, then the other way on the same column.
        function sortBy(column) {
            if (sortColumn === column && sortedAscending) {
                sortedAscending = false;
                page.sortDescendingBy(column);
            } else {
                sortColumn = column;
                sortedAscending = true;
                page.sortAscendingBy(column);
            }
        }

        function setCurrentRow(r) {
            var n = page.rows.count;
            r = Math.max(Math.min(r, n - 1), 0);
            TagsState.current_row_index = r;
            body.positionViewAtIndex(r, ListView.Contain);
        }

        function handleKey(event) {
            var n = page.rows.count;
            if (n === 0)
                return false;
            var current = TagsState.current_row_index;
            var pageStep = Math.max(Math.floor(body.height / 34), 1);
            switch (event.key) {
            case Qt.Key_Up: setCurrentRow(current - 1); return true;
            case Qt.Key_Down: setCurrentRow(current + 1); return true;
            case Qt.Key_Home: setCurrentRow(0); return true;
            case Qt.Key_End: setCurrentRow(n - 1); return true;
            case Qt.Key_PageUp: setCurrentRow(current - pageStep); return true;
            case Qt.Key_PageDown: setCurrentRow(current + pageStep); return true;
            default: return false;
            }
        }

        clip: true

        Row {
            id: header
            objectName: "tagsHeader"
            x: 0
            y: 0
            TableHeaderCellWidget {
                objectName: "tagColumnHeader"
                width: tableRoot.firstColumnWidth
                text: UiTexts.col_tag
                onClicked: tableRoot.sortBy(0)
            }
            TableHeaderCellWidget {
                objectName: "assignedColumnHeader"
                width: tableRoot.rowWidth - tableRoot.firstColumnWidth
                text: UiTexts.col_tag_assigned
                onClicked: tableRoot.sortBy(1)
            }
        }

        ListView {
            id: body
            objectName: "tagsList"
            x: 0
            y: 34
            width: tableRoot.width
            height: Math.max(tableRoot.height - 34, 50)
            clip: true
            model: page.rows
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            activeFocusOnTab: true
            reuseItems: true
            ScrollBar.vertical: AppScrollBar { objectName: "tagsScrollBar" }
            Keys.onPressed: (event) => {
                if (tableRoot.handleKey(event))
                    event.accepted = true;
            }

            delegate: TableRowWidget {
                id: rowView
                required property int index
                required property string token
                required property string assigned_worker
                required property bool has_events
                readonly property bool isSelected: index === TagsState.current_row_index
                width: tableRoot.rowWidth
                height: 34
                radius: 4
                rowIndex: index
                current: isSelected
                hovered: area.containsMouse
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        body.forceActiveFocus();
                        TagsState.current_row_index = rowView.index;
                    }
                }
                TableCellWidget {
                    objectName: "tagCell"
                    x: 0
                    width: tableRoot.firstColumnWidth
                    height: 34
                    text: rowView.token
                    emphasis: true
                    emphasized: rowView.has_events
                    selected: rowView.isSelected
                }
                TableCellWidget {
                    objectName: "assignedCell"
                    x: tableRoot.firstColumnWidth
                    width: rowView.width - tableRoot.firstColumnWidth
                    height: 34
                    text: rowView.assigned_worker
                    selected: rowView.isSelected
                }
            }
        }

        // The focus ring of the rows.
        Rectangle {
            objectName: "tagsFocusRing"
            x: 0
            y: 34
            width: body.width
            height: body.height
            color: Qt.rgba(0, 0, 0, 0)
            border.width: 2
            border.color: ThemeColors.accent
            visible: body.activeFocus
        }
    }
}
