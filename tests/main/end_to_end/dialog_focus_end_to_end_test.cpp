// The result dialogs of jobs started as a screen reader starts them (the accessible
// press action, no click, no key) through the real window and the real workers: the
// clock of a simulated terminal synchronised from its card, its events downloaded
// from its card, and employees imported from a file on the settings screen. Each
// result dialog has the keyboard when it opens: Tab stays in it, Escape closes it,
// and the keyboard goes back to the control that started the job.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <fstream>

#include "db/transfer/commands.h"
#include "main/end_to_end/terminal_threads.h"
#include "main/handlers/screen_handlers.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "support/database_window.h"
#include "time_sync/transport.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "wifi/address_map.h"

namespace zud::app {
namespace {

using test::wait_until;

QObject* shown_dialog(QQuickWindow& window, const QString& name) {
    for (QObject* o : window.findChildren<QObject*>(name))
        if (o->inherits("QQuickPopup") && o->property("visible").toBool())
            return o;
    return nullptr;
}

QQuickItem* content_of(QObject* popup) {
    return popup != nullptr ? qvariant_cast<QQuickItem*>(popup->property("contentItem")) : nullptr;
}

// What a screen reader does with a button: its press action.
void press_by_assistive(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

std::string name_of(QQuickItem* item) {
    return item == nullptr ? "(none)" : item->objectName().toStdString();
}

// The result dialog `name` shown after `started` was pressed: it has the keyboard,
// Tab and Shift+Tab stay in it, Escape closes it and the keyboard is back on `started`.
void expect_result_dialog_takes_the_keyboard(QQuickWindow& window, const QString& name,
                                             QQuickItem* started) {
    SCOPED_TRACE(name.toStdString());
    QObject* dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog(window, name)) != nullptr; }));
    test::settle();
    QQuickItem* content = content_of(dialog);
    ASSERT_NE(content, nullptr);
    auto inside = [&] {
        QQuickItem* focused = window.activeFocusItem();
        return focused != nullptr && (focused == content || content->isAncestorOf(focused));
    };
    EXPECT_TRUE(inside()) << "focus on " << name_of(window.activeFocusItem());
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab}) {
        test::key_click(window, key);
        test::settle();
        EXPECT_TRUE(inside()) << "Tab left the dialog for " << name_of(window.activeFocusItem());
    }
    test::key_click(window, Qt::Key_Escape);
    test::settle();
    EXPECT_EQ(shown_dialog(window, name), nullptr) << "Escape closes it";
    EXPECT_EQ(window.activeFocusItem(), started)
        << "focus on " << name_of(window.activeFocusItem());
}

using ResultDialogFocus = test::UsbTerminalTest;

TEST_F(ResultDialogFocus, TimeSyncAndDownloadStartedByAssistiveTechnology) {
    start_database();
    sim::TerminalModel& model = plug();
    model.set_model(4, 14);
    model.fill_records(3);
    start_usb();
    // The reference thread's jobs are run by the test (a time with no NTP answer).
    auto [jobs, job_inbox] = make_channel<time_sync::ReferenceJob>();
    time_sync::ReferenceService reference{jobs, std::make_shared<time_sync::ReferenceCache>(), {}};
    auto usb_sink =
        std::make_shared<MainUsbSink>(std::make_shared<QtUiPoster>(&window()), globals(), root(),
                                      db(), std::make_shared<UsbDownloadState>());
    register_time_sync_handlers(
        globals(), reference,
        std::make_shared<WorkerTransports>(usb(), old_terminals(), make_wifi_address_map()),
        usb_sink);
    window().window().resize(1280, 900);
    window().window().show();
    window().window().requestActivate();
    root().navigate(ui::RootState::Devices);
    const QString mac = "24:0A:C4:12:AB:FE";
    ASSERT_TRUE(wait_until([&] {
        const ui::DeviceInfos* row = ui::devices::find_row(globals().devices(), mac);
        return row != nullptr && row->usb_linked && root().connected_devices() > 0;
    }));
    test::settle();
    QQuickItem* page = window().window().contentItem();

    // "Synchronizuj czas" on its card.
    QQuickItem* sync = test::find_item(page, "deviceSyncButton", test::Hidden::Skipped);
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(wait_until([&] { return sync->isEnabled(); }));
    press_by_assistive(sync);
    std::optional<time_sync::ReferenceJob> job;
    ASSERT_TRUE(wait_until([&, &job_inbox = job_inbox] {
        if (!job)
            job = job_inbox.try_recv();
        return job.has_value();
    }));
    (*job)(time_sync::ReferenceTime{});
    expect_result_dialog_takes_the_keyboard(window().window(), "TimeSyncResultDialog", sync);

    // "Pobierz zdarzenia" on its card.
    QQuickItem* download = test::find_item(page, "deviceDownloadButton", test::Hidden::Skipped);
    ASSERT_NE(download, nullptr);
    press_by_assistive(download);
    ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
    expect_result_dialog_takes_the_keyboard(window().window(), "EventDownloadDialog", download);

    worker().stop();
    database().stop();
}

TEST(ResultDialogFocusImport, EmployeesImportedByAssistiveTechnology) {
    test::DatabaseWindow program;
    ASSERT_TRUE(program.open_database_window());
    program.start_database(db::transfer::transfer_commands());
    auto& window = *program.window;
    auto dialogs = std::make_shared<test::ScriptedFileDialogs>();
    fake::FakeClock clock;
    register_settings_handlers({window, program.db, program.paths, clock, dialogs, &program.boxes});
    window.window().resize(1280, 900);
    window.window().show();
    window.window().requestActivate();
    window.root().navigate(ui::RootState::Settings);
    // The employees' files wait for the database's first lists.
    ASSERT_TRUE(wait_until([&] { return window.globals().settings().lists_ready(); }));
    test::settle();

    const fs::path file = program.paths.root / "pracownicy.csv";
    std::ofstream(file) << "id,firstName,lastName,position,department,rfidTags\n"
                           "1,Ewa,Nowa,,,AA00000001\n";
    dialogs->answers = {file};
    QQuickItem* import = test::find_item(window.window().contentItem(), "importWorkersButton",
                                         test::Hidden::Skipped);
    press_by_assistive(import);
    expect_result_dialog_takes_the_keyboard(window.window(), "ImportSummaryDialog", import);
    EXPECT_EQ(window.globals().settings().workers_import_added(), 1);

    window.window().hide();
    EXPECT_TRUE(stop_database_thread(program.db, std::chrono::seconds(5)));
    test::settle();
}

}  // namespace
}  // namespace zud::app
