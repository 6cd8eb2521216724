// Export, backup and import of a database with 1,000,000 events, each beside a
// bare copy of the same file with SQLite's online backup in one step (what
// "sqlite3 .backup" does). The paced online copy of the import is also measured
// alone, since that is the part the bare copy compares with. The import also runs
// interleaved with a bare twin doing the work an import must do on the same file
// (the checks of the outside file, the archive of the live database, the copy, the
// upkeep an outside file needs and one read of the lists); its counters hold both
// times and their ratio. The import of a file in the layout before the indexes of
// events with a twin of every tenth event runs beside the same file without twins. The
// workers CSV
// import of 100,000 rows is measured beside bare inserts of the same rows (the
// same statements in one transaction, without reading or checking the file).
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_data.h"
#include "common/bench_fixture.h"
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

// A small live database the import replaces, with the terminal of the big file under
// another name.
std::unique_ptr<SQLite::Database> fresh_live(const fs::path& path) {
    remove_db(path);
    auto opened = zud::db::open_database(path, files().clock);
    opened.db->exec(
        "INSERT INTO devices (mac, alias, server_auth, model_number, connection) VALUES "
        "('AA:BB:CC:DD:EE:01', 'Brama', 'sekret', 716, 2)");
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

// One value of a bare statement; a failed statement ends the benchmark.
std::string bare_value(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    std::string value;
    if (sqlite3_step(st) == SQLITE_ROW) {
        value = zud::bench::column_text(st, 0);
        if (value.empty() && sqlite3_column_type(st, 0) == SQLITE_INTEGER) {
            value = std::to_string(sqlite3_column_int64(st, 0));
        }
    }
    sqlite3_finalize(st);
    return value;
}

void bare_exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// The checks an outside file must pass: undamaged, the tables and columns present,
// no value of another storage type (one pass per table), no triggers or views.
void bare_check_import_file(sqlite3* db) {
    if (bare_value(db, "PRAGMA integrity_check") != "ok") {
        throw std::runtime_error("damaged");
    }
    struct Table {
        const char* name;
        const char* columns;  // column names that must be there, comma-separated
        const char* wrong_types;
    };
    static const Table tables[] = {
        {"workers", "id,first_name,last_name,position,department",
         "SUM(typeof(id) NOT IN ('integer')) + SUM(typeof(first_name) NOT IN ('text')) + "
         "SUM(typeof(last_name) NOT IN ('text')) + SUM(typeof(position) NOT IN ('text', 'null')) "
         "+ SUM(typeof(department) NOT IN ('text', 'null'))"},
        {"cards", "id,token,worker_id",
         "SUM(typeof(id) NOT IN ('integer')) + SUM(typeof(token) NOT IN ('text')) + "
         "SUM(typeof(worker_id) NOT IN ('integer', 'null'))"},
        {"devices", "id,mac,model_number",
         "SUM(typeof(id) NOT IN ('integer')) + SUM(typeof(mac) NOT IN ('text', 'null')) + "
         "SUM(typeof(alias) NOT IN ('text', 'null')) + SUM(typeof(server_auth) NOT IN ('text', "
         "'null')) + SUM(typeof(model_number) NOT IN ('integer', 'null')) + "
         "SUM(typeof(connection) NOT IN ('integer', 'null'))"},
        {"events", "id,card_id,occurred_at,event_type,event_marker,event_source",
         "SUM(typeof(id) NOT IN ('integer')) + SUM(typeof(card_id) NOT IN ('integer', 'null')) + "
         "SUM(typeof(worker_id) NOT IN ('integer', 'null')) + SUM(typeof(device_id) NOT IN "
         "('integer', 'null')) + SUM(typeof(occurred_at) NOT IN ('text')) + "
         "SUM(typeof(event_type) NOT IN ('text')) + SUM(typeof(event_marker) NOT IN ('text', "
         "'null')) + SUM(typeof(event_source) NOT IN ('text', 'null')) + "
         "SUM(typeof(based_on_event_id) NOT IN ('integer', 'null'))"},
    };
    for (const Table& table : tables) {
        std::string names;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (std::string("PRAGMA table_info('") + table.name + "')").c_str(), -1,
                           &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            names.append(",").append(zud::bench::column_text(st, 1)).append(",");
        }
        sqlite3_finalize(st);
        std::string columns = table.columns;
        for (std::size_t at = 0; at < columns.size();) {
            const std::size_t end = std::min(columns.find(',', at), columns.size());
            std::string key = ",";
            key.append(columns, at, end - at).append(",");
            if (names.find(key) == std::string::npos) {
                throw std::runtime_error("column missing");
            }
            at = end + 1;
        }
        if (table.wrong_types != nullptr &&
            bare_value(db, std::string("SELECT COALESCE(") + table.wrong_types + ", 0) FROM " +
                               table.name) != "0") {
            throw std::runtime_error("wrong storage type");
        }
    }
    if (bare_value(db, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')") !=
        "0") {
        throw std::runtime_error("triggers or views");
    }
}

void bare_write_durably(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0) {
        throw std::runtime_error("write failed");
    }
    ::close(fd);
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

// The import's work with bare statements, each step once: the outside file checked in
// one read transaction, the live database archived (VACUUM INTO, a quick check of
// the copy, its employees written as CSV), the file copied into a file beside the live
// one in one backup step, where the upkeep an outside file needs runs (untagged work
// events, old October dates, the event indexes, the kept terminals written, a quick
// check, one read of the lists), that file copied over the live database in one
// backup step, and the row counts.
struct BareDevice {
    std::string mac;
    std::string alias;
    std::string server_auth;
    int model = 0;
    int connection = 0;
};

// The terminals of the live database, read before an import that keeps them.
std::vector<BareDevice> bare_read_devices(sqlite3* live) {
    std::vector<BareDevice> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(live,
                       "SELECT mac, alias, server_auth, model_number, connection FROM devices "
                       "ORDER BY id",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        out.push_back({zud::bench::column_text(st, 0), zud::bench::column_text(st, 1),
                       zud::bench::column_text(st, 2), sqlite3_column_int(st, 3),
                       sqlite3_column_int(st, 4)});
    }
    sqlite3_finalize(st);
    return out;
}

void bare_import(sqlite3* live, const fs::path& source, const fs::path& backups, int run,
                 bool keep_devices) {
    const std::vector<BareDevice> kept =
        keep_devices ? bare_read_devices(live) : std::vector<BareDevice>{};
    sqlite3* src = nullptr;
    if (sqlite3_open_v2(source.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open the file");
    }
    bare_exec(src, "BEGIN");
    bare_check_import_file(src);

    const fs::path folder = backups / ("Import_bare_" + std::to_string(run));
    fs::create_directories(folder);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(live, "VACUUM INTO ?1", -1, &st, nullptr);
    const std::string archive = (folder / "zud.db").string();
    sqlite3_bind_text(st, 1, archive.c_str(), -1, SQLITE_TRANSIENT);
    const int vacuumed = sqlite3_step(st);
    sqlite3_finalize(st);
    if (vacuumed != SQLITE_DONE) {
        throw std::runtime_error("archive failed");
    }
    sqlite3* copy = nullptr;
    sqlite3_open_v2(archive.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr);
    // The program's own copy only has to come out whole.
    if (bare_value(copy, "PRAGMA quick_check") != "ok") {
        throw std::runtime_error("archive damaged");
    }
    std::vector<zud::db::Worker> workers;
    sqlite3_prepare_v2(copy, "SELECT id, first_name, last_name, position, department FROM workers",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        zud::db::Worker& w = workers.emplace_back();
        w.id = sqlite3_column_int64(st, 0);
        w.firstName = zud::bench::column_text(st, 1);
        w.lastName = zud::bench::column_text(st, 2);
        w.position = zud::bench::column_text(st, 3);
        w.department = zud::bench::column_text(st, 4);
    }
    sqlite3_finalize(st);
    sqlite3_close(copy);
    bare_write_durably(folder / "pracownicy.csv", workers_csv_with_header(workers));

    auto backup = [](sqlite3* from, sqlite3* to) {
        sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
        const int rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            throw std::runtime_error("copy failed");
        }
    };
    // The file copied beside the live one in the live file's journal mode, the upkeep an
    // outside file needs run there (the kept terminals written, the pages checked, the
    // lists read), then copied over the live database whole.
    const std::string journal_mode = bare_value(live, "PRAGMA journal_mode");
    const fs::path staged =
        fs::path(sqlite3_db_filename(live, "main")).parent_path() / "bare_staged.db";
    fs::remove(staged);
    sqlite3* stage = nullptr;
    sqlite3_open_v2(staged.c_str(), &stage, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    backup(src, stage);
    sqlite3_close(src);
    bare_value(stage, "PRAGMA journal_mode = " + journal_mode);
    bare_value(stage,
               "SELECT COUNT(*) FROM events WHERE card_id IS NULL AND event_type NOT IN "
               "('PowerON', 'Date') AND event_source != 'DELETED'");
    bare_value(stage,
               "SELECT COUNT(*) FROM events WHERE occurred_at GLOB "
               "'[0-9][0-9][0-9][0-9]-010-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z'");
    bare_value(stage,
               "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
               "'events'");
    if (!kept.empty()) {
        bare_exec(stage, "BEGIN");
        sqlite3_prepare_v2(stage,
                           "UPDATE devices SET alias = ?2, server_auth = ?3, model_number = ?4, "
                           "connection = ?5 WHERE mac = ?1",
                           -1, &st, nullptr);
        for (const auto& d : kept) {
            sqlite3_bind_text(st, 1, d.mac.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, d.alias.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, d.server_auth.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 4, d.model);
            sqlite3_bind_int(st, 5, d.connection);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        bare_exec(stage, "COMMIT");
    }
    if (bare_value(stage, "PRAGMA quick_check") != "ok") {
        throw std::runtime_error("staged copy damaged");
    }
    auto lists = zud::bench::bare_read_compact(stage);
    if (lists.events.empty()) {
        throw std::runtime_error("nothing read");
    }
    backup(stage, live);
    sqlite3_close(stage);
    fs::remove(staged);
    for (const char* table : {"workers", "cards", "events", "devices"}) {
        bare_value(live, std::string("SELECT COUNT(*) FROM ") + table);
    }
}

// Argument 1: the terminals of the live database are kept (what the dialog offers
// first).
void BM_ImportDb(benchmark::State& state) {
    const bool keep_devices = state.range(0) != 0;
    const fs::path app = files().root / "Velmorandi";
    const fs::path live_path = app / "zud.db";
    int bare_runs = 0;
    auto program = [&] {
        fs::remove_all(app / "Backups");
        auto live = fresh_live(live_path);
        const auto start = zud::bench::Steady::now();
        auto r = import_database(*live, live_path, app, {keep_devices, files().big}, files().clock);
        const double ms = zud::bench::ms_since(start);
        if (!r.status) {
            state.SkipWithError(r.status.error().c_str());
        }
        return ms;
    };
    auto bare = [&] {
        fs::remove_all(app / "Backups");
        auto live = fresh_live(live_path);
        const auto start = zud::bench::Steady::now();
        try {
            bare_import(live->getHandle(), files().big, app / "Backups", bare_runs++, keep_devices);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        return zud::bench::ms_since(start);
    };
    zud::bench::interleave(state, program, bare);
    set_size_counter(state, files().big);
}

// The import of the realistic file of 1,000,000 events in the layout of the versions
// before the indexes of events, with a twin of every tenth event
// (bench::older_realistic_db), beside the import of the same file without twins; the two
// alternate, each into a fresh live database. The time is the import with twins; both
// means and their ratio are counters.
void BM_ImportOlderFileWithTwins(benchmark::State& state) {
    const fs::path plain_source = zud::bench::older_realistic_db(kEvents, false);
    const fs::path twins_source = zud::bench::older_realistic_db(kEvents, true);
    const fs::path app = files().root / "Velmorandi";
    const fs::path live_path = app / "zud.db";
    auto import = [&](const fs::path& source) {
        fs::remove_all(app / "Backups");
        for (const auto& entry : fs::directory_iterator(app)) {
            if (entry.path().filename().string().rfind("zud_pre_", 0) == 0) {
                fs::remove(entry.path());  // the safety copies of the last run
            }
        }
        auto live = fresh_live(live_path);
        const auto start = zud::bench::Steady::now();
        auto r = import_database(*live, live_path, app, {false, source}, files().clock);
        const double ms = zud::bench::ms_since(start);
        if (!r.status) {
            state.SkipWithError(r.status.error().c_str());
        }
        return ms;
    };
    double plain_sum = 0;
    double twins_sum = 0;
    long n = 0;
    for (auto _ : state) {
        double plain = 0;
        double twins = 0;
        if (n % 2 == 0) {
            plain = import(plain_source);
            twins = import(twins_source);
        } else {
            twins = import(twins_source);
            plain = import(plain_source);
        }
        plain_sum += plain;
        twins_sum += twins;
        ++n;
        state.SetIterationTime(twins / 1000.0);
    }
    if (n > 0) {
        state.counters["plain_ms"] = plain_sum / static_cast<double>(n);
        state.counters["twins_ms"] = twins_sum / static_cast<double>(n);
        state.counters["twins_ratio"] = plain_sum > 0 ? twins_sum / plain_sum : 0;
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
BENCHMARK(BM_ImportDb)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseManualTime();
BENCHMARK(BM_ImportOlderFileWithTwins)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_ImportWorkersCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareWorkerInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
