// The database thread on realistic files of 10k, 100k and 1M events (bench/data):
// a download of 50,000 events, a hand-added event (until its row is in the UI's event
// table), a full read after another process wrote and a refresh with nothing changed.
// Each case runs beside a bare twin doing the same work on the same file with the bare
// SQLite API (and, for the hand-added event, a bare model of the rows), interleaved
// iteration by iteration; the benchmark's time is the program's, the twin's mean
// and the ratio are counters. Memory counters are reset at the start of each case:
// peak C++ heap of the measured work, SQLite's own peak and the peak RSS.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <QAbstractListModel>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_data.h"
#include "common/bench_fixture.h"
#include "db/lists.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/worker.h"
#include "ui/db_sink.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/table_rows.h"

// --- heap accounting -----------------------------------------------------------

namespace {
std::atomic<long long> g_heap_now{0};
std::atomic<long long> g_heap_peak{0};

void note_alloc(void* p) {
    if (!p) {
        return;
    }
    long long now = g_heap_now += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
}
void note_free(void* p) {
    if (p) {
        g_heap_now -= static_cast<long long>(malloc_usable_size(p));
    }
}
}  // namespace

__attribute__((noinline)) void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    note_alloc(p);
    return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    note_free(p);
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    note_free(p);
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
using namespace zud::db;
using zud::bench::interleave;
using zud::bench::ms_since;
using zud::bench::Steady;

constexpr int kBatch = 50000;

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// --- what every case shares --------------------------------------------------------

// Memory of one case: the peaks are taken from the start of the case.
class CaseMemory {
public:
    CaseMemory() {
        zud::bench::reset_peak_rss();
        sqlite3_memory_highwater(1);
    }
    // Marks the start of a measured step (heap peak above what was held then).
    void begin() {
        base_ = g_heap_now.load();
        g_heap_peak = base_;
    }
    void end() { heap_ = std::max(heap_, g_heap_peak.load() - base_); }
    void set_counters(benchmark::State& state) const {
        state.counters["peak_heap_MB"] = static_cast<double>(heap_) / (1024.0 * 1024.0);
        state.counters["sqlite_peak_MB"] =
            static_cast<double>(sqlite3_memory_highwater(0)) / (1024.0 * 1024.0);
        state.counters["peak_rss_MB"] = zud::bench::peak_rss_mb();
    }

private:
    long long base_ = 0;
    long long heap_ = 0;
};

// Keeps what the database thread posts, as the UI would.
class HoldingSink : public zud::bench::QuietSink {
public:
    void apply_lists(const DbLists& l) override { lists = l; }
    DbLists lists;
};

// The database thread on a file, what it posts kept in `sink`.
struct Program : zud::bench::ServingWorker {
    std::shared_ptr<HoldingSink> sink;
    explicit Program(const fs::path& file,
                     const std::shared_ptr<HoldingSink>& held = std::make_shared<HoldingSink>())
        : ServingWorker(file, held), sink(held) {}
};

fs::path run_dir(const char* name) {
    return zud::bench::scratch_dir() / name;
}

// --- the bare twins ------------------------------------------------------------------

using zud::bench::bare_read_compact;
using zud::bench::BareCompactLists;
using zud::bench::column_text;

sqlite3* open_bare(const fs::path& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return db;
}

// --- a download of 50,000 events ----------------------------------------------------

// Events of the employees after the file's last day, read on terminal 1 (K716).
RegisterEvents download_batch(long stored) {
    RegisterEvents batch;
    batch.model = zud::bench::terminal_model(1);
    batch.terminal_name = zud::bench::terminal_mac(1);
    const auto span = zud::bench::span_of(stored);
    using namespace std::chrono;
    const sys_days after =
        sys_days{year{span.last_day.year} / month{span.last_day.month} / day{span.last_day.day}} +
        days{2};
    using zud::terminals::EventKind;
    static const EventKind markers[] = {EventKind::Start, EventKind::Break, EventKind::Start,
                                        EventKind::Stop};
    batch.events.reserve(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        const int employee = i % zud::bench::kEmployees + 1;
        const int read = (i / zud::bench::kEmployees) % 4;
        const int day_index = i / (zud::bench::kEmployees * 4);
        sys_seconds at = after + days{day_index} + hours{5 + 3 * read} + minutes{employee % 60} +
                         seconds{employee % 59};
        year_month_day ymd{floor<days>(at)};
        hh_mm_ss hms{at - floor<days>(at)};
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                      static_cast<int>(hms.minutes().count()),
                      static_cast<int>(hms.seconds().count()));
        batch.events.push_back(DownloadedEvent{text, markers[read], zud::terminals::EventType::Rfid,
                                               zud::bench::tag_token(employee)});
    }
    return batch;
}

// The statements the program runs for a download: the terminal looked up, then in
// one transaction every new tag stored once and every event inserted.
void bare_insert(sqlite3* db, const RegisterEvents& batch) {
    sqlite3_stmt* device = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, model_number FROM devices WHERE mac = ?1", -1, &device,
                       nullptr);
    sqlite3_bind_text(device, 1, batch.terminal_name.c_str(), -1, SQLITE_STATIC);
    check(sqlite3_step(device), db);
    sqlite3_int64 device_id = sqlite3_column_int64(device, 0);
    sqlite3_finalize(device);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* tag_insert = nullptr;
    sqlite3_stmt* tag_select = nullptr;
    sqlite3_stmt* event_insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO cards (token) VALUES (?1)", -1, &tag_insert,
                       nullptr);
    sqlite3_prepare_v2(db, "SELECT id FROM cards WHERE token = ?1 LIMIT 1", -1, &tag_select,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT OR IGNORE INTO events (occurred_at, event_type, event_marker, "
                       "event_source, device_id, card_id) VALUES (?1, ?2, ?3, 'USB', ?4, ?5)",
                       -1, &event_insert, nullptr);
    std::unordered_map<std::string, sqlite3_int64> cards;
    for (const auto& e : batch.events) {
        auto known = cards.find(e.tag);
        if (known == cards.end()) {
            sqlite3_bind_text(tag_insert, 1, e.tag.c_str(), -1, SQLITE_STATIC);
            check(sqlite3_step(tag_insert), db);
            sqlite3_reset(tag_insert);
            sqlite3_bind_text(tag_select, 1, e.tag.c_str(), -1, SQLITE_STATIC);
            check(sqlite3_step(tag_select), db);
            known = cards.emplace(e.tag, sqlite3_column_int64(tag_select, 0)).first;
            sqlite3_reset(tag_select);
        }
        sqlite3_bind_text(event_insert, 1, e.occurred_at.c_str(), -1, SQLITE_STATIC);
        const auto type = zud::terminals::event_type_name(e.type);
        const auto marker = zud::terminals::event_kind_name(e.kind);
        sqlite3_bind_text(event_insert, 2, type.data(), static_cast<int>(type.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(event_insert, 3, marker.data(), static_cast<int>(marker.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(event_insert, 4, device_id);
        sqlite3_bind_int64(event_insert, 5, known->second);
        check(sqlite3_step(event_insert), db);
        sqlite3_reset(event_insert);
    }
    sqlite3_finalize(tag_insert);
    sqlite3_finalize(tag_select);
    sqlite3_finalize(event_insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// Storing alone: the program's transaction against the bare statements.
void BM_StoreDownload(benchmark::State& state) {
    const long stored = state.range(0);
    const fs::path source = zud::bench::realistic_db(stored);
    const auto batch = download_batch(stored);
    CaseMemory memory;
    interleave(
        state,
        [&] {
            Program program(zud::bench::fresh_copy(source, run_dir("store")));
            memory.begin();
            auto start = Steady::now();
            auto counts = program.worker->store_downloaded_events(batch);
            double ms = ms_since(start);
            memory.end();
            if (!counts || counts->inserted != kBatch) {
                state.SkipWithError("not every event was stored");
            }
            return ms;
        },
        [&] {
            sqlite3* db = open_bare(zud::bench::fresh_copy(source, run_dir("store_bare")));
            auto start = Steady::now();
            bare_insert(db, batch);
            double ms = ms_since(start);
            sqlite3_close(db);
            return ms;
        });
    memory.set_counters(state);
}

// A download until its events are in the posted lists, against the bare insert.
void BM_DownloadToLists(benchmark::State& state) {
    const long stored = state.range(0);
    const fs::path source = zud::bench::realistic_db(stored);
    const auto batch = download_batch(stored);
    CaseMemory memory;
    interleave(
        state,
        [&] {
            Program program(zud::bench::fresh_copy(source, run_dir("download")));
            memory.begin();
            auto start = Steady::now();
            program.serve(batch);
            double ms = ms_since(start);
            memory.end();
            if (program.sink->lists.events->size() != static_cast<std::size_t>(stored + kBatch)) {
                state.SkipWithError("the downloaded events are not in the lists");
            }
            return ms;
        },
        [&] {
            sqlite3* db = open_bare(zud::bench::fresh_copy(source, run_dir("download_bare")));
            auto start = Steady::now();
            bare_insert(db, batch);
            double ms = ms_since(start);
            sqlite3_close(db);
            return ms;
        });
    memory.set_counters(state);
}

// --- a hand-added event ----------------------------------------------------------------

// The UI's side of what the database thread posts: the globals' models, as the window
// holds them, with the time the UI thread spends on each post.
class UiSink : public zud::ui::GlobalsDbSink {
public:
    using zud::ui::GlobalsDbSink::GlobalsDbSink;
    void apply_lists(const DbLists& lists) override {
        auto start = Steady::now();
        GlobalsDbSink::apply_lists(lists);
        ui_ms += ms_since(start);
    }
    void apply_event_change(const DbLists& lists, const EventChange& change) override {
        auto start = Steady::now();
        GlobalsDbSink::apply_event_change(lists, change);
        ui_ms += ms_since(start);
    }
    void apply_events_registered(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void apply_events_register_failed(const std::string&) override {}
    void apply_identity_merge_failure(const std::string&, const std::string&) override {}
    void file_format_error() override {}
    void show_error(const std::string&) override {}
    void show_notice(const std::string&) override {}
    double ui_ms = 0;
};

// The bare twin's event table: the listed rows' keys in list order, one row inserted
// where a binary search puts it.
class BareEventModel : public QAbstractListModel {
public:
    struct Row {
        std::string time;
        std::int64_t id;
    };
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int) const override {
        return QString::fromStdString(rows_.at(static_cast<std::size_t>(index.row())).time);
    }
    void reset(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    void insert(Row row) {
        auto at = std::lower_bound(rows_.begin(), rows_.end(), row, [](const Row& a, const Row& b) {
            return a.time != b.time ? a.time > b.time : a.id < b.id;
        });
        const int index = static_cast<int>(at - rows_.begin());
        beginInsertRows(QModelIndex(), index, index);
        rows_.insert(at, std::move(row));
        endInsertRows();
    }

private:
    std::vector<Row> rows_;
};

// A hand-added event until its row is in the UI's event table, the whole period of every
// employee listed and a row current: the program's command and the UI thread's share of
// it (ui_ms, the posts applied to the models), against a bare insert, its read-back and
// the row put into a bare model of the same rows.
void BM_AddEventToLists(benchmark::State& state) {
    const long stored = state.range(0);
    const fs::path source = zud::bench::realistic_db(stored);
    zud::ui::SharedGlobals globals;
    zud::ui::RootState root;
    auto sink = std::make_shared<UiSink>(globals, root);
    zud::bench::ServingWorker program(zud::bench::fresh_copy(source, run_dir("add")), sink);
    auto& events = globals.events();
    // The whole period, or (range 1) its second half.
    const auto span = zud::bench::span_of(stored);
    events.set_range_start(
        state.range(1) == 0
            ? zud::ui::UiDate{1, 1, 2000}
            : zud::ui::UiDate{1, 1, (span.first_day.year + span.last_day.year + 1) / 2});
    events.set_range_end(zud::ui::UiDate{31, 12, 2099});
    events.set_event_scheme_model(0);
    events.worker_selected()->reset_rows(
        std::vector<int>(static_cast<std::size_t>(events.worker_names()->size()), 1));
    sink->rebuild_event_rows();
    auto* rows = events.event_rows();
    events.set_current_row_index(rows->count() / 2);
    const QString current_id = rows->row(rows->count() / 2)->event_id;
    sqlite3* db = open_bare(zud::bench::fresh_copy(source, run_dir("add_bare")));
    BareEventModel bare_model;
    {
        std::vector<BareEventModel::Row> bare_rows;
        for (int i = 0; i < rows->count(); ++i) {
            std::uint32_t item = 0;
            rows->made_row(static_cast<std::size_t>(i), item);
            const auto* maker = static_cast<const zud::ui::rows::EventRowMaker*>(rows->row_maker());
            const auto ref = maker->events()[item];
            bare_rows.push_back({ref.date_time(), ref.id()});
        }
        bare_model.reset(std::move(bare_rows));
    }
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02u-%02u", span.last_day.year, span.last_day.month,
                  span.last_day.day);
    int added = 0;
    int added_bare = 0;
    auto time_of = [&](int n) {
        char text[32];
        std::snprintf(text, sizeof text, "%sT%02d:%02d:%02dZ", day, 18 + n / 3600 % 6, n / 60 % 60,
                      n % 60);
        return std::string(text);
    };
    CaseMemory memory;
    double ui_max = 0;
    double ui_total = 0;
    int adds = 0;
    const int rows_before = rows->count();
    interleave(
        state,
        [&] {
            AddEvent add;
            add.event_marker = "Stop";
            add.event_type = "RFID";
            add.tag_token = zud::bench::tag_token(50);
            add.worker_id = 50;
            add.occurred_at = time_of(++added);
            sink->ui_ms = 0;
            memory.begin();
            auto start = Steady::now();
            program.serve(add);
            double ms = ms_since(start);
            memory.end();
            ui_max = std::max(ui_max, sink->ui_ms);
            ui_total += sink->ui_ms;
            ++adds;
            return ms;
        },
        [&] {
            // The row inserted, read back with its tag and worker, and put into the model.
            auto start = Steady::now();
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO events (card_id, worker_id, occurred_at, event_type, "
                               "event_marker, event_source) VALUES (50, 50, ?1, 'RFID', 'Stop', "
                               "'APP')",
                               -1, &st, nullptr);
            std::string at = time_of(++added_bare);
            sqlite3_bind_text(st, 1, at.c_str(), -1, SQLITE_STATIC);
            check(sqlite3_step(st), db);
            sqlite3_finalize(st);
            sqlite3_prepare_v2(db,
                               "SELECT e.id, e.occurred_at, c.token, w.first_name, w.last_name "
                               "FROM events e JOIN cards c ON c.id = e.card_id JOIN workers w ON "
                               "w.id = c.worker_id WHERE e.id = ?1",
                               -1, &st, nullptr);
            sqlite3_bind_int64(st, 1, sqlite3_last_insert_rowid(db));
            check(sqlite3_step(st), db);
            bare_model.insert({column_text(st, 1), sqlite3_column_int64(st, 0)});
            sqlite3_finalize(st);
            return ms_since(start);
        });
    if (rows->count() != rows_before + adds) {
        state.SkipWithError("the added events are not rows of the event table");
    }
    const auto* current = rows->row(events.current_row_index());
    if (current == nullptr || current->event_id != current_id) {
        state.SkipWithError("the current row did not follow its event");
    }
    sqlite3_close(db);
    memory.set_counters(state);
    state.counters["rows"] = rows->count();
    state.counters["ui_ms"] = adds > 0 ? ui_total / adds : 0;
    state.counters["ui_max_ms"] = ui_max;
}

// --- a full read --------------------------------------------------------------------

// Another process wrote: the lists are read again, against the bare read of the same rows
// into the same compact records in the same order and the same counts of the events that
// go with each employee.
void BM_FullRead(benchmark::State& state) {
    const long stored = state.range(0);
    const fs::path file = zud::bench::fresh_copy(zud::bench::realistic_db(stored), run_dir("read"));
    Program program(file);
    sqlite3* other = open_bare(file);
    CaseMemory memory;
    interleave(
        state,
        [&] {
            // A real change: SQLite commits nothing for an update to the same value.
            check(sqlite3_exec(other,
                               "UPDATE devices SET alias = CASE WHEN alias = 'a' THEN 'b' ELSE "
                               "'a' END WHERE id = 1",
                               nullptr, nullptr, nullptr),
                  other);
            memory.begin();
            auto start = Steady::now();
            program.worker->refresh_and_post();
            double ms = ms_since(start);
            memory.end();
            return ms;
        },
        [&] {
            auto start = Steady::now();
            BareCompactLists lists = bare_read_compact(other);
            double ms = ms_since(start);
            if (lists.events.size() != program.sink->lists.events->size()) {
                state.SkipWithError("the twin read other rows");
            }
            std::unordered_map<std::int64_t, std::int64_t> counts;
            for (const auto& w : *program.sink->lists.workers) {
                counts[w.id] = w.joined_event_count;
            }
            for (const auto& w : lists.workers) {
                if (counts[w.id] != w.joined_event_count) {
                    state.SkipWithError("the twin counted other events of an employee");
                }
            }
            return ms;
        });
    if (program.sink->lists.events->size() != static_cast<std::size_t>(stored)) {
        state.SkipWithError("events missing from the lists");
    }
    sqlite3_close(other);
    memory.set_counters(state);
}

// Nothing changed: the refresh before every wait, against asking SQLite whether anything did.
void BM_RefreshUnchanged(benchmark::State& state) {
    const long stored = state.range(0);
    const fs::path file =
        zud::bench::fresh_copy(zud::bench::realistic_db(stored), run_dir("unchanged"));
    Program program(file);
    sqlite3* db = open_bare(file);
    CaseMemory memory;
    interleave(
        state,
        [&] {
            memory.begin();
            auto start = Steady::now();
            program.worker->refresh_and_post();
            double ms = ms_since(start);
            memory.end();
            return ms;
        },
        [&] {
            auto start = Steady::now();
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr);
            check(sqlite3_step(st), db);
            benchmark::DoNotOptimize(sqlite3_column_int64(st, 0) + sqlite3_total_changes64(db));
            sqlite3_finalize(st);
            return ms_since(start);
        });
    sqlite3_close(db);
    memory.set_counters(state);
}

void register_sizes(const char* name, void (*fn)(benchmark::State&), int small_iterations,
                    int big_iterations) {
    for (long size : {10000L, 100000L, 1000000L}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(size)
            ->Iterations(size >= 1000000 ? big_iterations : small_iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    register_sizes("BM_StoreDownload", BM_StoreDownload, 3, 2);
    register_sizes("BM_DownloadToLists", BM_DownloadToLists, 3, 2);
    // Each file with its whole period listed; the 1M file also with its second half
    // (about 500,000 rows).
    for (auto [size, half] : {std::pair{10000L, 0L}, std::pair{100000L, 0L},
                              std::pair{1000000L, 0L}, std::pair{1000000L, 1L}}) {
        benchmark::RegisterBenchmark("BM_AddEventToLists", BM_AddEventToLists)
            ->Args({size, half})
            ->Iterations(size >= 1000000 ? 4 : 10)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    register_sizes("BM_FullRead", BM_FullRead, 6, 4);
    register_sizes("BM_RefreshUnchanged", BM_RefreshUnchanged, 20, 10);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zud::bench::remove_scratch();
    return 0;
}
