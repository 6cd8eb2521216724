/*
 * Answers report messages taken by the database thread, either with a table posted to the window
 * or with files written to disk. serve_report_command tells the messages apart: a table request
 * goes through table_for, which reuses the last table while its key still matches, and then
 * through post_table. File requests share one source and one environment, and their Status decides
 * what the user is told. A run of separate reports collects its failures and tells them in a
 * single message. The cache is the only state kept between messages, and its key and table must
 * change together.
 */
#include "report/report_commands.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <variant>

#include "db/namesakes.h"
#include "platform/log.h"
#include "report/report_requests.h"

namespace zud::report {

namespace {

// Compares field by field, so a field added to the selection that changes the table must be added
// here too, or a stale table would be taken for a match.
bool same_selection(const db::ReportSelection& a, const db::ReportSelection& b) {
    return a.report_device_type == b.report_device_type && a.first_day == b.first_day &&
           a.last_day == b.last_day && a.max_break_warning == b.max_break_warning &&
           a.work_time_limit == b.work_time_limit && a.min_break_time == b.min_break_time;
}

// What a table is made from: the message's choices and the lists of the moment.
struct TableKey {
    db::ReportSelection selection;
    std::vector<std::string> names;
    // An entry is empty when the message named a worker without an id.
    std::vector<std::optional<std::int64_t>> ids;
    // Keeps a request for several workers apart from a single one, even when both hold the same
    // one name and id.
    bool multi = false;
    // Both lists are compared by address, not by content. Holding them here keeps the old lists
    // alive, so a new list can't appear at the same address and pass for the old one.
    std::shared_ptr<const db::EventList> events;
    std::shared_ptr<const std::vector<db::Worker>> workers;
    std::int32_t name_order = 0;

    bool operator==(const TableKey& other) const {
        return same_selection(selection, other.selection) && names == other.names &&
               ids == other.ids && multi == other.multi && events == other.events &&
               workers == other.workers && name_order == other.name_order;
    }
};

// Fills in only what the message itself says; table_for adds the lists and the name order before
// the key is compared.
TableKey key_of(const db::GenerateReportTable& message) {
    return {
        message.selection, {message.worker_name}, {message.worker_id}, false, nullptr, nullptr, 0};
}

TableKey key_of(const db::GenerateReportTableMulti& message) {
    TableKey key{message.selection, message.worker_names, {}, true, nullptr, nullptr, 0};
    // Turns plain ids into optional ones, so that both kinds of message share one key type.
    key.ids.assign(message.worker_ids.begin(), message.worker_ids.end());
    return key;
}

// What the user is told when the report's disk had no room left: where, and what to do.
std::string disk_full_reason(const std::string& output_file) {
    // A bare name such as "raport.pdf" has no parent path; the bracket naming the folder is then
    // left out of the message.
    std::string folder = std::filesystem::path(output_file).parent_path().string();
    return "brak miejsca na dysku" + (folder.empty() ? std::string() : " (folder " + folder + ")") +
           ". Zwolnij miejsce na dysku albo zapisz raport w innym folderze.";
}

// Why a report that failed leaves every later report of its run to fail as well: no
// room on the disk, its folder gone or not writable; nothing for a failure of its own.
std::optional<std::string> failure_of_every_report(const Status& failed,
                                                   const std::string& output_file) {
    // Checked first because the folder of a full disk can still exist and be writable, so the
    // tests below would find nothing.
    if (failed.kind() == ErrorKind::DiskFull) {
        return disk_full_reason(output_file);
    }
    std::filesystem::path folder = std::filesystem::path(output_file).parent_path();
    // A bare file name is written in the working directory, so that is the folder to test.
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code ec;
    // With an error code the test doesn't throw; a folder that can't be examined counts as one
    // that doesn't exist.
    if (!std::filesystem::is_directory(folder, ec)) {
        return "folder " + folder.string() + " nie istnieje. Wybierz inny folder.";
    }
    // Creating a file in a folder takes both the write and the search permission, so both are
    // asked for.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "nie można zapisywać w folderze " + folder.string() + ". Wybierz inny folder.";
    }
    return std::nullopt;
}

// At most this many reports not written are named in the run's message.
constexpr std::size_t kNamedFailures = 10;

// "Generuj osobne raporty": the reports one after the other, then one message when not
// all were written (how many were, and why not the rest). A failure every later report
// would meet ends the run.
void serve_separate_reports(const db::DbCommand& command, const db::GenerateSeparateReports& run,
                            db::DbWorker& worker, ReportSource& source,
                            ReportEnvironment& environment) {
    // Prefers the label found by id, which tells namesakes apart, and falls back on the plain name
    // when there is no id or no label for it.
    auto name_of = [&environment](const db::GenerateReportFile& report) {
        if (report.worker_id) {
            auto label = environment.labels.find(*report.worker_id);
            if (label != environment.labels.end()) {
                return label->second;
            }
        }
        return report.worker_name;
    };
    std::size_t written = 0;
    std::vector<std::string> failures;  // whose report was not written, and why
    std::size_t not_tried = 0;
    for (std::size_t i = 0; i < run.reports.size(); ++i) {
        const db::SeparateReport& separate = run.reports[i];
        // A report refused beforehand is counted as a failure but never tried, and it doesn't stop
        // the run.
        if (!separate.refused.empty()) {
            log::module("db")->error("Osobny raport dla {} nieutworzony: {}",
                                     separate.report.worker_name, separate.refused);
            failures.push_back(name_of(separate.report) + ": " + separate.refused);
            continue;
        }
        Status handled = handle_report_file(source, separate.report, environment);
        if (handled) {
            ++written;
            continue;
        }
        log::module("db")->error("Osobny raport dla {} nieutworzony: {}",
                                 separate.report.worker_name, handled.error());
        const std::string& output_file = separate.report.file.output_file;
        // Looked at only after a failure, so the folder is examined as it is at that moment.
        auto every = failure_of_every_report(handled, output_file);
        failures.push_back(name_of(separate.report) + ": " +
                           (every ? *every
                                  : std::string("nie udało się utworzyć raportu (szczegóły "
                                                "zapisano w dzienniku programu).")));
        if (every) {
            // With 5 reports and the failure at i = 1, 5 - 1 - 1 = 3 were not tried. They are
            // counted apart and don't enter `failures`.
            not_tried = run.reports.size() - i - 1;
            log::module("db")->error("Osobne raporty przerwane po {} z {}: {}", i + 1,
                                     run.reports.size(), handled.error());
            break;
        }
    }
    if (failures.empty()) {
        return;
    }
    std::string text =
        "utworzono " + std::to_string(written) + " z " + std::to_string(run.reports.size()) + ".";
    for (std::size_t i = 0; i < failures.size() && i < kNamedFailures; ++i) {
        text += "\n" + failures[i];
    }
    // With 13 failures the first 10 are named and this line counts the other 3.
    if (failures.size() > kNamedFailures) {
        text += "\nPozostałe nieutworzone raporty: " +
                std::to_string(failures.size() - kNamedFailures) +
                " (szczegóły w dzienniku zud.log).";
    }
    if (not_tried > 0) {
        text += "\nPozostałych raportów (" + std::to_string(not_tried) +
                ") nie tworzono: każdy spotkałby ten sam błąd.";
    }
    worker.command_failed_for_user(command, text);
}

void post_table(db::DbWorker& worker, const ReportServices& services,
                std::shared_ptr<const ReportTable> table, std::uint64_t request) {
    // The closure runs later on the UI thread, so it holds its own share of the sink and of the
    // table instead of referring to `services`.
    auto sink = services.sink;
    worker.post_to_ui([sink, table = std::move(table), request](db::DbUiSink&) {
        if (sink) {
            sink->apply_report_table(table, request);
        }
    });
}

}  // namespace

// The key is set only beside a table that may be reused; without a key, a stored table is never
// handed out.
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
    // Taken once, so that the key and the source below speak of the same event list.
    auto events = worker.current_events();
    TableKey key = key_of(message);
    key.events = events;
    key.workers = worker.lists().workers;
    key.name_order = worker.name_order();
    ReportTableCache* cache = services.tables.get();
    // An empty key equals no key, so a cache just made or just reset never matches. Without an
    // event list nothing could show that the data stayed the same, so the table is made anew.
    if (cache && events && cache->key == key) {
        return cache->table;
    }
    if (cache) {
        // The last table is not kept while the next one is made.
        cache->key.reset();
        // Dropped together with the key: if making the next table throws, the cache is left empty
        // rather than holding a mismatched pair.
        cache->table.reset();
    }
    SqliteReportSource source(worker.connection(), worker.name_order(), events);
    auto table = report_table(source, message);
    if (cache) {
        // A table that could not be made, or was made without an event list, gets no key, so the
        // next request tries again.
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
        // Posted even when it is null, so that the sender learns the outcome of the request it
        // numbered; the failure is reported after that.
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
    // Any other message is turned down here, before a source and the labels are prepared for
    // nothing.
    if (!std::holds_alternative<db::GenerateReportFile>(command) &&
        !std::holds_alternative<db::GenerateReportCombined>(command) &&
        !std::holds_alternative<db::GenerateSeparateReports>(command)) {
        return false;
    }
    SqliteReportSource source(worker.connection(), worker.name_order(), worker.current_events());
    const db::DbLists& lists = worker.lists();
    ReportEnvironment environment{
        *services.opener, services.files_root,
        db::namesake_labels_by_id(lists.names, lists.name_ids, *lists.workers)};
    if (auto* run = std::get_if<db::GenerateSeparateReports>(&command)) {
        serve_separate_reports(command, *run, worker, source, environment);
        return true;
    }
    Status handled;
    std::string output_file;
    if (auto* file = std::get_if<db::GenerateReportFile>(&command)) {
        handled = handle_report_file(source, *file, environment);
        output_file = file->file.output_file;
    } else if (auto* combined = std::get_if<db::GenerateReportCombined>(&command)) {
        handled = handle_report_combined(source, *combined, environment);
        output_file = combined->file.output_file;
    }
    // A full disk is something the user can act on, so it gets its own text with the folder; other
    // errors pass on the text of the failure.
    if (handled.kind() == ErrorKind::DiskFull) {
        worker.command_failed_for_user(command, disk_full_reason(output_file));
    } else if (!handled) {
        worker.command_failed(command, handled.error());
    } else {
        // The window says the report written (the system viewer opens it besides).
        worker.post_to_ui([output_file](db::DbUiSink& s) { s.file_written(output_file); });
    }
    return true;
}

}  // namespace zud::report
