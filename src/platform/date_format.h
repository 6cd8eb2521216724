// The process-wide date-format choice (setting `date_format`), read by the lists
// and the reports alike: 1 year-month-day, 2 month-day-year, anything else
// day-month-year. Set at start and whenever the settings are saved; read from any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace zud {

void set_date_format(int choice);
int date_format();

// The three parts of a date joined with "-" in the order of `choice`.
std::string order_date_parts(std::string_view year, std::string_view month, std::string_view day,
                             int choice);
// The same in the order of the current choice.
std::string order_date_parts(std::string_view year, std::string_view month, std::string_view day);

}  // namespace zud
