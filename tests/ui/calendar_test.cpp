// The calendar arithmetic of the date pickers and the date texts of the range choosers.
#include "ui/calendar.h"

#include <gtest/gtest.h>

namespace zud::ui::calendar {
namespace {

// The leap rule runs on for year 0 and negative years: 0 and -4 divide by 4 and get 29 days, -1
// does not. A month outside 1 to 12 yields 31 instead of an error.
TEST(Calendar, DaysInMonthFollowTheGregorianLeapRule) {
    struct Case {
        int month, year, days;
    };
    const Case cases[] = {
        {2, 2000, 29}, {2, 2004, 29},  {2, 2024, 29}, {2, 2023, 28},  {2, 2100, 28},
        {2, 1900, 28}, {2, 2400, 29},  {2, -4, 29},   {2, -1, 28},    {2, 0, 29},
        {4, 2024, 30}, {6, 2024, 30},  {9, 2024, 30}, {11, 2024, 30}, {1, 2024, 31},
        {3, 2024, 31}, {12, 2024, 31}, {0, 2024, 31}, {13, 2024, 31}, {-5, 2024, 31},
    };
    for (const Case& c : cases) {
        // All cases share one check, so the trace is what names the failing month in the output.
        SCOPED_TRACE(testing::Message() << c.month << "/" << c.year);
        // The year comes first here, while first_weekday, day_of_cell and clamp_day take the month
        // before the year; swapped integers would still compile.
        EXPECT_EQ(zud::days_in_month(c.year, c.month), c.days);
    }
}

TEST(Calendar, FirstWeekdayCountsFromMonday) {
    struct Case {
        int month, year, weekday;
    };
    const Case cases[] = {
        {3, 2024, 4},   // Friday
        {1, 2024, 0},   // Monday
        {9, 2024, 6},   // Sunday
        {2, 2024, 3},   // Thursday
        {12, 2024, 6},  // Sunday
        {1, 2000, 5},   // Saturday
        {2, 2000, 1},   // Tuesday
        {5, 2025, 3},   // Thursday
        {1, 2100, 4},   // Friday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month << "/" << c.year);
        EXPECT_EQ(first_weekday(c.month, c.year), c.weekday);
    }
}

// Cells count from 0, row by row, seven to a row. The day is cell - first weekday + 1, and 0 marks
// a blank on either side of the month: in March 2024 cell 34 gives 34 - 4 + 1 = 31, and cell 35
// would give 32, so it is blank.
TEST(Calendar, TheGridStartsOnMondayAndLeavesBlankCells) {
    // March 2024: four blanks, then 1, 2, 3 under Friday to Sunday; 31 in the fifth row.
    EXPECT_EQ(day_of_cell(3, 3, 2024), 0);
    EXPECT_EQ(day_of_cell(4, 3, 2024), 1);
    EXPECT_EQ(day_of_cell(6, 3, 2024), 3);
    EXPECT_EQ(day_of_cell(34, 3, 2024), 31);
    EXPECT_EQ(day_of_cell(35, 3, 2024), 0);
    // January 2024: no blank before the first.
    EXPECT_EQ(day_of_cell(0, 1, 2024), 1);
    // September 2024: six blanks, 30 on Monday of the sixth row.
    EXPECT_EQ(day_of_cell(5, 9, 2024), 0);
    EXPECT_EQ(day_of_cell(6, 9, 2024), 1);
    // 35 - 6 + 1 = 30, so five rows are not enough. The longest case, 6 blanks and 31 days, takes
    // 37 cells and fits in 42.
    EXPECT_EQ(day_of_cell(35, 9, 2024), 30);
    EXPECT_EQ(day_of_cell(36, 9, 2024), 0);
    // Every month shows each of its days exactly once in the 42 cells.
    for (int year : {2000, 2023, 2024, 2099}) {
        for (int month = 1; month <= 12; ++month) {
            int shown = 0;
            int last = 0;
            for (int cell = 0; cell < 42; ++cell) {
                const int day = day_of_cell(cell, month, year);
                if (day == 0)
                    continue;
                // Comparing with the day before catches a repeated, skipped or misplaced day, and
                // a month that does not begin with 1.
                EXPECT_EQ(day, last + 1) << month << "/" << year;
                last = day;
                ++shown;
            }
            // A grid that ends too early passes the order check; only the count reveals it.
            EXPECT_EQ(shown, zud::days_in_month(year, month)) << month << "/" << year;
        }
    }
}

// Only a day beyond the month's length changes; 15 stays 15.
TEST(Calendar, ADayPastTheMonthsEndBecomesItsLast) {
    EXPECT_EQ(clamp_day(31, 2, 2024), 29);
    EXPECT_EQ(clamp_day(29, 2, 2023), 28);
    EXPECT_EQ(clamp_day(31, 4, 2024), 30);
    EXPECT_EQ(clamp_day(15, 2, 2023), 15);
}

TEST(Calendar, FormatDateOrdersAndPadsWithoutValidating) {
    struct Case {
        UiDate date;
        int format;
        const char* text;
    };
    // Format 0 is day-month-year, 1 year-month-day, 2 month-day-year, and other numbers fall back
    // to 0. A day or month below 10 gets a leading zero even when negative, so -3 becomes "0-3";
    // the year is never padded.
    const Case cases[] = {
        {{5, 3, 2024}, 0, "05-03-2024"},   {{5, 3, 2024}, 1, "2024-03-05"},
        {{5, 3, 2024}, 2, "03-05-2024"},   {{10, 12, 2024}, 0, "10-12-2024"},
        {{5, 3, 2024}, 7, "05-03-2024"},   {{5, 3, 2024}, -1, "05-03-2024"},
        {{-3, 3, 2024}, 0, "0-3-03-2024"}, {{0, 0, 0}, 0, "00-00-0"},
        {{31, 2, 2024}, 0, "31-02-2024"},  {{1, 1, 5}, 1, "5-01-01"},
        {{9, 9, -12}, 2, "09-09--12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_date(c.date, c.format), QString::fromUtf8(c.text));
    }
}

TEST(Calendar, TitleDateUsesDotsInTheOrderOfTheDateFormat) {
    struct Case {
        UiDate date;
        int format;
        const char* text;
    };
    const Case cases[] = {
        {{5, 3, 2024}, 0, "05.03.2024"}, {{5, 3, 2024}, 1, "2024.03.05"},
        {{5, 3, 2024}, 2, "03.05.2024"}, {{10, 12, 2025}, 0, "10.12.2025"},
        {{7, 3, 2025}, 3, "07.03.2025"}, {{29, 2, 2000}, 1, "2000.02.29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(title_date(c.date, c.format), QString::fromUtf8(c.text));
    }
}

TEST(Calendar, ChooserListsAndPickedNumbers) {
    // The sizes are asserted, not merely expected, because front() and back() need a list that is
    // not empty.
    ASSERT_EQ(picker_years().size(), 100);
    EXPECT_EQ(picker_years().front(), "2000");
    EXPECT_EQ(picker_years().back(), "2099");
    ASSERT_EQ(entry_days().size(), 31);
    EXPECT_EQ(entry_days().front(), "1");
    EXPECT_EQ(entry_days().back(), "31");
    // 2020 stays index 0 (the dialogs store year - 2020); the list goes on past 2035.
    ASSERT_EQ(entry_years().size(), 80);
    EXPECT_EQ(entry_years().front(), "2020");
    // indexOf gives -1 for a missing entry, so 16 (2036 - 2020) proves both presence and position.
    EXPECT_EQ(entry_years().indexOf("2036"), 16);
    EXPECT_EQ(entry_years().back(), "2099");
    EXPECT_EQ(number_of("2035"), 2035);
    EXPECT_EQ(number_of("x"), 0);
    EXPECT_EQ(number_of(""), 0);
}

}  // namespace
}  // namespace zud::ui::calendar
