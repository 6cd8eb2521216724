pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// The month view of the date pickers: the picked date in large type (in the
// order of the date-format setting), a year and a month chooser, the weekday
// names and six weeks of day cells starting on Monday. It starts from its
// owner's date (an object with day, month and year), lets the user browse and
// pick a day, and hands the picked date back through `accepted`; the owner's
// date is never written here. Whenever the owner's date changes, the view
// returns to it.
ColumnLayout {
    id: content
    // The owner's date value.
    property var date: ({ day: 1, month: 1, year: 2000 })
    property int shown_month: date.month
    property int shown_year: date.year
    property int selected_day: date.day
    property int selected_month: date.month
    property int selected_year: date.year
    readonly property int days_in_month: Calendar.days_in_month(shown_month, shown_year)
    readonly property int first_weekday: Calendar.first_weekday(shown_month, shown_year)
    readonly property var year_list: Calendar.picker_years
    readonly property string title_text: Calendar.title_date(selected_day, selected_month,
                                                             selected_year, SettingsState.date_format)
    // The width the content is laid out in (the dialog's width less 28).
    property real contentWidth: 392
    // Seven columns 2 px apart share the width; rows are 34 px high, 2 px apart.
    readonly property real cellWidth: (contentWidth - 12) / 7
    readonly property real cellHeight: 34

    // A key that turns the month renames every day: the day reached (the focus) is
    // told to a screen reader before the renames (see accessible_focus_first.h).
    readonly property bool accessibleFocusFirst: true

    signal accepted(int day, int month, int year)
    signal cancelRequested()

    objectName: "datePickerContent"
    spacing: 10

    onDateChanged: {
        shown_year = date.year;
        shown_month = date.month;
        selected_day = date.day;
        selected_month = date.month;
        selected_year = date.year;
    }

    function choose() {
        content.accepted(selected_day, selected_month, selected_year);
    }

    function cancel() {
        content.cancelRequested();
    }

    // The selection follows the shown month; a day past its end becomes its last.
    function followShownMonth() {
        selected_month = shown_month;
        selected_year = shown_year;
        selected_day = Math.min(selected_day, days_in_month);
    }

    function chooseYear(index) {
        shown_year = index + 2000;
        followShownMonth();
    }

    function chooseMonth(index) {
        shown_month = index + 1;
        followShownMonth();
    }

    function pickDay(day) {
        if (day < 1)
            return;
        selected_day = day;
        selected_month = shown_month;
        selected_year = shown_year;
    }

    // The marked day moved by `delta` days from its place in the shown month, into the
    // month before or after where it passes that month's ends (within the years the
    // chooser offers). A day the shown month lacks (a 31st from a period stored so
    // with February) is its last day, as a month pick makes it, before the step.
    function moveDay(delta) {
        var day = Math.min(selected_day, days_in_month) + delta;
        var month = shown_month;
        var year = shown_year;
        if (day < 1) {
            month = month === 1 ? 12 : month - 1;
            year = shown_month === 1 ? year - 1 : year;
            day += Calendar.days_in_month(month, year);
        } else if (day > days_in_month) {
            day -= days_in_month;
            month = month === 12 ? 1 : month + 1;
            year = shown_month === 12 ? year + 1 : year;
        }
        if (year < 2000 || year - 2000 >= year_list.length)
            return;
        shown_year = year;
        shown_month = month;
        selected_day = day;
        selected_month = month;
        selected_year = year;
    }

    function dayAt(cellIndex) {
        var day = cellIndex - first_weekday + 1;
        return day >= 1 && day <= days_in_month ? day : 0;
    }

    // The picked date; it follows every click and every year or month pick.
    Text {
        objectName: "dateTitleLine"
        text: content.title_text
        textFormat: Text.PlainText
        font.pixelSize: 17
        font.weight: 700
        color: ThemeColors.body_text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignTop
        Layout.preferredWidth: content.contentWidth
        Layout.maximumWidth: content.contentWidth
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
    Item {
        Layout.preferredHeight: 10
        Layout.minimumHeight: 10
        Layout.maximumHeight: 10
    }

    RowLayout {
        spacing: 10
        Layout.preferredWidth: content.contentWidth
        Layout.maximumWidth: content.contentWidth
        AppComboBox {
            objectName: "yearChooser"
            model: content.year_list
            currentIndex: content.shown_year - 2000
            onChosen: (index) => content.chooseYear(index)
            Accessible.name: UiTexts.lbl_date_year
            Accessible.description: UiTexts.lbl_select_date
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumHeight: 32
        }
        AppComboBox {
            objectName: "monthChooser"
            model: UiTexts.month_names
            currentIndex: content.shown_month - 1
            onChosen: (index) => content.chooseMonth(index)
            Accessible.name: UiTexts.lbl_date_month
            Accessible.description: UiTexts.lbl_select_date
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumHeight: 32
        }
    }

    // The weekday names 4 px above the six weeks.
    ColumnLayout {
        objectName: "calendarBlock"
        spacing: 4
        Layout.preferredWidth: content.contentWidth
        Layout.maximumWidth: content.contentWidth

        Row {
            id: weekdayHeader
            objectName: "weekdayHeader"
            Layout.preferredWidth: content.contentWidth
            Layout.preferredHeight: childrenRect.height
            Repeater {
                id: weekdayNames
                model: UiTexts.day_short_names
                Text {
                    required property string modelData
                    width: weekdayNames.count > 0 ? content.contentWidth / weekdayNames.count : 0
                    text: modelData
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignTop
                    font.pixelSize: 11
                    color: ThemeColors.muted_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData
                    Accessible.ignored: !visible
                }
            }
        }

        // Tab reaches the grid (it has the keyboard when the popup opens): the arrow
        // keys move the marked day, Return or Space choose it; the marked day holds
        // the grid's keyboard (a screen reader says each day reached, by its date)
        // and carries the focus ring.
        FocusScope {
            id: dayGrid
            objectName: "dayGrid"
            focus: true
            activeFocusOnTab: true
            Accessible.role: Accessible.Table
            Accessible.name: content.title_text
            Accessible.description: UiTexts.lbl_select_date
            Accessible.ignored: !visible
            Keys.onPressed: (event) => {
                var steps = { [Qt.Key_Left]: -1, [Qt.Key_Right]: 1, [Qt.Key_Up]: -7, [Qt.Key_Down]: 7 };
                if (steps[event.key] !== undefined) {
                    content.moveDay(steps[event.key]);
                    event.accepted = true;
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                           || event.key === Qt.Key_Space) {
                    event.accepted = true;
                    if (!event.isAutoRepeat)
                        content.choose();
                }
            }
            Layout.preferredWidth: content.contentWidth
            Layout.preferredHeight: 6 * content.cellHeight + 5 * 2
            Column {
                spacing: 2
                Repeater {
                    model: 6
                    Row {
                        id: week
                        required property int index
                        spacing: 2
                        Repeater {
                            model: 7
                            // No border; transparent unless selected or under the pointer.
                            Rectangle {
                                id: cell
                                required property int index
                                readonly property int cell_index: week.index * 7 + index
                                readonly property int day: content.dayAt(cell_index)
                                readonly property bool is_selected: day >= 1
                                                                    && day === content.selected_day
                                                                    && content.shown_month === content.selected_month
                                                                    && content.shown_year === content.selected_year
                                objectName: "dayCell" + cell_index
                                // The marked day holds the grid's keyboard, taken straight
                                // from the day marked before.
                                onIs_selectedChanged: if (is_selected) focus = true
                                Component.onCompleted: if (is_selected) focus = true
                                width: content.cellWidth
                                height: content.cellHeight
                                radius: 4
                                border.width: is_selected && dayGrid.activeFocus ? 2 : 0
                                border.color: ThemeColors.accent
                                // Inside the accent ring a ring of the marked day's text
                                // colour, so that it shows on the marked day's fill in
                                // either scheme.
                                Rectangle {
                                    objectName: "dayFocusRing"
                                    anchors.fill: parent
                                    anchors.margins: 2
                                    radius: 3
                                    color: Qt.rgba(0, 0, 0, 0)
                                    border.width: 2
                                    border.color: ThemeColors.selected_day_text
                                    visible: cell.border.width > 0
                                }
                                color: is_selected ? ThemeColors.selected_day
                                                   : (area.containsMouse && day > 0) ? ThemeColors.rule
                                                                                     : Qt.rgba(0, 0, 0, 0)
                                // A cell of the grid (table cell on the bus): a screen reader
                                // passes over the renames of the days at once when the month
                                // turns, and says the day reached without waiting for them
                                // (it works through each renamed button first). Pressed, it
                                // is picked, as a click picks it.
                                Accessible.role: Accessible.Cell
                                // The whole date, as the title writes it.
                                Accessible.name: day > 0 ? Calendar.title_date(day, content.shown_month,
                                                                               content.shown_year,
                                                                               SettingsState.date_format)
                                                         : ""
                                Accessible.selectable: true
                                Accessible.selected: is_selected
                                Accessible.ignored: day < 1 || !visible
                                Accessible.onPressAction: {
                                    content.pickDay(cell.day);
                                    dayGrid.forceActiveFocus(Qt.OtherFocusReason);
                                }
                                MouseArea {
                                    id: area
                                    anchors.fill: parent
                                    enabled: cell.day > 0
                                    hoverEnabled: true
                                    onClicked: content.pickDay(cell.day)
                                }
                                // The number ends 6 px before the cell's right edge.
                                Text {
                                    objectName: "dayNumber"
                                    x: 0
                                    y: (cell.height - height) / 2
                                    width: cell.width - 6
                                    text: cell.day < 1 ? "" : String(cell.day)
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignRight
                                    verticalAlignment: Text.AlignVCenter
                                    font.pixelSize: 13
                                    color: cell.is_selected ? ThemeColors.selected_day_text
                                                            : ThemeColors.body_text
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
