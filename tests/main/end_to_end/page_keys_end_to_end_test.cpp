// The keyboard follows the page shown, through the real window, the real database
// thread and a temporary zud.db, by mouse clicks and key presses as the user gives
// them: a button of one page that had the keyboard ("Usuń" of an employee with a tag,
// "Usuń" and "Przywróć" of a downloaded event, "Dodaj" of an event), then a click on
// another page in the sidebar: Return, Space, Escape and Tab act on the page shown
// only. No dialog of the page left opens, nothing is deleted or restored unseen, and
// the keyboard stays on the page shown. A dialog that closes after the page changed
// gives the keyboard to the page shown, not to the button that opened it.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/schema.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "support/database_window.h"
#include "ui/app_window.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

using test::wait_until_deleting;
using ui::RootState;

// Every page of the window: its sidebar entry and its page item.
struct Page {
    int page;
    const char* entry;
    const char* item;
};
const Page kPages[] = {
    {RootState::Workers, "navWorkers", "workersPage"},
    {RootState::Tags, "navTags", "tagsPage"},
    {RootState::Events, "navEvents", "eventsPage"},
    {RootState::Reports, "navReports", "reportsPage"},
    {RootState::Devices, "navDevices", "devicesPage"},
    {RootState::Settings, "navSettings", "settingsPage"},
    {RootState::About, "navAbout", "aboutPage"},
};

std::string name_of(QQuickItem* item) {
    return item == nullptr ? "(none)" : item->objectName().toStdString();
}

// Marek Nowak with his tag, one terminal and two of his events downloaded from it.
void write_database(const std::filesystem::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const auto& statement : db::create_schema())
        db.exec(statement);
    db.exec(
        "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
        "(1, 'Marek', 'Nowak', 'Magazynier', 'Magazyn');"
        "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AAAA000001', 1);"
        "INSERT INTO devices (id, mac, alias, model_number, connection) VALUES "
        "(1, '24:0A:C4:12:AB:FE', 'Hala A', 716, 2);"
        "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source) VALUES "
        "(1, 1, 1, 1, '2025-03-03T07:00:00Z', 'RFID', 'Start', 'USB'),"
        "(2, 1, 1, 1, '2025-03-03T15:00:00Z', 'RFID', 'Stop', 'USB');");
}

class PageKeys : public ::testing::Test, public test::DatabaseWindow {
public:
    void SetUp() override {
        write_database(db_path);
        ASSERT_TRUE(open_database_window());
        window->window().resize(1280, 900);
        window->window().show();
        window->window().requestActivate();
        clock.set_utc(2025, 3, 20, 9, 30);
        ui::routines::install(window->globals(), clock);
        start_database();
        register_screen_handlers(
            {*window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>()});
        auto& globals = window->globals();
        ASSERT_TRUE(wait_until_deleting([&] {
            return globals.settings().lists_ready() &&
                   globals.workers().visible_worker_rows()->size() == 1 &&
                   globals.reports().worker_ids()->size() == 1;
        }));
        // March 2025 listed on the events page (its one employee chosen).
        globals.events().worker_selected()->reset_rows(std::vector<int>(1, 1));
        globals.events().select_current_month();
        mouse(item("navEvents"));
        // The typed scheme: the terminal's Start and Stop are listed.
        QMetaObject::invokeMethod(item("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
        ASSERT_TRUE(
            wait_until_deleting([&] { return globals.events().event_rows()->size() == 2; }));
        mouse(item("navWorkers"));
    }
    void TearDown() override {
        EXPECT_TRUE(stop_database([this] { window.reset(); }));
    }

    QQuickWindow& quick() { return window->window(); }
    QQuickItem* item(const char* name) {
        return test::find_item(quick().contentItem(), name, test::Hidden::Skipped);
    }
    QQuickItem* focused() { return quick().activeFocusItem(); }
    void mouse(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        test::click_at(quick(), test::scene_rect(target).center());
        test::settle_window(quick());
    }
    void key(Qt::Key k) {
        test::key_click(quick(), k);
        test::settle_window(quick());
    }
    // The dialogs shown, by object name.
    std::vector<std::string> dialogs() {
        test::settle();
        std::vector<std::string> out;
        for (QObject* o : quick().findChildren<QObject*>())
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                out.push_back(o->objectName().toStdString());
        return out;
    }
    // Whether `at` is on the page item `page` (or is it).
    bool on(QQuickItem* at, const char* page) {
        QQuickItem* shown = item(page);
        return at != nullptr && shown != nullptr && (at == shown || shown->isAncestorOf(at));
    }
    // Whether `at` is on a page that is not shown.
    bool on_a_hidden_page(QQuickItem* at) {
        QQuickItem* area = test::find_item(quick().contentItem(), "pageArea");
        for (QQuickItem* slot : area->childItems())
            if (!slot->isVisible() && at != nullptr && slot->isAncestorOf(at))
                return true;
        return false;
    }
    const char* event_source(int row) {
        return window->globals().events().event_rows()->row(row)->source_code == "DELETED"
                   ? "DELETED"
                   : "USB";
    }
};

// A start: the page, what the user did there (it leaves the keyboard on `button`),
// and what must stay as it then is.
struct Start {
    const char* what;
    int page;
    const char* button;
    std::function<void(PageKeys&)> act;
};

TEST_F(PageKeys, AfterAClickOnAnotherPageEveryKeyActsOnThePageShownOnly) {
    std::string event_before;
    const Start starts[] = {
        {"Usuń of an employee with a tag, then Escape", RootState::Workers, "deleteWorkerButton",
         [](PageKeys& t) {
             t.mouse(t.item("workerRow0"));
             t.mouse(t.item("deleteWorkerButton"));
             ASSERT_EQ(t.dialogs(), std::vector<std::string>{"DeleteWorkerDialog"});
             t.key(Qt::Key_Escape);
         }},
        {"Usuń or Przywróć of a downloaded event", RootState::Events, "deleteEventButton",
         [&event_before](PageKeys& t) {
             auto& events = t.window->globals().events();
             t.mouse(t.item("eventRow0"));
             ASSERT_EQ(events.current_row_index(), 0);
             const std::string was = t.event_source(0);
             t.mouse(t.item("deleteEventButton"));
             ASSERT_TRUE(wait_until_deleting([&] { return t.event_source(0) != was; }));
             test::settle_window(t.quick());
             event_before = t.event_source(0);
         }},
        {"Dodaj of an event, then Escape", RootState::Events, "addEventButton",
         [](PageKeys& t) {
             t.mouse(t.item("addEventButton"));
             ASSERT_EQ(t.dialogs(), std::vector<std::string>{"AddEventDialog"});
             t.key(Qt::Key_Escape);
         }},
    };
    auto& workers = window->globals().workers();
    for (const Start& start : starts) {
        for (const Page& target : kPages) {
            if (target.page == start.page)
                continue;
            SCOPED_TRACE(std::string(start.what) + ", then " + target.entry);
            const Page& from = kPages[start.page == RootState::Workers ? 0 : 2];
            mouse(item(from.entry));
            ASSERT_EQ(window->root().current_page(), start.page);
            start.act(*this);
            ASSERT_EQ(dialogs(), std::vector<std::string>{});
            ASSERT_EQ(focused(), item(start.button)) << "on " << name_of(focused());

            mouse(item(target.entry));
            ASSERT_EQ(window->root().current_page(), target.page);
            EXPECT_TRUE(on(focused(), target.item))
                << "the page shown has the keyboard, not " << name_of(focused());
            for (Qt::Key k : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
                key(k);
                EXPECT_EQ(dialogs(), std::vector<std::string>{}) << "after key " << k;
                EXPECT_TRUE(on(focused(), target.item)) << "on " << name_of(focused());
            }
            // Tab goes on to a control of the page shown (or the sidebar past its end).
            key(Qt::Key_Tab);
            EXPECT_FALSE(on_a_hidden_page(focused())) << "Tab went to " << name_of(focused());
            EXPECT_TRUE(focused() != nullptr && focused()->isVisible()) << name_of(focused());

            // Nothing was done unseen: the employee is there, the event as it was.
            ASSERT_TRUE(wait_until_deleting([] { return true; }));
            EXPECT_EQ(workers.visible_worker_rows()->size(), 1u);
            if (!event_before.empty()) {
                EXPECT_EQ(event_source(0), event_before);
            }
        }
    }
    // What the database holds: the employee with his tag.
    SQLite::Database file(db_path.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM workers").getInt(), 1);
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM cards WHERE worker_id = 1").getInt(), 1);
    EXPECT_EQ(file.execAndGet("SELECT event_source FROM events WHERE id = 1").getString(),
              event_before == "DELETED" ? "DELETED" : "USB");
}

// A dialog open while the page changes under it (a job's news does that, not a
// click): closed by Escape, it gives the keyboard to the page shown; the button of
// the page left that had it does not get it back, and Return deletes nobody.
TEST_F(PageKeys, ADialogClosedAfterThePageChangedGivesTheKeyboardToThePageShown) {
    mouse(item("workerRow0"));
    mouse(item("deleteWorkerButton"));
    ASSERT_EQ(dialogs(), std::vector<std::string>{"DeleteWorkerDialog"});
    window->root().navigate(RootState::Reports);
    test::settle_window(quick());
    key(Qt::Key_Escape);
    ASSERT_EQ(dialogs(), std::vector<std::string>{});
    EXPECT_FALSE(on_a_hidden_page(focused())) << "on " << name_of(focused());
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    EXPECT_EQ(dialogs(), std::vector<std::string>{});
    ASSERT_TRUE(wait_until_deleting([] { return true; }));
    EXPECT_EQ(window->globals().workers().visible_worker_rows()->size(), 1u);
}

// A page that is not shown opens none of its dialogs and deletes nothing, whatever
// asks it to; shown, the same request acts.
TEST_F(PageKeys, APageThatIsNotShownOpensNoneOfItsDialogs) {
    struct Request {
        const char* page;
        const char* function;
        int owner;
    };
    mouse(item("workerRow0"));
    mouse(item("navEvents"));
    mouse(item("eventRow0"));
    const Request requests[] = {
        {"workersPage", "openAddDialog", RootState::Workers},
        {"workersPage", "openEditDialog", RootState::Workers},
        {"workersPage", "deleteCurrentWorker", RootState::Workers},
        {"eventsPage", "openAddDialog", RootState::Events},
        {"eventsPage", "openEditDialog", RootState::Events},
        {"eventsPage", "openRangeStart", RootState::Events},
        {"eventsPage", "deleteOrRestore", RootState::Events},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(std::string(r.page) + "." + r.function);
        window->root().navigate(r.owner == RootState::Workers ? RootState::Reports
                                                              : RootState::Workers);
        test::settle_window(quick());
        QQuickItem* page = test::find_item(quick().contentItem(), r.page);
        ASSERT_NE(page, nullptr);
        const std::string source = event_source(0);
        ASSERT_TRUE(QMetaObject::invokeMethod(page, r.function));
        EXPECT_EQ(dialogs(), std::vector<std::string>{});
        ASSERT_TRUE(wait_until_deleting([] { return true; }));
        EXPECT_EQ(event_source(0), source) << "nothing deleted or restored unseen";
        // Shown, the same request acts: it opens its dialog (or deletes the event).
        window->root().navigate(r.owner);
        test::settle_window(quick());
        ASSERT_TRUE(QMetaObject::invokeMethod(page, r.function));
        if (std::string(r.function) == "deleteOrRestore") {
            ASSERT_TRUE(wait_until_deleting([&] { return event_source(0) != source; }));
            continue;
        }
        EXPECT_EQ(dialogs().size(), 1u);
        key(Qt::Key_Escape);
        ASSERT_EQ(dialogs(), std::vector<std::string>{});
    }
    EXPECT_EQ(window->globals().workers().visible_worker_rows()->size(), 1u);
}

}  // namespace
}  // namespace zud::app
