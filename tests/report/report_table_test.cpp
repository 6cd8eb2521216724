#include "report/report_table.h"

#include <gtest/gtest.h>

#include "platform/fake/fakes.h"

namespace zud::report {
namespace {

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

std::vector<ReportRow> sample_rows() {
    return {row("Work", "2024-03-05T07:59:00Z", "2024-03-05T12:00:00Z", 4 * 3600 + 60),
            row("Break", "2024-03-05T12:00:00Z", "2024-03-05T12:20:00Z", 1200),
            row("Remote", "2024-03-05T12:20:00Z", "2024-03-06T18:20:00Z", 30 * 3600),
            row("Błąd", "2024-03-05T19:00:00Z", "2024-03-05T19:00:00Z", 0,
                "Błąd: Stop bez poprzedzającego Start"),
            row("Work", "2024-03-05T07:00:00Z", "2024-03-05T15:05:42Z", 8 * 3600 + 5 * 60 + 42)};
}

TEST(ReportTable, LinesShowDatesDurationsAndLabels) {
    fake::LogCapture log;
    auto table = create_report_field_table(sample_rows(), "praca", "przerwa", "praca zdalna");
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].start, "WT   05-03-2024   07:59");
    EXPECT_EQ(table[0].end, "WT   05-03-2024   12:00");
    EXPECT_EQ(table[0].start_text, "2024-03-05   07:59");
    EXPECT_EQ(table[0].end_text, "2024-03-05   12:00");
    EXPECT_EQ(table[0].duration, "04:01");
    EXPECT_EQ(table[0].type, "praca");
    EXPECT_EQ(table[0].worker, "Jan Kowalski");
    EXPECT_EQ(table[0].worker_id, 7);
    EXPECT_EQ(table[1].type, "przerwa");
    EXPECT_EQ(table[2].type, "praca zdalna");
    EXPECT_EQ(table[2].duration, "30:00");
    EXPECT_EQ(table[2].end, "ŚR   06-03-2024   18:20");
    EXPECT_EQ(table[3].type, "Błąd");
    EXPECT_EQ(table[3].notes, "Błąd: Stop bez poprzedzającego Start");
    EXPECT_EQ(table[3].duration, "00:00");
    EXPECT_EQ(table[4].duration, "08:05");
    EXPECT_TRUE(log.contains("[INFO] Creating report field table with 5 fields"));
    EXPECT_TRUE(create_report_field_table({}, "a", "b", "c").empty());
}

// The compact lines of the reports page give the same texts as the rows they were
// made from, the employee's name given by the page.
TEST(ReportTable, CompactLinesShowTheTextsOfTheirRows) {
    const auto expected = create_report_field_table(sample_rows(), "praca", "przerwa", "zdalna");
    ReportTable table;
    table.add(0, {row("Work", "2024-03-04T08:00:00Z", "2024-03-04T09:00:00Z", 3600)});
    table.add(4, sample_rows());
    ASSERT_EQ(table.size(), expected.size() + 1);
    EXPECT_EQ(table[0].worker, 0u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ReportTableLine& line = table[i + 1];
        EXPECT_EQ(line.worker, 4u);
        const ReportTableRow made =
            table_row(table, line, {"praca", "przerwa", "zdalna"}, "Jan K.");
        const ReportTableRow& want = expected[i];
        EXPECT_EQ(made.duration, want.duration) << i;
        EXPECT_EQ(made.end, want.end) << i;
        EXPECT_EQ(made.end_text, want.end_text) << i;
        EXPECT_EQ(made.notes, want.notes) << i;
        EXPECT_EQ(made.start, want.start) << i;
        EXPECT_EQ(made.start_text, want.start_text) << i;
        EXPECT_EQ(made.type, want.type) << i;
        EXPECT_EQ(made.worker, "Jan K.") << i;
        EXPECT_EQ(made.worker_id, want.worker_id) << i;
    }
}

}  // namespace
}  // namespace zud::report
