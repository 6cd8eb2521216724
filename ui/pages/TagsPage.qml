pragma ComponentBehavior: Bound

import QtQuick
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

    readonly property var rows: TagsState.visible_tag_rows
    // Nothing acts on the tags until the database's lists are shown.
    readonly property bool listsReady: SettingsState.lists_ready
    // Changes with every change of the rows, so that the bindings below follow
    // rows changed in place as well as a new list.
    property int rowsRevision: 0
    readonly property var selectedRow: {
        page.rowsRevision;
        var index = TagsState.current_row_index;
        return page.listsReady && index >= 0 && index < page.rows.count ? page.rows.get(index) : null;
    }

    Connections {
        target: page.rows
        function onModelReset() { page.rowsRevision++; }
        function onDataChanged() { page.rowsRevision++; }
        function onRowsInserted() { page.rowsRevision++; }
        function onRowsRemoved() { page.rowsRevision++; }
    }

    function filterEdited(text) {
        TagsState.filter_text = text;
        TagsState.filter_tags(text);
        TagsState.current_row_index = 0;
    }

    // Once the database has deleted it (at once, or after the question for a tag
    // given to an employee), the tag deleted is said.
    function deleteSelected() {
        if (page.selectedRow === null || page.selectedRow.has_events)
            return;
        outcome.expectGone("token", page.selectedRow.token,
                           UiTexts.said_tag_deleted.replace("{row}", table.rowSays(page.selectedRow)));
        TagsState.check_and_delete_tag(page.selectedRow.token);
    }
    function assignSelected() {
        if (page.selectedRow === null)
            return;
        TagsState.tag_to_assign = page.selectedRow.token;
        AppRoot.open_page_dialog(AppRoot.Tags, "AssignTagDialog");
    }
    function unassignSelected() {
        if (page.selectedRow !== null && page.selectedRow.assigned_worker !== "")
            TagsState.unassign_tag(page.selectedRow.token);
    }

    RowOutcome {
        id: outcome
        rows: TagsState.visible_tag_rows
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
        id: regions
        x: 0
        y: 0
        width: Math.max(page.width - 10, 0)
        height: page.height
        spacing: 0

        // The tag column is 350 px; the employee column takes the rest (at least
        // 300 px). A tag used by events is bold, one without italic.
        DataTable {
            id: table
            objectName: "tagsTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 400
            Layout.minimumHeight: 200
            listName: "tagsList"
            accessibleName: UiTexts.nav_tags
            model: page.rows
            currentRow: TagsState.current_row_index
            columns: [
                {title: UiTexts.col_tag, width: 350, role: "token", header: "tagColumnHeader",
                 cell: "tagCell", emphasisRole: "has_events"},
                {title: UiTexts.col_tag_assigned, minWidth: 300, role: "assigned_worker",
                 header: "assignedColumnHeader", cell: "assignedCell"}
            ]
            onRowRequested: (row) => TagsState.current_row_index = row
            onSortRequested: (column, ascending) => TagsState.sort_tag_rows(column, ascending)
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
}
