// What the user reads when a write of the database fails: a Polish sentence first, the
// library's own words after it, in parentheses:
//
//   "Brak miejsca na dysku (database or disk is full)"
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace zud::db {

// For an SQLite result code (primary or extended) and SQLite's message.
std::string write_failure_text(int sqlite_code, std::string_view library_words);
// For an exception of a database step: an SQLite failure by its code, any other by its
// message alone (such messages are the program's own, already Polish).
std::string write_failure_text(const std::exception& error);

// The download dialog's line for events that were read but not stored: why (as above),
// and that they are still in the terminal.
std::string download_not_stored_text(const std::string& why);

}  // namespace zud::db
