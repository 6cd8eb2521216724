// Editing a text field as assistive technology hears of it, through QAccessible with
// the program's event filter in place: each key that changes the text announces the
// characters inserted or removed at their offset, before the caret's move; a caret
// move is announced once; the moves of a held key go out as one, the last, once it
// is let go (a screen reader sent one per repeat falls behind and drops them all).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>
#include <vector>

#include "main/event_loop_wait.h"
#include "main/window_clicks.h"
#include "support/window_fixture.h"
#include "ui/accessible_events.h"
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
    width: 600
    height: 300
    Column {
        x: 10; y: 10; spacing: 6
        AppTextField { objectName: "field"; width: 400; text: "Anna Maria"; Accessible.name: "Imię" }
        AppTextField { objectName: "secret"; width: 400; text: "tajne"; password: true
                       Accessible.name: "Hasło" }
    }
}
)";

// One event of a text as it went out: its kind, offset and the text it carries.
struct Sent {
    std::string kind;
    int offset = -1;
    QString text;

    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& s, std::ostream* out) {
    *out << s.kind << "@" << s.offset << " '" << s.text.toStdString() << "'";
}

Sent caret(int at) {
    return {"caret", at, {}};
}
Sent inserted(int at, const QString& text) {
    return {"insert", at, text};
}
Sent removed(int at, const QString& text) {
    return {"remove", at, text};
}

class AccessibleEditing : public test::WindowTest {
protected:
    void SetUp() override {
        open_probe(kProbe);
        ASSERT_FALSE(HasFatalFailure());
        QAccessible::setActive(true);
        accessibility::observe_sent([this](QAccessibleEvent* event) {
            auto* of = event->object();
            if (of == nullptr || (of != item("field") && of != item("secret")))
                return;
            switch (event->type()) {
                case QAccessible::TextCaretMoved:
                    sent.push_back(
                        caret(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition()));
                    break;
                case QAccessible::TextInserted: {
                    auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
                    sent.push_back(inserted(e->changePosition(), e->textInserted()));
                    break;
                }
                case QAccessible::TextRemoved: {
                    auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
                    sent.push_back(removed(e->changePosition(), e->textRemoved()));
                    break;
                }
                case QAccessible::TextUpdated: {
                    auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
                    sent.push_back({"update", e->changePosition(),
                                    e->textRemoved() + "|" + e->textInserted()});
                    break;
                }
                default:
                    break;
            }
        });
    }
    void TearDown() override {
        accessibility::observe_sent({});
        QAccessible::setActive(false);
        test::WindowTest::TearDown();
    }
    // The field with the keyboard, its caret at `at`, its interface asked for (as a
    // screen reader does when the keyboard arrives) and what went out so far forgotten.
    QQuickItem* focus_at(const char* name, int at) {
        QQuickItem* field = item(name);
        EXPECT_NE(field, nullptr);
        if (field == nullptr)
            return nullptr;
        field->forceActiveFocus(Qt::TabFocusReason);
        EXPECT_NE(QAccessible::queryAccessibleInterface(field), nullptr);
        field->setProperty("cursorPosition", at);
        settle();
        wait_for_held_moves();
        sent.clear();
        return field;
    }
    // A held move goes out once the key has stopped repeating.
    void wait_for_held_moves() {
        test::wait_until_deleting([] { return false; }, accessibility::kCaretRepeat * 3);
        settle();
    }
    std::vector<Sent> sent;
};

// Each key, with the caret where it stands: what the text announces, in order.
TEST_F(AccessibleEditing, EachKeyAnnouncesTheTextItChangedAndTheCaretOnce) {
    struct Case {
        const char* what;
        int caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString typed;
        std::vector<Sent> expected;
    };
    const Case cases[] = {
        {"BackSpace removes the character before the caret",
         4,
         Qt::Key_Backspace,
         {},
         {},
         {removed(3, "a"), caret(3)}},
        {"Delete removes the character after it, the caret stays",
         0,
         Qt::Key_Delete,
         {},
         {},
         {removed(0, "A")}},
        {"a character typed is inserted", 5, Qt::Key_X, {}, "x", {inserted(5, "x"), caret(6)}},
        {"a letter beyond ASCII too", 10, Qt::Key_unknown, {}, "ł", {inserted(10, "ł"), caret(11)}},
        {"Right moves one character", 0, Qt::Key_Right, {}, {}, {caret(1)}},
        {"Control+Right moves a word", 0, Qt::Key_Right, Qt::ControlModifier, {}, {caret(5)}},
        {"End moves to the end", 2, Qt::Key_End, {}, {}, {caret(10)}},
        {"Left at the start moves nothing and says nothing", 0, Qt::Key_Left, {}, {}, {}},
        {"Control+BackSpace removes the word before the caret",
         10,
         Qt::Key_Backspace,
         Qt::ControlModifier,
         {},
         {removed(5, "Maria"), caret(5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QQuickItem* field = focus_at("field", c.caret);
        ASSERT_NE(field, nullptr);
        const QString before = field->property("text").toString();
        test::key_click(window(), c.key, c.modifiers, c.typed);
        settle();
        wait_for_held_moves();
        EXPECT_EQ(sent, c.expected);
        field->setProperty("text", before);  // the next case's text
        settle();
    }
}

// A text replaced whole (the field's clear button, a value set by the program) and a
// selection typed over announce the text that went and the text that came at its offset;
// a password announces only its masking characters.
TEST_F(AccessibleEditing, ATextReplacedAnnouncesWhatWentAndWhatCame) {
    QQuickItem* field = focus_at("field", 10);
    ASSERT_NE(field, nullptr);
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 5), Q_ARG(int, 10));
    settle();
    sent.clear();
    test::key_click(window(), Qt::Key_J, {}, "J");
    settle();
    // Typed over the selection: "Maria" goes for "J".
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (Sent{"update", 5, "Maria|J"}));
    wait_for_held_moves();
    sent.clear();
    QMetaObject::invokeMethod(field, "clearByUser");
    settle();
    wait_for_held_moves();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), removed(0, "Anna J"));

    QQuickItem* secret = focus_at("secret", 5);
    ASSERT_NE(secret, nullptr);
    test::key_click(window(), Qt::Key_Backspace);
    settle();
    wait_for_held_moves();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().kind, "remove");
    EXPECT_EQ(sent.front().offset, 4);
    EXPECT_NE(sent.front().text, "e") << "a password's character is not told";
}

// A key held down (its repeats come back to back): the first move goes out at once, the
// repeats' moves as one, the newest, a moment later; a key pressed again later is its own.
TEST_F(AccessibleEditing, AHeldKeysMovesGoOutAsTheFirstAndTheLast) {
    QQuickItem* field = focus_at("field", 0);
    ASSERT_NE(field, nullptr);
    test::key_click(window(), Qt::Key_Right);
    settle();
    EXPECT_EQ(sent, std::vector<Sent>{caret(1)}) << "the first move goes out at once";
    for (int i = 1; i < 8; ++i)
        test::key_click(window(), Qt::Key_Right);
    EXPECT_EQ(sent, std::vector<Sent>{caret(1)}) << "the repeats wait until the key is let go";
    wait_for_held_moves();
    EXPECT_EQ(sent, (std::vector<Sent>{caret(1), caret(8)}));
    sent.clear();
    test::key_click(window(), Qt::Key_Left);
    settle();
    EXPECT_EQ(sent, std::vector<Sent>{caret(7)}) << "a key pressed anew goes out at once";
}

}  // namespace
}  // namespace zud::ui
