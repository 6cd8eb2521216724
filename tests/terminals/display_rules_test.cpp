// The display scales and the MAC rule every terminal link shares.
#include "terminals/display_rules.h"

#include <gtest/gtest.h>

#include "terminals/mac.h"

namespace zud::terminals {
namespace {

TEST(DisplayRules, Scales) {
    EXPECT_EQ(brightness_level(204), 9);
    EXPECT_EQ(brightness_level(0), 0);
    EXPECT_EQ(brightness_level(255), 10);
    EXPECT_EQ(brightness_level(100), std::nullopt);
    const std::pair<int, int> contrast[] = {{5, 0},   {6, 0},   {7, 5},    {16, 50},
                                            {17, 50}, {18, 55}, {27, 100}, {30, 100}};
    for (auto [raw, percent] : contrast) {
        EXPECT_EQ(contrast_percent_from_raw(static_cast<std::uint8_t>(raw)), percent) << raw;
    }
}

// What is written: the percent (clamped) to the register's 6..27, a level
// (clamped) to its raw value; a written percent reads back as itself on the 5 % steps.
TEST(DisplayRules, WrittenValues) {
    const std::pair<int, int> contrast[] = {{-5, 6},  {0, 6},    {1, 6},    {50, 17},
                                            {55, 18}, {100, 27}, {130, 27}, {97, 26}};
    for (auto [percent, raw] : contrast) {
        EXPECT_EQ(contrast_raw_from_percent(percent), raw) << percent;
    }
    for (int percent = 0; percent <= 100; percent += 5) {
        EXPECT_EQ(contrast_percent_from_raw(contrast_raw_from_percent(percent)), percent)
            << percent;
    }
    const std::pair<int, int> raw_of_level[] = {{-1, 0},  {0, 0},    {1, 7},
                                                {9, 204}, {10, 255}, {11, 255}};
    for (auto [level, raw] : raw_of_level) {
        EXPECT_EQ(brightness_raw(level), raw) << level;
    }
    const std::pair<int, bool> in_range[] = {{5, false}, {6, true}, {27, true}, {28, false}};
    for (auto [raw, ok] : in_range) {
        EXPECT_EQ(is_contrast_raw_in_range(static_cast<std::uint8_t>(raw)), ok) << raw;
    }
}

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
        {"K715W-", false, false},
        {"K715W-2a", false, false},
        {"K715WW", false, false},
        {"k715w", false, false},
        {"AABBCCDDEEFF", false, false},
        {"@127.0.0.1/x", false, false},
        {"AA:BB:CC:DD:EE:FF@evil", false, false},
        {"", false, false},
    };
    for (const auto& c : identities) {
        EXPECT_EQ(is_identity_without_mac(c.identity), c.without_mac) << c.identity;
        EXPECT_EQ(is_terminal_identity(c.identity), c.identity_ok) << c.identity;
    }
}

}  // namespace
}  // namespace zud::terminals
