/*
 * Checks that a ReportTable gives back what was put into it, whether it came as whole ReportRow
 * vectors through add() or as ready lines through append(). One test turns the stored lines into
 * display texts with table_row(), the other compares the raw numbers and texts. Both read the
 * table by index, in the order things were put in. The rows come from helpers with fixed times, so
 * the expected texts can be worked out by hand.
 */
#include "report/report_table.h"

#include <gtest/gtest.h>

namespace zud::report {
namespace {

// The duration is passed apart from the two times, so a row may carry one that differs from end
// minus start. Both time strings have to parse, as the results are dereferenced unchecked.
ReportRow row(const char* kind, const char* start, const char* end, std::int64_t seconds,
              const char* remark = "") {
    ReportRow r;
    r.workerName = "Jan Kowalski";
    r.worker_id = 7;
    r.kind = kind;
    r.start = *parse_event_time(start);
    r.end = *parse_event_time(end);
    r.duration = Seconds{seconds};
    r.remark = remark;
    return r;
}

// Covers a remote stretch past midnight, an error row of no length and a duration with odd
// seconds. The last row starts before the first, so the table has to keep the order given, not the
// order of time.
std::vector<ReportRow> sample_rows() {
    return {row("Work", "2024-03-05T07:59:00Z", "2024-03-05T12:00:00Z", 4 * 3600 + 60),
            row("Break", "2024-03-05T12:00:00Z", "2024-03-05T12:20:00Z", 1200),
            row("Remote", "2024-03-05T12:20:00Z", "2024-03-06T18:20:00Z", 30 * 3600),
            row("Błąd", "2024-03-05T19:00:00Z", "2024-03-05T19:00:00Z", 0,
                "Błąd: Stop bez poprzedzającego Start"),
            row("Work", "2024-03-05T07:00:00Z", "2024-03-05T15:05:42Z", 8 * 3600 + 5 * 60 + 42)};
}

// The lines of the reports page show the texts of the rows they were made from, after
// another employee's block, the employee's name given by the page.
TEST(ReportTable, LinesShowDatesDurationsAndLabels) {
    ReportTable table;
    table.add(0, {row("Work", "2024-03-04T08:00:00Z", "2024-03-04T09:00:00Z", 3600)});
    table.add(4, sample_rows());
    // An employee without rows adds no line, so the size stays at 1 + 5 = 6.
    table.add(5, {});
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[0].worker, 0u);
    std::vector<ReportTableRow> lines;
    // Index 0 is the other employee's line, so lines[0] comes from table[1], the first sample row.
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_EQ(table[i].worker, 4u) << i;
        lines.push_back(table_row(table, table[i], {"praca", "przerwa", "praca zdalna"}, "Jan K."));
    }
    EXPECT_EQ(lines[0].start, "WT   05-03-2024   07:59");
    EXPECT_EQ(lines[0].end, "WT   05-03-2024   12:00");
    EXPECT_EQ(lines[0].start_text, "2024-03-05   07:59");
    EXPECT_EQ(lines[0].end_text, "2024-03-05   12:00");
    EXPECT_EQ(lines[0].duration, "04:01");
    EXPECT_EQ(lines[0].type, "praca");
    EXPECT_EQ(lines[0].notes, "");
    EXPECT_EQ(lines[1].type, "przerwa");
    EXPECT_EQ(lines[2].type, "praca zdalna");
    // Hours run on past 24 and never turn into days.
    EXPECT_EQ(lines[2].duration, "30:00");
    EXPECT_EQ(lines[2].end, "ŚR   06-03-2024   18:20");
    // None of the three labels belongs to this kind, so it shows as itself.
    EXPECT_EQ(lines[3].type, "Błąd");
    EXPECT_EQ(lines[3].notes, "Błąd: Stop bez poprzedzającego Start");
    EXPECT_EQ(lines[3].duration, "00:00");
    // 8 h 5 min 42 s: the seconds are cut off, where rounding would give 08:06.
    EXPECT_EQ(lines[4].duration, "08:05");
    for (const ReportTableRow& line : lines) {
        EXPECT_EQ(line.worker, "Jan K.");
        EXPECT_EQ(line.worker_id, 7);
    }
    EXPECT_TRUE(ReportTable{}.empty());
}

// A line comes back as it went in, whatever its times and duration: the compact form
// keeps the end as an offset from the start and the duration as a rule where it can.
TEST(ReportTable, LinesComeBackAsTheyWentIn) {
    constexpr std::int64_t kMarch = 1709625600;  // 2024-03-05
    // 3,153,600,000 seconds, more than a signed 32-bit number holds, so these cases fail if an
    // offset or duration is narrowed to one. The 64-bit first factor keeps the product itself from
    // overflowing.
    constexpr std::int64_t kCentury = std::int64_t{100} * 365 * 86400;
    struct Case {
        const char* what;
        std::int64_t start;
        std::int64_t end;
        std::int64_t duration;
        std::uint32_t worker;
        std::int64_t worker_id;
    };
    // The durations are of three sorts: end minus start, 0, and one that is neither (1800 against
    // a gap of 3600). Workers 1 and 2 share a worker_id, and worker 0 returns after them.
    const Case cases[] = {
        {"closed", kMarch, kMarch + 3600, 3600, 0, 7},
        {"open session", kMarch, kMarch + 3600, 0, 0, 7},
        {"open up to the period's end, before its start", kMarch, kMarch - 36000, 0, 0, 7},
        {"duration of its own", kMarch, kMarch + 3600, 1800, 1, 8},
        {"a century long", kMarch - kCentury, kMarch, kCentury, 1, 8},
        {"ending a century earlier", kMarch, kMarch - kCentury, 0, 2, 8},
        {"same employee again", kMarch, kMarch + 60, 60, 0, 7},
        {"before the epoch", -kCentury, -kCentury + 59, 59, 0, 7},
    };
    ReportTable table;
    for (const Case& c : cases) {
        ReportTableLine line;
        line.start = c.start;
        line.end = c.end;
        line.duration = c.duration;
        line.worker = c.worker;
        line.worker_id = c.worker_id;
        // The line holds only a handle, which has to come from this table's own texts because the
        // checks below look it up there.
        line.kind = table.texts.intern(c.duration == 0 ? "Błąd" : "Work");
        line.remark = table.texts.intern(c.what);
        table.append(line);
    }
    // Rows of a request after the lines, with the same kinds and remarks.
    table.add(3, sample_rows());
    ASSERT_EQ(table.size(), std::size(cases) + sample_rows().size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ReportTableLine line = table[i];
        EXPECT_EQ(line.start, c.start) << c.what;
        EXPECT_EQ(line.end, c.end) << c.what;
        EXPECT_EQ(line.duration, c.duration) << c.what;
        EXPECT_EQ(line.worker, c.worker) << c.what;
        EXPECT_EQ(line.worker_id, c.worker_id) << c.what;
        EXPECT_EQ(table.texts[line.kind], c.duration == 0 ? "Błąd" : "Work") << c.what;
        EXPECT_EQ(table.texts[line.remark], c.what);
    }
    const auto rows = sample_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The added rows sit right behind the appended lines, so sample row i is at 8 + i.
        const ReportTableLine line = table[std::size(cases) + i];
        EXPECT_EQ(line.start, rows[i].start.time_since_epoch().count()) << i;
        EXPECT_EQ(line.end, rows[i].end.time_since_epoch().count()) << i;
        EXPECT_EQ(line.duration, rows[i].duration.count()) << i;
        EXPECT_EQ(line.worker, 3u) << i;
        EXPECT_EQ(line.worker_id, 7) << i;
        EXPECT_EQ(table.texts[line.kind], rows[i].kind) << i;
        EXPECT_EQ(table.texts[line.remark], rows[i].remark) << i;
    }
}

}  // namespace
}  // namespace zud::report
