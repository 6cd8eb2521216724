// A simulated terminal on a pseudo-terminal, the real USB worker, database thread
// and window, driven through the devices page as a user would: the terminal (a K716
// on USB with a weak backup battery) appears with its names, link, firmware and
// battery line, its events are downloaded into zud.db from its card and the
// summary counts them and the invalid record it skipped, it is unplugged and deleted through its
// confirmation, which says how many events go, and its events survive in the backup taken before.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QQuickItem>
#include <QQuickWindow>

#include "db/transfer/commands.h"
#include "main/end_to_end/terminal_threads.h"
#include "main/handlers/handlers_devices.h"
#include "main/results/usb_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "sim/pty_terminal.h"
#include "ui/app_window.h"
#include "ui/battery_poll.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using test::wait_until;

QObject* shown_dialog(ui::AppWindow& window, const QString& name) {
    for (QObject* o : window.window().findChildren<QObject*>(name))
        if (o->inherits("QQuickPopup") && o->property("visible").toBool())
            return o;
    return nullptr;
}

// The shown text of the devices page's item of that name ("" while there is none).
QString page_text(ui::AppWindow& window, const char* name) {
    QQuickItem* item = test::find_item(window.window().contentItem(), name, test::Hidden::Skipped);
    return item != nullptr ? item->property("text").toString() : QString();
}

// Clicks the shown, enabled item of that name (in the page or in a dialog's content).
bool click_item(ui::AppWindow& window, QQuickItem* root, const char* name) {
    (void)window.window().grabWindow();
    QQuickItem* item = test::find_item(root, name, test::Hidden::Skipped);
    if (item == nullptr || !item->isEnabled())
        return false;
    test::click_at(window.window(), test::scene_rect(item).center());
    return true;
}

QQuickItem* content_of(QObject* popup) {
    return popup != nullptr ? qvariant_cast<QQuickItem*>(popup->property("contentItem")) : nullptr;
}

std::vector<fs::path> backups(const fs::path& app_dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(app_dir / "Backups", ec))
        if (entry.path().extension() == ".db")
            found.push_back(entry.path());
    return found;
}

using DevicesEndToEnd = test::UsbTerminalTest;

TEST_F(DevicesEndToEnd, ADeletedTerminalsEventsAreKeptInTheBackup) {
    auto& globals = this->globals();
    auto& devices = globals.devices();
    auto& database = start_database(db::transfer::backup_taker());
    const Sender<db::DbCommand>& db = database.sender();

    sim::TerminalModel& model = plug();
    model.set_model(4, 14);         // a K716 on USB, firmware 1.0.14
    model.set_register(0x1D, 150);  // backup battery at 2.750 V: weak
    model.set_stored(0, "Hala A");
    model.fill_records(5);
    // A sixth record with the hour 24: skipped and counted by the download.
    model.set_record(5, {0xFE, 0x00, 0x1E, 0x18, 0x0F, 0x03, 0x18, 0x00, 0x12, 0x34, 0x56, 0x78,
                         0x01, 0x00, 0x01, 0x00});

    start_usb();
    const Sender<usb::UsbCommand>& usb = this->usb();
    DeviceWorkers workers;
    workers.usb = usb;
    workers.old_terminals = old_terminals();
    register_devices_handlers(
        {window(), db, paths, clock, std::make_shared<test::ScriptedFileDialogs>()}, workers);
    window().window().resize(1280, 900);
    window().window().show();
    root().navigate(ui::RootState::Devices);
    // The backup-battery poll as start-up runs it, ticked by the test.
    ui::BatteryPoll battery(
        {[&usb](const std::string& key, std::uint32_t connection) {
             return usb.send(usb::ReadBattery{key, connection});
         },
         [](const std::string&) { return std::optional<std::string>(); },
         [](const std::string&, const std::string&, std::uint32_t) { return false; }});

    // It appears, connected.
    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* { return ui::devices::find_row(devices, mac); };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));
    ui::battery_poll_tick(devices, battery, ui::BatteryPoll::Clock::now());
    ASSERT_TRUE(wait_until([&] { return row()->battery_weak; }));

    // Its row: model, MAC and alias, the USB link, the firmware and the weak battery.
    const std::pair<const char*, QString> shown[] = {
        {"deviceTitle", "Rejestrator K716W (MAC: 24:0A:C4:12:AB:FE) (ALIAS: Hala A)"},
        {"deviceConnectionText", QString::fromUtf8("Podłączone (USB)")},
        {"deviceFirmwareVersion", "Wersja firmware: 1.0.14"},
        {"deviceBatteryStatus", QString::fromUtf8("BATERIA SŁABA (2.750 V) WYMIEŃ BATERIĘ")},
    };
    for (const auto& [name, text] : shown) {
        EXPECT_TRUE(wait_until([&, &name = name, &text = text] {
            return page_text(window(), name) == text;
        })) << name
            << ": " << page_text(window(), name).toStdString();
    }

    // "Pobierz zdarzenia" on its card; the summary counts what came and what was skipped.
    ASSERT_TRUE(click_item(window(), window().window().contentItem(), "deviceDownloadButton"));
    ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
    EXPECT_FALSE(root().download_failed());
    EXPECT_EQ(root().downloaded_events(), 5);
    QObject* summary = shown_dialog(window(), "EventDownloadDialog");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->property("title").toString(), "Rejestrator K716W (Hala A)");
    auto line = [&](const char* name) {
        QQuickItem* item = test::find_item(content_of(summary), name, test::Hidden::Skipped);
        return item != nullptr ? item->property("text").toString() : QString();
    };
    EXPECT_TRUE(wait_until([&] {
        return line("summaryLine") == QString::fromUtf8("Pobrano 5 zdarzeń z 1 rejestratorów.");
    })) << line("summaryLine").toStdString();
    EXPECT_EQ(line("skippedLine"), QString::fromUtf8("Pominięte nieprawidłowe zdarzenia: 1"));
    ASSERT_TRUE(click_item(window(), content_of(summary), "dialogCloseButton"));
    ASSERT_TRUE(
        wait_until([&] { return shown_dialog(window(), "EventDownloadDialog") == nullptr; }));

    // Unplugged.
    terminal().unplug();
    fs::remove(tty());
    ASSERT_TRUE(wait_until([&] { return !row()->usb_linked; }));

    // Its card's delete: the dialog says how many stored events go with it, then deletes.
    ASSERT_TRUE(click_item(window(), window().window().contentItem(), "deviceDeleteButton"));
    ASSERT_TRUE(wait_until([&] { return devices.delete_dialog_event_count() == 5; }));
    QObject* dialog = shown_dialog(window(), "DeleteDeviceDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), "Rejestrator K716W (Hala A)");
    EXPECT_TRUE(wait_until([&] {
        QQuickItem* line = test::find_item(content_of(dialog), "eventsText");
        return line != nullptr &&
               line->property("text").toString() ==
                   QString::fromUtf8(
                       "Razem z nim zostaną usunięte jego zapisane zdarzenia: 5. "
                       "Przed usunięciem powstanie kopia zapasowa bazy danych.");
    }));
    EXPECT_TRUE(backups(app_dir()).empty());
    ASSERT_TRUE(click_item(window(), content_of(dialog), "dialogConfirmButton"));
    ASSERT_TRUE(wait_until([&] { return row() == nullptr; }));
    EXPECT_EQ(page_text(window(), "deviceTitle"), QString()) << "the row left the page";
    EXPECT_TRUE(database.boxes.shown.empty());

    worker().stop();
    database.stop();
    EXPECT_TRUE(database.boxes.shown.empty());

    {
        SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM devices").getInt(), 0);
        EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 0);
    }
    const auto taken = backups(app_dir());
    ASSERT_EQ(taken.size(), 1u);
    {
        SQLite::Database kept(taken.front().string(), SQLite::OPEN_READONLY);
        SQLite::Statement events(kept,
                                 "SELECT COUNT(*) FROM events JOIN devices ON devices.id = "
                                 "events.device_id WHERE devices.mac = ?1");
        events.bind(1, mac.toStdString());
        ASSERT_TRUE(events.executeStep());
        EXPECT_EQ(events.getColumn(0).getInt(), 5);
    }
}

// Reads of the event memory's first chunk the terminal was asked for: one per read
// of its events.
int event_reads(const sim::TerminalModel& model) {
    int reads = 0;
    for (const auto& frame : model.requests()) {
        if (frame[0] == 0xFC && frame[1] == 0x0B && frame[2] == 0 && frame[3] == 0 &&
            frame[4] == 0 && frame[5] == 0)
            ++reads;
    }
    return reads;
}

// A double click on the sidebar's "Pobierz zdarzenia", then the card's own button
// (by assistive technology's press, which the dialog does not block), while the
// batch runs: the terminal is read once, and the summary counts its events once.
TEST_F(DevicesEndToEnd, ADoubleClickedDownloadReadsTheTerminalOnce) {
    auto& globals = this->globals();
    auto& database = start_database(db::transfer::backup_taker());

    sim::TerminalModel& model = plug();
    model.set_model(4, 14);
    model.fill_records(5);
    start_usb();
    window().window().resize(1280, 900);
    window().window().show();
    root().navigate(ui::RootState::Devices);
    const QString mac = "24:0A:C4:12:AB:FE";
    ASSERT_TRUE(wait_until([&] {
        const ui::DeviceInfos* row = ui::devices::find_row(globals.devices(), mac);
        return row != nullptr && row->usb_linked && root().connected_devices() > 0;
    }));
    model.clear_requests();

    QQuickItem* fetch = test::find_item(window().window().contentItem(), "fetchEventsButton");
    ASSERT_NE(fetch, nullptr);
    (void)window().window().grabWindow();
    test::click_at(window().window(), test::scene_rect(fetch).center());
    test::click_at(window().window(), test::scene_rect(fetch).center());
    globals.devices().invoke_download_events(mac);
    ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
    EXPECT_EQ(root().downloaded_events(), 5);
    EXPECT_EQ(root().download_device_count(), 1);
    // The worker stops after serving everything sent to it before.
    worker().stop();
    EXPECT_EQ(event_reads(model), 1);
    database.stop();
}

}  // namespace
}  // namespace zud::app
