// The events page through the real window, the real database thread and a
// temporary zud.db: the events of chosen employees and a period are listed, an
// event is added by hand to the right one of two namesakes, a terminal event is
// corrected (the correction becomes the current row), one is deleted and
// restored, and a refused edit is shown to the user.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QQuickItem>
#include <QQuickWindow>

#include "db/schema.h"
#include "db/worker.h"
#include "main/end_to_end/db_read_back.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/scripted_file_dialogs.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "support/database_window.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

using test::wait_until_deleting;

// Two employees of the same name (different departments), each with a tag; one
// terminal; terminal events of both in March 2025 and one of the first in 2024.
void write_database(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const auto& statement : db::create_schema())
        db.exec(statement);
    db.exec(
        "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
        "(1, 'Jan', 'Kowalski', 'Magazynier', 'Magazyn'),"
        "(2, 'Jan', 'Kowalski', 'Kierowca', 'Transport');"
        "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AAAA000001', 1), "
        "(2, 'AAAA000002', 2);"
        "INSERT INTO devices (id, mac, alias, model_number, connection) VALUES "
        "(1, '24:0A:C4:12:AB:FE', 'Hala A', 716, 2);"
        "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source) VALUES "
        "(1, 1, 1, 1, '2025-03-03T07:00:00Z', 'RFID', 'Start', 'USB'),"
        "(2, 1, 1, 1, '2025-03-03T15:00:00Z', 'RFID', 'Stop', 'USB'),"
        "(3, 2, 2, 1, '2025-03-04T06:00:00Z', 'RFID', 'Start', 'USB'),"
        "(4, 1, 1, 1, '2024-12-30T07:00:00Z', 'RFID', 'Start', 'USB');");
}

class EventsEndToEnd : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        write_database(db_path);
        ASSERT_TRUE(open_database_window());
        window->window().resize(1400, 900);
        window->window().show();
        clock.set_utc(2025, 3, 20, 9, 30);
        ui::routines::install(window->globals(), clock);
        start_database();
        register_events_handlers(
            {*window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>()});
    }
    void TearDown() override {
        EXPECT_TRUE(stop_database([this] {
            window->root().page_changed.set(nullptr);
            auto& events = window->globals().events();
            events.on_add_event(nullptr);
            events.on_edit_event(nullptr);
            events.on_delete_event(nullptr);
            events.on_request_worker_tags(nullptr);
            events.on_request_event_table(nullptr);
            events.on_sync_selection_from_report(nullptr);
        }));
    }

    ui::EventsState& events() { return window->globals().events(); }
    // Rows of the table as "worker|tag|kind|time|source" in table order.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& row : events().event_rows()->rows()) {
            out.push_back((row.worker_id >= 0 ? std::to_string(row.worker_id) : "-") + "|" +
                          row.sort_time.toStdString() + "|" + row.kind_code.toStdString() + "|" +
                          row.source_code.toStdString());
        }
        return out;
    }
    int row_of(const QString& event_id) {
        const auto& all = events().event_rows()->rows();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].event_id == event_id)
                return static_cast<int>(i);
        return -1;
    }
    QQuickItem* page_item(const QString& name) {
        return test::find_item(window->window().contentItem(), name);
    }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        QMetaObject::invokeMethod(item, "clicked");
        test::settle();
    }
};

TEST_F(EventsEndToEnd, ListAddCorrectDeleteAndRestoreThroughTheDatabaseThread) {
    auto& globals = window->globals();
    ASSERT_TRUE(wait_until_deleting([&] { return globals.reports().worker_ids()->size() == 2; }));
    // Both namesakes chosen; March 2025.
    events().worker_selected()->reset_rows({1, 1});
    events().select_current_month();
    window->root().navigate(ui::RootState::Events);
    // The typed scheme, as chosen on the page.
    QMetaObject::invokeMethod(page_item("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
    ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == 3; }));
    EXPECT_EQ(rows(), (std::vector<std::string>{"2|2025-03-04T06:00:00Z|Start|USB",
                                                "1|2025-03-03T15:00:00Z|Stop|USB",
                                                "1|2025-03-03T07:00:00Z|Start|USB"}));

    // Add by hand from the second namesake's row: the dialog starts from it and
    // sends his id.
    events().set_current_row_index(row_of("3"));
    click(page_item("addEventButton"));
    QObject* add = test::dialog(window->window(), "AddEventDialog");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->property("workerId").toLongLong(), 2);
    auto* hour = test::inside(add, "hourField");
    auto* minute = test::inside(add, "minuteField");
    ASSERT_TRUE(hour && minute);
    hour->setProperty("text", "12");
    minute->setProperty("text", "30");
    QMetaObject::invokeMethod(add, "add");
    test::settle();
    EXPECT_EQ(test::dialog(window->window(), "AddEventDialog"), nullptr);
    ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == 4; }));
    EXPECT_EQ(rows().front(), "2|2025-03-04T12:30:00Z|Start|APP");

    // Correct the terminal's Stop of the first namesake (chosen, then the list is
    // re-sorted while the dialog is open: the edit stays with that event).
    events().set_current_row_index(row_of("2"));
    click(page_item("editEventButton"));
    QObject* edit = test::dialog(window->window(), "EditEventDialog");
    ASSERT_NE(edit, nullptr);
    events().sort_event_rows(0, true);
    events().set_current_row_index(0);
    auto* edit_hour = test::inside(edit, "hourField");
    ASSERT_NE(edit_hour, nullptr);
    edit_hour->setProperty("text", "16");
    QMetaObject::invokeMethod(edit, "save");
    test::settle();
    ASSERT_TRUE(wait_until_deleting(
        [&] { return row_of("2") >= 0 && events().event_rows()->size() == 5; }));
    EXPECT_EQ(events().event_rows()->row(row_of("2"))->source_code, "DELETED");
    // The user goes on with the correction: its row is the current one, not the
    // original it replaced (whose action would restore it).
    ASSERT_TRUE(wait_until_deleting([&] { return row_of("6") >= 0; }));
    test::settle();
    EXPECT_EQ(events().current_row_index(), row_of("6"));
    EXPECT_EQ(page_item("deleteEventButton")->property("text").toString(), "Usuń");
    EXPECT_TRUE(page_item("editEventButton")->property("enabled").toBool());

    // Delete and restore the second namesake's terminal event (by the id at the click).
    events().set_current_row_index(row_of("3"));
    click(page_item("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting([&] {
        return row_of("3") >= 0 &&
               events().event_rows()->row(row_of("3"))->source_code == "DELETED";
    }));
    events().set_current_row_index(row_of("3"));
    test::settle();
    EXPECT_EQ(page_item("deleteEventButton")->property("text").toString(), "Przywróć");
    EXPECT_FALSE(page_item("editEventButton")->property("enabled").toBool());
    click(page_item("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting(
        [&] { return events().event_rows()->row(row_of("3"))->source_code == "USB"; }));
    EXPECT_EQ(page_item("deleteEventButton")->property("text").toString(), "Usuń");

    // A refused edit (the corrected original is deleted) is shown to the user.
    events().edit_event("2", 1, "AAAA000001", "2025-03-03T17:00:00Z", "Stop");
    ASSERT_TRUE(wait_until_deleting([&] { return !boxes.shown.empty(); }));
    EXPECT_NE(boxes.shown.front().text.find(
                  "Nie można edytować usuniętego zdarzenia ani zdarzenia o nieznanym pochodzeniu"),
              std::string::npos);

    // Narrowing the period to one day lists that day only.
    events().set_range_start(ui::UiDate{4, 3, 2025});
    events().set_range_end(ui::UiDate{4, 3, 2025});
    events().request_event_table();
    ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == 2; }));

    db = Sender<db::DbCommand>();
    EXPECT_EQ(test::stored_rows(db_path,
                                "SELECT id, worker_id, occurred_at, event_marker, event_source, "
                                "IFNULL(based_on_event_id, 0) FROM events ORDER BY id"),
              (std::vector<std::string>{
                  "1|1|2025-03-03T07:00:00Z|Start|USB|0",
                  "2|1|2025-03-03T15:00:00Z|Stop|DELETED|0",
                  "3|2|2025-03-04T06:00:00Z|Start|USB|0",
                  "4|1|2024-12-30T07:00:00Z|Start|USB|0",
                  "5|2|2025-03-04T12:30:00Z|Start|APP|0",
                  "6|1|2025-03-03T16:00:00Z|Stop|APP|2",
              }));
}

}  // namespace
}  // namespace zud::app
