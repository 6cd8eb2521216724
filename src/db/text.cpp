/*
 * Builds, checks and normalises texts without keeping any state. Event times are read in layers:
 * parse_event_time checks the fixed separators and leaves the date to parse_event_date, and
 * repair_october_text accepts a mended text only if parse_event_time does. Routines that must
 * respect characters step through the text by the length utf8::decode reports, while names and
 * lists are put together as plain bytes.
 */
#include "db/text.h"

#include <QString>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/clock.h"
#include "platform/utf8.h"

namespace zud::db {

namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Such bytes have the form 10xxxxxx, 0x80 to 0xBF, and do not start a character.
bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The caller must have checked that `at + 1` lies within the text. Signs and spaces give -1 like
// any other non-digit, so "07" is 7 and "-7" is refused.
int two_digits(std::string_view s, std::size_t at) {
    char a = s[at];
    char b = s[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') {
        return -1;
    }
    return (a - '0') * 10 + (b - '0');
}

}  // namespace

std::string display_name(std::string_view first, std::string_view last, std::int32_t name_order) {
    if (last.empty()) {
        return std::string(first);
    }
    std::string out;
    out.reserve(first.size() + last.size() + 1);
    if (name_order == 0) {
        out.append(first).append(" ").append(last);
    } else {
        out.append(last).append(" ").append(first);
    }
    return out;
}

std::string reorder_display_name(std::string_view name, std::int32_t name_order) {
    if (name.empty() || name_order == 0) {
        return std::string(name);
    }
    auto space = name.find(' ');
    if (space == std::string_view::npos) {
        return std::string(name);
    }
    // Only the first word moves: "Anna Maria Nowak" becomes "Maria Nowak Anna".
    std::string out(name.substr(space + 1));
    out.append(" ").append(name.substr(0, space));
    return out;
}

std::string strike_through(std::string_view text) {
    std::string out;
    // U+0336 takes two bytes, so a one-byte character grows to three, the largest growth there is.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8::decode(text, i).length;
        out.append(text.substr(i, len));
        out.append("\xCC\xB6");
        i += len;
    }
    return out;
}

// The result serves for comparison only, not for running: "CREATE TABLE IF NOT EXISTS t (a INT);"
// becomes "createtablet(aint)".
std::string canonical_schema_sql(std::string_view sql) {
    QString lowered = QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size())).toLower();
    std::string low = lowered.toStdString();
    std::string out;
    out.reserve(low.size());
    for (std::size_t i = 0; i < low.size();) {
        const utf8::CodePoint c = utf8::decode(low, i);
        if (!(c.valid && is_unicode_space(c.value)) && c.value != U';') {
            out.append(low, i, c.length);
        }
        i += c.length;
    }
    // The words can be found in this one spelling only because case and white space are already
    // gone.
    const std::string_view needle = "ifnotexists";
    std::string result;
    result.reserve(out.size());
    std::size_t pos = 0;
    while (true) {
        auto hit = out.find(needle, pos);
        if (hit == std::string::npos) {
            result.append(out, pos, std::string::npos);
            break;
        }
        result.append(out, pos, hit - pos);
        pos = hit + needle.size();
    }
    return result;
}

// Needs fields that parse_event_time has accepted; with the default month 0 the conversion to days
// has no specified value.
std::chrono::sys_seconds EventTime::instant() const {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year},
                             std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    return sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second};
}

std::optional<CivilDate> parse_event_date(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') {
        return std::nullopt;
    }
    const int y1 = two_digits(s, 0);
    const int y2 = two_digits(s, 2);
    const int month = two_digits(s, 5);
    const int day = two_digits(s, 8);
    // The -1 of two_digits fails these tests too, and the month is known to be 1 to 12 before
    // days_in_month is asked.
    if (y1 < 0 || y2 < 0 || month < 1 || month > 12 || day < 1) {
        return std::nullopt;
    }
    const int year = y1 * 100 + y2;
    if (day > days_in_month(year, month)) {
        return std::nullopt;
    }
    return CivilDate{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

std::optional<EventTime> parse_event_time(std::string_view s) {
    if (s.size() != 20 || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') {
        return std::nullopt;
    }
    const auto date = parse_event_date(s.substr(0, 10));
    EventTime t;
    t.hour = two_digits(s, 11);
    t.minute = two_digits(s, 14);
    t.second = two_digits(s, 17);
    // The date is tested here, before it is read below; the lower bounds catch the -1 that
    // two_digits gives for non-digits.
    if (!date || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
        t.second > 59) {
        return std::nullopt;
    }
    t.year = date->year;
    t.month = static_cast<int>(date->month);
    t.day = static_cast<int>(date->day);
    return t;
}

// The size is one more than a valid time has. Leaving out the byte at index 5, the extra zero,
// turns "2024-010-05T…" into "2024-10-05T…".
std::optional<std::string> repair_october_text(std::string_view text) {
    if (text.size() != 21 || text.substr(4, 5) != "-010-") {
        return std::nullopt;
    }
    std::string candidate(text.substr(0, 5));
    candidate.append(text.substr(6));
    if (!parse_event_time(candidate)) {
        return std::nullopt;
    }
    return candidate;
}

// The result is a view into the caller's text and must not outlive it; text of white space alone
// gives an empty view.
std::string_view trim_unicode(std::string_view text) {
    const auto space_at = [text](std::size_t at) {
        const utf8::CodePoint c = utf8::decode(text, at);
        return std::pair{c.valid && is_unicode_space(c.value), c.length};
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [space, len] = space_at(begin);
        if (!space) {
            break;
        }
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        const auto [space, len] = space_at(start);
        // The decoded character must end exactly at `end`. For a space followed by a stray 0x80
        // the step back lands on the space, whose length 1 falls short of `end`, so both bytes
        // stay.
        if (start + len != end || !space) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_unusable_token(std::string_view token) {
    auto trimmed = trim_unicode(token);
    // An empty text has no character other than "0" either, so one search covers both cases. "0 0"
    // is usable, since trimming leaves its inner space.
    return trimmed.find_first_not_of('0') == std::string_view::npos;
}

std::vector<std::string> common_columns(const std::vector<std::string>& canonical,
                                        const std::vector<std::string>& stored) {
    std::vector<std::string> out;
    for (const auto& name : canonical) {
        for (const auto& have : stored) {
            if (same_ascii_case_insensitive(name, have)) {
                out.push_back(name);
                // Stops at the first match, so a name that `stored` holds in two spellings is
                // added once.
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> sql_placeholders(std::size_t count) {
    return std::vector<std::string>(count, "?");
}

std::string quoted_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is doubled, as SQL requires, so it does not end the identifier:
        // a"b becomes "a""b".
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + '"';
}

// Looks at one byte only, so it relies on well-formed text. In "ż" (0xC5 0xBC) index 1 is inside
// and index 0 is a boundary.
bool inside_utf8_character(std::string_view text, std::size_t index) {
    return index < text.size() && is_continuation(static_cast<unsigned char>(text[index]));
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) {
            out.append(separator);
        }
        out.append(parts[i]);
    }
    return out;
}

std::string listed(const std::vector<std::string>& items, std::string_view last) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            // `last` stands in place of the final comma. With two items the only separator is
            // already the final one, giving "a i b"; a single item gets none.
            out.append(i + 1 == items.size() ? last : std::string_view(", "));
        }
        out.append(items[i]);
    }
    return out;
}

}  // namespace zud::db
