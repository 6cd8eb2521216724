// What Orca says while a text field is edited, by real keys on the X server with
// Orca running beside the window (bus_session.sh --orca): BackSpace and Delete say
// the character they removed, and a word move held down over a long text says the
// word where the caret stops.
#include <gtest/gtest.h>

#include <QStringList>

#include "orca_fixture.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class OrcaEditing : public OrcaWindow {
protected:
    // The main page's filter with the keyboard, Orca done saying it.
    QQuickItem* filter_with_keyboard() {
        QQuickItem* filter = shown("filterField");
        EXPECT_NE(filter, nullptr);
        if (filter == nullptr)
            return nullptr;
        const auto start = speech.mark();
        filter->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        // Its name, then its role in the language Orca speaks.
        EXPECT_TRUE(speech.heard(start, "Filtruj:", milliseconds(40000)));
        speech.quiet(milliseconds(1500), milliseconds(20000));
        return filter;
    }
    void x_hold(const std::string& key, int count) {
        const std::string out = (child_files().root / "x_window_tool_out.txt").string();
        const std::string err = (child_files().root / "x_window_tool_err.txt").string();
        EXPECT_TRUE(run_child(
            {ZUD_X_WINDOW_TOOL, std::to_string(getpid()), "hold", key, std::to_string(count)}, out,
            err));
        test::settle();
    }
};

// BackSpace says the character before the caret it removed, Delete the one after it
// (each key's name first, as Orca echoes keys), and the text holds what is left.
TEST_F(OrcaEditing, BackSpaceAndDeleteSayTheCharacterRemoved) {
    QQuickItem* filter = filter_with_keyboard();
    ASSERT_NE(filter, nullptr);
    x_type("Kowal");
    speech.quiet(milliseconds(1500), milliseconds(20000));
    struct Step {
        std::vector<std::string> keys;
        const char* removed;
        const char* left;
    };
    const Step steps[] = {
        {{"BackSpace"}, "l", "Kowa"},
        {{"Home", "Delete"}, "K", "owa"},
        {{"Right", "BackSpace"}, "o", "wa"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.left);
        const auto heard = said_after(step.keys, step.removed);
        EXPECT_TRUE(wait_until([&] { return text_of(filter) == step.left; }))
            << text_of(filter).toStdString();
        EXPECT_TRUE(said(heard, step.removed)) << OrcaSpeech::joined(heard);
        speech.quiet(milliseconds(1000), milliseconds(20000));
    }
}

// Control+Right held down for three seconds over a text of 1,000 characters: the
// caret goes on word by word and Orca keeps up with it: what it says last, once the key
// is let go, ends on the word the caret reached (a short stretch, not every word passed
// over); the window still takes keys.
TEST_F(OrcaEditing, AWordMoveHeldDownSaysTheWordWhereTheCaretStops) {
    QQuickItem* filter = filter_with_keyboard();
    ASSERT_NE(filter, nullptr);
    // Words told apart from one another: three syllables each.
    const QStringList syllables = {"ka", "lo", "mi", "nu", "pe", "ro", "si", "tu"};
    QStringList words;
    for (int i = 0; words.join(' ').size() < 1000; ++i)
        words << syllables[i % 8] + syllables[(i / 8) % 8] + syllables[(i / 64) % 8];
    const QString text = words.join(' ').left(1000);
    filter->setProperty("text", text);
    filter->setProperty("cursorPosition", 0);
    test::settle();
    speech.quiet(milliseconds(1500), milliseconds(20000));
    const auto mark = speech.mark();
    x_hold("Control+Right", 60);  // 50 ms apart: three seconds
    const int at = filter->property("cursorPosition").toInt();
    ASSERT_GT(at, 0);
    // The last word passed over, as Orca says a word move: the one before the caret.
    const QString word = text.left(at).trimmed().section(' ', -1);
    ASSERT_FALSE(word.isEmpty()) << "the caret stopped at " << at;
    // Orca says the stretch each move passed over, cut short by the next; the last
    // stretch ends on the word reached, and is short.
    const auto heard = speech.settled(mark, milliseconds(2000), milliseconds(30000));
    ASSERT_FALSE(heard.empty());
    const QString last = QString::fromStdString(heard.back()).trimmed();
    EXPECT_TRUE(last.endsWith(word)) << "the last said: '" << last.toStdString()
                                     << "', not ending on '" << word.toStdString() << "'";
    EXPECT_LT(last.split(' ').size(), 12) << "every word passed over said at once";
    x_keys({"End"});
    x_type("x");
    EXPECT_TRUE(wait_until([&] { return text_of(filter).endsWith('x'); }));
}

}  // namespace
}  // namespace zud::app
