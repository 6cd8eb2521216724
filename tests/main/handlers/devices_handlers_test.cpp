// The devices screen's service handlers against recording fakes: which worker
// each action reaches for a terminal on each link, the failures shown at once
// when there is no link, the firmware dialog's state before an image is sent,
// and the commands queued for the database thread.
#include "main/handlers/handlers_devices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QSignalSpy>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/scripted_file_dialogs.h"
#include "main/settings/file_picking.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"

namespace zud::app {
namespace {

// Runs the devices screen's actions against an open window and compares what comes out with tables
// of expected results. The fixture keeps the receiving ends of the worker channels, so a command
// sent by a handler waits in memory until the test reads it. A test triggers an action on the
// window's state objects, then drains those inboxes and the dialog spy and checks the state left
// on screen. Reading empties the inboxes, which lets several cases run in one loop without seeing
// each other's commands. Screen state, counters and the shared OTA flag do outlive a case, so the
// loops reset them or measure from a starting value.
constexpr const char* kUsbKey = "24:0A:C4:00:00:01";      // new terminal on a serial port
constexpr const char* kOldKey = "K715";                   // old terminal over HID
constexpr const char* kGoneKey = "24:0A:C4:00:00:02";     // known, not plugged in
constexpr const char* kWifiKey = "24:0A:C4:00:00:03";     // found on the network only
constexpr const char* kUnknownKey = "24:0A:C4:00:00:09";  // no row at all

class DevicesHandlers : public ::testing::Test {
protected:
    // The window comes first because the registration, the rows and the spy all dereference it. If
    // opening fails, ASSERT_TRUE leaves SetUp and GoogleTest skips the test body, so no test runs
    // on a null window.
    void SetUp() override {
        ASSERT_TRUE(test::open_window(window));
        auto [db, db_inbox] = make_channel<db::DbCommand>();
        auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
        auto [hid, hid_inbox] = make_channel<usb::LegacyHidCommand>();
        // The receivers move into members because the local ones die with SetUp. A channel whose
        // receiver is gone refuses its sends, and the commands would then be lost before a test
        // could look at them.
        db_in = std::make_unique<Receiver<db::DbCommand>>(std::move(db_inbox));
        usb_in = std::make_unique<Receiver<usb::UsbCommand>>(std::move(usb_inbox));
        hid_in = std::make_unique<Receiver<usb::LegacyHidCommand>>(std::move(hid_inbox));
        workers.usb = usb;
        workers.old_terminals = hid;
        workers.wifi_addresses = make_wifi_address_map();
        workers.wifi_addresses->set(kWifiKey, "192.168.1.30");
        workers.wifi_addresses->set(kUsbKey, "192.168.1.31");  // also online: USB wins
        auto [updates, update_inbox] = make_channel<update::UpdateCommand>();
        workers.updates = updates;
        // Held by pointer so that a test can destroy the receiver with reset() and see what
        // happens once the update thread has gone.
        update_in = std::make_unique<Receiver<update::UpdateCommand>>(std::move(update_inbox));
        // Stands in for the Wi-Fi upload: it stores the request for worker_commands() and answers
        // true. The lambda captures the fixture, so it must not be called after the fixture is
        // destroyed.
        workers.wifi_firmware_upload = [this](WifiFirmwareUpload u) {
            wifi_uploads.push_back(u);
            return true;
        };
        dialogs = std::make_shared<test::ScriptedFileDialogs>();
        // Registration happens before the rows below exist, so the handlers have to look a
        // terminal up when an action runs, not when they are registered.
        register_devices_handlers({*window, db, paths, clock, dialogs}, workers);

        std::vector<ui::DeviceInfos> rows;
        auto add = [&](const char* key, int kind, bool usb_linked, bool wifi_linked) {
            ui::DeviceInfos row;
            row.key = key;
            row.alias = QString("Alias ") + key;
            row.connection_kind = kind;
            // Kind 1 gives kOldKey the model 715; kinds 2 and 3 get 716, the value the server
            // update test expects in the download request.
            row.model_code = kind == 1 ? 715 : 716;
            row.usb_linked = usb_linked;
            row.wifi_linked = wifi_linked;
            row.current_version_str = "1.0.20";
            row.available_version_str = "1.0.22";
            // An old message is planted so that the tests can tell whether starting an update
            // clears it.
            row.firmware_message = "stara wiadomość";
            rows.push_back(row);
        };
        add(kUsbKey, 2, true, true);
        add(kOldKey, 1, true, false);
        add(kGoneKey, 2, false, false);
        add(kWifiKey, 3, false, true);
        devices().device_infos()->reset_rows(std::move(rows));
        // The spy is attached last, so it records just the dialogs requested after the setup.
        opened = std::make_unique<QSignalSpy>(&window->root(), &ui::RootState::open_dialog);
    }
    ui::DevicesState& devices() { return window->globals().devices(); }
    ui::FirmwareUpdateState& firmware() { return window->globals().firmware(); }
    // Returns the names of the dialogs requested since the previous call. Clearing the spy lets a
    // test check two steps of one action separately, such as the question and then the
    // confirmation.
    std::vector<QString> opened_dialogs() {
        std::vector<QString> out;
        for (const auto& args : *opened)
            out.push_back(args.at(0).toString());
        opened->clear();
        return out;
    }
    // What reached each worker, as "<worker>:<command>:<key>".
    std::vector<std::string> worker_commands() {
        std::vector<std::string> out;
        // try_recv comes back empty when nothing is queued, which ends the loop without waiting.
        // Commands keep their order within one worker, but the result lists USB, then HID, then
        // Wi-Fi, so it says nothing about the order between workers.
        while (auto c = usb_in->try_recv()) {
            if (auto* e = std::get_if<usb::EraseFlash>(&*c))
                out.push_back("usb:erase:" + e->identity);
            else if (auto* r = std::get_if<usb::ResetWifi>(&*c))
                out.push_back("usb:wifi_reset:" + r->identity);
            else if (auto* f = std::get_if<usb::StartFirmwareUpdate>(&*c))
                out.push_back("usb:firmware:" + f->identity + ":" +
                              std::string(f->image.begin(), f->image.end()));
            else
                out.push_back("usb:other");
        }
        while (auto c = hid_in->try_recv()) {
            if (auto* e = std::get_if<usb::hid::EraseFlash>(&*c))
                out.push_back("hid:erase:" + e->identity);
            else if (auto* f = std::get_if<usb::hid::FirmwareUpload>(&*c))
                out.push_back("hid:firmware:" + f->identity);
            else
                out.push_back("hid:other");
        }
        for (const auto& u : wifi_uploads)
            out.push_back("wifi:firmware:" + u.key + "@" + u.address + ":" +
                          std::string(u.image.begin(), u.image.end()));
        wifi_uploads.clear();
        return out;
    }
    std::vector<db::DbCommand> db_sent() {
        std::vector<db::DbCommand> out;
        while (auto c = db_in->try_recv())
            out.push_back(std::move(*c));
        return out;
    }
    fs::path firmware_file(const std::string& name, const std::string& bytes) {
        const fs::path path = *paths.documents / name;
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the path is returned. Binary mode keeps them unchanged on platforms that
        // translate line ends.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fake::TempAppPaths paths;
    fake::FakeClock clock;
    std::unique_ptr<ui::AppWindow> window;
    std::unique_ptr<Receiver<db::DbCommand>> db_in;
    std::unique_ptr<Receiver<usb::UsbCommand>> usb_in;
    std::unique_ptr<Receiver<usb::LegacyHidCommand>> hid_in;
    std::shared_ptr<test::ScriptedFileDialogs> dialogs;
    DeviceWorkers workers;
    std::unique_ptr<Receiver<update::UpdateCommand>> update_in;
    std::vector<WifiFirmwareUpload> wifi_uploads;
    // Declared last and therefore destroyed first, while the window it listens to still exists.
    std::unique_ptr<QSignalSpy> opened;
};

// The deletion uses a terminal that is not plugged in, so it must work without a link, and no
// worker may hear of it.
TEST_F(DevicesHandlers, DeleteAndItsCountGoToTheDatabaseByKey) {
    devices().delete_device(kGoneKey);
    devices().count_device_events(kUsbKey);
    auto sent = db_sent();
    ASSERT_EQ(sent.size(), 2u);
    // std::get throws when the variant holds another command, so these two lines check the order
    // of the commands as well as their keys.
    EXPECT_EQ(std::get<db::DeleteDevice>(sent[0]).mac, kGoneKey);
    EXPECT_EQ(std::get<db::CountDeviceEvents>(sent[1]).mac, kUsbKey);
    EXPECT_TRUE(worker_commands().empty());
}

TEST_F(DevicesHandlers, ClearingAsksFirstAndErasesOnlyOverAUsbLink) {
    struct Case {
        const char* key;
        std::vector<std::string> commands;
        std::vector<QString> dialogs;
        const char* clear_code;
    } cases[] = {
        {kUsbKey, {std::string("usb:erase:") + kUsbKey}, {}, ""},
        {kOldKey, {std::string("hid:erase:") + kOldKey}, {}, ""},
        {kGoneKey, {}, {"DeviceClearDialog"}, "ERR_ERASE_FLASH"},
        {kWifiKey, {}, {"DeviceClearDialog"}, "ERR_ERASE_FLASH"},
        {kUnknownKey, {}, {"DeviceClearDialog"}, "ERR_ERASE_FLASH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The code is window state that survives the loop. Without this reset, kWifiKey would pass
        // on the ERR_ERASE_FLASH left by kGoneKey even if its own failure set nothing.
        window->root().store_device_clear_result_code("");
        // The menu entry asks only: nothing reaches a worker yet.
        devices().clear_event_memory(c.key);
        EXPECT_TRUE(worker_commands().empty());
        // Reading the confirmation here also removes it from the spy, so the later check sees just
        // what the erase step opened.
        EXPECT_EQ(opened_dialogs(), std::vector<QString>{"DeviceClearConfirmDialog"});
        EXPECT_EQ(devices().clear_device_key(), c.key);
        EXPECT_EQ(devices().action_device_label(),
                  ui::devices::device_label(window->globals(), c.key));
        // The confirmation erases.
        devices().erase_event_memory(c.key);
        // A Wi-Fi link does not count for erasing: kWifiKey is online, yet it sends nothing and
        // gets the same failure as a terminal with no link.
        EXPECT_EQ(worker_commands(), c.commands);
        EXPECT_EQ(opened_dialogs(), c.dialogs);
        EXPECT_EQ(window->root().device_clear_result_code(), c.clear_code);
    }
}

TEST_F(DevicesHandlers, WifiFactoryResetNeedsTheUsbWorkersLink) {
    struct Case {
        const char* key;
        std::vector<std::string> commands;
        const char* result;  // the Wi-Fi result shown at once
    } cases[] = {
        {kUsbKey, {std::string("usb:wifi_reset:") + kUsbKey}, ""},
        {kOldKey, {}, "ERR_WIFI_RESET"},  // an old terminal has no Wi-Fi
        {kGoneKey, {}, "ERR_WIFI_RESET"},
        {kWifiKey, {}, "ERR_WIFI_RESET"},
        {kUnknownKey, {}, "ERR_WIFI_RESET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        window->root().store_wifi_result_code("");
        devices().wifi_factory_reset(c.key);
        EXPECT_EQ(worker_commands(), c.commands);
        EXPECT_EQ(window->root().wifi_result_code(), c.result);
        // A non-empty result means the dialog must open, so the first character decides: kUsbKey
        // has "" and expects none, since its command is merely queued and there is no outcome to
        // show yet.
        EXPECT_EQ(opened_dialogs(), *c.result ? std::vector<QString>{"WifiConfigResultDialog"}
                                              : std::vector<QString>{});
    }
    // Takes no key and shares the result dialog with the reset. It has to replace the
    // ERR_WIFI_RESET that the last case left in the same field.
    devices().report_firmware_too_old();
    EXPECT_EQ(window->root().wifi_result_code(), "MUST_UPDATE_FIRMWARE");
    EXPECT_EQ(opened_dialogs(), std::vector<QString>{"WifiConfigResultDialog"});
}

TEST_F(DevicesHandlers, FirmwareFromAFileGoesToTheTerminalsLink) {
    const fs::path image = firmware_file("k716.bin", "IMG");
    const fs::path empty = firmware_file("empty.bin", "");
    struct Case {
        const char* key;
        std::optional<fs::path> chosen;  // none: the file dialog is cancelled
        bool asked;                      // the file dialog was shown
        std::vector<std::string> commands;
        bool progress;  // the progress dialog opened
        // An empty text means the log is not checked for this case, not that it must stay empty.
        std::string log;
    } cases[] = {
        {kUsbKey, image, true, {std::string("usb:firmware:") + kUsbKey + ":IMG"}, true, ""},
        {kWifiKey,
         image,
         true,
         {std::string("wifi:firmware:") + kWifiKey + "@192.168.1.30:IMG"},
         true,
         ""},
        // A terminal of the older generation takes none: its worker refuses the upload
        // (the refusal ends the progress as a failure); no file is asked for.
        {kOldKey, image, false, {std::string("hid:firmware:") + kOldKey}, true, ""},
        // No link that takes an image: not even the file is asked for.
        {kGoneKey, image, false, {}, false, ""},
        {kUnknownKey, image, false, {}, false, ""},
        {kUsbKey, std::nullopt, true, {}, false, ""},
        {kUsbKey,
         *paths.documents / "brak.bin",
         true,
         {},
         false,
         "Błąd odczytu pliku firmware: nie można otworzyć pliku " +
             (*paths.documents / "brak.bin").string()},
        {kUsbKey, empty, true, {}, false, "Błąd odczytu pliku firmware: plik jest pusty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.chosen ? c.chosen->string() : "-"));
        fake::LogCapture log;
        // A marker from a supposed earlier update. Cases that end before an upload, such as a
        // cancelled dialog, a missing file or an empty one, must leave it untouched.
        firmware().set_device_key("poprzedni");
        // The request counter grows through the whole loop, so a case is measured against its
        // value at the start: one more when progress opens, the same otherwise.
        const int requests = firmware().progress_dialog_request();
        dialogs->calls.clear();
        // Assigned rather than appended, because kOldKey, kGoneKey and kUnknownKey show no file
        // dialog and leave their answer unused. It would otherwise be served to the next case.
        dialogs->answers = {c.chosen};
        devices().update_firmware_from_file(c.key);
        QCoreApplication::processEvents();  // the file dialog opens from a queued call
        EXPECT_EQ(dialogs->calls.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(dialogs->calls[0].filters, firmware_filters());
        }
        EXPECT_EQ(worker_commands(), c.commands);
        EXPECT_EQ(firmware().progress_dialog_request(), requests + (c.progress ? 1 : 0));
        EXPECT_EQ(firmware().device_key(), c.progress ? QString(c.key) : QString("poprzedni"));
        if (c.progress) {
            EXPECT_FALSE(firmware().from_server());
            EXPECT_EQ(firmware().previous_version(), "1.0.20");
            // An update from a file shows "nieznana" as its target although the row offers 1.0.22,
            // because that version belongs to the server's image and not to the chosen file.
            EXPECT_EQ(firmware().target_version(), "nieznana");
            EXPECT_EQ(firmware().device_label(),
                      ui::devices::device_label(window->globals(), c.key));
            EXPECT_TRUE(ui::devices::find_row(devices(), c.key)->firmware_message.isEmpty());
        }
        if (!c.log.empty()) {
            EXPECT_TRUE(log.contains("[ERROR] " + c.log)) << c.log;
        }
    }
}

TEST_F(DevicesHandlers, AServerUpdateIsHandedToTheUpdateThread) {
    struct Case {
        const char* key;
        std::optional<std::string> address;
        std::uint32_t model;
        bool ota_pending;
        const char* installed;
    } cases[] = {
        {kUsbKey, std::nullopt, 716, false, "1.0.20"},  // USB even while online
        {kWifiKey, "192.168.1.30", 716, true, "1.0.20"},
        {kUnknownKey, std::nullopt, 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The kWifiKey case sets this flag. Without the reset, kUnknownKey would start with true
        // and fail its expected false.
        workers.ota_pending->store(false);
        const int requests = firmware().progress_dialog_request();
        // A leftover reason from an earlier failure, which the new update has to wipe before its
        // progress is shown.
        firmware().set_failure_reason("Pobieranie firmware nie powiodlo sie: poprzednio");
        firmware().start_firmware_update(c.key);
        auto sent = update_in->try_recv();
        // No event processing is needed first: the request must already be queued when
        // start_firmware_update returns. The pointer taken below points into this optional and is
        // valid as long as it lives.
        ASSERT_TRUE(sent);
        const auto* download = std::get_if<update::DownloadFirmware>(&*sent);
        ASSERT_NE(download, nullptr);
        EXPECT_EQ(download->key, c.key);
        EXPECT_EQ(download->wifi_address, c.address);
        // A model of 0 in the table means the field is not compared, as kUnknownKey has no row to
        // take a model from.
        if (c.model != 0) {
            EXPECT_EQ(download->model_code, c.model);
        }
        EXPECT_FALSE(update_in->try_recv()) << "one request";
        EXPECT_EQ(workers.ota_pending->load(), c.ota_pending);
        EXPECT_EQ(firmware().progress_dialog_request(), requests + 1);
        EXPECT_TRUE(firmware().from_server());
        EXPECT_EQ(firmware().device_key(), c.key);
        EXPECT_EQ(firmware().failure_reason(), "") << "an earlier update's reason stays behind";
        EXPECT_EQ(firmware().previous_version(), c.installed);
        // The target is the row's available version. Without a row both versions stay empty, yet
        // the request is still sent and progress still opens.
        EXPECT_EQ(firmware().target_version(), *c.installed ? "1.0.22" : "");
        EXPECT_TRUE(worker_commands().empty());
    }
    // A terminal of the older generation takes no firmware: nothing is downloaded for it,
    // its worker refuses the upload at once.
    const int requests = firmware().progress_dialog_request();
    firmware().start_firmware_update(kOldKey);
    EXPECT_FALSE(update_in->try_recv());
    EXPECT_EQ(worker_commands(), std::vector<std::string>{std::string("hid:firmware:") + kOldKey});
    EXPECT_EQ(firmware().progress_dialog_request(), requests + 1);
    // The origin is recorded as the server even though nothing is downloaded; what sets this case
    // apart from a file upload is the entry the user chose.
    EXPECT_TRUE(firmware().from_server());
    EXPECT_EQ(firmware().device_key(), kOldKey);
    EXPECT_TRUE(ui::devices::find_row(devices(), kOldKey)->firmware_message.isEmpty());
    // A refused hand-over (the update thread is gone) still marks the Wi-Fi terminal
    // as updating.
    update_in.reset();
    workers.ota_pending->store(false);
    firmware().start_firmware_update(kWifiKey);
    EXPECT_TRUE(workers.ota_pending->load());
}

// A build without an update server fetches nothing: whatever asks for a server
// update (the card, the forced-update confirmation) reaches no thread, opens no
// progress dialog and leaves nothing in the log at warning level or above.
TEST_F(DevicesHandlers, WithoutAnUpdateServerAServerUpdateDoesNothing) {
    fake::LogCapture log(spdlog::level::warn);
    // Changed after the handlers were registered and switched back further down. Both changes must
    // take effect, so the setting has to be read when an update starts.
    window->globals().app_update().set_service_configured(false);
    for (const char* key : {kUsbKey, kWifiKey}) {
        SCOPED_TRACE(key);
        workers.ota_pending->store(false);
        firmware().start_firmware_update(key);
        EXPECT_FALSE(update_in->try_recv());
        EXPECT_FALSE(workers.ota_pending->load());
        // Compared with zero instead of a starting value, since the window is new for this test
        // and no update has opened progress in it.
        EXPECT_EQ(firmware().progress_dialog_request(), 0);
        EXPECT_EQ(firmware().device_key(), "");
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(worker_commands().empty());
    // The same build with a server hands the update over.
    window->globals().app_update().set_service_configured(true);
    firmware().start_firmware_update(kUsbKey);
    EXPECT_TRUE(update_in->try_recv());
}

// Until the update thread runs in the program the entry does nothing at all: no
// progress dialog that nothing would ever end.
TEST(DevicesHandlersWithoutUpdates, AServerUpdateDoesNothingWithoutTheUpdateThread) {
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    auto [db, db_inbox] = make_channel<db::DbCommand>();
    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    fake::TempAppPaths paths;
    fake::FakeClock clock;
    // Only the USB sender is filled in. The fixture sets updates for its tests, which is why this
    // one builds its own window and workers.
    DeviceWorkers workers;
    workers.usb = usb;
    register_devices_handlers(
        {*window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>()}, workers);
    auto& firmware = window->globals().firmware();
    firmware.start_firmware_update(kUsbKey);
    EXPECT_EQ(firmware.progress_dialog_request(), 0);
    EXPECT_EQ(firmware.device_key(), "");
    // The terminal's USB worker must not be used as a way round the absent update thread.
    EXPECT_FALSE(usb_inbox.try_recv());
}

}  // namespace
}  // namespace zud::app
