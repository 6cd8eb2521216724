// What the database thread shows: every method runs on the UI thread, inside a
// closure the database thread posted through UiPoster, in posting order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/event_list.h"
#include "db/records.h"

namespace zud::db {

// The lists posted after every command. `names[i]` is the display name of the
// worker whose id is `name_ids[i]` (both come from one query, ordered by id).
// The three record lists are shared read-only between the database thread and
// the UI thread (nothing changes a list once it is posted); never null.
struct DbLists {
    std::vector<std::string> names;
    std::vector<std::int64_t> name_ids;
    std::shared_ptr<const std::vector<Worker>> workers = std::make_shared<std::vector<Worker>>();
    std::shared_ptr<const std::vector<Tag>> tags = std::make_shared<std::vector<Tag>>();
    std::shared_ptr<const EventList> events = std::make_shared<EventList>();
};

// A few events changed by a command: applied to the list `before`, they give the
// posted events list.
struct EventChange {
    std::shared_ptr<const EventList> before;
    std::vector<EventKey> removed;  // where they stood in `before`
    std::vector<Event> added;       // new or changed records, in list order
};

class DbUiSink {
public:
    virtual ~DbUiSink() = default;

    // Names and the workers, tags and events lists (rebuild the UI models).
    virtual void apply_lists(const DbLists& lists) = 0;
    // The lists after a change of a few events (`lists.events` is `change` applied to
    // the list posted before). A sink that shows rows may apply the change to them
    // instead of rebuilding; by default the lists are applied whole.
    virtual void apply_event_change(const DbLists& lists, const EventChange& change) {
        static_cast<void>(change);
        apply_lists(lists);
    }
    // The terminal list, newest row first.
    virtual void apply_device_list(const std::vector<DeviceRow>& rows) = 0;

    // Worker and tag commands.
    virtual void show_added_worker(std::int64_t worker_id, const std::string& display_name) = 0;
    virtual void clear_worker_selection() = 0;
    virtual void refresh_tag_rows(const std::string& token) = 0;  // select that tag's row
    // The tag of that token is stored new: by default its row is selected.
    virtual void show_added_tag(const std::string& token) { refresh_tag_rows(token); }
    virtual void ask_tag_reassignment(const std::string& token, std::int64_t worker_id,
                                      const std::string& worker_name) = 0;
    virtual void clear_tag_selection() = 0;
    virtual void show_tag_has_events() = 0;
    virtual void confirm_assigned_tag_delete(const std::string& token) = 0;
    // The tags of the employee of that id (-1 where he was asked for by name).
    virtual void apply_worker_tags(std::int64_t worker_id,
                                   const std::vector<std::string>& tokens) = 0;
    virtual void apply_first_worker_name(const std::string& display_name) = 0;
    virtual void select_event_from_report(const std::string& event_id) = 0;
    // The correction that replaced an edited downloaded event: its row becomes the
    // current one once it is listed.
    virtual void select_correction(const std::string& event_id) = 0;
    virtual void apply_database_counts(std::int64_t workers, std::int64_t events,
                                       std::int64_t tags) = 0;

    // Downloaded events stored (saved, inconsistent) or refused as a whole; `reason` is the
    // Polish text of why, for the user.
    virtual void apply_events_registered(std::uint32_t saved, std::uint32_t inconsistent,
                                         std::uint32_t inserted) = 0;
    virtual void apply_events_register_failed(const std::string& reason) = 0;

    // Terminals.
    virtual void apply_report_device_type(std::int32_t model) = 0;
    virtual void apply_identity_merge(const std::string& old_identity,
                                      const std::string& new_identity) = 0;
    virtual void apply_identity_merge_failure(const std::string& old_identity,
                                              const std::string& error) = 0;
    // How many stored events name the terminal `mac` (asked for by the delete dialog).
    virtual void apply_device_event_count(const std::string& mac, std::int64_t events) {
        static_cast<void>(mac);
        static_cast<void>(events);
    }
    // The terminal `mac` was deleted on the user's request, with its `events` stored events
    // (a backup of the database was taken before, where there were any); posted before
    // the device list without it.
    virtual void device_deleted(const std::string& mac, std::int64_t events) {
        static_cast<void>(mac);
        static_cast<void>(events);
    }
    // End of a terminal's firmware update, posted after its identity merge.
    virtual void firmware_update_finished(const std::string& identity, std::int32_t version,
                                          const std::string& version_text) = 0;

    // Data transfer results.
    virtual void db_import_failed(const std::string& text) = 0;
    virtual void db_import_done(std::uint32_t workers, std::uint32_t tags,
                                std::uint32_t events) = 0;
    // `skipped_tags`: the lines naming the tags not added (skipped_tags_text), or empty.
    virtual void workers_import_summary(const std::string& warning, std::uint32_t workers_added,
                                        std::uint32_t tags_added, std::uint32_t workers_read,
                                        std::uint32_t workers_skipped, std::uint32_t tags_read,
                                        std::uint32_t tags_skipped,
                                        const std::string& skipped_tags) = 0;
    virtual void file_format_error() = 0;
    // A file the user asked for (a database, anonymous or employees export, a backup not
    // automatic) is in place at `path`, whole.
    virtual void file_written(const std::string& /*path*/) {}
    // An automatic backup (CreateBackup with `automatic`) has been written whole.
    virtual void automatic_backup_written() {}

    // The answer to an event added by hand (AddEvent): stored, or not (the user was told
    // why), so that the dialog it was typed in closes or stays with what was typed; `request`
    // is the AddEvent's own number.
    virtual void event_add_answered(bool /*stored*/, std::uint64_t /*request*/) {}
    // The answer to any other change a dialog sent with its number (`request`, not 0) and
    // waits for (an employee added or edited, an event edited): stored, or not (the user
    // was told why), so that the dialog closes or stays with what was typed.
    virtual void change_answered(bool /*stored*/, std::uint64_t /*request*/) {}

    // No database could be opened (the start's, or the one an import put in its place):
    // the thread serves the import alone; posted just before the error that tells why.
    virtual void database_unavailable() {}
    // The database thread has ended while the program runs (a fault it could not get
    // past): nothing is served any more; posted before the answers to the commands it
    // left unserved (thread_end.h).
    virtual void database_gone() {}

    // A problem the user must hear about (the database cannot be opened or read,
    // a manual event refused): shown as an error message; the text is Polish.
    virtual void show_error(const std::string& text) = 0;
    // What the user is told for his information (what the opening cut, mended or removed, a
    // clean-up after a command, the events of a terminal kept apart from its new model):
    // shown as an information message; the text is Polish.
    virtual void show_notice(const std::string& text) = 0;
};

}  // namespace zud::db
