// The reports page's table on the realistic file of 1M events (bench/data), 200
// employees over the whole period, through the handlers and the real database thread,
// each figure beside a bare twin, interleaved in one run:
// - BM_ReportsPageTable: from the press on the reports page until the table's first
//   screenful can be drawn (the rows asked for as a view asks for them), beside a bare
//   program doing the same work: one SQL statement for the period's events of the
//   employees' tags, a bare pairing (its own state machine) and a bare model of the
//   lines. Counters: the program's and the twin's time and their ratio, the twin's
//   pairing and model alone (bare_pairing_ms, without its read), the rows of
//   each, the longest UI-thread block while the table came, the peak RSS of the first
//   table (before any twin ran) beside the peak RSS of the start-up and their ratio,
//   the most any table raised the RSS above what the process held before it, the table
//   requests a second visit sends (and its time), and the rows shown while a new table
//   was computed (stale rows);
// - BM_SortReportRows: the same table sorted by a column (0 name, 1 start), beside a
//   bare stable sort of the same lines by the same texts' order.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include <spdlog/spdlog.h>

#include "bench_data.h"
#include "common/bare_report.h"
#include "common/bench_fixture.h"
#include "db/worker.h"
#include "main/handlers/handlers_reports.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "report/report_commands.h"
#include "ui/app_window.h"

namespace fs = std::filesystem;
using namespace zud;
using bench::ms_since;
using bench::Steady;

namespace {

constexpr long kEvents = 1'000'000;
constexpr CivilDate kFirst{2000, 1, 1};
constexpr CivilDate kLast{2099, 12, 31};
constexpr int kShownRows = 40;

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
    bool ask(const std::string&, const std::string&) override { return false; }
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

// What a view asks of a model after a reset: every role of its first screenful.
int read_shown_rows(const QAbstractItemModel& model) {
    const auto roles = model.roleNames().keys();
    int filled = 0;
    for (int row = 0; row < std::min(kShownRows, model.rowCount()); ++row)
        for (int role : roles)
            filled += model.data(model.index(row, 0), role).isValid() ? 1 : 0;
    return filled;
}

// The window (no QML tree), the database thread on a copy of the 1M file, the handlers
// of the events and reports screens (the page change asks for the table).
struct Screen {
    Screen() {
        app();
        source = bench::realistic_db(kEvents);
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
        const app::ScreenServices screens{*window, db, paths, clock,
                                          std::make_shared<NullDialogs>()};
        app::register_events_handlers(screens);
        app::register_reports_handlers(screens);
        auto& events = window->globals().events();
        events.set_range_start(
            ui::UiDate{static_cast<int>(kFirst.day), static_cast<int>(kFirst.month), kFirst.year});
        events.set_range_end(
            ui::UiDate{static_cast<int>(kLast.day), static_cast<int>(kLast.month), kLast.year});
        events.set_event_scheme_model(716);
        window->globals().settings().set_work_time("8");
        wait([&] { return events.worker_names()->size() == bench::kEmployees; });
        events.worker_selected()->reset_rows(std::vector<int>(bench::kEmployees, 1));
        startup_peak_mb = bench::peak_rss_mb();
    }
    ~Screen() {
        // The database thread ends before the window it posts to goes.
        db.send(db::Stop{});
        db::wait_for_db_thread(db, std::chrono::seconds(10));
    }

    // Runs the UI thread's events until `done`; the longest single pass is kept.
    template <class Done>
    double wait(Done done) {
        double longest = 0;
        while (!done()) {
            auto start = Steady::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, ms_since(start));
        }
        return longest;
    }

    // Runs the UI thread's events for `ms` milliseconds.
    static void settle(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    fake::TempAppPaths paths;
    fake::FakeClock clock;
    NullBox boxes;
    QTemporaryDir qml;
    fs::path source;
    std::unique_ptr<ui::AppWindow> window;
    std::shared_ptr<app::MainDbSink> sink;
    Sender<db::DbCommand> db;
    std::atomic<int> tables{0};
    double startup_peak_mb = 0;
};

// The window of the run, made at the first call; closed by main at the run's end (its
// database thread stopped, its folder removed).
std::unique_ptr<Screen>& screen_slot() {
    static std::unique_ptr<Screen> instance;
    return instance;
}
Screen& screen() {
    if (!screen_slot())
        screen_slot() = std::make_unique<Screen>();
    return *screen_slot();
}

// --- the bare twin ---------------------------------------------------------------------

using bench::BareEvent;
using bench::BareLine;

class BareModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines_.size());
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{Qt::UserRole + 1, "duration"},
                {Qt::UserRole + 2, "end_time"},
                {Qt::UserRole + 3, "start_time"},
                {Qt::UserRole + 4, "kind"},
                {Qt::UserRole + 5, "worker_name"}};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const BareLine& line = lines_.at(static_cast<std::size_t>(index.row()));
        char text[64];
        switch (role) {
            case Qt::UserRole + 1: {
                const std::int64_t d = line.end - line.start;
                std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(d / 3600),
                              static_cast<long long>(d / 60 % 60));
                return QString::fromLatin1(text);
            }
            case Qt::UserRole + 2:
            case Qt::UserRole + 3: {
                const std::int64_t t = role == Qt::UserRole + 2 ? line.end : line.start;
                std::snprintf(
                    text, sizeof text, "%lld   %02lld:%02lld", static_cast<long long>(t / 86400),
                    static_cast<long long>(t / 3600 % 24), static_cast<long long>(t / 60 % 60));
                return QString::fromLatin1(text);
            }
            case Qt::UserRole + 4:
                return QString(QChar(line.kind));
            default:
                return names_->at(line.worker);
        }
    }
    void reset(std::vector<BareLine> lines, const std::vector<QString>* names) {
        beginResetModel();
        lines_ = std::move(lines);
        names_ = names;
        endResetModel();
    }

private:
    std::vector<BareLine> lines_;
    const std::vector<QString>* names_ = nullptr;
};

// The whole period's lines of the 200 employees: one statement, a bare pairing, a model.
// `pairing_ms`: the time of the pairing and the model alone, without the read.
std::size_t bare_table(sqlite3* db, BareModel& model, const std::vector<QString>& names,
                       double& pairing_ms) {
    auto by_worker = bench::bare_read_events(db, bench::kEmployees, "2000-01-01", "2100-01-01");
    const auto paired = Steady::now();
    std::vector<BareLine> lines;
    for (std::size_t w = 0; w < by_worker.size(); ++w)
        bench::bare_pair(by_worker[w], static_cast<std::uint32_t>(w), lines);
    const std::size_t count = lines.size();
    model.reset(std::move(lines), &names);
    benchmark::DoNotOptimize(read_shown_rows(model));
    pairing_ms = ms_since(paired);
    return count;
}

// --- the program -----------------------------------------------------------------------

void BM_ReportsPageTable(benchmark::State& state) {
    Screen& s = screen();
    auto& root = s.window->root();
    auto& settings = s.window->globals().settings();
    auto* rows = s.window->globals().reports().report_rows();
    sqlite3* db = nullptr;
    sqlite3_open_v2(s.source.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<QString> names;
    for (const QString& name : s.window->globals().events().worker_names()->rows())
        names.push_back(name);
    BareModel bare;
    double block_ms = 0;
    double peak_mb = 0;
    double first_peak_mb = 0;
    double bare_pairing_ms = 0;
    int bare_runs = 0;
    double second_visit_ms = 0;
    int second_visit_tables = 0;
    int stale = 0;
    std::size_t program_rows = 0;
    std::size_t bare_rows = 0;
    int n = 0;
    bench::interleave(
        state,
        [&] {
            // Another work-time limit: the same work, a table not made before.
            root.navigate(ui::RootState::Events);
            settings.set_work_time(n++ % 2 == 0 ? "9" : "8");
            Screen::settle(100);
            bench::reset_peak_rss();
            const double rss_before = bench::rss_mb();
            const quint64 generation = rows->generation();
            auto start = Steady::now();
            root.navigate(ui::RootState::Reports);
            block_ms = std::max(block_ms, ms_since(start));
            if (!rows->empty())
                ++stale;
            block_ms = std::max(block_ms, s.wait([&] {
                return rows->generation() != generation && !rows->empty();
            }));
            const auto shown = Steady::now();
            benchmark::DoNotOptimize(read_shown_rows(*rows));
            block_ms = std::max(block_ms, ms_since(shown));
            const double ms = ms_since(start);
            // The first run comes before any twin's: its peak is the program's alone.
            if (n == 1)
                first_peak_mb = bench::peak_rss_mb();
            peak_mb = std::max(peak_mb, bench::peak_rss_mb() - rss_before);
            program_rows = rows->size();
            // A second visit: nothing changed.
            root.navigate(ui::RootState::Events);
            const int before = s.tables.load();
            auto again = Steady::now();
            root.navigate(ui::RootState::Reports);
            Screen::settle(100);
            second_visit_ms = std::max(second_visit_ms, ms_since(again) - 100);
            second_visit_tables += s.tables.load() - before;
            return ms;
        },
        [&] {
            auto start = Steady::now();
            double pairing_ms = 0;
            bare_rows = bare_table(db, bare, names, pairing_ms);
            bare_pairing_ms += pairing_ms;
            ++bare_runs;
            return ms_since(start);
        });
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(program_rows);
    state.counters["bare_rows"] = static_cast<double>(bare_rows);
    state.counters["bare_pairing_ms"] = bare_runs > 0 ? bare_pairing_ms / bare_runs : 0;
    state.counters["ui_block_max_ms"] = block_ms;
    state.counters["first_peak_rss_mb"] = first_peak_mb;
    state.counters["startup_peak_rss_mb"] = s.startup_peak_mb;
    state.counters["rss_ratio"] = first_peak_mb / s.startup_peak_mb;
    state.counters["peak_over_rss_before_mb"] = peak_mb;
    state.counters["second_visit_tables"] = second_visit_tables;
    state.counters["second_visit_ms"] = second_visit_ms;
    state.counters["stale_rows_seen"] = stale;
}
BENCHMARK(BM_ReportsPageTable)->Iterations(4)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SortReportRows(benchmark::State& state) {
    Screen& s = screen();
    auto& reports = s.window->globals().reports();
    auto* rows = reports.report_rows();
    if (rows->empty()) {
        const quint64 generation = rows->generation();
        s.window->root().navigate(ui::RootState::Reports);
        s.wait([&] { return rows->generation() != generation && !rows->empty(); });
    }
    const int column = static_cast<int>(state.range(0));
    // The twin's keys: the lines' texts of the column, as a bare program keeps them.
    std::vector<std::pair<QByteArray, std::uint32_t>> keys;
    for (int i = 0; i < rows->count(); ++i) {
        const auto* row = rows->row(i);
        keys.emplace_back((column == 0 ? row->worker_name : row->start_datetime).toUtf8(),
                          static_cast<std::uint32_t>(i));
    }
    // The table again, its rows unmade, as it comes.
    const quint64 generation = rows->generation();
    s.window->globals().report_tables().current.reset();
    s.window->root().navigate(ui::RootState::Events);
    s.window->root().navigate(ui::RootState::Reports);
    s.wait([&] { return rows->generation() != generation && !rows->empty(); });
    bool ascending = true;
    bench::interleave(
        state,
        [&] {
            auto start = Steady::now();
            app::reports::sort_report_rows(reports, column, ascending);
            ascending = !ascending;
            return ms_since(start);
        },
        [&] {
            auto copy = keys;
            auto start = Steady::now();
            std::stable_sort(copy.begin(), copy.end(), [ascending](const auto& a, const auto& b) {
                return ascending ? a.first < b.first : b.first < a.first;
            });
            benchmark::DoNotOptimize(copy.data());
            return ms_since(start);
        });
    state.counters["rows"] = static_cast<double>(rows->size());
}
BENCHMARK(BM_SortReportRows)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // The report module's lines would drown the figures.
    spdlog::set_level(spdlog::level::err);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    screen_slot().reset();
    bench::remove_scratch();
    return 0;
}
