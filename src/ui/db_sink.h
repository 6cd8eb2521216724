// What the database thread's results do to the UI globals. The results that
// only write globals are applied here; the ones that show message boxes or
// drive the event-download dialog stay pure virtual for the main module.
#pragma once

#include <optional>

#include "db/ui_sink.h"
#include "report/report_commands.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/table_rows.h"

namespace zud::ui {

class GlobalsDbSink : public db::DbUiSink, public report::ReportUiSink {
public:
    // The sink of a database thread about to open zud.db: from now until its first lists
    // (or its word that none could be opened) the pages say that the database is being
    // prepared, and what acts on the lists waits for them (SettingsState.database_state).
    GlobalsDbSink(SharedGlobals& globals, RootState& root);

    void apply_lists(const db::DbLists& lists) override;
    void database_unavailable() override;
    // A change of a few events reaches the tables as row inserts, removals and data
    // changes; anything else (another list than the one shown, another filter, a
    // table sorted by the user) rebuilds them as apply_lists does.
    void apply_event_change(const db::DbLists& lists, const db::EventChange& change) override;
    void apply_device_list(const std::vector<db::DeviceRow>& rows) override;
    // Shown by the delete dialog while it still asks about that terminal.
    void apply_device_event_count(const std::string& mac, std::int64_t events) override;
    void device_deleted(const std::string& mac, std::int64_t events) override;

    void show_added_worker(std::int64_t worker_id, const std::string& display_name) override;
    void clear_worker_selection() override;
    void refresh_tag_rows(const std::string& token) override;
    void show_added_tag(const std::string& token) override;
    void ask_tag_reassignment(const std::string& token, std::int64_t worker_id,
                              const std::string& worker_name) override;
    void clear_tag_selection() override;
    void show_tag_has_events() override;
    void confirm_assigned_tag_delete(const std::string& token) override;
    // Only the tags of the employee the add-event dialog shows.
    void apply_worker_tags(std::int64_t worker_id, const std::vector<std::string>& tokens) override;
    void apply_first_worker_name(const std::string& display_name) override;
    void select_event_from_report(const std::string& event_id) override;
    void select_correction(const std::string& event_id) override;
    void event_add_answered(bool stored, std::uint64_t request) override;
    void change_answered(bool stored, std::uint64_t request) override;
    void apply_database_counts(std::int64_t workers, std::int64_t events,
                               std::int64_t tags) override;

    void apply_report_device_type(std::int32_t model) override;
    void apply_identity_merge(const std::string& old_identity,
                              const std::string& new_identity) override;
    void firmware_update_finished(const std::string& identity, std::int32_t version,
                                  const std::string& version_text) override;

    void db_import_failed(const std::string& text) override;
    void db_import_done(std::uint32_t workers, std::uint32_t tags, std::uint32_t events) override;
    void workers_import_summary(const std::string& warning, std::uint32_t workers_added,
                                std::uint32_t tags_added, std::uint32_t workers_read,
                                std::uint32_t workers_skipped, std::uint32_t tags_read,
                                std::uint32_t tags_skipped,
                                const std::string& skipped_tags) override;

    // The reports table of the last request sent, its rows made when shown; the answer
    // to an older request is dropped.
    void apply_report_table(std::shared_ptr<const report::ReportTable> table,
                            std::uint64_t request) override;

    // Left to the main module: apply_events_registered, apply_events_register_failed,
    // apply_identity_merge_failure, file_format_error, show_error.

    // The event table again from the last posted events (after a filter change); with
    // `unless_shown`, only when the filter, the texts or the date format differ from
    // those it shows (every row made afterwards is in the format it is built with).
    // True when it rebuilt them.
    bool rebuild_event_rows(bool unless_shown = false);

protected:
    SharedGlobals& globals_;
    RootState& root_;

private:
    void set_last_event_text();
    void show_last_event_text();
    // Counts a change of the lists the report table is made from.
    void note_report_lists(const db::DbLists& lists);
    // The event table's rows were built here (in list order) and not replaced since.
    bool event_rows_in_list_order() const;
    // `current`: the current row, followed to where its event stands after the change
    // (-1 once its event is gone).
    void apply_event_rows_change(const db::EventChange& change, const rows::EventFilter& filter,
                                 const rows::EventTexts& texts, int& current);
    void apply_tag_rows_change(const db::EventChange& change);

    std::shared_ptr<const db::EventList> events_ = std::make_shared<db::EventList>();
    std::string newest_time_;  // events_->newest_time()
    quint64 event_rows_generation_ = 0;
    // What the tables show now: the lists they were built from, in this name order,
    // and the filter and texts of the event table.
    struct ShownNames {
        std::vector<std::string> names;
        std::vector<std::int64_t> ids;
    };
    std::shared_ptr<const std::vector<db::Worker>> shown_workers_;
    std::shared_ptr<const std::vector<db::Tag>> shown_tags_;
    std::optional<ShownNames> shown_names_;
    // The labels of the employees who share their name, by id (namesakes.h).
    std::map<std::int64_t, std::string> worker_labels_;
    int shown_order_ = -1;
    std::optional<rows::EventFilter> shown_filter_;
    rows::EventTexts shown_texts_;
};

}  // namespace zud::ui
