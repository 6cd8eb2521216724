// How the program tells apart employees who share a displayed name: such a name is
// followed by " (position, department)" wherever he is named — the choices, the
// tables, the report file names and the reports themselves — so that a choice
// cannot go to the wrong person and two reports cannot be mistaken for each other;
// a name nobody else has stays as it is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/records.h"

namespace zud::db {

// What tells each of `names` (displayed names, `ids` their employees' database ids,
// in the same order) apart: the position and department of his employee, taken from
// `workers` by id, the empty ones left out; nothing for a name nobody else has (or
// an employee with neither).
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
