#include "ui/db_sink.h"

#include <QScopeGuard>
#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/log.h"
#include "report/report_table.h"
#include "ui/database_state.h"
#include "ui/device_rows.h"
#include "ui/firmware_results.h"
#include "ui/namesakes.h"
#include "ui/report_table_rows.h"
#include "ui/selection.h"
#include "ui/table_rows.h"
#include "ui/ui_routines.h"

namespace zud::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Whether two employee lists differ at most in the employees' event counts.
bool same_but_event_counts(const std::vector<db::Worker>& a, const std::vector<db::Worker>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const db::Worker& x, const db::Worker& y) {
            return x.id == y.id && x.firstName == y.firstName && x.lastName == y.lastName &&
                   x.position == y.position && x.department == y.department &&
                   x.joined_tag_tokens == y.joined_tag_tokens;
        });
}

// The event counts (by employee id) put into the rows of `model` that show another count
// (a data change each): the rows, their order and the filter stay as they are.
void set_event_counts(WorkerTableRowListModel& model,
                      const std::unordered_map<std::int64_t, int>& counts) {
    for (int i = 0; i < model.count(); ++i) {
        const WorkerTableRow* row = model.row(i);
        auto it = counts.find(row->worker_id);
        if (it == counts.end() || it->second == row->event_count)
            continue;
        WorkerTableRow changed = *row;
        changed.event_count = it->second;
        model.set_row(i, std::move(changed));
    }
}

}  // namespace

GlobalsDbSink::GlobalsDbSink(SharedGlobals& globals, RootState& root)
    : globals_(globals), root_(root) {
    globals_.settings().set_database_state(static_cast<int>(DatabaseState::Opening));
}

void GlobalsDbSink::database_unavailable() {
    globals_.settings().set_database_state(static_cast<int>(DatabaseState::Unavailable));
}

void GlobalsDbSink::apply_lists(const db::DbLists& lists) {
    // Once the tables hold them, what acts on the lists can be used.
    const auto lists_shown = qScopeGuard(
        [this] { globals_.settings().set_database_state(static_cast<int>(DatabaseState::Open)); });
    auto& settings = globals_.settings();
    auto& workers = globals_.workers();
    auto& tags = globals_.tags();
    auto& events = globals_.events();
    int order = settings.name_order();
    // The current rows follow their items, not their positions.
    const selection::CurrentRows current(globals_);
    // A list the UI already holds (the same shared list, shown in the same name order)
    // keeps its rows: the database thread posts its lists again after every command,
    // changed or not. The event table follows its filter (asked for by posting the
    // lists again).
    note_report_lists(lists);
    const bool same_order = shown_order_ == order;
    const bool same_events = events_ == lists.events;
    const bool same_workers = same_order && shown_workers_ == lists.workers;
    const bool same_names =
        shown_names_ && lists.names == shown_names_->names && lists.name_ids == shown_names_->ids;
    // The tag table names namesakes by their labels, made from the names and the employees.
    const bool same_tags = same_workers && same_names && same_events && shown_tags_ == lists.tags;
    shown_order_ = order;
    shown_workers_ = lists.workers;
    shown_tags_ = lists.tags;
    events_ = lists.events;
    if (!same_workers || !same_names)
        worker_labels_ = db::namesake_labels_by_id(lists.names, lists.name_ids, *lists.workers);

    if (!same_workers)
        workers.worker_rows()->reset_rows(rows::build_worker_rows(*lists.workers, order));
    if (!same_tags)
        tags.tag_rows()->reset_rows(
            rows::build_tag_rows(*lists.tags, order, *lists.events, worker_labels_));
    const bool events_rebuilt = rebuild_event_rows(same_events);
    if (same_workers && same_tags && same_names) {
        // Nothing rebuilt, nothing moved: the current rows stay where they are. The
        // newest event's time follows the date format, as the event rows do.
        if (events_rebuilt)
            current.restore(globals_);
        show_last_event_text();
        return;
    }
    shown_names_ = ShownNames{lists.names, lists.name_ids};

    std::vector<QString> choices{globals_.texts().text("placeholder_choose_worker"),
                                 globals_.texts().text("lbl_add_new_worker")};
    std::vector<QString> names;
    names.reserve(lists.names.size());
    for (const auto& name : lists.names)
        names.push_back(q(name));
    // The choices tell namesakes apart; the bare names stay what the messages send (the
    // database thread labels the reports by id, as here).
    std::vector<QString> labels = namesake_labels(lists.names, lists.name_ids, *lists.workers);
    choices.insert(choices.end(), labels.begin(), labels.end());
    std::vector<qint64> choice_ids{-1, -1};
    choice_ids.insert(choice_ids.end(), lists.name_ids.begin(), lists.name_ids.end());
    tags.worker_choice_ids()->reset_rows(std::move(choice_ids));
    tags.worker_choices()->reset_rows(std::move(choices));

    // The employees chosen on the events and reports pages stay chosen by id.
    const std::vector<qint64> old_ids = globals_.reports().worker_ids()->rows();
    std::vector<qint64> new_ids(lists.name_ids.begin(), lists.name_ids.end());
    events.worker_names()->reset_rows(names);
    events.worker_labels()->reset_rows(labels);
    globals_.reports().worker_ids()->reset_rows(new_ids);
    selection::carry_worker_flags(globals_, old_ids, new_ids, labels);
    // The event table after the labels: its namesakes are shown by theirs.
    rebuild_event_rows(same_events);

    routines::filter_workers(workers, workers.filter_text());
    routines::filter_tags(tags, tags.filter_text());
    current.restore(globals_);

    settings.set_tag_count(static_cast<int>(lists.tags->size()));
    settings.set_worker_count(static_cast<int>(lists.workers->size()));
    settings.set_event_count(static_cast<int>(lists.events->size()));
    set_last_event_text();
}

void GlobalsDbSink::set_last_event_text() {
    newest_time_ = events_->newest_time();
    show_last_event_text();
}

void GlobalsDbSink::show_last_event_text() {
    globals_.settings().set_last_event_text(
        newest_time_.empty() ? QStringLiteral("—")
                             : q(rows::format_event_time_for_display(newest_time_)));
}

bool GlobalsDbSink::rebuild_event_rows(bool unless_shown) {
    auto& events = globals_.events();
    auto filter = rows::event_filter_of(globals_);
    auto texts = rows::event_texts_of(globals_);
    if (unless_shown && shown_filter_ && *shown_filter_ == filter && shown_texts_ == texts) {
        return false;
    }
    // The rows are made when shown.
    auto items = rows::listed_event_items(*events_, filter);
    events.event_rows()->reset_made_rows(
        std::make_shared<rows::EventRowMaker>(events_, filter, texts), items);
    event_rows_generation_ = events.event_rows()->generation();
    shown_filter_ = std::move(filter);
    shown_texts_ = std::move(texts);
    rows::reselect_pending_event_row(events);
    return true;
}

bool GlobalsDbSink::event_rows_in_list_order() const {
    return globals_.events().event_rows()->generation() == event_rows_generation_;
}

namespace {

// Where a row stands in list order (newest first, equal times by id).
bool row_before(const EventTableRow& row, const QString& time, std::int64_t id) {
    int c = QString::compare(row.sort_time, time);
    return c != 0 ? c > 0 : row.event_id.toLongLong() < id;
}

// The first row not listed before (time, id); only the rows the search visits are made.
int row_position(const EventTableRowListModel& rows, const QString& time, std::int64_t id) {
    int low = 0;
    int high = rows.count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (row_before(*rows.row(middle), time, id))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

void GlobalsDbSink::apply_event_rows_change(const db::EventChange& change,
                                            const rows::EventFilter& filter,
                                            const rows::EventTexts& texts, int& current) {
    auto* model = globals_.events().event_rows();
    auto row_of = [&](const db::EventKey& key) -> int {
        const QString time = q(key.time);
        int at = row_position(*model, time, key.id);
        const EventTableRow* row = model->row(at);
        return row && row->sort_time == time && row->event_id.toLongLong() == key.id ? at : -1;
    };
    std::unordered_map<std::int64_t, const db::Event*> added;
    for (const auto& event : change.added)
        added.emplace(event.id, &event);
    // A record changed in place keeps its row: a data change when it stays where it is.
    std::unordered_set<std::int64_t> done;
    std::optional<std::int64_t> current_gone;  // the event of the current row, removed
    for (const auto& key : change.removed) {
        int at = row_of(key);
        if (at < 0)
            continue;
        auto again = added.find(key.id);
        if (again != added.end() && rows::event_listed(*again->second, filter) &&
            again->second->dateTime == key.time) {
            model->set_row(at, rows::event_row(*again->second, filter, texts));
            done.insert(key.id);
            continue;
        }
        if (at == current) {
            current = -1;
            current_gone = key.id;
        } else if (at < current) {
            --current;
        }
        model->remove_row(at);
    }
    for (const auto& event : change.added) {
        if (done.count(event.id) || !rows::event_listed(event, filter))
            continue;
        const int at = row_position(*model, q(event.dateTime), event.id);
        if (current >= 0 && at <= current)
            ++current;
        if (current_gone == event.id)
            current = at;
        model->insert_row(at, rows::event_row(event, filter, texts));
    }
}

void GlobalsDbSink::apply_tag_rows_change(const db::EventChange& change) {
    // Whether a tag has events changes only for the tags of the changed events.
    std::unordered_set<std::string> gained;
    for (const auto& event : change.added)
        gained.insert(event.joined_tag_token);
    std::unordered_set<std::string> maybe_lost;
    for (const auto& key : change.removed) {
        if (auto at = change.before->find(key)) {
            const std::string& tag = (*change.before)[*at].joined_tag_token();
            if (!gained.count(tag))
                maybe_lost.insert(tag);
        }
    }
    if (!maybe_lost.empty()) {
        for (const db::EventRef event : *events_) {
            maybe_lost.erase(event.joined_tag_token());
            if (maybe_lost.empty())
                break;
        }
    }
    auto* model = globals_.tags().tag_rows();
    bool any = false;
    for (int i = 0; i < model->count(); ++i) {
        const TagTableRow* row = model->row(i);
        const std::string token = row->token.toStdString();
        bool has = gained.count(token) ? true : maybe_lost.count(token) ? false : row->has_events;
        if (has != row->has_events) {
            TagTableRow changed = *row;
            changed.has_events = has;
            model->set_row(i, std::move(changed));
            any = true;
        }
    }
    if (any)
        routines::filter_tags(globals_.tags(), globals_.tags().filter_text());
}

void GlobalsDbSink::apply_event_change(const db::DbLists& lists, const db::EventChange& change) {
    auto& settings = globals_.settings();
    const int order = settings.name_order();
    auto filter = rows::event_filter_of(globals_);
    auto texts = rows::event_texts_of(globals_);
    const bool same_names =
        shown_names_ && lists.names == shown_names_->names && lists.name_ids == shown_names_->ids;
    // The employees' event counts follow the events; any other change of the employees
    // rebuilds everything.
    const bool same_workers = shown_workers_ == lists.workers;
    if (change.before != events_ || shown_order_ != order || !shown_filter_ ||
        !(*shown_filter_ == filter) || !(shown_texts_ == texts) || !event_rows_in_list_order() ||
        !rows::period_possible(filter) || !same_names ||
        (!same_workers &&
         (!shown_workers_ || !same_but_event_counts(*shown_workers_, *lists.workers)))) {
        apply_lists(lists);
        return;
    }
    note_report_lists(lists);
    // The current rows follow their items, not their positions; the event table's
    // through the rows' changes.
    const selection::CurrentRows current(globals_);
    auto& events = globals_.events();
    const bool event_current = events.current_row_index() >= 0 &&
                               events.current_row_index() < events.event_rows()->count();
    int current_event = event_current ? events.current_row_index() : -1;
    events_ = lists.events;
    if (!same_workers) {
        // Only the counts changed: they change in the rows that show them, so the
        // employees' table keeps its rows, order and filter (a reset would rebuild
        // every row the table draws).
        shown_workers_ = lists.workers;
        std::unordered_map<std::int64_t, int> counts;
        for (const auto& worker : *lists.workers)
            counts.emplace(worker.id, static_cast<int>(worker.joined_event_count));
        auto& workers = globals_.workers();
        set_event_counts(*workers.worker_rows(), counts);
        set_event_counts(*workers.visible_worker_rows(), counts);
    }
    if (shown_tags_ != lists.tags) {
        // New tags came with the change: the tag table again, from the whole list.
        shown_tags_ = lists.tags;
        globals_.tags().tag_rows()->reset_rows(
            rows::build_tag_rows(*lists.tags, order, *lists.events, worker_labels_));
        routines::filter_tags(globals_.tags(), globals_.tags().filter_text());
        settings.set_tag_count(static_cast<int>(lists.tags->size()));
    } else {
        apply_tag_rows_change(change);
    }
    apply_event_rows_change(change, filter, texts, current_event);
    current.restore(globals_, false);
    if (event_current)
        events.set_current_row_index(current_event);
    rows::reselect_pending_event_row(events);
    settings.set_event_count(static_cast<int>(lists.events->size()));
    // The newest time changes only with the changed events.
    bool newest_gone = false;
    for (const auto& key : change.removed)
        newest_gone = newest_gone || key.time >= newest_time_;
    if (newest_gone) {
        set_last_event_text();
    } else {
        for (const auto& event : change.added)
            newest_time_ = std::max(newest_time_, event.dateTime);
        show_last_event_text();
    }
}

void GlobalsDbSink::apply_device_list(const std::vector<db::DeviceRow>& records) {
    auto& devices = globals_.devices();
    std::unordered_map<QString, DeviceInfos> held;
    for (const auto& row : devices.device_infos()->rows())
        held.emplace(row.key, row);
    std::vector<DeviceInfos> rows;
    rows.reserve(records.size());
    for (const auto& record : records) {
        QString key = q(record.mac);
        DeviceInfos row;
        if (auto it = held.find(key); it != held.end()) {
            row = it->second;  // firmware, clock and link state stay as the logic left them
        }
        row.key = key;
        row.alias = q(record.alias);
        row.model_code = record.model;
        row.connection_kind = record.connection;
        row.connecting = false;
        rows.push_back(std::move(row));
    }
    // Firmware news that waited for its terminal's row.
    std::vector<PendingDeviceInfo> still_waiting;
    for (const auto& pending : devices.pending_device_infos()->rows()) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const DeviceInfos& row) {
            return row.key == pending.pending_key;
        });
        if (it == rows.end()) {
            still_waiting.push_back(pending);
            continue;
        }
        // The firmware state waited, and the USB link of a terminal reported present
        // before its row came; the row's clock, battery and other links stay.
        devices::merge_firmware_state(*it, pending.info);
        if (pending.info.usb_linked && !it->usb_linked) {
            it->usb_linked = true;
            it->connection_number = pending.info.connection_number;
        }
    }
    devices::sort_device_rows(rows);
    devices::sync_device_rows(*devices.device_infos(), std::move(rows));
    if (still_waiting.size() != devices.pending_device_infos()->size()) {
        devices.pending_device_infos()->reset_rows(std::move(still_waiting));
    }
    devices::refresh_device_globals(globals_, root_);
}

void GlobalsDbSink::apply_device_event_count(const std::string& mac, std::int64_t events) {
    auto& devices = globals_.devices();
    if (devices.delete_device_key() != q(mac))
        return;  // an answer about a terminal the dialog no longer asks about
    devices.set_delete_dialog_event_count(
        static_cast<int>(std::clamp<std::int64_t>(events, 0, std::numeric_limits<int>::max())));
}

void GlobalsDbSink::device_deleted(const std::string& mac, std::int64_t events) {
    // The devices page says it once the card is gone and the keyboard has moved on.
    auto& devices = globals_.devices();
    devices.set_deleted_device_key(q(mac));
    devices.set_deleted_device_events(
        static_cast<int>(std::clamp<std::int64_t>(events, 0, std::numeric_limits<int>::max())));
    devices.set_device_deleted_count(devices.device_deleted_count() + 1);
}

void GlobalsDbSink::show_added_worker(std::int64_t worker_id, const std::string& display_name) {
    auto& workers = globals_.workers();
    workers.set_last_added_worker(q(display_name));
    workers.set_last_added_worker_id(worker_id);
    workers.set_worker_added_serial(workers.worker_added_serial() + 1);
    // A screen reader says the employee stored (the dialog that added him is closed).
    root_.say(globals_.texts().text("said_worker_added").replace("{row}", q(display_name)));
}

void GlobalsDbSink::clear_worker_selection() {
    globals_.workers().set_current_row_index(-1);
    globals_.tags().set_current_row_index(-1);
}

void GlobalsDbSink::refresh_tag_rows(const std::string& token) {
    devices::select_tag_row(globals_, q(token));
    // A screen reader says the tag's new employee (after its question too), or that it has
    // none now, as its row shows it.
    const QString row = q(token);
    for (const auto& tag : globals_.tags().tag_rows()->rows()) {
        if (tag.token != row)
            continue;
        root_.say(tag.assigned_worker.isEmpty()
                      ? globals_.texts().text("said_tag_unassigned").replace("{row}", row)
                      : globals_.texts()
                            .text("said_tag_assigned")
                            .replace("{row}", row + QStringLiteral(", ") + tag.assigned_worker));
        return;
    }
}

void GlobalsDbSink::show_added_tag(const std::string& token) {
    devices::select_tag_row(globals_, q(token));
    // A screen reader says the tag stored, with the employee it is given to.
    QString row = q(token);
    for (const auto& tag : globals_.tags().tag_rows()->rows()) {
        if (tag.token == row && !tag.assigned_worker.isEmpty()) {
            row += QStringLiteral(", ") + tag.assigned_worker;
            break;
        }
    }
    root_.say(globals_.texts().text("said_tag_added").replace("{row}", row));
}

void GlobalsDbSink::ask_tag_reassignment(const std::string& token, std::int64_t worker_id,
                                         const std::string& worker_name) {
    auto& tags = globals_.tags();
    tags.set_reassign_tag(q(token));
    tags.set_reassign_worker(q(worker_name));
    tags.set_reassign_worker_id(worker_id);
    tags.set_reassign_dialog_request(tags.reassign_dialog_request() + 1);
}

void GlobalsDbSink::clear_tag_selection() {
    globals_.tags().set_current_row_index(-1);
}

void GlobalsDbSink::show_tag_has_events() {
    auto& tags = globals_.tags();
    tags.set_delete_blocked_request(tags.delete_blocked_request() + 1);
}

void GlobalsDbSink::confirm_assigned_tag_delete(const std::string& token) {
    auto& tags = globals_.tags();
    tags.set_tag_to_delete(q(token));
    tags.set_delete_dialog_request(tags.delete_dialog_request() + 1);
}

void GlobalsDbSink::apply_worker_tags(std::int64_t worker_id,
                                      const std::vector<std::string>& tokens) {
    std::vector<QString> rows;
    for (const auto& token : tokens)
        rows.push_back(q(token));
    routines::apply_worker_tags(globals_.events(), worker_id, rows);
}

void GlobalsDbSink::apply_first_worker_name(const std::string& display_name) {
    globals_.reports().set_selected_worker_name(q(display_name));
    globals_.events().set_add_worker_name(q(display_name));
}

void GlobalsDbSink::select_event_from_report(const std::string& event_id) {
    globals_.events().set_pending_select_event_id(q(event_id));
    rows::reselect_pending_event_row(globals_.events());
}

void GlobalsDbSink::select_correction(const std::string& event_id) {
    select_event_from_report(event_id);
}

void GlobalsDbSink::event_add_answered(bool stored, std::uint64_t request) {
    auto& events = globals_.events();
    events.set_add_stored(stored);
    events.set_add_answer_request(static_cast<qint64>(request));
    events.set_add_answer_serial(events.add_answer_serial() + 1);
}

void GlobalsDbSink::change_answered(bool stored, std::uint64_t request) {
    emit root_.change_answered(static_cast<qint64>(request), stored);
}

void GlobalsDbSink::apply_database_counts(std::int64_t workers, std::int64_t events,
                                          std::int64_t tags) {
    auto& settings = globals_.settings();
    settings.set_worker_count(static_cast<int>(workers));
    settings.set_event_count(static_cast<int>(events));
    settings.set_tag_count(static_cast<int>(tags));
}

void GlobalsDbSink::apply_report_table(std::shared_ptr<const report::ReportTable> table,
                                       std::uint64_t request) {
    ReportTableRequests& requests = globals_.report_tables();
    if (request != requests.request)
        return;  // a newer request is on its way
    if (!table) {
        requests.current.reset();  // asked for again at the next visit
        return;
    }
    log::module("report")->info("Creating report field table with {} fields", table->size());
    auto text = [this](const char* key) { return globals_.texts().text(key).toStdString(); };
    const std::size_t lines = table->size();
    globals_.reports().report_rows()->reset_made_rows(
        std::make_shared<ReportRowMaker>(
            std::move(table), requests.names,
            report::KindLabels{text("lbl_report_type_work"), text("lbl_report_type_break"),
                               text("lbl_report_type_remote")}),
        lines);
}

void GlobalsDbSink::note_report_lists(const db::DbLists& lists) {
    const bool same_names =
        shown_names_ && lists.names == shown_names_->names && lists.name_ids == shown_names_->ids;
    if (events_ != lists.events || shown_workers_ != lists.workers || !same_names ||
        shown_order_ != globals_.settings().name_order())
        ++globals_.report_tables().lists;
}

void GlobalsDbSink::apply_report_device_type(std::int32_t model) {
    globals_.reports().set_event_scheme_model(model);
    globals_.reports().generate_report_table();
}

void GlobalsDbSink::apply_identity_merge(const std::string& old_identity,
                                         const std::string& new_identity) {
    if (old_identity == new_identity)
        return;
    QString from = q(old_identity);
    QString to = q(new_identity);
    devices::retire_identity(from);
    auto& devices = globals_.devices();
    // The terminal's row under either key, or its waiting firmware news.
    auto find = [&devices](const QString& key) -> std::optional<DeviceInfos> {
        if (const DeviceInfos* row = devices::find_row(devices, key))
            return *row;
        for (const auto& pending : devices.pending_device_infos()->rows())
            if (pending.pending_key == key)
                return pending.info;
        return std::nullopt;
    };
    const std::optional<DeviceInfos> old_row = find(from);
    const std::optional<DeviceInfos> new_row = find(to);
    std::optional<DeviceInfos> merged;
    if (old_row) {
        merged = devices::rekey_merge(*old_row, new_row, to);
    } else if (new_row) {
        merged = *new_row;
        merged->key = to;
    }
    // One row under the new key, where the old one stood (or at the end).
    std::vector<DeviceInfos> rows;
    bool placed = false;
    for (const auto& row : devices.device_infos()->rows()) {
        if (row.key != from && row.key != to) {
            rows.push_back(row);
        } else if (!placed && merged) {
            rows.push_back(*merged);
            placed = true;
        }
    }
    if (!placed && merged)
        rows.push_back(*merged);
    devices::sync_device_rows(*devices.device_infos(), std::move(rows));
    std::vector<PendingDeviceInfo> waiting;
    for (const auto& pending : devices.pending_device_infos()->rows())
        if (pending.pending_key != from && pending.pending_key != to)
            waiting.push_back(pending);
    if (waiting.size() != devices.pending_device_infos()->size())
        devices.pending_device_infos()->reset_rows(std::move(waiting));
    // Everything that named the old key names the new one.
    if (devices.config_device_key() == from)
        devices.set_config_device_key(to);
    if (devices.usb_device_key() == from)
        devices.set_usb_device_key(to);
    if (devices.download_device_key() == from)
        devices.set_download_device_key(to);
    if (devices.wifi_device_key() == from)
        devices.set_wifi_device_key(to);
    if (devices.delete_device_key() == from)
        devices.set_delete_device_key(to);
    if (devices.firmware_device_key() == from)
        devices.set_firmware_device_key(to);
    if (globals_.firmware().device_key() == from) {
        globals_.firmware().set_device_key(to);
        globals_.firmware().set_device_label(devices::device_label(globals_, to));
    }
    devices::refresh_device_globals(globals_, root_);
    devices::refresh_device_row(globals_, to);
}

void GlobalsDbSink::firmware_update_finished(const std::string& identity, std::int32_t version,
                                             const std::string& version_text) {
    firmware::on_usb_firmware_confirmed(globals_, root_, q(identity), q(version_text), version);
}

void GlobalsDbSink::db_import_failed(const std::string& text) {
    globals_.settings().set_db_import_error(q(text));
    root_.show_db_import_failed();
}

void GlobalsDbSink::db_import_done(std::uint32_t workers, std::uint32_t tags,
                                   std::uint32_t events) {
    auto& settings = globals_.settings();
    settings.set_imported_worker_count(static_cast<int>(workers));
    settings.set_imported_tag_count(static_cast<int>(tags));
    settings.set_imported_event_count(static_cast<int>(events));
    root_.show_db_import_done();
}

void GlobalsDbSink::workers_import_summary(const std::string& warning, std::uint32_t workers_added,
                                           std::uint32_t tags_added, std::uint32_t workers_read,
                                           std::uint32_t workers_skipped, std::uint32_t tags_read,
                                           std::uint32_t tags_skipped,
                                           const std::string& skipped_tags) {
    auto& settings = globals_.settings();
    settings.set_workers_import_added(static_cast<int>(workers_added));
    settings.set_workers_imported(static_cast<int>(workers_added));
    settings.set_tags_import_added(static_cast<int>(tags_added));
    settings.set_tags_imported(static_cast<int>(tags_added));
    settings.set_workers_import_read(static_cast<int>(workers_read));
    settings.set_workers_import_skipped(static_cast<int>(workers_skipped));
    settings.set_tags_import_read(static_cast<int>(tags_read));
    settings.set_tags_import_skipped(static_cast<int>(tags_skipped));
    settings.set_workers_import_message(q(warning));
    settings.set_workers_import_skipped_tags(q(skipped_tags));
    root_.show_import_summary();
}

}  // namespace zud::ui
