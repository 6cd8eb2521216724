// The tags table at 10,000 tags: one keystroke of the filter (the visible rows
// rebuilt from all tags), a sort by either column (the filter applied again), and
// the refill of the tag rows from the database lists (whether each tag has events,
// from 100,000 events), each beside a bare QAbstractListModel reset of the same
// shown rows.
#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QGuiApplication>
#include <memory>
#include <string>
#include <vector>

#include "db/event_list.h"
#include "db/records.h"
#include "ui/shared_globals.h"
#include "ui/table_rows.h"
#include "ui/ui_routines.h"

namespace zud::ui {
namespace {

QGuiApplication& tags_app() {
    static int argc = 1;
    static char name[] = "ui_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = QGuiApplication::instance() != nullptr
                                ? static_cast<QGuiApplication*>(QGuiApplication::instance())
                                : new QGuiApplication(argc, argv);
    return *instance;
}

std::vector<TagTableRow> make_tag_rows(int count) {
    const char* first[] = {"Jan", "Anna", "Piotr", "Zofia", "Łukasz", "Żaneta", "Michał", "Ewa"};
    const char* last[] = {"Kowalski", "Nowak", "Wiśniewski", "Wójcik", "Kamińska", "Lewandowska"};
    std::vector<TagTableRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TagTableRow row;
        row.token =
            QString::number(0x04A1000000LL + i * 7919LL, 16).toUpper().rightJustified(10, '0');
        if (i % 5 != 0) {
            row.assigned_worker = QString::fromUtf8(first[i % 8]) + " " +
                                  QString::fromUtf8(last[(i / 8) % 6]) + QString::number(i % 300);
            row.worker_id = i % 300 + 1;
        }
        row.has_events = i % 3 != 0;
        row.tag_id = i + 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

struct TagsFixture {
    explicit TagsFixture(int count) {
        tags_app();
        globals = std::make_unique<SharedGlobals>();
        globals->tags().tag_rows()->reset_rows(make_tag_rows(count));
        routines::filter_tags(globals->tags(), QString());
    }
    TagsState& tags() { return globals->tags(); }
    std::unique_ptr<SharedGlobals> globals;
};

// One keystroke: the user types "kowal" and erases it again, a letter at a time.
void BM_TagFilterKeystroke(benchmark::State& state) {
    TagsFixture f(static_cast<int>(state.range(0)));
    const QString word = QStringLiteral("kowal");
    std::vector<QString> steps;
    for (int n = 1; n <= word.size(); ++n)
        steps.push_back(word.left(n));
    for (int n = word.size() - 1; n >= 0; --n)
        steps.push_back(word.left(n));
    std::size_t at = 0;
    for (auto _ : state) {
        const QString& text = steps[at];
        at = (at + 1) % steps.size();
        f.tags().set_filter_text(text);
        routines::filter_tags(f.tags(), text);
    }
    state.counters["tags"] = static_cast<double>(f.tags().tag_rows()->size());
}
BENCHMARK(BM_TagFilterKeystroke)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A header click: sorted by the column, the other way than before; the filter
// "a" stays applied.
void BM_TagSort(benchmark::State& state) {
    TagsFixture f(static_cast<int>(state.range(0)));
    const int column = static_cast<int>(state.range(1));
    f.tags().set_filter_text(QStringLiteral("a"));
    bool ascending = true;
    for (auto _ : state) {
        routines::sort_tag_rows(f.tags(), column, ascending);
        ascending = !ascending;
    }
    state.counters["shown"] = static_cast<double>(f.tags().visible_tag_rows()->size());
}
BENCHMARK(BM_TagSort)->Args({10'000, 0})->Args({10'000, 1})->Unit(benchmark::kMillisecond);

// The tag rows from the database lists: each tag's events found once, in linear time.
void BM_TagRowsFromLists(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<db::Tag> tags;
    for (int i = 0; i < count; ++i) {
        db::Tag tag;
        tag.id = i + 1;
        tag.token = "04A1" + std::to_string(100000 + i);
        if (i % 5 != 0) {
            tag.worker_id = i % 300 + 1;
            tag.joined_worker_name = "Jan Kowalski" + std::to_string(i % 300);
        }
        tags.push_back(std::move(tag));
    }
    std::vector<db::Event> list;
    for (int i = 0; i < 100'000; ++i) {
        db::Event e;
        e.id = i + 1;
        e.joined_tag_token = tags[static_cast<std::size_t>((i * 7) % (count * 2 / 3))].token;
        list.push_back(std::move(e));
    }
    const db::EventList events(std::move(list));
    for (auto _ : state)
        benchmark::DoNotOptimize(rows::build_tag_rows(tags, 0, events));
    state.counters["events"] = 100'000;
}
BENCHMARK(BM_TagRowsFromLists)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The baseline: a bare model of the same shown rows, replaced by one reset.
class BareTagModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int) const override {
        return rows_.at(static_cast<std::size_t>(index.row())).token;
    }
    void reset(std::vector<TagTableRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    std::vector<TagTableRow> rows_;
};

void BM_BareTagModelReset(benchmark::State& state) {
    TagsFixture f(static_cast<int>(state.range(0)));
    const std::vector<TagTableRow> shown = f.tags().tag_rows()->rows();
    BareTagModel model;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TagTableRow> copy = shown;
        state.ResumeTiming();
        model.reset(std::move(copy));
    }
    state.counters["tags"] = static_cast<double>(shown.size());
}
BENCHMARK(BM_BareTagModelReset)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zud::ui
