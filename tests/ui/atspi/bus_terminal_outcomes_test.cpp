// The outcomes and refusals of the terminal screens, heard on the accessibility bus as a
// screen reader is told them, in the real window with the real database thread and the
// simulated K716 on USB: what a terminal's configuration dialog says of the alias saved
// and of a display step (taken, refused, not answered), of the terminal lost while it is
// open, what the devices page says of a terminal deleted and the settings page of the
// log file written. Each is heard once, as the notification the line shows or as the
// description of the text input the keyboard is on, and the keyboard is where the user
// acted (read-only while the terminal's answer is awaited), on the next card after a
// deletion, never on the tab strip.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "main/handlers/screen_handlers.h"
#include "main/scripted_file_dialogs.h"
#include "sim/terminal_model.h"

namespace zud::app {
namespace {

namespace fs = std::filesystem;
using namespace bus;
using test::wait_until;

constexpr std::uint8_t kAliasWrite = 0xF9;
constexpr std::uint8_t kContrastWrite = 0xB0;
constexpr int kRejected = 0xF1;

class BusTerminalOutcomes : public BusAccessibility {
protected:
    void SetUp() override {
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        register_settings_handlers(
            ScreenServices{window(), database().sender(), paths, clock, dialogs_, &boxes_});
        // The X server gives the window the keyboard.
        x_keys({});
    }

    // What a screen reader heard of an action: the notifications shown while it ran and
    // for `seconds` after, and the element with the keyboard then.
    struct Heard {
        std::vector<std::string> notifications;
        Element focused;
    };
    // `act` run while the bus is heard; the element with the keyboard read afterwards
    // until it is `role` `name` (see focused_on_bus), or once where no name is given.
    Heard heard_after(const std::function<void()>& act, const std::string& role,
                      const std::string& name, int seconds = 3) {
        Heard heard;
        heard.notifications = heard_while(act, seconds);
        test::settle();
        if (!name.empty()) {
            heard.focused = focused_on_bus(role, name);
            return heard;
        }
        const auto read = read_bus({"focused"});
        const auto elements = read.empty() ? std::vector<Element>{} : elements_of(read.front());
        if (!elements.empty())
            heard.focused = elements.front();
        return heard;
    }
    // `expected` said once: as a notification, or as the description of the text input
    // the keyboard is on (said as the keyboard arrives there).
    static void expect_said_once(const Heard& heard, const std::string& expected) {
        const auto told =
            std::count(heard.notifications.begin(), heard.notifications.end(), expected);
        const bool text_input = heard.focused.role == "text" || heard.focused.role == "entry";
        const int described = text_input && heard.focused.description == expected ? 1 : 0;
        EXPECT_EQ(told + described, 1) << "'" << expected << "'; heard: " << joined(heard);
    }
    static std::string joined(const Heard& heard) {
        std::string out;
        for (const auto& h : heard.notifications)
            out += "'" + h + "' ";
        return out + "; the keyboard on " + describe(heard.focused);
    }
    // The keyboard on `control` in the window, and on the element `role` `name` on the
    // bus: never a tab of a strip.
    void expect_keyboard_on(const Heard& heard, QQuickItem* control, const std::string& role,
                            const std::string& name) {
        QQuickItem* at = window().window().activeFocusItem();
        EXPECT_EQ(at, control) << "the keyboard is on "
                               << (at != nullptr ? at->objectName().toStdString() : "nothing");
        EXPECT_TRUE(test::shows_focus_ring(control));
        EXPECT_EQ(heard.focused.role, role) << describe(heard.focused);
        EXPECT_EQ(heard.focused.name, name) << describe(heard.focused);
        EXPECT_NE(heard.focused.role, "page tab") << describe(heard.focused);
        EXPECT_NE(heard.focused.role, "page tab list") << describe(heard.focused);
    }
    QString text(const char* key) { return globals().texts().text(key); }
    std::string said_text(const char* key) { return text(key).toStdString(); }
    void key(Qt::Key k, const QString& typed = {}) {
        test::key_click(window().window(), k, {}, typed);
        test::settle();
    }
    // The configuration dialog of the K716, opened from its card on the devices page.
    QObject* open_config() {
        root().navigate(ui::RootState::Devices);
        test::settle();
        QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
        EXPECT_NE(dialog, nullptr) << "the configuration dialog did not open";
        return dialog;
    }
    // Tab `tab` of the open configuration dialog chosen, and its control `control` (inside
    // the row `row` where that is not empty); null when either is missing.
    QQuickItem* config_control(QObject* dialog, int tab, const char* row, const char* control) {
        if (tab != 0) {
            globals().devices().invoke_choose_config_tab(tab);
            test::settle();
            EXPECT_EQ(globals().devices().config_tab(), tab);
            if (globals().devices().config_tab() != tab)
                return nullptr;
        }
        QQuickItem* holder = *row != '\0' ? test::inside(dialog, row) : nullptr;
        return holder != nullptr ? test::find_item(holder, control) : test::inside(dialog, control);
    }
    // The K716 plugged again after an unplug, found again with its settings readable.
    void plug_again() {
        terminal(0).replug();
        ASSERT_TRUE(wait_until([&] {
            const auto* row = ui::devices::find_row(globals().devices(), kMac);
            return row != nullptr && row->usb_linked && row->firmware_number;
        }));
    }
    // The card of the terminal `key` on the devices page, or null.
    QQuickItem* card_of(const QString& key) {
        return test::card_with_key(shown("devicesStack"), key);
    }

    std::shared_ptr<test::ScriptedFileDialogs> dialogs_ =
        std::make_shared<test::ScriptedFileDialogs>();
};

// Each outcome and refusal of the configuration dialog's alias and display tabs, by the
// key the user presses on the control: the terminal's answer is heard once, and the
// keyboard stays on the control (the alias field read-only, on the bus too, while its
// write waits for the terminal), never on the tab strip.
TEST_F(BusTerminalOutcomes, TheConfigurationsOutcomesAreHeardOnceWhereTheKeyboardIs) {
    ASSERT_NE(terminal_, nullptr);
    auto& devices = globals().devices();
    struct Case {
        const char* what;
        int tab;
        const char* row;      // the control's row, or "" (found in the dialog itself)
        const char* control;  // its objectName
        sim::Fault fault;
        Qt::Key key;
        // How long the answer is heard for after the key.
        int seconds;
        // The words said, as the terminal stands before the key.
        std::function<std::string()> expected;
        // Where the keyboard is after the answer: the control (null) or the dialog's
        // item of that name, and that element as the bus names it.
        const char* keyboard;
        std::string role;
        QString name;
        // The terminal's state the outcome tells of, as the test stands after it (none:
        // nothing to tell).
        std::function<bool()> stored;
        // The alias field read-only, with the keyboard, while the answer is awaited.
        bool read_only_while_waiting;
    };
    // A delay or a refusal of the next such request; a silence of every one (the link
    // asks again after a silence).
    auto fault = [](std::uint8_t request, sim::FaultAction action, int arg) {
        sim::Fault f;
        f.prefix = {request};
        f.action = action;
        f.arg = arg;
        f.times = action == sim::FaultAction::NoReply ? -1 : 1;
        return f;
    };
    // The alias the field shows at the opening, and the terminal's contrast, before the key.
    std::string alias_before;
    int contrast_before = 0;
    const std::string value_now =
        text("lbl_device_value_now").replace("{setting}", text("device_contrast")).toStdString();
    auto contrast_now = [&](int value) {
        std::string out = value_now;
        out.replace(out.find("{value}"), 7, std::to_string(value) + "%");
        return out;
    };
    const QString field_name = text("device_alias_label");
    const QString resume = text("device_config_resume");
    auto saved = [&] { return terminal_->stored(0) == alias_before + "B"; };
    const Case cases[] = {
        {"the alias saved by Return, answered late", 0, "", "aliasInput",
         fault(kAliasWrite, sim::FaultAction::Delay, 4000), Qt::Key_Return, 8,
         [&] { return said_text("wifi_res_alias_saved"); }, nullptr, "text", field_name, saved,
         true},
        {"the alias refused by the terminal", 0, "", "aliasInput",
         fault(kAliasWrite, sim::FaultAction::Status, kRejected), Qt::Key_Return, 4,
         [&] { return said_text("wifi_res_alias_err"); }, nullptr, "text", field_name, nullptr,
         false},
        {"the alias not answered", 0, "", "aliasInput",
         // Asked twice, 10 s each.
         fault(kAliasWrite, sim::FaultAction::NoReply, 0), Qt::Key_Return, 26,
         [&] { return said_text("wifi_res_alias_err"); }, nullptr, "text", field_name, nullptr,
         false},
        {"'Zapisz alias' pressed, answered late", 0, "", "aliasSaveButton",
         fault(kAliasWrite, sim::FaultAction::Delay, 4000), Qt::Key_Space, 8,
         [&] { return said_text("wifi_res_alias_saved"); }, nullptr, "push button",
         text("btn_save_alias"), saved, false},
        {"a contrast step taken", 3, "contrastRow", "downButton",
         fault(kContrastWrite, sim::FaultAction::Delay, 1000), Qt::Key_Space, 4,
         [&] { return contrast_now(contrast_before - 5); }, nullptr, "push button",
         text("device_contrast_down"),
         [&] { return devices.config_contrast() == contrast_before - 5; }, false},
        // A setting that fails leaves the tab without a control that can act until the
        // settings are read again: the keyboard goes to "Wznów".
        {"a contrast step refused by the terminal", 3, "contrastRow", "downButton",
         fault(kContrastWrite, sim::FaultAction::Status, kRejected), Qt::Key_Space, 4,
         [&] { return said_text("lbl_device_setting_failed"); }, "configResumeButton",
         "push button", resume, nullptr, false},
        {"a contrast step not answered", 3, "contrastRow", "upButton",
         fault(kContrastWrite, sim::FaultAction::NoReply, 0), Qt::Key_Space, 15,
         [&] { return said_text("lbl_device_setting_failed"); }, "configResumeButton",
         "push button", resume, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        terminal_->clear_faults();
        QObject* dialog = open_config();
        ASSERT_NE(dialog, nullptr);
        QQuickItem* control = config_control(dialog, c.tab, c.row, c.control);
        ASSERT_NE(control, nullptr);
        QQuickItem* field = test::inside(dialog, "aliasInput");
        ASSERT_NE(field, nullptr);
        alias_before = field->property("text").toString().toStdString();
        if (c.tab == 0) {
            // "B" typed at the end of the alias.
            field->forceActiveFocus(Qt::TabFocusReason);
            key(Qt::Key_End);
            key(Qt::Key_B, "B");
            ASSERT_EQ(field->property("text").toString().toStdString(), alias_before + "B");
        }
        control->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        contrast_before = devices.config_contrast();
        const std::string expected = c.expected();
        terminal_->add_fault(c.fault);
        terminal_->clear_requests();
        bool waited_read_only = false;
        Element while_waiting;
        const Heard heard = heard_after(
            [&] {
                key(c.key);
                if (c.read_only_while_waiting) {
                    waited_read_only =
                        field->property("readOnly").toBool() && control->hasActiveFocus();
                    const auto read = read_bus({"focused"});
                    const auto elements =
                        read.empty() ? std::vector<Element>{} : elements_of(read.front());
                    if (!elements.empty())
                        while_waiting = elements.front();
                    // The key again meanwhile: refused, it says why.
                    key(c.key);
                }
            },
            c.role, c.name.toStdString(), c.seconds);
        if (c.read_only_while_waiting) {
            EXPECT_TRUE(waited_read_only) << "the field kept the keyboard, read-only, while "
                                             "the terminal had not answered";
            EXPECT_EQ(while_waiting.name, field_name.toStdString()) << describe(while_waiting);
            EXPECT_TRUE(while_waiting.has("read only")) << describe(while_waiting);
            EXPECT_FALSE(while_waiting.has("editable")) << describe(while_waiting);
            expect_said_once(heard, said_text("lbl_device_answer_awaited"));
            int writes = 0;
            for (const auto& request : terminal_->requests())
                writes += request[0] == kAliasWrite ? 1 : 0;
            EXPECT_EQ(writes, 1) << "the key pressed again sent nothing";
        }
        expect_said_once(heard, expected);
        expect_keyboard_on(heard,
                           c.keyboard != nullptr ? test::inside(dialog, c.keyboard) : control,
                           c.role, c.name.toStdString());
        if (c.stored) {
            EXPECT_TRUE(c.stored()) << "the terminal holds what was said";
        }
        EXPECT_FALSE(field->property("readOnly").toBool())
            << "answered, the alias takes keys while the terminal is there";
        terminal_->clear_faults();
        close_dialog("DeviceConfigDialog");
    }
}

// The terminal lost while its configuration is open: "Błąd komunikacji" heard once; the
// alias field keeps the keyboard, read-only, and a step button, which can no longer act,
// hands it to the communication error's "Wznów".
TEST_F(BusTerminalOutcomes, TheTerminalLostIsHeardOnceAndTheKeyboardStaysInTheDialog) {
    ASSERT_NE(terminal_, nullptr);
    auto& devices = globals().devices();
    struct Case {
        const char* what;
        int tab;
        const char* row;
        const char* control;
        // Where the keyboard is once the terminal is lost.
        const char* keyboard;
        std::string role;
        QString name;
    };
    const Case cases[] = {
        // Read-only, the field is read as a text (the program's read-only inputs are).
        {"on the alias field", 0, "", "aliasInput", "aliasInput", "label",
         text("device_alias_label")},
        {"on 'Zmniejsz kontrast'", 3, "contrastRow", "downButton", "configResumeButton",
         "push button", text("device_config_resume")},
    };
    const std::string lost = said_text("lbl_device_config_lost");
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first)
            plug_again();
        first = false;
        QObject* dialog = open_config();
        ASSERT_NE(dialog, nullptr);
        QQuickItem* control = config_control(dialog, c.tab, c.row, c.control);
        ASSERT_NE(control, nullptr);
        control->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        const Heard heard = heard_after(
            [&] {
                terminal(0).unplug();
                fs::remove(tty(0));
            },
            c.role, c.name.toStdString(), 4);
        EXPECT_FALSE(devices.config_device_available());
        expect_said_once(heard, lost);
        expect_keyboard_on(heard, test::inside(dialog, c.keyboard), c.role, c.name.toStdString());
        EXPECT_TRUE(test::inside(dialog, "aliasInput")->property("readOnly").toBool())
            << "no alias is taken while the terminal is away";
        close_dialog("DeviceConfigDialog");
    }
}

// A terminal deleted from its card ("Usuń", the dialog confirmed by Return): heard once
// as the devices page says it, when its card is gone, with the keyboard on the first
// control of the card that took its place (the cards are the newest first, the one of
// the terminal on USB ahead). A terminal with stored events is deleted only after a
// backup of the database, which this window's database thread cannot take: the
// refusal is told in the program's box, nothing is said of a deletion, and the
// keyboard is back on the card's "Usuń".
TEST_F(BusTerminalOutcomes, ADeletedTerminalIsHeardOnceWithTheKeyboardOnTheNextCard) {
    auto& devices = globals().devices();
    // Two terminals without stored events, after the K716 on USB: 08, 07, then Brama.
    const QString older = "AA:BB:CC:00:00:07";
    const QString newer = "AA:BB:CC:00:00:08";
    const QString brama = "AA:BB:CC:00:00:05";
    for (const QString& mac : {older, newer})
        ASSERT_TRUE(database().sender().send(db::InsertMac{715, 2, mac.toStdString()}));
    ASSERT_TRUE(wait_until([&] {
        return ui::devices::find_row(devices, older) != nullptr &&
               ui::devices::find_row(devices, newer) != nullptr;
    }));
    root().navigate(ui::RootState::Devices);
    test::settle();
    struct Case {
        const char* what;
        QString deleted;
        int events;
        // The card with the keyboard afterwards.
        QString next;
    };
    const Case cases[] = {
        {"a card followed by another", newer, 0, older},
        {"the card before the last", older, 0, brama},
        {"a terminal with stored events, no backup possible", brama, 1, brama},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(wait_until([&] { return card_of(c.deleted) != nullptr; }));
        QQuickItem* card = card_of(c.deleted);
        const std::string title =
            test::find_item(card, "deviceTitle")->property("text").toString().toStdString();
        QQuickItem* button = test::find_item(card, "deviceDeleteButton", test::Hidden::Skipped);
        ASSERT_NE(button, nullptr);
        button->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        ASSERT_TRUE(wait_until([&] {
            return shown_dialog("DeleteDeviceDialog") != nullptr &&
                   devices.delete_dialog_event_count() == c.events;
        }));
        std::string expected =
            said_text(c.events > 0 ? "said_device_deleted_events" : "said_device_deleted");
        expected.replace(expected.find("{row}"), 5, title);
        if (c.events > 0)
            expected.replace(expected.find("{count}"), 7, std::to_string(c.events));
        const std::size_t boxes = database().boxes.shown.size();
        const Heard heard = heard_after([&] { key(Qt::Key_Return); }, "push button", "", 4);
        EXPECT_EQ(shown_dialog("DeleteDeviceDialog"), nullptr);
        QQuickItem* at = window().window().activeFocusItem();
        ASSERT_NE(at, nullptr);
        QQuickItem* next_card = card_of(c.next);
        ASSERT_NE(next_card, nullptr);
        EXPECT_EQ(test::card_holding(at), next_card)
            << at->objectName().toStdString() << " of "
            << (test::card_holding(at) != nullptr
                    ? test::card_holding(at)->property("key").toString().toStdString()
                    : "no card");
        EXPECT_TRUE(test::shows_focus_ring(at));
        EXPECT_EQ(heard.focused.role, "push button") << describe(heard.focused);
        EXPECT_EQ(heard.focused.name, at->property("text").toString().toStdString())
            << describe(heard.focused);
        if (c.events == 0) {
            EXPECT_EQ(ui::devices::find_row(devices, c.deleted), nullptr) << "deleted";
            expect_said_once(heard, expected);
            // The card's first control: the one before it in the order of Tab is not the
            // card's.
            EXPECT_NE(test::card_holding(at->nextItemInFocusChain(false)), next_card)
                << at->objectName().toStdString();
            EXPECT_EQ(database().boxes.shown.size(), boxes);
        } else {
            EXPECT_NE(ui::devices::find_row(devices, c.deleted), nullptr) << "kept";
            EXPECT_EQ(std::count(heard.notifications.begin(), heard.notifications.end(), expected),
                      0)
                << joined(heard);
            EXPECT_EQ(database().boxes.shown.size(), boxes + 1) << "the refusal is told";
            EXPECT_EQ(at, test::find_item(next_card, "deviceDeleteButton"))
                << at->objectName().toStdString();
        }
    }
}

// "Eksportuj logi" on the settings page: the copy of zud.log written is heard once, as
// the other exports' files are, with the keyboard still on the button; a copy that fails
// is told in the program's box, and nothing is heard of a file.
TEST_F(BusTerminalOutcomes, TheLogFileExportedIsHeardOnceWithTheKeyboardOnTheButton) {
    root().navigate(ui::RootState::Settings);
    test::settle();
    QQuickItem* button = shown("exportLogButton");
    ASSERT_NE(button, nullptr);
    const std::string name = said_text("btn_export_logs");
    const fs::path log = app_dir() / "zud.log";
    struct Case {
        const char* what;
        bool log_there;
        fs::path target;
        bool written;
    };
    const Case cases[] = {
        {"written", true, paths.root / "kopia logow.log", true},
        {"not copied", false, paths.root / "druga.log", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.log_there)
            test::write_file(log, "linia logu\n");
        else
            fs::remove(log);
        const std::size_t boxes = boxes_.shown.size();
        dialogs_->answers = {c.target};
        button->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        const Heard heard = heard_after([&] { key(Qt::Key_Space); }, "push button", name);
        EXPECT_TRUE(dialogs_->answers.empty()) << "the file dialog was asked";
        std::string expected = said_text("said_file_written");
        expected.replace(expected.find("{file}"), 6, c.target.filename().string());
        expected.replace(expected.find("{folder}"), 8, c.target.parent_path().string());
        if (c.written) {
            expect_said_once(heard, expected);
            EXPECT_EQ(test::read_file(c.target), "linia logu\n");
            EXPECT_EQ(boxes_.shown.size(), boxes);
        } else {
            EXPECT_TRUE(heard.notifications.empty()) << joined(heard);
            EXPECT_EQ(boxes_.shown.size(), boxes + 1) << "the failure is told in a box";
        }
        expect_keyboard_on(heard, button, "push button", name);
    }
}

}  // namespace
}  // namespace zud::app
