// The USB worker's results applied on the UI thread, the handlers that send it
// work, and its start on a thread of its own.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "db/records.h"
#include "platform/channel.h"
#include "platform/ui_poster.h"
#include "terminals/download_queue.h"
#include "usb/hid_worker.h"
#include "usb/ui_sink.h"
#include "usb/worker.h"
#include "wifi/address_map.h"
#include "wifi/worker.h"

namespace zud::ui {
class SharedGlobals;
class RootState;
}  // namespace zud::ui

namespace zud::app {

// The download of events from one or more terminals (a batch), the same queue
// for the USB and the Wi-Fi results. Touched on the UI thread only.
using UsbDownloadState = terminals::DownloadQueue;

// Every connection since start draws its ordering number from here.
std::int32_t next_connection_number();

// Sends a terminal's downloaded events to the database for registering.
void send_downloaded(const Sender<db::DbCommand>& db, terminals::DownloadedBatch downloaded);

// Posts each result to the UI thread, where it is applied to the globals.
class MainUsbSink : public usb::UsbUiSink {
public:
    MainUsbSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals, ui::RootState& root,
                Sender<db::DbCommand> db, std::shared_ptr<UsbDownloadState> download);

    void update_firmware_info(const std::string& identity, std::int32_t firmware,
                              const std::string& firmware_text) override;
    void on_usb_model_byte(const std::string& identity, std::uint8_t model_byte) override;
    void on_usb_info_block(const std::string& identity, const usb::InfoBlock& block) override;
    void on_cdc_connecting_rows(const std::vector<std::string>& ports) override;
    void on_usb_device_added(const std::string& identity, std::int32_t model,
                             std::int32_t connection) override;
    void on_hid_connecting_rows(const std::vector<std::string>& keys) override;
    void on_hid_device_added(const std::string& identity, std::int32_t model,
                             std::int32_t connection, std::int32_t firmware,
                             const std::string& firmware_text) override;
    void on_usb_presence(const std::vector<std::string>& current,
                         const std::vector<std::string>& vanished) override;
    void on_usb_alias_and_wifi(const std::string& identity,
                               const std::optional<usb::WifiData>& wifi,
                               const std::optional<std::string>& alias) override;
    void on_usb_download_progress(std::uint32_t events, std::uint32_t invalid) override;
    bool on_usb_events_downloaded(const std::string& identity, std::int32_t model,
                                  std::vector<usb::TerminalEventRow> rows) override;
    void on_download_failed(const std::string& reason, ErrorKind kind) override;
    void on_firmware_update_started(const std::string& identity) override;
    void on_firmware_progress(const std::string& identity, std::uint32_t percent) override;
    void on_firmware_update_failed(const std::string& identity,
                                   const std::string& message) override;
    void on_firmware_transfer_done(const std::string& identity) override;
    void on_ota_restart_wait(const std::string& identity, std::uint32_t seconds) override;
    void on_ota_restart_unconfirmed(const std::string& identity) override;
    void on_ota_restart_confirmed(const std::string& identity, std::int32_t firmware,
                                  const std::string& firmware_text) override;
    void on_time_sync_result(const std::string& identity, const std::string& key,
                             const std::optional<time_sync::RefusedNtpTime>& refused) override;
    void on_erase_flash_result(bool erased) override;
    void on_firmware_upload_unsupported(const std::string& identity) override;
    void on_device_config_result(const std::string& identity, std::uint32_t request,
                                 const usb::ConfigResult& result) override;
    void on_battery_reading(const std::string& identity, std::uint32_t connection, bool present,
                            std::uint8_t value) override;
    void on_sd_csv_result(const std::string& identity, const std::string& message,
                          std::uint32_t request, bool error) override;
    void on_usb_alias_saved(const std::string& identity, const std::string& alias,
                            bool saved) override;
    void on_usb_wifi_network_saved(const std::string& identity, usb::WifiSaveOutcome outcome,
                                   const std::optional<usb::WifiStatus>& status) override;
    void on_usb_wifi_scan(const std::string& identity, const usb::WifiScanResult& result,
                          const std::optional<usb::WifiStatus>& status) override;
    void on_wifi_reset_result(bool reset) override;
    void on_usb_wifi_status(const std::string& identity,
                            const std::optional<usb::WifiStatus>& status) override;
    void on_usb_wifi_data(const std::string& identity,
                          const std::optional<usb::WifiData>& data) override;

    // A terminal's events read over another link, sent to the database like this
    // sink's own (on the UI thread).
    void register_downloaded(terminals::DownloadedBatch batch);

private:
    bool post(std::function<void()> task) { return poster_->post(std::move(task)); }

    // What the closures act on; each closure holds it, so a closure still queued
    // when the sink is gone stays valid (the window's globals outlive the closures:
    // the poster runs them only while the window exists).
    struct Targets {
        ui::SharedGlobals& globals;
        ui::RootState& root;
        Sender<db::DbCommand> db;
        std::shared_ptr<UsbDownloadState> download;
    };
    std::shared_ptr<UiPoster> poster_;
    std::shared_ptr<Targets> t_;
};

// The Wi-Fi worker as the event download reaches it: terminals in the address
// map that no USB link serves are read over the network.
struct WifiDownloadLink {
    Sender<wifi::WifiCommand> worker;
    WifiAddressMap addresses;
};

// Registers the handlers of the terminal list and the event download:
// register_device, download_events, fetch_all_events, fetch_next_device, and the
// database's answers events_stored and events_not_stored.
// The download queue orders a batch (the USB terminals, then the terminals of the
// Wi-Fi address map not connected over USB) and keeps its totals; these handlers
// send each terminal's read to the worker of its link (USB serial or HID, Wi-Fi)
// and write the counts and totals into the window. The queue keeps the counts of
// the terminal being read (its progress, then what the database stored); when the
// terminal is done, fetch_next_device adds them to the totals and starts the next
// one; after the last it writes the totals into the window and ends the batch.
void register_usb_handlers(ui::SharedGlobals& globals, ui::RootState& root,
                           Sender<db::DbCommand> db, Sender<usb::UsbCommand> usb,
                           Sender<usb::LegacyHidCommand> hid,
                           std::shared_ptr<UsbDownloadState> download, WifiDownloadLink wifi = {});

// Starts the old-terminal worker on a QThread of its own (never joined) and returns its inbox.
Sender<usb::LegacyHidCommand> spawn_legacy_hid_worker(std::shared_ptr<usb::UsbUiSink> sink);

// Starts the USB worker on a QThread of its own (never joined) and returns its inbox.
Sender<usb::UsbCommand> spawn_usb_worker(std::shared_ptr<usb::UsbUiSink> sink,
                                         Sender<db::DbCommand> db);

}  // namespace zud::app
