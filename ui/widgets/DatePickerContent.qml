import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// The month view of the date pickers: a year and a month chooser, the weekday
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
    // The width the content is laid out in (the dialog's width less 28).
    property real contentWidth: 392
    readonly property real cellWidth: contentWidth / 7
    readonly property real cellHeight: 32

    signal accepted(int day, int month, int year)
    signal cancelRequested()

    objectName: "datePickerContent"
    spacing: 4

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

    function dayAt(cellIndex) {
        var day = cellIndex - first_weekday + 1;
        return day >= 1 && day <= days_in_month ? day : 0;
    }

    RowLayout {
        spacing: 10
        Layout.preferredWidth: content.contentWidth
        Layout.maximumWidth: content.contentWidth
        Layout.bottomMargin: 6
        AppComboBox {
            objectName: "yearChooser"
            model: content.year_list
            currentIndex: content.shown_year - 2000
            onChosen: (index) => content.chooseYear(index)
            Accessible.name: UiTexts.lbl_select_date
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumHeight: 32
        }
        AppComboBox {
            objectName: "monthChooser"
            model: UiTexts.month_names
            currentIndex: content.shown_month - 1
            onChosen: (index) => content.chooseMonth(index)
            Accessible.name: UiTexts.lbl_select_date
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumHeight: 32
        }
    }

    Row {
        objectName: "weekdayHeader"
        Repeater {
            model: UiTexts.day_short_names
            Text {
                required property string modelData
                width: content.cellWidth
                height: 20
                text: modelData
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: ThemeColors.muted_text
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData
            }
        }
    }

    Column {
        objectName: "dayGrid"
        Repeater {
            model: 6
            Row {
                id: week
                required property int index
                Repeater {
                    model: 7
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
                        width: content.cellWidth
                        height: content.cellHeight
                        border.width: 1
                        border.color: ThemeColors.control_border
                        color: is_selected ? ThemeColors.accent
                                           : (area.containsMouse && day > 0)
                                             ? Qt.darker(ThemeColors.control_background, 1.06)
                                             : ThemeColors.control_background
                        Accessible.role: Accessible.Button
                        Accessible.name: day > 0 ? String(day) : ""
                        Accessible.ignored: day < 1 || !visible
                        Accessible.onPressAction: content.pickDay(cell.day)
                        Text {
                            anchors.centerIn: parent
                            width: parent.width - 6
                            text: cell.day < 1 ? "" : String(cell.day)
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 13
                            color: cell.is_selected ? ThemeColors.accent_foreground
                                                    : ThemeColors.body_text
                        }
                        MouseArea {
                            id: area
                            anchors.fill: parent
                            enabled: cell.day > 0
                            hoverEnabled: true
                            onClicked: content.pickDay(cell.day)
                        }
                    }
                }
            }
        }
    }
}
