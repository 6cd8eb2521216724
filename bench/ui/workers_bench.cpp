// The workers table per keystroke of the filter and per click on a column header,
// at 1,000 and 10,000 employees, beside a bare QAbstractListModel reset of the
// same rows. One frame is 16 ms.
#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QGuiApplication>
#include <memory>
#include <string>
#include <vector>

#include "ui/shared_globals.h"
#include "ui/ui_routines.h"

namespace zud::ui {
namespace {

// QGuiApplication keeps references to argc and argv for its whole life, so both are static too.
// The instance is created on the first call and never deleted, and later calls return the same
// one.
QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "workers_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QGuiApplication(argc, argv);
    return *instance;
}

const char* const kFirst[] = {"Jan", "Anna",      "Łukasz",     "Żaneta", "Piotr",
                              "Ewa", "Krzysztof", "Małgorzata", "Tomasz", "Zofia"};
const char* const kLast[] = {"Kowalski",    "Nowak",     "Wiśniewska", "Wójcik",  "Kamiński",
                             "Lewandowska", "Zieliński", "Szymańska",  "Woźniak", "Dąbrowski"};
const char* const kPositions[] = {"Magazynier", "Kierownik zmiany", "Operator wózka", "Księgowa",
                                  "Spawacz"};
const char* const kDepartments[] = {"Logistyka", "Produkcja", "Biuro", "Utrzymanie ruchu"};

// Rows depend only on their index, so runs are comparable. For i = 23 the row is worker 24,
// "Żaneta Wiśniewska23", Księgowa in Utrzymanie ruchu, with the tags 00000000A1 and 00000000A2
// (161 and 162 in hex).
std::vector<WorkerTableRow> make_rows(int count) {
    std::vector<WorkerTableRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        WorkerTableRow row;
        row.worker_id = i + 1;
        row.first_name = QString::fromUtf8(kFirst[i % 10]);
        // The surname moves on every ten rows while the first name changes on each, so 100 rows
        // cover every pairing. The appended index keeps the surnames distinct.
        row.last_name = QString::fromUtf8(kLast[(i / 10) % 10]) + QString::number(i);
        row.display_name = row.first_name + " " + row.last_name;
        row.position = QString::fromUtf8(kPositions[i % 5]);
        row.department = QString::fromUtf8(kDepartments[i % 4]);
        const int tags = i % 3;
        QStringList tokens;
        for (int t = 0; t < tags; ++t)
            tokens << QString("%1").arg(i * 7 + t, 10, 16, QChar('0')).toUpper();
        row.tags_text = tokens.join('\n');
        // A row with no tags (i = 0, 3, 6...) has an empty tags_text but still counts as one line.
        row.tag_lines = std::max(1, tags);
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Fixture {
    explicit Fixture(int count) {
        // The application object has to exist before the globals and their models are built.
        app();
        globals = std::make_unique<SharedGlobals>();
        rows = make_rows(count);
        // The fixture keeps its own rows as well: the row counters and the bare baseline read
        // them.
        globals->workers().worker_rows()->reset_rows(rows);
        routines::filter_workers(globals->workers(), QString());
    }
    std::unique_ptr<SharedGlobals> globals;
    std::vector<WorkerTableRow> rows;
};

// One keystroke of the filter: the visible rows rebuilt for the text typed so far.
void BM_FilterPerKeystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    // The text grows to "kowal" and shrinks back to empty, so both narrowing and widening are
    // timed. The strings are built before the loop, which keeps their conversion out of the
    // measurement.
    const QString typed[] = {"k", "ko", "kow", "kowa", "kowal", "kowa", "kow", "ko", "k", ""};
    std::size_t step = 0;
    for (auto _ : state) {
        routines::filter_workers(f.globals->workers(), typed[step]);
        step = (step + 1) % std::size(typed);
    }
    // This counts all employees, not the rows left visible by the filter.
    state.counters["rows"] = static_cast<double>(f.rows.size());
}
BENCHMARK(BM_FilterPerKeystroke)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One click on a header: all rows sorted by the column, the visible rows rebuilt.
void BM_SortPerClick(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.globals->workers().set_filter_text("a");
    int column = 0;
    bool ascending = true;
    for (auto _ : state) {
        routines::sort_worker_rows(f.globals->workers(), column, ascending);
        // The clicks run column 0 ascending, 0 descending, 1 ascending and so on to 3 descending,
        // then start over: a cycle of eight.
        ascending = !ascending;
        if (ascending)
            column = (column + 1) % 4;
    }
    state.counters["rows"] = static_cast<double>(f.rows.size());
}
BENCHMARK(BM_SortPerClick)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The baseline: a model of the same rows, replaced by one reset.
class BareModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent) const override {
        // The list is flat, so a valid parent, meaning a row, has no children.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int) const override {
        return rows_.at(static_cast<std::size_t>(index.row())).display_name;
    }
    void reset(std::vector<WorkerTableRow> rows) {
        // Qt requires the rows to change between these two calls, so that attached views drop
        // their old indexes.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    std::vector<WorkerTableRow> rows_;
};

void BM_BareModelReset(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    BareModel model;
    for (auto _ : state) {
        // reset() consumes its argument, so each pass needs a new copy. The copy is made inside
        // the timed loop and is part of the baseline's cost.
        std::vector<WorkerTableRow> copy = f.rows;
        model.reset(std::move(copy));
    }
    state.counters["rows"] = static_cast<double>(f.rows.size());
}
BENCHMARK(BM_BareModelReset)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zud::ui

BENCHMARK_MAIN();
