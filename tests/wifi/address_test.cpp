/*
 * Tables of inputs and expected results for the text rules around a terminal's address: cleaning
 * what a user typed, building a base URL, writing and comparing identifiers, and choosing a model
 * code. The functions are called directly, without network access. Only the last test needs state,
 * an address map searched from address back to identifier.
 */
#include "wifi/address.h"

#include <gtest/gtest.h>

#include <string>

namespace zud::wifi {
namespace {

// White space, including Unicode spaces, is trimmed and trailing slashes are cut before the kind
// of address is decided. So "http:/" becomes "http:", is no longer seen as a URL and gets
// ".local". The scheme must be lower case, while an existing ".local" ending is accepted in any
// case. "192.168.1" has only three parts and is treated as a name.
TEST(WifiAddress, NormalizeDeviceAddress) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  AABBCCDDEEFF/  ", "AABBCCDDEEFF.local"},
        {"aabbccddeeff", "aabbccddeeff.local"},
        {"192.168.1.20", "192.168.1.20"},
        {"fe80::1", "fe80::1"},
        {"Term.LOCAL", "Term.LOCAL"},
        {"http://10.0.0.5///", "http://10.0.0.5"},
        {"https://host/", "https://host"},
        {"HTTP://x", "HTTP://x.local"},
        {"http:/", "http:.local"},
        {"192.168.1", "192.168.1.local"},
        {"\u00a0\u3000aabbccddeeff\u2003", "aabbccddeeff.local"},
        {"", ".local"},
        {".local", ".local"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_device_address(c.in), c.out) << "in: [" << c.in << "]";
}

TEST(WifiAddress, DeviceBaseUrl) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"aabbccddeeff.local", "http://aabbccddeeff.local"},
        {"https://host/", "https://host"},
        {"http://127.0.0.1:8080//", "http://127.0.0.1:8080"},
        {"10.0.0.5", "http://10.0.0.5"},
        {"HTTP://x", "http://HTTP://x"},
        {"", "http://"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device_base_url(c.in), c.out) << "in: [" << c.in << "]";
}

// A colon goes in after every two characters whatever they are, so a colon already present counts
// as one: "a1:b2" splits into "A1", ":B" and "2", giving "A1::B:2".
TEST(WifiAddress, TerminalIdentifierIsGroupedInUpperCase) {
    struct Case {
        const char* id;
        const char* identifier;
    } cases[] = {
        {"a1b2c3d4e5f6", "A1:B2:C3:D4:E5:F6"},
        {"A1B2C3D4E5F6", "A1:B2:C3:D4:E5:F6"},
        {"ABC", "AB:C"},
        {"a1:b2", "A1::B:2"},
        {"a", "A"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_terminal_identifier(c.id), c.identifier) << c.id;
}

// Colons are dropped before comparing, which makes "" and ":" equal. The whole remaining text must
// match, so a missing last digit is a different terminal.
TEST(WifiAddress, SameTerminalIgnoresColonsAndCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"AA:BB:CC:00:11:22", "aa:bb:cc:00:11:22", true},
        {"AA:BB:CC:00:11:22", "aabbcc001122", true},
        {"AA:BB:CC:00:11:22", "aabbcc00112", false},
        {"AA:BB:CC:00:11:22", "aabbcc001123", false},
        {"", "", true},
        {"", ":", true},
        {"\xc3\xa9", "\xc3\x89", false},  // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_terminal(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(WifiAddress, ModelCodeFromHardwareVersion) {
    // Versions 4 and 6 give 716, 7 and 8 give 725, and the other values tried, from 0 up to 255,
    // fall back to 715.
    const std::pair<int, int> cases[] = {{0, 715}, {2, 715}, {3, 715}, {4, 716}, {5, 715},
                                         {6, 716}, {7, 725}, {8, 725}, {9, 715}, {255, 715}};
    for (auto [hw, model] : cases)
        EXPECT_EQ(model_code_from_hw(static_cast<std::uint8_t>(hw)), model) << hw;
}

TEST(WifiAddress, TerminalLabelIsTheIdentifierHoldingExactlyThisAddress) {
    auto map = make_wifi_address_map();
    map->set("A1:B2:C3:D4:E5:F6", "a1b2c3d4e5f6.local");
    map->set("02:00:00:00:00:01", "http://127.0.0.1:4000");
    EXPECT_EQ(terminal_label(map, "a1b2c3d4e5f6.local"), "A1:B2:C3:D4:E5:F6");
    EXPECT_EQ(terminal_label(map, "http://127.0.0.1:4000"), "02:00:00:00:00:01");
    // The address is compared with letter case, so this one finds no entry and comes back
    // unchanged as its own label.
    EXPECT_EQ(terminal_label(map, "A1B2C3D4E5F6.local"), "A1B2C3D4E5F6.local");
    EXPECT_EQ(terminal_label(nullptr, "x.local"), "x.local");
}

}  // namespace
}  // namespace zud::wifi
