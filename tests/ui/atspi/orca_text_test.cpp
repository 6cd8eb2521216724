// What Orca says of the text fields and texts of the window, by real keys on the X
// server, with Orca itself running beside the window (bus_session.sh --orca): a
// field walked by character, word and line keeps the window answering keys, and
// Orca says the word or character reached.
#include <gtest/gtest.h>

#include "orca_fixture.h"

namespace zud::app {
namespace {

using namespace bus;
using std::chrono::milliseconds;
using test::wait_until;

class OrcaText : public OrcaWindow {};

// The main page's filter holding one word: a word move from its end (the request of
// the word at the end of a text) is answered, Orca says the word, the keys go on.
TEST_F(OrcaText, AWordMoveAtTheEndOfATextKeepsTheWindowAnswering) {
    QQuickItem* filter = shown("filterField");
    ASSERT_NE(filter, nullptr);
    const auto start = speech.mark();
    filter->forceActiveFocus(Qt::TabFocusReason);
    test::settle();
    ASSERT_TRUE(caught_up(start, orca_named("Filtruj:", orca_words::kText)));
    x_type("Jan");
    auto heard = said_after({"Control+Left"}, "Jan");
    EXPECT_EQ(filter->property("cursorPosition").toInt(), 0);
    EXPECT_TRUE(said(heard, "Jan")) << OrcaSpeech::joined(heard);
    heard = said_after({"Control+Right"}, "Jan");
    EXPECT_EQ(filter->property("cursorPosition").toInt(), 3);
    EXPECT_TRUE(said(heard, "Jan")) << OrcaSpeech::joined(heard);
    // The word taken into the selection, then that it is selected.
    const std::string selected = orca_word(orca_words::kTextSelected);
    heard = said_after({"Control+Shift+Left"}, selected);
    EXPECT_TRUE(OrcaSpeech::said_in_order(heard, {"Jan", selected})) << OrcaSpeech::joined(heard);
    x_keys({"End"});
    x_type("x");
    EXPECT_TRUE(wait_until([&] { return text_of(filter) == "Janx"; }))
        << text_of(filter).toStdString();
}

// "Dodaj pracownika": two first names walked by word, character and line, and the
// employee typed is stored by Return.
TEST_F(OrcaText, AFieldWalkedByWordCharacterAndLineStoresTheEmployee) {
    const auto start = speech.mark();
    click("addWorkerButton");
    ASSERT_NE(shown_dialog("AddWorkerDialog"), nullptr);
    QQuickItem* first = shown("firstNameField");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(wait_until([&] { return first->hasActiveFocus(); }));
    ASSERT_TRUE(caught_up(start, orca_named("Imię", orca_words::kText)));
    x_type("Anna Maria");
    auto at = [&] { return first->property("cursorPosition").toInt(); };

    auto heard = said_after({"Control+Left"}, "Maria");
    EXPECT_EQ(at(), 5);
    EXPECT_TRUE(said(heard, "Maria")) << OrcaSpeech::joined(heard);
    heard = said_after({"Control+Left"}, "Anna");
    EXPECT_EQ(at(), 0);
    EXPECT_TRUE(said(heard, "Anna")) << OrcaSpeech::joined(heard);
    heard = said_after({"Control+Right"}, "Anna");
    EXPECT_TRUE(said(heard, "Anna")) << OrcaSpeech::joined(heard);
    // Past the last character: Orca says so ("blank", in Polish "pusty").
    const std::string blank = orca_word(orca_words::kBlank);
    heard = said_after({"End"}, blank);
    EXPECT_EQ(at(), 10);
    EXPECT_TRUE(said(heard, blank)) << OrcaSpeech::joined(heard);
    heard = said_after({"Left"}, "a");
    EXPECT_EQ(at(), 9);
    EXPECT_TRUE(said(heard, "a")) << OrcaSpeech::joined(heard);
    heard = said_after({"Home"}, "A");
    EXPECT_EQ(at(), 0);
    EXPECT_TRUE(said(heard, "A")) << OrcaSpeech::joined(heard);
    heard = said_after({"Right"}, "n");
    EXPECT_EQ(at(), 1);
    EXPECT_TRUE(said(heard, "n")) << OrcaSpeech::joined(heard);
    // By line: a one-line field is one line; Up and Down leave the caret on it (Orca
    // has no caret move to speak), and Orca's own review of the current line (the
    // keypad's 8) reads it whole.
    x_keys({"Down", "Up"});
    heard = said_after({"KP_Up"}, "Anna Maria");
    EXPECT_TRUE(OrcaSpeech::contains(heard, "Anna Maria")) << OrcaSpeech::joined(heard);

    // The form filled and stored by Return: the window still takes every key.
    x_keys({"Tab"});
    QQuickItem* last = shown("lastNameField");
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(wait_until([&] { return last->hasActiveFocus(); }));
    x_type("Nowacka");
    x_keys({"Return"});
    EXPECT_TRUE(wait_until([&] { return shown_dialog("AddWorkerDialog") == nullptr; }));
    EXPECT_TRUE(wait_until([&] {
        const auto* rows = globals().workers().visible_worker_rows();
        for (int i = 0; i < static_cast<int>(rows->size()); ++i)
            if (rows->row(i)->first_name == "Anna Maria" && rows->row(i)->last_name == "Nowacka")
                return true;
        return false;
    })) << "the employee typed is not in the list";
}

}  // namespace
}  // namespace zud::app
