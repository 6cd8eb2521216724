// The keyboard of an open dialog when the window loses it and gets it back, through
// real X focus changes on the X server (bus_session.sh): another client takes the
// keyboard for a while (x_window_tool away: the user in another program) and gives it
// back, or the program's own message box (QtMessageBox, a top-level window of Qt
// Widgets) opens over the dialog on the outcome of its key and a key closes it.
// Afterwards the keyboard is on the control of the dialog it was on, a letter typed
// goes there, Tab stays among the dialog's controls, and Escape closes the dialog with
// the keyboard back on the page's control that opened it; no key reaches the page
// behind it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "platform/qt/qt_message_box.h"
#include "support/sqlite_shell.h"
#include "window_watch.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class DialogKeyboard : public BusAccessibility {
protected:
    void SetUp() override {
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        watch = std::make_unique<WindowWatch>("the dialog keyboard tests");
        // The window has the X focus.
        x_keys({});
        ASSERT_TRUE(wait_until([&] { return window().window().isActive(); }));
    }
    void TearDown() override {
        BusAccessibility::TearDown();
        watch.reset();
    }
    void x_tool(std::vector<std::string> args) {
        args.insert(args.begin(), {ZUD_X_WINDOW_TOOL, std::to_string(getpid())});
        const std::string out = (child_files().root / "x_window_tool_out.txt").string();
        const std::string err = (child_files().root / "x_window_tool_err.txt").string();
        EXPECT_TRUE(run_child(args, out, err));
        test::settle();
    }
    QQuickItem* focused() { return window().window().activeFocusItem(); }
    std::string focused_name() {
        return focused() != nullptr ? focused()->objectName().toStdString() : "(none)";
    }
    // Whether the keyboard is in the dialog's content.
    bool in_dialog(QObject* dialog) {
        auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        return content != nullptr && focused() != nullptr &&
               (focused() == content || content->isAncestorOf(focused()));
    }
    // No key typed reached the page's filter behind the dialog.
    void expect_page_filters_empty() {
        for (const char* filter : {"filterField", "tagFilterField"}) {
            if (QQuickItem* field = shown(filter)) {
                EXPECT_EQ(field->property("text").toString(), "") << filter;
            }
        }
    }
    // Tab goes on among the dialog's controls, no key reached the page behind it, and
    // Escape closes it with the keyboard back on the page's `opener`.
    void expect_tab_within_and_escape_to(QObject* dialog, const char* name, QQuickItem* opener) {
        x_keys({"Tab"});
        EXPECT_TRUE(in_dialog(dialog)) << focused_name();
        expect_page_filters_empty();
        x_keys({"Escape"});
        EXPECT_TRUE(wait_until([&] { return shown_dialog(name) == nullptr; }))
            << "Escape did not close it";
        EXPECT_EQ(focused(), opener) << focused_name();
    }
    std::unique_ptr<WindowWatch> watch;
};

// A text input a letter typed goes into.
bool takes_letters(QQuickItem* item) {
    const QVariant validator = item->property("validator");
    return item->inherits("QQuickTextInput") && !item->property("readOnly").toBool() &&
           (!validator.isValid() || validator.isNull());
}

// Every dialog a page opens: the keyboard on a text input of it (else on its first
// control), another X client has the keyboard for a while, and then the window.
TEST_F(DialogKeyboard, ADialogHasItsKeyboardBackAfterAnotherWindowHadIt) {
    globals().new_tag().set_tag_token("0A1B2C3D4E");
    globals().workers().set_current_row_index(0);
    globals().tags().set_tag_to_assign("BBBB000002");
    globals().tags().set_tag_to_delete("BBBB000002");
    globals().devices().set_delete_device_key("AA:BB:CC:00:00:05");
    globals().devices().set_delete_dialog_title("K715 (Brama)");
    globals().devices().set_clear_device_key(kMac);
    using Dialog = ui::RootState::Dialog;
    enum class Open { Space, Logic, Configure };
    const struct {
        ui::RootState::Page page;
        const char* opener;  // the page's control that opens it by Space, or had the keyboard
        const char* dialog;
        Open open;
        Dialog which;  // the one the logic opens
    } cases[] = {
        {ui::RootState::Events, "addEventButton", "AddEventDialog", Open::Space, {}},
        {ui::RootState::Events, "rangeStartButton", "RangeStartDialog", Open::Space, {}},
        {ui::RootState::Events, "workersBox", "WorkerSelectDialog", Open::Space, {}},
        {ui::RootState::Workers, "addWorkerButton", "AddWorkerDialog", Open::Space, {}},
        {ui::RootState::Workers, "editWorkerButton", "EditWorkerDialog", Open::Space, {}},
        {ui::RootState::Workers, "deleteWorkerButton", "DeleteWorkerDialog", Open::Logic,
         Dialog::DeleteWorkerDialog},
        {ui::RootState::Tags, "tagFilterField", "NewTagDialog", Open::Logic, Dialog::NewTagDialog},
        {ui::RootState::Tags, "tagFilterField", "AssignTagDialog", Open::Logic,
         Dialog::AssignTagDialog},
        {ui::RootState::Tags, "tagFilterField", "DeleteTagDialog", Open::Logic,
         Dialog::DeleteTagDialog},
        {ui::RootState::Devices, "navDevices", "DeviceConfigDialog", Open::Configure, {}},
        {ui::RootState::Devices, "navDevices", "DeleteDeviceDialog", Open::Logic,
         Dialog::DeleteDeviceDialog},
        {ui::RootState::Devices, "navDevices", "DeviceClearConfirmDialog", Open::Logic,
         Dialog::DeviceClearConfirmDialog},
    };
    int deactivated = 0;
    auto counting = QObject::connect(&window().window(), &QWindow::activeChanged, [&] {
        if (!window().window().isActive())
            ++deactivated;
    });
    for (const auto& c : cases) {
        {
            SCOPED_TRACE(c.dialog);
            root().navigate(c.page);
            test::settle();
            QQuickItem* opener = shown(c.opener);
            ASSERT_NE(opener, nullptr);
            ASSERT_TRUE(wait_until([&] { return opener->isEnabled(); }));
            opener->forceActiveFocus(Qt::TabFocusReason);
            test::settle();
            if (c.open == Open::Space)
                x_keys({"space"});
            else if (c.open == Open::Logic)
                root().open(c.which);
            else
                ASSERT_NE(open_config_dialog(kMac), nullptr);
            QObject* dialog = nullptr;
            ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog(c.dialog)) != nullptr; }));
            // The keyboard on a text input of the dialog.
            auto on_text_input = [&] { return in_dialog(dialog) && takes_letters(focused()); };
            // (The event form has none: its first control then.)
            for (int i = 0; i < 10 && !on_text_input(); ++i)
                x_keys({"Tab"});
            if (!on_text_input()) {
                for (int i = 0; i < 10 && !in_dialog(dialog); ++i)
                    x_keys({"Tab"});
            }
            ASSERT_TRUE(in_dialog(dialog)) << focused_name();
            QQuickItem* was = focused();
            const QString text = was->property("text").toString();
            const int before = deactivated;
            x_tool({"away", "1500"});
            EXPECT_GT(deactivated, before) << "the window never lost the keyboard";
            ASSERT_TRUE(wait_until([&] { return window().window().isActive(); }))
                << "the window never had the keyboard again";
            test::settle();
            EXPECT_EQ(focused(), was) << focused_name();
            x_tool({"type", "q"});
            EXPECT_TRUE(in_dialog(dialog)) << focused_name();
            if (takes_letters(was)) {
                EXPECT_EQ(was->property("text").toString().toLower(), (text + "q").toLower())
                    << "the letter went elsewhere than " << was->objectName().toStdString();
            }
            expect_tab_within_and_escape_to(dialog, c.dialog, opener);
        }
    }
    QObject::disconnect(counting);
}

// The program's own message box over an open dialog, opened by the outcome of the
// dialog's Return and closed by Return on the box: the keyboard is back on the
// dialog's control it was on as the box opened, with its focus ring; a key typed goes
// into it, Tab stays in the dialog, and Escape closes it with the keyboard back on the
// page's opener. Neither Return reached the page, nor did the box's send the dialog's
// command again. With no window manager on the X server the tool gives the X focus on
// as one does when the box closes (x_window_tool close-by): the X server alone leaves
// it on its root window, and the window never hears it has the keyboard again.
TEST_F(DialogKeyboard, ADialogHasItsKeyboardBackAfterTheProgramsMessageBoxOverItCloses) {
    ASSERT_EQ(std::system("sqlite3 -version > /dev/null 2>&1"), 0) << "no sqlite3 shell";
    auto& events = globals().events();
    auto& workers = globals().workers();
    // The refusals of the database thread reach the window's sink, which shows them in
    // the program's own box, on the X server.
    auto& boxes = database().boxes;
    struct Box {
        QQuickItem* over = nullptr;  // the window's control with the keyboard as it opened
        bool ring = false;           // its focus ring then
        std::string title, text;
        bool had_keyboard = false;  // the box, and not the window
        bool closed = false;
    } box;
    boxes.while_shown = [&] {
        box.over = focused();
        box.ring = test::shows_focus_ring(box.over);
        QTimer::singleShot(0, [&] {
            QMessageBox* open = nullptr;
            box.had_keyboard = wait_until([&] {
                open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return open != nullptr && open->isActiveWindow();
            });
            if (open == nullptr)
                return;
            box.title = open->windowTitle().toStdString();
            box.text = open->text().toStdString();
            box.had_keyboard = box.had_keyboard && !window().window().isActive();
            x_tool({"close-by", "Return"});
            box.closed = QApplication::activeModalWidget() == nullptr;
        });
        const auto& shown = boxes.shown.back();
        QtMessageBox real;
        if (shown.error)
            real.show_error(shown.caption, shown.text);
        else
            real.show_info(shown.caption, shown.text);
    };
    // Another program holds a write transaction on zud.db (a database browser): the
    // database thread refuses after its busy wait.
    std::unique_ptr<test::SqliteShell> shell;
    auto hold_the_file = [&] {
        shell = std::make_unique<test::SqliteShell>(db_path(),
                                                    child_files().root / "sqlite3-errors.txt");
        shell->send(
            "BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
        ASSERT_TRUE(shell->holds(db_path(), db::OtherHolder::Kind::Writing));
    };
    const bool held = true;
    const char* kExists = "takie zdarzenie (ten sam znacznik, data, godzina i rodzaj) już istnieje";
    const char* kHeld = "używa inny program (sqlite3";
    const struct {
        ui::RootState::Page page;
        const char* opener;
        const char* dialog;
        bool file_held;
        std::vector<std::pair<const char*, const char*>> typed;  // field, text
        const char* control;                                     // Return is pressed on it
        std::vector<std::string> keys;  // then these, while the answer is on its way
        const char* over;               // the control with the keyboard as the box opens
        const char* box;                // in the box's text
    } cases[] = {
        // From the row of Jan Kowalski's Start: the same event, stored already.
        {ui::RootState::Events,
         "addEventButton",
         "AddEventDialog",
         !held,
         {},
         "hourField",
         {},
         "hourField",
         kExists},
        {ui::RootState::Events,
         "addEventButton",
         "AddEventDialog",
         !held,
         {},
         "dialogConfirmButton",
         {},
         "dialogConfirmButton",
         kExists},
        // The keyboard goes on to a drop-down as the dialog waits for the answer: the
        // style's ring, which only a focus given by a key draws.
        {ui::RootState::Events,
         "addEventButton",
         "AddEventDialog",
         held,
         {},
         "hourField",
         {"Shift+Tab"},
         "entryYearChooser",
         kHeld},
        {ui::RootState::Workers,
         "addWorkerButton",
         "AddWorkerDialog",
         held,
         {{"firstNameField", "Ewa"}, {"lastNameField", "Lis"}},
         "lastNameField",
         {},
         "lastNameField",
         kHeld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + ", the box over " + c.over);
        box = Box{};
        boxes.shown.clear();
        root().navigate(c.page);
        test::settle();
        if (c.page == ui::RootState::Events) {
            events.worker_selected()->reset_rows(std::vector<int>(2, 1));
            events.select_current_month();
            QMetaObject::invokeMethod(shown("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
            int at = -1;
            ASSERT_TRUE(wait_until([&] {
                at = -1;
                for (std::size_t i = 0; i < events.event_rows()->size(); ++i)
                    if (events.event_rows()->row(static_cast<int>(i))->kind_code == "Start")
                        at = static_cast<int>(i);
                return at >= 0;
            }));
            events.set_current_row_index(at);
            test::settle();
        }
        if (c.file_held) {
            hold_the_file();
            ASSERT_FALSE(HasFatalFailure());
        }
        const std::size_t event_rows = events.event_rows()->size();
        const std::size_t worker_rows = workers.visible_worker_rows()->size();
        QQuickItem* opener = shown(c.opener);
        ASSERT_NE(opener, nullptr);
        ASSERT_TRUE(wait_until([&] { return opener->isEnabled(); }));
        opener->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        x_keys({"space"});
        QObject* dialog = nullptr;
        ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog(c.dialog)) != nullptr; }));
        auto go_to = [&](const char* control) {
            for (int i = 0; i < 10 && focused_name() != control; ++i)
                x_keys({"Tab"});
            ASSERT_EQ(focused_name(), control);
        };
        for (const auto& [field, text] : c.typed) {
            go_to(field);
            ASSERT_FALSE(HasFatalFailure());
            x_tool({"type", text});
        }
        go_to(c.control);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> keys = {"Return"};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        x_keys(keys);

        ASSERT_TRUE(wait_until([&] { return box.closed; })) << "no box came, or it stayed";
        ASSERT_NE(box.over, nullptr) << "the box opened with the keyboard nowhere";
        EXPECT_EQ(box.over->objectName().toStdString(), c.over);
        EXPECT_TRUE(box.ring);
        EXPECT_EQ(box.title, "Błąd");
        EXPECT_NE(box.text.find(c.box), std::string::npos) << box.text;
        EXPECT_TRUE(box.had_keyboard) << "the box did not take the keyboard";
        ASSERT_TRUE(wait_until([&] { return window().window().isActive(); }))
            << "the window never had the keyboard again";
        test::settle();
        ASSERT_EQ(shown_dialog(c.dialog), dialog) << "the refused dialog stays";
        QQuickItem* was = box.over;
        EXPECT_EQ(focused(), was) << focused_name();
        EXPECT_TRUE(test::shows_focus_ring(focused())) << "no focus ring on " << focused_name();

        // A key typed goes into that control: a text input's last character typed anew.
        const bool text_input = was->inherits("QQuickTextInput");
        const QString text = was->property("text").toString();
        const char* letter = was->objectName() == "hourField" ? "9" : "q";
        if (text_input) {
            ASSERT_FALSE(text.isEmpty());
            x_keys({"End", "BackSpace"});
        }
        x_tool({"type", letter});
        EXPECT_EQ(focused(), was) << focused_name();
        if (text_input) {
            EXPECT_EQ(was->property("text").toString(), text.chopped(1) + letter)
                << "the keys went elsewhere than " << focused_name();
        }
        expect_tab_within_and_escape_to(dialog, c.dialog, opener);
        EXPECT_TRUE(test::shows_focus_ring(opener));
        // One refusal, one box: nothing was sent again, nothing stored.
        test::wait_until_deleting([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(events.event_rows()->size(), event_rows);
        EXPECT_EQ(workers.visible_worker_rows()->size(), worker_rows);
        if (shell) {
            shell->send("ROLLBACK;");
            EXPECT_EQ(shell->finish(), "");
            shell.reset();
        }
    }
    boxes.while_shown = nullptr;
}
}  // namespace
}  // namespace zud::app

int main(int argc, char** argv) {
    // For the life of the process, as the other tests' application: ending it would
    // unload the OpenGL driver the window drew with.
    new QApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
