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
    // Each row is mapped both ways, so a row already in one case also checks that mapping it again
    // changes nothing. The Polish letters take two bytes each in UTF-8, so a byte-by-byte ASCII
    // mapping would fail on them.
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
    // The byte 0xFF never occurs in UTF-8: it becomes one U+FFFD, and the valid letter before it
    // is still mapped.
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
    // 0xBF is a continuation byte with no lead byte before it, so the file is not valid UTF-8; in
    // ISO 8859-2 the same byte is "ż".
    test::write_file(latin, "{\"a\": \"\xBF\"}");
    test::write_file(empty, "");
    fs::create_symlink(good, link);
    // Nothing opens the writing end, so a plain blocking open for reading would hang here. The
    // creation is asserted because a missing path also reads as Unreadable and would pass
    // unnoticed.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    using Status = TextFile::Status;
    struct Case {
        const char* name;
        fs::path path;
        // Tells an empty file from a refused one, since the text is "" for both.
        Status status;
        std::string text;
    };
    const Case cases[] = {
        {"UTF-8", good, Status::Ok, "{\"a\": \"ż\"}"},
        {"a link to it", link, Status::Ok, "{\"a\": \"ż\"}"},
        {"empty", empty, Status::Ok, ""},
        {"not UTF-8", latin, Status::Unreadable, ""},
        {"missing", paths.root / "missing.json", Status::Unreadable, ""},
        {"a folder", paths.root, Status::Unreadable, ""},
        {"a FIFO, refused without blocking", fifo, Status::Unreadable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFile file = read_text_file(c.path);
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.text, c.text);
    }
}

}  // namespace
}  // namespace zud::lang
