// What a worker's first name, last name, position and department may hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zud::db {

// Longest text of each of the four fields, in characters. Names, positions and
// departments are short; a longer text is a mistake (a pasted paragraph) and is
// repeated in every list row and in the header of every report page.
inline constexpr std::size_t kWorkerTextMaxChars = 100;

// Why the four texts cannot be stored (Polish, naming the field); nothing when they
// can. Refused: a control character (NUL, tab, a line break of any kind) and a text
// longer than kWorkerTextMaxChars.
std::optional<std::string> worker_texts_problem(std::string_view first_name,
                                                std::string_view last_name,
                                                std::string_view position,
                                                std::string_view department);

}  // namespace zud::db
