/*
 * Packs report rows into blocks of small fixed-size lines and unpacks a line again when it is
 * asked for by index. Both ways of adding a line end in push, which writes into the last open
 * block and files what lines have in common once, under a number. Lines are only appended, so an
 * index or number already given out keeps its meaning. table_row then turns an unpacked line into
 * the texts that are shown.
 */
#include "report/report_table.h"

#include <algorithm>

#include "report/report_texts.h"

namespace zud::report {
namespace {

// The date part is day_key's fixed year-month-day whatever date format is set.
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

std::size_t ReportTable::LookHash::operator()(const Look& look) const {
    std::size_t h = std::hash<std::uint64_t>{}((std::uint64_t{look.kind} << 32) | look.remark);
    return h ^
           (std::hash<std::int64_t>{}(look.duration) * 31 + static_cast<std::size_t>(look.span));
}

// The new block's first line will get index size_, so that is its entry in starts_. The two
// vectors grow together: one position names both a block and its first index.
void ReportTable::start_block(std::uint32_t worker, std::int64_t worker_id, std::size_t reserve) {
    Block& block = blocks_.emplace_back();
    block.worker = worker;
    block.worker_id = worker_id;
    block.lines.reserve(reserve);
    starts_.push_back(size_);
}

void ReportTable::push(std::int64_t start, std::int64_t end, std::int64_t duration,
                       std::uint32_t kind, std::uint32_t remark) {
    Look look{kind, remark, Span::EndLessStart, 0};
    // A duration equal to end - start is not stored, so ordinary lines of any length share one
    // look. With start 1000 and end 4600, 3600 is EndLessStart, 0 is None and 3000 is Given with
    // its own look.
    if (duration != end - start) {
        look.span = duration == 0 ? Span::None : Span::Given;
        look.duration = look.span == Span::Given ? duration : 0;
    }
    // A new look takes the current size of looks_ as its number, which is the position the
    // push_back below gives it.
    auto [found, added] =
        look_numbers_.try_emplace(look, static_cast<std::uint32_t>(looks_.size()));
    if (added) {
        looks_.push_back(look);
    }
    Stored stored{start, 0, found->second};
    const std::int64_t length = end - start;
    // The lowest 32-bit value is the marker kFar, so a length equal to it counts as too long as
    // well. Lengths of either sign that fit are kept in the line.
    if (length > kFar && length <= INT32_MAX) {
        stored.length = static_cast<std::int32_t>(length);
    } else {
        stored.length = kFar;
        // Keyed by the index in the whole table, so this must run before size_ grows.
        far_ends_[size_] = end;
    }
    blocks_.back().lines.push_back(stored);
    ++size_;
}

void ReportTable::add(std::uint32_t worker, const std::vector<ReportRow>& rows) {
    if (rows.empty()) {
        return;
    }
    // The rows of one request are all of its employee.
    start_block(worker, rows.front().worker_id, rows.size());
    for (const ReportRow& row : rows) {
        // A row with another worker_id opens a further block under the same request position,
        // because a block holds one id for all its lines.
        if (row.worker_id != blocks_.back().worker_id) {
            start_block(worker, row.worker_id, 0);
        }
        push(row.start.time_since_epoch().count(), row.end.time_since_epoch().count(),
             row.duration.count(), texts.intern(row.kind), texts.intern(row.remark));
    }
}

void ReportTable::append(const ReportTableLine& line) {
    // Only the last block is compared: an employee who comes back after another gets a second
    // block, which keeps the lines in the order they were appended.
    if (blocks_.empty() || blocks_.back().worker != line.worker ||
        blocks_.back().worker_id != line.worker_id) {
        start_block(line.worker, line.worker_id, 0);
    }
    push(line.start, line.end, line.duration, line.kind, line.remark);
}

ReportTableLine ReportTable::operator[](std::size_t index) const {
    const auto at = static_cast<std::size_t>(
        std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin() - 1);
    const Block& block = blocks_[at];
    const Stored& stored = block.lines[index - starts_[at]];
    const Look& look = looks_[stored.look];
    ReportTableLine line;
    line.start = stored.start;
    line.end = stored.length == kFar ? far_ends_.at(index) : stored.start + stored.length;
    line.duration = look.span == Span::EndLessStart ? line.end - line.start
                    : look.span == Span::Given      ? look.duration
                                                    : 0;
    line.worker_id = block.worker_id;
    line.worker = block.worker;
    line.kind = look.kind;
    line.remark = look.remark;
    return line;
}

// `line` must come from `table`, since its kind and remark are numbers in that table's own texts.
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
