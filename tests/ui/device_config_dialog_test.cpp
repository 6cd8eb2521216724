// The configuration dialog in the real window, offscreen: the tab rule, the
// display tab's steppers and sliders, the alias save states of one opening, and
// Escape.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_config_state.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::ui {
namespace {

using test::inside;
using test::settle;

// Fixture for the dialog's tests: a real window, one terminal with key "A" and the dialog already
// open on it. The tests act through items found by object name or by writing DevicesState, call
// settle() so the window catches up, and then read items, state or the sent list. The callbacks
// set here record what the dialog asks for and answer nothing, so a test plays the terminal's part
// itself by writing the state an answer would change.
class DeviceConfigDialogTest : public test::WindowTest {
protected:
    DeviceConfigDialogTest() : WindowTest(test::QtWarnings::Allowed) {}
    // The order matters: the window and its row first, then the recording callbacks, then the
    // terminal's settings, and last the raised request counter that opens the dialog. A fatal
    // failure to open the window ends SetUp, and the test body does not run.
    void SetUp() override {
        ASSERT_TRUE(open());
        device_config::install(d());
        d().set_wifi_features_enabled(true);
        // Model 716 with firmware 14 is a terminal that offers the alias, work-mode and display
        // tabs; together with the Wi-Fi flag set above, the four tabs can be used unless a test
        // takes one away.
        DeviceInfos row;
        row.key = "A";
        row.model_code = 716;
        row.firmware_number = 14;
        row.connection_kind = 2;
        row.usb_linked = true;
        d().device_infos()->append_row(row);
        // The lambdas capture the fixture and append to sent in call order, so a test can check
        // the value as well as that one action sent exactly one message.
        d().on_set_contrast([this](const QString& key, int v) {
            sent.push_back({key, "contrast", v});
        });
        d().on_set_brightness([this](const QString& key, int v) {
            sent.push_back({key, "brightness", v});
        });
        d().on_set_idle_brightness([this](const QString& key, int v) {
            sent.push_back({key, "idle", v});
        });
        // A forced save is recorded as "alias!" and a plain one as "alias", which lets a test tell
        // the two apart by the name alone. The text goes to last_alias, because Sent has room for
        // a number only.
        d().on_save_alias([this](const QString& key, const QString& alias, bool force) {
            sent.push_back({key, force ? "alias!" : "alias", 0});
            last_alias = alias;
        });
        app->window().resize(1280, 900);
        app->window().show();
        // The settings are in place before the request is raised, so the dialog opens on a
        // terminal that is already read and supports contrast, brightness and idle brightness.
        d().set_config_device_key("A");
        d().set_config_loaded(true);
        d().set_config_flags_supported(true);
        d().set_config_brightness_supported(true);
        d().set_config_idle_supported(true);
        // The request is a counter, not a flag: a changed value asks for an opening, so the same
        // terminal can be opened again by adding one.
        d().set_config_dialog_request(d().config_dialog_request() + 1);
        settle();
        settle();
    }
    DevicesState& d() { return app->globals().devices(); }
    // Looks the dialog up anew on each call and gives null while it is closed. Tests call it again
    // after a close or an opening instead of keeping the pointer.
    QObject* shown() { return test::dialog(app->window(), "DeviceConfigDialog"); }

    // One recorded request. The defaulted comparison covers key, kind and value, so whole lists
    // can be compared with EXPECT_EQ.
    struct Sent {
        QString key;
        std::string what;
        // The level asked for, in the terminal's units (brightness 8, not 80 %); 0 for an alias
        // save, which has no number.
        int value;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
    // The text of the latest alias save, kept so that a test can answer that save with the alias
    // it carried.
    QString last_alias;
};

// Tabs count from 0: alias, work mode, Wi-Fi, display. A choice the terminal does not offer is
// moved to the work-mode tab, or to the alias tab when that is the sole one offered.
TEST_F(DeviceConfigDialogTest, OpensOnTheAliasTabAndCorrectsATabThatCannotBeUsed) {
    ASSERT_NE(shown(), nullptr);
    EXPECT_TRUE(d().config_dialog_open());
    EXPECT_EQ(d().config_tab(), 0);
    EXPECT_TRUE(d().config_device_available()) << "the poll ran at the opening";
    // The first three fields say what the terminal offers, chosen is the tab that is set and shown
    // the tab that must result.
    struct Case {
        bool alias_only;
        bool display;
        bool wifi;
        int chosen;
        int shown;
    };
    // Without a display, 3 becomes 1; without Wi-Fi, 2 becomes 1; with the alias tab alone, both 2
    // and 1 become 0. The first and last rows are the counterparts where the choice stands.
    const Case cases[] = {
        {false, true, true, 3, 3}, {false, false, true, 3, 1}, {false, true, false, 2, 1},
        {true, true, true, 2, 0},  {true, true, true, 1, 0},   {false, true, true, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Back to the alias tab, which each case offers, before the flags change; otherwise the
        // tab left by the previous case could be corrected on its own and blur what this case
        // shows.
        d().set_config_tab(0);
        d().set_config_alias_only(c.alias_only);
        d().set_config_display_supported(c.display);
        d().set_wifi_features_enabled(c.wifi);
        d().set_config_tab(c.chosen);  // as the tab bar or the logic sets it
        settle();
        EXPECT_EQ(d().config_tab(), c.shown);
        const char* pages[] = {"aliasPage", "workModePage", "wifiPage", "displayPage"};
        // Checks the four pages, not just the shown one, so a page left visible behind another
        // fails too.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(inside(shown(), pages[i])->isVisible(), i == c.shown) << pages[i];
    }
}

// Each opening describes its terminal afresh: its alias in the title and the
// field (not what was typed at the last opening), the alias tab alone for a
// terminal without a row or with firmware below 12, the display tab for the
// models with a display.
TEST_F(DeviceConfigDialogTest, AnOpeningShowsItsTerminalsAliasAndTheTabsItOffers) {
    // A null alias means that no row is added for the key, unlike an empty alias, which is a row
    // without a name. Both give "--" in the title.
    struct Case {
        const char* key;
        int model;
        int firmware;
        const char* alias;
        bool alias_only;
        bool display;
        const char* title_alias;
    };
    // C and E stand on the two sides of the firmware limit: 12 still offers the other tabs, 11
    // leaves the alias tab alone even though model 716 has a display. D has new firmware but a
    // model without a display.
    const Case cases[] = {
        {"B", 716, 14, "Hala B", false, true, "Hala B"},
        {"C", 725, 12, "", false, true, "--"},
        {"D", 715, 14, "Brama", false, false, "Brama"},
        {"E", 716, 11, "Stara", true, true, "Stara"},
        {"Z", 0, 0, nullptr, true, false, "--"},  // no row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.alias != nullptr) {
            DeviceInfos row;
            row.key = c.key;
            row.alias = c.alias;
            row.model_code = c.model;
            row.firmware_number = c.firmware;
            row.connection_kind = 2;
            row.usb_linked = true;
            d().device_infos()->append_row(row);
        }
        // Stands for text left in the field by an earlier opening. It has to be gone after the
        // request below, also for C and Z, whose alias is empty.
        d().set_config_alias_input("typed at the last opening");
        d().set_config_device_key(c.key);
        // The dialog is still open from the previous opening; the raised counter alone must make
        // it describe the new terminal.
        d().set_config_dialog_request(d().config_dialog_request() + 1);
        settle();
        const QString alias = c.alias != nullptr ? c.alias : "";
        EXPECT_EQ(d().config_alias(), alias);
        EXPECT_EQ(d().config_alias_input(), alias);
        EXPECT_EQ(inside(shown(), "aliasInput")->property("text").toString(), alias);
        EXPECT_EQ(d().config_alias_only(), c.alias_only);
        EXPECT_EQ(d().config_display_supported(), c.display);
        EXPECT_TRUE(shown()->property("title").toString().endsWith(
            QString("(ALIAS: %1)").arg(c.title_alias)))
            << shown()->property("title").toString().toStdString();
        // Asks for the display tab by the same rule as the tab bar: E and Z stay on 0, B and C
        // reach 3, and D, without a display, lands on 1.
        d().invoke_choose_config_tab(3);
        EXPECT_EQ(d().config_tab(), c.alias_only ? 0 : c.display ? 3 : 1);
    }
}

// Drives the same three values by buttons, slider moves, assistive technology and keys, and
// expects the same rounding and limits from each way in. The idle level may not exceed the
// brightness.
TEST_F(DeviceConfigDialogTest, DisplayStepsAndSlidersSendTheTerminalsNextValues) {
    d().set_config_tab(3);
    settle();
    // The buttons have the same object names in each row, so the search starts inside the named
    // row. A failed ASSERT leaves just this lambda; the case then fails again on the empty sent
    // list.
    auto step = [&](const char* row, const char* button) {
        auto* found = test::find_item(inside(shown(), row), button);
        ASSERT_NE(found, nullptr);
        QMetaObject::invokeMethod(found, "clicked");
    };
    // Raises the row's own signal with an unrounded value, as a dragged handle would give it, so
    // the rounding is left to the code under test.
    auto move = [&](const char* row, double value) {
        QMetaObject::invokeMethod(inside(shown(), row), "moved", Q_ARG(double, value));
    };
    auto slider_of = [&](const char* row) {
        return test::find_item(inside(shown(), row), "slider");
    };
    // Assistive technology sets a slider's value (in the units its row shows: a
    // brightness level as its percent), or asks for its next step.
    auto set_by_assistive = [&](const char* row, double value) {
        // Goes through the interface a screen reader uses, not the slider's property, so it covers
        // the path from the accessible value back to the terminal's level.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slider_of(row));
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->valueInterface(), nullptr);
        face->valueInterface()->setCurrentValue(value);
    };
    auto step_by_assistive = [&](const char* row, const QString& action) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slider_of(row));
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->actionInterface(), nullptr);
        ASSERT_TRUE(face->actionInterface()->actionNames().contains(action));
        face->actionInterface()->doAction(action);
    };
    // A real key event through the window, which reaches the slider only if it has the focus;
    // hence the focus is forced first.
    auto key_on = [&](const char* row, Qt::Key key) {
        slider_of(row)->forceActiveFocus();
        QTest::keyClick(&app->window(), key);
    };
    // The three numbers are the terminal's values before act runs; expected is the full list of
    // messages, empty when nothing may be sent.
    struct Case {
        const char* what;
        int contrast;
        int brightness;
        int idle;
        std::function<void()> act;
        std::vector<Sent> expected;
    };
    // Contrast goes in steps of 5: from 45 minus gives 40 and plus 50, and 52.4 rounds to 50,
    // which is sent from 40 but not when the contrast is 50 already. Brightness goes in whole
    // levels, so 7.6 gives 8. Assistive technology speaks in percent: 20 is level 2, and an idle
    // value of 80 would be level 8 but is held to the brightness, 4.
    const std::vector<Case> cases = {
        {"contrast 45, minus",
         45,
         5,
         2,
         [&] { step("contrastRow", "downButton"); },
         {{"A", "contrast", 40}}},
        {"contrast 45, plus",
         45,
         5,
         2,
         [&] { step("contrastRow", "upButton"); },
         {{"A", "contrast", 50}}},
        {"contrast 40, slider to 52.4",
         40,
         5,
         2,
         [&] { move("contrastRow", 52.4); },
         {{"A", "contrast", 50}}},
        {"contrast 50, slider to 52.4", 50, 5, 2, [&] { move("contrastRow", 52.4); }, {}},
        {"brightness 5, slider to 7.6",
         50,
         5,
         2,
         [&] { move("brightnessRow", 7.6); },
         {{"A", "brightness", 8}}},
        {"idle slider above the brightness",
         50,
         4,
         2,
         [&] { move("idleRow", 9); },
         {{"A", "idle", 4}}},
        {"contrast 40, set to 52.4 by assistive technology",
         40,
         5,
         2,
         [&] { set_by_assistive("contrastRow", 52.4); },
         {{"A", "contrast", 50}}},
        {"brightness 5, set to 2 (20 %) by assistive technology",
         50,
         5,
         2,
         [&] { set_by_assistive("brightnessRow", 20); },
         {{"A", "brightness", 2}}},
        {"idle 2, set above the brightness by assistive technology",
         50,
         4,
         2,
         [&] { set_by_assistive("idleRow", 80); },
         {{"A", "idle", 4}}},
        {"brightness 5, increase by assistive technology",
         50,
         5,
         2,
         [&] { step_by_assistive("brightnessRow", QAccessibleActionInterface::increaseAction()); },
         {{"A", "brightness", 6}}},
        {"contrast 45, decrease by assistive technology",
         45,
         5,
         2,
         [&] { step_by_assistive("contrastRow", QAccessibleActionInterface::decreaseAction()); },
         {{"A", "contrast", 40}}},
        {"contrast 45, Right key: one change",
         45,
         5,
         2,
         [&] { key_on("contrastRow", Qt::Key_Right); },
         {{"A", "contrast", 50}}},
        {"brightness 5, Left key: one change",
         50,
         5,
         2,
         [&] { key_on("brightnessRow", Qt::Key_Left); },
         {{"A", "brightness", 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what the previous case recorded, since the callbacks append.
        sent.clear();
        d().set_config_contrast(c.contrast);
        d().set_config_brightness(c.brightness);
        d().set_config_idle_brightness(c.idle);
        // Without dimming the idle row is disabled and its cases would send nothing.
        d().set_config_idle_dimming(true);
        // The handles stand where the terminal's values put them.
        d().set_config_contrast_slider(c.contrast);
        // A handle's position is a state of its own beside the terminal's value, so it is set as
        // well; a handle left by the previous case would give the keys and the step actions
        // another starting point.
        d().set_config_brightness_slider(c.brightness);
        d().set_config_idle_slider(c.idle);
        settle();
        c.act();
        settle();
        // Comparing the whole list also catches a change sent twice, which matters for the keys,
        // where one press must give one message.
        EXPECT_EQ(sent, c.expected);
    }
    // At the limits the buttons cannot act: they stay usable (a button with the keyboard
    // keeps it), faded, and a press sends nothing.
    struct Limit {
        int contrast, brightness, idle;
        const char* row;
        const char* button;
    };
    // The idle level has a moving upper limit: at brightness 4 an idle level of 4 cannot go up,
    // although brightness itself goes to 10.
    const Limit limits[] = {
        {0, 5, 2, "contrastRow", "downButton"},   {100, 5, 2, "contrastRow", "upButton"},
        {50, 10, 2, "brightnessRow", "upButton"}, {50, 0, 0, "brightnessRow", "downButton"},
        {50, 4, 4, "idleRow", "upButton"},        {50, 4, 0, "idleRow", "downButton"}};
    for (const auto& l : limits) {
        SCOPED_TRACE(std::string(l.row) + " " + l.button);
        d().set_config_contrast(l.contrast);
        d().set_config_brightness(l.brightness);
        d().set_config_idle_brightness(l.idle);
        settle();
        QQuickItem* button = test::find_item(inside(shown(), l.row), l.button);
        EXPECT_TRUE(button->isEnabled());
        // The button tells its limit by "acts" and its opacity, not by being disabled, as a
        // disabled item would lose the keyboard focus.
        EXPECT_FALSE(button->property("acts").toBool());
        EXPECT_LT(button->opacity(), 0.5);
        sent.clear();
        QMetaObject::invokeMethod(button, "press");
        settle();
        EXPECT_TRUE(sent.empty());
    }
    d().set_config_idle_dimming(false);
    // The brightness is still 4 from the last limit, so idle 2 has room to go up; the button can
    // be disabled here only because dimming is off.
    d().set_config_idle_brightness(2);
    settle();
    EXPECT_FALSE(test::find_item(inside(shown(), "idleRow"), "upButton")->isEnabled())
        << "no dimming: the idle level cannot be changed";
    // Its slider is disabled: assistive technology cannot move it either.
    sent.clear();
    // The value is kept because silence alone is not enough: the handle must not move either. The
    // 10 % asked for below is level 1, a real change from 2.
    const double idle_before = slider_of("idleRow")->property("value").toDouble();
    set_by_assistive("idleRow", 10);
    settle();
    EXPECT_TRUE(sent.empty());
    EXPECT_DOUBLE_EQ(slider_of("idleRow")->property("value").toDouble(), idle_before);
    d().set_config_idle_dimming(true);
    // An idle level of 7 above a brightness of 4 is shown as the brightness, so the row reads 40 %
    // and not 70 %.
    d().set_config_brightness(4);
    d().set_config_idle_brightness(7);
    d().set_config_contrast(40);
    move("contrastRow", 52.4);
    EXPECT_DOUBLE_EQ(d().config_contrast_slider(), 50) << "the handle snaps to a multiple of 5";
    EXPECT_EQ(test::find_item(inside(shown(), "idleRow"), "valueText")->property("text").toString(),
              "40%");
}

// Follows one save through its states: plain request, waiting, question about a duplicate, forced
// request, result. Then it checks what clears or hides that result.
TEST_F(DeviceConfigDialogTest, AnAliasSaveShowsTheQuestionOrItsOwnResultOnly) {
    auto* button = inside(shown(), "aliasSaveButton");
    EXPECT_EQ(button->property("text").toString(), "Zapisz alias");
    d().set_config_alias_input("Hala");
    // The callback only records the save, so it stays unanswered and the dialog is left in its
    // waiting state.
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].what, "alias");
    // Pending: the field and the button keep the keyboard, read-only; a press sends nothing.
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(inside(shown(), "aliasInput")->isEnabled());
    EXPECT_TRUE(inside(shown(), "aliasInput")->property("readOnly").toBool());
    // The signal is raised directly, so an enabled button does not stop it; the save's own waiting
    // state has to.
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_EQ(sent.size(), 1u) << "a second press while the save waits";

    // Plays the answer that the alias is taken. It is a counter too, so a second such answer would
    // also be noticed as a change.
    d().set_alias_duplicate_count(d().alias_duplicate_count() + 1);
    settle();
    EXPECT_TRUE(inside(shown(), "aliasDuplicateQuestion")->isVisible());
    EXPECT_EQ(button->property("text").toString(), "Kontynuuj");
    // The question is the warning colour in both schemes, not the body text's.
    {
        // The palette belongs to the whole application, so it is kept here and put back after the
        // loop; otherwise the last scheme would stay for the rest of the test.
        const QPalette before = QGuiApplication::palette();
        for (bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            QPalette palette;
            // The scheme is derived from the window colour: 0x20 grey gives dark, 0xf3 grey gives
            // light.
            palette.setColor(QPalette::Window,
                             dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf3, 0xf3, 0xf3));
            QGuiApplication::setPalette(palette);
            settle();
            // Stops here if the palette did not switch the scheme, since the colour checks would
            // then test one scheme twice.
            ASSERT_EQ(app->globals().theme_flag().dark_mode(), dark);
            auto* question = inside(shown(), "aliasDuplicateQuestion");
            EXPECT_EQ(question->property("text").toString(),
                      QString::fromUtf8("Ten alias jest już w użyciu. W systemie będą widoczne "
                                        "urządzenia o tej samej nazwie. Czy kontynuować?"));
            EXPECT_EQ(question->property("color").value<QColor>(), QColor("#FF5722"));
            EXPECT_NE(app->globals().theme_colors().body_text(), QColor("#FF5722"));
        }
        QGuiApplication::setPalette(before);
        settle();
    }
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].what, "alias!") << "after the question the save is forced";

    // Plays a finished save. The key, alias and code are written before the counter is raised, so
    // that whoever reacts to the counter finds the complete result.
    auto result = [&](const QString& key, const QString& alias, const char* code) {
        d().set_alias_result_device_key(key);
        d().set_alias_result_alias(alias);
        d().set_alias_result_code(code);
        d().set_alias_result_count(d().alias_result_count() + 1);
        settle();
    };
    // Same alias and a good code, but the key of another terminal: the key alone must keep it out,
    // and A's save must still be waiting for the next line.
    result("B", "Hala", "OK_ALIAS");
    EXPECT_FALSE(inside(shown(), "aliasResult")->isVisible()) << "another terminal's result";
    result("A", "Hala", "OK_ALIAS");
    auto* line = inside(shown(), "aliasResult");
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->property("text").toString(),
              QString::fromUtf8("Alias urządzenia został zapisany."));

    // Typing clears the result line.
    auto* input = inside(shown(), "aliasInput");
    QMetaObject::invokeMethod(input, "edited", Q_ARG(QString, QStringLiteral("Hala 2")));
    settle();
    EXPECT_FALSE(inside(shown(), "aliasResult")->isVisible());
    EXPECT_EQ(d().config_alias_input(), "Hala 2");

    // A pasted text is cut to 32 characters.
    QMetaObject::invokeMethod(input, "edited", Q_ARG(QString, QString(40, 'x')));
    settle();
    // The limit holds in the state and in the field: of 40 characters, 32 stay in both, so the
    // field does not show text that would not be saved.
    EXPECT_EQ(d().config_alias_input(), QString(32, 'x'));
    EXPECT_EQ(input->property("text").toString(), QString(32, 'x'));
    d().set_config_alias_input("Hala 3");  // as the factory reset or an opening write it
    settle();
    EXPECT_EQ(input->property("text").toString(), "Hala 3") << "the field still follows";

    // A late answer of this save after a new opening does not show there.
    QMetaObject::invokeMethod(button, "clicked");
    // The same terminal is opened again while its save is unanswered.
    d().set_config_dialog_request(d().config_dialog_request() + 1);
    settle();
    // The key and the alias both match the recorded save, so neither can reject this answer; it is
    // the opening in between that makes it too late.
    result("A", last_alias, "ERR_ALIAS");
    EXPECT_FALSE(inside(shown(), "aliasResult")->isVisible());
}

// Assistive technology sees every control of each tab by a name: the inputs, the
// check box, the sliders and steppers by their row's label, the buttons by their
// caption.
TEST_F(DeviceConfigDialogTest, EveryControlOfEachTabHasAName) {
    // Brings in the work-mode tab's optional row, so that its combo box is checked as well.
    d().set_config_extra_options(true);
    d().set_config_display_supported(true);
    d().set_wifi_status_loading(false);
    // The interface is kept beside its role and name, so that a found control can also be pressed.
    struct Node {
        QAccessibleInterface* iface;
        QAccessible::Role role;
        QString name;
    };
    // Lists the accessible tree, parents before children. An invisible element is skipped with
    // everything below it, which leaves out the pages of the other tabs. The lambda calls itself
    // through the std::function it captures by reference, and the depth limit of 64 ends the walk
    // if the tree is unexpectedly deep.
    std::function<void(QAccessibleInterface*, std::vector<Node>&, int)> collect =
        [&](QAccessibleInterface* iface, std::vector<Node>& nodes, int depth) {
            if (iface == nullptr || depth > 64 || iface->state().invisible)
                return;
            nodes.push_back({iface, iface->role(), iface->text(QAccessible::Name)});
            for (int i = 0; i < iface->childCount(); ++i)
                collect(iface->child(i), nodes, depth + 1);
        };
    // Roles a user can act on; texts and containers are passed over, as they may have no name.
    const QAccessible::Role controls[] = {QAccessible::Button,  QAccessible::CheckBox,
                                          QAccessible::Slider,  QAccessible::ComboBox,
                                          QAccessible::PageTab, QAccessible::EditableText};
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(tab);
        d().invoke_choose_config_tab(tab);
        settle();
        // A focused field with text shows its clear button or, for a password, its
        // show/hide toggle.
        if (tab == 0 || tab == 2) {
            d().set_config_alias_input("Hala");
            d().set_wifi_password_input("12345678");
            settle();
            inside(shown(), tab == 0 ? "aliasInput" : "wifiPasswordInput")->forceActiveFocus();
            settle();
        }
        std::vector<Node> nodes;
        collect(QAccessible::queryAccessibleInterface(&app->window()), nodes, 0);
        int named = 0;
        for (const Node& node : nodes) {
            if (std::find(std::begin(controls), std::end(controls), node.role) ==
                std::end(controls))
                continue;
            // Trimmed first, so a name made of blanks counts as missing.
            EXPECT_FALSE(node.name.trimmed().isEmpty()) << "a control of role " << node.role;
            ++named;
        }
        if (tab == 0) {
            // The clear button's press, as assistive technology gives it, empties the field.
            for (const Node& node : nodes) {
                if (node.name == QString::fromUtf8("Wyczyść pole"))
                    node.iface->actionInterface()->doAction(
                        QAccessibleActionInterface::pressAction());
            }
            settle();
            // The field held "Hala" before, so an empty input also proves that the clear button
            // was found under its name and could be pressed.
            EXPECT_EQ(d().config_alias_input(), "");
        }
        // Guards against an empty pass: if the tree were not reached, the loop above would find no
        // control and no fault.
        EXPECT_GE(named, 6) << "the tabs, the footer and the tab's own controls";
    }
}

// The work-mode tab's row for a tag used without an event type: there only while
// the terminal offers it, usable once the terminal's settings are read, and a
// choice goes to the dialog's terminal of the moment.
TEST_F(DeviceConfigDialogTest, TheTagPolicyRowIsUsableOnceTheSettingsAreReadAndSendsTheChoice) {
    // Pairs of terminal key and choice, in the order they were sent.
    std::vector<std::pair<std::string, bool>> chosen;
    d().on_set_tag_without_type(
        [&chosen](const QString& key, bool on) { chosen.emplace_back(key.toStdString(), on); });
    d().invoke_choose_config_tab(1);
    d().set_config_extra_options(false);
    settle();
    // Searches again at each call, because the row is removed and built again as the option
    // changes; null means it is not there.
    auto row = [this] {
        return test::find_item(qvariant_cast<QQuickItem*>(shown()->property("contentItem")),
                               "tagPolicyRow");
    };
    EXPECT_EQ(row(), nullptr);
    d().set_config_extra_options(true);
    settle();
    ASSERT_NE(row(), nullptr);

    struct Case {
        bool available;
        bool loaded;
        bool flags;
        bool enabled;
    };
    // Each middle row takes away one of the three conditions, which shows that each is needed by
    // itself. The last row gives them back, so the combo is usable for the choices below.
    const Case cases[] = {{true, true, true, true},
                          {false, true, true, false},
                          {true, false, true, false},
                          {true, true, false, false},
                          {true, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "available " << c.available << ", loaded " << c.loaded
                                        << ", flags " << c.flags);
        d().set_config_device_available(c.available);
        d().set_config_loaded(c.loaded);
        d().set_config_flags_supported(c.flags);
        settle();
        QQuickItem* combo = test::find_item(row(), "tagPolicyCombo");
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->isEnabled(), c.enabled);
    }

    QQuickItem* combo = test::find_item(row(), "tagPolicyCombo");
    ASSERT_NE(combo, nullptr);
    // Entry 1 is sent as true and entry 0 as false.
    QMetaObject::invokeMethod(combo, "chosen", Q_ARG(int, 1), Q_ARG(QString, QString()));
    // The key changes while the same row stands, so the second choice must go to B; a key
    // remembered when the row was built would send it to A.
    d().set_config_device_key("B");
    settle();
    QMetaObject::invokeMethod(combo, "chosen", Q_ARG(int, 0), Q_ARG(QString, QString()));
    settle();
    const std::vector<std::pair<std::string, bool>> expected{{"A", true}, {"B", false}};
    EXPECT_EQ(chosen, expected);

    // Built again when offered again: the new row is usable at once.
    d().set_config_extra_options(false);
    // The combo pointer found above must not be used from here on, as its row goes away.
    settle();
    EXPECT_EQ(row(), nullptr);
    d().set_config_extra_options(true);
    settle();
    ASSERT_NE(row(), nullptr);
    ASSERT_NE(test::find_item(row(), "tagPolicyCombo"), nullptr);
    EXPECT_TRUE(test::find_item(row(), "tagPolicyCombo")->isEnabled());
}

// Return comes first, because it needs the dialog still open to show that it does nothing to it.
TEST_F(DeviceConfigDialogTest, EscapeClosesTheDialogAndReturnDoesNot) {
    auto* scope = inside(shown(), "dialogKeys");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // sendEvent delivers at once and does not take the event over, so an event on the stack is
    // right here; postEvent would need one on the heap.
    QCoreApplication::sendEvent(scope, &enter);
    settle();
    EXPECT_NE(shown(), nullptr);
    EXPECT_TRUE(d().config_dialog_open());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(scope, &escape);
    settle();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_FALSE(d().config_dialog_open());
}

// The communication error's "Wznów" with the keyboard: pressed by Space it asks for
// a reload; while the reload runs it keeps the keyboard (faded; Space again asks for
// nothing more), and once the terminal answers the error row goes with it. The keyboard
// goes on to a control of the dialog (the alias field it opens on), with its focus ring,
// never to the dialog alone.
TEST_F(DeviceConfigDialogTest, TheKeyboardStaysOnAControlWhenTheResumeButtonGoes) {
    // The callback records the request and changes nothing, so the error stays until the test
    // itself clears it and the button's states can be seen one by one.
    QStringList loads;
    d().on_load_device_config([&](const QString& key) { loads.push_back(key); });
    // The dialog's own root item, kept to tell focus on the dialog as such from focus on one of
    // its controls.
    auto* content = qvariant_cast<QQuickItem*>(shown()->property("contentItem"));
    auto focused = [&] { return app->window().activeFocusItem(); };
    // The focus item may be null, so failures print "(none)" instead of following a null pointer.
    auto name = [&] {
        return focused() != nullptr ? focused()->objectName().toStdString() : "(none)";
    };
    auto key = [&](Qt::Key k) {
        QTest::keyClick(&app->window(), k);
        settle();
    };
    // Both ways the button can go: after a time of waiting, during which it keeps the focus, and
    // straight away, without the waiting state in between.
    for (bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "the reload is awaited" : "the reload answers at once");
        loads.clear();
        d().set_config_device_available(true);
        d().set_config_error(true);
        settle();
        QQuickItem* resume = inside(shown(), "configResumeButton");
        ASSERT_TRUE(resume->isVisible());
        // Reaches the button by Tab as a user does, which also makes its focus ring appear. The
        // limit of 30 ends the search if the button cannot be reached, and the ASSERT below then
        // reports where the keyboard stands.
        for (int i = 0; i < 30 && focused() != resume; ++i)
            key(Qt::Key_Tab);
        ASSERT_EQ(focused(), resume) << name();
        EXPECT_TRUE(test::shows_focus_ring(resume));
        key(Qt::Key_Space);
        EXPECT_EQ(loads, QStringList{"A"});
        if (waits) {
            // Plays the start of the reload, which the recording callback does not do by itself.
            d().set_config_waiting(true);
            settle();
            EXPECT_EQ(focused(), resume) << name();
            EXPECT_TRUE(test::shows_focus_ring(resume));
            key(Qt::Key_Space);
            EXPECT_EQ(loads, QStringList{"A"}) << "a press while the settings are read";
            d().set_config_waiting(false);
        }
        // The terminal has answered: the error row goes, and with it the item that had the focus.
        d().set_config_error(false);
        settle();
        settle();
        ASSERT_FALSE(resume->isVisible());
        ASSERT_NE(focused(), nullptr);
        EXPECT_NE(focused(), content) << "the keyboard is on the dialog alone";
        EXPECT_EQ(name(), "aliasInput");
        EXPECT_TRUE(test::shows_focus_ring(focused())) << name();
    }
}

// Opened while the terminal cannot be reached, the dialog has the keyboard on the
// communication error's "Wznów" with its ring (Return there reads the settings again,
// never restores the factory settings); once the terminal answers, on the alias field.
TEST_F(DeviceConfigDialogTest, OpenedWithoutTheTerminalItOpensOnTheResumeButton) {
    QStringList loads;
    d().on_load_device_config([&](const QString& key) { loads.push_back(key); });
    // Set if Return reaches the factory reset instead of the focused button.
    bool restored = false;
    d().on_reset_device_config([&](const QString&) { restored = true; });
    // The terminal stays unreachable: the dialog's poll finds nothing new.
    d().on_config_unavailable([] {});
    // SetUp opened the dialog on a reachable terminal; it is closed so that the opening below
    // starts from the unreachable state.
    QMetaObject::invokeMethod(shown(), "closeDialog");
    settle();
    ASSERT_EQ(shown(), nullptr);
    // Written before the request, since the first control to get the keyboard is chosen from the
    // state at the opening.
    d().set_config_device_available(false);
    d().set_config_error(true);
    d().set_config_loaded(false);
    d().set_config_dialog_request(d().config_dialog_request() + 1);
    settle();
    settle();
    ASSERT_NE(shown(), nullptr);
    auto focused = [&] { return app->window().activeFocusItem(); };
    auto name = [&] {
        return focused() != nullptr ? focused()->objectName().toStdString() : "(none)";
    };
    ASSERT_EQ(name(), "configResumeButton");
    EXPECT_TRUE(test::shows_focus_ring(focused()));
    QTest::keyClick(&app->window(), Qt::Key_Return);
    settle();
    EXPECT_EQ(loads, QStringList{"A"});
    EXPECT_FALSE(restored);
    ASSERT_NE(shown(), nullptr);

    // The answer arrives while the dialog is open: the focused button goes, and the keyboard has
    // to move on without a key press.
    d().set_config_device_available(true);
    d().set_config_error(false);
    d().set_config_loaded(true);
    settle();
    settle();
    EXPECT_EQ(name(), "aliasInput");
    EXPECT_TRUE(test::shows_focus_ring(focused()));
}

}  // namespace
}  // namespace zud::ui
