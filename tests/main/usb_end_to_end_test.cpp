// A simulated terminal on a pseudo-terminal, the real USB worker and database
// thread and the real window: the terminal is registered in zud.db, shown
// connected, and its events are stored after "Pobierz zdarzenia".
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "main/terminal_threads.h"
#include "main/usb_results.h"
#include "sim/pty_terminal.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using test::wait_until;

TEST(UsbEndToEnd, TerminalRegisteredAndItsEventsStoredInZudDb) {
    test::qt_app();
    fake::TempAppPaths paths;
    fs::create_directories(*paths.app_dir());
    const fs::path db_path = *paths.app_dir() / "zud.db";
    std::string error;
    auto window = ui::AppWindow::create(error);
    ASSERT_TRUE(window) << error;
    auto& globals = window->globals();
    test::DatabaseThread database(*window, db_path);
    const Sender<db::DbCommand>& db = database.sender();

    // The terminal: five events and one record that cannot be decoded.
    sim::TerminalModel model;
    model.set_stored(0, "Hala A");
    model.fill_records(5);
    std::array<std::uint8_t, 16> broken{};
    broken.fill(0x11);
    model.set_record(5, broken);
    const fs::path tty = *paths.app_dir() / "ttyACM0";
    sim::PtyTerminal terminal(model, tty);

    // The worker as start-up wires it, on a clock that does not sleep.
    auto download = std::make_shared<UsbDownloadState>();
    auto usb_sink = std::make_shared<MainUsbSink>(std::make_shared<QtUiPoster>(window.get()),
                                                  globals, window->root(), db, download);
    test::UsbWorkerThread worker(*usb_sink, db, {tty.string()});
    auto [old_terminals, old_inbox] = make_channel<usb::LegacyHidCommand>();
    register_usb_handlers(globals, window->root(), db, worker.sender(), old_terminals, download);

    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));
    EXPECT_EQ(window->root().connected_devices(), 1);

    // "Pobierz zdarzenia".
    window->root().fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return window->root().download_done(); }));
    EXPECT_FALSE(window->root().download_failed());
    EXPECT_TRUE(database.boxes.shown.empty());

    // A tag presented at the terminal opens the new-tag dialog.
    std::vector<QString> dialogs;
    window->root().show_new_tag_dialog.set(
        [&](const QString& tag, const QString&) { dialogs.push_back(tag); });
    model.set_last_tag({0x0A, 0x1B, 0x2C, 0x3D, 0x4E});
    ASSERT_TRUE(wait_until([&] { return !dialogs.empty(); }));
    EXPECT_EQ(dialogs, std::vector<QString>{"0A1B2C3D4E"}) << "once: the poll cleared it";

    // Unplugged: shown gone.
    terminal.unplug();
    fs::remove(tty);
    ASSERT_TRUE(wait_until([&] { return !row()->usb_linked; }));
    EXPECT_EQ(window->root().connected_devices(), 0);

    worker.stop();
    database.stop();
    EXPECT_TRUE(database.boxes.shown.empty());

    SQLite::Database check(db_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement device(check,
                             "SELECT model_number, connection, alias FROM devices WHERE mac=?");
    device.bind(1, mac.toStdString());
    ASSERT_TRUE(device.executeStep());
    EXPECT_EQ(device.getColumn(0).getInt(), 716);
    EXPECT_EQ(device.getColumn(1).getInt(), 2);
    EXPECT_EQ(device.getColumn(2).getString(), "Hala A");
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 5);
}

}  // namespace
}  // namespace zud::app
