// The worker thread of the Wi-Fi terminals: it takes one command at a time from
// its inbox, talks HTTP to the terminal the command names, and hands every
// result to a typed sink (the program turns the sink's calls into closures on
// the UI thread). It never touches the database or the UI itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/channel.h"
#include "platform/result.h"
#include "platform/short_threads.h"
#include "terminals/events.h"
#include "time_sync/clock_reading.h"
#include "time_sync/rules.h"
#include "time_sync/transport.h"
#include "usb/display.h"
#include "wifi/address_map.h"
#include "wifi/http_client.h"

namespace zud::wifi {

// ---------------------------------------------------------------------------
// Commands. Every address is what the terminal list or discovery holds (host
// name, IP address or full URL); `terminal_id` is the terminal's identifier as
// the device rows hold it (MAC text), carried so each result names its terminal.

// Push the time policy (register 31) when it differs.
struct SetTimePolicy {
    std::string address;
    std::string terminal_id;
    std::uint8_t policy = 0;
};
// Read the terminal's clock for the clock monitor; the reading goes back on
// `request.channel` with the request's values unchanged.
struct ReadDeviceClock {
    std::string address;
    time_sync::ClockRequest request;  // request.terminal_key is the terminal identifier
};
// Read the backup-battery register; `connection` is echoed back.
struct ReadBattery {
    std::string address;
    std::string terminal_id;
    std::uint32_t connection = 0;
};
// One display setting, or (without a setting) only the configuration read;
// `request` is echoed back.
struct ApplyDisplaySetting {
    std::string address;
    std::string terminal_id;
    std::optional<usb::DeviceConfigChange> change;
    std::uint32_t request = 0;
};
// One discovery round over the candidate addresses (bare 12-digit MACs as a rule).
// The worker keeps at most one round waiting: a request that finds one queued
// gives it its candidates and keeps its place, one that comes while a round
// runs is dropped (that round answers it).
struct SearchDevices {
    std::vector<std::string> candidates;
};
// Read the last presented tag.
struct GetRegisters {
    std::string address;
    std::string terminal_id;
};
// Download the whole event memory.
struct ReadEvents {
    std::string address;
    std::string terminal_id;  // empty: the results name the terminal by its label in the map
};
// Set the terminal's clock (manual or automatic).
struct SetDateTime {
    std::string address;
    std::string terminal_id;
    time_sync::TimeSyncContext context;
};
// Read the terminal's identity and model.
struct ReadMac {
    std::string address;
};
struct Stop {};
// Upload a firmware image and wait for the terminal to come back with it.
struct StartFirmwareUpdate {
    std::vector<std::uint8_t> image;
    std::string address;
    std::string terminal_id;
    bool check_version = false;
    std::uint32_t expected_version = 0;  // the new sw_version numbering of the "1.0.n" text
};
// The announced upload will not come: discovery may run again.
struct ResumeDiscovery {};
// Store a network in the terminal; the password never reaches the log.
struct SetWifiNetwork {
    std::string ssid;
    std::string password;
    std::string address;
    std::string terminal_id;
};
struct SetAlias {
    std::string alias;
    std::string address;
    std::string terminal_id;
};
// Read the terminal's Wi-Fi status (only while the Wi-Fi popup is open).
struct WifiStatus {
    std::string address;
    std::string terminal_id;
};
// Scan the networks the terminal sees (only while the Wi-Fi popup is open).
struct ScanWifiNetworks {
    std::string address;
    std::string terminal_id;
};

using WifiCommand =
    std::variant<SetTimePolicy, ReadDeviceClock, ReadBattery, ApplyDisplaySetting, SearchDevices,
                 GetRegisters, ReadEvents, SetDateTime, ReadMac, Stop, StartFirmwareUpdate,
                 ResumeDiscovery, SetWifiNetwork, SetAlias, WifiStatus, ScanWifiNetworks>;

// ---------------------------------------------------------------------------
// Results. Every call names the terminal (its identifier, or its label when
// the command carried none), so the UI can drop a result for a terminal other
// than the one it shows.

struct FoundWifiDevice {
    std::string terminal_id;    // upper case, colon-separated
    std::string firmware_text;  // "1.0.<sw_version>"
    std::int32_t model = 0;     // 715, 716 or 725
    std::uint8_t hw_version = 0;
    std::uint8_t sw_version = 0;
};

// A network the terminal sees.
struct WifiNetwork {
    std::string ssid;
    std::int32_t rssi = 0;
    bool operator==(const WifiNetwork&) const = default;
};

struct WifiLinkStatus {
    std::string ssid;
    bool connected = false;
    bool operator==(const WifiLinkStatus&) const = default;
};

// A display setting's result: the configuration or an error text.
using DisplayResult = std::variant<usb::Configuration, std::string>;

// The identifiers the device list has been told about, shared by the worker
// (which forgets those a discovery round did not find) and the program's
// found-device handling (which fills it).
struct AnnouncedDevicesSet {
    std::mutex mutex;
    std::set<std::string> identifiers;
};
using AnnouncedDevices = std::shared_ptr<AnnouncedDevicesSet>;

class WifiUiSink {
public:
    virtual ~WifiUiSink() = default;

    // Discovery: one call per reachable terminal (from the probe threads, so
    // possibly concurrent), then the identifiers of the round once.
    virtual void on_wifi_device_found(const FoundWifiDevice& device,
                                      const AnnouncedDevices& announced) = 0;
    virtual void on_wifi_devices_found(const std::vector<std::string>& terminal_ids) = 0;
    virtual void on_wifi_identity(const std::string& terminal_id, std::int32_t model,
                                  std::uint8_t sw_version, const std::string& firmware_text) = 0;

    // Event download: progress after every accepted page (events so far and
    // events skipped for an impossible date so far), then the rows, or the failure.
    // A download ends failed past the most events a terminal's memory holds or after
    // longer than a full memory takes on a slow link.
    virtual void on_wifi_events_progress(const std::string& terminal_id, std::uint32_t events,
                                         std::uint32_t invalid) = 0;
    virtual void on_wifi_events_read(const std::string& terminal_id,
                                     std::vector<terminals::TerminalEvent> rows) = 0;
    // `reason`: the page (its start index) and the error that ended the download; `kind`
    // tells a terminal that answered (a page beyond the longest reply taken: ReplyTooLong;
    // an error status, a page that cannot be read or does not agree with the paging:
    // WrongReply) from a link that went (Other).
    virtual void on_wifi_download_failed(const std::string& terminal_id, const std::string& reason,
                                         ErrorKind kind) = 0;

    // The last presented tag (upper case), with the address it was read from.
    virtual void on_wifi_last_tag(const std::string& terminal_id, const std::string& tag,
                                  const std::string& address) = 0;

    // Settings and clock.
    virtual void on_wifi_display_setting(const std::string& terminal_id, std::uint32_t request,
                                         const DisplayResult& result) = 0;
    virtual void on_wifi_battery_reading(const std::string& terminal_id, std::uint32_t connection,
                                         bool present, std::uint8_t value) = 0;
    // After a manual synchronisation: "OK_TIME_SYNC", "ERR_TIME_SYNC" or
    // "ERR_TIME_SYNC_DST_BLOCKED", and the NTP time refused for the PC clock's when
    // the PC's was written.
    virtual void on_wifi_time_sync_result(
        const std::string& terminal_id, const std::string& key,
        const std::optional<time_sync::RefusedNtpTime>& refused) = 0;
    virtual void on_wifi_alias_saved(const std::string& terminal_id, const std::string& alias,
                                     bool saved) = 0;

    // Wi-Fi settings popup.
    virtual void on_wifi_status(const std::string& terminal_id, const WifiLinkStatus& status) = 0;
    virtual void on_wifi_status_failed(const std::string& terminal_id) = 0;
    // A network write: whether the terminal took it (its reply said "ok"), and the
    // status read right after it (nothing when it could not be read).
    virtual void on_wifi_network_saved(const std::string& terminal_id, bool saved,
                                       const std::optional<WifiLinkStatus>& status) = 0;
    // Networks without empty or repeated names, strongest first; nothing when
    // the scan failed. The status is nothing when it could not be read.
    virtual void on_wifi_scan(const std::string& terminal_id,
                              const std::optional<std::vector<WifiNetwork>>& networks,
                              const std::optional<WifiLinkStatus>& status) = 0;

    // Firmware upload.
    virtual void on_wifi_firmware_started(const std::string& terminal_id) = 0;
    virtual void on_wifi_firmware_progress(const std::string& terminal_id,
                                           std::uint32_t percent) = 0;
    virtual void on_wifi_firmware_transfer_done(const std::string& terminal_id) = 0;
    virtual void on_wifi_ota_restart_wait(const std::string& terminal_id,
                                          std::uint32_t seconds) = 0;
    virtual void on_wifi_ota_done(const std::string& terminal_id, std::uint8_t sw_version) = 0;
    virtual void on_wifi_ota_failed(const std::string& terminal_id, const std::string& message) = 0;
};

// ---------------------------------------------------------------------------
// Seams.

// Every wait of the worker; tests pass durations that end at once.
struct WifiTimeouts {
    std::chrono::milliseconds request = kRequestTimeout;  // registers, id, date, alias, ...
    std::chrono::milliseconds probe = kRequestTimeout;    // each of the probe's two reads
    std::chrono::milliseconds scan = kScanTimeout;        // GET /api/wifiscan
    std::chrono::milliseconds events = kEventsTimeout;    // one event page
    std::chrono::milliseconds ota_start = kOtaStartTimeout;
    std::chrono::milliseconds ota_data = kOtaDataTimeout;  // one chunk
    std::chrono::milliseconds page_retry_pause{200};
    std::chrono::milliseconds ota_first_check{5000};  // after the transfer
    std::chrono::milliseconds ota_check_pause{1000};
    std::chrono::seconds ota_confirm_limit{90};
    // The extra status reads after a network was stored.
    std::vector<std::chrono::seconds> status_rereads{
        std::chrono::seconds(3), std::chrono::seconds(7), std::chrono::seconds(13)};
};

using WifiSleeper = std::function<void(std::chrono::milliseconds)>;
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
using HttpClientFactory = std::function<std::shared_ptr<HttpClient>()>;

// The flags shared with the program: an upload announced or running (discovery
// is skipped meanwhile), and the Wi-Fi settings popup open.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

struct WorkerDeps {
    // Called once when the worker is built; a null client falls back to a
    // libcurl client with the default options.
    HttpClientFactory make_client;
    WifiUiSink* sink = nullptr;
    // The worker's own inbox, for the delayed status reads after SetWifiNetwork.
    Sender<WifiCommand> self;
    WifiAddressMap addresses;
    SharedFlag ota_pending;
    SharedFlag popup_open;
    AnnouncedDevices announced;
    WifiTimeouts timeouts;
    WifiSleeper sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    // The wait of the delayed status threads (detached; tests return at once).
    Sleeper status_sleep = sleep_for_seconds;
    SteadyNow steady_now = [] { return std::chrono::steady_clock::now(); };
    // The program's "application is the time master" flag, read at each synchronisation.
    std::function<bool()> time_master = [] { return false; };
};

class WifiWorker {
public:
    WifiWorker(Receiver<WifiCommand> inbox, WorkerDeps deps);

    // Serves one command to its end; false for `Stop`.
    bool serve(const WifiCommand& command);
    // Commands until `Stop` or until the inbox closes, in the order they came,
    // discovery requests merged as `SearchDevices` tells.
    void run();

private:
    void serve_command(const SetTimePolicy& command);
    void serve_command(const ReadDeviceClock& command);
    void serve_command(const ReadBattery& command);
    void serve_command(const ApplyDisplaySetting& command);
    void serve_command(const SearchDevices& command);
    void serve_command(const GetRegisters& command);
    void serve_command(const ReadEvents& command);
    void serve_command(const SetDateTime& command);
    void serve_command(const ReadMac& command);
    void serve_command(const StartFirmwareUpdate& command);
    void serve_command(const ResumeDiscovery& command);
    void serve_command(const SetWifiNetwork& command);
    void serve_command(const SetAlias& command);
    void serve_command(const WifiStatus& command);
    void serve_command(const ScanWifiNetworks& command);
    // The steps of a firmware upload after the terminal answered as itself: the
    // start, the image in chunks (the bytes acknowledged), the wait for the terminal
    // back on its new firmware (false when it did not come back in time).
    Status start_upload(const StartFirmwareUpdate& command, const std::string& base);
    Result<std::uint64_t> send_image(const StartFirmwareUpdate& command, const std::string& base);
    bool await_restart(const StartFirmwareUpdate& command, const std::string& base,
                       std::int32_t model);
    // The terminal's Wi-Fi status, or nothing (logged) when it cannot be read.
    std::optional<WifiLinkStatus> read_status(const std::string& address);
    void read_and_report_status(const std::string& address, const std::string& key);
    // One discovery probe: (identifier, address) of a terminal that answered as itself.
    std::optional<std::pair<std::string, std::string>> probe(const std::string& candidate,
                                                             const std::set<std::string>& previous);
    bool ota_pending() const;
    bool popup_open() const;
    // Moves what the inbox holds now to `waiting_`; `after_round`: a discovery
    // round has just ended, so the discovery requests that came during it go.
    void take_arrived(bool after_round);
    void admit(WifiCommand command, bool after_round);

    Receiver<WifiCommand> inbox_;
    WorkerDeps deps_;
    std::shared_ptr<HttpClient> client_;
    // Taken from the inbox, not served yet (at most one SearchDevices among them).
    std::deque<WifiCommand> waiting_;
};

}  // namespace zud::wifi
