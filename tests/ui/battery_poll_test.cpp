// The backup-battery poll: which terminals are asked, through which worker and
// how often; the voltage text and low flag of a reading; readings for another
// connection dropped; the warning flag on the real globals.
#include "ui/battery_poll.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/globals_fixture.h"
#include "ui/model_checks.h"
#include "ui/qt_app.h"
#include "ui/shared_globals.h"

namespace zud::ui {
namespace {

using namespace std::chrono_literals;
using Clock = BatteryPoll::Clock;

// A row that qualifies for polling as it stands: USB connected, link 2, firmware 13, model 716.
// The cases below start from it and change one thing, so a changed outcome comes from that change.
// The connection number is a parameter because both requests and readings are matched by it.
BatteryRow cdc(const char* key, std::uint32_t connection = 7) {
    BatteryRow row;
    row.key = key;
    row.connected_usb = true;
    row.usb_link = 2;
    row.connection_number = connection;
    row.firmware_version = 13;
    row.model_number = 716;
    return row;
}

// Built on cdc(), so firmware and model still qualify and only the link differs. The USB flag has
// to be cleared here, since cdc() sets it.
BatteryRow wifi(const char* key, std::uint32_t connection = 9) {
    BatteryRow row = cdc(key, connection);
    row.connected_usb = false;
    row.connected_wifi = true;
    row.usb_link = 3;
    return row;
}

// Records what the poll sends; the Wi-Fi map knows the addresses given.
struct Sent {
    std::vector<std::string> usb;   // "key#connection"
    std::vector<std::string> wifi;  // "address key#connection"
    std::map<std::string, std::string> addresses;
    // Cleared to play a worker that takes no request: the sender then records nothing and returns
    // false.
    bool usb_open = true;
    bool wifi_open = true;

    // The order of the three functions matters, as the result is filled by position: USB send,
    // address lookup, Wi-Fi send. They capture this, so the Sent must stay in place and outlive
    // the poll that holds them.
    BatteryRequestSenders senders() {
        return {
            [this](const std::string& key, std::uint32_t connection) {
                if (usb_open)
                    usb.push_back(key + "#" + std::to_string(connection));
                return usb_open;
            },
            [this](const std::string& key) -> std::optional<std::string> {
                auto it = addresses.find(key);
                // No address is reported as nullopt, which is different from a send that fails.
                if (it == addresses.end())
                    return std::nullopt;
                return it->second;
            },
            [this](const std::string& address, const std::string& key, std::uint32_t connection) {
                if (wifi_open)
                    wifi.push_back(address + " " + key + "#" + std::to_string(connection));
                return wifi_open;
            },
        };
    }
    // Empties only the records; the addresses and the open flags carry over to the next tick.
    void clear() {
        usb.clear();
        wifi.clear();
    }
};

TEST(BatteryPoll, VoltageTextsAndTheLowThreshold) {
    struct Case {
        std::uint8_t reading;
        const char* text;
        bool low;
    };
    // The text follows 2 V plus 5 mV per step: 160 gives 2.000 + 0.800 = 2.800 V. The pair 160 and
    // 161 pins the threshold, with 2.800 V itself still counted as low; 0 and 255 are the ends of
    // the byte.
    const Case cases[] = {
        {0, "2.000 V", true},    {160, "2.800 V", true},  {161, "2.805 V", false},
        {199, "2.995 V", false}, {200, "3.000 V", false}, {255, "3.275 V", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(battery_voltage_text(c.reading), c.text) << int(c.reading);
        EXPECT_EQ(battery_reading_low(c.reading), c.low) << int(c.reading);
    }
}

TEST(BatteryPoll, OnlyTerminalsWithAClockBatteryAreAsked) {
    struct Case {
        const char* name;
        BatteryRow row;
        bool asked;
    };
    // Takes the row by value, so each case changes its own copy.
    auto with = [](BatteryRow row, auto change) {
        change(row);
        return row;
    };
    const Case cases[] = {
        {"serial, firmware 13", cdc("A"), true},
        {"serial, firmware 12", with(cdc("A"), [](auto& r) { r.firmware_version = 12; }), true},
        {"firmware 11", with(cdc("A"), [](auto& r) { r.firmware_version = 11; }), false},
        {"model 725", with(cdc("A"), [](auto& r) { r.model_number = 725; }), true},
        {"unknown model", with(cdc("A"), [](auto& r) { r.model_number = 0; }), false},
        {"first-generation link", with(cdc("A"), [](auto& r) { r.usb_link = 1; }), false},
        {"not connected", with(cdc("A"), [](auto& r) { r.connected_usb = false; }), false},
        {"Wi-Fi", wifi("A"), true},
        {"old link but also on Wi-Fi",
         with(wifi("A"),
              [](auto& r) {
                  // Link 1 over USB is refused on its own, as the first-generation case shows;
                  // here the Wi-Fi connection is enough for the row to be asked.
                  r.connected_usb = true;
                  r.usb_link = 1;
              }),
         true},
        {"operation pending", with(cdc("A"), [](auto& r) { r.operation_pending = true; }), false},
        {"first operation flag", with(cdc("A"), [](auto& r) { r.operation_flags = 1; }), false},
        {"third operation flag", with(cdc("A"), [](auto& r) { r.operation_flags = 4; }), false},
    };
    for (const auto& c : cases) {
        Sent sent;
        // The Wi-Fi cases need an address, or nothing would be sent however well the row
        // qualifies.
        sent.addresses["A"] = "10.0.0.5";
        // A new poll for each case: all of them use key A at the same time, and a remembered
        // request would hold back the next one.
        BatteryPoll poll(sent.senders());
        std::vector<BatteryRow> rows{c.row};
        poll.tick(rows, Clock::time_point{} + 100s);
        EXPECT_EQ(sent.usb.size() + sent.wifi.size(), c.asked ? 1u : 0u) << c.name;
    }
}

TEST(BatteryPoll, ATerminalThatStopsQualifyingLosesItsVoltageText) {
    Sent sent;
    BatteryPoll poll(sent.senders());
    std::vector<BatteryRow> rows{cdc("A")};
    // The time is passed into tick(), so the tests step through seconds without waiting.
    const auto t0 = Clock::time_point{} + 100s;
    poll.tick(rows, t0);
    // The return value is the index of the row written. Connection 7 is the default of cdc(), and
    // 100 reads as 2.000 + 0.500 V, which is low.
    ASSERT_EQ(apply_battery_reading(rows, "A", 7, true, 100), 0);
    EXPECT_EQ(rows[0].battery_text, "2.500 V");
    EXPECT_TRUE(rows[0].battery_low);
    rows[0].firmware_version = 11;  // reflashed with an older firmware
    // tick() returns true when it has cleared a row, and here it also forgets the terminal's
    // request.
    EXPECT_TRUE(poll.tick(rows, t0 + 1s));
    EXPECT_EQ(rows[0].battery_text, "");
    EXPECT_FALSE(rows[0].battery_low);
    EXPECT_TRUE(poll.requests().empty());
    EXPECT_FALSE(poll.tick(rows, t0 + 2s));  // nothing left to clear
}

TEST(BatteryPoll, EachTerminalGoesThroughTheWorkerOfItsLink) {
    Sent sent;
    sent.addresses["W1"] = "020000a1b2c3.local";
    BatteryPoll poll(sent.senders());
    std::vector<BatteryRow> rows{cdc("U1", 3), wifi("W1", 4), wifi("W2", 5)};
    const auto t0 = Clock::time_point{} + 100s;
    poll.tick(rows, t0);
    EXPECT_EQ(sent.usb, (std::vector<std::string>{"U1#3"}));
    EXPECT_EQ(sent.wifi, (std::vector<std::string>{"020000a1b2c3.local W1#4"}));
    // W2 has no address: asked again every tick until it has one.
    sent.clear();
    // U1 and W1 were asked a second ago and are not due, so both lists stay empty while W2 still
    // lacks an address.
    poll.tick(rows, t0 + 1s);
    EXPECT_TRUE(sent.usb.empty());
    EXPECT_TRUE(sent.wifi.empty());
    sent.addresses["W2"] = "10.0.0.7";
    // The address alone is enough: the ticks without one did not start W2's thirty-second wait.
    poll.tick(rows, t0 + 2s);
    EXPECT_EQ(sent.wifi, (std::vector<std::string>{"10.0.0.7 W2#5"}));
}

TEST(BatteryPoll, ATerminalIsAskedEveryThirtySecondsPerConnection) {
    struct Step {
        const char* name;
        std::chrono::seconds at;
        std::uint32_t connection;
        std::int32_t firmware;
        bool usb_open;
        bool asked;
    };
    // The steps run in order on one poll, each depending on those before. A new connection or
    // firmware number is asked at once and restarts the count: asked at 33 s, due again at 63 s.
    // The refused send at 63 s does not count, so the next try comes at 64 s and not at 93 s.
    const Step steps[] = {
        {"first tick", 0s, 7, 13, true, true},
        {"next second", 1s, 7, 13, true, false},
        {"29 s after", 29s, 7, 13, true, false},
        {"30 s after", 30s, 7, 13, true, true},
        {"reconnected", 31s, 8, 13, true, true},
        {"same connection again", 32s, 8, 13, true, false},
        {"new firmware", 33s, 8, 14, true, true},
        {"due but the worker is gone", 63s, 8, 14, false, false},
        {"the failed send is retried", 64s, 8, 14, true, true},
    };
    Sent sent;
    BatteryPoll poll(sent.senders());
    const auto t0 = Clock::time_point{} + 1000s;
    for (const auto& s : steps) {
        sent.clear();
        sent.usb_open = s.usb_open;
        // The row is rebuilt at each step, so what holds a request back is remembered by the poll
        // and not by the row.
        std::vector<BatteryRow> rows{cdc("A", s.connection)};
        rows[0].firmware_version = s.firmware;
        poll.tick(rows, t0 + s.at);
        EXPECT_EQ(sent.usb.size(), s.asked ? 1u : 0u) << s.name;
    }
}

TEST(BatteryPoll, AReadingReachesOnlyTheRowOfItsConnection) {
    struct Case {
        const char* name;
        std::string key;
        std::uint32_t connection;
        int operation_flags;
        int written;  // row index, -1 dropped
    };
    // Both rows have connection 5, so the key picks the row and the connection number must then
    // agree. Flag 1 stops a terminal from being asked, yet a reading that arrives under it is
    // still written; flags 2 and 4 drop it.
    const Case cases[] = {
        {"its row", "B", 5, 0, 1},
        {"an older connection", "B", 4, 0, -1},
        {"an unknown terminal", "C", 5, 0, -1},
        {"the first operation flag does not hold it back", "B", 5, 1, 1},
        {"the second operation flag", "B", 5, 2, -1},
        {"the third operation flag", "B", 5, 4, -1},
    };
    for (const auto& c : cases) {
        std::vector<BatteryRow> rows{cdc("A", 5), wifi("B", 5)};
        rows[1].operation_flags = c.operation_flags;
        EXPECT_EQ(apply_battery_reading(rows, c.key, c.connection, true, 150), c.written) << c.name;
        // 150 reads as 2.000 + 0.750 V; a dropped reading leaves the text empty, as it began.
        EXPECT_EQ(rows[1].battery_text, c.written == 1 ? "2.750 V" : "") << c.name;
        EXPECT_EQ(rows[0].battery_text, "") << c.name;
    }
    // A row that no longer qualifies drops the reading; one not read clears the text.
    std::vector<BatteryRow> rows{cdc("A", 5)};
    rows[0].firmware_version = 11;
    EXPECT_EQ(apply_battery_reading(rows, "A", 5, true, 150), -1);
    rows[0].firmware_version = 12;
    ASSERT_EQ(apply_battery_reading(rows, "A", 5, true, 150), 0);
    // With the read flag false the row is still found and its index returned, but the 150 is
    // ignored and both text and low flag are reset.
    ASSERT_EQ(apply_battery_reading(rows, "A", 5, false, 150), 0);
    EXPECT_EQ(rows[0].battery_text, "");
    EXPECT_FALSE(rows[0].battery_low);
}

class BatteryGlobalsTest : public test::GlobalsTest {
protected:
    // Makes a row of the real device model instead of a BatteryRow. Model and firmware qualify
    // throughout, so the link alone decides who is asked.
    static DeviceInfos row(const char* key, int kind, bool usb, bool wifi, int connection) {
        DeviceInfos r;
        r.key = key;
        r.model_code = 725;
        r.firmware_number = 13;
        r.connection_kind = kind;
        r.usb_linked = usb;
        r.wifi_linked = wifi;
        r.connection_number = connection;
        return r;
    }
};

TEST_F(BatteryGlobalsTest, ReadingsSetTheRowsAndTheWarning) {
    devices().device_infos()->reset_rows({row("AA:AA:AA:AA:AA:01", 2, true, false, 3),
                                          row("AA:AA:AA:AA:AA:02", 3, false, true, 4),
                                          row("AA:AA:AA:AA:AA:03", 1, true, false, 5)});
    Sent sent;
    sent.addresses["AA:AA:AA:AA:AA:02"] = "10.0.0.2";
    BatteryPoll poll(sent.senders());
    battery_poll_tick(devices(), poll, Clock::time_point{} + 100s);
    EXPECT_EQ(sent.usb, (std::vector<std::string>{"AA:AA:AA:AA:AA:01#3"}));
    EXPECT_EQ(sent.wifi, (std::vector<std::string>{"10.0.0.2 AA:AA:AA:AA:AA:02#4"}));

    // 199 is 2.995 V, above the threshold, so the warning stays off; the 160 that follows is low,
    // and one weak row is enough to raise it.
    apply_battery_reading(devices(), "AA:AA:AA:AA:AA:01", 3, true, 199);
    EXPECT_FALSE(devices().battery_warning());
    apply_battery_reading(devices(), "AA:AA:AA:AA:AA:02", 4, true, 160);
    EXPECT_TRUE(devices().battery_warning());
    const auto& rows = devices().device_infos()->rows();
    EXPECT_EQ(rows[0].battery_text, "2.995 V");
    EXPECT_FALSE(rows[0].battery_weak);
    EXPECT_EQ(rows[1].battery_text, "2.800 V");
    EXPECT_TRUE(rows[1].battery_weak);
    // The old-terminal row is never asked and takes no reading.
    apply_battery_reading(devices(), "AA:AA:AA:AA:AA:03", 5, true, 10);
    EXPECT_EQ(devices().device_infos()->rows()[2].battery_text, "");

    // The weak terminal leaves Wi-Fi: its text is cleared by the next tick, and the warning.
    DeviceInfos gone = devices().device_infos()->rows()[1];
    gone.wifi_linked = false;
    devices().device_infos()->set_row(1, gone);
    // One second on, no request is due; clearing rows and updating the warning do not wait for the
    // thirty seconds.
    battery_poll_tick(devices(), poll, Clock::time_point{} + 101s);
    EXPECT_EQ(devices().device_infos()->rows()[1].battery_text, "");
    EXPECT_FALSE(devices().battery_warning());
}

}  // namespace
}  // namespace zud::ui
