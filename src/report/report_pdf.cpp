/*
 * Turns report requests into a table description and typesets that description as an A4 PDF.
 * card_markup and detailed_markup build a ReportMarkup; compile_report_pdf loads the logo, runs a
 * Typesetter over the markup and saves the result. The Typesetter fixes the column widths first,
 * then wraps the texts into rows and places the rows on pages, repeating the header. Wrapping and
 * column widths rest on the same Measure and the same text pieces, so what is measured agrees with
 * what is drawn. The document is built in memory, and the output file is touched only at the end.
 */
#include "report/report_pdf.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/log.h"

namespace zud::report {
namespace {

// Lengths are device pixels of the writer at 96 dots per inch (1/96 inch on paper).
constexpr int kResolution = 96;
// About 3.78 px to a millimetre, so 10 mm is about 37.8 px.
constexpr double kPxPerMm = kResolution / 25.4;
// Must stay in step with the page size set in compile_report_pdf; detailed_pdf_columns reckons the
// width of the text from it.
constexpr double kA4WidthMm = 210.0;
constexpr QRgb kFill = 0xffdcdcdc;
constexpr double kBlockGapPx = 8;     // between the company block and the table
constexpr int kCompanyLineLines = 3;  // lines a company text may take
constexpr int kNameLines = 2;         // lines the employee name may take

// The report's font: 12 px is 9 pt at the writer's 96 dots per inch. No shaping
// where the script needs none: a ligature glyph ("fi" in "Zofia") has no letters of
// its own in the PDF's text, so a search or a copy would not find the name as typed.
QFont report_font() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Rounded to whole pixels: 8 pt gives 10.67, so 11 px, and 6 pt gives 8 px.
double padding_px(double padding_pt) {
    return std::round(padding_pt * kResolution / 72.0);
}

// A file named by the report, resolved against `root`; nothing when it lies above it.
std::optional<fs::path> resolve_in_root(const fs::path& root, const std::string& name) {
    std::error_code ec;
    // Both paths are made canonical before they are compared, so ".." and symbolic links can't
    // hide where the file really lies. The weak form accepts a path whose last parts don't exist;
    // compile_report_pdf tests for the file itself.
    fs::path base = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) {
        return std::nullopt;
    }
    fs::path candidate = fs::path(name);
    // An absolute name is taken as it stands, and it too must lie under the root.
    if (candidate.is_relative()) {
        candidate = base / candidate;
    }
    candidate = fs::weakly_canonical(candidate, ec);
    if (ec) {
        return std::nullopt;
    }
    // Compares whole path components, not characters: with the root /srv/app, the file
    // /srv/app2/logo.png differs at "app2" and is refused, though its text begins with the root's.
    auto [root_end, unused] =
        std::mismatch(base.begin(), base.end(), candidate.begin(), candidate.end());
    (void)unused;
    if (root_end != base.end()) {
        return std::nullopt;
    }
    return candidate;
}

ReportMarkup base_markup(const ReportFileRequest& request, double padding_pt) {
    ReportMarkup markup;
    markup.margin_left_mm = request.pdf_margin_left;
    markup.margin_right_mm = request.pdf_margin_right;
    markup.margin_top_mm = request.pdf_margin_top;
    markup.margin_bottom_mm = request.pdf_margin_bottom;
    markup.root = request.files_root;
    if (!request.company.company_logo.empty()) {
        // The logo takes 0.4 of the line's width, unless draw_company_block has to make it smaller
        // for its height.
        markup.logo = MarkupImage{request.company.company_logo, 0.4};
    }
    const ReportCompanyData& company = request.company;
    // Added even when empty, because the first line is the one drawn in bold; otherwise the
    // address would take its place.
    markup.company_lines.push_back(company.company_name);
    for (const std::string* line :
         {&company.company_addr, &company.company_addr2, &company.company_tin}) {
        if (!trim(*line).empty()) {
            markup.company_lines.push_back(*line);
        }
    }
    markup.cell_padding_pt = padding_pt;
    return markup;
}

MarkupCell heading(std::string text, int colspan = 1, CellAlign align = CellAlign::left) {
    return MarkupCell(std::move(text), colspan, true, align);
}

// --- Typesetting.

bool is_break_space(char16_t c) {
    // A no-break space is not among these, so words joined by one stay together on a line.
    return c == u' ' || c == u'\t';
}

// The QString counterpart of break_pieces().
std::vector<QString> pieces_of(const QString& text) {
    // The pieces put together give the text back unchanged, since each keeps its own ending: "a;
    // b\nc" becomes "a; ", "b\n" and "c".
    std::vector<QString> pieces;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = text[i].unicode();
        bool end = false;
        if (c == u'\n') {
            end = true;
        } else if (c == u';' || is_break_space(c)) {
            // Takes the whole run of spaces into this piece, so that the next one starts with a
            // letter and a new line isn't indented.
            while (i + 1 < n && is_break_space(text[i + 1].unicode())) {
                ++i;
            }
            end = true;
        }
        if (end) {
            pieces.push_back(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < n) {
        pieces.push_back(text.mid(start));
    }
    return pieces;
}

QString trimmed_right(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && (is_break_space(text[end - 1].unicode()) || text[end - 1] == u'\n')) {
        --end;
    }
    return text.left(end);
}

// A cut position that does not split a surrogate pair.
qsizetype safe_cut(const QString& text, qsizetype at) {
    at = std::clamp<qsizetype>(at, 0, text.size());
    // A cut at 1 inside a leading pair goes back to 0, so a caller that needs progress has to
    // handle 0.
    if (at > 0 && at < text.size() && text[at - 1].isHighSurrogate()) {
        --at;
    }
    return at;
}

// Text widths of one font, short texts (times, dates, durations repeat on every
// page) remembered.
class Measure {
public:
    // Measured for the device that is drawn on; metrics for a screen could differ and make the
    // text miss its cells.
    Measure(const QFont& font, QPaintDevice* device) : metrics_(font, device) {}

    double width(const QString& text) {
        // Longer texts, such as remarks, seldom repeat, so they are measured each time and don't
        // fill the cache.
        if (text.size() > 24) {
            return metrics_.horizontalAdvance(text);
        }
        auto it = cache_.constFind(text);
        if (it != cache_.constEnd()) {
            return *it;
        }
        double w = metrics_.horizontalAdvance(text);
        cache_.insert(text, w);
        return w;
    }
    double line_height() const { return metrics_.height(); }
    double ascent() const { return metrics_.ascent(); }

    // The longest start of `text` (at least one character) that fits in `width`.
    qsizetype fitting_prefix(const QString& text, double width) {
        // A binary search for the longest start that fits. One character is accepted without being
        // measured, and the middle is rounded up so that `lo` = `mid` always moves on and the loop
        // ends.
        qsizetype lo = 1, hi = text.size();
        while (lo < hi) {
            qsizetype mid = (lo + hi + 1) / 2;
            if (metrics_.horizontalAdvance(text.left(safe_cut(text, mid))) <= width) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        qsizetype cut = safe_cut(text, lo);
        // A zero cut means that the text opens with a surrogate pair; both halves are taken, since
        // an empty start would keep the loop in wrap() running forever.
        return cut == 0 ? std::min<qsizetype>(text.size(), 2) : cut;
    }

    // The longest start of `text` that fits in `width` with "…" after it.
    QString elided(const QString& text, double width) {
        const QString ellipsis(QChar(0x2026));
        QString base = trimmed_right(text);
        // With no room for anything beside it, the ellipsis is returned alone, even if it is
        // itself wider than the space.
        if (width - metrics_.horizontalAdvance(ellipsis) <= 0) {
            return ellipsis;
        }
        qsizetype keep = 0;
        // Unlike fitting_prefix this starts at 0, so the text may vanish and leave only the
        // ellipsis.
        qsizetype lo = 0, hi = base.size();
        while (lo < hi) {
            qsizetype mid = (lo + hi + 1) / 2;
            if (metrics_.horizontalAdvance(base.left(safe_cut(base, mid)) + ellipsis) <= width) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        keep = safe_cut(base, lo);
        // Trimmed once more, as the cut may fall just after a space: "Jan …" becomes "Jan…". The
        // ellipsis is added even to a text that fits, because wrap() calls this only when
        // something was left out.
        return trimmed_right(base.left(keep)) + ellipsis;
    }

private:
    QFontMetricsF metrics_;
    QHash<QString, double> cache_;
};

struct Line {
    QString text;
    // The width of the text as shown, which draw_part needs to centre it or to align it right.
    double width = 0;
};

// Breaks `source` into lines of at most `width`: between pieces (after spaces and
// ";"), inside a word only when the word alone is wider than a line. With
// `max_lines`, the lines beyond are dropped and the last kept one ends in "…".
std::vector<Line> wrap(const QString& source, double width, int max_lines, Measure& measure) {
    // A column narrower than its padding would pass a negative width here.
    width = std::max(width, 1.0);
    QString text = source;
    bool truncated = false;
    if (max_lines > 0) {
        // No glyph of the font is narrower than 2 px, so more characters than
        // this can never be shown: a name of any length costs the same.
        qsizetype cap = static_cast<qsizetype>(max_lines) * (static_cast<qsizetype>(width / 2) + 2);
        // For 2 lines of 100 px the cap is 2 * (50 + 2) = 104 characters.
        if (text.size() > cap) {
            text.truncate(safe_cut(text, cap));
            // Remembered, because the shortened text might fit in its lines and would then lose
            // the "…" that tells of the missing rest.
            truncated = true;
        }
    }
    // The common case of a short cell: one line and no splitting. The text is returned as it is,
    // trailing spaces included.
    if (!truncated && !text.contains(u'\n')) {
        double w = measure.width(text);
        if (w <= width) {
            return {{text, w}};
        }
    }

    std::vector<Line> lines;
    QString current;
    double current_width = 0;  // with its trailing spaces
    auto flush = [&] {
        // Spaces at the end of a line are neither shown nor counted, so they don't push centred or
        // right-aligned text aside.
        QString shown = trimmed_right(current);
        lines.push_back({shown, measure.width(shown)});
        current.clear();
        current_width = 0;
    };
    for (QString& piece : pieces_of(text)) {
        const bool hard = piece.endsWith(u'\n');
        if (hard) {
            piece.chop(1);
        }
        QString bare = trimmed_right(piece);
        double bare_width = measure.width(bare);
        // The piece is tried without its trailing spaces, which may hang over the edge. At width
        // 50, with 30 taken, a word of 20 px stays on the line though its space would bring the
        // total to 53.
        if (!current.isEmpty() && current_width + bare_width > width) {
            flush();
        }
        if (current.isEmpty() && bare_width > width) {
            // A word wider than the line: broken where it must be.
            while (!bare.isEmpty() && measure.width(bare) > width) {
                // At least one character is taken each time round, so even a column narrower than
                // a letter comes to an end.
                qsizetype cut = measure.fitting_prefix(bare, width);
                current = bare.left(cut);
                flush();
                bare = bare.mid(cut);
            }
            // What is left of the word gets its trailing spaces back and opens the next line,
            // where further pieces may join it.
            piece = bare + piece.mid(trimmed_right(piece).size());
        }
        current += piece;
        current_width += measure.width(piece);
        // Ends the line even when it is empty, so "a\n\nb" keeps its blank middle line, while a
        // line break at the very end adds no line after it.
        if (hard) {
            flush();
        }
    }
    // An empty text still gives one line, so callers may rely on there being a first one.
    if (!current.isEmpty() || lines.empty()) {
        flush();
    }

    if (max_lines > 0 && (static_cast<int>(lines.size()) > max_lines || truncated)) {
        const size_t keep = std::min(lines.size(), static_cast<size_t>(max_lines));
        QString last = lines[keep - 1].text;
        if (keep < lines.size()) {
            // The first dropped line is joined to the last kept one before shortening, so the line
            // is filled up to the "…" and not cut where it happened to wrap.
            last += u' ' + lines[keep].text;
        }
        lines.resize(keep);
        lines.back().text = measure.elided(last, width);
        lines.back().width = measure.width(lines.back().text);
    }
    return lines;
}

// The widest line of `text` when each line stays whole, or its widest piece.
double text_need(const QString& text, ColumnFit fit, Measure& measure) {
    double need = 0;
    // Splits only at line breaks, so a column of this kind is wide enough for a whole date or time
    // without wrapping.
    if (fit == ColumnFit::line) {
        for (const QString& part : text.split(u'\n')) {
            need = std::max(need, measure.width(part));
        }
    } else {
        for (const QString& piece : pieces_of(text)) {
            // Trailing spaces are left out, as in wrap(), which lets them hang over the edge.
            need = std::max(need, measure.width(trimmed_right(piece)));
        }
    }
    return need;
}

struct LaidCell {
    // Points into the markup, which must outlive the laid row; the fill and the alignment are read
    // through it when drawing.
    const MarkupCell* cell = nullptr;
    double x = 0;
    double width = 0;
    std::vector<Line> lines;
};

struct LaidRow {
    std::vector<LaidCell> cells;
    double height = 0;  // padding included
    // The lines of the tallest cell, at least 1; the page loop splits a long row by this number.
    size_t line_count = 0;
};

// Places one markup on the pages of one writer and is meant for a single run(). It keeps
// references to the writer, the painter and the markup and a pointer to the logo, so all of them
// must outlive it. The text measures are taken from the writer, whose page layout therefore has to
// be set beforehand.
class Typesetter {
public:
    Typesetter(QPdfWriter& writer, QPainter& painter, const ReportMarkup& markup,
               const QImage* logo)
        : writer_(writer),
          painter_(painter),
          markup_(markup),
          logo_(logo),
          font_(report_font(), &writer),
          bold_(bolded(font_)),
          measure_(font_, &writer),
          bold_measure_(bold_, &writer) {
        // The size inside the margins. The painter's origin is the corner of that area, so
        // positions start at 0 and no margin is added to them.
        const QSizeF page = writer.pageLayout().paintRectPixels(writer.resolution()).size();
        width_ = page.width();
        height_ = page.height();
        pad_ = padding_px(markup.cell_padding_pt);
        line_height_ = measure_.line_height();
    }

    void run() {
        // Has to come first: lay_out reads the column widths and edges that this sets.
        resolve_columns();
        std::vector<LaidRow> header;
        for (const MarkupRow& row : markup_.header_rows) {
            // Laid out once and drawn again on later pages, so the header looks the same and has
            // the same height on each.
            header.push_back(lay_out(row));
        }
        const double header_height = header_height_of(header);
        double y = draw_company_block();
        y = draw_header(header, y);
        // While `y` equals this, the page holds no rows yet.
        double fresh = y;           // where rows start on this page
        bool continuation = false;  // a page after the first: only the header above the rows
        auto next_page = [&] {
            y = fresh = new_page(header);
            continuation = true;
        };

        const size_t n = markup_.rows.size();
        // The following row, when it was already laid out to learn its height; the next turn takes
        // it over instead of wrapping the texts again.
        std::optional<LaidRow> ahead;
        for (size_t i = 0; i < n; ++i) {
            LaidRow row = ahead ? std::move(*ahead) : lay_out(markup_.rows[i]);
            ahead.reset();
            double needed = row.height;
            if (markup_.rows[i].keep_with_next && i + 1 < n) {
                ahead = lay_out(markup_.rows[i + 1]);
                // The row moves on unless its follower fits as well: with 50 px left, a 30 px
                // heading and a 30 px row need 60, so both go to the next page.
                needed += ahead->height;
            }
            // A page that holds only the header gains nothing by moving on.
            const bool may_move = y > fresh || !continuation;
            // The second half is for a fresh later page: if the pair doesn't fit even there, the
            // row is drawn alone, as another page would offer no more room. The first page doesn't
            // count as fresh in this sense, because the company block takes space that later pages
            // have free.
            if (y + needed <= height_ || (!may_move && y + row.height <= height_)) {
                draw_part(row, 0, row.line_count, y, row.height, false);
                y += row.height;
                continue;
            }
            // Moving helps only if the row fits under the header of an empty page. With a page of
            // 1000, a header of 150 and a row of 200 at y = 900, it is drawn on the next page from
            // 150 to 350.
            if (may_move && row.height <= height_ - header_height) {
                next_page();
                draw_part(row, 0, row.line_count, y, row.height, false);
                y += row.height;
                continue;
            }
            // Taller than a page: split between its lines, each part under the header.
            size_t done = 0;
            while (done < row.line_count) {
                // Whole lines that fit between the paddings: with 300 px left, a padding of 8 and
                // lines of 14, (300 - 16) / 14 = 20.3 gives 20 lines.
                auto room = static_cast<long>(std::floor((height_ - y - 2 * pad_) / line_height_));
                if (room < 1) {
                    // Tried once at most: after next_page() `y` equals `fresh` on a later page, so
                    // the next turn goes on to the line below instead of adding empty pages
                    // without end.
                    if (y > fresh || !continuation) {
                        next_page();
                        continue;
                    }
                    room = 1;  // a page too small for one line still moves on
                }
                size_t take = std::min(row.line_count - done, static_cast<size_t>(room));
                double part_height = static_cast<double>(take) * line_height_ + 2 * pad_;
                draw_part(row, done, take, y, part_height, true);
                y += part_height;
                done += take;
                // After the last part no page is started, so the next row follows right under it.
                if (done < row.line_count) {
                    next_page();
                }
            }
        }
    }

private:
    static QFont bolded(QFont font) {
        font.setBold(true);
        return font;
    }

    static double header_height_of(const std::vector<LaidRow>& header) {
        double h = 0;
        for (const LaidRow& row : header) {
            h += row.height;
        }
        return h;
    }

    double new_page(const std::vector<LaidRow>& header) {
        writer_.newPage();
        // Later pages have no company block, so their header starts at the very top.
        return draw_header(header, 0);
    }

    double draw_header(const std::vector<LaidRow>& header, double y) {
        for (const LaidRow& row : header) {
            draw_part(row, 0, row.line_count, y, row.height, false);
            y += row.height;
        }
        return y;
    }

    // Column widths: each fixed column as wide as its least width and its texts
    // ask; the rest column takes what is left, at least its longest word (up to a
    // third of the line). Fixed columns shrink alike only when the line is too short.
    void resolve_columns() {
        // At least one column, so the arrays below are never empty, even for a markup that names
        // no columns.
        const size_t count = std::max<size_t>(markup_.columns.size(), 1);
        std::vector<double> need(count, 0);
        std::optional<size_t> rest;
        for (size_t c = 0; c < markup_.columns.size(); ++c) {
            need[c] = std::max(0.0, markup_.columns[c].min_mm * kPxPerMm);
            // Only the first such column takes the remaining space; a further one would be sized
            // like the fixed columns, by its longest word.
            if (markup_.columns[c].fit == ColumnFit::rest && !rest) {
                rest = c;
            }
        }
        if (markup_.columns.empty()) {
            rest = 0;  // no columns given: one that takes the whole line
        }
        auto consider = [&](const MarkupRow& row) {
            size_t c = 0;
            for (const MarkupCell& cell : row.cells) {
                if (c >= count) {
                    break;
                }
                // A cell over several columns asks for nothing: the title spans the whole table,
                // and counting it would blow up the first column. Such texts wrap in the width the
                // other cells settle.
                if (cell.colspan == 1 && c < markup_.columns.size()) {
                    ColumnFit fit = markup_.columns[c].fit;
                    double text = text_need(
                        QString::fromStdString(cell.text),
                        fit == ColumnFit::line ? ColumnFit::line : ColumnFit::word, measure_);
                    // A text of 40.3 px with a padding of 11 asks for 41 + 22 + 1 = 64 px.
                    // Rounding up and the spare pixel keep a text that just fits from being
                    // wrapped by a rounding error.
                    need[c] = std::max(need[c], std::ceil(text) + 2 * pad_ + 1);
                }
                c += static_cast<size_t>(std::max(cell.colspan, 1));
            }
        };
        for (const MarkupRow& row : markup_.header_rows) {
            consider(row);
        }
        // All rows are measured before the first is drawn, so the columns keep their widths from
        // page to page.
        for (const MarkupRow& row : markup_.rows) {
            consider(row);
        }

        double fixed = 0;
        for (size_t c = 0; c < count; ++c) {
            // An empty `rest` equals no index, so without such a column all of them count as
            // fixed.
            if (c != rest) {
                fixed += need[c];
            }
        }
        double rest_need = rest ? std::min(need[*rest], width_ / 3) : 0;
        double room = width_ - rest_need;
        // On a line of 700 px with a rest column asking for 300, that column is granted 233.3 and
        // 466.7 are left; fixed columns of 600 px in total are then scaled by 0.78. Columns that
        // fit are never stretched.
        double scale = fixed > room && fixed > 0 ? std::max(room, 0.0) / fixed : 1.0;
        widths_.assign(count, 0);
        double used = 0;
        for (size_t c = 0; c < count; ++c) {
            if (c != rest) {
                widths_[c] = need[c] * scale;
                used += widths_[c];
            }
        }
        if (rest) {
            widths_[*rest] = std::max(width_ - used, 0.0);
            if (used <= 0) {
                widths_[*rest] = width_;
            }
        }
        // Holds one edge more than there are columns, so a cell from column c up to `end` is
        // x_[end] - x_[c] wide, however many columns it spans.
        x_.assign(count + 1, 0);
        for (size_t c = 0; c < count; ++c) {
            x_[c + 1] = x_[c] + widths_[c];
        }
    }

    LaidRow lay_out(const MarkupRow& row) {
        LaidRow laid;
        const size_t count = widths_.size();
        size_t c = 0;
        for (const MarkupCell& cell : row.cells) {
            // Cells beyond the last column are dropped, and a span that reaches past it is cut at
            // the table's edge.
            if (c >= count) {
                break;
            }
            size_t end = std::min(count, c + static_cast<size_t>(std::max(cell.colspan, 1)));
            LaidCell out;
            out.cell = &cell;
            out.x = x_[c];
            out.width = x_[end] - x_[c];
            // The padding on both sides is taken off first; wrap() copes with a result below zero.
            out.lines = wrap(QString::fromStdString(cell.text), out.width - 2 * pad_,
                             cell.max_lines, measure_);
            laid.line_count = std::max(laid.line_count, out.lines.size());
            laid.cells.push_back(std::move(out));
            c = end;
        }
        // A row without cells still takes the height of one line.
        laid.line_count = std::max<size_t>(laid.line_count, 1);
        laid.height = static_cast<double>(laid.line_count) * line_height_ + 2 * pad_;
        return laid;
    }

    // Lines [first, first + count) of every cell of `row` in a band of `height`
    // at `y`; a whole row is centred in its band, a part of a split row starts at
    // the top.
    void draw_part(const LaidRow& row, size_t first, size_t count, double y, double height,
                   bool split) {
        // Fills, texts and frames go in three passes, because a fill painted later would cover the
        // frame a neighbouring cell shares with it.
        for (const LaidCell& cell : row.cells) {
            if (cell.cell->fill) {
                painter_.fillRect(QRectF(cell.x, y, cell.width, height), QColor::fromRgb(kFill));
            }
        }
        painter_.setFont(font_);
        painter_.setPen(QPen(Qt::black));
        for (const LaidCell& cell : row.cells) {
            // In a later part of a split row a short cell has no lines left; it still gets its
            // fill and frame, so the table stays whole.
            if (first >= cell.lines.size()) {
                continue;
            }
            size_t shown = std::min(count, cell.lines.size() - first);
            // A cell of one 14 px line in a band of 58 px starts 22 px below the top. Parts of a
            // split row aren't centred, so their lines run on from page to page.
            double top =
                split ? y + pad_ : y + (height - static_cast<double>(shown) * line_height_) / 2;
            for (size_t i = 0; i < shown; ++i) {
                const Line& line = cell.lines[first + i];
                double x = cell.x + pad_;
                if (cell.cell->align == CellAlign::center) {
                    x = cell.x + (cell.width - line.width) / 2;
                } else if (cell.cell->align == CellAlign::right) {
                    x = cell.x + cell.width - pad_ - line.width;
                }
                // drawText takes the position of the baseline, not of the top, so the ascent is
                // added to each line's top.
                painter_.drawText(
                    QPointF(x, top + static_cast<double>(i) * line_height_ + measure_.ascent()),
                    line.text);
            }
        }
        painter_.setPen(QPen(Qt::black, 1));
        painter_.setBrush(Qt::NoBrush);
        for (const LaidCell& cell : row.cells) {
            painter_.drawRect(QRectF(cell.x, y, cell.width, height));
        }
    }

    // The company texts (the first in bold) on the left, the logo on the right;
    // returns where the table starts.
    double draw_company_block() {
        double logo_width = 0, logo_height = 0;
        if (logo_ && !logo_->isNull()) {
            const double fraction = markup_.logo ? markup_.logo->width_fraction : 0.4;
            logo_width = width_ * fraction;
            // Follows from the width, so the proportions stay: on a 700 px line the logo is 280 px
            // wide, and an image of 400 by 200 becomes 140 px high.
            logo_height = logo_width * logo_->height() / std::max(1, logo_->width());
            if (logo_height > height_ / 3) {  // a tall image keeps room for the table
                logo_height = height_ / 3;
                // The width is reckoned back from the limited height, again to keep the
                // proportions, and the company texts gain what the logo gives up.
                logo_width = logo_height * logo_->width() / std::max(1, logo_->height());
            }
            painter_.drawImage(QRectF(width_ - logo_width, 0, logo_width, logo_height), *logo_);
        }
        const double text_width = std::max(width_ - logo_width, 1.0);
        double y = 0;
        painter_.setPen(QPen(Qt::black));
        for (size_t i = 0; i < markup_.company_lines.size(); ++i) {
            const bool bold = i == 0;
            Measure& measure = bold ? bold_measure_ : measure_;
            painter_.setFont(bold ? bold_ : font_);
            // Wrapped with the measure of the font it is drawn in; the wider bold letters would
            // otherwise run into the logo.
            for (const Line& line : wrap(QString::fromStdString(markup_.company_lines[i]),
                                         text_width, kCompanyLineLines, measure)) {
                painter_.drawText(QPointF(0, y + measure.ascent()), line.text);
                y += measure.line_height();
            }
        }
        // The table starts below the taller of the two, so neither the texts nor the logo reach
        // into it.
        return std::max(y, logo_height) + kBlockGapPx;
    }

    QPdfWriter& writer_;
    QPainter& painter_;
    const ReportMarkup& markup_;
    const QImage* logo_;
    // The order of these members matters: they are initialised as declared, and `bold_` and both
    // measures are made from fonts set before them.
    QFont font_;
    QFont bold_;
    Measure measure_;
    Measure bold_measure_;
    double width_ = 0;
    double height_ = 0;
    double pad_ = 0;
    double line_height_ = 0;
    std::vector<double> widths_;
    std::vector<double> x_;
};

}  // namespace

// Goes through pieces_of, so there is one rule for where a text may break.
std::vector<std::string> break_pieces(const std::string& text) {
    std::vector<std::string> out;
    for (const QString& piece : pieces_of(QString::fromStdString(text))) {
        out.push_back(piece.toStdString());
    }
    return out;
}

Seconds pdf_day_total(const DayLine& line, bool count_break, bool count_remote,
                      std::int32_t break_time_minutes) {
    Seconds total = line.work;
    if (count_break) {
        // With a 40 minute break and an allowance of 30, only 30 minutes count, so 7 hours of work
        // give 7:30. The minutes are widened to 64 bits before the multiplication, so a large
        // setting can't overflow.
        total += std::min(line.breaks, Seconds{std::int64_t{break_time_minutes} * 60});
    }
    if (count_remote) {
        total += line.remote;
    }
    return total;
}

ReportMarkup card_markup(const ReportFileRequest& request) {
    ReportMarkup markup = base_markup(request, 8);
    // Seven columns for dates and times, which stay on one line, and then the remarks, which take
    // the remaining width and wrap.
    markup.columns.assign(7, MarkupColumn{0, ColumnFit::line});
    markup.columns.push_back({0, ColumnFit::rest});

    markup.header_rows.push_back({{heading("RAPORT CZASU PRACY", 8, CellAlign::center)}});
    // The spans have to add up to the eight columns: 1 + 4 + 1 + 2.
    markup.header_rows.push_back(
        {{heading("Pracownik:"),
          MarkupCell(request.workerName, 4, false, CellAlign::center, kNameLines),
          heading("Okres:"), MarkupCell(report_period_text(request.dateFrom, request.dateTo), 2)}});
    MarkupRow headings;
    for (const char* title :
         {"Data", "Początek", "Koniec", "Praca", "Przerwa", "Zdalnie", "Suma", "Uwagi"}) {
        headings.cells.push_back(heading(title));
    }
    markup.header_rows.push_back(std::move(headings));

    Seconds sum_work{0}, sum_breaks{0}, sum_remote{0};
    for (const DayLine& line : build_day_lines(request.rows)) {
        // The settings of the request decide whether breaks and remote time enter the day's total;
        // their own columns show them in full.
        Seconds total =
            pdf_day_total(line, request.count_break, request.count_remote, request.break_time);
        markup.rows.push_back(
            {{line.date_text, line.start_text, line.end_text, total_duration_text(line.work),
              total_duration_text(line.breaks), total_duration_text(line.remote),
              total_duration_text(total), line.remarks}});
        sum_work += line.work;
        sum_breaks += line.breaks;
        sum_remote += line.remote;
    }
    markup.rows.push_back(
        {{heading("SUMA", 3, CellAlign::right), total_duration_text(sum_work),
          total_duration_text(sum_breaks), total_duration_text(sum_remote),
          total_duration_text(sum_work + sum_breaks + sum_remote), MarkupCell("")}});
    return markup;
}

// Counts characters, not bytes, so Polish letters aren't cut in half. With a limit of 10, a name
// of 12 characters keeps 9 and gets "…". The limit must be at least 1, as 0 would wrap around in
// the subtraction.
std::string cut_name(const std::string& name, size_t limit) {
    if (char_count(name) <= limit) {
        return name;
    }
    return first_chars(name, limit - 1) + "\u2026";
}

// Estimates widths from the number of characters, 2.1 mm for each plus 4 mm, without a font at
// hand. They serve as least widths, and the Typesetter widens a column whose text turns out
// longer.
DetailedPdfColumns detailed_pdf_columns(const ReportFileRequest& request,
                                        const std::vector<ReportRow>& sorted_rows) {
    auto width = [](std::string_view text) {
        return static_cast<double>(char_count(text)) * 2.1 + 4.0;
    };
    DetailedPdfColumns columns;
    columns.date_mm = width("Data");
    // This column holds the "Okres:" label of the second header row as well as the durations, so
    // both texts are considered.
    columns.duration_mm = std::max(width("Czas trwania"), width("Okres:"));
    for (const ReportRow& row : sorted_rows) {
        columns.date_mm =
            std::max(columns.date_mm, width(date_with_weekday_text(date_of(row.start))));
        columns.duration_mm =
            std::max(columns.duration_mm, width(format_hours_minutes(row.duration.count())));
    }
    double text_mm = kA4WidthMm - request.pdf_margin_left - request.pdf_margin_right;
    // The date and the three middle columns share 55% of the text width. With margins of 10 mm and
    // a date of 30 mm, (190 * 0.55 - 30) / 3 gives about 24.8 mm for each; a very wide date leaves
    // them 4 mm.
    columns.middle_mm = std::max((text_mm * 0.55 - columns.date_mm) / 3.0, 4.0);
    // The estimate turned round: the name spans the three middle columns, 74.5 mm in that example,
    // so (74.5 - 4) / 2.1 lets 33 characters through.
    double limit = std::floor((columns.middle_mm * 3.0 - 4.0) / 2.1);
    columns.name_limit = limit < 1.0 ? 1 : static_cast<size_t>(limit);
    return columns;
}

ReportMarkup detailed_markup(const ReportFileRequest& request) {
    ReportMarkup markup = base_markup(request, 6);
    std::vector<ReportRow> rows = request.rows;
    // The widths, the totals and the table rows are all taken from this sorted copy; rows with the
    // same start keep their order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReportRow& a, const ReportRow& b) { return a.start < b.start; });
    DetailedPdfColumns columns = detailed_pdf_columns(request, rows);
    ReportTotals totals = sum_report_durations(rows);
    markup.columns = {{columns.date_mm, ColumnFit::line},     {columns.middle_mm, ColumnFit::line},
                      {columns.middle_mm, ColumnFit::line},   {columns.middle_mm, ColumnFit::line},
                      {columns.duration_mm, ColumnFit::line}, {0, ColumnFit::rest}};

    markup.header_rows.push_back(
        {{heading("RAPORT CZASU PRACY szczegółowy", 6, CellAlign::center)}});
    // The name spans the three middle columns and is cut to their estimated capacity first; the
    // line limit then catches a name of unusually wide letters.
    markup.header_rows.push_back(
        {{heading("Pracownik:"),
          MarkupCell(cut_name(request.workerName, columns.name_limit), 3, false, CellAlign::center,
                     kNameLines),
          heading("Okres:"), MarkupCell(report_period_text(request.dateFrom, request.dateTo))}});
    markup.header_rows.push_back(
        {{heading("Data"), heading("Początek"), heading("Koniec"), heading("Aktywność"),
          heading("Czas trwania"), heading("Uwagi")}});
    for (const ReportRow& row : rows) {
        markup.rows.push_back(
            {{date_with_weekday_text(date_of(row.start)), time_of_day_text(row.start),
              time_of_day_text(row.end), category_text(row.kind),
              format_hours_minutes(row.duration.count()), row.remark}});
    }
    MarkupRow summary{{heading("PODSUMOWANIE", 6, CellAlign::center)}};
    // Keeps the heading of the summary from standing alone at the foot of a page, with its sums on
    // the next.
    summary.keep_with_next = true;
    markup.rows.push_back(std::move(summary));
    Seconds total = totals.work + totals.breaks + totals.remote;
    for (auto [label, value] :
         {std::pair{"Czas pracy (A)", totals.work}, std::pair{"Czas przerw (B)", totals.breaks},
          std::pair{"Czas wyjść służbowych (C)", totals.remote},
          std::pair{"Całkowity czas pracy (A+B+C)", total}}) {
        // The label covers the first four columns, so the value falls under "Czas trwania", and an
        // empty cell closes the row under the remarks.
        markup.rows.push_back(
            {{heading(label, 4), format_hours_minutes(value.count()), MarkupCell("")}});
    }
    return markup;
}

// Fails before anything is written when the logo, the margins or the painter give trouble, so a
// file already at the path stays as it was.
Status compile_report_pdf(const ReportMarkup& markup, const std::string& outputPath) {
    QImage logo;
    if (markup.logo) {
        const std::string& path = markup.logo->path;
        auto resolved = resolve_in_root(markup.root, path);
        if (!resolved) {
            return fail(kPdfPrepareError + ("brak dostępu do pliku " + path));
        }
        std::error_code ec;
        // A folder or a missing file is told as not found, before the image reader could give a
        // less clear reason.
        if (!fs::is_regular_file(*resolved, ec)) {
            return fail(kPdfPrepareError + ("nie znaleziono pliku " + path));
        }
        QImageReader reader(QString::fromStdString(resolved->string()));
        logo = reader.read();
        if (logo.isNull()) {
            return fail(kPdfPrepareError + ("nie można odczytać obrazu " + path) + ": " +
                        reader.errorString().toStdString());
        }
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kResolution);
        writer.setCreator(QStringLiteral("velmorandi_quintarok"));
        // QMarginsF takes left, top, right, bottom. The least margins are given as zero, so the
        // page may be set without any margin.
        QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                           QMarginsF(markup.margin_left_mm, markup.margin_top_mm,
                                     markup.margin_right_mm, markup.margin_bottom_mm),
                           QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
        // Refused when the margins don't suit the page; going on would lay the report out with
        // other margins than those asked for.
        if (!writer.setPageLayout(layout)) {
            return fail(std::string(kPdfExportError) + "nieprawidłowe marginesy strony");
        }
        QPainter painter;
        if (!painter.begin(&writer)) {
            return fail(std::string(kPdfExportError) + "nie można rozpocząć strony");
        }
        Typesetter(writer, painter, markup, markup.logo ? &logo : nullptr).run();
        // Finishes the document while the writer still exists; the writer is then destroyed at the
        // end of the block, before the buffer is closed and read.
        painter.end();
    }
    buffer.close();
    if (buffer.data().isEmpty()) {
        return fail(std::string(kPdfExportError) + "pusty dokument");
    }
    Status written = write_file_durably(
        outputPath, std::string_view(buffer.data().constData(), buffer.data().size()));
    if (!written) {
        // Passes on the kind of the error, so a full disk is still recognised where the message
        // was served.
        return fail(written.kind(), kPdfWriteError + outputPath + ": " + written.error());
    }
    return {};
}

}  // namespace zud::report
