// The program's local time: the one rule by which the terminals' clocks are set and
// their readings are read back, whatever the PC's zone (TZ and /etc/localtime are
// never read for it). Central European time: UTC+1, and UTC+2 from the last Sunday of
// March 01:00 UTC to the last Sunday of October 01:00 UTC.
// A reading is a date and time of a terminal's clock without a zone, held as the
// sys_seconds of the same digits (the form in which the event times are stored).
#pragma once

#include <chrono>

namespace zud::local_time {

// The last Sunday of `month` (1-12) in `year`.
std::chrono::year_month_day last_sunday_of_month(int year, unsigned month);

// The offset from UTC at the instant `utc`: +1 h, or +2 h in summer time.
std::chrono::hours utc_offset(std::chrono::sys_seconds utc);

// The reading of the instant `utc`.
inline std::chrono::sys_seconds reading_of(std::chrono::sys_seconds utc) {
    return utc + utc_offset(utc);
}

// The instant of a reading. A reading in the hour that the change to summer time skips
// (02:00-02:59 on the last Sunday of March) counts as after the change, read on the
// winter offset (02:30 as 03:30 summer time); one in the hour that the change back
// repeats (02:00-02:59 on the last Sunday of October) counts as its first pass
// (summer time).
std::chrono::sys_seconds instant_of(std::chrono::sys_seconds reading);

}  // namespace zud::local_time
