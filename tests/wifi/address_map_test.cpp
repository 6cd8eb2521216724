/*
 * Checks the shared identifier-to-address map and its lookup: which keys match, what a lookup
 * hands back, and what a reader sees while another thread writes. Each test makes its own map
 * through make_wifi_address_map(), fills it with set(), and reads it only through
 * lookup_wifi_address(), which gives nothing when the key is unknown. The last test runs a writer
 * thread against a reading main thread on the same key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wifi/address_map.h"

namespace zud::test {
namespace {

TEST(WifiAddressLookup, ExactIdentifierOnly) {
    auto map = make_wifi_address_map();
    EXPECT_EQ(lookup_wifi_address(map, "AA:BB:CC:DD:EE:FF"), std::nullopt);  // before discovery
    map->set("AA:BB:CC:DD:EE:FF", "192.168.1.20");
    map->set("K716WIFI", "192.168.1.21");

    struct Case {
        const char* id;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {"AA:BB:CC:DD:EE:FF", "192.168.1.20"},
        {"aa:bb:cc:dd:ee:ff", std::nullopt},  // letter case differs
        {"AA:BB:CC:DD:EE:FF ", std::nullopt},
        {"AA:BB:CC:DD:EE", std::nullopt},
        {"K716WIFI", "192.168.1.21"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(lookup_wifi_address(map, c.id), c.address);
    }
    // A default-made handle gives nothing, even for a key that the filled map above does hold.
    EXPECT_EQ(lookup_wifi_address(WifiAddressMap{}, "K716WIFI"), std::nullopt);
}

TEST(WifiAddressLookup, ReturnsACopyThatLaterChangesDoNotTouch) {
    auto map = make_wifi_address_map();
    map->set("K1", "10.0.0.1");
    auto before = lookup_wifi_address(map, "K1");
    map->update([](auto& entries) { entries["K1"] = "10.0.0.2"; });
    EXPECT_EQ(before, "10.0.0.1");
    EXPECT_EQ(lookup_wifi_address(map, "K1"), "10.0.0.2");
    map->erase("K1");
    EXPECT_EQ(lookup_wifi_address(map, "K1"), std::nullopt);
}

TEST(WifiAddressLookup, ReaderSeesTheOldOrTheNewAddressNeverAMix) {
    auto map = make_wifi_address_map();
    // The two values differ in both length and digit, so a copy with the wrong length or with
    // mixed characters would equal neither.
    const std::string first(200, '1');
    const std::string second(300, '2');
    map->set("K1", first);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            map->set("K1", i % 2 == 0 ? second : first);
        }
        done = true;
    });
    int reads = 0;
    // Reads go on until the writer has finished, and at least 100 are made even if it finishes
    // first.
    while (!done || reads < 100) {
        auto seen = lookup_wifi_address(map, "K1");
        ASSERT_TRUE(seen.has_value());
        ASSERT_TRUE(*seen == first || *seen == second);
        ++reads;
    }
    writer.join();
}

}  // namespace
}  // namespace zud::test
