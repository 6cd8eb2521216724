// The desk reader's results on the real globals, and a listener that cannot start.
#include "main/workers/desk_reader_setup.h"

#include <gtest/gtest.h>

#include "db/fake/quiet_ui.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

// Feeds the desk reader's results into a real offscreen window and checks what the device list and
// the dialogs receive. The sink gets an immediate poster, so each effect can be checked right
// after the call. The second test starts the reader with an error in place of its key source and
// checks that the callbacks are still connected.
TEST(DeskReaderResults, TheTileAndATagPresentedAtTheDesk) {
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto& globals = window->globals();
    MainReaderSink sink(std::make_shared<fake::ImmediatePoster>(), globals, window->root());

    desk_reader::ReaderTile tile;
    tile.reader_id = "-5";
    tile.checking = true;
    sink.tiles({tile});
    const auto& rows = globals.devices().desk_readers()->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reader_id, "-5");
    // The tile carries no name; the row's name is filled in on the way.
    EXPECT_EQ(rows[0].reader_name, "Czytnik RFID K834");
    EXPECT_TRUE(rows[0].checking);
    EXPECT_FALSE(rows[0].reads_ignored);
    // Each call replaces the whole list, so an empty one removes the tile shown before.
    sink.tiles({});
    EXPECT_TRUE(globals.devices().desk_readers()->rows().empty());

    std::vector<std::pair<QString, QString>> dialogs;
    window->root().show_new_tag_dialog.set(
        [&](const QString& tag, const QString& label) { dialogs.emplace_back(tag, label); });
    sink.tag_read("0A1B2C3D4E");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first, "0A1B2C3D4E");
    EXPECT_EQ(dialogs[0].second, "") << "no terminal label for the desk reader";
}

// Without its key source the program runs without the reader: logged, and the
// reader's settings button and format question stay harmless.
TEST(DeskReaderResults, AListenerWithoutItsSourceIsLoggedAndTheProgramGoesOn) {
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto& globals = window->globals();
    auto poster = std::make_shared<fake::ImmediatePoster>();
    // The capture has to exist before the start is tried, or the error line would be missed.
    fake::LogCapture log;
    EXPECT_FALSE(start_desk_reader(
        globals, poster, std::make_shared<MainReaderSink>(poster, globals, window->root()),
        fail("udev niedostępny"), nullptr));
    EXPECT_TRUE(
        log.contains("[ERROR] Czytnik RFID (klawiatura) nie wystartował: udev niedostępny"));
    // A negative index means the name is not in the list of unhandled callbacks: the settings
    // button got its handler although the start failed.
    EXPECT_TRUE(globals.devices().callbacks_without_handler().indexOf("configure_desk_reader") < 0);
    globals.keyboard_reader().invoke_answer_format_prompt(true);  // no question: nothing happens
    EXPECT_EQ(globals.keyboard_reader().format_prompt_count(), 0);
}

}  // namespace
}  // namespace zud::app
