// What Orca says of the tab lists and the side bar, by real keys on the X server,
// with Orca itself running beside the window (bus_session.sh --orca): the place the
// arrows reach takes the keyboard and is spoken by its name, with its state where
// Orca says one.
//
// Orca 43 says a page tab by its name and role ("Alias page tab"), never its selected
// state; the tab lists here select the tab the keyboard is on (the settings strip on
// Return), which the bus tells as the selected state. A radio button Orca says with
// its state ("selected" / "not selected"): the side bar's entries are such.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "bus_fixture.h"
#include "orca_speech.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class OrcaTabs : public BusAccessibility {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Orca follows the window once it is the active one (the X focus on it) and
        // it has caught up with the events of the start.
        x_keys({});
        caught_up();
    }
    // Waits (the window's event loop running) until Orca has caught up with the
    // window's events: its debug file has not grown for a second (at most 8 s: a
    // countdown on screen keeps it growing).
    static void caught_up() {
        const char* file = std::getenv("ZUD_ORCA_SPEECH");
        ASSERT_NE(file, nullptr);
        std::uintmax_t size = 0;
        auto changed = std::chrono::steady_clock::now();
        test::wait_until_deleting(
            [&] {
                std::error_code error;
                const auto now_size = std::filesystem::file_size(file, error);
                const auto now = std::chrono::steady_clock::now();
                if (now_size != size) {
                    size = now_size;
                    changed = now;
                }
                return now - changed >= std::chrono::milliseconds(1000);
            },
            std::chrono::milliseconds(8000));
    }
    // The keyboard on `item`, as Tab gives it, once Orca has said `spoken` of it.
    void focus(QQuickItem* item, const std::string& spoken) {
        ASSERT_NE(item, nullptr);
        caught_up();
        const auto before = speech.mark();
        item->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        EXPECT_TRUE(speech.heard(before, spoken, kOrcaLag))
            << OrcaSpeech::joined(speech.settled(before));
    }
    // What Orca said after `keys`, once it said `expected` (or gave up) and went quiet.
    // Orca drops what a later focus overtakes: each key waits for the one before.
    std::vector<std::string> said_after(const std::vector<std::string>& keys,
                                        const std::string& expected) {
        const auto before = speech.mark();
        x_keys(keys);
        speech.heard(before, expected, kOrcaLag);
        return speech.settled(before);
    }
    // How far Orca may lag behind the window: a dialog opening sends it hundreds of
    // events (in its debug mode Orca takes up to about 0.35 s an event).
    static constexpr std::chrono::milliseconds kOrcaLag{25000};
    OrcaSpeech speech;
};

// Left and Right choose the configuration dialog's tabs; the keyboard is on the tab
// chosen, which Orca names as a page tab of the named tab list and the bus reads as
// focused and selected.
TEST_F(OrcaTabs, TheConfigurationTabsAreSpokenAsLeftAndRightChooseThem) {
    root().navigate(ui::RootState::Devices);
    test::settle();
    QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
    ASSERT_NE(dialog, nullptr);
    focus(test::inside(dialog, "configTabBar"), "Alias page tab");
    const auto list = tree("page tab list", "Konfiguracja rejestratora");
    EXPECT_FALSE(list.empty()) << "the tab list is named by the dialog";
    for (const auto& [key, tab, index] :
         {std::tuple{"Right", "Tryby pracy", 1}, std::tuple{"Right", "Wi-Fi", 2},
          std::tuple{"Left", "Tryby pracy", 1}}) {
        SCOPED_TRACE(std::string(key) + " to " + tab);
        const std::string spoken = std::string(tab) + " page tab";
        const auto said = said_after({key}, spoken);
        EXPECT_EQ(globals().devices().config_tab(), index);
        EXPECT_TRUE(OrcaSpeech::contains(said, spoken)) << OrcaSpeech::joined(said);
    }
    const Element on = focused_on_bus("page tab", "Tryby pracy");
    EXPECT_EQ(on.role, "page tab") << describe(on);
    EXPECT_EQ(on.name, "Tryby pracy") << describe(on);
    EXPECT_TRUE(on.has("selected")) << describe(on);
    // Escape still closes the dialog from its tabs.
    x_keys({"Escape"});
    EXPECT_TRUE(wait_until([&] { return shown_dialog("DeviceConfigDialog") == nullptr; }));
}

// On "Ustawienia" Right moves the keyboard to the next tab of the strip, which Orca
// says; Return shows it: the tab reads as selected and its page is shown, and no
// key reaches the page left.
TEST_F(OrcaTabs, TheSettingsStripSpeaksTheTabRightReachesAndReturnShowsIt) {
    root().navigate(ui::RootState::Settings);
    test::settle();
    QQuickItem* page = shown("settingsPage");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->property("current_tab").toInt(), 0);
    focus(shown("settingsTabStrip"), "System page tab");
    const auto said = said_after({"Right"}, "Czas pracy page tab");
    EXPECT_TRUE(OrcaSpeech::contains(said, "Czas pracy page tab")) << OrcaSpeech::joined(said);
    Element on = focused_on_bus("page tab", "Czas pracy");
    EXPECT_EQ(on.name, "Czas pracy") << describe(on);
    EXPECT_FALSE(on.has("selected")) << "only marked, not shown yet: " << describe(on);
    EXPECT_EQ(page->property("current_tab").toInt(), 0);

    x_keys({"Return"});
    EXPECT_TRUE(wait_until([&] { return page->property("current_tab").toInt() == 1; }));
    on = focused_on_bus("page tab", "Czas pracy");
    EXPECT_EQ(on.name, "Czas pracy") << describe(on);
    EXPECT_TRUE(on.has("selected")) << describe(on);
    EXPECT_NE(shown("settingsScrollWorkTime"), nullptr) << "the tab's page is shown";
    EXPECT_EQ(shown("settingsScrollSystem"), nullptr) << "the page left is hidden";
}

// The side bar's entry of the page shown is said as the selected one, the others as
// not selected, when Tab reaches them.
TEST_F(OrcaTabs, TheSideBarSaysWhichEntryIsThePageShown) {
    root().navigate(ui::RootState::Tags);
    test::settle();
    focus(shown("navWorkers"), "Pracownicy");
    auto said = said_after({"Tab"}, "Znaczniki RFID");
    EXPECT_TRUE(OrcaSpeech::contains(said, "Znaczniki RFID")) << OrcaSpeech::joined(said);
    EXPECT_TRUE(OrcaSpeech::contains(said, "selected")) << OrcaSpeech::joined(said);
    EXPECT_FALSE(OrcaSpeech::contains(said, "not selected")) << OrcaSpeech::joined(said);
    said = said_after({"Shift+Tab"}, "Pracownicy");
    EXPECT_TRUE(OrcaSpeech::contains(said, "Pracownicy")) << OrcaSpeech::joined(said);
    EXPECT_TRUE(OrcaSpeech::contains(said, "not selected")) << OrcaSpeech::joined(said);
    EXPECT_EQ(root().current_page(), ui::RootState::Tags) << "Tab alone shows no page";
}

}  // namespace
}  // namespace zud::app
