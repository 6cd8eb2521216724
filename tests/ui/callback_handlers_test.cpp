// The UI callbacks that start-up leaves without a handler. Each is listed in
// callbacks_without_handler.txt until the screen work that needs it registers its
// handler; the list then loses the line. The test fails both ways: a callback
// without a handler that the list does not name, and a listed one that has a
// handler by now (the line is stale).
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <memory>

#include "main/handlers/handlers_device_config.h"
#include "main/handlers/handlers_devices.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/update_results.h"
#include "main/results/usb_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/startup/startup_ui.h"
#include "main/workers/clock_setup.h"
#include "main/workers/desk_reader_setup.h"
#include "main/workers/terminal_transports.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/ui_routines.h"
#include "ui/wifi_form.h"

namespace zud::ui {
namespace {

#include "globals_manifest.inc"

// The allow-list: "Global.callback" lines; "#" starts a comment.
QStringList listed_callbacks() {
    QFile file(QStringLiteral(ZUD_TEST_SOURCE_DIR) + "/tests/ui/callbacks_without_handler.txt");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QStringList names;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
        QString line = raw.section('#', 0, 0).trimmed();
        if (!line.isEmpty())
            names.push_back(line);
    }
    return names;
}

// "Global.callback" of every callback of the globals that has no handler.
QStringList callbacks_without_handler(const SharedGlobals& g) {
    QStringList names;
    auto add = [&names](const auto& global) {
        for (const QString& callback : global.callbacks_without_handler())
            names.push_back(global.objectName() + "." + callback);
    };
    add(g.about());
    add(g.devices());
    add(g.reports());
    add(g.events());
    add(g.firmware());
    add(g.keyboard_reader());
    add(g.settings());
    add(g.tags());
    add(g.app_update());
    add(g.new_tag());
    add(g.workers());
    add(g.theme_colors());
    add(g.theme_flag());
    return names;
}

// What the running program has: the window, then every handler start-up registers.
QStringList callbacks_without_handler_after_startup() {
    std::string error;
    auto window = AppWindow::create(error);
    EXPECT_NE(window, nullptr) << error;
    if (!window)
        return {};
    fake::FakeClock clock;
    fake::TempAppPaths paths;
    routines::install(window->globals(), clock);
    app::register_window_handlers(*window, paths);
    auto [db, db_receiver] = make_channel<db::DbCommand>();
    app::register_screen_handlers(
        {*window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>()});
    auto [usb, usb_receiver] = make_channel<usb::UsbCommand>();
    auto [old_terminals, old_receiver] = make_channel<usb::LegacyHidCommand>();
    auto download = std::make_shared<app::UsbDownloadState>();
    app::register_usb_handlers(window->globals(), window->root(), db, usb, old_terminals, download);
    app::register_device_config_handlers(window->globals(), window->root(), db,
                                         app::DeviceConfigLinks{usb, make_wifi_address_map(), {}});
    app::register_time_sync_handlers(
        window->globals(), {},
        std::make_shared<app::WorkerTransports>(usb, old_terminals, make_wifi_address_map()),
        std::make_shared<app::MainUsbSink>(std::make_shared<fake::RecordingPoster>(),
                                           window->globals(), window->root(), db, download));
    wifi_form_register_callbacks(window->globals().devices());
    auto [update, update_receiver] = make_channel<update::UpdateCommand>();
    app::register_update_handlers(window->globals().app_update(),
                                  {update, std::make_shared<std::atomic<bool>>(false)});
    app::DeviceWorkers device_workers;
    device_workers.usb = usb;
    device_workers.old_terminals = old_terminals;
    app::register_devices_handlers(
        {*window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>()}, device_workers);
    auto poster = std::make_shared<fake::RecordingPoster>();
    (void)app::start_desk_reader(
        window->globals(), poster,
        std::make_shared<app::MainReaderSink>(poster, window->globals(), window->root()),
        fail("no key source in this test"), nullptr);
    return callbacks_without_handler(window->globals());
}

TEST(CallbackHandlers, TheCallbacksWithoutHandlerAreExactlyTheListedOnes) {
    test::qt_app();
    QStringList listed = listed_callbacks();
    QStringList unhandled = callbacks_without_handler_after_startup();
    QStringList not_listed;
    for (const QString& name : unhandled) {
        if (!listed.contains(name))
            not_listed.push_back(name);
    }
    QStringList stale;
    for (const QString& name : listed) {
        if (!unhandled.contains(name))
            stale.push_back(name);
    }
    EXPECT_TRUE(not_listed.isEmpty())
        << "callbacks without a handler, not in callbacks_without_handler.txt:\n"
        << not_listed.join('\n').toStdString();
    EXPECT_TRUE(stale.isEmpty())
        << "listed in callbacks_without_handler.txt but handled now (remove the lines):\n"
        << stale.join('\n').toStdString();
    EXPECT_EQ(listed.removeDuplicates(), 0);
}

// The check sees every callback of the tables: with no handler registered, the
// program's globals report all of them.
TEST(CallbackHandlers, AWindowWithoutStartUpReportsEveryCallback) {
    std::unique_ptr<AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    QStringList all;
    for (const auto& entry : kGeneratedCallbacks)
        all.push_back(QString(entry.global) + "." + entry.name);
    QStringList reported = callbacks_without_handler(window->globals());
    all.sort();
    reported.sort();
    EXPECT_EQ(reported, all);
    EXPECT_GT(all.size(), 50);
}

}  // namespace
}  // namespace zud::ui
