// The keyboard and what assistive technology is told in a terminal's configuration
// dialog, through the real window, database thread and USB worker with a simulated
// K716 on a pseudo-terminal: the alias saved while its write waits, the terminal lost
// while the dialog is open, a display step the terminal refuses and one at the end of
// its range. After each wait, loss and refusal the keyboard is on the same control (on
// "Wznów" where that control can no longer act, never on the tab strip), with its
// ring, and the next key (typing, Return, Tab) does what the control's state says;
// every outcome and refusal is shown to assistive technology as the dialog's
// notification, each time anew (what Orca says of it:
// tests/ui/atspi/orca_config_test.cpp; what the bus hears:
// tests/ui/atspi/bus_terminal_outcomes_test.cpp).
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <filesystem>
#include <string>
#include <vector>

#include "db/transfer/commands.h"
#include "main/end_to_end/terminal_threads.h"
#include "main/handlers/handlers_device_config.h"
#include "main/handlers/handlers_devices.h"
#include "main/handlers/screen_handlers.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "sim/terminal_model.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "wifi/address_map.h"

namespace zud::app {
namespace {

using test::wait_until;

constexpr const char* kMac = "24:0A:C4:12:AB:FE";

class DeviceConfigKeyboard : public test::UsbTerminalTest {
protected:
    void SetUp() override {
        UsbTerminalTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        start_database(db::transfer::backup_taker());
        sim::TerminalModel& model = plug();
        model.set_model(4, 14);
        model.set_stored(0, "Hala A");
        terminal_ = &model;
        start_usb();
        DeviceWorkers workers;
        workers.usb = usb();
        workers.old_terminals = old_terminals();
        register_devices_handlers(
            {window(), db(), paths, clock, std::make_shared<test::ScriptedFileDialogs>()}, workers);
        register_device_config_handlers(globals(), root(), db(),
                                        {usb(), make_wifi_address_map(), {}});
        QQuickWindow& quick = window().window();
        quick.resize(1280, 900);
        quick.show();
        quick.requestActivate();
        root().navigate(ui::RootState::Devices);
        ASSERT_TRUE(wait_until([&] {
            const ui::DeviceInfos* row = ui::devices::find_row(globals().devices(), kMac);
            return row != nullptr && row->usb_linked && row->firmware_number;
        }));
        test::settle();
    }
    void TearDown() override {
        window().window().hide();
        worker().stop();
        database().stop();
    }

    // The configuration dialog, its notification heard from its opening on: each time it
    // shows (a screen reader is told it as it shows), its text.
    QObject* open_and_listen() {
        QObject* dialog = open_config_dialog(kMac);
        if (dialog == nullptr)
            return nullptr;
        QQuickItem* notice = test::find_item(
            qvariant_cast<QQuickItem*>(dialog->property("contentItem")), "dialogRefusalNotice");
        EXPECT_NE(notice, nullptr);
        if (notice != nullptr) {
            QObject::connect(notice, &QQuickItem::visibleChanged, &listening_, [this, notice] {
                if (notice->isVisible())
                    heard.push_back(notice->property("reason").toString().toStdString());
            });
        }
        return dialog;
    }
    QQuickItem* focused() { return window().window().activeFocusItem(); }
    std::string focus_name() {
        return focused() != nullptr ? focused()->objectName().toStdString() : "(none)";
    }
    void key(Qt::Key k) {
        test::key_click(window().window(), k);
        test::settle();
    }
    void type(char c) {
        test::key_click(window().window(), c);
        test::settle();
    }
    QString text(const char* name) { return globals().texts().text(name); }
    // Whether `said` went out as a notification since `mark` (up to 10 s).
    bool heard_since(std::size_t mark, const QString& said) {
        return wait_until([&] {
            for (std::size_t i = mark; i < heard.size(); ++i)
                if (heard[i] == said.toStdString())
                    return true;
            return false;
        });
    }
    std::string heard_list(std::size_t mark) const {
        std::string out;
        for (std::size_t i = mark; i < heard.size(); ++i)
            out += "'" + heard[i] + "' ";
        return out;
    }

    sim::TerminalModel* terminal_ = nullptr;
    std::vector<std::string> heard;
    // The listeners' context: gone (and with it every connection writing `heard`) before
    // `heard`, while the window the base fixture holds still sends as it is taken down.
    QObject listening_;
};

// The alias saved by Return while the terminal answers late: the field keeps the
// keyboard, read-only (a letter typed is not taken, Return says the answer is awaited),
// Tab reaches "Zapisz alias", which keeps it too and says the same; the answer is said
// ("Alias urządzenia został zapisany.") where the keyboard is, and the field takes
// letters again. Then the terminal is unplugged: "Błąd komunikacji" is said, the field
// keeps the keyboard, read-only, and Return there or on the button says why nothing
// is saved.
TEST_F(DeviceConfigKeyboard, TheAliasKeepsTheKeyboardWhileItWaitsAndWhenTheTerminalIsLost) {
    QObject* dialog = open_and_listen();
    ASSERT_NE(dialog, nullptr);
    QQuickItem* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
    QQuickItem* field = test::find_item(content, "aliasInput");
    QQuickItem* save = test::find_item(content, "aliasSaveButton");
    ASSERT_TRUE(wait_until([&] { return focused() == field; })) << focus_name();
    key(Qt::Key_End);
    type('B');
    const QString alias = field->property("text").toString();
    ASSERT_TRUE(alias.endsWith('B')) << alias.toStdString();

    terminal_->add_fault(sim::fault("F9", sim::FaultAction::Delay, 1500, 1));
    std::size_t mark = heard.size();
    key(Qt::Key_Return);
    ASSERT_TRUE(field->property("readOnly").toBool()) << "the save waits";
    struct Step {
        const char* what;
        std::function<void()> act;
        QQuickItem* keyboard;
    };
    const Step waiting[] = {
        {"a letter typed", [&] { type('x'); }, field},
        {"Return on the field", [&] { key(Qt::Key_Return); }, field},
        {"Tab", [&] { key(Qt::Key_Tab); }, save},
        {"Return on the button", [&] { key(Qt::Key_Return); }, save},
    };
    for (const auto& step : waiting) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(focused(), step.keyboard) << focus_name();
        EXPECT_TRUE(test::shows_focus_ring(focused()));
        EXPECT_EQ(field->property("text").toString(), alias);
    }
    EXPECT_TRUE(heard_since(mark, text("lbl_device_answer_awaited"))) << heard_list(mark);
    EXPECT_TRUE(heard_since(mark, text("wifi_res_alias_saved"))) << heard_list(mark);
    EXPECT_EQ(focused(), save) << "the answer left the keyboard where it was: " << focus_name();
    EXPECT_TRUE(test::find_item(content, "aliasResult")->isVisible());
    EXPECT_EQ(QString::fromStdString(terminal_->stored(0)), alias);
    EXPECT_FALSE(field->property("readOnly").toBool());
    key(Qt::Key_Backtab);
    ASSERT_EQ(focused(), field) << focus_name();
    type('C');
    EXPECT_EQ(field->property("text").toString(), alias + "C");

    // Unplugged while the dialog is open.
    mark = heard.size();
    terminal(0).unplug();
    std::filesystem::remove(tty(0));
    ASSERT_TRUE(wait_until([&] { return !globals().devices().config_device_available(); }));
    test::settle();
    EXPECT_TRUE(heard_since(mark, text("lbl_device_config_lost"))) << heard_list(mark);
    EXPECT_EQ(focused(), field) << "not thrown to the tab strip: " << focus_name();
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(field->property("readOnly").toBool());
    EXPECT_TRUE(test::find_item(content, "configErrorRow")->isVisible());
    const Step lost[] = {
        {"a letter typed", [&] { type('x'); }, field},
        {"Return on the field", [&] { key(Qt::Key_Return); }, field},
        {"Tab", [&] { key(Qt::Key_Tab); }, save},
        {"Return on the button", [&] { key(Qt::Key_Return); }, save},
    };
    for (const auto& step : lost) {
        SCOPED_TRACE(step.what);
        const std::size_t before = heard.size();
        step.act();
        EXPECT_EQ(focused(), step.keyboard) << focus_name();
        EXPECT_TRUE(test::shows_focus_ring(focused()));
        EXPECT_EQ(field->property("text").toString(), alias + "C");
        if (std::string(step.what).starts_with("Return")) {
            EXPECT_TRUE(heard_since(before, text("lbl_device_config_lost"))) << heard_list(before);
        }
    }
    EXPECT_EQ(QString::fromStdString(terminal_->stored(0)), alias) << "nothing more was saved";
    // Tab goes on to the communication error's resume button.
    key(Qt::Key_Tab);
    EXPECT_EQ(focus_name(), "configResumeButton");
}

// The terminal unplugged while the keyboard is on a control of another tab that can no
// longer act (the work-mode tab's mode box, the display tab's "Zmniejsz kontrast"): the
// keyboard goes to the communication error's "Wznów" (not to the tab strip), with its
// ring, and the loss is said; Return there reads the settings again, which fails while
// the terminal is away, and says so again.
TEST_F(DeviceConfigKeyboard, TheTerminalLostHandsTheKeyboardToTheResumeButton) {
    struct Case {
        const char* what;
        int tab;
        const char* row;  // the control's row, or "" (found in the dialog itself)
        const char* control;
    };
    const Case cases[] = {
        {"the mode box", 1, "", "workModeCombo"},
        {"a step button", 3, "contrastRow", "downButton"},
    };
    auto& devices = globals().devices();
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            terminal(0).replug();
            ASSERT_TRUE(wait_until([&] {
                const ui::DeviceInfos* row = ui::devices::find_row(devices, kMac);
                return row != nullptr && row->usb_linked && row->firmware_number;
            }));
        }
        first = false;
        QObject* dialog = open_and_listen();
        ASSERT_NE(dialog, nullptr);
        devices.invoke_choose_config_tab(c.tab);
        test::settle();
        QQuickItem* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        QQuickItem* holder = *c.row != '\0' ? test::find_item(content, c.row) : content;
        QQuickItem* control = test::find_item(holder, c.control);
        ASSERT_NE(control, nullptr);
        for (int i = 0; i < 40 && focused() != control; ++i)
            key(Qt::Key_Tab);
        ASSERT_EQ(focused(), control) << focus_name();

        std::size_t mark = heard.size();
        terminal(0).unplug();
        std::filesystem::remove(tty(0));
        ASSERT_TRUE(wait_until([&] { return !devices.config_device_available(); }));
        QQuickItem* resume = test::find_item(content, "configResumeButton");
        EXPECT_TRUE(wait_until([&] { return focused() == resume; })) << focus_name();
        EXPECT_TRUE(test::shows_focus_ring(resume));
        EXPECT_TRUE(heard_since(mark, text("lbl_device_config_lost"))) << heard_list(mark);

        mark = heard.size();
        key(Qt::Key_Return);
        EXPECT_EQ(focused(), resume) << focus_name();
        EXPECT_TRUE(heard_since(mark, text("lbl_device_config_lost"))) << heard_list(mark);
        EXPECT_NE(test::dialog(window().window(), "DeviceConfigDialog"), nullptr)
            << "Return read the settings, it closed nothing";
        key(Qt::Key_Escape);
        ASSERT_TRUE(wait_until(
            [&] { return test::dialog(window().window(), "DeviceConfigDialog") == nullptr; }));
    }
}

// "Zmniejsz kontrast" refused by the terminal: the failure is said, and the keyboard,
// which the tab's controls can no longer take until the settings are read again, goes
// to "Wznów" with its ring, not to the tab strip; Return there reads the settings, and
// the keyboard goes on to the tab's first control once they are in.
TEST_F(DeviceConfigKeyboard, ARefusedStepHandsTheKeyboardToTheResumeButton) {
    QObject* dialog = open_and_listen();
    ASSERT_NE(dialog, nullptr);
    auto& devices = globals().devices();
    devices.invoke_choose_config_tab(3);
    test::settle();
    QQuickItem* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
    QQuickItem* down = test::find_item(test::find_item(content, "contrastRow"), "downButton");
    ASSERT_NE(down, nullptr);
    for (int i = 0; i < 40 && focused() != down; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focused(), down) << focus_name();

    terminal_->add_fault(sim::fault("B0", sim::FaultAction::Status, 0xF1, 1));
    const std::size_t mark = heard.size();
    key(Qt::Key_Space);
    EXPECT_TRUE(heard_since(mark, text("lbl_device_setting_failed"))) << heard_list(mark);
    QQuickItem* resume = test::find_item(content, "configResumeButton");
    EXPECT_TRUE(wait_until([&] { return focused() == resume; })) << focus_name();
    EXPECT_TRUE(test::shows_focus_ring(resume));

    key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return devices.config_loaded() && !devices.config_error(); }));
    QQuickItem* tab = test::find_item(content, "displayPage");
    EXPECT_TRUE(wait_until([&] { return focused() != nullptr && tab->isAncestorOf(focused()); }))
        << focus_name();
    EXPECT_TRUE(test::shows_focus_ring(focused()));
}

// "Zmniejsz kontrast" by Space: each step the terminal takes is said with the value it
// reports ("Kontrast: 40%."), and the button keeps the keyboard down to 0 %, where its
// press sends nothing and says that 0 % is the lowest value.
TEST_F(DeviceConfigKeyboard, AContrastStepIsSaidAndTheButtonKeepsTheKeyboardAtTheLowest) {
    QObject* dialog = open_and_listen();
    ASSERT_NE(dialog, nullptr);
    auto& devices = globals().devices();
    devices.invoke_choose_config_tab(3);
    test::settle();
    ASSERT_EQ(devices.config_tab(), 3);
    QQuickItem* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
    QQuickItem* down = test::find_item(test::find_item(content, "contrastRow"), "downButton");
    ASSERT_NE(down, nullptr);
    for (int i = 0; i < 40 && focused() != down; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(focused(), down) << focus_name();
    const QString now = text("lbl_device_value_now").replace("{setting}", text("device_contrast"));
    ASSERT_GT(devices.config_contrast(), 0) << "the terminal starts above its lowest contrast";
    int steps = 0;
    for (int guard = 0; guard < 22 && devices.config_contrast() > 0; ++guard, ++steps) {
        const int expected = devices.config_contrast() - 5;
        const std::size_t mark = heard.size();
        key(Qt::Key_Space);
        ASSERT_TRUE(
            heard_since(mark, QString(now).replace("{value}", QString::number(expected) + "%")))
            << heard_list(mark);
        EXPECT_EQ(devices.config_contrast(), expected) << "the terminal's value";
        EXPECT_EQ(focused(), down) << focus_name();
    }
    ASSERT_EQ(devices.config_contrast(), 0);
    EXPECT_GT(steps, 0);
    EXPECT_FALSE(down->property("acts").toBool());
    EXPECT_TRUE(test::shows_focus_ring(down));
    const std::size_t mark = heard.size();
    key(Qt::Key_Space);
    EXPECT_FALSE(devices.config_waiting()) << "nothing was sent at the lowest value";
    EXPECT_TRUE(heard_since(mark, text("lbl_device_value_lowest")
                                      .replace("{setting}", text("device_contrast"))
                                      .replace("{value}", "0%")))
        << heard_list(mark);
    EXPECT_EQ(focused(), down) << focus_name();
    EXPECT_EQ(devices.config_contrast(), 0);
}

}  // namespace
}  // namespace zud::app
