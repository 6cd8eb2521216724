// The program's local time: the offset by the UTC instant, the instant of a reading
// around both changes, and the PC's zone never read for either.
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "support/time_zone.h"

namespace zud::local_time {
namespace {

using namespace std::chrono;

sys_seconds at(int y, unsigned m, unsigned d, int h, int min, int s = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
}

TEST(LocalTime, LastSundaysOfTheChangeMonths) {
    struct Case {
        int year;
        unsigned month;
        unsigned day;
    };
    for (auto c : std::vector<Case>{{2024, 3, 31},
                                    {2024, 10, 27},
                                    {2025, 3, 30},
                                    {2025, 10, 26},
                                    {2026, 3, 29},
                                    {2026, 10, 25},
                                    {2037, 3, 29},
                                    {2099, 10, 25},
                                    {2026, 6, 28},  // a month of 30 days
                                    {2026, 2, 22},
                                    {2028, 2, 27}}) {
        EXPECT_EQ(last_sunday_of_month(c.year, c.month), year(c.year) / month(c.month) / day(c.day))
            << c.year << "-" << c.month;
    }
}

// Each change to the second, under every PC zone alike.
TEST(LocalTime, TheOffsetChangesAt0100UtcOfTheLastSundaysWhateverThePcsZone) {
    struct Case {
        sys_seconds utc;
        hours offset;
        sys_seconds reading;
    };
    const Case cases[] = {
        {at(2026, 1, 15, 12, 0), 1h, at(2026, 1, 15, 13, 0)},
        {at(2026, 3, 29, 0, 59, 59), 1h, at(2026, 3, 29, 1, 59, 59)},
        {at(2026, 3, 29, 1, 0, 0), 2h, at(2026, 3, 29, 3, 0, 0)},
        {at(2026, 7, 1, 23, 30), 2h, at(2026, 7, 2, 1, 30)},
        {at(2026, 10, 25, 0, 59, 59), 2h, at(2026, 10, 25, 2, 59, 59)},
        {at(2026, 10, 25, 1, 0, 0), 1h, at(2026, 10, 25, 2, 0, 0)},
        {at(2026, 12, 31, 23, 30), 1h, at(2027, 1, 1, 0, 30)},
        {at(2025, 3, 30, 1, 0, 0), 2h, at(2025, 3, 30, 3, 0, 0)},
        {at(2024, 10, 27, 0, 59, 59), 2h, at(2024, 10, 27, 2, 59, 59)},
        // New York's changes (08-03-2026, 01-11-2026) are none of the program's.
        {at(2026, 3, 8, 7, 30), 1h, at(2026, 3, 8, 8, 30)},
        {at(2026, 11, 1, 6, 30), 1h, at(2026, 11, 1, 7, 30)},
    };
    for (const auto& zone : test::kPcZones) {
        const test::ScopedTimeZone scoped(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(test::zone_name(zone) + " " +
                         std::to_string(c.utc.time_since_epoch().count()));
            EXPECT_EQ(utc_offset(c.utc), c.offset);
            EXPECT_EQ(reading_of(c.utc), c.reading);
        }
    }
}

// The rule is Poland's since 1996: every hour from 2000 to 2037 the offset is the one
// the tz database gives Europe/Warsaw.
TEST(LocalTime, TheOffsetIsPolandsOwn) {
    const test::ScopedTimeZone poland("Europe/Warsaw");
    const SystemClock clock;
    int differences = 0;
    for (sys_seconds t = at(2000, 1, 1, 0, 0); t < at(2038, 1, 1, 0, 0); t += 1h) {
        for (seconds shift : {0s, -1s}) {
            const auto expected = clock.local_offset(t + shift);
            ASSERT_TRUE(expected);
            differences += *expected != utc_offset(t + shift) ? 1 : 0;
        }
    }
    EXPECT_EQ(differences, 0);
}

// A reading's instant: the readings of one pass of the clock go back to their instants;
// the skipped hour counts as after the change, on the winter offset; the repeated hour as
// its first pass.
TEST(LocalTime, TheInstantOfAReadingAroundTheChanges) {
    struct Case {
        const char* what;
        sys_seconds reading;
        sys_seconds utc;
    };
    const Case cases[] = {
        {"winter", at(2026, 2, 1, 12, 0), at(2026, 2, 1, 11, 0)},
        {"the last winter second", at(2026, 3, 29, 1, 59, 59), at(2026, 3, 29, 0, 59, 59)},
        {"the skipped hour's first reading", at(2026, 3, 29, 2, 0), at(2026, 3, 29, 1, 0)},
        {"02:30 as 03:30 summer time", at(2026, 3, 29, 2, 30), at(2026, 3, 29, 1, 30)},
        {"the first summer reading", at(2026, 3, 29, 3, 0), at(2026, 3, 29, 1, 0)},
        {"summer", at(2026, 8, 1, 12, 0), at(2026, 8, 1, 10, 0)},
        {"the repeated hour: its first pass", at(2026, 10, 25, 2, 30), at(2026, 10, 25, 0, 30)},
        {"the last repeated second", at(2026, 10, 25, 2, 59, 59), at(2026, 10, 25, 0, 59, 59)},
        {"the first winter reading after the change", at(2026, 10, 25, 3, 0),
         at(2026, 10, 25, 2, 0)},
        {"New Year's night", at(2027, 1, 1, 0, 30), at(2026, 12, 31, 23, 30)},
    };
    for (const auto& zone : test::kPcZones) {
        const test::ScopedTimeZone scoped(zone);
        for (const Case& c : cases) {
            EXPECT_EQ(instant_of(c.reading), c.utc) << test::zone_name(zone) << ": " << c.what;
        }
    }
    // Every quarter hour of two years: the reading of an instant goes back to it, but in
    // the second pass of the repeated hour, which reads as the first.
    for (sys_seconds t = at(2025, 1, 1, 0, 0); t < at(2027, 1, 1, 0, 0); t += 15min) {
        const sys_seconds autumn =
            sys_days(
                last_sunday_of_month(static_cast<int>(year_month_day(floor<days>(t)).year()), 10)) +
            1h;
        const bool second_pass = t >= autumn && t < autumn + 1h;
        ASSERT_EQ(instant_of(reading_of(t)), second_pass ? t - 1h : t)
            << t.time_since_epoch().count();
    }
}

}  // namespace
}  // namespace zud::local_time
