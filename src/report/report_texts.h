// Texts and per-day sums shared by the report files and the reports table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_format.h"
#include "report/report_rows.h"

namespace zud::report {

// The process-wide date-format choice, the one the lists read too.
using zud::date_format;
using zud::set_date_format;

struct ReportCompanyData {
    std::string company_name;
    std::string company_addr;
    std::string company_addr2;
    std::string company_tin;
    std::string company_logo;  // image file path, may be empty
};

// One line of the work-time card.
struct DayLine {
    std::string date_text;
    std::string start_text;
    std::string end_text;
    Seconds work{0};
    Seconds breaks{0};
    Seconds remote{0};
    std::string remarks;
    std::vector<std::string> remark_texts;  // the same remarks one by one, without the ";"
};

std::string category_text(std::string_view kind);
std::string format_report_date(const Date& date);
std::string format_hours_minutes(std::int64_t seconds);
std::string format_time_of_day(int hour, int minute);
std::string time_of_day_text(DateTime t);
// Characters (not bytes) of the text plus 2.
double text_column_width(std::string_view text);
// Number of Unicode scalar values in UTF-8 text.
size_t char_count(std::string_view text);
// The first `count` characters of UTF-8 text.
std::string first_chars(std::string_view text, size_t count);

std::string total_duration_text(Seconds duration);
std::string weekday_abbreviation(const Date& date);
std::string day_key(DateTime t);
std::string format_day_key(std::string_view key);
std::string day_label(std::string_view key);
std::string date_with_weekday_text(const Date& date);
std::string report_period_text(const Date& from, const Date& to);

// The rows grouped by the day they start on, as the card's lines in date order:
// the first start and last end, the work, break and remote sums, and the
// remarks each followed by ";" (blank ones left out), and one by one. Days without rows
// have no line.
std::vector<DayLine> build_day_lines(const std::vector<ReportRow>& rows);

// Company lines of a CSV card: each non-blank text without "," and ";" as a text
// cell (csv_text_cell), ending in LF.
std::string csv_company_lines(const ReportCompanyData& company, const std::string& tin);
// Text without "," and ";".
std::string csv_clean(std::string_view text);
// A text cell of a report CSV as a spreadsheet reads it back as text: one that
// would start with "=", "+", "-", "@", a tab or a CR (a formula to a spreadsheet)
// gets a leading apostrophe, and one holding ";", a line break or a leading
// double quote is quoted (inner quotes doubled), so it stays one cell. Ordinary
// texts are written as they are.
std::string csv_text_cell(std::string_view text);
// The part of the file name after its last "."; empty when there is none.
std::string output_extension(const std::string& path);
std::string trim(std::string_view text);

}  // namespace zud::report
