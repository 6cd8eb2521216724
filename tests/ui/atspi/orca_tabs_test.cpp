// What Orca says of the tab lists, the side bar, the date picker's days and the
// Wi-Fi tab's network list, by real keys on the X server, with Orca itself running
// beside the window (bus_session.sh --orca): the place the arrows reach takes the
// keyboard and is spoken by its name, with its state where Orca says one.
//
// Orca 43 says a page tab by its name and role ("Alias page tab"), never its selected
// state; the tab lists here select the tab the keyboard is on (the settings strip on
// Return), which the bus tells as the selected state. A radio button Orca says with
// its state ("selected radio button" / "not selected radio button"): the side bar's
// entries are such. Orca's own words are in the language of the run (orca_words.h).
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <tuple>

#include "bus_fixture.h"
#include "orca_speech.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

// The dates ("31.12.2024") an utterance names, in turn.
std::vector<std::string> dates_in(const std::string& utterance) {
    auto digits = [&](std::size_t at, std::size_t count) {
        for (std::size_t i = at; i < at + count; ++i)
            if (i >= utterance.size() || utterance[i] < '0' || utterance[i] > '9')
                return false;
        return true;
    };
    std::vector<std::string> dates;
    for (std::size_t at = 0; at + 10 <= utterance.size(); ++at) {
        if (digits(at, 2) && utterance[at + 2] == '.' && digits(at + 3, 2) &&
            utterance[at + 5] == '.' && digits(at + 6, 4) && !digits(at + 10, 1) &&
            (at == 0 || !digits(at - 1, 1))) {
            dates.push_back(utterance.substr(at, 10));
            at += 9;
        }
    }
    return dates;
}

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
        // An item that has the keyboard already (the window opened on it) sends no
        // focus change: Orca said it as it caught up with the window.
        const auto before = item->hasActiveFocus() ? std::size_t{0} : speech.mark();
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
    // events (in its debug mode Orca takes up to about 0.35 s an event; a month
    // turned in the date picker renames the 42 days of its grid).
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
    focus(test::inside(dialog, "configTabBar"), orca_named("Alias", orca_words::kPageTab));
    const auto list = tree("page tab list", "Konfiguracja rejestratora");
    EXPECT_FALSE(list.empty()) << "the tab list is named by the dialog";
    for (const auto& [key, tab, index] :
         {std::tuple{"Right", "Tryby pracy", 1}, std::tuple{"Right", "Wi-Fi", 2},
          std::tuple{"Left", "Tryby pracy", 1}}) {
        SCOPED_TRACE(std::string(key) + " to " + tab);
        const std::string spoken = orca_named(tab, orca_words::kPageTab);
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
    focus(shown("settingsTabStrip"), orca_named("System", orca_words::kPageTab));
    const std::string spoken = orca_named("Czas pracy", orca_words::kPageTab);
    const auto said = said_after({"Right"}, spoken);
    EXPECT_TRUE(OrcaSpeech::contains(said, spoken)) << OrcaSpeech::joined(said);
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
    // The window opens with the keyboard on "Pracownicy" already: it comes back there
    // from another entry, so that Orca speaks it.
    focus(shown("navEvents"), "Zdarzenia");
    focus(shown("navWorkers"), "Pracownicy");
    // The entry's name, then its state and role.
    const std::string role = orca_word(orca_words::kRadioButton);
    const std::string selected = orca_word(orca_words::kRadioSelected) + " " + role;
    const std::string not_selected = orca_word(orca_words::kRadioNotSelected) + " " + role;
    auto said = said_after({"Tab"}, selected);
    EXPECT_TRUE(OrcaSpeech::said_in_order(said, {"Znaczniki RFID", selected}))
        << OrcaSpeech::joined(said);
    EXPECT_FALSE(OrcaSpeech::said_in_order(said, {not_selected})) << OrcaSpeech::joined(said);
    said = said_after({"Shift+Tab"}, not_selected);
    EXPECT_TRUE(OrcaSpeech::said_in_order(said, {"Pracownicy", not_selected}))
        << OrcaSpeech::joined(said);
    EXPECT_FALSE(OrcaSpeech::said_in_order(said, {selected})) << OrcaSpeech::joined(said);
    EXPECT_EQ(root().current_page(), ui::RootState::Tags) << "Tab alone shows no page";
}

// In the period's date picker the arrows move the marked day; the day reached takes
// the keyboard and Orca says its date. Escape gives the keyboard back to the button.
TEST_F(OrcaTabs, TheDatePickerSaysTheDateTheArrowsReach) {
    auto& events = globals().events();
    events.set_range_start(ui::UiDate{1, 3, 2025});
    root().navigate(ui::RootState::Events);
    test::settle();
    QQuickItem* opener = shown("rangeStartButton");
    focus(opener, orca_named("Zdarzenia od: 01-03-2025", orca_words::kPushButton));
    x_keys({"space"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("RangeStartDialog") != nullptr; }));
    caught_up();
    // A day on, a week on, a day back.
    for (const auto& [key, date] :
         {std::pair{"Right", "02.03.2025"}, std::pair{"Down", "09.03.2025"},
          std::pair{"Left", "08.03.2025"}}) {
        SCOPED_TRACE(std::string(key) + " to " + date);
        const auto said = said_after({key}, date);
        EXPECT_TRUE(OrcaSpeech::contains(said, date)) << OrcaSpeech::joined(said);
    }
    const Element on = focused_on_bus("table cell", "08.03.2025");
    EXPECT_EQ(on.name, "08.03.2025") << describe(on);
    EXPECT_TRUE(on.has("selected")) << describe(on);
    x_keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("RangeStartDialog") == nullptr; }));
    EXPECT_EQ(events.range_start(), (ui::UiDate{1, 3, 2025})) << "Escape chooses nothing";
    EXPECT_TRUE(wait_until([&] { return opener->hasActiveFocus(); }));
}

// Where an arrow takes the marked day into the month before or after, or the month
// chooser turns the month, every day of the grid is renamed: Orca still says the day
// reached, and no other day before or after it (a blind user pressing on hears the day
// he is on, not the days the grid held or holds around it), and the bus reads it
// focused and selected. From 1 January: across the year's end and back, by a day and
// by a week; then the month chooser turns to February, Tab returns to the grid, and
// over the end of January by a day. Orca's flat review then reads February's days by
// their dates. (How soon Orca says the day: bench/ui/orca_date_picker_bench.)
TEST_F(OrcaTabs, TheDatePickerSaysTheDayReachedAtOnceWhenTheMonthTurns) {
    auto& events = globals().events();
    events.set_range_start(ui::UiDate{1, 1, 2025});
    root().navigate(ui::RootState::Events);
    test::settle();
    focus(shown("rangeStartButton"),
          orca_named("Zdarzenia od: 01-01-2025", orca_words::kPushButton));
    x_keys({"space"});
    QObject* dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog("RangeStartDialog")) != nullptr; }));
    caught_up();
    const struct {
        const char* key;
        const char* spoken;  // what Orca says first of the place reached
        const char* day;     // the day then marked: the title, and the day with the
                             // keyboard where Orca says it
    } moves[] = {
        {"Left", "31.12.2024", "31.12.2024"},   // from the 1st, over the year's end
        {"Right", "01.01.2025", "01.01.2025"},  // from the last day
        {"Up", "25.12.2024", "25.12.2024"},     {"Down", "01.01.2025", "01.01.2025"},
        {"Shift+Tab", "Miesiąc", "01.01.2025"},  // to the month chooser
        {"Down", "Luty", "01.02.2025"},          // the chooser turns the month
        {"Tab", "01.02.2025", "01.02.2025"},     // back to the grid
        {"Left", "31.01.2025", "31.01.2025"},   {"Right", "01.02.2025", "01.02.2025"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(std::string(move.key) + " to " + move.spoken);
        // Everything Orca says of the key, once it is quiet after the place reached.
        const auto said = said_after({move.key}, move.spoken);
        EXPECT_TRUE(OrcaSpeech::contains(said, move.spoken)) << OrcaSpeech::joined(said);
        for (const auto& utterance : said) {
            for (const std::string& date : dates_in(utterance))
                EXPECT_EQ(date, move.day) << "another day said:\n" << OrcaSpeech::joined(said);
        }
        EXPECT_EQ(test::inside(dialog, "dateTitleLine")->property("text").toString().toStdString(),
                  move.day);
        if (move.spoken == std::string_view(move.day)) {
            const Element on = focused_on_bus("table cell", move.day);
            EXPECT_EQ(on.role, "table cell") << describe(on);
            EXPECT_EQ(on.name, move.day) << describe(on);
            EXPECT_TRUE(on.has("selected")) << describe(on);
        }
        // Orca is done with the renames before the next key.
        caught_up();
    }
    // Orca's flat review reads the days of February by their dates: the line of the
    // day with the keyboard (the first week: Saturday and Sunday), then the next one.
    for (const auto& [key, line] :
         {std::pair{"KP_Up", "01.02.2025 02.02.2025"},
          std::pair{"KP_Prior",
                    "03.02.2025 04.02.2025 05.02.2025 06.02.2025 07.02.2025 08.02.2025 "
                    "09.02.2025"}}) {
        SCOPED_TRACE(key);
        const auto said = said_after({key}, line);
        EXPECT_TRUE(OrcaSpeech::contains(said, line)) << OrcaSpeech::joined(said);
    }
    x_keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("RangeStartDialog") == nullptr; }));
}

// The Wi-Fi tab's detected networks, as the terminal's scan gives them: a list on the
// bus whose rows are list items; Down moves the keyboard from network to network,
// the window of three following, and Orca says each; the scroll buttons say what
// they do; Return chooses the network the keyboard is on.
TEST_F(OrcaTabs, TheWifiListSaysTheNetworkTheArrowsReach) {
    ASSERT_NE(terminal_, nullptr);
    terminal_->set_scan(
        {{"Biuro", -40}, {"Magazyn", -50}, {"Hala", -60}, {"Piwnica", -70}, {"Rampa", -80}});
    root().navigate(ui::RootState::Devices);
    test::settle();
    QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
    ASSERT_NE(dialog, nullptr);
    auto& devices = globals().devices();
    devices.invoke_choose_config_tab(2);
    ASSERT_TRUE(wait_until([&] { return devices.wifi_form_model()->rows().size() == 5; }))
        << "the terminal's scan reached the list";
    const std::vector<QString> networks = devices.wifi_form_model()->rows();
    QQuickItem* list = test::inside(dialog, "wifiScanList");
    focus(list, "Wykryte sieci:");

    const auto read = tree("list", "Wykryte sieci:");
    std::vector<std::string> items;
    for (const Element* e : with_role(read, "list item"))
        items.push_back(e->name);
    EXPECT_EQ(items, (std::vector<std::string>{networks[0].toStdString(), networks[1].toStdString(),
                                               networks[2].toStdString()}))
        << "the window of three: " << describe(read);

    // Down to the fourth, past the window of three, which follows.
    for (int at = 0; at < 4; ++at) {
        const std::string name = networks[static_cast<std::size_t>(at)].toStdString();
        SCOPED_TRACE("Down to " + name);
        const auto said = said_after({"Down"}, name);
        EXPECT_TRUE(OrcaSpeech::contains(said, name)) << OrcaSpeech::joined(said);
    }
    const std::string fourth = networks[3].toStdString();
    const Element on = focused_on_bus("list item", fourth);
    EXPECT_EQ(on.role, "list item") << describe(on);
    EXPECT_EQ(on.name, fourth) << describe(on);
    EXPECT_TRUE(on.has("selected")) << describe(on);
    const auto buttons = read_bus({"tree", "push button", "Przewiń listę sieci w górę", "tree",
                                   "push button", "Przewiń listę sieci w dół"});
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_FALSE(buttons[0].contains("error")) << buttons[0].dump();
    EXPECT_FALSE(buttons[1].contains("error")) << buttons[1].dump();
    // Return chooses the network the keyboard is on.
    x_keys({"Return"});
    EXPECT_TRUE(wait_until([&] { return devices.wifi_selected_ssid() == networks[3]; }));
    close_dialog("DeviceConfigDialog");
}

}  // namespace
}  // namespace zud::app
