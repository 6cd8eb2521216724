// The Wi-Fi worker with terminals whose HTTP replies are the fuzz input: the paged
// event download to its end, discovery's decision over the candidates and what
// they answer, and the worker's other commands in the order the input gives.
// Checks: every downloaded row has a whole timestamp and the progress never goes
// back; a terminal is found only at a candidate naming the same terminal, and the
// address map holds exactly the terminals of the last round.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sim/quiet_wifi_sink.h"
#include "wifi/address.h"
#include "wifi/worker.h"

namespace {

using namespace zud::wifi;
using zud::fuzz::FuzzInput;

// A reply from the input: its text ends at a NUL byte (which no JSON text holds);
// a text starting "\x01" is a failed request, an exhausted input a time-out.
zud::Result<HttpReply> reply_of(FuzzInput& in, const std::string& url) {
    if (in.empty()) {
        return zud::fail("timeout: " + url);
    }
    const std::string_view body = in.text_until(0);
    if (!body.empty() && body.front() == '\x01') {
        return zud::fail("HTTP 500: " + url);
    }
    return HttpReply{200, std::string(body)};
}

// Discovery's probes run on threads of their own, so each candidate answers from a
// script of its own, read before the round; every other request takes the next
// reply of the input.
class FuzzClient : public HttpClient {
public:
    explicit FuzzClient(FuzzInput& in) : in_(in) {}

    void script(const std::string& base_url, std::deque<std::string> replies) {
        std::lock_guard lock(mutex_);
        scripts_[base_url + "/"] = std::move(replies);
    }
    void end_scripts() {
        std::lock_guard lock(mutex_);
        scripts_.clear();
    }

    zud::Result<HttpReply> send(const HttpRequest& request) override {
        std::lock_guard lock(mutex_);
        for (auto& [prefix, replies] : scripts_) {
            if (request.url.rfind(prefix, 0) == 0) {
                if (replies.empty()) {
                    return zud::fail("timeout: " + request.url);
                }
                FuzzInput piece(reinterpret_cast<const std::uint8_t*>(replies.front().data()),
                                replies.front().size());
                auto reply = reply_of(piece, request.url);
                replies.pop_front();
                return reply;
            }
        }
        return reply_of(in_, request.url);
    }

private:
    FuzzInput& in_;
    std::mutex mutex_;
    std::map<std::string, std::deque<std::string>> scripts_;
};

class CheckingSink : public zud::sim::QuietWifiSink {
public:
    // The candidates of the round being served.
    std::vector<std::string> candidates;
    std::mutex mutex;

    void on_wifi_device_found(const FoundWifiDevice& d, const AnnouncedDevices&) override {
        std::lock_guard lock(mutex);
        bool named = false;
        for (const auto& c : candidates) {
            named = named || same_terminal(d.terminal_id, c);
        }
        if (!named) {
            __builtin_trap();
        }
    }
    void on_wifi_events_progress(const std::string&, std::uint32_t events,
                                 std::uint32_t invalid) override {
        if (events < events_ || invalid < invalid_) {
            __builtin_trap();
        }
        events_ = events;
        invalid_ = invalid;
    }
    void on_wifi_events_read(const std::string&,
                             std::vector<zud::terminals::TerminalEvent> rows) override {
        if (rows.size() != events_) {
            __builtin_trap();
        }
        for (const auto& row : rows) {
            if (row.occurred_at.size() != 20) {
                __builtin_trap();
            }
        }
        download_ended();
    }
    void on_wifi_download_failed(const std::string&, const std::string&, zud::ErrorKind) override {
        download_ended();
    }
    void on_wifi_scan(const std::string&, const std::optional<std::vector<WifiNetwork>>& networks,
                      const std::optional<WifiLinkStatus>&) override {
        if (!networks) {
            return;
        }
        std::set<std::string> names;
        for (std::size_t i = 0; i < networks->size(); ++i) {
            const auto& n = (*networks)[i];
            if (n.ssid.empty() || !names.insert(n.ssid).second ||
                (i > 0 && (*networks)[i - 1].rssi < n.rssi)) {
                __builtin_trap();
            }
        }
    }
    void on_wifi_firmware_progress(const std::string&, std::uint32_t percent) override {
        if (percent > 100) {
            __builtin_trap();
        }
    }

private:
    void download_ended() {
        events_ = 0;
        invalid_ = 0;
    }
    std::uint32_t events_ = 0;
    std::uint32_t invalid_ = 0;
};

constexpr const char* kAddress = "192.168.4.1";
constexpr const char* kTerminal = "AA:BB:CC:DD:EE:FF";

// A round over up to four candidates, each "<candidate>\0" and then the replies it
// gives ("<reply>\0" each, the script ended by an empty reply).
SearchDevices discovery_round(FuzzInput& in, FuzzClient& client, CheckingSink& sink) {
    SearchDevices round;
    const int count = 1 + in.byte() % 4;
    for (int i = 0; i < count; ++i) {
        std::string candidate(in.text_until(0));
        std::deque<std::string> replies;
        for (std::string_view reply = in.text_until(0); !reply.empty(); reply = in.text_until(0)) {
            replies.emplace_back(reply);
        }
        client.script(device_base_url(normalize_device_address(candidate)), std::move(replies));
        round.candidates.push_back(std::move(candidate));
    }
    std::lock_guard lock(sink.mutex);
    sink.candidates = round.candidates;
    return round;
}

WifiCommand next_command(FuzzInput& in, FuzzClient& client, CheckingSink& sink) {
    switch (in.byte() % 8) {
        case 0:
        case 1:
            return ReadEvents{kAddress, (in.byte() & 1) != 0 ? kTerminal : ""};
        case 2:
            return discovery_round(in, client, sink);
        case 3:
            return ReadMac{kAddress};
        case 4:
            return GetRegisters{kAddress, kTerminal};
        case 5:
            return ScanWifiNetworks{kAddress, kTerminal};
        case 6:
            return SetAlias{std::string(in.text_until(0)), kAddress, kTerminal};
        default:
            return StartFirmwareUpdate{std::vector<std::uint8_t>(1 + in.byte() * 64u, 0x5A),
                                       kAddress, kTerminal, (in.byte() & 1) != 0, in.byte()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    auto client = std::make_shared<FuzzClient>(in);
    CheckingSink sink;
    auto [self, self_inbox] = zud::make_channel<WifiCommand>();
    auto [sender, inbox] = zud::make_channel<WifiCommand>();
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    WorkerDeps deps;
    deps.make_client = [client] { return client; };
    deps.sink = &sink;
    deps.self = self;
    deps.addresses = zud::make_wifi_address_map();
    deps.ota_pending = std::make_shared<std::atomic<bool>>(false);
    deps.popup_open = std::make_shared<std::atomic<bool>>(true);
    deps.announced = std::make_shared<AnnouncedDevicesSet>();
    deps.timeouts.status_rereads.clear();
    deps.sleep = [&now](std::chrono::milliseconds d) { now += d; };
    deps.status_sleep = [](std::chrono::seconds) {};
    // Every look at the clock moves it on, so each time limit is reached.
    deps.steady_now = [&now] { return now += std::chrono::seconds(1); };
    zud::WifiAddressMap addresses = deps.addresses;
    WifiWorker worker(std::move(inbox), std::move(deps));

    for (int commands = 0; !in.empty() && commands < 16; ++commands) {
        WifiCommand command = next_command(in, *client, sink);
        const bool round = std::holds_alternative<SearchDevices>(command);
        worker.serve(command);
        if (!round) {
            continue;
        }
        client->end_scripts();
        // The map holds only terminals found at a candidate naming them.
        const auto& candidates = std::get<SearchDevices>(command).candidates;
        addresses->update([&](const auto& entries) {
            for (const auto& [id, address] : entries) {
                bool named = false;
                for (const auto& c : candidates) {
                    named =
                        named || (same_terminal(id, c) && address == normalize_device_address(c));
                }
                if (!named) {
                    __builtin_trap();
                }
            }
        });
    }
    return 0;
}
