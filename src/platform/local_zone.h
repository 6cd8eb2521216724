// Readings of the PC's local clock as instants. A reading is a date and time of the
// local clock without a zone, held as the sys_seconds of the same digits (the form in
// which the terminals' event times are stored). The zone is the one the C library
// uses (TZ, else /etc/localtime), read through SystemClock::local_offset.
#pragma once

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace zud {

class LocalZone {
public:
    // The zone the process has now. Its offsets are worked out once per year for the
    // whole process (a new TZ gets its own), so that a million readings cost no more
    // than a look into a short table each.
    static LocalZone current();

    // The instant of a reading. A reading in the hour that the change to summer time
    // skips counts as after the change (02:30 as 03:30 summer time); one in the hour
    // that the change back repeats counts as its first pass (summer time).
    std::chrono::sys_seconds instant_of(std::chrono::sys_seconds reading);

    // The real time from one reading to the other: their difference, less or more by
    // the changes of the clock between them.
    std::chrono::seconds between(std::chrono::sys_seconds from, std::chrono::sys_seconds to) {
        return instant_of(to) - instant_of(from);
    }

private:
    struct Year {
        std::chrono::sys_seconds from;  // the readings of the year: from..to, without to
        std::chrono::sys_seconds to;
        std::chrono::seconds first{0};  // the offset from UTC before its first change
        // Each change in it: the first reading with the new offset, the new offset.
        std::vector<std::pair<std::chrono::sys_seconds, std::chrono::seconds>> changes;
    };
    struct Zone;

    explicit LocalZone(std::shared_ptr<Zone> zone) : zone_(std::move(zone)) {}

    std::shared_ptr<Zone> zone_;
    std::shared_ptr<const Year> year_;  // the year of the last reading
};

}  // namespace zud
