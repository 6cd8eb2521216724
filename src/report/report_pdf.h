// PDF typesetting of report markup (Qt rich-text HTML) and the two PDF templates.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "report/report_files.h"

namespace zud::report {

struct MarkupImage {
    std::string name;             // the resource name the HTML uses in <img src="...">
    std::string path;             // the file as the report names it, resolved against the root
    double width_fraction = 0.4;  // of the text width; the aspect ratio is kept
};

// One report ready for typesetting: HTML body, the page margins in millimetres
// (A4) and the images it names.
struct ReportMarkup {
    std::string html;
    double margin_left_mm = 15;
    double margin_right_mm = 15;
    double margin_top_mm = 15;
    double margin_bottom_mm = 15;
    std::vector<MarkupImage> images;
    fs::path root = ".";
};

inline constexpr const char* kPdfPrepareError = "Nie udało się przygotować PDF: ";
inline constexpr const char* kPdfExportError = "Nie udało się wyeksportować PDF: ";
inline constexpr const char* kPdfWriteError = "Nie udało się zapisać PDF: ";

// Typesets the markup on A4 with a <thead> repeated on every page and writes the
// PDF to `outputPath` only when it was produced. Needs a QGuiApplication.
Status compile_report_pdf(const ReportMarkup& markup, const std::string& outputPath);

// The templates.
ReportMarkup card_markup(const ReportFileRequest& request);
ReportMarkup detailed_markup(const ReportFileRequest& request);

// Column widths of the detailed PDF in millimetres.
struct DetailedPdfColumns {
    double date_mm = 0;
    double middle_mm = 0;
    double duration_mm = 0;
    size_t name_limit = 1;  // characters of the employee name cell
};
DetailedPdfColumns detailed_pdf_columns(const ReportFileRequest& request,
                                        const std::vector<ReportRow>& sorted_rows);
// The employee name cut to `limit` characters with "…" in place of the last one.
std::string cut_name(const std::string& name, size_t limit);

}  // namespace zud::report
