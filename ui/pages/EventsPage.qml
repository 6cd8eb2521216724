pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// The events page: the table of the listed events (six sortable columns), the
// action bar (Add, Delete/Restore, Edit, and the event-type filter in the
// extended mode), the employees box with the event scheme, and the period bar
// with its two dates and three presets. Everything shown comes from
// EventsState; every action is a callback or opens a dialog by its name.
Item {
    id: page
    objectName: "eventsPage"
    property real windowWidth: 0
    property real windowHeight: 0

    // Nothing acts on the events or picks employees until the database's lists are shown.
    readonly property bool listsReady: SettingsState.lists_ready
    // Raised whenever the rows change, so the bindings on the current row re-read it.
    property int rowsRevision: 0
    readonly property var currentRow: {
        rowsRevision;
        var row = EventsState.event_rows.get(EventsState.current_row_index);
        return row === undefined || !listsReady ? null : row;
    }
    readonly property bool currentDeleted: currentRow !== null && EventsState.event_deleted(currentRow.source_code)
    readonly property bool currentEditable: currentRow !== null
                                            && EventsState.event_editable(currentRow.kind_code, currentRow.source_code)
    // The same routine gives the reports page's box its text.
    readonly property string workersText: TextRoutines.workers_box_text(
        EventsState.selected_worker_count, EventsState.selected_workers_summary,
        UiTexts.lbl_selected_workers_prefix, UiTexts.lbl_workers_count_suffix)
    // Its name, alike on both pages: the caption and the text without the arrow.
    readonly property string workersName: TextRoutines.workers_box_name(
        EventsState.selected_worker_count, EventsState.selected_workers_summary,
        UiTexts.lbl_selected_workers_prefix, UiTexts.lbl_workers_count_suffix,
        UiTexts.lbl_report_workers_label)

    // Nothing acts on a page that is not shown.
    readonly property bool shown: AppRoot.current_page === AppRoot.Events

    // The page's actions (tests and the accessibility tree reach them by name too).
    function openAddDialog() {
        if (!listsReady || !shown)
            return;
        EventsState.prepare_add_dialog();
        AppRoot.open_page_dialog(AppRoot.Events, "AddEventDialog");
    }
    function openEditDialog() {
        if (!currentEditable || !shown)
            return;
        EventsState.prepare_edit_dialog();
        AppRoot.open_page_dialog(AppRoot.Events, "EditEventDialog");
    }
    // Deletes or restores the selected event, named by its id at the click. Once the
    // database has answered, the outcome is said: the event and what became of it, the
    // delete button's new name, and the row it acts on now where the event's row went.
    function deleteOrRestore() {
        if (currentRow === null || !shown)
            return;
        var id = currentRow.event_id;
        var wasDeleted = currentDeleted;
        var said = table.rowSays(currentRow);
        outcome.expect(function() {
            var row = page.currentRow;
            return row === null || row.event_id !== id || page.currentDeleted !== wasDeleted;
        }, function() {
            // The event as its row shows it now, where it is still listed there.
            var row = page.currentRow;
            var stays = row !== null && row.event_id === id;
            var text = (wasDeleted ? UiTexts.said_event_restored : UiTexts.said_event_deleted)
                .replace("{row}", stays ? table.rowSays(row) : said);
            if (row !== null && !stays)
                text += " " + UiTexts.said_row_now.replace("{row}", table.rowSays(row));
            if (deleteButton.activeFocus)
                text += " " + UiTexts.said_button_now.replace("{button}", deleteButton.text);
            return text;
        });
        EventsState.delete_event(id);
    }
    function openWorkerSelection() {
        if (!workersBox.usable)
            return;
        AppRoot.open_page_dialog(AppRoot.Events, "WorkerSelectDialog");
    }
    // A preset button chose the period: it is said as the period's buttons now show
    // it, once their texts follow.
    Timer {
        id: periodTold
        interval: 0
        onTriggered: AppRoot.say(UiTexts.lbl_events_from + " " + rangeStart.text + " "
                                 + UiTexts.lbl_to + " " + rangeEnd.text)
    }
    function openRangeStart() { AppRoot.open_page_dialog(AppRoot.Events, "RangeStartDialog"); }
    function openRangeEnd() { AppRoot.open_page_dialog(AppRoot.Events, "RangeEndDialog"); }
    function chooseScheme(index) {
        EventsState.choose_event_scheme(index);
    }
    function chooseGroup(index) {
        EventsState.event_group_filter = index;
        EventsState.request_event_table();
    }

    RowOutcome {
        id: outcome
        rows: EventsState.event_rows
    }
    Connections {
        target: EventsState.event_rows
        function onModelReset() { page.rowsRevision++; }
        function onDataChanged() { page.rowsRevision++; }
        function onRowsInserted() { page.rowsRevision++; }
        function onRowsRemoved() { page.rowsRevision++; }
    }
    Connections {
        target: EventsState
        function onCurrent_row_indexChanged() { table.scrollRowIntoView(EventsState.current_row_index); }
    }
    // The widths of the worker and origin columns follow the width the table has.
    Component.onCompleted: EventsState.page_width_changed(table.width)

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

        // ------------------------------------------------------------ the table
        DataTable {
            id: table
            objectName: "eventTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            listName: "eventRows"
            rowName: "eventRow"
            accessibleName: UiTexts.nav_events
            model: EventsState.event_rows
            currentRow: EventsState.current_row_index
            // On a narrow screen (a 1280 px window) the columns give way down to
            // their least widths, so that every one of them is seen.
            columns: [
                {title: UiTexts.col_event_worker, width: EventsState.wide_column_width, least: 160,
                 role: "worker_name", header: "eventHeader0"},
                {title: UiTexts.col_event_tag, width: 150, least: 130, role: "tag_text", header: "eventHeader1"},
                {title: UiTexts.col_event_datetime, width: 190, least: 185, role: "display_time",
                 header: "eventHeader2"},
                {title: UiTexts.col_event_type, width: 220, least: 185, role: "kind_label", header: "eventHeader3"},
                {title: UiTexts.col_event_source, width: EventsState.narrow_column_width, least: 130,
                 role: "origin_label", header: "eventHeader4"},
                {title: UiTexts.col_event_notes, minWidth: 170, least: 130, role: "notes", header: "eventHeader5"}
            ]
            onWidthChanged: EventsState.page_width_changed(width)
            onRowRequested: (row) => EventsState.current_row_index = row
            onSortRequested: (column, ascending) => EventsState.sort_event_rows(column, ascending)
        }

        // ------------------------------------------------------- the action bar
        Rectangle {
            objectName: "eventActionBar"
            Layout.fillWidth: true
            Layout.topMargin: 10
            // The controls' 32 and 7 above and below them.
            Layout.preferredHeight: 46
            radius: 6
            color: ThemeColors.control_fill
            RowLayout {
                anchors.fill: parent
                anchors.margins: 7
                spacing: 10
                AppButton {
                    objectName: "addEventButton"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: UiTexts.btn_add
                    enabled: page.listsReady
                    Layout.preferredWidth: 120
                    onClicked: page.openAddDialog()
                }
                AppButton {
                    id: deleteButton
                    objectName: "deleteEventButton"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: page.currentDeleted ? UiTexts.btn_restore : UiTexts.btn_delete
                    enabled: page.currentRow !== null
                    Layout.preferredWidth: 120
                    onClicked: page.deleteOrRestore()
                }
                AppButton {
                    objectName: "editEventButton"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: UiTexts.btn_edit
                    enabled: page.currentEditable
                    Layout.preferredWidth: 120
                    onClicked: page.openEditDialog()
                }
                Item {
                    visible: AppUpdateState.extended_mode
                    Layout.preferredWidth: 20
                }
                Text {
                    objectName: "eventGroupLabel"
                    visible: AppUpdateState.extended_mode
                    text: UiTexts.lbl_show_event_types
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: ThemeColors.body_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                AppComboBox {
                    id: eventGroupChooser
                    objectName: "eventGroupChooser"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    visible: AppUpdateState.extended_mode
                    model: UiTexts.event_filter_options
                    currentIndex: EventsState.event_group_filter
                    onChosen: (index) => page.chooseGroup(index)
                    Accessible.name: UiTexts.lbl_show_event_types
                    // The widest of the three options + 40 (at least 110), times 1.3 × 0.8 × 1.3;
                    // a missing option measures as empty.
                    Layout.preferredWidth: Math.max(Math.max(filterOption0.advanceWidth,
                                                             filterOption1.advanceWidth,
                                                             filterOption2.advanceWidth) + 40, 110)
                                           * 1.3 * 0.8 * 1.3
                    TextMetrics { id: filterOption0; font: eventGroupChooser.font; text: UiTexts.event_filter_options[0] || "" }
                    TextMetrics { id: filterOption1; font: eventGroupChooser.font; text: UiTexts.event_filter_options[1] || "" }
                    TextMetrics { id: filterOption2; font: eventGroupChooser.font; text: UiTexts.event_filter_options[2] || "" }
                }
                Item { Layout.fillWidth: true }
            }
        }

        // ------------------------------------------- employees and event scheme
        Rectangle {
            objectName: "eventWorkersBar"
            Layout.fillWidth: true
            Layout.topMargin: 10
            // The controls' 32 and 7 above and below them.
            Layout.preferredHeight: 46
            radius: 6
            color: ThemeColors.control_fill
            RowLayout {
                anchors.fill: parent
                anchors.margins: 7
                spacing: 10
                Text {
                    text: UiTexts.lbl_report_workers_label
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: ThemeColors.body_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                Rectangle {
                    id: workersBox
                    objectName: "workersBox"
                    readonly property bool usable: EventsState.event_group_filter !== 1 && page.listsReady
                    readonly property bool none: EventsState.selected_worker_count <= 0
                    readonly property color base: none ? ThemeColors.attention_fill : ThemeColors.control_background
                    Layout.preferredWidth: 300
                    Layout.preferredHeight: 30
                    radius: 4
                    opacity: usable ? 1 : 0.5
                    border.width: workersBox.activeFocus ? 2 : 1
                    border.color: workersBox.activeFocus ? ThemeColors.accent
                                  : none ? ThemeColors.destructive_border : ThemeColors.button_border
                    color: boxArea.pressed ? Qt.darker(base, 1.2) : boxArea.containsMouse ? Qt.darker(base, 1.08) : base
                    activeFocusOnTab: true
                    Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.Linear } }
                    Accessible.role: Accessible.Button
                    Accessible.name: page.workersName
                    Accessible.ignored: !visible
                    Accessible.onPressAction: page.openWorkerSelection()
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            event.accepted = true;
                            page.openWorkerSelection();
                        }
                    }
                    Text {
                        objectName: "workersBoxText"
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 12)
                        text: page.workersText
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 13
                        color: ThemeColors.body_text
                    }
                    MouseArea {
                        id: boxArea
                        anchors.fill: parent
                        enabled: workersBox.usable
                        hoverEnabled: true
                        onClicked: page.openWorkerSelection()
                    }
                }
                Text {
                    text: UiTexts.lbl_event_scheme
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: ThemeColors.body_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                AppComboBox {
                    id: schemeChooser
                    objectName: "schemeChooser"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    model: [UiTexts.event_scheme_simple, UiTexts.event_scheme_typed]
                    currentIndex: ReportsState.event_scheme
                    onChosen: (index) => page.chooseScheme(index)
                    Accessible.name: UiTexts.lbl_event_scheme
                    // The longer scheme name, measured at 1.08 times the window's font, + 48;
                    // at least 110.
                    readonly property real schemeWidth: Math.max(Math.max(schemeName0.advanceWidth,
                                                                          schemeName1.advanceWidth) + 48, 110)
                    Layout.minimumWidth: schemeWidth
                    Layout.preferredWidth: schemeWidth
                    TextMetrics { id: schemeName0; font.family: schemeChooser.font.family; font.pixelSize: Math.round(schemeChooser.font.pixelSize * 1.08); text: UiTexts.event_scheme_simple }
                    TextMetrics { id: schemeName1; font.family: schemeChooser.font.family; font.pixelSize: Math.round(schemeChooser.font.pixelSize * 1.08); text: UiTexts.event_scheme_typed }
                }
                Item { Layout.fillWidth: true }
            }
        }

        // ----------------------------------------------------------- the period
        Rectangle {
            objectName: "eventPeriodBar"
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            // The controls' 32 and 7 above and below them.
            Layout.preferredHeight: 46
            radius: 6
            color: ThemeColors.control_fill
            RowLayout {
                anchors.fill: parent
                anchors.margins: 7
                spacing: 10
                Text {
                    text: UiTexts.lbl_events_from
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: ThemeColors.body_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                AppButton {
                    id: rangeStart
                    objectName: "rangeStartButton"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: Calendar.format_date(EventsState.range_start.day, EventsState.range_start.month,
                                               EventsState.range_start.year, SettingsState.date_format)
                    // Named by the end of the period it sets, then its date.
                    Accessible.name: UiTexts.lbl_events_from + " " + text
                    Layout.preferredWidth: 120
                    onClicked: page.openRangeStart()
                }
                Text {
                    text: UiTexts.lbl_to
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: ThemeColors.body_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                AppButton {
                    id: rangeEnd
                    objectName: "rangeEndButton"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: Calendar.format_date(EventsState.range_end.day, EventsState.range_end.month,
                                               EventsState.range_end.year, SettingsState.date_format)
                    Accessible.name: UiTexts.lbl_to + " " + text
                    Layout.preferredWidth: 120
                    onClicked: page.openRangeEnd()
                }
                Item { Layout.preferredWidth: 10 }
                Text {
                    text: UiTexts.lbl_choose_range
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: ThemeColors.body_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                AppButton {
                    objectName: "wholePeriodButton"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: UiTexts.lbl_all
                    onClicked: {
                        EventsState.select_whole_period();
                        periodTold.restart();
                    }
                }
                AppButton {
                    objectName: "previousMonthButton"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: UiTexts.lbl_prev_month
                    onClicked: {
                        EventsState.select_previous_month();
                        periodTold.restart();
                    }
                }
                AppButton {
                    objectName: "currentMonthButton"
                    Layout.minimumHeight: 32
                    Layout.fillHeight: true
                    text: UiTexts.lbl_current_month
                    onClicked: {
                        EventsState.select_current_month();
                        periodTold.restart();
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
