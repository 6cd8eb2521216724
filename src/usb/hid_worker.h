// The worker thread of the first-generation terminals on USB HID: it scans the
// HID devices every 3 s (and asks terminals showing themselves as a drive to
// return to HID mode), polls one known terminal each second, and serves event
// downloads, clock synchronisations and erasing. No device stays open between tasks.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/channel.h"
#include "platform/hid_backend.h"
#include "terminals/kinds.h"
#include "time_sync/rules.h"
#include "usb/events.h"
#include "usb/link.h"
#include "usb/ui_sink.h"

namespace zud::usb {

inline constexpr std::int32_t kConnectionHid =
    terminals::connection_code(terminals::ConnectionKind::UsbHid);
inline constexpr const char* kOldTerminalMissing = "stare urządzenie nie znalezione";

// A mounted volume and its label.
struct Volume {
    std::filesystem::path root;
    std::string label;
};

// The mounted volumes: a seam, so tests use a temporary folder.
class Volumes {
public:
    virtual ~Volumes() = default;
    virtual std::vector<Volume> list() = 0;
};

// The mount points of /proc/self/mounts with the labels of /dev/disk/by-label.
class SystemVolumes : public Volumes {
public:
    std::vector<Volume> list() override;
};

// Volumes whose label starts with "ZUD Disk": terminals in disk mode.
std::vector<std::filesystem::path> disk_mode_roots(Volumes& volumes);
// Writes "enterhid" at the start of the drive's Readme.txt (created when missing,
// never truncated) and syncs it, so the terminal returns to HID mode. Only a
// regular file of that mount is written: a link, a file with other links, one on
// another device or one larger than the terminal's own file is refused.
Status request_hid_mode(const std::filesystem::path& root);

namespace hid {
struct ReadEvents {
    std::string identity;
};
struct SyncTime {
    std::string identity;
    time_sync::TimeSyncContext context;
};
struct EraseFlash {
    std::string identity;
};
// A firmware upload asked for a terminal of this link: refused, the terminal takes no image.
struct FirmwareUpload {
    std::string identity;
};
struct Stop {};
}  // namespace hid
using LegacyHidCommand =
    std::variant<hid::ReadEvents, hid::SyncTime, hid::EraseFlash, hid::FirmwareUpload, hid::Stop>;

struct HidWorkerDeps {
    HidBackend* backend = nullptr;
    Volumes* volumes = nullptr;
    const LinkEnv* env = nullptr;
    UsbUiSink* sink = nullptr;
    std::function<bool()> time_master = [] { return false; };
};

struct HidScanState {
    std::map<std::string, std::string> path_identities;  // HID path -> identity
    std::set<std::string> seen_identities;
    // Disk-mode drives present since their Readme.txt was written.
    std::set<std::string> disk_mode_requested;
};

// The firmware byte of the information block, or nothing.
std::optional<std::uint8_t> get_firmware_version(const UsbLink& link);

// One complete scan of the HID terminals and the disk-mode drives.
void hid_scan(HidScanState& state, const HidWorkerDeps& deps);

class LegacyHidWorker {
public:
    LegacyHidWorker(Receiver<LegacyHidCommand> inbox, HidWorkerDeps deps);
    // One iteration: a command if one waits, else the scan and poll rounds and a
    // 50 ms sleep. False once `Stop` was served.
    bool step();
    void run();
    const HidScanState& state() const { return state_; }

private:
    void serve(const hid::ReadEvents& command);
    void serve(const hid::SyncTime& command);
    void serve(const hid::EraseFlash& command);
    void serve(const hid::FirmwareUpload& command);
    void poll_one();

    Receiver<LegacyHidCommand> inbox_;
    HidWorkerDeps deps_;
    HidScanState state_;
    SteadyTime last_scan_;
    SteadyTime last_poll_;
    std::size_t poll_index_ = 0;
};

}  // namespace zud::usb
