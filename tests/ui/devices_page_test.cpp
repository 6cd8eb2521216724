// The devices page offscreen in the real window: the tiles in their order, the
// blocks of a terminal's row by its state, the card's buttons and what they
// write and call, the service menu's switch, the keys and assistive
// technology, and a refresh that changes nothing leaving the cards and the
// focus where they were.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/fake/quiet_ui.h"
#include "main/results/db_results.h"
#include "main/results/usb_results.h"
#include "main/results/wifi_results.h"
#include "main/workers/clock_setup.h"
#include "main/workers/terminal_transports.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "time_sync/clock_reading.h"
#include "time_sync/rules.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

// Puts terminals and readers into the page's models, lets the window settle, then reads the
// resulting items by object name and compares their text, colour, place and enabled state. The
// fixture registers handlers that note each request of a button as a word and a key, so a test can
// compare what was asked and in which order. Two tests feed the window through TerminalNews and
// the program's sinks instead of writing rows themselves. Items must be read after settling,
// because the page follows a model change through the event loop. This printer stands in QString's
// own namespace, where the test library finds it and prints failed comparisons as readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zud::ui {
namespace {

using test::centre_of;
using test::settle;

// Builds a row with only the fields that decide its kind, link and firmware; the tests set the
// rest themselves. The version text is made from the firmware number, so 12 gives "1.0.12", which
// the row shows as "Wersja firmware: 1.0.12".
DeviceInfos terminal(const char* key, int kind, int model, bool usb, int firmware = 13) {
    DeviceInfos r;
    r.key = key;
    r.connection_kind = kind;
    r.model_code = model;
    r.usb_linked = usb;
    r.firmware_number = firmware;
    // A firmware number of zero or less leaves the version a null string, so the row carries no
    // made-up version.
    r.current_version_str = firmware > 0 ? QString("1.0.%1").arg(firmware) : QString();
    return r;
}

// What the terminals' workers and the database thread tell the window, through the
// program's own result sinks, and the clock monitor of start-up, whose clock
// requests each terminal answers at once as its worker would.
class TerminalNews {
public:
    // Where the Wi-Fi worker reaches each terminal it found.
    WifiAddressMap addresses = make_wifi_address_map();

    // The two terminal sinks share the poster and the download state, and the Wi-Fi sink also
    // holds the USB sink. The clock monitor gets the sending ends of the three terminal channels;
    // tick() reads the receiving ends of the USB and the Wi-Fi one and plays the worker there. The
    // address map is shared with the monitor's transports, so an address a test sets later is seen
    // by them.
    explicit TerminalNews(AppWindow& app)
        : usb_(std::make_shared<app::MainUsbSink>(poster_, app.globals(), app.root(), db_.first,
                                                  download_)),
          wifi_(poster_, app.globals(), app.root(), download_, usb_,
                app::wifi_form_panel_results(app.globals())),
          db_sink_(app.globals(), app.root(), boxes_),
          timers_(app.globals(),
                  std::make_shared<app::WorkerTransports>(usb_channel_.first, old_channel_.first,
                                                          addresses, wifi_channel_.first),
                  time_sync::ReferenceService{
                      jobs_.first, std::make_shared<time_sync::ReferenceCache>(), {}},
                  [] { return false; }) {}

    app::MainUsbSink& usb() { return *usb_; }
    app::MainWifiSink& wifi() { return wifi_; }
    app::MainDbSink& db() { return db_sink_; }

    // One second of the clock monitor; every terminal asked reads `bytes` (seconds,
    // minutes, hours, day, month, year), its SD card `sd_state`.
    void tick(const std::array<std::uint8_t, 6>& bytes, std::uint8_t usb_sd, std::uint8_t wifi_sd) {
        // Time moves before the monitor runs, so each call is a new second for it. The monitor's
        // requests land in the channels during monitor_tick and are answered below in the same
        // call, which leaves no request waiting for the next tick.
        now_ += std::chrono::seconds(1);
        timers_.monitor_tick(now_);
        time_sync::ClockStatus status;
        // One status serves every answer of this tick; only the card state is set anew in each
        // branch, since the USB and the Wi-Fi terminals report different ones.
        status.sd_read = true;
        // The read does not wait: the loop ends when the channel is empty. Commands other than a
        // clock read are taken out and dropped, so they cannot pile up before a later tick.
        while (auto asked = usb_channel_.second.try_recv()) {
            if (auto* read = std::get_if<usb::ReadClock>(&*asked)) {
                status.sd_state = usb_sd;
                // The answer repeats the identity, connection, request number and firmware of the
                // request itself, so it belongs to exactly the question the monitor asked. The
                // last flag is false here and true for the Wi-Fi answers below.
                time_sync::report_device_clock(
                    read->channel,
                    {read->identity, read->connection, read->request, read->firmware, false},
                    time_sync::make_reading(bytes), status, now_);
            }
        }
        // The same exchange for Wi-Fi, where the data to repeat sits one level deeper, in the
        // command's request, under other field names.
        while (auto asked = wifi_channel_.second.try_recv()) {
            if (auto* read = std::get_if<wifi::ReadDeviceClock>(&*asked)) {
                status.sd_state = wifi_sd;
                const auto& r = read->request;
                time_sync::report_device_clock(
                    r.channel,
                    {r.terminal_key, r.connection_number, r.request_id, r.firmware_version, true},
                    time_sync::make_reading(bytes), status, now_);
            }
        }
    }

private:
    // Members are built in the order they are declared, whatever the order in the constructor's
    // list. The poster, the channels and the download state therefore have to stay above the sinks
    // and timers that take them, and usb_ above wifi_, which receives it.
    std::shared_ptr<fake::ImmediatePoster> poster_ = std::make_shared<fake::ImmediatePoster>();
    // The USB sink gets the sending end. The receiving end is kept here unread, so what the sink
    // asks of the database simply stays in the channel.
    std::pair<Sender<db::DbCommand>, Receiver<db::DbCommand>> db_ = make_channel<db::DbCommand>();
    std::pair<Sender<usb::UsbCommand>, Receiver<usb::UsbCommand>> usb_channel_ =
        make_channel<usb::UsbCommand>();
    std::pair<Sender<usb::LegacyHidCommand>, Receiver<usb::LegacyHidCommand>> old_channel_ =
        make_channel<usb::LegacyHidCommand>();
    std::pair<Sender<wifi::WifiCommand>, Receiver<wifi::WifiCommand>> wifi_channel_ =
        make_channel<wifi::WifiCommand>();
    std::pair<Sender<time_sync::ReferenceJob>, Receiver<time_sync::ReferenceJob>> jobs_ =
        make_channel<time_sync::ReferenceJob>();
    std::shared_ptr<app::UsbDownloadState> download_ = std::make_shared<app::UsbDownloadState>();
    fake::RecordingMessageBox boxes_;
    std::shared_ptr<app::MainUsbSink> usb_;
    app::MainWifiSink wifi_;
    app::MainDbSink db_sink_;
    app::ClockTimers timers_;
    // A made-up clock that only tick() moves: the first tick runs at 101 seconds, the next at 102,
    // and no test has to wait for real time.
    std::chrono::steady_clock::time_point now_{std::chrono::seconds(100)};
};

// Common ground of the page's tests: a real window showing the devices page, short ways to find,
// press and read its items, and the record of what the buttons asked for.
class DevicesPageTest : public test::WindowTest {
protected:
    // A window that fails to open ends the set-up here, before the application is touched, and the
    // test library then skips the test's body. The handlers only write down the request and its
    // key, so no press reaches a terminal.
    void SetUp() override {
        ASSERT_TRUE(open());
        auto& d = app->globals().devices();
        d.on_sync_device_time([this](const QString& k) { calls.push_back("sync:" + k); });
        d.on_download_events([this](const QString& k) { calls.push_back("download:" + k); });
        d.on_load_device_config([this](const QString& k) { calls.push_back("config:" + k); });
        d.on_configure_desk_reader([this](const QString& k) { calls.push_back("reader:" + k); });
        d.on_clear_event_memory([this](const QString& k) { calls.push_back("clear:" + k); });
        d.on_wifi_factory_reset([this](const QString& k) { calls.push_back("wifireset:" + k); });
        d.on_update_firmware_from_file([this](const QString& k) { calls.push_back("file:" + k); });
        d.on_load_events_csv([this](const QString& k) { calls.push_back("csv:" + k); });
        // The firmware update is announced by the firmware state and not by the devices state, but
        // it goes into the same list, so its place among the other requests can be checked too.
        app->globals().firmware().on_start_firmware_update(
            [this](const QString& k) { calls.push_back("update:" + k); });
        show(1280, 900, RootState::Devices);
    }
    DevicesState& devices() { return app->globals().devices(); }
    // The item of that name inside the row, or nullptr.
    QQuickItem* in(QQuickItem* row, const char* name) {
        // Hidden items are found as well, and of several matches the first is taken. Most tests
        // use the result directly, so they may only name items that the row really has.
        auto found = all(name, row);
        return found.isEmpty() ? nullptr : found.front();
    }
    // A missing item and a hidden one give the same answer. Visibility in Qt Quick includes the
    // parents, so an item inside a hidden block counts as not shown even when its own flag is set.
    bool shown(QQuickItem* row, const char* name) {
        QQuickItem* at = in(row, name);
        return at != nullptr && at->isVisible();
    }
    QList<QQuickItem*> rows() { return all("deviceRow"); }
    // Sends a real mouse press to the window at the item's centre instead of calling the button.
    // The press takes the way a user's would, so a disabled button ignores it and an open modal
    // dialog keeps it from the page.
    void click(QQuickItem* target) {
        QTest::mouseClick(&app->window(), Qt::LeftButton, Qt::NoModifier, centre_of(target));
        settle();
    }
    // The key goes to the window, which hands it to whichever item has the focus; a test that
    // wants a certain button pressed has to focus it first.
    void key(int k) {
        QTest::keyClick(&app->window(), static_cast<Qt::Key>(k));
        settle();
    }
    // Empties the record as it is read, so each comparison covers only what happened since the one
    // before.
    std::vector<QString> take_calls() {
        auto out = calls;
        calls.clear();
        return out;
    }
    std::vector<QString> calls;
};

// Fills the four models that make up the page and checks both the order of the items and their
// real position, since items may follow one another in the tree and still be drawn elsewhere.
TEST_F(DevicesPageTest, TilesInTheirOrder) {
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(all("deskReaderTile").isEmpty());
    // The four flags are: format right, connection failed, being checked, rewrite declined. Here
    // only the check is running, which is why the title checked at the end carries the words for a
    // connection being made.
    DeskReaderTile reader{"-5", "Czytnik RFID K834", false, false, true, false};
    devices().desk_readers()->reset_rows({reader});
    DeviceInfos hid;
    hid.key = "0001:0002:00";
    hid.connection_kind = 1;
    hid.connecting = true;
    // Copied from the HID row, so it is also still connecting; only the key and the kind differ,
    // and the kind alone changes the title from K71x to K7xxW.
    DeviceInfos serial = hid;
    serial.key = "/dev/ttyACM0";
    serial.connection_kind = 2;
    devices().usb_hid_devices()->reset_rows({hid});
    devices().usb_serial_devices()->reset_rows({serial});
    devices().device_infos()->reset_rows({terminal("AA:BB:CC:DD:EE:01", 2, 716, true),
                                          terminal("AA:BB:CC:DD:EE:02", 0, 715, false)});
    settle();
    auto tiles = rows();
    ASSERT_EQ(tiles.size(), 4);
    QStringList titles;
    std::vector<qreal> tops;
    for (auto* row : tiles) {
        titles.push_back(in(row, "deviceTitle")->property("text").toString());
        tops.push_back(row->y());
    }
    EXPECT_EQ(titles, (QStringList{"Rejestrator K71x \u2014 nawiązywanie połączenia",
                                   "Rejestrator K7xxW \u2014 nawiązywanie połączenia",
                                   "Rejestrator K716W (MAC: AA:BB:CC:DD:EE:01) (ALIAS: --)",
                                   "Rejestrator K715W (MAC: AA:BB:CC:DD:EE:02) (ALIAS: --)"}));
    // Sorted tops alone would also accept tiles at the same height, so the gap below is checked as
    // well.
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
    auto readers = all("deskReaderTile");
    ASSERT_EQ(readers.size(), 1);
    EXPECT_LT(readers.front()->y(), tops.front());
    // The distance runs from the lower edge of the first tile to the top of the second: with a
    // first tile at 0 and 50 high, the second has to start at 62.
    EXPECT_EQ(tops[1] - (tops[0] + tiles[0]->height()), 12);
    EXPECT_EQ(in(readers.front(), "deskReaderTitle")->property("text").toString(),
              "Czytnik RFID K834 \u2014 nawiązywanie połączenia");
}

// Walks one row through its states by changing the same struct and writing it back, so every step
// differs from the one before only in the fields named there.
TEST_F(DevicesPageTest, BlocksOfARowFollowItsState) {
    auto row = terminal("AA:BB:CC:DD:EE:01", 2, 716, true, 12);
    row.battery_text = "2.800 V";
    row.battery_weak = true;
    row.clock_text = "2025-01-02 10:00";
    // State 0 is what adds the error words behind the time and puts the synchronise button into
    // its warning look, both checked below.
    row.clock_state = 0;
    devices().device_infos()->reset_rows({row});
    settle();
    QQuickItem* tile = rows().front();
    EXPECT_TRUE(shown(tile, "deviceClockStatus"));
    EXPECT_EQ(in(tile, "deviceClockLine")->property("text").toString(),
              "2025-01-02 10:00 [BŁĄD ZEGARA]");
    EXPECT_TRUE(shown(tile, "deviceFirmwareStatus"));
    EXPECT_EQ(in(tile, "deviceFirmwareVersion")->property("text").toString(),
              "Wersja firmware: 1.0.12");
    EXPECT_EQ(in(tile, "deviceConnectionText")->property("text").toString(), "Podłączone (USB)");
    EXPECT_TRUE(shown(tile, "deviceBattery"));
    EXPECT_EQ(in(tile, "deviceBatteryStatus")->property("text").toString(),
              "BATERIA SŁABA (2.800 V) WYMIEŃ BATERIĘ");
    EXPECT_TRUE(in(tile, "deviceSyncButton")->property("warning").toBool());
    EXPECT_FALSE(shown(tile, "deviceConnecting"));
    EXPECT_FALSE(shown(tile, "deviceServiceMenu"));
    // Edited in place: firmware 11 drops the clock block and the battery; the same tile.
    row.firmware_number = 11;
    devices().device_infos()->set_row(0, row);
    settle();
    // The row must be changed without building a new tile. The rest of the test goes on using this
    // pointer, so it stops here if the item is another one.
    ASSERT_EQ(rows().front(), tile);
    EXPECT_FALSE(shown(tile, "deviceClockStatus"));
    // The battery text and the weak flag are still set in the row; the firmware number alone hides
    // the block, at 11 but not at 12.
    EXPECT_FALSE(shown(tile, "deviceBattery"));
    // Connecting: the notice replaces the connection line and the card.
    row.connecting = true;
    devices().device_infos()->set_row(0, row);
    settle();
    EXPECT_TRUE(shown(tile, "deviceConnecting"));
    EXPECT_FALSE(shown(tile, "deviceConnectionStatus"));
    EXPECT_FALSE(shown(tile, "deviceCard"));
    // Unplugged: not connected, no firmware line.
    row.connecting = false;
    row.usb_linked = false;
    devices().device_infos()->set_row(0, row);
    settle();
    EXPECT_EQ(in(tile, "deviceConnectionText")->property("text").toString(), "Nie podłączone");
    // The row still holds firmware 11 and its version text, so the line is hidden because of the
    // lost link and not for want of data.
    EXPECT_FALSE(shown(tile, "deviceFirmwareStatus"));
    EXPECT_TRUE(shown(tile, "deviceCard"));
    // A language switch changes the texts at once.
    UiTextsSink sink(app->globals().texts());
    sink.set_text("lbl_not_connected", "Not connected");
    sink.set_text("lbl_device_prefix", "Recorder ");
    settle();
    EXPECT_EQ(in(tile, "deviceConnectionText")->property("text").toString(), "Not connected");
    // Only the prefix was replaced: the title is put together again from its parts, and the model,
    // the address and the empty alias stay as they were.
    EXPECT_EQ(in(tile, "deviceTitle")->property("text").toString(),
              "Recorder K716W (MAC: AA:BB:CC:DD:EE:01) (ALIAS: --)");
}

// The outcome of a copy of the events from the SD card stands in the row, green when
// it was written and orange when it failed; without one there is no line.
TEST_F(DevicesPageTest, TheSdCardCopyOutcomeShowsInItsRow) {
    // The expected colours come from the theme in use and not from fixed values, so a changed
    // palette does not break the test.
    const QColor good = app->globals().theme_colors().success_text();
    const QColor bad = app->globals().theme_colors().failure_text();
    struct Case {
        const char* message;
        bool failed;
        bool shown;
        QColor colour;
    };
    // The empty message comes first, so the line starts hidden and then has to appear; its colour
    // is not compared, as nothing is drawn.
    const Case cases[] = {
        {"", false, false, good},
        {"Zapisano CSV: /home/u/K716.csv", false, true, good},
        {"Błąd odczytu CSV: Karta SD nie jest dostępna", true, true, bad},
    };
    auto row = terminal("AA:BB:CC:DD:EE:01", 2, 716, true, 14);
    devices().device_infos()->reset_rows({row});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        row.csv_message = QString::fromUtf8(c.message);
        row.csv_error = c.failed;
        devices().device_infos()->set_row(0, row);
        settle();
        QQuickItem* line = in(rows().front(), "deviceCsvMessage");
        // The line exists even while there is no message and is only hidden, so a missing item is
        // an error in every case.
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(line->property("text").toString(), QString::fromUtf8(c.message));
            EXPECT_EQ(line->property("color").value<QColor>(), c.colour);
        }
    }
}

// Follows one connected and one unconnected terminal through the card's buttons. Each press is
// checked on two sides: the key and label it leaves in the state for a dialog, and the handler it
// calls or does not call.
TEST_F(DevicesPageTest, CardButtonsWriteTheirRequestAndCallTheLogic) {
    auto connected = terminal("AA:BB:CC:DD:EE:01", 2, 716, true);
    connected.alias = "Hala";
    auto offline = terminal("AA:BB:CC:DD:EE:02", 0, 715, false);
    devices().device_infos()->reset_rows({connected, offline});
    settle();
    auto tiles = rows();
    ASSERT_EQ(tiles.size(), 2);
    click(in(tiles[0], "deviceSyncButton"));
    click(in(tiles[0], "deviceDownloadButton"));
    EXPECT_EQ(devices().download_device_key(), "AA:BB:CC:DD:EE:01");
    // With an alias the label is the model and the alias. The terminal without one gets its
    // address in that place, as the title of the delete dialog shows further down.
    EXPECT_EQ(devices().action_device_label(), "K716W (Hala)");
    click(in(tiles[0], "deviceDeleteButton"));  // disabled while connected
    click(in(tiles[1], "deviceSyncButton"));    // disabled while not connected
    click(in(tiles[1], "deviceDownloadButton"));
    EXPECT_EQ(take_calls(),
              (std::vector<QString>{"sync:AA:BB:CC:DD:EE:01", "download:AA:BB:CC:DD:EE:01"}));
    // Dialogs are asked for by a counter that goes up by one with each accepted press, so zero
    // proves that the press on the connected terminal's delete button was ignored.
    EXPECT_EQ(devices().delete_dialog_request(), 0);
    click(in(tiles[1], "deviceDeleteButton"));
    EXPECT_EQ(devices().delete_dialog_request(), 1);
    EXPECT_EQ(devices().delete_device_key(), "AA:BB:CC:DD:EE:02");
    EXPECT_EQ(devices().delete_dialog_title(), "K715W (MAC:AA:BB:CC:DD:EE:02)");
    // The dialogs are modal: each is closed before the next button is clicked.
    app->root().close(RootState::DeleteDeviceDialog);
    settle();
    // No update offered: the confirmation is asked for; offered: the update starts.
    click(in(tiles[0], "deviceUpdateButton"));
    EXPECT_EQ(devices().firmware_dialog_request(), 1);
    EXPECT_EQ(devices().firmware_device_key(), "AA:BB:CC:DD:EE:01");
    EXPECT_EQ(devices().firmware_dialog_title(), "K716W (Hala)");
    // Asking for the confirmation must not start anything: the update's handler stays uncalled
    // while the dialog is up.
    EXPECT_TRUE(take_calls().empty());
    app->root().close(RootState::FirmwareUpdateConfirmDialog);
    settle();
    // The change is written in place, so the tiles fetched at the start are still the ones on the
    // page and can be pressed again.
    connected.update_available = true;
    devices().device_infos()->set_row(0, connected);
    settle();
    EXPECT_TRUE(in(tiles[0], "deviceUpdateButton")->property("warning").toBool());
    click(in(tiles[0], "deviceUpdateButton"));
    // Still 1 from the first press: an offered update skips the confirmation and goes straight to
    // the handler, whose call is compared further down.
    EXPECT_EQ(devices().firmware_dialog_request(), 1);
    // Closes every dialog in the list, so the next press does not depend on which of them may be
    // open.
    for (auto shown : RootState::dialogs())
        app->root().close(shown);
    settle();
    click(in(tiles[0], "deviceConfigureButton"));
    EXPECT_EQ(devices().config_dialog_request(), 1);
    EXPECT_EQ(devices().config_device_key(), "AA:BB:CC:DD:EE:01");
    // The configuration keeps the address in its label although this terminal has an alias, unlike
    // the labels of the download and the firmware dialog.
    EXPECT_EQ(devices().config_device_label(), "K716W (MAC: AA:BB:CC:DD:EE:01)");
    EXPECT_EQ(take_calls(),
              (std::vector<QString>{"update:AA:BB:CC:DD:EE:01", "config:AA:BB:CC:DD:EE:01"}));
    // The counter stops at the top of its range.
    devices().set_delete_dialog_request(2147483647);
    click(in(tiles[1], "deviceDeleteButton"));
    EXPECT_EQ(devices().delete_dialog_request(), 2147483647);
}

// Goes through the reader's states and presses the button in each of them, disabled or not; the
// handler may only be called where the format has been read and found wrong.
TEST_F(DevicesPageTest, TheReaderTileAsksForARewriteOnlyWhileTheFormatIsWrong) {
    struct Case {
        bool format_ok, connect_failed, checking, declined;
        const char* line;
        bool failure_shown, enabled;
    } cases[] = {
        {false, false, true, false, nullptr, false, false},
        {false, true, false, false, nullptr, true, false},
        {true, false, false, true, "Format danych poprawny", false, false},
        {false, false, false, false, "Format danych niepoprawny", false, true},
        {false, false, false, true, "Format nieprawidłowy - czytnik nieaktywny", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line != nullptr ? c.line : "-");
        devices().desk_readers()->reset_rows(
            {{"-7", "Czytnik RFID K834", c.format_ok, c.connect_failed, c.checking, c.declined}});
        settle();
        // Fetched anew in every case, because resetting the rows may replace the tile of the case
        // before.
        QQuickItem* tile = all("deskReaderTile").front();
        EXPECT_EQ(shown(tile, "deskReaderFormat"), c.line != nullptr);
        if (c.line != nullptr) {
            EXPECT_EQ(in(tile, "deskReaderFormat")->property("text").toString(),
                      QString::fromUtf8(c.line));
        }
        EXPECT_EQ(shown(tile, "deskReaderFailure"), c.failure_shown);
        click(in(tile, "deskReaderSettingsButton"));
        EXPECT_EQ(take_calls(),
                  c.enabled ? std::vector<QString>{"reader:-7"} : std::vector<QString>{});
    }
}

// The two terminals are both linked by USB and differ in kind, 2 against 1, and the kind decides
// which service buttons the row offers.
TEST_F(DevicesPageTest, TheServiceMenuOnlyInServiceMode) {
    auto usb = terminal("AA:BB:CC:DD:EE:01", 2, 716, true);
    auto old = terminal("HID-KEY-0001", 1, 716, true);
    devices().device_infos()->reset_rows({usb, old});
    settle();
    for (auto* menu : all("deviceServiceMenu"))
        EXPECT_FALSE(menu->isVisible());
    devices().set_service_menu_option(true);
    settle();
    auto tiles = rows();
    EXPECT_TRUE(shown(tiles[0], "serviceWifiResetButton"));
    EXPECT_TRUE(shown(tiles[0], "serviceFirmwareFileButton"));
    EXPECT_FALSE(shown(tiles[0], "serviceCsvButton"));
    EXPECT_FALSE(shown(tiles[1], "serviceWifiResetButton"));
    EXPECT_TRUE(shown(tiles[1], "serviceEraseButton"));
    EXPECT_EQ(in(tiles[1], "serviceEraseButton")->property("text").toString(),
              "Wyczyść FLASH zdarzeń");
    EXPECT_EQ(in(tiles[0], "serviceWifiResetButton")->property("text").toString(),
              "Reset fabryczny WiFi");
    click(in(tiles[0], "serviceWifiResetButton"));
    // The label is written before the handler is called for, so the texts of a later confirmation
    // can name the terminal. The one known only by a plain key, checked below, is labelled with
    // that key alone.
    EXPECT_EQ(devices().wifi_device_label(), "K716W (MAC:AA:BB:CC:DD:EE:01)");
    click(in(tiles[0], "serviceFirmwareFileButton"));
    click(in(tiles[1], "serviceEraseButton"));
    EXPECT_EQ(devices().action_device_label(), "HID-KEY-0001");
    // The erase is recorded as "clear", and the three requests stand in the order of the presses,
    // each with the key of its own row.
    EXPECT_EQ(take_calls(), (std::vector<QString>{"wifireset:AA:BB:CC:DD:EE:01",
                                                  "file:AA:BB:CC:DD:EE:01", "clear:HID-KEY-0001"}));
}

// A firmware update asked for a connected terminal of the older generation: its worker's
// refusal, through the program's USB sink, gives its row the orange line that says why, and
// the failed dialog says the same; the service buttons are filled with the accent colour.
TEST_F(DevicesPageTest, AnOldTerminalsRefusedFirmwareIsItsRowsOrangeLine) {
    TerminalNews news(*app);
    // The older terminal is stored under the plain key K716 and the newer one under its address;
    // both have model 716, so the model cannot tell their rows apart.
    news.db().apply_device_list({{1, "K716", "", 716, 1}, {2, "AA:BB:CC:DD:EE:01", "", 716, 2}});
    news.usb().on_usb_presence({"K716", "AA:BB:CC:DD:EE:01"}, {});
    settle();
    // Looks the row up by its title on every use, because news from the sinks may move or rebuild
    // rows. Both titles contain K716, the newer one as K716W, so the row with an address has to be
    // left out.
    auto tile = [&] {
        for (QQuickItem* row : rows()) {
            if (in(row, "deviceTitle")->property("text").toString().contains("K716") &&
                !in(row, "deviceTitle")->property("text").toString().contains("AA:BB"))
                return row;
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    ASSERT_NE(tile(), nullptr);
    // The starting point: without this, the check after the refusal could not show that the
    // refusal brought the note.
    EXPECT_FALSE(shown(tile(), "deviceFirmwareNote"));

    auto& firmware = app->globals().firmware();
    firmware.set_device_key("K716");  // as the update's handler leaves it
    firmware.set_progress_active(true);
    news.usb().on_firmware_upload_unsupported("K716");
    settle();
    ASSERT_TRUE(shown(tile(), "deviceFirmwareNote"));
    QQuickItem* note = in(tile(), "deviceFirmwareNote");
    EXPECT_EQ(note->property("text").toString(), "Stare urzadzenia nie wspieraja OTA");
    EXPECT_EQ(note->property("color").value<QColor>(), QColor("#FF5722"));
    QObject* failed = shown_dialog("FirmwareUpdateFailedDialog");
    // The refusal is told in two places, the row and this dialog, and both have to carry the same
    // words.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(
        test::inside(failed, "secondLine", test::Hidden::Skipped)->property("text").toString(),
        "Stare urzadzenia nie wspieraja OTA");

    // Gone, the terminal's row shows no note.
    news.usb().on_usb_presence({"AA:BB:CC:DD:EE:01"}, {"K716"});
    settle();
    EXPECT_FALSE(shown(tile(), "deviceFirmwareNote"));

    devices().set_service_menu_option(true);
    settle();
    const QColor accent = app->globals().theme_colors().accent();
    // Not every row offers all three buttons, so the hidden ones are passed over and only what is
    // on the screen is compared.
    for (const char* name :
         {"serviceEraseButton", "serviceWifiResetButton", "serviceFirmwareFileButton"}) {
        for (QQuickItem* button : all(name)) {
            if (button->isVisible()) {
                EXPECT_EQ(button->property("color").value<QColor>(), accent) << name;
            }
        }
    }
}

TEST_F(DevicesPageTest, TabReachesEveryEnabledButtonAndKeysPressThem) {
    devices().device_infos()->reset_rows({terminal("AA:BB:CC:DD:EE:01", 2, 716, true),
                                          terminal("AA:BB:CC:DD:EE:02", 0, 715, false)});
    settle();
    // The expected path is worked out from the page itself: row by row, and in each card in the
    // order listed here, leaving out disabled buttons. An entry such as "deviceDeleteButton@1"
    // names the button and its row, since the names repeat in every card.
    QStringList expected;
    for (auto* row : rows())
        for (const char* name : {"deviceUpdateButton", "deviceConfigureButton", "deviceSyncButton",
                                 "deviceDownloadButton", "deviceDeleteButton"})
            if (in(row, name)->isEnabled())
                expected.push_back(QString(name) + "@" + QString::number(rows().indexOf(row)));
    EXPECT_EQ(expected.size(), 5);  // four on the connected card, delete on the other
    QStringList reached;
    // The limit of 60 presses ends the loop if the focus circles without reaching all the buttons;
    // the comparison after it then fails instead of hanging.
    for (int i = 0; i < 60 && reached.size() < expected.size(); ++i) {
        key(Qt::Key_Tab);
        QQuickItem* focus = app->window().activeFocusItem();
        if (focus == nullptr)
            continue;
        // Tab also stops at things outside the rows, and those are passed over, so the list holds
        // only the cards' buttons.
        for (auto* row : rows())
            if (row->isAncestorOf(focus) && focus->objectName().startsWith("device"))
                reached.push_back(focus->objectName() + "@" + QString::number(rows().indexOf(row)));
        // The check begins with the first button reached, as earlier stops outside the cards need
        // not have such a border.
        if (reached.size() > 0) {
            // The ring shows the focused button.
            EXPECT_EQ(focus->property("border").value<QObject*>()->property("width").toInt(), 2);
        }
    }
    EXPECT_EQ(reached, expected);
    // Space and Return press the focused button.
    QQuickItem* sync = in(rows()[0], "deviceSyncButton");
    // Puts the focus straight on the button, so both keys meet the same one and the record must
    // hold the same request twice.
    sync->forceActiveFocus();
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    EXPECT_EQ(take_calls(),
              (std::vector<QString>{"sync:AA:BB:CC:DD:EE:01", "sync:AA:BB:CC:DD:EE:01"}));
}

TEST_F(DevicesPageTest, AnAccessiblePressOnADisabledButtonDoesNothing) {
    devices().device_infos()->reset_rows({terminal("AA:BB:CC:DD:EE:02", 0, 715, false)});
    settle();
    // A failed assertion leaves only this lambda and not the test, so the presses after it still
    // run.
    auto press = [&](const char* name) {
        auto* iface = QAccessible::queryAccessibleInterface(in(rows()[0], name));
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        // The action goes to the item directly, past the mouse handling that holds back presses on
        // a disabled item, so the button has to check for itself whether it may be pressed.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
    };
    press("deviceSyncButton");
    press("deviceDownloadButton");
    EXPECT_TRUE(take_calls().empty());
    // The one enabled button among the three: its request shows that a press sent this way does
    // arrive, so the silence of the other two means they refused it.
    press("deviceDeleteButton");
    EXPECT_EQ(devices().delete_dialog_request(), 1);
    // Every text of the row is in the tree with its name.
    auto* title = QAccessible::queryAccessibleInterface(in(rows()[0], "deviceTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::StaticText);
    EXPECT_EQ(title->text(QAccessible::Name),
              "Rejestrator K715W (MAC: AA:BB:CC:DD:EE:02) (ALIAS: --)");
}

// Without an update server the firmware entry takes no press, by mouse or by
// assistive technology, whether or not the row says an update is offered; with one
// it asks first, or starts the offered update.
TEST_F(DevicesPageTest, TheFirmwareEntryTakesNoPressWithoutAnUpdateServer) {
    struct Case {
        bool server, offered;
        int dialog_requests;  // the forced-update confirmation, after two presses
        std::vector<QString> calls;
    };
    // Every case presses twice, once by mouse and once through the accessible action, so an entry
    // that takes presses gives two requests or two calls, and a disabled one gives none.
    const Case cases[] = {
        {false, false, 0, {}},
        {false, true, 0, {}},
        {true, false, 2, {}},
        {true, true, 0, {"update:AA:BB:CC:DD:EE:01", "update:AA:BB:CC:DD:EE:01"}},
    };
    // The confirmation opens from a queued request: it is shut once it is up.
    auto close_dialogs = [&] {
        settle();
        for (auto dialog : RootState::dialogs())
            app->root().close(dialog);
        settle();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "server " << c.server << ", offered " << c.offered);
        app->globals().app_update().set_service_configured(c.server);
        // The counter keeps running through the cases because the application stays the same, so
        // only its growth within one case is compared.
        const int requests = devices().firmware_dialog_request();
        auto connected = terminal("AA:BB:CC:DD:EE:01", 2, 716, true);
        connected.update_available = c.offered;
        devices().device_infos()->reset_rows({connected});
        test::settle_window(app->window());
        QQuickItem* button = in(rows().front(), "deviceUpdateButton");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->isEnabled(), c.server);
        // An offered update alone does not bring the warning look; with no server to fetch it
        // from, the button stays plain and disabled.
        EXPECT_EQ(button->property("warning").toBool(), c.server && c.offered);
        click(button);
        close_dialogs();
        auto* iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        close_dialogs();
        EXPECT_EQ(devices().firmware_dialog_request() - requests, c.dialog_requests);
        EXPECT_EQ(take_calls(), c.calls);
    }
}

// Every text a row or a tile shows is a static text named by what it shows.
TEST_F(DevicesPageTest, EveryShownTextIsExposedWithItsText) {
    devices().desk_readers()->reset_rows({{"-1", "Czytnik RFID K834", false, false, false, true}});
    auto weak = terminal("AA:BB:CC:DD:EE:01", 2, 716, true, 13);
    weak.battery_text = "2.800 V";
    weak.battery_weak = true;
    weak.clock_state = 0;
    weak.sd_state = 3;
    weak.status_message = "Czas zsynchronizowany";
    weak.csv_message = "Wczytano 5 zdarzeń";
    auto old = terminal("HID-KEY-0001", 1, 716, true, 3);
    old.firmware_message = "Stare urzadzenia nie wspieraja OTA";
    DeviceInfos port;
    port.key = "/dev/ttyACM1";
    port.connection_kind = 2;
    port.connecting = true;
    devices().usb_serial_devices()->reset_rows({port});
    devices().device_infos()->reset_rows({weak, old});
    devices().set_service_menu_option(true);
    settle();
    int checked = 0;
    // A std::function, because the walk calls itself. A hidden item ends its branch, as nothing
    // below it can be seen either.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible())
            return;
        // A button's caption is the button's name, not a text of its own.
        if (item->inherits("QQuickText") && item->objectName() != "frameButtonLabel" &&
            !item->property("text").toString().isEmpty()) {
            auto* iface = QAccessible::queryAccessibleInterface(item);
            ASSERT_NE(iface, nullptr) << item->property("text").toString().toStdString();
            EXPECT_EQ(iface->role(), QAccessible::StaticText) << item->objectName().toStdString();
            EXPECT_EQ(iface->text(QAccessible::Name), item->property("text").toString());
            // Counted so that the test cannot pass by visiting nothing: the total at the end fails
            // when a text disappears or a new one is added.
            ++checked;
        }
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    for (auto* tile : all("deskReaderTile"))
        visit(tile);
    for (auto* row : rows())
        visit(row);
    // Tile 2, placeholder 2, the first terminal 10, the old one 4.
    EXPECT_EQ(checked, 18);
}

// A Wi-Fi terminal that drops and comes back moves in the sorted list, above and
// below the USB one: every card keeps its title, clock and SD line side by side
// inside the card, at each window width.
TEST_F(DevicesPageTest, TheClockStaysInsideEveryCardWhileTheListChanges) {
    // The two rows carry different connection numbers and clock texts, and both have a clock and
    // an SD state, so both cards have something to draw at the right of the title.
    auto usb = terminal("AA:BB:CC:DD:EE:01", 2, 716, true, 13);
    usb.connection_number = 1;
    usb.clock_text = "2026-03-02 08:15:00";
    usb.clock_state = 1;
    usb.sd_state = 0;
    auto wifi = terminal("AA:BB:CC:DD:EE:03", 3, 725, false, 20);
    wifi.wifi_linked = true;
    wifi.connection_number = 2;
    wifi.clock_text = "2026-03-02 08:15:01";
    wifi.clock_state = 1;
    wifi.sd_state = 1;
    // Runs after each change to the list. The first settling lets sorting and layout finish, since
    // positions read earlier could still be those of the old arrangement.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        test::settle_window(app->window());
        const auto tiles = rows();
        ASSERT_EQ(tiles.size(), 2);
        for (QQuickItem* tile : tiles) {
            SCOPED_TRACE(in(tile, "deviceTitle")->property("text").toString().toStdString());
            const QRectF card = test::scene_rect(tile);
            const QRectF title = test::scene_rect(in(tile, "deviceTitle"));
            for (const char* name : {"deviceClockLine", "deviceSdLine"}) {
                QQuickItem* line = in(tile, name);
                // A card that has dropped out may hide these lines; there is then no place to
                // check.
                if (line == nullptr || !line->isVisible())
                    continue;
                // Scene coordinates are used because the lines and the card have different
                // parents, and their own positions could not be compared.
                const QRectF r = test::scene_rect(line);
                EXPECT_GE(r.left(), title.right()) << name;
                EXPECT_NEAR(r.right(), card.right() - 12, 1) << name;  // flush with the padding
                // The text is drawn at its line's right edge, not beyond.
                const qreal drawn = line->property("contentWidth").toReal();
                EXPECT_LE(drawn, r.width() + 0.5) << name;
            }
        }
    };
    // A terminal's row rewritten where it stands, then the list sorted as the program does.
    auto change = [&](const DeviceInfos& changed) {
        auto& model = *devices().device_infos();
        int at = 0;
        while (at < static_cast<int>(model.size()) && model.row(at)->key != changed.key)
            ++at;
        if (at < static_cast<int>(model.size()))
            model.set_row(at, changed);
        else
            model.insert_row(at, changed);
        devices::refresh_device_globals(app->globals(), app->root());
    };
    for (int width : {1280, 1920}) {
        SCOPED_TRACE(width);
        // Each width starts from an empty list, so the terminals are first added and then dropped
        // and brought back under the same conditions.
        devices().device_infos()->reset_rows({});
        app->window().resize(width, 900);
        settle();
        change(usb);
        change(wifi);
        check("both online");
        // Only the link is taken away; the clock text and states stay in the row, so the page has
        // to decide by the link what it still shows.
        auto gone = wifi;
        gone.wifi_linked = false;
        change(gone);
        check("Wi-Fi terminal gone");
        change(wifi);
        check("Wi-Fi terminal back");
    }
}

// A Wi-Fi terminal listed above a USB one drops out and comes back, told by the
// workers' own news (the USB presence and firmware, the Wi-Fi search rounds, the
// clock readings the monitor asked both for): its card moves down and back up,
// rebuilt each time. Every shown text of every card lies inside the card and shows
// all it holds; the title is as high as its one line, the clock block at its
// right, in a 1280 x 800 and a 1920 x 1080 window.
TEST_F(DevicesPageTest, EveryLineStaysInsideItsCardAfterAWifiTerminalReturns) {
    TerminalNews news(*app);
    const std::string usb_mac = "24:0A:C4:12:AB:01";
    const std::string wifi_mac = "24:0A:C4:12:AB:02";
    const std::array<std::uint8_t, 6> clock{30, 15, 12, 19, 12, 26};  // 19-12-2026 12:15:30
    // Moves the program on by one second and then lets the window catch up, as the answers change
    // the rows only after the monitor has asked.
    auto tick = [&] {
        news.tick(clock, 0, 1);  // the USB terminal's SD card being checked, the other's ready
        settle_window();
    };
    news.db().apply_device_list({{1, usb_mac, "Biuro", 716, 2}, {2, wifi_mac, "Hala", 716, 3}});
    news.usb().on_usb_presence({usb_mac}, {});
    news.usb().update_firmware_info(usb_mac, 14, "1.0.14");
    // The monitor's transports look up a Wi-Fi terminal here before asking it for its clock.
    // Nothing is connected to at this address: the request ends in the channel that the tick
    // empties.
    news.addresses->set(wifi_mac, "127.0.0.1");
    news.wifi().on_wifi_device_found({wifi_mac, "1.0.21", 716, 6, 21},
                                     std::make_shared<wifi::AnnouncedDevicesSet>());
    news.wifi().on_wifi_devices_found({wifi_mac});
    tick();

    const QString usb_title = "Rejestrator K716W (MAC: 24:0A:C4:12:AB:01) (ALIAS: Biuro)";
    auto titles = [&] {
        QStringList out;
        for (QQuickItem* row : rows())
            out << in(row, "deviceTitle")->property("text").toString();
        return out;
    };
    // Reads the link by position and not by terminal, so together with the titles it shows which
    // card stands where.
    auto link_of = [&](int at) {
        return in(rows().at(at), "deviceConnectionText")->property("text").toString();
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        settle_window();
        for (QQuickItem* row : rows()) {
            QQuickItem* title = in(row, "deviceTitle");
            SCOPED_TRACE(title->property("text").toString().toStdString());
            const QRectF card = test::scene_rect(row);
            EXPECT_LE(card.right(), window().width() - 10 + 0.5) << "the card fits the page";
            // The card's padding is 12; half a pixel less on each side leaves room for rounding in
            // the layout.
            const QRectF inside = card.adjusted(11.5, 11.5, -11.5, -11.5);
            QList<QQuickItem*> texts;
            std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
                if (!item->isVisible())
                    return;
                if (item->inherits("QQuickText"))
                    texts.push_back(item);
                for (QQuickItem* child : item->childItems())
                    collect(child);
            };
            collect(row);
            // A lower limit, so that a card whose texts are hidden or not yet built fails instead
            // of passing with nothing to measure.
            EXPECT_GE(texts.size(), 8);
            for (QQuickItem* text : texts) {
                SCOPED_TRACE(text->property("text").toString().toStdString());
                const QRectF r = test::scene_rect(text);
                // Being inside is not enough, as a text can be drawn past its own item. The two
                // checks after it compare the size of the drawn content with the item's size.
                EXPECT_TRUE(inside.contains(r))
                    << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
                EXPECT_LE(text->property("contentWidth").toReal(), r.width() + 0.5);
                EXPECT_LE(text->property("contentHeight").toReal(), r.height() + 0.5);
            }
            const QRectF head = test::scene_rect(title);
            // The title may be neither stretched nor cut: its item is exactly as high as the text,
            // and the line count then shows that this is a single line.
            EXPECT_NEAR(head.height(), title->property("contentHeight").toReal(), 0.5);
            EXPECT_EQ(title->property("lineCount").toInt(), 1);
            for (const char* name : {"deviceClockLine", "deviceSdLine"}) {
                QQuickItem* line = in(row, name);
                // Both lines have to be there, unlike in the test before, because this check only
                // runs while both terminals are online and have answered.
                ASSERT_TRUE(line != nullptr && line->isVisible()) << name;
                const QRectF r = test::scene_rect(line);
                EXPECT_GE(r.left(), head.right() + 12 - 0.5) << name;
                EXPECT_NEAR(r.right(), card.right() - 12, 0.5) << name;
                EXPECT_LE(r.bottom(), head.top() + 40) << name << " beside the title";
            }
            // The seconds are left out of the comparison, so a display that has moved on a little
            // since the reading of 12:15:30 still matches.
            EXPECT_TRUE(in(row, "deviceClockLine")
                            ->property("text")
                            .toString()
                            .startsWith("19-12-2026   12:15:"));
        }
    };
    // The second size starts from the state the first one left, with both terminals online, so the
    // drop and the return are also tried on a list that has already been through them.
    for (QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window().resize(size);
        tick();
        ASSERT_EQ(titles().size(), 2);
        EXPECT_NE(titles().front(), usb_title) << "the Wi-Fi terminal first";
        check("both online");
        // A search round that names no terminal is what drops the Wi-Fi one; its row stays in the
        // list, unlinked, and moves below the USB terminal.
        news.wifi().on_wifi_devices_found({});
        tick();
        EXPECT_EQ(titles().front(), usb_title);
        EXPECT_EQ(link_of(1), QString::fromUtf8("Nie podłączone"));
        news.wifi().on_wifi_devices_found({wifi_mac});
        tick();
        tick();
        EXPECT_EQ(titles().back(), usb_title);
        EXPECT_EQ(link_of(0), QString::fromUtf8("Podłączone (Wi-Fi)"));
        check("the Wi-Fi terminal back");
    }
}

TEST_F(DevicesPageTest, ARefreshWithoutChangeRebuildsNoCardAndKeepsTheFocus) {
    std::vector<DeviceInfos> list;
    // The number is padded to two digits, so the keys run from 00 to 19 and also sort in that
    // order. Even rows are linked and odd ones are not.
    for (int i = 0; i < 20; ++i)
        list.push_back(terminal(qPrintable(QString("AA:BB:CC:DD:EE:%1").arg(i, 2, 10, QChar('0'))),
                                2, 716, i % 2 == 0));
    devices::sync_device_rows(*devices().device_infos(), list);
    settle();
    const auto before = rows();
    ASSERT_EQ(before.size(), 20);
    // Row 3 is odd and therefore not linked, which keeps its delete button enabled and able to
    // hold the focus.
    QQuickItem* button = in(before[3], "deviceDeleteButton");
    button->forceActiveFocus();
    settle();
    ASSERT_EQ(app->window().activeFocusItem(), button);
    // The same list again, then one other terminal changed in place, then a placeholder scan.
    devices::sync_device_rows(*devices().device_infos(), list);
    // The change touches row 7 and not the focused row 3, so a refresh that rebuilt more than the
    // changed row would show up in the comparison below.
    list[7].clock_state = 0;
    devices::sync_device_rows(*devices().device_infos(), list);
    DeviceInfos port;
    port.key = "/dev/ttyACM3";
    port.connection_kind = 2;
    port.connecting = true;
    devices::sync_device_rows(*devices().usb_serial_devices(), {port});
    // The second identical scan must add nothing: 20 terminals and one placeholder make the 21
    // rows expected below.
    devices::sync_device_rows(*devices().usb_serial_devices(), {port});
    settle();
    const auto after = rows();
    ASSERT_EQ(after.size(), 21);
    // Compares the items themselves and not their texts: a rebuilt card would look the same but be
    // another object. The shift by one makes room for the placeholder, so old row 0 is now row 1.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(after[i + 1], before[i]) << i;  // the placeholder stands above them
    // The focus belongs to the item and would be lost with it, so this holds only if row 3 was
    // kept through all the refreshes.
    EXPECT_EQ(app->window().activeFocusItem(), button);
}

}  // namespace
}  // namespace zud::ui
