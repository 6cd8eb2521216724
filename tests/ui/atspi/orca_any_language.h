// The window of a workday with Orca beside it (OrcaWindow), started in any language
// Orca speaks: Orca says the window's frame as " frame" under C.UTF-8 and " ramka"
// under pl_PL.UTF-8 (or, for a window named as the one before, only its focused entry).
#pragma once

#include "orca_fixture.h"

namespace zud::app::bus {

class OrcaWindowAnyLanguage : public OrcaWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        watch = std::make_unique<WindowWatch>("Orca beside the window");
        speech.quiet(milliseconds(2000), milliseconds(45000));
        const auto start = speech.mark();
        x_keys({});
        auto window_said = [](const std::vector<std::string>& after) {
            return OrcaSpeech::contains(after, " frame") || OrcaSpeech::contains(after, " ramka") ||
                   OrcaSpeech::contains(after, "Pracownicy");
        };
        ASSERT_TRUE(window_said(speech.since(start, window_said, milliseconds(30000))))
            << OrcaSpeech::joined(speech.said());
        speech.quiet(milliseconds(1000), milliseconds(20000));
    }
};

}  // namespace zud::app::bus
