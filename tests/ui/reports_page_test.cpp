// The reports page and its popups offscreen, with recording handlers on the
// callbacks: the action buttons by the number of chosen employees (presses on
// disabled ones do nothing), the sort toggles, the table's keys, the employee
// choice by keyboard, and the two period popups (one at a time, a click beside one
// only closes it, Choose writes the date and asks for the tables, Cancel writes
// nothing).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>

#include "lists_sink.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_clicks.h"
#include "ui/quick_probe.h"
#include "ui/ui_routines.h"

namespace zud::ui {
namespace {

using test::Hidden;
using test::scene_rect;
using test::settle;
using test::Warnings;

QString flags_text(const QList<int>& flags) {
    QStringList parts;
    for (int f : flags)
        parts << QString::number(f);
    return parts.join(',');
}

class ReportsPageTest : public test::WindowTest {
protected:
    ReportsPageTest() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        ASSERT_TRUE(open());
        auto& g = app->globals();
        auto& reports = g.reports();
        auto& events = g.events();
        reports.on_request_report_file(
            [this](const QString&, const QString&) { calls << "request_report_file"; });
        reports.on_generate_combined_reports(
            [this](const QString&, const QList<int>& flags, bool combined) {
                calls << QString("combined %1 %2").arg(combined).arg(flags_text(flags));
            });
        reports.on_sort_report_rows([this](int column, bool ascending) {
            calls << QString("sort %1 %2").arg(column).arg(ascending);
        });
        reports.on_workers_chosen(
            [this](const QList<int>& flags) { calls << "chosen " + flags_text(flags); });
        reports.on_check_device_types([this] { calls << "check_device_types"; });
        reports.on_generate_report_table([this] { calls << "generate_report_table"; });
        events.on_request_event_table([this] { calls << "request_event_table"; });
        reports.worker_ids()->reset_rows({1, 2, 3});
        events.worker_names()->reset_rows({"Jan Kowalski", "Jan Kowalski", "Anna Nowak"});
        events.worker_selected()->reset_rows({0, 0, 0});
        events.set_selected_worker_count(0);
        events.set_range_start({1, 2, 2024});
        events.set_range_end({29, 2, 2024});
        show(1280, 900, RootState::Reports);
        settle_window();
        calls.clear();
    }
    // A shown item by the item tree, else a hidden one among the QObject children.
    QQuickItem* item(const char* name) {
        QQuickItem* found = test::find_item(app->window().contentItem(), name, Hidden::Skipped);
        return found != nullptr ? found : WindowTest::item(name);
    }
    void click(QQuickItem* target) { test::click(app->window(), target); }
    void key(Qt::Key k) {
        QTest::keyClick(&app->window(), k);
        settle_window();
    }
    QQuickItem* focused() { return app->window().activeFocusItem(); }
    void set_count(int count) {
        app->globals().events().set_selected_worker_count(count);
        settle_window();
    }

    fake::FakeClock clock;
    QStringList calls;
};

TEST_F(ReportsPageTest, ActionButtonsFollowTheNumberOfChosenEmployees) {
    struct Case {
        int count;
        bool single_shown, single_enabled, pair_shown;
    } cases[] = {{0, true, false, false}, {1, true, true, false}, {2, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        set_count(c.count);
        auto* single = item("generateReportButton");
        auto* inactive = item("combinedInactiveButton");
        auto* separate = item("separateReportsButton");
        auto* combined = item("combinedReportButton");
        EXPECT_EQ(single->isVisible(), c.single_shown);
        EXPECT_EQ(single->isEnabled(), c.single_enabled);
        EXPECT_EQ(inactive->isVisible(), c.single_shown);
        EXPECT_FALSE(inactive->isEnabled());
        EXPECT_EQ(separate->isVisible(), c.pair_shown);
        EXPECT_EQ(combined->isVisible(), c.pair_shown);
        calls.clear();
        if (c.single_shown) {
            press(single);
            press(inactive);
            click(single);
            click(inactive);
            EXPECT_EQ(calls, c.single_enabled
                                 ? QStringList({"request_report_file", "request_report_file"})
                                 : QStringList());
        } else {
            app->globals().events().worker_selected()->reset_rows({1, 0, 1});
            press(separate);
            click(combined);
            EXPECT_EQ(calls, QStringList({"combined 0 1,0,1", "combined 1 1,0,1"}));
        }
    }
}

// One routine gives both pages' employees box its text (no handler needed).
TEST_F(ReportsPageTest, EmployeesBoxTextIsTheEventsPageText) {
    struct Case {
        int count;
        const char* summary;
        const char* text;
    } cases[] = {{0, "", "Wybrano 0 pracowników ▼"},
                 {1, "Anna Nowak", "Anna Nowak ▼"},
                 {3, "Wielu pracowników", "Wybrano 3 pracowników ▼"}};
    // A page is built the first time it is shown: the events page once, then back.
    app->root().navigate(RootState::Events);
    app->root().navigate(RootState::Reports);
    settle();
    QQuickItem* events_page = app->window().findChild<QQuickItem*>("eventsPage");
    ASSERT_NE(events_page, nullptr);
    QQuickItem* events_box = test::find_item(events_page, "workersBoxText");
    ASSERT_NE(events_box, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        app->globals().events().set_selected_workers_summary(QString::fromUtf8(c.summary));
        set_count(c.count);
        EXPECT_EQ(item("workersBoxText")->property("text").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(events_box->property("text").toString(), QString::fromUtf8(c.text));
    }
    QQuickItem* box = item("workersBox");
    EXPECT_DOUBLE_EQ(box->width(), 300);
    EXPECT_DOUBLE_EQ(box->height(), 30);
}

// The name column follows the width the table has: 300 px up to a table of 1280 px,
// then one for one, 450 at most. Narrower than its columns (a 1280 px window), the
// table fits them all: they fill it and the name column gives way, not below its
// least width. The table keeps 200 px in a low window.
TEST_F(ReportsPageTest, NameColumnFollowsTheTableAndTheTableKeepsItsHeight) {
    routines::install(app->globals(), clock);
    for (int window_width : {1450, 1600, 1700, 2000}) {
        SCOPED_TRACE(window_width);
        app->window().resize(window_width, 900);
        settle_window();
        const double table = item("reportTable")->width();
        EXPECT_DOUBLE_EQ(item("reportHeader0")->width(),
                         std::min(std::max(table - 1280, 0.0) + 300, 450.0));
    }
    app->window().resize(1280, 900);
    settle_window();
    double columns = 0;
    for (const char* header : {"reportHeader0", "reportHeader1", "reportHeader2", "reportHeader3",
                               "reportHeader4", "reportHeader5"})
        columns += item(header)->width();
    EXPECT_NEAR(columns, item("reportTable")->width(), 0.5);
    EXPECT_LT(item("reportHeader0")->width(), 300);
    EXPECT_GE(item("reportHeader0")->width(), 160);
    app->window().resize(1280, 420);
    settle_window();
    EXPECT_GE(item("reportTable")->height(), 200);
    EXPECT_GE(item("reportRows")->height(), 50);
}

// Every other row is tinted from the first on; the pointer and the selection win.
TEST_F(ReportsPageTest, RowsAreStripedAndFollowThePointer) {
    std::vector<ReportTableRow> rows(3);
    auto& reports = app->globals().reports();
    reports.report_rows()->reset_rows(rows);
    reports.set_selected_report_row(-1);
    settle_window();
    const auto& colours = app->globals().theme_colors();
    auto colour = [&](const char* name) { return item(name)->property("color").value<QColor>(); };
    EXPECT_EQ(colour("reportRow0"), colours.row_stripe());
    EXPECT_EQ(colour("reportRow1").alpha(), 0);
    EXPECT_EQ(colour("reportRow2"), colours.row_stripe());
    EXPECT_EQ(colours.row_stripe().alpha(), 0x80);
    EXPECT_EQ(colours.row_stripe().rgb(), colours.rule().rgb());
    QTest::mouseMove(&app->window(), test::centre_of(item("reportRow1")));
    settle_window();
    EXPECT_EQ(colour("reportRow1"), colours.rule());
    QTest::mouseMove(&app->window(), test::centre_of(item("reportRow0")));
    settle_window();
    EXPECT_EQ(colour("reportRow0"), colours.rule());
    EXPECT_EQ(colour("reportRow1").alpha(), 0);
    reports.set_selected_report_row(0);
    settle_window();
    EXPECT_EQ(colour("reportRow0"), colours.accent());
}

TEST_F(ReportsPageTest, HeaderClicksToggleTheSort) {
    for (int column : {2, 2, 2, 4})
        click(item(QString("reportHeader%1").arg(column).toUtf8().constData()));
    EXPECT_EQ(calls, QStringList({"sort 2 1", "sort 2 0", "sort 2 1", "sort 4 1"}));
}

TEST_F(ReportsPageTest, TheTableMovesItsSelectionByKeys) {
    std::vector<ReportTableRow> rows(40);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].worker_name = QString("Pracownik %1").arg(i);
    auto& reports = app->globals().reports();
    reports.report_rows()->reset_rows(rows);
    settle_window();
    click(item("reportRow0"));
    EXPECT_EQ(reports.selected_report_row(), 0);
    struct Step {
        Qt::Key key;
        int row;
    } steps[] = {{Qt::Key_Up, 0},    {Qt::Key_Down, 1}, {Qt::Key_End, 39},
                 {Qt::Key_Down, 39}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, -1}};
    for (const auto& s : steps) {
        key(s.key);
        if (s.row >= 0) {
            EXPECT_EQ(reports.selected_report_row(), s.row) << s.key;
        }
    }
    // A page is as many whole rows as the list shows.
    auto* list = item("reportRows");
    EXPECT_EQ(reports.selected_report_row(), static_cast<int>(list->height() / 34));
    // The selected row is scrolled into view.
    key(Qt::Key_End);
    auto* last = item("reportRow39");
    ASSERT_NE(last, nullptr);
    EXPECT_LE(scene_rect(last).bottom(), scene_rect(list).bottom() + 0.5);
}

// The employees box is reached by Tab and opened by Space; the popup is centred;
// the second namesake is ticked by keys and chosen by Return.
TEST_F(ReportsPageTest, EmployeesAreChosenByKeyboard) {
    Warnings warnings;
    auto* box = item("workersBox");
    for (int i = 0; i < 30 && focused() != box; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focused(), box);
    key(Qt::Key_Space);
    QObject* popup = shown_dialog("WorkerSelectDialog");
    ASSERT_NE(popup, nullptr);
    EXPECT_DOUBLE_EQ(popup->property("x").toDouble(), (1280 - 420) / 2.0);
    EXPECT_DOUBLE_EQ(popup->property("y").toDouble(),
                     (900 - popup->property("height").toDouble()) / 2.0);
    auto* second = item("employeeRow1");
    for (int i = 0; i < 10 && focused() != second; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focused(), second);
    key(Qt::Key_Space);
    // Tab goes on to Choose (a check box takes Return as Space).
    auto* choose = item("chooseButton");
    for (int i = 0; i < 10 && focused() != choose; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focused(), choose);
    key(Qt::Key_Return);
    EXPECT_EQ(calls, QStringList({"chosen 0,1,0"}));
    EXPECT_EQ(shown_dialog("WorkerSelectDialog"), nullptr);

    // Escape leaves the choice as it was.
    calls.clear();
    box->forceActiveFocus();
    key(Qt::Key_Return);
    ASSERT_NE(shown_dialog("WorkerSelectDialog"), nullptr);
    key(Qt::Key_Tab);
    key(Qt::Key_Space);
    key(Qt::Key_Escape);
    EXPECT_EQ(shown_dialog("WorkerSelectDialog"), nullptr);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(';').toStdString();
    EXPECT_TRUE(warnings.messages.isEmpty()) << warnings.messages.join('\n').toStdString();
}

// A click on the sidebar beside an open period popup closes it and does nothing else
// (the page stays, nothing is written), from the events page as from this one; the
// next click changes the page. A change of page the logic makes closes the popup too.
TEST_F(ReportsPageTest, ASidebarClickBesideAPeriodPopupOnlyClosesIt) {
    const struct {
        const char* from_nav;
        int from_page;
        const char* to_nav;
        int to_page;
    } ways[] = {{"navReports", RootState::Reports, "navWorkers", RootState::Workers},
                {"navEvents", RootState::Events, "navReports", RootState::Reports}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.from_nav);
        click(item(way.from_nav));
        for (const char* kind : {"RangeStartDialog", "RangeEndDialog"}) {
            click(item(std::string(kind) == "RangeStartDialog" ? "rangeStartButton"
                                                               : "rangeEndButton"));
            ASSERT_NE(shown_dialog(kind), nullptr);
            click(item(way.to_nav));
            EXPECT_EQ(shown_dialog(kind), nullptr);
            EXPECT_EQ(app->root().current_page(), way.from_page) << "the page stays";
        }
        click(item("rangeStartButton"));
        ASSERT_NE(shown_dialog("RangeStartDialog"), nullptr);
        app->root().navigate(way.to_page);
        EXPECT_EQ(shown_dialog("RangeStartDialog"), nullptr);
        click(item(way.from_nav));
        click(item(way.to_nav));
        EXPECT_EQ(app->root().current_page(), way.to_page);
    }
    EXPECT_EQ(app->globals().events().range_start(), (UiDate{1, 2, 2024}));
    EXPECT_EQ(app->globals().events().range_end(), (UiDate{29, 2, 2024}));
    EXPECT_FALSE(calls.contains("check_device_types"));
}

// One period popup at a time, centred: a click on the other date button closes the
// open one and opens that one.
TEST_F(ReportsPageTest, PeriodPopupsOpenOneAtATimeChooseAndCancel) {
    routines::install(app->globals(), clock);
    Warnings warnings;
    auto* start_button = item("rangeStartButton");
    auto* end_button = item("rangeEndButton");
    // The date buttons show their dates and are named by the end they set and the date.
    EXPECT_EQ(start_button->property("text").toString(), "01-02-2024");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(start_button)->text(QAccessible::Name),
              "Zdarzenia od: 01-02-2024");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(end_button)->text(QAccessible::Name),
              "do 29-02-2024");
    click(end_button);
    click(start_button);
    EXPECT_EQ(shown_dialog("RangeEndDialog"), nullptr);
    QObject* from = shown_dialog("RangeStartDialog");
    ASSERT_NE(from, nullptr);
    EXPECT_DOUBLE_EQ(from->property("x").toDouble(), (1280 - 420) / 2.0);
    // Both read "Wybierz datę"; assistive technology tells them apart by their description.
    const auto heard = [](QObject* popup, const char* description) {
        EXPECT_EQ(popup->property("title").toString(), "Wybierz datę");
        auto* face = QAccessible::queryAccessibleInterface(test::inside(popup, "dialogKeys"));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), "Wybierz datę");
        EXPECT_EQ(face->text(QAccessible::Description), QString::fromUtf8(description));
    };
    heard(from, "Ustaw początek");

    // A day picked on the start popup, then Cancel: nothing is written.
    auto* content = qvariant_cast<QQuickItem*>(from->property("content"));
    ASSERT_NE(content, nullptr);
    QMetaObject::invokeMethod(content, "pickDay", Q_ARG(QVariant, 20));
    QMetaObject::invokeMethod(from, "cancel");
    settle_window();
    EXPECT_EQ(shown_dialog("RangeStartDialog"), nullptr);
    EXPECT_EQ(app->globals().events().range_start(), (UiDate{1, 2, 2024}));
    EXPECT_TRUE(calls.isEmpty());

    // The end popup, opened by a screen reader's press while the start popup is open,
    // takes its place; on February 2024: day 29 exists; choose it.
    click(start_button);
    ASSERT_NE(shown_dialog("RangeStartDialog"), nullptr);
    press(end_button);
    EXPECT_EQ(shown_dialog("RangeStartDialog"), nullptr);
    QObject* to = shown_dialog("RangeEndDialog");
    ASSERT_NE(to, nullptr);
    EXPECT_DOUBLE_EQ(to->property("x").toDouble(), (1280 - 420) / 2.0);
    heard(to, "Ustaw koniec");
    auto* end_content = qvariant_cast<QQuickItem*>(to->property("content"));
    ASSERT_NE(end_content, nullptr);
    EXPECT_EQ(end_content->property("days_in_month").toInt(), 29);
    QMetaObject::invokeMethod(end_content, "chooseYear", Q_ARG(QVariant, 99));  // 2099
    EXPECT_EQ(end_content->property("days_in_month").toInt(), 28);
    EXPECT_EQ(end_content->property("selected_day").toInt(), 28);  // 29 is past its end
    QMetaObject::invokeMethod(end_content, "chooseYear", Q_ARG(QVariant, 24));
    QMetaObject::invokeMethod(end_content, "pickDay", Q_ARG(QVariant, 29));
    settle_window();
    key(Qt::Key_Return);
    EXPECT_EQ(shown_dialog("RangeEndDialog"), nullptr);
    EXPECT_EQ(app->globals().events().range_end(), (UiDate{29, 2, 2024}));
    EXPECT_EQ(calls, QStringList({"check_device_types", "request_event_table"}));
    EXPECT_TRUE(warnings.messages.isEmpty()) << warnings.messages.join('\n').toStdString();
}

TEST_F(ReportsPageTest, PresetsAndTheSchemeAskForTheirTables) {
    routines::install(app->globals(), clock);
    clock.set_utc(2100, 2, 10);
    click(item("currentMonthButton"));
    EXPECT_EQ(app->globals().events().range_start(), (UiDate{1, 2, 2100}));
    EXPECT_EQ(app->globals().events().range_end(), (UiDate{28, 2, 2100}));
    EXPECT_EQ(calls, QStringList({"check_device_types", "request_event_table"}));
    calls.clear();
    app->globals().events().set_event_scheme_model(715);
    auto* combo = item("eventSchemeCombo");
    QMetaObject::invokeMethod(combo, "chosen", Q_ARG(int, 1), Q_ARG(QString, QString()));
    settle_window();
    EXPECT_EQ(app->globals().events().event_scheme_model(), 716);
    EXPECT_EQ(calls, QStringList({"generate_report_table"}));
    EXPECT_EQ(combo->property("currentIndex").toInt(), 1);
}

// Both scheme boxes (this page's and the events page's) show the scheme whichever
// way it changed: the simple scheme chosen by keys (Up at once, or Up in the open
// list closed by Return) or by a click in the list, then the typed scheme set back
// by the answer of the device-type check, as the database thread gives it.
TEST_F(ReportsPageTest, TheSchemeBoxesShowTheSchemeAfterKeysAndTheDeviceTypeCheck) {
    routines::install(app->globals(), clock);
    test::ListsSink database(app->globals(), app->root());
    auto& reports = app->globals().reports();
    const QString simple = QString::fromUtf8("Proste / bez rozróżniania zdarzeń (K7x5)");
    const QString typed = QString::fromUtf8("Zaawansowane / z rozróżnianiem zdarzeń (K7x6)");
    enum class Way { Up, UpInTheList, Click };
    const struct {
        int page;
        const char* box;
        Way way;
    } cases[] = {
        {RootState::Reports, "eventSchemeCombo", Way::Up},
        {RootState::Reports, "eventSchemeCombo", Way::UpInTheList},
        {RootState::Reports, "eventSchemeCombo", Way::Click},
        {RootState::Events, "schemeChooser", Way::Up},
        {RootState::Events, "schemeChooser", Way::UpInTheList},
        {RootState::Events, "schemeChooser", Way::Click},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box << " way " << static_cast<int>(c.way));
        app->root().navigate(c.page);
        database.apply_report_device_type(716);
        settle_window();
        QQuickItem* box = item(c.box);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->property("currentText").toString(), typed);
        QObject* popup = qvariant_cast<QObject*>(box->property("popup"));
        ASSERT_NE(popup, nullptr);
        calls.clear();
        box->forceActiveFocus();
        switch (c.way) {
            case Way::Up:
                key(Qt::Key_Up);
                break;
            case Way::UpInTheList:
                key(Qt::Key_Return);
                ASSERT_TRUE(popup->property("visible").toBool());
                key(Qt::Key_Up);
                key(Qt::Key_Return);
                break;
            case Way::Click: {
                click(box);
                ASSERT_TRUE(popup->property("visible").toBool());
                auto* view = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
                ASSERT_NE(view, nullptr);
                QTest::mouseClick(&app->window(), Qt::LeftButton, Qt::NoModifier,
                                  view->mapToScene(QPointF(view->width() / 2, 20)).toPoint());
                settle_window();
                break;
            }
        }
        EXPECT_FALSE(popup->property("visible").toBool());
        EXPECT_EQ(reports.event_scheme(), 0);
        EXPECT_EQ(app->globals().events().event_scheme_model(), 715);
        EXPECT_EQ(box->property("currentText").toString(), simple);
        EXPECT_EQ(box->property("displayText").toString(), simple);
        if (c.page == RootState::Reports) {
            EXPECT_EQ(calls, QStringList({"generate_report_table"}));
        } else {
            EXPECT_EQ(calls, QStringList({"request_event_table"}));
        }

        // The device-type check finds typed terminals only.
        database.apply_report_device_type(716);
        settle_window();
        EXPECT_EQ(reports.event_scheme(), 1);
        EXPECT_EQ(box->property("currentIndex").toInt(), 1);
        EXPECT_EQ(box->property("displayText").toString(), typed);
    }
}

}  // namespace
}  // namespace zud::ui
