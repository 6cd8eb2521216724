// A simulated terminal on a pseudo-terminal, the real USB worker and database
// thread and the real window: the terminal is registered in zud.db, shown
// connected, and its events are stored after "Pobierz zdarzenia".
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "db/worker.h"
#include "main/db_results.h"
#include "main/usb_results.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "sim/fake_pacer.h"
#include "sim/pty_terminal.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

template <typename Done>
bool wait_until(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(UsbEndToEnd, TerminalRegisteredAndItsEventsStoredInZudDb) {
    test::qt_app();
    fake::TempAppPaths paths;
    fs::create_directories(*paths.app_dir());
    const fs::path db_path = *paths.app_dir() / "zud.db";
    std::string error;
    auto window = ui::AppWindow::create(error);
    ASSERT_TRUE(window) << error;
    auto& globals = window->globals();
    fake::RecordingMessageBox boxes;
    auto db_sink = std::make_shared<MainDbSink>(globals, window->root(), boxes);
    auto db = db::spawn_db_worker(db_path, std::make_shared<QtUiPoster>(window.get()), db_sink);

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
    auto [usb, inbox] = make_channel<usb::UsbCommand>();
    auto [old_terminals, old_inbox] = make_channel<usb::LegacyHidCommand>();
    register_usb_handlers(globals, window->root(), db, usb, old_terminals, download);
    sim::FakePacer pacer(true);
    usb::LinkEnv env{&pacer, usb::Timing{}};
    SystemSerialPorts ports;
    usb::WorkerDeps deps;
    deps.ports = &ports;
    deps.env = &env;
    deps.sink = usb_sink.get();
    deps.db = db;
    deps.extra_ports = {tty.string()};
    QThread* thread = QThread::create(
        [&, inbox = std::make_shared<Receiver<usb::UsbCommand>>(std::move(inbox))]() mutable {
            usb::UsbWorker(std::move(*inbox), deps).run();
        });
    thread->start();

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
    EXPECT_TRUE(boxes.shown.empty());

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

    ASSERT_TRUE(usb.send(usb::Stop{}));
    thread->wait();
    delete thread;

    {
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

    std::weak_ptr<MainDbSink> held = db_sink;
    db_sink.reset();
    usb_sink.reset();
    globals.devices().on_register_device(nullptr);
    window->root().register_events.set(nullptr);
    db = Sender<db::DbCommand>();
    deps.db = Sender<db::DbCommand>();
    EXPECT_TRUE(wait_until([&] { return held.expired(); }));
}

}  // namespace
}  // namespace zud::app
