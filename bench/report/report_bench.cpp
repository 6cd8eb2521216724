// Report figures: pairing of 10k/100k/1M events (linear), a one-month card as
// PDF, XLSX and CSV (the PDF beside the bare Qt layout of the same table), and
// the combined workbook of 200 employees over one month.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdio>
#include <filesystem>
#include <random>

#include "report/report_files.h"
#include "report/report_pdf.h"
#include "report/report_rows.h"

namespace fs = std::filesystem;
using namespace zud::report;

namespace {

class NullOpener : public zud::ShellOpener {
public:
    std::string open(const std::string&) override { return {}; }
};

fs::path bench_dir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zud_report_bench_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string stamp(int day_index, int hour, int minute, int second) {
    // Days counted from 2000-01-01.
    auto day =
        std::chrono::sys_days{std::chrono::year{2000} / 1 / 1} + std::chrono::days{day_index};
    std::chrono::year_month_day ymd{day};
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
    constexpr size_t kPerDay = 28;
    std::mt19937 random(42);
    std::vector<ReportEvent> events;
    events.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ReportEvent e;
        e.id = static_cast<std::int64_t>(i + 1);
        e.workerID = (i % 10 == 9) ? 2 : 1;
        e.temp_tag = "00000000A1";
        e.eventType = "RFID";
        e.eventMarker = markers[i % 4];
        size_t slot = i % kPerDay;
        e.dateTime = stamp(static_cast<int>(i / kPerDay), static_cast<int>(slot / 2),
                           static_cast<int>(slot % 2) * 30, static_cast<int>(random() % 60));
        e.eventSource = "USB";
        e.temp_device_model = 716;
        events.push_back(std::move(e));
    }
    std::reverse(events.begin(), events.end());
    return events;
}

void BM_Pairing(benchmark::State& state) {
    const auto events = make_events(static_cast<size_t>(state.range(0)));
    PairingRequest request;
    request.workerId = 1;
    request.workerName = "Jan Kowalski";
    request.scheme = 716;
    request.dateFrom = {2000, 1, 1};
    request.dateTo = {2099, 12, 31};
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = events;
        state.ResumeTiming();
        rows = compute_report_rows(request, std::move(copy)).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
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
    std::vector<ReportRow> rows;
    for (int day = 1; day <= 31; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "2024-03-%02d", day);
        auto at = [&](const char* time) {
            return *parse_event_time(std::string(date) + "T" + time + "Z");
        };
        auto add = [&](const char* kind, const char* from, const char* to, const char* remark) {
            ReportRow row;
            row.workerName = name;
            row.workerID = id;
            row.tag = "00000000A1";
            row.kind = kind;
            row.start = at(from);
            row.end = at(to);
            row.duration = row.end - row.start;
            row.remark = remark;
            rows.push_back(std::move(row));
        };
        add("Work", "08:00:00", "12:00:00", "");
        add("Break", "12:00:00", "12:40:00",
            day % 5 == 0 ? "Ostrzeżenie: czas przerwy przekroczył 40min" : "");
        add("Work", "12:40:00", "16:10:00", "");
    }
    return rows;
}

ReportFileRequest month_card(const std::string& file) {
    ReportFileRequest request;
    request.workerName = "Jan Kowalski";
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
    const ReportFileRequest request = month_card(file);
    for (auto _ : state) {
        auto error = generate_report_file(request, opener);
        if (!error) {
            state.SkipWithError(error.error().c_str());
            break;
        }
    }
}
BENCHMARK_CAPTURE(BM_MonthCard, csv, "card.csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MonthCard, xlsx, "card.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MonthCard, pdf, "card.pdf")->Unit(benchmark::kMillisecond);

// Baseline beside the PDF: the same HTML laid out by a bare QTextDocument on an
// A4 text area, without the PDF writer.
void BM_MonthCardBareLayout(benchmark::State& state) {
    const ReportMarkup markup = card_markup(month_card("unused.pdf"));
    const QString html = QString::fromStdString(markup.html);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    for (auto _ : state) {
        QTextDocument doc;
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setPageSize(QSizeF(680, 1009));
        doc.setHtml(html);
        benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
        benchmark::DoNotOptimize(doc.pageCount());
    }
}
BENCHMARK(BM_MonthCardBareLayout)->Unit(benchmark::kMillisecond);

void BM_CombinedWorkbook(benchmark::State& state) {
    NullOpener opener;
    std::vector<CombinedReportEntry> entries;
    for (int i = 0; i < state.range(0); ++i) {
        std::string name = "Pracownik " + std::to_string(i + 1);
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    return 0;
}
