// How the program tells apart employees who share a displayed name: such a name is
// followed by " (position, department)" wherever he is named — the choices, the
// tables, the report file names and the reports themselves — so that a choice
// cannot go to the wrong person and two reports cannot be mistaken for each other;
// a name nobody else has stays as it is. One rule makes every label, so that the
// labels of namesakes always differ (see namesake_parts).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/records.h"

namespace zud::db {

// What tells each of `names` (displayed names, `ids` their employees' database ids,
// in the same order) apart: nothing for a name nobody else has; for a namesake the
// position and department of his employee (taken from `workers` by id), the empty
// ones left out. Where that leaves two labels alike (a position of one that is the
// department of another, a comma in a text, neither text, an employee missing from
// `workers`), each namesake of that label names his texts with what they are
// ("stanowisko: …", "dział: …") and, if labels are still alike, gets "nr 1", "nr 2", …
// in list order (the next free number where a label is already taken). Labels alike
// nowhere stay as they were, and no label of the list is given twice.
std::vector<std::vector<std::string>> namesake_parts(const std::vector<std::string>& names,
                                                     const std::vector<std::int64_t>& ids,
                                                     const std::vector<Worker>& workers);

// "name (part, part)"; the bare name without parts.
std::string namesake_label(const std::string& name, const std::vector<std::string>& parts);

// The labels of the employees that share their name, by employee id.
std::map<std::int64_t, std::string> namesake_labels_by_id(const std::vector<std::string>& names,
                                                          const std::vector<std::int64_t>& ids,
                                                          const std::vector<Worker>& workers);

}  // namespace zud::db
