// Employees as a choice or a table names them: the labels of db/namesakes.h (a
// displayed name two or more employees share followed by " (position, department)")
// as the list models hold them.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "db/namesakes.h"
#include "db/records.h"

namespace zud::ui {

// The labels of `names`: each name with its namesake parts (db::namesake_parts).
std::vector<QString> namesake_labels(const std::vector<std::string>& names,
                                     const std::vector<std::int64_t>& ids,
                                     const std::vector<db::Worker>& workers);

}  // namespace zud::ui
