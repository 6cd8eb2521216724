// What the terminal link shows: one method per closure the USB operations post
// to the UI thread, with its payload. The worker posts them through UiPoster;
// tests record them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "time_sync/rules.h"
#include "usb/display.h"
#include "usb/events.h"
#include "usb/identity.h"
#include "usb/wifi_usb.h"

namespace zud::usb {

// A display setting's result: the configuration or an error text.
using ConfigResult = std::variant<Configuration, std::string>;

// A network found by the terminal's Wi-Fi scan.
struct WifiScanNetwork {
    std::string name;
    std::int8_t signal = 0;
    bool operator==(const WifiScanNetwork&) const = default;
};
// The networks, strongest first, or an error text.
using WifiScanResult = std::variant<std::vector<WifiScanNetwork>, std::string>;

class UsbUiSink {
public:
    virtual ~UsbUiSink() = default;

    // A terminal's firmware number and version text (queued when its row is not there yet).
    virtual void update_firmware_info(const std::string& identity, std::int32_t firmware,
                                      const std::string& firmware_text) = 0;
    // Once a second per polled terminal.
    virtual void on_usb_model_byte(const std::string& identity, std::uint8_t model_byte) = 0;
    virtual void on_usb_info_block(const std::string& identity, const InfoBlock& block) = 0;

    // Discovery of terminals on serial ports.
    // The ports present but not identified yet (an empty list clears the placeholders).
    virtual void on_cdc_connecting_rows(const std::vector<std::string>& ports) = 0;
    // A terminal seen for the first time: it is registered in the database.
    virtual void on_usb_device_added(const std::string& identity, std::int32_t model,
                                     std::int32_t connection) = 0;
    // The terminals present on the serial link and those gone since the last scan.
    virtual void on_usb_presence(const std::vector<std::string>& current,
                                 const std::vector<std::string>& vanished) = 0;
    // First-generation terminals on HID: the paths and disk-mode drives not identified
    // yet, and a terminal seen for the first time with its firmware.
    virtual void on_hid_connecting_rows(const std::vector<std::string>& keys) = 0;
    virtual void on_hid_device_added(const std::string& identity, std::int32_t model,
                                     std::int32_t connection, std::int32_t firmware,
                                     const std::string& firmware_text) = 0;
    // The alias and the Wi-Fi network read from a newly plugged terminal.
    virtual void on_usb_alias_and_wifi(const std::string& identity,
                                       const std::optional<WifiData>& wifi,
                                       const std::optional<std::string>& alias) = 0;

    // Event download. The result names the terminal and its model, so the events
    // are registered under the terminal they came from; false when the UI could
    // not take it (its event loop is gone), which the worker logs.
    virtual void on_usb_download_progress(std::uint32_t events, std::uint32_t invalid) = 0;
    virtual bool on_usb_events_downloaded(const std::string& identity, std::int32_t model,
                                          std::vector<TerminalEventRow> rows) = 0;
    // `reason`: the read that failed (address and length) and its error text; `kind`
    // tells a terminal that refused the read from a link that went (Other).
    virtual void on_download_failed(const std::string& reason, ErrorKind kind) = 0;

    // Firmware upload and the restart watch after it.
    virtual void on_firmware_update_started(const std::string& identity) = 0;
    virtual void on_firmware_progress(const std::string& identity, std::uint32_t percent) = 0;
    virtual void on_firmware_update_failed(const std::string& identity,
                                           const std::string& message) = 0;
    virtual void on_firmware_transfer_done(const std::string& identity) = 0;
    // A firmware image for a terminal of the older generation (the HID link), which takes
    // none: nothing was sent.
    virtual void on_firmware_upload_unsupported(const std::string& identity) = 0;
    virtual void on_ota_restart_wait(const std::string& identity, std::uint32_t seconds) = 0;
    virtual void on_ota_restart_unconfirmed(const std::string& identity) = 0;
    // The terminal came back under its identity with the firmware awaited: the
    // firmware number and version text it now reports.
    virtual void on_ota_restart_confirmed(const std::string& identity, std::int32_t firmware,
                                          const std::string& firmware_text) = 0;

    // Results of terminal commands.
    // A synchronisation the user asked for: its result key, and the NTP time refused
    // for the PC clock's when the PC's was written.
    virtual void on_time_sync_result(const std::string& identity, const std::string& key,
                                     const std::optional<time_sync::RefusedNtpTime>& refused) = 0;
    virtual void on_erase_flash_result(bool erased) = 0;
    virtual void on_device_config_result(const std::string& identity, std::uint32_t request,
                                         const ConfigResult& result) = 0;
    virtual void on_battery_reading(const std::string& identity, std::uint32_t connection,
                                    bool present, std::uint8_t value) = 0;
    virtual void on_sd_csv_result(const std::string& identity, const std::string& message,
                                  std::uint32_t request, bool error) = 0;

    // Alias and Wi-Fi settings written through the terminal.
    virtual void on_usb_alias_saved(const std::string& identity, const std::string& alias,
                                    bool saved) = 0;
    // The network written into the terminal, how far the writes went, and its status
    // read afterwards. A save that changed only the name is followed by the network
    // the terminal holds (on_usb_wifi_data) as soon as it answers.
    virtual void on_usb_wifi_network_saved(const std::string& identity, WifiSaveOutcome outcome,
                                           const std::optional<WifiStatus>& status) = 0;
    virtual void on_usb_wifi_scan(const std::string& identity, const WifiScanResult& result,
                                  const std::optional<WifiStatus>& status) = 0;
    virtual void on_wifi_reset_result(bool reset) = 0;

    // Wi-Fi settings panel.
    // Each result names the terminal it belongs to.
    virtual void on_usb_wifi_status(const std::string& identity,
                                    const std::optional<WifiStatus>& status) = 0;
    virtual void on_usb_wifi_data(const std::string& identity,
                                  const std::optional<WifiData>& data) = 0;
};

}  // namespace zud::usb
