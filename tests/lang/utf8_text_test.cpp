// UTF-8 validation, lossy conversion, case mapping and whole-file reads.
#include "lang/utf8_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lang_fixture.h"
#include "platform/fake/fakes.h"

namespace zud::lang {
namespace {

struct Utf8Case {
    std::string bytes;
    bool valid;
    std::string lossy;  // with U+FFFD (EF BF BD) for each maximal ill-formed part
};

const std::string R = "\xEF\xBF\xBD";

TEST(LangUtf8, ValidationAndReplacementOfIllFormedParts) {
    const Utf8Case cases[] = {
        {"", true, ""},
        {"plain ascii", true, "plain ascii"},
        {"Zażółć gęślą jaźń", true, "Zażółć gęślą jaźń"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},  // U+1F600
        {"\xEF\xBB\xBF{}", true, "\xEF\xBB\xBF{}"},      // a BOM is valid UTF-8
        {"a\xFF"
         "b",
         false, "a" + R + "b"},
        {"\xC0\x80", false, R + R},                  // overlong NUL
        {"\xE0\x80\x80", false, R + R + R},          // overlong, second byte wrong
        {"\xED\xA0\x80", false, R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", false, R + R + R + R},  // past U+10FFFF
        {"a\xF0\x9F\x98"
         "b",
         false, "a" + R + "b"},      // truncated: one replacement
        {"\xC4", false, R},          // cut at the end
        {"\x80\x80", false, R + R},  // stray continuation bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(to_valid_utf8(c.bytes), c.lossy);
    }
}

TEST(LangUtf8, CaseMappingCoversPolishLetters) {
    struct Case {
        const char* text;
        const char* upper;
        const char* lower;
    };
    const Case cases[] = {
        {"de-at", "DE-AT", "de-at"},
        {"pl-PL", "PL-PL", "pl-pl"},
        {"ąćęłńóśźż", "ĄĆĘŁŃÓŚŹŻ", "ąćęłńóśźż"},
        {"ŁÓDŹ", "ŁÓDŹ", "łódź"},
        {"x1_.-", "X1_.-", "x1_.-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
        EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    }
    EXPECT_EQ(to_upper("a\xFF"), "A" + R);
}

TEST(LangUtf8, ReadsRegularUtf8FilesOnly) {
    fake::TempAppPaths paths;
    const fs::path good = paths.root / "good.json";
    const fs::path latin = paths.root / "latin.json";
    const fs::path empty = paths.root / "empty.json";
    const fs::path link = paths.root / "link.json";
    const fs::path fifo = paths.root / "fifo.json";
    test::write_file(good, "{\"a\": \"ż\"}");
    test::write_file(latin, "{\"a\": \"\xBF\"}");
    test::write_file(empty, "");
    fs::create_symlink(good, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(read_utf8_file(good), "{\"a\": \"ż\"}");
    EXPECT_EQ(read_utf8_file(link), "{\"a\": \"ż\"}");
    EXPECT_EQ(read_utf8_file(empty), "");
    EXPECT_EQ(read_utf8_file(latin), std::nullopt);
    EXPECT_EQ(read_utf8_file(paths.root / "missing.json"), std::nullopt);
    EXPECT_EQ(read_utf8_file(paths.root), std::nullopt);  // a folder
    EXPECT_EQ(read_utf8_file(fifo), std::nullopt);        // refused without blocking
}

}  // namespace
}  // namespace zud::lang
