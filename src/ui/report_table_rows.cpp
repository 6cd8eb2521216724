/*
 * Turns compact report lines into table rows on demand and sorts them without building every row.
 * ReportRowMaker holds the table, the names and the labels, and makes one row from a line's
 * number. report_sort_order gives each shown row a number that sorts as its text does, then
 * returns row positions instead of moving anything. ReportTableKey's comparison tells whether two
 * requests would give the same table.
 */
#include "ui/report_table_rows.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "report/report_texts.h"

namespace zud::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

bool same_selection(const db::ReportSelection& a, const db::ReportSelection& b) {
    return a.report_device_type == b.report_device_type && a.first_day == b.first_day &&
           a.last_day == b.last_day && a.max_break_warning == b.max_break_warning &&
           a.work_time_limit == b.work_time_limit && a.min_break_time == b.min_break_time;
}

// Ranks of texts in the byte order of their UTF-8 forms: equal texts share a rank.
template <class Id>
std::unordered_map<Id, std::uint64_t> ranks_of(std::vector<std::pair<Id, QByteArray>> texts) {
    // Sorting puts equal texts side by side, so comparing neighbours is enough to number them:
    // "a", "a", "b" get ranks 0, 0, 1.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    std::unordered_map<Id, std::uint64_t> ranks;
    std::uint64_t rank = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0 && texts[i].second != texts[i - 1].second)
            ++rank;
        ranks.emplace(texts[i].first, rank);
    }
    return ranks;
}

std::int64_t minute_of(std::int64_t seconds) {
    using namespace std::chrono;
    // floor rounds towards the past, where plain division would round towards zero: -30 seconds is
    // minute -1, not minute 0.
    return floor<minutes>(sys_seconds{std::chrono::seconds{seconds}}).time_since_epoch().count();
}

}  // namespace

bool ReportTableKey::operator==(const ReportTableKey& other) const {
    return same_selection(selection, other.selection) && names == other.names && ids == other.ids &&
           lists == other.lists && date_format == other.date_format;
}

const QString& ReportRowMaker::name(std::uint32_t item) const {
    // A static empty text, because the function returns a reference and a line whose worker
    // position lies beyond the names still needs something to refer to.
    static const QString kNone;
    const std::uint32_t worker = (*table_)[item].worker;
    return worker < names_.size() ? names_[worker] : kNone;
}

globals::ReportTableRow ReportRowMaker::make(std::uint32_t item) const {
    const report::ReportTableLine line = (*table_)[item];
    const report::ReportTableRow texts = report::table_row(*table_, line, labels_, {});
    globals::ReportTableRow row;
    row.duration = q(texts.duration);
    row.end_time = q(texts.end);
    row.end_datetime = q(texts.end_text);
    row.notes = q(texts.notes);
    row.start_time = q(texts.start);
    row.start_datetime = q(texts.start_text);
    row.kind = q(texts.type);
    row.worker_name = name(item);
    row.worker_id = line.worker_id;
    return row;
}

std::optional<std::vector<std::uint32_t>> report_sort_order(
    const globals::ReportTableRowListModel& model, int column, bool ascending) {
    // The keys are read from the report's lines, so rows made by another maker, or by none, cannot
    // be sorted here.
    const auto* maker = dynamic_cast<const ReportRowMaker*>(model.row_maker());
    if (maker == nullptr)
        return std::nullopt;
    const report::ReportTable& table = maker->table();
    // Row i need not show line i once the table has been sorted, so the line behind each shown row
    // is looked up first.
    std::vector<std::uint32_t> items(model.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::uint32_t item = 0;
        model.made_row(i, item);
        items[i] = item;
    }
    // One number per line whose order is the order of the column's texts: the times by
    // their minute (the shown text is the date and the time of day, fixed width), the
    // other columns by the rank of each distinct text.
    std::vector<std::uint64_t> keys(items.size());
    if (column == 1 || column == 2) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const report::ReportTableLine line = table[items[i]];
            // Flipping the top bit keeps signed order in unsigned numbers: minute -1 becomes 2^63
            // - 1 and minute 0 becomes 2^63, so times before the epoch still come first.
            keys[i] = static_cast<std::uint64_t>(minute_of(column == 1 ? line.start : line.end)) ^
                      (std::uint64_t{1} << 63);
        }
    } else {
        // The stored value that decides the column's text. Rows with equal values share one text,
        // so the text is needed once per distinct value, not once per row.
        auto field = [&](std::uint32_t item) -> std::int64_t {
            const report::ReportTableLine line = table[item];
            return column == 0   ? line.worker
                   : column == 3 ? line.duration
                   : column == 4 ? line.kind
                                 : line.remark;
        };
        std::unordered_map<std::int64_t, std::uint32_t> first_item;
        for (std::uint32_t item : items)
            first_item.emplace(field(item), item);
        std::vector<std::pair<std::int64_t, QByteArray>> texts;
        texts.reserve(first_item.size());
        // The map's order is arbitrary, which does no harm because ranks_of sorts by text. Two
        // values with the same text, such as two workers with equal names, get one rank and count
        // as equal in the sort.
        for (const auto& [value, item] : first_item) {
            const QString text = column == 0   ? maker->name(item)
                                 : column == 3 ? maker->make(item).duration
                                 : column == 4 ? maker->make(item).kind
                                               : q(table.texts[table[item].remark]);
            texts.emplace_back(value, text.toUtf8());
        }
        const auto ranks = ranks_of(std::move(texts));
        for (std::size_t i = 0; i < items.size(); ++i)
            keys[i] = ranks.at(field(items[i]));
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order_keys(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        order_keys[i] = {keys[i], static_cast<std::uint32_t>(i)};
    std::stable_sort(order_keys.begin(), order_keys.end(),
                     [ascending](const auto& a, const auto& b) {
                         // Descending swaps the comparison instead of reversing the result, so
                         // equal rows keep their present order both ways: keys 5, 7, 5 give rows
                         // 0, 2, 1 ascending and 1, 0, 2 descending.
                         return ascending ? a.first < b.first : b.first < a.first;
                     });
    std::vector<std::uint32_t> order;
    order.reserve(order_keys.size());
    for (const auto& key : order_keys)
        order.push_back(key.second);
    return order;
}

}  // namespace zud::ui
