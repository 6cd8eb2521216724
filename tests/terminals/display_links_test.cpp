// The display settings through both links, each against its simulated terminal:
// for the same model and the same registers, the USB link and the Wi-Fi link
// refuse a setting with the same text, or write the same register with the same byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/wifi_terminal_sim.h"
#include "terminals/terminal_models.h"
#include "usb/display.h"
#include "usb/frame.h"
#include "usb/usb_fixture.h"
#include "wifi/operations.h"

namespace zud {
namespace {

using Kind = usb::DeviceConfigChange::Kind;

// A write as "<register>=<byte>".
struct Register {
    const char* name;
    std::uint8_t usb_command;
    std::uint8_t wifi_address;
};
// The names join the two links: a USB command byte and a Wi-Fi register address in one row yield
// the same "name=value" text, so both lists of writes can be compared with one expectation. A
// write to a register without a row here is recorded for neither link.
constexpr Register kRegisters[] = {
    {"contrast", usb::cmd::kLcdContrast, wifi::kRegContrast},
    {"brightness", usb::cmd::kLcdBrightness, wifi::kRegBrightness},
    {"flags", usb::cmd::kLcdIdleFlags, wifi::kRegIdleFlags},
    {"idle", usb::cmd::kLcdIdleBrightness, wifi::kRegIdleBrightness},
};

// One starting state and one change, replayed on both links. With `error` left null both links
// must accept the change; otherwise both must refuse it with exactly that text.
struct Case {
    const char* name;
    std::int32_t model;
    std::uint8_t brightness;            // raw; 100 has no level
    // The cases fix how a change treats the other bits: icons on turns 0x80 into 192 (0x80 + 0x40)
    // and keeps the rest, while the reminder also drops 0x10, so on turns 0x90 into 136 (0x80 +
    // 0x08) and off turns 0x38 into 32 (0x20).
    std::optional<std::uint8_t> flags;  // nothing: the terminal does not give the register
    std::optional<std::uint8_t> idle;   // nothing: the terminal does not give the register
    usb::DeviceConfigChange change;
    // In the order the terminal receives them, compared as a whole list; empty means no listed
    // register may be written.
    std::vector<std::string> writes;
    const char* error = nullptr;
};

// The code must be one that find_terminal_model knows: its result is dereferenced unchecked.
const terminals::TerminalModel& model_of(std::int32_t code) {
    return *terminals::find_terminal_model(code);
}

// The USB half works on the fixture's simulated terminal, which lives on from case to case and so
// is put back by hand; the Wi-Fi half builds a terminal of its own in each call and needs nothing
// from the fixture, hence static.
class DisplayLinks : public test::PtyFixture {
protected:
    // The USB terminal set up as the case says; the writes it received.
    Result<usb::Configuration> through_usb(const Case& c, std::vector<std::string>& writes) {
        model_.set_model(model_of(c.model).usb_model_byte, 14);
        model_.set_register(usb::reg::kLcdContrast, 18);
        model_.set_register(usb::reg::kLcdBrightness, c.brightness);
        // An absent register still gets a value here; the fault added below is what makes it count
        // as not given.
        model_.set_register(usb::reg::kLcdIdleFlags, c.flags.value_or(0));
        model_.set_register(usb::reg::kLcdIdleBrightness, c.idle.value_or(0));
        // Faults of the previous case would otherwise still answer for registers this case does
        // give.
        model_.clear_faults();
        if (!c.flags) {
            model_.add_fault(test::fault("FC0B0020001B", sim::FaultAction::Status, 0xF1));
        }
        if (!c.idle) {
            model_.add_fault(test::fault("FC0B0020001C", sim::FaultAction::Status, 0xF1));
        }
        // Drops whatever was recorded before the change, so that the list read below holds only
        // this change's requests.
        model_.clear_requests();
        auto result = usb::configure_display_usb(link(), c.change);
        for (const auto& q : model_.requests()) {
            for (const auto& r : kRegisters) {
                // Reads are among the requests too; only those whose first byte is a listed write
                // command count, and their second byte is the value written.
                if (q[0] == r.usb_command) {
                    writes.push_back(std::string(r.name) + "=" + std::to_string(q[1]));
                }
            }
        }
        return result;
    }

    // The Wi-Fi terminal set up as the case says; the writes it received.
    static Result<usb::Configuration> through_wifi(const Case& c,
                                                   std::vector<std::string>& writes) {
        sim::WifiTerminalSim terminal;
        terminal.update([&](sim::WifiTerminalState& s) {
            s.hw_version = model_of(c.model).wifi_model_byte;
            s.sw_version = 14;
            s.set_register("lcd_contrast", 18);
            s.set_register("lcd_brightness", c.brightness);
            if (c.flags) {
                s.set_register("lcd_idle_flags", *c.flags);
            } else {
                // Erased rather than set to 0: a register holding 0 is given, and the refusals for
                // missing registers would not be reached.
                s.erase_register("lcd_idle_flags");
            }
            if (c.idle) {
                s.set_register("lcd_idle_brightness", *c.idle);
            } else {
                s.erase_register("lcd_idle_brightness");
            }
        });
        wifi::CurlHttpClient client;
        auto result = wifi::apply_wifi_display_setting(client, terminal.base_url(), c.change,
                                                       std::chrono::milliseconds(5000));
        for (const auto& q : terminal.requests()) {
            if (q.method != "POST" || q.path != "/api/registers") {
                continue;
            }
            // The body is not parsed: it is compared with the body register_write_body makes for
            // each register and value, and the match names the write. The counter is an int
            // because a std::uint8_t would wrap from 255 to 0 and never end the loop.
            for (const auto& r : kRegisters) {
                for (int value = 0; value < 256; ++value) {
                    if (q.body == wifi::register_write_body(r.wifi_address,
                                                            static_cast<std::uint8_t>(value))) {
                        writes.push_back(std::string(r.name) + "=" + std::to_string(value));
                    }
                }
            }
        }
        return result;
    }
};

TEST_F(DisplayLinks, BothLinksRefuseAndWriteAlike) {
    using terminals::kModelK715;
    using terminals::kModelK716;
    using terminals::kModelK725;
    const char* lcd = "Display settings require an LCD";
    // Expected where the flags are given but the idle brightness is not, for setting that
    // brightness and for turning idle on; turning idle off still goes through and writes flags=0.
    // With the flags missing, the text below is expected instead.
    const char* idle = "Idle brightness unsupported: update firmware";
    const char* dimming = "Idle dimming unsupported: update firmware";
    // Brightness and idle brightness are raw values, the number in the change is a level. Idle
    // brightness may not exceed the brightness: level 9 with the brightness at 55 is written as
    // 55. Where a change would break that, the idle brightness is lowered first: brightness level
    // 3 is raw 25, so from 255 and 85 the writes are idle=25, then brightness=25. Icons that are
    // already on (0x40) cause no write at all.
    const std::vector<Case> cases = {
        {"contrast on a K715", kModelK715, 255, 0, 55, {Kind::Contrast, 50}, {}, lcd},
        {"icons on a K715", kModelK715, 255, 0, 55, {Kind::Icons, 1}, {}, lcd},
        {"undifferentiated on a K715",
         kModelK715,
         255,
         0,
         55,
         {Kind::Undifferentiated, 1},
         {},
         lcd},
        {"reader on a K715", kModelK715, 255, 0, 55, {Kind::Reader, 1}, {"flags=32"}},
        {"reminder on a K725",
         kModelK725,
         255,
         0,
         55,
         {Kind::LastEventReminder, 1},
         {},
         "Event selection requires K716"},
        // The idle brightness at level 0: one above the new brightness the USB link
        // lowers before it refuses, where the Wi-Fi link refuses first.
        {"brightness without a level",
         kModelK716,
         100,
         0,
         0,
         {Kind::Brightness, 3},
         {},
         "Brightness unsupported: update firmware"},
        {"idle brightness not given", kModelK716, 255, 0, {}, {Kind::IdleBrightness, 3}, {}, idle},
        {"idle on, idle brightness not given", kModelK716, 255, 0, {}, {Kind::Idle, 1}, {}, idle},
        {"idle off, idle brightness not given",
         kModelK716,
         255,
         0x80,
         {},
         {Kind::Idle, 0},
         {"flags=0"}},
        {"icons, flags not given", kModelK725, 255, {}, 55, {Kind::Icons, 1}, {}, dimming},
        {"idle on, flags not given", kModelK716, 255, {}, 55, {Kind::Idle, 1}, {}, dimming},
        {"reminder on", kModelK716, 255, 0x90, 55, {Kind::LastEventReminder, 1}, {"flags=136"}},
        {"reminder off", kModelK716, 255, 0x38, 55, {Kind::LastEventReminder, 0}, {"flags=32"}},
        {"undifferentiated on",
         kModelK716,
         255,
         0x08,
         55,
         {Kind::Undifferentiated, 1},
         {"flags=24"}},
        {"icons on a K725", kModelK725, 255, 0x80, 55, {Kind::Icons, 1}, {"flags=192"}},
        {"icons already on", kModelK725, 255, 0x40, 55, {Kind::Icons, 1}, {}},
        {"contrast 50", kModelK725, 255, 0, 55, {Kind::Contrast, 50}, {"contrast=17"}},
        {"idle brightness held at the brightness",
         kModelK716,
         55,
         0,
         25,
         {Kind::IdleBrightness, 9},
         {"idle=55"}},
        {"brightness 3 lowers the idle brightness first",
         kModelK716,
         255,
         0,
         85,
         {Kind::Brightness, 3},
         {"idle=25", "brightness=25"}},
        {"idle on lowers the idle brightness first",
         kModelK716,
         25,
         0,
         55,
         {Kind::Idle, 1},
         {"idle=25", "flags=128"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> usb_writes;
        std::vector<std::string> wifi_writes;
        auto usb_result = through_usb(c, usb_writes);
        auto wifi_result = through_wifi(c, wifi_writes);
        // The ASSERTs guard the reads of error() and of the result that follow; one that fails
        // ends the whole test, leaving later cases unrun, while a failed EXPECT lets the loop go
        // on.
        if (c.error) {
            ASSERT_FALSE(usb_result) << c.name;
            ASSERT_FALSE(wifi_result.ok()) << c.name;
            EXPECT_EQ(usb_result.error(), c.error) << c.name;
            EXPECT_EQ(wifi_result.error(), c.error) << c.name;
        } else {
            ASSERT_TRUE(usb_result) << c.name << ": " << usb_result.error();
            ASSERT_TRUE(wifi_result.ok()) << c.name << ": " << wifi_result.error();
            // Equal writes are not enough: the configuration each link reports afterwards must
            // agree as well, including for a register the terminal does not give.
            EXPECT_EQ(usb_result->idle_flags, wifi_result->idle_flags) << c.name;
            EXPECT_EQ(usb_result->idle_brightness, wifi_result->idle_brightness) << c.name;
        }
        // Checked for refused changes too, so a link that writes something before it refuses fails
        // here.
        EXPECT_EQ(usb_writes, c.writes) << c.name << " (USB)";
        EXPECT_EQ(wifi_writes, c.writes) << c.name << " (Wi-Fi)";
    }
}

}  // namespace
}  // namespace zud
