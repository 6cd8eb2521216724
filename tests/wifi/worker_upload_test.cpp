// Firmware upload and discovery of the Wi-Fi worker against simulated terminals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/wifi_terminal_sim.h"
#include "wifi/worker.h"
#include "wifi_fixture.h"

namespace zud::wifi {
namespace {

using sim::WifiTerminalSim;
using sim::WifiTerminalState;
using testing::DebugCapture;
using testing::Harness;
using Strings = std::vector<std::string>;

constexpr const char* kId = "A1:B2:C3:D4:E5:F6";
constexpr const char* kUnconfirmed =
    "Nie potwierdzono uruchomienia firmware na rejestratorze. Sprawdź połączenie i jego wersję.";

std::vector<std::uint8_t> image(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i * 7);
    return out;
}

std::vector<std::size_t> chunk_sizes(const WifiTerminalSim& terminal) {
    std::vector<std::size_t> out;
    for (const auto& r : terminal.requests()) {
        if (r.path == "/api/ota/data")
            out.push_back(r.body.size());
    }
    return out;
}

TEST(WifiUpload, TenThousandBytes) {
    WifiTerminalSim terminal;
    Harness h;
    h.ota_pending->store(true);
    auto bytes = image(10000);
    h.serve(StartFirmwareUpdate{bytes, terminal.base_url(), kId, false, 0});

    EXPECT_EQ(chunk_sizes(terminal), (std::vector<std::size_t>{4096, 4096, 1808}));
    std::string received;
    for (const auto& r : terminal.requests()) {
        if (r.path == "/api/ota/data") {
            received += r.body;
            EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
        }
        if (r.path == "/api/ota/start") {
            EXPECT_EQ(r.body, R"({"size":10000,"version":0})");
        }
    }
    EXPECT_EQ(received, std::string(bytes.begin(), bytes.end()));
    // The terminal is away for two reads after the transfer, then back with firmware 15.
    EXPECT_EQ(h.sink.calls(),
              (Strings{"ota-started A1:B2:C3:D4:E5:F6", "ota-progress A1:B2:C3:D4:E5:F6 40",
                       "ota-progress A1:B2:C3:D4:E5:F6 81", "ota-progress A1:B2:C3:D4:E5:F6 100",
                       "ota-transferred A1:B2:C3:D4:E5:F6", "ota-wait A1:B2:C3:D4:E5:F6 5",
                       "ota-wait A1:B2:C3:D4:E5:F6 6", "ota-done A1:B2:C3:D4:E5:F6 15"}));
    EXPECT_FALSE(h.ota_pending->load());
}

TEST(WifiUpload, ProgressOnlyWhenThePercentageChanges) {
    WifiTerminalSim terminal;
    terminal.update([](WifiTerminalState& s) { s.restart_requests = 0; });
    Harness h;
    h.serve(StartFirmwareUpdate{image(4096 * 250), terminal.base_url(), kId, false, 0});
    auto progress = h.sink.calls("ota-progress");
    EXPECT_EQ(progress.size(), 101u);  // 0.4 % steps: every whole percentage once
    EXPECT_EQ(progress.front(), "ota-progress A1:B2:C3:D4:E5:F6 0");
    EXPECT_EQ(progress.back(), "ota-progress A1:B2:C3:D4:E5:F6 100");
}

TEST(WifiUpload, FailuresEndTheUploadAndClearThePendingFlag) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::function<void(WifiTerminalSim&)> setup;
        std::string message;
        std::size_t chunks_sent;
        bool started_request;
    };
    std::vector<Case> cases = {
        {"empty image", {}, [](WifiTerminalSim&) {}, "Pusty plik firmware", 0, false},
        {"terminal away", image(100),
         [](WifiTerminalSim& t) {
             t.add_fault("GET", "/id", {503, ""});
         },
         kUnconfirmed, 0, false},
        {"other terminal", image(100),
         [](WifiTerminalSim& t) { t.update([](WifiTerminalState& s) { s.id = "a1b2c3d4e5f7"; }); },
         kUnconfirmed, 0, false},
        {"unknown hardware", image(100),
         [](WifiTerminalSim& t) { t.update([](WifiTerminalState& s) { s.hw_version = 9; }); },
         kUnconfirmed, 0, false},
        {"start refused", image(100),
         [](WifiTerminalSim& t) {
             t.update([](WifiTerminalState& s) { s.ota_start_status = "busy"; });
         },
         "OTA start rejected by device: busy", 0, true},
        {"start failed", image(100),
         [](WifiTerminalSim& t) {
             t.add_fault("POST", "/api/ota/start", {500, ""});
         },
         "Failed to start OTA: {url}/api/ota/start: HTTP status 500", 0, true},
        {"short acknowledgement", image(10000),
         [](WifiTerminalSim& t) {
             t.update([](WifiTerminalState& s) { s.ota_ack_override = 4000; });
         },
         "OTA data send error at 0 bytes: Invalid OTA acknowledgement: status=ok, received=4000, "
         "sent=4096",
         1, true},
        {"second chunk lost", image(10000),
         [](WifiTerminalSim& t) {
             t.add_fault("POST", "/api/ota/data", {200, R"({"status":"ok","received":4096})"});
             t.add_fault("POST", "/api/ota/data", {200, R"({"status":"busy","received":4096})"});
         },
         "OTA data send error at 4096 bytes: Invalid OTA acknowledgement: status=busy, "
         "received=4096, sent=4096",
         2, true},
        {"chunk error status", image(10000),
         [](WifiTerminalSim& t) {
             t.add_fault("POST", "/api/ota/data", {503, ""});
         },
         "OTA data send error at 0 bytes: {url}/api/ota/data: HTTP status 503", 1, true},
        {"back as another model", image(100),
         [](WifiTerminalSim& t) { t.update([](WifiTerminalState& s) { s.ota_new_hw = 7; }); },
         kUnconfirmed, 1, true},
    };
    for (auto& c : cases) {
        DebugCapture capture;
        WifiTerminalSim terminal;
        c.setup(terminal);
        Harness h;
        h.ota_pending->store(true);
        h.serve(StartFirmwareUpdate{c.bytes, terminal.base_url(), kId, false, 0});
        std::string message = c.message;
        if (auto at = message.find("{url}"); at != std::string::npos)
            message.replace(at, 5, terminal.base_url());
        auto failures = h.sink.calls("ota-failed");
        EXPECT_EQ(failures, Strings{std::string("ota-failed ") + kId + " " + message}) << c.name;
        ASSERT_FALSE(h.sink.calls().empty()) << c.name;
        EXPECT_EQ(h.sink.calls().front(), std::string("ota-started ") + kId) << c.name;
        EXPECT_TRUE(h.sink.calls("ota-done").empty()) << c.name;
        EXPECT_EQ(chunk_sizes(terminal).size(), c.chunks_sent) << c.name;
        EXPECT_EQ(terminal.count("POST", "/api/ota/start"), c.started_request ? 1u : 0u) << c.name;
        EXPECT_FALSE(h.ota_pending->load()) << c.name;

        // Discovery is not skipped after the failure.
        h.serve(SearchDevices{});
        EXPECT_EQ(h.sink.calls("found-all").size(), 1u) << c.name;
    }
}

TEST(WifiUpload, ConfirmationWaitsAtMostNinetySeconds) {
    WifiTerminalSim terminal;
    terminal.update([](WifiTerminalState& s) { s.ota_new_hw = 8; });  // K725 after a K716
    Harness h;
    h.serve(StartFirmwareUpdate{image(10), terminal.base_url(), kId, false, 0});
    auto waits = h.sink.calls("ota-wait");
    ASSERT_EQ(waits.size(), 85u);  // seconds 5 to 89
    EXPECT_EQ(waits.front(), "ota-wait A1:B2:C3:D4:E5:F6 5");
    EXPECT_EQ(waits.back(), "ota-wait A1:B2:C3:D4:E5:F6 89");
    EXPECT_EQ(h.sink.calls("ota-failed"),
              Strings{std::string("ota-failed ") + kId + " " + kUnconfirmed});
    EXPECT_EQ(h.sleeps.front(), std::chrono::milliseconds(5000));
}

TEST(WifiUpload, VersionRule) {
    struct Case {
        bool check;
        std::uint32_t expected;
        int new_sw;
        bool confirmed;
    } cases[] = {
        {true, 4, 3, true},   {true, 4, 4, false},   {true, 5, 4, true},    {true, 5, 5, true},
        {true, 15, 15, true}, {true, 16, 15, false}, {false, 99, 15, true},
    };
    for (const auto& c : cases) {
        WifiTerminalSim terminal;
        terminal.update([&](WifiTerminalState& s) {
            s.ota_new_sw = static_cast<std::uint8_t>(c.new_sw);
            s.restart_requests = 0;
        });
        Harness h;
        h.serve(StartFirmwareUpdate{image(10), terminal.base_url(), kId, c.check, c.expected});
        if (c.confirmed) {
            EXPECT_EQ(h.sink.calls("ota-done"),
                      Strings{std::string("ota-done ") + kId + " " + std::to_string(c.new_sw)})
                << c.expected << "/" << c.new_sw;
        } else {
            EXPECT_TRUE(h.sink.calls("ota-done").empty()) << c.expected << "/" << c.new_sw;
            EXPECT_EQ(h.sink.calls("ota-failed").size(), 1u);
        }
    }
}

// ---------------------------------------------------------------------------
// Discovery.

// Terminals under their multicast-DNS names, reached through connect-to entries.
struct Network {
    explicit Network(std::vector<std::string> ids) {
        for (const auto& id : ids) {
            auto terminal = std::make_unique<WifiTerminalSim>();
            terminal->update([&](WifiTerminalState& s) { s.id = id; });
            options.connect_to.push_back(id +
                                         ".local:80:127.0.0.1:" + std::to_string(terminal->port()));
            terminals.push_back(std::move(terminal));
        }
    }
    CurlClientOptions options;
    std::vector<std::unique_ptr<WifiTerminalSim>> terminals;
};

std::map<std::string, std::string> addresses(const Harness& h) {
    std::map<std::string, std::string> out;
    h.addresses->update([&](const auto& entries) { out.insert(entries.begin(), entries.end()); });
    return out;
}

TEST(WifiDiscovery, ReplacesTheMapAndDropsAHostClaimingAnotherIdentity) {
    DebugCapture capture;
    Network net({"020000000001", "020000000002", "020000000003", "0a0000000004"});
    // The second host answers for the first terminal; the third never answers.
    net.terminals[1]->update([](WifiTerminalState& s) { s.id = "020000000001"; });
    net.terminals[2]->set_reply("GET", "/api/systeminfo", {200, "{}", "application/json", true});
    // Nothing listens for the fifth.
    net.options.connect_to.push_back("020000000005.local:80:127.0.0.1:1");
    Harness h(net.options);
    h.addresses->set("02:00:00:00:00:09", "020000000009.local");
    h.announced->identifiers = {"02:00:00:00:00:09", "02:00:00:00:00:01"};

    h.serve(SearchDevices{
        {"020000000001", "020000000002", "020000000003", "0a0000000004", "020000000005"}});

    EXPECT_EQ(addresses(h),
              (std::map<std::string, std::string>{{"02:00:00:00:00:01", "020000000001.local"},
                                                  {"0A:00:00:00:00:04", "0a0000000004.local"}}));
    auto found = h.sink.calls("found ");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Strings{"found 02:00:00:00:00:01 1.0.14 716 hw=6 sw=14",
                              "found 0A:00:00:00:00:04 1.0.14 716 hw=6 sw=14"}));
    EXPECT_EQ(h.sink.calls("found-all"),
              Strings{"found-all [02:00:00:00:00:01,0A:00:00:00:00:04]"});
    EXPECT_EQ(h.announced->identifiers, std::set<std::string>{"02:00:00:00:00:01"});
    EXPECT_TRUE(capture.contains("WiFi: lost 02:00:00:00:00:09"));
    EXPECT_TRUE(capture.contains(
        "WiFi SearchDevices: 020000000002.local odpowiada jako 02:00:00:00:00:01, nie jako "
        "020000000002 — pominięto"));
    EXPECT_TRUE(capture.contains("WiFi SearchDevices: 020000000003.local not reachable — "));
    EXPECT_TRUE(capture.contains("WiFi SearchDevices: 020000000005.local not reachable — "));
    EXPECT_TRUE(
        capture.contains("WiFi: found K716WiFi 02:00:00:00:00:01 at 020000000001.local "
                         "(hw=6 sw=14)"));
    EXPECT_EQ(capture.count("device(s) active"), 1u);
    EXPECT_TRUE(capture.contains("WiFi SearchDevices: 2 device(s) active"));

    // The same terminals again: nothing new to say.
    net.terminals[2]->release();
    h.serve(SearchDevices{{"020000000001", "0a0000000004"}});
    EXPECT_EQ(capture.count("device(s) active"), 1u);
    EXPECT_EQ(capture.count("WiFi: found K716WiFi 02:00:00:00:00:01"), 1u);

    // No candidates: the map is emptied and every terminal is lost.
    h.serve(SearchDevices{});
    EXPECT_TRUE(addresses(h).empty());
    EXPECT_EQ(h.sink.calls("found-all").back(), "found-all []");
    EXPECT_TRUE(capture.contains("WiFi: lost 0A:00:00:00:00:04"));
}

TEST(WifiDiscovery, SkippedWhileAnUploadIsPending) {
    DebugCapture capture;
    Network net({"020000000001"});
    Harness h(net.options);
    h.addresses->set("02:00:00:00:00:09", "somewhere.local");
    h.ota_pending->store(true);
    h.serve(SearchDevices{{"020000000001"}});
    EXPECT_TRUE(net.terminals[0]->requests().empty());
    EXPECT_TRUE(h.sink.calls().empty());
    EXPECT_EQ(addresses(h).size(), 1u);
    EXPECT_TRUE(capture.contains("WiFi: SearchDevices skipped (OTA pending)"));

    h.serve(ResumeDiscovery{});
    EXPECT_FALSE(h.ota_pending->load());
    h.serve(SearchDevices{{"020000000001"}});
    EXPECT_EQ(addresses(h),
              (std::map<std::string, std::string>{{"02:00:00:00:00:01", "020000000001.local"}}));
}

// Only a MAC is probed and only a MAC is taken back: a devices row whose key is a
// host or a URL reaches no host, and a host whose identity is no MAC is not a terminal.
TEST(WifiDiscovery, OnlyMacsAreProbedAndFound) {
    WifiTerminalSim host;
    const std::string port = std::to_string(host.port());
    struct Case {
        std::string candidate;
        std::string id;  // what the host answers as its identity
        bool reached;
    } cases[] = {
        {"@127.0.0.1:" + port + "/x", "@127.0.0.1:" + port + "/x", false},
        {"127.0.0.1:" + port, "127.0.0.1:" + port, false},
        {"http://127.0.0.1:" + port, "a1b2c3d4e5f6", false},
        {"000000000000", "000000000000", false},
        {"02000000000g", "02000000000g", false},
        // A name that is a MAC, answered by an identity that is not one.
        {"020000000001", "02:00:00:00:00:01", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate);
        host.update([&](WifiTerminalState& s) { s.id = c.id; });
        const std::size_t before = host.requests().size();
        CurlClientOptions options;
        options.connect_to.push_back(c.candidate + ".local:80:127.0.0.1:" + port);
        Harness h(options);
        h.serve(SearchDevices{{c.candidate}});
        EXPECT_EQ(host.requests().size() > before, c.reached);
        EXPECT_TRUE(addresses(h).empty());
        EXPECT_TRUE(h.sink.calls("found ").empty());
        EXPECT_EQ(h.sink.calls("found-all"), Strings{"found-all []"});
    }
}

TEST(WifiDiscovery, LowerCaseIdentityIsWrittenUpperCase) {
    Network net({"a1b2c3d4e5f6"});
    Harness h(net.options);
    h.serve(SearchDevices{{"A1B2C3D4E5F6"}});
    EXPECT_EQ(addresses(h),
              (std::map<std::string, std::string>{{"A1:B2:C3:D4:E5:F6", "A1B2C3D4E5F6.local"}}));
}

}  // namespace
}  // namespace zud::wifi
