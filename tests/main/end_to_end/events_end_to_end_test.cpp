// The events page through the real window, the real database thread and a
// temporary zud.db: the events of chosen employees and a period are listed, an
// event is added by hand to the right one of two namesakes, a terminal event is
// corrected (the correction becomes the current row), one is deleted and
// restored, and a refused edit is shown to the user. An event that exists already
// is named as such where the user saves it unchanged, adds one he deleted again or
// moves one onto another. An event added by hand carries the tag of the employee
// chosen in the dialog, however often it is opened; an edit saved with the employee
// an event is shown under is saved.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "db/other_program.h"
#include "db/schema.h"
#include "db/worker.h"
#include "main/end_to_end/db_read_back.h"
#include "main/event_loop_wait.h"
#include "main/handlers/handler_frame.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "support/database_window.h"
#include "support/sqlite_shell.h"
#include "support/time_zone.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/read_only_text.h"
#include "ui/table_rows.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

using test::wait_until_deleting;

// Two employees of the same name (different departments), each with a tag; one
// terminal; terminal events of both in March 2025 and one of the first in 2024; then
// `more`, where given.
void write_database(const fs::path& path, const char* more) {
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
    if (more != nullptr)
        db.exec(more);
}

class EventsEndToEnd : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        write_database(db_path, more_rows);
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
    // All `employees` chosen (both namesakes where the file has no more), March 2025 on
    // the typed scheme, as chosen on the page; `listed` rows.
    void list_march(std::size_t listed, std::size_t employees = 2) {
        auto& globals = window->globals();
        ASSERT_TRUE(wait_until_deleting(
            [&] { return globals.reports().worker_ids()->size() == employees; }));
        events().worker_selected()->reset_rows(std::vector<int>(employees, 1));
        events().select_current_month();
        window->root().navigate(ui::RootState::Events);
        QMetaObject::invokeMethod(page_item("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
        ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == listed; }));
    }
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

    // Run after the fixture's rows are written.
    const char* more_rows = nullptr;
};

TEST_F(EventsEndToEnd, ListAddCorrectDeleteAndRestoreThroughTheDatabaseThread) {
    list_march(3);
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
    // Closed once the database thread stored it.
    ASSERT_TRUE(wait_until_deleting(
        [&] { return test::dialog(window->window(), "AddEventDialog") == nullptr; }));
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

// The page worked as the user works it: rows chosen by the mouse, buttons clicked,
// fields typed into, choosers driven by keys.
class EventsClicked : public EventsEndToEnd {
protected:
    // A left click on the middle of the item, as the mouse gives it.
    void mouse(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        test::click_at(window->window(), test::scene_rect(item).center());
        test::settle();
    }
    QQuickItem* shown(const QString& name) {
        return test::find_item(window->window().contentItem(), name, test::Hidden::Skipped);
    }
    QObject* shown_dialog(const QString& name) {
        test::settle();
        return test::dialog(window->window(), name);
    }
    // The event's row clicked.
    void choose_row(const QString& event_id) {
        const int at = row_of(event_id);
        ASSERT_GE(at, 0) << event_id.toStdString();
        mouse(shown(QString("eventRow%1").arg(at)));
        ASSERT_EQ(events().current_row_index(), at) << event_id.toStdString();
    }
    // The field's text replaced by keys.
    void type(QQuickItem* field, const char* text) {
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        for (const char* c = text; *c != '\0'; ++c)
            test::key_click(window->window(), *c);
        test::settle();
    }
    std::vector<std::string> stored() {
        return test::stored_rows(
            db_path,
            "SELECT id, IFNULL(worker_id, 0), IFNULL(card_id, 0), occurred_at, "
            "event_type, event_marker, IFNULL(event_source, '-'), "
            "IFNULL(based_on_event_id, 0) FROM events ORDER BY id");
    }
    // The messages shown since the test began.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& box : boxes.shown)
            out.push_back((box.error ? "error: " : "info: ") + box.text);
        return out;
    }
    // The chooser opened by a click, then Up or Down until it shows entry `index`
    // (each step is a choice, as the keys make it), then closed by Return.
    void choose_by_keys(QQuickItem* chooser, int index) {
        ASSERT_NE(chooser, nullptr);
        ASSERT_GE(index, 0);
        mouse(chooser);
        for (int i = 0; i < 20 && chooser->property("currentIndex").toInt() != index; ++i) {
            const bool down = chooser->property("currentIndex").toInt() < index;
            test::key_click(window->window(), down ? Qt::Key_Down : Qt::Key_Up);
            test::settle();
        }
        ASSERT_EQ(chooser->property("currentIndex").toInt(), index);
        test::key_click(window->window(), Qt::Key_Return);
        test::settle();
    }
    // The chooser's list opened by a click, then entry `index` clicked in it.
    void choose_by_click(QQuickItem* chooser, int index) {
        ASSERT_NE(chooser, nullptr);
        mouse(chooser);
        QQuickItem* list = shown("comboList");
        ASSERT_NE(list, nullptr);
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index),
                                  Q_ARG(int, 4 /* ListView.Contain */));
        test::settle();
        QQuickItem* entry = nullptr;
        const auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
        ASSERT_NE(content, nullptr);
        for (QQuickItem* child : content->childItems())
            if (child->property("index").isValid() && child->property("index").toInt() == index)
                entry = child;
        mouse(entry);
        EXPECT_EQ(shown("comboList"), nullptr) << "the list closes";
        ASSERT_EQ(chooser->property("currentIndex").toInt(), index);
    }
};

// What assistive technology reads is what the screen shows: the employee, tag and
// terminal type of a download in "Edytuj zdarzenie" are texts, not fields to type in;
// a deleted event's row, drawn struck through, is named by its words, and its note
// says it is deleted.
TEST_F(EventsClicked, AssistiveTechnologyReadsWhatTheScreenShows) {
    list_march(3);
    choose_row("1");
    mouse(shown("editEventButton"));
    QObject* edit = shown_dialog("EditEventDialog");
    ASSERT_NE(edit, nullptr);
    test::expect_read_only_text(test::inside(edit, "editWorkerField", test::Hidden::Skipped),
                                "Pracownik");
    test::expect_read_only_text(test::inside(edit, "editTagField", test::Hidden::Skipped),
                                "Znacznik");
    test::expect_read_only_text(test::inside(edit, "editDeviceTypeField", test::Hidden::Skipped),
                                "Typ urządzenia:");
    test::key_click(window->window(), Qt::Key_Escape);
    test::settle();
    ASSERT_EQ(shown_dialog("EditEventDialog"), nullptr);

    mouse(shown("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting(
        [&] { return events().event_rows()->row(row_of("1"))->source_code == "DELETED"; }));
    test::settle_window(window->window());
    QQuickItem* row = shown(QString("eventRow%1").arg(row_of("1")));
    ASSERT_NE(row, nullptr);
    const QChar stroke(0x0336);
    QStringList struck, words;
    for (QQuickItem* cell : row->childItems()) {
        QQuickItem* value = test::find_item(cell, "cellValue");
        if (value == nullptr)
            continue;
        const QString text = value->property("text").toString();
        struck.push_back(text);
        words.push_back(QString(text).remove(stroke));
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(value);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), words.back());
    }
    ASSERT_TRUE(struck.join("").contains(stroke)) << "the row is drawn struck through";
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(read, nullptr);
    const QString name = read->text(QAccessible::Name);
    EXPECT_FALSE(name.contains(stroke)) << name.toStdString();
    QStringList said = words;
    said.removeAll(QString());  // an empty cell adds nothing to the row's name
    EXPECT_EQ(name, said.join(", "));
    EXPECT_TRUE(name.startsWith("Jan Kowalski")) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QString::fromUtf8(", Usunięte ręcznie"))) << name.toStdString();
}

// "Dodaj" while another program (the sqlite3 shell, as a database browser) holds a write
// transaction on zud.db: after SQLite's busy wait the user is told in Polish which program
// holds the file and that a retry once it is closed works; the dialog stays with
// everything chosen and typed, and Add again after that program let go stores the event
// and closes it.
TEST_F(EventsClicked, AnEventAddedWhileAnotherProgramHoldsTheFileStaysInItsDialog) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    list_march(3);
    const std::size_t count = stored().size();
    test::SqliteShell shell(db_path, db_path.parent_path() / "sqlite3-errors.txt");
    shell.send("BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
    ASSERT_TRUE(shell.holds(db_path, db::OtherHolder::Kind::Writing));
    choose_row("1");
    mouse(shown("addEventButton"));
    QObject* add = shown_dialog("AddEventDialog");
    ASSERT_NE(add, nullptr);
    type(test::inside(add, "hourField", test::Hidden::Skipped), "11");
    type(test::inside(add, "minuteField", test::Hidden::Skipped), "45");
    mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
    ASSERT_TRUE(wait_until_deleting([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(messages(),
              std::vector<std::string>{
                  "error: Nie udało się dodać zdarzenia. Bazy danych " + db_path.string() +
                  " używa inny program (sqlite3, proces " + std::to_string(shell.pid()) +
                  "), który ma w niej niezatwierdzoną transakcję zapisu; program czekał " +
                  std::to_string(db::kBusyTimeoutMs / 1000) +
                  " s. Zamknij tamten program (np. przeglądarkę baz danych) lub zakończ w nim "
                  "transakcję i spróbuj ponownie."});
    ASSERT_EQ(shown_dialog("AddEventDialog"), add) << "the dialog stays";
    EXPECT_EQ(add->property("workerId").toLongLong(), 1);
    EXPECT_EQ(add->property("tagText").toString(), "AAAA000001");
    EXPECT_EQ(test::inside(add, "hourField", test::Hidden::Skipped)->property("text").toString(),
              "11");
    EXPECT_EQ(test::inside(add, "minuteField", test::Hidden::Skipped)->property("text").toString(),
              "45");
    EXPECT_EQ(stored().size(), count);

    shell.send("COMMIT;");
    EXPECT_EQ(shell.finish(), "");
    boxes.shown.clear();
    mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
    ASSERT_TRUE(wait_until_deleting([&] { return shown_dialog("AddEventDialog") == nullptr; }));
    ASSERT_TRUE(wait_until_deleting([&] { return stored().size() == count + 1; }));
    const std::string last = stored().back();
    EXPECT_NE(last.find("|1|1|2025-03-03T11:45:00Z|RFID|"), std::string::npos) << last;
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// "Dodaj" while another program holds a write transaction on zud.db, then "Anuluj", Escape
// and "Dodaj" again while the database thread waits for the file: the dialog says, in
// words shown and read by assistive technology, that it waits for the database, and none
// of those presses closes it or sends a second event. The other program commits: what the
// user is told is what is stored (within SQLite's busy wait, the event stored once and the
// dialog closed with no box; past it, nothing stored, the box, and the dialog with what was
// typed).
TEST_F(EventsClicked, CancelWhileTheAddWaitsForTheFileClosesNothingTheUserIsNotTold) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    list_march(3);
    const std::size_t count = stored().size();
    test::SqliteShell shell(db_path, db_path.parent_path() / "sqlite3-errors.txt");
    shell.send("BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
    ASSERT_TRUE(shell.holds(db_path, db::OtherHolder::Kind::Writing));
    choose_row("1");
    mouse(shown("addEventButton"));
    QObject* add = shown_dialog("AddEventDialog");
    ASSERT_NE(add, nullptr);
    type(test::inside(add, "hourField", test::Hidden::Skipped), "11");
    // The line while it is shown, else null.
    auto waiting_line = [add] {
        return test::find_item(qvariant_cast<QQuickItem*>(add->property("contentItem")),
                               "dialogWaitingText", test::Hidden::Skipped);
    };
    EXPECT_EQ(waiting_line(), nullptr) << "nothing sent yet";
    mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));

    QQuickItem* waiting = waiting_line();
    ASSERT_NE(waiting, nullptr) << "the dialog says it waits";
    const QString says = QString::fromUtf8(
        "Zdarzenie jest zapisywane w bazie danych. Poczekaj na odpowiedź: okno zamknie się, gdy "
        "zdarzenie zostanie zapisane (jeśli bazy używa inny program, może to potrwać kilka "
        "sekund).");
    EXPECT_EQ(waiting->property("text").toString(), says);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(waiting);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), says);
    // Also told as a notification, which a screen reader says as it shows.
    QQuickItem* notice = test::find_item(qvariant_cast<QQuickItem*>(add->property("contentItem")),
                                         "dialogRefusalNotice");
    ASSERT_NE(notice, nullptr);
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(notice);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->role(), QAccessible::Notification);
    EXPECT_EQ(told->text(QAccessible::Name), says);
    mouse(test::inside(add, "dialogCancelFooter", test::Hidden::Skipped));
    EXPECT_EQ(shown_dialog("AddEventDialog"), add) << "Anuluj closes nothing while it waits";
    test::key_click(window->window(), Qt::Key_Escape);
    EXPECT_EQ(shown_dialog("AddEventDialog"), add) << "nor does Escape";
    mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
    test::key_click(window->window(), Qt::Key_Return);
    EXPECT_EQ(shown_dialog("AddEventDialog"), add);
    EXPECT_EQ(messages(), std::vector<std::string>{});

    shell.send("COMMIT;");
    EXPECT_EQ(shell.finish(), "");
    ASSERT_TRUE(wait_until_deleting(
        [&] { return shown_dialog("AddEventDialog") == nullptr || !boxes.shown.empty(); }));
    test::settle();
    if (boxes.shown.empty()) {
        EXPECT_EQ(shown_dialog("AddEventDialog"), nullptr);
        const auto now = stored();
        ASSERT_EQ(now.size(), count + 1) << "one event for every press";
        EXPECT_NE(now.back().find("|1|1|2025-03-03T11:00:00Z|RFID|"), std::string::npos)
            << now.back();
    } else {
        // The machine was too slow for the busy wait: not stored, and told so.
        EXPECT_EQ(shown_dialog("AddEventDialog"), add);
        EXPECT_EQ(stored().size(), count);
        EXPECT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(waiting_line(), nullptr);
    }
}

// More events of the first employee: a download at seconds :37, a second download of
// the 3rd's Start half an hour after the first (both as a terminal download stores
// them: the tag, no employee of their own), and a Start entered by hand.
class EventsAlreadyStored : public EventsClicked {
protected:
    EventsAlreadyStored() {
        more_rows =
            "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source) VALUES "
            "(5, 1, NULL, 1, '2025-03-05T08:05:37Z', 'RFID', 'Start', 'USB'),"
            "(6, 1, NULL, 1, '2025-03-03T07:30:00Z', 'RFID', 'Start', 'USB'),"
            "(7, 1, 1, NULL, '2025-03-03T12:00:00Z', 'RFID', 'Start', 'APP');";
    }
};

TEST_F(EventsAlreadyStored, SavedUnchangedAddedAgainOrMovedOntoAnotherTheUserIsToldWhy) {
    list_march(6);
    const auto before = stored();

    // "Edytuj", then "Zapisz" without a change, on a download at :00 and one at :37:
    // nothing is written or said, the dialog closes, the row stays the chosen one.
    for (const char* id : {"1", "5"}) {
        SCOPED_TRACE(id);
        fake::LogCapture log;
        choose_row(id);
        mouse(shown("editEventButton"));
        QObject* edit = shown_dialog("EditEventDialog");
        ASSERT_NE(edit, nullptr);
        mouse(test::inside(edit, "dialogConfirmButton", test::Hidden::Skipped));
        // Saved unchanged is saved: the dialog closes once the database has answered.
        EXPECT_TRUE(
            wait_until_deleting([&] { return shown_dialog("EditEventDialog") == nullptr; }));
        // Whichever comes first: the line of the save or a message.
        EXPECT_TRUE(wait_until_deleting(
            [&] { return log.count_containing("zapisano bez zmian") > 0 || !boxes.shown.empty(); },
            std::chrono::seconds(5)));
        test::settle();
        EXPECT_EQ(log.count_containing("zapisano bez zmian"), 1u);
        EXPECT_TRUE(log.contains(std::string("[INFO] Zdarzenie ") + id + " zapisano bez zmian"));
        EXPECT_EQ(messages(), std::vector<std::string>{});
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(events().event_rows()->size(), 6u);
        EXPECT_EQ(events().current_row_index(), row_of(id));
    }
    EXPECT_EQ(events().event_rows()->row(row_of("5"))->sort_time, "2025-03-05T08:05:37Z");

    // "Usuń" the 07:00 download, then "Dodaj" from its row: the dialog holds the same
    // employee, tag, day, time and kind; the user is told it exists, deleted, and how
    // to have it back.
    choose_row("1");
    mouse(shown("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting(
        [&] { return events().event_rows()->row(row_of("1"))->source_code == "DELETED"; }));
    auto deleted = before;
    deleted[0] = "1|1|1|2025-03-03T07:00:00Z|RFID|Start|DELETED|0";
    EXPECT_EQ(stored(), deleted);
    {
        fake::LogCapture log;
        choose_row("1");
        mouse(shown("addEventButton"));
        QObject* add = shown_dialog("AddEventDialog");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->property("workerId").toLongLong(), 1);
        EXPECT_EQ(add->property("tagText").toString(), "AAAA000001");
        mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
        ASSERT_TRUE(wait_until_deleting([&] { return !boxes.shown.empty(); }));
        // Not stored: the dialog stays with what it holds, for the user to close.
        test::settle();
        ASSERT_EQ(shown_dialog("AddEventDialog"), add);
        EXPECT_EQ(add->property("workerId").toLongLong(), 1);
        EXPECT_EQ(add->property("tagText").toString(), "AAAA000001");
        mouse(test::inside(add, "dialogCancelFooter", test::Hidden::Skipped));
        ASSERT_EQ(shown_dialog("AddEventDialog"), nullptr);
        EXPECT_EQ(messages(), std::vector<std::string>{
                                  "error: Nie udało się dodać zdarzenia: takie zdarzenie (ten "
                                  "sam znacznik, data, godzina i rodzaj) już istnieje, usunięte. "
                                  "Aby je przywrócić, zaznacz jego przekreślony wiersz i "
                                  "naciśnij „Przywróć” pod tabelą."});
        EXPECT_EQ(log.count_containing(
                      "Błąd dodawania zdarzenia: takie zdarzenie (ten sam znacznik, data, "
                      "godzina i rodzaj) już istnieje, usunięte."),
                  1u);
        EXPECT_EQ(stored(), deleted);
        EXPECT_EQ(events().event_rows()->size(), 6u);
    }
    // As the message says: its row is struck out; chosen, the button under the table
    // reads "Przywróć" and brings it back.
    EXPECT_TRUE(
        events()
            .event_rows()
            ->row(row_of("1"))
            ->worker_name.startsWith(QString::fromStdString(ui::rows::strike_through("J"))));
    choose_row("1");
    EXPECT_EQ(shown("deleteEventButton")->property("text").toString(), "Przywróć");
    EXPECT_GE(test::scene_rect(shown("deleteEventButton")).top(),
              test::scene_rect(shown("eventTable")).bottom());
    mouse(shown("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting(
        [&] { return events().event_rows()->row(row_of("1"))->source_code == "USB"; }));
    EXPECT_EQ(stored(), before);

    // A Start moved onto the 07:00 one of the same tag: the download (whose change
    // would be a correction) and the one entered by hand.
    for (const char* id : {"6", "7"}) {
        SCOPED_TRACE(id);
        boxes.shown.clear();
        fake::LogCapture log;
        choose_row(id);
        mouse(shown("editEventButton"));
        QObject* edit = shown_dialog("EditEventDialog");
        ASSERT_NE(edit, nullptr);
        type(test::inside(edit, "hourField", test::Hidden::Skipped), "07");
        type(test::inside(edit, "minuteField", test::Hidden::Skipped), "00");
        mouse(test::inside(edit, "dialogConfirmButton", test::Hidden::Skipped));
        ASSERT_TRUE(wait_until_deleting([&] { return !boxes.shown.empty(); }));
        EXPECT_EQ(messages(), std::vector<std::string>{
                                  "error: Nie udało się zmienić zdarzenia: takie zdarzenie (ten "
                                  "sam znacznik, data, godzina i rodzaj) już istnieje."});
        // Refused, the dialog stays with what was typed until the user closes it.
        test::settle();
        ASSERT_EQ(shown_dialog("EditEventDialog"), edit);
        EXPECT_EQ(test::inside(edit, "hourField", test::Hidden::Skipped)->property("text"), "07");
        mouse(test::inside(edit, "dialogCancelFooter", test::Hidden::Skipped));
        EXPECT_TRUE(
            wait_until_deleting([&] { return shown_dialog("EditEventDialog") == nullptr; }));
        EXPECT_EQ(log.count_containing("Błąd edycji zdarzenia: takie zdarzenie (ten sam "
                                       "znacznik, data, godzina i rodzaj) już istnieje."),
                  1u);
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(events().event_rows()->size(), 6u);
    }
}

// An older zud.db (no unique indexes of events yet) with two hand corrections of deleted
// downloads: one equal to its original in tag, time and kind, naming its employee (the
// start makes the two one), and one of a "Wyjście służbowe" downloaded from a K725, a
// kind its model cannot record (the start's clean-up removes such events). "Usuń" on
// either works as its kind allows: the first, left as a hand event of its own, goes; the
// second gives its original back.
class EventsCorrectedInAnOlderFile : public EventsClicked {
protected:
    EventsCorrectedInAnOlderFile() {
        more_rows =
            "INSERT INTO devices (id, mac, alias, model_number, connection) VALUES "
            "(2, '24:0A:C4:12:AB:FF', 'Brama', 725, 2);"
            "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source, based_on_event_id) VALUES "
            "(10, 1, NULL, 1, '2025-03-06T07:00:00Z', 'RFID', 'Start', 'DELETED', NULL),"
            "(11, 1, 1, NULL, '2025-03-06T07:00:00Z', 'RFID', 'Start', 'APP', 10),"
            "(12, 1, NULL, 2, '2025-03-07T10:00:00Z', 'RFID', 'Remote', 'DELETED', NULL),"
            "(13, 1, 1, NULL, '2025-03-07T10:05:00Z', 'RFID', 'Remote', 'APP', 12);";
    }
    std::vector<std::string> based_on() {
        return test::stored_rows(db_path,
                                 "SELECT id || '>' || based_on_event_id FROM events WHERE "
                                 "based_on_event_id IS NOT NULL ORDER BY id");
    }
};

TEST_F(EventsCorrectedInAnOlderFile, UsunOnEitherCorrectionWorksAsItsKindAllows) {
    auto& globals = window->globals();
    ASSERT_TRUE(wait_until_deleting([&] { return globals.reports().worker_ids()->size() == 2; }));
    events().worker_selected()->reset_rows(std::vector<int>(2, 1));
    events().select_current_month();
    window->root().navigate(ui::RootState::Events);
    QMetaObject::invokeMethod(page_item("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
    ASSERT_TRUE(wait_until_deleting([&] { return row_of("11") >= 0 && row_of("13") >= 0; }));
    // The start kept the shown correction in place of its twin original, naming nothing,
    // and kept the original the other correction names.
    EXPECT_EQ(based_on(), std::vector<std::string>{"13>12"});
    EXPECT_EQ(test::stored_rows(db_path,
                                "SELECT id, event_source FROM events WHERE id IN "
                                "(10, 11, 12, 13) ORDER BY id"),
              (std::vector<std::string>{"11|APP", "12|DELETED", "13|APP"}));

    choose_row("11");
    EXPECT_EQ(shown("deleteEventButton")->property("text").toString(), "Usuń");
    mouse(shown("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting([&] { return row_of("11") < 0; }));

    choose_row("13");
    EXPECT_EQ(shown("deleteEventButton")->property("text").toString(), "Usuń");
    mouse(shown("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting([&] { return row_of("13") < 0; }));
    test::settle();
    for (const auto& text : messages()) {
        EXPECT_EQ(text.find("Nie udało się"), std::string::npos) << text;
    }
    EXPECT_EQ(test::stored_rows(db_path, "SELECT id FROM events WHERE id IN (11, 13)"),
              std::vector<std::string>{});
    EXPECT_EQ(based_on(), std::vector<std::string>{});
    EXPECT_EQ(test::stored_rows(db_path, "SELECT event_source FROM events WHERE id = 12"),
              std::vector<std::string>{"USB"});
}

// Besides the namesakes: Marta with one tag and a download of it on 5 March, Anna
// with two tags.
class EventsAddedByHand : public EventsClicked {
protected:
    EventsAddedByHand() {
        more_rows =
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(3, 'Marta', 'Wiśniewska', 'Kasjerka', 'Sklep'),"
            "(4, 'Anna', 'Nowak', 'Księgowa', 'Biuro');"
            "INSERT INTO cards (id, token, worker_id) VALUES (3, 'MMMM000003', 3), "
            "(4, 'BBBB000004', 4), (5, 'BBBB000005', 4);"
            "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source) VALUES "
            "(5, 3, NULL, 1, '2025-03-05T07:00:00Z', 'RFID', 'Start', 'USB');";
    }
    // The employee's entry in the dialog's list.
    int entry_of(qint64 worker_id) {
        const auto& ids = window->globals().reports().worker_ids()->rows();
        const auto at = std::find(ids.begin(), ids.end(), worker_id);
        return at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
    }
    std::vector<std::string> tag_list() {
        std::vector<std::string> out;
        for (const QString& tag : events().worker_tags()->rows())
            out.push_back(tag.toStdString());
        return out;
    }
    // The last event stored, as "employee|tag|time|kind|source".
    std::string last_stored() {
        const auto rows = test::stored_rows(
            db_path,
            "SELECT IFNULL(e.worker_id, 0), IFNULL(c.token, '-'), e.occurred_at, e.event_marker, "
            "e.event_source FROM events e LEFT JOIN cards c ON c.id = e.card_id "
            "ORDER BY e.id DESC LIMIT 1");
        return rows.empty() ? std::string() : rows.front();
    }
    std::size_t stored_count() {
        return test::stored_rows(db_path, "SELECT id FROM events").size();
    }
    // What a chooser of the dialog shows.
    std::string shown_text(QObject* dialog, const char* name) {
        QQuickItem* field = test::inside(dialog, name, test::Hidden::Skipped);
        return field == nullptr ? "(none)"
                                : field->property("displayText").toString().toStdString();
    }
};

// "Dodaj" from Marta's row, another employee chosen in the dialog by keys: his tag is
// the one shown and stored, however often the dialog is opened for him (the same tag
// proposed again), for another employee, with a second tag chosen, and with no row.
TEST_F(EventsAddedByHand, TheTagFollowsTheEmployeeChosenInTheDialogEveryTime) {
    list_march(4, 4);
    const struct {
        qint64 worker;
        bool by_keys;       // chosen by Up and Down (passing the entries between), else by a click
        const char* shown;  // the dialog's employee field once he is chosen
        std::vector<std::string> tags;
        int tag_entry;  // the tag chosen in the list; 0 keeps the proposed one
        const char* hour;
    } cases[] = {
        {1, false, "Jan Kowalski (Magazynier, Magazyn)", {"AAAA000001"}, 0, "08"},
        {1, false, "Jan Kowalski (Magazynier, Magazyn)", {"AAAA000001"}, 0, "09"},
        {1, false, "Jan Kowalski (Magazynier, Magazyn)", {"AAAA000001"}, 0, "10"},
        {4, true, "Anna Nowak", {"BBBB000004", "BBBB000005"}, 1, "11"},
        {2, false, "Jan Kowalski (Kierowca, Transport)", {"AAAA000002"}, 0, "12"},
        {1, true, "Jan Kowalski (Magazynier, Magazyn)", {"AAAA000001"}, 0, "13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.worker << " at " << c.hour);
        choose_row("5");
        mouse(shown("addEventButton"));
        QObject* add = shown_dialog("AddEventDialog");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(shown_text(add, "addWorkerChooser"), "Marta Wiśniewska");
        EXPECT_EQ(shown_text(add, "addTagChooser"), "MMMM000003");
        QQuickItem* chooser = test::inside(add, "addWorkerChooser", test::Hidden::Skipped);
        if (c.by_keys)
            choose_by_keys(chooser, entry_of(c.worker));
        else
            choose_by_click(chooser, entry_of(c.worker));
        EXPECT_EQ(shown_text(add, "addWorkerChooser"), c.shown);
        EXPECT_TRUE(
            wait_until_deleting([&] { return shown_text(add, "addTagChooser") == c.tags.front(); },
                                std::chrono::seconds(5)))
            << shown_text(add, "addTagChooser");
        EXPECT_TRUE(wait_until_deleting([&] { return tag_list() == c.tags; }));
        if (c.tag_entry > 0) {
            choose_by_keys(test::inside(add, "addTagChooser", test::Hidden::Skipped), c.tag_entry);
        }
        const std::string tag = c.tags[static_cast<std::size_t>(c.tag_entry)];
        EXPECT_EQ(shown_text(add, "addTagChooser"), tag);
        type(test::inside(add, "hourField", test::Hidden::Skipped), c.hour);
        const std::size_t listed = events().event_rows()->size();
        mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
        ASSERT_TRUE(wait_until_deleting([&] { return shown_dialog("AddEventDialog") == nullptr; }));
        ASSERT_TRUE(
            wait_until_deleting([&] { return events().event_rows()->size() == listed + 1; }));
        const std::string time = std::string("2025-03-05T") + c.hour + ":00:00Z";
        EXPECT_EQ(last_stored(), std::to_string(c.worker) + "|" + tag + "|" + time + "|Start|APP");
        // Listed under him, not under Marta.
        const auto& rows = events().event_rows()->rows();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
            return r.sort_time.toStdString() == time;
        });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->worker_id, c.worker);
        EXPECT_EQ(row->tag_text.toStdString(), tag);
    }
    EXPECT_EQ(messages(), std::vector<std::string>{});

    // No row (February lists nothing): no employee, no tag, and no tag list of the
    // employee chosen last time; Jan chosen, his tag.
    mouse(shown("previousMonthButton"));
    ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == 0; }));
    mouse(shown("addEventButton"));
    QObject* add = shown_dialog("AddEventDialog");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->property("workerId").toLongLong(), -1);
    EXPECT_EQ(shown_text(add, "addTagChooser"), "");
    EXPECT_EQ(tag_list(), std::vector<std::string>{});
    choose_by_click(test::inside(add, "addWorkerChooser", test::Hidden::Skipped), entry_of(1));
    EXPECT_TRUE(wait_until_deleting(
        [&] { return shown_text(add, "addTagChooser") == "AAAA000001"; }, std::chrono::seconds(5)));
    const std::size_t count = stored_count();
    mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
    ASSERT_TRUE(wait_until_deleting([&] { return stored_count() == count + 1; }));
    EXPECT_EQ(last_stored().substr(0, 13), "1|AAAA000001|");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// Besides the namesakes: Ewa without a tag, and Anna with two tags of no event.
class EventsRefusedForTheirTag : public EventsAddedByHand {
protected:
    EventsRefusedForTheirTag() {
        more_rows =
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(3, 'Ewa', 'Zając', 'Kasjerka', 'Sklep'),"
            "(4, 'Anna', 'Nowak', 'Księgowa', 'Biuro');"
            "INSERT INTO cards (id, token, worker_id) VALUES (4, 'BBBB000004', 4), "
            "(5, 'BBBB000005', 4);";
    }
    // The moment the dialog shows, "day.month.year hour:minute".
    std::string moment(QObject* add) {
        auto field = [&](const char* name) {
            QQuickItem* item = test::inside(add, name, test::Hidden::Skipped);
            return item == nullptr ? std::string("(none)")
                                   : item->property("text").toString().toStdString();
        };
        return shown_text(add, "entryDayChooser") + "." + shown_text(add, "entryMonthChooser") +
               "." + shown_text(add, "entryYearChooser") + " " + field("hourField") + ":" +
               field("minuteField");
    }
    // What the dialog shows: "employee|tag|kind|moment|refusal", the refusal as assistive
    // technology reads it ("-" while there is none).
    std::string entered(QObject* add) {
        QQuickItem* refusal =
            test::find_item(qvariant_cast<QQuickItem*>(add->property("contentItem")),
                            "addRefusalText", test::Hidden::Skipped);
        std::string why = "-";
        if (refusal != nullptr) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(refusal);
            why = read == nullptr ? "(not read)" : read->text(QAccessible::Name).toStdString();
        }
        return shown_text(add, "addWorkerChooser") + "|" + shown_text(add, "addTagChooser") + "|" +
               shown_text(add, "addKindChooser") + "|" + moment(add) + "|" + why;
    }
};

// "Dodaj" with no row, the time typed: without an employee, with Ewa, who has no tag,
// and with a tag of Anna's deleted since it was proposed, the add button keeps the dialog
// open with everything chosen and typed, the reason under the form and nothing stored;
// with a stored tag the event is stored at the time typed.
TEST_F(EventsRefusedForTheirTag, TheDialogStaysWithWhatWasTypedAndSaysWhy) {
    list_march(3, 4);
    mouse(shown("previousMonthButton"));
    ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == 0; }));
    mouse(shown("addEventButton"));
    QObject* add = shown_dialog("AddEventDialog");
    ASSERT_NE(add, nullptr);
    type(test::inside(add, "hourField", test::Hidden::Skipped), "14");
    type(test::inside(add, "minuteField", test::Hidden::Skipped), "25");
    EXPECT_TRUE(moment(add).ends_with(" 14:25")) << moment(add);
    // The kind and moment the dialog keeps throughout (no row: the first kind, today).
    const std::string when = "Przerwa|" + moment(add);
    const std::size_t count = stored_count();
    const std::string no_tag =
        "Nie wybrano znacznika RFID, a zdarzenie go wymaga. Wybierz znacznik pracownika z "
        "listy; pracownikowi bez znacznika przydziel go najpierw na stronie „Znaczniki RFID”. "
        "Nowy znacznik trafia na tę stronę, gdy odczyta go rejestrator lub czytnik RFID "
        "podłączony do komputera: zbliż do niego znacznik i w oknie, które się wtedy otworzy, "
        "wybierz „Dodaj”. Przy rejestratorze okno nosi jego nazwę („Rejestrator …”) i pyta: "
        "„Wykryto nowy tag. Co zrobić?”; przy czytniku nazywa się „Wykryto nowy RFID”.";
    auto press_add = [&] {
        mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
        ASSERT_EQ(shown_dialog("AddEventDialog"), add) << "the dialog stays";
    };

    press_add();
    EXPECT_EQ(entered(add), "||" + when + "|" + no_tag);

    // Ewa chosen: the line goes; she has no tag, so it says so again.
    choose_by_click(test::inside(add, "addWorkerChooser", test::Hidden::Skipped), entry_of(3));
    ASSERT_TRUE(wait_until_deleting([&] { return events().tags_worker_id() == 3; }));
    EXPECT_EQ(entered(add), "Ewa Zając||" + when + "|-");
    press_add();
    EXPECT_EQ(entered(add), "Ewa Zając||" + when + "|" + no_tag);

    // Anna chosen, her second tag; the tag deleted before the add button is pressed.
    choose_by_click(test::inside(add, "addWorkerChooser", test::Hidden::Skipped), entry_of(4));
    EXPECT_TRUE(wait_until_deleting([&] {
        return tag_list() == std::vector<std::string>{"BBBB000004", "BBBB000005"};
    }));
    choose_by_keys(test::inside(add, "addTagChooser", test::Hidden::Skipped), 1);
    EXPECT_EQ(entered(add), "Anna Nowak|BBBB000005|" + when + "|-");
    ASSERT_TRUE(db.send(db::DeleteTag{"BBBB000005"}));
    ASSERT_TRUE(
        wait_until_deleting([&] { return window->globals().tags().tag_rows()->size() == 3; }));
    press_add();
    EXPECT_EQ(entered(add), "Anna Nowak|BBBB000005|" + when +
                                "|Znacznika RFID „BBBB000005” nie ma w bazie danych, a "
                                "zdarzenie wymaga zapisanego znacznika. Wybierz znacznik "
                                "pracownika z listy.");
    EXPECT_EQ(stored_count(), count);
    EXPECT_EQ(messages(), std::vector<std::string>{});

    // Her first tag: stored at the time typed, the dialog closed.
    choose_by_keys(test::inside(add, "addTagChooser", test::Hidden::Skipped), 0);
    EXPECT_EQ(entered(add), "Anna Nowak|BBBB000004|" + when + "|-");
    mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
    ASSERT_TRUE(wait_until_deleting([&] { return shown_dialog("AddEventDialog") == nullptr; }));
    ASSERT_TRUE(wait_until_deleting([&] { return stored_count() == count + 1; }));
    const std::string last = last_stored();
    EXPECT_TRUE(last.starts_with("4|BBBB000004|")) << last;
    EXPECT_TRUE(last.ends_with("T14:25:00Z|Break|APP")) << last;
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// Piotr's event entered by hand with his tag, which is Anna's since: it shows under
// her. A download of that tag, which has no employee of its own, beside it.
class EventsOfAGivenTag : public EventsClicked {
protected:
    EventsOfAGivenTag() {
        more_rows =
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(3, 'Anna', 'Nowak', 'Księgowa', 'Biuro'),"
            "(4, 'Piotr', 'Zieliński', 'Kierowca', 'Transport');"
            "INSERT INTO cards (id, token, worker_id) VALUES (3, 'PPPP000003', 3);"
            "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source) VALUES "
            "(5, 3, 4, NULL, '2025-03-06T09:00:00Z', 'RFID', 'Start', 'APP'),"
            "(6, 3, NULL, 1, '2025-03-06T17:00:00Z', 'RFID', 'Stop', 'USB');";
    }
    std::string own_worker(const char* event) {
        const std::string query =
            std::string("SELECT IFNULL(worker_id, 0) FROM events WHERE id = ") + event;
        const auto rows = test::stored_rows(db_path, query.c_str());
        return rows.empty() ? std::string("gone") : rows.front();
    }
};

// "Edytuj", "Zapisz" without a change: the event Piotr entered becomes Anna's, the one
// it is shown under; the download, hers by its tag alone, is left as it is. Piotr
// deleted afterwards takes neither with him.
TEST_F(EventsOfAGivenTag, AnEditSavedWithTheEmployeeShownIsSaved) {
    list_march(5, 4);
    const struct {
        const char* event;
        const char* stored_after;
        std::size_t unchanged_lines;
    } cases[] = {{"5", "3", 0}, {"6", "0", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        fake::LogCapture log;
        EXPECT_EQ(events().event_rows()->row(row_of(c.event))->worker_id, 3);
        choose_row(c.event);
        mouse(shown("editEventButton"));
        QObject* edit = shown_dialog("EditEventDialog");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(test::inside(edit, "editWorkerField", test::Hidden::Skipped)
                      ->property("text")
                      .toString(),
                  "Anna Nowak");
        mouse(test::inside(edit, "dialogConfirmButton", test::Hidden::Skipped));
        EXPECT_TRUE(
            wait_until_deleting([&] { return shown_dialog("EditEventDialog") == nullptr; }));
        EXPECT_TRUE(wait_until_deleting([&] {
            return own_worker(c.event) == c.stored_after &&
                   (c.unchanged_lines == 0 || log.count_containing("zapisano bez zmian") > 0);
        }));
        test::settle();
        EXPECT_EQ(log.count_containing("zapisano bez zmian"), c.unchanged_lines);
        EXPECT_EQ(messages(), std::vector<std::string>{});
    }
    EXPECT_EQ(
        test::stored_rows(db_path,
                          "SELECT id || ' ' || event_source || ' ' || occurred_at "
                          "FROM events WHERE id >= 5 ORDER BY id"),
        (std::vector<std::string>{"5 APP 2025-03-06T09:00:00Z", "6 USB 2025-03-06T17:00:00Z"}));

    send_db_command(db, db::DeleteWorker{"", "", "", "", 4});
    ASSERT_TRUE(
        wait_until_deleting([&] { return window->globals().reports().worker_ids()->size() == 3; }));
    EXPECT_EQ(own_worker("5"), "3");
    EXPECT_EQ(own_worker("6"), "0");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// "Dodaj" with no row chosen proposes now in the program's local time, the terminals',
// whatever the PC's zone says: around midnight, at the turn of a month and of a year,
// and on both sides of both changes of the clock.
class EventsAddedNow : public EventsClicked,
                       public ::testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(EventsAddedNow, TheDialogProposesNowInTheProgramsLocalTime) {
    using namespace std::chrono;
    const test::ScopedTimeZone pc_zone(GetParam());
    SCOPED_TRACE(test::zone_name(GetParam()));
    const auto at = [](int y, unsigned m, unsigned d, int h, int min) {
        return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min);
    };
    const struct {
        system_clock::time_point utc;
        const char* proposed;  // day|month|year|hour|minute as the dialog shows them
    } moments[] = {
        {at(2026, 7, 15, 23, 30), "16|Lipiec|2026|01|30"},
        {at(2026, 7, 16, 12, 0), "16|Lipiec|2026|14|00"},
        {at(2026, 2, 28, 23, 30), "1|Marzec|2026|00|30"},
        {at(2026, 12, 31, 23, 5), "1|Styczeń|2027|00|05"},
        {at(2026, 3, 29, 0, 59), "29|Marzec|2026|01|59"},
        {at(2026, 3, 29, 1, 0), "29|Marzec|2026|03|00"},
        {at(2026, 10, 25, 0, 59), "25|Październik|2026|02|59"},
        {at(2026, 10, 25, 1, 0), "25|Październik|2026|02|00"},
    };
    // "Dodaj" waits for the first lists.
    ASSERT_TRUE(wait_until_deleting([&] { return window->globals().settings().lists_ready(); }));
    window->root().navigate(ui::RootState::Events);
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.proposed);
        // The faked PC clock at that instant, its offset the PC zone's.
        clock.at = moment.utc;
        clock.offset = SystemClock().local_offset(moment.utc);
        // This month of the PC's calendar: no event of it is stored, so no row is chosen.
        mouse(shown("currentMonthButton"));
        ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == 0; }));
        mouse(shown("addEventButton"));
        QObject* add = shown_dialog("AddEventDialog");
        ASSERT_NE(add, nullptr);
        const auto text = [&](const char* name, const char* property) {
            QQuickItem* field = test::inside(add, name, test::Hidden::Skipped);
            return field == nullptr ? QString("(none)") : field->property(property).toString();
        };
        EXPECT_EQ(QStringList({text("entryDayChooser", "displayText"),
                               text("entryMonthChooser", "displayText"),
                               text("entryYearChooser", "displayText"), text("hourField", "text"),
                               text("minuteField", "text")})
                      .join('|')
                      .toStdString(),
                  moment.proposed);
        mouse(test::inside(add, "dialogCancelFooter", test::Hidden::Skipped));
        ASSERT_EQ(shown_dialog("AddEventDialog"), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(PcZones, EventsAddedNow,
                         ::testing::Values(std::optional<std::string>("UTC"),
                                           std::optional<std::string>("America/New_York"),
                                           std::optional<std::string>("Asia/Tokyo"),
                                           std::optional<std::string>("Europe/Warsaw"),
                                           std::optional<std::string>()),
                         [](const auto& info) {
                             std::string name = info.param ? *info.param : "Unset";
                             std::erase_if(name, [](unsigned char c) { return !std::isalnum(c); });
                             return name;
                         });

// Forty more downloads of the first employee's tag in March, two a day, so that the
// table scrolls; two events entered by hand, on 28 March alone and on 31 March.
class EventsReadOut : public EventsClicked {
protected:
    EventsReadOut() {
        std::string sql =
            "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source) VALUES "
            "(5, 1, 1, NULL, '2025-03-28T09:00:00Z', 'RFID', 'Start', 'APP'),"
            "(6, 1, 1, NULL, '2025-03-31T10:00:00Z', 'RFID', 'Start', 'APP')";
        for (int i = 0; i < 40; ++i) {
            char row[160];
            std::snprintf(row, sizeof row,
                          ",(%d, 1, NULL, 1, '2025-03-%02dT%02d:00:00Z', 'RFID', '%s', 'USB')",
                          10 + i, 5 + i / 2, i % 2 == 0 ? 6 : 14, i % 2 == 0 ? "Start" : "Stop");
            sql += row;
        }
        sql_ = sql + ";";
        more_rows = sql_.c_str();
    }
    void SetUp() override {
        EventsClicked::SetUp();
        QAccessible::setActive(true);  // as a screen reader makes it
    }
    void TearDown() override {
        QAccessible::setActive(false);
        EventsClicked::TearDown();
    }
    // The table's rows as assistive technology reads them, top to bottom: the name,
    // and " [selected]" on the selected one.
    std::vector<std::string> read_out() {
        test::settle_window(window->window());  // laid out, as the next frame does
        std::vector<std::pair<int, std::string>> found;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* at,
                                                                   int depth) {
            if (at == nullptr || depth > 64)
                return;
            if (at->role() == QAccessible::Row && !at->state().invisible)
                found.emplace_back(at->rect().top(),
                                   at->text(QAccessible::Name).toStdString() +
                                       (at->state().selected ? " [selected]" : ""));
            for (int i = 0; i < at->childCount(); ++i)
                walk(at->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(shown("eventTable")), 0);
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> out;
        for (auto& row : found)
            out.push_back(std::move(row.second));
        return out;
    }
    // The rows on screen, from the model: those the view shows, if only in part.
    std::vector<std::string> on_screen() {
        test::settle_window(window->window());
        QQuickItem* list = shown("eventRows");
        if (list == nullptr)
            return {"(no list)"};
        const auto index_at = [&](double y) {
            int index = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 1.0),
                                      Q_ARG(qreal, y));
            return index;
        };
        const double top = list->property("contentY").toDouble();
        const int first = index_at(top);
        int last = index_at(top + list->height() - 1);
        const auto& all = events().event_rows()->rows();
        if (last < 0)
            last = static_cast<int>(all.size()) - 1;
        std::vector<std::string> out;
        for (int i = std::max(first, 0); first >= 0 && i <= last; ++i) {
            const auto& row = all[static_cast<std::size_t>(i)];
            // A deleted row is read by its words, without the stroke drawn over them;
            // an empty cell adds nothing.
            QStringList cells({row.worker_name, row.tag_text, row.display_time, row.kind_label,
                               row.origin_label, row.notes});
            cells.removeAll(QString());
            out.push_back(cells.join(", ").remove(QChar(0x0336)).toStdString() +
                          (i == events().current_row_index() ? " [selected]" : ""));
        }
        return out;
    }
    std::string sql_;
};

// A hand event and a correction deleted by "Usuń", the table scrolled by keys to its
// end and back, and the last row of a period deleted: assistive technology reads out
// exactly the rows on screen, each with its own texts and the selected one as such,
// never a row that is gone.
TEST_F(EventsReadOut, TheTreeListsExactlyTheRowsOnScreen) {
    list_march(45);
    EXPECT_EQ(read_out(), on_screen());
    EXPECT_GT(read_out().size(), 5u);

    // The newest event, entered by hand, chosen at the top and deleted for good.
    ASSERT_EQ(row_of("6"), 0);
    choose_row("6");
    EXPECT_EQ(read_out(), on_screen());
    mouse(shown("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting([&] { return row_of("6") < 0; }));
    ASSERT_EQ(events().event_rows()->size(), 44u);
    EXPECT_EQ(read_out(), on_screen()) << "after the hand event was deleted";

    // A correction of the newest download, then the correction deleted.
    choose_row("49");
    mouse(shown("editEventButton"));
    QObject* edit = shown_dialog("EditEventDialog");
    ASSERT_NE(edit, nullptr);
    type(test::inside(edit, "hourField", test::Hidden::Skipped), "15");
    mouse(test::inside(edit, "dialogConfirmButton", test::Hidden::Skipped));
    const auto current = [&] { return events().event_rows()->row(events().current_row_index()); };
    ASSERT_TRUE(wait_until_deleting([&] {
        return events().event_rows()->size() == 45u && current() != nullptr &&
               current()->event_id != "49" && current()->source_code == "APP";
    }));
    const QString correction = current()->event_id;
    EXPECT_EQ(read_out(), on_screen()) << "with the correction";
    mouse(shown("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting([&] { return row_of(correction) < 0; }));
    EXPECT_EQ(read_out(), on_screen()) << "after the correction was deleted";

    // Scrolled by keys: the rows taken again for others read as those.
    choose_row("40");
    for (Qt::Key key : {Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_PageDown}) {
        SCOPED_TRACE(key);
        test::key_click(window->window(), key);
        const auto read = read_out();
        EXPECT_EQ(read, on_screen());
        EXPECT_GT(read.size(), 5u);
        EXPECT_LT(read.size(), events().event_rows()->size());
    }

    // 28 March alone: its one event, entered by hand, deleted; no row is read out.
    events().set_range_start(ui::UiDate{28, 3, 2025});
    events().set_range_end(ui::UiDate{28, 3, 2025});
    events().request_event_table();
    ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == 1; }));
    choose_row("5");
    EXPECT_EQ(read_out().size(), 1u);
    EXPECT_EQ(read_out(), on_screen());
    mouse(shown("deleteEventButton"));
    ASSERT_TRUE(wait_until_deleting([&] { return events().event_rows()->size() == 0; }));
    EXPECT_EQ(read_out(), std::vector<std::string>{});
    EXPECT_EQ(on_screen(), std::vector<std::string>{});
}

// With an event entered by hand chosen and a date popup open, clicks beside the popup
// (on "Usuń", "Edytuj", on another row, on the sidebar) close it and do nothing else:
// the event stays stored and chosen, the page stays. The other date button is still one
// click away: that click closes this popup and opens the other one. A click inside the
// popup works it as before.
TEST_F(EventsReadOut, AClickBesideAnOpenDatePopupClosesItAndDoesNothingElse) {
    list_march(45);
    choose_row("6");
    const auto before = stored();
    const auto range_start = events().range_start();
    const auto range_end = events().range_end();
    const struct {
        const char* popup;   // the popup opened by its button
        const char* beside;  // where the click beside it lands
    } clicks[] = {
        {"RangeStartDialog", "deleteEventButton"}, {"RangeEndDialog", "deleteEventButton"},
        {"RangeStartDialog", "editEventButton"},   {"RangeEndDialog", "eventRow2"},
        {"RangeStartDialog", "eventRow1"},         {"RangeStartDialog", "navWorkers"},
        {"RangeEndDialog", "addEventButton"},      {"RangeStartDialog", "currentMonthButton"}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(std::string(c.popup) + " beside " + c.beside);
        const bool start = std::string(c.popup) == "RangeStartDialog";
        mouse(shown(start ? "rangeStartButton" : "rangeEndButton"));
        QObject* popup = shown_dialog(c.popup);
        ASSERT_NE(popup, nullptr);
        QQuickItem* target = shown(c.beside);
        ASSERT_NE(target, nullptr);
        const QPointF at = test::scene_rect(target).center();
        ASSERT_FALSE(test::scene_rect(qvariant_cast<QQuickItem*>(popup->property("background")))
                         .contains(at))
            << "the click lands beside the card";
        mouse(target);
        EXPECT_EQ(shown_dialog(c.popup), nullptr);
        EXPECT_EQ(shown_dialog("AddEventDialog"), nullptr);
        EXPECT_EQ(shown_dialog("EditEventDialog"), nullptr);
        EXPECT_EQ(window->root().current_page(), ui::RootState::Events);
        EXPECT_EQ(events().current_row_index(), row_of("6"));
        EXPECT_EQ(events().range_start(), range_start);
        EXPECT_EQ(events().range_end(), range_end);
        test::settle();
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(events().event_rows()->size(), 45u);
    }

    // The other date button, and back: one click each, one popup at a time.
    mouse(shown("rangeStartButton"));
    ASSERT_NE(shown_dialog("RangeStartDialog"), nullptr);
    mouse(shown("rangeEndButton"));
    EXPECT_EQ(shown_dialog("RangeStartDialog"), nullptr);
    QObject* end = shown_dialog("RangeEndDialog");
    ASSERT_NE(end, nullptr);
    EXPECT_DOUBLE_EQ(end->property("x").toDouble(), (1400 - 420) / 2.0) << "centred";
    mouse(shown("rangeStartButton"));
    EXPECT_EQ(shown_dialog("RangeEndDialog"), nullptr);
    QObject* from = shown_dialog("RangeStartDialog");
    ASSERT_NE(from, nullptr);

    // Inside the card: a day clicked, then "Wybierz".
    QQuickItem* tenth = nullptr;
    for (int i = 0; i < 42; ++i) {
        QQuickItem* cell = test::inside(from, "dayCell" + QString::number(i));
        if (cell != nullptr && cell->property("day").toInt() == 10)
            tenth = cell;
    }
    mouse(tenth);
    ASSERT_NE(shown_dialog("RangeStartDialog"), nullptr) << "a click inside leaves it open";
    mouse(test::inside(from, "dialogConfirmButton", test::Hidden::Skipped));
    EXPECT_EQ(shown_dialog("RangeStartDialog"), nullptr);
    EXPECT_EQ(events().range_start(), (ui::UiDate{10, 3, 2025}));
    EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace zud::app
