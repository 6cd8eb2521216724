#include "report/report_commands.h"

#include <variant>

#include "report/report_requests.h"

namespace zud::report {

namespace {

void post_rows(db::DbWorker& worker, const ReportServices& services, std::vector<ReportRow> rows,
               std::string worker_name) {
    auto sink = services.sink;
    worker.post_to_ui([sink, rows = std::move(rows), name = std::move(worker_name)](db::DbUiSink&) {
        if (sink) {
            sink->apply_report_table_result(rows, name);
        }
    });
}

}  // namespace

bool serve_report_command(db::DbCommand& command, db::DbWorker& worker,
                          const ReportServices& services) {
    SqliteReportSource source(worker.connection(), worker.name_order());

    if (auto* table = std::get_if<db::GenerateReportTable>(&command)) {
        auto rows = handle_report_table(source, *table);
        if (!rows) {
            worker.command_failed(
                command, "Nie udało się przygotować tabeli raportu dla " + table->worker_name);
            return true;
        }
        post_rows(worker, services, std::move(*rows), table->worker_name);
        return true;
    }
    if (auto* multi = std::get_if<db::GenerateReportTableMulti>(&command)) {
        post_rows(worker, services, handle_report_table_multi(source, *multi), {});
        return true;
    }
    ReportEnvironment environment{*services.opener, services.files_root};
    if (auto* file = std::get_if<db::GenerateReportFile>(&command)) {
        if (auto handled = handle_report_file(source, *file, environment); !handled) {
            worker.command_failed(command, handled.error());
        }
        return true;
    }
    if (auto* combined = std::get_if<db::GenerateReportCombined>(&command)) {
        if (auto handled = handle_report_combined(source, *combined, environment); !handled) {
            worker.command_failed(command, handled.error());
        }
        return true;
    }
    return false;
}

}  // namespace zud::report
