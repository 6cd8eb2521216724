/*
 * Pins the texts that go into the reports: dates, durations, category names, CSV cells, day lines
 * and sheet names. Most tests run a list of cases through one or two functions and compare with
 * literal results, printing the input or case number on a mismatch. The date format is shared
 * state that the date functions read without being passed it, so the tests that change it run in a
 * fixture of their own.
 */
#include "report/report_texts.h"

#include <gtest/gtest.h>

#include "report/report_files.h"

namespace zud::report {
namespace {

// Puts format 0 back after each test, also after a failed check. Without this the day-line test
// further down, which expects dates such as 05-03-2024, would depend on which test ran before it.
class ReportDateFormat : public ::testing::Test {
protected:
    void TearDown() override { set_date_format(0); }
};

TEST_F(ReportDateFormat, ChoicesOrderTheDate) {
    struct Case {
        int choice;
        const char* date;
        const char* key;
        const char* label;
    };
    // Choice 7 is none of the three layouts and gives the same texts as 0.
    for (const Case& c : {Case{0, "05-03-2024", "05-03-2024", "WT   05-03-2024"},
                          Case{1, "2024-03-05", "2024-03-05", "WT   2024-03-05"},
                          Case{2, "03-05-2024", "03-05-2024", "WT   03-05-2024"},
                          Case{7, "05-03-2024", "05-03-2024", "WT   05-03-2024"}}) {
        set_date_format(c.choice);
        EXPECT_EQ(format_report_date({2024, 3, 5}), c.date) << c.choice;
        EXPECT_EQ(format_day_key("2024-03-05"), c.key) << c.choice;
        EXPECT_EQ(day_label("2024-03-05"), c.label) << c.choice;
    }
}

TEST_F(ReportDateFormat, DayLabelFallsBackForKeysThatAreNoDates) {
    // There is no month 13, so no weekday is put in front, but the parts are still rearranged into
    // the current layout. The next key lacks two-digit parts and comes back unchanged.
    EXPECT_EQ(day_label("2024-13-01"), "01-13-2024");
    EXPECT_EQ(day_label("2024-3-5"), "2024-3-5");
    // The gap after the weekday is three no-break spaces, so a literal typed with ordinary spaces
    // would not compare equal. The escape takes exactly four hex digits, which keeps the 15 of the
    // date out of it.
    EXPECT_EQ(date_with_weekday_text({2024, 1, 15}), "PN\u00A0\u00A0\u00A015-01-2024");
    EXPECT_EQ(date_with_weekday_text({2024, 3, 6}), "ŚR\u00A0\u00A0\u00A006-03-2024");
    EXPECT_EQ(date_with_weekday_text({2024, 3, 10}), "ND\u00A0\u00A0\u00A010-03-2024");
    EXPECT_EQ(report_period_text({2024, 3, 1}, {2024, 3, 31}),
              "PT\u00A0\u00A0\u00A001-03-2024   \u2013   ND\u00A0\u00A0\u00A031-03-2024");
}

// Both duration texts alike; a negative length (none is ever made) keeps its sign in
// front, never inside the text.
TEST(ReportDurations, HoursAndMinutes) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // Seconds are cut off toward zero: 5 h 7 min 59 s gives 05:07 and -90 gives -00:01. For -1800
    // the hour part is 0 and cannot carry a minus, so the sign has to be written separately.
    for (const Case& c :
         {Case{27000, "07:30"}, Case{90000, "25:00"}, Case{5 * 3600 + 7 * 60 + 59, "05:07"},
          Case{123 * 3600 + 5 * 60, "123:05"}, Case{0, "00:00"}, Case{59, "00:00"},
          Case{-90, "-00:01"}, Case{-1800, "-00:30"}, Case{-5400, "-01:30"}}) {
        EXPECT_EQ(format_hours_minutes(c.seconds), c.text) << c.seconds;
        EXPECT_EQ(total_duration_text(Seconds{c.seconds}), c.text) << c.seconds;
    }
    EXPECT_EQ(format_time_of_day(8, 5), "08:05");
}

TEST(ReportTexts, CategoriesWidthsAndExtensions) {
    EXPECT_EQ(category_text("Work"), "Praca");
    EXPECT_EQ(category_text("Break"), "Przerwa");
    EXPECT_EQ(category_text("Remote"), "Wyj. służbowe");
    EXPECT_EQ(category_text("Błąd"), "Błąd");
    // Kinds are matched with their case, and this one gives an empty text rather than itself.
    EXPECT_EQ(category_text("work"), "");
    EXPECT_EQ(text_column_width("Przerwa"), 9.0);
    // The width is the number of characters plus 2, here 13 + 2. Counting UTF-8 bytes would give
    // 17, as ł and ż take two each.
    EXPECT_EQ(text_column_width("Wyj. służbowe"), 15.0);
    struct Ext {
        const char* path;
        const char* ext;
    };
    // Only a dot inside the last part of the path counts, and not one at its front: .csv is a bare
    // name, and the dot in a.b belongs to a directory. The extension keeps its case.
    for (const Ext& c :
         {Ext{"/tmp/raport.pdf", "pdf"}, Ext{"/tmp/raport.PDF", "PDF"}, Ext{"/tmp/raport", ""},
          Ext{"/tmp/.csv", ""}, Ext{"/tmp/a.b/raport", ""}, Ext{"raport.tar.xlsx", "xlsx"}}) {
        EXPECT_EQ(output_extension(c.path), c.ext) << c.path;
    }
}

TEST(ReportTexts, CompanyLinesOfTheCsvCard) {
    // Semicolons and commas are taken out of the values, and an empty or blank field gives no line
    // at all.
    ReportCompanyData company{"Firma; Sp. z o.o.", "   ", "", "123,456", ""};
    EXPECT_EQ(csv_company_lines(company, company.company_tin), "Firma Sp. z o.o.\n123456\n");
    EXPECT_EQ(csv_company_lines(ReportCompanyData{}, ""), "");
    // Removal and escaping work together: +48;1 loses its semicolon and gains an apostrophe. The
    // field with a line break is quoted, so @B stays inside that cell instead of opening a new
    // one.
    ReportCompanyData hostile{"=cmd|' /C calc'!A0", "ul. A\n@B", "-2", "+48;1", ""};
    EXPECT_EQ(csv_company_lines(hostile, hostile.company_tin),
              "'=cmd|' /C calc'!A0\n\"ul. A\n@B\"\n'-2\n'+481\n");
}

// Texts a spreadsheet would take for a formula get a leading apostrophe; texts
// that would leave their cell are quoted; ordinary texts are written as they are.
TEST(ReportTexts, CsvTextCellsStayTextInTheirOwnCell) {
    // A formula sign counts only as the first character, so a space before it leaves the text
    // alone. A leading carriage return needs both measures, with the apostrophe inside the quotes.
    // Quotes are doubled only in a cell that is itself quoted: one in mid-text changes nothing,
    // one at the start causes the quoting.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Brak STOP", "Brak STOP"},
        {"a-b=c+d@e", "a-b=c+d@e"},
        {"Dział \"A\"", "Dział \"A\""},
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+48 600", "'+48 600"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"'=1", "'=1"},
        {" =1", " =1"},
        {"Jan;=1+1", "\"Jan;=1+1\""},
        {"uwaga\n=1+1", "\"uwaga\n=1+1\""},
        {"linia\r\n\"druga\"", "\"linia\r\n\"\"druga\"\"\""},
        {"\"cytat\" na początku", "\"\"\"cytat\"\" na początku\""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(csv_text_cell(in), out) << in;
    }
}

// Here the duration follows from the two times, so the minutes expected below can be checked
// against them. Both strings have to parse.
ReportRow row(const char* kind, const char* start, const char* end, const char* remark = "") {
    ReportRow r;
    r.kind = kind;
    r.start = *parse_event_time(start);
    r.end = *parse_event_time(end);
    r.duration = r.end - r.start;
    r.remark = remark;
    return r;
}

TEST(ReportDays, RowsGroupedIntoTheCardsDayLines) {
    struct Line {
        const char* date;
        const char* start;
        const char* end;
        int work_minutes, break_minutes, remote_minutes;
        const char* remarks;
    };
    struct Case {
        const char* name;
        std::vector<ReportRow> rows;
        std::vector<Line> lines;
    };
    // In the second case the error row adds no time but still moves the day's start to 07:00,
    // while work is 4 h + 3 h. Remarks keep the order of the rows given, not of their times, each
    // closed by a semicolon, and the blank one is left out.
    const Case cases[] = {
        {"no rows", {}, {}},
        {"two days given out of order, with an error row and a blank remark",
         {
             row("Work", "2024-03-06T09:00:00Z", "2024-03-06T10:00:00Z", "Brak STOP"),
             row("Work", "2024-03-05T08:00:00Z", "2024-03-05T12:00:00Z"),
             row("Break", "2024-03-05T12:00:00Z", "2024-03-05T12:20:00Z", "Błąd: podwójna Przerwa"),
             row("Work", "2024-03-05T12:20:00Z", "2024-03-05T15:20:00Z", " "),
             row("Błąd", "2024-03-05T07:00:00Z", "2024-03-05T07:00:00Z",
                 "Błąd: Stop bez poprzedzającego Start"),
             row("Remote", "2024-03-05T15:20:00Z", "2024-03-05T16:20:00Z"),
         },
         {
             {"WT   05-03-2024", "07:00", "16:20", 7 * 60, 20, 60,
              "Błąd: podwójna Przerwa;Błąd: Stop bez poprzedzającego Start;"},
             {"ŚR   06-03-2024", "09:00", "10:00", 60, 0, 0, "Brak STOP;"},
         }},
        {"a row over midnight belongs to the day it starts",
         {row("Work", "2024-03-05T22:00:00Z", "2024-03-06T02:00:00Z")},
         {{"WT   05-03-2024", "22:00", "02:00", 4 * 60, 0, 0, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = build_day_lines(c.rows);
        // The loop indexes the expected lines with the same i, so a difference in size has to end
        // the test first.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& want = c.lines[i];
            EXPECT_EQ(lines[i].date_text, want.date) << i;
            EXPECT_EQ(lines[i].start_text, want.start) << i;
            EXPECT_EQ(lines[i].end_text, want.end) << i;
            EXPECT_EQ(lines[i].work, Seconds{want.work_minutes * 60}) << i;
            EXPECT_EQ(lines[i].breaks, Seconds{want.break_minutes * 60}) << i;
            EXPECT_EQ(lines[i].remote, Seconds{want.remote_minutes * 60}) << i;
            EXPECT_EQ(lines[i].remarks, want.remarks) << i;
        }
    }
}

TEST(ReportDays, PdfTotalCountsTheBreakUpToTheAllowance) {
    DayLine line;
    line.work = Seconds{8 * 3600};
    line.breaks = Seconds{45 * 60};
    line.remote = Seconds{3600};
    struct Case {
        bool count_break, count_remote;
        int allowance;
        const char* total;
    };
    // The allowance is in minutes and caps the 45-minute break: 30 gives 08:30, while 60 leaves it
    // whole at 08:45. Remote time has no cap, so counting both gives 8 h + 30 min + 1 h.
    for (const Case& c : {Case{true, false, 30, "08:30"}, Case{true, false, 60, "08:45"},
                          Case{false, false, 30, "08:00"}, Case{false, true, 30, "09:00"},
                          Case{true, true, 30, "09:30"}}) {
        EXPECT_EQ(
            total_duration_text(pdf_day_total(line, c.count_break, c.count_remote, c.allowance)),
            c.total);
    }
}

TEST(ReportSheetNames, CleanedAndMadeUnique) {
    EXPECT_EQ(clean_sheet_name("Raport Jan [2]: a/b\\c*?"), "Raport Jan _2__ a_b_c__");
    EXPECT_EQ(clean_sheet_name("'Jan'"), "Jan");
    // Outer apostrophes are dropped, and a name with nothing left gets this fallback.
    EXPECT_EQ(clean_sheet_name("''"), "Arkusz");
    // Cut to 31 characters, Excel's limit for a sheet name: 7 + 9 + 9 + 6. Characters are counted
    // rather than bytes, so no Polish letter is split.
    EXPECT_EQ(clean_sheet_name("Raport Żółćęśąźńżółćęśąźńżółćęśąźń"),
              "Raport Żółćęśąźńżółćęśąźńżółćęś");
    std::set<std::string> used;
    EXPECT_EQ(unique_sheet_name("Jan Kowalski", used), "Jan Kowalski");
    // Excel takes names that differ only in case for the same one. Each call also adds its result
    // to the set, which is why the next call moves on to (3).
    EXPECT_EQ(unique_sheet_name("jan kowalski", used), "jan kowalski (2)");
    EXPECT_EQ(unique_sheet_name("Jan Kowalski", used), "Jan Kowalski (3)");
    std::string long_name = "Aleksandra Wiśniewska-Zabłocka Ł";  // 32 characters
    EXPECT_EQ(unique_sheet_name(long_name, used), "Aleksandra Wiśniewska-Zabłocka ");
    // The suffix has to fit into the 31 as well: 27 characters of the name plus 4 for the space
    // and (2).
    EXPECT_EQ(unique_sheet_name(long_name, used), "Aleksandra Wiśniewska-Zabło (2)");
    EXPECT_EQ(unique_sheet_name("ŁUKASZ", used), "ŁUKASZ");
    // Case is ignored for letters outside ASCII too.
    EXPECT_EQ(unique_sheet_name("łukasz", used), "łukasz (2)");
}

}  // namespace
}  // namespace zud::report
