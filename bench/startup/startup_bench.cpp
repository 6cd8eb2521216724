// Start-up on realistic files of 10k, 100k and 1M events (bench/data): the
// database thread started as the program starts it (with the UI globals, the
// list models, the transfer and report handlers and the messages start-up sends:
// the name order and, by default, the automatic backup once the first lists are in
// the UI), measured in a process of its own: the time until the first lists are in
// the UI models, the time until the database thread waits idle, the UI thread's time
// spent applying lists and the peak RSS. The twin, in a process of its own too, does one full read
// as the program reads: the same rows with bare statements into the same compact records, sorted in
// memory (bench::bare_read_compact); where the program takes the automatic backup, the twin makes
// the same durable copy of the same file with bare calls (VACUUM INTO a new file in the Backups
// folder, the file synced, renamed into place without replacing, the folder synced). Program and
// twin alternate. With long_name, the first employee of the file has a first name of 5 MB,
// which the start cuts after a copy: its time and peak RSS beside the same start without it.
// With companion, a companion of the file's own is left beside it, which the start reads
// through a copy of both: 1, the file in WAL mode with changes left in a -wal; 2, the hot
// journal of an event added by hand cut short; 3, that of a download of 300 events cut short;
// 4, that of a change of the last 100,000 events cut short; each also beside the program's
// own plain start of the same file without the companion (its time and peak RSS). A file in the
// layout before the indexes of events with a twin of every tenth event starts beside the same file
// without twins. A file beside a -wal of 200,000 commits starts beside SQLite's own read of the
// same -wal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "bench_data.h"
#include "db/transfer/commands.h"
#include "db/worker.h"
#include "main/results/db_results.h"
#include "platform/qt/qt_ui_poster.h"
#include "report/report_commands.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace fs = std::filesystem;
using namespace zud;
using zud::bench::ms_since;
using zud::bench::Steady;

namespace {

// What one start reports to the benchmark process.
struct Figures {
    double first_lists_ms = 0;  // the first lists applied to the UI models
    double idle_ms = 0;         // the database thread's last post before it waits
    double read_ms = 0;         // the twin: its full read alone
    double ui_ms = 0;           // UI thread time in applying lists
    double ui_max_ms = 0;       // the longest single application
    double peak_rss_mb = 0;
    int ok = 0;
};

class SilentBoxes : public MessageBox {
public:
    void show_error(const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    void show_info(const std::string&, const std::string&) override {}
    bool ask(const std::string&, const std::string&) override { return false; }
};

class NullOpener : public ShellOpener {
public:
    Status open(const std::string&) override { return {}; }
};

// Notes when the database thread posts (the last post before the sentinel's
// answer arrives is the one after which it waits).
class StampingPoster : public UiPoster {
public:
    explicit StampingPoster(std::shared_ptr<UiPoster> inner) : inner_(std::move(inner)) {}
    bool post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            last_ = Steady::now();
        }
        return inner_->post(std::move(task));
    }
    Steady::time_point last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    std::shared_ptr<UiPoster> inner_;
    mutable std::mutex mutex_;
    Steady::time_point last_;
};

// The program's own sink of the database thread's results, timed.
class TimedSink : public app::MainDbSink {
public:
    using MainDbSink::MainDbSink;
    void apply_lists(const db::DbLists& lists) override {
        auto start = Steady::now();
        MainDbSink::apply_lists(lists);
        double ms = ms_since(start);
        figures.ui_ms += ms;
        figures.ui_max_ms = std::max(figures.ui_max_ms, ms);
        if (figures.first_lists_ms == 0) {
            figures.first_lists_ms =
                std::chrono::duration<double, std::milli>(Steady::now() - started).count();
        }
        if (counts_seen) {
            // The refresh after the last message: the thread waits now.
            figures.idle_ms =
                std::chrono::duration<double, std::milli>(poster->last() - started).count();
            figures.ok = lists.events->empty() ? 0 : 1;
            QCoreApplication::quit();
        }
    }
    void apply_database_counts(std::int64_t w, std::int64_t e, std::int64_t t) override {
        MainDbSink::apply_database_counts(w, e, t);
        counts_seen = true;
    }
    Figures figures;
    Steady::time_point started;
    std::shared_ptr<StampingPoster> poster;
    bool counts_seen = false;
};

Figures program_start(const fs::path& file, bool auto_backup) {
    bench::reset_peak_rss();
    static int argc = 1;
    static char name[] = "startup_bench";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ui::SharedGlobals globals;
    ui::RootState root;
    SilentBoxes boxes;
    auto sink = std::make_shared<TimedSink>(globals, root, boxes);
    QObject window;
    auto poster = std::make_shared<StampingPoster>(std::make_shared<QtUiPoster>(&window));
    sink->poster = poster;
    report::ReportServices reports{std::make_shared<NullOpener>(), file.parent_path(), sink};
    sink->started = Steady::now();
    Sender<db::DbCommand> db =
        db::spawn_db_worker(file, poster, sink,
                            [reports, transfer = db::transfer::transfer_commands()](
                                db::DbCommand& command, db::DbWorker& worker) {
                                return transfer(command, worker) ||
                                       report::serve_report_command(command, worker, reports);
                            });
    // What start-up sends: the name order at once, the automatic backup once the first
    // lists are in the UI (as the program queues it); then a message whose answer marks
    // the end.
    (void)db.send(db::SetNameOrder{globals.settings().name_order()});
    sink->after_first_lists([&db, auto_backup] {
        if (auto_backup) {
            (void)db.send(db::CreateBackup{"automatyczna, przy uruchomieniu", true});
        }
        (void)db.send(db::RefreshDatabaseCounts{});
    });
    app.exec();
    Figures figures = sink->figures;
    figures.peak_rss_mb = bench::peak_rss_mb();
    return figures;
}

// The automatic backup with bare calls: the copy VACUUM INTO makes in the Backups folder
// beside the file, synced, renamed into place without replacing anything and the folder
// synced. True when the copy is in place.
bool bare_backup(sqlite3* db, const fs::path& file) {
    const fs::path folder = file.parent_path() / "Backups";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path temporary = folder / ".bare_backup.tmp";
    const fs::path target = folder / "bare_backup.db";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, temporary.c_str(), -1, SQLITE_TRANSIENT);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    ok = ok &&
         ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) {
        ::close(dir);
    }
    return ok;
}

// With `companion`, the file is opened for writing, as SQLite needs to play a hot journal.
Figures bare_start(const fs::path& file, bool backup, bool companion = false) {
    bench::reset_peak_rss();
    auto start = Steady::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, companion ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                    nullptr);
    bench::BareCompactLists lists = bench::bare_read_compact(db);
    Figures figures;
    figures.read_ms = ms_since(start);
    const bool copied = !backup || bare_backup(db, file);
    figures.idle_ms = ms_since(start);
    figures.ok = !lists.events.empty() && copied ? 1 : 0;
    figures.peak_rss_mb = bench::peak_rss_mb();
    sqlite3_close(db);
    return figures;
}

// Runs `work` in a child process and returns what it reported.
Figures in_child(const std::function<Figures()>& work) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::abort();
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Figures figures = work();
        ssize_t written = write(fds[1], &figures, sizeof figures);
        _exit(written == sizeof figures ? 0 : 1);  // the database thread still runs
    }
    close(fds[1]);
    Figures figures;
    ssize_t got = read(fds[0], &figures, sizeof figures);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof figures) {
        figures = Figures{};
    }
    return figures;
}

// The files in the Backups folder beside zud.db.
int backups_in(const fs::path& dir) {
    int files = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir / "Backups", ec)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    return files;
}

// Gives the first employee of `file` a first name of 5 MB, a text longer than the program
// ever stores (its start cuts it after a copy of the file).
bool give_a_long_name(const fs::path& file) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db,
                           "UPDATE workers SET first_name = printf('%.*c', 5000000, 'x') WHERE id "
                           "= (SELECT MIN(id) FROM workers)",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_changes(db) == 1;
    sqlite3_close(db);
    return ok;
}

// Leaves changes of `file` in a -wal beside it, as a program that ended without closing
// its connection leaves them: the file in WAL mode, a page of employees and of terminals
// written again, the checkpoint held off.
bool leave_a_wal(const fs::path& file) {
    pid_t pid = fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        const bool ok =
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE "
                         "workers SET department = department; UPDATE devices SET alias = "
                         "alias;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
        _exit(ok ? 0 : 1);  // the connection left open: the -wal stays
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(file.string() + "-wal") &&
           fs::file_size(file.string() + "-wal") > 32;
}

// Leaves the hot journal of a write of `file` cut short, as a program killed in the middle
// of it leaves it: a page cache so small (`cache_pages`) that the write's pages go into the
// file as it runs, the file half changed, the process ended without a rollback.
bool cut_a_write(const fs::path& file, const char* write, int cache_pages = 100) {
    pid_t pid = fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        const bool ok =
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db,
                         ("PRAGMA cache_size = " + std::to_string(cache_pages) + "; BEGIN").c_str(),
                         nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, write, nullptr, nullptr, nullptr) == SQLITE_OK;
        _exit(ok ? 0 : 1);  // the transaction left open: the journal is hot
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           fs::exists(file.string() + "-journal") &&
           fs::file_size(file.string() + "-journal") > 512;
}

// A download of `count` events of every tag and terminal, after the file's last event.
std::string download_of(long count) {
    return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count - 1) +
           ") INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, "
           "event_marker, event_source) SELECT 1 + i % 250, 1 + i % 200, 1 + i % 20, "
           "printf('2025-04-%02dT%02d:%02d:%02dZ', 1 + i / 86400, i / 3600 % 24, i / 60 % 60, "
           "i % 60), 'RFID', 'NA', 'USB' FROM n";
}

// Leaves the companion `kind` of BM_Startup beside `file`.
bool leave_a_companion(const fs::path& file, long kind) {
    switch (kind) {
        case 1:
            return leave_a_wal(file);
        case 2:
            return cut_a_write(file,
                               "INSERT INTO events (card_id, worker_id, occurred_at, event_type, "
                               "event_marker, event_source) VALUES (1, 1, "
                               "'2025-04-01T08:00:00Z', 'RFID', 'Start', 'APP')",
                               1);
        case 3:
            return cut_a_write(file, download_of(300).c_str());
        case 4:
            return cut_a_write(file,
                               "UPDATE events SET event_source = 'WIF' WHERE id > (SELECT "
                               "max(id) FROM events) - 100000");
        default:
            return true;
    }
}

// A copy of `file` with its companions in `dir` (emptied first), on the disk.
fs::path copy_with_companions(const fs::path& file, const fs::path& dir) {
    const fs::path copy = bench::fresh_copy(file, dir);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (fs::exists(file.string() + suffix)) {
            fs::copy_file(file.string() + suffix, copy.string() + suffix);
            const int fd = ::open((copy.string() + suffix).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
    }
    return copy;
}

void BM_Startup(benchmark::State& state) {
    const long events = state.range(0);
    const bool auto_backup = state.range(1) != 0;
    const bool long_name = state.range(2) != 0;
    const long companion = state.range(3);
    const fs::path source = bench::realistic_db(events);
    const fs::path dir = bench::scratch_dir() / "start";
    Figures program_sum;
    Figures bare_sum;
    Figures plain_sum;
    double rss_max = 0;
    double bare_rss_max = 0;
    double plain_rss_max = 0;
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = bench::fresh_copy(source, dir);
        if (long_name && !give_a_long_name(file)) {
            state.SkipWithError("the long name could not be written");
            break;
        }
        if (!leave_a_companion(file, companion)) {
            state.SkipWithError("the companion could not be left beside the file");
            break;
        }
        Figures program;
        Figures bare;
        auto run_program = [&] {
            program = in_child([&] { return program_start(file, auto_backup); });
        };
        // The twin reads a copy with the same companion (the program's start plays it).
        const fs::path bare_file =
            companion == 0 ? file : copy_with_companions(file, dir.parent_path() / "start_twin");
        auto run_bare = [&] {
            bare = in_child([&] { return bare_start(bare_file, auto_backup, companion != 0); });
        };
        // Beside a companion, the program's own start of the same file without it too.
        Figures plain;
        plain.ok = 1;
        auto run_plain = [&] {
            if (companion != 0) {
                const fs::path plain_file = bench::fresh_copy(source, dir.parent_path() / "plain");
                plain = in_child([&] { return program_start(plain_file, auto_backup); });
            }
        };
        if (n % 2 == 0) {
            run_program();
            run_bare();
            run_plain();
        } else {
            run_plain();
            run_bare();
            run_program();
        }
        if (!program.ok || !bare.ok || !plain.ok) {
            state.SkipWithError("a start did not finish");
            break;
        }
        if (auto_backup && backups_in(dir) != 2) {
            state.SkipWithError("the program's or the twin's backup is missing");
            break;
        }
        program_sum.first_lists_ms += program.first_lists_ms;
        program_sum.idle_ms += program.idle_ms;
        program_sum.ui_ms += program.ui_ms;
        program_sum.ui_max_ms = std::max(program_sum.ui_max_ms, program.ui_max_ms);
        bare_sum.idle_ms += bare.idle_ms;
        bare_sum.read_ms += bare.read_ms;
        rss_max = std::max(rss_max, program.peak_rss_mb);
        bare_rss_max = std::max(bare_rss_max, bare.peak_rss_mb);
        plain_sum.idle_ms += plain.idle_ms;
        plain_rss_max = std::max(plain_rss_max, plain.peak_rss_mb);
        ++n;
        state.SetIterationTime(program.idle_ms / 1000.0);
        state.ResumeTiming();
    }
    if (n > 0) {
        const double k = static_cast<double>(n);
        state.counters["first_lists_ms"] = program_sum.first_lists_ms / k;
        state.counters["idle_ms"] = program_sum.idle_ms / k;
        state.counters["ui_apply_ms"] = program_sum.ui_ms / k;
        state.counters["ui_apply_max_ms"] = program_sum.ui_max_ms;
        state.counters["bare_ms"] = bare_sum.idle_ms / k;
        state.counters["bare_read_ms"] = bare_sum.read_ms / k;
        state.counters["idle_ratio"] =
            bare_sum.idle_ms > 0 ? program_sum.idle_ms / bare_sum.idle_ms : 0;
        state.counters["peak_rss_MB"] = rss_max;
        state.counters["bare_peak_rss_MB"] = bare_rss_max;
        if (companion != 0) {
            state.counters["plain_ms"] = plain_sum.idle_ms / k;
            state.counters["plain_ratio"] =
                plain_sum.idle_ms > 0 ? program_sum.idle_ms / plain_sum.idle_ms : 0;
            state.counters["plain_peak_rss_MB"] = plain_rss_max;
            state.counters["plain_rss_ratio"] = plain_rss_max > 0 ? rss_max / plain_rss_max : 0;
        }
    }
}

// The start on a file of 1,000,000 events in the layout of the versions before the
// indexes of events (bench::older_realistic_db) with a twin of every tenth event, beside
// the start on the same file without twins; the two alternate, each in a process of its
// own on a fresh copy. The time is the start with twins until the database thread waits;
// both means and their ratio are counters.
void BM_StartupOlderFileWithTwins(benchmark::State& state) {
    const long events = state.range(0);
    const fs::path plain_source = bench::older_realistic_db(events, false);
    const fs::path twins_source = bench::older_realistic_db(events, true);
    const fs::path dir = bench::scratch_dir() / "start_older";
    double plain_sum = 0;
    double twins_sum = 0;
    long n = 0;
    for (auto _ : state) {
        auto start = [&](const fs::path& source) {
            const fs::path file = bench::fresh_copy(source, dir);
            return in_child([&] { return program_start(file, false); });
        };
        Figures plain;
        Figures twins;
        if (n % 2 == 0) {
            plain = start(plain_source);
            twins = start(twins_source);
        } else {
            twins = start(twins_source);
            plain = start(plain_source);
        }
        if (!plain.ok || !twins.ok) {
            state.SkipWithError("a start did not finish");
            break;
        }
        plain_sum += plain.idle_ms;
        twins_sum += twins.idle_ms;
        ++n;
        state.SetIterationTime(twins.idle_ms / 1000.0);
    }
    if (n > 0) {
        state.counters["plain_ms"] = plain_sum / static_cast<double>(n);
        state.counters["twins_ms"] = twins_sum / static_cast<double>(n);
        state.counters["twins_ratio"] = plain_sum > 0 ? twins_sum / plain_sum : 0;
    }
}

// A file of 10,000 events in pages of 1,024 bytes in WAL mode beside a -wal of `commits`
// commits of one page each (an employee's row written again and again, the checkpoint held
// off), made once: its -wal and -shm beside it.
fs::path long_wal_source(long commits) {
    const fs::path dir = bench::scratch_dir() / ("long_wal_" + std::to_string(commits));
    const fs::path file = dir / "zud.db";
    if (fs::exists(file.string() + "-wal")) {
        return file;
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(bench::realistic_db(10000), file);
    pid_t pid = fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db,
                               "PRAGMA page_size = 1024; VACUUM; PRAGMA journal_mode = WAL; "
                               "PRAGMA wal_autocheckpoint = 0; PRAGMA synchronous = OFF",
                               nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* st = nullptr;
        ok = ok && sqlite3_prepare_v2(db,
                                      "UPDATE workers SET department = printf('Dział %d', ?1) "
                                      "WHERE id = (SELECT min(id) FROM workers)",
                                      -1, &st, nullptr) == SQLITE_OK;
        for (long i = 0; ok && i < commits; ++i) {
            sqlite3_bind_int64(st, 1, i);
            ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
        }
        _exit(ok ? 0 : 1);  // the connection left open: the -wal stays
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fs::remove_all(dir);
        return {};
    }
    return file;
}

// SQLite's own read of a file beside its -wal: the file opened, the -wal read into its
// index (the first statement does it), then the lists read with bare statements.
Figures sqlite_wal_read(const fs::path& file) {
    auto start = Steady::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const bool opened = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    Figures figures;
    figures.read_ms = ms_since(start);
    bench::BareCompactLists lists = bench::bare_read_compact(db);
    figures.idle_ms = ms_since(start);
    figures.ok = opened && !lists.events.empty() ? 1 : 0;
    sqlite3_close(db);
    return figures;
}

// The start on a file beside a -wal of `commits` commits (long_wal_source), beside SQLite's
// own read of the same -wal with the bare read of the lists; the two alternate, each in a
// process of its own on a fresh copy. The time is the program's until the database thread
// waits.
void BM_StartupBesideLongWal(benchmark::State& state) {
    const long commits = state.range(0);
    const fs::path source = long_wal_source(commits);
    if (source.empty()) {
        state.SkipWithError("the -wal could not be made");
        return;
    }
    const fs::path dir = bench::scratch_dir() / "start_long_wal";
    double program_sum = 0;
    double sqlite_sum = 0;
    double sqlite_wal_sum = 0;
    long n = 0;
    for (auto _ : state) {
        Figures program;
        Figures sqlite;
        auto run_program = [&] {
            const fs::path file = copy_with_companions(source, dir);
            program = in_child([&] { return program_start(file, false); });
        };
        auto run_sqlite = [&] {
            const fs::path file = copy_with_companions(source, dir);
            sqlite = in_child([&] { return sqlite_wal_read(file); });
        };
        if (n % 2 == 0) {
            run_program();
            run_sqlite();
        } else {
            run_sqlite();
            run_program();
        }
        if (!program.ok || !sqlite.ok) {
            state.SkipWithError("a start did not finish");
            break;
        }
        program_sum += program.idle_ms;
        sqlite_sum += sqlite.idle_ms;
        sqlite_wal_sum += sqlite.read_ms;
        ++n;
        state.SetIterationTime(program.idle_ms / 1000.0);
    }
    if (n > 0) {
        const double k = static_cast<double>(n);
        state.counters["idle_ms"] = program_sum / k;
        state.counters["sqlite_ms"] = sqlite_sum / k;
        state.counters["sqlite_wal_read_ms"] = sqlite_wal_sum / k;
        state.counters["idle_ratio"] = sqlite_sum > 0 ? program_sum / sqlite_sum : 0;
        state.counters["wal_MB"] =
            static_cast<double>(fs::file_size(source.string() + "-wal")) / 1e6;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    for (long size : {10000L, 100000L, 1000000L}) {
        for (long backup : {1L, 0L}) {
            // The file with a first name of 5 MB beside the same file without it.
            const long long_names = size == 10000L && backup == 0 ? 2 : 1;
            // The largest file also beside a companion of its own (a -wal, hot journals of
            // three sizes).
            const long companions = size == 1000000L && backup == 0 ? 5 : 1;
            for (long long_name = 0; long_name < long_names; ++long_name) {
                for (long companion = 0; companion < companions; ++companion) {
                    benchmark::RegisterBenchmark("BM_Startup", BM_Startup)
                        ->Args({size, backup, long_name, companion})
                        ->ArgNames({"events", "auto_backup", "long_name", "companion"})
                        ->Iterations(size >= 1000000 ? 3 : 4)
                        ->Unit(benchmark::kMillisecond)
                        ->UseManualTime();
                }
            }
        }
    }
    benchmark::RegisterBenchmark("BM_StartupOlderFileWithTwins", BM_StartupOlderFileWithTwins)
        ->Arg(1000000L)
        ->ArgName("events")
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_StartupBesideLongWal", BM_StartupBesideLongWal)
        ->Arg(200000L)
        ->ArgName("commits")
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_scratch();
    return 0;
}
