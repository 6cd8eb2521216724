// What Orca says of where the user is and of what the settings take, by real keys on
// the X server with Orca running beside the window (bus_session.sh --orca):
//  - a settings number field tells the values it takes as it takes the keyboard, and
//    why a typed value is not stored as the text turns invalid (settings.json keeps
//    the value stored before);
//  - the page a side-bar entry shows, the settings tab shown, the period a preset
//    button chooses and the Wi-Fi status of a terminal are each said once as they
//    change; the display tab's sliders tell their unit and its step buttons say what
//    they do.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <memory>
#include <string>
#include <tuple>

#include "main/settings/settings.h"
#include "orca_fixture.h"

namespace zud::app {
namespace {

using namespace bus;
using std::chrono::milliseconds;
using test::wait_until;

// The settings tabs' names, by index.
constexpr const char* kTabTexts[] = {"tab_system", "tab_worktime", "tab_reports", "tab_display"};

class OrcaPlacesWindow : public OrcaWindow {
protected:
    void SetUp() override {
        OrcaWindow::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The settings page stores what it takes in settings.json beside zud.db.
        register_settings_handlers(ScreenServices{window(), database().sender(), paths, clock,
                                                  std::make_shared<test::ScriptedFileDialogs>(),
                                                  &boxes_});
    }
    QString text(const char* key) { return globals().texts().text(key); }
    std::string said_text(const char* key) { return text(key).toStdString(); }
    // The keyboard on `item` as Tab gives it, once Orca has said `spoken` of it.
    void focus(QQuickItem* item, const std::string& spoken) {
        ASSERT_NE(item, nullptr);
        speech.quiet(milliseconds(1500), milliseconds(30000));
        const auto before = speech.mark();
        item->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        ASSERT_TRUE(item->hasActiveFocus());
        EXPECT_TRUE(speech.heard(before, spoken, milliseconds(40000)))
            << OrcaSpeech::joined(speech.settled(before));
    }
    // How many utterances hold `text`.
    static int times(const std::vector<std::string>& utterances, const std::string& text) {
        int n = 0;
        for (const auto& u : utterances)
            n += u.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    // What Orca said after `keys` once it has said `expected` and gone quiet (so that
    // a repeat would be heard too).
    std::vector<std::string> heard_after(const std::vector<std::string>& keys,
                                         const std::string& expected) {
        const auto before = speech.mark();
        x_keys(keys);
        speech.heard(before, expected, milliseconds(40000));
        return speech.settled(before, milliseconds(2500), milliseconds(30000));
    }
    // The settings tab `index` shown by the keys of its strip.
    void show_settings_tab(int index) {
        QQuickItem* page = shown("settingsPage");
        ASSERT_NE(page, nullptr);
        QQuickItem* strip = shown("settingsTabStrip");
        ASSERT_NE(strip, nullptr);
        if (!strip->hasActiveFocus())
            focus(strip, said_text(kTabTexts[page->property("highlighted_tab").toInt()]));
        const int from = page->property("highlighted_tab").toInt();
        std::vector<std::string> keys(static_cast<std::size_t>(std::abs(index - from)),
                                      index > from ? "Right" : "Left");
        keys.push_back("Return");
        x_keys(keys);
        ASSERT_TRUE(wait_until([&] { return page->property("current_tab").toInt() == index; }));
    }
};

class OrcaSettings : public OrcaPlacesWindow {};

// 'Górny margines' tells its range as it takes the keyboard; 12 typed is stored; 999
// typed (after the keyboard left and came back) is refused with its reason, said
// once, and settings.json keeps 12. Every
// number field of the settings with a range tells it in its description.
TEST_F(OrcaSettings, ARefusedNumberSaysWhyWithItsRangeAndIsNotStored) {
    root().navigate(ui::RootState::Settings);
    test::settle();
    show_settings_tab(2);
    QQuickItem* row = shown("marginTopEntry");
    ASSERT_NE(row, nullptr);
    auto* field = row->findChild<QQuickItem*>("entryInput");
    const std::string range = "Dozwolone wartości: od 0 do 30.";
    ASSERT_EQ(text("lbl_entry_range").toStdString(), "Dozwolone wartości: od {min} do {max}.");
    focus(field, range);

    // Each text typed over the whole field.
    x_keys({"Control+a"});
    x_type("12");
    ASSERT_TRUE(wait_until([&] { return load_settings(paths).pdf_margin_top == 12; }))
        << "a value in the range is stored";
    // The text ends as the keyboard leaves the field; back on it, its range is said again.
    x_keys({"Tab"});
    ASSERT_FALSE(field->hasActiveFocus());
    {
        const auto before = speech.mark();
        x_keys({"Shift+Tab"});
        ASSERT_TRUE(field->hasActiveFocus());
        EXPECT_TRUE(speech.heard(before, range, milliseconds(40000)))
            << OrcaSpeech::joined(speech.settled(before));
    }
    const std::string reason = said_text("lbl_refusal_not_stored") + " " + range;
    {
        const auto before = speech.mark();
        x_keys({"Control+a"});
        x_type("999");
        const auto said = speech.settled(before, milliseconds(2500), milliseconds(30000));
        EXPECT_EQ(times(said, reason), 1) << OrcaSpeech::joined(said);
    }
    EXPECT_EQ(text_of(field), "999") << "what was typed stays";
    EXPECT_EQ(load_settings(paths).pdf_margin_top, 12) << "settings.json keeps the stored value";

    // Each field's description as the bus reads it, on its tab.
    const struct {
        int tab;
        const char* label;
        std::string description;
    } fields[] = {
        {2, "lbl_pdf_margin_left", "Dozwolone wartości: od 0 do 20."},
        {2, "lbl_pdf_margin_right", "Dozwolone wartości: od 0 do 20."},
        {2, "lbl_pdf_margin_top", reason},  // still holding 999
        {2, "lbl_pdf_margin_bottom", range},
        {1, "lbl_break_duration", "Dozwolone wartości: od 0 do 180."},
        {1, "lbl_max_workday", "Dozwolone wartości: od 0 do 23."},
        {1, "lbl_max_break_warning", "Dozwolone wartości: od 0 wzwyż."},
        {1, "lbl_min_break_time", "Dozwolone wartości: od 0 wzwyż."},
    };
    int shown_tab = 2;
    for (const auto& f : fields) {
        SCOPED_TRACE(f.label);
        if (f.tab != shown_tab) {
            // An invalid entry holds the page on its tab: the margin is put right first.
            ASSERT_TRUE(field->hasActiveFocus());
            x_keys({"Control+a"});
            x_type("12");
            show_settings_tab(f.tab);
            shown_tab = f.tab;
        }
        const std::string name = text(f.label).toStdString();
        auto read = tree("text", name);
        if (read.empty())  // the name as a reader may give it, without its trailing blank
            read = tree("text", text(f.label).trimmed().toStdString());
        ASSERT_FALSE(read.empty()) << name;
        EXPECT_EQ(read.front().description, f.description) << describe(read.front());
    }
}

class OrcaPlaces : public OrcaPlacesWindow {};

// Return on a side-bar entry shows its page, which Orca is told once; Return again on
// the entry of the page shown tells nothing. Return on a settings tab reached by Right
// shows it, and Orca is told the tab shown.
TEST_F(OrcaPlaces, TheSideBarAndTheSettingsTabsSayThePageShown) {
    focus(shown("navEvents"), "Zdarzenia");
    const std::string events = "Pokazano stronę „Zdarzenia”.";
    ASSERT_EQ(text("lbl_page_shown").replace("{page}", "Zdarzenia").toStdString(), events);
    auto said = heard_after({"Return"}, events);
    EXPECT_EQ(root().current_page(), ui::RootState::Events);
    EXPECT_EQ(times(said, events), 1) << OrcaSpeech::joined(said);
    said = heard_after({"Return"}, "");
    EXPECT_EQ(times(said, events), 0) << "nothing changed: " << OrcaSpeech::joined(said);

    focus(shown("navSettings"), "Ustawienia");
    said = heard_after({"Return"}, "Pokazano stronę „Ustawienia”.");
    EXPECT_EQ(times(said, "Pokazano stronę „Ustawienia”."), 1) << OrcaSpeech::joined(said);
    QQuickItem* page = shown("settingsPage");
    ASSERT_NE(page, nullptr);
    focus(shown("settingsTabStrip"), "System");
    said = heard_after({"Right"}, "Czas pracy");
    EXPECT_EQ(times(said, "Pokazano kartę"), 0) << "Right only marks: " << OrcaSpeech::joined(said);
    const std::string tab = "Pokazano kartę „Czas pracy”.";
    said = heard_after({"Return"}, tab);
    EXPECT_EQ(page->property("current_tab").toInt(), 1);
    EXPECT_EQ(times(said, tab), 1) << OrcaSpeech::joined(said);
}

// "Wszystkie", "Poprzedni miesiąc" and "Aktualny miesiąc" on the events page and on
// the reports page: Return chooses the period, which Orca is told as the period's
// buttons then show it (today is 20 March 2025).
TEST_F(OrcaPlaces, ThePeriodPresetsSayThePeriodChosen) {
    for (const auto& [page, name] : {std::pair{ui::RootState::Events, "events"},
                                     std::pair{ui::RootState::Reports, "reports"}}) {
        SCOPED_TRACE(name);
        root().navigate(page);
        test::settle();
        for (const auto& [button, start, end] :
             {std::tuple{"wholePeriodButton", "01-01-2000", "31-12-2099"},
              std::tuple{"previousMonthButton", "01-02-2025", "28-02-2025"},
              std::tuple{"currentMonthButton", "01-03-2025", "31-03-2025"}}) {
            SCOPED_TRACE(button);
            const std::string period =
                said_text("lbl_events_from") + " " + start + " " + said_text("lbl_to") + " " + end;
            QQuickItem* item = shown(button);
            focus(item, text_of(item).toStdString());
            const auto said = heard_after({"Return"}, period);
            EXPECT_EQ(times(said, period), 1) << OrcaSpeech::joined(said);
            EXPECT_TRUE(item->hasActiveFocus());
        }
    }
}

class OrcaConfigTabs : public OrcaPlacesWindow {};

// The display tab of the K716's configuration: each step button is said by what it
// does, and each slider with the unit its value shows in.
TEST_F(OrcaConfigTabs, TheDisplayTabsButtonsSayWhatTheyDoAndItsSlidersTheirUnit) {
    root().navigate(ui::RootState::Devices);
    test::settle();
    QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
    ASSERT_NE(dialog, nullptr);
    globals().devices().invoke_choose_config_tab(3);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(wait_until([&] {
        row = test::inside(dialog, "contrastRow");
        return row != nullptr && row->isVisible() &&
               globals().devices().config_brightness_supported();
    }));
    speech.quiet(milliseconds(2500), milliseconds(90000));
    QQuickItem* down = row->findChild<QQuickItem*>("downButton");
    ASSERT_NE(down, nullptr);
    ASSERT_TRUE(wait_until([&] { return down->isEnabled(); }));
    focus(down, "Zmniejsz kontrast");
    const std::string unit = said_text("lbl_value_in_percent");
    auto said = heard_after({"Tab"}, unit);
    EXPECT_TRUE(OrcaSpeech::contains(said, "Kontrast")) << OrcaSpeech::joined(said);
    EXPECT_TRUE(OrcaSpeech::contains(said, unit)) << OrcaSpeech::joined(said);
    said = heard_after({"Tab"}, "Zwiększ kontrast");
    EXPECT_TRUE(OrcaSpeech::contains(said, "Zwiększ kontrast")) << OrcaSpeech::joined(said);
    for (const char* name :
         {"Zmniejsz kontrast", "Zwiększ kontrast", "Zmniejsz jasność", "Zwiększ jasność",
          "Zmniejsz jasność przy bezczynności", "Zwiększ jasność przy bezczynności"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(tree("push button", name).empty());
    }
    for (const char* name : {"Kontrast", "Jasność", "Jasność przy bezczynności"}) {
        SCOPED_TRACE(name);
        const auto slider = tree("slider", name);
        ASSERT_FALSE(slider.empty());
        EXPECT_EQ(slider.front().description, unit);
    }
    close_dialog("DeviceConfigDialog");
}

// Right from the alias tab to the Wi-Fi tab: the terminal's status is read and said
// once, "Status: połączony z siecią Biuro".
TEST_F(OrcaConfigTabs, TheWifiTabSaysTheTerminalsStatusOnce) {
    ASSERT_NE(terminal_, nullptr);
    terminal_->set_wifi(true, "Biuro");
    root().navigate(ui::RootState::Devices);
    test::settle();
    QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
    ASSERT_NE(dialog, nullptr);
    speech.quiet(milliseconds(2500), milliseconds(90000));
    focus(test::inside(dialog, "configTabBar"), "Alias");
    const std::string status =
        said_text("wifi_status_label") + " " + said_text("wifi_net_connected_prefix") + "Biuro";
    const auto said = heard_after({"Right", "Right"}, status);
    EXPECT_EQ(globals().devices().config_tab(), 2);
    // The notification ends with the status (the dialog's description, where Orca says
    // the dialog again, holds it among the tab's texts).
    int told = 0;
    for (auto u : said) {
        while (!u.empty() && (u.back() == '.' || u.back() == ' '))
            u.pop_back();
        told += u.size() >= status.size() &&
                        u.compare(u.size() - status.size(), status.size(), status) == 0
                    ? 1
                    : 0;
    }
    EXPECT_EQ(told, 1) << OrcaSpeech::joined(said);
    close_dialog("DeviceConfigDialog");
}

}  // namespace
}  // namespace zud::app
