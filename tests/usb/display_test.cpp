// Display settings: what is written, what is refused, the verification.
#include <gtest/gtest.h>

#include "usb/display.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using sim::FaultAction;
using test::fault;
using Kind = DeviceConfigChange::Kind;

// Each test seeds the simulated terminal's registers, runs configure_display_usb over the
// fixture's link, then checks the result and, where order matters, the writes the simulator
// recorded.
class DisplayTest : public test::PtyFixture {
protected:
    // The LCD writes sent, as "B0=18".
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        for (const auto& q : model_.requests()) {
            // Requests with other command bytes, such as register reads, are skipped, so the
            // expected lists hold setting writes alone, in the order sent.
            if (q[0] >= 0xB0 && q[0] <= 0xB3) {
                char text[16];
                std::snprintf(text, sizeof text, "%02X=%d", q[0], q[1]);
                out.push_back(text);
            }
        }
        return out;
    }
};

// The order inside each expected list is part of the check, since whole vectors are compared.
TEST_F(DisplayTest, WritesOnlyChangesAndReturnsTheConfiguration) {
    struct Case {
        const char* name;
        std::uint8_t model;
        std::uint8_t flags;
        std::uint8_t brightness;
        std::uint8_t idle;
        DeviceConfigChange change;
        std::vector<std::string> writes;
    };
    // Flag cases show which bits move: the reminder turns 0x90 into 136 (0x88), clearing 0x10,
    // setting 0x08 and keeping 0x80, while undifferentiated turns 0x08 into 24 (0x18). Idle
    // brightness may not exceed the main one: a request for 9 at brightness 55 writes 55, and
    // going down to brightness 3 lowers idle from 85 to 25 before the main level follows.
    std::vector<Case> cases = {
        {"contrast 55", 6, 0, 255, 55, {Kind::Contrast, 55}, {}},  // already 18
        {"contrast 0", 6, 0, 255, 55, {Kind::Contrast, 0}, {"B0=6"}},
        {"contrast 150", 6, 0, 255, 55, {Kind::Contrast, 150}, {"B0=27"}},
        {"contrast -5", 6, 0, 255, 55, {Kind::Contrast, -5}, {"B0=6"}},
        {"brightness 12", 6, 0, 85, 55, {Kind::Brightness, 12}, {"B1=255"}},
        {"brightness 3 lowers idle first",
         6,
         0,
         255,
         85,
         {Kind::Brightness, 3},
         {"B3=25", "B1=25"}},
        {"idle brightness capped", 6, 0, 55, 0, {Kind::IdleBrightness, 9}, {"B3=55"}},
        {"last-event reminder", 6, 0x90, 255, 55, {Kind::LastEventReminder, 1}, {"B2=136"}},
        {"undifferentiated", 4, 0x08, 255, 55, {Kind::Undifferentiated, 1}, {"B2=24"}},
        {"reader on K715", 3, 0x00, 255, 55, {Kind::Reader, 1}, {"B2=32"}},
        {"idle on at brightness 4", 6, 0, 55, 85, {Kind::Idle, 1}, {"B3=55", "B2=128"}},
    };
    for (const auto& c : cases) {
        model_.set_model(c.model, 14);
        // The model is shared by all cases and keeps what earlier ones wrote, so every register is
        // seeded again. Contrast starts at 18, which is why asking for 55 sends nothing.
        model_.set_register(0x19, 18);
        model_.set_register(0x1A, c.brightness);
        model_.set_register(0x1B, c.flags);
        model_.set_register(0x1C, c.idle);
        // Without this, writes() would also return the settings sent by the previous cases.
        model_.clear_requests();
        auto r = configure_display_usb(link(), c.change);
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(writes(), c.writes) << c.name;
        ASSERT_TRUE(r->applied) << c.name;
        // The change comes back as requested, not as written: contrast 150 is still reported as
        // 150 although the register got 27.
        EXPECT_EQ(*r->applied, c.change) << c.name;
    }
}

TEST_F(DisplayTest, Refusals) {
    struct Case {
        const char* name;
        std::uint8_t model;
        std::uint8_t firmware;
        std::uint8_t brightness;
        // Start of the request, in hex, that the simulator answers with status 0xF1; empty when
        // every request is served.
        std::optional<std::string> reject_prefix;
        // With no change given, the call only reads the configuration, and that read can be
        // refused too.
        std::optional<DeviceConfigChange> change;
        std::string error;
    };
    // The two prefixes are reads starting at registers 0x1B (flags) and 0x1C (idle brightness), so
    // a refused read must name the setting it blocks. A brightness register of 100 matches no
    // level the code knows, which is reported as unsupported.
    std::vector<Case> cases = {
        {"firmware 11, plain read", 6, 11, 255, {}, std::nullopt, "Configuration unsupported"},
        {"icons on K715",
         5,
         14,
         255,
         {},
         DeviceConfigChange{Kind::Icons, 1},
         "Display settings require an LCD"},
        {"reminder on K725",
         8,
         14,
         255,
         {},
         DeviceConfigChange{Kind::LastEventReminder, 1},
         "Event selection requires K716"},
        {"brightness without a level",
         6,
         14,
         100,
         {},
         DeviceConfigChange{Kind::Brightness, 2},
         "Brightness unsupported: update firmware"},
        {"flags not readable", 6, 14, 255, "FC0B0020001B", DeviceConfigChange{Kind::Icons, 1},
         "Idle dimming unsupported: update firmware"},
        {"idle brightness not readable", 6, 14, 255, "FC0B0020001C",
         DeviceConfigChange{Kind::IdleBrightness, 2},
         "Idle brightness unsupported: update firmware"},
        {"serial link only", 6, 14, 255, {}, std::nullopt, "CDC required"},
    };
    for (const auto& c : cases) {
        model_.set_model(c.model, c.firmware);
        model_.set_register(0x1A, c.brightness);
        // A fault left from the flags case would otherwise still be in place for the idle
        // brightness case.
        model_.clear_faults();
        if (c.reject_prefix) {
            model_.add_fault(fault(*c.reject_prefix, FaultAction::Status, 0xF1));
        }
        // The link is picked by the case's name, so renaming that row would run it over the
        // working link and its expected error would not come.
        auto r = std::string(c.name) == "serial link only"
                     ? configure_display_usb(UsbLink::none(), c.change)
                     : configure_display_usb(link(), c.change);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST_F(DisplayTest, EchoAndVerification) {
    model_.add_fault(fault("B0", FaultAction::WrongEcho));
    auto echo = configure_display_usb(link(), DeviceConfigChange{Kind::Contrast, 0});
    ASSERT_FALSE(echo);
    EXPECT_EQ(echo.error(), "Display setting write rejected");

    // The write is echoed but the terminal keeps its contrast of 18.
    model_.clear_faults();
    // The patched read asks for 0x1B bytes from register 0, so it covers registers 0 to 0x1A. The
    // status byte leads the reply, which puts contrast, register 0x19 (25), at index 26.
    model_.add_fault(fault("FC0B00200000 1B", FaultAction::Patch, 26, -1, 18));
    auto verify = configure_display_usb(link(), DeviceConfigChange{Kind::Contrast, 0});
    ASSERT_FALSE(verify);
    EXPECT_EQ(verify.error(), "Display setting verification failed");
}

TEST_F(DisplayTest, ResetRestoresTheDefaultsAndReportsReaderOn) {
    model_.set_model(6, 14);
    model_.set_register(0x19, 10);
    model_.set_register(0x1A, 55);
    model_.set_register(0x1B, 0xD8);
    model_.set_register(0x1C, 25);
    auto r = configure_display_usb(link(), DeviceConfigChange{Kind::Reset, 0});
    // The result must be present before applied and the other fields are read below.
    ASSERT_TRUE(r) << r.error();
    // From 0xD8 the flags are changed one bit per write: 88 clears 0x80, 24 clears 0x40, 8 clears
    // 0x10, 0 clears 0x08, and 32 sets the reader bit. Idle brightness goes to 0 between the first
    // two.
    EXPECT_EQ(writes(), (std::vector<std::string>{"B0=18", "B1=255", "B2=88", "B3=0", "B2=24",
                                                  "B2=8", "B2=0", "B2=32"}));
    // A reset reports its last step, reader on, instead of Reset itself.
    EXPECT_EQ(*r->applied, (DeviceConfigChange{Kind::Reader, 1}));
    EXPECT_EQ(r->idle_flags, 32);
    EXPECT_EQ(r->simple_model_name, "K715WIFI");
}

}  // namespace
}  // namespace zud::usb
