pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// The reports page: the report table over three cards: the report buttons and
// the report type; the employees and the event scheme; the period with its two
// date buttons and three presets. The window gives it its size and the window's
// size. Every choice lives in ReportsState and EventsState; the page keeps only
// the table's sort state.
Item {
    id: page
    objectName: "reportsPage"
    property real windowWidth: 0
    property real windowHeight: 0
    // The table's last sort: column (-1 before the first) and direction.
    property int sortColumn: -1
    property bool sortAscending: true
    readonly property int selectedCount: EventsState.selected_worker_count
    readonly property var columnTitles: [UiTexts.col_report_name, UiTexts.col_report_start,
        UiTexts.col_report_end, UiTexts.col_report_duration, UiTexts.col_report_type,
        UiTexts.col_report_notes]
    readonly property var fixedWidths: [ReportsState.name_column_width, 200, 200, 120, 165]
    readonly property real notesWidth: Math.max(170, table.width - fixedWidths.reduce((a, b) => a + b, 0))
    readonly property var columnWidths: fixedWidths.concat([notesWidth])
    readonly property real eventSchemeWidth: Math.max(110, Math.max(schemeSimple.implicitWidth,
                                                                    schemeTyped.implicitWidth) + 48)
    readonly property real reportTypeWidth: 1.5 * Math.max(110, Math.max(typeSummary.implicitWidth,
                                                                         typeDetailed.implicitWidth) + 40)

    // The employees box: the same routine as the events page's box.
    readonly property string workersText: TextRoutines.workers_box_text(
        EventsState.selected_worker_count, EventsState.selected_workers_summary,
        UiTexts.lbl_selected_workers_prefix, UiTexts.lbl_workers_count_suffix)

    // The name column grows with the window (not the page) beyond 1280 px.
    onWindowWidthChanged: ReportsState.page_width_changed(windowWidth)
    Component.onCompleted: ReportsState.page_width_changed(windowWidth)

    // First click on a column sorts it ascending, the next descending, and so on;
    // another column starts ascending.
    function toggleSort(column) {
        if (sortColumn === column && sortAscending) {
            sortAscending = false;
        } else {
            sortColumn = column;
            sortAscending = true;
        }
        ReportsState.sort_report_rows(column, sortAscending);
    }

    function dateText(date) {
        return Calendar.format_date(date.day, date.month, date.year, SettingsState.date_format);
    }

    function openDialog(name) {
        AppRoot.open_dialog(name);
    }

    function chooseScheme(index) {
        ReportsState.event_scheme_model = index === 1 ? 716 : 715;
        ReportsState.generate_report_table();
    }

    function preset(kind) {
        if (kind === 0)
            ReportsState.select_whole_period();
        else if (kind === 1)
            ReportsState.select_previous_month();
        else
            ReportsState.select_current_month();
        ReportsState.check_device_types();
        EventsState.request_event_table();
    }

    // Texts that size the two combo boxes; never shown.
    Item {
        width: 0
        height: 0
        clip: true
        visible: false
        Text { id: schemeSimple; text: UiTexts.event_scheme_simple; font.pixelSize: 14 }
        Text { id: schemeTyped; text: UiTexts.event_scheme_typed; font.pixelSize: 14 }
        Text { id: typeSummary; text: UiTexts.lbl_report_type_summary }
        Text { id: typeDetailed; text: UiTexts.lbl_report_type_detailed }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        // The report table: six column headers over the rows.
        FocusScope {
            id: table
            objectName: "reportTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            activeFocusOnTab: true
            Accessible.role: Accessible.Table
            Accessible.name: UiTexts.nav_reports
            Accessible.ignored: !page.visible

            readonly property int rowCount: list.count
            readonly property int pageRows: Math.max(1, Math.floor(list.height / 34))

            function selectRow(index) {
                if (rowCount === 0)
                    return;
                var row = Math.max(0, Math.min(rowCount - 1, index));
                ReportsState.selected_report_row = row;
                list.positionViewAtIndex(row, ListView.Contain);
            }

            Keys.onPressed: (event) => {
                if (rowCount === 0)
                    return;
                var current = ReportsState.selected_report_row;
                var target;
                switch (event.key) {
                case Qt.Key_Up: target = current - 1; break;
                case Qt.Key_Down: target = current + 1; break;
                case Qt.Key_Home: target = 0; break;
                case Qt.Key_End: target = rowCount - 1; break;
                case Qt.Key_PageUp: target = current - pageRows; break;
                case Qt.Key_PageDown: target = current + pageRows; break;
                default: return;
                }
                event.accepted = true;
                selectRow(target);
            }

            // Wider than the page, the columns scroll sideways under their headers.
            Flickable {
                id: sideways
                objectName: "reportTableScroller"
                anchors.fill: parent
                contentWidth: rowsArea.width
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.horizontal: AppScrollBar {
                    objectName: "reportTableHorizontalBar"
                    policy: sideways.contentWidth > sideways.width ? ScrollBar.AlwaysOn
                                                                   : ScrollBar.AlwaysOff
                }
                Item {
                    id: rowsArea
                    width: page.columnWidths.reduce((a, b) => a + b, 0)
                    height: sideways.height - (sideways.contentWidth > sideways.width ? 14 : 0)
                    Row {
                        id: header
                        objectName: "reportTableHeader"
                        width: rowsArea.width
                        height: 34
                        Repeater {
                            model: 6
                            TableHeaderCellWidget {
                                required property int index
                                objectName: "reportHeader" + index
                                width: page.columnWidths[index]
                                text: page.columnTitles[index]
                                onClicked: page.toggleSort(index)
                            }
                        }
                    }

                    ListView {
                        id: list
                        objectName: "reportRows"
                        y: 34
                        width: rowsArea.width
                        height: Math.max(rowsArea.height - 34, 50)
                        clip: true
                        model: ReportsState.report_rows
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: AppScrollBar { policy: ScrollBar.AsNeeded }
                        delegate: TableRowWidget {
                            id: rowItem
                            required property int index
                            required property string worker_name
                            required property string start_time
                            required property string end_time
                            required property string duration
                            required property string kind
                            required property string notes
                            readonly property bool selected: index === ReportsState.selected_report_row
                            readonly property var texts: [worker_name, start_time, end_time, duration, kind, notes]
                            objectName: "reportRow" + index
                            width: list.width
                            height: 34
                            radius: 4
                            rowIndex: index
                            current: selected
                            hovered: rowArea.containsMouse
                            Row {
                                Repeater {
                                    model: 6
                                    TableCellWidget {
                                        required property int index
                                        width: page.columnWidths[index]
                                        height: 34
                                        text: rowItem.texts[index]
                                        selected: rowItem.selected
                                    }
                                }
                            }
                            MouseArea {
                                id: rowArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: {
                                    table.forceActiveFocus();
                                    table.selectRow(rowItem.index);
                                }
                            }
                        }
                    }
                }
            }

            // The focus ring of the table.
            Rectangle {
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0)
                border.width: 2
                border.color: ThemeColors.accent
                visible: table.activeFocus
            }
        }

        // Report buttons and report type.
        Card {
            objectName: "reportTypeCard"
            RowLayout {
                spacing: 10
                AppButton {
                    objectName: "generateReportButton"
                    visible: page.selectedCount < 2
                    text: UiTexts.btn_generate_report
                    enabled: page.selectedCount === 1
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: ReportsState.request_report_file(ReportsState.selected_worker_name, "")
                }
                AppButton {
                    objectName: "combinedInactiveButton"
                    visible: page.selectedCount < 2
                    text: UiTexts.btn_gen_combined
                    enabled: false
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                }
                AppButton {
                    objectName: "separateReportsButton"
                    visible: page.selectedCount >= 2
                    text: UiTexts.btn_gen_separate
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: ReportsState.generate_combined_reports("", page.currentFlags(), false)
                }
                AppButton {
                    objectName: "combinedReportButton"
                    visible: page.selectedCount >= 2
                    text: UiTexts.btn_gen_combined
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: ReportsState.generate_combined_reports("", page.currentFlags(), true)
                }
                Item { Layout.preferredWidth: 30 }
                CardLabel { text: UiTexts.lbl_report_type }
                AppComboBox {
                    objectName: "reportTypeCombo"
                    model: [UiTexts.lbl_report_type_summary, UiTexts.lbl_report_type_detailed]
                    currentIndex: ReportsState.report_type === 1 ? 1 : 0
                    Accessible.name: UiTexts.lbl_report_type
                    Layout.preferredWidth: page.reportTypeWidth
                    Layout.minimumHeight: 32
                    onChosen: (index) => ReportsState.report_type = index === 1 ? 1 : 0
                }
            }
        }

        // Employees and event scheme.
        Card {
            objectName: "workersCard"
            RowLayout {
                spacing: 10
                CardLabel { text: UiTexts.lbl_report_workers_label }
                AppButton {
                    id: workersBox
                    objectName: "workersBox"
                    text: page.workersText
                    Accessible.name: UiTexts.lbl_report_workers_label + " " + text
                    Layout.preferredWidth: 300
                    Layout.minimumWidth: 300
                    Layout.maximumWidth: 300
                    Layout.preferredHeight: 30
                    Layout.alignment: Qt.AlignVCenter
                    padding: 0
                    onClicked: page.openDialog("WorkerSelectDialog")
                    contentItem: Text {
                        objectName: "workersBoxText"
                        text: workersBox.text
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: ThemeColors.body_text
                        elide: Text.ElideMiddle
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: 4
                        border.width: workersBox.visualFocus ? 2 : 1
                        border.color: workersBox.visualFocus ? ThemeColors.accent
                                      : page.selectedCount === 0 ? ThemeColors.destructive_border
                                                                 : ThemeColors.button_border
                        readonly property color face: page.selectedCount === 0 ? ThemeColors.attention_fill
                                                                               : ThemeColors.control_fill
                        color: workersBox.pressed ? Qt.darker(face, 1.2)
                                                  : workersBox.hovered ? Qt.darker(face, 1.08) : face
                        Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.Linear } }
                    }
                }
                CardLabel { text: UiTexts.lbl_event_scheme }
                AppComboBox {
                    objectName: "eventSchemeCombo"
                    model: [UiTexts.event_scheme_simple, UiTexts.event_scheme_typed]
                    currentIndex: ReportsState.event_scheme_model === 716 ? 1 : 0
                    Accessible.name: UiTexts.lbl_event_scheme
                    Layout.preferredWidth: page.eventSchemeWidth
                    Layout.minimumHeight: 32
                    onChosen: (index) => page.chooseScheme(index)
                }
            }
        }

        // The period.
        Card {
            objectName: "periodCard"
            RowLayout {
                spacing: 10
                CardLabel { text: UiTexts.lbl_events_from }
                AppButton {
                    objectName: "rangeStartButton"
                    text: page.dateText(ReportsState.range_start)
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: page.openDialog("RangeStartDialog")
                }
                CardLabel { text: UiTexts.lbl_to }
                AppButton {
                    objectName: "rangeEndButton"
                    text: page.dateText(ReportsState.range_end)
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: page.openDialog("RangeEndDialog")
                }
                Item { Layout.preferredWidth: 10 }
                CardLabel { text: UiTexts.lbl_choose_range }
                AppButton {
                    objectName: "wholePeriodButton"
                    text: UiTexts.lbl_all
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: page.preset(0)
                }
                AppButton {
                    objectName: "previousMonthButton"
                    text: UiTexts.lbl_prev_month
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: page.preset(1)
                }
                AppButton {
                    objectName: "currentMonthButton"
                    text: UiTexts.lbl_current_month
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: page.preset(2)
                }
            }
        }
    }

    // The selection flags as a list (the model's rows).
    function currentFlags() {
        var flags = [];
        var model = EventsState.worker_selected;
        for (var i = 0; i < model.count; ++i)
            flags.push(Number(model.get(i)));
        return flags;
    }

    // A card of controls: radius 8, one row 7 px inside.
    component Card: Rectangle {
        default property alias row: holder.data
        Layout.fillWidth: true
        Layout.preferredHeight: holder.childrenRect.height + 14
        radius: 8
        color: ThemeColors.rule
        clip: true
        Item {
            id: holder
            x: 7
            y: 7
            width: parent.width - 14
            height: childrenRect.height
        }
    }

    component CardLabel: Text {
        textFormat: Text.PlainText
        color: ThemeColors.body_text
        verticalAlignment: Text.AlignVCenter
        Layout.fillHeight: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
