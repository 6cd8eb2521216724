// Lines of the reports page table, built from report rows.
#pragma once

#include <string>
#include <vector>

#include "report/report_rows.h"

namespace zud::report {

struct ReportTableRow {
    std::string duration;
    std::string end;
    std::string end_text;  // YYYY-MM-DD, three spaces, HH:MM
    std::string notes;
    std::string start;
    std::string start_text;
    std::string type;
    std::string worker;
    std::int64_t worker_id = 0;  // the employee the line belongs to
};

// One line per row, in the rows' order; the three labels name the kinds Work,
// Break and Remote, any other kind shows its own text.
std::vector<ReportTableRow> create_report_field_table(std::vector<ReportRow> rows,
                                                      const std::string& work_label,
                                                      const std::string& break_label,
                                                      const std::string& remote_label);

}  // namespace zud::report
