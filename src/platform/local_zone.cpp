#include "platform/local_zone.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/clock.h"

namespace zud {

using namespace std::chrono;

struct LocalZone::Zone {
    std::mutex mutex;
    std::unordered_map<int, std::shared_ptr<const Year>> years;

    std::shared_ptr<const Year> year_of(sys_seconds reading);
};

namespace {

// No zone changes its offset twice within this step.
constexpr seconds kStep = hours(6);

seconds offset_at(const SystemClock& clock, sys_seconds utc, seconds otherwise) {
    return clock.local_offset(utc).value_or(otherwise);
}

}  // namespace

std::shared_ptr<const LocalZone::Year> LocalZone::Zone::year_of(sys_seconds reading) {
    const int number = static_cast<int>(year_month_day{floor<days>(reading)}.year());
    const std::lock_guard lock(mutex);
    auto& found = years[number];
    if (found) {
        return found;
    }
    auto year = std::make_shared<Year>();
    year->from = sys_days{std::chrono::year{number} / January / 1};
    year->to = sys_days{std::chrono::year{number + 1} / January / 1};
    // The changes of the instants around the year's readings (an offset is less than a
    // day), each found to the second: the offset is looked for every few hours, and
    // between two that differ the change is halved down.
    const SystemClock clock;
    const sys_seconds from = year->from - days(2);
    const sys_seconds to = year->to + days(2);
    seconds before = offset_at(clock, from, seconds(0));
    year->first = before;
    for (sys_seconds at = from; at < to; at += kStep) {
        const seconds after = offset_at(clock, at + kStep, before);
        if (after == before) {
            continue;
        }
        sys_seconds old_side = at;
        sys_seconds new_side = at + kStep;
        while (new_side - old_side > seconds(1)) {
            const sys_seconds middle = old_side + (new_side - old_side) / 2;
            (offset_at(clock, middle, before) == before ? old_side : new_side) = middle;
        }
        // Readings below the later of the two offsets' readings of the change keep the
        // old offset: those the change skips count as after it, those it repeats as
        // their first pass.
        year->changes.emplace_back(new_side + std::max(before, after), after);
        before = after;
    }
    found = std::move(year);
    return found;
}

LocalZone LocalZone::current() {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Zone>> zones;
    const std::lock_guard lock(mutex);
    // The C library reads TZ again (a test may have set it); the zones are told apart by it.
    tzset();
    const char* tz = std::getenv("TZ");
    auto& zone = zones[tz ? std::string("=") + tz : std::string()];
    if (!zone) {
        zone = std::make_shared<Zone>();
    }
    return LocalZone(zone);
}

sys_seconds LocalZone::instant_of(sys_seconds reading) {
    if (!year_ || reading < year_->from || reading >= year_->to) {
        year_ = zone_->year_of(reading);
    }
    seconds offset = year_->first;
    for (const auto& [at, after] : year_->changes) {
        if (reading < at) {
            break;
        }
        offset = after;
    }
    return reading - offset;
}

}  // namespace zud
