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
Result<std::vector<ReportEvent>> load(ReportSource& source) {
    try {
        return to_report_events(source.load_events());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// The rows of one worker, or the failure of loading the events.
Result<std::vector<ReportRow>> rows_of(ReportSource& source, const WorkerRef& worker,
                                       const db::ReportSelection& selection,
                                       const Result<std::vector<ReportEvent>>& events) {
    if (!events) {
        return events.failure();
    }
    return generate_report_for_employee(source, worker, selection, *events);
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

Result<std::vector<ReportRow>> generate_report_for_employee(
    ReportSource& source, const WorkerRef& worker, const db::ReportSelection& selection,
    const std::vector<ReportEvent>& events) {
    log::module("report")->info("Generating report for employee: {}", worker.name);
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
        return fail(e.what());
    }
    if (!id) {
        return fail("Employee not found: " + worker.name);
    }
    log::module("report")->info("Found employee ID: {}", *id);
    return compute_report_rows(pairing(selection, *id, worker.name), events);
}

std::optional<std::vector<ReportRow>> handle_report_table(ReportSource& source,
                                                          const db::GenerateReportTable& message) {
    auto rows =
        rows_of(source, {message.worker_id, message.worker_name}, message.selection, load(source));
    if (!rows) {
        db_log()->error("Błąd GenerateReportTable: {}", rows.error());
        return std::nullopt;
    }
    return std::move(*rows);
}

std::vector<ReportRow> handle_report_table_multi(ReportSource& source,
                                                 const db::GenerateReportTableMulti& message) {
    std::vector<ReportRow> rows;
    auto events = load(source);
    for (const WorkerRef& worker : workers_of(message.worker_names, message.worker_ids)) {
        auto result = rows_of(source, worker, message.selection, events);
        if (!result) {
            db_log()->error("Błąd GenerateReportTableMulti dla {}: {}", worker.name,
                            result.error());
            continue;
        }
        rows.insert(rows.end(), std::make_move_iterator(result->begin()),
                    std::make_move_iterator(result->end()));
    }
    return rows;
}

Status handle_report_file(ReportSource& source, const db::GenerateReportFile& message,
                          ReportEnvironment& environment) {
    auto rows =
        rows_of(source, {message.worker_id, message.worker_name}, message.selection, load(source));
    if (!rows) {
        return rows.status();
    }
    ReportFileRequest request = file_request(message.file, message.selection, message.worker_name,
                                             std::move(*rows), environment.files_root);
    Status written = message.file.report_kind == 1
                         ? generate_detailed_report(std::move(request), environment.opener)
                         : generate_report_file(std::move(request), environment.opener);
    if (!written) {
        db_log()->error("Błąd generowania pliku raportu dla {}: {}", message.worker_name,
                        written.error());
    }
    return {};
}

void handle_report_combined(ReportSource& source, const db::GenerateReportCombined& message,
                            ReportEnvironment& environment) {
    auto events = load(source);
    const bool workbook = report_format(message.file.output_file) == ReportFormat::Xlsx &&
                          message.file.report_kind != 1;
    std::vector<CombinedReportEntry> entries;
    std::vector<ReportRow> joined;
    for (const WorkerRef& worker : workers_of(message.worker_names, message.worker_ids)) {
        auto result = rows_of(source, worker, message.selection, events);
        if (!result) {
            db_log()->error("Błąd generowania raportu dla {}: {}", worker.name, result.error());
            continue;
        }
        if (workbook) {
            entries.push_back({worker.name, std::move(*result)});
        } else {
            joined.insert(joined.end(), std::make_move_iterator(result->begin()),
                          std::make_move_iterator(result->end()));
        }
    }
    if (workbook) {
        ReportCompanyData company{message.file.company_name, message.file.company_addr,
                                  message.file.company_addr2, message.file.company_tin,
                                  message.file.company_logo};
        if (auto written = generate_combined_xlsx_report(
                std::move(entries), message.file.output_file, message.selection.first_day,
                message.selection.last_day, company, environment.opener);
            !written) {
            db_log()->error("Błąd generowania zbiorczego xlsx: {}", written.error());
        }
        return;
    }
    ReportFileRequest request = file_request(message.file, message.selection, "", std::move(joined),
                                             environment.files_root);
    Status written = message.file.report_kind == 1
                         ? generate_detailed_report(std::move(request), environment.opener)
                         : generate_report_file(std::move(request), environment.opener);
    if (!written) {
        db_log()->error("Błąd generowania wspólnego raportu: {}", written.error());
    }
}

}  // namespace zud::report
