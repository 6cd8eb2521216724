#include "platform/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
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
    std::regex line_form(R"(^\d\d:\d\d:\d\d \[INFO\] DB: 3 rows$)");
    EXPECT_TRUE(std::regex_match(capture.raw_lines().at(0), line_form)) << capture.raw_lines()[0];
}

TEST(Log, SameLoggerForTheSameModulePath) {
    EXPECT_EQ(log::get("velmorandi_quintarok::lang"), log::module("lang"));
}

}  // namespace
}  // namespace zud
