// A sink of the Wi-Fi worker that takes every report and does nothing with it: the
// base of the sinks of the fuzz target and the benchmark, which override only the
// reports they look at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wifi/worker.h"

namespace zud::sim {

// Holds no state, so these methods need no locking whichever thread calls them. A derived sink
// replaces a method completely and has no need to call the one here. Because each is marked
// override, a changed signature in WifiUiSink stops the build here instead of leaving a method
// that is never called.
class QuietWifiSink : public wifi::WifiUiSink {
public:
    void on_wifi_device_found(const wifi::FoundWifiDevice&,
                              const wifi::AnnouncedDevices&) override {}
    void on_wifi_devices_found(const std::vector<std::string>&) override {}
    void on_wifi_identity(const std::string&, std::int32_t, std::uint8_t,
                          const std::string&) override {}
    void on_wifi_events_progress(const std::string&, std::uint32_t, std::uint32_t) override {}
    // The events come by value, so the list handed over is destroyed when the call ends; a sink
    // that wants to keep them must override this and move them out.
    void on_wifi_events_read(const std::string&, std::vector<terminals::TerminalEvent>) override {}
    // Failures are dropped as silently as successes, here and in the other failure reports, so a
    // sink that has to notice one must override the matching method.
    void on_wifi_download_failed(const std::string&, const std::string&, ErrorKind) override {}
    void on_wifi_last_tag(const std::string&, const std::string&, const std::string&) override {}
    void on_wifi_display_setting(const std::string&, std::uint32_t,
                                 const wifi::DisplayResult&) override {}
    void on_wifi_battery_reading(const std::string&, std::uint32_t, bool, std::uint8_t) override {}
    void on_wifi_time_sync_result(const std::string&, const std::string&,
                                  const std::optional<time_sync::RefusedNtpTime>&) override {}
    void on_wifi_alias_saved(const std::string&, const std::string&, bool) override {}
    void on_wifi_status(const std::string&, const wifi::WifiLinkStatus&) override {}
    void on_wifi_status_failed(const std::string&) override {}
    void on_wifi_network_saved(const std::string&, bool,
                               const std::optional<wifi::WifiLinkStatus>&) override {}
    // An absent list and an empty one are treated alike here; an override has to test the optional
    // before reading it.
    void on_wifi_scan(const std::string&, const std::optional<std::vector<wifi::WifiNetwork>>&,
                      const std::optional<wifi::WifiLinkStatus>&) override {}
    void on_wifi_firmware_started(const std::string&) override {}
    void on_wifi_firmware_progress(const std::string&, std::uint32_t) override {}
    void on_wifi_firmware_transfer_done(const std::string&) override {}
    void on_wifi_ota_restart_wait(const std::string&, std::uint32_t) override {}
    void on_wifi_ota_done(const std::string&, std::uint8_t) override {}
    void on_wifi_ota_failed(const std::string&, const std::string&) override {}
};

}  // namespace zud::sim
