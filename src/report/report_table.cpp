#include "report/report_table.h"

#include <algorithm>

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

// Every text of a line but its notes and its employee.
ReportTableRow line_texts(DateTime start, DateTime end, Seconds duration, std::string_view kind,
                          const KindLabels& labels) {
    ReportTableRow line;
    line.start_text = fixed_text(start);
    line.end_text = fixed_text(end);
    line.start = display_text(start);
    line.end = display_text(end);
    line.duration = total_duration_text(duration);
    if (kind == kKindWork) {
        line.type = labels.work;
    } else if (kind == kKindBreak) {
        line.type = labels.breaks;
    } else if (kind == kKindRemote) {
        line.type = labels.remote;
    } else {
        line.type = std::string(kind);
    }
    return line;
}

}  // namespace

std::vector<ReportTableRow> create_report_field_table(std::vector<ReportRow> rows,
                                                      const std::string& work_label,
                                                      const std::string& break_label,
                                                      const std::string& remote_label) {
    log::module("report")->info("Creating report field table with {} fields", rows.size());
    const KindLabels labels{work_label, break_label, remote_label};
    std::vector<ReportTableRow> table;
    table.reserve(rows.size());
    for (ReportRow& row : rows) {
        ReportTableRow line = line_texts(row.start, row.end, row.duration, row.kind, labels);
        line.notes = std::move(row.remark);
        line.worker = std::move(row.workerName);
        line.worker_id = row.worker_id;
        table.push_back(std::move(line));
    }
    return table;
}

void ReportTable::add(std::uint32_t worker, const std::vector<ReportRow>& rows) {
    if (rows.empty()) {
        return;
    }
    blocks_.emplace_back().reserve(rows.size());
    starts_.push_back(size_);
    for (const ReportRow& row : rows) {
        ReportTableLine line;
        line.start = row.start.time_since_epoch().count();
        line.end = row.end.time_since_epoch().count();
        line.duration = row.duration.count();
        line.worker_id = row.worker_id;
        line.worker = worker;
        line.kind = texts.intern(row.kind);
        line.remark = texts.intern(row.remark);
        blocks_.back().push_back(line);
    }
    size_ += rows.size();
}

void ReportTable::append(const ReportTableLine& line) {
    if (blocks_.empty()) {
        blocks_.emplace_back();
        starts_.push_back(0);
    }
    blocks_.back().push_back(line);
    ++size_;
}

const ReportTableLine& ReportTable::operator[](std::size_t index) const {
    const auto block = static_cast<std::size_t>(
        std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin() - 1);
    return blocks_[block][index - starts_[block]];
}

ReportTableRow table_row(const ReportTable& table, const ReportTableLine& line,
                         const KindLabels& labels, std::string worker_name) {
    ReportTableRow row = line_texts(DateTime{Seconds{line.start}}, DateTime{Seconds{line.end}},
                                    Seconds{line.duration}, table.texts[line.kind], labels);
    row.notes = table.texts[line.remark];
    row.worker = std::move(worker_name);
    row.worker_id = line.worker_id;
    return row;
}

}  // namespace zud::report
