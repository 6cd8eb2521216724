// What Orca says as a setting goes to the terminal from its configuration dialog, by
// real keys on the X server with Orca running beside the window (bus_session.sh
// --orca), against the simulated K716 on USB: the control keeps the keyboard while
// the terminal has not answered (a key meanwhile changes nothing), and the terminal's
// answer is said once it comes: the mode it reports with its warning, the factory
// reset done, or that it did not answer.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <filesystem>
#include <string>

#include "orca_fixture.h"
#include "sim/terminal_model.h"

namespace zud::app {
namespace {

using namespace bus;
using std::chrono::milliseconds;
using test::wait_until;

constexpr std::uint8_t kFlagsRegister = 0x1B;
constexpr std::uint8_t kReaderFlag = 0x20;

class OrcaConfig : public OrcaWindow {
protected:
    // The configuration dialog of the K716 with the keyboard on its 'Tryby pracy' tab,
    // reached by Right from the alias tab, once Orca has said the tab.
    QObject* open_on_work_mode() {
        root().navigate(ui::RootState::Devices);
        test::settle();
        QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
        if (dialog == nullptr)
            return nullptr;
        QQuickItem* bar = test::inside(dialog, "configTabBar");
        bar->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        // The dialog's opening is a long burst of events for Orca.
        speech.quiet(milliseconds(2500), milliseconds(90000));
        const auto said = said_after({"Right"}, "Tryby pracy");
        EXPECT_TRUE(said_in(said, "Tryby pracy")) << OrcaSpeech::joined(said);
        EXPECT_EQ(globals().devices().config_tab(), 1);
        return dialog;
    }
    static bool said_in(const std::vector<std::string>& utterances, const std::string& text) {
        return OrcaSpeech::contains(utterances, text);
    }
    // The index in `utterances` of the first that holds `text`, or -1.
    static int place_of(const std::vector<std::string>& utterances, const std::string& text) {
        for (std::size_t i = 0; i < utterances.size(); ++i)
            if (utterances[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    QString text(const char* key) { return globals().texts().text(key); }
    std::string said_text(const char* key) { return text(key).toStdString(); }
};

// The USB mode box, from "normalnie rejestruje zdarzenia": Up chooses "pracuje jako
// czytnik RFID", which the terminal answers late; Down pressed meanwhile changes
// nothing. The box keeps the keyboard, and once the terminal answers Orca says the
// mode with its warning; the terminal holds the reader mode. Then the terminal stops
// answering: Down is said, once, as not confirmed (the settings read again after the
// silence answer no longer for it).
TEST_F(OrcaConfig, TheUsbModeBoxKeepsTheKeyboardAndSaysTheTerminalsAnswer) {
    ASSERT_NE(terminal_, nullptr);
    ASSERT_EQ(terminal_->reg(kFlagsRegister) & kReaderFlag, 0) << "it starts recording";
    QObject* dialog = open_on_work_mode();
    ASSERT_NE(dialog, nullptr);
    QQuickItem* box = test::inside(dialog, "workModeCombo");
    ASSERT_NE(box, nullptr);
    const std::string logger = said_text("device_usb_logger_mode");
    const std::string reader = said_text("device_usb_reader_mode");
    auto said = said_after({"Tab"}, logger);
    ASSERT_TRUE(box->hasActiveFocus());
    EXPECT_TRUE(said_in(said, logger)) << OrcaSpeech::joined(said);
    speech.quiet(milliseconds(1500), milliseconds(30000));

    // The terminal answers its next write of the mode register 2.5 s late.
    sim::Fault late;
    late.prefix = {0xB2};
    late.action = sim::FaultAction::Delay;
    late.arg = 2500;
    late.times = 1;
    terminal_->add_fault(late);
    const std::string outcome = reader + ". " + said_text("device_reader_warning");
    said = said_after({"Up", "Down"}, outcome);
    EXPECT_TRUE(said_in(said, outcome)) << OrcaSpeech::joined(said);
    EXPECT_EQ(place_of(said, "Tryby pracy"), -1)
        << "the keyboard stayed on the box: " << OrcaSpeech::joined(said);
    EXPECT_TRUE(box->hasActiveFocus());
    EXPECT_TRUE(test::shows_focus_ring(box));
    EXPECT_NE(terminal_->reg(kFlagsRegister) & kReaderFlag, 0) << "the terminal took the mode";
    EXPECT_TRUE(globals().devices().config_usb_reader_mode());
    EXPECT_EQ(box->property("currentText").toString().toStdString(), reader)
        << "Down while the terminal had not answered chose nothing";
    speech.quiet(milliseconds(1500), milliseconds(30000));

    // The terminal stops answering its writes of the mode register.
    terminal_->clear_faults();
    sim::Fault mute;
    mute.prefix = {0xB2};
    mute.action = sim::FaultAction::NoReply;
    terminal_->add_fault(mute);
    const std::string failed = said_text("lbl_device_setting_failed");
    said = said_after({"Down"}, failed);
    EXPECT_TRUE(said_in(said, failed)) << OrcaSpeech::joined(said);
    EXPECT_FALSE(said_in(said, outcome)) << OrcaSpeech::joined(said);
    const int failure = place_of(said, failed);
    EXPECT_EQ(
        place_of(std::vector<std::string>(said.begin() + std::max(failure + 1, 0), said.end()),
                 failed),
        -1)
        << "said once: " << OrcaSpeech::joined(said);
    terminal_->clear_faults();
    close_dialog("DeviceConfigDialog");
}

// A group of its own (a session each): a terminal that does not answer takes the
// mode box's test most of the time a session has on a loaded machine.
class OrcaConfigReset : public OrcaConfig {};

// "Przywróć fabryczne" by Return: the terminal is reset (its alias erased, the reader
// mode on), the keyboard stays on the button, and Orca says the reset and the alias
// erased, in that order, once both are done; a second Return while the terminal has
// not answered sends nothing more.
TEST_F(OrcaConfigReset, TheFactoryResetKeepsTheKeyboardAndSaysItsOutcome) {
    ASSERT_NE(terminal_, nullptr);
    ASSERT_EQ(terminal_->stored(0), "Hala A");
    QObject* dialog = open_on_work_mode();
    ASSERT_NE(dialog, nullptr);
    QQuickItem* button = test::inside(dialog, "restoreFactoryButton");
    ASSERT_NE(button, nullptr);
    tab_to(button);
    speech.quiet(milliseconds(1500), milliseconds(30000));

    sim::Fault late;
    late.prefix = {0xB2};
    late.action = sim::FaultAction::Delay;
    late.arg = 2000;
    late.times = 1;
    terminal_->add_fault(late);
    terminal_->clear_requests();
    const std::string done = said_text("lbl_device_reset_done");
    const std::string cleared = said_text("lbl_device_alias_cleared");
    const auto said = said_after({"Return", "Return"}, done + " " + cleared);
    EXPECT_TRUE(said_in(said, done + " " + cleared)) << OrcaSpeech::joined(said);
    for (const char* tab : {"Tryby pracy", "Wyświetlacz"})
        EXPECT_EQ(place_of(said, tab), -1)
            << "the keyboard stayed on the button: " << OrcaSpeech::joined(said);
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_TRUE(test::shows_focus_ring(button));
    EXPECT_EQ(terminal_->stored(0), "");
    EXPECT_NE(terminal_->reg(kFlagsRegister) & kReaderFlag, 0) << "a reset terminal reads tags";
    // One reset: its alias write (F9) went out once.
    int alias_writes = 0;
    for (const auto& request : terminal_->requests())
        alias_writes += request[0] == 0xF9 && request[2] == 0 ? 1 : 0;
    EXPECT_EQ(alias_writes, 1);
    close_dialog("DeviceConfigDialog");
}

// A group of its own (a session each): the alias and the lost terminal.
class OrcaConfigAlias : public OrcaConfig {};

// "Zapisz alias" by Return in the alias field, answered late: the field keeps the
// keyboard (Orca says no tab), and Orca says "Alias urządzenia został zapisany." once
// the terminal has stored it. Then the terminal is unplugged: Orca says the
// communication error, and the keyboard is still on the field.
TEST_F(OrcaConfigAlias, TheAliasSaveAndTheLostTerminalAreSaidWhereTheKeyboardIs) {
    ASSERT_NE(terminal_, nullptr);
    root().navigate(ui::RootState::Devices);
    test::settle();
    QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
    ASSERT_NE(dialog, nullptr);
    QQuickItem* field = test::inside(dialog, "aliasInput");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(wait_until([&] { return field->hasActiveFocus(); }));
    speech.quiet(milliseconds(2500), milliseconds(90000));
    x_keys({"End"});
    x_type("B");
    ASSERT_EQ(text_of(field), "Hala AB");

    sim::Fault late;
    late.prefix = {0xF9};
    late.action = sim::FaultAction::Delay;
    late.arg = 2000;
    late.times = 1;
    terminal_->add_fault(late);
    const std::string saved = said_text("wifi_res_alias_saved");
    auto said = said_after({"Return"}, saved);
    EXPECT_TRUE(said_in(said, saved)) << OrcaSpeech::joined(said);
    for (const char* tab : {"Tryby pracy", "Wyświetlacz"})
        EXPECT_EQ(place_of(said, tab), -1) << "the keyboard stayed: " << OrcaSpeech::joined(said);
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(terminal_->stored(0), "Hala AB");
    speech.quiet(milliseconds(1500), milliseconds(30000));

    const auto before = speech.mark();
    terminal(0).unplug();
    std::filesystem::remove(tty(0));
    const std::string lost = said_text("lbl_device_config_lost");
    // Orca says it as a notification ("notification ..." before its text).
    EXPECT_TRUE(speech.heard(before, lost, milliseconds(40000)))
        << OrcaSpeech::joined(speech.settled(before, milliseconds(500), milliseconds(2000)));
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(test::shows_focus_ring(field));
    close_dialog("DeviceConfigDialog");
}

}  // namespace
}  // namespace zud::app
