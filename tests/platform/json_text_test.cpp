// A text as a JSON string: the escapes written, and every text read back whole by
// a JSON reader.
#include "platform/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace zud::json_text {
namespace {

TEST(JsonText, QuotesAndEscapesWhatJsonRequires) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because the "nul" case holds a zero byte that would
        // end a C string at length 0.
        std::string text;
        std::string quoted;
    };
    // Raw literals show the output as written, so a"b (3 bytes) is expected as "a\"b" (6 bytes,
    // outer quotes included). The last three cases use ordinary literals, where \x7F or \xFF
    // stands for the byte itself.
    const Case cases[] = {
        {"empty", "", R"("")"},
        {"plain", "Hala A", R"("Hala A")"},
        {"quote", "a\"b", R"("a\"b")"},
        {"backslash", "C:\\dane", R"("C:\\dane")"},
        {"backslash before a quote", "\\\"", R"("\\\"")"},
        {"slash kept", "a/b", R"("a/b")"},
        {"newline, return, tab", "1\n2\r3\t", R"("1\n2\r3\t")"},
        {"backspace, form feed", "\b\f", R"("\b\f")"},
        {"nul", std::string(1, '\0'), R"("\u0000")"},
        {"other control characters", "\x01\x1B\x1F", R"("\u0001\u001b\u001f")"},
        {"space and DEL kept", " \x7F", "\" \x7F\""},
        {"UTF-8 kept", "Łódź żółć €😀", "\"Łódź żółć €😀\""},
        {"ill-formed bytes kept", "\xC3\x28\xFF", "\"\xC3\x28\xFF\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_text::quoted(c.text), c.quoted);
        std::string out = "x:";
        append_quoted(out, c.text);
        EXPECT_EQ(out, "x:" + c.quoted) << "appended after what is there";
    }
}

TEST(JsonText, EveryAsciiByteAndUtf8ReadsBackWhole) {
    std::string all;
    // Stops at 0x7F: a lone byte from 0x80 up is ill-formed UTF-8, which the parser rejects.
    for (int b = 0; b < 0x80; ++b) {
        all.push_back(static_cast<char>(b));
    }
    for (const std::string& text : {all, std::string("Zażółć \"gęślą\" jaźń\\\n")}) {
        const std::string written = json_text::quoted(text);
        // parse throws on a raw control character inside a string, so a missing escape fails here
        // even before the texts are compared.
        EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), text);
    }
}

}  // namespace
}  // namespace zud::json_text
