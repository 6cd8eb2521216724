#include "platform/clock.h"

#include <ctime>

namespace zud {

CivilDate civil_date_of(std::chrono::system_clock::time_point at) {
    auto days = std::chrono::floor<std::chrono::days>(at);
    std::chrono::year_month_day ymd{days};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

CivilDate Clock::local_today() const {
    auto at = now();
    auto offset = local_offset(at);
    return civil_date_of(offset ? at + *offset : at);
}

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

std::optional<std::chrono::seconds> SystemClock::local_offset(
    std::chrono::system_clock::time_point at) const {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return std::nullopt;
    }
    return std::chrono::seconds(local.tm_gmtoff);
}

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    switch (month) {
        case 2:
            return is_leap_year(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

LocalStamp local_stamp(const Clock& clock, std::chrono::system_clock::time_point at) {
    auto offset = clock.local_offset(at);
    auto local = offset ? at + *offset : at;
    auto secs = std::chrono::floor<std::chrono::seconds>(local);
    std::time_t t = std::chrono::system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    LocalStamp s;
    s.year = tm.tm_year + 1900;
    s.month = tm.tm_mon + 1;
    s.day = tm.tm_mday;
    s.hour = tm.tm_hour;
    s.minute = tm.tm_min;
    s.second = tm.tm_sec;
    s.nanosecond = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(local - secs).count());
    return s;
}

}  // namespace zud
