import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// The moment of an event in the event dialogs: a date row with day, month and
// year choosers and an hour row with the hour and minute fields ("GG", "MM").
// A 100 px label column, a 10 px gap, then the field column C = W - 138 (W the
// dialog width): three choosers of (C - 8) / 3, the month chooser wider where the
// longest month name of the language needs it (day and year then share the rest), two fields of (C - 12) / 2 with
// a 12 px ":" between them; choosers and fields are 30 px high.
// The dialog keeps the day (1-31), the month index (0-11), the year index (year
// - 2020) and the two texts; a pick writes them here. check() marks what cannot
// be an event's moment (an empty or non-numeric hour or minute, an hour above 23,
// a minute above 59, a day the month does not have) with a red frame, and refusal()
// names the first of them from the top, why in words and its row (`dateRow`, `hourRow`,
// `minuteRow`: its `reason`, its control's description, and the `control` that takes
// the keyboard), for the dialog's OutcomeLine.tell;
// dateTimeText() gives the moment as stored ("2025-03-07T08:05:00Z").
ColumnLayout {
    id: rows
    property real dialogWidth: 420
    readonly property real fieldColumnWidth: dialogWidth - 28 - 100 - 10
    // The month chooser takes a third of the column or what its widest name needs,
    // whichever is more; the day and year choosers share the rest.
    readonly property real monthWidth: Math.max((fieldColumnWidth - 8) / 3, monthChooser.implicitWidth)
    readonly property real dayYearWidth: (fieldColumnWidth - 8 - monthWidth) / 2
    property int day: 1
    property int monthIndex: 0
    property int yearIndex: 0
    property alias hourText: hourField.text
    property alias minuteText: minuteField.text
    property alias hourField: hourField
    property alias minuteField: minuteField
    readonly property var day_list: Calendar.entry_days
    readonly property var entry_year_list: Calendar.entry_years
    property bool dateMarked: false
    property bool hourMarked: false
    property bool minuteMarked: false
    // A value a refusal names: why, and the control that takes the keyboard.
    component RefusedValue: QtObject {
        property string reason: ""
        property Item control: null
    }
    readonly property RefusedValue dateRow: RefusedValue { control: dayChooser }
    readonly property RefusedValue hourRow: RefusedValue { control: hourField }
    readonly property RefusedValue minuteRow: RefusedValue { control: minuteField }

    // Whole numbers of one or two digits within 0..limit.
    function twoDigitsWithin(text, limit) {
        return /^[0-9]{1,2}$/.test(text) && Number(text) <= limit;
    }
    // Sets the three marks (and empties the reasons a refusal gave); true when the entry
    // names a real moment.
    function check() {
        dateRow.reason = "";
        hourRow.reason = "";
        minuteRow.reason = "";
        hourMarked = !twoDigitsWithin(hourField.text, 23);
        minuteMarked = !twoDigitsWithin(minuteField.text, 59);
        dateMarked = day < 1 || day > Calendar.days_in_month(monthIndex + 1, yearIndex + 2020);
        return !hourMarked && !minuteMarked && !dateMarked;
    }
    function clearMarks() {
        dateMarked = false;
        hourMarked = false;
        minuteMarked = false;
        dateRow.reason = "";
        hourRow.reason = "";
        minuteRow.reason = "";
    }
    // After check(): the first value marked, from the top, as {text, row}; null for none.
    function refusal() {
        if (dateMarked) {
            var month = UiTexts.month_names[monthIndex] !== undefined
                        ? String(UiTexts.month_names[monthIndex]).toLowerCase() : "";
            var why = UiTexts.lbl_refusal_day.replace("{day}", day).replace("{month}", month)
                      .replace("{year}", yearIndex + 2020);
            return {text: why, row: dateRow};
        }
        if (hourMarked)
            return {text: UiTexts.lbl_refusal_hour, row: hourRow};
        if (minuteMarked)
            return {text: UiTexts.lbl_refusal_minute, row: minuteRow};
        return null;
    }
    function twoDigits(value) {
        return (value < 10 ? "0" : "") + value;
    }
    // The date as stored ("2025-03-07") and the time as typed ("08:05"; empty where neither
    // field holds a digit): what the dialog tells assistive technology it will store.
    readonly property string dateText: (yearIndex + 2020) + "-" + twoDigits(monthIndex + 1) + "-"
                                       + twoDigits(day)
    readonly property string timeText: hourField.text === "" && minuteField.text === ""
                                       ? "" : hourField.text + ":" + minuteField.text
    function dateTimeText() {
        return (yearIndex + 2020) + "-" + twoDigits(monthIndex + 1) + "-" + twoDigits(day) + "T"
               + twoDigits(Number(hourField.text)) + ":" + twoDigits(Number(minuteField.text)) + ":00Z";
    }

    objectName: "timeEntryRows"
    spacing: 10

    RowLayout {
        spacing: 10
        Text {
            objectName: "dateLabel"
            text: UiTexts.lbl_date
            textFormat: Text.PlainText
            color: ThemeColors.body_text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Layout.preferredWidth: 100
            Layout.preferredHeight: 30
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            spacing: 4
            Layout.preferredWidth: rows.fieldColumnWidth
            AppComboBox {
                id: dayChooser
                objectName: "entryDayChooser"
                model: rows.day_list
                // The frame of a day the month does not have, around all three choosers.
                Rectangle {
                    objectName: "dateMark"
                    x: -2
                    y: -2
                    z: 1
                    width: rows.fieldColumnWidth + 4
                    height: parent.height + 4
                    radius: 4
                    visible: rows.dateMarked
                    color: Qt.rgba(0, 0, 0, 0)
                    border.width: 1
                    border.color: ThemeColors.failure_text
                }
                currentIndex: rows.day - 1
                onChosen: (index, text) => rows.day = Calendar.number_of(text)
                Accessible.name: UiTexts.lbl_date_day
                Accessible.description: rows.dateRow.reason !== "" ? rows.dateRow.reason : UiTexts.lbl_date
                Layout.preferredWidth: rows.dayYearWidth
                Layout.preferredHeight: 30
            }
            AppComboBox {
                id: monthChooser
                objectName: "entryMonthChooser"
                model: UiTexts.month_names
                // As wide as the widest month name of the language needs, in the box's font.
                implicitContentWidthPolicy: ComboBox.WidestText
                currentIndex: rows.monthIndex
                onChosen: (index) => rows.monthIndex = index
                Accessible.name: UiTexts.lbl_date_month
                Accessible.description: UiTexts.lbl_date
                Layout.preferredWidth: rows.monthWidth
                Layout.preferredHeight: 30
            }
            AppComboBox {
                objectName: "entryYearChooser"
                model: rows.entry_year_list
                currentIndex: rows.yearIndex
                onChosen: (index, text) => rows.yearIndex = Calendar.number_of(text) - 2020
                Accessible.name: UiTexts.lbl_date_year
                Accessible.description: UiTexts.lbl_date
                Layout.preferredWidth: rows.dayYearWidth
                Layout.preferredHeight: 30
            }
        }
    }

    RowLayout {
        spacing: 10
        Text {
            objectName: "hourLabel"
            text: UiTexts.lbl_hour
            textFormat: Text.PlainText
            color: ThemeColors.body_text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Layout.preferredWidth: 100
            Layout.preferredHeight: 30
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        // Hour, a 12 px ":" and minute fill the field column.
        RowLayout {
            spacing: 0
            Layout.preferredWidth: rows.fieldColumnWidth
            AppTextField {
                id: hourField
                objectName: "hourField"
                placeholderText: UiTexts.hint_hour
                maximumLength: 2
                inputMethodHints: Qt.ImhDigitsOnly
                // Digits only: a typed letter does nothing.
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,2}/ }
                // Named by what it holds; "GG" is only the hint drawn in it.
                Accessible.name: UiTexts.lbl_hour
                Accessible.description: rows.hourRow.reason
                Layout.preferredWidth: (rows.fieldColumnWidth - 12) / 2
                Layout.preferredHeight: 30
                Rectangle {
                    objectName: "hourMark"
                    anchors.fill: parent
                    radius: 4
                    visible: rows.hourMarked
                    color: Qt.rgba(0, 0, 0, 0)
                    border.width: 1
                    border.color: ThemeColors.failure_text
                }
            }
            Text {
                objectName: "timeColon"
                text: ":"
                textFormat: Text.PlainText
                font.pixelSize: 21
                color: ThemeColors.body_text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Layout.preferredWidth: 12
                Layout.alignment: Qt.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppTextField {
                id: minuteField
                objectName: "minuteField"
                placeholderText: UiTexts.hint_minute
                maximumLength: 2
                inputMethodHints: Qt.ImhDigitsOnly
                // Digits only: a typed letter does nothing.
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,2}/ }
                Accessible.name: UiTexts.lbl_minute
                Accessible.description: rows.minuteRow.reason
                Layout.preferredWidth: (rows.fieldColumnWidth - 12) / 2
                Layout.preferredHeight: 30
                Rectangle {
                    objectName: "minuteMark"
                    anchors.fill: parent
                    radius: 4
                    visible: rows.minuteMarked
                    color: Qt.rgba(0, 0, 0, 0)
                    border.width: 1
                    border.color: ThemeColors.failure_text
                }
            }
        }
    }
}
