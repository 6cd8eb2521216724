// Reports served by the database thread on realistic files of 10k, 100k and 1M
// events (bench/data), each beside a bare twin doing the same work on the same file
// without the program's code:
// - a one-month work-time card PDF of one employee; the twin reads that month's events
//   of the employee with one SQL statement, pairs them with a bare pairing and draws a
//   table of the card's day lines with QPainter into a PDF;
// - the combined workbook of all 200 employees over one month (and, at 1M, over twelve
//   months); the twin reads the period's events with one SQL statement, pairs them with
//   the bare pairing and writes a sheet of day lines per employee with bare
//   libxlsxwriter (the cell formats made once per workbook).
// Program and twin run interleaved; the time is the program's, the twin's mean and
// the ratio are counters.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <xlsxwriter.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <unordered_map>

#include "bench_data.h"
#include "common/bare_report.h"
#include "common/bench_fixture.h"
#include "db/worker.h"
#include "report/report_commands.h"

namespace fs = std::filesystem;
using namespace zud;
using zud::bench::interleave;
using zud::bench::ms_since;
using zud::bench::Steady;

namespace {

constexpr int kCardEmployee = 5;  // day shift on a K716 terminal

// The database thread on a file, serving report messages.
struct Program : bench::ServingWorker {
    // The handler owns the report services. They are built once with the Program, before any
    // timing, and every command served later uses the same ones.
    explicit Program(const fs::path& file)
        : ServingWorker(file, std::make_shared<bench::QuietSink>(),
                        [services = report::ReportServices{std::make_shared<bench::NullOpener>(),
                                                           file.parent_path(), nullptr}](
                            db::DbCommand& command, db::DbWorker& w) {
                            return report::serve_report_command(command, w, services);
                        }) {}
};

// Both days are inclusive. BM_CombinedWorkbook also stretches this type over twelve months by
// moving first back.
struct Month {
    CivilDate first;
    CivilDate last;
};

Month month_of(long events) {
    auto span = bench::span_of(events);
    return {span.month_first, span.month_last};
}

std::string day_text(CivilDate d) {
    // Ten characters and the terminator for a four-digit year; zero padding makes the texts sort
    // in date order.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.year, d.month, d.day);
    return text;
}

// Turns the inclusive last day into the exclusive upper bound of the twin's query, so events late
// on the last day are still read.
std::string day_after_text(CivilDate d) {
    using namespace std::chrono;
    // The day is added on sys_days, which carries over month and year ends: 2024-12-31 becomes
    // 2025-01-01.
    year_month_day next{sys_days{year{d.year} / month{d.month} / day{d.day}} + days{1}};
    return day_text({static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
                     static_cast<unsigned>(next.day())});
}

// The selection names no employee; each message carries the names and ids beside it. Model and
// limits are the same for card and workbook.
db::ReportSelection selection_of(const Month& month) {
    db::ReportSelection s;
    s.report_device_type = 716;
    s.first_day = month.first;
    s.last_day = month.last;
    s.max_break_warning = 60;
    s.work_time_limit = std::chrono::hours(10);
    return s;
}

// Only the output path differs between callers, so the card and the workbook are made with the
// same company data, break settings and margins.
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
    // SQLite returns a null pointer for the text of a NULL column, from which no string may be
    // built. Any type but text gives an empty string, numbers included.
    if (sqlite3_column_type(st, i) != SQLITE_TEXT) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
}

// A bare card: the lines of each day (first start, last end, the sums of work, breaks
// and remote work) as texts, the way the twins lay them out.
struct BareDay {
    // first and last are seconds since 1970-01-01; work, breaks and remote are lengths in seconds.
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t work = 0;
    std::int64_t breaks = 0;
    std::int64_t remote = 0;
    bool remark = false;
};

std::map<std::int64_t, BareDay> bare_days(const std::vector<bench::BareLine>& lines) {
    // The map is ordered by day number, so the card's rows come out in date order whatever the
    // order of the lines.
    std::map<std::int64_t, BareDay> days;
    for (const bench::BareLine& line : lines) {
        // A line belongs to the day on which it starts, so a shift past midnight is counted whole
        // on its first day. A start at 1709251200 gives day 19783, which is 2024-03-01.
        auto [it, fresh] = days.try_emplace(line.start / 86400);
        BareDay& day = it->second;
        // A new entry holds zeros. Without this step the minimum below would keep first at 0 for
        // every day.
        if (fresh) {
            day.first = line.start;
            day.last = line.end;
        }
        day.first = std::min(day.first, line.start);
        day.last = std::max(day.last, line.end);
        // Kind W adds to work, B to breaks and the others to remote, except that E adds 0. An E
        // line therefore still widens the span from first to last and can set the remark, but
        // counts no time.
        const std::int64_t d = line.end - line.start;
        (line.kind == 'W'   ? day.work
         : line.kind == 'B' ? day.breaks
                            : day.remote) += line.kind == 'E' ? 0 : d;
        // One line with a remark marks the whole day.
        day.remark = day.remark || line.remark;
    }
    return days;
}

std::string hm(std::int64_t seconds) {
    char text[32];
    // Seconds are cut off, not rounded, and hours do not wrap at 24: 30,600 gives 08:30 and a sum
    // of 633,600 gives 176:00.
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60));
    return text;
}

std::string date_of_day(std::int64_t day) {
    using namespace std::chrono;
    // The reverse of the division in bare_days: day 19783 is printed as 01-03-2024.
    const year_month_day ymd{sys_days{days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return text;
}

// The texts of a card's rows: one per day, then the sums.
std::vector<std::array<std::string, 8>> bare_card_texts(const std::vector<bench::BareLine>& lines) {
    std::vector<std::array<std::string, 8>> out;
    std::int64_t work = 0, breaks = 0, remote = 0;
    for (const auto& [day, d] : bare_days(lines)) {
        // The remainder by 86400 is the time of day, so an end at 02:00 on the following day shows
        // as 02:00 in the row of the day the work began.
        out.push_back({date_of_day(day), hm(d.first % 86400), hm(d.last % 86400), hm(d.work),
                       hm(d.breaks), hm(d.remote), hm(d.work + d.breaks + d.remote),
                       d.remark ? "Błąd" : ""});
        // Sums are kept in seconds and cut to minutes once, so the last row can exceed the sum of
        // the printed values: two days of 90 seconds print 00:01 each, but 00:03 in total.
        work += d.work;
        breaks += d.breaks;
        remote += d.remote;
    }
    // The sum row is added even when there are no lines, so a card has at least one row.
    out.push_back(
        {"", "", "SUMA", hm(work), hm(breaks), hm(remote), hm(work + breaks + remote), ""});
    return out;
}

// Both twins use these headings; their order must match the columns of bare_card_texts.
const char* const kHeadings[8] = {"Data",    "Początek", "Koniec", "Praca",
                                  "Przerwa", "Zdalnie",  "Suma",   "Uwagi"};

// The bare workbook: a sheet of day lines per employee, the formats made once.
bool bare_workbook(const fs::path& file, const std::vector<std::string>& names,
                   const std::vector<std::vector<bench::BareLine>>& lines) {
    lxw_workbook* workbook = workbook_new(file.c_str());
    // Formats belong to the workbook and are shared by all sheets; workbook_close frees them with
    // it.
    lxw_format* center = workbook_add_format(workbook);
    format_set_align(center, LXW_ALIGN_CENTER);
    lxw_format* left = workbook_add_format(workbook);
    format_set_align(left, LXW_ALIGN_LEFT);
    // Sheets follow names, and lines is read at the same index, so lines needs at least as many
    // entries, in the same employee order.
    for (std::size_t w = 0; w < names.size(); ++w) {
        // Excel demands sheet names that are unique and at most 31 characters long. A running
        // number meets both, whatever the employee is called.
        const std::string sheet_name = "Pracownik " + std::to_string(w + 1);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheet_name.c_str());
        worksheet_merge_range(sheet, 0, 0, 0, 7, "Przedsiębiorstwo Żółw Sp. z o.o.", left);
        worksheet_merge_range(sheet, 1, 0, 1, 7, "RAPORT CZASU PRACY", center);
        worksheet_merge_range(sheet, 2, 0, 2, 7, ("Pracownik: " + names[w]).c_str(), left);
        for (lxw_col_t col = 0; col < 8; ++col)
            worksheet_write_string(sheet, 3, col, kHeadings[col], nullptr);
        // Rows 0 to 2 hold the merged titles and row 3 the headings.
        lxw_row_t row = 4;
        for (const auto& texts : bare_card_texts(lines[w])) {
            for (lxw_col_t col = 0; col < 8; ++col)
                worksheet_write_string(sheet, row, col, texts[col].c_str(), center);
            ++row;
        }
        worksheet_set_column(sheet, 0, 0, 16, nullptr);
        worksheet_set_column(sheet, 1, 6, 10, nullptr);
        worksheet_set_column(sheet, 7, 7, 25.29, nullptr);
    }
    // libxlsxwriter assembles and writes the file only on closing, so this is where a path that
    // cannot be written shows up, and why closing belongs to the twin's measured time.
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// The bare card: the same rows drawn as a table into a PDF.
bool bare_card_pdf(const fs::path& file, const std::string& name,
                   const std::vector<bench::BareLine>& lines) {
    QPdfWriter pdf(QString::fromStdString(file.string()));
    // Page size and resolution are set before the painter starts, because its viewport is taken
    // from them.
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(300);
    QPainter painter(&pdf);
    // The painter stays inactive when the writer cannot open its file.
    if (!painter.isActive())
        return false;
    const int width = painter.viewport().width();
    // Integer division: up to 7 units at the right edge stay unused.
    const int cell = width / 8;
    // 70 units at 300 dpi are about 5.9 mm. The table stays on one page, which is enough for a
    // month: 31 days and the sum row end at 310 + 32 * 70 = 2550, while A4 is about 3,500 units
    // high.
    const int line = 70;
    int y = 100;
    painter.drawText(QRect(0, y, width, line), Qt::AlignCenter, "RAPORT CZASU PRACY");
    y += line;
    painter.drawText(QRect(0, y, width, line), Qt::AlignLeft,
                     QString::fromStdString("Pracownik: " + name));
    y += line;
    for (int col = 0; col < 8; ++col)
        painter.drawText(QRect(col * cell, y, cell, line), Qt::AlignCenter, kHeadings[col]);
    for (const auto& texts : bare_card_texts(lines)) {
        y += line;
        for (int col = 0; col < 8; ++col) {
            const QRect box(col * cell, y, cell, line);
            painter.drawRect(box);
            painter.drawText(box, Qt::AlignCenter, QString::fromStdString(texts[col]));
        }
    }
    // Ending explicitly finishes the document while the writer is still alive and yields the
    // result to return.
    return painter.end();
}

std::string worker_name(sqlite3* db, std::int64_t id) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT first_name || ' ' || last_name FROM workers WHERE id = ?1", -1,
                       &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    std::string name;
    // An unknown id gives an empty name. So does a NULL first or last name, since joining with
    // NULL yields NULL in SQL.
    if (sqlite3_step(st) == SQLITE_ROW) {
        name = column_text(st, 0);
    }
    // The statement must be finalized before its connection can be closed.
    sqlite3_finalize(st);
    return name;
}

void BM_MonthCardPdf(benchmark::State& state) {
    const long events = state.range(0);
    const fs::path dir = bench::scratch_dir() / "card";
    // The program and the twin work on the same copy; the twin has its own read-only connection to
    // it.
    const fs::path file = bench::fresh_copy(bench::realistic_db(events), dir);
    Program program(file);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const Month month = month_of(events);
    const db::ReportSelection selection = selection_of(month);
    // The name is looked up once before the runs, so neither side pays for it in its time.
    const std::string name = worker_name(db, kCardEmployee);
    std::size_t rows = 0;
    // Each callback measures itself and returns milliseconds, which leaves its preparation and
    // clean-up out of the figure.
    interleave(
        state,
        [&] {
            db::GenerateReportFile message{selection, name, kCardEmployee,
                                           file_options(dir / "card.pdf")};
            auto start = Steady::now();
            program.serve(message);
            double ms = ms_since(start);
            // The PDF itself is the evidence that the message was served. That works only because
            // the file is removed after every run; one left from an earlier run would pass this
            // test.
            if (!fs::exists(dir / "card.pdf")) {
                state.SkipWithError("no PDF written");
            }
            fs::remove(dir / "card.pdf");
            return ms;
        },
        [&] {
            auto start = Steady::now();
            // Reading, pairing and drawing are all inside the twin's time, as the program does all
            // three too. This local events hides the event count of the outer scope.
            auto events = bench::bare_read_events(db, bench::kEmployees, day_text(month.first),
                                                  day_after_text(month.last), kCardEmployee);
            std::vector<bench::BareLine> lines;
            // The lists are indexed from 0 while ids start at 1, so employee 5 is found at index
            // 4.
            bench::bare_pair(events[kCardEmployee - 1], 0, lines);
            // The counter shows the lines paired by the twin in its latest run.
            rows = lines.size();
            if (!bare_card_pdf(dir / "bare.pdf", name, lines)) {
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
    // One month, or (range 1) the twelve months that end with it.
    Month month = month_of(events);
    // Going back 11 months and keeping the end gives twelve whole months: for March 2024 the
    // period starts on 2023-04-01. year_month arithmetic carries across the year.
    if (state.range(1) == 1) {
        using namespace std::chrono;
        const year_month first =
            year{month.first.year} / std::chrono::month{month.first.month} - months{11};
        month.first = {static_cast<int>(first.year()), static_cast<unsigned>(first.month()), 1};
    }
    const db::ReportSelection selection = selection_of(month);
    std::vector<std::string> names;
    std::vector<std::int64_t> ids;
    // names and ids grow together, so entry i of both is employee i + 1. The twin relies on the
    // same order when it pairs names[w] with lines[w].
    for (int e = 1; e <= bench::kEmployees; ++e) {
        ids.push_back(e);
        names.push_back(worker_name(db, e));
    }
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
            // Called without an employee, so one statement fetches the whole period for everybody.
            auto by_worker = bench::bare_read_events(db, bench::kEmployees, day_text(month.first),
                                                     day_after_text(month.last));
            // There is one list per employee, so somebody without events still gets a sheet with
            // its sum row.
            std::vector<std::vector<bench::BareLine>> lines(by_worker.size());
            for (std::size_t w = 0; w < by_worker.size(); ++w)
                bench::bare_pair(by_worker[w], static_cast<std::uint32_t>(w), lines[w]);
            if (!bare_workbook(dir / "bare.xlsx", names, lines)) {
                state.SkipWithError("the twin wrote no workbook");
            }
            double ms = ms_since(start);
            fs::remove(dir / "bare.xlsx");
            return ms;
        });
    sqlite3_close(db);
}

// Manual time makes the library report what a run hands in instead of the wall clock, which would
// include the twin. The iteration count is fixed by the caller.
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
    // The platform is read when QGuiApplication is constructed, so the default for machines
    // without a display has to be set first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt removes the arguments it knows from argv, so the check for unrecognized ones further down
    // does not trip over them.
    QGuiApplication app(argc, argv);
    register_sizes("BM_MonthCardPdf", BM_MonthCardPdf, 6);
    // The second number reaches the benchmark as range(1): 0 for one month, 1 for twelve. Only the
    // file with a million events is run with both.
    for (auto [size, year] : {std::pair{10000L, 0L}, std::pair{100000L, 0L},
                              std::pair{1000000L, 0L}, std::pair{1000000L, 1L}}) {
        benchmark::RegisterBenchmark("BM_CombinedWorkbook", BM_CombinedWorkbook)
            ->Args({size, year})
            ->Iterations(4)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program with 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the last run, since the database copies and outputs live in the scratch
    // directory.
    bench::remove_scratch();
    return 0;
}
