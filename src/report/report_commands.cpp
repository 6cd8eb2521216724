#include "report/report_commands.h"

#include <filesystem>
#include <optional>
#include <variant>

#include "db/namesakes.h"
#include "report/report_requests.h"

namespace zud::report {

namespace {

bool same_selection(const db::ReportSelection& a, const db::ReportSelection& b) {
    return a.report_device_type == b.report_device_type && a.first_day == b.first_day &&
           a.last_day == b.last_day && a.max_break_warning == b.max_break_warning &&
           a.work_time_limit == b.work_time_limit && a.min_break_time == b.min_break_time;
}

// What a table is made from: the message's choices and the lists of the moment.
struct TableKey {
    db::ReportSelection selection;
    std::vector<std::string> names;
    std::vector<std::optional<std::int64_t>> ids;
    bool multi = false;
    std::shared_ptr<const db::EventList> events;
    std::shared_ptr<const std::vector<db::Worker>> workers;
    std::int32_t name_order = 0;

    bool operator==(const TableKey& other) const {
        return same_selection(selection, other.selection) && names == other.names &&
               ids == other.ids && multi == other.multi && events == other.events &&
               workers == other.workers && name_order == other.name_order;
    }
};

TableKey key_of(const db::GenerateReportTable& message) {
    return {
        message.selection, {message.worker_name}, {message.worker_id}, false, nullptr, nullptr, 0};
}

TableKey key_of(const db::GenerateReportTableMulti& message) {
    TableKey key{message.selection, message.worker_names, {}, true, nullptr, nullptr, 0};
    key.ids.assign(message.worker_ids.begin(), message.worker_ids.end());
    return key;
}

// What the user is told when the report's disk had no room left: where, and what to do.
std::string disk_full_reason(const std::string& output_file) {
    std::string folder = std::filesystem::path(output_file).parent_path().string();
    return "brak miejsca na dysku" + (folder.empty() ? std::string() : " (folder " + folder + ")") +
           ". Zwolnij miejsce na dysku albo zapisz raport w innym folderze.";
}

void post_table(db::DbWorker& worker, const ReportServices& services,
                std::shared_ptr<const ReportTable> table, std::uint64_t request) {
    auto sink = services.sink;
    worker.post_to_ui([sink, table = std::move(table), request](db::DbUiSink&) {
        if (sink) {
            sink->apply_report_table(table, request);
        }
    });
}

}  // namespace

class ReportTableCache {
public:
    std::optional<TableKey> key;
    std::shared_ptr<const ReportTable> table;
};

std::shared_ptr<ReportTableCache> make_report_table_cache() {
    return std::make_shared<ReportTableCache>();
}

namespace {

// The table of a table message: the cached one when nothing it was made from changed.
template <class Message>
std::shared_ptr<const ReportTable> table_for(const Message& message, db::DbWorker& worker,
                                             const ReportServices& services) {
    auto events = worker.current_events();
    TableKey key = key_of(message);
    key.events = events;
    key.workers = worker.lists().workers;
    key.name_order = worker.name_order();
    ReportTableCache* cache = services.tables.get();
    if (cache && events && cache->key == key) {
        return cache->table;
    }
    if (cache) {
        // The last table is not kept while the next one is made.
        cache->key.reset();
        cache->table.reset();
    }
    SqliteReportSource source(worker.connection(), worker.name_order(), events);
    auto table = report_table(source, message);
    if (cache) {
        if (events && table) {
            cache->key = std::move(key);
        }
        cache->table = table;
    }
    return table;
}

}  // namespace

bool serve_report_command(db::DbCommand& command, db::DbWorker& worker,
                          const ReportServices& services) {
    if (auto* table = std::get_if<db::GenerateReportTable>(&command)) {
        auto made = table_for(*table, worker, services);
        post_table(worker, services, made, table->table_request);
        if (!made) {
            worker.command_failed(
                command, "Nie udało się przygotować tabeli raportu dla " + table->worker_name);
        }
        return true;
    }
    if (auto* multi = std::get_if<db::GenerateReportTableMulti>(&command)) {
        post_table(worker, services, table_for(*multi, worker, services), multi->table_request);
        return true;
    }
    if (!std::holds_alternative<db::GenerateReportFile>(command) &&
        !std::holds_alternative<db::GenerateReportCombined>(command)) {
        return false;
    }
    SqliteReportSource source(worker.connection(), worker.name_order(), worker.current_events());
    const db::DbLists& lists = worker.lists();
    ReportEnvironment environment{
        *services.opener, services.files_root,
        db::namesake_labels_by_id(lists.names, lists.name_ids, *lists.workers)};
    Status handled;
    std::string output_file;
    if (auto* file = std::get_if<db::GenerateReportFile>(&command)) {
        handled = handle_report_file(source, *file, environment);
        output_file = file->file.output_file;
    } else if (auto* combined = std::get_if<db::GenerateReportCombined>(&command)) {
        handled = handle_report_combined(source, *combined, environment);
        output_file = combined->file.output_file;
    }
    if (handled.kind() == ErrorKind::DiskFull) {
        worker.command_failed_for_user(command, disk_full_reason(output_file));
    } else if (!handled) {
        worker.command_failed(command, handled.error());
    }
    return true;
}

}  // namespace zud::report
