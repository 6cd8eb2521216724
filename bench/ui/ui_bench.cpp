// The refill of the UI lists after the database thread posts them, when a new
// period is listed (the event table must be rebuilt), at 10k, 100k and 1M events
// (200 employees, one month ~1/16 of the events), beside a bare
// QAbstractListModel reset of the same shown rows (both then give a view its first
// screenful of rows, every role of 40 rows: the program makes its rows when shown);
// and the sort of the event table by a column (the whole period listed) beside a bare
// sort of the same compact records keyed as a bare program keys them, interleaved.
#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_sink.h"
#include "common/bench_fixture.h"
#include "db/ui_sink.h"
#include "ui/db_sink.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/table_rows.h"
#include "ui/ui_routines.h"

namespace zud::ui {
namespace {

using zud::bench::BenchSink;
using bench_clock = std::chrono::steady_clock;
double ms_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

constexpr int kWorkers = 200;
constexpr int kMonths = 16;  // 1M events give ~62,000 rows a month

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "ui_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QGuiApplication(argc, argv);
    return *instance;
}

db::DbLists make_lists(int events) {
    db::DbLists lists;
    auto workers = std::make_shared<std::vector<db::Worker>>();
    for (int i = 0; i < kWorkers; ++i) {
        db::Worker w{i + 1, "Imię" + std::to_string(i), "Nazwisko" + std::to_string(i), "", "", {},
                     0};
        lists.names.push_back(w.firstName + " " + w.lastName);
        lists.name_ids.push_back(w.id);
        workers->push_back(std::move(w));
    }
    auto list = std::make_shared<std::vector<db::Event>>();
    list->reserve(static_cast<std::size_t>(events));
    for (int i = 0; i < events; ++i) {
        db::Event e;
        e.id = i + 1;
        const int month = i % kMonths;  // Jan 2024 ... Apr 2025
        const int year = 2024 + month / 12;
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00Z", year, month % 12 + 1,
                      (i / kMonths) % 28 + 1, (i / 7) % 24, i % 60);
        e.dateTime = text;
        e.eventType = "RFID";
        e.eventMarker = i % 2 ? "Stop" : "Start";
        e.eventSource = "USB";
        e.worker_id = i % kWorkers + 1;
        e.joined_worker_name = lists.names[static_cast<std::size_t>(i % kWorkers)];
        e.joined_tag_token = "AAAA" + std::to_string(i % kWorkers);
        e.joined_device_model = 716;
        e.joined_device_connection = 2;
        list->push_back(std::move(e));
    }
    lists.workers = std::move(workers);
    // In list order, as the database thread posts them.
    std::sort(list->begin(), list->end(), db::listed_before);
    lists.events = std::make_shared<db::EventList>(std::move(*list));
    return lists;
}

// What a view shows after a reset: the first screenful of rows, every role.
constexpr int kShownRows = 40;
int read_shown_rows(const QAbstractItemModel& model) {
    const auto roles = model.roleNames().keys();
    int filled = 0;
    for (int row = 0; row < std::min(kShownRows, model.rowCount()); ++row) {
        for (int role : roles)
            filled += model.data(model.index(row, 0), role).isValid() ? 1 : 0;
    }
    return filled;
}

struct Fixture {
    explicit Fixture(int events) : lists(make_lists(events)) {
        app();
        globals = std::make_unique<SharedGlobals>();
        root = std::make_unique<RootState>();
        sink = std::make_unique<BenchSink>(*globals, *root, "ui_bench");
        sink->apply_lists(lists);
        globals->events().worker_selected()->reset_rows(std::vector<int>(kWorkers, 1));
        globals->events().set_event_scheme_model(0);
    }
    void list_month(int month) {
        globals->events().set_range_start(UiDate{1, month, 2024});
        globals->events().set_range_end(UiDate{28, month, 2024});
    }
    db::DbLists lists;
    std::unique_ptr<SharedGlobals> globals;
    std::unique_ptr<RootState> root;
    std::unique_ptr<BenchSink> sink;
};

// The UI's refill: the lists posted again after a new period was chosen.
void BM_RefillForANewPeriod(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    int month = 1;
    for (auto _ : state) {
        state.PauseTiming();
        month = month == 1 ? 2 : 1;
        f.list_month(month);
        state.ResumeTiming();
        f.sink->apply_lists(f.lists);
        benchmark::DoNotOptimize(read_shown_rows(*f.globals->events().event_rows()));
    }
    state.counters["rows"] = static_cast<double>(f.globals->events().event_rows()->size());
}
BENCHMARK(BM_RefillForANewPeriod)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The baseline: a model of the same rows, replaced by one reset.
class BareModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return rows_.at(static_cast<std::size_t>(index.row())).field_value(role - Qt::UserRole - 1);
    }
    QHash<int, QByteArray> roleNames() const override {
        return globals::EventTableRow::role_names();
    }
    void reset(std::vector<globals::EventTableRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    std::vector<globals::EventTableRow> rows_;
};

void BM_BareModelReset(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.list_month(1);
    f.sink->apply_lists(f.lists);
    const std::vector<globals::EventTableRow> shown = f.globals->events().event_rows()->rows();
    BareModel model;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<globals::EventTableRow> copy = shown;
        state.ResumeTiming();
        model.reset(std::move(copy));
        benchmark::DoNotOptimize(read_shown_rows(model));
    }
    state.counters["rows"] = static_cast<double>(shown.size());
}
BENCHMARK(BM_BareModelReset)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The twin of the event table's sort: the same listed records keyed as a bare program
// would key them (the employee column by the rank of each distinct name in byte order,
// the date-time column by the time number), stably sorted with their row positions;
// the order is the result.
std::vector<std::uint32_t> bare_sort_order(const db::EventList& events,
                                           const std::vector<std::uint32_t>& items, bool by_name,
                                           bool ascending) {
    std::vector<std::uint32_t> rank_of_text;
    if (by_name) {
        std::vector<std::uint32_t> names;
        std::vector<char> seen(events.pool().size(), 0);
        for (std::uint32_t item : items) {
            const std::uint32_t name = events[item].record().worker_name;
            if (!seen[name]) {
                seen[name] = 1;
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end(), [&events](std::uint32_t a, std::uint32_t b) {
            return events.pool()[a] < events.pool()[b];
        });
        rank_of_text.assign(events.pool().size(), 0);
        for (std::size_t r = 0; r < names.size(); ++r)
            rank_of_text[names[r]] = static_cast<std::uint32_t>(r);
    }
    std::vector<std::pair<std::int64_t, std::uint32_t>> keys;
    keys.reserve(items.size());
    for (std::size_t row = 0; row < items.size(); ++row) {
        const db::EventRecord& r = events[items[row]].record();
        keys.emplace_back(by_name ? rank_of_text[r.worker_name] : r.time,
                          static_cast<std::uint32_t>(row));
    }
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const auto& key : keys)
        order.push_back(key.second);
    return order;
}

// The event table sorted by the employee column (0) and by the date-time column
// (2), alternately ascending and descending, with every event of the period listed,
// beside the bare sort of the same records (bare_sort_order), interleaved.
void BM_SortEventRows(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.globals->events().set_range_start(UiDate{1, 1, 2000});
    f.globals->events().set_range_end(UiDate{31, 12, 2099});
    f.sink->apply_lists(f.lists);
    const int column = static_cast<int>(state.range(1));
    const db::EventList& events = *f.lists.events;
    const std::vector<std::uint32_t> items =
        rows::listed_event_items(events, rows::event_filter_of(*f.globals));
    bool ascending = true;
    bool bare_ascending = true;
    bench::interleave(
        state,
        [&] {
            auto start = bench_clock::now();
            routines::sort_event_rows(f.globals->events(), column, ascending);
            ascending = !ascending;
            return ms_since(start);
        },
        [&] {
            auto start = bench_clock::now();
            benchmark::DoNotOptimize(
                bare_sort_order(events, items, column == 0, bare_ascending).data());
            bare_ascending = !bare_ascending;
            return ms_since(start);
        });
    state.counters["rows"] = static_cast<double>(f.globals->events().event_rows()->size());
}
BENCHMARK(BM_SortEventRows)
    ->Args({100'000, 0})
    ->Args({100'000, 2})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 2})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace zud::ui

BENCHMARK_MAIN();
