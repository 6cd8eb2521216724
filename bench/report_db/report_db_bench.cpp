// Reports served by the database thread on realistic files of 10k, 100k and 1M
// events (bench/data), each beside a bare twin doing the same work on the same file:
// - a one-month work-time card PDF of one employee; the twin reads that month's rows
//   of the employee with one SQL statement, pairs them and sets the same card with
//   the same PDF typesetting into a file;
// - the combined workbook of all 200 employees over one month; the twin reads the
//   month's rows with one SQL statement and runs the same pairing and XLSX writer.
// Program and twin run interleaved; the time is the program's, the twin's mean and
// the ratio are counters.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QGuiApplication>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "bench_data.h"
#include "common/bench_fixture.h"
#include "db/worker.h"
#include "report/report_commands.h"
#include "report/report_files.h"
#include "report/report_pdf.h"
#include "report/report_rows.h"

namespace fs = std::filesystem;
using namespace zud;
using zud::bench::interleave;
using zud::bench::ms_since;
using zud::bench::Steady;

namespace {

constexpr int kCardEmployee = 5;  // day shift on a K716 terminal

// The database thread on a file, serving report messages.
struct Program : bench::ServingWorker {
    explicit Program(const fs::path& file)
        : ServingWorker(file, std::make_shared<bench::QuietSink>(),
                        [services = report::ReportServices{std::make_shared<bench::NullOpener>(),
                                                           file.parent_path(), nullptr}](
                            db::DbCommand& command, db::DbWorker& w) {
                            return report::serve_report_command(command, w, services);
                        }) {}
};

struct Month {
    CivilDate first;
    CivilDate last;
};

Month month_of(long events) {
    auto span = bench::span_of(events);
    return {span.month_first, span.month_last};
}

std::string day_text(CivilDate d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.year, d.month, d.day);
    return text;
}

std::string day_after_text(CivilDate d) {
    using namespace std::chrono;
    year_month_day next{sys_days{year{d.year} / month{d.month} / day{d.day}} + days{1}};
    return day_text({static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
                     static_cast<unsigned>(next.day())});
}

db::ReportSelection selection_of(const Month& month) {
    db::ReportSelection s;
    s.report_device_type = 716;
    s.first_day = month.first;
    s.last_day = month.last;
    s.max_break_warning = 60;
    s.work_time_limit = std::chrono::hours(10);
    return s;
}

db::ReportFileOptions file_options(const fs::path& path) {
    db::ReportFileOptions f;
    f.output_file = path.string();
    f.count_break = 1;
    f.break_time = 30;
    f.company_name = "Przedsiębiorstwo Żółw Sp. z o.o.";
    f.company_addr = "ul. Długa 5";
    f.company_addr2 = "00-001 Łódź";
    f.company_tin = "1234567890";
    f.margin_left = f.margin_right = f.margin_top = f.margin_bottom = 15;
    return f;
}

std::string column_text(sqlite3_stmt* st, int i) {
    if (sqlite3_column_type(st, i) != SQLITE_TEXT) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
}

// The period's events of the employees' tags (all employees when `worker` is 0), newest
// first, read with one statement: one employee's through his tags (the tag index), all
// employees' through the time index.
std::unordered_map<std::int64_t, std::vector<report::ReportEvent>> bare_month_events(
    sqlite3* db, const Month& month, std::int64_t worker) {
    std::unordered_map<std::int64_t, std::vector<report::ReportEvent>> out;
    sqlite3_stmt* st = nullptr;
    const std::string sql =
        std::string(
            "SELECT e.id, c.worker_id, c.token, e.event_type, e.event_marker, "
            "e.occurred_at, e.event_source, d.model_number FROM events e JOIN cards c "
            "ON c.id = e.card_id LEFT JOIN devices d ON d.id = e.device_id WHERE ") +
        (worker != 0 ? "c.worker_id = ?1" : "c.worker_id IS NOT NULL") +
        " AND e.occurred_at >= ?2 AND e.occurred_at < ?3 ORDER BY e.occurred_at DESC, e.id";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    const std::string from = day_text(month.first);
    const std::string to = day_after_text(month.last);
    if (worker != 0) {
        sqlite3_bind_int64(st, 1, worker);
    }
    sqlite3_bind_text(st, 2, from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, to.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
        report::ReportEvent e;
        e.id = sqlite3_column_int64(st, 0);
        e.worker_id = sqlite3_column_int64(st, 1);
        e.joined_tag_token = column_text(st, 2);
        e.eventType = column_text(st, 3);
        e.eventMarker = column_text(st, 4);
        e.dateTime = column_text(st, 5);
        e.eventSource = column_text(st, 6);
        e.joined_device_model =
            sqlite3_column_type(st, 7) == SQLITE_INTEGER ? sqlite3_column_int(st, 7) : -1;
        out[*e.worker_id].push_back(std::move(e));
    }
    sqlite3_finalize(st);
    return out;
}

std::string worker_name(sqlite3* db, std::int64_t id) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT first_name || ' ' || last_name FROM workers WHERE id = ?1", -1,
                       &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    std::string name;
    if (sqlite3_step(st) == SQLITE_ROW) {
        name = column_text(st, 0);
    }
    sqlite3_finalize(st);
    return name;
}

report::PairingRequest pairing_of(const db::ReportSelection& s, std::int64_t id,
                                  const std::string& name) {
    report::PairingRequest request;
    request.worker_id = id;
    request.workerName = name;
    request.scheme = s.report_device_type;
    request.dateFrom = s.first_day;
    request.dateTo = s.last_day;
    request.workLimit = std::chrono::floor<report::Seconds>(s.work_time_limit);
    request.breakWarnMinutes = s.max_break_warning;
    return request;
}

void BM_MonthCardPdf(benchmark::State& state) {
    const long events = state.range(0);
    const fs::path dir = bench::scratch_dir() / "card";
    const fs::path file = bench::fresh_copy(bench::realistic_db(events), dir);
    Program program(file);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const Month month = month_of(events);
    const db::ReportSelection selection = selection_of(month);
    const std::string name = worker_name(db, kCardEmployee);
    std::size_t rows = 0;
    interleave(
        state,
        [&] {
            db::GenerateReportFile message{selection, name, kCardEmployee,
                                           file_options(dir / "card.pdf")};
            auto start = Steady::now();
            program.serve(message);
            double ms = ms_since(start);
            if (!fs::exists(dir / "card.pdf")) {
                state.SkipWithError("no PDF written");
            }
            fs::remove(dir / "card.pdf");
            return ms;
        },
        [&] {
            auto start = Steady::now();
            auto events_of = bare_month_events(db, month, kCardEmployee);
            report::ReportFileRequest request;
            request.workerName = name;
            request.rows = report::compute_report_rows(pairing_of(selection, kCardEmployee, name),
                                                       std::move(events_of[kCardEmployee]));
            rows = request.rows.size();
            auto options = file_options(dir / "bare.pdf");
            request.outputPath = options.output_file;
            request.company = {options.company_name, options.company_addr, options.company_addr2,
                               options.company_tin, ""};
            request.count_break = true;
            request.break_time = options.break_time;
            request.dateFrom = month.first;
            request.dateTo = month.last;
            if (!report::compile_report_pdf(report::card_markup(request), request.outputPath)) {
                state.SkipWithError("the twin wrote no PDF");
            }
            double ms = ms_since(start);
            fs::remove(dir / "bare.pdf");
            return ms;
        });
    state.counters["rows"] = static_cast<double>(rows);
    sqlite3_close(db);
}

void BM_CombinedWorkbook(benchmark::State& state) {
    const long events = state.range(0);
    const fs::path dir = bench::scratch_dir() / "combined";
    const fs::path file = bench::fresh_copy(bench::realistic_db(events), dir);
    Program program(file);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const Month month = month_of(events);
    const db::ReportSelection selection = selection_of(month);
    std::vector<std::string> names;
    std::vector<std::int64_t> ids;
    for (int e = 1; e <= bench::kEmployees; ++e) {
        ids.push_back(e);
        names.push_back(worker_name(db, e));
    }
    bench::NullOpener opener;
    interleave(
        state,
        [&] {
            db::GenerateReportCombined message{selection, names, ids,
                                               file_options(dir / "all.xlsx")};
            auto start = Steady::now();
            program.serve(message);
            double ms = ms_since(start);
            if (!fs::exists(dir / "all.xlsx")) {
                state.SkipWithError("no workbook written");
            }
            fs::remove(dir / "all.xlsx");
            return ms;
        },
        [&] {
            auto start = Steady::now();
            auto by_worker = bare_month_events(db, month, 0);
            std::vector<report::CombinedReportEntry> entries;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                entries.push_back(
                    {names[i], report::compute_report_rows(pairing_of(selection, ids[i], names[i]),
                                                           std::move(by_worker[ids[i]]))});
            }
            auto error = report::generate_combined_xlsx_report(
                std::move(entries), (dir / "bare.xlsx").string(), month.first, month.last,
                {"Przedsiębiorstwo Żółw Sp. z o.o.", "ul. Długa 5", "00-001 Łódź", "1234567890",
                 ""},
                opener);
            double ms = ms_since(start);
            if (!error) {
                state.SkipWithError(error.error().c_str());
            }
            fs::remove(dir / "bare.xlsx");
            return ms;
        });
    sqlite3_close(db);
}

void register_sizes(const char* name, void (*fn)(benchmark::State&), int iterations) {
    for (long size : {10000L, 100000L, 1000000L}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(size)
            ->Iterations(iterations)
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
    register_sizes("BM_MonthCardPdf", BM_MonthCardPdf, 6);
    register_sizes("BM_CombinedWorkbook", BM_CombinedWorkbook, 4);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_scratch();
    return 0;
}
