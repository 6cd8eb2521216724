// Moving through the events table of the realistic file of 1,000,000 events (bench/data)
// with every row listed, assistive technology active (QAccessible active: the row the
// keyboard reaches is announced as the accessible focus), beside the same moves with no
// row announced. Each iteration makes 60 moves as the table's keys make them (the
// table's setCurrentRow: Down, Up, PageDown, PageUp, End and Home), each until the
// window has handled what it posted (the announcement runs from a zero-time timer), and
// counts the UI thread's CPU time. The program holds the keyboard on the table, so each
// row reached is announced; its twin makes the very same moves with the keyboard
// elsewhere in the window (the table then announces nothing). Counters: ratio (program /
// twin), program_ms and bare_ms (per iteration), rows. BM_EventTableMovesAsked makes the
// same moves with what a screen reader asks of each row it is told of on top (its place
// in the table, the table's child there, their count: a screen reader's check that the
// row is where it says), beside the same twin.
//
// Run offscreen (QT_QPA_PLATFORM=offscreen) or on a display; with a D-Bus session and
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on xcb the AT-SPI bridge takes the announcements.
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QQuickItem>
#include <QVariant>
#include <vector>

#include "common/bench_fixture.h"
#include "events_window.h"

namespace {

using namespace zud::bench::events_page;

// The events page of the 1M file with a row in the middle current, the table and a
// button beside it found.
struct ProgramWindow : EventsWindow {
    ProgramWindow() : EventsWindow("moves") {
        auto& events = window->globals().events();
        table = find_item(quick().contentItem(), QStringLiteral("eventTable"));
        elsewhere = find_item(quick().contentItem(), QStringLiteral("addEventButton"));
        if (table == nullptr || elsewhere == nullptr)
            fail("the table or the button is missing");
        events.set_current_row_index(events.event_rows()->count() / 2);
        run_for(300);
    }
    int current() { return window->globals().events().current_row_index(); }

    // The 60 moves, with the keyboard on the table (`announced`) or elsewhere; the UI
    // thread's CPU milliseconds.
    [[gnu::noinline]] double moves(bool announced, bool asked = false) {
        asking = asked;
        (announced ? table : elsewhere)->forceActiveFocus(Qt::TabFocusReason);
        run_for(50);
        const int page = 17;
        std::vector<int> steps;
        for (int i = 0; i < 20; ++i)
            steps.push_back(+1);
        for (int i = 0; i < 20; ++i)
            steps.push_back(-1);
        for (int i = 0; i < 8; ++i)
            steps.push_back(+page);
        for (int i = 0; i < 8; ++i)
            steps.push_back(-page);
        const double cpu0 = ui_cpu_ms();
        for (int step : steps)
            move_to(current() + step);
        move_to(rows() - 1);  // End
        move_to(0);           // Home
        move_to(rows() / 2);
        move_to(rows() / 2 + 1);
        const double spent = ui_cpu_ms() - cpu0;
        if (table->hasActiveFocus() != announced)
            fail("the keyboard moved");
        return spent;
    }
    void move_to(int row) {
        QMetaObject::invokeMethod(table, "setCurrentRow", Q_ARG(QVariant, row));
        // What the move posted (the announcement, the view's layout) runs.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (asking)
            ask_of_row();
    }
    // A screen reader told of the row: its place in the table, the table's child there
    // and the number of the table's children.
    void ask_of_row() {
        auto* view = qvariant_cast<QQuickItem*>(table->property("rows"));
        QQuickItem* shown = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shown),
                                  Q_ARG(int, current()));
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(shown);
        QAccessibleInterface* parent = row != nullptr ? row->parent() : nullptr;
        if (parent == nullptr)
            fail("the row reached has no place");
        const int index = parent->indexOfChild(row);
        if (index < 0 || parent->child(index) != row || parent->childCount() <= index)
            fail("the table does not list the row reached");
    }

    QQuickItem* table = nullptr;
    QQuickItem* elsewhere = nullptr;
    bool asking = false;
};

ProgramWindow& program() {
    static auto* made = [] {
        app("table_moves_bench");
        take_ui_clock();
        QAccessible::setActive(true);
        return &kept_until_end(new ProgramWindow());
    }();
    return *made;
}

void BM_EventTableMovesAnnounced(benchmark::State& state) {
    ProgramWindow& p = program();
    zud::bench::interleave(
        state, [&] { return p.moves(true); }, [&] { return p.moves(false); });
    state.counters["rows"] = p.rows();
}
BENCHMARK(BM_EventTableMovesAnnounced)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_EventTableMovesAsked(benchmark::State& state) {
    ProgramWindow& p = program();
    zud::bench::interleave(
        state, [&] { return p.moves(true, true); }, [&] { return p.moves(false); });
    state.counters["rows"] = p.rows();
}
BENCHMARK(BM_EventTableMovesAsked)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

// The window closed and the copy of the 1M file removed at the end of the run.
int main(int argc, char** argv) {
    return zud::bench::events_page::run_and_finish(argc, argv);
}
