#include "db/text.h"

#include <QString>

namespace zud::db {

namespace {

// Decodes the UTF-8 character starting at `i`; sets `len` to its byte length
// (1 for a stray byte, which then decodes as itself).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t need = b < 0x80           ? 1
                       : (b >> 5) == 0x6  ? 2
                       : (b >> 4) == 0xE  ? 3
                       : (b >> 3) == 0x1E ? 4
                                          : 1;
    if (need == 1 || i + need > s.size()) {
        len = 1;
        return b;
    }
    char32_t cp = need == 2 ? (b & 0x1F) : need == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < need; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            len = 1;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    len = need;
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

int two_digits(std::string_view s, std::size_t at) {
    char a = s[at];
    char b = s[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') {
        return -1;
    }
    return (a - '0') * 10 + (b - '0');
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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
    std::string out(name.substr(space + 1));
    out.append(" ").append(name.substr(0, space));
    return out;
}

std::string strike_through(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 1;
        decode_at(text, i, len);
        out.append(text.substr(i, len));
        out.append("\xCC\xB6");
        i += len;
    }
    return out;
}

std::string canonical_schema_sql(std::string_view sql) {
    QString lowered = QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size())).toLower();
    std::string low = lowered.toStdString();
    std::string out;
    out.reserve(low.size());
    std::size_t i = 0;
    while (i < low.size()) {
        std::size_t len = 1;
        char32_t c = decode_at(low, i, len);
        if (!is_unicode_space(c) && c != U';') {
            out.append(low, i, len);
        }
        i += len;
    }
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

std::optional<EventTime> parse_event_time(std::string_view s) {
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || s[19] != 'Z') {
        return std::nullopt;
    }
    int y1 = two_digits(s, 0);
    int y2 = two_digits(s, 2);
    EventTime t;
    t.month = two_digits(s, 5);
    t.day = two_digits(s, 8);
    t.hour = two_digits(s, 11);
    t.minute = two_digits(s, 14);
    t.second = two_digits(s, 17);
    if (y1 < 0 || y2 < 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) {
        return std::nullopt;
    }
    t.year = y1 * 100 + y2;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    int max_day = days[t.month - 1] + ((t.month == 2 && leap) ? 1 : 0);
    if (t.day > max_day) {
        return std::nullopt;
    }
    return t;
}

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

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 1;
        if (!is_unicode_space(decode_at(text, begin, len))) {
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
        std::size_t len = 1;
        char32_t c = decode_at(text, start, len);
        if (start + len != end || !is_unicode_space(c)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_unusable_token(std::string_view token) {
    auto trimmed = trim_unicode(token);
    return trimmed.find_first_not_of('0') == std::string_view::npos;
}

std::vector<std::string> common_columns(const std::vector<std::string>& canonical,
                                        const std::vector<std::string>& stored) {
    std::vector<std::string> out;
    for (const auto& name : canonical) {
        for (const auto& have : stored) {
            if (have.size() != name.size()) {
                continue;
            }
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                same = ascii_lower(name[i]) == ascii_lower(have[i]);
            }
            if (same) {
                out.push_back(name);
                break;
            }
        }
    }
    return out;
}

std::vector<std::string> sql_placeholders(std::size_t count) {
    return std::vector<std::string>(count, "?");
}

std::vector<std::string> selected_names(const std::vector<std::int32_t>& flags,
                                        const std::vector<std::string>* texts) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == 1 && texts && i < texts->size()) {
            out.push_back((*texts)[i]);
        }
    }
    return out;
}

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

}  // namespace zud::db
