#include "report/report_requests.h"

#include <SQLiteCpp/Statement.h>

#include "db/lists.h"
#include "platform/log.h"

namespace zud::report {
namespace {

std::shared_ptr<spdlog::logger>& db_log() {
    static auto log = log::module("db");
    return log;
}

ReportError as_error(const std::exception& e) {
    return ReportError{e.what(), ""};
}

PairingRequest pairing(const db::ReportSelection& selection, std::int64_t id,
                       const std::string& name) {
    PairingRequest request;
    request.workerId = id;
    request.workerName = name;
    request.scheme = selection.report_device_type;
    request.dateFrom = selection.first_day;
    request.dateTo = selection.last_day;
    request.workLimit = std::chrono::floor<Seconds>(selection.work_time_limit);
    request.breakWarnMinutes = selection.max_break_warning;
    return request;
}

ReportFileRequest file_request(const db::ReportFileOptions& file,
                               const db::ReportSelection& selection, std::string name,
                               std::vector<ReportRow> rows, const fs::path& root) {
    ReportFileRequest request;
    request.workerName = std::move(name);
    request.rows = std::move(rows);
    request.outputPath = file.output_file;
    request.company = {file.company_name, file.company_addr, file.company_addr2, file.company_tin,
                       file.company_logo};
    request.count_break = file.count_break != 0;
    request.count_remote = file.count_remote != 0;
    request.dateFrom = selection.first_day;
    request.dateTo = selection.last_day;
    request.break_time = file.break_time;
    request.pdf_margin_left = file.margin_left;
    request.pdf_margin_right = file.margin_right;
    request.pdf_margin_top = file.margin_top;
    request.pdf_margin_bottom = file.margin_bottom;
    request.files_root = root;
    return request;
}

// The workers of a multi-worker message: by id when the sender filled the ids.
std::vector<WorkerRef> workers_of(const std::vector<std::string>& names,
                                  const std::vector<std::int64_t>& ids) {
    std::vector<WorkerRef> workers;
    for (size_t i = 0; i < names.size(); ++i) {
        WorkerRef ref{std::nullopt, names[i]};
        if (ids.size() == names.size()) {
            ref.id = ids[i];
        }
        workers.push_back(std::move(ref));
    }
    return workers;
}

// All events of the database once per message; an error ends the message.
std::optional<std::vector<ReportEvent>> load(ReportSource& source, ReportError& error) {
    try {
        return to_report_events(source.load_events());
    } catch (const std::exception& e) {
        error = as_error(e);
        return std::nullopt;
    }
}

}  // namespace

std::vector<db::Event> SqliteReportSource::load_events() {
    return db::read_all_events(db_, copy_);
}

std::optional<std::int64_t> SqliteReportSource::find_worker_id(const std::string& name) {
    return db::find_worker_id_by_name(db_, name, name_order_);
}

bool SqliteReportSource::worker_exists(std::int64_t id) {
    SQLite::Statement query(db_, "SELECT 1 FROM workers WHERE id = ?");
    query.bind(1, id);
    return query.executeStep();
}

std::vector<ReportEvent> to_report_events(const std::vector<db::Event>& events) {
    std::vector<ReportEvent> out;
    out.reserve(events.size());
    for (const db::Event& e : events) {
        out.push_back({e.id, e.workerID, e.temp_tag, e.eventType, e.eventMarker, e.dateTime,
                       e.eventSource, e.temp_device_model});
    }
    return out;
}

RowsOrError generate_report_for_employee(ReportSource& source, const WorkerRef& worker,
                                         const db::ReportSelection& selection,
                                         const std::vector<ReportEvent>& events) {
    log::module("report")->info("Generating report for employee: {}", worker.name);
    RowsOrError result;
    std::optional<std::int64_t> id;
    try {
        if (worker.id) {
            if (source.worker_exists(*worker.id)) {
                id = worker.id;
            }
        } else {
            id = source.find_worker_id(worker.name);
        }
    } catch (const std::exception& e) {
        result.error = as_error(e);
        return result;
    }
    if (!id) {
        result.error = ReportError{"Employee not found: " + worker.name, ""};
        return result;
    }
    log::module("report")->info("Found employee ID: {}", *id);
    result.rows = compute_report_rows(pairing(selection, *id, worker.name), events);
    return result;
}

std::optional<std::vector<ReportRow>> handle_report_table(ReportSource& source,
                                                          const db::GenerateReportTable& message) {
    ReportError error;
    auto events = load(source, error);
    if (events) {
        RowsOrError result = generate_report_for_employee(
            source, {message.worker_id, message.worker_name}, message.selection, *events);
        if (!result.error) {
            return std::move(result.rows);
        }
        error = *result.error;
    }
    db_log()->error("Błąd GenerateReportTable: {}", error.message);
    return std::nullopt;
}

std::vector<ReportRow> handle_report_table_multi(ReportSource& source,
                                                 const db::GenerateReportTableMulti& message) {
    std::vector<ReportRow> rows;
    ReportError error;
    auto events = load(source, error);
    for (const WorkerRef& worker : workers_of(message.worker_names, message.worker_ids)) {
        RowsOrError result =
            events ? generate_report_for_employee(source, worker, message.selection, *events)
                   : RowsOrError{{}, error};
        if (result.error) {
            db_log()->error("Błąd GenerateReportTableMulti dla {}: {}", worker.name,
                            result.error->message);
            continue;
        }
        rows.insert(rows.end(), std::make_move_iterator(result.rows.begin()),
                    std::make_move_iterator(result.rows.end()));
    }
    return rows;
}

std::optional<ReportError> handle_report_file(ReportSource& source,
                                              const db::GenerateReportFile& message,
                                              ReportEnvironment& environment) {
    ReportError error;
    auto events = load(source, error);
    if (!events) {
        return error;
    }
    RowsOrError rows = generate_report_for_employee(
        source, {message.worker_id, message.worker_name}, message.selection, *events);
    if (rows.error) {
        return rows.error;
    }
    ReportFileRequest request = file_request(message.file, message.selection, message.worker_name,
                                             std::move(rows.rows), environment.files_root);
    ReportResult written = message.file.report_kind == 1
                               ? generate_detailed_report(std::move(request), environment.opener)
                               : generate_report_file(std::move(request), environment.opener);
    if (written) {
        db_log()->error("Błąd generowania pliku raportu dla {}: {}", message.worker_name,
                        written->message);
    }
    return std::nullopt;
}

void handle_report_combined(ReportSource& source, const db::GenerateReportCombined& message,
                            ReportEnvironment& environment) {
    ReportError error;
    auto events = load(source, error);
    const bool workbook =
        output_extension(message.file.output_file) == "xlsx" && message.file.report_kind != 1;
    std::vector<CombinedReportEntry> entries;
    std::vector<ReportRow> joined;
    for (const WorkerRef& worker : workers_of(message.worker_names, message.worker_ids)) {
        RowsOrError result =
            events ? generate_report_for_employee(source, worker, message.selection, *events)
                   : RowsOrError{{}, error};
        if (result.error) {
            db_log()->error("Błąd generowania raportu dla {}: {}", worker.name,
                            result.error->message);
            continue;
        }
        if (workbook) {
            entries.push_back({worker.name, std::move(result.rows)});
        } else {
            joined.insert(joined.end(), std::make_move_iterator(result.rows.begin()),
                          std::make_move_iterator(result.rows.end()));
        }
    }
    if (workbook) {
        ReportCompanyData company{message.file.company_name, message.file.company_addr,
                                  message.file.company_addr2, message.file.company_tin,
                                  message.file.company_logo};
        if (auto failed = generate_combined_xlsx_report(
                std::move(entries), message.file.output_file, message.selection.first_day,
                message.selection.last_day, company, environment.opener)) {
            db_log()->error("Błąd generowania zbiorczego xlsx: {}", failed->message);
        }
        return;
    }
    ReportFileRequest request = file_request(message.file, message.selection, "", std::move(joined),
                                             environment.files_root);
    ReportResult written = message.file.report_kind == 1
                               ? generate_detailed_report(std::move(request), environment.opener)
                               : generate_report_file(std::move(request), environment.opener);
    if (written) {
        db_log()->error("Błąd generowania wspólnego raportu: {}", written->message);
    }
}

}  // namespace zud::report
