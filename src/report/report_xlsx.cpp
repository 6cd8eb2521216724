/*
 * Writes report rows as xlsx workbooks: one employee's card of day sums, a workbook with such a
 * card per employee, or a detailed list of single rows. Each writer hands a fill function to
 * save_workbook, which creates the workbook, runs the function, closes the workbook and puts the
 * finished file in place. Sheet names are cleaned before a sheet is added, and in the combined
 * workbook also made distinct. The first error ends the fill and travels back as a Status, so a
 * partly filled workbook does not replace the target.
 */
#include <locale.h>
#include <xlsxwriter.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <functional>

#include "platform/durable_file.h"
#include "report/report_files.h"

namespace zud::report {
namespace {

// The writer prints the file's numbers (column widths, margins) through the C
// library, in the numeric locale of the calling thread, which Qt sets from the
// desktop: under a Polish one a width would read "17,71", which the format does not
// take. While it lives, this thread alone formats numbers the C way.
class CNumbers {
public:
    // Copies the thread's current locale and replaces only its numeric part, so other categories
    // such as character handling stay as they were. If either step fails, c_ stays null and the
    // thread keeps its locale.
    CNumbers() {
        locale_t current = duplocale(uselocale(static_cast<locale_t>(nullptr)));
        c_ = current == static_cast<locale_t>(nullptr) ? current
                                                       : newlocale(LC_NUMERIC_MASK, "C", current);
        // newlocale takes over its base only when it succeeds; after a failure the copy is still
        // owned here and has to be freed.
        if (c_ == static_cast<locale_t>(nullptr) && current != static_cast<locale_t>(nullptr)) {
            freelocale(current);
        }
        if (c_ != static_cast<locale_t>(nullptr)) {
            previous_ = uselocale(c_);
        }
    }
    // Must run on the thread that made the object, since uselocale acts on the calling thread. The
    // old locale is put back first, because a locale still in use must not be freed.
    ~CNumbers() {
        if (c_ != static_cast<locale_t>(nullptr)) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    // A copy would restore and free the same locale a second time.
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t c_ = static_cast<locale_t>(nullptr);
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

Failure writer_error(lxw_error error) {
    return fail(lxw_strerror(error));
}

struct Formats {
    lxw_format* center = nullptr;
    lxw_format* left = nullptr;
};

// The formats belong to the workbook and are freed with it, so they must not be used after it
// closes or in another workbook.
Formats make_formats(lxw_workbook* workbook) {
    Formats formats;
    formats.center = workbook_add_format(workbook);
    format_set_align(formats.center, LXW_ALIGN_CENTER);
    formats.left = workbook_add_format(workbook);
    format_set_align(formats.left, LXW_ALIGN_LEFT);
    return formats;
}

// Writes one merged row; merging a single cell is a plain write.
lxw_error merged(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t last_col, const std::string& text,
                 lxw_format* format) {
    return worksheet_merge_range(sheet, row, 0, row, last_col, text.c_str(), format);
}

// Evaluates the call once and, on an error, returns from the enclosing function or lambda, which
// must therefore return Status. The do/while wrapper makes it a single statement, so it also works
// in an if without braces.
#define XLSX_TRY(expr)               \
    do {                             \
        lxw_error e_ = (expr);       \
        if (e_ != LXW_NO_ERROR) {    \
            return writer_error(e_); \
        }                            \
    } while (0)

// The non-blank company texts, one merged row each from row 0. Returns the number
// of rows through `written`.
Status write_company_rows(lxw_worksheet* sheet, const ReportCompanyData& company,
                          lxw_col_t last_col, lxw_format* left, lxw_row_t& written) {
    // Blank texts leave no gap: `written` is both the next free row and the final count. With a
    // name, no addresses and a tax number, rows 0 and 1 are used and the caller continues at 2.
    written = 0;
    for (const std::string* text : {&company.company_name, &company.company_addr,
                                    &company.company_addr2, &company.company_tin}) {
        if (trim(*text).empty()) {
            continue;
        }
        XLSX_TRY(merged(sheet, written, last_col, *text, left));
        ++written;
    }
    return {};
}

// One card on `sheet`, with the workbook's formats (made once per workbook: every sheet
// shares them).
Status write_report_sheet(const Formats& formats, lxw_worksheet* sheet,
                          const std::string& workerName, const std::vector<ReportRow>& rows,
                          const Date& dateFrom, const Date& dateTo,
                          const ReportCompanyData& company) {
    // The rows need no sorting beforehand, as the day lines come back in date order.
    std::vector<DayLine> lines = build_day_lines(rows);
    lxw_row_t n = 0;
    if (auto written = write_company_rows(sheet, company, 7, formats.left, n); !written) {
        return written;
    }
    // Rows are counted from 0 and follow the n company rows: title n, employee n + 1, period n +
    // 2, headings n + 3, days from n + 4. With three company rows the first day is on row 7.
    XLSX_TRY(merged(sheet, n, 7, "RAPORT CZASU PRACY", formats.center));
    XLSX_TRY(merged(sheet, n + 1, 7, "Pracownik: " + workerName, formats.left));
    XLSX_TRY(
        merged(sheet, n + 2, 7, "Okres: " + report_period_text(dateFrom, dateTo), formats.left));
    static const char* const headings[] = {"Data",    "Początek", "Koniec", "Praca",
                                           "Przerwa", "Zdalnie",  "Suma",   "Uwagi"};
    for (lxw_col_t col = 0; col < 8; ++col) {
        XLSX_TRY(worksheet_write_string(sheet, n + 3, col, headings[col], nullptr));
    }
    // Widths are measured only on unmerged cells, as the long merged texts above spread over all
    // eight columns. Columns 1 to 6 share the widest value among them, which is at least 10:
    // "Początek" has 8 characters plus 2.
    double width_a = text_column_width("Data");
    double width_mid = 0;
    for (lxw_col_t col = 1; col <= 6; ++col) {
        width_mid = std::max(width_mid, text_column_width(headings[col]));
    }
    lxw_row_t row = n + 4;
    Seconds sum_work{0}, sum_breaks{0}, sum_remote{0};
    for (const DayLine& line : lines) {
        // The total includes the breaks, and so does the grand total in the last row.
        Seconds total = line.work + line.breaks + line.remote;
        const std::string texts[8] = {line.date_text,
                                      line.start_text,
                                      line.end_text,
                                      total_duration_text(line.work),
                                      total_duration_text(line.breaks),
                                      total_duration_text(line.remote),
                                      total_duration_text(total),
                                      line.remarks};
        for (lxw_col_t col = 0; col < 8; ++col) {
            XLSX_TRY(worksheet_write_string(sheet, row, col, texts[col].c_str(), formats.center));
        }
        width_a = std::max(width_a, text_column_width(line.date_text));
        for (int col = 1; col <= 6; ++col) {
            width_mid = std::max(width_mid, text_column_width(texts[col]));
        }
        // The sums add full durations and drop seconds only when printed. Two days of 90 s each
        // would show "00:01" twice and "00:03" as their sum.
        sum_work += line.work;
        sum_breaks += line.breaks;
        sum_remote += line.remote;
        ++row;
    }
    const std::string sums[4] = {total_duration_text(sum_work), total_duration_text(sum_breaks),
                                 total_duration_text(sum_remote),
                                 total_duration_text(sum_work + sum_breaks + sum_remote)};
    // The sums start in column 3 so that each stands under its own heading, with the label just
    // left of them.
    XLSX_TRY(worksheet_write_string(sheet, row, 2, "SUMA", formats.center));
    for (lxw_col_t i = 0; i < 4; ++i) {
        XLSX_TRY(worksheet_write_string(sheet, row, 3 + i, sums[i].c_str(), formats.center));
        // A sum can be wider than any day's value, for example "160:00" under days of "08:00", so
        // it is measured too.
        width_mid = std::max(width_mid, text_column_width(sums[i]));
    }
    XLSX_TRY(worksheet_set_column(sheet, 0, 0, width_a, nullptr));
    for (lxw_col_t col = 1; col <= 6; ++col) {
        XLSX_TRY(worksheet_set_column(sheet, col, col, width_mid, nullptr));
    }
    // The remarks column has a fixed width, so one long remark does not stretch the sheet.
    XLSX_TRY(worksheet_set_column(sheet, 7, 7, 25.29, nullptr));
    return {};
}

// Builds the workbook in a temporary file beside `target`, which takes the
// target's name only when everything was written.
Status save_workbook(const std::string& target, const std::function<Status(lxw_workbook*)>& fill) {
    Status written = write_file_durably(fs::path(target), [&](const fs::path& temporary) -> Status {
        // Has to live through both the fill and workbook_close, because numbers are formatted when
        // the file is written out.
        const CNumbers numbers;
        lxw_workbook* workbook = workbook_new(temporary.c_str());
        if (workbook == nullptr) {
            return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
        }
        Status filled = fill(workbook);
        // Closing writes the file; it also frees the workbook of a failed fill. The
        // library tells only that a file operation failed; the system's error says
        // whether the disk had no room left.
        errno = 0;
        lxw_error closed = workbook_close(workbook);
        // Read at once, before another call can change errno.
        const int err = errno;
        // A failed fill takes precedence: its own error is returned below, whatever closing
        // reported.
        if (filled && closed != LXW_NO_ERROR) {
            return fail(write_error_kind(err), lxw_strerror(closed));
        }
        return filled;
    });
    if (!written) {
        // The message names the target rather than the temporary file, and the kind of failure is
        // kept for the caller.
        return fail(written.kind(), kXlsxWriteError + target + ": " + written.error());
    }
    return {};
}

// On success `sheet` points to a worksheet owned by the workbook; on failure it must not be used.
// The name is checked first, so a refused one gives its specific error instead of just a null
// sheet.
Status add_sheet(lxw_workbook* workbook, const std::string& name, lxw_worksheet*& sheet) {
    lxw_error valid = workbook_validate_sheet_name(workbook, name.c_str());
    if (valid != LXW_NO_ERROR) {
        return writer_error(valid);
    }
    sheet = workbook_add_worksheet(workbook, name.c_str());
    if (sheet == nullptr) {
        return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    return {};
}

// Lowers non-ASCII letters as well, so "ŁUCJA" and "łucja" count as the same sheet name, which a
// bytewise conversion would miss.
std::string lower(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

}  // namespace

// Keeps to Excel's rules for sheet names: no forbidden characters, at most 31 characters, no
// apostrophe at either end. The result can still equal another sheet's name; unique_sheet_name
// deals with that.
std::string clean_sheet_name(std::string_view name) {
    std::string cleaned;
    for (char c : name) {
        // Working byte by byte is enough, as the forbidden characters are ASCII and never occur
        // inside a multi-byte UTF-8 character. Without the unsigned cast, bytes from 0x80 up could
        // be negative and be replaced as control characters.
        bool forbidden = c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' ||
                         c == '\\' || (static_cast<unsigned char>(c) < 0x20);
        cleaned += forbidden ? '_' : c;
    }
    // Cut before the apostrophes are stripped, because the cut itself can leave one at the end.
    cleaned = first_chars(cleaned, 31);
    size_t b = cleaned.find_first_not_of('\'');
    // Reached for an empty name and for one made only of apostrophes. Past this point some other
    // character exists, so the search from the end finds one too.
    if (b == std::string::npos) {
        return "Arkusz";
    }
    size_t e = cleaned.find_last_not_of('\'');
    cleaned = cleaned.substr(b, e - b + 1);
    return cleaned;
}

// `used` holds the lowered names already given out in one workbook, as Excel ignores case when
// comparing them. "Anna", "Anna" and "ANNA" become "Anna", "Anna (2)" and "ANNA (3)".
std::string unique_sheet_name(std::string_view name, std::set<std::string>& used) {
    std::string base = clean_sheet_name(name);
    std::string candidate = base;
    for (int n = 2; used.count(lower(candidate)) != 0; ++n) {
        std::string suffix = " (";
        suffix += std::to_string(n);
        suffix += ')';
        // Shortens the base, not the previous candidate, so suffixes do not pile up. " (2)" leaves
        // 27 characters of the base and " (10)" leaves 26, which keeps the whole within 31.
        candidate = first_chars(base, 31 - char_count(suffix)) + suffix;
    }
    used.insert(lower(candidate));
    return candidate;
}

Status write_card_xlsx(const ReportFileRequest& request) {
    return save_workbook(request.outputPath, [&](lxw_workbook* workbook) -> Status {
        lxw_worksheet* sheet = nullptr;
        if (auto written =
                add_sheet(workbook, clean_sheet_name("Raport " + request.workerName), sheet);
            !written) {
            return written;
        }
        return write_report_sheet(make_formats(workbook), sheet, request.workerName, request.rows,
                                  request.dateFrom, request.dateTo, request.company);
    });
}

Status write_combined_xlsx(const std::vector<CombinedReportEntry>& entries,
                           const std::string& outputPath, const Date& dateFrom, const Date& dateTo,
                           const ReportCompanyData& company) {
    return save_workbook(outputPath, [&](lxw_workbook* workbook) -> Status {
        const Formats formats = make_formats(workbook);
        // One set for the whole workbook, so employees with the same name get separate sheets.
        std::set<std::string> used;
        for (const CombinedReportEntry& entry : entries) {
            lxw_worksheet* sheet = nullptr;
            if (auto written =
                    add_sheet(workbook, unique_sheet_name(entry.workerName, used), sheet);
                !written) {
                return written;
            }
            if (auto written = write_report_sheet(formats, sheet, entry.workerName, entry.rows,
                                                  dateFrom, dateTo, company);
                !written) {
                return written;
            }
        }
        if (entries.empty()) {
            // A workbook needs a sheet; an empty selection gives an empty card.
            lxw_worksheet* sheet = nullptr;
            if (auto written = add_sheet(workbook, "Raport", sheet); !written) {
                return written;
            }
            return write_report_sheet(formats, sheet, "", {}, dateFrom, dateTo, company);
        }
        return {};
    });
}

Status write_detailed_xlsx(const ReportFileRequest& request) {
    // Sorting needs a copy, as the request is const. The sort is stable, so rows with the same
    // start keep the order they came in.
    std::vector<ReportRow> rows = request.rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReportRow& a, const ReportRow& b) { return a.start < b.start; });
    ReportTotals totals = sum_report_durations(rows);
    return save_workbook(request.outputPath, [&](lxw_workbook* workbook) -> Status {
        lxw_worksheet* sheet = nullptr;
        if (auto written =
                add_sheet(workbook, clean_sheet_name("Raport " + request.workerName), sheet);
            !written) {
            return written;
        }
        Formats formats = make_formats(workbook);
        lxw_row_t k = 0;
        if (auto written = write_company_rows(sheet, request.company, 5, formats.left, k);
            !written) {
            return written;
        }
        XLSX_TRY(merged(sheet, k, 5, "RAPORT CZASU PRACY szczegółowy", formats.center));
        XLSX_TRY(merged(sheet, k + 1, 5, "Pracownik: " + request.workerName, formats.left));
        XLSX_TRY(merged(sheet, k + 2, 5,
                        "Okres: " + report_period_text(request.dateFrom, request.dateTo),
                        formats.left));
        static const char* const headings[] = {"Data",      "Początek",     "Koniec",
                                               "Aktywność", "Czas trwania", "Uwagi"};
        // Widths fitted to the unmerged cells of each column.
        double widths[6];
        for (lxw_col_t col = 0; col < 6; ++col) {
            XLSX_TRY(worksheet_write_string(sheet, k + 3, col, headings[col], nullptr));
            widths[col] = text_column_width(headings[col]);
        }
        lxw_row_t row = k + 4;
        for (const ReportRow& r : rows) {
            const std::string texts[6] = {date_with_weekday_text(date_of(r.start)),
                                          time_of_day_text(r.start),
                                          time_of_day_text(r.end),
                                          category_text(r.kind),
                                          format_hours_minutes(r.duration.count()),
                                          r.remark};
            for (lxw_col_t col = 0; col < 6; ++col) {
                XLSX_TRY(
                    worksheet_write_string(sheet, row, col, texts[col].c_str(), formats.center));
                widths[col] = std::max(widths[col], text_column_width(texts[col]));
            }
            ++row;
        }
        // With k = 2 and three rows, the headings are on row 5 and the data on 6 to 8. Row 9 stays
        // empty, the summary title goes on 10 and its four lines on 11 to 14.
        row += 1;  // one empty row before the summary
        XLSX_TRY(worksheet_merge_range(sheet, row, 0, row, 3, "PODSUMOWANIE", formats.left));
        Seconds total = totals.work + totals.breaks + totals.remote;
        for (auto [label, value] :
             {std::pair{"Czas pracy (A)", totals.work}, std::pair{"Czas przerw (B)", totals.breaks},
              std::pair{"Czas wyjść służbowych (C)", totals.remote},
              std::pair{"Całkowity czas pracy (A+B+C)", total}}) {
            // Moves on before writing, because `row` still points at the summary title on the
            // first pass.
            ++row;
            std::string text = format_hours_minutes(value.count());
            XLSX_TRY(worksheet_merge_range(sheet, row, 0, row, 3, label, formats.left));
            XLSX_TRY(worksheet_write_string(sheet, row, 4, text.c_str(), formats.center));
            // The totals stand in the duration column and can be wider than any single duration in
            // it.
            widths[4] = std::max(widths[4], text_column_width(text));
        }
        // Replaces the width measured for the remarks, so it has to come after the loops that
        // update it and before the widths are applied.
        widths[5] = 25.29;
        for (lxw_col_t col = 0; col < 6; ++col) {
            XLSX_TRY(worksheet_set_column(sheet, col, col, widths[col], nullptr));
        }
        return {};
    });
}

}  // namespace zud::report
