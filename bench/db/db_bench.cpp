// Database thread at 10k, 100k and 1M stored events: one RegisterEvents of
// 50,000 downloaded events, and the full refresh that follows every command.
// Each figure has a bare-SQLite twin doing the same statements on the same
// file, so the ratio holds on a noisy machine. Counters: peak C++ heap of the
// measured work (global allocation counter), SQLite's own peak memory during
// the last measured run, and the process's peak RSS (monotonic over the run).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "db/schema.h"
#include "db/worker.h"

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
void reset_peak() {
    g_heap_peak = g_heap_now.load();
}
long long peak_above(long long base) {
    return g_heap_peak.load() - base;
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

constexpr int kWorkers = 200;
constexpr int kCards = 400;
constexpr int kBatch = 50000;
constexpr const char* kMac = "aa:bb:cc:00:00:01";

double peak_rss_mb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

std::string stamp(long minute) {
    // Minutes after 2020-01-01T00:00; every value a valid distinct time.
    long day = minute / 1440;
    int hh = static_cast<int>((minute % 1440) / 60);
    int mm = static_cast<int>(minute % 60);
    int year = 2020 + static_cast<int>(day / 336);
    int month = static_cast<int>((day % 336) / 28) + 1;
    int dd = static_cast<int>(day % 28) + 1;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:00Z", year, month, dd, hh, mm);
    return buf;
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

fs::path bench_root() {
    static fs::path root = [] {
        char tmpl[] = "/tmp/zud_db_bench_XXXXXX";
        return fs::path(mkdtemp(tmpl));
    }();
    return root;
}

// A database with `events` stored events (generated once per size, in one transaction).
fs::path seeded(long events) {
    static std::map<long, fs::path> made;
    if (auto it = made.find(events); it != made.end()) {
        return it->second;
    }
    fs::path dir = bench_root() / ("seed_" + std::to_string(events));
    fs::create_directories(dir);
    fs::path file = dir / "zud.db";
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    for (const auto& s : create_schema()) {
        check(sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr), db);
    }
    check(sqlite3_exec(db, "PRAGMA foreign_keys = ON; BEGIN", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db,
                       "INSERT INTO devices (id, mac, model_number, connection) VALUES (1, "
                       "'aa:bb:cc:00:00:01', 716, 2), (2, 'aa:bb:cc:00:00:02', 716, 3)",
                       nullptr, nullptr, nullptr),
          db);
    for (int w = 1; w <= kWorkers; ++w) {
        std::string sql =
            "INSERT INTO workers (id, first_name, last_name, position, department) "
            "VALUES (" +
            std::to_string(w) + ", 'Imię" + std::to_string(w) + "', 'Nazwisko" + std::to_string(w) +
            "', 'Stanowisko', 'Dział')";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    for (int c = 1; c <= kCards; ++c) {
        char token[16];
        std::snprintf(token, sizeof token, "%010X", 0x10000 + c);
        std::string sql = "INSERT INTO cards (id, token, worker_id) VALUES (" + std::to_string(c) +
                          ", '" + token + "', " + std::to_string((c - 1) % kWorkers + 1) + ")";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                             "event_marker, event_source) VALUES (?1, ?2, ?3, 'RFID', ?4, 'USB')",
                             -1, &ins, nullptr),
          db);
    static const char* markers[] = {"Start", "Stop", "Break", "Remote"};
    for (long i = 0; i < events; ++i) {
        sqlite3_bind_int64(ins, 1, i % kCards + 1);
        sqlite3_bind_int64(ins, 2, i % 2 + 1);
        std::string at = stamp(i / kCards * 7 + i % 7);
        sqlite3_bind_text(ins, 3, at.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, markers[i % 4], -1, SQLITE_STATIC);
        check(sqlite3_step(ins), db);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    for (const auto& s : event_index_statements()) {
        check(sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr), db);
    }
    sqlite3_close(db);
    made[events] = file;
    return file;
}

// A fresh copy of the seeded file for one measured run.
fs::path fresh_copy(long events) {
    fs::path dir = bench_root() / "run";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(seeded(events), dir / "zud.db");
    return dir / "zud.db";
}

RegisterEvents download_batch(long stored) {
    RegisterEvents batch;
    batch.model = 716;
    batch.terminal_name = kMac;
    batch.events.reserve(kBatch);
    long first = stored / kCards * 7 + 100000;
    static const char* markers[] = {"Start", "Stop"};
    for (int i = 0; i < kBatch; ++i) {
        char token[16];
        std::snprintf(token, sizeof token, "%010X", 0x10000 + (i % (kCards + 100)) + 1);
        batch.events.push_back(DownloadedEvent{stamp(first + i), markers[i % 2], "RFID", token});
    }
    return batch;
}

class DropPoster : public zud::UiPoster {
public:
    bool post(std::function<void()>) override { return true; }
};

DbWorkerConfig config_for(const fs::path& file) {
    return DbWorkerConfig{file, std::make_shared<DropPoster>(), nullptr,
                          std::make_shared<zud::SystemClock>()};
}

void set_counters(benchmark::State& state, long long heap_peak) {
    state.counters["peak_heap_MB"] = static_cast<double>(heap_peak) / (1024.0 * 1024.0);
    // SQLite's own allocations since the last reset (page cache, statements).
    state.counters["sqlite_peak_MB"] =
        static_cast<double>(sqlite3_memory_highwater(0)) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

// --- RegisterEvents -------------------------------------------------------------

void BM_RegisterEvents(benchmark::State& state) {
    const long stored = state.range(0);
    auto batch = download_batch(stored);
    long long heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto file = fresh_copy(stored);
        auto worker = std::make_unique<DbWorker>(config_for(file));
        if (!worker->start()) {
            state.SkipWithError("start failed");
            return;
        }
        long long base = g_heap_now.load();
        reset_peak();
        state.ResumeTiming();
        auto counts = worker->store_downloaded_events(batch);
        state.PauseTiming();
        heap = std::max(heap, peak_above(base));
        if (counts.inserted != kBatch) {
            state.SkipWithError("not every event was stored");
        }
        worker.reset();
        state.ResumeTiming();
    }
    set_counters(state, heap);
}

// The same statements on the same schema through the bare SQLite API.
void BM_RegisterEventsBare(benchmark::State& state) {
    const long stored = state.range(0);
    auto batch = download_batch(stored);
    long long heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto file = fresh_copy(stored);
        sqlite3* db = nullptr;
        check(sqlite3_open(file.c_str(), &db), db);
        sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        long long base = g_heap_now.load();
        reset_peak();
        state.ResumeTiming();
        sqlite3_stmt* device = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, model_number FROM devices WHERE mac = ?1", -1, &device,
                           nullptr);
        sqlite3_bind_text(device, 1, kMac, -1, SQLITE_STATIC);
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
                           "event_source, device_id, card_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           -1, &event_insert, nullptr);
        for (const auto& e : batch.events) {
            sqlite3_bind_text(tag_insert, 1, e.tag_token.c_str(), -1, SQLITE_STATIC);
            check(sqlite3_step(tag_insert), db);
            sqlite3_reset(tag_insert);
            sqlite3_bind_text(tag_select, 1, e.tag_token.c_str(), -1, SQLITE_STATIC);
            check(sqlite3_step(tag_select), db);
            sqlite3_int64 card = sqlite3_column_int64(tag_select, 0);
            sqlite3_reset(tag_select);
            sqlite3_bind_text(event_insert, 1, e.occurred_at.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(event_insert, 2, e.event_type.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(event_insert, 3, e.event_marker.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(event_insert, 4, "USB", -1, SQLITE_STATIC);
            sqlite3_bind_int64(event_insert, 5, device_id);
            sqlite3_bind_int64(event_insert, 6, card);
            check(sqlite3_step(event_insert), db);
            sqlite3_reset(event_insert);
        }
        sqlite3_finalize(tag_insert);
        sqlite3_finalize(tag_select);
        sqlite3_finalize(event_insert);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        state.PauseTiming();
        heap = std::max(heap, peak_above(base));
        sqlite3_close(db);
        state.ResumeTiming();
    }
    set_counters(state, heap);
}

// --- the refresh after a command -------------------------------------------------

void BM_Refresh(benchmark::State& state) {
    const long stored = state.range(0);
    auto file = fresh_copy(stored);
    DbWorker worker(config_for(file));
    if (!worker.start()) {
        state.SkipWithError("start failed");
        return;
    }
    long long heap = 0;
    for (auto _ : state) {
        long long base = g_heap_now.load();
        reset_peak();
        worker.refresh_and_post();
        heap = std::max(heap, peak_above(base));
    }
    if (worker.lists().events->size() != static_cast<std::size_t>(stored)) {
        state.SkipWithError("events missing from the lists");
    }
    set_counters(state, heap);
}

// The same rows read by the same queries into the same records, bare.
void BM_RefreshBare(benchmark::State& state) {
    const long stored = state.range(0);
    auto file = fresh_copy(stored);
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    auto text = [](sqlite3_stmt* st, int i) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
                 : std::string();
    };
    long long heap = 0;
    for (auto _ : state) {
        long long base = g_heap_now.load();
        reset_peak();
        std::vector<std::string> names;
        std::vector<Worker> workers;
        std::vector<Tag> tags;
        std::vector<Event> events;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, first_name, last_name FROM workers ORDER BY id", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            names.push_back(text(st, 1) + " " + text(st, 2));
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db,
                           "SELECT w.id, w.first_name, w.last_name, w.position, w.department, "
                           "c.token FROM workers w LEFT JOIN cards c ON w.id = c.worker_id ORDER "
                           "BY w.id, c.id",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto id = sqlite3_column_int64(st, 0);
            if (workers.empty() || workers.back().id != id) {
                workers.push_back(
                    Worker{id, text(st, 1), text(st, 2), text(st, 3), text(st, 4), {}});
            }
            workers.back().temp_tags.push_back(text(st, 5));
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db,
                           "SELECT c.id, c.token, c.worker_id, w.first_name, w.last_name FROM "
                           "cards c LEFT JOIN workers w ON c.worker_id = w.id ORDER BY "
                           "(c.worker_id IS NULL), w.last_name, w.first_name, c.token",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            tags.push_back(Tag{sqlite3_column_int64(st, 0), text(st, 1),
                               sqlite3_column_int64(st, 2), text(st, 3) + " " + text(st, 4)});
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db,
                           "SELECT e.id, e.card_id, c.worker_id, e.occurred_at, e.event_type, "
                           "e.event_marker, e.event_source, w.first_name, w.last_name, c.token, "
                           "d.model_number, d.alias, d.mac, d.connection, e.based_on_event_id "
                           "FROM events e LEFT JOIN cards c ON e.card_id = c.id LEFT JOIN "
                           "workers w ON c.worker_id = w.id LEFT JOIN devices d ON e.device_id = "
                           "d.id ORDER BY occurred_at DESC",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            Event e;
            e.id = sqlite3_column_int64(st, 0);
            e.tagID = sqlite3_column_int64(st, 1);
            e.workerID = sqlite3_column_int64(st, 2);
            e.dateTime = text(st, 3);
            e.eventType = text(st, 4);
            e.eventMarker = text(st, 5);
            e.eventSource = text(st, 6);
            e.temp_workerName = text(st, 7) + " " + text(st, 8);
            e.temp_tag = text(st, 9);
            e.temp_device_model = sqlite3_column_int(st, 10);
            e.temp_device_alias = text(st, 11);
            if (e.temp_device_alias.empty()) {
                e.temp_device_alias = text(st, 12);
            }
            e.temp_device_connection = sqlite3_column_int(st, 13);
            events.push_back(std::move(e));
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(events.data());
        heap = std::max(heap, peak_above(base));
    }
    sqlite3_close(db);
    set_counters(state, heap);
}

void register_sizes(const char* name, void (*fn)(benchmark::State&), int small_iterations) {
    for (long size : {10000L, 100000L, 1000000L}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(size)
            ->Iterations(size >= 1000000 ? 1 : small_iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_sizes("BM_RegisterEvents", BM_RegisterEvents, 3);
    register_sizes("BM_RegisterEventsBare", BM_RegisterEventsBare, 3);
    register_sizes("BM_Refresh", BM_Refresh, 5);
    register_sizes("BM_RefreshBare", BM_RefreshBare, 5);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_root(), ec);
    return 0;
}
