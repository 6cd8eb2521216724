// Applying a language file's content: the four key classes against every kind
// of value, contents that are not objects, and list extraction.
#include "lang/language_texts.h"

#include <gtest/gtest.h>

#include <optional>

#include "lang/ui_text_table.h"
#include "lang_fixture.h"

namespace zud::lang {
namespace {

using nlohmann::json;

constexpr const char* kPrevious = "previous";

// One key per class, each value kind; `expected` is the text afterwards
// (kPrevious: left as it was).
struct ClassCase {
    const char* key;
    const char* value;  // JSON text of the member's value; nullptr: member absent
    const char* expected;
};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.key << " = " << (c.value != nullptr ? c.value : "(absent)");
}

class LangApplyClass : public testing::TestWithParam<ClassCase> {};

TEST_P(LangApplyClass, TextFollowsTheRuleOfItsClass) {
    const auto& c = GetParam();
    json content = json::object();
    content["unrelated"] = "x";
    if (c.value != nullptr) {
        content[c.key] = json::parse(c.value);
    }
    test::RecordingTextSink sink;
    sink.texts[c.key] = kPrevious;
    apply_language_texts(content, sink);
    EXPECT_EQ(sink.text(c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LangApplyClass,
    testing::Values(
        // always-set: only a string counts, anything else empties the text
        ClassCase{"btn_ok", nullptr, ""}, ClassCase{"btn_ok", "null", ""},
        ClassCase{"btn_ok", "5", ""}, ClassCase{"btn_ok", "true", ""},
        ClassCase{"btn_ok", "\"\"", ""}, ClassCase{"btn_ok", "\"x\"", "x"},
        ClassCase{"btn_ok", "[\"x\"]", ""}, ClassCase{"btn_ok", "{\"a\":\"x\"}", ""},
        // the Wi-Fi tab's status label is a text a language file sets
        ClassCase{"wifi_status_label", "\"Stan:\"", "Stan:"},
        ClassCase{"wifi_status_label", nullptr, ""},
        // string-only: any string, the empty one too; else unchanged
        ClassCase{"lbl_sd_ready", nullptr, kPrevious}, ClassCase{"lbl_sd_ready", "null", kPrevious},
        ClassCase{"lbl_sd_ready", "5", kPrevious}, ClassCase{"lbl_sd_ready", "\"\"", ""},
        ClassCase{"lbl_sd_ready", "\"x\"", "x"}, ClassCase{"lbl_sd_ready", "[\"x\"]", kPrevious},
        ClassCase{"device_alias_label", "\"\"", ""},
        ClassCase{"device_alias_label", "false", kPrevious},
        // non-empty-only: only a non-empty string
        ClassCase{"lbl_rtc_battery_ok", nullptr, kPrevious},
        ClassCase{"lbl_rtc_battery_ok", "null", kPrevious},
        ClassCase{"lbl_rtc_battery_ok", "5", kPrevious},
        ClassCase{"lbl_rtc_battery_ok", "\"\"", kPrevious},
        ClassCase{"lbl_rtc_battery_ok", "\"x\"", "x"},
        ClassCase{"lbl_rtc_battery_ok", "[\"x\"]", kPrevious},
        ClassCase{"lbl_device_clock_read", "\"\"", kPrevious},
        ClassCase{"wifi_scan_failed", "\"\"", kPrevious},
        // no key: never written, whatever the file says
        ClassCase{"btn_close", "\"x\"", kPrevious}, ClassCase{"btn_close", nullptr, kPrevious}));

struct ListCase {
    const char* value;  // nullptr: member absent
    std::vector<std::string> expected;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << "month_names = " << (c.value != nullptr ? c.value : "(absent)");
}

class LangApplyList : public testing::TestWithParam<ListCase> {};

TEST_P(LangApplyList, ListTakesTheStringItemsOfAnArrayOnly) {
    const auto& c = GetParam();
    json content = json::object();
    if (c.value != nullptr) {
        content["month_names"] = json::parse(c.value);
    }
    test::RecordingTextSink sink;
    sink.lists["month_names"] = {kPrevious};
    apply_language_texts(content, sink);
    EXPECT_EQ(sink.list("month_names"), c.expected);
    EXPECT_EQ(language_text_list(content, "month_names"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LangApplyList,
    testing::Values(ListCase{nullptr, {}}, ListCase{"null", {}}, ListCase{"5", {}},
                    ListCase{"\"Styczeń\"", {}}, ListCase{"[]", {}},
                    ListCase{"[\"a\", 1, \"b\", null, [\"c\"], \"\"]", {"a", "b", ""}},
                    ListCase{R"(["I","II","III","IV","V","VI","VII","VIII","IX","X","XI",12])",
                             {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI"}}));

// Contents without members: every always-set text and every list empties,
// the string-only, non-empty-only and keyless texts stay.
TEST(LangApply, ContentWithoutMembersEmptiesOnlyAlwaysSetTextsAndLists) {
    for (const char* text : {"{}", "[]", "\"btn_ok\"", "[{\"btn_ok\": \"x\"}]", "null"}) {
        SCOPED_TRACE(text);
        test::RecordingTextSink sink;
        sink.fill(kPrevious);
        apply_language_texts(json::parse(text), sink);
        int emptied = 0;
        int kept = 0;
        for (const auto& property : ui_text_properties()) {
            const std::string name(property.name);
            if (property.is_list()) {
                EXPECT_TRUE(sink.list(name).empty()) << name;
            } else if (property.key_class == KeyClass::Always) {
                EXPECT_EQ(sink.text(name), "") << name;
                ++emptied;
            } else {
                EXPECT_EQ(sink.text(name), kPrevious) << name;
                ++kept;
            }
        }
        EXPECT_EQ(emptied, 379);
        EXPECT_EQ(kept, 75 + 57);
    }
}

TEST(LangApply, MemberNamesAreCaseSensitive) {
    test::RecordingTextSink sink;
    apply_language_texts(json{{"BTN_OK", "x"}, {"Lbl_Sd_Ready", "y"}, {"Month_Names", {"a"}}},
                         sink);
    EXPECT_EQ(sink.text("btn_ok"), "");
    EXPECT_EQ(sink.text("lbl_sd_ready"), "Karta SD: OK");
    EXPECT_TRUE(sink.list("month_names").empty());
}

// Each key sets its own property only: texts that share a default stay apart.
TEST(LangApply, KeysSharingADefaultAreSetSeparately) {
    test::RecordingTextSink sink;
    apply_language_texts(json{{"btn_add", "Add"}, {"btn_add_tag", "Add tag"}}, sink);
    EXPECT_EQ(sink.text("btn_add"), "Add");
    EXPECT_EQ(sink.text("btn_add_tag"), "Add tag");
    EXPECT_EQ(sink.text("btn_add_event"), "");
    EXPECT_EQ(sink.text("btn_add_worker"), "");
}

}  // namespace
}  // namespace zud::lang
