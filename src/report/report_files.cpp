#include "report/report_files.h"

#include <algorithm>

#include "platform/log.h"
#include "report/report_pdf.h"

namespace zud::report {
namespace {

constexpr const char* kBom = "\xEF\xBB\xBF";

std::shared_ptr<spdlog::logger>& logger() {
    static auto log = log::module("report");
    return log;
}

// The extension as a debug form: Some("pdf") or None.
std::string extension_debug(const std::string& extension) {
    return extension.empty() ? "None" : "Some(\"" + extension + "\")";
}

ReportResult write_csv(const std::string& path, const std::string& bytes) {
    std::string error = write_file_atomically(path, bytes);
    if (!error.empty()) {
        return ReportError{error, ""};
    }
    return std::nullopt;
}

std::string sum_line_texts(Seconds work, Seconds breaks, Seconds remote) {
    return total_duration_text(work) + ";" + total_duration_text(breaks) + ";" +
           total_duration_text(remote) + ";" + total_duration_text(work + breaks + remote);
}

}  // namespace

std::string card_csv_bytes(const ReportFileRequest& request) {
    std::string out = kBom;
    out += csv_company_lines(request.company, request.company.company_tin);
    out += "RAPORT CZASU PRACY\n";
    out += "Pracownik: " + request.workerName + "\n";
    out += "Okres: " + report_period_text(request.dateFrom, request.dateTo) + "\n";
    out += "Data;Początek;Koniec;Praca;Przerwa;Zdalnie;Suma;Uwagi;\n";
    Seconds work{0}, breaks{0}, remote{0};
    for (const DayLine& line : build_day_lines(request.rows)) {
        out += line.date_text + ";" + line.start_text + ";" + line.end_text + ";" +
               sum_line_texts(line.work, line.breaks, line.remote) + ";" + csv_clean(line.remarks) +
               ";\n";
        work += line.work;
        breaks += line.breaks;
        remote += line.remote;
    }
    out += ";;SUMA;" + sum_line_texts(work, breaks, remote) + ";;\n";
    return out;
}

std::string detailed_csv_bytes(const ReportFileRequest& request) {
    std::vector<ReportRow> rows = request.rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReportRow& a, const ReportRow& b) { return a.start < b.start; });
    ReportTotals totals = sum_report_durations(rows);
    std::string out = kBom;
    out += csv_company_lines(request.company, request.company.company_tin);
    out += "RAPORT CZASU PRACY szczegółowy\n";
    out += "Pracownik: " + request.workerName + "\n";
    out += "Okres: " + report_period_text(request.dateFrom, request.dateTo) + "\n";
    out += "Data;Początek;Koniec;Aktywność;Czas trwania;Uwagi;\n";
    for (const ReportRow& row : rows) {
        out += date_with_weekday_text(date_of(row.start)) + ";" + time_of_day_text(row.start) +
               ";" + time_of_day_text(row.end) + ";" + category_text(row.kind) + ";" +
               format_hours_minutes(row.duration.count()) + ";" + csv_clean(row.remark) + ";\n";
    }
    out += "PODSUMOWANIE\n";
    out += "Czas pracy (A);;;;" + format_hours_minutes(totals.work.count()) + ";;\n";
    out += "Czas przerw (B);;;;" + format_hours_minutes(totals.breaks.count()) + ";;\n";
    out += "Czas wyjść służbowych (C);;;;" + format_hours_minutes(totals.remote.count()) + ";;\n";
    out += "Całkowity czas pracy (A+B+C);;;;" +
           format_hours_minutes((totals.work + totals.breaks + totals.remote).count()) + ";;\n";
    return out;
}

ReportResult generate_report_file(ReportFileRequest request, ShellOpener& opener) {
    std::string extension = output_extension(request.outputPath);
    logger()->info("Generating report file: {} with extension: {}", request.outputPath,
                   extension_debug(extension));
    ReportResult result;
    if (extension == "xlsx") {
        result = write_card_xlsx(request);
    } else if (extension == "csv") {
        result = write_csv(request.outputPath, card_csv_bytes(request));
    } else if (extension == "pdf") {
        result = compile_report_pdf(card_markup(request), request.outputPath);
    } else {
        return ReportError{kUnsupportedCardExtension, ""};
    }
    if (!result) {
        opener.open(request.outputPath);
    }
    return result;
}

ReportResult generate_detailed_report(ReportFileRequest request, ShellOpener& opener) {
    std::string extension = output_extension(request.outputPath);
    logger()->info("Generating detailed report: {} with extension: {}", request.outputPath,
                   extension_debug(extension));
    ReportResult result;
    if (extension == "csv") {
        result = write_csv(request.outputPath, detailed_csv_bytes(request));
    } else if (extension == "pdf") {
        result = compile_report_pdf(detailed_markup(request), request.outputPath);
    } else if (extension == "xlsx") {
        result = write_detailed_xlsx(request);
    } else {
        return ReportError{kUnsupportedDetailedExtension, ""};
    }
    if (!result) {
        opener.open(request.outputPath);
    }
    return result;
}

ReportResult generate_combined_xlsx_report(std::vector<CombinedReportEntry> entries,
                                           const std::string& outputPath, const Date& dateFrom,
                                           const Date& dateTo, const ReportCompanyData& company,
                                           ShellOpener& opener) {
    ReportResult result = write_combined_xlsx(entries, outputPath, dateFrom, dateTo, company);
    if (!result) {
        opener.open(outputPath);
    }
    return result;
}

}  // namespace zud::report
