// The result dialogs of jobs started as a screen reader starts them (the accessible
// press action, no click, no key) through the real window and the real workers: the
// clock of a simulated terminal synchronised from its card, its events downloaded
// from its card, and employees imported from a file on the settings screen. Each
// result dialog has the keyboard when it opens: Tab stays in it, Escape closes it,
// and the keyboard goes back to the control that started the job. And the keyboard
// on a terminal's card, by keys, as its terminal is unplugged, plugged again and
// deleted: it stays on a control of the card, or of the card that takes its place, or
// goes on to the window's next control after the last card; the deletion is said.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <fstream>

#include "db/transfer/commands.h"
#include "main/end_to_end/terminal_threads.h"
#include "main/handlers/handlers_devices.h"
#include "main/handlers/screen_handlers.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "sim/pty_terminal.h"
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

QQuickItem* card_button(QQuickItem* page, const QString& key, const char* name) {
    QQuickItem* card = test::card_with_key(page, key);
    return card != nullptr ? test::find_item(card, name, test::Hidden::Skipped) : nullptr;
}

TEST_F(ResultDialogFocus, TheKeyboardStaysOnACardAsItsTerminalGoesComesAndIsDeleted) {
    // A terminal with stored events is deleted after a backup.
    auto& database = start_database(db::transfer::backup_taker());
    for (std::uint8_t last : {0xFE, 0x01}) {
        sim::TerminalModel& model = plug(last == 0xFE ? "ttyACM0" : "ttyACM1");
        model.set_model(4, 14);
        model.set_mac(std::array<std::uint8_t, 6>{0x24, 0x0A, 0xC4, 0x12, 0xAB, last});
        model.fill_records(2);
    }
    start_usb();
    DeviceWorkers workers;
    workers.usb = usb();
    workers.old_terminals = old_terminals();
    register_devices_handlers(
        {window(), db(), paths, clock, std::make_shared<test::ScriptedFileDialogs>()}, workers);
    QQuickWindow& quick = window().window();
    quick.resize(1280, 900);
    quick.show();
    quick.requestActivate();
    root().navigate(ui::RootState::Devices);
    const QString gone = "24:0A:C4:12:AB:FE";
    const QString stays = "24:0A:C4:12:AB:01";
    auto linked = [&](const QString& key) {
        const ui::DeviceInfos* row = ui::devices::find_row(globals().devices(), key);
        return row != nullptr && row->usb_linked;
    };
    ASSERT_TRUE(wait_until([&] { return linked(gone) && linked(stays); }));
    test::settle();
    QQuickItem* page = test::find_item(quick.contentItem(), "devicesPage");
    ASSERT_NE(page, nullptr);
    auto key = [&](Qt::Key k) {
        test::key_click(quick, k);
        test::settle();
    };
    // Tab from the sidebar to the control.
    auto tab_to = [&](QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        test::find_item(quick.contentItem(), "navDevices")->forceActiveFocus(Qt::TabFocusReason);
        for (int i = 0; i < 60 && quick.activeFocusItem() != target; ++i)
            key(Qt::Key_Tab);
        ASSERT_EQ(quick.activeFocusItem(), target) << name_of(quick.activeFocusItem());
    };
    // The keyboard is on a control of the card of `key` that can act, with its ring.
    auto on_card_of = [&](const QString& card_key) {
        QQuickItem* focused = quick.activeFocusItem();
        QQuickItem* card = test::card_holding(focused);
        return card != nullptr && card->property("key").toString() == card_key &&
               focused->isEnabled() && focused->isVisible() &&
               focused->property("border").value<QObject*>()->property("width").toInt() == 2;
    };

    // "Pobierz zdarzenia" by Space; the summary's Close has the keyboard.
    tab_to(card_button(page, gone, "deviceDownloadButton"));
    key(Qt::Key_Space);
    ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
    ASSERT_TRUE(wait_until([&] {
        QQuickItem* focused = quick.activeFocusItem();
        return focused != nullptr && focused->objectName() == "dialogCloseButton";
    })) << name_of(quick.activeFocusItem());

    // Unplugged while the summary is shown; it closes: the card's control that can
    // still act (its delete) takes the keyboard.
    terminal(0).unplug();
    fs::remove(tty(0));
    ASSERT_TRUE(wait_until([&] { return !linked(gone); }));
    key(Qt::Key_Escape);
    EXPECT_EQ(shown_dialog(quick, "EventDownloadDialog"), nullptr);
    EXPECT_TRUE(wait_until([&] { return on_card_of(gone); })) << name_of(quick.activeFocusItem());
    EXPECT_EQ(name_of(quick.activeFocusItem()), "deviceDeleteButton");

    // Plugged again: its card's delete can no longer act; another control of it has the
    // keyboard.
    terminal(0).replug();
    ASSERT_TRUE(wait_until([&] { return linked(gone); }));
    EXPECT_TRUE(wait_until([&] { return on_card_of(gone); })) << name_of(quick.activeFocusItem());

    // Unplugged again and deleted through its question, which opens on its Delete and
    // names the row; Return deletes it, and the keyboard goes to the card that remains.
    terminal(0).unplug();
    fs::remove(tty(0));
    ASSERT_TRUE(wait_until([&] { return !linked(gone); }));
    EXPECT_TRUE(wait_until([&] { return on_card_of(gone); })) << name_of(quick.activeFocusItem());
    tab_to(card_button(page, gone, "deviceDeleteButton"));
    key(Qt::Key_Space);
    QObject* question = nullptr;
    ASSERT_TRUE(wait_until(
        [&] { return (question = shown_dialog(quick, "DeleteDeviceDialog")) != nullptr; }));
    test::settle();
    ASSERT_NE(quick.activeFocusItem(), nullptr);
    EXPECT_EQ(name_of(quick.activeFocusItem()), "dialogConfirmButton");
    EXPECT_EQ(test::find_item(content_of(question), "deviceKeyLine")->property("text").toString(),
              "Usuwany rejestrator: " + gone);
    // Once the card is gone, the deletion is said with its events and the backup before.
    std::vector<QString> said;
    auto heard = QObject::connect(&root(), &ui::RootState::said,
                                  [&](const QString& text) { said.push_back(text); });
    key(Qt::Key_Return);
    ASSERT_TRUE(
        wait_until([&] { return ui::devices::find_row(globals().devices(), gone) == nullptr; }));
    EXPECT_TRUE(wait_until([&] { return on_card_of(stays); })) << name_of(quick.activeFocusItem());
    const QString deleted_with_events = QString::fromUtf8(
        "Usunięto rejestrator: %1 razem z jego zdarzeniami (2). Przed usunięciem zapisano "
        "kopię zapasową bazy danych.");
    ASSERT_TRUE(wait_until([&] { return !said.empty(); }));
    EXPECT_TRUE(said.back().startsWith("Usunięto rejestrator: ")) << said.back().toStdString();
    EXPECT_TRUE(said.back().contains(gone)) << said.back().toStdString();
    EXPECT_TRUE(said.back().endsWith(deleted_with_events.section("%1", 1)))
        << said.back().toStdString();

    // The last card deleted: the keyboard goes on to the window's next control (the page
    // holds none now), not nowhere; the deletion is said.
    terminal(1).unplug();
    fs::remove(tty(1));
    ASSERT_TRUE(wait_until([&] { return !linked(stays); }));
    tab_to(card_button(page, stays, "deviceDeleteButton"));
    key(Qt::Key_Space);
    ASSERT_TRUE(wait_until([&] { return shown_dialog(quick, "DeleteDeviceDialog") != nullptr; }));
    test::settle();
    said.clear();
    key(Qt::Key_Return);
    ASSERT_TRUE(
        wait_until([&] { return ui::devices::find_row(globals().devices(), stays) == nullptr; }));
    EXPECT_TRUE(wait_until([&] {
        QQuickItem* focused = quick.activeFocusItem();
        return focused != nullptr && focused->isVisible() && focused->isEnabled() &&
               focused->activeFocusOnTab();
    })) << name_of(quick.activeFocusItem());
    ASSERT_TRUE(wait_until([&] { return !said.empty(); }));
    EXPECT_TRUE(said.back().contains(stays)) << said.back().toStdString();
    // Tab goes on from there.
    QQuickItem* from = quick.activeFocusItem();
    key(Qt::Key_Tab);
    EXPECT_NE(quick.activeFocusItem(), from);
    EXPECT_NE(quick.activeFocusItem(), nullptr);
    QObject::disconnect(heard);

    worker().stop();
    database.stop();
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
