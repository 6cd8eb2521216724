#include "report/report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/log.h"

namespace zud::report {
namespace {

// The document is laid out in CSS pixels: the writer works at 96 dots per inch,
// so lengths in the HTML are 1/96 inch on paper.
constexpr int kResolution = 96;
constexpr double kPxPerMm = kResolution / 25.4;
constexpr double kA4WidthMm = 210.0;
constexpr const char* kFill = "#dcdcdc";

// The report's font: 12 px is 9 pt at the writer's 96 dots per inch.
QFont report_font() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return font;
}

// Width in px that a column needs for the widest of `texts` on one line, with the
// cell padding on both sides and the rule.
double column_px(const std::vector<std::string>& texts, int padding_px, bool bold_first) {
    QFont font = report_font();
    QFont bold = font;
    bold.setBold(true);
    QFontMetricsF metrics(font);
    QFontMetricsF bold_metrics(bold);
    double widest = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QFontMetricsF& m = (bold_first && i == 0) ? bold_metrics : metrics;
        widest = std::max(widest, m.horizontalAdvance(QString::fromStdString(texts[i])));
    }
    return std::ceil(widest) + 2.0 * padding_px + 2.0;
}

std::string px(double mm) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", mm * kPxPerMm);
    return buffer;
}

// A file named by the report, resolved against `root`; nothing when it lies above it.
std::optional<fs::path> resolve_in_root(const fs::path& root, const std::string& name) {
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) {
        return std::nullopt;
    }
    fs::path candidate = fs::path(name);
    if (candidate.is_relative()) {
        candidate = base / candidate;
    }
    candidate = fs::weakly_canonical(candidate, ec);
    if (ec) {
        return std::nullopt;
    }
    auto [root_end, unused] =
        std::mismatch(base.begin(), base.end(), candidate.begin(), candidate.end());
    (void)unused;
    if (root_end != base.end()) {
        return std::nullopt;
    }
    return candidate;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

struct Cell {
    Cell(std::string text_, int colspan_ = 1, bool fill_ = false, const char* align_ = "center",
         std::string width_ = {})
        : text(std::move(text_)),
          colspan(colspan_),
          fill(fill_),
          align(align_),
          width(std::move(width_)) {}
    std::string text;  // already escaped
    int colspan;
    bool fill;
    const char* align;
    std::string width;  // only on the column headings
};

void append_row(std::string& html, const std::vector<Cell>& cells) {
    html += "<tr>";
    for (const Cell& cell : cells) {
        html += "<td valign=\"middle\" align=\"";
        html += cell.align;
        html += '"';
        if (cell.colspan > 1) {
            html += " colspan=\"" + std::to_string(cell.colspan) + '"';
        }
        if (cell.fill) {
            html += " bgcolor=\"";
            html += kFill;
            html += '"';
        }
        if (!cell.width.empty()) {
            html += " width=\"" + cell.width + '"';
        }
        html += '>';
        html += cell.text;
        html += "</td>";
    }
    html += "</tr>\n";
}

// The company block beside the logo, then a small gap.
std::string header_html(const ReportCompanyData& company, bool with_logo) {
    std::string block = "<b>" + html_escape(company.company_name) + "</b>";
    for (const std::string* line :
         {&company.company_addr, &company.company_addr2, &company.company_tin}) {
        if (!trim(*line).empty()) {
            block += "<br/>" + html_escape(*line);
        }
    }
    std::string html =
        "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
        "<td valign=\"top\">" +
        block + "</td><td valign=\"top\" align=\"right\">";
    if (with_logo) {
        // The size is filled in when the image is loaded; the placeholder includes a
        // quotation mark, which escaped report texts never contain.
        html += "<img src=\"logo\" width=\"@img:logo\"/>";
    }
    html += "</td></tr></table>\n<p style=\"margin:0; font-size:5pt\">&nbsp;</p>\n";
    return html;
}

int padding_px(int padding_pt) {
    return static_cast<int>(std::lround(padding_pt * kResolution / 72.0));
}

std::string table_open(int padding_pt) {
    return "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"" +
           std::to_string(padding_px(padding_pt)) +
           "\" style=\"border-collapse: collapse; border-style: solid; border-color: #000000;\">\n";
}

std::string footer_html() {
    return "</table>\n<p style=\"margin:0; font-size:5pt\">&nbsp;</p>\n";
}

ReportMarkup base_markup(const ReportFileRequest& request) {
    ReportMarkup markup;
    markup.margin_left_mm = request.pdf_margin_left;
    markup.margin_right_mm = request.pdf_margin_right;
    markup.margin_top_mm = request.pdf_margin_top;
    markup.margin_bottom_mm = request.pdf_margin_bottom;
    markup.root = request.files_root;
    if (!request.company.company_logo.empty()) {
        markup.images.push_back({"logo", request.company.company_logo, 0.4});
    }
    return markup;
}

std::string body(const std::string& inner) {
    return "<html><head><meta charset=\"utf-8\"/></head><body>" + inner + "</body></html>";
}

}  // namespace

Seconds pdf_day_total(const DayLine& line, bool count_break, bool count_remote,
                      std::int32_t break_time_minutes) {
    Seconds total = line.work;
    if (count_break) {
        total += std::min(line.breaks, Seconds{std::int64_t{break_time_minutes} * 60});
    }
    if (count_remote) {
        total += line.remote;
    }
    return total;
}

ReportMarkup card_markup(const ReportFileRequest& request) {
    ReportMarkup markup = base_markup(request);
    std::vector<DayLine> lines = build_day_lines(request.rows);

    std::string html = header_html(request.company, !markup.images.empty());
    html += table_open(8);
    html += "<thead>\n";
    append_row(html, {{"RAPORT CZASU PRACY", 8, true, "center"}});
    append_row(html, {{"Pracownik:", 1, true, "left"},
                      {html_escape(request.workerName), 4, false, "center"},
                      {"Okres:", 1, true, "left"},
                      {html_escape(report_period_text(request.dateFrom, request.dateTo)), 2, false,
                       "center"}});
    std::vector<Cell> headings;
    for (const char* title :
         {"Data", "Początek", "Koniec", "Praca", "Przerwa", "Zdalnie", "Suma", "Uwagi"}) {
        headings.push_back({title, 1, true, "left"});
    }

    // Texts of the day lines and the sum line, column by column (plain, unescaped).
    std::vector<std::vector<std::string>> columns(7);
    for (int col = 0; col < 7; ++col) {
        columns[col].push_back(headings[col].text);
    }
    columns[0].push_back("Pracownik:");
    columns[5].push_back("Okres:");
    std::vector<std::vector<std::string>> body_rows;
    Seconds sum_work{0}, sum_breaks{0}, sum_remote{0};
    for (const DayLine& line : lines) {
        Seconds total =
            pdf_day_total(line, request.count_break, request.count_remote, request.break_time);
        body_rows.push_back({line.date_text, line.start_text, line.end_text,
                             total_duration_text(line.work), total_duration_text(line.breaks),
                             total_duration_text(line.remote), total_duration_text(total),
                             line.remarks});
        sum_work += line.work;
        sum_breaks += line.breaks;
        sum_remote += line.remote;
    }
    const std::vector<std::string> sums = {
        total_duration_text(sum_work), total_duration_text(sum_breaks),
        total_duration_text(sum_remote), total_duration_text(sum_work + sum_breaks + sum_remote)};
    for (const auto& cells : body_rows) {
        for (int col = 0; col < 7; ++col) {
            columns[col].push_back(cells[col]);
        }
    }
    for (int i = 0; i < 4; ++i) {
        columns[3 + i].push_back(sums[i]);
    }
    // Every column but the remarks is as wide as its content; the remarks take the rest.
    for (int col = 0; col < 7; ++col) {
        char width[32];
        std::snprintf(width, sizeof width, "%.0f", column_px(columns[col], padding_px(8), false));
        headings[col].width = width;
    }
    append_row(html, headings);
    html += "</thead>\n";

    for (const auto& cells : body_rows) {
        std::vector<Cell> row;
        for (const std::string& text : cells) {
            row.emplace_back(html_escape(text));
        }
        append_row(html, row);
    }
    append_row(html,
               {{"SUMA", 3, true, "right"}, {sums[0]}, {sums[1]}, {sums[2]}, {sums[3]}, {""}});
    html += footer_html();
    markup.html = body(html);
    return markup;
}

std::string cut_name(const std::string& name, size_t limit) {
    if (char_count(name) <= limit) {
        return name;
    }
    return first_chars(name, limit - 1) + "\u2026";
}

DetailedPdfColumns detailed_pdf_columns(const ReportFileRequest& request,
                                        const std::vector<ReportRow>& sorted_rows) {
    auto width = [](std::string_view text) {
        return static_cast<double>(char_count(text)) * 2.1 + 4.0;
    };
    DetailedPdfColumns columns;
    columns.date_mm = width("Data");
    columns.duration_mm = std::max(width("Czas trwania"), width("Okres:"));
    for (const ReportRow& row : sorted_rows) {
        columns.date_mm =
            std::max(columns.date_mm, width(date_with_weekday_text(date_of(row.start))));
        columns.duration_mm =
            std::max(columns.duration_mm, width(format_hours_minutes(row.duration.count())));
    }
    double text_mm = kA4WidthMm - request.pdf_margin_left - request.pdf_margin_right;
    columns.middle_mm = std::max((text_mm * 0.55 - columns.date_mm) / 3.0, 4.0);
    double limit = std::floor((columns.middle_mm * 3.0 - 4.0) / 2.1);
    columns.name_limit = limit < 1.0 ? 1 : static_cast<size_t>(limit);
    return columns;
}

ReportMarkup detailed_markup(const ReportFileRequest& request) {
    ReportMarkup markup = base_markup(request);
    std::vector<ReportRow> rows = request.rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReportRow& a, const ReportRow& b) { return a.start < b.start; });
    DetailedPdfColumns columns = detailed_pdf_columns(request, rows);
    ReportTotals totals = sum_report_durations(rows);

    std::string html = header_html(request.company, !markup.images.empty());
    html += table_open(6);
    html += "<thead>\n";
    append_row(html, {{"RAPORT CZASU PRACY szczegółowy", 6, true, "center"}});
    append_row(
        html,
        {{"Pracownik:", 1, true, "left"},
         {html_escape(cut_name(request.workerName, columns.name_limit)), 3, false, "center"},
         {"Okres:", 1, true, "left"},
         {html_escape(report_period_text(request.dateFrom, request.dateTo)), 1, false, "center"}});
    append_row(html, {{"Data", 1, true, "left", px(columns.date_mm)},
                      {"Początek", 1, true, "left", px(columns.middle_mm)},
                      {"Koniec", 1, true, "left", px(columns.middle_mm)},
                      {"Aktywność", 1, true, "left", px(columns.middle_mm)},
                      {"Czas trwania", 1, true, "left", px(columns.duration_mm)},
                      {"Uwagi", 1, true, "left"}});
    html += "</thead>\n";
    for (const ReportRow& row : rows) {
        append_row(html, {{html_escape(date_with_weekday_text(date_of(row.start)))},
                          {time_of_day_text(row.start)},
                          {time_of_day_text(row.end)},
                          {html_escape(category_text(row.kind))},
                          {format_hours_minutes(row.duration.count())},
                          {html_escape(row.remark)}});
    }
    append_row(html, {{"PODSUMOWANIE", 6, true, "center"}});
    Seconds total = totals.work + totals.breaks + totals.remote;
    for (auto [label, value] :
         {std::pair{"Czas pracy (A)", totals.work}, std::pair{"Czas przerw (B)", totals.breaks},
          std::pair{"Czas wyjść służbowych (C)", totals.remote},
          std::pair{"Całkowity czas pracy (A+B+C)", total}}) {
        append_row(html, {{label, 4, true, "left"}, {format_hours_minutes(value.count())}, {""}});
    }
    html += footer_html();
    markup.html = body(html);
    return markup;
}

Status compile_report_pdf(const ReportMarkup& markup, const std::string& outputPath) {
    const double text_width_px =
        (kA4WidthMm - markup.margin_left_mm - markup.margin_right_mm) * kPxPerMm;
    std::string html = markup.html;
    QTextDocument doc;
    for (const MarkupImage& image : markup.images) {
        auto resolved = resolve_in_root(markup.root, image.path);
        if (!resolved) {
            return fail(kPdfPrepareError + ("brak dostępu do pliku " + image.path));
        }
        std::error_code ec;
        if (!fs::is_regular_file(*resolved, ec)) {
            return fail(kPdfPrepareError + ("nie znaleziono pliku " + image.path));
        }
        QImageReader reader(QString::fromStdString(resolved->string()));
        QImage loaded = reader.read();
        if (loaded.isNull()) {
            return fail(kPdfPrepareError + ("nie można odczytać obrazu " + image.path) + ": " +
                        reader.errorString().toStdString());
        }
        double width = text_width_px * image.width_fraction;
        double height = width * loaded.height() / std::max(1, loaded.width());
        char size[96];
        std::snprintf(size, sizeof size, "width=\"%.2f\" height=\"%.2f\"", width, height);
        html = replace_all(html, "width=\"@img:" + image.name + "\"", size);
        doc.addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(image.name)),
                        loaded);
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kResolution);
        writer.setCreator(QStringLiteral("velmorandi_quintarok"));
        QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                           QMarginsF(markup.margin_left_mm, markup.margin_top_mm,
                                     markup.margin_right_mm, markup.margin_bottom_mm),
                           QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
        if (!writer.setPageLayout(layout)) {
            return fail(std::string(kPdfExportError) + "nieprawidłowe marginesy strony");
        }
        doc.documentLayout()->setPaintDevice(&writer);
        doc.setDefaultFont(report_font());
        doc.setDocumentMargin(0);
        doc.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        doc.setHtml(QString::fromStdString(html));
        doc.print(&writer);
    }
    buffer.close();
    if (buffer.data().isEmpty()) {
        return fail(std::string(kPdfExportError) + "pusty dokument");
    }
    Status written = write_file_durably(
        outputPath, std::string_view(buffer.data().constData(), buffer.data().size()));
    if (!written) {
        return fail(kPdfWriteError + outputPath + ": " + written.error());
    }
    return {};
}

}  // namespace zud::report
