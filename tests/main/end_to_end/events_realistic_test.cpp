// The events screen as a user works it, on a realistic zud.db (200 employees,
// terminals of both schemes, years of events) with two more employees of the same
// name: the window, the database thread with its report and transfer commands and
// every screen's handlers wired as start-up wires them, and the page driven by
// clicks and key presses: employees chosen in the shared choice, the current month,
// an event added by hand to the second namesake, a terminal event corrected, one
// deleted and restored, the period narrowed with the date picker; then zud.db is
// read back.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdlib>

#include "bench_data.h"
#include "db/transfer/commands.h"
#include "db/worker.h"
#include "main/end_to_end/db_read_back.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/scripted_file_dialogs.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "report/report_commands.h"
#include "support/database_window.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/quick_probe.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

// A realistic file takes longer to list than the small ones of the other tests.
template <typename Done>
bool wait_until(Done done) {
    return test::wait_until_deleting(done, std::chrono::seconds(60));
}

// This binary links the widgets module (the message boxes), with which the test
// library's mouse and keys expect a QApplication.
QApplication& widgets_app() {
    static int argc = 1;
    static char name[] = "events_realistic";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

class EventsRealistic : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        widgets_app();
        const char* wanted = std::getenv("ZUD_EVENTS_TEST_SIZE");
        bench::generate_realistic_db(db_path, wanted ? std::atol(wanted) : 100'000);
        {
            // Two employees of the same name, each with a tag, and terminal events of
            // both on 4 and 18 March 2025.
            SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
            // A terminal of the typed scheme, the one the device-type check of the
            // chosen employees answers (it sets the listed scheme too).
            const int terminal =
                db.execAndGet("SELECT id FROM devices WHERE model_number = 716 LIMIT 1").getInt();
            db.exec(
                "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
                "(901, 'Zenon', 'Wielki', 'Magazynier', 'Magazyn'),"
                "(902, 'Zenon', 'Wielki', 'Kierowca', 'Transport');"
                "INSERT INTO cards (id, token, worker_id) VALUES (901, 'ZZZZ000901', 901),"
                "(902, 'ZZZZ000902', 902);");
            SQLite::Statement insert(
                db,
                "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
                "event_marker, event_source) VALUES "
                "(5000001, 901, 901, ?1, '2025-03-04T07:00:00Z', 'RFID', 'Start', 'USB'),"
                "(5000002, 901, 901, ?1, '2025-03-04T15:00:00Z', 'RFID', 'Stop', 'USB'),"
                "(5000003, 902, 902, ?1, '2025-03-18T06:00:00Z', 'RFID', 'Start', 'USB')");
            insert.bind(1, terminal);
            insert.exec();
        }
        ASSERT_TRUE(open_database_window());
        window->window().resize(1500, 950);
        window->window().show();
        clock.set_utc(2025, 3, 20, 9, 30);
        auto& globals = window->globals();
        report::ReportServices reports{std::make_shared<fake::RecordingShellOpener>(),
                                       *paths.app_dir(), db_sink};
        start_database([reports, transfer = db::transfer::transfer_commands()](
                           db::DbCommand& command, db::DbWorker& worker) {
            return transfer(command, worker) ||
                   report::serve_report_command(command, worker, reports);
        });
        ui::routines::install(globals, clock);
        register_screen_handlers(
            {*window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>()});
    }
    void TearDown() override {
        EXPECT_TRUE(stop_database([this] { window.reset(); }));
    }

    ui::EventsState& events() { return window->globals().events(); }
    QQuickItem* item(const QString& name) {
        QQuickItem* found =
            test::find_item(window->window().contentItem(), name, test::Hidden::Skipped);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QObject* shown_dialog(const QString& name) {
        test::settle();
        return test::dialog(window->window(), name);
    }
    static QQuickItem* in_dialog(QObject* dialog, const QString& name) {
        return test::inside(dialog, name, test::Hidden::Skipped);
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        (void)window->window().grabWindow();
        QTest::mouseClick(&window->window(), Qt::LeftButton, Qt::NoModifier,
                          test::centre_of(target));
        test::settle();
    }
    static void press(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        auto* iface = QAccessible::queryAccessibleInterface(target);
        ASSERT_NE(iface, nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        test::settle();
    }
    void type(QQuickItem* field, const char* text) {
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        for (const char* c = text; *c != '\0'; ++c)
            QTest::keyClick(&window->window(), *c);
        test::settle();
    }
    int row_of(const QString& event_id) {
        const auto& rows = events().event_rows()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].event_id == event_id)
                return static_cast<int>(i);
        return -1;
    }
    const ui::EventTableRow* row(const QString& event_id) {
        return events().event_rows()->row(row_of(event_id));
    }
    // Clicks the row of the event, after scrolling it into view by the logic.
    void choose_row(const QString& event_id) {
        const int at = row_of(event_id);
        ASSERT_GE(at, 0) << event_id.toStdString();
        events().set_current_row_index(at);
        test::settle();
        click(item(QString("eventRow%1").arg(at)));
        ASSERT_EQ(events().current_row_index(), at);
    }
};

TEST_F(EventsRealistic, AUserListsAddsCorrectsDeletesRestoresAndNarrowsThePeriod) {
    auto& globals = window->globals();
    ASSERT_TRUE(wait_until([&] { return globals.reports().worker_ids()->size() >= 202; }));
    click(item("navEvents"));
    // The current month (March 2025 on the test's clock) first: the device-type check
    // that the employee choice asks for looks at this period.
    click(item("currentMonthButton"));
    EXPECT_EQ(item("rangeStartButton")->property("text").toString(), "01-03-2025");

    // The two namesakes in the shared employee choice (by keyboard-less clicks).
    press(item("workersBox"));
    QObject* choice = shown_dialog("WorkerSelectDialog");
    ASSERT_NE(choice, nullptr);
    const auto& ids = globals.reports().worker_ids()->rows();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 901 || ids[i] == 902) {
            // Scrolled to, as a user would, then ticked.
            QMetaObject::invokeMethod(in_dialog(choice, "employeeList"), "positionViewAtIndex",
                                      Q_ARG(int, static_cast<int>(i)), Q_ARG(int, 4));
            test::settle();
            press(in_dialog(choice, QString("employeeRow%1").arg(i)));
        }
    }
    click(in_dialog(choice, "chooseButton"));
    EXPECT_EQ(shown_dialog("WorkerSelectDialog"), nullptr);
    EXPECT_EQ(events().selected_worker_count(), 2);
    EXPECT_EQ(item("workersBoxText")->property("text").toString(), "Wybrano 2 pracowników ▼");

    // The typed scheme.
    QMetaObject::invokeMethod(item("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
    ASSERT_TRUE(wait_until([&] { return events().event_rows()->size() == 3; }));

    // Added by hand for the second namesake, picked in the dialog's employee list
    // after the dialog started from the first namesake's row, on the 18th.
    choose_row("5000001");
    click(item("addEventButton"));
    QObject* add = shown_dialog("AddEventDialog");
    ASSERT_NE(add, nullptr);
    int second = -1;
    for (std::size_t i = 0; i < ids.size(); ++i)
        second = ids[i] == 902 ? static_cast<int>(i) : second;
    ASSERT_GE(second, 0);
    QMetaObject::invokeMethod(in_dialog(add, "addWorkerChooser"), "chosen", Q_ARG(int, second),
                              Q_ARG(QString, "Zenon Wielki"));
    ASSERT_TRUE(wait_until([&] { return add->property("tagText").toString() == "ZZZZ000902"; }));
    EXPECT_EQ(add->property("workerId").toLongLong(), 902);
    QMetaObject::invokeMethod(in_dialog(add, "entryDayChooser"), "chosen", Q_ARG(int, 17),
                              Q_ARG(QString, "18"));
    type(in_dialog(add, "hourField"), "12");
    type(in_dialog(add, "minuteField"), "30");
    click(in_dialog(add, "dialogConfirmButton"));
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AddEventDialog") == nullptr; }));
    ASSERT_TRUE(wait_until([&] { return events().event_rows()->size() == 4; }));

    // The first namesake's Stop corrected from 15:00 to 16:15.
    choose_row("5000002");
    click(item("editEventButton"));
    QObject* edit = shown_dialog("EditEventDialog");
    ASSERT_NE(edit, nullptr);
    type(in_dialog(edit, "hourField"), "16");
    type(in_dialog(edit, "minuteField"), "15");
    click(in_dialog(edit, "dialogConfirmButton"));
    ASSERT_TRUE(wait_until([&] { return events().event_rows()->size() == 5; }));
    // Stored, the dialog closes once the database has answered.
    ASSERT_TRUE(wait_until([&] { return shown_dialog("EditEventDialog") == nullptr; }));
    EXPECT_EQ(row("5000002")->source_code, "DELETED");

    // The first namesake's Start deleted and restored.
    choose_row("5000001");
    click(item("deleteEventButton"));
    ASSERT_TRUE(wait_until([&] { return row("5000001")->source_code == "DELETED"; }));
    choose_row("5000001");
    EXPECT_EQ(item("deleteEventButton")->property("text").toString(), "Przywróć");
    click(item("deleteEventButton"));
    ASSERT_TRUE(wait_until([&] { return row("5000001")->source_code == "USB"; }));

    // The period narrowed to 18-31 March with the date picker.
    click(item("rangeStartButton"));
    QObject* picker = shown_dialog("RangeStartDialog");
    ASSERT_NE(picker, nullptr);
    // March 2025 starts on a Saturday (cell 5): the 18th is cell 22.
    click(in_dialog(picker, "dayCell22"));
    click(in_dialog(picker, "dialogConfirmButton"));
    EXPECT_EQ(events().range_start(), (ui::UiDate{18, 3, 2025}));
    ASSERT_TRUE(wait_until([&] { return events().event_rows()->size() == 2; }));
    EXPECT_TRUE(boxes.shown.empty());

    // What zud.db holds for the two namesakes.
    EXPECT_EQ(test::stored_rows(db_path,
                                "SELECT worker_id, occurred_at, event_marker, event_source, "
                                "IFNULL(based_on_event_id, 0), IFNULL(card_id, 0) FROM events "
                                "WHERE worker_id IN (901, 902) ORDER BY occurred_at, id"),
              (std::vector<std::string>{
                  "901|2025-03-04T07:00:00Z|Start|USB|0|901",
                  "901|2025-03-04T15:00:00Z|Stop|DELETED|0|901",
                  "901|2025-03-04T16:15:00Z|Stop|APP|5000002|901",
                  "902|2025-03-18T06:00:00Z|Start|USB|0|902",
                  "902|2025-03-18T12:30:00Z|Start|APP|0|902",
              }));
}

}  // namespace
}  // namespace zud::app
