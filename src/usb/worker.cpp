#include "usb/worker.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "terminals/mac.h"
#include "terminals/terminal_models.h"
#include "usb/events.h"
#include "usb/firmware.h"
#include "usb/identity.h"
#include "usb/wifi_usb.h"

namespace zud::usb {
namespace {

constexpr std::chrono::milliseconds kScanInterval{3000};
constexpr std::chrono::milliseconds kAwaitedScanInterval{500};
constexpr std::chrono::milliseconds kPollInterval{1000};
constexpr std::int64_t kRestartWaitSeconds = 90;
constexpr std::chrono::milliseconds kIdleSleep{50};
constexpr std::uint32_t kAbsenceLimit = 3;

std::string pseudo_base(std::int32_t model) {
    return terminals::model_display_name(model, kConnectionCdc);
}

bool is_identity_taken(const DiscoveryState& state, const std::string& identity) {
    if (state.retired_identities.count(identity) != 0) {
        return true;
    }
    for (const auto& [port, taken] : state.port_identities) {
        if (taken == identity) {
            return true;
        }
    }
    return false;
}

// K715W, K715W-2, K715W-3, ...: the first free one.
std::string free_pseudo_identity(const DiscoveryState& state, std::int32_t model) {
    const std::string base = pseudo_base(model);
    if (!is_identity_taken(state, base)) {
        return base;
    }
    for (int n = 2;; ++n) {
        std::string candidate = base + "-" + std::to_string(n);
        if (!is_identity_taken(state, candidate)) {
            return candidate;
        }
    }
}

// A complete answer of a port being identified.
struct Answer {
    std::optional<std::string> mac;
    std::int32_t model = 0;
    std::uint8_t firmware = 0;
};

// Opens a port to be identified. A port another program holds is set aside with
// its reason, logged once while it stays held.
std::unique_ptr<SerialPort> open_for_identification(DiscoveryState& state,
                                                    const std::string& port_name,
                                                    const WorkerDeps& deps) {
    auto& log = usb_log();
    auto opened = deps.ports->open(port_name);
    if (opened) {
        state.busy_ports.erase(port_name);
        return std::move(*opened);
    }
    if (opened.kind() == ErrorKind::PortBusy) {
        auto [known, fresh] = state.busy_ports.try_emplace(port_name, opened.error());
        if (fresh || known->second != opened.error()) {
            known->second = opened.error();
            log.warn("[cdc_scan] {}; terminal pominięty", opened.error());
        }
        return nullptr;
    }
    state.busy_ports.erase(port_name);
    log.debug("Failed to open port: {}", opened.error());
    log.info("[cdc_scan] open_port failed: {}", port_name);
    return nullptr;
}

// Asks one opened port; the port is handed back only for a complete answer.
std::unique_ptr<SerialPort> identify(std::unique_ptr<SerialPort> port, const std::string& port_name,
                                     const WorkerDeps& deps, Answer& out) {
    auto& log = usb_log();
    deps.env->pacer->sleep(deps.env->timing.port_open_wait);
    UsbLink link = open_link(*port, *deps.env);
    auto model = get_model_and_firmware(link);
    auto mac = read_mac(link);
    bool complete = model && model->model &&
                    (firmware_number(model->firmware) < 5 || read_alias_usb(link).has_value());
    if (!complete) {
        if (mac) {
            log.info(
                "[cdc_scan] MAC ok ale model/firmware/alias niekompletne, port={} — czekam na "
                "pełną odpowiedź",
                port_name);
        } else {
            log.info(
                "[cdc_scan] model/firmware/alias niekompletne (bez MAC-a), port={} — czekam na "
                "pełną odpowiedź",
                port_name);
        }
        return nullptr;
    }
    out.mac = mac;
    out.model = *model->model;
    out.firmware = model->firmware;
    return port;
}

std::int64_t seconds_since(SteadyTime then, SteadyTime now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

bool is_known_model(std::int32_t model) {
    return terminals::find_terminal_model(model) != nullptr;
}

// The awaited terminal is back within its window with the model and firmware expected.
bool confirms(const PendingOta& pending, std::int32_t model, std::uint8_t firmware,
              SteadyTime now) {
    const std::int64_t age = seconds_since(pending.uploaded_at, now);
    return age >= 5 && age <= 89 && pending.model == model && is_known_model(model) &&
           (!pending.expected_firmware || *pending.expected_firmware == firmware_number(firmware));
}

// The MAC a complete answer with one is accepted under, or nothing (see accept_identity).
std::optional<std::string> accept_mac(DiscoveryState& state, const WorkerDeps& deps,
                                      const std::string& port_name, const Answer& answer,
                                      std::set<std::string>& merged, bool& confirmed) {
    auto& log = usb_log();
    const std::string text = firmware_text(answer.firmware);
    const std::string& mac = *answer.mac;
    log.info("[cdc_scan] found port={} mac={} model={} fw={}", port_name, mac, answer.model, text);
    // Two terminals never share a MAC: a second one reporting the MAC of a connected
    // terminal is left out, so the first one's row and record stay its own.
    auto holder =
        std::find_if(state.port_identities.begin(), state.port_identities.end(),
                     [&](const auto& e) { return e.first != port_name && e.second == mac; });
    if (holder != state.port_identities.end()) {
        auto [known, fresh] = state.duplicate_macs.try_emplace(port_name, mac);
        if (fresh || known->second != mac) {
            known->second = mac;
            log.warn(
                "Terminal na porcie {} zgłasza adres MAC {} terminala podłączonego do "
                "portu {}; pominięty",
                port_name, mac, holder->first);
        }
        return std::nullopt;
    }
    state.duplicate_macs.erase(port_name);
    Reconcile r = reconcile_usb_identity(state.pending_ota, port_name, mac, answer.model,
                                         answer.firmware, deps.env->pacer->now());
    switch (r.kind) {
        case Reconcile::Kind::Proceed:
            return mac;
        case Reconcile::Kind::Wait:
            return std::nullopt;
        case Reconcile::Kind::Confirmed:
            state.pending_ota.erase(mac);
            confirmed = true;
            return mac;
        case Reconcile::Kind::Merge:
            if (!deps.db.send(db::MergeUsbOtaIdentity{answer.model, answer.firmware, r.old_identity,
                                                      mac, text})) {
                log.error("Nie można uzgodnić tożsamości po USB OTA: {} -> {}", r.old_identity,
                          mac);
                return std::nullopt;
            }
            state.pending_ota.erase(r.old_identity);
            state.seen_identities.erase(r.old_identity);
            state.absence_counts.erase(r.old_identity);
            state.retired_identities.insert(r.old_identity);
            merged.insert(mac);
            return mac;
    }
    return std::nullopt;
}

// The identity a complete answer is accepted under, or nothing (the port is closed
// and tried again on the next scan). `confirmed`: the terminal is the one awaited
// back under that identity after its firmware upload.
std::optional<std::string> accept_identity(DiscoveryState& state, const WorkerDeps& deps,
                                           const std::string& port_name, const Answer& answer,
                                           std::set<std::string>& merged, bool& confirmed) {
    if (answer.mac) {
        return accept_mac(state, deps, port_name, answer, merged, confirmed);
    }
    std::optional<std::string> identity;
    auto awaited =
        std::find_if(state.pending_ota.begin(), state.pending_ota.end(), [&](const auto& e) {
            return e.first.find(':') == std::string::npos && e.second.port == port_name;
        });
    if (awaited != state.pending_ota.end()) {
        if (!confirms(awaited->second, answer.model, answer.firmware, deps.env->pacer->now())) {
            return std::nullopt;
        }
        identity = awaited->first;
        state.pending_ota.erase(awaited);
        confirmed = true;
    } else {
        identity = free_pseudo_identity(state, answer.model);
    }
    usb_log().info("[cdc_scan] found port={} (bez MAC-a) pseudo={} model={} fw={}", port_name,
                   *identity, answer.model, firmware_text(answer.firmware));
    return identity;
}

struct Record {
    std::string port;
    std::string identity;
    std::int32_t model = 0;
    std::uint8_t firmware = 0;
    bool identified_now = false;
    bool upload_confirmed = false;
    // Identified now with another model than the one known for its identity (a
    // terminal that came back as another model before any scan missed it).
    bool model_changed = false;
};

// The ports still being identified: neither known nor refused nor held by another program.
std::vector<std::string> unidentified(const std::vector<std::string>& present,
                                      const DiscoveryState& state) {
    std::vector<std::string> rows;
    for (const auto& port : present) {
        if (state.port_identities.count(port) == 0 && state.duplicate_macs.count(port) == 0 &&
            state.busy_ports.count(port) == 0) {
            rows.push_back(port);
        }
    }
    return rows;
}

void drop_ports_without_identity(DiscoveryState& state) {
    for (auto it = state.open_ports.begin(); it != state.open_ports.end();) {
        it = state.port_identities.count(it->first) == 0 ? state.open_ports.erase(it)
                                                         : std::next(it);
    }
}

}  // namespace

std::vector<std::string> split_extra_ports(const std::string& text) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            paths.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return paths;
}

std::vector<std::string> extra_ports_from_environment() {
    const char* value = std::getenv(kExtraPortsVariable);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    auto paths = split_extra_ports(value);
    usb_log().warn("{}: dodatkowe porty terminali (tryb deweloperski): {}", kExtraPortsVariable,
                   value);
    return paths;
}

std::vector<std::string> terminal_ports(SerialPorts& ports,
                                        const std::vector<std::string>& extra_paths) {
    std::vector<std::string> found;
    for (const auto& info : ports.list()) {
        if (info.usb_vendor == kCdcVendor && info.usb_product == kCdcProduct) {
            found.push_back(info.path);
        }
    }
    for (const auto& path : extra_paths) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            found.push_back(path);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

bool is_pseudo_identity(const std::string& identity) {
    return identity.size() <= 8;
}

namespace {

// "K715W", "K716W" or "K725W", optionally followed by "-" and decimal digits.
bool is_pseudo_form(const std::string& identity) {
    const std::size_t dash = identity.find('-');
    const std::string head = identity.substr(0, dash);
    if (head != "K715W" && head != "K716W" && head != "K725W") {
        return false;
    }
    if (dash == std::string::npos) {
        return true;
    }
    const std::string tail = identity.substr(dash + 1);
    return !tail.empty() &&
           std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Reconcile reconcile_usb_identity(const std::map<std::string, PendingOta>& pending,
                                 const std::string& port, const std::string& mac,
                                 std::int32_t model, std::uint8_t firmware, SteadyTime now) {
    using Kind = Reconcile::Kind;
    if (!terminals::is_usable_mac(mac)) {
        return {Kind::Wait, {}};
    }
    if (pending.empty()) {
        return {Kind::Proceed, {}};
    }
    if (auto own = pending.find(mac); own != pending.end()) {
        return {confirms(own->second, model, firmware, now) ? Kind::Confirmed : Kind::Wait, {}};
    }
    const std::pair<const std::string, PendingOta>* candidate = nullptr;
    int on_port = 0;
    for (const auto& entry : pending) {
        if (entry.second.port == port) {
            ++on_port;
            candidate = &entry;
        }
    }
    if (on_port == 0) {
        return {Kind::Proceed, {}};
    }
    if (on_port > 1 || !is_pseudo_form(candidate->first) ||
        !confirms(candidate->second, model, firmware, now)) {
        return {Kind::Wait, {}};
    }
    return {Kind::Merge, candidate->first};
}

namespace {

using Candidates = std::vector<std::pair<std::string, std::unique_ptr<SerialPort>>>;

// Ports that hung up or went away. A port that hung up had its terminal unplugged,
// which may be back under the same name by now, on a new device the old descriptor
// never reaches: it is closed here and, while it is present, opened and identified
// again. A terminal whose port hung up or went away is lost, and logged so once.
void forget_gone_ports(DiscoveryState& state, const std::vector<std::string>& present) {
    auto& log = usb_log();
    auto is_present = [&](const std::string& port) {
        return std::find(present.begin(), present.end(), port) != present.end();
    };
    std::vector<std::string> before;
    for (const auto& [port, identity] : state.port_identities) {
        before.push_back(identity);
    }
    for (auto it = state.open_ports.begin(); it != state.open_ports.end();) {
        if (!it->second->hung_up()) {
            ++it;
            continue;
        }
        log.info("[cdc_scan] port {} rozłączony; zamknięty, wyszukiwany ponownie", it->first);
        state.port_identities.erase(it->first);
        it = state.open_ports.erase(it);
    }
    std::erase_if(state.port_identities, [&](const auto& e) { return !is_present(e.first); });
    std::erase_if(state.open_ports, [&](const auto& e) { return !is_present(e.first); });
    std::erase_if(state.duplicate_macs, [&](const auto& e) { return !is_present(e.first); });
    std::erase_if(state.busy_ports, [&](const auto& e) { return !is_present(e.first); });
    for (const auto& identity : before) {
        bool kept = std::any_of(state.port_identities.begin(), state.port_identities.end(),
                                [&](const auto& e) { return e.second == identity; });
        if (!kept) {
            log.info("Lost connection with: {}", identity);
        }
    }
}

// The ports to identify, opened first, so that a port another program holds never
// shows as connecting. A port refused for a connected terminal's MAC is asked again
// only once it has gone and come back; a terminal restarting after its upload is
// left alone for its first seconds.
Candidates open_candidates(DiscoveryState& state, const std::vector<std::string>& present,
                           const WorkerDeps& deps) {
    Candidates candidates;
    for (const auto& port_name : present) {
        if (state.open_ports.count(port_name) != 0 || state.duplicate_macs.count(port_name) != 0) {
            continue;
        }
        const SteadyTime now = deps.env->pacer->now();
        bool restarting =
            std::any_of(state.pending_ota.begin(), state.pending_ota.end(), [&](const auto& e) {
                return e.second.port == port_name && seconds_since(e.second.uploaded_at, now) < 5;
            });
        if (restarting) {
            continue;
        }
        if (auto port = open_for_identification(state, port_name, deps)) {
            candidates.emplace_back(port_name, std::move(port));
        }
    }
    return candidates;
}

// Identification, in port order: the terminals accepted now, their ports kept open.
// `merged`: the MACs that took over a terminal's identity after its upload.
std::vector<Record> identify_candidates(DiscoveryState& state, const WorkerDeps& deps,
                                        Candidates& candidates, std::set<std::string>& merged) {
    std::vector<Record> records;
    for (auto& [port_name, opened] : candidates) {
        Answer answer;
        auto port = identify(std::move(opened), port_name, deps, answer);
        if (!port) {
            continue;
        }
        bool confirmed = false;
        auto identity = accept_identity(state, deps, port_name, answer, merged, confirmed);
        if (!identity) {
            continue;
        }
        auto known = state.models.find(*identity);
        const bool model_changed = known != state.models.end() && known->second != answer.model;
        if (model_changed) {
            usb_log().info("[cdc_scan] {} zgłasza teraz model {} (dotąd {}); rejestrowany ponownie",
                           *identity, answer.model, known->second);
        }
        state.port_identities[port_name] = *identity;
        state.open_ports[port_name] = std::move(port);
        state.models[*identity] = answer.model;
        records.push_back(
            {port_name, *identity, answer.model, answer.firmware, true, confirmed, model_changed});
    }
    return records;
}

// The terminals identified at an earlier scan, after those identified now.
void add_known_terminals(const DiscoveryState& state, std::vector<Record>& records) {
    for (const auto& [port, identity] : state.port_identities) {
        bool listed = std::any_of(records.begin(), records.end(),
                                  [&port = port](const Record& r) { return r.port == port; });
        if (!listed) {
            records.push_back({port, identity, 0, 0, false, false, false});
        }
    }
}

// This scan's terminals against the previous scan's.
struct ScanChanges {
    std::set<std::string> current;
    std::vector<const Record*> added;
    std::vector<const Record*> returned;  // a pseudo terminal back after missed scans
    std::vector<std::string> vanished;
};

// The changes; the ports of the terminals that vanished are let go. A terminal known
// from an earlier scan that was identified now with another model is new again: its
// row takes the model as at its first detection.
ScanChanges compare_with_previous_scan(DiscoveryState& state, const std::vector<Record>& records) {
    ScanChanges changes;
    for (const auto& r : records) {
        changes.current.insert(r.identity);
    }
    for (const auto& r : records) {
        if (state.seen_identities.count(r.identity) == 0 || r.model_changed) {
            changes.added.push_back(&r);
        } else if (is_pseudo_identity(r.identity) && state.absence_counts.count(r.identity) != 0) {
            changes.returned.push_back(&r);
        }
    }
    for (const auto& identity : state.seen_identities) {
        if (changes.current.count(identity) == 0) {
            changes.vanished.push_back(identity);
        }
    }
    const auto& vanished = changes.vanished;
    std::erase_if(state.port_identities, [&](const auto& e) {
        return std::find(vanished.begin(), vanished.end(), e.second) != vanished.end();
    });
    drop_ports_without_identity(state);
    return changes;
}

// The new terminals, the firmware of those identified now (or their upload
// confirmed), and who is present.
void report_changes(const ScanChanges& changes, const std::set<std::string>& merged,
                    const WorkerDeps& deps) {
    for (const Record* r : changes.added) {
        deps.sink->on_usb_device_added(r->identity, r->model, kConnectionCdc);
    }
    for (const auto* list : {&changes.added, &changes.returned}) {
        for (const Record* r : *list) {
            if (!r->identified_now || merged.count(r->identity) != 0) {
                continue;
            }
            if (r->upload_confirmed) {
                deps.sink->on_ota_restart_confirmed(r->identity, r->firmware,
                                                    firmware_text(r->firmware));
            } else {
                deps.sink->update_firmware_info(r->identity, r->firmware,
                                                firmware_text(r->firmware));
            }
        }
    }
    const auto& current = changes.current;
    deps.sink->on_usb_presence(std::vector<std::string>(current.begin(), current.end()),
                               changes.vanished);
}

// A pseudo terminal stays known for two missed scans; at the third it is forgotten
// and its row deleted unless events refer to it.
void count_absences(DiscoveryState& state, const ScanChanges& changes, const WorkerDeps& deps) {
    std::set<std::string> next = changes.current;
    for (const auto& identity : changes.vanished) {
        if (!is_pseudo_identity(identity)) {
            continue;
        }
        std::uint32_t count = ++state.absence_counts[identity];
        if (count < kAbsenceLimit) {
            next.insert(identity);
            continue;
        }
        state.absence_counts.erase(identity);
        if (!deps.db.send(db::DeleteDeviceIfUnused{identity})) {
            usb_log().error("Błąd wysyłania DeleteDeviceIfUnused dla {} (bez MAC-a): {}", identity,
                            kClosedChannelText);
        }
    }
    for (const auto& identity : changes.current) {
        state.absence_counts.erase(identity);
    }
    state.seen_identities = std::move(next);
}

// The alias and Wi-Fi settings of the terminals that are new and were identified now.
void read_new_terminal_settings(DiscoveryState& state, const std::vector<const Record*>& added,
                                const std::set<std::string>& merged, const WorkerDeps& deps) {
    for (const Record* r : added) {
        if (!r->identified_now || r->firmware < 4) {
            continue;
        }
        auto open = state.open_ports.find(r->port);
        if (open == state.open_ports.end()) {
            continue;
        }
        UsbLink link = open_link(*open->second, *deps.env);
        std::optional<std::string> alias = read_alias_usb(link);
        if (alias && alias->empty() && merged.count(r->identity) != 0) {
            alias.reset();  // the merged row keeps its stored alias
        }
        std::optional<WifiData> wifi = read_wifi_data_usb(link);
        if (wifi_status(link)) {
            clear_device_password_usb(link);
        }
        if (alias || wifi) {
            deps.sink->on_usb_alias_and_wifi(r->identity, wifi, alias);
        }
    }
}

}  // namespace

void cdc_scan(DiscoveryState& state, const WorkerDeps& deps) {
    const std::vector<std::string> present = terminal_ports(*deps.ports, deps.extra_ports);
    forget_gone_ports(state, present);
    Candidates candidates = open_candidates(state, present, deps);
    deps.sink->on_cdc_connecting_rows(unidentified(present, state));

    std::set<std::string> merged;
    std::vector<Record> records = identify_candidates(state, deps, candidates, merged);
    deps.sink->on_cdc_connecting_rows(unidentified(present, state));
    add_known_terminals(state, records);

    const ScanChanges changes = compare_with_previous_scan(state, records);
    report_changes(changes, merged, deps);
    count_absences(state, changes, deps);
    read_new_terminal_settings(state, changes.added, merged, deps);
}

UsbWorker::UsbWorker(Receiver<UsbCommand> inbox, WorkerDeps deps)
    : inbox_(std::move(inbox)),
      deps_(std::move(deps)),
      last_scan_(deps_.env->pacer->now() - std::chrono::seconds(60)),
      last_poll_(last_scan_),
      last_pending_check_(last_scan_) {}

bool UsbWorker::step() {
    if (auto command = inbox_.try_recv()) {
        if (std::holds_alternative<Stop>(*command)) {
            usb_log().debug("Wątek nowych ESP32: stop");
            return false;
        }
        std::visit(
            [this](const auto& c) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, Stop>) {
                    serve(c);
                }
            },
            *command);
        return true;
    }
    Pacer& pacer = *deps_.env->pacer;
    const auto interval = state_.pending_ota.empty() ? kScanInterval : kAwaitedScanInterval;
    if (pacer.now() - last_scan_ >= interval) {
        last_scan_ = pacer.now();
        cdc_scan(state_, deps_);
    }
    if (pacer.now() - last_pending_check_ >= kAwaitedScanInterval) {
        last_pending_check_ = pacer.now();
        watch_pending_uploads();
    }
    if (pacer.now() - last_poll_ >= kPollInterval) {
        last_poll_ = pacer.now();
        poll_information();
    }
    pacer.sleep(kIdleSleep);
    return true;
}

void UsbWorker::run() {
    while (step()) {
    }
    state_ = DiscoveryState();  // closes every port
}

void UsbWorker::poll_information() {
    for (auto& [port_name, port] : state_.open_ports) {
        auto block = read_registers(open_link(*port, *deps_.env));
        auto identity = state_.port_identities.find(port_name);
        if (block && identity != state_.port_identities.end()) {
            deps_.sink->on_usb_model_byte(identity->second, (*block)[0]);
            deps_.sink->on_usb_info_block(identity->second, *block);
        }
    }
}

SerialPort* UsbWorker::find_port(const std::string& identity, std::string* port_name) {
    for (const auto& [name, known] : state_.port_identities) {
        if (known == identity) {
            auto open = state_.open_ports.find(name);
            if (open == state_.open_ports.end()) {
                return nullptr;
            }
            if (port_name != nullptr) {
                *port_name = name;
            }
            return open->second.get();
        }
    }
    return nullptr;
}

void UsbWorker::watch_pending_uploads() {
    const SteadyTime now = deps_.env->pacer->now();
    std::vector<std::string> expired;
    for (const auto& [identity, pending] : state_.pending_ota) {
        const std::int64_t seconds = seconds_since(pending.uploaded_at, now);
        if (seconds < kRestartWaitSeconds) {
            deps_.sink->on_ota_restart_wait(identity, static_cast<std::uint32_t>(seconds));
        } else {
            expired.push_back(identity);
        }
    }
    for (const auto& identity : expired) {
        state_.pending_ota.erase(identity);
        deps_.sink->on_ota_restart_unconfirmed(identity);
    }
}

void UsbWorker::serve(const StartFirmwareUpdate& command) {
    std::string port_name;
    SerialPort* port = find_port(command.identity, &port_name);
    if (port == nullptr) {
        return;  // not connected: dropped
    }
    if (command.image.empty()) {
        // Refused before anything is sent.
        deps_.sink->on_firmware_update_failed(
            command.identity, std::string("Blad podczas aktualizacji: ") + kEmptyFirmwareText);
        return;
    }
    UsbLink link = open_link(*port, *deps_.env);
    auto model = get_model_and_firmware(link);
    if (!model || !model->model) {
        deps_.sink->on_ota_restart_unconfirmed(command.identity);
        return;
    }
    deps_.sink->on_firmware_update_started(command.identity);
    auto uploaded = upload_firmware_cdc(*link.serial(), command.image, [&](std::uint32_t percent) {
        deps_.sink->on_firmware_progress(command.identity, percent);
    });
    if (!uploaded) {
        deps_.sink->on_firmware_update_failed(command.identity,
                                              "Blad podczas aktualizacji: " + uploaded.error());
        return;
    }
    deps_.sink->on_firmware_transfer_done(command.identity);
    state_.port_identities.erase(port_name);
    state_.seen_identities.erase(command.identity);
    state_.open_ports.erase(port_name);
    state_.pending_ota[command.identity] =
        PendingOta{port_name, command.expected_firmware, deps_.env->pacer->now(), *model->model};
}

void UsbWorker::serve(const ReadEvents& command) {
    auto& log = usb_log();
    SerialPort* port = find_port(command.identity);
    if (port == nullptr) {
        log.error("cdc ReadEvents: {} nie znaleziony", command.identity);
        deps_.sink->on_download_failed(command.identity + " nie znaleziony", ErrorKind::Other);
        return;
    }
    auto model = state_.models.find(command.identity);
    const std::int32_t model_code = model == state_.models.end() ? 0 : model->second;
    UsbLink link = open_link(*port, *deps_.env);
    auto downloaded = read_events_cdc(link, [this](std::uint32_t events, std::uint32_t invalid) {
        deps_.sink->on_usb_download_progress(events, invalid);
    });
    if (!downloaded) {
        log.error("cdc ReadEvents failed for {}: {}", command.identity, downloaded.error());
        deps_.sink->on_download_failed(downloaded.error(), downloaded.kind());
        return;
    }
    if (!deps_.sink->on_usb_events_downloaded(command.identity, model_code,
                                              std::move(downloaded->events))) {
        log.error(" cdc ReadEvents UI update error: {}", "event loop closed");
    }
}

}  // namespace zud::usb
