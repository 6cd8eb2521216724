// Employees as a choice or a question names them: a displayed name that two or
// more employees share is followed by " (position, department)", so that a
// choice cannot go to the wrong person; a name nobody else has stays as it is.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "db/records.h"

namespace zud::ui {

// The labels of `names` (displayed names, `ids` their employees' database ids, in
// the same order), with the position and department of each employee taken from
// `workers` by id. In the parentheses an empty position or department is left out;
// an employee with neither keeps his bare name.
std::vector<QString> namesake_labels(const std::vector<std::string>& names,
                                     const std::vector<std::int64_t>& ids,
                                     const std::vector<db::Worker>& workers);

}  // namespace zud::ui
