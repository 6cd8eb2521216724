// The event-record rules every link reads its events by: kind and type from
// the bytes, the ranges of the recorded time, the occurred-at text.
#include "terminals/event_records.h"

#include <gtest/gtest.h>

namespace zud::terminals {
namespace {

// These tests fix how the bytes of an event record become a kind and a type, how a recorded time
// is checked, and how it is written as text. Checking and writing are separate steps: the text is
// produced for impossible times too, so only recorded_time_problem tells whether it names a real
// moment.
TEST(EventRecords, KindAndTypeFromTheBytes) {
    struct Case {
        // The frame alone gives the type, while the kind comes mainly from the type byte: 1 is
        // Start even under the unknown frame 7, and 5 falls back to NA. The simple flag matters
        // only for frame 254 with type 0; it changes neither a Remote nor a Date record.
        std::uint8_t frame;
        bool simple;
        std::uint8_t type;
        const char* kind;
        const char* made_by;
    } cases[] = {
        {254, false, 1, "Start", "RFID"},    {254, false, 2, "Stop", "RFID"},
        {254, false, 3, "Remote", "RFID"},   {254, false, 4, "Break", "RFID"},
        {254, true, 0, "NA_SIMPLE", "RFID"}, {254, false, 0, "NA", "RFID"},
        {254, true, 3, "Remote", "RFID"},    {253, false, 0, "NA", "Date"},
        {253, true, 0, "NA", "Date"},        {252, false, 0, "NA", "PowerON"},
        {7, false, 1, "Start", "Unknown"},   {254, false, 5, "NA", "RFID"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(event_kind_name(event_kind(c.frame, c.type, c.simple)), c.kind)
            << int{c.frame} << " " << c.simple << " " << int{c.type};
        EXPECT_EQ(event_type_name(event_type(c.frame)), c.made_by) << int{c.frame};
    }
}

TEST(EventRecords, TheFirstFieldOutOfItsRangeIsNamed) {
    struct Case {
        // Fields are checked from month down to second and the first bad one is reported with its
        // value. The month has to come before the day, whose limit depends on it and on leap
        // years.
        RecordedTime time;
        const char* problem;  // nullptr: a real time
    } cases[] = {
        {{2024, 2, 29, 23, 59, 59}, nullptr},
        {{2255, 1, 1, 0, 0, 0}, nullptr},  // the year's range is the link's
        {{2023, 2, 29, 8, 0, 0}, "dzien poza zakresem: 29"},
        {{2025, 4, 31, 8, 0, 0}, "dzien poza zakresem: 31"},
        {{2025, 1, 0, 8, 0, 0}, "dzien poza zakresem: 0"},
        {{2025, 13, 40, 25, 61, 0}, "miesiac poza zakresem: 13"},
        {{2025, 0, 1, 8, 0, 0}, "miesiac poza zakresem: 0"},
        {{2025, 1, 1, 24, 60, 60}, "godzina poza zakresem: 24"},
        {{2025, 1, 1, 8, 60, 60}, "minuta poza zakresem: 60"},
        {{2025, 1, 1, 8, 0, 60}, "sekunda poza zakresem: 60"},
    };
    for (const auto& c : cases) {
        const auto& t = c.time;
        auto problem = recorded_time_problem(t);
        if (c.problem) {
            ASSERT_TRUE(problem.has_value()) << t.year << "-" << t.month << "-" << t.day;
            EXPECT_EQ(*problem, c.problem);
        } else {
            // The message is evaluated only when the check fails, which is when there is a problem
            // to dereference.
            EXPECT_FALSE(problem.has_value()) << *problem;
        }
    }
}

TEST(EventRecords, OccurredAtTextWritesEachFieldAsItStands) {
    struct Case {
        // Widths are minimums, four for the year and two for the rest: 5 becomes 0005, 255 seconds
        // keep three digits, and the sign of -1 takes up one place.
        RecordedTime time;
        const char* text;
    } cases[] = {
        {{2025, 3, 9, 7, 5, 0}, "2025-03-09T07:05:00Z"},
        {{2255, 12, 31, 23, 59, 59}, "2255-12-31T23:59:59Z"},
        {{5, 13, 40, 25, 61, 255}, "0005-13-40T25:61:255Z"},
        {{-1, 1, 1, 0, 0, 0}, "-001-01-01T00:00:00Z"},
        {{12345, 100, 1, 0, 0, 0}, "12345-100-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(occurred_at_text(c.time), c.text);
    }
}

}  // namespace
}  // namespace zud::terminals
