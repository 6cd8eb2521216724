/*
 * Checks the operations built on top of the HTTP client: reading a JSON reply, confirming which
 * terminal answered, writing the time policy and changing display settings. Each one runs against
 * a simulated terminal whose registers are set up first, and is judged both by its result and by
 * the exact register writes the terminal received. The writing operations follow one pattern: read
 * the registers, refuse or skip if there is nothing valid to do, post the change, then read back
 * to confirm it. The tables therefore list the expected posts even for cases that fail.
 */
#include "wifi/operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/wifi_terminal_sim.h"
#include "wifi_fixture.h"

namespace zud::wifi {
namespace {

using sim::WifiTerminalSim;
using sim::WifiTerminalState;
using Kind = usb::DeviceConfigChange::Kind;
using std::chrono::milliseconds;

constexpr milliseconds kTimeout{5000};

// Gives the bodies of the register writes in the order they arrived and leaves out all other
// requests. An empty list shows that an operation wrote nothing.
std::vector<std::string> register_posts(const WifiTerminalSim& terminal) {
    std::vector<std::string> out;
    for (const auto& r : terminal.requests()) {
        if (r.method == "POST" && r.path == "/api/registers")
            out.push_back(r.body);
    }
    return out;
}

TEST(WifiReplies, ErrorStatusAndUnreadableBodies) {
    testing::DebugCapture capture;
    WifiTerminalSim terminal;
    CurlHttpClient client;

    terminal.add_fault("GET", "/id", {404, R"({"id":"a1b2c3d4e5f6"})"});
    auto missing = wifi_get_json<IdResponse>(client, terminal.base_url(), "/id", "id", kTimeout);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), terminal.base_url() + "/id: HTTP status 404");
    EXPECT_FALSE(capture.contains("WiFi RX [id]")) << "an error status body is not logged";

    terminal.add_fault("GET", "/id", {200, "oops"});
    auto oops = wifi_get_json<IdResponse>(client, terminal.base_url(), "/id", "id", kTimeout);
    ASSERT_FALSE(oops.ok());
    // The middle of the message is the JSON parser's own text, so only the fixed start and the
    // quoted body at the end are checked.
    EXPECT_TRUE(oops.error().starts_with("id JSON parse error: ")) << oops.error();
    EXPECT_TRUE(oops.error().ends_with(" — body: oops")) << oops.error();
    EXPECT_TRUE(capture.contains("WiFi RX [id]: oops"));

    // Two-byte characters: the cut counts characters, not bytes.
    std::string long_body;
    // 1000 letters of two bytes each, 2000 bytes in all.
    for (int i = 0; i < 1000; ++i)
        long_body += "\xc5\x82";  // "ł"
    terminal.add_fault("GET", "/id", {200, long_body});
    auto longer = wifi_get_json<IdResponse>(client, terminal.base_url(), "/id", "id", kTimeout);
    ASSERT_FALSE(longer.ok());
    const std::string marker = " — body: ";
    auto cut = longer.error().substr(longer.error().find(marker) + marker.size());
    // The error keeps the first 500 characters, which here are 1000 bytes. A cut at 500 bytes
    // would give half of this text, and at an odd byte it would split a letter.
    EXPECT_EQ(cut, long_body.substr(0, 1000));
    // The debug log gets the whole body; the shortening applies to the error text only.
    EXPECT_TRUE(capture.contains("WiFi RX [id]: " + long_body));
}

TEST(WifiRegisters, IdentityCheck) {
    struct Case {
        const char* identifier;
        bool matches;
    } cases[] = {{"aa:bb:cc:00:11:22", true},
                 {"aabbcc001122", true},
                 {"AA:BB:CC:00:11:22", true},
                 {"aabbcc00112", false},
                 {"aa:bb:cc:00:11:23", false}};
    WifiTerminalSim terminal;
    // The value is given as JSON text, which is why a string register needs its own quotes inside
    // the C++ string.
    terminal.update([](WifiTerminalState& s) { s.set_register("mac", "\"AA:BB:CC:00:11:22\""); });
    CurlHttpClient client;
    // Identifiers match without colons or letter case, but one digit missing or changed is a
    // mismatch. On success the registers that were read are returned, with the mac as the terminal
    // wrote it.
    for (const auto& c : cases) {
        auto regs = verify_wifi_identity(client, terminal.base_url(), c.identifier, kTimeout);
        if (c.matches) {
            ASSERT_TRUE(regs.ok()) << c.identifier << ": " << regs.error();
            EXPECT_EQ(regs->mac, "AA:BB:CC:00:11:22");
        } else {
            ASSERT_FALSE(regs.ok()) << c.identifier;
            EXPECT_EQ(regs.error(), "TIME_SYNC_IDENTITY_MISMATCH");
        }
    }
}

// The device clock monitor takes the registers only from the terminal it asked,
// on the firmware it expects, 12 or later.
TEST(WifiRegisters, DeviceClockIdentityAndVersion) {
    struct Case {
        const char* identifier;
        std::uint8_t sw_version;
        std::int32_t expected;
        bool taken;
    } cases[] = {{"aa:bb:cc:00:11:22", 14, 14, true},
                 {"AABBCC001122", 12, 12, true},
                 {"aa:bb:cc:00:11:23", 14, 14, false},
                 {"aa:bb:cc:00:11:22", 14, 13, false},
                 {"aa:bb:cc:00:11:22", 11, 11, false}};
    WifiTerminalSim terminal;
    CurlHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.identifier << " " << int{c.sw_version});
        terminal.update([&](WifiTerminalState& s) {
            s.set_register("mac", "\"AA:BB:CC:00:11:22\"");
            s.sw_version = c.sw_version;
        });
        auto regs =
            read_wifi_device_clock(client, terminal.base_url(), c.identifier, c.expected, kTimeout);
        EXPECT_EQ(regs.ok(), c.taken);
        if (!regs.ok()) {
            EXPECT_EQ(regs.error(), "Device clock identity/version mismatch");
        }
    }
}

TEST(WifiRegisters, TimePolicyWrite) {
    // There are three outcomes: true when the mode is in place, false when the terminal lacks a
    // usable capability, and an error otherwise. Since false is an answer and not a failure, the
    // result is an optional, and error is read only when it is empty.
    struct Case {
        const char* name;
        std::function<void(WifiTerminalState&)> setup;
        std::optional<bool> result;  // nothing: fails with `error`
        const char* error;
        std::vector<std::string> posts;
    };
    // The one write expected: mode 1 to address 31. Cases that stop before writing have an empty
    // list instead, among them a mode that is already 1, a missing or unsuitable capability, and
    // another terminal's mac.
    const std::string write1 = R"({"addr":31,"data":[1]})";
    // The reply must hold the integer 1 under "written", once. True, 1.0, "1", 0, a repeated key
    // and an array are all rejected. A proper reply is not enough either: when the terminal keeps
    // its old mode, the second read finds it and the call fails. The write itself was sent in all
    // of these cases, so it is still listed.
    std::vector<Case> cases = {
        {"written", [](WifiTerminalState&) {}, true, nullptr, {write1}},
        {"no capability",
         [](WifiTerminalState& s) { s.erase_register("time_sync_capability"); },
         false,
         nullptr,
         {}},
        {"capability 160",
         [](WifiTerminalState& s) { s.set_register("time_sync_capability", 160); },
         false,
         nullptr,
         {}},
        {"already set",
         [](WifiTerminalState& s) { s.set_register("time_sync_mode", 1); },
         true,
         nullptr,
         {}},
        {"written true",
         [](WifiTerminalState& s) { s.register_write_reply = R"({"written":true})"; },
         std::nullopt,
         "time policy rejected",
         {write1}},
        {"written 1.0",
         [](WifiTerminalState& s) { s.register_write_reply = R"({"written":1.0})"; },
         std::nullopt,
         "time policy rejected",
         {write1}},
        {"written \"1\"",
         [](WifiTerminalState& s) { s.register_write_reply = R"({"written":"1"})"; },
         std::nullopt,
         "time policy rejected",
         {write1}},
        {"written 0",
         [](WifiTerminalState& s) { s.register_write_reply = R"({"written":0})"; },
         std::nullopt,
         "time policy rejected",
         {write1}},
        {"written twice",
         [](WifiTerminalState& s) { s.register_write_reply = R"({"written":1,"written":1})"; },
         std::nullopt,
         "time policy rejected",
         {write1}},
        {"array reply",
         [](WifiTerminalState& s) { s.register_write_reply = "[1]"; },
         std::nullopt,
         "time policy rejected",
         {write1}},
        {"old mode stays",
         [](WifiTerminalState& s) { s.apply_register_writes = false; },
         std::nullopt,
         "time policy readback mismatch",
         {write1}},
        {"other terminal",
         [](WifiTerminalState& s) { s.set_register("mac", "\"02:00:00:00:00:09\""); },
         std::nullopt,
         "TIME_SYNC_IDENTITY_MISMATCH",
         {}},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        // A new terminal for each case, so neither changed registers nor recorded requests carry
        // over to the next one.
        WifiTerminalSim terminal;
        terminal.update(c.setup);
        auto result =
            write_wifi_time_policy(client, terminal.base_url(), "A1:B2:C3:D4:E5:F6", 1, kTimeout);
        if (c.result) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
            EXPECT_EQ(*result, *c.result) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
        EXPECT_EQ(register_posts(terminal), c.posts) << c.name;
    }
}

// Builds an expected body with register_write_body, so that the table can show plain addresses and
// values. The casts allow int literals such as 0xA0.
std::string reg(int addr, int value) {
    return register_write_body(static_cast<std::uint8_t>(addr), static_cast<std::uint8_t>(value));
}

TEST(WifiRegisters, DisplaySettings) {
    struct Case {
        const char* name;
        std::function<void(WifiTerminalState&)> setup;
        // An empty change asks only for the configuration to be read. The cases that use it have a
        // terminal that is refused at that stage.
        std::optional<usb::DeviceConfigChange> change;
        std::vector<std::string> posts;
        const char* error = nullptr;
    };
    // Starts from 10 so that each contrast case has something to write. The percentage maps onto
    // register values 6 to 27: 50 gives 6 + 10.5, rounded to 17, while 0 gives 6 and 100 gives 27.
    // Values outside 0 to 100 are brought to the nearer end, so 150 writes 27 and -5 writes 6. The
    // unchanged case keeps the simulator's own 17, which already equals 50 percent, and nothing is
    // sent.
    auto contrast10 = [](WifiTerminalState& s) { s.set_register("lcd_contrast", 10); };
    // Makes a setup step that sets the hardware version and then runs more, if one was given; an
    // empty std::function tests as false. Both values are captured by copy because the returned
    // function outlives this call.
    auto hw = [](int v, std::function<void(WifiTerminalState&)> more = {}) {
        return [v, more](WifiTerminalState& s) {
            s.hw_version = static_cast<std::uint8_t>(v);
            if (more)
                more(s);
        };
    };
    // Address 25 is the contrast, 26 the brightness, 27 the idle flags and 28 the idle brightness.
    // Flag changes touch only their own bits: the reminder turns 0x30 into 0x28 when switched on
    // and 0x20 when switched off, and bit 0x20 stays set. In the brightness case the idle value is
    // lowered to 25 before the brightness itself, so the idle screen is at no moment brighter than
    // the active one.
    std::vector<Case> cases = {
        {"contrast 50", contrast10, usb::DeviceConfigChange{Kind::Contrast, 50}, {reg(25, 17)}},
        {"contrast 0", contrast10, usb::DeviceConfigChange{Kind::Contrast, 0}, {reg(25, 6)}},
        {"contrast 100", contrast10, usb::DeviceConfigChange{Kind::Contrast, 100}, {reg(25, 27)}},
        {"contrast 150", contrast10, usb::DeviceConfigChange{Kind::Contrast, 150}, {reg(25, 27)}},
        {"contrast -5", contrast10, usb::DeviceConfigChange{Kind::Contrast, -5}, {reg(25, 6)}},
        {"contrast unchanged",
         [](WifiTerminalState&) {},
         usb::DeviceConfigChange{Kind::Contrast, 50},
         {}},
        {"brightness lowers the idle brightness first",
         [](WifiTerminalState&) {},
         usb::DeviceConfigChange{Kind::Brightness, 3},
         {reg(28, 25), reg(26, 25)}},
        {"idle brightness capped at the brightness",
         [](WifiTerminalState& s) {
             // Level 9 would be brighter than the current 55, so 55 is written instead.
             s.set_register("lcd_brightness", 55);
             s.set_register("lcd_idle_brightness", 25);
         },
         usb::DeviceConfigChange{Kind::IdleBrightness, 9},
         {reg(28, 55)}},
        {"idle on lowers the idle brightness to the brightness",
         [](WifiTerminalState& s) {
             // The idle value 55 is above the brightness 25, so it is lowered before dimming is
             // switched on. The flags then go from the simulator's 0x20 to 0xA0, which adds bit
             // 0x80.
             s.set_register("lcd_brightness", 25);
             s.set_register("lcd_idle_brightness", 55);
         },
         usb::DeviceConfigChange{Kind::Idle, 1},
         {reg(28, 25), reg(27, 0xA0)}},
        {"last-event reminder on",
         [](WifiTerminalState& s) { s.set_register("lcd_idle_flags", 0x30); },
         usb::DeviceConfigChange{Kind::LastEventReminder, 1},
         {reg(27, 0x28)}},
        {"last-event reminder off",
         [](WifiTerminalState& s) { s.set_register("lcd_idle_flags", 0x30); },
         usb::DeviceConfigChange{Kind::LastEventReminder, 0},
         {reg(27, 0x20)}},
        {"reader on a K715",
         hw(5, [](WifiTerminalState& s) { s.set_register("lcd_idle_flags", 0); }),
         usb::DeviceConfigChange{Kind::Reader, 1},
         {reg(27, 0x20)}},
        {"reset on a K715",
         hw(5, [](WifiTerminalState& s) { s.set_register("lcd_idle_flags", 0); }),
         usb::DeviceConfigChange{Kind::Reset, 0},
         {reg(27, 0x20)}},
        {"reset on a K716",
         [](WifiTerminalState& s) {
             // The order matters here. Bit 0x80, which turns idle dimming on, is cleared first
             // (0xE0 to 0x60), so dimming is already off when the idle brightness becomes 0. The
             // last write clears 0x40 and leaves 0x20. On a K715, which has no display, a reset
             // sends only that final flags value.
             s.set_register("lcd_contrast", 10);
             s.set_register("lcd_idle_flags", 0xE0);
         },
         usb::DeviceConfigChange{Kind::Reset, 0},
         {reg(25, 18), reg(26, 255), reg(27, 0x60), reg(28, 0), reg(27, 0x20)}},
        {"contrast on a K715",
         hw(5),
         usb::DeviceConfigChange{Kind::Contrast, 50},
         {},
         "Display settings require an LCD"},
        {"event selection on a K725",
         hw(7),
         usb::DeviceConfigChange{Kind::Undifferentiated, 1},
         {},
         "Event selection requires K716"},
        {"brightness register missing",
         [](WifiTerminalState& s) { s.erase_register("lcd_brightness"); },
         usb::DeviceConfigChange{Kind::Brightness, 3},
         {},
         "Brightness unsupported: update firmware"},
        {"brightness without a level",
         [](WifiTerminalState& s) { s.set_register("lcd_brightness", 86); },
         usb::DeviceConfigChange{Kind::Brightness, 3},
         {},
         "Brightness unsupported: update firmware"},
        {"idle on without idle brightness",
         [](WifiTerminalState& s) { s.erase_register("lcd_idle_brightness"); },
         usb::DeviceConfigChange{Kind::Idle, 1},
         {},
         "Idle brightness unsupported: update firmware"},
        {"idle on without flags: the idle brightness is left alone",
         [](WifiTerminalState& s) {
             // The idle brightness would have to drop to 25 here, but the missing flags register
             // is noticed before the first write. The terminal is not left with half of the
             // change.
             s.set_register("lcd_brightness", 25);
             s.erase_register("lcd_idle_flags");
         },
         usb::DeviceConfigChange{Kind::Idle, 1},
         {},
         "Idle dimming unsupported: update firmware"},
        {"icons without flags",
         [](WifiTerminalState& s) { s.erase_register("lcd_idle_flags"); },
         usb::DeviceConfigChange{Kind::Icons, 1},
         {},
         "Idle dimming unsupported: update firmware"},
        {"write refused",
         [](WifiTerminalState& s) {
             // The terminal answers that it wrote nothing. The post was still sent, so it is
             // listed, and the error speaks of the write, not of the check after it.
             s.set_register("lcd_contrast", 10);
             s.register_write_reply = R"({"written":0})";
         },
         usb::DeviceConfigChange{Kind::Contrast, 50},
         {reg(25, 17)},
         "Display setting write rejected"},
        {"write not kept",
         [](WifiTerminalState& s) {
             // The terminal accepts the write but keeps the old value 10. Only reading the
             // register again shows that.
             s.set_register("lcd_contrast", 10);
             s.apply_register_writes = false;
         },
         usb::DeviceConfigChange{Kind::Contrast, 50},
         {reg(25, 17)},
         "Display setting verification failed"},
        {"firmware 11",
         [](WifiTerminalState& s) { s.sw_version = 11; },
         std::nullopt,
         {},
         "Configuration unsupported"},
        {"contrast out of range",
         [](WifiTerminalState& s) { s.set_register("lcd_contrast", 28); },
         std::nullopt,
         {},
         "Configuration unsupported"},
        {"unknown hardware", hw(2), std::nullopt, {}, "Configuration unsupported"},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        WifiTerminalSim terminal;
        // The setup is applied before the operation starts, so its first read already sees these
        // registers.
        terminal.update(c.setup);
        auto result = apply_wifi_display_setting(client, terminal.base_url(), c.change, kTimeout);
        if (c.error) {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
        } else {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
            // The result reports the change as it was asked for, not the value written: contrast
            // 150 comes back as 150 although the register got 27. A reset is the exception and is
            // reported as Reader with value 1.
            std::optional<usb::DeviceConfigChange> applied = c.change;
            if (c.change && c.change->kind == Kind::Reset)
                applied = usb::DeviceConfigChange{Kind::Reader, 1};
            EXPECT_EQ(result->applied, applied) << c.name;
        }
        // Checked for failures too. This is what proves that a refused change wrote nothing and
        // that a rejected one stopped after its first write.
        EXPECT_EQ(register_posts(terminal), c.posts) << c.name;
    }
}

// With no change given, the same function only reads. Hardware 4 and 6 have a display and a simple
// model name, 7 and 8 have a display but no name, and 3 and 5 have neither.
TEST(WifiRegisters, ConfigurationAsRead) {
    struct Case {
        int hw;
        bool display;
        std::optional<std::string> simple_name;
    } cases[] = {{3, false, std::nullopt}, {4, true, "K715W"},      {5, false, std::nullopt},
                 {6, true, "K715WIFI"},    {7, true, std::nullopt}, {8, true, std::nullopt}};
    CurlHttpClient client;
    for (const auto& c : cases) {
        WifiTerminalSim terminal;
        terminal.update([&](WifiTerminalState& s) {
            s.hw_version = static_cast<std::uint8_t>(c.hw);
            // The register holds a value, but it belongs to no brightness level, so the
            // configuration reports no brightness instead of the nearest level. Reading still
            // succeeds; only a brightness change is refused for such a value.
            s.set_register("lcd_brightness", 86);  // no level
            s.set_register("lcd_idle_brightness", 144);
        });
        auto config =
            apply_wifi_display_setting(client, terminal.base_url(), std::nullopt, kTimeout);
        ASSERT_TRUE(config.ok()) << c.hw << ": " << config.error();
        EXPECT_EQ(config->has_display, c.display) << c.hw;
        EXPECT_EQ(config->simple_model_name, c.simple_name) << c.hw;
        // These are register values, not percentages: 17 is what a contrast of 50 percent is
        // stored as. They are filled in for hardware without a display as well.
        EXPECT_EQ(config->contrast, 17);
        EXPECT_EQ(config->brightness, std::nullopt);
        EXPECT_EQ(config->idle_brightness, std::optional<std::uint8_t>(144));
        EXPECT_EQ(config->idle_flags, std::optional<std::uint8_t>(32));
        EXPECT_EQ(config->applied, std::nullopt);
        EXPECT_TRUE(register_posts(terminal).empty());
    }
}

}  // namespace
}  // namespace zud::wifi
