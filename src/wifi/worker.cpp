#include "wifi/worker.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/ascii_case.h"
#include "terminals/mac.h"
#include "terminals/terminal_models.h"
#include "wifi/address.h"
#include "wifi/operations.h"

namespace zud::wifi {
namespace {

using std::chrono::milliseconds;

constexpr const char* kUnconfirmedText =
    "Nie potwierdzono uruchomienia firmware na rejestratorze. Sprawdź połączenie i jego wersję.";
constexpr const char* kEmptyImageText = "Pusty plik firmware";
constexpr const char* kTooManyEventsText = "Liczba zdarzen WiFi przekracza pamiec terminala";
constexpr const char* kDownloadTooLongText = "Przekroczony czas odczytu zdarzen WiFi";
constexpr const char* kImageTooLargeText = "Plik firmware jest za duży dla rejestratora";
constexpr std::size_t kOtaChunk = 4096;
constexpr std::uint32_t kPageSize = 200;
constexpr int kPageAttempts = 3;
constexpr int kInvalidEventsLogged = 10;

// A terminal's event memory holds at most this many records: a download that goes past
// it, or a terminal that claims more, is not reading a real memory.
constexpr std::uint32_t kMaxTerminalEvents = 131'072;
// A full memory is 656 pages of 200 events (about 30 KB each). On a slow link of about
// 100 kbit/s a page takes some 2.5 s, so a full memory is read within half an hour; a
// download running longer is stopped.
constexpr std::chrono::minutes kMaxDownloadDuration{30};
constexpr std::int32_t kLinkWifi = terminals::connection_code(terminals::ConnectionKind::Wifi);

// The terminal a result names: the command's identifier, or the label the map gives.
std::string result_key(const std::string& terminal_id, const WifiAddressMap& map,
                       const std::string& address) {
    return terminal_id.empty() ? terminal_label(map, address) : terminal_id;
}

// Clears the upload flag when the upload ends, by whatever path.
class ClearOnExit {
public:
    explicit ClearOnExit(const SharedFlag& flag) : flag_(flag) {}
    ~ClearOnExit() {
        if (flag_)
            flag_->store(false);
    }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    const SharedFlag& flag_;
};

struct Identity {
    IdResponse id;
    SystemInfo info;
};

// GET /id and GET /api/systeminfo; nothing when either fails.
std::optional<Identity> read_identity(HttpClient& client, const std::string& base,
                                      milliseconds timeout) {
    auto id = wifi_get_json<IdResponse>(client, base, "/id", "id", timeout);
    auto info = wifi_get_json<SystemInfo>(client, base, "/api/systeminfo", "systeminfo", timeout);
    if (!id || !info)
        return std::nullopt;
    return Identity{*id, *info};
}

bool version_confirmed(std::uint32_t expected, std::uint8_t sw_version) {
    std::uint32_t sw = sw_version;
    return expected == (sw < 5 ? sw + 1 : sw);
}

}  // namespace

WifiWorker::WifiWorker(Receiver<WifiCommand> inbox, WorkerDeps deps)
    : inbox_(std::move(inbox)), deps_(std::move(deps)) {
    if (deps_.make_client)
        client_ = deps_.make_client();
    if (!client_)
        client_ = std::make_shared<CurlHttpClient>();
    if (!deps_.addresses)
        deps_.addresses = make_wifi_address_map();
    if (!deps_.announced)
        deps_.announced = std::make_shared<AnnouncedDevicesSet>();
}

bool WifiWorker::serve(const WifiCommand& command) {
    if (std::holds_alternative<Stop>(command)) {
        wifi_log().info("WiFi: Stop");
        return false;
    }
    std::visit(
        [this](const auto& c) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, Stop>)
                serve_command(c);
        },
        command);
    return true;
}

void WifiWorker::run() {
    while (true) {
        if (waiting_.empty()) {
            auto command = inbox_.recv();
            if (!command)
                break;
            admit(std::move(*command), false);
        }
        take_arrived(false);
        WifiCommand command = std::move(waiting_.front());
        waiting_.pop_front();
        if (!serve(command))
            return;
        if (std::holds_alternative<SearchDevices>(command))
            take_arrived(true);
    }
    wifi_log().error("WiFi worker channel error: {}", "every sender is gone");
}

void WifiWorker::take_arrived(bool after_round) {
    while (auto command = inbox_.try_recv())
        admit(std::move(*command), after_round);
}

void WifiWorker::admit(WifiCommand command, bool after_round) {
    auto* search = std::get_if<SearchDevices>(&command);
    if (!search) {
        waiting_.push_back(std::move(command));
        return;
    }
    if (after_round) {
        wifi_log().debug("WiFi: SearchDevices dropped (came during a round)");
        return;
    }
    for (auto& queued : waiting_) {
        if (auto* round = std::get_if<SearchDevices>(&queued)) {
            wifi_log().debug("WiFi: SearchDevices merged into the queued round");
            round->candidates = std::move(search->candidates);
            return;
        }
    }
    waiting_.push_back(std::move(command));
}

// ---------------------------------------------------------------------------
// Clock and settings.

void WifiWorker::serve_command(const SetTimePolicy& c) {
    auto written = write_wifi_time_policy(*client_, c.address, c.terminal_id, c.policy,
                                          deps_.timeouts.request);
    if (!written)
        wifi_log().warn("Time policy {}: {}", c.terminal_id, written.error());
}

void WifiWorker::serve_command(const ReadDeviceClock& c) {
    using namespace time_sync;
    const ClockRequest& request = c.request;
    TerminalReading reading;
    ClockStatus status;
    // A failed read is reported as an invalid reading; nothing is logged.
    auto regs = read_wifi_device_clock(*client_, c.address, request.terminal_key,
                                       request.firmware_version, deps_.timeouts.request);
    if (regs) {
        std::array<std::uint8_t, 6> bytes{regs->second, regs->minute, regs->hour,
                                          regs->day,    regs->month,  regs->year};
        reading = make_reading(bytes);
        status.sd_state = regs->sd_card_status.value_or(0);
        status.sd_read = regs->sd_card_status && *regs->sd_card_status < 4;
        status.csv_capability = regs->sd_csv_capability == 193 && regs->sw_version != 12;
        if (regs->time_sync_capability == kTimePolicyCapable && regs->time_sync_status &&
            regs->sw_version != 12)
            status.time_policy = *regs->time_sync_status & 0x01;
    }
    report_device_clock(request.channel,
                        {request.terminal_key, request.connection_number, request.request_id,
                         request.firmware_version, true},
                        reading, status, deps_.steady_now());
}

void WifiWorker::serve_command(const ReadBattery& c) {
    bool present = false;
    std::uint8_t value = 0;
    // The register object is read without the debug log of its body.
    auto body =
        http_get(*client_, device_base_url(c.address) + "/api/registers", deps_.timeouts.request);
    if (body) {
        auto regs = read_record_body<BatteryRegisters>(*body);
        if (regs) {
            present = regs->rtc_battery_voltage.has_value() && regs->sw_version >= 12;
            value = regs->rtc_battery_voltage.value_or(0);
        }
    }
    deps_.sink->on_wifi_battery_reading(c.terminal_id, c.connection, present, value);
}

void WifiWorker::serve_command(const ApplyDisplaySetting& c) {
    auto applied =
        apply_wifi_display_setting(*client_, c.address, c.change, deps_.timeouts.request);
    DisplayResult result =
        applied ? DisplayResult(std::move(*applied)) : DisplayResult(applied.error());
    deps_.sink->on_wifi_display_setting(c.terminal_id, c.request, result);
}

void WifiWorker::serve_command(const SetDateTime& c) {
    using namespace time_sync;
    const TimeSyncContext& context = c.context;
    const milliseconds timeout = deps_.timeouts.request;
    const std::string base = device_base_url(c.address);

    auto synchronise = [&]() -> TimeSyncResult {
        auto now = deps_.steady_now();
        auto wanted = reference_to_device_datetime(context, now);
        if (!wanted)
            return wanted.failure();

        auto identity = verify_wifi_identity(*client_, base, c.terminal_id, timeout);
        if (identity.kind() == ErrorKind::IdentityMismatch)
            return identity.failure();

        const bool master = deps_.time_master();
        bool policy_capable = false;
        if (identity && identity->time_sync_capability == kTimePolicyCapable) {
            auto policy =
                write_wifi_time_policy(*client_, c.address, c.terminal_id, master ? 1 : 0, timeout);
            if (!policy)
                return policy.failure();
            policy_capable = *policy;
        }

        if (context.automatic) {
            if (!identity)
                return identity.failure();
            if (policy_capable) {
                auto again = verify_wifi_identity(*client_, base, c.terminal_id, timeout);
                if (!again)
                    return again.failure();
                if (!again->time_sync_status)
                    return fail("missing synchronization status");
                const std::uint8_t state = *again->time_sync_status;
                if (!master) {
                    if (state & 0x04)
                        return TimeSyncOutcome{TimeSyncOutcome::Kind::DeferredTerminalNtp, 0};
                    if ((state & 0x03) == 0x03)
                        return TimeSyncOutcome{TimeSyncOutcome::Kind::SkippedTerminalNtp, 0};
                }
            } else {
                std::array<std::uint8_t, 6> bytes{identity->second, identity->minute,
                                                  identity->hour,   identity->day,
                                                  identity->month,  identity->year};
                TerminalReading reading = make_reading(bytes);
                if (!needs_time_sync(context, reading, deps_.steady_now()))
                    return time_difference_seconds(context, reading, deps_.steady_now());
            }
        }

        auto now_again = deps_.steady_now();
        auto date = reference_to_device_datetime(context, now_again);
        if (!date)
            return date.failure();
        DateTimeRequest request;
        if (policy_capable)
            request.automatic = context.automatic;
        request.second = (*date)[0];
        request.minute = (*date)[1];
        request.hour = (*date)[2];
        request.day = (*date)[3];
        request.month = (*date)[4];
        request.year = (*date)[5];
        // Logged where the write is sent: a synchronisation refused before it (NTP and
        // the PC clock disagree, the autumn window) sends nothing, and logs only its result.
        wifi_log().info("WiFi: SetDateTime for {}: {:02}-{:02}-20{:02} {:02}:{:02}:{:02}",
                        c.terminal_id, request.day, request.month, request.year, request.hour,
                        request.minute, request.second);
        auto reply = wifi_post_json<StatusResponse>(*client_, base, "/api/date",
                                                    write_json(request), "date", timeout);
        if (!reply)
            return reply.failure();
        if (reply->status != "ok")
            return fail("date update rejected");

        if (!policy_capable) {
            TimeRequest utc;
            utc.time =
                current_reference_utc(context.reference, now_again).time_since_epoch().count();
            auto confirmed = wifi_post_json<StatusResponse>(*client_, base, "/time",
                                                            write_json(utc), "time", timeout);
            if (!confirmed)
                return confirmed.failure();
            if (confirmed->status != "ok")
                return fail("system UTC update rejected");
        }
        if (reply->sync_result)
            return time_sync_result_from_code(*reply->sync_result,
                                              reply->sync_difference_seconds.has_value(),
                                              reply->sync_difference_seconds.value_or(0));
        if (policy_capable && context.automatic)
            return TimeSyncOutcome{TimeSyncOutcome::Kind::AcceptedUnconfirmed, 0};
        return TimeSyncOutcome{TimeSyncOutcome::Kind::Done, 0};
    };

    TimeSyncResult result = synchronise();
    log_time_sync_result(context, c.terminal_id, link_label(TerminalLink::Wifi), result,
                         deps_.steady_now());
    if (!context.automatic)
        deps_.sink->on_wifi_time_sync_result(c.terminal_id, time_sync_result_key(result),
                                             refused_ntp_time(context, result, deps_.steady_now()));
}

// ---------------------------------------------------------------------------
// Identity, tag, alias and the Wi-Fi network.

void WifiWorker::serve_command(const GetRegisters& c) {
    auto& log = wifi_log();
    log.debug("WiFi: GetRegisters for {}", c.address);
    auto tag = wifi_get_json<LastRfidResponse>(*client_, device_base_url(c.address),
                                               "/api/lastrfid", "lastrfid", deps_.timeouts.request);
    if (!tag) {
        log.debug("WiFi GetRegisters error for {}: {}", c.address, tag.error());
        return;
    }
    std::string text = ascii_upper(tag->last_rfid);
    if (text.find_first_not_of('0') == std::string::npos)
        return;  // empty, or only zeros: no tag presented
    deps_.sink->on_wifi_last_tag(result_key(c.terminal_id, deps_.addresses, c.address), text,
                                 c.address);
}

void WifiWorker::serve_command(const ReadMac& c) {
    auto& log = wifi_log();
    log.info("WiFi: ReadMac for {}", c.address);
    const std::string base = device_base_url(c.address);
    const milliseconds timeout = deps_.timeouts.request;
    auto id = wifi_get_json<IdResponse>(*client_, base, "/id", "id", timeout);
    auto info = wifi_get_json<SystemInfo>(*client_, base, "/api/systeminfo", "systeminfo", timeout);
    if (!id) {
        log.error("WiFi ReadMac /id error for {}: {}", c.address, id.error());
        return;
    }
    if (!info) {
        log.error("WiFi ReadMac /api/systeminfo error for {}: {}", c.address, info.error());
        return;
    }
    std::string identifier = format_terminal_identifier(id->id);
    std::int32_t model = model_code_from_hw(info->hw_version);
    log.debug("WiFi ReadMac: {} model={} fw={}", identifier, model, info->sw_version);
    deps_.sink->on_wifi_identity(identifier, model, info->sw_version,
                                 fmt::format("2.0.{}", info->sw_version));
}

void WifiWorker::serve_command(const SetAlias& c) {
    auto& log = wifi_log();
    log.info("WiFi: SetAlias for {}", c.address);
    AliasRequest request{c.alias};
    auto reply =
        wifi_post_json<StatusResponse>(*client_, device_base_url(c.address), "/api/alias",
                                       write_json(request), "alias", deps_.timeouts.request);
    // Only "ok" stores the alias: any other status is the terminal refusing it.
    bool saved = reply && reply->status == "ok";
    if (saved)
        log.info("WiFi SetAlias OK for {}", c.address);
    else
        log.error("WiFi SetAlias error for {}: {}", c.address,
                  reply ? "status " + reply->status : reply.error());
    deps_.sink->on_wifi_alias_saved(c.terminal_id, c.alias, saved);
}

std::optional<WifiLinkStatus> WifiWorker::read_status(const std::string& address) {
    auto status =
        wifi_get_json<WifiStatusResponse>(*client_, device_base_url(address), "/api/wifistatus",
                                          "wifistatus", deps_.timeouts.request);
    if (!status) {
        wifi_log().error("WiFi WifiStatus error for {}: {}", address, status.error());
        return std::nullopt;
    }
    return WifiLinkStatus{status->ssid, status->net_connected};
}

void WifiWorker::read_and_report_status(const std::string& address, const std::string& key) {
    if (auto status = read_status(address)) {
        deps_.sink->on_wifi_status(key, *status);
    } else {
        deps_.sink->on_wifi_status_failed(key);
    }
}

void WifiWorker::serve_command(const SetWifiNetwork& c) {
    auto& log = wifi_log();
    log.info("WiFi: SetWifiNetwork for {}", c.address);
    WifiCredentials credentials{c.ssid, c.password};
    auto reply =
        wifi_post_json<StatusResponse>(*client_, device_base_url(c.address), "/wifidata",
                                       write_json(credentials), "wifidata", deps_.timeouts.request);
    const bool saved = reply && reply->status == "ok";
    if (saved)
        log.info("WiFi SetWifiNetwork OK for {}", c.address);
    else
        log.error("WiFi SetWifiNetwork error for {}: {}", c.address,
                  reply ? "status " + reply->status : reply.error());
    // The outcome goes with the network the terminal holds afterwards.
    const std::string key = result_key(c.terminal_id, deps_.addresses, c.address);
    deps_.sink->on_wifi_network_saved(key, saved, read_status(c.address));
    for (auto delay : deps_.timeouts.status_rereads) {
        spawn_delayed_command(deps_.self, WifiCommand{WifiStatus{c.address, c.terminal_id}}, delay,
                              deps_.status_sleep);
    }
}

bool WifiWorker::popup_open() const {
    return deps_.popup_open && deps_.popup_open->load();
}

void WifiWorker::serve_command(const WifiStatus& c) {
    auto& log = wifi_log();
    const std::string label = terminal_label(deps_.addresses, c.address);
    if (!popup_open()) {
        log.debug("WiFi: WifiStatus for {} pominięte — popup już zamknięty", label);
        return;
    }
    log.info("WiFi: WifiStatus for {}", label);
    read_and_report_status(c.address, c.terminal_id.empty() ? label : c.terminal_id);
}

void WifiWorker::serve_command(const ScanWifiNetworks& c) {
    auto& log = wifi_log();
    const std::string label = terminal_label(deps_.addresses, c.address);
    if (!popup_open()) {
        log.debug("WiFi: ScanWifiNetworks for {} pominięte — popup już zamknięty", label);
        return;
    }
    log.info("WiFi: ScanWifiNetworks for {}", label);
    const std::string base = device_base_url(c.address);
    std::optional<std::vector<WifiNetwork>> networks;
    auto scan = wifi_get_json<WifiScanResponse>(*client_, base, "/api/wifiscan", "wifiscan",
                                                deps_.timeouts.scan);
    if (scan) {
        networks.emplace();
        for (const auto& network : scan->networks) {
            bool seen = std::any_of(networks->begin(), networks->end(),
                                    [&](const WifiNetwork& n) { return n.ssid == network.ssid; });
            if (!network.ssid.empty() && !seen)
                networks->push_back({network.ssid, network.rssi});
        }
        std::stable_sort(
            networks->begin(), networks->end(),
            [](const WifiNetwork& a, const WifiNetwork& b) { return a.rssi > b.rssi; });
    } else {
        log.error("WiFi ScanNetworks error for {}: {}", c.address, scan.error());
    }
    log.debug("WiFi scan success: {}", networks.has_value());
    std::optional<WifiLinkStatus> status;
    auto read = wifi_get_json<WifiStatusResponse>(*client_, base, "/api/wifistatus", "wifistatus",
                                                  deps_.timeouts.request);
    if (read)
        status = WifiLinkStatus{read->ssid, read->net_connected};
    deps_.sink->on_wifi_scan(c.terminal_id.empty() ? label : c.terminal_id, networks, status);
}

// ---------------------------------------------------------------------------
// Discovery.

bool WifiWorker::ota_pending() const {
    return deps_.ota_pending && deps_.ota_pending->load();
}

std::optional<std::pair<std::string, std::string>> WifiWorker::probe(
    const std::string& candidate, const std::set<std::string>& previous) {
    if (ota_pending())
        return std::nullopt;
    auto& log = wifi_log();
    // A candidate is a terminal's MAC, nothing else: any other text would become a
    // host name or a URL of its own making.
    if (!terminals::is_usable_mac(format_terminal_identifier(candidate))) {
        log.debug("WiFi SearchDevices: {} nie jest adresem MAC — pominięto", candidate);
        return std::nullopt;
    }
    const std::string address = normalize_device_address(candidate);
    const std::string base = device_base_url(address);
    const milliseconds timeout = deps_.timeouts.probe;
    auto info = wifi_get_json<SystemInfo>(*client_, base, "/api/systeminfo", "systeminfo", timeout);
    if (!info) {
        log.debug("WiFi SearchDevices: {} not reachable — {}", address, info.error());
        return std::nullopt;
    }
    auto id = wifi_get_json<IdResponse>(*client_, base, "/id", "id", timeout);
    if (!id) {
        log.debug("WiFi SearchDevices: {} not reachable — {}", address, id.error());
        return std::nullopt;
    }
    std::string identifier = format_terminal_identifier(id->id);
    // A host answering at this terminal's name with another identity would
    // otherwise receive that terminal's commands (and its Wi-Fi password).
    if (!terminals::is_usable_mac(identifier) || !same_terminal(identifier, candidate)) {
        log.info("WiFi SearchDevices: {} odpowiada jako {}, nie jako {} — pominięto", address,
                 identifier, candidate);
        return std::nullopt;
    }
    std::int32_t model = model_code_from_hw(info->hw_version);
    if (!previous.contains(identifier) && log.should_log(spdlog::level::info))
        log.info("WiFi: found {} {} at {} (hw={} sw={})",
                 terminals::model_display_name(model, kLinkWifi), identifier, address,
                 info->hw_version, info->sw_version);
    FoundWifiDevice device{identifier, fmt::format("1.0.{}", info->sw_version), model,
                           info->hw_version, info->sw_version};
    deps_.sink->on_wifi_device_found(device, deps_.announced);
    return std::make_pair(identifier, address);
}

void WifiWorker::serve_command(const SearchDevices& c) {
    auto& log = wifi_log();
    if (ota_pending()) {
        log.debug("WiFi: SearchDevices skipped (OTA pending)");
        return;
    }
    log.debug("WiFi: SearchDevices");
    if (ota_pending()) {
        log.debug("WiFi: SearchDevices aborted (OTA pending)");
        return;
    }
    std::set<std::string> previous;
    deps_.addresses->update([&](const auto& entries) {
        for (const auto& entry : entries)
            previous.insert(entry.first);
    });

    std::vector<std::optional<std::pair<std::string, std::string>>> results(c.candidates.size());
    {
        std::vector<std::jthread> probes;
        probes.reserve(c.candidates.size());
        for (std::size_t i = 0; i < c.candidates.size(); ++i) {
            try {
                probes.emplace_back([&, i] { results[i] = probe(c.candidates[i], previous); });
            } catch (const std::system_error&) {
                // No thread to be had: this candidate is probed here instead.
                results[i] = probe(c.candidates[i], previous);
            }
        }
    }  // every probe joined

    std::map<std::string, std::string> found;
    for (auto& result : results) {
        if (result)
            found[result->first] = result->second;  // a later candidate wins
    }
    {
        std::lock_guard lock(deps_.announced->mutex);
        std::erase_if(deps_.announced->identifiers,
                      [&](const std::string& id) { return !found.contains(id); });
    }
    std::set<std::string> current;
    for (const auto& entry : found)
        current.insert(entry.first);
    for (const auto& id : previous) {
        if (!current.contains(id))
            log.info("WiFi: lost {}", id);
    }
    deps_.addresses->update([&](auto& entries) {
        entries.clear();
        for (const auto& [id, address] : found)
            entries.emplace(id, address);
    });
    deps_.sink->on_wifi_devices_found(std::vector<std::string>(current.begin(), current.end()));
    if (!found.empty() && current != previous)
        log.info("WiFi SearchDevices: {} device(s) active", found.size());
}

void WifiWorker::serve_command(const ResumeDiscovery&) {
    wifi_log().debug("WiFi: ResumeDiscovery (OTA aborted before start)");
    if (deps_.ota_pending)
        deps_.ota_pending->store(false);
}

// ---------------------------------------------------------------------------
// Event download.

void WifiWorker::serve_command(const ReadEvents& c) {
    auto& log = wifi_log();
    const std::string label = terminal_label(deps_.addresses, c.address);
    const std::string key = c.terminal_id.empty() ? label : c.terminal_id;
    log.info("WIFI: RX ReadEvents {}", label);
    const std::string base = device_base_url(c.address);
    const auto began = deps_.steady_now();
    std::vector<terminals::TerminalEvent> rows;
    std::uint32_t invalid = 0;
    std::uint64_t pages = 0;
    std::uint32_t start = 0;
    // Ends the download with nothing handed over: the rows gathered so far are dropped.
    auto give_up = [&](const std::string& why, ErrorKind kind = ErrorKind::Other) {
        log.error("WiFi ReadEvents failed for {} at start={}: {}", c.address, start, why);
        deps_.sink->on_wifi_download_failed(key, fmt::format("strona start={}: {}", start, why),
                                            kind);
    };
    while (true) {
        if (deps_.steady_now() - began > kMaxDownloadDuration) {
            give_up(kDownloadTooLongText);
            return;
        }
        std::optional<CheckedPage> page;
        std::string last_error;
        ErrorKind last_kind = ErrorKind::Other;
        for (int attempt = 1; attempt <= kPageAttempts && !page; ++attempt) {
            auto fetched = [&]() -> Result<CheckedPage> {
                auto body = http_get(
                    *client_,
                    fmt::format("{}/api/allevents?start={}&count={}", base, start, kPageSize),
                    deps_.timeouts.events);
                if (!body)
                    return body.failure();
                log_reply("allevents", *body);
                auto items = read_events_page(*body);
                if (!items)
                    return fail(ErrorKind::WrongReply,
                                parse_error_text("allevents", items.error(), *body));
                return check_events_page(std::move(*items), start);
            }();
            if (fetched) {
                page = std::move(*fetched);
                break;
            }
            last_error = fetched.error();
            last_kind = fetched.kind();
            log.warn("WiFi: blad strony start={}, proba {}/{}: {}", start, attempt, kPageAttempts,
                     last_error);
            if (attempt < kPageAttempts)
                deps_.sleep(deps_.timeouts.page_retry_pause);
        }
        if (!page) {
            give_up(fmt::format("{} prob nieudanych, ostatni blad: {}", kPageAttempts, last_error),
                    last_kind);
            return;
        }
        ++pages;
        const std::uint64_t gathered = std::uint64_t{rows.size()} + invalid + page->events.size();
        if (page->total > kMaxTerminalEvents || gathered > kMaxTerminalEvents ||
            pages > kMaxTerminalEvents) {
            give_up(kTooManyEventsText, ErrorKind::WrongReply);
            return;
        }
        for (const auto& event : page->events) {
            if (auto problem = event_date_problem(event)) {
                if (++invalid <= kInvalidEventsLogged)
                    log.warn("Pominieto nieprawidlowe zdarzenie WiFi idx={}: {}", event.idx,
                             *problem);
                continue;
            }
            rows.push_back(rfid_event_to_row(event));
        }
        deps_.sink->on_wifi_events_progress(key, static_cast<std::uint32_t>(rows.size()), invalid);
        if (!page->more)
            break;
        start = page->next;
    }
    if (invalid > 0)
        log.warn("WiFi ReadEvents: pominieto {} nieprawidlowych zdarzen", invalid);
    log.debug("WiFi ReadEvents: {} events fetched from {}", rows.size(), c.address);
    deps_.sink->on_wifi_events_read(key, std::move(rows));
}

// ---------------------------------------------------------------------------
// Firmware upload.

namespace {

// Why an image is not sent, or nothing. An empty one: a start of size 0 followed by
// the unchanged terminal's answer would be taken for a finished update.
const char* image_refusal(std::uint64_t size) {
    if (size == 0)
        return kEmptyImageText;
    if (size > std::numeric_limits<std::uint32_t>::max())
        return kImageTooLargeText;
    return nullptr;
}

// One chunk posted; the bytes the terminal acknowledged, all of them or a failure.
Result<std::uint32_t> send_chunk(HttpClient& client, const std::string& base, std::string chunk,
                                 milliseconds timeout) {
    const std::size_t length = chunk.size();
    auto body = http_post(client, base + "/api/ota/data", std::move(chunk), kOctetStreamContentType,
                          timeout);
    if (!body)
        return body.failure();
    auto reply = read_record_body<OtaDataResponse>(*body);
    if (!reply)
        return fail(parse_error_text("ota/data", reply.error(), *body));
    if (reply->status != "ok" || reply->received != length || length == 0)
        return fail(fmt::format("Invalid OTA acknowledgement: status={}, received={}, sent={}",
                                reply->status, reply->received, length));
    return reply->received;
}

}  // namespace

void WifiWorker::serve_command(const StartFirmwareUpdate& c) {
    auto& log = wifi_log();
    ClearOnExit clear(deps_.ota_pending);
    const std::string& id = c.terminal_id;
    const std::uint64_t size = c.image.size();
    log.info("WiFi: StartFirmwareUpdate for {} ({} bytes)", id, size);
    deps_.sink->on_wifi_firmware_started(id);
    auto failed = [&](const std::string& message, bool logged) {
        if (logged)
            log.error("{}", message);
        deps_.sink->on_wifi_ota_failed(id, message);
    };
    if (const char* refusal = image_refusal(size)) {
        failed(refusal, true);
        return;
    }

    const std::string base = device_base_url(c.address);
    auto before = read_identity(*client_, base, deps_.timeouts.request);
    if (!before || !same_terminal(format_terminal_identifier(before->id.id), id) ||
        before->info.hw_version < 3 || before->info.hw_version > 8) {
        failed(kUnconfirmedText, false);
        return;
    }
    const std::int32_t model = model_code_from_hw(before->info.hw_version);
    if (auto started = start_upload(c, base); !started) {
        failed(started.error(), true);
        return;
    }
    auto sent = send_image(c, base);
    if (!sent) {
        failed(sent.error(), true);
        return;
    }
    log.info("WiFi OTA transfer complete: {} bytes; waiting for device confirmation", *sent);
    deps_.sink->on_wifi_firmware_transfer_done(id);
    if (!await_restart(c, base, model))
        failed(kUnconfirmedText, false);
}

Status WifiWorker::start_upload(const StartFirmwareUpdate& c, const std::string& base) {
    const std::uint64_t size = c.image.size();
    OtaStartRequest start{static_cast<std::uint32_t>(size), 0};
    auto started = wifi_post_json<StatusResponse>(
        *client_, base, "/api/ota/start", write_json(start), "ota/start", deps_.timeouts.ota_start);
    if (!started)
        return fail(fmt::format("Failed to start OTA: {}", started.error()));
    if (started->status != "ok")
        return fail(fmt::format("OTA start rejected by device: {}", started->status));
    wifi_log().info("WiFi OTA start OK — {} bytes to {}", size, c.address);
    return {};
}

Result<std::uint64_t> WifiWorker::send_image(const StartFirmwareUpdate& c,
                                             const std::string& base) {
    auto& log = wifi_log();
    const std::uint64_t size = c.image.size();
    std::uint64_t acknowledged = 0;
    std::optional<std::uint64_t> last_percent;
    while (acknowledged < size) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kOtaChunk, size - acknowledged));
        log.debug("WiFi OTA data chunk size: {}", length);
        auto chunk_begin = c.image.begin() + static_cast<std::ptrdiff_t>(acknowledged);
        auto ack = send_chunk(*client_, base, std::string(chunk_begin, chunk_begin + length),
                              deps_.timeouts.ota_data);
        if (!ack)
            return fail(
                fmt::format("OTA data send error at {} bytes: {}", acknowledged, ack.error()));
        acknowledged += *ack;
        const std::uint64_t percent = acknowledged * 100 / size;
        if (percent != last_percent) {
            deps_.sink->on_wifi_firmware_progress(c.terminal_id,
                                                  static_cast<std::uint32_t>(percent));
            last_percent = percent;
        }
        log.debug("WiFi OTA: {}/{} bytes ({}%)", acknowledged, size, percent);
    }
    return acknowledged;
}

bool WifiWorker::await_restart(const StartFirmwareUpdate& c, const std::string& base,
                               std::int32_t model) {
    const std::string& id = c.terminal_id;
    const auto waiting_since = deps_.steady_now();
    deps_.sleep(deps_.timeouts.ota_first_check);
    const auto limit = deps_.timeouts.ota_confirm_limit.count();
    while (true) {
        const auto t =
            std::chrono::duration_cast<std::chrono::seconds>(deps_.steady_now() - waiting_since)
                .count();
        if (t >= limit)
            return false;
        auto after = read_identity(*client_, base, deps_.timeouts.request);
        bool confirmed =
            after && same_terminal(format_terminal_identifier(after->id.id), id) && t >= 5 &&
            model_code_from_hw(after->info.hw_version) == model &&
            (!c.check_version || version_confirmed(c.expected_version, after->info.sw_version));
        if (confirmed) {
            deps_.sink->on_wifi_ota_done(id, after->info.sw_version);
            return true;
        }
        deps_.sink->on_wifi_ota_restart_wait(id, static_cast<std::uint32_t>(std::min<long>(t, 95)));
        deps_.sleep(deps_.timeouts.ota_check_pause);
    }
}

}  // namespace zud::wifi
