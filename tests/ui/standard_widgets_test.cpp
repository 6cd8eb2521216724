// The standard widgets of the screens on the keyboard and the pointer: push
// button, check box and combo box keys, and the arrow buttons of the scroll
// bars. Offscreen, with key and mouse events sent to the window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::centre_of;
using test::settle;

// The probe window the tests below act on. Each handler appends one "|..." entry to the window's
// log property, so a test can read which signals fired, in what order and with what values:
// choosing "c" in the combo adds "|2c". The disabled button, check box and combo log different
// words from their enabled twins, so an entry that should not exist also tells which control
// raised it.
constexpr const char* kStandardWidgetsQml = R"(import QtQuick
import QtQuick.Controls
import Zud
import "qrc:/ui/widgets"
Window {
    width: 800
    height: 600
    property string log: ""
    AppButton { objectName: "button"; x: 10; y: 10; width: 120; height: 30; text: "Zapisz"
                onClicked: log += "|click" }
    AppButton { objectName: "disabledButton"; x: 10; y: 50; width: 120; height: 30
                text: "Usuń"; enabled: false; onClicked: log += "|disabled click" }
    AppCheckBox { objectName: "check"; x: 10; y: 90; text: "Anonimizuj"
                  onToggled: log += "|toggled " + checked }
    AppCheckBox { objectName: "disabledCheck"; x: 10; y: 130; text: "Zachowaj"; enabled: false
                  onToggled: log += "|disabled toggled" }
    AppComboBox { objectName: "combo"; x: 300; y: 10; width: 200
                  model: ["a", "b", "c", "d", "e", "f", "g", "h"]
                  onChosen: (i, t) => log += "|" + i + t }
    AppComboBox { objectName: "disabledCombo"; x: 300; y: 60; width: 200; enabled: false
                  model: ["a", "b", "c"]; onChosen: (i, t) => log += "|disabled " + i + t }
    ListView {
        objectName: "column"; x: 10; y: 300; width: 200; height: 100; clip: true
        model: 20
        delegate: Rectangle { width: 200; height: 20; color: index % 2 ? "#ddd" : "#fff" }
        ScrollBar.vertical: AppScrollBar { objectName: "columnBar" }
    }
    ListView {
        objectName: "row"; x: 300; y: 300; width: 200; height: 60; clip: true
        orientation: ListView.Horizontal
        model: 13
        delegate: Rectangle { width: 20; height: 40; color: index % 2 ? "#ddd" : "#fff" }
        ScrollBar.horizontal: AppScrollBar { objectName: "rowBar" }
    }
    ListView {
        objectName: "short"; x: 550; y: 300; width: 200; height: 100
        model: 3
        delegate: Rectangle { width: 200; height: 20 }
        ScrollBar.vertical: AppScrollBar { objectName: "shortBar" }
    }
}
)";

// Opens the probe window and sends it real input events. The key, click and wheel helpers each end
// with settle(), so a check can follow them directly; a test that sets a property itself calls
// settle() where the outcome has to be in place first.
class StandardWidgets : public test::WindowTest {
protected:
    // Runs before each test, so each one starts from the state written in the QML: empty log,
    // boxes unchecked, combos on entry 0.
    void SetUp() override { open_probe(kStandardWidgetsQml); }
    // The key goes to the window, not to a control, and Qt Quick passes it to the item with the
    // active focus. A test must therefore set the focus first.
    void key(Qt::Key k) {
        QTest::keyClick(&app->window(), k);
        settle();
    }
    void click(QQuickItem* target) {
        QTest::mouseClick(&app->window(), Qt::LeftButton, Qt::NoModifier, centre_of(target));
        settle();
    }
    // One notch of the wheel over `target`; towards the user (down) when `down`.
    void wheel(QQuickItem* target, bool down) {
        QPointF at = centre_of(target);
        // The angle delta counts eighths of a degree, so 120 is 15 degrees, one usual wheel notch,
        // and a negative y turns towards the user. The pixel delta is left null, so a control has
        // only the angle to go by.
        QWheelEvent event(at, app->window().mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers at once and does not take ownership, which is why the event can live
        // on the stack.
        QCoreApplication::sendEvent(&app->window(), &event);
        settle();
    }
    // The popup is a QObject and not an item, so its state is read through properties. list_open
    // uses the result without a null check: pass combo boxes only.
    QObject* popup_of(QQuickItem* combo) {
        return qvariant_cast<QObject*>(combo->property("popup"));
    }
    bool list_open(QQuickItem* combo) { return popup_of(combo)->property("visible").toBool(); }
};

// Qt reports the main Return key and the keypad's Enter as two different keys, so both need
// testing.
const Qt::Key kActivationKeys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter};

TEST_F(StandardWidgets, APushButtonTakesTheFocusAndSpaceOrReturnActivateIt) {
    auto* button = item("button");
    click(button);
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_EQ(log(), "|click");
    for (Qt::Key k : kActivationKeys) {
        SCOPED_TRACE(k);
        clear_log();
        key(k);
        EXPECT_EQ(log(), "|click");
        EXPECT_TRUE(button->hasActiveFocus());
    }
    // Other keys do nothing.
    clear_log();
    // The button still has the focus from the loop above, so an empty log means that it received
    // these keys and ignored them.
    key(Qt::Key_A);
    key(Qt::Key_Escape);
    EXPECT_EQ(log(), "");

    // A disabled button takes neither focus nor keys nor clicks.
    auto* disabled = item("disabledButton");
    // The focus request must be refused. The keys sent below go to whatever holds the focus
    // afterwards, and the final empty log also requires that the first button does not react to
    // them.
    disabled->forceActiveFocus();
    EXPECT_FALSE(disabled->hasActiveFocus());
    click(disabled);
    for (Qt::Key k : kActivationKeys)
        key(k);
    EXPECT_EQ(log(), "");
}

// Assistive technology's press (and toggle) action: it acts like a click on an enabled
// control and does nothing on a disabled one (Qt 6.4 reports a disabled control as
// enabled and would click it).
TEST_F(StandardWidgets, AccessibleActionsActOnlyOnEnabledControls) {
    struct Case {
        const char* control;
        QString action;
        const char* log;
    };
    // The rows share one window and their order matters. The first "check" row turns the box on
    // and logs true; the second starts from that state and logs false.
    const Case cases[] = {
        {"button", QAccessibleActionInterface::pressAction(), "|click"},
        {"disabledButton", QAccessibleActionInterface::pressAction(), ""},
        {"check", QAccessibleActionInterface::pressAction(), "|toggled true"},
        {"check", QAccessibleActionInterface::toggleAction(), "|toggled false"},
        {"disabledCheck", QAccessibleActionInterface::toggleAction(), ""},
        {"disabledCheck", QAccessibleActionInterface::pressAction(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.control << " " << c.action.toStdString());
        clear_log();
        // Qt keeps the interface in its own cache and owns it, so the test does not delete it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item(c.control));
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        // The action reaches the control without passing through mouse or key delivery, so the
        // window's own skipping of disabled items plays no part here.
        iface->actionInterface()->doAction(c.action);
        settle();
        EXPECT_EQ(log(), c.log);
    }
    // The log would miss a box that changed its state without raising toggled, so the state is
    // checked too.
    EXPECT_FALSE(item("disabledCheck")->property("checked").toBool());
}

TEST_F(StandardWidgets, TabMovesTheFocusOntoAButton) {
    auto* check = item("check");
    check->forceActiveFocus();
    // Going backwards from the check box, the next item in declaration order is the disabled
    // button. The focus has to skip it and land on the enabled one.
    key(Qt::Key_Backtab);
    EXPECT_TRUE(item("button")->hasActiveFocus());
    key(Qt::Key_Return);
    EXPECT_EQ(log(), "|click");
}

TEST_F(StandardWidgets, ACheckBoxFlipsOnSpaceOrReturnThenRaisesToggled) {
    auto* check = item("check");
    check->forceActiveFocus();
    ASSERT_TRUE(check->hasActiveFocus());
    // Mirrors the expected state, starting from the unchecked box. The four keys give true, false,
    // true, false, so the box is unchecked again and the click after the loop logs true.
    bool state = false;
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(k);
        clear_log();
        key(k);
        state = !state;
        EXPECT_EQ(check->property("checked").toBool(), state);
        // toggled comes after the flip: it sees the new state.
        EXPECT_EQ(log(), QString("|toggled ") + (state ? "true" : "false"));
    }
    clear_log();
    click(check);
    EXPECT_EQ(log(), "|toggled true");

    // A screen setting the state raises nothing.
    clear_log();
    // The click left the box checked, so both assignments are real changes and neither may raise
    // toggled.
    check->setProperty("checked", false);
    check->setProperty("checked", true);
    settle();
    EXPECT_EQ(log(), "");

    // A disabled box ignores keys and clicks.
    auto* disabled = item("disabledCheck");
    disabled->forceActiveFocus();
    EXPECT_FALSE(disabled->hasActiveFocus());
    click(disabled);
    EXPECT_FALSE(disabled->property("checked").toBool());
    EXPECT_EQ(log(), "");
}

TEST_F(StandardWidgets, ReturnOrAClickOpensTheComboListWhereUpAndDownChooseAtOnce) {
    auto* combo = item("combo");
    combo->forceActiveFocus();
    // Entry 4 is "e", three steps from the last one. The log is not cleared before the check
    // below, so that check also covers this assignment: setting the index from code raises no
    // chosen.
    combo->setProperty("currentIndex", 4);
    settle();
    key(Qt::Key_Return);
    ASSERT_TRUE(list_open(combo));
    EXPECT_EQ(log(), "");

    struct Step {
        Qt::Key key;
        int index;
        const char* log;
        bool open;
    };
    // Each step goes on from the state the last one left. Down runs 4, 5, 6, 7 and then stays
    // without a signal. Closing with Return, Enter or Escape keeps the entry already chosen and
    // logs nothing. Up on the closed list still chooses (5 to 4), and the last Return reopens the
    // list for the checks that follow.
    const Step steps[] = {
        {Qt::Key_Down, 5, "|5f", true}, {Qt::Key_Down, 6, "|6g", true},
        {Qt::Key_Down, 7, "|7h", true}, {Qt::Key_Down, 7, "", true},  // the last entry
        {Qt::Key_Up, 6, "|6g", true},   {Qt::Key_Return, 6, "", false},
        {Qt::Key_Return, 6, "", true},  {Qt::Key_Up, 5, "|5f", true},
        {Qt::Key_Escape, 5, "", false}, {Qt::Key_Enter, 5, "", true},
        {Qt::Key_Enter, 5, "", false},  {Qt::Key_Up, 4, "|4e", false},
        {Qt::Key_Return, 4, "", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "key " << s.key << " to " << s.index);
        clear_log();
        key(s.key);
        EXPECT_EQ(combo->property("currentIndex").toInt(), s.index);
        EXPECT_EQ(log(), s.log);
        EXPECT_EQ(list_open(combo), s.open);
    }
    // The entry chosen in the open list is the marked one and in sight.
    auto* list = qvariant_cast<QQuickItem*>(popup_of(combo)->property("contentItem"));
    ASSERT_NE(list, nullptr);
    // The list view has its own currentIndex, separate from the combo's, and it must follow.
    EXPECT_EQ(list->property("currentIndex").toInt(), 4);
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(list->property("currentIndex").toInt(), 7);
    // The lower edge of the visible part in content coordinates. The eighth entry ends at 8 * 40 =
    // 320, so in a view 240 px high contentY must have reached about 80 for it to be fully in
    // sight.
    double bottom = list->property("contentY").toDouble() + list->height();
    EXPECT_GE(bottom, 8 * 40 - 0.5);
    key(Qt::Key_Escape);
    ASSERT_FALSE(list_open(combo));

    // A click opens the list; a click on an entry chooses it (also the current
    // one, the second time) and closes the list.
    combo->setProperty("currentIndex", 0);
    for (int chosen : {2, 2, 7}) {
        SCOPED_TRACE(chosen);
        clear_log();
        click(combo);
        ASSERT_TRUE(list_open(combo));
        auto* view = qvariant_cast<QQuickItem*>(popup_of(combo)->property("contentItem"));
        // Entry 7 covers 280 to 320 and is out of the 240 px view until the list is scrolled by
        // 80; entry 2 is in sight at 0.
        view->setProperty("contentY", chosen < 6 ? 0 : 80);
        settle();
        // The middle of the entry, less the scroll offset: 2 * 40 + 20 - 0 = 100 for entry 2 and 7
        // * 40 + 20 - 80 = 220 for entry 7. The click needs window coordinates, hence the mapping
        // to the scene.
        QPointF entry = view->mapToScene(
            QPointF(view->width() / 2, chosen * 40 + 20 - view->property("contentY").toDouble()));
        QTest::mouseClick(&app->window(), Qt::LeftButton, Qt::NoModifier, entry.toPoint());
        settle();
        EXPECT_FALSE(list_open(combo));
        EXPECT_EQ(combo->property("currentIndex").toInt(), chosen);
        EXPECT_EQ(log(), QString("|%1%2").arg(chosen).arg(QChar('a' + chosen)));
    }
}

TEST_F(StandardWidgets, TheWheelChoosesWhileFocusedAndStopsAtTheEnds) {
    auto* combo = item("combo");
    // Not focused: the wheel passes by.
    wheel(combo, true);
    EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
    EXPECT_EQ(log(), "");
    combo->forceActiveFocus();
    struct Step {
        bool down;
        int index;
        const char* log;
    };
    // Each step starts at the index the last one left. A notch that cannot move the index must not
    // raise chosen either.
    const Step steps[] = {{false, 0, ""},  // already the first entry
                          {true, 1, "|1b"},
                          {true, 2, "|2c"},
                          {false, 1, "|1b"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.down ? "down" : "up") << " to " << s.index);
        clear_log();
        wheel(combo, s.down);
        EXPECT_EQ(combo->property("currentIndex").toInt(), s.index);
        EXPECT_EQ(log(), s.log);
    }
    combo->setProperty("currentIndex", 7);
    clear_log();
    wheel(combo, true);
    EXPECT_EQ(combo->property("currentIndex").toInt(), 7);
    EXPECT_EQ(log(), "");
}

TEST_F(StandardWidgets, ADisabledComboBoxIgnoresInput) {
    auto* combo = item("disabledCombo");
    combo->forceActiveFocus();
    EXPECT_FALSE(combo->hasActiveFocus());
    click(combo);
    EXPECT_FALSE(list_open(combo));
    // Down followed by Up would bring the index back to 0, so the index alone could hide a
    // reaction. The empty log at the end rules that out.
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Down, Qt::Key_Up})
        key(k);
    wheel(combo, true);
    EXPECT_FALSE(list_open(combo));
    EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
    EXPECT_EQ(log(), "");
}

// Scroll bars ------------------------------------------------------------------------

// Each arrow click moves the view 10 px; neither end is passed.
TEST_F(StandardWidgets, ScrollBarArrowsStepTenPixelsAndStopAtTheEnds) {
    struct Case {
        const char* view;
        const char* bar;
        const char* offset;  // contentY or contentX
        double start;
        bool forward;
        double expected;
    };
    // column: 20 x 20 px in 100 px (0..300); row: 13 x 20 px in 200 px (0..60).
    const Case cases[] = {
        {"column", "columnBar", "contentY", 0, true, 10},
        {"column", "columnBar", "contentY", 10, true, 20},
        {"column", "columnBar", "contentY", 20, false, 10},
        {"column", "columnBar", "contentY", 0, false, 0},
        {"column", "columnBar", "contentY", 4, false, 0},
        {"column", "columnBar", "contentY", 295, true, 300},
        {"column", "columnBar", "contentY", 300, true, 300},
        {"column", "columnBar", "contentY", 300, false, 290},
        {"row", "rowBar", "contentX", 0, true, 10},
        {"row", "rowBar", "contentX", 0, false, 0},
        {"row", "rowBar", "contentX", 55, true, 60},
        {"row", "rowBar", "contentX", 60, true, 60},
        {"row", "rowBar", "contentX", 30, false, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.view << " from " << c.start << (c.forward ? " forward" : " back"));
        auto* view = item(c.view);
        auto* bar = item(c.bar);
        // Setting the offset makes each case independent of the one before. The starts less than
        // one step from an end test the clamp: 4 back gives 0, not -6, and 295 forward gives 300,
        // not 305.
        view->setProperty(c.offset, c.start);
        settle();
        ASSERT_TRUE(bar->isVisible());
        // The search covers this bar's own children, so all bars can use the same two arrow names.
        auto* arrow =
            bar->findChild<QQuickItem*>(c.forward ? "scrollArrowForward" : "scrollArrowBack");
        ASSERT_NE(arrow, nullptr);
        ASSERT_TRUE(arrow->isVisible());
        click(arrow);
        // The view must be at its final offset once click() has settled; a movement still under
        // way would fail here.
        EXPECT_DOUBLE_EQ(view->property(c.offset).toDouble(), c.expected);
    }
    // Nothing to scroll: no bar.
    EXPECT_FALSE(item("shortBar")->isVisible());
}

TEST_F(StandardWidgets, TheComboListScrollsByItsArrows) {
    auto* combo = item("combo");
    click(combo);
    ASSERT_TRUE(list_open(combo));
    auto* list = qvariant_cast<QQuickItem*>(popup_of(combo)->property("contentItem"));
    ASSERT_NE(list, nullptr);
    QQuickItem* bar = nullptr;
    // Keeps the last match and leaves bar null if there is none, which the assertion below
    // catches.
    for (auto* child : list->findChildren<QQuickItem*>("comboListScrollBar"))
        bar = child;
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());  // eight entries, six shown
    auto* back = bar->findChild<QQuickItem*>("scrollArrowBack");
    auto* forward = bar->findChild<QQuickItem*>("scrollArrowForward");
    struct Step {
        QQuickItem* arrow;
        double expected;
    };
    // Eight 40 px entries in 240 px: 0..80.
    list->setProperty("contentY", 0);
    settle();
    // Unlike the cases of the test above, these steps build on each other: back at 0 stays, 10,
    // 20, back to 10, then seven clicks forward reach 80 and an eighth stays there.
    const Step steps[] = {{back, 0},     {forward, 10}, {forward, 20}, {back, 10},
                          {forward, 20}, {forward, 30}, {forward, 40}, {forward, 50},
                          {forward, 60}, {forward, 70}, {forward, 80}, {forward, 80}};
    // Numbers the steps in failure messages, since several of them share the same arrow and
    // expected offset.
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(n++);
        click(s.arrow);
        EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), s.expected);
        EXPECT_TRUE(list_open(combo));  // scrolling keeps the list open
    }
    EXPECT_EQ(log(), "");  // and chooses nothing
}

}  // namespace
}  // namespace zud::ui
