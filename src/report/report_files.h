// Report files: the work-time card (PDF, CSV, XLSX), the detailed report
// (PDF, CSV, XLSX) and the combined workbook with one sheet per employee.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/records.h"
#include "platform/result.h"
#include "platform/system.h"
#include "report/report_rows.h"
#include "report/report_texts.h"

namespace zud::report {

namespace fs = std::filesystem;

struct ReportFileRequest {
    std::string workerName;  // empty for a report of several employees
    std::vector<ReportRow> rows;
    std::string outputPath;
    ReportCompanyData company;
    bool count_break = false;
    bool count_remote = false;
    Date dateFrom;
    Date dateTo;
    std::int32_t break_time = 0;  // minutes
    double pdf_margin_left = db::kDefaultPdfMarginMm;
    double pdf_margin_right = db::kDefaultPdfMarginMm;
    double pdf_margin_top = db::kDefaultPdfMarginMm;
    double pdf_margin_bottom = db::kDefaultPdfMarginMm;
    // Folder against which files named by the report (the logo) are resolved;
    // nothing above it is read. The program passes its application folder.
    fs::path files_root = ".";
};

struct CombinedReportEntry {
    std::string workerName;
    std::vector<ReportRow> rows;
};

inline constexpr const char* kUnsupportedCardExtension =
    "Unsupported file extension for report generation";
inline constexpr const char* kUnsupportedDetailedExtension =
    "Unsupported file extension for detailed report generation";
// Followed by the file and the reason.
inline constexpr const char* kCsvWriteError = "Nie udało się zapisać CSV: ";
inline constexpr const char* kXlsxWriteError = "Nie udało się zapisać XLSX: ";

// The formats a report file is written in, named by the output file's extension.
enum class ReportFormat { Pdf, Csv, Xlsx };
// "pdf", "csv" or "xlsx", letter case included; nothing for any other extension.
std::optional<ReportFormat> report_format(const std::string& output_path);

// Writes the card in the format named by the extension and opens it with
// `opener`. A failure's text is what the log shows.
Status generate_report_file(ReportFileRequest request, ShellOpener& opener);
Status generate_detailed_report(ReportFileRequest request, ShellOpener& opener);
Status generate_combined_xlsx_report(std::vector<CombinedReportEntry> entries,
                                     const std::string& outputPath, const Date& dateFrom,
                                     const Date& dateTo, const ReportCompanyData& company,
                                     ShellOpener& opener);

// --- Pieces of the writers, each usable on its own.

// CSV contents with the byte order mark.
std::string card_csv_bytes(const ReportFileRequest& request);
std::string detailed_csv_bytes(const ReportFileRequest& request);

// PDF day total of the card: work, the break up to the allowance when breaks count,
// remote time when it counts.
Seconds pdf_day_total(const DayLine& line, bool count_break, bool count_remote,
                      std::int32_t break_time_minutes);

// Sheet names: forbidden characters become "_", leading and trailing apostrophes go,
// at most 31 characters; an empty name becomes "Arkusz".
std::string clean_sheet_name(std::string_view name);
// `name` made different (ignoring letter case) from every name in `used` by a " (n)"
// suffix within 31 characters; the result is added to `used`.
std::string unique_sheet_name(std::string_view name, std::set<std::string>& used);

// XLSX writers without opening the file.
Status write_card_xlsx(const ReportFileRequest& request);
Status write_detailed_xlsx(const ReportFileRequest& request);
Status write_combined_xlsx(const std::vector<CombinedReportEntry>& entries,
                           const std::string& outputPath, const Date& dateFrom, const Date& dateTo,
                           const ReportCompanyData& company);

}  // namespace zud::report
