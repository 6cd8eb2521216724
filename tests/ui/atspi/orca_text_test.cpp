// What Orca says of the text fields and texts of the window, by real keys on the X
// server, with Orca itself running beside the window (bus_session.sh --orca).
#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "orca_speech.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class OrcaText : public BusAccessibility {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
    }
    // Types ASCII `text` on the X server into the window.
    void x_type(const std::string& text) {
        const std::string out = (child_files().root / "x_window_tool_out.txt").string();
        const std::string err = (child_files().root / "x_window_tool_err.txt").string();
        EXPECT_TRUE(
            run_child({ZUD_X_WINDOW_TOOL, std::to_string(getpid()), "type", text}, out, err));
        test::settle();
    }
    OrcaSpeech speech;
};

TEST_F(OrcaText, AWordMoveAtTheEndOfATextKeepsTheWindowAnswering) {
    QQuickItem* filter = shown("filterField");
    ASSERT_NE(filter, nullptr);
    filter->forceActiveFocus(Qt::TabFocusReason);
    test::settle();
    const auto before = speech.mark();
    x_type("Jan");
    x_keys({"Control+Left"});
    const auto said =
        speech.settled(before, std::chrono::milliseconds(3000), std::chrono::milliseconds(15000));
    std::cerr << OrcaSpeech::joined(said);
    x_type("x");
    EXPECT_TRUE(wait_until([&] { return filter->property("text").toString() == "xJan"; }));
}

}  // namespace
}  // namespace zud::app
