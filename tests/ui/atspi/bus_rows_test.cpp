// The row the keyboard is on in the events table as assistive technology hears of it,
// through QAccessible with the bridge active and the program's event filter in place,
// in the real window: after each change of the table (a refill, a sort, a row inserted
// or removed above it, a scroll by keys or by the view alone) the row said is the one
// the model now holds there, on the item the view shows it with, and the table lists it
// where it says it is. The table keeps its list of children from one ask to the next:
// what it answers after each change, before the view has laid out again and after, is
// what a new listing answers.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "main/window_clicks.h"
#include "support/window_fixture.h"
#include "ui/accessibility.h"
#include "ui/accessible_events.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::settle;

// A row of the events table named by its number: "Pracownik <n>".
globals::EventTableRow event_named(int n) {
    globals::EventTableRow row;
    row.worker_name = QString("Pracownik %1").arg(n);
    row.tag_text = QString("AA%1").arg(n, 8, 10, QChar('0'));
    row.kind_label = n % 2 == 0 ? "Start" : "Stop";
    return row;
}
std::vector<globals::EventTableRow> events_from(int first, int count) {
    std::vector<globals::EventTableRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(event_named(first + i));
    return rows;
}

class AccessibleRows : public test::WindowTest {
protected:
    AccessibleRows() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        ASSERT_TRUE(open());
        model().reset_rows(events_from(100, 120));
        globals().events().set_current_row_index(10);
        window().resize(1400, 900);
        window().show();
        app->root().navigate(RootState::Events);
        settle();
        table = shown_item("eventTable");
        ASSERT_NE(table, nullptr);
        view = qvariant_cast<QQuickItem*>(table->property("rows"));
        ASSERT_NE(view, nullptr);
        QAccessible::setActive(true);
        accessibility::observe_sent([this](QAccessibleEvent* event) {
            if (event->type() == QAccessible::Focus)
                focused.push_back(event->object());
        });
        table->forceActiveFocus(Qt::TabFocusReason);
        settle();
    }
    void TearDown() override {
        accessibility::observe_sent({});
        QAccessible::setActive(false);
        test::WindowTest::TearDown();
    }

    globals::EventTableRowListModel& model() { return *globals().events().event_rows(); }
    int current() const { return table->property("currentRow").toInt(); }
    QAccessibleInterface* table_face() { return QAccessible::queryAccessibleInterface(table); }
    QQuickItem* shown_row(int row) {
        QQuickItem* found = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, found),
                                  Q_ARG(int, row));
        return found;
    }
    // What the model holds in `row`, as the table names its rows.
    QString standing(int row) {
        QString name;
        QMetaObject::invokeMethod(table, "rowSays", Q_RETURN_ARG(QString, name),
                                  Q_ARG(QVariant, model().get(row)));
        return name;
    }

    // The table's children as it answers them now (its kept list, where it keeps one):
    // by each index, and each child's index back.
    std::vector<QAccessibleInterface*> listed() {
        QAccessibleInterface* face = table_face();
        std::vector<QAccessibleInterface*> out;
        for (int i = 0; face != nullptr && i < face->childCount(); ++i) {
            out.push_back(face->child(i));
            EXPECT_EQ(face->indexOfChild(out.back()), i);
        }
        return out;
    }
    // The table's children as a listing made now finds them.
    std::vector<QAccessibleInterface*> listed_anew() {
        std::vector<QAccessibleInterface*> out;
        for (QQuickItem* child : accessibility::children_listed_now(table))
            out.push_back(QAccessible::queryAccessibleInterface(child));
        return out;
    }
    // The names of the table's rows among `children`, top first.
    static std::vector<std::string> row_names(const std::vector<QAccessibleInterface*>& children) {
        std::vector<std::string> out;
        for (QAccessibleInterface* child : children) {
            if (child != nullptr && child->role() == QAccessible::Row)
                out.push_back(child->text(QAccessible::Name).toStdString());
        }
        return out;
    }

    // The row the keyboard is on was said last, on the item the view shows it with,
    // named by what the model holds there, and the table lists it where it says it is.
    void said_where_listed() {
        const int row = current();
        ASSERT_GE(row, 0);
        QQuickItem* shown = shown_row(row);
        ASSERT_NE(shown, nullptr);
        ASSERT_FALSE(focused.empty());
        EXPECT_EQ(focused.back(), shown);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(shown);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), standing(row));
        EXPECT_TRUE(face->state().focused);
        ASSERT_EQ(face->parent(), table_face());
        const int index = table_face()->indexOfChild(face);
        ASSERT_GE(index, 0);
        EXPECT_EQ(table_face()->child(index), face);
        const auto anew = listed_anew();
        ASSERT_LT(index, static_cast<int>(anew.size()));
        EXPECT_EQ(anew[static_cast<std::size_t>(index)], face);
    }

    QQuickItem* table = nullptr;
    QQuickItem* view = nullptr;
    std::vector<QObject*> focused;
};

// Each change, made with the table's children just asked for (as a screen reader asks
// once told of a row): what the table lists is what a new listing finds, at once and
// once the view has laid out again; the row reached, where the change moved the
// keyboard to another row or put another row or item under it, is said where it is
// listed, and nothing is said where neither happened.
TEST_F(AccessibleRows, AfterEachChangeTheRowSaidIsListedWhereItIsAndTheListIsNew) {
    struct Change {
        const char* what;
        std::function<void()> make;
        bool rows_change;  // other rows on screen, or the same ones in other places
        bool said;         // the row the keyboard is on said (again)
    };
    auto key = [&](Qt::Key k) { return [this, k] { test::key_click(window(), k); }; };
    const Change changes[] = {
        {"the table refilled with other events", [&] { model().reset_rows(events_from(500, 90)); },
         true, true},
        {"a sort turning the rows over",
         [&] {
             std::vector<std::uint32_t> order;
             for (int i = static_cast<int>(model().size()) - 1; i >= 0; --i)
                 order.push_back(static_cast<std::uint32_t>(i));
             model().reorder_rows(order);
         },
         true, true},
        // The next key after a row removed or inserted above the keyboard's, the list
        // asked for in between, as the model has changed and the view not laid out yet.
        {"the row above the current one removed, then Down",
         [&] {
             model().remove_row(current() - 1);
             EXPECT_EQ(listed(), listed_anew()) << "removed";
             test::key_click(window(), Qt::Key_Down);
         },
         true, true},
        {"a row inserted above the current one, then Down",
         [&] {
             model().insert_row(current() - 2, event_named(900));
             EXPECT_EQ(listed(), listed_anew()) << "inserted";
             test::key_click(window(), Qt::Key_Down);
         },
         true, true},
        {"PageDown, the view scrolled", key(Qt::Key_PageDown), true, true},
        {"Up, within the view", key(Qt::Key_Up), false, true},
        {"Home", key(Qt::Key_Home), true, true},
        {"End", key(Qt::Key_End), true, true},
        {"Up from the last row", key(Qt::Key_Up), false, true},
        {"the last row removed, the current one before it",
         [&] { model().remove_row(static_cast<int>(model().size()) - 1); }, true, false},
        {"the view scrolled to its top alone, the current row out of sight",
         [&] { view->setProperty("contentY", 0.0); }, true, false},
        {"Down, the view brought back to the row", key(Qt::Key_Down), true, true},
    };
    ASSERT_NO_FATAL_FAILURE(said_where_listed());
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const auto before = listed();
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before, listed_anew());
        // (The interfaces of rows the change destroys go with them.)
        const auto names_before = row_names(before);
        focused.clear();
        change.make();
        // At once, before the view lays out again, and once it has.
        EXPECT_EQ(listed(), listed_anew()) << "at once";
        settle();
        const auto after = listed();
        EXPECT_EQ(after, listed_anew()) << "laid out";
        EXPECT_EQ(row_names(after) != names_before, change.rows_change);
        if (change.said) {
            ASSERT_NO_FATAL_FAILURE(said_where_listed());
        } else {
            EXPECT_TRUE(focused.empty());
        }
    }
}

}  // namespace
}  // namespace zud::ui
