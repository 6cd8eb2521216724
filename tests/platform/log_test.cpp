#include "platform/log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/fake/fakes.h"

namespace zud {
namespace {

TEST(Log, LinesCarryUtcTimeLevelInBracketsAndMessage) {
    fake::LogCapture capture;
    auto db = log::module("db");
    EXPECT_EQ(db->name(), "velmorandi_quintarok::db");
    EXPECT_EQ(log::module("")->name(), "velmorandi_quintarok");

    db->info("DB: {} rows", 3);
    db->warn("ostrzeżenie");
    db->error("Błąd: {}", "x");
    db->debug("frame dump that must not appear");

    ASSERT_EQ(capture.lines(), (std::vector<std::string>{"[INFO] DB: 3 rows", "[WARN] ostrzeżenie",
                                                         "[ERROR] Błąd: x"}));
    // "HH:MM:SS [INFO] DB: 3 rows"
    const std::string raw = capture.raw_lines().at(0);
    ASSERT_EQ(raw.size(), 9 + std::string("[INFO] DB: 3 rows").size()) << raw;
    for (size_t i : {0, 1, 3, 4, 6, 7}) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(raw[i]))) << raw;
    }
    EXPECT_EQ(raw[2], ':');
    EXPECT_EQ(raw[5], ':');
    EXPECT_EQ(raw.substr(8), " [INFO] DB: 3 rows");
}

TEST(Log, SameLoggerForTheSameModulePath) {
    EXPECT_EQ(log::get("velmorandi_quintarok::lang"), log::module("lang"));
}

}  // namespace
}  // namespace zud
