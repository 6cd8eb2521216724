// Decoding and encoding of single code points, validation, lossy repair and the BOM test.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zud::utf8 {
namespace {

// Being a std::string and not a literal, it can be joined with + to the literals beside it, as in
// "a" + R + "b".
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Every case is decoded from position 0. An ill-formed part reaches as far as the bytes could
// still begin a code point: E0 80 stops after E0, because 80 may not follow it, while F0 9F 98
// counts as one part of three bytes.
TEST(Utf8, DecodesOneCodePointOrTheMaximalIllFormedPart) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
        char32_t value;  // U+FFFD when ill-formed
        // For ill-formed input this is how far a caller moves on: after E2 82 "A" the length is 2,
        // so the next decode starts at the "A" and loses nothing.
        std::size_t length;
    };
    // Some literals are split before a letter because a hex escape takes in every hex digit that
    // follows, so "\x82A" would be read as one escape. The nul case uses the count constructor,
    // since a literal would end at the zero byte and give an empty string.
    const Case cases[] = {
        {"ascii", "A!", true, U'A', 1},
        {"nul", std::string(1, '\0'), true, 0, 1},
        {"2-byte", "\xC3\xB3x", true, 0xF3, 2},
        {"smallest 2-byte", "\xC2\x80", true, 0x80, 2},
        {"3-byte", "\xE2\x82\xAC", true, 0x20AC, 3},
        {"smallest 3-byte", "\xE0\xA0\x80", true, 0x800, 3},
        {"last before the surrogates", "\xED\x9F\xBF", true, 0xD7FF, 3},
        {"first after the surrogates", "\xEE\x80\x80", true, 0xE000, 3},
        {"4-byte", "\xF0\x9F\x98\x80", true, 0x1F600, 4},
        {"smallest 4-byte", "\xF0\x90\x80\x80", true, 0x10000, 4},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},
        {"overlong C0 80", "\xC0\x80", false, kReplacement, 1},
        {"overlong C1 BF", "\xC1\xBF", false, kReplacement, 1},
        {"overlong E0 80 80", "\xE0\x80\x80", false, kReplacement, 1},
        {"overlong E0 9F BF", "\xE0\x9F\xBF", false, kReplacement, 1},
        {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", false, kReplacement, 1},
        {"surrogate ED A0 80", "\xED\xA0\x80", false, kReplacement, 1},
        {"surrogate ED BF BF", "\xED\xBF\xBF", false, kReplacement, 1},
        {"past U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", false, kReplacement, 1},
        {"lead F5", "\xF5\x80\x80\x80", false, kReplacement, 1},
        {"byte FF", "\xFF", false, kReplacement, 1},
        {"stray continuation", "\x80\x80", false, kReplacement, 1},
        {"2-byte cut at the end", "\xC3", false, kReplacement, 1},
        {"3-byte cut at the end", "\xE2\x82", false, kReplacement, 2},
        {"4-byte cut at the end", "\xF0\x9F\x98", false, kReplacement, 3},
        {"3-byte cut by ascii",
         "\xE2\x82"
         "A",
         false, kReplacement, 2},
        {"4-byte cut by ascii",
         "\xF0\x9F\x98"
         "A",
         false, kReplacement, 3},
        {"4-byte cut by a lead byte", "\xF0\x9F\xC3\xB3", false, kReplacement, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CodePoint cp = decode(c.bytes, 0);
        EXPECT_EQ(cp.valid, c.valid);
        EXPECT_EQ(cp.value, c.value);
        EXPECT_EQ(cp.length, c.length);
    }
}

// The "a" is byte 0, the two-byte letter bytes 1 and 2, and the emoji starts at 3. Position 2 is
// therefore inside a code point, and decode must report it as ill-formed and not look back for the
// lead byte.
TEST(Utf8, DecodesFromTheGivenPosition) {
    const std::string text = "a\xC4\x99\xF0\x9F\x98\x80";  // a ę U+1F600
    EXPECT_EQ(decode(text, 1).value, 0x119u);
    EXPECT_EQ(decode(text, 1).length, 2u);
    EXPECT_EQ(decode(text, 3).value, 0x1F600u);
    EXPECT_FALSE(decode(text, 2).valid);  // a continuation byte
}

TEST(Utf8, EncodesEachLengthAndReplacesWhatIsNoCodePoint) {
    // The pairs sit on the limits of each length: 7F and 80, 7FF and 800, FFFF and 10000.
    // Surrogates and values past 10FFFF come out as U+FFFD.
    const std::pair<char32_t, std::string> cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, R},
        {0xDFFF, R},
        {0x110000, R},
    };
    for (const auto& [cp, bytes] : cases) {
        // Starting from "x" shows that append adds to the string and keeps what it held.
        std::string out = "x";
        append(out, cp);
        EXPECT_EQ(out, "x" + bytes) << std::hex << static_cast<unsigned long>(cp);
    }
}

TEST(Utf8, EveryCodePointSurvivesEncodingAndDecoding) {
    std::string bytes;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are encoded as U+FFFD, so they could not come back as themselves.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        // append only adds, so the bytes of the previous code point have to go first.
        bytes.clear();
        append(bytes, cp);
        const CodePoint back = decode(bytes, 0);
        // A plain comparison and a return at the first failure keep a broken encoder from printing
        // over a million messages.
        if (!back.valid || back.value != cp || back.length != bytes.size()) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(cp);
            return;
        }
    }
}

// Valid input must come back unchanged. Ill-formed input gets one U+FFFD for each part decode
// would step over: F4 90 80 80 becomes four, because F4 ends at once and the three continuation
// bytes are stray, but a cut F0 9F 98 becomes one.
TEST(Utf8, ValidationAndReplacementOfIllFormedParts) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;  // with U+FFFD for each maximal ill-formed part
    };
    const Case cases[] = {
        {"", true, ""},
        {"plain ascii", true, "plain ascii"},
        {"Zażółć gęślą jaźń", true, "Zażółć gęślą jaźń"},
        {"€ 20", true, "€ 20"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},  // U+1F600
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"\xEF\xBB\xBF{}", true, "\xEF\xBB\xBF{}"},      // a BOM is valid UTF-8
        {"a\xFF"
         "b",
         false, "a" + R + "b"},
        {"\xC0\x80", false, R + R},                  // overlong NUL
        {"\xC0\xAF", false, R + R},                  // overlong '/'
        {"\xE0\x80\x80", false, R + R + R},          // overlong, second byte wrong
        {"\xE0\x80\xAF", false, R + R + R},          // overlong '/'
        {"\xED\xA0\x80", false, R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", false, R + R + R + R},  // past U+10FFFF
        {"a\xF0\x9F\x98"
         "b",
         false, "a" + R + "b"},      // truncated: one replacement
        {"\xC4", false, R},          // cut at the end
        {"\xC5", false, R},          // cut at the end
        {"\x80", false, R},          // continuation without lead
        {"\x80\x80", false, R + R},  // stray continuation bytes
    };
    for (const auto& c : cases) {
        // PrintToString escapes the bytes, so an ill-formed case can still be read in the failure
        // message.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(to_valid_utf8(c.bytes), c.lossy);
    }
}

// All three bytes are needed and they must come first: two of them, a mark after other text, or
// the UTF-16 mark FF FE do not count.
TEST(Utf8, ByteOrderMarkOnlyAtTheStart) {
    EXPECT_TRUE(starts_with_bom("\xEF\xBB\xBF"));
    EXPECT_TRUE(starts_with_bom("\xEF\xBB\xBF{}"));
    EXPECT_FALSE(starts_with_bom(""));
    EXPECT_FALSE(starts_with_bom("\xEF\xBB"));
    EXPECT_FALSE(starts_with_bom("{}\xEF\xBB\xBF"));
    EXPECT_FALSE(starts_with_bom("\xFF\xFE{}"));
}

}  // namespace
}  // namespace zud::utf8
