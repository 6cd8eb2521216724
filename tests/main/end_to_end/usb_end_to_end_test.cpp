// A simulated terminal on a pseudo-terminal, the real USB worker and database
// thread and the real window: the terminal is registered in zud.db, shown
// connected, and its events are stored after "Pobierz zdarzenia"; one first
// registered over Wi-Fi is read and configured over USB once it is plugged in.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <cstdlib>

#include "db/other_program.h"
#include "db/schema.h"
#include "db/thread_end.h"

#include "main/end_to_end/terminal_threads.h"
#include "main/handlers/handler_frame.h"
#include "main/handlers/handlers_device_config.h"
#include "main/results/usb_results.h"
#include "sim/pty_terminal.h"
#include "support/sqlite_shell.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using test::wait_until;

using UsbEndToEnd = test::UsbTerminalTest;

TEST_F(UsbEndToEnd, TerminalRegisteredAndItsEventsStoredInZudDb) {
    auto& globals = this->globals();
    auto& database = start_database();

    // The terminal: five events and one record that cannot be decoded.
    sim::TerminalModel& model = plug();
    model.set_stored(0, "Hala A");
    model.fill_records(5);
    std::array<std::uint8_t, 16> broken{};
    broken.fill(0x11);
    model.set_record(5, broken);

    // The worker as start-up wires it, on a clock that does not sleep.
    start_usb();

    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));
    EXPECT_EQ(root().connected_devices(), 1);

    // "Pobierz zdarzenia".
    root().fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
    EXPECT_FALSE(root().download_failed());
    EXPECT_TRUE(database.boxes.shown.empty());

    // A tag presented at the terminal opens the new-tag dialog.
    std::vector<QString> dialogs;
    root().show_new_tag_dialog.set(
        [&](const QString& tag, const QString&) { dialogs.push_back(tag); });
    model.set_last_tag({0x0A, 0x1B, 0x2C, 0x3D, 0x4E});
    ASSERT_TRUE(wait_until([&] { return !dialogs.empty(); }));
    EXPECT_EQ(dialogs, std::vector<QString>{"0A1B2C3D4E"}) << "once: the poll cleared it";

    // Unplugged: shown gone.
    terminal().unplug();
    fs::remove(tty());
    ASSERT_TRUE(wait_until([&] { return !row()->usb_linked; }));
    EXPECT_EQ(root().connected_devices(), 0);

    worker().stop();
    database.stop();
    EXPECT_TRUE(database.boxes.shown.empty());

    SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
    SQLite::Statement device(check,
                             "SELECT model_number, connection, alias FROM devices WHERE mac=?");
    device.bind(1, mac.toStdString());
    ASSERT_TRUE(device.executeStep());
    EXPECT_EQ(device.getColumn(0).getInt(), 716);
    EXPECT_EQ(device.getColumn(1).getInt(), 2);
    EXPECT_EQ(device.getColumn(2).getString(), "Hala A");
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 5);
}

// A K716 terminal whose four downloaded events are stored under it, then plugged in
// reporting itself a K715 under the same MAC: the window tells once, as information, where
// its events stay, and every one of them stays with its tag, under the MAC with a number and
// the K716 model; the MAC's row takes the K715; nothing is removed.
TEST_F(UsbEndToEnd, ATerminalReportingAnotherModelKeepsItsStoredEventsAndTellsOnce) {
    auto& globals = this->globals();
    auto& database = start_database();
    sim::TerminalModel& model = plug();
    model.fill_records(4);
    start_usb();
    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));
    EXPECT_EQ(row()->model_code, 716);
    root().fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
    EXPECT_FALSE(root().download_failed());
    // Each event with its tag and the first 17 characters of its terminal's key (the MAC).
    auto events = [&] {
        SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(check,
                            "SELECT e.occurred_at || ' ' || e.event_marker || ' ' || c.token || "
                            "' ' || substr(d.mac, 1, 17) FROM events e JOIN cards c ON c.id = "
                            "e.card_id JOIN devices d ON d.id = e.device_id ORDER BY e.id");
        std::vector<std::string> rows;
        while (q.executeStep()) {
            rows.push_back(q.getColumn(0).getString());
        }
        return rows;
    };
    const std::vector<std::string> stored = events();
    ASSERT_EQ(stored.size(), 4u);

    terminal().unplug();
    fs::remove(tty());
    ASSERT_TRUE(wait_until([&] { return !row()->usb_linked; }));
    model.set_model(5, 14);  // a K715 with Wi-Fi
    terminal().replug();
    ASSERT_TRUE(wait_until([&] { return row()->usb_linked && row()->model_code == 715; }));
    ASSERT_TRUE(wait_until([&] { return !database.boxes.shown.empty(); }));
    const std::string kept = mac.toStdString() + " (2)";
    ASSERT_TRUE(wait_until(
        [&] { return ui::devices::find_row(globals.devices(), QString::fromStdString(kept)); }));
    EXPECT_EQ(root().connected_devices(), 1);

    worker().stop();
    database.stop();
    ASSERT_EQ(database.boxes.shown.size(), 1u);
    EXPECT_FALSE(database.boxes.shown[0].error);
    EXPECT_EQ(database.boxes.shown[0].text,
              "Rejestrator " + mac.toStdString() +
                  " zgłasza model K715, do którego nie pasują zdarzenia zapisane przy nim dotąd "
                  "(4): zostały one przy rejestratorze " +
                  kept + " (model K716), a rejestrator " + mac.toStdString() +
                  " ma teraz model K715. Żadne zdarzenie nie zostało usunięte.");
    EXPECT_EQ(events(), stored);
    SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(check
                  .execAndGet("SELECT group_concat(mac || ' ' || model_number || ' ' || "
                              "(SELECT COUNT(*) FROM events e WHERE e.device_id = d.id), ', ') "
                              "FROM (SELECT * FROM devices ORDER BY mac) d")
                  .getString(),
              mac.toStdString() + " 715 0, " + kept + " 716 4");
}

// The same K716 back as a K715 before a scan missed it: its port only hung up and the path
// is there again at the next scan. That scan registers the new model as a detection does: the
// card shows the K715, its earlier events stay under "<MAC> (2)" with the K716 (told once),
// and a K715 "NA" event it records next is stored under the MAC, none skipped. The row kept
// apart is the program's own key, searched for nowhere over Wi-Fi and logged as no fault.
TEST_F(UsbEndToEnd, ATerminalBackAsAnotherModelWithinOneScanIsRegisteredWithIt) {
    auto& globals = this->globals();
    auto& database = start_database();
    sim::TerminalModel& model = plug();
    model.set_stored(0, "Brama");
    model.fill_records(4);
    start_usb();
    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));
    EXPECT_EQ(row()->model_code, 716);
    root().fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
    ASSERT_FALSE(root().download_failed());

    fake::LogCapture log;
    model.set_model(5, 14);  // a K715 with Wi-Fi
    const std::array<std::uint8_t, 16> erased = [] {
        std::array<std::uint8_t, 16> r{};
        r.fill(0xFF);
        return r;
    }();
    for (std::uint32_t i = 1; i < 4; ++i) {
        model.set_record(i, erased);
    }
    // A tag read on the K715: no kind of its own ("NA").
    model.set_record(
        0, {0xFE, 7, 30, 8, 2, 3, 24, 0x00, 0x0A, 0x1B, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00});
    terminal().replug();
    ASSERT_TRUE(wait_until([&] { return row()->usb_linked && row()->model_code == 715; }));
    ASSERT_TRUE(wait_until([&] { return !database.boxes.shown.empty(); }));
    const QString kept = mac + " (2)";
    ASSERT_TRUE(wait_until([&] { return ui::devices::find_row(globals.devices(), kept); }));
    EXPECT_EQ(ui::devices::device_label(globals, mac), "K715WiFi (Brama)");

    root().set_download_done(false);
    root().fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
    EXPECT_FALSE(root().download_failed());
    EXPECT_EQ(root().downloaded_events(), 1);
    EXPECT_EQ(root().skipped_events(), 0);

    EXPECT_EQ(ui::devices::known_device_macs(globals.devices()), QStringList{"240ac412abfe"});
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("[WARN]"), std::string::npos) << line;
    }

    worker().stop();
    database.stop();
    ASSERT_EQ(database.boxes.shown.size(), 1u) << "told once";
    EXPECT_FALSE(database.boxes.shown[0].error);
    SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(
        check
            .execAndGet("SELECT group_concat(mac || ' ' || model_number || ' ' || "
                        "(SELECT group_concat(e.event_marker) FROM events e "
                        "WHERE e.device_id = d.id), ', ') "
                        "FROM (SELECT * FROM devices ORDER BY mac) d")
            .getString(),
        mac.toStdString() + " 715 NA, " + kept.toStdString() + " 716 Start,Stop,Remote,Break");
}

// A terminal unplugged while the worker talks to it: its port hangs up at once and
// is gone by the next scan. The card shows it gone and the log says "Lost connection
// with" it once; plugged back under the same port, it is found and shown again.
TEST_F(UsbEndToEnd, AnUnpluggedTerminalIsLoggedLostOnceAndFoundAgainWhenItReturns) {
    auto& globals = this->globals();
    start_database();
    sim::TerminalModel& model = plug();
    start_usb();
    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));

    fake::LogCapture log;
    const std::string lost = "Lost connection with: " + mac.toStdString();
    sim::Fault gone;  // the next request of any kind finds the terminal unplugged
    gone.action = sim::FaultAction::Unplug;
    gone.times = 1;
    model.add_fault(gone);
    ASSERT_TRUE(wait_until([&] { return !row()->usb_linked; }));
    fs::remove(tty());
    EXPECT_EQ(root().connected_devices(), 0);

    terminal().replug();
    ASSERT_TRUE(wait_until([&] { return row()->usb_linked; }));
    EXPECT_EQ(root().connected_devices(), 1);
    EXPECT_EQ(log.count_containing(lost), 1u) << testing::PrintToString(log.lines());
    EXPECT_EQ(log.count_containing("[cdc_scan] found port=" + tty().string() +
                                   " mac=" + mac.toStdString()),
              1u)
        << "identified again under its port";
}

// "Pobierz zdarzenia" pressed on a terminal's card as soon as it shows connected,
// while the automatic synchronisation of its clock is still being served (its
// first register read answered late): the download waits for it and then reads
// every event.
TEST_F(UsbEndToEnd, ADownloadPressedDuringTheAppearingTerminalsClockSyncRunsAfterIt) {
    auto& globals = this->globals();
    auto& database = start_database();
    sim::TerminalModel& model = plug();
    model.fill_records(300);
    sim::Fault late;
    late.prefix = sim::parse_hex("FC0B0020000002");
    late.action = sim::FaultAction::Delay;
    late.arg = 700;
    late.times = 1;
    model.add_fault(late);
    start_usb();

    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));
    time_sync::TimeSyncContext context;
    context.automatic = true;
    context.terminal_key = mac.toStdString();
    context.reference.instant = std::chrono::steady_clock::now();
    context.reference.utc = std::chrono::system_clock::now();
    ASSERT_TRUE(usb().send(usb::SyncTime{mac.toStdString(), context}));
    globals.devices().invoke_download_events(mac);
    ASSERT_TRUE(wait_until([&] { return root().download_done() || root().download_failed(); }));
    EXPECT_FALSE(root().download_failed());
    EXPECT_EQ(root().downloaded_events(), 300);
    // The synchronisation's first read went out before the download's first READ.
    const auto requests = model.requests();
    auto first = [&](const std::string& prefix) {
        const auto bytes = sim::parse_hex(prefix);
        return std::find_if(requests.begin(), requests.end(), [&](const sim::Frame& frame) {
            return std::equal(bytes.begin(), bytes.end(), frame.begin());
        });
    };
    ASSERT_NE(first("FC0B0020000002"), requests.end());
    EXPECT_LT(first("FC0B0020000002"), first("FC0B0000000030"));

    worker().stop();
    database.stop();
    SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 300);
}

// A firmware update over USB of a terminal that keeps its MAC: once it is back with
// the firmware awaited, its row shows the update done with the new version and the
// done dialog opens, once.
TEST_F(UsbEndToEnd, ATerminalBackWithItsMacAfterAnUpdateIsShownDone) {
    auto& globals = this->globals();
    start_database();
    sim::TerminalModel& model = plug();
    model.set_model(4, 14);  // a K716, firmware 1.0.14
    model.set_firmware_after_upload(15);
    start_usb();

    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked && row()->version_known; }));
    EXPECT_EQ(row()->current_version_str, "1.0.14");
    std::vector<QString> done;
    std::vector<QString> failed;
    root().show_firmware_update_done_dialog.set([&](const QString& key) { done.push_back(key); });
    root().show_firmware_update_failed_dialog.set(
        [&](const QString& key) { failed.push_back(key); });

    // The image as the update service hands it over, 1.0.15 awaited.
    const std::vector<std::uint8_t> image(62 * 5 + 7, 0x5A);
    ASSERT_TRUE(usb().send(usb::StartFirmwareUpdate{mac.toStdString(), image, 15}));
    ASSERT_TRUE(wait_until([&] { return !done.empty() || !failed.empty(); }));
    EXPECT_EQ(done, std::vector<QString>{mac});
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(model.firmware_image(), image);
    // Later polls of the terminal leave the finished update shown.
    const std::uint64_t served = terminal().served();
    ASSERT_TRUE(wait_until([&] { return terminal().served() > served + 20; }));
    QCoreApplication::processEvents();
    ASSERT_NE(row(), nullptr);
    EXPECT_TRUE(row()->usb_linked);
    EXPECT_TRUE(row()->update_done);
    EXPECT_FALSE(row()->writing || row()->restarting || row()->update_available);
    EXPECT_EQ(row()->restart_percent, 100);
    EXPECT_EQ(row()->firmware_number, 15);
    EXPECT_EQ(row()->current_version_str, "1.0.15");
    EXPECT_TRUE(row()->firmware_message.isEmpty());
    EXPECT_EQ(done.size(), 1u);
}

// A terminal the program first met over Wi-Fi (its record keeps that link), now
// plugged in over USB and not on the network: its card's download, the side bar's
// download and its configuration all go over its USB link.
TEST_F(UsbEndToEnd, ATerminalFirstSeenOverWifiIsServedOverUsb) {
    auto& globals = this->globals();
    auto& devices = globals.devices();
    auto& database = start_database();
    const QString mac = "24:0A:C4:12:AB:FE";
    ASSERT_TRUE(db().send(db::InsertMac{716, 3, mac.toStdString()}));
    auto row = [&]() -> const ui::DeviceInfos* { return ui::devices::find_row(devices, mac); };
    ASSERT_TRUE(wait_until([&] { return row() != nullptr; }));
    EXPECT_EQ(row()->connection_kind, 3);

    sim::TerminalModel& model = plug();
    model.set_stored(0, "Hala A");
    model.fill_records(4);
    start_usb();
    register_device_config_handlers(globals, root(), db(), {usb(), make_wifi_address_map(), {}});
    ASSERT_TRUE(wait_until([&] { return row()->usb_linked && row()->firmware_number > 0; }));
    EXPECT_EQ(row()->connection_kind, 3) << "the record keeps the link it was first seen on";

    // The card's "Pobierz zdarzenia", then the side bar's: both read the terminal.
    devices.invoke_download_events(mac);
    ASSERT_TRUE(wait_until([&] { return root().download_done() || root().download_failed(); }));
    EXPECT_FALSE(root().download_failed());
    EXPECT_EQ(root().downloaded_events(), 4);
    root().fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return root().download_done() || root().download_failed(); }));
    EXPECT_FALSE(root().download_failed());
    EXPECT_EQ(root().download_device_count(), 1) << "the batch counts it";

    // "Konfiguruj": its settings are read and a new alias is written over USB.
    devices.set_config_device_key(mac);
    devices.set_config_dialog_request(devices.config_dialog_request() + 1);
    devices.invoke_load_device_config(mac);
    ASSERT_TRUE(wait_until([&] { return devices.config_loaded() && !devices.config_waiting(); }));
    EXPECT_FALSE(devices.config_error());
    EXPECT_EQ(devices.config_alias_input(), "Hala A");
    devices.invoke_save_alias(mac, "Hala B", false);
    ASSERT_TRUE(wait_until([&] { return row()->alias == "Hala B"; }));
    EXPECT_EQ(model.stored(0), "Hala B");

    worker().stop();
    database.stop();
    EXPECT_TRUE(database.boxes.shown.empty());
    SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 4);
}

// A terminal plugged in while another program (the sqlite3 shell, as a database browser)
// holds a write transaction on zud.db: after SQLite's busy wait the user is told which
// program holds the file and that the terminal is shown on its own once it is free, with
// nothing to plug in again; it is not listed meanwhile. Once that program commits, the
// terminal is on the devices list, connected, and stored in zud.db with the alias it holds,
// with no other box (the alias is the program's own, never told as a rename).
TEST_F(UsbEndToEnd, ATerminalPluggedInWhileAnotherProgramHoldsTheFileIsShownOnceItIsFree) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    {
        SQLite::Database file(db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& statement : db::create_schema())
            file.exec(statement);
        file.exec("INSERT INTO workers (first_name, last_name) VALUES ('Anna', 'Kowalczyk')");
    }
    auto& globals = this->globals();
    auto& database = start_database();
    // The start has read the file: the other program takes it only now.
    ASSERT_TRUE(wait_until([&] { return globals.reports().worker_ids()->size() == 1; }));
    test::SqliteShell shell(db_path(), app_dir() / "sqlite3-errors.txt");
    shell.send("BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
    ASSERT_TRUE(shell.holds(db_path(), db::OtherHolder::Kind::Writing));

    // The terminal holds an alias: the program stores it by itself, with the registration.
    plug().set_stored(0, "Hala A");
    start_usb();
    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return !database.boxes.shown.empty(); }));
    ASSERT_EQ(database.boxes.shown.size(), 1u);
    EXPECT_TRUE(database.boxes.shown[0].error);
    EXPECT_EQ(database.boxes.shown[0].text,
              "Podłączonego rejestratora " + mac.toStdString() +
                  " nie można jeszcze zapisać w bazie danych. Bazy danych " + db_path().string() +
                  " używa inny program (sqlite3, proces " + std::to_string(shell.pid()) +
                  "), który ma w niej niezatwierdzoną transakcję zapisu; program czekał " +
                  std::to_string(db::kBusyTimeoutMs / 1000) +
                  " s. Zamknij tamten program (np. przeglądarkę baz danych) lub zakończ w nim "
                  "transakcję i rejestrator pojawi się wtedy na liście urządzeń sam; nie trzeba "
                  "go podłączać ponownie.");
    EXPECT_EQ(row(), nullptr);
    EXPECT_EQ(root().connected_devices(), 0);

    shell.send("COMMIT;");
    EXPECT_EQ(shell.finish(), "");
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));
    EXPECT_EQ(root().connected_devices(), 1);

    worker().stop();
    database.stop();
    EXPECT_EQ(database.boxes.shown.size(), 1u) << "told once";
    SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
    SQLite::Statement device(check,
                             "SELECT model_number, connection, alias FROM devices WHERE mac=?");
    device.bind(1, mac.toStdString());
    ASSERT_TRUE(device.executeStep());
    EXPECT_EQ(device.getColumn(0).getInt(), 716);
    EXPECT_EQ(device.getColumn(1).getInt(), 2);
    EXPECT_EQ(device.getColumn(2).getString(), "Hala A");
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM workers").getInt(), 2)
        << "the other program's row stays";
}

// A database thread ended by a fault no handler gets past (an exception that is no
// std::exception) while the window runs: the window says once that the database no longer
// answers and the program must be started again; a download pressed afterwards reads the
// terminal and ends with its failure, saying the events stay in the terminal, its dialog
// closed; a command of the user's after it is refused with the same text.
TEST_F(UsbEndToEnd, ADatabaseThreadEndedByAFaultIsToldAndNothingWaitsForItForGood) {
    auto& globals = this->globals();
    auto& database = start_database(nullptr, [](db::DbCommand& command, db::DbWorker&) -> bool {
        if (std::holds_alternative<db::ExportDb>(command))
            throw 42;
        return false;
    });
    sim::TerminalModel& model = plug();
    model.fill_records(5);
    start_usb();
    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* {
        return ui::devices::find_row(globals.devices(), mac);
    };
    ASSERT_TRUE(wait_until([&] { return row() && row()->usb_linked; }));
    EXPECT_TRUE(database.boxes.shown.empty());

    ASSERT_TRUE(db().send(db::ExportDb{(app_dir() / "kopia.db").string()}));
    ASSERT_TRUE(wait_until([&] { return !database.boxes.shown.empty(); }));
    ASSERT_EQ(database.boxes.shown.size(), 1u);
    EXPECT_TRUE(database.boxes.shown[0].error);
    EXPECT_EQ(database.boxes.shown[0].text, db::kDatabaseGoneText);

    root().fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return root().download_failed() && !root().download_running(); }));
    EXPECT_EQ(root().download_store_failure().toStdString(), db::download_gone_text());
    EXPECT_FALSE(root().download_done());

    EXPECT_FALSE(send_db_command(db(), db::AddWorker{"Jan", "Kowalski", "", ""}));
    ASSERT_TRUE(wait_until([&] { return database.boxes.shown.size() == 2; }));
    EXPECT_EQ(database.boxes.shown[1].text, db::kDatabaseGoneText);
    // The program's own requests go to the log alone.
    EXPECT_FALSE(send_db_command(db(), db::RefreshDatabaseCounts{}));
    QCoreApplication::processEvents();
    EXPECT_EQ(database.boxes.shown.size(), 2u);

    worker().stop();
    database.stop();
    EXPECT_EQ(database.boxes.shown.size(), 2u);
}

}  // namespace
}  // namespace zud::app
