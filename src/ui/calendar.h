// Calendar arithmetic of the date pickers and the date texts of the range
// choosers. Pure functions, and a stateless QML singleton (Calendar) over them.
#pragma once

#include <QtQml/qqml.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/clock.h"
#include "ui/runtime/ui_date.h"

namespace zud::ui::calendar {

// Weekday of the first of the month, Monday 0 ... Sunday 6.
int first_weekday(int month, int year);
// The day shown by cell `cell_index` (row * 7 + column) of a six-week grid
// starting on Monday, or 0 for a blank cell.
int day_of_cell(int cell_index, int month, int year);
// `day` limited to the days of the month (a day past its end becomes its last).
int clamp_day(int day, int month, int year);

// "05-03-2024" (0 and any other value), "2024-03-05" (1), "03-05-2024" (2). Day
// and month below 10 get one leading zero (0 -> "00", -3 -> "0-3"); no validation.
QString format_date(const UiDate& date, int format, QChar separator = QChar('-'));
// The date picker's title line: the same order with "." ("05.03.2024").
QString title_date(const UiDate& date, int format);

// The chooser lists: "2000".."2099" (date picker), "1".."31" and "2020".."2099"
// (time entry of the event dialogs: 2020 stays the first entry, and the list
// reaches well past the current year). Built once.
const QStringList& picker_years();
const QStringList& entry_days();
const QStringList& entry_years();
constexpr int kPickerFirstYear = 2000;
constexpr int kEntryFirstYear = 2020;
constexpr int kEntryLastYear = 2099;

// A chosen entry's text as a number, 0 when it is not one.
int number_of(const QString& text);

// The QML face of the functions above (import Zud; Calendar.days_in_month(...)).
class CalendarApi : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Calendar)
    QML_SINGLETON
    Q_PROPERTY(QStringList picker_years READ picker_years CONSTANT)
    Q_PROPERTY(QStringList entry_days READ entry_days CONSTANT)
    Q_PROPERTY(QStringList entry_years READ entry_years CONSTANT)

public:
    using QObject::QObject;
    QStringList picker_years() const { return calendar::picker_years(); }
    QStringList entry_days() const { return calendar::entry_days(); }
    QStringList entry_years() const { return calendar::entry_years(); }
    Q_INVOKABLE int days_in_month(int month, int year) const {
        return zud::days_in_month(year, month);
    }
    Q_INVOKABLE int first_weekday(int month, int year) const {
        return calendar::first_weekday(month, year);
    }
    Q_INVOKABLE int day_of_cell(int cell_index, int month, int year) const {
        return calendar::day_of_cell(cell_index, month, year);
    }
    Q_INVOKABLE int clamp_day(int day, int month, int year) const {
        return calendar::clamp_day(day, month, year);
    }
    Q_INVOKABLE QString format_date(int day, int month, int year, int format) const {
        return calendar::format_date(UiDate{day, month, year}, format);
    }
    Q_INVOKABLE QString title_date(int day, int month, int year, int format) const {
        return calendar::title_date(UiDate{day, month, year}, format);
    }
    Q_INVOKABLE int number_of(const QString& text) const { return calendar::number_of(text); }
};

}  // namespace zud::ui::calendar
