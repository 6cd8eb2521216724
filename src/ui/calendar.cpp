/*
 * Computes the month grid of the date pickers, formats dates and builds the chooser lists. The
 * grid rests on first_weekday, from which day_of_cell derives each cell's day. Nothing here
 * changes after the lists are built on first use.
 */
#include "ui/calendar.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <algorithm>

#include "platform/clock.h"
#include "ui/shared_globals.h"

namespace zud::ui::calendar {

namespace {

// Remainder in 0 .. divisor - 1 whatever the sign of `value`.
int floor_mod(int value, int divisor) {
    // The % operator keeps the sign of the dividend: -1 % 7 is -1, which becomes 6 here.
    const int r = value % divisor;
    return r < 0 ? r + divisor : r;
}

// Taking the remainder off first makes the division exact, so it rounds down: -1 by 4 gives -1,
// not 0.
int floor_div(int value, int divisor) {
    return (value - floor_mod(value, divisor)) / divisor;
}

QString two_digits(int value) {
    return value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

QStringList numbers(int first, int count) {
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.push_back(QString::number(first + i));
    return list;
}

}  // namespace

int first_weekday(int month, int year) {
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2};
    const int t = (month >= 1 && month <= 11) ? kOffsets[month - 1] : 4;
    // January and February count with the year before, so a leap day affects only the months after
    // it. For March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, remainder 5 (Friday),
    // returned as 4.
    const int y = month < 3 ? year - 1 : year;
    // Sunday 0 ... Saturday 6, turned into Monday 0 ... Sunday 6.
    const int w = floor_mod(y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) + t + 1, 7);
    return w == 0 ? 6 : w - 1;
}

// In March 2024 cell 4 gives day 1, while cell 3 gives 0 and is blank.
int day_of_cell(int cell_index, int month, int year) {
    const int day = cell_index - first_weekday(month, year) + 1;
    return (day >= 1 && day <= zud::days_in_month(year, month)) ? day : 0;
}

// Limits only the upper end; a day below 1 passes through unchanged.
int clamp_day(int day, int month, int year) {
    return std::min(day, zud::days_in_month(year, month));
}

QString format_date(const UiDate& date, int format, QChar separator) {
    const QString day = two_digits(date.day);
    const QString month = two_digits(date.month);
    const QString year = QString::number(date.year);
    if (format == 1)
        return year + separator + month + separator + day;
    if (format == 2)
        return month + separator + day + separator + year;
    return day + separator + month + separator + year;
}

QString title_date(const UiDate& date, int format) {
    return format_date(date, format, QChar('.'));
}

const QStringList& picker_years() {
    static const QStringList list = numbers(kPickerFirstYear, 100);
    return list;
}

const QStringList& entry_days() {
    static const QStringList list = numbers(1, 31);
    return list;
}

const QStringList& entry_years() {
    static const QStringList list = numbers(kEntryFirstYear, kEntryLastYear - kEntryFirstYear + 1);
    return list;
}

// Surrounding spaces are ignored. Text that is no number, or overflows an int, gives 0, the same
// as a real "0".
int number_of(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace zud::ui::calendar
