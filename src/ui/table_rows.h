// The rows of the workers, tags and events tables, built on the UI thread from
// the records the database thread posts, and the display form of event times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/records.h"
#include "globals_generated.h"

namespace zud::ui {

class SharedGlobals;

namespace rows {

// Display name: the first name alone when the last name is empty; else first
// and last name (order 0) or last and first name (any other order).
std::string worker_display_name(std::string_view first, std::string_view last, int name_order);
// A name written first-name-first, reordered: with order != 0 and a space in it,
// the part after the first space, a space, the part before it.
std::string reorder_display_name(std::string_view name, int name_order);
// Every character followed by U+0336; and the reverse.
std::string strike_through(std::string_view text);
std::string remove_strike_through(std::string_view text);

// Weekday abbreviation ("PN" ... "ND") of the date at the start of the text; empty when none.
std::string event_weekday_abbreviation(std::string_view text);
// "PT   14-03-2025   08:05" from "2025-03-14T08:05:00Z" with the given date format
// (1 year first, 2 month first, any other day first); other texts come back unchanged.
std::string format_event_time_for_display(std::string_view stored, int date_format);

// Terminal display name by model code and link kind.
std::string model_display_name(int model_code, int name_kind);

globals::WorkerTableRow worker_row(const db::Worker& worker, int name_order);
std::vector<globals::WorkerTableRow> build_worker_rows(const std::vector<db::Worker>& workers,
                                                       int name_order);
std::vector<globals::TagTableRow> build_tag_rows(const std::vector<db::Tag>& tags, int name_order,
                                                 const std::vector<db::Event>& events);

// The texts of the event rows (from UiTexts).
struct EventTexts {
    std::string start, stop, brk, remote, na;
    std::string added_manually, deleted_manually, invalid_date, missing_marker;
};
EventTexts event_texts_of(const SharedGlobals& globals);

// The choices of the events screen that decide which events are listed.
struct EventFilter {
    UiDate start;
    UiDate end;
    int scheme = 0;  // 0 all, else 715 or 716
    int group = 0;   // 0 work-time events, 1 system records, any other all
    // Ids of the selected employees; events are kept by the id of their worker.
    std::unordered_set<std::int64_t> selected_worker_ids;
    int name_order = 0;
    int date_format = 0;
};
// The filter as the events page shows it: period, scheme, group, name order,
// and the selected employees (worker_selected paired with worker_ids).
EventFilter event_filter_of(const SharedGlobals& globals, int date_format);

// The rows of the listed events, in the order of the records. An impossible
// start or end date gives no rows and one error line.
std::vector<globals::EventTableRow> build_event_rows(const std::vector<db::Event>& events,
                                                     const EventFilter& filter,
                                                     const EventTexts& texts);
globals::EventTableRow event_row(const db::Event& event, const EventFilter& filter,
                                 const EventTexts& texts);

// After the event table was rebuilt: the row of the pending event id becomes
// the current row and the id is cleared; with no such row the id stays pending.
void reselect_pending_event_row(globals::EventsState& events);

}  // namespace rows
}  // namespace zud::ui
