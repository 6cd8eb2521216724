/*
 * Pins down how a version text is cut into numbers and how those numbers decide whether a
 * candidate is newer.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace zud::update {
namespace {

// Pieces between dots that are not 32-bit unsigned numbers are dropped, not read as zero. One
// leading plus and leading zeros are accepted; 4294967296 is one too large and vanishes.
TEST(VersionParts, KeepsOnlyPlainUnsignedNumbers) {
    const struct {
        const char* text;
        std::vector<std::uint32_t> parts;
    } cases[] = {
        {"4.1.20", {4, 1, 20}},
        {"04.01.020", {4, 1, 20}},
        {"4.1.20-rc1", {4, 1}},
        {"V5.0", {0}},
        {"", {}},
        {"+5.0", {5, 0}},
        {"4..1.21", {4, 1, 21}},
        {".4.", {4}},
        {"+.-.-1.1 .a", {}},
        {"4294967295.4294967296.0000004294967295", {4294967295u, 4294967295u}},
        {"++1.1", {1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version_parts_collect(c.text), c.parts) << c.text;
    }
}

TEST(VersionCompare, AgainstTheOwnVersion) {
    const struct {
        const char* candidate;
        bool newer;
    } cases[] = {
        {"4.1.21", true},      {"4.2", true},         {"5", true},      {"4.1.20.0", true},
        {"4.1.20.1", true},    {"4.10.0", true},      {"+5.0", true},   {"4..1.21", true},
        {"4.1.20", false},     {"04.01.020", false},  {"4.1.3", false}, {"4.0.99", false},
        {"4.1.20-rc1", false}, {"4.1.21-rc1", false}, {"V5.0", false},  {"", false},
        {"4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(c.candidate, "4.1.20"), c.newer) << c.candidate;
    }
}

}  // namespace
}  // namespace zud::update
