// The keyboard of an open dialog when the window loses it and gets it back, through
// real X focus changes on the X server (bus_session.sh): another client takes the
// keyboard for a while (x_window_tool away: the user in another program) and gives it
// back. Afterwards the keyboard is on the control of the dialog it was on, a letter
// typed goes there, Tab stays among the dialog's controls, and Escape closes the
// dialog with the keyboard back on the page's control that opened it; no key reaches
// the page behind it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>
#include <string>
#include <vector>

#include "bus_fixture.h"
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
    std::unique_ptr<WindowWatch> watch;
};

// A text input a letter typed goes into.
bool takes_letters(QQuickItem* item) {
    const QVariant validator = item->property("validator");
    return item->inherits("QQuickTextInput") && !item->property("readOnly").toBool() &&
           (!validator.isValid() || validator.isNull());
}

TEST_F(DialogKeyboard, ADialogHasItsKeyboardBackAfterAnotherWindowHadIt) {
    globals().new_tag().set_tag_token("0A1B2C3D4E");
    enum class Open { Space, Logic, Configure };
    const struct {
        ui::RootState::Page page;
        const char* opener;  // the page's control that opens it by Space, or had the keyboard
        const char* dialog;
        Open open;
    } cases[] = {
        {ui::RootState::Events, "addEventButton", "AddEventDialog", Open::Space},
        {ui::RootState::Workers, "addWorkerButton", "AddWorkerDialog", Open::Space},
        {ui::RootState::Tags, "tagFilterField", "NewTagDialog", Open::Logic},
        {ui::RootState::Devices, "navDevices", "DeviceConfigDialog", Open::Configure},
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
                root().open(ui::RootState::NewTagDialog);
            else
                ASSERT_NE(open_config_dialog(kMac), nullptr);
            QObject* dialog = nullptr;
            ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog(c.dialog)) != nullptr; }));
            auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
            ASSERT_NE(content, nullptr);
            auto in_dialog = [&] {
                return focused() != nullptr &&
                       (focused() == content || content->isAncestorOf(focused()));
            };
            // The keyboard on a text input of the dialog.
            auto on_text_input = [&] { return in_dialog() && takes_letters(focused()); };
            // (The event form has none: its first control then.)
            for (int i = 0; i < 10 && !on_text_input(); ++i)
                x_keys({"Tab"});
            if (!on_text_input()) {
                for (int i = 0; i < 10 && !in_dialog(); ++i)
                    x_keys({"Tab"});
            }
            ASSERT_TRUE(in_dialog()) << focused_name();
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
            EXPECT_TRUE(in_dialog()) << focused_name();
            if (takes_letters(was)) {
                EXPECT_EQ(was->property("text").toString().toLower(), (text + "q").toLower())
                    << "the letter went elsewhere than " << was->objectName().toStdString();
            }
            // Tab goes on among the dialog's controls.
            x_keys({"Tab"});
            EXPECT_TRUE(in_dialog()) << focused_name();
            for (const char* filter : {"filterField", "tagFilterField"}) {
                if (QQuickItem* field = shown(filter)) {
                    EXPECT_EQ(field->property("text").toString(), "") << filter;
                }
            }
            x_keys({"Escape"});
            EXPECT_TRUE(wait_until([&] { return shown_dialog(c.dialog) == nullptr; }))
                << "Escape did not close it";
            EXPECT_EQ(focused(), opener) << focused_name();
        }
    }
    QObject::disconnect(counting);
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
