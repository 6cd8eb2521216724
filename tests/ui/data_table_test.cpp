// The one data table of the workers, tags, events and reports pages, each page in
// the real window: the same row colours and corners on every page, headers that stay
// over their columns when the columns scroll sideways, the last column filling the
// rest of the width, and what assistive technology sees (the table named by its page,
// column headers that sort on a press, rows named by their texts).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::Hidden;
using test::scene_rect;
using test::settle_window;

// One page's table: its page, the object names of the table and its row list, what
// its rows show and the widths it gives its columns.
struct TablePage {
    const char* label;
    int page;
    const char* table;
    const char* list;
    const char* accessible_name;
    // The texts of the first row's cells, in column order.
    QStringList first_row;
    // The accessible name of the second row, which shows some of its cells empty.
    const char* second_row_name;
    // The width of the last column (which takes the rest of the table) when even the
    // least widths of the columns are wider than the table.
    double last_min_width;
};

const TablePage kPages[] = {
    {"workers",
     RootState::Workers,
     "workersKeys",
     "workersList",
     "Pracownicy",
     {"Jan Kowalski", "Magazynier", "Logistyka", "AA00000001"},
     "Pracownik 1",
     100},
    {"tags",
     RootState::Tags,
     "tagsTable",
     "tagsList",
     "Znaczniki RFID",
     {"AA00000001", "Kowalski Jan"},
     "AA00000002",
     300},
    {"events",
     RootState::Events,
     "eventTable",
     "eventRows",
     "Zdarzenia",
     {"Jan Kowalski", "AA00000001", "PN   03-03-2025   07:00", "Start", "USB", "uwaga"},
     "Pracownik 1",
     130},
    {"reports",
     RootState::Reports,
     "reportTable",
     "reportRows",
     "Raporty",
     {"Jan Kowalski", "07:00", "15:00", "8:00", "Praca", "uwaga"},
     "Pracownik 1",
     130},
};

class DataTableTest : public test::WindowTest {
protected:
    DataTableTest() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        ASSERT_TRUE(open());
        auto& g = app->globals();
        auto record = [this](const char* table) {
            return [this, table](int column, bool ascending) {
                sorts << QString("%1 %2 %3").arg(table).arg(column).arg(ascending);
            };
        };
        g.workers().on_sort_worker_rows(record("workers"));
        g.tags().on_sort_tag_rows(record("tags"));
        g.events().on_sort_event_rows(record("events"));
        g.reports().on_sort_report_rows(record("reports"));

        std::vector<WorkerTableRow> workers(3);
        std::vector<TagTableRow> tags(3);
        std::vector<EventTableRow> events(3);
        std::vector<ReportTableRow> reports(3);
        for (int i = 0; i < 3; ++i) {
            const QString name = i == 0 ? "Jan Kowalski" : QString("Pracownik %1").arg(i);
            workers[i].display_name = name;
            tags[i].token = QString("AA0000000%1").arg(i + 1);
            events[i].worker_name = name;
            reports[i].worker_name = name;
        }
        workers[0].position = "Magazynier";
        workers[0].department = "Logistyka";
        workers[0].tags_text = "AA00000001";
        workers[0].tag_lines = 1;
        tags[0].assigned_worker = "Kowalski Jan";
        events[0].tag_text = "AA00000001";
        events[0].display_time = "PN   03-03-2025   07:00";
        events[0].kind_label = "Start";
        events[0].origin_label = "USB";
        events[0].notes = "uwaga";
        reports[0].start_time = "07:00";
        reports[0].end_time = "15:00";
        reports[0].duration = "8:00";
        reports[0].kind = "Praca";
        reports[0].notes = "uwaga";
        g.workers().visible_worker_rows()->reset_rows(workers);
        g.tags().visible_tag_rows()->reset_rows(tags);
        g.events().event_rows()->reset_rows(events);
        g.reports().report_rows()->reset_rows(reports);
        select(-1);
        app->window().resize(1400, 900);
        app->window().show();
        settle_window();
    }

    // Makes `row` current on every page.
    void select(int row) {
        auto& g = app->globals();
        g.workers().set_current_row_index(row);
        g.tags().set_current_row_index(row);
        g.events().set_current_row_index(row);
        g.reports().set_selected_report_row(row);
        settle_window();
    }
    void show(const TablePage& p, int width = 1400) {
        app->window().resize(width, 900);
        app->root().navigate(p.page);
        settle_window();
    }
    QQuickItem* item(const char* name) { return shown_item(name); }
    static QQuickItem* row(QQuickItem* list, int index) {
        QQuickItem* found = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, found),
                                  Q_ARG(int, index));
        return found;
    }
    // The items under `root` made from the QML type `type`, left to right.
    static std::vector<QQuickItem*> of_type(QQuickItem* root, const char* type) {
        auto out = test::items_below(
            root,
            [type](QQuickItem* at) {
                return QString(at->metaObject()->className()).startsWith(type);
            },
            test::Inside::Skipped);
        test::sort_left_to_right(out);
        return out;
    }
    std::vector<QQuickItem*> headers(const TablePage& p) {
        return of_type(item(p.table), "TableHeaderCellWidget");
    }
    static QColor colour(QQuickItem* it) { return it->property("color").value<QColor>(); }

    QStringList sorts;
};

// Even rows carry the stripe, odd rows none, every row is rounded by 4 px; the
// pointer and the current row win, on every page alike.
TEST_F(DataTableTest, EveryTableColoursAndRoundsItsRowsByOneRule) {
    const auto& colours = app->globals().theme_colors();
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.label);
        show(p);
        select(-1);
        QTest::mouseMove(&app->window(), QPoint(5, 895));
        settle_window();
        QQuickItem* list = item(p.list);
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 3; ++i) {
            QQuickItem* r = row(list, i);
            ASSERT_NE(r, nullptr) << i;
            EXPECT_EQ(r->property("radius").toDouble(), 4.0) << i;
            if (i % 2 == 0) {
                EXPECT_EQ(colour(r), colours.row_stripe()) << i;
            } else {
                EXPECT_EQ(colour(r).alpha(), 0) << i;
            }
        }
        QTest::mouseMove(&app->window(), test::centre_of(row(list, 1)));
        settle_window();
        EXPECT_EQ(colour(row(list, 1)), colours.rule());
        select(1);
        EXPECT_EQ(colour(row(list, 1)), colours.accent());
        EXPECT_EQ(colour(row(list, 0)), colours.row_stripe());
    }
}

// Wide, the last column ends at the table's right edge; narrow, the columns give
// way down to their least widths and then scroll sideways, by the bar under the
// rows, with their headers above them.
TEST_F(DataTableTest, HeadersStayOverTheirColumnsAndTheLastColumnTakesTheRest) {
    for (int width : {1400, 900}) {
        for (const auto& p : kPages) {
            SCOPED_TRACE(testing::Message() << p.label << " at " << width);
            show(p, width);
            QQuickItem* table = item(p.table);
            QQuickItem* list = item(p.list);
            ASSERT_NE(table, nullptr);
            ASSERT_NE(list, nullptr);
            const auto titles = headers(p);
            ASSERT_EQ(titles.size(), static_cast<std::size_t>(p.first_row.size()));
            const double overflow = list->property("contentWidth").toDouble() - list->width();
            const double last_width = titles.back()->width();
            if (overflow > 0.5) {
                EXPECT_DOUBLE_EQ(last_width, p.last_min_width);
            } else {
                EXPECT_NEAR(scene_rect(titles.back()).right(), scene_rect(table).right(), 0.5);
            }
            // The sideways bar shows only with columns to scroll, under the rows; its
            // handle dragged to the far right scrolls them to their end.
            QQuickItem* bar = test::find_item(table, "tableSideBar");
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->isVisible(), overflow > 0.5);
            if (overflow > 0.5) {
                EXPECT_NEAR(scene_rect(bar).top(), scene_rect(list).bottom(), 0.5);
                EXPECT_NEAR(scene_rect(bar).bottom(), scene_rect(table).bottom(), 0.5);
                auto* handle = bar->property("contentItem").value<QQuickItem*>();
                ASSERT_NE(handle, nullptr);
                const QPoint from = test::centre_of(handle);
                const int to = static_cast<int>(scene_rect(bar).right()) - 2;
                QTest::mousePress(&app->window(), Qt::LeftButton, Qt::NoModifier, from);
                for (int x = from.x(); x < to; x += 20)
                    QTest::mouseMove(&app->window(), QPoint(x, from.y()));
                QTest::mouseMove(&app->window(), QPoint(to, from.y()));
                QTest::mouseRelease(&app->window(), Qt::LeftButton, Qt::NoModifier,
                                    QPoint(to, from.y()));
                settle_window();
                EXPECT_NEAR(list->property("contentX").toDouble(), overflow, 1.0);
            } else {
                EXPECT_NEAR(scene_rect(list).bottom(), scene_rect(table).bottom(), 0.5);
            }
            // Scrolled to the far right, each header is still over its cells.
            const auto cells = of_type(row(list, 0), "TableCellWidget");
            ASSERT_EQ(cells.size(), titles.size());
            for (std::size_t k = 0; k < cells.size(); ++k) {
                EXPECT_NEAR(scene_rect(cells[k]).left(), scene_rect(titles[k]).left(), 0.5) << k;
                EXPECT_DOUBLE_EQ(cells[k]->width(), titles[k]->width()) << k;
            }
            if (overflow > 0.5) {
                EXPECT_NEAR(scene_rect(titles.back()).right(), scene_rect(list).right(), 1.0);
            }
            list->setProperty("contentX", 0.0);
        }
    }
}

// The table is a table named by its page; each header a column header named by its
// title whose press asks for a sort (ascending, then the other way); each row a
// selectable row named by its texts, selected while current.
TEST_F(DataTableTest, AssistiveTechnologySeesTheTableItsHeadersAndRows) {
    select(0);
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.label);
        show(p);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(item(p.table));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->role(), QAccessible::Table);
        EXPECT_EQ(table->text(QAccessible::Name), p.accessible_name);

        const auto titles = headers(p);
        ASSERT_FALSE(titles.empty());
        QAccessibleInterface* header = QAccessible::queryAccessibleInterface(titles.back());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(header->text(QAccessible::Name), titles.back()->property("text").toString());
        EXPECT_FALSE(header->text(QAccessible::Name).isEmpty());
        ASSERT_NE(header->actionInterface(), nullptr);
        sorts.clear();
        for (int press = 0; press < 2; ++press) {
            header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            settle_window();
        }
        const QString last = QString::number(titles.size() - 1);
        EXPECT_EQ(sorts, QStringList({QString("%1 %2 1").arg(p.label, last),
                                      QString("%1 %2 0").arg(p.label, last)}));

        QQuickItem* list = item(p.list);
        ASSERT_NE(list, nullptr);
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(row(list, 0));
        QAccessibleInterface* second = QAccessible::queryAccessibleInterface(row(list, 1));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->role(), QAccessible::Row);
        EXPECT_EQ(first->text(QAccessible::Name), p.first_row.join(", "));
        // An empty cell adds nothing to the name (a pause only, or a "comma" said).
        EXPECT_EQ(second->text(QAccessible::Name), p.second_row_name);
        EXPECT_TRUE(first->state().selectable);
        EXPECT_TRUE(first->state().selected);
        EXPECT_FALSE(second->state().selected);
    }
}

}  // namespace
}  // namespace zud::ui
