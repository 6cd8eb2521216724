// What the Wi-Fi worker tests share: a sink that records every result as one
// line of text, a worker built over the real HTTP client with a steady clock
// that only the worker's own waits move, and a log capture at debug level.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/fakes.h"
#include "platform/log.h"
#include "sim/wifi_terminal_sim.h"
#include "wifi/operations.h"
#include "wifi/worker.h"

namespace zud::wifi::testing {

class RecordingSink : public WifiUiSink {
public:
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls whose text starts with `prefix`.
    std::vector<std::string> calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& call : calls()) {
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        }
        return out;
    }
    std::vector<terminals::TerminalEvent> rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    std::vector<DisplayResult> display_results() const {
        std::lock_guard lock(mutex_);
        return display_;
    }

    void on_wifi_device_found(const FoundWifiDevice& d, const AnnouncedDevices&) override {
        add(fmt::format("found {} {} {} hw={} sw={}", d.terminal_id, d.firmware_text, d.model,
                        d.hw_version, d.sw_version));
    }
    void on_wifi_devices_found(const std::vector<std::string>& ids) override {
        add(fmt::format("found-all [{}]", fmt::join(ids, ",")));
    }
    void on_wifi_identity(const std::string& id, std::int32_t model, std::uint8_t sw,
                          const std::string& text) override {
        add(fmt::format("identity {} {} {} {}", id, model, sw, text));
    }
    void on_wifi_events_progress(const std::string& id, std::uint32_t events,
                                 std::uint32_t invalid) override {
        add(fmt::format("progress {} {} {}", id, events, invalid));
    }
    void on_wifi_events_read(const std::string& id,
                             std::vector<terminals::TerminalEvent> rows) override {
        add(fmt::format("events {} {}", id, rows.size()));
        std::lock_guard lock(mutex_);
        rows_ = std::move(rows);
    }
    void on_wifi_download_failed(const std::string& id, const std::string& reason,
                                 ErrorKind kind) override {
        add("download-failed " + id + ": " + reason);
        std::lock_guard lock(mutex_);
        failure_kinds_.push_back(kind);
    }
    // The kinds of the download failures, in order.
    std::vector<ErrorKind> failure_kinds() const {
        std::lock_guard lock(mutex_);
        return failure_kinds_;
    }
    void on_wifi_last_tag(const std::string& id, const std::string& tag,
                          const std::string& address) override {
        add(fmt::format("tag {} {} {}", id, tag, address));
    }
    void on_wifi_display_setting(const std::string& id, std::uint32_t request,
                                 const DisplayResult& result) override {
        add(fmt::format("display {} {} {}", id, request,
                        std::holds_alternative<std::string>(result) ? std::get<std::string>(result)
                                                                    : std::string("config")));
        std::lock_guard lock(mutex_);
        display_.push_back(result);
    }
    void on_wifi_battery_reading(const std::string& id, std::uint32_t connection, bool present,
                                 std::uint8_t value) override {
        add(fmt::format("battery {} {} {} {}", id, connection, present, value));
    }
    void on_wifi_time_sync_result(
        const std::string& id, const std::string& key,
        const std::optional<time_sync::RefusedNtpTime>& refused) override {
        add(fmt::format("time-sync {} {}", id, key) +
            (refused ? fmt::format(" ntp {} pc {}", refused->ntp_time, refused->pc_time)
                     : std::string()));
    }
    void on_wifi_alias_saved(const std::string& id, const std::string& alias, bool saved) override {
        add(fmt::format("alias {} {} {}", id, alias, saved));
    }
    void on_wifi_status(const std::string& id, const WifiLinkStatus& status) override {
        add(fmt::format("status {} {} {}", id, status.ssid, status.connected));
    }
    void on_wifi_status_failed(const std::string& id) override { add("status-failed " + id); }
    void on_wifi_network_saved(const std::string& id, bool saved,
                               const std::optional<WifiLinkStatus>& status) override {
        add(fmt::format("network-saved {} {} ", id, saved) +
            (status ? fmt::format("{} {}", status->ssid, status->connected)
                    : std::string("no-status")));
    }
    void on_wifi_scan(const std::string& id, const std::optional<std::vector<WifiNetwork>>& list,
                      const std::optional<WifiLinkStatus>& status) override {
        std::string text = "scan " + id;
        if (list) {
            for (const auto& n : *list)
                text += fmt::format(" {}({})", n.ssid, n.rssi);
        } else {
            text += " no-list";
        }
        text += status ? " status=" + status->ssid : std::string(" no-status");
        add(text);
    }
    void on_wifi_firmware_started(const std::string& id) override { add("ota-started " + id); }
    void on_wifi_firmware_progress(const std::string& id, std::uint32_t percent) override {
        add(fmt::format("ota-progress {} {}", id, percent));
    }
    void on_wifi_firmware_transfer_done(const std::string& id) override {
        add("ota-transferred " + id);
    }
    void on_wifi_ota_restart_wait(const std::string& id, std::uint32_t seconds) override {
        add(fmt::format("ota-wait {} {}", id, seconds));
    }
    void on_wifi_ota_done(const std::string& id, std::uint8_t sw) override {
        add(fmt::format("ota-done {} {}", id, sw));
    }
    void on_wifi_ota_failed(const std::string& id, const std::string& message) override {
        add(fmt::format("ota-failed {} {}", id, message));
    }

private:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<ErrorKind> failure_kinds_;
    std::vector<terminals::TerminalEvent> rows_;
    std::vector<DisplayResult> display_;
};

// Every record of the program's loggers at debug level, while it lives.
class DebugCapture {
public:
    DebugCapture() {
        for (const char* name : {"wifi", "time_sync"}) {
            auto logger = log::module(name);
            logger->set_level(spdlog::level::debug);
            for (auto& sink : logger->sinks())
                sink->set_level(spdlog::level::debug);
        }
    }
    ~DebugCapture() {
        for (const char* name : {"wifi", "time_sync"}) {
            auto logger = log::module(name);
            logger->set_level(spdlog::level::info);
            for (auto& sink : logger->sinks())
                sink->set_level(spdlog::level::info);
        }
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> lines() const { return capture_.messages(); }
    bool contains(const std::string& part) const { return count(part) > 0; }
    std::size_t count(const std::string& part) const { return capture_.count_containing(part); }

private:
    fake::LogCapture capture_{spdlog::level::debug};
};

// A worker over the real HTTP client; its waits move a steady clock of its own.
struct Harness {
    explicit Harness(CurlClientOptions options = {},
                     const std::function<void(WorkerDeps&)>& adjust = {}) {
        auto [sender, receiver] = make_channel<WifiCommand>();
        auto [self_sender, self_receiver] = make_channel<WifiCommand>();
        inbox = sender;
        sent_to_self = std::move(self_receiver);
        WorkerDeps deps;
        // No name a test sends to goes to the system's resolver.
        options.connect_to_names_only = true;
        deps.make_client = [options] { return std::make_shared<CurlHttpClient>(options); };
        deps.sink = &sink;
        deps.self = self_sender;
        deps.addresses = addresses;
        deps.ota_pending = ota_pending;
        deps.popup_open = popup_open;
        deps.announced = announced;
        deps.sleep = [this](std::chrono::milliseconds d) {
            sleeps.push_back(d);
            now += d;
        };
        deps.status_sleep = [](std::chrono::seconds) {};
        deps.steady_now = [this] { return now; };
        deps.time_master = [this] { return time_master; };
        deps.timeouts.probe = std::chrono::milliseconds(300);
        if (adjust)
            adjust(deps);
        worker = std::make_unique<WifiWorker>(std::move(receiver), std::move(deps));
    }
    ~Harness() {
        // The delayed status threads may still hold a sender; the worker goes first.
        worker.reset();
    }

    bool serve(WifiCommand command) { return worker->serve(command); }

    RecordingSink sink;
    WifiAddressMap addresses = make_wifi_address_map();
    SharedFlag ota_pending = std::make_shared<std::atomic<bool>>(false);
    SharedFlag popup_open = std::make_shared<std::atomic<bool>>(true);
    AnnouncedDevices announced = std::make_shared<AnnouncedDevicesSet>();
    std::vector<std::chrono::milliseconds> sleeps;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    bool time_master = false;
    Sender<WifiCommand> inbox;
    // What the worker sends to itself (the delayed status reads).
    Receiver<WifiCommand> sent_to_self;
    std::unique_ptr<WifiWorker> worker;
};

}  // namespace zud::wifi::testing
