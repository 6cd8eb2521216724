// The events page and its two dialogs offscreen, with recording handlers on the
// callbacks: the Delete/Restore label and the Edit rule by the current row, the
// table's keys and sort toggles, the event-type filter only in the extended mode,
// the employees box text; the add dialog from a row and from now, its kind lists,
// the moment's checks and the stored time text; the edit dialog's read-only
// fields, type field and save rules, and its identity when the list changes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "lang/language_texts.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_clicks.h"
#include "ui/quick_probe.h"
#include "ui/table_rows.h"
#include "ui/ui_routines.h"
#include "ui/ui_texts.h"

namespace zud::ui {
namespace {

using test::Hidden;
using test::settle;

// Shortens the rows used below: one literal serves as both sort time and display time, and the
// kind code doubles as its label. Callers without a tag pass "--" explicitly, and an event that
// belongs to nobody has worker id -1.
EventTableRow event_row(const char* id, const char* time, const char* kind, const char* source,
                        const char* worker, qint64 worker_id, const char* tag = "AAAA000001") {
    EventTableRow row;
    row.event_id = id;
    row.sort_time = time;
    row.display_time = time;
    row.kind_code = kind;
    row.kind_label = kind;
    row.source_code = source;
    row.worker_name = worker;
    row.worker_id = worker_id;
    row.tag_text = tag;
    row.origin_label = "K716W";
    return row;
}

// The installed handlers write one text line per callback into `calls`, and tests compare that
// list, so order, number and arguments of the calls are checked together. Adds and edits are also
// answered through the event loop, which lets the dialogs go through their full send, wait and
// close cycle.
class EventsPageTest : public test::WindowTest {
protected:
    EventsPageTest() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without a window.
        ASSERT_TRUE(open());
        auto& g = app->globals();
        auto& events = g.events();
        // Tests rely on this moment: 07:05 UTC on 30 April is 09:05 in the program's local time,
        // and the month before it runs from 1 to 31 March 2025.
        clock.set_utc(2025, 4, 30, 7, 5);
        routines::install(g, clock);
        // The flag is formatted as a number, so "sort 0 1" reads as column 0 ascending and "sort 0
        // 0" as column 0 descending.
        events.on_sort_event_rows([this](int column, bool ascending) {
            calls << QString("sort %1 %2").arg(column).arg(ascending);
        });
        events.on_delete_event([this](const QString& id) { calls << "delete " + id; });
        // The database's answer as the database thread gives it: stored, posted to the UI
        // thread, naming the add's number.
        events.on_add_event([this, &events](qint64 worker, const QString& tag, const QString& kind,
                                            const QString& time) {
            calls << QString("add %1 %2 %3 %4").arg(worker).arg(tag, kind, time);
            // The number is taken before the answer is posted and returned before the answer runs,
            // since a queued call waits for the event loop. The caller therefore already holds the
            // number when an answer naming it arrives.
            const qint64 request = ++adds;
            QMetaObject::invokeMethod(
                &events,
                [&events, request] {
                    // The serial is raised last, so whatever reacts to its change finds the result
                    // and the request number already in place. Raising it also makes two equal
                    // answers in a row distinguishable.
                    events.set_add_stored(true);
                    events.set_add_answer_request(request);
                    events.set_add_answer_serial(events.add_answer_serial() + 1);
                },
                Qt::QueuedConnection);
            return request;
        });
        // Stored, answered as the add is.
        events.on_edit_event([this](const QString& id, qint64 worker, const QString& tag,
                                    const QString& time, const QString& kind) {
            calls << QString("edit %1 %2 %3 %4 %5").arg(id).arg(worker).arg(tag, time, kind);
            // Edits draw from the same counter as adds, so no two requests of one test share a
            // number.
            const qint64 request = ++adds;
            // The lambda below runs after this handler has returned, so it takes the pointer and
            // the number by value.
            ui::RootState* root = &app->root();
            QMetaObject::invokeMethod(
                root, [root, request] { emit root->change_answered(request, true); },
                Qt::QueuedConnection);
            return request;
        });
        // The request is recorded but not answered. A test that needs tags in the dialog has to
        // deliver them itself with apply_worker_tags.
        events.on_request_worker_tags(
            [this](qint64 worker) { calls << QString("tags %1").arg(worker); });
        events.on_request_event_table([this] { calls << "request_event_table"; });
        // The ids and the names on the next line are parallel lists matched by position. Ids 1 and
        // 2 share the name Jan Kowalski, so code that looked an employee up by name would pick the
        // wrong one of the two.
        g.reports().worker_ids()->reset_rows({1, 2, 3});
        events.worker_names()->reset_rows({"Jan Kowalski", "Jan Kowalski", "Anna Nowak"});
        // Each row stands for one case: 0 is an ordinary tag event of the second namesake, 1 a
        // deleted event, 2 an event of kind NA without a tag, and 3 a system event with no
        // employee.
        events.event_rows()->reset_rows(
            {event_row("11", "2025-03-04T06:00:00Z", "Start", "USB", "Jan Kowalski", 2),
             event_row("12", "2025-03-03T15:00:00Z", "Stop", "DELETED", "Jan Kowalski", 1),
             event_row("13", "2025-03-03T07:00:00Z", "NA", "APP", "Anna Nowak", 3, "--"),
             event_row("14", "2025-03-02T07:00:00Z", "PowerON", "USB", "--", -1, "--")});
        events.set_current_row_index(0);
        show(1400, 900, RootState::Events);
        settle_window();
        // Drops whatever opening the page recorded, so each test starts from an empty list.
        calls.clear();
    }
    QQuickItem* item(const QString& name) { return shown_item(name); }
    // Hidden items count as missing, so a null result means that the dialog does not show the item
    // at the moment.
    static QQuickItem* in_dialog(QObject* dialog, const QString& name) {
        return test::inside(dialog, name, Hidden::Skipped);
    }
    void click(QQuickItem* target) { test::click(app->window(), target); }
    // The key goes to the window and lands on whatever has the focus. Settling afterwards lets a
    // queued answer arrive, so after Return a test can check at once that the dialog has closed.
    void key(Qt::Key k) {
        QTest::keyClick(&app->window(), k);
        settle_window();
    }
    // Sets the index from the logic's side, without a click. -1 stands for no row, and an index
    // past the end is accepted as well.
    void select(int row) {
        app->globals().events().set_current_row_index(row);
        settle_window();
    }
    EventsState& events() { return app->globals().events(); }

    fake::FakeClock clock;
    QStringList calls;
    qint64 adds = 0;  // the adds sent
};

// The buttons follow the current row: Restore for a deleted event, Edit only for a
// tag event that is not deleted; an accessible press on a disabled Edit does nothing.
TEST_F(EventsPageTest, DeleteLabelAndEditRuleFollowTheCurrentRow) {
    // Rows 0 to 3 are the fixture's. Index 9 lies past the last of them and must give the plain
    // delete label and a disabled Edit, not a read of a row that isn't there.
    struct Case {
        int row;
        const char* label;
        bool editable;
    } cases[] = {{0, "Usuń", true},
                 {1, "Przywróć", false},
                 {2, "Usuń", true},
                 {3, "Usuń", false},
                 {9, "Usuń", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        select(c.row);
        EXPECT_EQ(item("deleteEventButton")->property("text").toString(), c.label);
        EXPECT_EQ(item("editEventButton")->isEnabled(), c.editable);
        calls.clear();
        press(item("editEventButton"));
        EXPECT_EQ(shown_dialog("EditEventDialog") != nullptr, c.editable);
        // Closes the dialog opened for this row. Left open, it would still be found for the next
        // row and hide whether that row's press did anything.
        if (auto* dialog = shown_dialog("EditEventDialog"))
            QMetaObject::invokeMethod(dialog, "closeDialog");
        settle_window();
    }
    // Delete and restore act on the event id of the current row at the click.
    select(1);
    // One action goes through the mouse and the other through press(), and the row changes in
    // between. An id remembered from the first action would give "delete 12" twice.
    click(item("deleteEventButton"));
    select(0);
    press(item("deleteEventButton"));
    EXPECT_EQ(calls, QStringList({"delete 12", "delete 11"}));
}

TEST_F(EventsPageTest, KeysMoveTheSelectionAndHeadersToggleTheSort) {
    // Sixty rows are enough to make the list scroll. They share one event id because this test
    // looks at positions alone.
    std::vector<EventTableRow> rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back(event_row("1", "2025-03-04T06:00:00Z", "Start", "USB", "Jan", 1));
    events().event_rows()->reset_rows(rows);
    settle_window();
    // No other step gives the table the focus before the keys below, so this click has to bring
    // both the selection and the keyboard to it.
    click(item("eventRow2"));
    EXPECT_EQ(events().current_row_index(), 2);
    // Counts the rows of 34 px that fit whole: a list 700 px high gives 20, since 700 / 34 = 20.6
    // is cut down. The lower bound of 1 matches a page key that moves by at least one row.
    const int page = std::max(1, static_cast<int>(item("eventRows")->height() / 34));
    // The steps build on each other, starting from row 2. The second Up reaches row 0 and the
    // third stays there; Down after End likewise stays at 59, so the selection neither wraps nor
    // leaves the list.
    struct Step {
        Qt::Key key;
        int row;
    } steps[] = {{Qt::Key_Up, 1},          {Qt::Key_Up, 0},    {Qt::Key_Up, 0},
                 {Qt::Key_End, 59},        {Qt::Key_Down, 59}, {Qt::Key_Home, 0},
                 {Qt::Key_PageDown, page}, {Qt::Key_PageUp, 0}};
    for (const auto& s : steps) {
        key(s.key);
        EXPECT_EQ(events().current_row_index(), s.row) << s.key;
    }
    // The selection set by the logic is scrolled into view.
    events().set_current_row_index(45);
    settle_window();
    QQuickItem* row = item("eventRow45");
    ASSERT_NE(row, nullptr);
    QQuickItem* list = item("eventRows");
    // The row sits in scrolled content, so its own y says nothing about visibility. Both
    // rectangles are brought to scene coordinates before they are compared, with half a pixel
    // allowed for rounding.
    QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    QRectF at = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    EXPECT_GE(at.top(), shown.top() - 0.5);
    EXPECT_LE(at.bottom(), shown.bottom() + 0.5);

    calls.clear();
    // Three clicks on column 0 give ascending, descending, ascending. Moving to another column
    // starts ascending again and does not carry over the previous direction.
    for (int column : {0, 0, 0, 2, 4})
        click(item(QString("eventHeader%1").arg(column)));
    EXPECT_EQ(calls, QStringList({"sort 0 1", "sort 0 0", "sort 0 1", "sort 2 1", "sort 4 1"}));
}

// The worker and origin columns follow the width the table has: 300 and 200 px up to a
// table of 1280 px; the first 100 px beyond go half to each, the next 100 to the
// worker column.
TEST_F(EventsPageTest, WorkerAndOriginColumnsFollowTheTable) {
    for (int window_width : {1500, 1600, 1700, 2000}) {
        SCOPED_TRACE(window_width);
        app->window().resize(window_width, 900);
        settle_window();
        // The table's width is read from the window, not computed from the window's size. For a
        // table of 1340 px the extra is 60, so each column gets 30: 330 for the worker and 230 for
        // the origin.
        const double extra = std::max(item("eventTable")->width() - 1280, 0.0);
        const double shared = std::min(extra, 100.0) / 2;
        // Both shares are capped. A table of 1430 px has 150 extra: 50 to each column, then the
        // remaining 50 to the worker, giving 400 and 250. From 1480 px on the widths stay at 450
        // and 250.
        EXPECT_DOUBLE_EQ(item("eventHeader0")->width(),
                         300 + shared + std::min(std::max(extra - 100, 0.0), 100.0));
        EXPECT_DOUBLE_EQ(item("eventHeader4")->width(), 200 + shared);
    }
}

TEST_F(EventsPageTest, TheEventTypeFilterExistsOnlyInTheExtendedMode) {
    auto* page = item("eventsPage");
    EXPECT_EQ(test::find_item(page, "eventGroupChooser", Hidden::Skipped), nullptr);
    app->globals().app_update().set_extended_mode(true);
    settle_window();
    auto* chooser = item("eventGroupChooser");
    ASSERT_NE(chooser, nullptr);
    // Emits the signal a choice in the list would emit. The page must store the index and ask for
    // the table once, which the two checks below confirm.
    QMetaObject::invokeMethod(chooser, "chosen", Q_ARG(int, 1), Q_ARG(QString, "Systemowe"));
    settle_window();
    EXPECT_EQ(events().event_group_filter(), 1);
    EXPECT_EQ(calls, QStringList({"request_event_table"}));
    // Width: the widest option + 40 (at least 110), times 1.3 × 0.8 × 1.3; a missing
    // option measures as empty.
    const QFontMetricsF metrics(chooser->property("font").value<QFont>());
    const QString wide = QString("Wszystkie zdarzenia systemowe i czasu pracy");
    // The first list has one option fewer than the second, which covers the missing option. Its
    // texts are short, so the minimum applies: 110 × 1.352 = 148.72 px.
    const struct {
        QStringList options;
        double width;
    } widths[] = {{{"a", "b"}, 110 * 1.352},
                  {{"Czasu Pracy", "Systemowe", wide},
                   std::max(metrics.horizontalAdvance(wide) + 40, 110.0) * 1.352}};
    for (const auto& w : widths) {
        // The texts change while the chooser is on screen, so its width has to follow the list and
        // not just the value it had when created.
        app->globals().texts().set_list("event_filter_options", w.options);
        settle_window();
        EXPECT_NEAR(chooser->width(), w.width, 0.01) << w.options.join(',').toStdString();
    }
    // System records belong to nobody: the employees box does not open then.
    EXPECT_LT(item("workersBox")->opacity(), 1.0);
    // The filter is still 1 from the choice above. A dimmed item could still react, so the press
    // checks separately that no dialog opens.
    press(item("workersBox"));
    EXPECT_EQ(shown_dialog("WorkerSelectDialog"), nullptr);
}

// The three bars: cards 46 high (their controls 32, 7 above and below), 10 apart; the
// scheme box as wide as the longer scheme name at 1.08 times the window's font plus 48, at
// least 110, with its own language's names.
TEST_F(EventsPageTest, TheBarsHold32PixelControlsAndTheSchemeBoxFitsTheLongerName) {
    // The list of controls below includes eventGroupChooser, which is shown in the extended mode
    // alone; without this line its lookup would find nothing.
    app->globals().app_update().set_extended_mode(true);
    settle_window();
    for (const char* bar : {"eventActionBar", "eventWorkersBar", "eventPeriodBar"}) {
        EXPECT_GE(item(bar)->height(), 46.0) << bar;
    }
    // y() is relative to the parent item, so this difference is the real gap only while both bars
    // have the same parent.
    EXPECT_GE(item("eventWorkersBar")->y() -
                  (item("eventActionBar")->y() + item("eventActionBar")->height()),
              10.0);
    for (const char* control :
         {"addEventButton", "deleteEventButton", "editEventButton", "eventGroupChooser",
          "schemeChooser", "rangeStartButton", "rangeEndButton", "wholePeriodButton",
          "previousMonthButton", "currentMonthButton"}) {
        EXPECT_GE(item(control)->height(), 32.0) << control;
    }
    // Checked apart from the loop above because the employees box is 30 px high, below the 32 px
    // asked of the other controls.
    EXPECT_DOUBLE_EQ(item("workersBox")->height(), 30.0);

    QQuickItem* scheme = item("schemeChooser");
    QFont font = scheme->property("font").value<QFont>();
    // Pixel sizes are whole numbers, so the enlarged size must be rounded the same way as in the
    // control: 12 × 1.08 = 12.96 becomes 13. Measuring at another size would miss the tolerance of
    // 0.01.
    font.setPixelSize(qRound(font.pixelSize() * 1.08));
    const QFontMetricsF metrics(font);
    auto& texts = app->globals().texts();
    const struct {
        const char* simple;
        const char* typed;
    } names[] = {
        {"Proste / bez rozróżniania zdarzeń (K7x5)",
         "Zaawansowane / z rozróżnianiem zdarzeń (K7x6)"},
        {"Simple", "Typed"},
        {"", ""},
    };
    // The longer name decides, whichever of the two it is. With both names empty the sum is 0 +
    // 48, so the box falls back to 110.
    for (const auto& n : names) {
        texts.set_text("event_scheme_simple", QString::fromUtf8(n.simple));
        texts.set_text("event_scheme_typed", QString::fromUtf8(n.typed));
        settle_window();
        const double longer = std::max(metrics.horizontalAdvance(QString::fromUtf8(n.simple)),
                                       metrics.horizontalAdvance(QString::fromUtf8(n.typed)));
        EXPECT_NEAR(scheme->width(), std::max(longer + 48, 110.0), 0.01) << n.typed;
    }
}

TEST_F(EventsPageTest, TheEmployeesBoxNamesTheOneChosenEmployeeAndOpensTheChoice) {
    // The summary is used for a count of exactly one. The third case sets a summary too, "wielu",
    // which must not appear, because the count is shown instead.
    struct Case {
        int count;
        const char* summary;
        const char* text;
    } cases[] = {{0, "", "Wybrano 0 pracowników ▼"},
                 {1, "Anna Nowak", "Anna Nowak ▼"},
                 {3, "wielu", "Wybrano 3 pracowników ▼"}};
    for (const auto& c : cases) {
        events().set_selected_worker_count(c.count);
        events().set_selected_workers_summary(c.summary);
        settle_window();
        EXPECT_EQ(item("workersBoxText")->property("text").toString(), QString::fromUtf8(c.text));
    }
    press(item("workersBox"));
    EXPECT_NE(shown_dialog("WorkerSelectDialog"), nullptr);
}

TEST_F(EventsPageTest, ThePeriodButtonsShowTheDatesAndOpenTheirPickers) {
    // A UiDate is given as day, month, year, so {1, 3, 2025} is 1 March. Date format 1, set below,
    // shows it as 2025-03-01.
    events().set_range_start({1, 3, 2025});
    events().set_range_end({31, 3, 2025});
    app->globals().settings().set_date_format(1);
    settle_window();
    EXPECT_EQ(item("rangeStartButton")->property("text").toString(), "2025-03-01");
    EXPECT_EQ(item("rangeEndButton")->property("text").toString(), "2025-03-31");
    click(item("rangeStartButton"));
    EXPECT_NE(shown_dialog("RangeStartDialog"), nullptr);
    // A click beside the popup only closes it; the next one works the preset.
    click(item("previousMonthButton"));
    EXPECT_EQ(shown_dialog("RangeStartDialog"), nullptr);
    EXPECT_EQ(calls, QStringList());
    // The month before the fixture's April is 1 to 31 March, the same range that was set at the
    // start. The table request is therefore what tells this working click from the previous one,
    // which just closed the popup.
    click(item("previousMonthButton"));
    EXPECT_EQ(events().range_start(), (UiDate{1, 3, 2025}));
    EXPECT_EQ(events().range_end(), (UiDate{31, 3, 2025}));
    EXPECT_EQ(calls, QStringList({"request_event_table"}));
}

// Every month name whole in the month chooser of both dialogs, at 1280 x 800, in
// every language the program ships: the box is as wide as the widest name of the
// language needs; the day and the year beside it stay whole too.
TEST_F(EventsPageTest, EveryMonthNameIsWholeInBothDialogsInEveryShippedLanguage) {
    // Replaces the fixture's larger window, since the names have to fit at this smaller size.
    show(1280, 800, RootState::Events);
    settle_window();
    // The folder is read at run time, so a language added to the build is covered without a change
    // here.
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(ZUD_TEST_BINARY_DIR) / "lang"))
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    // With an empty folder the loop below would run zero times and the test would pass without
    // having checked a name.
    ASSERT_FALSE(files.empty()) << "no language file in the build's lang folder";
    // The sink writes into the texts the open window uses, so applying a file switches the
    // language of the running interface.
    UiTextsSink sink(app->globals().texts());
    // Whether the text the chooser shows fits the room its text field has.
    auto whole = [](QQuickItem* chooser) {
        auto* text = qvariant_cast<QQuickItem*>(chooser->property("contentItem"));
        // A chooser without a text field counts as not whole, so the check fails instead of
        // reading through a null pointer.
        if (text == nullptr)
            return false;
        // The paddings are not available to the text. A field of 100 px with paddings of 10 and 20
        // leaves 70: a text of 70.4 px passes, one of 71 does not.
        const double room = text->width() - text->property("leftPadding").toDouble() -
                            text->property("rightPadding").toDouble();
        return text->property("contentWidth").toDouble() <= room + 0.5;
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file);
        lang::apply_language_texts(nlohmann::json::parse(in), sink);
        settle_window();
        const QStringList months = app->globals().texts().list("month_names");
        // Besides the length of the list, this guards the loop over the months, which an empty
        // list would turn into no check at all.
        ASSERT_EQ(months.size(), 12);
        for (const char* dialog : {"AddEventDialog", "EditEventDialog"}) {
            SCOPED_TRACE(dialog);
            // Edit is enabled for row 0, and selecting it in every pass gives both dialogs the
            // same starting row.
            select(0);
            // Wrapping one side in std::string compares the text; two plain char pointers would be
            // compared by address.
            click(item(dialog == std::string("AddEventDialog") ? "addEventButton"
                                                               : "editEventButton"));
            QObject* shown = shown_dialog(dialog);
            ASSERT_NE(shown, nullptr);
            QQuickItem* month = in_dialog(shown, "entryMonthChooser");
            ASSERT_NE(month, nullptr);
            for (int i = 0; i < months.size(); ++i) {
                month->setProperty("currentIndex", i);
                settle_window();
                // Proves that the chooser really shows this month before its width is judged;
                // otherwise one name could be measured twelve times.
                ASSERT_EQ(month->property("displayText").toString(), months[i]);
                EXPECT_TRUE(whole(month)) << months[i].toStdString();
            }
            EXPECT_TRUE(whole(in_dialog(shown, "entryDayChooser")));
            EXPECT_TRUE(whole(in_dialog(shown, "entryYearChooser")));
            // The three choosers share the field column and stay inside the dialog.
            auto* card = qvariant_cast<QQuickItem*>(shown->property("contentItem"));
            const QRectF inside = test::scene_rect(card);
            for (const char* chooser : {"entryDayChooser", "entryMonthChooser", "entryYearChooser"})
                EXPECT_TRUE(inside.contains(test::scene_rect(in_dialog(shown, chooser))))
                    << chooser;
            // Escape leaves without saving. The dialog must be gone before the next pass, which
            // has to open its own.
            key(Qt::Key_Escape);
            ASSERT_EQ(shown_dialog(dialog), nullptr);
        }
    }
}

// ------------------------------------------------------------------- add dialog

TEST_F(EventsPageTest, AddDialogStartsFromTheRowOrFromNowAndSendsTheEmployeeId) {
    // From the second namesake's row: his id, the row's moment and kind.
    select(0);
    click(item("addEventButton"));
    QObject* dialog = shown_dialog("AddEventDialog");
    ASSERT_NE(dialog, nullptr);
    // Opening from a row asks for tags by the row's employee id, 2, and not by the shared name.
    // The handler gives no answer, so the tag sent further down comes from the row itself.
    EXPECT_EQ(calls, QStringList({"tags 2"}));
    EXPECT_EQ(dialog->property("workerId").toLongLong(), 2);
    EXPECT_EQ(in_dialog(dialog, "addWorkerChooser")->property("currentIndex").toInt(), 1);
    EXPECT_EQ(in_dialog(dialog, "addKindChooser")->property("currentText").toString(), "Start");
    EXPECT_EQ(in_dialog(dialog, "hourField")->property("text").toString(), "06");
    calls.clear();
    key(Qt::Key_Return);
    // Nothing was edited, so the date and time fields must rebuild exactly the row's time text.
    EXPECT_EQ(calls, QStringList({"add 2 AAAA000001 Start 2025-03-04T06:00:00Z"}));
    EXPECT_EQ(shown_dialog("AddEventDialog"), nullptr);

    // No row: now in the program's local time (07:05 UTC is 09:05 in summer), no
    // employee, typed terminals, "Przerwa".
    select(-1);
    click(item("addEventButton"));
    dialog = shown_dialog("AddEventDialog");
    ASSERT_NE(dialog, nullptr);
    // -1 stands for no employee chosen yet.
    EXPECT_EQ(dialog->property("workerId").toLongLong(), -1);
    EXPECT_EQ(in_dialog(dialog, "hourField")->property("text").toString(), "09");
    EXPECT_EQ(in_dialog(dialog, "minuteField")->property("text").toString(), "05");
    EXPECT_EQ(in_dialog(dialog, "addKindChooser")->property("currentText").toString(), "Przerwa");
    // Picking the first namesake asks for his tags by id; the first tag is proposed.
    calls.clear();
    // The argument is a position in the list of names: position 0 belongs to id 1, and the id is
    // what the request carries.
    QMetaObject::invokeMethod(dialog, "pickWorker", Q_ARG(QVariant, 0));
    EXPECT_EQ(calls, QStringList({"tags 1"}));
    EXPECT_TRUE(events().propose_first_tag());
    // Plays the database's answer by hand. The id passed along is that of the employee just
    // picked, and the flag checked above asks for the first tag to be put into the dialog.
    routines::apply_worker_tags(events(), 1, {"BBBB000001"});
    settle_window();
    EXPECT_EQ(dialog->property("tagText").toString(), "BBBB000001");
    calls.clear();
    key(Qt::Key_Return);
    // The kind shown as "Przerwa" goes out under its code, "Break". The time text carries the
    // local 09:05 from the fields with a Z at the end, although the clock stands at 07:05 UTC.
    EXPECT_EQ(calls, QStringList({"add 1 BBBB000001 Break 2025-04-30T09:05:00Z"}));
}

TEST_F(EventsPageTest, AddDialogKindListsFollowTheTerminalFamily) {
    select(-1);
    click(item("addEventButton"));
    QObject* dialog = shown_dialog("AddEventDialog");
    ASSERT_NE(dialog, nullptr);
    // Codes and names are parallel lists: the chooser shows the name at an index, and the code at
    // the same index is sent. Their order has to match, as with "Remote" and "Wyjście służbowe" at
    // index 3.
    EXPECT_EQ(dialog->property("kindCodes").toStringList(),
              QStringList({"Break", "Stop", "Start", "Remote"}));
    EXPECT_EQ(dialog->property("kindNames").toStringList(),
              QStringList({"Przerwa", "Stop", "Start", "Wyjście służbowe"}));
    auto* kinds = in_dialog(dialog, "addKindChooser");
    // A kind chosen by key is the kind shown and sent.
    kinds->forceActiveFocus();
    key(Qt::Key_Down);
    EXPECT_EQ(kinds->property("currentText").toString(), "Stop");
    QMetaObject::invokeMethod(dialog, "add");
    // `calls` was not cleared after the dialog opened, so a single entry also shows that opening
    // without an employee asks for no tags.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.front().contains(" Stop 2025-04-30T09:05:00Z"))
        << calls.front().toStdString();
    settle_window();  // the answer: stored, the dialog closes
    EXPECT_EQ(shown_dialog("AddEventDialog"), nullptr);
    calls.clear();
    click(item("addEventButton"));
    dialog = shown_dialog("AddEventDialog");
    ASSERT_NE(dialog, nullptr);
    kinds = in_dialog(dialog, "addKindChooser");
    EXPECT_EQ(kinds->property("currentText").toString(), "Przerwa") << "a new dialog starts again";
    // Index 3 is valid in the list of four kinds but not in the list of one that follows.
    // Switching the terminal type must bring it back to 0, or the chooser would point past the
    // end.
    kinds->setProperty("currentIndex", 3);
    QMetaObject::invokeMethod(in_dialog(dialog, "addDeviceTypeChooser"), "chosen", Q_ARG(int, 0),
                              Q_ARG(QString, "K715x / K725x"));
    settle_window();
    EXPECT_EQ(dialog->property("kindCodes").toStringList(), QStringList({"NA"}));
    EXPECT_EQ(dialog->property("kindNames").toStringList(), QStringList({"Start/Stop"}));
    EXPECT_EQ(kinds->property("currentIndex").toInt(), 0);
    key(Qt::Key_Return);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.front().contains(" NA 2025-04-30T09:05:00Z")) << calls.front().toStdString();
}

// The moment is checked before anything is sent: marks stay on what is wrong and
// the dialog stays open; a valid entry gives the stored time text.
TEST_F(EventsPageTest, AddDialogChecksTheMomentAndBuildsTheTimeText) {
    struct Case {
        const char* hour;
        const char* minute;
        // Month and year are positions in their choosers, counted from 0. Month index 2 is March,
        // and year index 0 is 2020, so 5 gives 2025 and 16 gives 2036.
        int day, month_index, year_index;
        bool date_mark, hour_mark, minute_mark;
        const char* sent;  // nullptr: nothing sent
    } cases[] = {
        {"7", "5", 7, 2, 5, false, false, false, "2025-03-07T07:05:00Z"},
        {"23", "59", 31, 11, 6, false, false, false, "2026-12-31T23:59:00Z"},
        {"", "30", 1, 0, 0, false, true, false, nullptr},
        {"", "", 1, 0, 0, false, true, true, nullptr},
        {"24", "00", 1, 0, 0, false, true, false, nullptr},
        {"10", "60", 1, 0, 0, false, false, true, nullptr},
        {"-5", "00", 1, 0, 0, false, true, false, nullptr},
        {"7.9", "00", 1, 0, 0, false, true, false, nullptr},
        {"08", "00", 31, 3, 5, true, false, false, nullptr},  // 31 April
        {"08", "00", 29, 1, 5, true, false, false, nullptr},  // 29 February 2025
        {"08", "00", 29, 1, 4, false, false, false, "2024-02-29T08:00:00Z"},
        {"08", "00", 1, 0, 16, false, false, false, "2036-01-01T08:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hour) + ":" + c.minute + " " + std::to_string(c.day));
        // Each case opens a new dialog from no row, so marks left by the case before cannot count
        // for this one.
        select(-1);
        click(item("addEventButton"));
        QObject* dialog = shown_dialog("AddEventDialog");
        ASSERT_NE(dialog, nullptr);
        auto* rows = in_dialog(dialog, "timeEntryRows");
        // The texts are set as properties and not typed, so "-5" and "7.9" reach the check on
        // confirming whatever the field accepts from the keyboard.
        in_dialog(dialog, "hourField")->setProperty("text", c.hour);
        in_dialog(dialog, "minuteField")->setProperty("text", c.minute);
        rows->setProperty("day", c.day);
        rows->setProperty("monthIndex", c.month_index);
        rows->setProperty("yearIndex", c.year_index);
        calls.clear();
        click(in_dialog(dialog, "dialogConfirmButton"));
        // The time is the last part of the recorded line, so the end is enough to compare. Single
        // digits are padded on the way: "7" and "5" become 07:05.
        if (c.sent != nullptr) {
            ASSERT_EQ(calls.size(), 1);
            EXPECT_TRUE(calls.front().endsWith(c.sent)) << calls.front().toStdString();
            EXPECT_EQ(shown_dialog("AddEventDialog"), nullptr);
            continue;
        }
        EXPECT_TRUE(calls.isEmpty());
        // Comparing with the pointer from the opening shows that the same dialog stayed open and
        // was not closed and opened anew.
        ASSERT_EQ(shown_dialog("AddEventDialog"), dialog);
        EXPECT_EQ(rows->property("dateMarked").toBool(), c.date_mark);
        EXPECT_EQ(rows->property("hourMarked").toBool(), c.hour_mark);
        EXPECT_EQ(rows->property("minuteMarked").toBool(), c.minute_mark);
        auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        // The mark must also be visible: hidden items are skipped in this search, so a flag that
        // is set without its frame on screen fails here.
        EXPECT_EQ(test::find_item(content, "hourMark", Hidden::Skipped) != nullptr, c.hour_mark)
            << "the red frame";
        key(Qt::Key_Escape);
        EXPECT_EQ(shown_dialog("AddEventDialog"), nullptr);
        EXPECT_TRUE(calls.isEmpty());
    }
}

// Both event dialogs: every row label shows whole in its 100 px column in the
// window's 12 px type; the date choosers and the time fields are 30 px high, with a
// 12 px ":" between hour and minute filling the field column (W - 138).
TEST_F(EventsPageTest, EventDialogsShowEveryLabelWholeAndTheTimeWithItsColon) {
    // Row 0 holds a tag event that is not deleted, which the Edit button needs in order to open
    // its dialog.
    select(0);
    for (const char* button : {"addEventButton", "editEventButton"}) {
        SCOPED_TRACE(button);
        click(item(button));
        const QString name =
            button == std::string("addEventButton") ? "AddEventDialog" : "EditEventDialog";
        QObject* dialog = shown_dialog(name);
        ASSERT_NE(dialog, nullptr);
        auto* card = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        // Labels are recognised by shape, as visible text items 100 px wide within half a pixel,
        // so one added later is checked without being named here.
        const auto labels = test::items_below(card, [](QQuickItem* at) {
            return at->isVisible() && at->inherits("QQuickText") &&
                   std::abs(at->width() - 100) < 0.5;
        });
        for (QQuickItem* label : labels) {
            const QString text = label->property("text").toString();
            EXPECT_FALSE(label->property("truncated").toBool()) << text.toStdString();
            EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 12) << text.toStdString();
        }
        // Without this count a changed column width would leave the list empty, and the loop above
        // would pass without looking at a single label.
        EXPECT_EQ(labels.size(), 6u);  // employee, tag, terminal, type, date, hour
        for (const char* name : {"entryDayChooser", "entryMonthChooser", "entryYearChooser",
                                 "hourField", "minuteField"})
            EXPECT_DOUBLE_EQ(in_dialog(dialog, name)->height(), 30) << name;
        QQuickItem* hour = in_dialog(dialog, "hourField");
        QQuickItem* colon = in_dialog(dialog, "timeColon");
        QQuickItem* minute = in_dialog(dialog, "minuteField");
        ASSERT_TRUE(hour && colon && minute);
        const double w = dialog->property("width").toDouble();
        EXPECT_EQ(colon->property("text").toString(), ":");
        EXPECT_DOUBLE_EQ(colon->width(), 12);
        // The 150 is the 138 outside the field column plus the 12 of the colon. For a dialog of
        // 450 px each field is 150 wide, and 150 + 12 + 150 = 312 = 450 - 138.
        EXPECT_DOUBLE_EQ(hour->width(), (w - 150) / 2);
        EXPECT_NEAR(test::scene_rect(colon).left(), test::scene_rect(hour).right(), 0.5);
        EXPECT_NEAR(test::scene_rect(minute).left(), test::scene_rect(colon).right(), 0.5);
        EXPECT_NEAR(test::scene_rect(minute).right() - test::scene_rect(hour).left(), w - 138, 0.5);
        key(Qt::Key_Escape);
        EXPECT_EQ(shown_dialog(name), nullptr);
    }
}

// ------------------------------------------------------------------ edit dialog

TEST_F(EventsPageTest, EditDialogShowsTheEventReadOnlyAndSavesToItsId) {
    select(0);
    click(item("editEventButton"));
    QObject* dialog = shown_dialog("EditEventDialog");
    ASSERT_NE(dialog, nullptr);
    auto* worker = in_dialog(dialog, "editWorkerField");
    EXPECT_EQ(worker->property("text").toString(), "Jan Kowalski");
    EXPECT_TRUE(worker->property("readOnly").toBool());
    EXPECT_TRUE(in_dialog(dialog, "editTagField")->property("readOnly").toBool());
    // The field shows the terminal family, K716x, and not the row's own origin label, K716W.
    EXPECT_EQ(in_dialog(dialog, "editDeviceTypeField")->property("text").toString(), "K716x");
    auto* kinds = in_dialog(dialog, "editKindChooser");
    EXPECT_EQ(kinds->property("currentText").toString(), "Start");
    EXPECT_EQ(test::find_item(qvariant_cast<QQuickItem*>(dialog->property("contentItem")),
                              "editKindField", Hidden::Skipped),
              nullptr);
    // The list is refilled and another row chosen while the dialog is open.
    std::vector<EventTableRow> other{
        event_row("99", "2024-01-01T00:00:00Z", "Stop", "USB", "Anna Nowak", 3)};
    // From here on row 0 is event 99 of another employee. The dialog has to work from what it took
    // over when it opened, or the save would change the wrong event.
    events().event_rows()->reset_rows(other);
    events().set_current_row_index(0);
    QMetaObject::invokeMethod(kinds, "chosen", Q_ARG(int, 1), Q_ARG(QString, "Stop"));
    // An empty hour must stop the save and mark the field. The same dialog then has to accept the
    // corrected value without being reopened.
    in_dialog(dialog, "hourField")->setProperty("text", "");
    click(in_dialog(dialog, "dialogConfirmButton"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(in_dialog(dialog, "timeEntryRows")->property("hourMarked").toBool());
    in_dialog(dialog, "hourField")->setProperty("text", "9");
    key(Qt::Key_Return);
    // Id, employee, tag, date and minutes still come from event 11. The entered "9" became 09, and
    // the kind is the one chosen in the dialog.
    EXPECT_EQ(calls, QStringList({"edit 11 2 AAAA000001 2025-03-04T09:00:00Z Stop"}));
    EXPECT_EQ(shown_dialog("EditEventDialog"), nullptr);
}

TEST_F(EventsPageTest, EditDialogKeepsTheTypeOfASimpleTerminalEvent) {
    // Row 2 has the kind NA, so the dialog shows a fixed type field in place of the chooser.
    select(2);
    click(item("editEventButton"));
    QObject* dialog = shown_dialog("EditEventDialog");
    ASSERT_NE(dialog, nullptr);
    auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
    EXPECT_EQ(test::find_item(content, "editKindChooser", Hidden::Skipped), nullptr);
    auto* kind = in_dialog(dialog, "editKindField");
    EXPECT_EQ(kind->property("text").toString(), "Start/Stop");
    EXPECT_TRUE(kind->property("readOnly").toBool());
    // The row's "--" marks a missing tag. It must show as empty, so that the dashes are not sent
    // as if they were a tag.
    EXPECT_EQ(in_dialog(dialog, "editTagField")->property("text").toString(), "");
    EXPECT_EQ(in_dialog(dialog, "editDeviceTypeField")->property("text").toString(),
              "K715x / K725x");
    click(in_dialog(dialog, "dialogConfirmButton"));
    // The two spaces after the 3 enclose the empty tag. The kind goes back as its code NA, not as
    // the shown "Start/Stop", and the untouched time is unchanged.
    EXPECT_EQ(calls, QStringList({"edit 13 3  2025-03-03T07:00:00Z NA"}));
}

}  // namespace
}  // namespace zud::ui
