// The window of a workday with Orca beside it (OrcaWindow), caught up by the words
// of the window's title rather than of its role: Orca says the role in the desktop's
// language ("frame", "ramka"), the title as the window has it.
#pragma once

#include <memory>
#include <string>

#include "orca_fixture.h"

namespace zud::app::bus {

class OrcaTitledWindow : public OrcaWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        watch = std::make_unique<WindowWatch>("Orca beside the window");
        // Orca works through the window's start first, then hears of the window as the
        // X server gives it the keyboard and says its title.
        speech.quiet(milliseconds(2000), milliseconds(45000));
        const auto start = speech.mark();
        x_keys({});
        const std::string title = window().window().title().trimmed().toStdString();
        ASSERT_FALSE(title.empty());
        ASSERT_TRUE(speech.heard(start, title, milliseconds(30000)));
    }
};

}  // namespace zud::app::bus
