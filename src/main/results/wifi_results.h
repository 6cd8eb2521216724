// The Wi-Fi worker's results applied on the UI thread, and the handler that
// starts a discovery round.
#pragma once

#include <functional>
#include <memory>

#include "main/results/usb_results.h"
#include "platform/channel.h"
#include "platform/ui_poster.h"
#include "update/update_worker.h"
#include "usb/ui_sink.h"
#include "wifi/worker.h"

namespace zud::ui {
class SharedGlobals;
class RootState;
}  // namespace zud::ui

namespace zud::app {

// What the configuration dialog's Wi-Fi panel makes of a status or a scan of
// the terminal `key` (it drops a result for a terminal it does not show). Run
// on the UI thread.
struct WifiPanelResults {
    std::function<void(const std::string& key, const wifi::WifiLinkStatus& status)> status;
    std::function<void(const std::string& key)> status_failed;
    std::function<void(const std::string& key,
                       const std::optional<std::vector<wifi::WifiNetwork>>& networks,
                       const std::optional<wifi::WifiLinkStatus>& status)>
        scan;
    // A network write and the status read after it: the result code for the Wi-Fi
    // result dialog.
    std::function<QString(const std::string& key, bool saved,
                          const std::optional<wifi::WifiLinkStatus>& status)>
        network_saved;
};
// The panel's results applied to the Wi-Fi form of DevicesState.
WifiPanelResults wifi_form_panel_results(ui::SharedGlobals& globals);

// Posts each result to the UI thread. The results both terminal workers give
// (time sync, battery, display setting, alias, firmware upload progress) go to
// `usb_sink`'s closures, so a terminal's result is shown the same way whatever
// its link.
class MainWifiSink : public wifi::WifiUiSink {
public:
    MainWifiSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals, ui::RootState& root,
                 std::shared_ptr<UsbDownloadState> download, std::shared_ptr<MainUsbSink> usb_sink,
                 WifiPanelResults panel);

    void on_wifi_device_found(const wifi::FoundWifiDevice& device,
                              const wifi::AnnouncedDevices& announced) override;
    void on_wifi_devices_found(const std::vector<std::string>& terminal_ids) override;
    void on_wifi_identity(const std::string& terminal_id, std::int32_t model,
                          std::uint8_t sw_version, const std::string& firmware_text) override;
    void on_wifi_events_progress(const std::string& terminal_id, std::uint32_t events,
                                 std::uint32_t invalid) override;
    void on_wifi_events_read(const std::string& terminal_id,
                             std::vector<usb::TerminalEventRow> rows) override;
    void on_wifi_download_failed(const std::string& terminal_id, const std::string& reason,
                                 ErrorKind kind) override;
    void on_wifi_last_tag(const std::string& terminal_id, const std::string& tag,
                          const std::string& address) override;
    void on_wifi_display_setting(const std::string& terminal_id, std::uint32_t request,
                                 const wifi::DisplayResult& result) override;
    void on_wifi_battery_reading(const std::string& terminal_id, std::uint32_t connection,
                                 bool present, std::uint8_t value) override;
    void on_wifi_time_sync_result(const std::string& terminal_id, const std::string& key,
                                  const std::optional<time_sync::RefusedNtpTime>& refused) override;
    void on_wifi_alias_saved(const std::string& terminal_id, const std::string& alias,
                             bool saved) override;
    void on_wifi_status(const std::string& terminal_id,
                        const wifi::WifiLinkStatus& status) override;
    void on_wifi_status_failed(const std::string& terminal_id) override;
    void on_wifi_network_saved(const std::string& terminal_id, bool saved,
                               const std::optional<wifi::WifiLinkStatus>& status) override;
    void on_wifi_scan(const std::string& terminal_id,
                      const std::optional<std::vector<wifi::WifiNetwork>>& networks,
                      const std::optional<wifi::WifiLinkStatus>& status) override;
    void on_wifi_firmware_started(const std::string& terminal_id) override;
    void on_wifi_firmware_progress(const std::string& terminal_id, std::uint32_t percent) override;
    void on_wifi_firmware_transfer_done(const std::string& terminal_id) override;
    void on_wifi_ota_restart_wait(const std::string& terminal_id, std::uint32_t seconds) override;
    void on_wifi_ota_done(const std::string& terminal_id, std::uint8_t sw_version) override;
    void on_wifi_ota_failed(const std::string& terminal_id, const std::string& message) override;

    // The update thread, which checks a found terminal's firmware once; set on
    // the UI thread at start-up, after the update thread.
    void set_update_inbox(Sender<update::UpdateCommand> update);

private:
    bool post(std::function<void()> task) { return poster_->post(std::move(task)); }

    // What the closures act on (see MainUsbSink::Targets).
    struct Targets {
        ui::SharedGlobals& globals;
        ui::RootState& root;
        std::shared_ptr<UsbDownloadState> download;
        WifiPanelResults panel;
        Sender<update::UpdateCommand> update;
    };
    std::shared_ptr<UiPoster> poster_;
    std::shared_ptr<MainUsbSink> usb_sink_;
    std::shared_ptr<Targets> t_;
};

// The main window's discovery callback: a search for the terminals of the
// device list (their MACs without colons, lower case) on the Wi-Fi worker.
void register_wifi_discovery(ui::SharedGlobals& globals, ui::RootState& root,
                             Sender<wifi::WifiCommand> wifi);

}  // namespace zud::app
