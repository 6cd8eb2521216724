#include "report/report_table.h"

#include "platform/log.h"
#include "report/report_texts.h"

namespace zud::report {
namespace {

std::string fixed_text(DateTime t) {
    return day_key(t) + "   " + time_of_day_text(t);
}

std::string display_text(DateTime t) {
    Date date = date_of(t);
    return weekday_abbreviation(date) + "   " + format_report_date(date) + "   " +
           time_of_day_text(t);
}

}  // namespace

std::vector<ReportTableRow> create_report_field_table(std::vector<ReportRow> rows,
                                                      const std::string& work_label,
                                                      const std::string& break_label,
                                                      const std::string& remote_label) {
    log::module("report")->info("Creating report field table with {} fields", rows.size());
    std::vector<ReportTableRow> table;
    table.reserve(rows.size());
    for (ReportRow& row : rows) {
        ReportTableRow line;
        line.start_text = fixed_text(row.start);
        line.end_text = fixed_text(row.end);
        line.start = display_text(row.start);
        line.end = display_text(row.end);
        line.duration = total_duration_text(row.duration);
        if (row.kind == kKindWork) {
            line.type = work_label;
        } else if (row.kind == kKindBreak) {
            line.type = break_label;
        } else if (row.kind == kKindRemote) {
            line.type = remote_label;
        } else {
            line.type = row.kind;
        }
        line.notes = std::move(row.remark);
        line.worker = std::move(row.workerName);
        line.worker_id = row.worker_id;
        table.push_back(std::move(line));
    }
    return table;
}

}  // namespace zud::report
