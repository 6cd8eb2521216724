// The employees CSV format and the older text format, without a database.
#include <gtest/gtest.h>

#include "db/transfer/text_decode.h"
#include "db/transfer/workers_csv.h"

namespace zud::db::transfer {
namespace {

// Checks the employees CSV code and the legacy text decoder with tables of input and expected
// output, all in memory. The write tests go from one quoted field, through fields marked against
// formulas, to whole files with a header; the read tests feed text to parse_workers_csv and
// compare the accepted workers and the error texts. A round trip ties both sides together, so a
// change to quoting or marking on one side has to be matched on the other. The last tests cover
// the older text format: guessing the encoding, replacing broken bytes, cleaning names and
// splitting records. No state passes from one test to another.
TEST(CsvWrite, QuotesOnlyWhereNeeded) {
    // A semicolon forces quoting just as a comma does, though the files are separated by commas.
    // Spaces at the ends do not: " spacje " goes out bare. An inner quote is doubled and the whole
    // field wrapped, so Dział "A" becomes "Dział ""A""".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Jan", "Jan"},
        {"Kowalski, Jan", "\"Kowalski, Jan\""},
        {"Dział \"A\"", "\"Dział \"\"A\"\"\""},
        {"dwie\nlinie", "\"dwie\nlinie\""},
        {"powrót\rkaretki", "\"powrót\rkaretki\""},
        {" spacje ", " spacje "},
        {"Jan;=1+1", "\"Jan;=1+1\""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(csv_field(in), out) << in;
    }
}

// Texts a spreadsheet would run as formulas get one more leading apostrophe, and
// our reading takes exactly that one away again, whatever the text. A lone "-" or
// "+" (a placeholder for an empty position or department) is no formula.
TEST(CsvWrite, FormulaTextsAreMarkedAndReadBackUnchanged) {
    // What decides is the text behind any leading apostrophes. "'=1" has to become "''=1": left
    // alone, it would come back as "=1", because the reader takes one apostrophe off in front of a
    // formula. "'-" has only a lone sign behind the apostrophe and stays as it is, while "+ " is
    // marked because something follows the sign. A tab or carriage return at the start is marked
    // too, but " =1" with a leading space is not.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Jan", "Jan"},
        {"O'Brien", "O'Brien"},
        {"'Jan", "'Jan"},
        {"a=b", "a=b"},
        {" =1", " =1"},
        {"=1+1", "'=1+1"},
        {"+48 600", "'+48 600"},
        {"-", "-"},  // a lone sign is a placeholder, not a formula
        {"+", "+"},
        {"'-", "'-"},
        {"''+", "''+"},
        {"--", "'--"},
        {"-5", "'-5"},
        {"+ ", "'+ "},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"'=1", "''=1"},
        {"''-x", "'''-x"},
        {"=A1,B1", "\"'=A1,B1\""},
        {"=A1;B1", "\"'=A1;B1\""},
        {"x;=cmd", "\"x;=cmd\""},
        {"x\n=cmd", "\"x\n=cmd\""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(csv_text_field(in), out) << in;
        std::string field = out;
        if (!field.empty() && field.front() == '"') {  // the reader removes the quoting
            // Takes off the outer quotes only and leaves doubled quotes inside as they are, so a
            // case with a quote in its text would not fit this table. Such texts belong in the
            // round trip below, which uses the real reader.
            field = field.substr(1, field.size() - 2);
        }
        EXPECT_EQ(text_of_csv_field(field), in) << in;
    }
    // Fields of other programs that merely start with an apostrophe keep it.
    EXPECT_EQ(text_of_csv_field("'Jan"), "'Jan");
    // No formula follows the apostrophe, so it is data and the field must not end up empty.
    EXPECT_EQ(text_of_csv_field("'"), "'");
}

TEST(CsvWrite, RecordsWithTagsJoinedByDash) {
    // The comma puts only the department in quotes. The empty position leaves two commas side by
    // side, and the empty tag list of the second worker leaves an empty last field, so both
    // records keep six fields. The trailing 0 here has no column in the expected text.
    Worker w{42, "Anna", "Nowak", "", "Księgowość, piętro 2", {"A1", "B2"}, 0};
    Worker none{7, "Jan", "Kowalski", "Magazynier", "", {}};
    EXPECT_EQ(workers_csv_with_header({w, none}),
              "id,firstName,lastName,position,department,rfidTags\n"
              "42,Anna,Nowak,,\"Księgowość, piętro 2\",A1-B2\n"
              "7,Jan,Kowalski,Magazynier,,\n");
    // An empty list still gives the header line, which reads back as no workers and no errors.
    EXPECT_EQ(workers_csv_with_header({}), "id,firstName,lastName,position,department,rfidTags\n");
}

TEST(CsvRead, RoundTripOfWrittenRecords) {
    // Quoting and marking meet in one field here: the HYPERLINK text needs an apostrophe in front
    // and its quotes doubled. The lone "-" and the "''" must come back without losing or gaining a
    // character. The tags hold no dash, since a dash separates tags and would split one in two.
    std::vector<Worker> workers = {
        {1, "Anna", "Nowak", "", "Księgowość, piętro 2", {"A1", "B2"}},
        {2, " Jan ", "O\"Brien", "linia; druga, \"trzecia\"", "", {}},
        {3, "=HYPERLINK(\"http://x\")", "-", "+48 600", "@SUM(A1)", {"T3"}},
        {4, "'=1", "Jan;=1+1", "''", "-5", {}},
    };
    auto parsed = parse_workers_csv(workers_csv_with_header(workers));
    EXPECT_TRUE(parsed.errors.empty()) << ::testing::PrintToString(parsed.errors);
    EXPECT_EQ(parsed.workers, workers);
}

// One input with the number of workers and errors it must give.
struct ReadCase {
    const char* name;
    std::string text;
    std::size_t workers;
    // Counted per record, not per cause: one unknown column over two records gives 2.
    std::size_t errors;
    // Not looked at when errors is 0.
    const char* first_error;  // a part of the first error text
};

TEST(CsvRead, TableOfInputs) {
    // Six columns, so a record under this header needs five commas: "1,A,B,," has four and is
    // reported as having 5 fields.
    const std::string header = "id,firstName,lastName,position,department,rfidTags\n";
    const ReadCase cases[] = {
        {"bom skipped", "\xEF\xBB\xBF" + header + "1,A,B,,,T1\n", 1, 0, ""},
        {"columns in another order",
         "rfidTags,department,position,lastName,firstName,id\nT,D,P,L,F,5\n", 1, 0, ""},
        {"no rfidTags column", "id,firstName,lastName,position,department\n1,A,B,C,D\n", 1, 0, ""},
        {"extra column fails every record",
         "id,firstName,lastName,position,department,notes\n1,A,B,,,x\n2,C,D,,,y\n", 0, 2,
         "nieznana kolumna \"notes\""},
        {"missing column fails every record", "id,firstName,lastName,position\n1,A,B,C\n", 0, 1,
         "brak kolumny \"department\""},
        {"header names keep their case", "ID,firstName,lastName,position,department\n1,A,B,C,D\n",
         0, 1, "nieznana kolumna \"ID\""},
        {"bad ids", header + "x,A,B,,,\n,C,D,,,\n3,E,F,,,\n 4,G,H,,,\n", 1, 3,
         "pole id nie jest liczbą całkowitą"},
        {"too few and too many fields", header + "1,A,B,,\n2,A,B,,,,\n3,C,D,,,\n", 1, 2,
         "rekord ma 5 pól"},
        {"broken quoting skips to the next line", header + "1,\"A\"x,B,,,\n2,C,D,,,\n", 1, 1,
         "cudzysłowu w wierszu 2"},
        {"quote inside an unquoted field", header + "1,A\"B,C,,,\n2,C,D,,,\n", 1, 1, "cudzysłowu"},
        {"unclosed quote at the end", header + "1,A,B,,,\n2,\"C,D,,,\n", 1, 1,
         "niezamknięty cudzysłów w wierszu 3"},
        {"invalid utf-8 after the mark", "\xEF\xBB\xBF" + header + "1,\xFF,B,,,\n", 0, 1, "UTF-8"},
        {"no utf-8 without the mark: windows-1250", header + "1,\xFF,B,,,\n", 1, 0, ""},
        {"crlf line ends and empty lines",
         "id,firstName,lastName,position,department,rfidTags\r\n\r\n1,A,B,,,\r\n", 1, 0, ""},
        {"empty file", "", 0, 0, ""},
        {"header only", header, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_workers_csv(c.text);
        EXPECT_EQ(parsed.workers.size(), c.workers);
        // Has to be an ASSERT, since errors[0] is read below. A wrong count therefore ends the
        // whole test and the remaining cases do not run.
        ASSERT_EQ(parsed.errors.size(), c.errors) << ::testing::PrintToString(parsed.errors);
        if (c.errors > 0) {
            EXPECT_NE(parsed.errors[0].find(c.first_error), std::string::npos) << parsed.errors[0];
        }
    }
}

// Without the byte-order mark each record is UTF-8 when it is well-formed UTF-8 of Latin
// letters, Windows-1250 otherwise: capitals saved in Windows-1250 that happen to be
// well-formed UTF-8 ("ÓŁ" is D3 A3, a Cyrillic letter) are read as Windows-1250, beside
// a record in UTF-8 and one in Windows-1250 that is no UTF-8 at all. With the mark the
// file is UTF-8 throughout.
TEST(CsvRead, EachRecordWithoutTheMarkIsReadAsUtf8OrAsWindows1250) {
    const std::string header = "id,firstName,lastName,position,department,rfidTags\n";
    // A hex escape takes in every hex digit that follows it, so "\xBB" and "aneta" must stay
    // separate literals; joined, the "a" would become part of the escape.
    const std::string records =
        "1,JAN,G\xD3\xA3KA,,,\n"                // Windows-1250, valid UTF-8
        "2,\xA3ucja,W\xF3jcik,Ksi\xEAgowa,,\n"  // Windows-1250
        "3,\xC5\xBB"
        "aneta,W\xC3\xB3jcik,Ksi\xC4\x99gowa,,\n"  // UTF-8
        "4,EWA,R\xD3\xAFYCKA,,,\n";
    // Joins the three texts with spaces, so a worker without a position gives a trailing space, as
    // in "JAN GÓŁKA ".
    auto names = [](const CsvWorkers& parsed) {
        std::vector<std::string> out;
        for (const auto& w : parsed.workers) {
            out.push_back(w.firstName + " " + w.lastName + " " + w.position);
        }
        return out;
    };
    const auto plain = parse_workers_csv(header + records);
    EXPECT_TRUE(plain.errors.empty()) << ::testing::PrintToString(plain.errors);
    EXPECT_EQ(names(plain), (std::vector<std::string>{"JAN GÓŁKA ", "Łucja Wójcik Księgowa",
                                                      "Żaneta Wójcik Księgowa", "EWA RÓŻYCKA "}));

    // A name in another script needs the mark.
    const auto marked = parse_workers_csv("\xEF\xBB\xBF" + header + records +
                                          "5,\xD0\x9E\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB0,Lis,,,\n");
    // With the mark, D3 A3 is decoded as U+04E3 (0x13 * 64 + 0x23), the Cyrillic "ӣ", and is kept
    // without an error. Record 2 is not valid UTF-8 and drops out alone.
    EXPECT_EQ(names(marked), (std::vector<std::string>{"JAN GӣKA ", "Żaneta Wójcik Księgowa",
                                                       "EWA RӯYCKA ", "Олена Lis "}));
    ASSERT_EQ(marked.errors.size(), 1u);
    EXPECT_EQ(marked.errors[0], "wiersz 3: nieprawidłowe znaki (oczekiwano UTF-8)");
}

TEST(CsvRead, FieldsAreTakenAsWrittenAndTagsSplitAtDashes) {
    // A sign in front of the id is accepted, though a space is not. Empty pieces between dashes
    // are dropped: "A1--B2-" splits into A1, nothing, B2, nothing and gives two tags, and "---"
    // gives none.
    auto parsed = parse_workers_csv(
        "id,firstName,lastName,position,department,rfidTags\n"
        "+12, Jan ,Kowalski ,,,A1--B2-\n"
        "-3,Ewa,Nowak,,,---\n");
    ASSERT_EQ(parsed.workers.size(), 2u);
    EXPECT_EQ(parsed.workers[0].id, 12);
    EXPECT_EQ(parsed.workers[0].firstName, " Jan ");
    EXPECT_EQ(parsed.workers[0].lastName, "Kowalski ");
    EXPECT_EQ(parsed.workers[0].joined_tag_tokens, (std::vector<std::string>{"A1", "B2"}));
    EXPECT_EQ(parsed.workers[1].id, -3);
    EXPECT_TRUE(parsed.workers[1].joined_tag_tokens.empty());
}

TEST(LegacyText, DecodingTable) {
    // Decoding gives a text even for broken input; malformed tells that replacement characters
    // stand in it.
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
        bool malformed;
    };
    // Here the encoding is chosen for the text as a whole, not for each record as in the CSV
    // reader: the single pair D3 A3 turns all lines to Windows-1250, so the UTF-8 "Ż" (C5 BB)
    // comes out as "Ĺ»". The UTF-16 inputs hold zero bytes and need their length given, or the
    // string would end at the first zero. The surrogate pair D83D DE00 gives U+1F600.
    const Case cases[] = {
        {"windows-1250 letters", "\xA3\xF3\x9C\xE6 \x8A\x9F\xBF", "Łóść Šźż", false},
        {"bytes without a letter map to C1 controls", "\x81\x83\x88\x90\x98",
         "\xC2\x81\xC2\x83\xC2\x88\xC2\x90\xC2\x98", false},
        {"euro and quotes", "\x80\x84\x93", "€„“", false},
        {"utf-8 with bom", "\xEF\xBB\xBFZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "Zażółć", false},
        {"utf-8 of latin letters without bom",
         "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xE2\x80\x9E"
         "5 \xE2\x82\xAC\xE2\x80\x9D",
         "Zażółć „5 €”", false},
        // Well-formed UTF-8 too, of Cyrillic letters: "ÓŁ" is D3 A3, "ÓŻ" D3 AF.
        {"windows-1250 capitals",
         "JAN,G\xD3\xA3KA,4A0A0A0A01\nEWA,R\xD3\xAFYCKA,4A0A0A0A02\nADAM,P\xD3\xA3TORAK,"
         "4A0A0A0A03\n",
         "JAN,GÓŁKA,4A0A0A0A01\nEWA,RÓŻYCKA,4A0A0A0A02\nADAM,PÓŁTORAK,4A0A0A0A03\n", false},
        {"one capital pair among utf-8 lines",
         "\xC5\xBB"
         "aneta\nG\xD3\xA3KA\n",
         "Ĺ»aneta\nGÓŁKA\n", false},
        {"broken utf-8 after bom",
         "\xEF\xBB\xBF"
         "A\xC5",
         "A\xEF\xBF\xBD", true},
        {"utf-16le with bom", std::string("\xFF\xFE\x41\x01\x42\x00", 6), "ŁB", false},
        {"utf-16be with bom", std::string("\xFE\xFF\x01\x41\x00\x42", 6), "ŁB", false},
        {"utf-16le surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80",
         false},
        {"utf-16le lone surrogate and odd byte", std::string("\xFF\xFE\x00\xDC\x41", 5),
         "\xEF\xBF\xBD\xEF\xBF\xBD", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = decode_legacy_text(c.bytes);
        EXPECT_EQ(d.utf8, c.utf8);
        EXPECT_EQ(d.malformed, c.malformed);
    }
}

TEST(LegacyText, BrokenUtf8BecomesOneReplacementPerByte) {
    const std::string R = "\xEF\xBF\xBD";
    // A broken sequence must not swallow what follows it: E2 82 lacks its third byte, gives two
    // replacements, and the "A" survives. In the last case F0 9F 98 gives three, and C3 B3 is
    // still read as "ó".
    const std::pair<std::string, std::string> cases[] = {
        {"\xE2\x82"
         "A",
         R + R + "A"},                              // cut sequence: both bytes
        {"\xED\xA0\x80", R + R + R},                // surrogate
        {"\xC0\x80", R + R},                        // overlong
        {"\xF0\x9F\x98\xC3\xB3", R + R + R + "ó"},  // cut by a new sequence
    };
    for (const auto& [bytes, utf8] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // The mark forces UTF-8. Without it these bytes would be taken for Windows-1250 and
        // nothing would be replaced.
        auto d = decode_legacy_text("\xEF\xBB\xBF" + bytes);
        EXPECT_EQ(d.utf8, utf8);
        EXPECT_TRUE(d.malformed);
    }
}

// Last names keep the dot, first names lose it; both keep letters, digits, hyphens and spaces.
// Nothing is trimmed: the tab is dropped, but the space after it stays.
TEST(LegacyText, NameCleaning) {
    EXPECT_EQ(clean_first_name("Jan-Maria. (Ł2)!"), "Jan-Maria Ł2");
    EXPECT_EQ(clean_last_name("St. Kowalski-Ńowak, jr."), "St. Kowalski-Ńowak jr.");
    EXPECT_EQ(clean_first_name("\t Zoë\u00B2"), " Zoë\u00B2");
}

TEST(LegacyText, RecordsAfterHeader) {
    // The header is only counted. A record shorter than it is kept at its own length, neither
    // filled up nor refused, so code that indexes a record has to check its size first.
    auto r = parse_records_after_header("imie,nazwisko,karta\nJan,Kowalski,123\nEwa,Nowak\n");
    EXPECT_EQ(r.header_fields, 3u);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[1], (std::vector<std::string>{"Ewa", "Nowak"}));
}

}  // namespace
}  // namespace zud::db::transfer
