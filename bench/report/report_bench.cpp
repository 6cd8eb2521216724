// Report figures: pairing of 10k/100k/1M events (linear), a one-month card as
// PDF, XLSX and CSV, PDF cards and detailed reports of 2,000/8,000/32,000 lines
// beside a bare Qt twin that writes the same card (linear), and the combined
// workbook of 200 employees over one month.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "common/bench_fixture.h"
#include "report/report_files.h"
#include "report/report_pdf.h"
#include "report/report_rows.h"

namespace fs = std::filesystem;
using namespace zud::report;
using zud::bench::NullOpener;

namespace {

// The directory is created on the first call and its path kept in the static, so later calls
// return the same place at no cost. The process id in the name keeps two runs at the same time
// apart. main deletes the directory at the end.
fs::path bench_dir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zud_report_bench_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Going through sys_days leaves month lengths and leap years to the calendar: index 31 gives
// 2000-02-01. Hour, minute and second are printed as given with no carry, so callers must keep
// them in range.
std::string stamp(int day_index, int hour, int minute, int second) {
    // Days counted from 2000-01-01.
    auto day =
        std::chrono::sys_days{std::chrono::year{2000} / 1 / 1} + std::chrono::days{day_index};
    std::chrono::year_month_day ymd{day};
    // The text is 20 characters, such as 2000-02-01T13:30:05Z, and fits with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hour,
                  minute, second);
    return text;
}

// `count` events on a K716 terminal, 28 a day every half hour (Start, Break,
// Start, Stop in turn) so that a million fit in 2000-2099, newest first as the
// database delivers them; every tenth belongs to another employee.
std::vector<ReportEvent> make_events(size_t count) {
    static const char* const markers[] = {"Start", "Break", "Start", "Stop"};
    // 28 is a multiple of four, so each day opens with a Start at 00:00 and closes with a Stop at
    // 13:30. Index 999,999 falls on day 35,714, in 2097, still inside the period BM_Pairing asks
    // for.
    constexpr size_t kPerDay = 28;
    // The fixed seed gives the same seconds on every run, so results can be compared.
    std::mt19937 random(42);
    std::vector<ReportEvent> events;
    events.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ReportEvent e;
        e.id = static_cast<std::int64_t>(i + 1);
        // Indexes 9, 19, 29 and so on are odd, so employee 2 receives only Break and Stop events.
        // Employee 1 then has places where one Start follows another, as at indexes 8 and 10.
        e.worker_id = (i % 10 == 9) ? 2 : 1;
        e.joined_tag_token = "00000000A1";
        e.eventType = "RFID";
        e.eventMarker = markers[i % 4];
        size_t slot = i % kPerDay;
        // Slot 27 becomes hour 13, minute 30. The random seconds stay below 60 while slots lie 30
        // minutes apart, so they never change the order of events.
        e.dateTime = stamp(static_cast<int>(i / kPerDay), static_cast<int>(slot / 2),
                           static_cast<int>(slot % 2) * 30, static_cast<int>(random() % 60));
        e.eventSource = "USB";
        e.joined_device_model = 716;
        events.push_back(std::move(e));
    }
    // The loop builds oldest first with rising ids; the reversal puts the highest id and latest
    // time in front.
    std::reverse(events.begin(), events.end());
    return events;
}

void BM_Pairing(benchmark::State& state) {
    const auto events = make_events(static_cast<size_t>(state.range(0)));
    PairingRequest request;
    request.worker_id = 1;
    request.workerName = "Jan Kowalski";
    request.scheme = 716;
    request.dateFrom = {2000, 1, 1};
    request.dateTo = {2099, 12, 31};
    size_t rows = 0;
    for (auto _ : state) {
        // The pairing is handed its events by move, so each iteration needs its own copy. Making
        // that copy with the clock paused keeps a cost that also grows with the event count out of
        // the result.
        state.PauseTiming();
        auto copy = events;
        state.ResumeTiming();
        rows = compute_report_rows(request, std::move(copy)).size();
        // Keeps the compiler from dropping the computation as unused.
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    // The size recorded here is the n that Complexity(oN) uses to fit a line through the three
    // runs.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Pairing)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One employee's month: Work, Break, Work every day.
std::vector<ReportRow> month_rows(const std::string& name, std::int64_t id) {
    // Gives 93 rows: three for each of the 31 days of March 2024. The rows of a day follow each
    // other without a gap, 4 h of work, a 40 min break and 3 h 30 min of work.
    std::vector<ReportRow> rows;
    for (int day = 1; day <= 31; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "2024-03-%02d", day);
        // The parse result is dereferenced without a test, so the times passed to add must be
        // well-formed HH:MM:SS texts.
        auto at = [&](const char* time) {
            return *parse_event_time(std::string(date) + "T" + time + "Z");
        };
        auto add = [&](const char* kind, const char* from, const char* to, const char* remark) {
            ReportRow row;
            row.workerName = name;
            row.worker_id = id;
            row.tag = "00000000A1";
            row.kind = kind;
            row.start = at(from);
            row.end = at(to);
            row.duration = row.end - row.start;
            row.remark = remark;
            rows.push_back(std::move(row));
        };
        add("Work", "08:00:00", "12:00:00", "");
        // The break lasts 40 minutes every day; only the remark varies, and it appears on days 5,
        // 10, 15, 20, 25 and 30.
        add("Break", "12:00:00", "12:40:00",
            day % 5 == 0 ? "Ostrzeżenie: czas przerwy przekroczył 40min" : "");
        add("Work", "12:40:00", "16:10:00", "");
    }
    return rows;
}

ReportFileRequest month_card(const std::string& file) {
    ReportFileRequest request;
    request.workerName = "Jan Kowalski";
    // The name has to be set before this line, since the rows carry a copy of it.
    request.rows = month_rows(request.workerName, 1);
    request.outputPath = (bench_dir() / file).string();
    request.company = {"Przedsiębiorstwo Żółw Sp. z o.o.", "ul. Długa 5", "00-001 Łódź",
                       "1234567890", ""};
    request.count_break = true;
    request.break_time = 30;
    request.dateFrom = {2024, 3, 1};
    request.dateTo = {2024, 3, 31};
    return request;
}

void BM_MonthCard(benchmark::State& state, const char* file) {
    NullOpener opener;
    // The request is made once, outside the timed loop, and every iteration writes to the same
    // path.
    const ReportFileRequest request = month_card(file);
    for (auto _ : state) {
        auto error = generate_report_file(request, opener);
        // Despite its name, the result tests true on success; on failure error() holds the text.
        if (!error) {
            state.SkipWithError(error.error().c_str());
            // SkipWithError does not leave a range-for loop by itself, so without the break the
            // remaining iterations would still run.
            break;
        }
    }
}
// The three captures differ only in the file name, whose extension selects the format to be
// written.
BENCHMARK_CAPTURE(BM_MonthCard, csv, "card.csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MonthCard, xlsx, "card.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MonthCard, pdf, "card.pdf")->Unit(benchmark::kMillisecond);

// --- Long cards: one day line for each of `days` days, with the same rows every
// day and a remark now and then, some of them long enough for several lines.
std::vector<ReportRow> day_rows(int days) {
    std::vector<ReportRow> rows;
    // Three rows a day, so 32,000 days need room for 96,000 rows; reserving avoids repeated moves
    // while filling.
    rows.reserve(static_cast<size_t>(days) * 3);
    const auto first = std::chrono::sys_days{std::chrono::year{1950} / 1 / 1};
    const std::string long_remark =
        "Ostrzeżenie: czas przerwy przekroczył 40min; Ostrzeżenie: przerwa zaczęła się przed "
        "końcem poprzedniej pracy, sprawdź zapisy czytnika przy wejściu głównym";
    for (int day = 0; day < days; ++day) {
        // Times are minutes added to midnight, so nothing is parsed here, unlike in month_rows: 12
        // * 60 + 40 is 12:40.
        const DateTime midnight = first + std::chrono::days{day};
        auto add = [&](const char* kind, int from_min, int to_min, const std::string& remark) {
            ReportRow row;
            row.workerName = "Jan Kowalski";
            row.worker_id = 1;
            row.tag = "00000000A1";
            row.kind = kind;
            row.start = midnight + std::chrono::minutes{from_min};
            row.end = midnight + std::chrono::minutes{to_min};
            row.duration = row.end - row.start;
            row.remark = remark;
            rows.push_back(std::move(row));
        };
        add("Work", 8 * 60, 12 * 60, "");
        // The test for seven comes first, so days 0 and 35, which match both, get the long remark.
        // In every 35 days five carry the long text, six the short one and the rest none.
        add("Break", 12 * 60, 12 * 60 + 40,
            day % 7 == 0   ? long_remark
            : day % 5 == 0 ? "Ostrzeżenie: czas przerwy przekroczył 40min"
                           : "");
        add("Work", 12 * 60 + 40, 16 * 60 + 10, "");
    }
    return rows;
}

ReportFileRequest long_card(int days, const std::string& file) {
    // Company data and break settings are taken over from the month card; only the rows and the
    // period are replaced.
    ReportFileRequest request = month_card(file);
    request.rows = day_rows(days);
    // The period must hold the longest card: 32,000 days from 1950-01-01 end in 2037.
    request.dateFrom = {1950, 1, 1};
    request.dateTo = {2049, 12, 31};
    return request;
}

void BM_CardPdf(benchmark::State& state) {
    NullOpener opener;
    const ReportFileRequest request = long_card(static_cast<int>(state.range(0)), "long.pdf");
    for (auto _ : state) {
        auto error = generate_report_file(request, opener);
        if (!error) {
            state.SkipWithError(error.error().c_str());
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}
// One iteration per size, so each time is that of a single document.
BENCHMARK(BM_CardPdf)
    ->Arg(2'000)
    ->Arg(8'000)
    ->Arg(32'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

void BM_DetailedPdf(benchmark::State& state) {
    NullOpener opener;
    // A third of the days: as many rows as the card has day lines.
    const ReportFileRequest request =
        long_card(static_cast<int>(state.range(0) / 3), "long_detailed.pdf");
    for (auto _ : state) {
        auto error = generate_detailed_report(request, opener);
        if (!error) {
            state.SkipWithError(error.error().c_str());
            break;
        }
    }
    // The nominal size is recorded. Integer division makes the true row count slightly smaller:
    // 2,000 / 3 is 666 days, which give 1,998 rows.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DetailedPdf)
    ->Arg(2'000)
    ->Arg(8'000)
    ->Arg(32'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

// The bare twin of BM_CardPdf: the same table of the same texts set with Qt
// alone - a QPdfWriter with the same page, column widths from the font's
// metrics, the remarks broken by QTextLayout, fills, rules and texts drawn row by
// row, the three heading rows again on every page - and the bytes written to a
// file. Only the day lines are made before the clock runs.
void BM_CardPdfBareTwin(benchmark::State& state) {
    // No file of this name is written here; only the rows and break_time of the request are read.
    const ReportFileRequest request = long_card(static_cast<int>(state.range(0)), "unused.pdf");
    std::vector<QStringList> lines;
    for (const DayLine& line : build_day_lines(request.rows)) {
        lines.push_back(
            {QString::fromStdString(line.date_text), QString::fromStdString(line.start_text),
             QString::fromStdString(line.end_text),
             QString::fromStdString(total_duration_text(line.work)),
             QString::fromStdString(total_duration_text(line.breaks)),
             QString::fromStdString(total_duration_text(line.remote)),
             QString::fromStdString(
                 total_duration_text(pdf_day_total(line, true, false, request.break_time))),
             QString::fromStdString(line.remarks)});
    }
    const QStringList headings = {"Data",    "Początek", "Koniec", "Praca",
                                  "Przerwa", "Zdalnie",  "Suma",   "Uwagi"};
    const QString path = QString::fromStdString((bench_dir() / "twin.pdf").string());
    QFont font(QStringLiteral("DejaVu Sans"));
    // At the writer's 96 dpi, 12 pixels are 9 points.
    font.setPixelSize(12);
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner block matters: at its end the painter is destroyed before the writer,
            // which completes the PDF. Only then does the buffer hold the whole document that is
            // written to the file below.
            QPdfWriter writer(&buffer);
            // One painter unit is now 1/96 inch, the same unit in which paintRectPixels(96) gives
            // the page: about 680 by 1009 for A4 less 15 mm on each side.
            writer.setResolution(96);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                             QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
            const QSizeF page = writer.pageLayout().paintRectPixels(96).size();
            QPainter painter(&writer);
            QFont device_font(font, &writer);
            painter.setFont(device_font);
            // Metrics are taken for the writer, not the screen, so that measured widths agree with
            // the text as drawn.
            QFontMetricsF metrics(device_font, &writer);
            const double pad = 11, line_height = metrics.height();
            // Nine edges bound eight columns: column c reaches from x[c] to x[c + 1].
            std::vector<double> x(9, 0);
            // The first seven columns fit their widest text, heading included. A widest text of
            // 60.3 gives 61 + 22 + 1 = 84. Every line is measured before the first is drawn, and
            // this pass is inside the timed loop.
            for (int c = 0; c < 7; ++c) {
                double widest = metrics.horizontalAdvance(headings[c]);
                for (const QStringList& cells : lines) {
                    widest = std::max(widest, metrics.horizontalAdvance(cells[c]));
                }
                x[c + 1] = x[c] + std::ceil(widest) + 2 * pad + 1;
            }
            // The remarks column takes whatever width is left, which is why its text must be
            // wrapped.
            x[8] = page.width();
            // Returns the height used, or -1 with nothing painted when the row would pass the
            // bottom of the page. The caller can therefore start a page and draw the same row
            // again.
            auto draw_row = [&](const QStringList& cells, double y, bool fill) {
                QTextLayout remark(cells[7], device_font, &writer);
                remark.beginLayout();
                double text_height = 0;
                // createLine returns an invalid line once the text is used up. Each line is placed
                // under the one before, and text_height ends as the height of the whole remark.
                for (QTextLine l = remark.createLine(); l.isValid(); l = remark.createLine()) {
                    l.setLineWidth(x[8] - x[7] - 2 * pad);
                    l.setPosition(QPointF(0, text_height));
                    text_height += l.height();
                }
                remark.endLayout();
                // A row is never lower than one line of text: with lines of 14, a single one gives
                // 14 + 22 = 36 and three give 42 + 22 = 64.
                const double height = std::max(text_height, line_height) + 2 * pad;
                if (y + height > page.height()) {
                    return -1.0;
                }
                for (int c = 0; c < 8; ++c) {
                    QRectF cell(x[c], y, x[c + 1] - x[c], height);
                    // The fill has to precede text and border, or it would cover them.
                    if (fill) {
                        painter.fillRect(cell, QColor(220, 220, 220));
                    }
                    // Column 7 is skipped because the wrapped remark is drawn from its layout
                    // after the loop.
                    if (c < 7) {
                        painter.drawText(cell, Qt::AlignCenter, cells[c]);
                    }
                    painter.drawRect(cell);
                }
                remark.draw(&painter, QPointF(x[7] + pad, y + (height - text_height) / 2));
                return height;
            };
            // Starts at the top edge, so it belongs on a fresh page only. The returned y is where
            // the next row can begin.
            auto draw_header = [&] {
                double y = 0;
                for (const QStringList& cells :
                     {QStringList{"RAPORT CZASU PRACY", "", "", "", "", "", "", ""},
                      QStringList{"Pracownik:", "Jan Kowalski", "", "", "", "Okres:", "", ""},
                      headings}) {
                    y += draw_row(cells, y, true);
                }
                return y;
            };
            // The gap of 40 exists on the first page only; on later pages the rows follow the
            // heading directly.
            double y = draw_header() + 40;
            for (const QStringList& cells : lines) {
                double height = draw_row(cells, y, false);
                // The row did not fit and nothing was drawn, so it is laid out a second time below
                // the repeated heading.
                if (height < 0) {
                    writer.newPage();
                    y = draw_header();
                    height = draw_row(cells, y, false);
                }
                y += height;
            }
        }
        QFile file(path);
        // write returns the number of bytes taken, so comparing it with the buffer size also
        // catches a partial write.
        if (!file.open(QIODevice::WriteOnly) || file.write(buffer.data()) != buffer.data().size()) {
            state.SkipWithError("cannot write the twin's PDF");
            break;
        }
        file.close();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CardPdfBareTwin)
    ->Arg(2'000)
    ->Arg(8'000)
    ->Arg(32'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

void BM_CombinedWorkbook(benchmark::State& state) {
    NullOpener opener;
    std::vector<CombinedReportEntry> entries;
    for (int i = 0; i < state.range(0); ++i) {
        std::string name = "Pracownik " + std::to_string(i + 1);
        // Ids run from 1 beside the names. With 200 employees of 93 rows each, the workbook covers
        // 18,600 rows, all built before the clock runs.
        entries.push_back({name, month_rows(name, i + 1)});
    }
    const std::string path = (bench_dir() / "combined.xlsx").string();
    for (auto _ : state) {
        auto error = generate_combined_xlsx_report(entries, path, {2024, 3, 1}, {2024, 3, 31},
                                                   {"Firma", "", "", "", ""}, opener);
        if (!error) {
            state.SkipWithError(error.error().c_str());
            break;
        }
    }
}
BENCHMARK(BM_CombinedWorkbook)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Lets the program run without a display, while a platform chosen by the user stays in force.
    // It must happen before QGuiApplication is constructed, which is when Qt loads its platform
    // plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Fonts and text layout need this object, so it must exist before a benchmark runs.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code form does not throw on a file system error, so a failed clean-up leaves the
    // exit code at 0.
    fs::remove_all(bench_dir(), ec);
    return 0;
}
