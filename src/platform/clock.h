// Wall-clock time, injectable so tests never depend on today.
#pragma once

#include <chrono>
#include <optional>

namespace zud {

struct CivilDate {
    int year = 0;
    unsigned month = 0;  // 1-12
    unsigned day = 0;    // 1-31
    auto operator<=>(const CivilDate&) const = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Offset of local time from UTC at `at`; nothing when it cannot be determined.
    virtual std::optional<std::chrono::seconds> local_offset(
        std::chrono::system_clock::time_point at) const = 0;

    // The local calendar date, the UTC date when the offset is unknown.
    CivilDate local_today() const;
};

class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
    std::optional<std::chrono::seconds> local_offset(
        std::chrono::system_clock::time_point at) const override;
};

CivilDate civil_date_of(std::chrono::system_clock::time_point at);

// Calendar fields of the local time (UTC when the offset is unknown), with the
// nanoseconds within the second: the stamps in the names of files the program keeps.
struct LocalStamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    long nanosecond = 0;
};
LocalStamp local_stamp(const Clock& clock, std::chrono::system_clock::time_point at);

// The Gregorian calendar's leap-year rule, also for years before year 1.
bool is_leap_year(int year);
// The number of days of `month` (1-12) in `year`; 31 for any other month number.
int days_in_month(int year, int month);

}  // namespace zud
