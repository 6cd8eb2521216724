// The reports page's table on the UI thread: the request it shows (asked for again only
// when something it was made from changed), and its rows, made when shown from the
// compact lines the database thread computed.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/records.h"
#include "globals_generated.h"
#include "report/report_table.h"

namespace zud::ui {

// What a report table is made from, as the UI knows it: the choices of the request,
// the number of the lists it had then and the date format its rows are shown in.
struct ReportTableKey {
    db::ReportSelection selection;
    std::vector<std::string> names;
    std::vector<std::int64_t> ids;
    std::uint64_t lists = 0;
    int date_format = 0;
    bool operator==(const ReportTableKey& other) const;
};

// The table the reports page shows or waits for.
struct ReportTableRequests {
    // Counts the lists a table is made from (events, employees, names) each time they
    // change; a table of older lists is asked for again.
    std::uint64_t lists = 0;
    // The table the rows show, or will show once it arrives; none after the rows were
    // emptied for another reason.
    std::optional<ReportTableKey> current;
    // The number of the last request sent; only its answer is shown.
    std::uint64_t request = 0;
    // The name column of the current request's employees, by their position in it.
    std::vector<QString> names;
};

// The rows of a report table: item i is line i of the table.
class ReportRowMaker final : public RowMaker<globals::ReportTableRow> {
public:
    ReportRowMaker(std::shared_ptr<const report::ReportTable> table, std::vector<QString> names,
                   report::KindLabels labels)
        : table_(std::move(table)), names_(std::move(names)), labels_(std::move(labels)) {}
    globals::ReportTableRow make(std::uint32_t item) const override;
    // The name column of line `item`.
    const QString& name(std::uint32_t item) const;
    const report::ReportTable& table() const { return *table_; }

private:
    std::shared_ptr<const report::ReportTable> table_;
    std::vector<QString> names_;
    report::KindLabels labels_;
};

// The order of a stable sort of the report table by the UTF-8 bytes of one column's
// text (a prefix first), ascending or descending: row i of the sorted table is row
// order[i] of `model`. Columns: 0 name, 1 start, 2 end, 3 duration, 4 kind, any other
// the notes. The rows are keyed from their lines without being made; nothing when the
// rows are not a ReportRowMaker's.
std::optional<std::vector<std::uint32_t>> report_sort_order(
    const globals::ReportTableRowListModel& model, int column, bool ascending);

}  // namespace zud::ui
