/*
 * Formats dates, times and durations as text, sums report rows per day and prepares cells for CSV
 * output. Days pass through a year-month-day key, which groups and orders the rows before it
 * becomes a label in the chosen date format. Text lengths are counted in decoded UTF-8 characters
 * rather than bytes, so Polish letters neither widen a column nor get cut in half. The functions
 * keep no state; the date order comes from the process-wide setting.
 */
#include "report/report_texts.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/utf8.h"

namespace zud::report {
namespace {

using namespace std::chrono;

std::string two(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u", value);
    return buffer;
}

std::string four(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", value);
    return buffer;
}

// A fixed ASCII set that does not depend on the locale and takes negative char values, as the
// bytes of Polish letters can be.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Rows of another kind, such as kKindError, add to none of the sums.
void add_by_kind(const ReportRow& row, Seconds& work, Seconds& breaks, Seconds& remote) {
    if (row.kind == kKindWork) {
        work += row.duration;
    } else if (row.kind == kKindBreak) {
        breaks += row.duration;
    } else if (row.kind == kKindRemote) {
        remote += row.duration;
    }
}

}  // namespace

std::string category_text(std::string_view kind) {
    if (kind == kKindWork) {
        return "Praca";
    }
    if (kind == kKindBreak) {
        return "Przerwa";
    }
    if (kind == kKindRemote) {
        return "Wyj. służbowe";
    }
    if (kind == kKindError) {
        return "Błąd";
    }
    return {};
}

std::string format_report_date(const Date& date) {
    return zud::order_date_parts(four(date.year), two(date.month), two(date.day));
}

std::string format_hours_minutes(std::int64_t seconds) {
    return total_duration_text(Seconds{seconds});
}

// Hours do not wrap at a day and loose seconds are dropped: 90000 s gives "25:00" and 3659 s gives
// "01:00".
std::string total_duration_text(Seconds duration) {
    // A length is never negative; were one ever given, its sign stands before the hours,
    // never inside the text.
    const std::int64_t s = duration.count();
    // Negating after the conversion to unsigned also works for the lowest 64-bit value, whose
    // positive counterpart does not fit a signed one.
    const std::uint64_t whole =
        s < 0 ? 0 - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%02llu:%02llu", s < 0 ? "-" : "",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60));
    return buffer;
}

std::string format_time_of_day(int hour, int minute) {
    return two(static_cast<unsigned>(hour)) + ":" + two(static_cast<unsigned>(minute));
}

std::string time_of_day_text(DateTime t) {
    // floor goes down to the start of the day for times before 1970 too, so the remainder stays
    // within 0 to 24 hours.
    hh_mm_ss<seconds> tod{t - floor<days>(t)};
    return format_time_of_day(static_cast<int>(tod.hours().count()),
                              static_cast<int>(tod.minutes().count()));
}

size_t char_count(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i += utf8::decode(text, i).length) {
        ++count;
    }
    return count;
}

// Cuts between characters, never inside one; a text shorter than `count` comes back whole.
std::string first_chars(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
        i += utf8::decode(text, i).length;
    }
    return std::string(text.substr(0, i));
}

double text_column_width(std::string_view text) {
    return static_cast<double>(char_count(text)) + 2.0;
}

std::string weekday_abbreviation(const Date& date) {
    // c_encoding counts from Sunday as 0, so the list has to begin with Sunday.
    static const char* const names[] = {"ND", "PN", "WT", "ŚR", "CZ", "PT", "SO"};
    weekday wd{to_sys_days(date)};
    return names[wd.c_encoding()];
}

std::string day_key(DateTime t) {
    Date d = date_of(t);
    return four(d.year) + "-" + two(d.month) + "-" + two(d.day);
}

// Expects a ten-character key like "2024-03-05", cut by position into "2024", "03" and "05". A key
// shorter than eight characters would make substr throw, which is why day_label checks the length
// first.
std::string format_day_key(std::string_view key) {
    if (date_format() == 1) {
        return std::string(key);
    }
    return zud::order_date_parts(key.substr(0, 4), key.substr(5, 2), key.substr(8, 2));
}

std::string day_label(std::string_view key) {
    if (key.size() != 10) {
        return std::string(key);
    }
    // A ten-character key that is no real date, such as "2024-02-30", has no weekday and is shown
    // without one.
    auto parsed = parse_event_time(std::string(key) + "T00:00:00Z");
    if (!parsed) {
        return format_day_key(key);
    }
    return weekday_abbreviation(date_of(*parsed)) + "   " + format_day_key(key);
}

std::string date_with_weekday_text(const Date& date) {
    return weekday_abbreviation(date) + "\u00A0\u00A0\u00A0" + format_report_date(date);
}

std::string report_period_text(const Date& from, const Date& to) {
    return date_with_weekday_text(from) + "   \u2013   " + date_with_weekday_text(to);
}

// A row counts wholly on its start day. One from 22:00 on the 5th to 06:00 on the 6th puts all its
// hours on the 5th, and that line ends with "06:00".
std::vector<DayLine> build_day_lines(const std::vector<ReportRow>& rows) {
    // Grouped by index: the writers call this for every card, so rows are not copied.
    std::map<std::string, std::vector<const ReportRow*>> days;
    for (const ReportRow& row : rows) {
        // The map sorts by key, and zero-padded year-month-day keys with four-digit years sort by
        // date. Within a day the rows keep their list order, which is also the order of the
        // remarks.
        days[day_key(row.start)].push_back(&row);
    }
    std::vector<DayLine> lines;
    lines.reserve(days.size());
    for (const auto& [key, day_rows] : days) {
        DayLine line;
        line.date_text = day_label(key);
        DateTime first = day_rows.front()->start;
        DateTime last = day_rows.front()->end;
        for (const ReportRow* row : day_rows) {
            first = std::min(first, row->start);
            // Full instants are compared, not times of day, so 06:00 on the next day is later than
            // 21:00 on this one.
            last = std::max(last, row->end);
            add_by_kind(*row, line.work, line.breaks, line.remote);
            if (!row->remark.empty() && row->remark != " ") {
                line.remarks += row->remark;
                line.remarks += ';';
                line.remark_texts.push_back(row->remark);
            }
        }
        line.start_text = time_of_day_text(first);
        line.end_text = time_of_day_text(last);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && is_space(text[b])) {
        ++b;
    }
    while (e > b && is_space(text[e - 1])) {
        --e;
    }
    return std::string(text.substr(b, e - b));
}

std::string csv_clean(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ',' && c != ';') {
            out += c;
        }
    }
    return out;
}

std::string csv_text_cell(std::string_view text) {
    std::string cell;
    // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =A;B
    // becomes "'=A;B".
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        cell += '\'';
    }
    cell += text;
    // A comma needs no quoting, and a double quote further inside the text does not cause it
    // either.
    if (cell.find_first_of(";\r\n") == std::string::npos && (cell.empty() || cell.front() != '"')) {
        return cell;
    }
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// The tax number is taken from `tin`; company.company_tin is not read here.
std::string csv_company_lines(const ReportCompanyData& company, const std::string& tin) {
    std::string out;
    for (const std::string* text :
         {&company.company_name, &company.company_addr, &company.company_addr2, &tin}) {
        // Trimming only decides whether the text is blank; the text itself is written with its
        // outer spaces.
        if (!trim(*text).empty()) {
            out += csv_text_cell(csv_clean(*text));
            out += '\n';
        }
    }
    return out;
}

std::string output_extension(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    auto dot = name.rfind('.');
    // A name whose only dot comes first, such as ".csv", counts as having no extension. Otherwise
    // the last dot decides: "a.tar.gz" gives "gz", with the letter case kept.
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

}  // namespace zud::report
