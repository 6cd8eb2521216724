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

// The four texts in the order of the employee form.
enum class WorkerField { FirstName = 0, LastName = 1, Position = 2, Department = 3 };

// A refused text: its field and why (Polish, naming the field).
struct WorkerTextsRefusal {
    WorkerField field = WorkerField::FirstName;
    std::string text;
};

// Why the four texts cannot be stored, the first refused field in form order; nothing
// when they can. Refused: a control character (NUL, tab, a line break of any kind), a
// text longer than kWorkerTextMaxChars, and a first or last name that is empty or holds
// only white space.
std::optional<WorkerTextsRefusal> worker_texts_refusal(std::string_view first_name,
                                                       std::string_view last_name,
                                                       std::string_view position,
                                                       std::string_view department);

// The refusal's text alone.
std::optional<std::string> worker_texts_problem(std::string_view first_name,
                                                std::string_view last_name,
                                                std::string_view position,
                                                std::string_view department);

}  // namespace zud::db
