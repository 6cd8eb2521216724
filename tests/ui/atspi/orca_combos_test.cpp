// What Orca says of the combo boxes of the window, by real keys on the X server, with
// Orca itself running beside the window (bus_session.sh --orca): the box's name and
// value when it takes the keyboard, and each entry the arrows reach.
#include <gtest/gtest.h>

#include <QAccessible>
#include <functional>

#include "bus_fixture.h"
#include "orca_speech.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class OrcaCombos : public BusAccessibility {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        activate_for_orca();
    }
    static QString text_at(QQuickItem* combo, int row) {
        QString text;
        QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, row));
        return text;
    }
    static std::string accessible_name(QQuickItem* item) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        return iface != nullptr ? iface->text(QAccessible::Name).toStdString() : std::string();
    }
    // The combo box `combo` takes the keyboard by Shift+Tab: Orca says its name and the entry it
    // shows. Then Down (Up at the last entry) and, `both_ways`, back: Orca says each
    // entry reached.
    void walk(QQuickItem* combo, bool both_ways = true) {
        ASSERT_NE(combo, nullptr);
        const std::string name = accessible_name(combo);
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        // Shift+Tab from the control after it.
        QQuickItem* next = combo->nextItemInFocusChain(true);
        ASSERT_NE(next, nullptr);
        next->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        speech.settled(speech.mark(), std::chrono::milliseconds(1000),
                       std::chrono::milliseconds(10000));
        const auto start = speech.mark();
        x_keys({"Shift+Tab"});
        ASSERT_TRUE(wait_until([&] { return combo->hasActiveFocus(); }));
        const std::string value = combo->property("displayText").toString().toStdString();
        // The name, then the value (Orca says them one after the other).
        const auto said = speech.since(
            start,
            [&](const auto& after) {
                return OrcaSpeech::contains(after, name) && OrcaSpeech::contains(after, value);
            },
            std::chrono::milliseconds(60000));
        EXPECT_TRUE(OrcaSpeech::contains(said, name) && OrcaSpeech::contains(said, value))
            << "not said: '" << name << "' and '" << value << "'; said:\n"
            << OrcaSpeech::joined(said);
        speech.settled(start, std::chrono::milliseconds(1500), std::chrono::milliseconds(10000));
        const int count = combo->property("count").toInt();
        ASSERT_GE(count, 2);
        const bool at_end = combo->property("currentIndex").toInt() >= count - 1;
        std::vector<const char*> keys = at_end ? std::vector<const char*>{"Up", "Down"}
                                               : std::vector<const char*>{"Down", "Up"};
        if (!both_ways)
            keys.pop_back();
        for (const char* key : keys) {
            SCOPED_TRACE(key);
            const int was = combo->property("currentIndex").toInt();
            const auto before = speech.mark();
            x_keys({key});
            ASSERT_TRUE(wait_until([&] { return combo->property("currentIndex").toInt() != was; }));
            const std::string entry =
                text_at(combo, combo->property("currentIndex").toInt()).toStdString();
            EXPECT_TRUE(speech.heard(before, entry, std::chrono::milliseconds(15000)))
                << "not said: '" << entry << "'; said:\n"
                << OrcaSpeech::joined(speech.settled(before));
        }
    }
    QQuickItem* in_dialog(const char* dialog, const char* name) {
        QObject* popup = test::dialog(window().window(), dialog);
        return popup != nullptr ? test::inside(popup, name, test::Hidden::Skipped) : nullptr;
    }
    // A key the window leaves alone (Control) gives the window the X keyboard: Orca
    // takes it for the active window, whose events it follows.
    void activate_for_orca() {
        const auto at = speech.mark();
        x_keys({"Control_L"});
        speech.settled(at, std::chrono::milliseconds(1000), std::chrono::milliseconds(10000));
    }
    OrcaSpeech speech;
};

// The add dialog of the events page: its event kind and the date boxes of its moment.
TEST_F(OrcaCombos, TheEventDialogsBoxesSayTheirValueAndEachEntryReached) {
    root().navigate(ui::RootState::Events);
    test::settle();
    click("addEventButton");
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AddEventDialog") != nullptr; }));
    walk(in_dialog("AddEventDialog", "addKindChooser"));
    // The date boxes one way (the group's time is the screen reader's).
    for (const char* name : {"entryDayChooser", "entryMonthChooser", "entryYearChooser"}) {
        SCOPED_TRACE(name);
        walk(in_dialog("AddEventDialog", name), false);
    }
}

// 'Pracownik' of "Przypisz znacznik": the add-new entry, only marked by the arrows, is
// said but not selected; the employee reached by the arrows is chosen and selected.
TEST_F(OrcaCombos, TheAssignDialogsEmployeeSaysEachEntryAndTheAddNewEntryIsNotTaken) {
    root().navigate(ui::RootState::Tags);
    test::settle();
    auto& tags = globals().tags();
    for (int i = 0; i < static_cast<int>(tags.visible_tag_rows()->size()); ++i)
        if (tags.visible_tag_rows()->row(i)->token == "BBBB000002")
            tags.set_current_row_index(i);
    test::settle();
    click("assignTagButton");
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AssignTagDialog") != nullptr; }));
    QQuickItem* chooser = in_dialog("AssignTagDialog", "workerChooser");
    ASSERT_NE(chooser, nullptr);
    // From the placeholder Down marks the add-new entry, Down again reaches an employee.
    walk(chooser);
    ASSERT_EQ(chooser->property("currentIndex").toInt(), 0);
    const std::string add_new = text_at(chooser, 1).toStdString();
    const std::string employee = text_at(chooser, 2).toStdString();
    for (const auto& [entry, taken] : {std::pair{add_new, false}, std::pair{employee, true}}) {
        SCOPED_TRACE(entry);
        const auto before = speech.mark();
        x_keys({"Down"});
        EXPECT_TRUE(speech.heard(before, entry, std::chrono::milliseconds(15000)))
            << OrcaSpeech::joined(speech.settled(before));
        // The entry reached has the accessible focus; only a taken one is selected (as
        // the bridge serves them: the entries of a closed list are not showing, so the
        // bus reader's walk passes them by).
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(chooser);
        ASSERT_NE(box, nullptr);
        QAccessibleInterface* at = nullptr;
        for (int i = 0; i < box->childCount(); ++i) {
            QAccessibleInterface* child = box->child(i);
            if (child != nullptr && child->role() == QAccessible::ListItem &&
                child->text(QAccessible::Name).toStdString() == entry)
                at = child;
        }
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(at->state().focused);
        EXPECT_EQ(at->state().selected, taken);
    }
}

// A box of the settings: the order of an employee's names.
TEST_F(OrcaCombos, ASettingsBoxSaysItsValueAndEachEntryReached) {
    root().navigate(ui::RootState::Settings);
    test::settle();
    // The first box the page shows with entries to choose from.
    QQuickItem* page = shown("settingsPage");
    ASSERT_NE(page, nullptr);
    QQuickItem* box = nullptr;
    std::function<void(QQuickItem*)> look = [&](QQuickItem* at) {
        for (QQuickItem* child : at->childItems()) {
            if (box != nullptr || !child->isVisible())
                continue;
            if (child->inherits("QQuickComboBox") && child->isEnabled() &&
                child->property("count").toInt() >= 2)
                box = child;
            else
                look(child);
        }
    };
    look(page);
    walk(box);
}

}  // namespace
}  // namespace zud::app
