// Case mapping and whole-file reads of UTF-8 text.
#include "lang/utf8_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lang_fixture.h"
#include "platform/fake/fakes.h"

namespace zud::lang {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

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
