// Export, backup and import of a database with 1,000,000 events, each beside a
// bare copy of the same file with SQLite's online backup in one step (what
// "sqlite3 .backup" does). The paced online copy of the import is also measured
// alone, since that is the part the bare copy compares with. The workers CSV
// import of 100,000 rows is measured beside bare inserts of the same rows (the
// same statements in one transaction, without reading or checking the file).
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/schema.h"
#include "db/transfer/export.h"
#include "db/transfer/import.h"
#include "db/transfer/workers_csv.h"

namespace fs = std::filesystem;
using namespace zud::db::transfer;

namespace {

constexpr int kEvents = 1'000'000;
constexpr int kWorkers = 200;

// Advances one second per reading, so every backup and archive gets a new name.
class TickingClock : public zud::Clock {
public:
    std::chrono::system_clock::time_point now() const override {
        return at_ += std::chrono::seconds(1);
    }
    std::optional<std::chrono::seconds> local_offset(
        std::chrono::system_clock::time_point) const override {
        return std::chrono::seconds(0);
    }

private:
    mutable std::chrono::system_clock::time_point at_{std::chrono::hours(24 * 365 * 54)};
};

struct Files {
    fs::path root;
    fs::path big;  // 1M events
    TickingClock clock;
    Files() {
        root = fs::temp_directory_path() /
               ("zud-transfer-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "Velmorandi");
        big = root / "big.db";
        auto opened = zud::db::open_database(big, clock);
        SQLite::Database& db = *opened.db;
        SQLite::Transaction tx(db);
        db.exec(
            "INSERT INTO devices (mac, alias, model_number, connection) VALUES "
            "('AA:BB:CC:DD:EE:01', 'Wejście', 716, 3)");
        SQLite::Statement w(db,
                            "INSERT INTO workers (first_name, last_name, position, department) "
                            "VALUES (?1, ?2, 'Stanowisko', 'Dział')");
        SQLite::Statement c(db, "INSERT INTO cards (token, worker_id) VALUES (?1, ?2)");
        for (int i = 1; i <= kWorkers; ++i) {
            w.bind(1, "Imię" + std::to_string(i));
            w.bind(2, "Nazwisko" + std::to_string(i));
            w.exec();
            w.reset();
            c.bind(1, "TAG" + std::to_string(100000 + i));
            c.bind(2, i);
            c.exec();
            c.reset();
        }
        SQLite::Statement e(db,
                            "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                            "event_marker, event_source) VALUES (?1, 1, ?2, 'RFID', ?3, 'USB')");
        char at[32];
        for (int i = 0; i < kEvents; ++i) {
            int minute = i / kWorkers;
            std::snprintf(at, sizeof at, "20%02d-%02d-%02dT%02d:%02d:00Z", 20 + minute / 400000,
                          1 + (minute / 40320) % 12, 1 + (minute / 1440) % 28, (minute / 60) % 24,
                          minute % 60);
            e.bind(1, 1 + i % kWorkers);
            e.bind(2, at);
            e.bind(3, (i / kWorkers) % 2 ? "Stop" : "Start");
            e.exec();
            e.reset();
        }
        tx.commit();
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Files& files() {
    static Files f;
    return f;
}

void remove_db(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
    fs::remove(fs::path(p.string() + "-journal"), ec);
}

// A small live database the import replaces.
std::unique_ptr<SQLite::Database> fresh_live(const fs::path& path) {
    remove_db(path);
    auto opened = zud::db::open_database(path, files().clock);
    return std::move(opened.db);
}

void set_size_counter(benchmark::State& state, const fs::path& p) {
    state.counters["file_MB"] = static_cast<double>(fs::file_size(p)) / 1e6;
}

void BM_BareOnlineCopyOneStep(benchmark::State& state) {
    const fs::path target = files().root / "bare.db";
    for (auto _ : state) {
        state.PauseTiming();
        remove_db(target);
        state.ResumeTiming();
        SQLite::Database src(files().big.string(), SQLite::OPEN_READONLY);
        SQLite::Database dst(target.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        sqlite3_backup* b = sqlite3_backup_init(dst.getHandle(), "main", src.getHandle(), "main");
        int rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            state.SkipWithError("backup failed");
        }
    }
    set_size_counter(state, files().big);
}

void BM_PacedOnlineCopy(benchmark::State& state) {
    const fs::path target = files().root / "paced.db";
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        remove_db(target);
        state.ResumeTiming();
        SQLite::Database src(files().big.string(), SQLite::OPEN_READONLY);
        SQLite::Database dst(target.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        CopyHooks hooks;
        steps = 0;
        hooks.after_step = [&](int, int) {
            ++steps;
            return true;
        };
        if (auto copied = online_copy(src, dst, CopyPacing{}, true, hooks); !copied) {
            state.SkipWithError(copied.error().c_str());
        }
    }
    // With a 10 ms pause after every step the copy would sleep this long in addition.
    state.counters["steps"] = steps;
    state.counters["pause_if_10ms_s"] = steps * 0.010;
}

void BM_BareVacuumInto(benchmark::State& state) {
    const fs::path target = files().root / "vacuum.db";
    SQLite::Database live(files().big.string(), SQLite::OPEN_READWRITE);
    for (auto _ : state) {
        state.PauseTiming();
        remove_db(target);
        state.ResumeTiming();
        SQLite::Statement v(live, "VACUUM INTO (?1)");
        v.bind(1, target.string());
        v.exec();
    }
}

void BM_ExportDb(benchmark::State& state) {
    const fs::path target = files().root / "ZUD.db";
    SQLite::Database live(files().big.string(), SQLite::OPEN_READWRITE);
    for (auto _ : state) {
        auto r = export_database(live, files().big, target);
        if (!r) {
            state.SkipWithError(r.error().c_str());
        }
    }
}

void BM_CreateBackup(benchmark::State& state) {
    SQLite::Database live(files().big.string(), SQLite::OPEN_READWRITE);
    const fs::path app = files().root / "Velmorandi";
    for (auto _ : state) {
        auto r = create_backup(live, app, files().clock, "bench");
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        state.PauseTiming();
        remove_db(*r);
        state.ResumeTiming();
    }
}

void BM_ImportDb(benchmark::State& state) {
    const fs::path app = files().root / "Velmorandi";
    const fs::path live_path = app / "zud.db";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(app / "Backups");
        auto live = fresh_live(live_path);
        state.ResumeTiming();
        auto r = import_database(*live, live_path, app, {false, files().big}, files().clock);
        if (!r.status) {
            state.SkipWithError(r.status.error().c_str());
        }
    }
}

constexpr int kCsvWorkers = 100'000;

// The rows of the workers CSV file, each with one tag.
struct CsvRows {
    std::vector<zud::db::Worker> workers;
    fs::path file;
    CsvRows() {
        for (int i = 1; i <= kCsvWorkers; ++i) {
            workers.push_back({i,
                               "Imię" + std::to_string(i),
                               "Nazwisko" + std::to_string(i),
                               "Stanowisko",
                               "Dział " + std::to_string(i % 20),
                               {"CSV" + std::to_string(i)}});
        }
        file = files().root / "pracownicy.csv";
        std::FILE* f = std::fopen(file.string().c_str(), "wb");
        const std::string bytes = workers_csv_with_header(workers);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

CsvRows& csv_rows() {
    static CsvRows rows;
    return rows;
}

void BM_ImportWorkersCsv(benchmark::State& state) {
    const fs::path live_path = files().root / "Velmorandi" / "zud.db";
    for (auto _ : state) {
        state.PauseTiming();
        auto live = fresh_live(live_path);
        const fs::path source = csv_rows().file;
        state.ResumeTiming();
        auto r = import_workers(*live, source);
        if (!r || r->workers_added != kCsvWorkers) {
            state.SkipWithError(r ? "not every worker added" : r.error().c_str());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCsvWorkers);
}

void BM_BareWorkerInserts(benchmark::State& state) {
    const fs::path live_path = files().root / "Velmorandi" / "zud.db";
    for (auto _ : state) {
        state.PauseTiming();
        auto live = fresh_live(live_path);
        const auto& workers = csv_rows().workers;
        state.ResumeTiming();
        SQLite::Transaction tx(*live);
        SQLite::Statement w(*live,
                            "INSERT OR IGNORE INTO workers (first_name, last_name, position, "
                            "department) VALUES (?1, ?2, ?3, ?4)");
        SQLite::Statement find(*live, "SELECT id FROM cards WHERE token = ?1 LIMIT 1");
        SQLite::Statement c(*live, "INSERT INTO cards (token, worker_id) VALUES (?1, ?2)");
        for (const auto& worker : workers) {
            w.bind(1, worker.firstName);
            w.bind(2, worker.lastName);
            w.bind(3, worker.position);
            w.bind(4, worker.department);
            w.exec();
            w.reset();
            const auto id = live->getLastInsertRowid();
            find.bind(1, worker.joined_tag_tokens[0]);
            if (!find.executeStep()) {
                c.bind(1, worker.joined_tag_tokens[0]);
                c.bind(2, id);
                c.exec();
                c.reset();
            }
            find.reset();
        }
        tx.commit();
    }
    state.SetItemsProcessed(state.iterations() * kCsvWorkers);
}

BENCHMARK(BM_BareOnlineCopyOneStep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PacedOnlineCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareVacuumInto)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportDb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportDb)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImportWorkersCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareWorkerInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
