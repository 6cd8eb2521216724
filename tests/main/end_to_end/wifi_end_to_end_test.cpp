// Simulated Wi-Fi terminals on 127.0.0.1, the real Wi-Fi worker, database
// thread and window: a terminal of zud.db is found by discovery at its
// "<mac>.local" name (mapped by connect-to entries, with a dead proxy in the
// environment), shown connected, its events stored after "Pobierz zdarzenia"
// (an impossible date skipped), told as a wrong answer when its pages do not agree,
// its clock read and set and its battery read;
// a host that claims another terminal's identity is ignored.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QThread>
#include <cstdlib>

#include "main/end_to_end/terminal_threads.h"
#include "main/end_to_end/wifi_terminal_test.h"
#include "main/handlers/handlers_device_config.h"
#include "main/results/wifi_results.h"
#include "main/settings/process_settings.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "main/workers/wifi_setup.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "sim/quiet_wifi_sink.h"
#include "sim/wifi_terminal_sim.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/wifi_form.h"

namespace zud::app {
namespace {

using namespace std::chrono_literals;

using test::wait_until;

// A proxy that nothing listens on: a request sent through it would fail.
class DeadProxy {
public:
    DeadProxy() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::setenv(name, "http://127.0.0.1:9", 1);
        }
    }
    ~DeadProxy() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
    }
};

TEST(WifiEndToEnd, ATerminalOfTheListIsFoundReadAndKeptOnTime) {
    test::qt_app();
    DeadProxy proxy;
    fake::TempAppPaths paths;
    fs::create_directories(*paths.app_dir());
    const fs::path db_path = *paths.app_dir() / "zud.db";
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto& globals = window->globals();
    auto& root = window->root();
    test::DatabaseThread database(*window, db_path);
    const Sender<db::DbCommand>& db = database.sender();

    // The terminal: three events, one of them on an impossible date.
    sim::WifiTerminalSim terminal;
    terminal.update([](sim::WifiTerminalState& s) {
        s.id = "a1b2c3d4e5f6";
        s.hw_version = 6;  // K716
        s.events.resize(3);
        s.events[0].type = 1;
        s.events[1].type = 2;
        s.events[1].hour = 16;
        s.events[2].month = 13;
        s.events[2].type = 1;
    });
    // Another host, answering at the second terminal's name with the first one's identity.
    sim::WifiTerminalSim impostor;
    impostor.update([](sim::WifiTerminalState& s) { s.id = "a1b2c3d4e5f6"; });

    const QString key = "A1:B2:C3:D4:E5:F6";
    const QString other = "02:00:00:00:00:02";
    for (const QString& mac : {key, other}) {
        ASSERT_TRUE(db.send(db::InsertMac{716, 3, mac.toStdString()}));
    }
    auto row = [&](const QString& mac) { return ui::devices::find_row(globals.devices(), mac); };
    ASSERT_TRUE(wait_until([&] { return row(key) && row(other); }));

    // The worker as start-up wires it, its requests mapped to the simulators.
    auto download = std::make_shared<UsbDownloadState>();
    auto poster = std::make_shared<QtUiPoster>(window.get());
    auto usb_sink = std::make_shared<MainUsbSink>(poster, globals, root, db, download);
    auto wifi_sink = std::make_shared<MainWifiSink>(poster, globals, root, download, usb_sink,
                                                    wifi_form_panel_results(globals));
    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    auto [old_terminals, old_inbox] = make_channel<usb::LegacyHidCommand>();
    wifi::CurlClientOptions options;
    options.connect_to_names_only = true;
    options.connect_to = {
        "a1b2c3d4e5f6.local:80:127.0.0.1:" + std::to_string(terminal.port()),
        "020000000002.local:80:127.0.0.1:" + std::to_string(impostor.port()),
    };
    const WifiWorkerHandle handle = spawn_wifi_worker(wifi_sink, std::move(options));
    register_usb_handlers(globals, root, db, usb, old_terminals, download,
                          {handle.sender, handle.addresses});
    register_wifi_discovery(globals, root, handle.sender);

    // One discovery round: the terminal is connected, the impostor is not.
    root.discover_devices.invoke();
    ASSERT_TRUE(wait_until([&] { return row(key)->wifi_linked; }));
    EXPECT_FALSE(row(other)->wifi_linked);
    EXPECT_EQ(lookup_wifi_address(handle.addresses, key.toStdString()), "a1b2c3d4e5f6.local");
    EXPECT_EQ(lookup_wifi_address(handle.addresses, other.toStdString()), std::nullopt);
    EXPECT_EQ(row(key)->firmware_number, 14);
    EXPECT_EQ(root.connected_devices(), 1);

    // "Pobierz zdarzenia".
    root.fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return root.download_done() || root.download_failed(); }));
    EXPECT_FALSE(root.download_failed());
    EXPECT_EQ(root.downloaded_events(), 2);
    EXPECT_EQ(root.skipped_events(), 1) << "the impossible date";
    EXPECT_TRUE(database.boxes.shown.empty());

    // Pages that do not agree with the paging, three times: the terminal answered, wrongly;
    // its link stayed.
    terminal.add_fault("GET", "/api/allevents",
                       {200, R"([{"_total":3,"_start":1,"_sent":0,"_next":3}])"}, 3,
                       "start=0&count=200");
    root.fetch_all_clicked();
    ASSERT_TRUE(wait_until([&] { return root.download_failed(); }));
    EXPECT_FALSE(root.download_link_lost());
    EXPECT_EQ(root.download_answer_failure_keys(), QStringList{"lbl_events_wrong_reply_msg"});
    EXPECT_TRUE(row(key)->wifi_linked);

    // The clock: read into the row, the policy pushed and the clock set automatically.
    auto [jobs, job_inbox] = make_channel<time_sync::ReferenceJob>();
    time_sync::ReferenceService reference{jobs, std::make_shared<time_sync::ReferenceCache>(), {}};
    auto transports =
        std::make_shared<WorkerTransports>(usb, old_terminals, handle.addresses, handle.sender);
    ClockTimers timers(globals, transports, reference, [download] { return download->running(); });
    ASSERT_TRUE(wait_until([&] {
        timers.monitor_tick(std::chrono::steady_clock::now());
        return !row(key)->clock_text.isEmpty();
    }));
    time_sync::ReferenceTime reference_now;
    reference_now.instant = std::chrono::steady_clock::now();
    reference_now.utc = std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + 13h;
    reference.cache->store(reference_now);
    timers.scheduler_tick(std::chrono::steady_clock::now());
    auto job = job_inbox.try_recv();
    ASSERT_TRUE(job);
    (*job)(reference_now);
    ASSERT_TRUE(wait_until([&] { return terminal.count("POST", "/api/date") > 0; }));
    EXPECT_EQ(impostor.count("POST", "/api/date"), 0u);

    // The backup battery.
    BatteryPollTimer battery(globals,
                             battery_request_senders(usb, handle.addresses, handle.sender));
    battery.tick(std::chrono::steady_clock::now());
    ASSERT_TRUE(wait_until([&] { return !row(key)->battery_text.isEmpty(); }));
    EXPECT_EQ(row(key)->battery_text, "2.900 V");  // register value 180
    EXPECT_FALSE(row(key)->battery_weak);

    ASSERT_TRUE(handle.sender.send(wifi::Stop{}));
    ASSERT_FALSE(handle.thread.isNull());
    handle.thread->wait();
    EXPECT_EQ(impostor.count("GET", "/api/allevents"), 0u) << "the impostor got no request";
    database.stop();
    EXPECT_TRUE(database.boxes.shown.empty());

    {
        SQLite::Database check(db_path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement stored(
            check,
            "SELECT COUNT(*) FROM events e JOIN devices d ON d.id = e.device_id "
            "WHERE d.mac = ?");
        stored.bind(1, key.toStdString());
        ASSERT_TRUE(stored.executeStep());
        EXPECT_EQ(stored.getColumn(0).getInt(), 2);
        EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 2);
    }
}

using test::WifiTerminalTest;

QString text_of(QQuickItem* item) {
    return item != nullptr ? item->property("text").toString() : QString();
}

// "Połącz" on the Wi-Fi tab of a Wi-Fi terminal's configuration dialog, confirmed as the
// change cuts the link: the terminal's answer is told in the result dialog, refused
// ("busy") or taken, as over USB; the panel shows the network the terminal holds
// afterwards, not the one typed.
TEST_F(WifiTerminalTest, ANetworkWriteIsToldWithTheNetworkTheTerminalHolds) {
    auto& devices = globals().devices();
    start_database();
    sim::WifiTerminalSim terminal;
    terminal.update([](sim::WifiTerminalState& s) {
        s.scan_body =
            R"({"networks":[{"ssid":"Office","rssi":-40},{"ssid":"Magazyn","rssi":-60}]})";
    });
    const QString mac = "A1:B2:C3:D4:E5:F6";
    ASSERT_TRUE(db().send(db::InsertMac{716, 3, mac.toStdString()}));
    start_wifi({&terminal});
    start_usb(wifi_link());
    register_config_handlers();
    window().window().show();
    ASSERT_TRUE(discover(mac));

    // "Konfiguruj" on its card: the dialog opens with the terminal's settings, then the
    // Wi-Fi tab with its status read over Wi-Fi.
    QObject* dialog = open_config_dialog(mac, "K716WiFi (MAC:" + mac + ")");
    ASSERT_TRUE(dialog);
    auto in = [&](const char* name) { return test::inside(dialog, name); };
    devices.invoke_choose_config_tab(2);
    ASSERT_TRUE(wait_until([&] {
        return !devices.wifi_status_loading() && devices.wifi_scan_done() &&
               devices.wifi_form_model()->rows() == std::vector<QString>{"Office", "Magazyn"};
    }));
    EXPECT_EQ(devices.wifi_status_state(), 2) << "read over Wi-Fi";
    const QString held = QString::fromUtf8("połączony z siecią Office");
    EXPECT_EQ(text_of(in("wifiStatusValue")), held);

    const struct {
        const char* reply;
        const char* message;
        const char* stored;
    } cases[] = {
        {"busy", "Nie udało się zapisać danych sieci WiFi.", ""},
        {"ok", "Dane sieci WiFi zostały zapisane.", "Magazyn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        terminal.update([&](sim::WifiTerminalState& s) { s.wifidata_status = c.reply; });
        devices.invoke_wifi_network_chosen("Magazyn");
        devices.set_wifi_password_input("magazyn-2024");
        QMetaObject::invokeMethod(in("wifiConnectButton"), "clicked");
        ASSERT_TRUE(wait_until([&] { return in("wifiConfirmButton")->isVisible(); }))
            << "the change cuts the link: asked first";
        QMetaObject::invokeMethod(in("wifiConfirmButton"), "clicked");
        QObject* result = nullptr;
        ASSERT_TRUE(wait_until([&] {
            result = test::dialog(window().window(), "WifiConfigResultDialog");
            return result != nullptr;
        }));
        EXPECT_EQ(text_of(test::inside(result, "resultMessage")).toStdString(), c.message);
        EXPECT_EQ(terminal.state().stored_ssid, c.stored);
        EXPECT_EQ(devices.wifi_status_state(), 2);
        EXPECT_EQ(text_of(in("wifiStatusValue")), held) << "the network the terminal holds";
        QMetaObject::invokeMethod(result, "closeDialog");
        test::settle();
    }
    EXPECT_EQ(terminal.count("POST", "/wifidata"), 2u);
}

// A batch of a USB terminal that refuses its read and a Wi-Fi terminal with 154 events,
// 152 of them stored by an earlier download from its card: the failure dialog counts
// the 2 events the others stored new in zud.db.
TEST_F(WifiTerminalTest, ABatchFailureCountsTheEventsNewToZudDb) {
    start_database();
    sim::TerminalModel& refusing = plug();
    refusing.fill_records(3);
    sim::Fault refused;
    refused.prefix = sim::parse_hex("FC0B0000000030");  // the first read of the event memory
    refused.action = sim::FaultAction::Status;
    refused.arg = 0xF1;
    refusing.add_fault(refused);
    sim::WifiTerminalSim terminal;
    auto fill = [](sim::WifiTerminalState& s, int count) {
        s.events.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto& event = s.events[static_cast<std::size_t>(i)];
            event.day = static_cast<std::uint8_t>(1 + i / 60);
            event.minute = static_cast<std::uint8_t>(i % 60);
            event.type = static_cast<std::uint8_t>(1 + i % 2);
        }
    };
    terminal.update([&](sim::WifiTerminalState& s) { fill(s, 152); });
    const QString wifi_key = "A1:B2:C3:D4:E5:F6";
    ASSERT_TRUE(db().send(db::InsertMac{716, 3, wifi_key.toStdString()}));
    start_wifi({&terminal});
    start_usb(wifi_link());
    window().window().show();
    ASSERT_TRUE(discover(wifi_key));
    const QString usb_key = "24:0A:C4:12:AB:FE";
    ASSERT_TRUE(wait_until([&] {
        const auto* row = ui::devices::find_row(globals().devices(), usb_key);
        return row != nullptr && row->usb_linked;
    }));

    // "Pobierz zdarzenia" on the Wi-Fi terminal's card: its 152 events stored.
    globals().devices().invoke_download_events(wifi_key);
    ASSERT_TRUE(wait_until([&] { return root().download_done() || root().download_failed(); }));
    ASSERT_FALSE(root().download_failed());
    EXPECT_EQ(root().downloaded_events(), 152);
    test::settle();
    root().close(ui::RootState::EventDownloadDialog);

    // Two new events at the terminal; then the side bar's "Pobierz zdarzenia".
    terminal.update([&](sim::WifiTerminalState& s) { fill(s, 154); });
    root().fetch_all_clicked();
    QObject* failed = nullptr;
    ASSERT_TRUE(wait_until([&] {
        failed = test::dialog(window().window(), "EventDownloadFailedDialog");
        return failed != nullptr;
    }));
    EXPECT_EQ(root().download_device_count(), 2);
    EXPECT_EQ(text_of(test::inside(failed, "storedEventsMessage")).toStdString(),
              "Zapisane zdarzenia z pozostałych rejestratorów: 2");
    EXPECT_EQ(text_of(test::inside(failed, "failedTerminalsMessage")).toStdString(),
              ui::devices::device_label(globals(), usb_key).toStdString() +
                  ": Rejestrator odmówił odczytu zdarzeń");

    stop_wifi();
    worker().stop();
    database().stop();
    SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 154);
}

// The worker start-up spawns serves its inbox and shares its map and flags.
TEST(WifiWorkerStart, ServesItsInboxOnAThreadOfItsOwn) {
    class Searches : public sim::QuietWifiSink {
    public:
        std::atomic<int> searches{0};
        void on_wifi_devices_found(const std::vector<std::string>&) override { ++searches; }
    };
    test::qt_app();
    auto sink = std::make_shared<Searches>();
    const WifiWorkerHandle handle = spawn_wifi_worker(sink);
    ASSERT_TRUE(handle.addresses && handle.ota_pending && handle.popup_open && handle.announced);
    EXPECT_FALSE(handle.ota_pending->load());
    EXPECT_FALSE(handle.popup_open->load());
    ASSERT_TRUE(handle.sender.send(wifi::SearchDevices{}));
    EXPECT_TRUE(wait_until([&] { return sink->searches.load() == 1; }));
    EXPECT_TRUE(handle.sender.send(wifi::Stop{}));
    // The thread ends before the test does: a process that exits under a running
    // worker can crash in its teardown.
    ASSERT_FALSE(handle.thread.isNull());
    EXPECT_TRUE(handle.thread->wait(QDeadlineTimer(10000)));
}

}  // namespace
}  // namespace zud::app
