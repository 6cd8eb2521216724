// What Orca says of a value when its control takes the keyboard by real keys on the
// X server, with Orca itself running beside the window (bus_session.sh --orca): the
// whole value, as the control shows it.
#include <gtest/gtest.h>

#include "orca_fixture.h"

namespace zud::app {
namespace {

using namespace bus;
using std::chrono::milliseconds;
using test::wait_until;

class OrcaValues : public OrcaWindow {};

// A field that takes the keyboard by Tab is said with its whole value: a word, a
// long name, two digits, three digits, one character.
TEST_F(OrcaValues, AValueIsSaidWholeWhenItsFieldTakesTheKeyboard) {
    const auto start = speech.mark();
    click("addWorkerButton");
    ASSERT_NE(shown_dialog("AddWorkerDialog"), nullptr);
    ASSERT_TRUE(caught_up(start, orca_named("Imię", orca_words::kText)));
    const std::vector<std::pair<const char*, const char*>> fields = {{"lastNameField", "Kowalczyk"},
                                                                     {"positionField", "09"},
                                                                     {"departmentField", "120"},
                                                                     {"firstNameField", "J"}};
    for (const auto& [name, value] : fields) {
        QQuickItem* field = shown(name);
        ASSERT_NE(field, nullptr) << name;
        field->setProperty("text", QString::fromUtf8(value));
    }
    test::settle();
    // Orca deals with the texts set (each field's text and caret moved) before the first
    // Tab: one it reaches late, once its field has the keyboard, makes that field its
    // focus in silence (a caret moved in the focused field), and the focus change that
    // follows then says nothing.
    ASSERT_TRUE(speech.quiet());
    ASSERT_TRUE(shown("firstNameField")->hasActiveFocus());
    // Tab from 'Imię' to each field after it, then Shift+Tab back to 'Imię'.
    for (const auto& field_value : fields) {
        const char* name = field_value.first;
        const char* value = field_value.second;
        SCOPED_TRACE(name);
        QQuickItem* field = shown(name);
        const auto before = speech.mark();
        const std::string key = std::string(name) == "firstNameField" ? "Shift+Tab" : "Tab";
        press_until_focused(key, field, 4);
        ASSERT_TRUE(field->hasActiveFocus());
        const auto heard = speech.since(
            before, [&](const auto& after) { return said(after, value); }, milliseconds(40000));
        EXPECT_TRUE(said(heard, value)) << "'" << value << "' not said whole:\n"
                                        << OrcaSpeech::joined(heard);
    }
    close_dialog("AddWorkerDialog");

    // The filter of the main page holding "Jan".
    QQuickItem* filter = shown("filterField");
    ASSERT_NE(filter, nullptr);
    filter->setProperty("text", "Jan");
    // The keyboard on "Dodaj", a few Tab stops before the filter, wherever the closed
    // dialog gave it back.
    QQuickItem* add = shown("addWorkerButton");
    ASSERT_NE(add, nullptr);
    add->forceActiveFocus(Qt::TabFocusReason);
    test::settle();
    speech.quiet(milliseconds(1000), milliseconds(20000));
    const auto before = speech.mark();
    tab_to(filter);
    const auto heard = speech.since(
        before, [&](const auto& after) { return said(after, "Jan"); }, milliseconds(40000));
    EXPECT_TRUE(said(heard, "Jan")) << OrcaSpeech::joined(heard);
}

// The configuration's 'Jasność' slider at level 10 of 10, shown as "100%": Orca
// says 100 when the slider takes the keyboard by Tab.
TEST_F(OrcaValues, TheBrightnessSliderIsSaidAsThePercentShown) {
    root().navigate(ui::RootState::Devices);
    test::settle();
    QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
    ASSERT_NE(dialog, nullptr);
    globals().devices().set_config_tab(3);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(wait_until([&] {
        row = test::inside(dialog, "brightnessRow");
        return row != nullptr && row->isVisible() &&
               globals().devices().config_brightness_supported();
    }));
    auto* slider = row->findChild<QQuickItem*>("slider");
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(wait_until([&] { return slider->isEnabled(); }));
    ASSERT_DOUBLE_EQ(slider->property("value").toDouble(), 10.0);
    auto* value_text = row->findChild<QQuickItem*>("valueText");
    ASSERT_NE(value_text, nullptr);
    EXPECT_EQ(value_text->property("text").toString(), "100%");
    // The keyboard on the control before the slider, then Tab onto it.
    QQuickItem* before_slider = slider->nextItemInFocusChain(false);
    ASSERT_NE(before_slider, nullptr);
    before_slider->forceActiveFocus(Qt::TabFocusReason);
    test::settle();
    // The dialog's opening is a long burst of events for Orca.
    speech.quiet(milliseconds(2500), milliseconds(90000));
    const auto before = speech.mark();
    x_keys({"Tab"});
    // (The window may take the key late on a busy machine.)
    ASSERT_TRUE(wait_until([&] { return slider->hasActiveFocus(); }));
    const auto heard = speech.since(
        before, [&](const auto& after) { return OrcaSpeech::contains(after, "100"); },
        milliseconds(60000));
    EXPECT_TRUE(OrcaSpeech::contains(heard, "100")) << OrcaSpeech::joined(heard);
    close_dialog("DeviceConfigDialog");
}

}  // namespace
}  // namespace zud::app
