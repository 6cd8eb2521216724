// Small pure text routines of the database module.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace zud::db {

// A worker's name as shown and looked up: the first name alone when the last
// name is empty; "first last" for order 0, "last first" for any other order.
std::string display_name(std::string_view first, std::string_view last, std::int32_t name_order);

// A name written first-name-first, reordered for `name_order` (split at the first space).
std::string reorder_display_name(std::string_view name, std::int32_t name_order);

// U+0336 after every character (an ill-formed byte sequence counts as one character).
std::string strike_through(std::string_view text);

// Lower case, no white space, no ";", no "ifnotexists": the form in which table
// definitions are compared.
std::string canonical_schema_sql(std::string_view sql);

// Fields of a stored event time YYYY-MM-DDTHH:MM:SSZ (always UTC).
struct EventTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    CivilDate date() const {
        return {year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
    }
    std::chrono::sys_seconds instant() const;
};

// The one reading of a stored event time, used by the database, the reports and
// the lists: exactly the 20-byte form YYYY-MM-DDTHH:MM:SSZ with a real calendar
// date (no 31 April, 29 February only in leap years) and a real time of day
// (hours 00-23, minutes and seconds 00-59; no leap second).
std::optional<EventTime> parse_event_time(std::string_view text);

// The date part alone: exactly the 10-byte form YYYY-MM-DD with a real calendar date.
std::optional<CivilDate> parse_event_date(std::string_view text);

// "2024-010-05T08:00:00Z" -> "2024-10-05T08:00:00Z"; nothing for any other shape
// or when the mended text is not a valid time.
std::optional<std::string> repair_october_text(std::string_view text);

// Removes Unicode white space from both ends.
std::string_view trim_unicode(std::string_view text);

// True for a token that is empty or made only of "0" once trimmed.
bool is_unusable_token(std::string_view token);

// The canonical columns present in `stored` (ASCII letters compared without case),
// in canonical order and spelling.
std::vector<std::string> common_columns(const std::vector<std::string>& canonical,
                                        const std::vector<std::string>& stored);

// One "?" per id.
std::vector<std::string> sql_placeholders(std::size_t count);

// `name` as an SQL identifier in double quotes.
std::string quoted_identifier(std::string_view name);

// Whether `index` falls inside a multi-byte UTF-8 character of `text`
// (an index at or past the end counts as a boundary).
bool inside_utf8_character(std::string_view text, std::size_t index);

// Joins texts with a separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Polish for a list: "a", "a i b", "a, b i c"; with `last` " ani ": "a, b ani c".
std::string listed(const std::vector<std::string>& items, std::string_view last = " i ");

}  // namespace zud::db
