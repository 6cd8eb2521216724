// The longest text each text column of zud.db holds: what the forms, the imports and
// the terminals can write, with room to spare where nothing of the program writes the
// column. A longer text is a hostile or broken file: an import refuses it and the
// opening of the live file cuts it.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <string>
#include <vector>

#include "db/safety_copy.h"

namespace zud::db {

// A tag's number: ten characters 0-9 or A-F.
inline constexpr std::size_t kTagTokenMaxChars = 10;
// A stored event time (20 characters, 21 in the old October form) and the codec's
// names of an event's type, kind and source (at most 9 characters).
inline constexpr std::size_t kEventTextMaxChars = 32;

// One text column and its bound, in characters (as SQLite's length() counts them; a
// BLOB in the column counts its bytes).
struct TextBound {
    const char* table;
    const char* column;
    std::size_t max_chars;
};
// Every text column of workers, cards, devices and events, in table order.
const std::vector<TextBound>& text_bounds();

// SQL condition true for a row whose value in `b`'s column is a text (or BLOB)
// longer than its bound.
std::string over_bound_condition(const TextBound& b);

// Cuts every text of `table` longer than its column's bound to the bound, after the
// copy (without the copy the texts stay), each column with a log line. A row whose
// cut text would repeat another row's unique texts is set aside (deleted; the copy
// holds it). Returns what the user is told. Never throws; failures are logged.
std::vector<std::string> cut_long_texts(SQLite::Database& db, SafetyCopy& copy, const char* table);

}  // namespace zud::db
