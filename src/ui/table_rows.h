// The rows of the workers, tags and events tables, built on the UI thread from
// the records the database thread posts, and the display form of event times.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/event_list.h"
#include "db/records.h"
#include "db/text.h"
#include "globals_generated.h"
#include "terminals/terminal_models.h"

namespace zud::ui {

class SharedGlobals;

namespace rows {

// The names and the strike-through come from the database module's one
// definition of each, the terminal names from the table of terminal models.
using db::display_name;
using db::reorder_display_name;
using db::strike_through;
using terminals::model_display_name;
// Removes every U+0336.
std::string remove_strike_through(std::string_view text);

// Weekday abbreviation ("PN" ... "ND") of the date at the start of the text; empty when none.
std::string event_weekday_abbreviation(std::string_view text);
// "PT   14-03-2025   08:05" from "2025-03-14T08:05:00Z" with the date in the order of
// `date_format` (platform/date_format.h); a text that is no valid stored time comes back
// unchanged.
std::string format_event_time_for_display(std::string_view stored, int date_format);
// The same in the process-wide date format.
std::string format_event_time_for_display(std::string_view stored);

globals::WorkerTableRow worker_row(const db::Worker& worker, int name_order);
std::vector<globals::WorkerTableRow> build_worker_rows(const std::vector<db::Worker>& workers,
                                                       int name_order);
// The label of each employee who shares his name (namesakes.h), by id: the tables
// show it instead of the bare name.
using WorkerLabels = std::map<std::int64_t, std::string>;
std::vector<globals::TagTableRow> build_tag_rows(const std::vector<db::Tag>& tags, int name_order,
                                                 const db::EventList& events,
                                                 const WorkerLabels& labels = {});

// The texts of the event rows (from UiTexts) and the date format of their times.
struct EventTexts {
    std::string start, stop, brk, remote, na;
    std::string added_manually, deleted_manually, invalid_date, missing_marker;
    int date_format = 0;
    bool operator==(const EventTexts&) const = default;
};
// The date format is the process-wide one, which the reports use too.
EventTexts event_texts_of(const SharedGlobals& globals);

// The choices of the events screen that decide which events are listed.
struct EventFilter {
    UiDate start;
    UiDate end;
    int scheme = 0;  // scheme code (terminals::scheme_code): 0 all, 715 simple, 716 typed
    int group = 0;   // 0 work-time events, 1 system records, any other all
    // Ids of the selected employees; events are kept by the id of their worker.
    std::unordered_set<std::int64_t> selected_worker_ids;
    int name_order = 0;
    // The employees told apart from their namesakes, as the pickers show them.
    WorkerLabels worker_labels;
    bool operator==(const EventFilter&) const = default;
};
// The filter as the events page shows it: period, scheme, group, name order,
// the selected employees (worker_selected paired with worker_ids) and the labels
// of the namesakes (worker_labels where they differ from worker_names).
EventFilter event_filter_of(const SharedGlobals& globals);

// The positions in `events` of the listed events, in list order. An impossible
// start or end date gives none and one error line.
std::vector<std::uint32_t> listed_event_items(const db::EventList& events,
                                              const EventFilter& filter);
// Whether the filter's period is a possible one (nothing is listed otherwise).
bool period_possible(const EventFilter& filter);
// Whether the event is listed (the period must be possible).
bool event_listed(const db::EventRef& event, const EventFilter& filter);
bool event_listed(const db::Event& event, const EventFilter& filter);
globals::EventTableRow event_row(const db::EventRef& event, const EventFilter& filter,
                                 const EventTexts& texts);
globals::EventTableRow event_row(const db::Event& event, const EventFilter& filter,
                                 const EventTexts& texts);

// The event table's rows made when shown: item i is the record at position i of the
// list (listed_event_items gives the positions).
class EventRowMaker final : public RowMaker<globals::EventTableRow> {
public:
    EventRowMaker(std::shared_ptr<const db::EventList> events, EventFilter filter, EventTexts texts)
        : events_(std::move(events)), filter_(std::move(filter)), texts_(std::move(texts)) {}
    globals::EventTableRow make(std::uint32_t item) const override;
    // The event id is tested on the record, without making its row.
    std::function<bool(std::uint32_t)> field_test(int field, const QVariant& value) const override;
    const db::EventList& events() const { return *events_; }

private:
    std::shared_ptr<const db::EventList> events_;
    EventFilter filter_;
    EventTexts texts_;
};
// The order of a stable sort of the event table's rows by the UTF-8 bytes of the
// text in `field` (a prefix first), ascending or descending: row i of the sorted table
// is row order[i] of `model`. Rows not made yet are keyed from their records without
// being made: the times by their numbers, the other columns by one text per distinct
// combination of the record fields the column shows.
std::vector<std::uint32_t> event_sort_order(const globals::EventTableRowListModel& model,
                                            QString globals::EventTableRow::*field, bool ascending);
// The field number of EventTableRow::event_id (for ListModel::index_of).
int event_id_field();

// After the event table was rebuilt: the row of the pending event id becomes
// the current row and the id is cleared; with no such row the id stays pending.
void reselect_pending_event_row(globals::EventsState& events);

}  // namespace rows
}  // namespace zud::ui
