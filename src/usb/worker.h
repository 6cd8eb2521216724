// The worker thread of the current terminals on USB serial ports: it owns every
// open port, finds terminals by scanning the ports, polls each connected terminal
// once a second and serves the commands of its inbox one at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "db/records.h"
#include "platform/channel.h"
#include "platform/serial_port.h"
#include "platform/short_threads.h"
#include "terminals/kinds.h"
#include "time_sync/clock_reading.h"
#include "time_sync/rules.h"
#include "usb/display.h"
#include "usb/link.h"
#include "usb/ui_sink.h"

namespace zud::usb {

inline constexpr std::uint16_t kCdcVendor = 0x303A;
inline constexpr std::uint16_t kCdcProduct = 0x4004;
// Connection kind of a terminal on a USB serial port, as stored in `devices`.
inline constexpr std::int32_t kConnectionCdc =
    terminals::connection_code(terminals::ConnectionKind::UsbCdc);

// Developer seam: a colon-separated list of device paths that discovery also
// treats as terminal ports while they exist (a simulated terminal on a pty).
inline constexpr const char* kExtraPortsVariable = "ZUD_EXTRA_SERIAL_PORTS";

struct ReadEvents {
    std::string identity;
};
struct StartFirmwareUpdate {
    std::string identity;
    std::vector<std::uint8_t> image;
    std::optional<std::uint32_t> expected_firmware;  // numbered as the "1.0.n" text
};
struct ReadClock {
    Sender<time_sync::ClockReading> channel;
    std::string identity;
    std::uint32_t connection = 0;
    std::uint32_t request = 0;
    std::int32_t firmware = 0;
    bool via_wifi = false;
};
struct SetTimePolicy {
    std::string identity;
    std::uint8_t wanted = 0;
};
struct ReadSdCardCsv {
    std::string identity;
    std::filesystem::path path;
    std::uint32_t request = 0;
};
struct ReadBattery {
    std::string identity;
    std::uint32_t request = 0;
};
struct ApplyDeviceConfig {
    std::string identity;
    std::optional<DeviceConfigChange> change;  // none: only read the configuration
    std::uint32_t request = 0;
};
struct SyncTime {
    std::string identity;
    time_sync::TimeSyncContext context;
};
struct WifiStatusQuery {
    std::string identity;
};
struct SetWifiNetwork {
    std::string identity;
    std::string ssid;
    std::string password;
};
struct ReadWifiData {
    std::string identity;
};
struct ScanWifiNetworks {
    std::string identity;
};
struct SetAlias {
    std::string identity;
    std::string alias;
};
struct ResetWifi {
    std::string identity;
};
struct EraseFlash {
    std::string identity;
};
struct Stop {};
using UsbCommand =
    std::variant<ReadClock, SetTimePolicy, ReadSdCardCsv, ReadBattery, ApplyDeviceConfig,
                 ReadEvents, SyncTime, WifiStatusQuery, SetWifiNetwork, ReadWifiData,
                 ScanWifiNetworks, SetAlias, ResetWifi, EraseFlash, StartFirmwareUpdate, Stop>;

// A terminal that received a firmware image and is awaited back after its restart.
struct PendingOta {
    std::string port;
    std::optional<std::uint32_t> expected_firmware;
    SteadyTime uploaded_at;
    std::int32_t model = 0;
};

// What discovery keeps between scans.
struct DiscoveryState {
    std::map<std::string, std::string> port_identities;             // port -> identity
    std::map<std::string, std::unique_ptr<SerialPort>> open_ports;  // port -> open port
    std::map<std::string, std::int32_t> models;                     // identity -> model code
    std::set<std::string> seen_identities;
    std::map<std::string, std::uint32_t> absence_counts;  // pseudo identity -> scans missing
    std::set<std::string> retired_identities;
    std::map<std::string, PendingOta> pending_ota;  // identity -> awaited terminal
    // Ports refused because their terminal reports the MAC of a terminal connected on
    // another port: port -> that MAC. Such a port has no row and is not asked again
    // while it stays present; it is forgotten when it goes.
    std::map<std::string, std::string> duplicate_macs;
    // Ports another program holds open: port -> why the open was refused. Such a port
    // has no row; it is tried again at each scan and forgotten when it goes.
    std::map<std::string, std::string> busy_ports;
};

// What discovery does with a terminal that reports a MAC while uploads are awaited.
struct Reconcile {
    enum class Kind { Proceed, Wait, Confirmed, Merge };
    Kind kind = Kind::Proceed;
    std::string old_identity;  // Merge: the pseudo identity the MAC replaces
};
Reconcile reconcile_usb_identity(const std::map<std::string, PendingOta>& pending,
                                 const std::string& port, const std::string& mac,
                                 std::int32_t model, std::uint8_t firmware, SteadyTime now);

// The ports of current terminals: the listed ports with the terminals' USB
// identifiers and the extra paths that exist, sorted by path, without repeats.
std::vector<std::string> terminal_ports(SerialPorts& ports,
                                        const std::vector<std::string>& extra_paths);

// The paths of a colon-separated list (empty parts dropped).
std::vector<std::string> split_extra_ports(const std::string& text);

// An identity of at most 8 characters is a terminal's pseudo identity (no MAC).
bool is_pseudo_identity(const std::string& identity);

struct WorkerDeps {
    SerialPorts* ports = nullptr;
    const LinkEnv* env = nullptr;
    UsbUiSink* sink = nullptr;
    Sender<db::DbCommand> db;
    std::vector<std::string> extra_ports;
    // The worker's own inbox, for the delayed Wi-Fi status queries, and their wait.
    Sender<UsbCommand> self;
    Sleeper sleeper = sleep_for_seconds;
    // The program's "application is the time master" flag, read at each synchronisation.
    std::function<bool()> time_master = [] { return false; };
};

// One complete scan: identifies new ports, reports new, returned and vanished terminals.
void cdc_scan(DiscoveryState& state, const WorkerDeps& deps);

class UsbWorker {
public:
    UsbWorker(Receiver<UsbCommand> inbox, WorkerDeps deps);

    // One iteration of the loop: a command if one waits, else the periodic rounds
    // and a 50 ms sleep. False once `Stop` was served.
    bool step();
    // Iterations until `Stop`.
    void run();

    const DiscoveryState& state() const { return state_; }

private:
    void serve(const ReadEvents& command);
    void serve(const StartFirmwareUpdate& command);
    void serve(const ReadClock& command);
    void serve(const SetTimePolicy& command);
    void serve(const ReadSdCardCsv& command);
    void serve(const ReadBattery& command);
    void serve(const ApplyDeviceConfig& command);
    void serve(const SyncTime& command);
    void serve(const WifiStatusQuery& command);
    void serve(const SetWifiNetwork& command);
    void serve(const ReadWifiData& command);
    void serve(const ScanWifiNetworks& command);
    void serve(const SetAlias& command);
    void serve(const ResetWifi& command);
    void serve(const EraseFlash& command);
    void watch_pending_uploads();
    // The open port of a connected terminal, and its port name; nullptr when not connected.
    SerialPort* find_port(const std::string& identity, std::string* port_name = nullptr);
    void poll_information();

    Receiver<UsbCommand> inbox_;
    WorkerDeps deps_;
    DiscoveryState state_;
    SteadyTime last_scan_;
    SteadyTime last_poll_;
    SteadyTime last_pending_check_;
};

// The extra ports named in the environment; logs them once as a warning.
std::vector<std::string> extra_ports_from_environment();

}  // namespace zud::usb
