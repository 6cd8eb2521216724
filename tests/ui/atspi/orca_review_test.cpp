// Texts no key changes (a question's values, labels) walked by Orca's own review by
// line, word and character (the keypad's keys, as Orca's desktop layout has them),
// with Orca itself running beside the window (bus_session.sh --orca): Orca reads
// them through their text by boundary, says each piece, and the window keeps
// answering keys.
#include <gtest/gtest.h>

#include "orca_fixture.h"

namespace zud::app {
namespace {

using namespace bus;
using std::chrono::milliseconds;
using test::wait_until;

class OrcaReview : public OrcaWindow {};

TEST_F(OrcaReview, AQuestionsTextsAreReviewedByLineWordAndCharacter) {
    root().navigate(ui::RootState::Workers);
    test::settle();
    globals().workers().set_current_row_index(0);
    test::settle();
    const auto start = speech.mark();
    click("deleteWorkerButton");
    ASSERT_NE(shown_dialog("DeleteWorkerDialog"), nullptr);
    ASSERT_TRUE(speech.heard(start, "Usuwanie pracownika", milliseconds(40000)));
    speech.quiet(milliseconds(2000), milliseconds(30000));

    // The review starts on the line of the control that has the keyboard (the
    // question's buttons): that line, its words one by one, their characters, the
    // line above it; each read through the texts' boundaries.
    const std::pair<const char*, const char*> steps[] = {
        {"KP_Up", "Usuń Anuluj"}, {"KP_Begin", "Usuń"}, {"KP_Right", "Anuluj"}, {"KP_Left", "Usuń"},
        {"KP_Down", "U"},         {"KP_Next", "s"},     {"KP_End", "U"},        {"KP_Home", ""}};
    for (const auto& step : steps) {
        const char* key = step.first;
        const char* expected = step.second;
        SCOPED_TRACE(key);
        const auto before = speech.mark();
        x_keys({key});
        const auto heard = speech.since(
            before,
            [&](const auto& after) {
                return *expected == '\0' ? !after.empty() : said(after, expected);
            },
            milliseconds(40000));
        if (*expected == '\0')
            EXPECT_FALSE(heard.empty()) << "Orca said nothing";
        else
            EXPECT_TRUE(said(heard, expected)) << OrcaSpeech::joined(heard);
    }

    // The window still takes keys: Escape closes the question, nothing is deleted.
    x_keys({"Escape"});
    EXPECT_TRUE(wait_until([&] { return shown_dialog("DeleteWorkerDialog") == nullptr; }));
    EXPECT_EQ(globals().workers().visible_worker_rows()->size(), 2u);
}

}  // namespace
}  // namespace zud::app
