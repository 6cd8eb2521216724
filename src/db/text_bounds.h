// The longest text each text column of zud.db holds: far above what the forms, the
// imports, the terminals and the program's older versions ever store, so that only a text
// no person, form or terminal writes (a name of megabytes in a broken or hostile file)
// is over it. The forms keep their own, smaller limits for what is typed
// (worker_texts.h). The opening of the live file, and so an import or a restore, cuts a
// longer text after the safety copy; ordinary data is never changed by these bounds.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/safety_copy.h"
#include "platform/log.h"

namespace zud::db {

// Names, position, department, the terminal's texts, the event texts.
inline constexpr std::size_t kStoredTextMaxChars = 1000;
// A tag's number: ten characters 0-9 or A-F as the forms write it; the tags list keeps
// any token as it stands (blanks around it, another length), so the bound is far above.
inline constexpr std::size_t kTagTokenMaxChars = 64;
// A stored event time and the codec's names of an event's type, kind and source.
inline constexpr std::size_t kEventTextMaxChars = kStoredTextMaxChars;

// One text column and its bound, in characters as the stored texts are read (utf8::decode;
// a BLOB in the column read as its bytes), which bounds its bytes too (max_bytes).
struct TextBound {
    const char* table;
    const char* column;
    std::size_t max_chars;
    const char* field;  // the column's name for the user (Polish)
};
// The most bytes a text within `b` holds: each character four, the most a character of
// UTF-8 takes (an ill-formed sequence, counted as one, takes three at most).
constexpr std::size_t max_bytes(const TextBound& b) {
    return 4 * b.max_chars;
}
// Every text column of workers, cards, devices and events, in table order.
const std::vector<TextBound>& text_bounds();

// SQL condition true for a row whose value in `b`'s column is a text (or BLOB) that may be
// longer than its bound, however its bytes are formed: it has more bytes than the bound has
// characters. over_bound judges such a value.
std::string over_bound_condition(const TextBound& b);
// Whether `text` (the bytes of a stored value) has more characters than `b` allows, each
// counted as the stored texts are read (utf8::decode: an ill-formed sequence counts as one).
// A text within it has at most max_bytes(b) bytes.
bool over_bound(std::string_view text, const TextBound& b);

// One text over its bound: the row and the column.
struct LongText {
    std::int64_t rowid = 0;
    const TextBound* bound = nullptr;
};
// How many of the texts cut the notice names (by their rows); it counts the others.
inline constexpr std::size_t kNamedLongTexts = 10;

struct LongTexts {
    const char* table = "";
    std::vector<LongText> found;  // in row order
};

// Finds the texts of `table` longer than their column's bound. Only reads. Never
// throws; a failure is logged and finds nothing.
LongTexts find_long_texts(SQLite::Database& db, const char* table);

// Cuts the texts `found` to their bound, after the copy (without the copy the texts
// stay), in one transaction. It only ever rewrites those texts: no row is removed and no
// other value changes. A cut that would repeat another row's unique texts ends, cut
// shorter, with a number (" (2)", " (3)", ...) that makes it unique; when no number
// does, the text stays whole. Returns what the user is told: whose texts were
// shortened (each row named as it stands after the cut, so that two alike are told apart:
// an employee with his first tags; rows still named alike each with the first of their
// texts where they differ, from the character where they do, such as the number a cut
// added, or their row numbers where no text read does; a tag's owner named alike to
// another tag's owner with what tells the two employees apart) and where the whole texts
// are; a numbered text says its number. Every text is quoted short (quoted_text). It starts
// with kCutNoticeStart. Never throws; failures are logged.
std::vector<std::string> cut_long_texts(SQLite::Database& db, SafetyCopy& copy,
                                        const LongTexts& found);
inline constexpr const char* kCutNoticeStart = "Skrócono teksty ";

// Runs the bound statement `change` once and resets it: true when it was done, false when
// a UNIQUE or PRIMARY KEY constraint refused it (the caller tries another number); any
// other failure is thrown.
bool try_unique_change(SQLite::Database& db, SQLite::Statement& change);

// How many characters of a stored text a notice quotes, where it names a row by it.
inline constexpr std::size_t kQuotedChars = 40;
// `text` (a stored text, any bytes) as a notice quotes it: its first `chars` characters as
// the stored texts are read (utf8::decode: an ill-formed sequence counts as one), each as the
// log writes it (log::append_escaped_character: a control character or an ill-formed
// sequence as \xNN), "…" after them when the text goes on. Never more than
// quoted_bytes(chars) bytes.
std::string quoted_text(std::string_view text, std::size_t chars = kQuotedChars);
// The most bytes quoted_text gives for `chars` characters, the "…" included.
constexpr std::size_t quoted_bytes(std::size_t chars) {
    return chars * log::kMostEscapedCharacterBytes + 3;
}
// Gives the connection the SQL functions the notices name rows with, so that no notice
// holds more of a stored text than quoted_text gives: zud_notice_text(x) quotes x to
// kQuotedChars characters, zud_notice_key(x) a key (a tag's number, a MAC) to its bound;
// both give NULL for NULL. Only the program's own statements can call them (not a trigger
// or view of the file). Throws when SQLite refuses them.
void add_notice_functions(SQLite::Database& db);
// The starts of the notices of an older layout's rebuild and of values of a wrong type
// mended (migration.cpp), told as information with the cut.
inline constexpr const char* kCarriedNoticeStart = "Uaktualniono postać bazy danych ";
inline constexpr const char* kMendedNoticeStart = "Wyczyszczono w bazie danych ";
// The start of the notice of the triggers and views a file brought, removed after the
// copy (door.cpp), told as information with the others.
inline constexpr const char* kDroppedNoticeStart = "Z bazy danych usunięto wyzwalacze i widoki";

// The starts of the notices of a companion that does not belong to its file (companions.cpp):
// set aside beside zud.db, or left out of the read of a chosen file. The file opened as it
// lies: information, not an error.
inline constexpr const char* kSetAsideNoticeStart = "Obok bazy danych ";
inline constexpr const char* kLeftOutNoticeStart = "Obok wybranego pliku ";

// An opening's notices as the user is told them: its notices of a companion set aside or left
// out, of texts cut, one for each table, and of a rebuild or a mend, made one text
// (information, not an error), and the others as they are.
struct OpeningNotices {
    std::vector<std::string> errors;
    std::string cut_texts;  // empty when nothing was cut
};
OpeningNotices sort_opening_notices(std::vector<std::string> notices);

}  // namespace zud::db
