// The Wi-Fi worker's commands against simulated terminals on 127.0.0.1.
#include "wifi/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/wifi_terminal_sim.h"
#include "wifi_fixture.h"

namespace zud::wifi {
namespace {

using sim::SimEvent;
using sim::WifiTerminalSim;
using sim::WifiTerminalState;
using testing::DebugCapture;
using testing::Harness;
using Strings = std::vector<std::string>;

// Gives the worker one command at a time and compares three traces of it: the calls recorded by
// the sink, the requests the simulated terminal received and the lines in the debug log. Most
// tests use Harness::serve(), which handles a command directly, while those about the queue fill
// the inbox and call run(). Terminal state and faults are set before the command that should meet
// them. Sink calls add up over the life of a Harness, so an exact comparison has to come before
// the next command or filter by call name.
constexpr const char* kId = "A1:B2:C3:D4:E5:F6";

// The second ReadMac stands behind Stop and must not be served, which shows as a single identity
// call. Stop ends run() although the harness still holds its inbox sender.
TEST(WifiWorker, RunServesTheInboxInOrderUntilStop) {
    DebugCapture capture;
    WifiTerminalSim terminal;
    // The tag is sent in lower case and reaches the sink as 00A1.
    terminal.update([](WifiTerminalState& s) { s.last_rfid = "00a1"; });
    Harness h;
    ASSERT_TRUE(h.inbox.send(ReadMac{terminal.base_url()}));
    ASSERT_TRUE(h.inbox.send(GetRegisters{terminal.base_url(), kId}));
    ASSERT_TRUE(h.inbox.send(Stop{}));
    ASSERT_TRUE(h.inbox.send(ReadMac{terminal.base_url()}));
    h.worker->run();
    EXPECT_EQ(h.sink.calls(),
              (Strings{"identity A1:B2:C3:D4:E5:F6 716 14 2.0.14",
                       std::string("tag ") + kId + " 00A1 " + terminal.base_url()}));
    EXPECT_TRUE(capture.contains("WiFi: Stop"));
}

// The first two rows post no tag although the terminal answers 200. The last one has a usable tag
// in the simulator, but the error status hides it.
TEST(WifiWorker, LastTag) {
    struct Case {
        const char* last_rfid;
        int status;
        bool posted;
    } cases[] = {
        {"0000000000", 200, false}, {"", 200, false}, {"00a1", 200, true}, {"00a1", 500, false}};
    for (const auto& c : cases) {
        WifiTerminalSim terminal;
        terminal.update([&](WifiTerminalState& s) { s.last_rfid = c.last_rfid; });
        // Without a fault the simulator answers from last_rfid, so the 200 rows go through its
        // normal reply.
        if (c.status != 200)
            terminal.add_fault("GET", "/api/lastrfid", {c.status, "{}"});
        Harness h;
        h.serve(GetRegisters{terminal.base_url(), kId});
        Strings expected;
        // The tag call carries the address as well as the terminal id.
        if (c.posted)
            expected.push_back(std::string("tag ") + kId + " 00A1 " + terminal.base_url());
        EXPECT_EQ(h.sink.calls(), expected) << c.last_rfid << " " << c.status;
    }
}

TEST(WifiWorker, ReadMacReportsTheIdentity) {
    WifiTerminalSim terminal;
    Harness h;
    h.serve(ReadMac{terminal.base_url()});
    EXPECT_EQ(h.sink.calls(), Strings{"identity A1:B2:C3:D4:E5:F6 716 14 2.0.14"});

    DebugCapture capture;
    terminal.add_fault("GET", "/id", {404, ""});
    h.serve(ReadMac{terminal.base_url()});
    // The one call is the identity from the first read: a failed read adds nothing to the sink and
    // is visible only in the log.
    EXPECT_EQ(h.sink.calls().size(), 1u);
    EXPECT_TRUE(capture.contains("WiFi ReadMac /id error for " + terminal.base_url()));
}

// The flag is looked at when a command is served. While it is false, both status and scan commands
// end with a log line, before any request goes out.
TEST(WifiWorker, PopupClosedMakesNoRequest) {
    DebugCapture capture;
    WifiTerminalSim terminal;
    Harness h;
    h.popup_open->store(false);
    h.serve(WifiStatus{terminal.base_url(), kId});
    h.serve(ScanWifiNetworks{terminal.base_url(), kId});
    EXPECT_TRUE(terminal.requests().empty());
    EXPECT_TRUE(h.sink.calls().empty());
    EXPECT_TRUE(capture.contains("WiFi: WifiStatus for " + terminal.base_url() +
                                 " pominięte — popup już zamknięty"));
    EXPECT_TRUE(capture.contains("WiFi: ScanWifiNetworks for " + terminal.base_url() +
                                 " pominięte — popup już zamknięty"));

    // The same harness serves again once the flag is true. The single status call also shows that
    // the two skipped commands were dropped and not kept for later.
    h.popup_open->store(true);
    h.serve(WifiStatus{terminal.base_url(), kId});
    EXPECT_EQ(h.sink.calls(), Strings{std::string("status ") + kId + " Office true"});
}

// In the first row "A" comes twice, at -70 and -30. The first entry is kept even though it is
// weaker, so "A" stays at -70 and ends up behind "B" at -50. Networks of equal strength keep the
// order of the reply, as "C" and "D" do.
TEST(WifiWorker, ScanDropsUnnamedAndRepeatedNetworksStrongestFirst) {
    struct Case {
        // An empty list and a list that cannot be used are told apart: the first shows no
        // networks, the second gives "no-list". One entry with an ssid of the wrong type makes the
        // whole list unusable.
        const char* body;
        int status;
        const char* call;
    } cases[] = {
        {R"({"networks":[{"ssid":"A","rssi":-70},{"ssid":"","rssi":-40},{"ssid":"B","rssi":-50},{"ssid":"A","rssi":-30}]})",
         200, "B(-50) A(-70) status=Office"},
        {R"({"networks":[{"ssid":"C","rssi":-60},{"ssid":"D","rssi":-60},{"ssid":"E","rssi":-20}]})",
         200, "E(-20) C(-60) D(-60) status=Office"},
        {R"({"networks":[]})", 200, "status=Office"},
        {R"({"networks":[{"ssid":1}]})", 200, "no-list status=Office"},
        {"{}", 500, "no-list status=Office"},
    };
    // The status is read separately from the scan, so it is reported even when the scan itself
    // fails with 500.
    for (const auto& c : cases) {
        WifiTerminalSim terminal;
        terminal.add_fault("GET", "/api/wifiscan", {c.status, c.body});
        Harness h;
        h.serve(ScanWifiNetworks{terminal.base_url(), kId});
        std::string expected = std::string("scan ") + kId + " " + c.call;
        EXPECT_EQ(h.sink.calls(), Strings{expected}) << c.body;
    }
    // The status read failing leaves only the status out.
    WifiTerminalSim terminal;
    terminal.add_fault("GET", "/api/wifistatus", {503, ""});
    Harness h;
    h.serve(ScanWifiNetworks{terminal.base_url(), kId});
    // Without "no-list" in the text, the list was read and is simply empty.
    EXPECT_EQ(h.sink.calls(), Strings{std::string("scan ") + kId + " no-status"});
}

// The comparison is exact, so "OK" in capitals counts as a refusal, just as "error" does. An HTTP
// error is a refusal too.
TEST(WifiWorker, AliasAndNetworkCountOnlyWithStatusOk) {
    struct Case {
        const char* status;
        int http;
        bool saved;
    } cases[] = {{"ok", 200, true}, {"error", 200, false}, {"OK", 200, false}, {"ok", 500, false}};
    for (const auto& c : cases) {
        DebugCapture capture;
        WifiTerminalSim terminal;
        terminal.update([&](WifiTerminalState& s) {
            s.alias_status = c.status;
            s.wifidata_status = c.status;
        });
        // The fault replaces the simulator's reply, so in this row the "ok" set above never
        // reaches the worker. Both paths get one because each row tests both commands.
        if (c.http != 200) {
            terminal.add_fault("POST", "/api/alias", {c.http, ""});
            terminal.add_fault("POST", "/wifidata", {c.http, ""});
        }
        Harness h;
        h.serve(SetAlias{"Wejście", terminal.base_url(), kId});
        // The alias that was asked for is reported whether or not it was saved. The exact
        // comparison must stay ahead of the network command, which adds calls of its own.
        EXPECT_EQ(h.sink.calls(),
                  Strings{std::string("alias ") + kId + " Wejście " + (c.saved ? "true" : "false")})
            << c.status;
        EXPECT_EQ(capture.contains("WiFi SetAlias OK for"), c.saved) << c.status;
        EXPECT_EQ(capture.contains("WiFi SetAlias error for " + terminal.base_url()), !c.saved);

        // Uses the same harness as the alias command, which is why the sink calls are filtered by
        // name below.
        h.serve(SetWifiNetwork{"Biuro", "sekret", terminal.base_url(), kId});
        EXPECT_EQ(capture.contains("WiFi SetWifiNetwork OK for"), c.saved) << c.status;
        EXPECT_EQ(capture.contains("WiFi SetWifiNetwork error for " + terminal.base_url()),
                  !c.saved);
        // Told either way, with the network the terminal holds afterwards.
        EXPECT_EQ(h.sink.calls("network-saved"),
                  Strings{std::string("network-saved ") + kId + (c.saved ? " true" : " false") +
                          " Office true"})
            << c.status;
    }
    // A status that cannot be read after the write leaves only the status out.
    WifiTerminalSim terminal;
    // A refused write combined with a failed status read: the sink still gets the result, here
    // false, and only the status part is missing.
    terminal.update([](WifiTerminalState& s) { s.wifidata_status = "busy"; });
    terminal.add_fault("GET", "/api/wifistatus", {503, ""});
    Harness h;
    h.serve(SetWifiNetwork{"Biuro", "sekret", terminal.base_url(), kId});
    EXPECT_EQ(h.sink.calls(), Strings{std::string("network-saved ") + kId + " false no-status"});
    // The refused write must leave the simulator's stored network as it was.
    EXPECT_EQ(terminal.state().stored_ssid, "");
}

// The first read happens while the command is served and fills the network-saved call. The other
// three come back to the worker as WifiStatus commands after waits of 3, 7 and 13 seconds.
TEST(WifiWorker, StoredNetworkIsFollowedByFourStatusReads) {
    WifiTerminalSim terminal;
    // Declared before the harness, so the list and its mutex outlive the callback that uses them.
    std::vector<std::chrono::seconds> waits;
    std::mutex waits_mutex;
    Harness h({}, [&](WorkerDeps& deps) {
        // Replaces the real sleep, so the test records the waits and does not spend 23 seconds on
        // them. The mutex is there because the callback need not run on the test's thread.
        deps.status_sleep = [&](std::chrono::seconds d) {
            std::lock_guard lock(waits_mutex);
            waits.push_back(d);
        };
    });
    h.serve(SetWifiNetwork{"Biuro", "sekret", terminal.base_url(), kId});
    EXPECT_EQ(h.sink.calls(), Strings{std::string("network-saved ") + kId + " true Office true"});
    EXPECT_EQ(terminal.state().stored_ssid, "Biuro");
    EXPECT_EQ(terminal.state().stored_password, "sekret");
    for (int i = 0; i < 3; ++i) {
        RecvStatus status;
        // The timeout is only an upper bound that turns a lost command into a failure and not a
        // hang.
        auto delayed = h.sent_to_self.recv_timeout(std::chrono::seconds(10), &status);
        ASSERT_TRUE(delayed.has_value()) << "delayed status read " << i;
        auto* read = std::get_if<WifiStatus>(&*delayed);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->address, terminal.base_url());
        EXPECT_EQ(read->terminal_id, kId);
        // No loop is running here, so each delayed command is served by hand. That adds one status
        // request per pass, three in all, to the one already made.
        h.serve(*delayed);
    }
    std::lock_guard lock(waits_mutex);
    // The delayed reads may record their waits in any order, so only the set of waits is compared.
    std::sort(waits.begin(), waits.end());
    EXPECT_EQ(waits,
              (std::vector<std::chrono::seconds>{std::chrono::seconds(3), std::chrono::seconds(7),
                                                 std::chrono::seconds(13)}));
    EXPECT_EQ(terminal.count("GET", "/api/wifistatus"), 4u);
}

// The rows cover the ways a write can end: accepted, refused, an HTTP error and a reply that is
// not JSON. An error path that logged the request body would show up in one of them.
TEST(WifiWorker, WifiPasswordNeverReachesTheLog) {
    const std::string password = "Tajne-Haslo-7319";
    struct Case {
        int http;
        const char* body;
    } cases[] = {{200, R"({"status":"ok"})"},
                 {200, R"({"status":"error"})"},
                 {500, "fail"},
                 {200, "not json"}};
    for (const auto& c : cases) {
        DebugCapture capture;
        WifiTerminalSim terminal;
        terminal.add_fault("POST", "/wifidata", {c.http, c.body});
        Harness h;
        h.serve(SetWifiNetwork{"Biuro", password, terminal.base_url(), kId});
        ASSERT_EQ(terminal.count("POST", "/wifidata"), 1u);
        // Proves that the password was really sent, so its absence from the log means something.
        // Index 0 also fixes the write as the first request made.
        EXPECT_NE(terminal.requests()[0].body.find(password), std::string::npos);
        // This check and the next guard against an empty capture, with which the last one would
        // pass for nothing.
        EXPECT_TRUE(capture.contains("WiFi: SetWifiNetwork for")) << "debug capture works";
        EXPECT_TRUE(capture.contains("WiFi RX [wifistatus]"));
        EXPECT_FALSE(capture.contains(password)) << c.body;
    }
}

// Firmware 12 and 14 give true with the voltage. Firmware 11 gives false but still passes its 180
// on, whereas a missing register or a failed read gives false with 0.
TEST(WifiWorker, BatteryReading) {
    struct Case {
        int sw;
        // Without a value the register is removed, which is not the same as a register holding 0.
        std::optional<int> voltage;
        int http;
        const char* call;
    } cases[] = {
        {14, 180, 200, "true 180"},         {12, 161, 200, "true 161"}, {11, 180, 200, "false 180"},
        {14, std::nullopt, 200, "false 0"}, {14, 180, 500, "false 0"},
    };
    for (const auto& c : cases) {
        WifiTerminalSim terminal;
        terminal.update([&](WifiTerminalState& s) {
            s.sw_version = static_cast<std::uint8_t>(c.sw);
            if (c.voltage)
                s.set_register("rtc_battery_voltage", *c.voltage);
            else
                s.erase_register("rtc_battery_voltage");
        });
        if (c.http != 200)
            terminal.add_fault("GET", "/api/registers", {c.http, ""});
        Harness h;
        // The 7 comes back in the sink call, so that the reading can be matched with its request.
        h.serve(ReadBattery{terminal.base_url(), kId, 7});
        EXPECT_EQ(h.sink.calls(), Strings{std::string("battery ") + kId + " 7 " + c.call});
    }
}

// A reading can be turned down at two depths. A wrong MAC, firmware 11 or a version other than the
// expected one leaves everything unknown: sd_known and csv are false and policy is 2. An
// impossible date only makes the clock invalid, while the card and policy fields are still filled
// in.
TEST(WifiWorker, DeviceClockReading) {
    struct Case {
        const char* name;
        std::function<void(WifiTerminalState&)> setup;
        // Goes into the request. The "other firmware expected" row asks for 15 while the terminal
        // is still at 14, and that alone refuses the reading.
        std::int32_t expected_firmware;
        bool valid;
        bool sd_known;
        bool csv;
        // 0 and 1 follow the terminal's status register, where a status of 3 gives 1. 2 is
        // expected when the reading is refused, on firmware 12, or when the capability register is
        // missing.
        int policy;
    };
    auto none = [](WifiTerminalState&) {};
    // MAC addresses are compared without regard to case or colons, so a1b2c3d4e5f6 matches kId.
    // The year register holds two digits, so 23 and 24 below are 2023 and 2024.
    std::vector<Case> cases = {
        {"accepted", none, 14, true, true, true, 0},
        {"policy bit", [](WifiTerminalState& s) { s.set_register("time_sync_status", 3); }, 14,
         true, true, true, 1},
        {"lower-case mac", [](WifiTerminalState& s) { s.set_register("mac", "\"a1b2c3d4e5f6\""); },
         14, true, true, true, 0},
        {"firmware 12",
         [](WifiTerminalState& s) {
             s.sw_version = 12;
             // A status is present, yet policy 2 is expected, which shows that firmware 12 does
             // not have its status register used for the policy.
             s.set_register("time_sync_status", 1);
         },
         12, true, true, false, 2},
        {"firmware 11", [](WifiTerminalState& s) { s.sw_version = 11; }, 11, false, false, false,
         2},
        {"other firmware expected", none, 15, false, false, false, 2},
        {"other terminal",
         [](WifiTerminalState& s) { s.set_register("mac", "\"A1:B2:C3:D4:E5:F7\""); }, 14, false,
         false, false, 2},
        {"31 April",
         [](WifiTerminalState& s) {
             s.set_register("month", 4);
             s.set_register("day", 31);
         },
         14, false, true, true, 0},
        {"29 February 2023",
         [](WifiTerminalState& s) {
             // 2023 is not a leap year, so this day does not exist. The same day with year 24 is
             // accepted further down.
             s.set_register("year", 23);
             s.set_register("month", 2);
             s.set_register("day", 29);
         },
         14, false, true, true, 0},
        {"29 February 2024",
         [](WifiTerminalState& s) {
             s.set_register("year", 24);
             s.set_register("month", 2);
             s.set_register("day", 29);
         },
         14, true, true, true, 0},
        {"SD card absent", [](WifiTerminalState& s) { s.set_register("sd_card_status", 4); }, 14,
         true, false, true, 0},
        {"no policy capability",
         [](WifiTerminalState& s) {
             s.erase_register("time_sync_capability");
             // Set although the capability is gone, to show that the status alone does not give a
             // policy.
             s.set_register("time_sync_status", 1);
         },
         14, true, true, true, 2},
    };
    for (const auto& c : cases) {
        WifiTerminalSim terminal;
        terminal.update(c.setup);
        Harness h;
        // The answer returns through this channel and not through the sink. A refused reading is
        // sent as well, marked invalid, so the receiver gets an answer in every row.
        auto [sender, receiver] = make_channel<time_sync::ClockReading>();
        time_sync::ClockRequest request{sender, kId, 3, 41, c.expected_firmware};
        h.serve(ReadDeviceClock{terminal.base_url(), request});
        auto reading = receiver.try_recv();
        ASSERT_TRUE(reading.has_value()) << c.name;
        EXPECT_EQ(reading->terminal_key, kId);
        EXPECT_EQ(reading->connection_number, 3u);
        EXPECT_EQ(reading->request_id, 41u);
        // This is the version that was asked for, not the one the terminal reports: the row
        // expecting 15 gets 15 back from a terminal at 14.
        EXPECT_EQ(reading->firmware_version, c.expected_firmware);
        EXPECT_TRUE(reading->via_wifi);
        EXPECT_EQ(reading->reading.valid, c.valid) << c.name;
        EXPECT_EQ(reading->sd_status_known, c.sd_known) << c.name;
        EXPECT_EQ(reading->sd_csv_capability, c.csv) << c.name;
        EXPECT_EQ(reading->terminal_time_policy, c.policy) << c.name;
        // Only the row with untouched registers has these bytes. They run from the second up to
        // the year: 08:30:00 on 15 March 2025.
        if (c.valid && std::string(c.name) == "accepted") {
            time_sync::DeviceDateTime bytes{0, 30, 8, 15, 3, 25};
            EXPECT_EQ(reading->reading.bytes, bytes);
        }
    }
}

// The request numbers 12, 13 and 14 pair each answer with its command, including the one that is
// refused.
TEST(WifiWorker, DisplaySettingEchoesItsRequest) {
    WifiTerminalSim terminal;
    terminal.update([](WifiTerminalState& s) { s.set_register("lcd_contrast", 10); });
    Harness h;
    h.serve(ApplyDisplaySetting{
        terminal.base_url(), kId,
        usb::DeviceConfigChange{usb::DeviceConfigChange::Kind::Contrast, 50}, 12});
    // Changing the hardware version makes the event selection setting unsupported. The sink then
    // receives a text in place of a configuration.
    terminal.update([](WifiTerminalState& s) { s.hw_version = 7; });
    h.serve(ApplyDisplaySetting{
        terminal.base_url(), kId,
        usb::DeviceConfigChange{usb::DeviceConfigChange::Kind::Undifferentiated, 1}, 13});
    EXPECT_EQ(h.sink.calls(),
              (Strings{std::string("display ") + kId + " 12 config",
                       std::string("display ") + kId + " 13 " + "Event selection requires K716"}));
    // Without a change the command only reads the configuration. It comes after the exact
    // comparison above because it adds a third call.
    h.serve(ApplyDisplaySetting{terminal.base_url(), kId, std::nullopt, 14});
    auto results = h.sink.display_results();
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<usb::Configuration>(results[0]));
    // The configuration uses a scale of its own: the expected 17 is neither the raw 10 set in the
    // register nor the 50 that was requested.
    EXPECT_EQ(std::get<usb::Configuration>(results[0]).contrast, 17);
    ASSERT_TRUE(std::holds_alternative<usb::Configuration>(results[2]));
    // On this hardware version the model name is left without a value, while the rest of the
    // configuration is still delivered.
    EXPECT_EQ(std::get<usb::Configuration>(results[2]).simple_model_name, std::nullopt);
}

TEST(WifiWorker, TimePolicyFailureIsLogged) {
    DebugCapture capture;
    WifiTerminalSim terminal;
    // The HTTP request itself succeeds here. It is the count of zero written registers that makes
    // the worker treat the policy as rejected.
    terminal.update([](WifiTerminalState& s) { s.register_write_reply = R"({"written":0})"; });
    Harness h;
    h.serve(SetTimePolicy{terminal.base_url(), kId, 1});
    EXPECT_TRUE(capture.contains(std::string("Time policy ") + kId + ": time policy rejected"));
    EXPECT_TRUE(h.sink.calls().empty());
}

// ---------------------------------------------------------------------------
// Event download.

std::vector<SimEvent> event_memory(std::size_t n) {
    // Builds events that can be recognised by their index: event 449 gets second 29 and type 2.
    // The fields not set here keep the simulator's defaults.
    std::vector<SimEvent> events(n);
    for (std::size_t i = 0; i < n; ++i) {
        events[i].second = static_cast<std::uint8_t>(i % 60);
        events[i].type = static_cast<std::uint8_t>(1 + i % 4);
    }
    return events;
}

// 450 events make pages of 200, 200 and 50. Progress is reported after each page as a running
// total, and the events are handed over once, at the end.
TEST(WifiWorker, DownloadReadsEveryPage) {
    WifiTerminalSim terminal;
    terminal.update([](WifiTerminalState& s) { s.events = event_memory(450); });
    Harness h;
    // The command does not name the terminal by kId, yet the calls below carry it. The worker has
    // to find the id through this address entry.
    h.addresses->set(kId, terminal.base_url());
    h.serve(ReadEvents{terminal.base_url(), ""});
    EXPECT_EQ(h.sink.calls(),
              (Strings{"progress A1:B2:C3:D4:E5:F6 200 0", "progress A1:B2:C3:D4:E5:F6 400 0",
                       "progress A1:B2:C3:D4:E5:F6 450 0", "events A1:B2:C3:D4:E5:F6 450"}));
    Strings queries;
    for (const auto& r : terminal.requests())
        queries.push_back(r.path + "?" + r.query);
    // Every request asks for 200 events, even the last one, where 50 remain. Reaching the total
    // ends the download without a further request.
    EXPECT_EQ(queries,
              (Strings{"/api/allevents?start=0&count=200", "/api/allevents?start=200&count=200",
                       "/api/allevents?start=400&count=200"}));
    auto rows = h.sink.rows();
    ASSERT_EQ(rows.size(), 450u);
    EXPECT_EQ(rows[0],
              (terminals::TerminalEvent{"2025-03-15T08:30:00Z", terminals::EventKind::Start,
                                        terminals::EventType::Rfid, "0012345678"}));
    // 449 % 60 is 29, and type 2 is a Stop. Checking the last row shows that the pages were joined
    // in order.
    EXPECT_EQ(rows[449].occurred_at, "2025-03-15T08:30:29Z");
    EXPECT_EQ(rows[449].kind, terminals::EventKind::Stop);
}

// One request is enough to learn that there is nothing to read. Progress and an empty result are
// still reported, so the download is seen to finish.
TEST(WifiWorker, DownloadOfAnEmptyMemory) {
    WifiTerminalSim terminal;
    Harness h;
    h.serve(ReadEvents{terminal.base_url(), kId});
    EXPECT_EQ(h.sink.calls(),
              (Strings{"progress A1:B2:C3:D4:E5:F6 0 0", "events A1:B2:C3:D4:E5:F6 0"}));
    EXPECT_EQ(terminal.requests().size(), 1u);
}

// Events 5 and 190 to 201 are spoiled, 13 of 230. The first page loses 11 and keeps 189; the
// second has 30, loses 2 and brings the total to 217. Both progress numbers run on across pages,
// and skipped events do not fail the download.
TEST(WifiWorker, DownloadSkipsImpossibleDates) {
    DebugCapture capture;
    WifiTerminalSim terminal;
    terminal.update([](WifiTerminalState& s) {
        s.events = event_memory(230);
        for (std::size_t i = 0; i < 12; ++i)
            s.events[190 + i].month = 13;  // twelve, across the page boundary
        s.events[5].year = 5;
    });
    Harness h;
    h.serve(ReadEvents{terminal.base_url(), kId});
    EXPECT_EQ(h.sink.calls(),
              (Strings{"progress A1:B2:C3:D4:E5:F6 189 11", "progress A1:B2:C3:D4:E5:F6 217 13",
                       "events A1:B2:C3:D4:E5:F6 217"}));
    // 13 events are skipped but only 10 are logged one by one, so a badly damaged memory does not
    // flood the log.
    EXPECT_EQ(capture.count("Pominieto nieprawidlowe zdarzenie WiFi"), 10u);
    EXPECT_TRUE(
        capture.contains("Pominieto nieprawidlowe zdarzenie WiFi idx=5: rok poza zakresem: 5"));
    // Both kinds of spoiled event would show here, as another month or another year.
    for (const auto& row : h.sink.rows())
        EXPECT_EQ(row.occurred_at.substr(0, 8), "2025-03-");
}

// A page gets three attempts. Two failures are made good by the third, while three end the
// download and throw away the 200 events already read from the first page.
TEST(WifiWorker, PageFailuresAreRetriedThenDiscardEverything) {
    struct Case {
        const char* name;
        // Counts replies replaced by the fault, after which the simulator answers normally again.
        int failures;  // of the page at start=200
        WifiTerminalSim::Reply fault;
        Strings calls;
        std::string warning;
        // What the terminal sent is its answer, not a link that went: a page beyond the
        // bound, an error status, a page that cannot be read or does not agree.
        ErrorKind kind = ErrorKind::Other;
    };
    const Strings read_all = {"progress A1:B2:C3:D4:E5:F6 200 0",
                              "progress A1:B2:C3:D4:E5:F6 300 0", "events A1:B2:C3:D4:E5:F6 300"};
    // Only the start of the last call is given here, because the error text after it differs from
    // row to row.
    const Strings failed = {"progress A1:B2:C3:D4:E5:F6 200 0",
                            "download-failed A1:B2:C3:D4:E5:F6: strona start=200: 3 prob "
                            "nieudanych, ostatni blad: "};
    // A reply with status 200 can fail as well: when its metadata names another start than the one
    // asked for, when it is not an array, or when it is one byte over the size limit. These are
    // retried in the same way as a 500.
    std::vector<Case> cases = {
        {"two failures", 2, {500, ""}, read_all, "HTTP status 500"},
        {"three failures", 3, {500, ""}, failed, "HTTP status 500", ErrorKind::WrongReply},
        {"start differs",
         3,
         {200, R"([{"_total":300,"_start":0,"_sent":0,"_next":300}])"},
         failed,
         "Niespojne metadane zdarzen WiFi",
         ErrorKind::WrongReply},
        {"not an array",
         3,
         {200, R"({"_total":300})"},
         failed,
         "allevents JSON parse error: ",
         ErrorKind::WrongReply},
        {"a page beyond the bound",
         3,
         {200, std::string(kMaxReplyBody + 1, ' ')},
         failed,
         "odpowiedź dłuższa niż " + std::to_string(kMaxReplyBody) + " bajtów",
         ErrorKind::ReplyTooLong},
    };
    for (const auto& c : cases) {
        DebugCapture capture;
        WifiTerminalSim terminal;
        terminal.update([](WifiTerminalState& s) { s.events = event_memory(300); });
        // The query ties the fault to the second page, so the first one is always read and there
        // is something to discard.
        terminal.add_fault("GET", "/api/allevents", c.fault, c.failures, "start=200&count=200");
        Harness h;
        h.serve(ReadEvents{terminal.base_url(), kId});
        // The failure names the page and carries the last error (its start given above).
        auto calls = h.sink.calls();
        // The last call is shortened only when the number of calls is right. Otherwise the
        // comparison below fails with the full texts.
        if (c.failures >= 3 && calls.size() == c.calls.size()) {
            // Has to come before the cut, which removes the error text from the call.
            EXPECT_NE(calls.back().find(c.warning), std::string::npos) << calls.back();
            // The smaller length is taken because resize() to a larger one would pad the text with
            // null characters.
            calls.back().resize(std::min(calls.back().size(), c.calls.back().size()));
        }
        EXPECT_EQ(calls, c.calls) << c.name;
        // Failures plus the successful attempt, but at most three. Both 2 and 3 failures give
        // three attempts, and with the first page four requests.
        const int attempts = std::min(c.failures + 1, 3);
        EXPECT_EQ(terminal.requests().size(), static_cast<std::size_t>(1 + attempts)) << c.name;
        // The worker pauses 200 ms between attempts and not after the last one, so three attempts
        // have two pauses.
        EXPECT_EQ(h.sleeps, std::vector<std::chrono::milliseconds>(
                                static_cast<std::size_t>(std::min(c.failures, 2)),
                                std::chrono::milliseconds(200)))
            << c.name;
        EXPECT_TRUE(capture.contains("WiFi: blad strony start=200, proba 1/3: ")) << c.name;
        EXPECT_TRUE(capture.contains(c.warning)) << c.name;
        EXPECT_EQ(capture.contains("WiFi ReadEvents failed for " + terminal.base_url() +
                                   " at start=200: 3 prob nieudanych, ostatni blad: "),
                  c.failures >= 3)
            << c.name;
        if (c.failures >= 3) {
            // Progress for the first page was already reported, yet none of its events may reach
            // the sink.
            EXPECT_TRUE(h.sink.rows().empty());
            EXPECT_EQ(h.sink.failure_kinds(), std::vector<ErrorKind>{c.kind}) << c.name;
        } else {
            EXPECT_TRUE(h.sink.failure_kinds().empty()) << c.name;
        }
    }
}

// A terminal whose paging never ends: past the events a memory holds, or for longer than
// a full memory takes on a slow link, the download fails with nothing handed over, and
// the worker goes on with its queue. Each request moves the worker's clock on.
TEST(WifiWorker, DownloadFromAnEndlessTerminalStopsAndTheQueueGoesOn) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        // 131072 is accepted and 131073 is refused on the first page, which fixes the largest
        // memory the worker believes in. The value is judged before the events are counted, so one
        // request is enough.
        std::uint32_t total;
        std::uint32_t page_events;
        // Simulated time only: the test does not wait for it.
        seconds per_request;
        std::size_t pages;  // the pages requested before the download stops
        const char* reason;
        // A total beyond any memory is the terminal's wrong answer; a slow link is not.
        ErrorKind kind;
    };
    // In the last row each page brings one event and costs 10 seconds. After 180 pages 1800
    // seconds have passed and the download goes on; after 181 it is 1810 and the page at start=181
    // is no longer requested.
    const Case cases[] = {
        {"_total beyond any memory, full pages", 0xFFFF'FFFFu, 200, seconds(1), 1,
         "strona start=0: Liczba zdarzen WiFi przekracza pamiec terminala", ErrorKind::WrongReply},
        {"_total beyond any memory, one event a page", 131'073, 1, seconds(1), 1,
         "strona start=0: Liczba zdarzen WiFi przekracza pamiec terminala", ErrorKind::WrongReply},
        {"a full memory read one event a page on a slow link", 131'072, 1, seconds(10), 181,
         "strona start=181: Przekroczony czas odczytu zdarzen WiFi", ErrorKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WifiTerminalSim terminal;
        terminal.update([&](WifiTerminalState& s) {
            s.endless_total = c.total;
            s.endless_page_events = c.page_events;
            s.endless_pages = 1000;  // then 500: the download of today's worker ends too
        });
        // Atomic because the simulator's request handler adds to it while the worker's clock reads
        // it.
        std::atomic<std::int64_t> elapsed_s{0};
        terminal.on_request([&](const WifiTerminalSim::Request& r) {
            // Only event pages take time, so the status request that follows does not move the
            // clock.
            if (r.path == "/api/allevents")
                elapsed_s += c.per_request.count();
        });
        Harness h({}, [&](WorkerDeps& deps) {
            // The worker measures the download with this clock, so its time limit depends on the
            // number of requests and not on the speed of the machine.
            deps.steady_now = [&] {
                return steady_clock::time_point(hours(1000)) + seconds(elapsed_s.load());
            };
        });
        ASSERT_TRUE(h.inbox.send(ReadEvents{terminal.base_url(), kId}));
        ASSERT_TRUE(h.inbox.send(WifiStatus{terminal.base_url(), kId}));
        // Lets the sender go, so run() returns once both commands are served. With the sender kept
        // and no Stop queued, the loop would wait for more.
        h.inbox = {};
        h.worker->run();

        EXPECT_EQ(terminal.count("GET", "/api/allevents"), c.pages);
        const auto calls = h.sink.calls();
        // Guards the index below, which would wrap around on a shorter list.
        ASSERT_GE(calls.size(), 2u);
        // Counted from the end, because the slow download reports progress many times before it
        // fails.
        EXPECT_EQ(calls[calls.size() - 2],
                  std::string("download-failed A1:B2:C3:D4:E5:F6: ") + c.reason);
        // The command queued behind the download is served as usual, so the failure does not end
        // the loop.
        EXPECT_EQ(calls.back(), "status A1:B2:C3:D4:E5:F6 Office true");
        EXPECT_TRUE(h.sink.calls("events").empty());
        EXPECT_TRUE(h.sink.rows().empty());
        EXPECT_EQ(h.sink.failure_kinds(), std::vector<ErrorKind>{c.kind});
    }
}

}  // namespace
}  // namespace zud::wifi
