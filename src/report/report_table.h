// Lines of the reports page table, built from report rows.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/event_list.h"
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

// The labels of the kinds Work, Break and Remote; any other kind shows its own text.
struct KindLabels {
    std::string work;
    std::string breaks;
    std::string remote;
};

// The table of a report request as the database thread hands it over: one compact
// line per report row, in the rows' order; the texts of a line are made only when it
// is shown (table_row).
struct ReportTableLine {
    std::int64_t start = 0;     // seconds since the epoch (UTC)
    std::int64_t end = 0;       // seconds since the epoch (UTC)
    std::int64_t duration = 0;  // seconds
    std::int64_t worker_id = 0;
    std::uint32_t worker = 0;  // the employee's position in the request
    std::uint32_t kind = 0;    // number of the kind text in ReportTable::texts
    std::uint32_t remark = 0;  // number of the remark text in ReportTable::texts
};

// The lines are held in 16 bytes each: the employee once per block of his lines, the
// end as an offset from the start, and the kind, the remark and the duration (almost
// always the end less the start, or nothing for an open session) as the number of one
// of the few combinations a table has.
class ReportTable {
public:
    db::TextPool texts;  // the kinds and remarks of the lines
    // Appends the rows of the employee at position `worker` of the request (in a block
    // of their own: the lines are never moved to make room).
    void add(std::uint32_t worker, const std::vector<ReportRow>& rows);
    // Appends one line.
    void append(const ReportTableLine& line);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Line `index` (below size()).
    ReportTableLine operator[](std::size_t index) const;

private:
    enum class Span : std::uint8_t { EndLessStart, None, Given };
    // What lines share: their kind, remark and how their duration is found.
    struct Look {
        std::uint32_t kind = 0;
        std::uint32_t remark = 0;
        Span span = Span::EndLessStart;
        std::int64_t duration = 0;  // Span::Given only
        bool operator==(const Look&) const = default;
    };
    struct LookHash {
        std::size_t operator()(const Look& look) const;
    };
    struct Stored {
        std::int64_t start = 0;
        std::int32_t length = 0;  // end - start; kFar: the end is in far_ends_
        std::uint32_t look = 0;
    };
    static_assert(sizeof(Stored) == 16);
    struct Block {
        std::uint32_t worker = 0;
        std::int64_t worker_id = 0;
        std::vector<Stored> lines;
    };
    static constexpr std::int32_t kFar = INT32_MIN;

    void start_block(std::uint32_t worker, std::int64_t worker_id, std::size_t reserve);
    void push(std::int64_t start, std::int64_t end, std::int64_t duration, std::uint32_t kind,
              std::uint32_t remark);

    std::vector<Block> blocks_;
    std::vector<std::size_t> starts_;  // index of each block's first line
    std::vector<Look> looks_;
    std::unordered_map<Look, std::uint32_t, LookHash> look_numbers_;
    std::unordered_map<std::size_t, std::int64_t> far_ends_;  // by line index
    std::size_t size_ = 0;
};

// The texts of `line` (of `table`): its start and end as the date and the time of day,
// its duration, its kind named by `labels` (any other kind as its own text) and its
// remark; the name is the one `worker_name` gives.
ReportTableRow table_row(const ReportTable& table, const ReportTableLine& line,
                         const KindLabels& labels, std::string worker_name);

}  // namespace zud::report
