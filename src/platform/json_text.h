// A text written as a JSON string: in quotes, with the quote, the backslash and
// every control character escaped; all other bytes, UTF-8 sequences included, are
// kept as they are. The settings file and the log lines that quote a value use it.
#pragma once

#include <string>
#include <string_view>

namespace zud::json_text {

// Appends `text` as a JSON string to `out`.
void append_quoted(std::string& out, std::string_view text);

// `text` as a JSON string.
std::string quoted(std::string_view text);

}  // namespace zud::json_text
