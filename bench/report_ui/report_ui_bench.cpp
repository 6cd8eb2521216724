// The reports screen on the realistic file of 1M events (bench/data), 200 employees
// over one month, each figure beside a bare twin:
// - a choice of all 200 employees through the handlers and the real database thread
//   until the table is filled; counters: the table computations one choice costs,
//   the rows, and the twin (the same month's table computed directly on the file,
//   no thread, no UI) with the ratio;
// - 62,000 table lines (the month's lines repeated) put into the table model, beside a
//   bare QAbstractListModel reset of the same lines;
// - the sort of those lines by name, beside a bare std::stable_sort of the same keys.
#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <numeric>

#include <spdlog/spdlog.h>

#include "bench_data.h"
#include "db/worker.h"
#include "main/db_results.h"
#include "main/handlers_reports.h"
#include "main/screen_handlers.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "report/report_commands.h"
#include "report/report_requests.h"
#include "ui/app_window.h"

namespace fs = std::filesystem;
using namespace zud;

namespace {

constexpr long kEvents = 1'000'000;

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "report_ui_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QGuiApplication(argc, argv);
    return *instance;
}

class NullBox : public MessageBox {
public:
    void show_error(const std::string&, const std::string&) override {}
    void show_info(const std::string&, const std::string&) override {}
};

class NullDialogs : public FileDialogs {
public:
    std::optional<fs::path> open(const FileFilters&, const std::optional<fs::path>&) override {
        return std::nullopt;
    }
    std::optional<fs::path> save(const std::string&, const FileFilters&, const std::string&,
                                 const std::optional<fs::path>&) override {
        return std::nullopt;
    }
};

// The window (no QML tree), the database thread on a copy of the 1M file, the handlers.
struct Screen {
    Screen() {
        app();
        source = bench::realistic_db(kEvents);
        span = bench::span_of(kEvents);
        fs::path db_path = bench::fresh_copy(source, bench::scratch_dir() / "report_ui");
        qml.setAutoRemove(true);
        QFile file(qml.filePath("Empty.qml"));
        (void)file.open(QIODevice::WriteOnly);
        file.write("import QtQuick\nWindow {}\n");
        file.close();
        std::string error;
        window = ui::AppWindow::create(error, QUrl::fromLocalFile(file.fileName()));
        if (!window)
            throw std::runtime_error(error);
        sink = std::make_shared<app::MainDbSink>(window->globals(), window->root(), boxes);
        report::ReportServices services{std::make_shared<fake::RecordingShellOpener>(),
                                        db_path.parent_path(), sink};
        auto* counter = &tables;
        db = db::spawn_db_worker(
            db_path, std::make_shared<QtUiPoster>(window.get()), sink,
            [services, counter](db::DbCommand& command, db::DbWorker& worker) {
                if (std::holds_alternative<db::GenerateReportTable>(command) ||
                    std::holds_alternative<db::GenerateReportTableMulti>(command))
                    counter->fetch_add(1);
                return report::serve_report_command(command, worker, services);
            });
        app::register_reports_handlers(
            {*window, db, paths, clock, std::make_shared<NullDialogs>()});
        auto& events = window->globals().events();
        events.set_range_start(ui::UiDate{static_cast<int>(span.month_first.day),
                                          static_cast<int>(span.month_first.month),
                                          span.month_first.year});
        events.set_range_end(ui::UiDate{static_cast<int>(span.month_last.day),
                                        static_cast<int>(span.month_last.month),
                                        span.month_last.year});
        window->globals().settings().set_work_time("8");
        wait([&] { return events.worker_names()->size() == bench::kEmployees; });
    }
    ~Screen() { db.send(db::Stop{}); }

    template <class Done>
    static void wait(Done done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    fake::TempAppPaths paths;
    fake::FakeClock clock;
    NullBox boxes;
    QTemporaryDir qml;
    fs::path source;
    bench::DataSpan span;
    std::unique_ptr<ui::AppWindow> window;
    std::shared_ptr<app::MainDbSink> sink;
    Sender<db::DbCommand> db;
    std::atomic<int> tables{0};
};

Screen& screen() {
    static Screen* instance = new Screen();
    return *instance;
}

// The month's rows of all 200 employees, computed directly on the file.
std::vector<report::ReportRow> month_rows(std::int32_t scheme) {
    Screen& s = screen();
    SQLite::Database db(s.source.string(), SQLite::OPEN_READONLY);
    report::SqliteReportSource reader(db, 0);
    db::GenerateReportTableMulti message;
    message.selection.report_device_type = scheme;
    message.selection.first_day = s.span.month_first;
    message.selection.last_day = s.span.month_last;
    message.selection.work_time_limit = std::chrono::hours(8);
    for (std::int64_t id = 1; id <= bench::kEmployees; ++id) {
        message.worker_names.push_back("x");
        message.worker_ids.push_back(id);
    }
    return report::handle_report_table_multi(reader, message);
}

void BM_ChoiceToFilledTable(benchmark::State& state) {
    Screen& s = screen();
    auto& reports = s.window->globals().reports();
    auto* rows = reports.report_rows();
    double twin_ms = 0;
    int choices = 0;
    int tables = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reports.workers_chosen(QList<int>(bench::kEmployees, 0));
        Screen::wait([&] { return rows->empty(); });
        const int before = s.tables.load();
        const quint64 generation = rows->generation();
        state.ResumeTiming();
        reports.workers_chosen(QList<int>(bench::kEmployees, 1));
        Screen::wait([&] { return rows->generation() != generation && !rows->empty(); });
        state.PauseTiming();
        // Let a second answer arrive if the choice had asked for one.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tables += s.tables.load() - before;
        ++choices;
        auto start = bench::Steady::now();
        benchmark::DoNotOptimize(month_rows(s.window->globals().events().event_scheme_model()));
        twin_ms += bench::ms_since(start);
        state.ResumeTiming();
    }
    state.counters["table_computations_per_choice"] = static_cast<double>(tables) / choices;
    state.counters["rows"] = static_cast<double>(rows->size());
    state.counters["twin_ms"] = twin_ms / choices;
}
BENCHMARK(BM_ChoiceToFilledTable)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The month's rows of the table, repeated up to 62,000 lines (a month of 1M events
// lists about 62,000 events; its report has fewer lines).
constexpr std::size_t kTableRows = 62'000;
std::vector<ui::globals::ReportTableRow> table_rows() {
    static std::vector<ui::globals::ReportTableRow> rows = [] {
        Screen& s = screen();
        s.sink->apply_report_table_result(month_rows(716), {});
        const auto month = s.window->globals().reports().report_rows()->rows();
        std::vector<ui::globals::ReportTableRow> out;
        out.reserve(kTableRows);
        while (!month.empty() && out.size() < kTableRows)
            out.push_back(month[out.size() % month.size()]);
        return out;
    }();
    return rows;
}

void BM_FillReportModel(benchmark::State& state) {
    auto& reports = screen().window->globals().reports();
    const auto rows = table_rows();
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = rows;
        state.ResumeTiming();
        reports.report_rows()->reset_rows(std::move(copy));
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_FillReportModel)->Unit(benchmark::kMillisecond);

class BareModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int) const override {
        return rows_.at(static_cast<std::size_t>(index.row())).worker_name;
    }
    void reset(std::vector<ui::globals::ReportTableRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    std::vector<ui::globals::ReportTableRow> rows_;
};

void BM_BareModelReset(benchmark::State& state) {
    const auto rows = table_rows();
    BareModel model;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = rows;
        state.ResumeTiming();
        model.reset(std::move(copy));
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_BareModelReset)->Unit(benchmark::kMillisecond);

void BM_SortReportRows(benchmark::State& state) {
    auto& reports = screen().window->globals().reports();
    const auto rows = table_rows();
    for (auto _ : state) {
        state.PauseTiming();
        reports.report_rows()->reset_rows(rows);
        state.ResumeTiming();
        app::reports::sort_report_rows(reports, 0, true);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_SortReportRows)->Unit(benchmark::kMillisecond);

// The same keys, already UTF-8, sorted stably with their row numbers.
void BM_BareStableSort(benchmark::State& state) {
    std::vector<std::pair<QByteArray, std::uint32_t>> keys;
    for (const auto& row : table_rows())
        keys.emplace_back(row.worker_name.toUtf8(), static_cast<std::uint32_t>(keys.size()));
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = keys;
        state.ResumeTiming();
        std::stable_sort(copy.begin(), copy.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["rows"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_BareStableSort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The report module's lines about skipped events would drown the figures.
    spdlog::set_level(spdlog::level::err);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_scratch();
    return 0;
}
