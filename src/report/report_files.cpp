/*
 * Writes work-time reports to disk and opens them in the system viewer. write_report picks the
 * format from the path's extension and calls the matching function of a ReportKind, the table that
 * lets the card and the detailed report share one path. The CSV text is built here, while the PDF
 * and the workbook come from other writers. A report is opened only after its writing succeeded,
 * and the Status returned speaks of the writing alone.
 */
#include "report/report_files.h"

#include "platform/ascii_case.h"
#include "platform/durable_file.h"
#include "platform/log.h"
#include "report/report_pdf.h"

namespace zud::report {
namespace {

// The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding and show Polish
// letters correctly.
constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr const char* kCsvRemarkSeparator = " | ";

std::shared_ptr<spdlog::logger>& logger() {
    // Fetched on first use and then kept, not while the program's static objects are being set up.
    static auto log = log::module("report");
    return log;
}

// The extension as a debug form: Some("pdf") or None.
std::string extension_debug(const std::string& extension) {
    return extension.empty() ? "None" : "Some(\"" + extension + "\")";
}

// What sets the card and the detailed report apart when a file is written.
struct ReportKind {
    // A format string with two places; being picked at run time, it has to pass through
    // fmt::runtime.
    const char* log_text;  // with the path and the extension
    const char* unsupported;
    // These take the whole request, so a new kind of report needs only another ReportKind and no
    // change in write_report.
    ReportMarkup (*markup)(const ReportFileRequest&);
    std::string (*csv_bytes)(const ReportFileRequest&);
    Status (*xlsx)(const ReportFileRequest&);
};

const ReportKind kCard{"Generating report file: {} with extension: {}", kUnsupportedCardExtension,
                       card_markup, card_csv_bytes, write_card_xlsx};
const ReportKind kDetailed{"Generating detailed report: {} with extension: {}",
                           kUnsupportedDetailedExtension, detailed_markup, detailed_csv_bytes,
                           write_detailed_xlsx};

// Opens a written report; the viewer's own failure is only logged.
void open_report(ShellOpener& opener, const std::string& path) {
    // The file is already on the disk at this point, so a viewer that doesn't start must not turn
    // the report into a failed one.
    if (Status opened = opener.open(path); !opened) {
        logger()->error("Nie można otworzyć raportu {}: {}", path, opened.error());
    }
}

// Writes the report in the format its extension names and opens it.
Status write_report(const ReportKind& kind, const ReportFileRequest& request, ShellOpener& opener) {
    // Logged before the format is checked, so a path with an unsupported extension leaves a trace
    // as well.
    logger()->info(fmt::runtime(kind.log_text), request.outputPath,
                   extension_debug(output_extension(request.outputPath)));
    auto format = report_format(request.outputPath);
    if (!format) {
        return fail(kind.unsupported);
    }
    // Starts as success; the CSV branch changes it only when saving fails.
    Status written;
    switch (*format) {
        case ReportFormat::Pdf:
            written = compile_report_pdf(kind.markup(request), request.outputPath);
            break;
        case ReportFormat::Csv:
            if (auto saved = write_file_durably(request.outputPath, kind.csv_bytes(request));
                !saved) {
                // The kind of the error is passed on with the longer text, because
                // serve_report_command recognises a full disk by it.
                written =
                    fail(saved.kind(), kCsvWriteError + request.outputPath + ": " + saved.error());
            }
            break;
        case ReportFormat::Xlsx:
            written = kind.xlsx(request);
            break;
    }
    if (written) {
        open_report(opener, request.outputPath);
    }
    return written;
}

// Gives four cells without a separator at either end; the callers add those. The fourth is the
// plain sum of the three, with none of the choices pdf_day_total makes.
std::string sum_line_texts(Seconds work, Seconds breaks, Seconds remote) {
    return total_duration_text(work) + ";" + total_duration_text(breaks) + ";" +
           total_duration_text(remote) + ";" + total_duration_text(work + breaks + remote);
}

// The remarks of a card's day as one CSV cell: each without "," and ";", the CSV's own
// separators, and kept apart from the next by " | ", where the PDF and the workbook end
// each with ";".
std::string csv_day_remarks(const DayLine& line) {
    std::string out;
    for (const std::string& remark : line.remark_texts) {
        const std::string clean = csv_clean(remark);
        // A remark with nothing left after cleaning is skipped, so no separator stands beside an
        // empty text: "a", "" and "b" give "a | b".
        if (!clean.empty()) {
            out += (out.empty() ? "" : kCsvRemarkSeparator) + clean;
        }
    }
    return out;
}

}  // namespace

// Gives one line per day and then the sums. The headings, the days and the sum line must keep the
// same eight cells, each closed by ";", or the columns shift.
std::string card_csv_bytes(const ReportFileRequest& request) {
    std::string out = kBom;
    out += csv_company_lines(request.company, request.company.company_tin);
    out += "RAPORT CZASU PRACY\n";
    out += csv_text_cell("Pracownik: " + request.workerName) + "\n";
    out += "Okres: " + report_period_text(request.dateFrom, request.dateTo) + "\n";
    out += "Data;Początek;Koniec;Praca;Przerwa;Zdalnie;Suma;Uwagi;\n";
    Seconds work{0}, breaks{0}, remote{0};
    for (const DayLine& line : build_day_lines(request.rows)) {
        out += line.date_text + ";" + line.start_text + ";" + line.end_text + ";" +
               sum_line_texts(line.work, line.breaks, line.remote) + ";" +
               csv_text_cell(csv_day_remarks(line)) + ";\n";
        work += line.work;
        breaks += line.breaks;
        remote += line.remote;
    }
    // Two empty cells put "SUMA" under "Koniec" and the sums under their own columns; the last
    // empty cell stands for the remarks.
    out += ";;SUMA;" + sum_line_texts(work, breaks, remote) + ";;\n";
    return out;
}

std::string detailed_csv_bytes(const ReportFileRequest& request) {
    std::vector<ReportRow> rows = request.rows;
    // Sorts a copy, as the request is constant; rows that start at the same moment keep the order
    // they came in.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReportRow& a, const ReportRow& b) { return a.start < b.start; });
    ReportTotals totals = sum_report_durations(rows);
    std::string out = kBom;
    out += csv_company_lines(request.company, request.company.company_tin);
    out += "RAPORT CZASU PRACY szczegółowy\n";
    out += csv_text_cell("Pracownik: " + request.workerName) + "\n";
    out += "Okres: " + report_period_text(request.dateFrom, request.dateTo) + "\n";
    out += "Data;Początek;Koniec;Aktywność;Czas trwania;Uwagi;\n";
    for (const ReportRow& row : rows) {
        out += date_with_weekday_text(date_of(row.start)) + ";" + time_of_day_text(row.start) +
               ";" + time_of_day_text(row.end) + ";" + category_text(row.kind) + ";" +
               format_hours_minutes(row.duration.count()) + ";" +
               csv_text_cell(csv_clean(row.remark)) + ";\n";
    }
    out += "PODSUMOWANIE\n";
    // Four separators after the label put the value in the fifth column, "Czas trwania", and the
    // cell after it stays empty. The three lines below keep the same shape.
    out += "Czas pracy (A);;;;" + format_hours_minutes(totals.work.count()) + ";;\n";
    out += "Czas przerw (B);;;;" + format_hours_minutes(totals.breaks.count()) + ";;\n";
    out += "Czas wyjść służbowych (C);;;;" + format_hours_minutes(totals.remote.count()) + ";;\n";
    out += "Całkowity czas pracy (A+B+C);;;;" +
           format_hours_minutes((totals.work + totals.breaks + totals.remote).count()) + ";;\n";
    return out;
}

std::optional<ReportFormat> report_format(const std::string& output_path) {
    // "raport.CSV" is a CSV file: the extension is compared ignoring ASCII case.
    const std::string extension = ascii_lower(output_extension(output_path));
    if (extension == "pdf") {
        return ReportFormat::Pdf;
    }
    if (extension == "csv") {
        return ReportFormat::Csv;
    }
    if (extension == "xlsx") {
        return ReportFormat::Xlsx;
    }
    // A path without an extension ends here as well, and write_report turns that into its
    // unsupported-extension error.
    return std::nullopt;
}

Status generate_report_file(ReportFileRequest request, ShellOpener& opener) {
    return write_report(kCard, request, opener);
}

Status generate_detailed_report(ReportFileRequest request, ShellOpener& opener) {
    return write_report(kDetailed, request, opener);
}

// Unlike the two above, this doesn't look at the extension: the entries go to the workbook writer
// whatever the path ends in.
Status generate_combined_xlsx_report(std::vector<CombinedReportEntry> entries,
                                     const std::string& outputPath, const Date& dateFrom,
                                     const Date& dateTo, const ReportCompanyData& company,
                                     ShellOpener& opener) {
    Status written = write_combined_xlsx(entries, outputPath, dateFrom, dateTo, company);
    if (written) {
        open_report(opener, outputPath);
    }
    return written;
}

}  // namespace zud::report
