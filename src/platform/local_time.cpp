#include "platform/local_time.h"

namespace zud::local_time {

using namespace std::chrono;

namespace {

// 01:00 UTC of the last Sunday of `month`: the instant of a change.
sys_seconds change_of(int year, unsigned month) {
    return sys_days(last_sunday_of_month(year, month)) + hours(1);
}

}  // namespace

year_month_day last_sunday_of_month(int year, unsigned month) {
    const sys_days last =
        sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::last);
    return year_month_day(last - (weekday(last) - Sunday));
}

hours utc_offset(sys_seconds utc) {
    const year_month_day date(floor<days>(utc));
    const unsigned month = static_cast<unsigned>(date.month());
    if (month < 3 || month > 10) {
        return hours(1);
    }
    if (month > 3 && month < 10) {
        return hours(2);
    }
    const int year = static_cast<int>(date.year());
    return change_of(year, 3) <= utc && utc < change_of(year, 10) ? hours(2) : hours(1);
}

sys_seconds instant_of(sys_seconds reading) {
    // The readings of the changes: 03:00 both times (01:00 UTC on the later offset).
    // Below each the earlier offset holds, so a skipped reading keeps winter time and a
    // repeated one summer time.
    const year_month_day date(floor<days>(reading));
    const unsigned month = static_cast<unsigned>(date.month());
    hours offset(1);
    if (month > 3 && month < 10) {
        offset = hours(2);
    } else if (month == 3 || month == 10) {
        const int year = static_cast<int>(date.year());
        const sys_seconds summer_from = change_of(year, 3) + hours(2);
        const sys_seconds summer_to = change_of(year, 10) + hours(2);
        offset = summer_from <= reading && reading < summer_to ? hours(2) : hours(1);
    }
    return reading - offset;
}

}  // namespace zud::local_time
