// PDF typesetting of the two report templates: a company block, then one table
// whose heading rows repeat at the top of every page. The table is set page by
// page by our own layout (its cost grows with the rows, nothing more): a row
// that does not fit on what is left of a page moves to the next one, a row
// taller than a whole page is split between its lines, and text breaks only
// between words and after ";".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "report/report_files.h"

namespace zud::report {

struct MarkupImage {
    std::string path;             // the file as the report names it, resolved against the root
    double width_fraction = 0.4;  // of the text width; the aspect ratio is kept
};

enum class CellAlign { left, center, right };

struct MarkupCell {
    MarkupCell(std::string text_ = {}, int colspan_ = 1, bool fill_ = false,
               CellAlign align_ = CellAlign::center, int max_lines_ = 0)
        : text(std::move(text_)),
          colspan(colspan_),
          fill(fill_),
          align(align_),
          max_lines(max_lines_) {}
    std::string text;  // plain text; "\n" starts a new line
    int colspan = 1;
    bool fill = false;  // grey background
    CellAlign align = CellAlign::center;
    int max_lines = 0;  // 0: as many lines as the text needs; else the last one ends in "…"
};

struct MarkupRow {
    std::vector<MarkupCell> cells;
    bool keep_with_next = false;  // never the last row on a page when the next one follows
};

// How wide a column is: at least `min_mm`, and wide enough for the texts of the
// cells that it holds alone (`line`: each text on one line; `word`: its longest
// word). The `rest` column takes what the others leave of the text width.
enum class ColumnFit { line, word, rest };
struct MarkupColumn {
    double min_mm = 0;
    ColumnFit fit = ColumnFit::line;
};

// One report ready for typesetting on A4: the page margins in millimetres, the
// company block of the first page (its first line in bold) with the logo beside
// it, and the table.
struct ReportMarkup {
    double margin_left_mm = db::kDefaultPdfMarginMm;
    double margin_right_mm = db::kDefaultPdfMarginMm;
    double margin_top_mm = db::kDefaultPdfMarginMm;
    double margin_bottom_mm = db::kDefaultPdfMarginMm;
    std::vector<std::string> company_lines;
    std::optional<MarkupImage> logo;
    fs::path root = ".";
    double cell_padding_pt = 8;
    std::vector<MarkupColumn> columns;
    std::vector<MarkupRow> header_rows;  // repeated at the top of every page
    std::vector<MarkupRow> rows;
};

inline constexpr const char* kPdfPrepareError = "Nie udało się przygotować PDF: ";
inline constexpr const char* kPdfExportError = "Nie udało się wyeksportować PDF: ";
inline constexpr const char* kPdfWriteError = "Nie udało się zapisać PDF: ";

// Typesets the markup and writes the PDF to `outputPath` only when it was
// produced. Needs a QGuiApplication.
Status compile_report_pdf(const ReportMarkup& markup, const std::string& outputPath);

// The templates.
ReportMarkup card_markup(const ReportFileRequest& request);
ReportMarkup detailed_markup(const ReportFileRequest& request);

// Column widths of the detailed PDF in millimetres: the least widths, which the
// typesetting widens where a heading or a value needs more.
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

// Break opportunities of a cell text, for the line breaking: the text cut into
// pieces that each end after a run of spaces or after ";" (a piece may also end
// at a "\n", which it keeps). Joined, the pieces give the text back.
std::vector<std::string> break_pieces(const std::string& text);

}  // namespace zud::report
