// The controls of the screens as assistive technology sees them, through QAccessible,
// one kind at a time: push buttons (the framed ones too), check
// boxes, combo boxes with their entries, text inputs with their editable text, a
// dialog and a text. Disabled controls say so and ignore every action.
#include <gtest/gtest.h>

#include <QtQml/qqml.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <memory>
#include <vector>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::settle;

constexpr const char* kProbe = R"(import QtQuick
import QtQuick.Controls
import Zud
import "qrc:/ui/widgets"
Window {
    id: win
    width: 900
    height: 700
    property string log: ""
    function openFrame() {
        var c = Qt.createComponent("qrc:/ui/widgets/DialogFrame.qml");
        var p = c.createObject(Overlay.overlay, { title: "Usuń pracownika", confirmText: "Usuń",
                                                  destructive: true, keyRule: "standard" });
        p.confirmed.connect(function() { win.log += "|confirmed"; });
        p.open();
        return p;
    }
    Column {
        x: 10; y: 10; spacing: 6
        AppButton { objectName: "button"; text: "Zapisz"; onClicked: win.log += "|button" }
        AppButton { objectName: "buttonOff"; text: "Usuń"; enabled: false
                    onClicked: win.log += "|buttonOff" }
        FrameButton { objectName: "frame"; text: "Wybierz"; onClicked: win.log += "|frame" }
        Item {
            objectName: "disabledPanel"; width: 160; height: 30; enabled: false
            FrameButton { objectName: "frameOff"; text: "Anuluj"; onClicked: win.log += "|frameOff" }
        }
        AppCheckBox { objectName: "box"; text: "Anonimizuj"; onToggled: win.log += "|box " + checked }
        AppCheckBox { objectName: "boxOff"; text: "Zachowaj"; enabled: false
                      onToggled: win.log += "|boxOff" }
    }
    Column {
        x: 400; y: 10; spacing: 6
        AppComboBox { objectName: "combo"; width: 200; model: ["Styczeń", "Luty", "Marzec"]
                      Accessible.name: "Miesiąc"
                      onChosen: (i, t) => win.log += "|chosen " + i + " " + t }
        AppComboBox { objectName: "comboOff"; width: 200; model: ["Styczeń", "Luty"]
                      enabled: false; Accessible.name: "Rok"
                      onChosen: (i, t) => win.log += "|comboOff" }
        AppTextField { objectName: "field"; width: 200; text: "Kowalski"; Accessible.name: "Nazwisko"
                       onEdited: (t) => win.log += "|edited " + t }
        AppTextField { objectName: "fieldOff"; width: 200; text: "Stały"; enabled: false
                       Accessible.name: "Dział"; onEdited: (t) => win.log += "|fieldOff" }
        AppTextField { objectName: "fieldReadOnly"; width: 200; text: "Tylko"; readOnly: true
                       Accessible.name: "Stanowisko"; onEdited: (t) => win.log += "|readOnly" }
        AppTextField { objectName: "secret"; width: 200; text: "tajne"; password: true
                       Accessible.name: "Hasło" }
        DialogText { objectName: "text"; width: 200; text: "Czy na pewno?" }
    }
}
)";

class ControlAccessibility : public test::WindowTest {
protected:
    void SetUp() override { open_probe(kProbe); }
    QAccessibleInterface* iface(const char* name) {
        QQuickItem* at = item(name);
        return at != nullptr ? QAccessible::queryAccessibleInterface(at) : nullptr;
    }
    void act(QAccessibleInterface* target, const QString& action) {
        ASSERT_NE(target, nullptr);
        ASSERT_NE(target->actionInterface(), nullptr);
        target->actionInterface()->doAction(action);
        settle();
    }
    // The nodes under the window, depth first.
    std::vector<QAccessibleInterface*> tree() {
        std::vector<QAccessibleInterface*> nodes;
        std::vector<QAccessibleInterface*> todo{
            QAccessible::queryAccessibleInterface(&app->window())};
        while (!todo.empty()) {
            QAccessibleInterface* at = todo.back();
            todo.pop_back();
            nodes.push_back(at);
            for (int i = at->childCount() - 1; i >= 0; --i)
                todo.push_back(at->child(i));
        }
        return nodes;
    }
};

const QString kPress = QAccessibleActionInterface::pressAction();
const QString kToggle = QAccessibleActionInterface::toggleAction();
const QString kFocus = QAccessibleActionInterface::setFocusAction();

// Role, name, disabled state and actions of each kind; each node sits in the tree
// under the window and knows its parent.
TEST_F(ControlAccessibility, EachKindHasItsRoleNameStateAndActions) {
    struct Case {
        const char* object;
        QAccessible::Role role;
        const char* name;
        bool disabled;
        QStringList actions;
    };
    const Case cases[] = {
        {"button", QAccessible::Button, "Zapisz", false, {kPress, kFocus}},
        {"buttonOff", QAccessible::Button, "Usuń", true, {kPress, kFocus}},
        {"frame", QAccessible::Button, "Wybierz", false, {kPress, kFocus}},
        {"frameOff", QAccessible::Button, "Anuluj", true, {kPress, kFocus}},  // by its parent
        {"box", QAccessible::CheckBox, "Anonimizuj", false, {kToggle, kPress, kFocus}},
        {"boxOff", QAccessible::CheckBox, "Zachowaj", true, {kToggle, kPress, kFocus}},
        {"combo", QAccessible::ComboBox, "Miesiąc", false, {kPress, kFocus}},
        {"comboOff", QAccessible::ComboBox, "Rok", true, {kPress, kFocus}},
        {"field", QAccessible::EditableText, "Nazwisko", false, {kFocus}},
        {"fieldOff", QAccessible::EditableText, "Dział", true, {kFocus}},
        {"fieldReadOnly", QAccessible::StaticText, "Stanowisko", false, {kFocus}},
        {"text", QAccessible::StaticText, "Czy na pewno?", false, {}},
    };
    auto nodes = tree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        QAccessibleInterface* node = iface(c.object);
        ASSERT_NE(node, nullptr);
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), node), nodes.end());
        EXPECT_EQ(node->role(), c.role);
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
        EXPECT_EQ(node->state().disabled != 0, c.disabled);
        EXPECT_FALSE(node->state().invisible);
        ASSERT_NE(node->actionInterface(), nullptr);
        EXPECT_EQ(node->actionInterface()->actionNames(), c.actions);
        ASSERT_NE(node->parent(), nullptr);
        EXPECT_EQ(node->parent()->role(), QAccessible::Window);
        EXPECT_GE(node->parent()->indexOfChild(node), 0);
        EXPECT_TRUE(node->rect().isValid());
    }
}

// Assistive technology turning on while the screen is up (as a screen reader
// started after the program does) takes no control's name: Qt then flags a
// password input as a password edit, which on its own would empty the name. The
// input still reports itself a password edit, while its text is hidden.
TEST_F(ControlAccessibility, NamesStayWhenAssistiveTechnologyTurnsOn) {
    QAccessible::setActive(true);
    settle();
    struct Case {
        const char* object;
        const char* name;
    };
    const Case cases[] = {{"button", "Zapisz"},
                          {"box", "Anonimizuj"},
                          {"combo", "Miesiąc"},
                          {"field", "Nazwisko"},
                          {"secret", "Hasło"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        QAccessibleInterface* node = iface(c.object);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
    }
    // Nor does a control part of another (the combo box's text) join the tree unnamed.
    const QAccessible::Role controls[] = {QAccessible::Button, QAccessible::CheckBox,
                                          QAccessible::ComboBox, QAccessible::EditableText};
    for (QAccessibleInterface* node : tree()) {
        if (std::find(std::begin(controls), std::end(controls), node->role()) !=
            std::end(controls)) {
            EXPECT_FALSE(node->text(QAccessible::Name).isEmpty())
                << "a control of role " << node->role();
        }
    }
    // Shown and hidden again: the echo mode changes twice while active.
    QQuickItem* secret = item("secret");
    for (bool revealed : {true, false}) {
        SCOPED_TRACE(revealed);
        secret->setProperty("revealed", revealed);
        settle();
        EXPECT_EQ(iface("secret")->text(QAccessible::Name), "Hasło");
        EXPECT_EQ(iface("secret")->state().passwordEdit != 0, !revealed);
    }
    QAccessible::setActive(false);
}

// A control built while assistive technology is active carries, before the
// `Accessible` properties its QML declares, a blank set Qt made in its
// constructor. The declared set is the one that counts.
TEST_F(ControlAccessibility, TheDeclaredAccessiblePropertiesCountNotABlankSetBeforeThem) {
    struct Case {
        const char* object;
        const char* name;
    };
    const Case cases[] = {{"box", "Anonimizuj"}, {"button", "Zapisz"}, {"field", "Nazwisko"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        QQuickItem* control = item(c.object);
        ASSERT_NE(control, nullptr);
        QObject* declared = nullptr;
        for (QObject* child : control->children()) {
            if (child->inherits("QQuickAccessibleAttached"))
                declared = child;
        }
        ASSERT_NE(declared, nullptr);
        // A blank set made apart from the engine, then the declared one moved after it.
        QQmlAttachedPropertiesFunc make =
            qmlAttachedPropertiesFunction(control, declared->metaObject());
        ASSERT_NE(make, nullptr);
        ASSERT_NE(make(control), nullptr);
        declared->setParent(nullptr);
        declared->setParent(control);

        QAccessibleInterface* node = iface(c.object);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
    }
}

// A press clicks an enabled button (the framed ones too) and does
// nothing on a disabled one; a control that turns disabled says so at once.
TEST_F(ControlAccessibility, PressesClickEnabledButtonsOnly) {
    struct Case {
        const char* object;
        const char* log;
    };
    const Case cases[] = {
        {"button", "|button"}, {"buttonOff", ""}, {"frame", "|frame"}, {"frameOff", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        clear_log();
        act(iface(c.object), kPress);
        EXPECT_EQ(log(), c.log);
    }

    item("button")->setEnabled(false);
    EXPECT_TRUE(iface("button")->state().disabled);
    clear_log();
    act(iface("button"), kPress);
    EXPECT_EQ(log(), "");
    item("button")->setEnabled(true);
    EXPECT_FALSE(iface("button")->state().disabled);
    act(iface("button"), kPress);
    EXPECT_EQ(log(), "|button");
}

TEST_F(ControlAccessibility, CheckBoxesToggleAndReportTheirStateWhileEnabled) {
    QAccessibleInterface* box = iface("box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->state().checkable);
    EXPECT_FALSE(box->state().checked);
    act(box, kToggle);
    EXPECT_EQ(log(), "|box true");
    EXPECT_TRUE(box->state().checked);
    act(box, kPress);
    EXPECT_EQ(log(), "|box true|box false");
    EXPECT_FALSE(box->state().checked);

    clear_log();
    for (const QString& action : {kToggle, kPress, kFocus})
        act(iface("boxOff"), action);
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(item("boxOff")->property("checked").toBool());
    EXPECT_FALSE(item("boxOff")->hasActiveFocus());
}

// The entries are list items named by their text, the current one selected; a press
// on one chooses it as a click in the list would. The press on the combo box opens
// and closes its list. Nothing of it acts while the combo box is disabled.
TEST_F(ControlAccessibility, ComboBoxEntriesAreNamedListItemsThatChoose) {
    QAccessibleInterface* combo = iface("combo");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->text(QAccessible::Value), "Styczeń");
    EXPECT_TRUE(combo->state().expandable);
    EXPECT_FALSE(combo->state().expanded);
    QStringList names;
    std::vector<QAccessibleInterface*> rows;
    for (int i = 0; i < combo->childCount(); ++i) {
        QAccessibleInterface* row = combo->child(i);
        ASSERT_NE(row, nullptr);
        if (row->role() != QAccessible::ListItem)
            continue;
        names.push_back(row->text(QAccessible::Name));
        rows.push_back(row);
        EXPECT_EQ(row->parent(), combo);
        EXPECT_EQ(combo->indexOfChild(row), i);
    }
    ASSERT_EQ(names, (QStringList{"Styczeń", "Luty", "Marzec"}));
    EXPECT_TRUE(rows[0]->state().selected);
    EXPECT_FALSE(rows[2]->state().selected);
    EXPECT_TRUE(rows[2]->state().selectable);

    act(rows[2], kPress);
    EXPECT_EQ(log(), "|chosen 2 Marzec");
    EXPECT_EQ(item("combo")->property("currentIndex").toInt(), 2);
    EXPECT_TRUE(rows[2]->state().selected);
    EXPECT_EQ(combo->text(QAccessible::Value), "Marzec");

    act(combo, kPress);
    EXPECT_TRUE(combo->state().expanded);
    EXPECT_FALSE(rows[1]->state().offscreen);
    act(combo, kPress);
    EXPECT_FALSE(combo->state().expanded);

    // A shorter list: the entries past its end are gone.
    item("combo")->setProperty("model", QStringList{"Kwiecień"});
    settle();
    int entries = 0;
    for (int i = 0; i < combo->childCount(); ++i)
        entries += combo->child(i)->role() == QAccessible::ListItem ? 1 : 0;
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(rows[2]->isValid());
    EXPECT_EQ(rows[0]->text(QAccessible::Name), "Kwiecień");

    clear_log();
    QAccessibleInterface* off = iface("comboOff");
    ASSERT_NE(off, nullptr);
    QAccessibleInterface* second = nullptr;
    for (int i = 0; i < off->childCount(); ++i)
        if (off->child(i)->text(QAccessible::Name) == "Luty")
            second = off->child(i);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->state().disabled);
    act(second, kPress);
    act(off, kPress);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(item("comboOff")->property("currentIndex").toInt(), 0);
    EXPECT_FALSE(off->state().expanded);
}

// A text input offers its text and editable text: setting the value, inserting,
// deleting and replacing act as the user's typing (the input raises `edited`);
// nothing changes a disabled or read-only input, and a password is only given masked.
TEST_F(ControlAccessibility, TextInputsAreEditableThroughTheirInterfaces) {
    QAccessibleInterface* field = iface("field");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->textInterface(), nullptr);
    ASSERT_NE(field->editableTextInterface(), nullptr);
    EXPECT_TRUE(field->state().editable);
    EXPECT_FALSE(field->state().readOnly);
    EXPECT_EQ(field->text(QAccessible::Value), "Kowalski");
    EXPECT_EQ(field->textInterface()->characterCount(), 8);
    EXPECT_EQ(field->textInterface()->text(0, 4), "Kowa");

    field->setText(QAccessible::Value, "Nowak");
    settle();
    EXPECT_EQ(item("field")->property("text").toString(), "Nowak");
    field->editableTextInterface()->insertText(5, "-Lis");
    field->editableTextInterface()->deleteText(0, 1);
    field->editableTextInterface()->replaceText(0, 4, "Kr");
    settle();
    EXPECT_EQ(item("field")->property("text").toString(), "Kr-Lis");
    EXPECT_EQ(log(), "|edited Nowak|edited Nowak-Lis|edited owak-Lis|edited Kr-Lis");

    field->textInterface()->setSelection(0, 1, 3);
    int start = -1, end = -1;
    field->textInterface()->selection(0, &start, &end);
    EXPECT_EQ(field->textInterface()->selectionCount(), 1);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);

    clear_log();
    QAccessibleInterface* off = iface("fieldOff");
    ASSERT_NE(off, nullptr);
    ASSERT_NE(off->editableTextInterface(), nullptr);
    off->setText(QAccessible::Value, "Zmiana");
    off->editableTextInterface()->insertText(0, "X");
    off->editableTextInterface()->deleteText(0, 2);
    settle();
    EXPECT_EQ(item("fieldOff")->property("text").toString(), "Stały");

    // A read-only input is read out as the text it shows: no field to type in.
    QAccessibleInterface* shown = iface("fieldReadOnly");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role(), QAccessible::StaticText);
    EXPECT_TRUE(shown->state().readOnly);
    EXPECT_FALSE(shown->state().editable);
    EXPECT_FALSE(shown->state().disabled);
    EXPECT_EQ(shown->editableTextInterface(), nullptr);
    EXPECT_EQ(shown->text(QAccessible::Value), "Tylko");
    ASSERT_NE(shown->textInterface(), nullptr);
    EXPECT_EQ(shown->textInterface()->text(0, 5), "Tylko");
    shown->setText(QAccessible::Value, "Zmiana");
    settle();
    EXPECT_EQ(item("fieldReadOnly")->property("text").toString(), "Tylko");
    EXPECT_EQ(log(), "");

    QAccessibleInterface* secret = iface("secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_TRUE(secret->state().passwordEdit);
    EXPECT_FALSE(secret->text(QAccessible::Value).contains("tajne"));
    EXPECT_EQ(secret->text(QAccessible::Value).size(), 5);
    EXPECT_FALSE(secret->textInterface()->text(0, 5).contains("tajne"));
}

// Every text a screen reader reads (a field, a read-only field, a password, a
// dialog's text) answers each boundary at every offset, the end of the text and
// the caret (-2) too, with the piece of what it shows; a plain text is one
// attribute run, so a screen reader reads a value whole.
TEST_F(ControlAccessibility, TextsAnswerEveryBoundaryAtEveryOffset) {
    const std::vector<QAccessible::TextBoundaryType> boundaries = {
        QAccessible::CharBoundary,      QAccessible::WordBoundary, QAccessible::SentenceBoundary,
        QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};
    for (const char* name : {"field", "fieldReadOnly", "secret", "text"}) {
        SCOPED_TRACE(name);
        QAccessibleInterface* node = iface(name);
        ASSERT_NE(node, nullptr);
        QAccessibleTextInterface* text = node->textInterface();
        ASSERT_NE(text, nullptr);
        const int length = text->characterCount();
        const QString whole = text->text(0, length);
        ASSERT_GT(length, 0);
        for (auto boundary : boundaries) {
            for (int offset = -2; offset <= length + 1; ++offset) {
                SCOPED_TRACE(testing::Message() << "boundary " << boundary << " offset " << offset);
                int start = -7, end = -7;
                QString at = text->textAtOffset(offset, boundary, &start, &end);
                if (offset > length) {
                    EXPECT_TRUE(at.isEmpty());
                    continue;
                }
                ASSERT_LE(0, start);
                EXPECT_EQ(at, whole.mid(start, end - start));
                int before_start = -7, before_end = -7;
                text->textBeforeOffset(offset, boundary, &before_start, &before_end);
                EXPECT_EQ(before_end, start);
                int after_start = -7, after_end = -7;
                text->textAfterOffset(offset, boundary, &after_start, &after_end);
                EXPECT_EQ(after_start, end);
            }
        }
        for (int offset : {0, length - 1, length}) {
            int start = -7, end = -7;
            EXPECT_EQ(text->attributes(offset, &start, &end), QString());
            EXPECT_EQ(start, 0) << offset;
            EXPECT_EQ(end, length) << offset;
        }
    }
    // The field's own text, its words and the caret's word.
    QAccessibleTextInterface* field = iface("field")->textInterface();
    int start = -1, end = -1;
    EXPECT_EQ(field->textAtOffset(8, QAccessible::WordBoundary, &start, &end), "Kowalski");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8);
    field->setCursorPosition(3);
    EXPECT_EQ(field->textAtOffset(-2, QAccessible::CharBoundary, &start, &end), "a");
    EXPECT_EQ(start, 3);
    QAccessibleTextInterface* shown = iface("text")->textInterface();
    EXPECT_EQ(shown->textAtOffset(4, QAccessible::WordBoundary, &start, &end), "na ");
    EXPECT_EQ(shown->textAfterOffset(4, QAccessible::WordBoundary, &start, &end), "pewno?");
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 13);
    // A password's pieces are of its masked text only.
    QAccessibleTextInterface* secret = iface("secret")->textInterface();
    EXPECT_FALSE(secret->textAtOffset(0, QAccessible::NoBoundary, &start, &end).contains("tajne"));
}

// A dialog is one node of the dialog role named by its title, holding its buttons;
// its confirm button's press confirms.
TEST_F(ControlAccessibility, ADialogIsNamedByItsTitleAndHoldsItsButtons) {
    QVariant result;
    QMetaObject::invokeMethod(&app->window(), "openFrame", Q_RETURN_ARG(QVariant, result));
    settle();
    // Also once assistive technology is active (Qt then gives the popup around the
    // card accessible properties of its own).
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        QAccessible::setActive(active);
        settle();
        QStringList dialogs;
        for (QAccessibleInterface* node : tree()) {
            if (node->role() == QAccessible::Dialog)
                dialogs.push_back(node->text(QAccessible::Name));
        }
        EXPECT_EQ(dialogs.join(" | ").toStdString(), "Usuń pracownika");
    }
    QAccessible::setActive(false);
    QAccessibleInterface* dialog = nullptr;
    for (QAccessibleInterface* node : tree()) {
        if (node->role() == QAccessible::Dialog && node->text(QAccessible::Name) != "")
            dialog = node;
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(QAccessible::Name), "Usuń pracownika");
    QAccessibleInterface* confirm = nullptr;
    QStringList buttons;
    std::vector<QAccessibleInterface*> todo{dialog};
    while (!todo.empty()) {
        QAccessibleInterface* at = todo.back();
        todo.pop_back();
        if (at->role() == QAccessible::Button) {
            buttons.push_back(at->text(QAccessible::Name));
            if (at->text(QAccessible::Name) == "Usuń")
                confirm = at;
        }
        for (int i = 0; i < at->childCount(); ++i)
            todo.push_back(at->child(i));
    }
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Anuluj", "Usuń"}));
    ASSERT_NE(confirm, nullptr);
    act(confirm, kPress);
    EXPECT_EQ(log(), "|confirmed");
}

}  // namespace
}  // namespace zud::ui
