// The tags screen's handlers: what each callback sends to the database thread and
// logs; then the whole screen in the real window against the real database thread
// on a temporary zud.db, driven through its buttons, keys and dialogs.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "db/worker.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "support/database_window.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

namespace fs = std::filesystem;

// --- the handlers -----------------------------------------------------------------

class TagHandlers : public ::testing::Test {
protected:
    // Opens the window without a database thread: the handlers get the sending half of a channel,
    // and the test keeps the receiving half to read what the thread would have been given.
    void SetUp() override {
        ASSERT_TRUE(test::open_window(window));
        auto channel = make_channel<db::DbCommand>();
        // Held by pointer so that a test can destroy the receiver early and thereby close the
        // channel.
        inbox = std::make_unique<Receiver<db::DbCommand>>(std::move(channel.second));
        register_tags_handlers(
            {*window, channel.first, paths, clock, std::make_shared<test::ScriptedFileDialogs>()});
    }
    // Takes the next waiting command without blocking; an empty result means that the callback
    // sent nothing.
    std::optional<db::DbCommand> sent() { return inbox->try_recv(); }
    ui::TagsState& tags() { return window->globals().tags(); }
    // The clock and the paths are declared before the window, and members are destroyed in reverse
    // order, so both outlive the window whose callbacks were registered with them.
    fake::FakeClock clock;
    fake::TempAppPaths paths;
    std::unique_ptr<ui::AppWindow> window;
    std::unique_ptr<Receiver<db::DbCommand>> inbox;
};

// Besides length and digits, the value counts: ten zeros are dropped, while 0000000001 passes.
// Lower-case input is accepted and stored upper-cased, so 04a1b2c3d4 arrives as 04A1B2C3D4.
TEST_F(TagHandlers, ANewTagIsUpperCasedAndSentOnlyWhenItIsTenHexadecimalDigits) {
    struct Case {
        const char* typed;
        // -1 stands for no employee.
        qint64 worker_id;
        const char* stored;  // nullptr: dropped
        // A dropped token is logged as it was typed (04a1b2c3dg stays in lower case), an accepted
        // one in its stored form.
        const char* line;
    } cases[] = {
        {"04a1b2c3d4", 7, "04A1B2C3D4", "[INFO] Adding token: 04A1B2C3D4 assigned to Jan Kowalski"},
        {"0000000001", -1, "0000000001", "[INFO] Adding token: 0000000001 assigned to "},
        {"0000000000", -1, nullptr, "[INFO] Skipping invalid token: 0000000000"},
        {"04A1B2C3D", -1, nullptr, "[INFO] Skipping invalid token: 04A1B2C3D"},
        {"04A1B2C3D4E5", -1, nullptr, "[INFO] Skipping invalid token: 04A1B2C3D4E5"},
        {"04a1b2c3dg", -1, nullptr, "[INFO] Skipping invalid token: 04a1b2c3dg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new capture for each case, so that a line logged by an earlier case cannot satisfy
        // this one.
        fake::LogCapture log;
        tags().invoke_add_tag(c.typed, c.worker_id, c.worker_id >= 0 ? "Jan Kowalski" : "");
        EXPECT_TRUE(log.contains(c.line));
        auto command = sent();
        if (c.stored == nullptr) {
            EXPECT_FALSE(command.has_value());
            continue;
        }
        ASSERT_TRUE(command.has_value());
        // std::get throws when the variant holds another command, so this also checks the kind of
        // command sent.
        const auto& add = std::get<db::AddTag>(*command);
        EXPECT_EQ(add.tag_token, c.stored);
        // The callback's -1 must reach the database as an absent id, not as a number; the empty
        // name likewise becomes an absent one.
        EXPECT_EQ(add.worker_id,
                  c.worker_id >= 0 ? std::optional<std::int64_t>(c.worker_id) : std::nullopt);
        EXPECT_EQ(add.worker_name.has_value(), c.worker_id >= 0);
    }
}

// Five callbacks run first and their commands are read afterwards, so the reads below have to
// follow the order of the calls.
TEST_F(TagHandlers, AssignmentsNameTheEmployeeByIdAndTheOtherActionsSendTheirToken) {
    fake::LogCapture log;
    tags().invoke_assign_tag("AA", 7, "Jan Kowalski");
    tags().invoke_confirm_tag_reassignment("AA", 7, "Jan Kowalski");
    tags().invoke_unassign_tag("AA");
    tags().invoke_check_and_delete_tag("BB");
    tags().invoke_delete_tag("CC");

    auto assign = std::get<db::AssignTag>(*sent());
    EXPECT_EQ(assign.worker_id, 7);
    // The plain assignment and the confirmed one carry the same token and employee; this flag
    // tells them apart, 0 for the first request and 1 after the question was answered.
    EXPECT_EQ(assign.confirmed, 0);
    EXPECT_EQ(assign.tag_token, "AA");
    auto confirm = std::get<db::AssignTag>(*sent());
    EXPECT_EQ(confirm.worker_id, 7);
    EXPECT_EQ(confirm.confirmed, 1);
    auto unassign = std::get<db::AssignTag>(*sent());
    // Taking a tag away travels as the same command type as giving it, recognised through
    // unassigns().
    EXPECT_TRUE(unassign.unassigns());
    EXPECT_EQ(unassign.confirmed, 0);
    EXPECT_EQ(std::get<db::CheckAndDeleteTag>(*sent()).tag_token, "BB");
    EXPECT_EQ(std::get<db::DeleteTag>(*sent()).tag_token, "CC");
    // Nothing is left over: each of the five callbacks sent exactly one command.
    EXPECT_FALSE(sent().has_value());
    // The whole list is compared, so the four lines for five calls also show that the confirmed
    // reassignment logs nothing when its send succeeds.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[INFO] Assigning token: AA to Jan Kowalski",
                               "[INFO] Unassigning token: AA",
                               "[INFO] Sprawdzanie możliwości usunięcia znacznika: BB",
                               "[INFO] Deleting token: CC",
                           }));
}

// Destroying the receiver makes every later send fail. Assigning and unassigning share a command
// type, yet each failure is logged under its own name, so the log still tells which action was
// lost.
TEST_F(TagHandlers, ASendToAnEndedDatabaseThreadIsLoggedUnderItsName) {
    inbox.reset();
    fake::LogCapture log;
    tags().invoke_add_tag("04A1B2C3D4", -1, "");
    tags().invoke_assign_tag("AA", 7, "Jan Kowalski");
    tags().invoke_confirm_tag_reassignment("AA", 7, "Jan Kowalski");
    tags().invoke_unassign_tag("AA");
    tags().invoke_check_and_delete_tag("AA");
    tags().invoke_delete_tag("AA");
    for (const char* line : {"[ERROR] Błąd wysyłania AddTag: sending on a closed channel",
                             "[ERROR] Błąd wysyłania AssignTag: sending on a closed channel",
                             "[ERROR] RFID reassignment confirmation failed: sending on a closed "
                             "channel",
                             "[ERROR] Błąd wysyłania UnassignTag: sending on a closed channel",
                             "[ERROR] Błąd wysyłania CheckAndDeleteTag: sending on a closed "
                             "channel",
                             "[ERROR] Błąd wysyłania DeleteTag: sending on a closed channel"}) {
        EXPECT_TRUE(log.contains(line)) << line;
    }
}

// --- the screen against the database thread -----------------------------------------------

using test::wait_until;

class TagsScreen : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(open_database_window());
        ui::routines::install(window->globals(), clock);
        start_database();
        register_tags_handlers(
            {*window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>()});
        // Clicks are aimed at the centres of items, so the window is sized, shown and moved to the
        // tags screen, and its pending work settled, before a test looks for a button.
        window->window().resize(1280, 900);
        window->window().show();
        window->root().navigate(ui::RootState::Tags);
        test::settle();
    }
    // Clearing the six callbacks first drops the handlers registered with the database sender, so
    // none of them can send while the thread is being stopped. The window is destroyed last.
    void TearDown() override {
        auto& tags = window->globals().tags();
        tags.on_add_tag(nullptr);
        tags.on_assign_tag(nullptr);
        tags.on_confirm_tag_reassignment(nullptr);
        tags.on_unassign_tag(nullptr);
        tags.on_check_and_delete_tag(nullptr);
        tags.on_delete_tag(nullptr);
        // An EXPECT rather than an ASSERT, so that the window is still hidden and destroyed when
        // the stop fails.
        EXPECT_TRUE(stop_database());
        window->window().hide();
        window.reset();
    }
    QQuickItem* item(const char* name) { return test::named_item(window->window(), name); }
    QObject* dialog(const QString& name) { return test::shown_dialog(window->window(), name); }
    void click(QQuickItem* target) {
        test::click_at(window->window(), test::centre_of(target));
        test::settle();
    }
    void key(int k) {
        test::key_click(window->window(), static_cast<Qt::Key>(k));
        test::settle();
    }
    // Selects the shown row of the tag; false when it is not shown.
    bool select(const QString& token) {
        // The index set below counts the rows left by the filter, not all tags, so the search has
        // to run over the visible rows.
        const auto& rows = window->globals().tags().visible_tag_rows()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].token == token) {
                window->globals().tags().set_current_row_index(static_cast<int>(i));
                test::settle();
                return true;
            }
        }
        return false;
    }
    bool shown(const QString& token) {
        for (const auto& row : window->globals().tags().visible_tag_rows()->rows())
            if (row.token == token)
                return true;
        return false;
    }
    // Reads the employee id of a tag from the file through a connection of its own, so a test sees
    // what was stored rather than what the window displays. The result is the id in decimal,
    // "NULL" for an unassigned tag, or "gone" when there is no such row.
    std::string owner(const std::string& token) {
        SQLite::Database check(db_path.string(), SQLite::OPEN_READONLY);
        // The database thread may be writing at this moment; the read then waits up to ten seconds
        // instead of failing at once.
        check.setBusyTimeout(10000);
        SQLite::Statement q(check, "SELECT IFNULL(worker_id, 'NULL') FROM cards WHERE token = ?");
        q.bind(1, token);
        return q.executeStep() ? q.getColumn(0).getString() : "gone";
    }
};

// One long scenario in which each step builds on the tags left by the one before, so the steps
// cannot be reordered freely.
TEST_F(TagsScreen, FilterDeleteAssignToTheSecondNamesakeAndUnassign) {
    auto& g = window->globals();
    // The staff: two employees named Jan Kowalski and Anna Nowak; four tags, one with
    // an event.
    for (const char* position : {"Magazyn", "Biuro"})
        ASSERT_TRUE(db.send(db::AddWorker{"Jan", "Kowalski", position, ""}));
    ASSERT_TRUE(db.send(db::AddWorker{"Anna", "Nowak", "", ""}));
    // The list has two entries ahead of the employees: 2 + 3 = 5. The loop below starts at index 2
    // for the same reason.
    ASSERT_TRUE(wait_until([&] { return g.tags().worker_choice_ids()->size() == 5; }));
    const auto ids = g.tags().worker_choice_ids()->rows();
    const auto names = g.tags().worker_choices()->rows();
    qint64 jan_second = -1;
    qint64 anna = -1;
    int jan_second_entry = -1;
    for (std::size_t i = 2; i < ids.size(); ++i) {
        // The namesakes are told apart by their positions.
        if (names[i].startsWith("Jan Kowalski (") && ids[i] > jan_second) {
            // The higher id wins, which is the namesake added later, the one from Biuro.
            jan_second = ids[i];
            // The position in the list is kept beside the id because the chooser further down is
            // driven by position.
            jan_second_entry = static_cast<int>(i);
        }
        if (names[i] == "Anna Nowak")
            anna = ids[i];
    }
    // Has to stop the test on failure: the next line uses the entry found with this id as an
    // index, and it would still be -1.
    ASSERT_GT(jan_second, 0);
    EXPECT_EQ(names[jan_second_entry], "Jan Kowalski (Biuro)");
    EXPECT_NE(std::find(names.begin(), names.end(), "Jan Kowalski (Magazyn)"), names.end());
    g.tags().invoke_add_tag("0a00000001", anna, "Anna Nowak");
    g.tags().invoke_add_tag("0B00000002", -1, "");
    g.tags().invoke_add_tag("0C00000003", -1, "");
    g.tags().invoke_add_tag("0D00000004", anna, "Anna Nowak");
    ASSERT_TRUE(wait_until([&] { return g.tags().tag_rows()->size() == 4; }));
    // The event names Anna, but its tag stays unassigned; the later checks for "NULL" rely on
    // that.
    db::AddEvent event;
    event.event_marker = "Start";
    event.event_type = "RFID";
    event.tag_token = "0C00000003";
    event.occurred_at = "2025-03-10T08:00:00Z";
    event.worker_name = "Anna Nowak";
    event.worker_id = anna;
    ASSERT_TRUE(db.send(event));
    // The event is written on another thread, so the row gains its mark some time later. On a
    // timeout the text of the last message box, if there was one, is printed as a hint.
    ASSERT_TRUE(wait_until([&] {
        for (const auto& row : g.tags().tag_rows()->rows())
            if (row.token == "0C00000003")
                return row.has_events;
        return false;
    })) << (boxes.shown.empty() ? "" : boxes.shown.back().text);
    EXPECT_EQ(owner("0A00000001"), std::to_string(anna)) << "stored upper-cased";

    // The filter keeps the rows with the text in either column.
    item("tagFilterField")->forceActiveFocus();
    // Typed in lower case, yet it finds 0D00000004: the filter ignores case.
    for (char c : std::string("0d"))
        test::key_click(window->window(), c);
    test::settle();
    EXPECT_EQ(g.tags().visible_tag_rows()->size(), 1u);
    EXPECT_EQ(g.tags().current_row_index(), 0);
    // With the text selected and the focus in the field, Delete empties the filter and does not
    // touch a tag, hence four rows again.
    QMetaObject::invokeMethod(item("tagFilterField"), "selectAll");
    key(Qt::Key_Delete);
    EXPECT_EQ(g.tags().visible_tag_rows()->size(), 4u);

    // An unassigned tag without events goes at once.
    ASSERT_TRUE(select("0B00000002"));
    click(item("deleteTagButton"));
    ASSERT_TRUE(wait_until([&] { return !shown("0B00000002"); }));
    EXPECT_EQ(owner("0B00000002"), "gone");
    EXPECT_EQ(dialog("DeleteTagDialog"), nullptr);

    // An assigned one asks first: cancelled, it stays; confirmed, it goes.
    ASSERT_TRUE(select("0D00000004"));
    click(item("deleteTagButton"));
    // The dialog is awaited, not expected right after the click, because the question depends on
    // an answer from the database thread.
    ASSERT_TRUE(wait_until([&] { return dialog("DeleteTagDialog") != nullptr; }));
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("DeleteTagDialog"), nullptr);
    EXPECT_EQ(owner("0D00000004"), std::to_string(anna));
    ASSERT_TRUE(select("0D00000004"));
    click(item("deleteTagButton"));
    ASSERT_TRUE(wait_until([&] { return dialog("DeleteTagDialog") != nullptr; }));
    // In this dialog the Delete key confirms, as Escape cancelled above.
    key(Qt::Key_Delete);
    ASSERT_TRUE(wait_until([&] { return !shown("0D00000004"); }));
    EXPECT_EQ(owner("0D00000004"), "gone");

    // A tag with events cannot be deleted: the button is off, and the database
    // refuses it for rows older than its events.
    ASSERT_TRUE(select("0C00000003"));
    EXPECT_FALSE(item("deleteTagButton")->isEnabled());
    // Calls the callback directly, since the disabled button can no longer lead to the database's
    // own refusal.
    g.tags().invoke_check_and_delete_tag("0C00000003");
    ASSERT_TRUE(wait_until([&] { return dialog("DeleteTagBlockedDialog") != nullptr; }));
    key(Qt::Key_Return);
    EXPECT_EQ(owner("0C00000003"), "NULL");

    // Given to the second Jan Kowalski: the tag has events, so the question comes first.
    ASSERT_TRUE(select("0C00000003"));
    click(item("assignTagButton"));
    QObject* assign = dialog("AssignTagDialog");
    ASSERT_NE(assign, nullptr);
    QQuickItem* chooser = assign->findChild<QQuickItem*>("workerChooser");
    ASSERT_NE(chooser, nullptr);
    // Emits the chooser's signal with the list position, in place of opening the list and picking
    // the entry.
    QMetaObject::invokeMethod(chooser, "activated", Q_ARG(int, jan_second_entry));
    // Return on "Przypisz" (the dialog opened on the employee box, where Return opens
    // the list).
    assign->findChild<QQuickItem*>("dialogConfirmButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return dialog("ReassignTagDialog") != nullptr; }));
    EXPECT_EQ(owner("0C00000003"), "NULL") << "nothing moves before the answer";
    // The pending question must carry the id of the second namesake; the name alone could not tell
    // the two apart.
    EXPECT_EQ(g.tags().reassign_worker_id(), jan_second);
    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return owner("0C00000003") == std::to_string(jan_second); }));
    // The file can be ahead of the window. Each attempt selects the row again and checks the
    // button, until the row displays its new owner and the tag can be taken away.
    ASSERT_TRUE(
        wait_until([&] { return select("0C00000003") && item("unassignTagButton")->isEnabled(); }));

    // Taken away again.
    click(item("unassignTagButton"));
    ASSERT_TRUE(wait_until([&] { return owner("0C00000003") == "NULL"; }));

    // zud.db holds exactly that: two tags left, the event kept with its tag.
    SQLite::Database check(db_path.string(), SQLite::OPEN_READONLY);
    check.setBusyTimeout(10000);
    // Four tags were added and 0B00000002 and 0D00000004 deleted, which leaves 0A00000001 and
    // 0C00000003.
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM cards").getInt(), 2);
    EXPECT_EQ(check
                  .execAndGet("SELECT COUNT(*) FROM events e JOIN cards c ON c.id = e.card_id "
                              "WHERE c.token = '0C00000003'")
                  .getInt(),
              1);
    // No step of the scenario may have raised a message box.
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace zud::app
