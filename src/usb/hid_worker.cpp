#include "usb/hid_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/errno_text.h"
#include "terminals/terminal_models.h"
#include "usb/clock_write.h"
#include "usb/frame.h"
#include "usb/identity.h"
#include "usb/transceive.h"

namespace zud::usb {
namespace {

constexpr std::chrono::milliseconds kScanInterval{3000};
constexpr std::chrono::milliseconds kPollInterval{1000};
constexpr std::chrono::milliseconds kIdleSleep{50};
constexpr std::chrono::milliseconds kScanSettle{500};
constexpr std::chrono::milliseconds kFirmwareDeadline{10000};
constexpr std::string_view kDiskLabel = "ZUD Disk";
constexpr std::string_view kEnterHid = "enterhid";
constexpr const char* kReadmeName = "Readme.txt";
// The terminal's own Readme.txt is one short text; a larger file is not that file.
constexpr off_t kReadmeLargest = 4096;

// "\040" (mounts) and "\x20" (udev link names) escapes undone; any other backslash stays.
std::string unescape(const std::string& text) {
    // The byte of the `width` digits at `at` in `base`, or nothing where they are not all
    // such digits or make no byte.
    auto escaped = [&text](std::size_t at, std::size_t width, int base) -> std::optional<char> {
        if (at + width > text.size()) {
            return std::nullopt;
        }
        unsigned value = 0;
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, first + width, value, base);
        if (error != std::errc() || end != first + width || value > 0xFF) {
            return std::nullopt;
        }
        return static_cast<char>(value);
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
            if (const auto byte = escaped(i + 2, 2, 16)) {
                out += *byte;
                i += 3;
                continue;
            }
        } else if (text[i] == '\\') {
            if (const auto byte = escaped(i + 1, 3, 8)) {
                out += *byte;
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::int32_t model_of_identity(const std::string& identity) {
    return terminals::first_generation_code(identity);
}

// The model of an identity numbered by discovery (K715-2 is a K715).
std::int32_t model_of_numbered(const std::string& identity) {
    return model_of_identity(identity.substr(0, identity.find('-')));
}

bool is_value(const std::map<std::string, std::string>& map, const std::string& value) {
    return std::any_of(map.begin(), map.end(), [&](const auto& e) { return e.second == value; });
}

// Writes the request to enter HID mode at the start of the open file and syncs it;
// the system's words when that fails.
std::optional<std::string> write_request(int fd) {
    std::size_t done = 0;
    while (done < kEnterHid.size()) {
        ssize_t n = ::pwrite(fd, kEnterHid.data() + done, kEnterHid.size() - done,
                             static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return errno_text(n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    // A FAT drive writes back late otherwise; the terminal reads the file at once.
    if (::fsync(fd) != 0) {
        return errno_text(errno);
    }
    return std::nullopt;
}

}  // namespace

std::vector<Volume> SystemVolumes::list() {
    std::map<std::string, std::string> labels;  // device -> label
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", ec)) {
        auto device = std::filesystem::canonical(entry.path(), ec);
        if (!ec) {
            labels[device.string()] = unescape(entry.path().filename().string());
        }
    }
    std::vector<Volume> volumes;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, root;
        if (!(fields >> device >> root)) {
            continue;
        }
        auto canonical = std::filesystem::canonical(unescape(device), ec);
        auto label = ec ? labels.end() : labels.find(canonical.string());
        volumes.push_back({unescape(root), label == labels.end() ? "" : label->second});
    }
    return volumes;
}

std::vector<std::filesystem::path> disk_mode_roots(Volumes& volumes) {
    std::vector<std::filesystem::path> roots;
    for (const auto& volume : volumes.list()) {
        if (volume.label.starts_with(kDiskLabel)) {
            usb_log().debug("Found ZUD Disk: {}", volume.root.string());
            roots.push_back(volume.root);
        }
    }
    return roots;
}

Status request_hid_mode(const std::filesystem::path& root) {
    // Opened relative to the mount point itself, so neither the drive nor its file
    // can lead anywhere else.
    const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        return fail(root.string() + ": " + errno_text(errno));
    }
    struct stat mount {};
    if (::fstat(dir, &mount) != 0) {
        int error = errno;
        ::close(dir);
        return fail(root.string() + ": " + errno_text(error));
    }
    // Non-blocking, so a FIFO in its place cannot hold the scan.
    const int fd =
        ::openat(dir, kReadmeName,
                 O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    const int open_error = errno;
    ::close(dir);
    const std::string file = (root / kReadmeName).string();
    if (fd < 0) {
        return fail(open_error == ELOOP ? file + ": plik jest dowiązaniem"
                                        : file + ": " + errno_text(open_error));
    }
    auto refuse = [&](const std::string& why) {
        ::close(fd);
        return fail(file + ": " + why);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return refuse(errno_text(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return refuse("to nie jest zwykły plik");
    }
    if (st.st_dev != mount.st_dev) {
        return refuse("plik nie leży na dysku urządzenia");
    }
    if (st.st_nlink != 1) {
        return refuse("plik ma inne dowiązania");
    }
    if (st.st_size > kReadmeLargest) {
        return refuse(fmt::format("plik jest większy niż {} bajtów", kReadmeLargest));
    }
    if (auto why = write_request(fd)) {
        return refuse(*why);
    }
    ::close(fd);
    return {};
}

std::optional<std::uint8_t> get_firmware_version(const UsbLink& link) {
    auto& log = usb_log();
    const Request request = register_read(reg::kModel, 16);
    log.debug("[get_firmware_version][HID Old] TX READ @0x200000 len=16: {}", hex_list(request));
    const ByteLink* stream = link.stream();
    Reply reply{};
    if (stream == nullptr || !stream->exchange(request, reply, {kFirmwareDeadline, false})) {
        return std::nullopt;
    }
    log.debug("[get_firmware_version][HID Old] RX: {}",
              hex_list(std::span<const std::uint8_t>(reply.data(), kFrameSize)));
    if (reply[0] != kAccepted) {
        log.debug("[get_firmware_version][HID Old] unexpected response byte[0]=0x{:02X}", reply[0]);
        return std::nullopt;
    }
    log.debug("[get_firmware_version][HID Old] version byte: {}", reply[2]);
    return reply[2];
}

namespace {

// A terminal that answered on a device path, with the identity it reported.
struct HidRecord {
    std::string path;
    std::string identity;
    std::int32_t firmware = -1;
    std::string firmware_text;
};

// The terminals in disk mode, each asked once per appearance of its drive to switch
// to HID mode (the terminal leaves disk mode on its own time, and a file that was
// refused stays refused); their connecting rows.
std::vector<std::string> request_hid_mode_of_drives(HidScanState& state,
                                                    const HidWorkerDeps& deps) {
    std::vector<std::string> rows;
    std::set<std::string> drives;
    for (const auto& root : disk_mode_roots(*deps.volumes)) {
        if (state.disk_mode_requested.insert(root.string()).second) {
            if (auto s = request_hid_mode(root); !s) {
                usb_log().error("Błąd przełączania urządzenia w tryb HID: {}", s.error());
            }
        }
        drives.insert(root.string());
        rows.push_back("diskmode:" + root.string());
    }
    std::erase_if(state.disk_mode_requested,
                  [&](const std::string& root) { return drives.count(root) == 0; });
    return rows;
}

// Device paths no longer present: their terminals are lost, and logged so once.
void forget_gone_paths(HidScanState& state, const std::vector<std::string>& present) {
    auto is_present = [&](const std::string& p) {
        return std::find(present.begin(), present.end(), p) != present.end();
    };
    std::vector<std::string> before;
    for (const auto& [path, identity] : state.path_identities) {
        before.push_back(identity);
    }
    std::erase_if(state.path_identities, [&](const auto& e) { return !is_present(e.first); });
    for (const auto& identity : before) {
        if (!is_value(state.path_identities, identity)) {
            usb_log().info("Lost connection with: {}", identity);
        }
    }
}

// Each present device opened, its stale input drained, and asked for its MAC and firmware.
std::vector<HidRecord> read_devices(const std::vector<std::string>& present,
                                    const HidWorkerDeps& deps) {
    auto& log = usb_log();
    std::vector<HidRecord> records;
    for (const auto& path : present) {
        auto opened = deps.backend->open(path);
        if (!opened) {
            log.info("[hid_scan] open_device failed: {}", opened.error());
            continue;
        }
        HidDevice& device = **opened;
        deps.env->pacer->sleep(kScanSettle);
        std::array<std::uint8_t, kReportSize> drain{};
        for (;;) {
            auto n = device.read(drain, std::chrono::milliseconds(0));
            if (!n || *n == 0) {
                break;
            }
        }
        UsbLink link = open_link(device, *deps.env);
        auto identity = read_mac(link);
        if (!identity) {
            log.info("[hid_scan] read_mac=None, path={}", path);
            continue;
        }
        HidRecord record{path, *identity, -1, ""};
        if (auto firmware = get_firmware_version(link)) {
            record.firmware = *firmware;
            record.firmware_text = firmware_text(*firmware);
        }
        records.push_back(record);
    }
    return records;
}

// A new path gets its terminal's identity, numbered when another path holds it (K715-2).
void name_new_devices(HidScanState& state, const std::vector<HidRecord>& records) {
    for (const auto& r : records) {
        if (state.path_identities.count(r.path) != 0) {
            continue;
        }
        std::string identity = r.identity;
        for (int n = 2; is_value(state.path_identities, identity); ++n) {
            identity = r.identity + "-" + std::to_string(n);
        }
        usb_log().info("[hid_scan] new device: path={} pseudo_mac={} fw={}", r.path, identity,
                       r.firmware_text);
        state.path_identities[r.path] = identity;
    }
}

// This scan's terminals against the previous scan's: the new ones and who is present.
void report_changes(HidScanState& state, const std::vector<HidRecord>& records,
                    const HidWorkerDeps& deps) {
    std::set<std::string> current;
    for (const auto& r : records) {
        current.insert(state.path_identities.at(r.path));
    }
    std::vector<std::string> vanished;
    for (const auto& identity : state.seen_identities) {
        if (current.count(identity) == 0) {
            vanished.push_back(identity);
        }
    }
    std::erase_if(state.path_identities, [&](const auto& e) {
        return std::find(vanished.begin(), vanished.end(), e.second) != vanished.end();
    });
    for (const auto& r : records) {
        const std::string& identity = state.path_identities.count(r.path) != 0
                                          ? state.path_identities.at(r.path)
                                          : r.identity;
        if (state.seen_identities.count(identity) == 0) {
            deps.sink->on_hid_device_added(identity, model_of_identity(r.identity), kConnectionHid,
                                           r.firmware, r.firmware_text);
        }
    }
    deps.sink->on_usb_presence(std::vector<std::string>(current.begin(), current.end()), vanished);
    state.seen_identities = std::move(current);
}

}  // namespace

void hid_scan(HidScanState& state, const HidWorkerDeps& deps) {
    std::vector<std::string> placeholders = request_hid_mode_of_drives(state, deps);
    const std::size_t disk_rows = placeholders.size();

    auto devices = deps.backend->enumerate(kHidVendor, kHidProduct);
    if (!devices) {
        usb_log().error("[hid_scan] HidApi::new() failed: {}", devices.error());
        return;
    }
    std::vector<std::string> present;
    for (const auto& d : *devices) {
        present.push_back(d.path);
    }
    forget_gone_paths(state, present);
    for (const auto& path : present) {
        if (state.path_identities.count(path) == 0) {
            placeholders.push_back(path);
        }
    }
    deps.sink->on_hid_connecting_rows(placeholders);

    const std::vector<HidRecord> records = read_devices(present, deps);
    name_new_devices(state, records);
    std::vector<std::string> still;
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
        if (i < disk_rows || state.path_identities.count(placeholders[i]) == 0) {
            still.push_back(placeholders[i]);
        }
    }
    deps.sink->on_hid_connecting_rows(still);
    report_changes(state, records, deps);
}

LegacyHidWorker::LegacyHidWorker(Receiver<LegacyHidCommand> inbox, HidWorkerDeps deps)
    : inbox_(std::move(inbox)),
      deps_(std::move(deps)),
      last_scan_(deps_.env->pacer->now() - std::chrono::seconds(60)),
      last_poll_(last_scan_) {}

bool LegacyHidWorker::step() {
    if (auto command = inbox_.try_recv()) {
        if (std::holds_alternative<hid::Stop>(*command)) {
            usb_log().debug("Wątek starych LPC: stop");
            return false;
        }
        std::visit(
            [this](const auto& c) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, hid::Stop>) {
                    serve(c);
                }
            },
            *command);
        return true;
    }
    Pacer& pacer = *deps_.env->pacer;
    if (pacer.now() - last_scan_ >= kScanInterval) {
        last_scan_ = pacer.now();
        hid_scan(state_, deps_);
    }
    if (pacer.now() - last_poll_ >= kPollInterval) {
        last_poll_ = pacer.now();
        poll_one();
    }
    pacer.sleep(kIdleSleep);
    return true;
}

void LegacyHidWorker::run() {
    while (step()) {
    }
}

void LegacyHidWorker::poll_one() {
    if (state_.path_identities.empty()) {
        return;
    }
    const std::size_t i = poll_index_ % state_.path_identities.size();
    poll_index_ = i + 1 == state_.path_identities.size() ? 0 : i + 1;
    auto entry = std::next(state_.path_identities.begin(), static_cast<std::ptrdiff_t>(i));
    auto devices = deps_.backend->enumerate(kHidVendor, kHidProduct);
    if (!devices || std::none_of(devices->begin(), devices->end(),
                                 [&](const auto& d) { return d.path == entry->first; })) {
        return;
    }
    auto opened = deps_.backend->open(entry->first);
    if (!opened) {
        return;
    }
    deps_.env->pacer->sleep(deps_.env->timing.hid_settle);
    auto block = read_registers(open_link(**opened, *deps_.env));
    if (block) {
        deps_.sink->on_usb_info_block(entry->second, *block);
    }
}

void LegacyHidWorker::serve(const hid::ReadEvents& command) {
    auto& log = usb_log();
    auto opened =
        hid_open_by_mac(*deps_.backend, state_.path_identities, command.identity, *deps_.env);
    Result<EventDownload> downloaded = fail(kOldTerminalMissing);
    if (opened) {
        downloaded = read_events_hid(open_link(*opened->device, *deps_.env),
                                     [this](std::uint32_t events, std::uint32_t invalid) {
                                         deps_.sink->on_usb_download_progress(events, invalid);
                                     });
        opened->device.reset();
    }
    if (!downloaded) {
        log.error("hid ReadEvents failed for {}: {}", command.identity, downloaded.error());
        deps_.sink->on_download_failed(downloaded.error(), downloaded.kind());
        return;
    }
    if (!deps_.sink->on_usb_events_downloaded(command.identity, model_of_numbered(command.identity),
                                              std::move(downloaded->events))) {
        log.error("hid ReadEvents UI update error: {}", "event loop closed");
    }
}

void LegacyHidWorker::serve(const hid::SyncTime& command) {
    using namespace time_sync;
    TimeSyncResult result = fail(kOldTerminalMissing);
    if (auto opened =
            hid_open_by_mac(*deps_.backend, state_.path_identities, command.identity, *deps_.env)) {
        result = sync_time_usb(open_link(*opened->device, *deps_.env), command.context,
                               deps_.time_master());
    }
    log_time_sync_result(command.context, command.identity, "USB HID", result);
    if (!command.context.automatic) {
        deps_.sink->on_time_sync_result(
            command.identity, time_sync_result_key(result),
            refused_ntp_time(command.context, result, deps_.env->pacer->now()));
    }
}

void LegacyHidWorker::serve(const hid::EraseFlash& command) {
    bool erased = false;
    if (auto opened =
            hid_open_by_mac(*deps_.backend, state_.path_identities, command.identity, *deps_.env)) {
        erased = erase_flash_usb(open_link(*opened->device, *deps_.env));
    }
    deps_.sink->on_erase_flash_result(erased);
}

void LegacyHidWorker::serve(const hid::FirmwareUpload& command) {
    usb_log().warn(
        "Aktualizacja firmware rejestratora {} odrzucona: rejestratory starszej "
        "generacji (USB HID) nie przyjmują firmware",
        command.identity);
    deps_.sink->on_firmware_upload_unsupported(command.identity);
}

}  // namespace zud::usb
