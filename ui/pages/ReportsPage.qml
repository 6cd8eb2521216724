pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// The reports page: the report table over three cards: the report buttons and
// the report type; the employees and the event scheme; the period with its two
// date buttons and three presets. The window gives it its size and the window's
// size. Every choice lives in ReportsState and EventsState; the table keeps
// its sort state.
Item {
    id: page
    objectName: "reportsPage"
    property real windowWidth: 0
    property real windowHeight: 0
    readonly property int selectedCount: EventsState.selected_worker_count
    // No report is made and no employee picked until the database's lists are shown.
    readonly property bool listsReady: SettingsState.lists_ready
    readonly property real eventSchemeWidth: Math.max(110, Math.max(schemeSimple.implicitWidth,
                                                                    schemeTyped.implicitWidth) + 48)
    readonly property real reportTypeWidth: 1.5 * Math.max(110, Math.max(typeSummary.implicitWidth,
                                                                         typeDetailed.implicitWidth) + 40)

    // The employees box: the same routine as the events page's box.
    readonly property string workersText: TextRoutines.workers_box_text(
        EventsState.selected_worker_count, EventsState.selected_workers_summary,
        UiTexts.lbl_selected_workers_prefix, UiTexts.lbl_workers_count_suffix)
    // Its name, alike on both pages: the caption and the text without the arrow.
    readonly property string workersName: TextRoutines.workers_box_name(
        EventsState.selected_worker_count, EventsState.selected_workers_summary,
        UiTexts.lbl_selected_workers_prefix, UiTexts.lbl_workers_count_suffix,
        UiTexts.lbl_report_workers_label)

    // The name column follows the width the table has.
    Component.onCompleted: ReportsState.page_width_changed(table.width)

    function dateText(date) {
        return Calendar.format_date(date.day, date.month, date.year, SettingsState.date_format);
    }

    function openDialog(name) {
        AppRoot.open_page_dialog(AppRoot.Reports, name);
    }
    function openWorkerSelection() {
        if (page.listsReady)
            page.openDialog("WorkerSelectDialog");
    }

    function chooseScheme(index) {
        ReportsState.choose_event_scheme(index);
    }

    function preset(kind) {
        ReportsState.apply_preset(kind);
        periodTold.restart();
    }
    // A preset button chose the period: it is said as the period's buttons now show
    // it, once their texts follow.
    Timer {
        id: periodTold
        interval: 0
        onTriggered: AppRoot.say(UiTexts.lbl_events_from + " " + rangeStart.text + " "
                                 + UiTexts.lbl_to + " " + rangeEnd.text)
    }

    // Texts that size the two combo boxes; never shown.
    Item {
        width: 0
        height: 0
        clip: true
        visible: false
        Text { id: schemeSimple; text: UiTexts.event_scheme_simple; font.pixelSize: 14; textFormat: Text.PlainText }
        Text { id: schemeTyped; text: UiTexts.event_scheme_typed; font.pixelSize: 14; textFormat: Text.PlainText }
        Text { id: typeSummary; text: UiTexts.lbl_report_type_summary; textFormat: Text.PlainText }
        Text { id: typeDetailed; text: UiTexts.lbl_report_type_detailed; textFormat: Text.PlainText }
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
        anchors.bottomMargin: 10
        spacing: 10

        // The report table: six column headers over the rows; the notes column
        // takes the rest of the width (at least 170 px). On a narrow screen (a
        // 1280 px window) the columns give way down to their least widths, so
        // that every one of them is seen.
        DataTable {
            id: table
            objectName: "reportTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            listName: "reportRows"
            rowName: "reportRow"
            accessibleName: UiTexts.nav_reports
            model: ReportsState.report_rows
            currentRow: ReportsState.selected_report_row
            columns: [
                {title: UiTexts.col_report_name, width: ReportsState.name_column_width, least: 160,
                 role: "worker_name", header: "reportHeader0"},
                {title: UiTexts.col_report_start, width: 200, least: 180, role: "start_time",
                 header: "reportHeader1"},
                {title: UiTexts.col_report_end, width: 200, least: 180, role: "end_time", header: "reportHeader2"},
                {title: UiTexts.col_report_duration, width: 120, role: "duration", header: "reportHeader3"},
                {title: UiTexts.col_report_type, width: 165, least: 110, role: "kind", header: "reportHeader4"},
                {title: UiTexts.col_report_notes, minWidth: 170, least: 130, role: "notes", header: "reportHeader5"}
            ]
            onWidthChanged: ReportsState.page_width_changed(width)
            onRowRequested: (row) => ReportsState.selected_report_row = row
            onSortRequested: (column, ascending) => ReportsState.sort_report_rows(column, ascending)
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
                    enabled: page.selectedCount === 1 && page.listsReady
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
                    enabled: page.listsReady
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: ReportsState.generate_combined_reports("", page.currentFlags(), false)
                }
                AppButton {
                    objectName: "combinedReportButton"
                    visible: page.selectedCount >= 2
                    text: UiTexts.btn_gen_combined
                    enabled: page.listsReady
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
                    enabled: page.listsReady
                    Accessible.name: page.workersName
                    Layout.preferredWidth: 300
                    Layout.minimumWidth: 300
                    Layout.maximumWidth: 300
                    Layout.preferredHeight: 30
                    Layout.alignment: Qt.AlignVCenter
                    padding: 0
                    onClicked: page.openWorkerSelection()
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
                    currentIndex: ReportsState.event_scheme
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
                    id: rangeStart
                    objectName: "rangeStartButton"
                    text: page.dateText(ReportsState.range_start)
                    // Named by the end of the period it sets, then its date.
                    Accessible.name: UiTexts.lbl_events_from + " " + text
                    Layout.minimumWidth: 32
                    Layout.minimumHeight: 32
                    onClicked: page.openDialog("RangeStartDialog")
                }
                CardLabel { text: UiTexts.lbl_to }
                AppButton {
                    id: rangeEnd
                    objectName: "rangeEndButton"
                    text: page.dateText(ReportsState.range_end)
                    Accessible.name: UiTexts.lbl_to + " " + text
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
        // new Array() rather than []: Qt 6.4's QML tools take a [] literal for a list without push().
        var flags = new Array();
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
