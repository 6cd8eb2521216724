/*
 * Checks the helpers for stored text: names, schema SQL, quotes in notices, event times, tag
 * tokens, column names, and the rules that match events and terminal keys to a model. They are
 * called directly with literal input, and no database is opened here. Larger tests walk a local
 * table of cases and print or trace the row, so a failure names its input. EXPECT lets the
 * remaining rows run, while ASSERT stands before an optional is dereferenced. The tests share no
 * state and can run in any order.
 */
#include "db/text.h"

#include <gtest/gtest.h>

#include "db/devices.h"
#include "db/rules.h"
#include "db/text_bounds.h"
#include "terminals/mac.h"

namespace zud::db {
namespace {

// Order 0 puts the first name first, and the nonzero values tried, 1 and -7, both put the last
// name first. An empty last name must bring no separating space, so "Voze" comes out the same in
// both orders.
TEST(DisplayName, FollowsNameOrderAndEmptyLastName) {
    struct Case {
        const char* first;
        const char* last;
        int order;
        const char* expected;
    } cases[] = {
        {"Jan", "Kowalski", 0, "Jan Kowalski"},
        {"Jan", "Kowalski", 1, "Kowalski Jan"},
        {"Jan", "Kowalski", -7, "Kowalski Jan"},
        {"Voze", "", 0, "Voze"},
        {"Voze", "", 1, "Voze"},
        {" Jan", "Kowalski ", 0, " Jan Kowalski "},  // nothing trimmed
        {"Voze", "Veruz", 0, "Voze Veruz"},
        {"Voze", "Veruz", 1, "Veruz Voze"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_name(c.first, c.last, c.order), c.expected) << c.first << "/" << c.last;
    }
}

// The input is already joined, so nothing marks where the first name ends and the first space
// decides. "Anna Maria Nowak" splits into "Anna" and "Maria Nowak" and becomes "Maria Nowak Anna".
// Without a space there is nothing to swap, and the text comes back unchanged.
TEST(ReorderDisplayName, SplitsAtFirstSpaceOnlyForOtherOrders) {
    struct Case {
        const char* name;
        int order;
        const char* expected;
    } cases[] = {
        {"Jan Kowalski", 0, "Jan Kowalski"},
        {"Jan Kowalski", 1, "Kowalski Jan"},
        {"Anna Maria Nowak", 1, "Maria Nowak Anna"},
        {"Voze", 1, "Voze"},
        {"", 1, ""},
        {"Jan Maria Kowalski", 1, "Maria Kowalski Jan"},
        {"Jan", 1, "Jan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reorder_display_name(c.name, c.order), c.expected) << c.name;
    }
}

TEST(StrikeThrough, AddsOverlayAfterEveryCharacter) {
    struct Case {
        const char* text;
        // The overlay is U+0336, bytes CC B6 in UTF-8. The literals are broken after a hex escape
        // because the escape takes in every hex digit that follows: "\xB6b" would be read as one
        // escape, not as a byte and the letter b.
        const char* struck;
    } cases[] = {
        {"", ""},
        {"ab",
         "a\xCC\xB6"
         "b\xCC\xB6"},
        // A two-byte character gets one overlay, not two.
        {"ł", "ł\xCC\xB6"},
        {"aŚ", "a\xCC\xB6Ś\xCC\xB6"},
        // Stray bytes each count as one character.
        {"a\xA0"
         "b",
         "a\xCC\xB6\xA0\xCC\xB6"
         "b\xCC\xB6"},
        {"\xC5", "\xC5\xCC\xB6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strike_through(c.text), c.struck) << c.text;
    }
}

TEST(CanonicalSchemaSql, IgnoresCaseWhiteSpaceSemicolonAndIfNotExists) {
    // The two spellings differ in case, line break, tab, spacing, the closing semicolon and IF NOT
    // EXISTS, and still have to compare equal.
    EXPECT_EQ(
        canonical_schema_sql("CREATE TABLE IF NOT EXISTS cards (\n  id INTEGER,\ttoken TEXT\n);"),
        canonical_schema_sql("create table cards(id integer,token text)"));
    // Pins the form itself: white space goes even between words, so the result serves for
    // comparison and is no longer SQL that could be run.
    EXPECT_EQ(canonical_schema_sql("CREATE TABLE X (A TEXT);"), "createtablex(atext)");
    // A constraint is a real difference, so the added "unique" must survive the folding.
    EXPECT_NE(canonical_schema_sql("create table cards(id integer, token text unique)"),
              canonical_schema_sql("create table cards(id integer, token text)"));
    // ASCII case only, as SQLite compares names: another letter stays as it is.
    EXPECT_EQ(canonical_schema_sql("CREATE TABLE Żak (Ä TEXT)"), "createtableŻak(Ätext)");
}

// A stored text as a notice quotes it: its first characters as the stored texts are read,
// each as the log writes it (a control character or a byte of no character as \xNN), "…"
// where the text goes on; never more bytes than quoted_bytes allows.
TEST(QuotedText, QuotesTheFirstCharactersAsTheLogWritesThem) {
    struct Case {
        // A std::string, since one row holds a NUL byte: built with its length of 6, it keeps the
        // bytes after the NUL, where a plain C string would end at "A".
        std::string text;
        // Counts characters of the source, not bytes of the output. "Kowalski" with 3 gives
        // "Kow…", and the ellipsis is not counted.
        std::size_t chars;
        std::string quoted;
    };
    // A broken sequence can count as one character: F0 90 80 lacks its fourth byte, yet a limit of
    // 1 takes in all three bytes, each escaped. Continuation bytes with no lead count singly: in
    // C3 followed by a million 80s, the first pair reads as "À", the next 80 is the second
    // character, and the rest becomes "…". The last row is an ellipsis stored as text, not a cut.
    const Case cases[] = {
        {"Jan", 40, "Jan"},
        {"Kowalski", 3, "Kow…"},
        {std::string("A\0\x01\tB\x7F", 6), 40, "A\\x00\\x01\\x09B\\x7F"},
        {"Łódź\u0085x", 40, "Łódź\\xC2\\x85x"},
        {"Kot\x80", 40, "Kot\\x80"},
        {"\xC3" + std::string(1000000, '\x80'), 2, "À\\x80…"},
        {"\xF0\x90\x80" + std::string(10, 'a'), 1, "\\xF0\\x90\\x80…"},
        {"\xE2\x80\xA6", 1, "…"},
    };
    for (const auto& c : cases) {
        // The trace shows the expected quote because the input of one row is over a million bytes
        // long.
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(quoted_text(c.text, c.chars), c.quoted);
        EXPECT_LE(quoted_text(c.text, c.chars).size(), quoted_bytes(c.chars));
    }
    // A lead byte followed by another lead byte starts no valid character, so each one is escaped
    // and grows from one byte to four. The call passes no count, so the default length must keep
    // within the bound for kQuotedChars.
    const std::string worst(300, '\xF0');
    EXPECT_LE(quoted_text(worst).size(), quoted_bytes(kQuotedChars));
}

// The one rule for stored times, read by the database, the reports and the lists.
TEST(EventTime, ParsesOnlyTheExactStoredFormWithARealDateAndTime) {
    // Shape and calendar are both checked. 2100 is no leap year, being divisible by 100 but not by
    // 400, while 2000 is one. "+024" has the right length but would get past a number parser that
    // accepts a sign.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2025-03-14T08:05:00Z", true},
        {"2024-02-29T23:59:59Z", true},
        {"2025-02-29T08:00:00Z", false},
        {"2100-02-29T08:00:00Z", false},
        {"2000-02-29T08:00:00Z", true},
        {"2025-3-14T08:05:00Z", false},
        {"2025-03-14T08:05:00", false},
        {"2025-03-14T08:05:00Zx", false},
        {"2025-03-14 08:05:00Z", false},
        {"2025-13-14T08:05:00Z", false},
        {"2025-04-31T08:05:00Z", false},
        {"2025-03-14T24:00:00Z", false},
        {"2025-03-14T08:60:00Z", false},
        {"2025-03-00T08:05:00Z", false},
        {"2024-01-01T12:00:60Z", false},  // no leap second
        {"2024-12-31T23:59:59Z", true},
        {"2024-06-30T00:00:00Z", true},
        {"2024-06-31T00:00:00Z", false},
        {"2023-02-29T10:00:00Z", false},
        {"2024-03-05T08:00:00", false},
        {"2024-3-05T08:00:00Z", false},
        {"2024-03-05T8:00:00Z", false},
        {"2024-03-05T08:00:0aZ", false},
        {"+024-03-05T08:00:00Z", false},
        {"2024-03-05T08:00:00z", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_event_time(c.text).has_value(), c.ok) << c.text;
    }
    // All six fields hold different values, so two swapped fields would show.
    auto t = parse_event_time("2025-03-14T08:05:07Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->year, 2025);
    EXPECT_EQ(t->month, 3);
    EXPECT_EQ(t->day, 14);
    EXPECT_EQ(t->hour, 8);
    EXPECT_EQ(t->minute, 5);
    EXPECT_EQ(t->second, 7);
    EXPECT_EQ(t->date(), (CivilDate{2025, 3, 14}));
    // 2025-03-14 is day 20161 after 1970-01-01.
    EXPECT_EQ(t->instant().time_since_epoch().count(), 20161LL * 86400 + 8 * 3600 + 5 * 60 + 7);

    // The date alone follows the same calendar rule and must fill the whole text; a trailing "T"
    // is refused.
    EXPECT_EQ(parse_event_date("2024-02-29"), (CivilDate{2024, 2, 29}));
    EXPECT_FALSE(parse_event_date("2025-02-29"));
    EXPECT_FALSE(parse_event_date("2024-02-29T"));
}

// The surplus zero is dropped only if the result is a valid time: "2024-010-32" would become
// October 32, so nothing is returned. A correct time also gives nothing, so an empty result does
// not mean that the text is bad.
TEST(RepairOctoberText, MendsOnlyValidThreeDigitOctober) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: nothing
    } cases[] = {
        {"2024-010-05T08:00:00Z", "2024-10-05T08:00:00Z"},
        {"2024-010-32T08:00:00Z", nullptr},
        {"2024-10-05T08:00:00Z", nullptr},
        {"2024-011-05T08:00:00Z", nullptr},
        {"2024-010-05T08:00:00ZZ", nullptr},
    };
    for (const auto& c : cases) {
        auto got = repair_october_text(c.text);
        if (c.expected) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.expected);
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
}

// White space at the ends is ignored before looking for zeros, so " 0 " is unusable, while a
// single other character, as in "00A0", makes the token usable.
TEST(Tokens, UnusableWhenBlankOrOnlyZeros) {
    struct Case {
        const char* token;
        bool unusable;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"0", true},
        {" 0 ", true},
        {"0000000000", true},
        {"\xC2\xA0"
         "00\xE3\x80\x80",
         true},  // NBSP and ideographic space
        {"00A0", false},
        {"04A3F2", false},
        {" 1 ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_unusable_token(c.token), c.unusable) << "[" << c.token << "]";
    }
    // Only the ends are trimmed; the space inside "x y" stays.
    struct Trim {
        const char* text;
        const char* trimmed;
    } trims[] = {
        {"\xC2\xA0 x y\t\n", "x y"},
        {"\xE2\x80\x83x\xE3\x80\x80", "x"},  // em space, ideographic space
        // A stray 0xA0 byte is no character, so no no-break space either.
        {"\xA0"
         "0",
         "\xA0"
         "0"},
        {"0\xA0", "0\xA0"},
        {" \xC2", "\xC2"},
    };
    for (const auto& c : trims) {
        EXPECT_EQ(trim_unicode(c.text), c.trimmed) << "[" << c.text << "]";
    }
    // The stray byte is neither white space nor a zero, so this token counts as usable.
    EXPECT_FALSE(
        is_unusable_token("\xA0"
                          "0"));
}

TEST(CommonColumns, AsciiCaseInsensitiveCanonicalSpelling) {
    std::vector<std::string> canonical = {"id",       "first_name", "last_name",
                                          "position", "department", "password"};
    // Matches come back in the canonical spelling, "ID" as "id", and "password" is left out
    // because the second list lacks it.
    EXPECT_EQ(
        common_columns(canonical, {"ID", "First_Name", "last_name", "position", "department"}),
        (std::vector<std::string>{"id", "first_name", "last_name", "position", "department"}));
    // C4 B1 is the dotless i, which ASCII folding does not turn into "i".
    EXPECT_EQ(common_columns(canonical, {"f\xC4\xB1rst_name", "x"}), std::vector<std::string>{});
    EXPECT_TRUE(common_columns(canonical, {"a", "b"}).empty());
}

TEST(ListOperations, Placeholders) {
    EXPECT_EQ(join(sql_placeholders(3), ","), "?,?,?");
}

TEST(EventFitsDeviceModel, RuleTable) {
    // Model 0 triggers neither model rule, but a tag is still required for RFID. Markers are
    // matched by exact case: "start" on a 715 fits where "Start" does not. With marker and token
    // both empty the answer is NoKind, so the missing kind is reported ahead of the missing tag.
    struct Case {
        int model;
        const char* type;
        const char* marker;
        const char* token;
        EventFit expected;
    } cases[] = {
        {715, "Date", "", "", EventFit::Fits},
        {716, "PowerON", "", "", EventFit::Fits},
        {716, "RFID", "Start", "04A3F2", EventFit::Fits},
        {715, "RFID", "Start", "04A3F2", EventFit::KindNotForSimpleModel},
        {725, "RFID", "Remote", "04A3F2", EventFit::KindNotForSimpleModel},
        {716, "RFID", "NA", "04A3F2", EventFit::KindNotForDistinguishingModel},
        {716, "RFID", "NA_SIMPLE", "04A3F2", EventFit::Fits},
        {715, "RFID", "start", "04A3F2", EventFit::Fits},
        {715, "RFID", "NA", "0000", EventFit::NoTag},
        {0, "RFID", "Stop", " 0 ", EventFit::NoTag},
        {0, "RFID", "Stop", "00A0", EventFit::Fits},
        {716, "RFID", "", "", EventFit::NoKind},
        {0, "Unknown", "Break", "12", EventFit::Fits},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(event_fits_device_model(c.model, c.type, c.marker, c.token), c.expected)
            << c.model << " " << c.type << " " << c.marker << " [" << c.token << "]";
    }
}

TEST(TerminalIdentity, ProvisionalIdentitiesMacsAndSuffixes) {
    // The name must carry the row's own model, and a number after the dash starts at 2. 4294967295
    // is the largest unsigned 32-bit value; one more, or a long run of sevens, must be refused
    // rather than wrap round to a small number.
    struct Prov {
        int model;
        const char* id;
        bool ok;
    } provisional[] = {
        {716, "K716W", true},
        {716, "K716WIFI", true},
        {716, "K716W-2", true},
        {716, "K716WIFI-17", true},
        {716, "K716W-1", false},
        {716, "K716W-", false},
        {716, "K716W-2a", false},
        {716, "K716WX", false},
        {715, "K716W", false},
        {725, "K725W-4294967295", true},
        {725, "K725W-4294967296", false},
        {717, "K717W", false},
        // A first-generation terminal's name is a key without a MAC, but no OTA merge's.
        {716, "K716", false},
        {716, "K716-2", false},
        {715, "K715W-7777777777777777777777777777777777777777", false},
    };
    for (const auto& c : provisional) {
        EXPECT_EQ(is_provisional_identity(c.model, c.id), c.ok) << c.model << " " << c.id;
        // One rule: every name the merge takes is a key of a terminal without a MAC.
        if (c.ok) {
            EXPECT_TRUE(terminals::is_identity_without_mac(c.id)) << c.id;
        }
    }
    // Only a dash followed by nothing but digits is cut off. A bare dash or "-3a" leaves the name
    // whole.
    struct Suffix {
        const char* name;
        const char* key;
    } suffixes[] = {
        {"aa:bb:cc:dd:ee:ff-3", "aa:bb:cc:dd:ee:ff"},
        {"aa:bb:cc:dd:ee:ff-12", "aa:bb:cc:dd:ee:ff"},
        {"aa:bb:cc:dd:ee:ff-", "aa:bb:cc:dd:ee:ff-"},
        {"aa:bb:cc:dd:ee:ff-3a", "aa:bb:cc:dd:ee:ff-3a"},
        {"K716W", "K716W"},
    };
    for (const auto& c : suffixes) {
        EXPECT_EQ(strip_numeric_suffix(c.name), c.key) << c.name;
    }
}

}  // namespace
}  // namespace zud::db
