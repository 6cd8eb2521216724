// The window on a small screen (built twice: a 1366 x 768 screen, and a 1920 x 1080
// screen at 150 % scaling, 1280 x 720 logical): it opens no larger than the screen's
// available area, its minimum is 1280 x 900 or that area where it is smaller, and on
// every page and in every dialog each control is inside the window or inside a
// scrolling area that is (so a user can reach it).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root/root_rules.h"

namespace zud::ui {
namespace {

using test::scene_rect;
using test::settle;

QGuiApplication& scaled_app() {
#ifdef ZUD_TEST_SCALE_FACTOR
    qputenv("QT_SCALE_FACTOR", ZUD_TEST_SCALE_FACTOR);
#endif
    return test::qt_app();
}

// A control the user acts on: what assistive technology could press, type into or
// choose from (Text items and panes are no controls).
bool is_control(QQuickItem* item) {
    static const char* const kinds[] = {"QQuickAbstractButton", "QQuickComboBox", "QQuickTextInput",
                                        "QQuickTextEdit",       "QQuickSlider",   "QQuickSpinBox"};
    for (const char* kind : kinds)
        if (item->inherits(kind))
            return true;
    // The framed and navigation buttons are Rectangles that take the focus.
    return item->activeFocusOnTab();
}

// The nearest scrolling area around the item that can scroll (content larger than it).
QQuickItem* scroller_of(QQuickItem* item) {
    for (QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable"))
            continue;
        if (at->property("contentHeight").toDouble() > at->height() + 0.5 ||
            at->property("contentWidth").toDouble() > at->width() + 0.5)
            return at;
    }
    return nullptr;
}

// Every shown control under root that lies outside `area` and no scrolling area
// inside `area` reaches.
void unreachable(QQuickItem* root, const QRectF& area, QStringList& out) {
    if (root == nullptr || !root->isVisible())
        return;
    if (is_control(root) && root->width() > 0 && root->height() > 0) {
        const QRectF rect = scene_rect(root);
        if (!area.contains(rect.adjusted(0.5, 0.5, -0.5, -0.5))) {
            QQuickItem* scroller = scroller_of(root);
            if (scroller == nullptr ||
                !area.contains(scene_rect(scroller).adjusted(0.5, 0.5, -0.5, -0.5))) {
                const QString name = root->objectName().isEmpty()
                                         ? QString::fromUtf8(root->metaObject()->className())
                                         : root->objectName();
                out.push_back(name + QStringLiteral(" at ") + QString::number(rect.x()) + "," +
                              QString::number(rect.y()) + " " + QString::number(rect.width()) +
                              "x" + QString::number(rect.height()));
            }
        }
    }
    for (QQuickItem* child : root->childItems())
        unreachable(child, area, out);
}

// The two builds' cases carry different names (ctest keeps one set of settings per name).
#ifdef ZUD_TEST_SCALE_FACTOR
#define SmallScreenTest ScaledScreenTest
#endif

class SmallScreenTest : public test::WindowTest {
protected:
    SmallScreenTest() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        scaled_app();
        ASSERT_TRUE(open());
        app->root().set_version_text("4.1.20");
        window().show();
        settle();
    }
    QSize available() const { return app->window().screen()->availableSize(); }
};

TEST_F(SmallScreenTest, TheWindowFitsTheScreen) {
#ifdef ZUD_TEST_SCALE_FACTOR
    ASSERT_EQ(available(), QSize(1280, 720));
#else
    ASSERT_EQ(available(), QSize(1366, 768));
#endif
    const QSize least(std::min(1280, available().width()), std::min(900, available().height()));
    EXPECT_EQ(app->window().minimumSize(), least);
    EXPECT_LE(app->window().width(), available().width());
    EXPECT_LE(app->window().height(), available().height());
    // A stored size larger than the screen opens inside it too.
    app->restore_geometry(false, 4000, 3000);
    EXPECT_EQ(app->window().size(), available());
    app->restore_geometry(false, 1000, 600);
    EXPECT_EQ(app->window().size(), least) << "never below the minimum";
}

TEST_F(SmallScreenTest, EveryControlOfEveryPageAndDialogCanBeReached) {
    app->window().resize(app->window().minimumSize());
    settle();
    const QRectF area(QPointF(0, 0), QSizeF(app->window().size()));
    for (int page = RootState::Workers; page <= RootState::About; ++page) {
        app->root().navigate(page);
        test::settle_window(app->window());
        QStringList out;
        unreachable(app->window().contentItem(), area, out);
        EXPECT_TRUE(out.isEmpty()) << "page " << page << ": " << out.join("; ").toStdString();
    }
    app->root().navigate(RootState::Workers);
    for (RootState::Dialog which : RootState::dialogs()) {
        const QString name = RootState::dialog_name(which);
        app->root().open(which);
        test::settle_window(app->window());
        QObject* shown = test::dialog(app->window(), name);
        if (shown == nullptr)
            continue;  // a dialog that opens only with its data
        auto* card = qvariant_cast<QQuickItem*>(shown->property("contentItem"));
        QStringList out;
        unreachable(card, area, out);
        EXPECT_TRUE(out.isEmpty()) << name.toStdString() << ": " << out.join("; ").toStdString();
        app->root().close(which);
        settle();
    }
}

// Everything the user reads or presses on the devices page's cards lies left of the
// page's vertical scroll bar (the clock, the SD card state and "Usuń" at the right edge
// of each card ran under it), at the window's least width with more cards than fit.
TEST_F(SmallScreenTest, NoCardOfTheDevicesPageRunsUnderItsScrollBar) {
    app->window().resize(app->window().minimumSize());
    auto& d = app->globals().devices();
    std::vector<DeviceInfos> rows;
    for (int i = 0; i < 8; ++i) {
        DeviceInfos row;
        row.key = QStringLiteral("AA:BB:CC:DD:EE:0%1").arg(i);
        row.alias = QStringLiteral("Hala produkcyjna numer %1").arg(i);
        row.connection_kind = 2;
        row.model_code = 716;
        row.usb_linked = true;
        row.current_version_str = "1.0.13";
        row.clock_text = "17-12-2026 16:02:11";
        row.clock_state = 0;
        row.sd_state = 2;
        row.battery_text = "2.800 V";
        row.battery_weak = true;
        rows.push_back(row);
    }
    d.device_infos()->reset_rows(rows);
    app->root().navigate(RootState::Devices);
    test::settle_window(app->window());
    QQuickItem* root = app->window().contentItem();
    QQuickItem* bar = test::find_item(root, "devicesScrollVertical");
    QQuickItem* stack = test::find_item(root, "devicesStack");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(bar->isVisible()) << "eight cards scroll at " << app->window().height() << " px";
    const double bar_left = scene_rect(bar).left();
    QStringList under;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible())
            return;
        const bool seen = is_control(item) || item->inherits("QQuickText");
        const QRectF rect = scene_rect(item);
        if (seen && item->width() > 0 && rect.right() > bar_left + 0.5)
            under.push_back(QString::fromUtf8(item->metaObject()->className()) + " " +
                            item->property("text").toString() + " to " +
                            QString::number(rect.right()));
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(stack);
    EXPECT_TRUE(under.isEmpty()) << "bar at " << bar_left << ": " << under.join("; ").toStdString();
}

// At the window's least width every column of the events and reports tables is seen
// (none scrolled sideways out of the table), no header title is cut, and the values
// of the fixed-form columns (tag, times, kind, origin, duration) show whole.
TEST_F(SmallScreenTest, EveryColumnOfTheEventAndReportTablesIsSeen) {
    auto& g = app->globals();
    std::vector<EventTableRow> events(1);
    events[0].worker_name = "Jan Kowalski";
    events[0].tag_text = "AA00000001";
    events[0].display_time = "WT   05-03-2024   07:05";
    events[0].kind_label = "Pocz./wznowienie pracy";
    events[0].origin_label = "K716W (Hala 2)";
    events[0].notes = "Usunięte ręcznie";
    g.events().event_rows()->reset_rows(events);
    std::vector<ReportTableRow> reports(1);
    reports[0].worker_name = "Jan Kowalski";
    reports[0].start_time = "WT   05-03-2024   07:00";
    reports[0].end_time = "WT   05-03-2024   15:10";
    reports[0].duration = "08:10";
    reports[0].kind = "przerwa";
    reports[0].notes = "Brak zakończenia";
    g.reports().report_rows()->reset_rows(reports);
    struct Case {
        int page;
        const char* table;
        const char* first_row;
        std::vector<int> whole;  // the columns whose value shows whole
    } cases[] = {{RootState::Events, "eventTable", "eventRow0", {1, 2, 3, 4, 5}},
                 {RootState::Reports, "reportTable", "reportRow0", {1, 2, 3, 4}}};
    app->window().resize(app->window().minimumSize());
    ASSERT_EQ(app->window().width(), 1280);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        app->root().navigate(c.page);
        test::settle_window(app->window());
        QQuickItem* table = test::find_item(app->window().contentItem(), c.table);
        ASSERT_NE(table, nullptr);
        const QRectF shown = scene_rect(table);
        EXPECT_FALSE(table->property("sideways").toBool());
        std::vector<QQuickItem*> headers;
        for (QQuickItem* item : table->findChildren<QQuickItem*>())
            if (QString(item->metaObject()->className()).startsWith("TableHeaderCellWidget"))
                headers.push_back(item);
        ASSERT_EQ(headers.size(), 6u);
        for (QQuickItem* header : headers) {
            const QString title = header->property("text").toString();
            EXPECT_TRUE(shown.contains(scene_rect(header).adjusted(0.5, 0.5, -0.5, -0.5)))
                << title.toStdString() << " at " << scene_rect(header).x() << " width "
                << header->width() << " in a table " << shown.width() << " wide";
            QQuickItem* label = test::find_item(header, "headerTitle");
            ASSERT_NE(label, nullptr);
            EXPECT_LE(label->implicitWidth(), label->width() + 0.5) << title.toStdString();
        }
        QQuickItem* row = test::find_item(table, c.first_row);
        ASSERT_NE(row, nullptr);
        auto values =
            test::items_below(row, [](QQuickItem* at) { return at->objectName() == "cellValue"; });
        test::sort_left_to_right(values);
        ASSERT_EQ(values.size(), 6u);
        for (int k : c.whole) {
            EXPECT_LE(values[k]->implicitWidth(), values[k]->width() + 0.5)
                << values[k]->property("text").toString().toStdString();
        }
    }
}

}  // namespace
}  // namespace zud::ui
