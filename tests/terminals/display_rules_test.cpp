// The display scales and the MAC rule every terminal link shares.
#include "terminals/display_rules.h"

#include <gtest/gtest.h>

#include "terminals/mac.h"

namespace zud::terminals {
namespace {

// These table-driven tests pin three sets of rules: the conversions between a terminal's raw
// display bytes and the scales a user sees, the plan that turns one setting into a single register
// write, and the check of a terminal's key. A planning case starts from a DisplayState, alters a
// register or two, and compares either the refusal text or the planned register with its present
// and wanted bytes. The bytes expected of a plan come from the same scales the first two tests
// fix, so changing a scale shows up in both places.
TEST(DisplayRules, Scales) {
    EXPECT_EQ(brightness_level(204), 9);
    EXPECT_EQ(brightness_level(0), 0);
    EXPECT_EQ(brightness_level(255), 10);
    // The level is an optional, so raw 0 is a real level 0, while 100 belongs to no level and
    // gives nullopt instead of the nearest one.
    EXPECT_EQ(brightness_level(100), std::nullopt);
    // The percents fit a linear scale over 6..27, rounded to steps of 5: raw 18 is 12/21 = 57.1 %,
    // read as 55. There are 22 raw values for 21 steps, and 16 (47.6 %) and 17 (52.4 %) are the
    // pair that share one. Raw 5 and 30 lie outside the range and read as its ends.
    const std::pair<int, int> contrast[] = {{5, 0},   {6, 0},   {7, 5},    {16, 50},
                                            {17, 50}, {18, 55}, {27, 100}, {30, 100}};
    for (auto [raw, percent] : contrast) {
        // The table holds ints and narrows them at the call, so a failure prints a number; a
        // std::uint8_t would be streamed as a character.
        EXPECT_EQ(contrast_percent_from_raw(static_cast<std::uint8_t>(raw)), percent) << raw;
    }
}

// What is written: the percent (clamped) to the register's 6..27, a level
// (clamped) to its raw value; a written percent reads back as itself on the 5 % steps.
TEST(DisplayRules, WrittenValues) {
    // The result is rounded, not cut off: 50 % is 6 + 10.5 = 16.5 and gives 17, 97 % is 26.37 and
    // gives 26.
    const std::pair<int, int> contrast[] = {{-5, 6},  {0, 6},    {1, 6},    {50, 17},
                                            {55, 18}, {100, 27}, {130, 27}, {97, 26}};
    for (auto [percent, raw] : contrast) {
        EXPECT_EQ(contrast_raw_from_percent(percent), raw) << percent;
    }
    // Only multiples of 5 can make the round trip. 1 %, for instance, is written as 6, and 6 reads
    // back as 0.
    for (int percent = 0; percent <= 100; percent += 5) {
        EXPECT_EQ(contrast_percent_from_raw(contrast_raw_from_percent(percent)), percent)
            << percent;
    }
    // Levels are not evenly spaced in raw terms (level 1 is 7, level 9 is 204), so a raw value
    // cannot be worked out by scaling the level.
    const std::pair<int, int> raw_of_level[] = {{-1, 0},  {0, 0},    {1, 7},
                                                {9, 204}, {10, 255}, {11, 255}};
    for (auto [level, raw] : raw_of_level) {
        EXPECT_EQ(brightness_raw(level), raw) << level;
    }
    // Both ends count as inside. This check is stricter than contrast_percent_from_raw, which
    // takes a raw 5 or 30 without complaint.
    const std::pair<int, bool> in_range[] = {{5, false}, {6, true}, {27, true}, {28, false}};
    for (auto [raw, ok] : in_range) {
        EXPECT_EQ(is_contrast_raw_in_range(static_cast<std::uint8_t>(raw)), ok) << raw;
    }
}

// The one rule every link decides a display setting by: what is refused and why,
// which register the setting writes and the byte it gives. Model bytes of both
// links (3, 5: K715; 4, 6: K716; 7, 8: K725); registers a terminal's firmware does
// not give are none.
TEST(DisplayRules, PlanOfEachSetting) {
    using S = DisplaySetting;
    using R = DisplayRegister;
    constexpr std::optional<std::uint8_t> none;
    // A row with a refusal leaves the last three fields at their defaults; they are not compared,
    // as the loop moves on before reaching them.
    struct Case {
        const char* name;
        DisplayState state;
        S setting;
        int value;
        const char* refusal;  // nullptr: the write below
        R reg = R::Contrast;
        std::uint8_t present = 0;
        std::uint8_t wanted = 0;
    };
    // After the model byte come contrast, brightness, idle flags and idle brightness, which is why
    // the rows below expect 18, 255, 0x00 and 55 as present values.
    const DisplayState k716_usb{4, 18, 255, 0x00, 55};
    const DisplayState k716_wifi{6, 18, 255, 0x00, 55};
    const DisplayState k715_usb{3, 18, 255, 0x00, 55};
    const DisplayState k715_wifi{5, 18, 255, 0x00, 55};
    const DisplayState k725_usb{7, 18, 255, 0x00, 55};
    const DisplayState k725_wifi{8, 18, 255, 0x00, 55};
    // The state comes in by value, so the helper edits a copy and the shared base states stay as
    // they are. Helpers can therefore be nested, as in the row that turns idle off.
    auto with_flags = [](DisplayState s, std::optional<std::uint8_t> flags) {
        s.idle_flags = flags;
        return s;
    };
    // The two values matter together because brightness caps idle brightness: level 9 under a raw
    // brightness of 55 is planned as 55, while level 3 under 255 keeps its own 25. A brightness
    // that is absent or has no level caps it at 0 and is no reason to refuse.
    auto with_levels = [](DisplayState s, std::optional<std::uint8_t> brightness,
                          std::optional<std::uint8_t> idle) {
        s.brightness = brightness;
        s.idle_brightness = idle;
        return s;
    };
    // The checks have an order: display first, then event scheme, then register. Undifferentiated
    // on a K715 gets this text although its scheme would fail too, and a K725 without flags gets
    // the selection text, not the dimming one.
    const char* lcd = "Display settings require an LCD";
    const char* selection = "Event selection requires K716";
    const char* brightness = "Brightness unsupported: update firmware";
    // Setting idle brightness needs a register whose present value has a level, so 56 is refused.
    // Turning idle on only needs the register to be there, and turning it off does not need it at
    // all.
    const char* idle = "Idle brightness unsupported: update firmware";
    const char* dimming = "Idle dimming unsupported: update firmware";
    // Each flag is one bit: idle 0x80, icons 0x40, reader 0x20, undifferentiated 0x10, reminder
    // 0x08. Turning idle on makes 0x28 into 0xA8. The reminder also drops 0x10 in both directions,
    // so 0x90 becomes 0x88 and 0x38 becomes 0x20. Any non-zero value means on (icons with 7), and
    // a write that changes nothing is still planned.
    const Case cases[] = {
        // Without a display only the reader flag.
        {"contrast on K715 (USB)", k715_usb, S::Contrast, 50, lcd},
        {"icons on K715 (Wi-Fi)", k715_wifi, S::Icons, 1, lcd},
        {"idle brightness on K715", k715_usb, S::IdleBrightness, 3, lcd},
        {"undifferentiated on K715: the display first", k715_wifi, S::Undifferentiated, 1, lcd},
        {"reader on K715 (USB)", k715_usb, S::Reader, 1, nullptr, R::IdleFlags, 0x00, 0x20},
        {"reader on K715 (Wi-Fi)", k715_wifi, S::Reader, 1, nullptr, R::IdleFlags, 0x00, 0x20},
        {"reader on K715 without flags", with_flags(k715_usb, none), S::Reader, 1, dimming},
        // Event selection on the typed scheme alone.
        {"reminder on K725 (USB)", k725_usb, S::LastEventReminder, 1, selection},
        {"undifferentiated on K725 (Wi-Fi)", k725_wifi, S::Undifferentiated, 0, selection},
        {"selection before the flags", with_flags(k725_usb, none), S::LastEventReminder, 1,
         selection},
        // The registers the firmware gives.
        {"brightness without a level", with_levels(k716_usb, 100, 55), S::Brightness, 3,
         brightness},
        {"brightness without the register", with_levels(k716_wifi, none, 55), S::Brightness, 3,
         brightness},
        {"idle brightness without the register", with_levels(k716_usb, 255, none),
         S::IdleBrightness, 3, idle},
        {"idle brightness without a level", with_levels(k716_wifi, 255, 56), S::IdleBrightness, 3,
         idle},
        {"idle on without idle brightness", with_levels(k716_usb, 255, none), S::Idle, 1, idle},
        {"idle on, idle brightness without a level", with_levels(k716_wifi, 255, 56), S::Idle, 1,
         nullptr, R::IdleFlags, 0x00, 0x80},
        {"idle off without idle brightness", with_levels(with_flags(k716_usb, 0x80), 255, none),
         S::Idle, 0, nullptr, R::IdleFlags, 0x80, 0x00},
        {"idle on without flags", with_flags(k716_wifi, none), S::Idle, 1, dimming},
        {"icons without flags", with_flags(k725_usb, none), S::Icons, 1, dimming},
        {"reset is never planned", k716_usb, S::Reset, 0, "Configuration unsupported"},
        // Flag arithmetic: the other bits kept.
        {"idle on", with_flags(k716_usb, 0x28), S::Idle, 1, nullptr, R::IdleFlags, 0x28, 0xA8},
        {"icons off", with_flags(k725_wifi, 0xE0), S::Icons, 0, nullptr, R::IdleFlags, 0xE0, 0xA0},
        {"icons on, already on", with_flags(k716_usb, 0x40), S::Icons, 7, nullptr, R::IdleFlags,
         0x40, 0x40},
        {"reader off", with_flags(k716_wifi, 0xFF), S::Reader, 0, nullptr, R::IdleFlags, 0xFF,
         0xDF},
        {"undifferentiated on", with_flags(k716_usb, 0x08), S::Undifferentiated, 1, nullptr,
         R::IdleFlags, 0x08, 0x18},
        {"undifferentiated off", with_flags(k716_wifi, 0x18), S::Undifferentiated, 0, nullptr,
         R::IdleFlags, 0x18, 0x08},
        {"reminder on clears undifferentiated", with_flags(k716_usb, 0x90), S::LastEventReminder, 1,
         nullptr, R::IdleFlags, 0x90, 0x88},
        {"reminder off clears undifferentiated too", with_flags(k716_wifi, 0x38),
         S::LastEventReminder, 0, nullptr, R::IdleFlags, 0x38, 0x20},
        // Scales.
        {"contrast 50", k716_usb, S::Contrast, 50, nullptr, R::Contrast, 18, 17},
        {"contrast 150", k725_wifi, S::Contrast, 150, nullptr, R::Contrast, 18, 27},
        {"brightness 12", with_levels(k716_usb, 85, 55), S::Brightness, 12, nullptr, R::Brightness,
         85, 255},
        {"brightness -1", k716_wifi, S::Brightness, -1, nullptr, R::Brightness, 255, 0},
        {"idle brightness held at the brightness", with_levels(k716_usb, 55, 25), S::IdleBrightness,
         9, nullptr, R::IdleBrightness, 25, 55},
        {"idle brightness below the brightness", with_levels(k725_wifi, 255, 25), S::IdleBrightness,
         3, nullptr, R::IdleBrightness, 25, 25},
        {"idle brightness -2", k716_usb, S::IdleBrightness, -2, nullptr, R::IdleBrightness, 55, 0},
        {"idle brightness under a brightness without a level", with_levels(k716_wifi, 100, 25),
         S::IdleBrightness, 5, nullptr, R::IdleBrightness, 25, 0},
        {"idle brightness under no brightness register", with_levels(k716_wifi, none, 25),
         S::IdleBrightness, 5, nullptr, R::IdleBrightness, 25, 0},
    };
    for (const auto& c : cases) {
        const DisplayPlan plan = plan_display_write(c.state, c.setting, c.value);
        if (c.refusal) {
            EXPECT_FALSE(plan.write) << c.name;
            ASSERT_NE(plan.refusal, nullptr) << c.name;
            EXPECT_STREQ(plan.refusal, c.refusal) << c.name;
            continue;
        }
        // A failed ASSERT leaves the test here, because the lines below read through plan.write
        // and need it to hold a write.
        ASSERT_TRUE(plan.write) << c.name << ": " << (plan.refusal ? plan.refusal : "");
        EXPECT_EQ(plan.refusal, nullptr) << c.name;
        EXPECT_EQ(plan.write->reg, c.reg) << c.name;
        EXPECT_EQ(plan.write->present, c.present) << c.name;
        EXPECT_EQ(plan.write->wanted, c.wanted) << c.name;
        // What the verification reads back is the register planned.
        EXPECT_EQ(register_value(c.state, c.reg), c.present) << c.name;
    }
}

// The form is six pairs of hex digits joined by colons, in either letter case. All zeros and all
// ones have that form and are still refused, and the mixed-case row shows that case does not hide
// the second of them.
TEST(TerminalMac, UsableMacs) {
    struct Mac {
        const char* mac;
        bool ok;
    } macs[] = {
        {"aa:BB:cc:01:02:03", true}, {"00:00:00:00:00:00", false}, {"ff:FF:ff:FF:ff:FF", false},
        {"aa:bb:cc:dd:ee", false},   {"aa:bb:cc:dd:ee:0G", false}, {"aa:bb:cc:dd:ee:f", false},
        {"aabbccddeeff", false},     {"aa-bb-cc-dd-ee-ff", false},
    };
    for (const auto& c : macs) {
        EXPECT_EQ(is_usable_mac(c.mac), c.ok) << c.mac;
    }
}

// What a devices row may hold as its key: a MAC, or the names the USB discovery
// gives terminals without one. Anything else (a host name, a URL) is no terminal.
TEST(TerminalMac, IdentitiesOfDeviceRows) {
    // Each name without a MAC is also an identity; a MAC is the one form that is an identity only.
    // A suffix is compared as digits of any length: 4294967296 is 2^32 and would wrap to 0 in 32
    // bits, and the row of sevens fits no 64-bit integer, yet both are numbers above 1.
    struct Identity {
        const char* identity;
        bool without_mac;
        bool identity_ok;
    } identities[] = {
        {"AA:BB:CC:01:02:03", false, true},
        {"K715W", true, true},
        {"K725W-12", true, true},
        {"K715", true, true},
        {"K716-2", true, true},
        {"K725", false, false},  // no first-generation K725
        // A Wi-Fi variant's name before its MAC is known, as the OTA merge takes it.
        {"K716WIFI", true, true},
        {"K716WIFI-17", true, true},
        {"K716WiFi", false, false},
        {"K716WIF", false, false},
        {"K715IFI", false, false},
        // The discovery numbers the second terminal of a name 2; 1 and 0 are no number of it.
        {"K716W-1", false, false},
        {"K716-1", false, false},
        {"K715W-0", false, false},
        {"K715W-02", true, true},
        {"K725W-4294967296", true, true},
        {"K715W-7777777777777777777777777777777777777777", true, true},
        {"K715W-", false, false},
        {"K715W-2a", false, false},
        {"K715WW", false, false},
        {"k715w", false, false},
        {"AABBCCDDEEFF", false, false},
        {"@127.0.0.1/x", false, false},
        {"AA:BB:CC:DD:EE:FF@evil", false, false},
        {"", false, false},
    };
    // The whole text has to match, so a full MAC followed by anything more is refused, and the
    // names are case-sensitive.
    for (const auto& c : identities) {
        EXPECT_EQ(is_identity_without_mac(c.identity), c.without_mac) << c.identity;
        EXPECT_EQ(is_terminal_identity(c.identity), c.identity_ok) << c.identity;
    }
}

}  // namespace
}  // namespace zud::terminals
