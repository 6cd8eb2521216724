/*
 * Generates work time reports as CSV, XLSX and PDF in a temporary folder and checks them by
 * reading the written files back. CSV is compared with golden files, workbooks are read cell by
 * cell, and PDFs go through the command line tools pdfinfo, pdftotext and pdfimages. The fixture
 * builds one request full of awkward texts, each test changes what it needs and hands it to a
 * generator, and a recording opener shows which files would have been opened. Many expected values
 * come from the same sample rows, so changing those rows changes golden files and totals alike.
 * The last tests repeat the writing for every format with file operations made to fail.
 */
#include "report/report_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/fake/failing_file_layer.h"
#include "platform/fake/fakes.h"
#include "report/report_pdf.h"
#include "report/workbook_cells.h"
#include "support/command.h"
#include "support/files.h"

namespace zud::report {
namespace {

// The macro has to expand to a path string; the golden files are found by their bare names below
// it.
fs::path golden(const std::string& name) {
    return fs::path(ZUD_REPORT_GOLDEN_DIR) / name;
}

// Both times are dereferenced without a check, so they must be texts that parse_event_time
// accepts. The worker name set here is not the one printed: the reports take theirs from the
// request.
ReportRow row(const char* kind, const char* start, const char* end, const char* remark = "") {
    ReportRow r;
    r.workerName = "Jan Kowalski";
    r.worker_id = 1;
    r.kind = kind;
    r.start = *parse_event_time(start);
    r.end = *parse_event_time(end);
    // An error row marks a single event and so adds no time, whatever its start and end are.
    r.duration = r.kind == "Błąd" ? Seconds{0} : r.end - r.start;
    r.remark = remark;
    return r;
}

// Two days of one employee: 8 h work + 45 min break on the 5th, work, remote and
// two remarks on the 4th; given out of order.
std::vector<ReportRow> sample_rows() {
    // The sums used below come from here: work is 4:00 + 4:00 + 1:59:59 = 9:59:59, break 0:45 and
    // remote 1:30, together 12:14:59. Reports show 09:59 and 12:14, so seconds are dropped and not
    // rounded.
    return {
        row("Work", "2024-03-05T07:00:00Z", "2024-03-05T11:00:00Z"),
        row("Break", "2024-03-05T11:00:00Z", "2024-03-05T11:45:00Z",
            "Ostrzeżenie: czas przerwy przekroczył 45min"),
        row("Work", "2024-03-05T11:45:00Z", "2024-03-05T15:45:00Z"),
        row("Work", "2024-03-04T22:00:00Z", "2024-03-04T23:59:59Z", "Brak STOP"),
        row("Błąd", "2024-03-04T06:00:00Z", "2024-03-04T06:00:00Z",
            "Błąd: Stop bez poprzedzającego Start"),
        row("Remote", "2024-03-04T08:00:00Z", "2024-03-04T09:30:00Z", "a,b;c"),
    };
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and an empty list of opened files.
class ReportFiles : public ::testing::Test {
protected:
    // A valid request that writes below the temporary folder. Tests that need other rows pass them
    // in; the remaining fields are changed on the returned copy.
    ReportFileRequest request(const std::string& file,
                              std::vector<ReportRow> rows = sample_rows()) {
        ReportFileRequest r;
        // The brackets are not allowed in a sheet name, and "<b>&" must be escaped wherever the
        // text passes through markup.
        r.workerName = "Kowalski_Jan [2] <b>&";
        r.rows = std::move(rows);
        r.outputPath = (paths.root / file).string();
        // The blank and the empty entry take no line in a report, so three company lines remain
        // and the title is the fourth line.
        r.company = {"Żabka; Sp. z o.o.", "ul. Długa 5//7", "   ", "1234567890", ""};
        r.count_break = true;
        r.count_remote = false;
        r.dateFrom = {2024, 3, 1};
        r.dateTo = {2024, 3, 31};
        // Shorter than the 45 minute break of the sample, which makes the PDF card's day total
        // 8:00 + 0:30 differ from the other formats.
        r.break_time = 30;
        // Logo paths are resolved against this folder and may not lead out of it.
        r.files_root = paths.root;
        return r;
    }
    fake::TempAppPaths paths;
    // Collects the paths it is asked to open, in order, so a test can tell a finished report from
    // a failed one.
    fake::RecordingShellOpener opener;
};

// Each report is compared with its golden file as whole text, so separators, line ends and the
// byte order mark count too. The empty cases drop the rows, the name and the company together.
TEST_F(ReportFiles, CsvCardAndDetailedReportAreByteExact) {
    struct Case {
        const char* file;
        bool detailed;
        bool empty;
        const char* golden;
    };
    for (const Case& c : {Case{"card.csv", false, false, "card.csv"},
                          Case{"card_empty.csv", false, true, "card_empty.csv"},
                          Case{"detailed.csv", true, false, "detailed.csv"},
                          Case{"detailed_empty.csv", true, true, "detailed_empty.csv"}}) {
        ReportFileRequest r = c.empty ? request(c.file, {}) : request(c.file);
        if (c.empty) {
            r.workerName = "";
            r.company = {};
        }
        auto result =
            c.detailed ? generate_detailed_report(r, opener) : generate_report_file(r, opener);
        ASSERT_TRUE(result) << c.file << ": " << result.error();
        EXPECT_EQ(test::read_file(r.outputPath), test::read_file(golden(c.golden))) << c.file;
        // back() on an empty vector is undefined, hence the fatal check before it.
        ASSERT_FALSE(opener.opened.empty());
        EXPECT_EQ(opener.opened.back(), r.outputPath);
    }
}

// The cells of a ";"-separated file as a spreadsheet splits them (quoted cells
// may hold ";", line breaks and doubled quotes).
std::vector<std::vector<std::string>> spreadsheet_cells(std::string_view text) {
    // Starts with one line holding one empty cell, so back() is valid from the first character. A
    // text that ends in a line break therefore yields a last line with a single empty cell.
    std::vector<std::vector<std::string>> lines(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken anew for each character, because adding a cell or a line may move the vectors'
        // storage and leave an older reference dangling.
        std::string& cell = lines.back().back();
        if (quoted) {
            // Inside quotes a doubled quote stands for one: the second is skipped here, otherwise
            // it would be taken as the closing quote. So "a""b" is read as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"' && cell.empty()) {
            // Only a quote at the very start of a cell opens quoting; later in an unquoted cell it
            // is an ordinary character.
            quoted = true;
        } else if (c == ';') {
            lines.back().emplace_back();
        } else if (c == '\n') {
            // The argument is a size: the new line begins with one empty cell, not with none.
            lines.emplace_back(1);
        } else {
            cell += c;
        }
    }
    return lines;
}

// Names, company texts and remarks that a spreadsheet would run as formulas, or
// that would start a cell of their own, stay text in their own cell in both
// CSV reports; the numeric columns stay as they are.
TEST_F(ReportFiles, CsvTextsNeverBecomeFormulas) {
    // The first three remarks begin with a character that starts a formula. In the last one the
    // plus sign follows a line break inside the cell, so the remark is expected back without an
    // apostrophe.
    std::vector<ReportRow> rows = {
        row("Work", "2024-03-04T07:00:00Z", "2024-03-04T08:00:00Z", "=1+1"),
        row("Work", "2024-03-05T07:00:00Z", "2024-03-05T08:00:00Z", "-5"),
        row("Work", "2024-03-06T07:00:00Z", "2024-03-06T08:00:00Z", "@SUM(A1)"),
        row("Work", "2024-03-07T07:00:00Z", "2024-03-07T08:00:00Z", "uwaga\n+48 600"),
    };
    for (bool detailed : {false, true}) {
        SCOPED_TRACE(detailed ? "detailed" : "card");
        ReportFileRequest r = request(detailed ? "d.csv" : "c.csv", rows);
        // Holds a separator, quotes and a line break, each of which would split the cell if the
        // field were not quoted. The label "Pracownik: " comes first, so no apostrophe is needed.
        r.workerName = "Jan;=HYPERLINK(\"http://x\")\n@A1";
        r.company = {"=cmd|' /C calc'!A0", "+48 600", "", "-1", ""};
        auto result =
            detailed ? generate_detailed_report(r, opener) : generate_report_file(r, opener);
        ASSERT_TRUE(result) << result.error();
        std::string text = test::read_file(r.outputPath);
        // rfind with position 0 tests only the start of the text. The three bytes are cut off on
        // the next line; left in place they would become part of the first cell and hide its real
        // first character from the check below.
        ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
        const auto lines = spreadsheet_cells(std::string_view(text).substr(3));
        std::set<std::string> cells;
        for (const auto& line : lines) {
            for (const auto& cell : line) {
                // Tab and carriage return are in the list as well as the four signs, and an empty
                // cell has no first character to test.
                EXPECT_TRUE(cell.empty() ||
                            std::string("=+-@\t\r").find(cell[0]) == std::string::npos)
                    << cell;
                cells.insert(cell);
            }
        }
        for (const char* expected : {"'=cmd|' /C calc'!A0", "'+48 600", "'-1",
                                     "Pracownik: Jan;=HYPERLINK(\"http://x\")\n@A1", "'=1+1", "'-5",
                                     "'@SUM(A1)", "uwaga\n+48 600", "01:00"}) {
            // The cells are in a set, so 1 means that the cell occurs, not that it occurs once.
            // The "01:00" shows that durations get no apostrophe.
            EXPECT_EQ(cells.count(expected), 1u) << expected;
        }
        // Company lines, title, name, period, heading, 4 rows, then the totals.
        EXPECT_EQ(lines[3][0], detailed ? "RAPORT CZASU PRACY szczegółowy" : "RAPORT CZASU PRACY");
        EXPECT_EQ(lines[4].size(), 1u);
    }
}

// The extension alone picks the writer. A missing or unknown one must fail before a file appears,
// with a text that differs between the card and the detailed report.
TEST_F(ReportFiles, ExtensionsAreComparedIgnoringCase) {
    struct Case {
        const char* file;
        bool detailed;
        bool written;
    };
    for (const Case& c : {Case{"raport.PDF", false, true}, Case{"raport.Csv", false, true},
                          Case{"raport.XLSX", true, true}, Case{"raport", false, false},
                          Case{"raport.txt", true, false}, Case{"raport", true, false}}) {
        ReportFileRequest r = request(c.file);
        auto result =
            c.detailed ? generate_detailed_report(r, opener) : generate_report_file(r, opener);
        EXPECT_EQ(static_cast<bool>(result), c.written) << c.file;
        EXPECT_EQ(fs::exists(r.outputPath), c.written) << c.file;
        if (!c.written) {
            EXPECT_EQ(result.error(),
                      c.detailed ? kUnsupportedDetailedExtension : kUnsupportedCardExtension);
        }
        // Removing a file that was never written is no error, so this serves both outcomes.
        fs::remove(r.outputPath);
    }
    // One for each of the three reports that were written; the refused ones opened nothing.
    EXPECT_EQ(opener.opened.size(), 3u);
}

// The target folder does not exist, so each format fails when it tries to write its file.
TEST_F(ReportFiles, FailedWritesLeaveNoFileAndOpenNothing) {
    for (const char* file : {"missing/raport.csv", "missing/raport.xlsx", "missing/raport.pdf"}) {
        for (bool detailed : {false, true}) {
            ReportFileRequest r = request(file);
            auto result =
                detailed ? generate_detailed_report(r, opener) : generate_report_file(r, opener);
            ASSERT_FALSE(result) << file;
            if (output_extension(file) == "pdf") {
                // The text names the file, then the system's reason.
                const std::string head = "Nie udało się zapisać PDF: " + r.outputPath + ": ";
                EXPECT_EQ(result.error().rfind(head, 0), 0u) << result.error();
                EXPECT_GT(result.error().size(), head.size());
            }
        }
    }
    // The generators must not create a missing target folder themselves.
    EXPECT_FALSE(fs::exists(paths.root / "missing"));
    EXPECT_TRUE(opener.opened.empty());
}

// --- XLSX: the sheet XML read back cell by cell.

// A column width in characters as the workbook stores it: whole pixels at seven
// pixels per character plus five of padding, in 1/256 units.
double stored_width(double characters) {
    // For 17 characters this gives 119 + 5 = 124 pixels, and 124 / 7 * 256 = 4534.86 is cut to
    // 4534, so the stored width is 17.7109375. For 25.29 it gives 182 pixels, exactly 26.
    int pixels = static_cast<int>(characters * 7 + 0.5) + 5;
    return std::floor(pixels / 7.0 * 256) / 256;
}

TEST_F(ReportFiles, XlsxCardCellByCell) {
    ReportFileRequest r = request("karta.xlsx");
    ASSERT_TRUE(generate_report_file(r, opener));
    // Brackets become underscores in the sheet name, while "<", ">" and "&" survive, as the
    // escaping in the XML is undone on reading.
    EXPECT_EQ(sheet_names(r.outputPath), std::vector<std::string>{"Raport Kowalski_Jan _2_ <b>&"});
    Sheet sheet = read_sheet(r.outputPath, 1);
    const std::string period =
        "Okres: PT\u00A0\u00A0\u00A001-03-2024   \u2013   ND\u00A0\u00A0\u00A031-03-2024";
    // On the 4th the day runs from the error row at 06:00 to 23:59, and its total is 1:59:59 +
    // 1:30 = 3:29:59, shown as 03:29. The remarks in H8 follow the order of the sample rows, not
    // the time of day, and each is closed by ";".
    const std::map<std::string, std::string> expected = {
        {"A1", "Żabka; Sp. z o.o."},
        {"A2", "ul. Długa 5//7"},
        {"A3", "1234567890"},
        {"A4", "RAPORT CZASU PRACY"},
        {"A5", "Pracownik: Kowalski_Jan [2] <b>&"},
        {"A6", period},
        {"A7", "Data"},
        {"B7", "Początek"},
        {"C7", "Koniec"},
        {"D7", "Praca"},
        {"E7", "Przerwa"},
        {"F7", "Zdalnie"},
        {"G7", "Suma"},
        {"H7", "Uwagi"},
        {"A8", "PN   04-03-2024"},
        {"B8", "06:00"},
        {"C8", "23:59"},
        {"D8", "01:59"},
        {"E8", "00:00"},
        {"F8", "01:30"},
        {"G8", "03:29"},
        {"H8", "Brak STOP;Błąd: Stop bez poprzedzającego Start;a,b;c;"},
        {"A9", "WT   05-03-2024"},
        {"B9", "07:00"},
        {"C9", "15:45"},
        {"D9", "08:00"},
        {"E9", "00:45"},
        {"F9", "00:00"},
        {"G9", "08:45"},
        {"H9", "Ostrzeżenie: czas przerwy przekroczył 45min;"},
        {"C10", "SUMA"},
        {"D10", "09:59"},
        {"E10", "00:45"},
        {"F10", "01:30"},
        {"G10", "12:14"},
    };
    // Comparing the whole map also fails on cells that should not exist, such as anything in A10,
    // B10 or H10 beside the sums.
    EXPECT_EQ(sheet.cells, expected);
    EXPECT_EQ(sheet.merges,
              (std::vector<std::string>{"A1:H1", "A2:H2", "A3:H3", "A4:H4", "A5:H5", "A6:H6"}));
    EXPECT_DOUBLE_EQ(sheet.widths[1], stored_width(17));  // "PN   04-03-2024": 15 characters
    for (int col = 2; col <= 7; ++col) {
        EXPECT_DOUBLE_EQ(sheet.widths[col], stored_width(10)) << col;  // "Początek"
    }
    EXPECT_DOUBLE_EQ(sheet.widths[8], stored_width(25.29));
}

// The file's numbers are written the same whatever numeric locale the program runs
// under (Qt takes it from the desktop): a Polish one writes decimal commas through
// the C library.
TEST_F(ReportFiles, XlsxNumbersDoNotFollowTheDesktopsDecimalComma) {
    // Copied into a string, because the buffer that setlocale returns may be overwritten by the
    // later calls.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"pl_PL.UTF-8", "pl_PL.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        // setlocale returns null and changes nothing when the locale is not installed, so the next
        // name can be tried.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = name;
            break;
        }
    }
    // A machine without one installed gets a Polish locale made for this test alone,
    // from the C library's own definitions (Debian's package locales).
    const fs::path made = paths.root / "locales";
    if (comma == nullptr) {
        fs::create_directories(made);
        test::command_output("localedef -i pl_PL -f UTF-8 '" + (made / "pl_PL.UTF-8").string() +
                             "' 2>&1");
        ::setenv("LOCPATH", made.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "pl_PL.UTF-8") != nullptr) {
            comma = "pl_PL.UTF-8 (made here)";
        }
    }
    ASSERT_NE(comma, nullptr) << "no locale with a decimal comma, and localedef made none";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 1.5);
    // Proves that the comma is really in force. Without this the test would pass without having
    // tested anything.
    EXPECT_STREQ(printed, "1,50") << comma;
    ReportFileRequest r = request("przecinek.xlsx");
    // The result is only stored here. An ASSERT leaves the function at once, so it has to wait
    // until the locale has been put back, or the following tests would run with the decimal comma.
    const bool generated = static_cast<bool>(generate_report_file(r, opener));
    std::setlocale(LC_NUMERIC, before.c_str());
    ::unsetenv("LOCPATH");
    ASSERT_TRUE(generated);
    Sheet sheet = read_sheet(r.outputPath, 1);
    // This stored width has a fraction (17.7109375), so a number written with a comma would show
    // here; the width of column 8 happens to be the whole number 26.
    EXPECT_DOUBLE_EQ(sheet.widths[1], stored_width(17)) << comma;
    EXPECT_DOUBLE_EQ(sheet.widths[8], stored_width(25.29)) << comma;
}

TEST_F(ReportFiles, XlsxCardWithoutRowsOrCompany) {
    ReportFileRequest r = request("pusta.xlsx", {});
    // A space and a tab count as blank just like an empty text, so no company line is written and
    // the title moves up to A1.
    r.company = {" ", "", "\t", "", ""};
    r.workerName = "Anna Nowak";
    ASSERT_TRUE(generate_report_file(r, opener));
    Sheet sheet = read_sheet(r.outputPath, 1);
    EXPECT_EQ(sheet.cells.at("A1"), "RAPORT CZASU PRACY");
    EXPECT_EQ(sheet.cells.at("A2"), "Pracownik: Anna Nowak");
    EXPECT_EQ(sheet.cells.at("A4"), "Data");
    // With no days the sums follow directly below the headings in row 4.
    EXPECT_EQ(sheet.cells.at("C5"), "SUMA");
    for (const char* cell : {"D5", "E5", "F5", "G5"}) {
        EXPECT_EQ(sheet.cells.at(cell), "00:00") << cell;
    }
    EXPECT_EQ(sheet.cells.size(), 16u);  // 3 title lines, 8 headings, SUMA and 4 sums
}

TEST_F(ReportFiles, XlsxDetailedReportCellByCell) {
    ReportFileRequest r = request("szczegoly.xlsx");
    // One company line puts the title in row 2, the headings in row 5 and the first entry in row
    // 6.
    r.company = {"Firma", "", "", "", ""};
    ASSERT_TRUE(generate_detailed_report(r, opener));
    Sheet sheet = read_sheet(r.outputPath, 1);
    EXPECT_EQ(sheet.cells.at("A2"), "RAPORT CZASU PRACY szczegółowy");
    EXPECT_EQ(sheet.cells.at("D5"), "Aktywność");
    // Rows sorted by start: the error row at 06:00 on the 4th comes first.
    const std::vector<std::vector<std::string>> lines = {
        {"PN\u00A0\u00A0\u00A004-03-2024", "06:00", "06:00", "Błąd", "00:00",
         "Błąd: Stop bez poprzedzającego Start"},
        {"PN\u00A0\u00A0\u00A004-03-2024", "08:00", "09:30", "Wyj. służbowe", "01:30", "a,b;c"},
        {"PN\u00A0\u00A0\u00A004-03-2024", "22:00", "23:59", "Praca", "01:59", "Brak STOP"},
        {"WT\u00A0\u00A0\u00A005-03-2024", "07:00", "11:00", "Praca", "04:00", ""},
        {"WT\u00A0\u00A0\u00A005-03-2024", "11:00", "11:45", "Przerwa", "00:45",
         "Ostrzeżenie: czas przerwy przekroczył 45min"},
        {"WT\u00A0\u00A0\u00A005-03-2024", "11:45", "15:45", "Praca", "04:00", ""},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t col = 0; col < 6; ++col) {
            // Builds the cell name from the indexes: entry 2 and column 3 give "D8".
            std::string ref = std::string(1, static_cast<char>('A' + col)) + std::to_string(6 + i);
            auto it = sheet.cells.find(ref);
            // A missing cell counts as empty, so the test does not mind whether an empty remark is
            // left out or written as an empty cell.
            EXPECT_EQ(it == sheet.cells.end() ? "" : it->second, lines[i][col]) << ref;
        }
    }
    // The six entries take rows 6 to 11, which puts the summary heading in row 13.
    EXPECT_EQ(sheet.cells.count("A12"), 0u);  // one empty row after the list
    EXPECT_EQ(sheet.cells.at("A13"), "PODSUMOWANIE");
    EXPECT_EQ(sheet.cells.at("A14"), "Czas pracy (A)");
    EXPECT_EQ(sheet.cells.at("E14"), "09:59");
    EXPECT_EQ(sheet.cells.at("E15"), "00:45");
    EXPECT_EQ(sheet.cells.at("E16"), "01:30");
    EXPECT_EQ(sheet.cells.at("A17"), "Całkowity czas pracy (A+B+C)");
    // 9:59:59 + 0:45 + 1:30 = 12:14:59. The sum is made from full seconds and cut to minutes at
    // the end.
    EXPECT_EQ(sheet.cells.at("E17"), "12:14");
    EXPECT_DOUBLE_EQ(sheet.widths[1], stored_width(17));
    EXPECT_DOUBLE_EQ(sheet.widths[4], stored_width(15));  // "Wyj. służbowe"
    EXPECT_DOUBLE_EQ(sheet.widths[6], stored_width(25.29));
}

TEST_F(ReportFiles, CombinedWorkbookHasOneCleanUniqueSheetPerEmployee) {
    std::string path = (paths.root / "zbiorczy.xlsx").string();
    // The entries cover two employees of the same name and one whose name is too long for a sheet
    // and holds characters that a sheet name may not contain.
    std::vector<CombinedReportEntry> entries = {
        {"Jan Kowalski", sample_rows()},
        {"Jan Kowalski", {}},
        {"Nowak/Anna [brygadzistka]: zmiana nocna", {}},
    };
    ASSERT_TRUE(generate_combined_xlsx_report(entries, path, {2024, 3, 1}, {2024, 3, 31},
                                              ReportCompanyData{"Firma", "", "", "", ""}, opener));
    // The second "Jan Kowalski" gets a number, as sheet names must be unique. In the third name
    // "/", "[", "]" and ":" become underscores, and it is cut to 31 characters, the longest name
    // Excel accepts.
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"Jan Kowalski", "Jan Kowalski (2)",
                                                           "Nowak_Anna _brygadzistka__ zmia"}));
    Sheet first = read_sheet(path, 1);
    EXPECT_EQ(first.cells.at("A3"), "Pracownik: Jan Kowalski");
    EXPECT_EQ(first.cells.at("G8"), "12:14");
    Sheet third = read_sheet(path, 3);
    // Only the sheet name is cleaned and cut; the cell keeps the full name.
    EXPECT_EQ(third.cells.at("A3"), "Pracownik: Nowak/Anna [brygadzistka]: zmiana nocna");
    // The workbook is opened once, not once for each employee.
    EXPECT_EQ(opener.opened, std::vector<std::string>{path});
}

// --- PDF: text read back with pdftotext.

int pdf_pages(const std::string& path) {
    // The single quotes protect spaces in the path from the shell, but a path holding a single
    // quote itself would end them early.
    std::string info = test::command_output("pdfinfo '" + path + "'");
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Pages:\\s+([0-9]+)"))) {
        return std::stoi(m[1]);
    }
    // No page count found, for example because the file is missing; the callers' checks on the
    // number then fail.
    return 0;
}

// The text of one page without white space, so that words wrapped inside a cell
// still read as one.
std::string pdf_page_text(const std::string& path, int page) {
    std::string text = test::command_output("pdftotext -enc UTF-8 -f " + std::to_string(page) +
                                            " -l " + std::to_string(page) + " '" + path + "' -");
    // Expected texts must therefore be written without spaces, such as "RAPORTCZASUPRACY".
    // No-break spaces are not removed, as they are more than one byte in UTF-8.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    return text;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    // Moves on by one byte after each hit, so overlapping occurrences count too: "aa" is found
    // twice in "aaa".
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

TEST_F(ReportFiles, PdfCardShowsTheDayTotalsAndEscapedTexts) {
    ReportFileRequest r = request("karta.pdf");
    ASSERT_TRUE(generate_report_file(r, opener));
    ASSERT_EQ(pdf_pages(r.outputPath), 1);
    std::string text = pdf_page_text(r.outputPath, 1);
    for (const char* expected : {"Żabka;Sp.zo.o.", "ul.Długa5//7", "1234567890", "RAPORTCZASUPRACY",
                                 "Kowalski_Jan[2]<b>&", "Początek", "Zdalnie", "WT05-03-2024",
                                 "Ostrzeżenie:czasprzerwyprzekroczył45min;", "SUMA"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Break allowance 30 min: the PDF counts 08:30 for the 5th while CSV and XLSX count 08:45;
    // the sum line counts the whole break.
    EXPECT_NE(text.find("08:30"), std::string::npos) << text;
    // The uncapped day total must not appear anywhere on the page.
    EXPECT_EQ(text.find("08:45"), std::string::npos) << text;
    // With the break capped at 30 minutes the sum would be 11:59, so 12:14 shows that this line
    // took all 45.
    EXPECT_NE(text.find("12:14"), std::string::npos) << text;
    std::string csv = card_csv_bytes(r);
    // The same request as CSV: work, break, remote and the day total with the whole break, 8:00 +
    // 0:45.
    EXPECT_NE(csv.find("08:00;00:45;00:00;08:45;"), std::string::npos);
    EXPECT_EQ(opener.opened, std::vector<std::string>{r.outputPath});
}

// The text is drawn as typed, glyph by glyph: no "fi", "fl" or "ffi" ligature glyph
// takes the place of its letters, so a search for a name finds it and the extracted
// text gives it back.
TEST_F(ReportFiles, PdfTextIsExtractedAsTyped) {
    for (const bool detailed : {false, true}) {
        SCOPED_TRACE(detailed ? "detailed" : "card");
        ReportFileRequest r = request(detailed ? "zofia_szczegoly.pdf" : "zofia.pdf");
        // Name and company hold "ff", "fi", "ffi" and "fl", the letter groups that fonts commonly
        // join into one glyph.
        r.workerName = "Zofia Wolff-Fiałkowska";
        r.company = {"Efficient Office fl. Affine", "ul. Fiołkowa 1", "", "1234567890", ""};
        ASSERT_TRUE(detailed ? generate_detailed_report(r, opener)
                             : generate_report_file(r, opener));
        // Spaces are kept here, unlike in pdf_page_text, so each text must also come out on one
        // line with its words apart.
        const std::string text =
            test::command_output("pdftotext -enc UTF-8 '" + r.outputPath + "' -");
        for (const char* typed :
             {"Zofia Wolff-Fiałkowska", "Efficient Office fl. Affine", "ul. Fiołkowa 1"}) {
            EXPECT_NE(text.find(typed), std::string::npos) << typed << "\n" << text;
        }
    }
}

// Uses enough rows to fill several pages and then counts on each page. The header texts must
// appear exactly once per page, and the entries must add up over all pages.
TEST_F(ReportFiles, PdfHeaderRowsRepeatOnEveryPage) {
    std::vector<ReportRow> rows;
    for (int day = 1; day <= 31; ++day) {
        char start[32], mid[32], end[32];
        std::snprintf(start, sizeof start, "2024-03-%02dT08:00:00Z", day);
        std::snprintf(mid, sizeof mid, "2024-03-%02dT12:00:00Z", day);
        std::snprintf(end, sizeof end, "2024-03-%02dT16:00:00Z", day);
        rows.push_back(row("Work", start, mid));
        // The break starts and ends at noon, so it lasts no time and the total stays at 31 days of
        // 8 hours, the 248:00 checked at the end.
        rows.push_back(row("Break", mid, mid));
        rows.push_back(row("Work", mid, end, "Błąd: podwójna Przerwa"));
    }
    ReportFileRequest r = request("szczegoly.pdf", rows);
    ASSERT_TRUE(generate_detailed_report(r, opener));
    int pages = pdf_pages(r.outputPath);
    // On a single page there would be no repeated header to test.
    ASSERT_GE(pages, 2);
    int lines = 0;
    for (int page = 1; page <= pages; ++page) {
        std::string text = pdf_page_text(r.outputPath, page);
        EXPECT_EQ(count(text, "RAPORTCZASUPRACYszczegółowy"), 1) << page;
        EXPECT_EQ(count(text, "Aktywność"), 1) << page;
        EXPECT_EQ(count(text, "Pracownik:"), 1) << page;
        lines += count(text, "podwójnaPrzerwa");
    }
    // One remark for each day: a row lost or printed twice at a page break would change the count.
    EXPECT_EQ(lines, 31);
    std::string last = pdf_page_text(r.outputPath, pages);
    EXPECT_NE(last.find("Całkowityczaspracy(A+B+C)"), std::string::npos);
    EXPECT_NE(last.find("248:00"), std::string::npos) << last;
}

// --- PDF page layout read back with pdftotext -bbox: where each word stands.

struct PdfWord {
    // Pages count from 1. The positions are those of pdftotext, measured from the top left corner
    // of the page, so a smaller top stands higher.
    int page = 0;
    double x = 0, top = 0, bottom = 0;
    std::string text;
};

std::string xml_unescape(std::string text) {
    // The ampersand comes last. If it came first, "&amp;lt;" would turn into "&lt;" and then
    // wrongly into "<". The search also goes on behind each replaced character, so its result is
    // not decoded a second time.
    for (auto [from, to] :
         {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""},
          std::pair{"&apos;", "'"}, std::pair{"&#39;", "'"}, std::pair{"&amp;", "&"}}) {
        for (size_t pos = text.find(from); pos != std::string::npos;
             pos = text.find(from, pos + 1)) {
            text.replace(pos, std::string(from).size(), to);
        }
    }
    return text;
}

// Every word of the PDF in reading order: page, then line, then left to right.
std::vector<PdfWord> pdf_words(const std::string& path) {
    std::string xml = test::command_output("pdftotext -bbox -enc UTF-8 '" + path + "' -");
    std::vector<PdfWord> words;
    auto attribute = [](const std::string& tag, const std::string& name) {
        size_t at = tag.find(name + "=\"");
        // The 2 skips the equals sign and the opening quote; stod then stops by itself at the
        // closing quote. A missing attribute gives 0.
        return at == std::string::npos ? 0.0 : std::stod(tag.substr(at + name.size() + 2));
    };
    int page = 0;
    size_t pos = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        if (xml.compare(pos, 6, "<page ") == 0) {
            // Pages are numbered by counting their opening tags, so a word belongs to the last
            // page tag seen before it.
            ++page;
        } else if (xml.compare(pos, 6, "<word ") == 0) {
            size_t open_end = xml.find('>', pos);
            size_t close = xml.find("</word>", open_end);
            std::string tag = xml.substr(pos, open_end - pos);
            words.push_back({page, attribute(tag, "xMin"), attribute(tag, "yMin"),
                             attribute(tag, "yMax"),
                             xml_unescape(xml.substr(open_end + 1, close - open_end - 1))});
            // Goes on at the closing tag, since the text of the word has already been taken.
            pos = close;
        }
        ++pos;
    }
    std::stable_sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) {
        if (a.page != b.page) {
            return a.page < b.page;
        }
        if (std::abs(a.top - b.top) > 2) {
            return a.top < b.top;
        }
        return a.x < b.x;
    });
    return words;
}

// The words a text may show: split at spaces (no-break spaces too, which only
// keep a line together), and a word holding ";" also in its pieces after each
// ";" and any run of them.
void add_words(std::set<std::string>& words, std::string text) {
    for (size_t pos = text.find("\u00A0"); pos != std::string::npos; pos = text.find("\u00A0")) {
        // A no-break space is two bytes in UTF-8, and both are replaced by the one plain space on
        // which the stream below splits.
        text.replace(pos, 2, " ");
    }
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        std::vector<std::string> pieces;
        size_t start = 0;
        for (size_t i = 0; i < token.size(); ++i) {
            if (token[i] == ';') {
                pieces.push_back(token.substr(start, i + 1 - start));
                start = i + 1;
            }
        }
        // A word that ends in ";" leaves nothing over, and an empty piece must not get into the
        // set.
        if (start < token.size()) {
            pieces.push_back(token.substr(start));
        }
        // A line may break after any ";", so every run of neighbouring pieces can stand alone on a
        // line. For "a;b;c" the set gets "a;", "a;b;", "a;b;c", "b;", "b;c" and "c".
        for (size_t a = 0; a < pieces.size(); ++a) {
            std::string run;
            for (size_t b = a; b < pieces.size(); ++b) {
                run += pieces[b];
                words.insert(run);
            }
        }
    }
}

// Collects the words from the same markup the PDF is built from. With header_only set, the table
// rows are left out, which gives the words allowed above the end of the header.
std::set<std::string> markup_words(const ReportMarkup& markup, bool header_only) {
    std::set<std::string> words;
    for (const std::string& line : markup.company_lines) {
        add_words(words, line);
    }
    for (const MarkupRow& row : markup.header_rows) {
        for (const MarkupCell& cell : row.cells) {
            add_words(words, cell.text);
        }
    }
    if (!header_only) {
        for (const MarkupRow& row : markup.rows) {
            for (const MarkupCell& cell : row.cells) {
                add_words(words, cell.text);
            }
        }
    }
    return words;
}

// Rows with remarks of several lines ("od<n> ... do<n>") on every day, so that
// each page ends on one; the `tall` case adds a remark longer than a page.
std::vector<ReportRow> tall_rows(bool tall) {
    std::vector<ReportRow> rows;
    for (int day = 1; day <= 28; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "2024-02-%02d", day);
        // Returns a temporary string. The c_str() pointers taken from it below stay valid until
        // the row call has returned, and row has parsed the times by then.
        auto at = [&](const char* time) { return std::string(date) + "T" + time + "Z"; };
        std::string n = std::to_string(day);
        std::string remark = "od" + n +
                             " Ostrzeżenie: czas przerwy przekroczył 40min; Ostrzeżenie: "
                             "przerwa zaczęła się przed końcem poprzedniej pracy do" +
                             n;
        // This remark replaces the one with the "od" and "do" marks, so day 3 has to be left out
        // where those marks are looked up. The numbered words let the test check their order.
        if (tall && day == 3) {
            remark.clear();
            for (int i = 0; i < 300; ++i) {
                remark += "słowo" + std::to_string(i) + " ";
            }
        }
        rows.push_back(row("Work", at("08:00:00").c_str(), at("12:00:00").c_str()));
        rows.push_back(
            row("Break", at("12:00:00").c_str(), at("12:50:00").c_str(), remark.c_str()));
        rows.push_back(row("Remote", at("12:50:00").c_str(), at("16:00:00").c_str(),
                           day % 3 == 0 ? "Brak STOP" : ""));
    }
    return rows;
}

TEST_F(ReportFiles, PdfRowsMoveWholeToTheNextPageAndWordsStayWhole) {
    struct Case {
        bool detailed;
        bool tall;
    };
    for (const Case& c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.detailed ? "detailed" : "card") + (c.tall ? ", tall" : ""));
        ReportFileRequest r =
            request(c.detailed ? "szczegoly.pdf" : "karta.pdf", tall_rows(c.tall));
        r.dateFrom = {2024, 2, 1};
        r.dateTo = {2024, 2, 29};
        ASSERT_TRUE(c.detailed ? generate_detailed_report(r, opener)
                               : generate_report_file(r, opener));
        // Built from the same request as the file, so the word sets hold exactly the texts this
        // report should show.
        const ReportMarkup markup = c.detailed ? detailed_markup(r) : card_markup(r);
        const std::set<std::string> header = markup_words(markup, true);
        const std::set<std::string> all = markup_words(markup, false);
        const std::vector<PdfWord> words = pdf_words(r.outputPath);
        const int pages = pdf_pages(r.outputPath);
        // Three pages give at least two page breaks to look at.
        ASSERT_GE(pages, 3);

        // The heading row closes the header on every page; above it stand only
        // header words, and each heading is whole.
        const char* activity = c.detailed ? "Aktywność" : "Zdalnie";
        std::map<int, double> header_bottom;
        std::map<int, int> headings;
        for (const PdfWord& w : words) {
            if (w.text == "Uwagi") {
                // "Uwagi" is a heading of the last header row, so its lower edge marks where the
                // header of that page ends.
                header_bottom[w.page] = w.bottom;
            }
            if (w.text == activity) {
                ++headings[w.page];
            }
        }
        for (int page = 1; page <= pages; ++page) {
            EXPECT_EQ(headings[page], 1) << "page " << page;
            // Fatal, because the loop below reads the map with [], which would add a missing page
            // with 0 and let every word pass as standing below the header.
            ASSERT_TRUE(header_bottom.count(page)) << "page " << page;
        }
        std::map<std::string, int> page_of;
        std::vector<std::string> tall_words;
        for (const PdfWord& w : words) {
            // A word cut in two by a line break leaves pieces that are not in the set.
            EXPECT_TRUE(all.count(w.text))
                << "a word broken apart: " << w.text << " on page " << w.page;
            if (w.top < header_bottom[w.page]) {
                EXPECT_TRUE(header.count(w.text))
                    << w.text << " over the header on page " << w.page;
            }
            if (w.text.rfind("od", 0) == 0 || w.text.rfind("do", 0) == 0) {
                // Cut at ";" because the mark can carry a separator or further text behind it:
                // "do3;Brak" is stored as "do3". Other words that begin with "od" or "do" also
                // land here but are never looked up.
                page_of[w.text.substr(0, w.text.find(';'))] = w.page;
            }
            if (w.text.rfind("słowo", 0) == 0) {
                tall_words.push_back(w.text);
            }
        }
        // Each remark stands whole on one page.
        for (int day = 1; day <= 28; ++day) {
            if (c.tall && day == 3) {
                continue;
            }
            std::string n = std::to_string(day);
            std::string end = "do" + n;
            // Both marks must exist before they are compared. Otherwise [] would create two zeros,
            // and a remark that is missing altogether would count as standing on one page.
            ASSERT_TRUE(page_of.count("od" + n) && page_of.count(end)) << n;
            EXPECT_EQ(page_of["od" + n], page_of[end]) << "remark of day " << n;
        }
        // A remark longer than a page continues below the header of the next,
        // every word once and in order.
        if (c.tall) {
            // With the exact count checked first, the loop below proves that no word was lost,
            // repeated or moved at the page break.
            ASSERT_EQ(tall_words.size(), 300u);
            for (size_t i = 0; i < tall_words.size(); ++i) {
                EXPECT_EQ(tall_words[i], "słowo" + std::to_string(i));
            }
        }
    }
}

TEST_F(ReportFiles, PdfLongNamesAreShortenedInTheRepeatedHeader) {
    struct Case {
        std::string name;
        std::string shown;  // a piece of the name that the header shows
    };
    // One name is made of 20,000 words with spaces between them, the other of 100,000 letters with
    // no place to break, so both ways of running out of room are covered.
    std::string words, letters(100'000, 'A');
    for (int i = 0; i < 20'000; ++i) {
        words += "Bardzodługienazwisko ";
    }
    std::vector<ReportRow> rows = tall_rows(false);
    for (const Case& c : {Case{words, "Bardzodługienazwisko"}, Case{letters, "AAAAAAAAAA"}}) {
        for (bool detailed : {false, true}) {
            SCOPED_TRACE(c.shown + (detailed ? ", detailed" : ", card"));
            ReportFileRequest r = request("nazwisko.pdf", rows);
            // The first run with a short name gives the page count to compare with; the second run
            // then writes the same file again with the long name.
            r.workerName = "Jan Kowalski";
            ASSERT_TRUE(detailed ? generate_detailed_report(r, opener)
                                 : generate_report_file(r, opener));
            const int pages = pdf_pages(r.outputPath);
            r.workerName = c.name;
            ASSERT_TRUE(detailed ? generate_detailed_report(r, opener)
                                 : generate_report_file(r, opener));
            // The header keeps its height: the rows take the same pages.
            EXPECT_EQ(pdf_pages(r.outputPath), pages);
            for (int page = 1; page <= pages; ++page) {
                std::string text = pdf_page_text(r.outputPath, page);
                EXPECT_NE(text.find(c.shown), std::string::npos) << page;
                // Exactly one ellipsis per page: the name has been shortened, and nothing else
                // has.
                EXPECT_EQ(count(text, "\u2026"), 1) << page;
                // Limits the text of the whole page, so the cut part of the name cannot still be
                // in the file outside the visible area.
                EXPECT_LT(text.size(), 6000u) << page;
            }
        }
    }
}

TEST_F(ReportFiles, PdfOnANarrowPageStillEnds) {
    // Margins that leave 30 mm of line: the columns shrink, words break where
    // they must, and the report still ends with its pages written.
    ReportFileRequest r = request("waski.pdf");
    r.pdf_margin_left = 90;
    r.pdf_margin_right = 90;
    for (bool detailed : {false, true}) {
        ASSERT_TRUE(detailed ? generate_detailed_report(r, opener)
                             : generate_report_file(r, opener));
        // The same rows fit on a single page as a card with the usual margins.
        EXPECT_GE(pdf_pages(r.outputPath), 2) << detailed;
        EXPECT_NE(pdf_page_text(r.outputPath, 1).find("RAPORT"), std::string::npos) << detailed;
    }
}

// Joined together, the pieces give the text back. Spaces stay with the piece before them, also
// several in a row or after a ";", and a line break closes a piece too. A hyphen does not, so
// double names stay whole, and an empty text has no pieces.
TEST(ReportPdf, TextBreaksAfterSpacesAndSemicolonsOnly) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"Brak STOP;", {"Brak ", "STOP;"}},
        {"a;b;c", {"a;", "b;", "c"}},
        {"czas  przerwy; Brak", {"czas  ", "przerwy; ", "Brak"}},
        {"Wiśniewska-Zabłocka", {"Wiśniewska-Zabłocka"}},
        {"jeden\ndwa", {"jeden\n", "dwa"}},
        {"45min;Brak STOP;", {"45min;", "Brak ", "STOP;"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(break_pieces(c.text), c.pieces) << c.text;
    }
}

TEST_F(ReportFiles, PdfLogoIsReadFromTheRootFolderOnly) {
    QImage logo(200, 100, QImage::Format_RGB32);
    logo.fill(QColor(200, 30, 30));
    ASSERT_TRUE(logo.save(QString::fromStdString((paths.root / "company_image.png").string())));
    struct Case {
        std::string logo;
        std::string error;  // empty: the PDF is written
    };
    // A path is judged by where it leads, not by how it is written: the absolute path into the
    // folder is accepted. A missing file inside the folder gets a different text from a file
    // outside it.
    const std::vector<Case> cases = {
        {"company_image.png", ""},
        {(paths.root / "company_image.png").string(), ""},
        {"brak.png", "Nie udało się przygotować PDF: nie znaleziono pliku brak.png"},
        {"../company_image.png",
         "Nie udało się przygotować PDF: brak dostępu do pliku ../company_image.png"},
        {"/etc/hostname", "Nie udało się przygotować PDF: brak dostępu do pliku /etc/hostname"},
    };
    for (const Case& c : cases) {
        ReportFileRequest r = request("logo.pdf");
        // Removes the PDF of the case before, which would otherwise make the check for a missing
        // file fail.
        fs::remove(r.outputPath);
        r.company.company_logo = c.logo;
        auto result = generate_report_file(r, opener);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.logo << ": " << result.error();
            // pdfimages lists width and height in pixels, so this also shows that the logo was
            // embedded in its original size.
            EXPECT_NE(
                test::command_output("pdfimages -list '" + r.outputPath + "'").find("200   100"),
                std::string::npos)
                << c.logo;
        } else {
            ASSERT_FALSE(result) << c.logo;
            EXPECT_EQ(result.error(), c.error);
            EXPECT_FALSE(fs::exists(r.outputPath)) << c.logo;
        }
    }
}

// With 180 mm of text the middle columns get (99 - 35.5) / 3, about 21.17 mm, and the duration
// column 29.2 mm.
TEST_F(ReportFiles, DetailedPdfColumnWidthsAndNameCut) {
    ReportFileRequest r =
        request("x.pdf", {row("Work", "2024-01-15T08:00:00Z", "2024-01-15T09:00:00Z")});
    r.dateFrom = {2024, 1, 1};
    r.pdf_margin_left = 15;  // a text width of 180 mm
    r.pdf_margin_right = 15;
    auto columns = detailed_pdf_columns(r, r.rows);
    EXPECT_DOUBLE_EQ(columns.date_mm, 35.5);
    EXPECT_DOUBLE_EQ(columns.middle_mm, (180 * 0.55 - 35.5) / 3);
    EXPECT_DOUBLE_EQ(columns.duration_mm, 12 * 2.1 + 4.0);
    EXPECT_EQ(columns.name_limit, 28u);
    // The limit counts characters, not bytes: this name has exactly 28 and stays whole although
    // some of its letters take two bytes. The next one has 29 and is cut to 27 plus the ellipsis,
    // 28 again.
    EXPECT_EQ(cut_name("Aleksandra Wiśniewska-Zabłoc", 28), "Aleksandra Wiśniewska-Zabłoc");
    EXPECT_EQ(cut_name("Aleksandra Wiśniewska-Zabłock", 28), "Aleksandra Wiśniewska-Zabło\u2026");
    r.pdf_margin_left = 100;
    r.pdf_margin_right = 100;
    columns = detailed_pdf_columns(r, r.rows);
    // Margins of 100 mm leave 10 mm of text, for which the formula gives (5.5 - 35.5) / 3 = -10.
    // The width stops at 4 mm instead, and the name keeps a limit of 3 characters.
    EXPECT_DOUBLE_EQ(columns.middle_mm, 4.0);
    EXPECT_EQ(columns.name_limit, 3u);
}

}  // namespace
}  // namespace zud::report

namespace zud::report {
namespace {

using Step = fake::FailingFileLayer::Step;

// Which writer of which report, by the file's name.
struct ReportWriter {
    const char* file;
    bool detailed;
    // Takes precedence over detailed, since the combined workbook has a generator of its own.
    bool combined;
    const char* text;  // the start of the failure text, before the path
};

// A new report format belongs in this list, as both tests below run over it.
const ReportWriter kReportWriters[] = {
    {"karta.csv", false, false, kCsvWriteError},
    {"karta.pdf", false, false, kPdfWriteError},
    {"karta.xlsx", false, false, kXlsxWriteError},
    {"szczegoly.csv", true, false, kCsvWriteError},
    {"szczegoly.pdf", true, false, kPdfWriteError},
    {"szczegoly.xlsx", true, false, kXlsxWriteError},
    {"zbiorczy.xlsx", false, true, kXlsxWriteError},
};

class ReportWriters : public ReportFiles {
protected:
    // Sends an entry of the list to its generator, with the fixture's request and opener, so that
    // the tests can treat all reports alike.
    Status write(const ReportWriter& w) {
        ReportFileRequest r = request(w.file);
        if (w.combined) {
            return generate_combined_xlsx_report({{"Jan Kowalski", sample_rows()}}, r.outputPath,
                                                 r.dateFrom, r.dateTo, r.company, opener);
        }
        return w.detailed ? generate_detailed_report(r, opener) : generate_report_file(r, opener);
    }
};

// Every report file with each step of its durable write failing: the report
// fails with a Polish text naming the file, an older file of the same name stays,
// no temporary file is left and nothing is opened. libxlsxwriter writes the
// workbook itself, so a full disk is a file-size limit there.
TEST_F(ReportWriters, EveryFormatFailsCleanlyAtEveryStep) {
    for (const ReportWriter& w : kReportWriters) {
        for (Step step : fake::all_failing_steps()) {
            SCOPED_TRACE(std::string(w.file) + " / " + fake::step_name(step));
            const fs::path target = paths.root / w.file;
            // Written again for each step, because one of the steps does replace the older report.
            test::write_file(target, "starszy raport");
            const bool xlsx = output_extension(w.file) == "xlsx";
            // Declared outside the block, so that the failing layer and the size limit are gone
            // again before the checks below read the files.
            Status result;
            {
                fake::FailingFileLayer layer(step, 100);
                ScopedFileLayer scope(layer);
                if (xlsx && step == Step::Write) {
                    // Has to stay smaller than the workbook, or the write would succeed and the
                    // test would fail.
                    fake::FileSizeLimit full_disk(1024);
                    result = write(w);
                } else {
                    result = write(w);
                    // Shows that the chosen step was really reached. With the size limit the
                    // failure comes from the system and not from the layer, so there it is not
                    // checked.
                    EXPECT_GE(layer.failures, 1);
                }
            }
            ASSERT_FALSE(result);
            // The message is the text for the format, the full path and then a reason, which is
            // left open here.
            EXPECT_EQ(result.error().rfind(w.text + target.string() + ": ", 0), 0u)
                << result.error();
            // No room on the disk is told apart from the other failures (EIO here).
            EXPECT_EQ(result.kind() == ErrorKind::DiskFull,
                      step == Step::Create || step == Step::Write);
            // This step comes after the new file has taken its final name, so the report is
            // reported as failed although the older one has already been replaced.
            if (step == Step::FolderSync) {
                EXPECT_NE(test::read_file(target), "starszy raport");
            } else {
                EXPECT_EQ(test::read_file(target), "starszy raport");
            }
            EXPECT_TRUE(fake::temporary_files_in(paths.root).empty());
        }
    }
    // Not one of the failed reports, whatever its format, may reach the opener.
    EXPECT_TRUE(opener.opened.empty());
}

// Report files get the mode the umask leaves, whatever their format.
TEST_F(ReportWriters, EveryFormatGetsTheUmasksMode) {
    // With this mask a file created with 0666 ends up as 0644. The old mask is kept because it
    // applies to the whole process.
    const mode_t previous = ::umask(022);
    for (const ReportWriter& w : kReportWriters) {
        ASSERT_TRUE(write(w)) << w.file;
        struct stat st {};
        ASSERT_EQ(::stat((paths.root / w.file).c_str(), &st), 0);
        // Masking with 0777 drops the file type and leaves the permission bits. A file that kept a
        // private mode such as 0600 from its temporary stage would be caught here.
        EXPECT_EQ(st.st_mode & 0777, 0644u) << w.file;
    }
    ::umask(previous);
}

}  // namespace
}  // namespace zud::report
