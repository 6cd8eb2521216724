// A hand-added event seen from the window: the press on "Dodaj" in the add dialog
// until the window has drawn the new row, with the whole period of every employee
// listed from the realistic file of 1,000,000 events (bench/data), the database on its
// own thread as the program runs it, and assistive technology active (QAccessible
// active: Qt Quick then keeps the accessibility tree and announces each change). The
// figure is the UI thread's CPU time from the press until the swap of the first frame
// synchronised after the row came into the event table (frameSwapped); the database
// thread's work is not in it. Beside it the bare twin: a Qt Quick ListView of the same
// number of rows and columns (plain Text cells named for assistive technology) over a
// bare QAbstractListModel, one row inserted among them in view, until that is drawn.
// Counters: wall_ms (the press until the drawn row, the database thread's part
// included), settled_ms (the UI thread's CPU time from the press until 300 ms after the
// drawn row: what the dialog's end, the posts and the notices leave for later), rows.
// BM_CancelAddEvent: the same dialog ended by "Anuluj" until the frame drawn without it.
//
// Run offscreen (QT_QPA_PLATFORM=offscreen) or on a display; with a D-Bus session and
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on xcb the AT-SPI bridge takes the notices.
#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QAccessible>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/bench_fixture.h"
#include "events_window.h"

namespace {

using namespace zud::bench::events_page;
using zud::bench::Steady;

// Watches a window for the first frame drawn after a change: arm() when the change
// is made (on the UI thread); the next synchronisation takes it into the scene and
// that frame's swap records the UI thread's CPU time and the wall time.
class FrameWatch {
public:
    explicit FrameWatch(QQuickWindow& window) {
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window,
            [this] {
                if (armed_.load())
                    synced_.store(true);
            },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                if (synced_.load() && !drawn_.load()) {
                    cpu_at_ = ui_cpu_ms();
                    wall_at_ = Steady::now();
                    drawn_.store(true);
                }
            },
            Qt::DirectConnection);
    }
    void reset() {
        armed_ = false;
        synced_ = false;
        drawn_ = false;
    }
    void arm() { armed_.store(true); }
    bool drawn() const { return drawn_.load(); }
    double cpu_at() const { return cpu_at_; }
    Steady::time_point wall_at() const { return wall_at_; }

private:
    std::atomic<bool> armed_{false};
    std::atomic<bool> synced_{false};
    std::atomic<bool> drawn_{false};
    double cpu_at_ = 0;
    Steady::time_point wall_at_;
};

// What one measured press gave.
struct Press {
    double cpu_ms = 0;      // the UI thread, the press until the drawn change
    double wall_ms = 0;     // the same in wall time
    double settled_ms = 0;  // the UI thread, the press until 300 ms after the drawn change
};

// Presses, waits for the drawn change (armed by the caller's change signal) and 300 ms.
// Not inlined, so that a profile tells the measured part from the preparation.
template <typename PressFn>
[[gnu::noinline]] Press measure(FrameWatch& watch, PressFn press) {
    watch.reset();
    const double cpu0 = ui_cpu_ms();
    const auto wall0 = Steady::now();
    press();
    run_until([&] { return watch.drawn(); });
    Press out;
    out.cpu_ms = watch.cpu_at() - cpu0;
    out.wall_ms = std::chrono::duration<double, std::milli>(watch.wall_at() - wall0).count();
    run_for(300);
    out.settled_ms = ui_cpu_ms() - cpu0;
    return out;
}

QObject* shown_dialog(QQuickWindow& window, const char* name) {
    for (QObject* o : window.findChildren<QObject*>(QString::fromLatin1(name)))
        if (o->inherits("QQuickPopup") && o->property("visible").toBool())
            return o;
    return nullptr;
}

QPoint centre_of(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).center().toPoint();
}

void click(QQuickWindow& window, QQuickItem* item) {
    if (item == nullptr) {
        fail("a control is missing");
    }
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre_of(item));
}

// The program's window on the database thread over a copy of the 1M file, on the
// events page with the whole period of every employee listed and a row in the middle
// current (the add dialog starts from it, so the new row lands in view).
struct ProgramWindow : EventsWindow {
    ProgramWindow() : EventsWindow("add") {
        auto& events = window->globals().events();
        next_current = events.event_rows()->count() / 2;
        choose_current_row();
        run_for(300);
        watch = std::make_unique<FrameWatch>(quick());
        QObject::connect(events.event_rows(), &QAbstractItemModel::rowsInserted, &quick(),
                         [this](const QModelIndex&, int first, int) {
                             inserted_at = first;
                             watch->arm();
                         });
    }
    // The next row of a tag read by a terminal, with its employee and a kind of the
    // typed terminals other than "Wyjście służbowe", becomes current: the dialog starts
    // from it and the event added as "Wyjście służbowe" at its moment lands beside it.
    void choose_current_row() {
        auto& events = window->globals().events();
        auto* rows = events.event_rows();
        int at = next_current;
        for (const auto* row = rows->row(at);
             row != nullptr &&
             (row->tag_text == "--" || row->worker_id < 0 || row->source_code != "USB" ||
              (row->kind_code != "Start" && row->kind_code != "Stop"));
             row = rows->row(++at)) {
        }
        events.set_current_row_index(at);
        next_current = at + 1000;
    }

    // Opens the add dialog and lets the window settle; the dialog.
    [[gnu::noinline]] QObject* open_dialog() {
        click(quick(), find_item(quick().contentItem(), "addEventButton"));
        QObject* dialog = nullptr;
        run_until([&] { return (dialog = shown_dialog(quick(), "AddEventDialog")) != nullptr; });
        run_for(200);
        return dialog;
    }
    QQuickItem* in_dialog(QObject* dialog, const char* name) {
        return find_item(qvariant_cast<QQuickItem*>(dialog->property("contentItem")),
                         QString::fromLatin1(name));
    }

    Press add() {
        choose_current_row();
        QObject* dialog = open_dialog();
        QQuickItem* confirm = in_dialog(dialog, "dialogConfirmButton");
        in_dialog(dialog, "addKindChooser")->setProperty("currentIndex", 3);
        run_for(50);
        const int before = rows();
        Press p = measure(*watch, [&] { click(quick(), confirm); });
        if (rows() != before + 1)
            fail("the event did not become a row");
        // The row drawn is the new one: it is in view.
        if (find_item(quick().contentItem(), QStringLiteral("eventRow%1").arg(inserted_at)) ==
            nullptr)
            fail("the new row is not in view");
        return p;
    }
    Press cancel() {
        QObject* dialog = open_dialog();
        QPointer<QObject> held = dialog;
        QQuickItem* cancel_button = in_dialog(dialog, "dialogCancelFooter");
        return measure(*watch, [&] {
            click(quick(), cancel_button);
            run_until([&] { return held.isNull() || !held->property("visible").toBool(); });
            watch->arm();
        });
    }

    std::unique_ptr<FrameWatch> watch;
    int next_current = 0;
    int inserted_at = -1;
};

// The twin's rows: the texts of six columns.
class BareRows : public QAbstractListModel {
public:
    static constexpr int kColumns = 6;
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const int column = role - Qt::UserRole - 1;
        if (!index.isValid() || column < 0 || column >= kColumns)
            return {};
        return rows_.at(static_cast<std::size_t>(index.row()))[static_cast<std::size_t>(column)];
    }
    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        for (int c = 0; c < kColumns; ++c)
            names.insert(Qt::UserRole + 1 + c, "c" + QByteArray::number(c));
        return names;
    }
    void fill(int count) {
        beginResetModel();
        rows_.reserve(static_cast<std::size_t>(count) + 64);
        for (int i = 0; i < count; ++i)
            rows_.push_back(row_of(i));
        endResetModel();
    }
    void insert(int at, int n) {
        beginInsertRows(QModelIndex(), at, at);
        rows_.insert(rows_.begin() + at, row_of(n));
        endInsertRows();
    }

private:
    static std::array<QString, kColumns> row_of(int i) {
        return {QStringLiteral("Nazwisko%1 Imię%1").arg(i % 200),
                QStringLiteral("AAAA%1").arg(i % 250),
                QStringLiteral("PN   %1-03-2025   08:05").arg(i % 28 + 1, 2, 10, QChar('0')),
                QStringLiteral("Start"),
                QStringLiteral("K716x, USB"),
                QString()};
    }
    std::vector<std::array<QString, kColumns>> rows_;
};

constexpr const char* kBareQml = R"(
import QtQuick
Window {
    width: 1366; height: 768; visible: true
    ListView {
        id: list
        objectName: "bareList"
        anchors.fill: parent
        clip: true
        reuseItems: true
        model: bareRows
        Accessible.role: Accessible.Table
        Accessible.name: "Zdarzenia"
        delegate: Rectangle {
            id: row
            required property int index
            required property string c0
            required property string c1
            required property string c2
            required property string c3
            required property string c4
            required property string c5
            width: ListView.view.width
            height: 34
            color: index % 2 === 0 ? "#f0f0f0" : "transparent"
            Accessible.role: Accessible.Row
            Accessible.name: [c0, c1, c2, c3, c4, c5].join(", ")
            Row {
                Repeater {
                    model: [row.c0, row.c1, row.c2, row.c3, row.c4, row.c5]
                    Text {
                        required property string modelData
                        width: 200; height: 34
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData
                    }
                }
            }
        }
    }
}
)";

// The twin: the bare table of `count` rows, scrolled to the middle.
struct BareWindow {
    explicit BareWindow(int count) {
        rows.fill(count);
        engine.rootContext()->setContextProperty("bareRows", &rows);
        QQmlComponent component(&engine);
        component.setData(kBareQml, QUrl());
        object.reset(component.create());
        window = qobject_cast<QQuickWindow*>(object.get());
        if (window == nullptr)
            fail(component.errorString().toStdString());
        list = window->findChild<QQuickItem*>("bareList");
        middle = count / 2;
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, middle),
                                  Q_ARG(int, 1 /* ListView.Center */));
        run_for(300);
        watch = std::make_unique<FrameWatch>(*window);
        QObject::connect(&rows, &QAbstractItemModel::rowsInserted, window,
                         [this] { watch->arm(); });
    }
    Press insert() {
        return measure(*watch, [&] { rows.insert(middle, ++added); });
    }
    BareRows rows;
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;
    int middle = 0;
    int added = 0;
    std::unique_ptr<FrameWatch> watch;
};

ProgramWindow& program() {
    static auto* made = [] {
        app("add_event_bench");
        take_ui_clock();
        QAccessible::setActive(true);
        return &kept_until_end(new ProgramWindow());
    }();
    return *made;
}

BareWindow& bare() {
    static auto* made = &kept_until_end(new BareWindow(program().rows()));
    return *made;
}

void run_case(benchmark::State& state, const std::function<Press()>& program_press) {
    Press program_sum;
    Press bare_sum;
    long n = 0;
    zud::bench::interleave(
        state,
        [&] {
            Press p = program_press();
            program_sum.wall_ms += p.wall_ms;
            program_sum.settled_ms += p.settled_ms;
            ++n;
            return p.cpu_ms;
        },
        [&] {
            Press p = bare().insert();
            bare_sum.wall_ms += p.wall_ms;
            bare_sum.settled_ms += p.settled_ms;
            return p.cpu_ms;
        });
    if (n > 0) {
        state.counters["wall_ms"] = program_sum.wall_ms / static_cast<double>(n);
        state.counters["settled_ms"] = program_sum.settled_ms / static_cast<double>(n);
        state.counters["bare_wall_ms"] = bare_sum.wall_ms / static_cast<double>(n);
        state.counters["bare_settled_ms"] = bare_sum.settled_ms / static_cast<double>(n);
    }
    state.counters["rows"] = program().rows();
}

void BM_AddEventDrawn(benchmark::State& state) {
    run_case(state, [] { return program().add(); });
}
BENCHMARK(BM_AddEventDrawn)->Iterations(12)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CancelAddEvent(benchmark::State& state) {
    run_case(state, [] { return program().cancel(); });
}
BENCHMARK(BM_CancelAddEvent)->Iterations(12)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

// The window closed and the copy of the 1M file removed at the end of the run.
int main(int argc, char** argv) {
    return zud::bench::events_page::run_and_finish(argc, argv);
}
