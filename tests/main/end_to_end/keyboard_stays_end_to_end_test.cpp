// The keyboard stays on a control when the one that had it goes, through the real
// window, the real database thread and a temporary zud.db, by the keys a user gives:
// a row chosen in the table by the arrows, Tab to the page's button, Space; the
// database thread deletes the employee, the tag or the hand-added event, or takes
// the tag away, and the button the keyboard was on can no longer act. The table
// then has the keyboard with its focus ring, and the next Tab goes on in the page
// rather than from the sidebar's first entry. A question on the way opens with the
// keyboard on the button Return presses, and Return answers it.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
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

std::string name_of(QQuickItem* item) {
    return item == nullptr ? "(none)" : item->objectName().toStdString();
}

// Marek Nowak with his tag and three events (two downloaded, one added by hand), Anna
// Lis with nothing, Ola Wrona with a tag and no events, a tag of nobody without events.
void write_database(const std::filesystem::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const auto& statement : db::create_schema())
        db.exec(statement);
    db.exec(
        "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
        "(1, 'Marek', 'Nowak', '', ''), (2, 'Anna', 'Lis', '', ''), (3, 'Ola', 'Wrona', '', '');"
        "INSERT INTO cards (id, token, worker_id) VALUES "
        "(1, 'AAAA000001', 1), (3, 'AAAA000003', 3), (4, 'AAAA000004', NULL);"
        "INSERT INTO devices (id, mac, alias, model_number, connection) VALUES "
        "(1, '24:0A:C4:12:AB:FE', 'Hala A', 716, 2);"
        "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source) VALUES "
        "(1, 1, 1, 1, '2025-03-03T07:00:00Z', 'RFID', 'Start', 'USB'),"
        "(2, 1, 1, 1, '2025-03-03T15:00:00Z', 'RFID', 'Stop', 'USB'),"
        "(3, 1, 1, NULL, '2025-03-04T07:00:00Z', 'RFID', 'Start', 'APP');");
}

class KeyboardStays : public ::testing::Test, public test::DatabaseWindow {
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
                   globals.workers().visible_worker_rows()->size() == 3;
        }));
        // March 2025 listed on the events page (Marek chosen), in the typed scheme.
        globals.events().worker_selected()->reset_rows(std::vector<int>(3, 1));
        globals.events().select_current_month();
        mouse(item("navEvents"));
        QMetaObject::invokeMethod(item("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
        ASSERT_TRUE(
            wait_until_deleting([&] { return globals.events().event_rows()->size() == 3; }));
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
    QObject* dialog(const char* name) {
        test::settle_window(quick());
        for (QObject* o : quick().findChildren<QObject*>(name))
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                return o;
        return nullptr;
    }
    // The table takes the keyboard by a click on its first row; the arrows choose `row`.
    void choose_row(QQuickItem* table, int row) {
        const QRectF area = test::scene_rect(table);
        test::click_at(quick(), QPointF(area.left() + 40, area.top() + 34 + 17));
        test::settle_window(quick());
        ASSERT_EQ(focused(), table) << name_of(focused());
        key(Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            key(Qt::Key_Down);
    }
    // Tab from the table to `button` (at most ten steps).
    void tab_to(QQuickItem* button) {
        for (int i = 0; i < 10 && focused() != button; ++i)
            key(Qt::Key_Tab);
        ASSERT_EQ(focused(), button) << name_of(focused());
    }
};

// Whether the table's focus ring (its 2 px accent frame over the rows) is shown.
bool ring_shown(QQuickItem* table) {
    for (QQuickItem* child : table->childItems()) {
        if (child->z() == 2 && child->property("border").value<QObject*>() != nullptr)
            return child->isVisible() &&
                   child->property("border").value<QObject*>()->property("width").toInt() == 2;
    }
    return false;
}

TEST_F(KeyboardStays, TheTableTakesTheKeyboardWhenTheButtonItWasOnCannotActAnyMore) {
    auto& globals = window->globals();
    auto row_of = [](const auto& model, auto matches) {
        for (int i = 0; i < model.count(); ++i)
            if (matches(*model.row(i)))
                return i;
        return -1;
    };
    auto worker_row = [&](const char* first) {
        return row_of(*globals.workers().visible_worker_rows(),
                      [&](const auto& r) { return r.first_name == first; });
    };
    auto tag_row = [&](const char* token) {
        return row_of(*globals.tags().visible_tag_rows(),
                      [&](const auto& r) { return r.token == token; });
    };
    auto event_row = [&](const char* source) {
        return row_of(*globals.events().event_rows(),
                      [&](const auto& r) { return r.source_code == source; });
    };
    const struct {
        const char* what;
        const char* entry;  // the page's sidebar entry
        const char* page;
        const char* table;
        std::function<int()> row;
        const char* button;
        const char* question;  // the dialog that asks first, or ""
        std::function<bool()> done;
    } cases[] = {
        {"Usuń of an event added by hand", "navEvents", "eventsPage", "eventTable",
         [&] { return event_row("APP"); }, "deleteEventButton", "",
         [&] { return event_row("APP") < 0; }},
        {"Usuń of an employee without tags", "navWorkers", "workersPage", "workersKeys",
         [&] { return worker_row("Anna"); }, "deleteWorkerButton", "",
         [&] { return worker_row("Anna") < 0; }},
        {"Usuń of an employee with a tag, asked first", "navWorkers", "workersPage", "workersKeys",
         [&] { return worker_row("Ola"); }, "deleteWorkerButton", "DeleteWorkerDialog",
         [&] { return worker_row("Ola") < 0; }},
        {"Usuń przypisanie of a tag", "navTags", "tagsPage", "tagsTable",
         [&] { return tag_row("AAAA000001"); }, "unassignTagButton", "",
         [&] {
             const int at = tag_row("AAAA000001");
             return at >= 0 &&
                    globals.tags().visible_tag_rows()->row(at)->assigned_worker.isEmpty();
         }},
        {"Usuń of a tag", "navTags", "tagsPage", "tagsTable", [&] { return tag_row("AAAA000004"); },
         "deleteTagButton", "", [&] { return tag_row("AAAA000004") < 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mouse(item(c.entry));
        QQuickItem* table = item(c.table);
        ASSERT_NE(table, nullptr);
        const int row = c.row();
        ASSERT_GE(row, 0);
        choose_row(table, row);
        QQuickItem* button = item(c.button);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        tab_to(button);
        key(Qt::Key_Space);
        if (c.question[0] != '\0') {
            QObject* question = dialog(c.question);
            ASSERT_NE(question, nullptr);
            ASSERT_NE(focused(), nullptr);
            EXPECT_EQ(focused()->objectName(), "dialogConfirmButton");
            EXPECT_EQ(focused()->property("border").value<QObject*>()->property("width"), 2);
            key(Qt::Key_Return);
            EXPECT_EQ(dialog(c.question), nullptr);
        }
        ASSERT_TRUE(wait_until_deleting(c.done));
        EXPECT_TRUE(wait_until_deleting([&] {
            test::settle_window(quick());
            return !button->isEnabled() && focused() == table;
        })) << "the keyboard is on "
            << name_of(focused());
        EXPECT_TRUE(ring_shown(table));
        // The next Tab goes on in the page.
        key(Qt::Key_Tab);
        QQuickItem* next = focused();
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(item(c.page)->isAncestorOf(next)) << name_of(next);
    }
}

}  // namespace
}  // namespace zud::app
