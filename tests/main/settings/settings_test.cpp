/*
 * Checks how the settings record is parsed, serialised, defaulted, stored on disk and copied into
 * process-wide flags. Most tests are tables: record() builds the JSON text of a case, a function
 * under test runs on it, and a small lambda edits a Settings value to give the expected record,
 * which is compared whole. The reader and writer tests work on strings alone, while the file tests
 * use the fixture's temporary folder, so what one call leaves on disk is what the next one meets.
 * Loops over file cases therefore rewrite the file or empty the folder before each case. Log
 * capture and directory listings show side effects that return values do not carry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "main/settings/process_settings.h"
#include "main/settings/settings.h"
#include "main/settings/settings_fixture.h"
#include "platform/date_format.h"
#include "platform/fake/failing_file_layer.h"
#include "support/files.h"

namespace zud::test {
namespace {

using app::Settings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The eight required keys with the values that equal the defaults.
const std::vector<std::pair<std::string, std::string>> kRequired = {
    {"auto_update", "true"},  {"company_name", "\"\""}, {"company_addr", "\"\""},
    {"company_tin", "\"\""},  {"company_logo", "\"\""}, {"count_break", "true"},
    {"count_remote", "true"}, {"break_time", "15"},
};

// A settings object: the required keys (values replaced by `changes`, keys in `drop`
// left out), then the other keys of `changes`, then `raw` members as written.
std::string record(const std::vector<std::pair<std::string, std::string>>& changes = {},
                   const std::vector<std::string>& drop = {}, const std::string& raw = "") {
    // Values are pasted in as JSON text, not as C++ strings, so a text value must bring its own
    // quotes: {"break_time", "\"15\""} gives a string and {"break_time", "15"} a number. That is
    // how a case sets a wrong type.
    std::vector<std::string> members;
    // The first match wins, so a required key listed twice in `changes` is still written once. A
    // key that is not required is written as often as it is listed.
    auto changed = [&](const std::string& key) {
        return std::find_if(changes.begin(), changes.end(),
                            [&](const auto& c) { return c.first == key; });
    };
    for (const auto& [key, value] : kRequired) {
        // Dropping comes before replacing: a required key found in both `drop` and `changes` stays
        // out, because the second loop skips required keys too.
        if (std::find(drop.begin(), drop.end(), key) != drop.end()) {
            continue;
        }
        auto it = changed(key);
        members.push_back("\"" + key + "\":" + (it != changes.end() ? it->second : value));
    }
    for (const auto& [key, value] : changes) {
        // The init-capture `&key = key` is needed because C++17 does not let a lambda capture a
        // structured binding by its name.
        bool required = std::any_of(kRequired.begin(), kRequired.end(),
                                    [&key = key](const auto& r) { return r.first == key; });
        if (!required) {
            members.push_back("\"" + key + "\":" + value);
        }
    }
    // The raw member is not compared with the others, which lets a key in twice. With
    // "\"break_time\":16" as `raw`, the object holds break_time 15 from the required keys and then
    // break_time 16.
    if (!raw.empty()) {
        members.push_back(raw);
    }
    std::string text = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        // The comma goes in front of every member but the first, so the text has no trailing
        // comma, and an empty list would give "{}".
        text += (i > 0 ? "," : "") + members[i];
    }
    return text + "}";
}

// --- Reader ----------------------------------------------------------------

struct Rejected {
    // Printed by SCOPED_TRACE when a check fails, as the loop would otherwise not tell which case
    // it was in.
    const char* name;
    std::string text;
    // Only a part of the message, so the wording around it may change without breaking the case.
    std::string error_part;
};

// One fault anywhere refuses the whole text, even in an optional key; no settings come back with
// the bad value left out. Number notation counts as well as value: 15.0 and 1e1 are whole numbers
// but are refused for an integer key.
TEST(SettingsReader, RejectsTheWholeFile) {
    // The last case pins the position. Its third line is "break_time":1.5, where the quoted key
    // takes columns 1 to 12, the colon 13 and the value 14 to 16, so column 16 is the last
    // character of the faulty number. The integer cases sit one step outside their type, such as
    // 2147483648 for int32 and 4294967296 for uint32.
    const std::vector<Rejected> cases = {
        {"empty text", "", "błąd składni JSON"},
        {"only white space", " \n\t\r", "błąd składni JSON"},
        {"byte-order mark", "\xEF\xBB\xBF" + record(), "BOM"},
        {"trailing garbage", record() + " x", "błąd składni JSON"},
        {"second value", record() + record(), "błąd składni JSON"},
        {"unterminated object", "{\"auto_update\":true", "błąd składni JSON"},
        {"comment", "/* c */" + record(), "błąd składni JSON"},
        {"array instead of object", "[" + record() + "]", "oczekiwano obiektu JSON"},
        {"number instead of object", "42", "oczekiwano obiektu JSON"},
        {"string instead of object", "\"settings\"", "oczekiwano obiektu JSON"},
        {"boolean instead of object", "true", "oczekiwano obiektu JSON"},
        {"null instead of object", "null", "oczekiwano obiektu JSON"},
        {"duplicate required key", record({}, {}, "\"break_time\":16"),
         "powtórzony klucz break_time"},
        {"duplicate optional key", record({{"language", "\"pl\""}}, {}, "\"language\":\"pl\""),
         "powtórzony klucz language"},
        {"duplicate unknown key", record({{"extra", "1"}}, {}, "\"extra\":1"),
         "powtórzony klucz extra"},
        {"duplicate folder key", record({{"last_dirs", R"({"a":"/x","a":"/y"})"}}),
         "powtórzony klucz a w last_dirs"},
        {"null for a bool", record({{"count_break", "null"}}), "count_break"},
        {"null for a text", record({{"language", "null"}}), "language"},
        {"null for an int", record({{"pdf_margin_top", "null"}}), "pdf_margin_top"},
        {"null for the folders", record({{"last_dirs", "null"}}), "last_dirs"},
        {"null for the id list", record({{"report_selected_worker_ids", "null"}}),
         "report_selected_worker_ids"},
        {"text for an int", record({{"break_time", "\"15\""}}), "break_time"},
        {"fraction for an int", record({{"break_time", "15.0"}}), "break_time"},
        {"exponent for an int", record({{"break_time", "1e1"}}), "break_time"},
        {"int32 above range", record({{"name_order", "2147483648"}}), "name_order"},
        {"int32 below range", record({{"date_format", "-2147483649"}}), "date_format"},
        {"negative uint32", record({{"window_width", "-1"}}), "window_width"},
        {"uint32 above range", record({{"window_height", "4294967296"}}), "window_height"},
        {"fraction for a uint32", record({{"window_width", "800.0"}}), "window_width"},
        {"number for a bool", record({{"count_remote", "1"}}), "count_remote"},
        {"text for a bool", record({{"auto_sync_usb", "\"true\""}}), "auto_sync_usb"},
        {"bool for an int", record({{"time_sync_mode", "true"}}), "time_sync_mode"},
        {"number for a text", record({{"company_name", "5"}}), "company_name"},
        {"object for a path", record({{"company_logo", "{}"}}), "company_logo"},
        {"array for an int", record({{"pdf_margin_left", "[10]"}}), "pdf_margin_left"},
        {"folders as array", record({{"last_dirs", "[]"}}), "last_dirs"},
        {"folders as text", record({{"last_dirs", "\"/x\""}}), "last_dirs"},
        {"folder not a text", record({{"last_dirs", R"({"a":1})"}}), "last_dirs"},
        {"folder as object", record({{"last_dirs", R"({"a":{}})"}}), "last_dirs"},
        {"id list as object", record({{"report_selected_worker_ids", "{}"}}),
         "report_selected_worker_ids"},
        {"id list as number", record({{"report_selected_worker_ids", "1"}}),
         "report_selected_worker_ids"},
        {"id as text", record({{"report_selected_worker_ids", R"(["1"])"}}),
         "report_selected_worker_ids"},
        {"id with fraction", record({{"report_selected_worker_ids", "[1.5]"}}),
         "report_selected_worker_ids"},
        {"id null", record({{"report_selected_worker_ids", "[1,null]"}}),
         "report_selected_worker_ids"},
        {"nested id list", record({{"report_selected_worker_ids", "[[1]]"}}),
         "report_selected_worker_ids"},
        {"id above int64", record({{"report_selected_worker_ids", "[9223372036854775808]"}}),
         "report_selected_worker_ids"},
        {"id below int64", record({{"report_selected_worker_ids", "[-9223372036854775809]"}}),
         "report_selected_worker_ids"},
        {"position of the fault", "{\n\"auto_update\":true,\n\"break_time\":1.5\n}",
         "w wierszu 3, kolumnie 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = app::parse_settings(c.text);
        EXPECT_FALSE(parsed.settings.has_value());
        EXPECT_THAT(parsed.error, HasSubstr(c.error_part));
        // Every refusal must carry a line number, including those for an empty text and for a
        // wrong top-level type.
        EXPECT_THAT(parsed.error, HasSubstr("w wierszu "));
    }
}

// Each pass leaves out one required key and keeps the other seven at valid values, so the missing
// key is the only fault and the message has to name it.
TEST(SettingsReader, RejectsAFileWithoutARequiredKey) {
    for (const auto& [key, value] : kRequired) {
        SCOPED_TRACE(key);
        auto parsed = app::parse_settings(record({}, {key}));
        EXPECT_FALSE(parsed.settings.has_value());
        EXPECT_THAT(parsed.error, HasSubstr("brak wymaganego klucza " + key));
    }
}

// A case states only the fields that differ from a default-constructed Settings. As whole records
// are compared, a field changed by mistake fails the case too.
struct Accepted {
    const char* name;
    std::string text;
    std::function<void(Settings&)> expect;  // applied to the record of absent keys
};

// Shows how far the reader is lenient. Unknown keys may hold any JSON value, and the one in
// x_object even repeats "a" inside itself, while a repeated key at the top level or in last_dirs
// is refused. Key order does not matter, and "-0" reads as plain 0, which is why the limits case
// sets no expectation for identifier_type.
TEST(SettingsReader, ReadsValidFiles) {
    const std::vector<Accepted> cases = {
        {"required keys only: absent keys take their missing values", record(), [](Settings&) {}},
        {"white space around the object", " \t\r\n" + record() + "\r\n\t ", [](Settings&) {}},
        {"unknown keys skipped whatever their value",
         record({{"x_object", R"({"a":[1,{"b":null}],"a":2})"},
                 {"x_array", R"([1,"a",[2.5e3]])"},
                 {"x_null", "null"},
                 {"x_fraction", "1.5"}}),
         [](Settings&) {}},
        {"required keys with own values",
         record({{"auto_update", "false"},
                 {"company_name", R"("Firma")"},
                 {"company_addr", R"("Ulica 1")"},
                 {"company_tin", R"("1234567890")"},
                 {"company_logo", R"("/home/a/logo.png")"},
                 {"count_break", "false"},
                 {"count_remote", "false"},
                 {"break_time", "30"}}),
         [](Settings& s) {
             s.auto_update = false;
             s.company_name = "Firma";
             s.company_addr = "Ulica 1";
             s.company_tin = "1234567890";
             s.company_logo = "/home/a/logo.png";
             s.count_break = false;
             s.count_remote = false;
             s.break_time = 30;
         }},
        {"keys in another order, language and date format given",
         R"({"date_format":2,"break_time":20,"language":"de","count_remote":true,)"
         R"("count_break":true,"company_logo":"","company_tin":"","company_addr":"",)"
         R"("company_name":"","auto_update":true,"pdf_margin_bottom":25})",
         [](Settings& s) {
             s.date_format = 2;
             s.break_time = 20;
             s.language = "de";
             s.pdf_margin_bottom = 25;
         }},
        {"limits of the integer types",
         record(
             {{"time_sync_mode", "-2147483648"},
              {"pdf_margin_left", "2147483647"},
              {"window_width", "4294967295"},
              {"window_height", "0"},
              {"identifier_type", "-0"},
              {"report_selected_worker_ids", "[-9223372036854775808,9223372036854775807,0,3,1]"}}),
         [](Settings& s) {
             s.time_sync_mode = std::numeric_limits<int32_t>::min();
             s.pdf_margin_left = std::numeric_limits<int32_t>::max();
             s.window_width = std::numeric_limits<uint32_t>::max();
             // The ids are expected in file order: 0, 3, 1 must come back unsorted.
             s.report_selected_worker_ids = {std::numeric_limits<int64_t>::min(),
                                             std::numeric_limits<int64_t>::max(), 0, 3, 1};
         }},
        {"escapes and characters outside ASCII",
         record({{"company_name", R"("Zak\u0142ad \"Łąka\"\n\u0001\\")"},
                 {"work_time", R"("\ud83d\ude00 8h")"},
                 {"last_dirs", R"({"import_db":"C:\\Dane","export_report":"/tmp/ą"})"}}),
         [](Settings& s) {
             s.company_name = "Zakład \"Łąka\"\n\x01\\";
             s.work_time = "\xF0\x9F\x98\x80 8h";
             s.last_dirs = {{"import_db", "C:\\Dane"}, {"export_report", "/tmp/ą"}};
         }},
        {"empty folders and ids",
         record({{"last_dirs", "{}"}, {"report_selected_worker_ids", "[]"}}), [](Settings&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = app::parse_settings(c.text);
        // An ASSERT, since the optional is dereferenced below. It leaves the whole test, so the
        // cases after a failing one do not run.
        ASSERT_TRUE(parsed.settings.has_value()) << parsed.error;
        Settings expected;  // language "" and date format 0 when absent
        c.expect(expected);
        EXPECT_EQ(*parsed.settings, expected);
    }
}

// --- Writer ----------------------------------------------------------------

TEST(SettingsWriter, WritesTheDefaultRecordCompactInKeyOrder) {
    // The provider is passed in, which makes the language "pl" whatever provider is installed for
    // the process. A default-constructed Settings would have an empty language here.
    Settings settings = app::default_settings([] { return std::optional<std::string>("pl"); });
    auto serialized = app::serialize_settings(settings);
    ASSERT_EQ(serialized.error, "");
    // The text is compared byte for byte, so a changed default, a moved key or added white space
    // fails this test. A new key has to be entered here at its place in the order.
    EXPECT_EQ(
        serialized.json,
        R"({"time_sync_mode":0,"auto_sync_usb":true,"auto_update":true,"company_name":"",)"
        R"("company_addr":"","company_addr2":"","company_tin":"","identifier_type":0,)"
        R"("company_logo":"","count_break":true,"count_remote":true,"break_time":15,)"
        R"("work_time":"8","language":"pl","name_order":0,"date_format":0,"min_break_time":11,)"
        R"("max_break_warning":120,"window_maximized":false,"window_width":0,"window_height":0,)"
        R"("last_dirs":{},"backup_before_import":true,"auto_backup_mode":1,)"
        R"("last_auto_backup_date":"","report_device_type":715,"report_start_year":0,)"
        R"("report_start_month":0,"report_start_day":0,"report_end_year":0,"report_end_month":0,)"
        R"("report_end_day":0,"report_selected_worker_ids":[],"last_report_format":"xlsx",)"
        R"("pdf_margin_left":10,"pdf_margin_right":10,"pdf_margin_top":10,"pdf_margin_bottom":10})");
}

// Values that are easy to get wrong in a round trip: the ends of the integer ranges, quotes and
// backslashes, control characters and letters outside ASCII. Several tests share it, and the
// expected text of the escaping test spells out all of its fields, so a change here must be
// repeated there.
Settings unusual_record() {
    Settings s;
    s.time_sync_mode = std::numeric_limits<int32_t>::min();
    s.company_name = "Zakład \"Łąka\" \\ C:\\x";
    // A hex escape takes in every hex digit after it, so the order of the characters matters: \x01
    // and \x1f are followed by a backslash and \x7f by a slash, which end them.
    s.company_addr = std::string("a\nb\tc\x01\x1f\x7f/\b\f\r");
    s.company_logo = "/home/zoë/logo.png";
    s.language = "de";
    s.date_format = 1;
    s.window_maximized = true;
    s.window_width = std::numeric_limits<uint32_t>::max();
    // Listed with import_db first on purpose: the writer is expected to put export_report before
    // it.
    s.last_dirs = {{"import_db", "/tmp/ą"}, {"export_report", "C:\\Raporty"}};
    s.report_selected_worker_ids = {std::numeric_limits<int64_t>::min(), 0, 42,
                                    std::numeric_limits<int64_t>::max()};
    s.last_report_format = "PDF";
    return s;
}

TEST(SettingsWriter, EscapesTextsAndWritesFoldersAndIds) {
    auto serialized = app::serialize_settings(unusual_record());
    ASSERT_EQ(serialized.error, "");
    // The 0x7f stands in an ordinary literal between two raw ones, because a raw literal would
    // keep "\x7f" as four characters.
    EXPECT_EQ(serialized.json,
              R"({"time_sync_mode":-2147483648,"auto_sync_usb":true,"auto_update":true,)"
              R"("company_name":"Zakład \"Łąka\" \\ C:\\x","company_addr":"a\nb\tc\u0001\u001f)"
              "\x7f"
              R"(/\b\f\r","company_addr2":"","company_tin":"","identifier_type":0,)"
              R"("company_logo":"/home/zoë/logo.png","count_break":true,"count_remote":true,)"
              R"("break_time":15,"work_time":"8","language":"de","name_order":0,"date_format":1,)"
              R"("min_break_time":11,"max_break_warning":120,"window_maximized":true,)"
              R"("window_width":4294967295,"window_height":0,)"
              R"("last_dirs":{"export_report":"C:\\Raporty","import_db":"/tmp/ą"},)"
              R"("backup_before_import":true,"auto_backup_mode":1,"last_auto_backup_date":"",)"
              R"("report_device_type":715,"report_start_year":0,"report_start_month":0,)"
              R"("report_start_day":0,"report_end_year":0,"report_end_month":0,"report_end_day":0,)"
              R"("report_selected_worker_ids":[-9223372036854775808,0,42,9223372036854775807],)"
              R"("last_report_format":"PDF","pdf_margin_left":10,"pdf_margin_right":10,)"
              R"("pdf_margin_top":10,"pdf_margin_bottom":10})");
}

TEST(SettingsWriter, WhatItWritesReadsBackUnchanged) {
    Settings settings = unusual_record();
    // These fields are still at their defaults in the shared record. Without values of their own,
    // a reader that ignored them would go unnoticed.
    settings.report_start_year = 2025;
    settings.report_end_day = 31;
    settings.last_auto_backup_date = "2025-03-14";
    auto serialized = app::serialize_settings(settings);
    ASSERT_EQ(serialized.error, "");
    auto parsed = app::parse_settings(serialized.json);
    ASSERT_TRUE(parsed.settings.has_value()) << parsed.error;
    EXPECT_EQ(*parsed.settings, settings);
}

// Three ways of not being UTF-8: 0xFF occurs in no UTF-8 text, 0xC3 opens a two-byte character
// that never ends, and ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids. A text, a
// path and a folder value are each covered.
TEST(SettingsWriter, RefusesTextThatIsNotUtf8) {
    const std::vector<std::pair<const char*, std::function<void(Settings&)>>> cases = {
        {"logo path", [](Settings& s) { s.company_logo = "/home/\xff/logo.png"; }},
        {"company name", [](Settings& s) { s.company_name = "\xC3"; }},
        {"remembered folder", [](Settings& s) { s.last_dirs["import_db"] = "/tmp/\xED\xA0\x80"; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        Settings settings;
        change(settings);
        auto serialized = app::serialize_settings(settings);
        // On refusal the JSON is empty, not cut off, so a caller that looks only at the text gets
        // no partial record.
        EXPECT_EQ(serialized.json, "");
        EXPECT_THAT(serialized.error, HasSubstr("UTF-8"));
    }
}

// --- Defaults ----------------------------------------------------------------

TEST(SettingsDefaults, LanguageFollowsTheLocaleAndDateFormatFollowsTheLanguage) {
    struct Case {
        std::optional<std::string> locale;
        std::string language;
        int32_t date_format;
    };
    // Only the exact codes pl, cs and sk give date format 0, and every other code here gives 1.
    // The match is on the whole code and on its case, so "pl-pl" and "PL" are kept as the language
    // but get 1. No code or an empty one falls back to "pl", and so to 0.
    const std::vector<Case> cases = {
        {"pl", "pl", 0}, {"cs", "cs", 0},         {"sk", "sk", 0},
        {"de", "de", 1}, {"en", "en", 1},         {"pl-pl", "pl-pl", 1},
        {"PL", "PL", 1}, {std::nullopt, "pl", 0}, {"", "pl", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.value_or("(none)"));
        Settings settings = app::default_settings([&] { return c.locale; });
        // Starting from a plain Settings shows that language and date format are the only fields
        // the defaults set differently.
        Settings expected;
        expected.language = c.language;
        expected.date_format = c.date_format;
        EXPECT_EQ(settings, expected);
    }
    // A provider that holds no function must be handled as well: calling an empty std::function
    // throws std::bad_function_call.
    EXPECT_EQ(app::default_settings(app::LanguageCodeProvider{}).language, "pl");
}

// --- File --------------------------------------------------------------------

using SettingsFile = SettingsFixture;

TEST_F(SettingsFile, NoFileGivesTheDefaultsAndWritesNothing) {
    // The fixture's provider reads this member each time it is called, so setting it before the
    // load is enough.
    locale_language = "de";
    fake::LogCapture log;
    Settings settings = app::load_settings(paths);
    EXPECT_EQ(settings, app::default_settings([] { return std::optional<std::string>("de"); }));
    EXPECT_EQ(settings.date_format, 1);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(log.lines().empty());
    // Nothing at all may be created, neither a settings file nor a temporary one.
    EXPECT_TRUE(fs::is_empty(app_dir()));
}

// An absent key and an absent file are treated differently. With the locale "de" a missing file
// gives language "de" and date format 1, but a file without these keys gives "" and 0, so the
// locale must not leak into a record that was read.
TEST_F(SettingsFile, FileWithoutLanguageKeepsItEmpty) {
    locale_language = "de";
    write_file(record());
    Settings settings = app::load_settings(paths);
    EXPECT_EQ(settings.language, "");
    EXPECT_EQ(settings.date_format, 0);
    EXPECT_EQ(settings.pdf_margin_top, 10);
}

TEST_F(SettingsFile, DamagedFileGivesDefaultsAndStaysUntilTheNextSave) {
    struct Case {
        const char* name;
        std::string bytes;
        // Beginnings only, one for each expected log line. The number of lines is checked too, so
        // an extra message fails the case.
        std::vector<std::string> log_starts;
    };
    // In the last case 0xB3 is a continuation byte with no character before it. The "ad" after it
    // is written \x61\x64 because both letters are hex digits and would otherwise become part of
    // the \xB3 escape. This fault is logged as a read error (odczytu), the others as parse errors
    // (parsowania).
    const std::vector<Case> cases = {
        {"empty file", "", {"[ERROR] Błąd parsowania settings.json: błąd składni JSON"}},
        {"byte-order mark",
         "\xEF\xBB\xBF" + record(),
         {"[ERROR] Błąd parsowania settings.json: znacznik BOM"}},
        {"null for a bool",
         record({{"count_break", "null"}, {"company_name", "\"Firma\""}}),
         {"[ERROR] Błąd parsowania settings.json: nieprawidłowa wartość klucza count_break"}},
        {"without break_time",
         record({{"company_name", "\"Firma\""}}, {"break_time"}),
         {"[ERROR] Błąd parsowania settings.json: brak wymaganego klucza break_time"}},
        {"not UTF-8",
         record({{"company_name", "\"Zak\xB3\x61\x64\""}}),
         {"[ERROR] Błąd odczytu settings.json: plik nie zawiera poprawnego tekstu UTF-8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is truncated and rewritten, as the save of the case before has left a valid
        // record in it.
        write_file(c.bytes);
        fake::LogCapture log;
        Settings settings = app::load_settings(paths);
        EXPECT_EQ(settings, app::default_settings());
        auto lines = log.lines();
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(lines.size(), c.log_starts.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_THAT(lines[i], StartsWith(c.log_starts[i]));
        }
        // Loading alone never repairs or replaces the file: the damaged bytes are still there,
        // whole.
        EXPECT_EQ(read_file(), c.bytes);

        // The next save writes the whole default record with its one change.
        app::save_pdf_margins(paths, 1, 2, 3, 4);
        Settings expected = app::default_settings();
        expected.pdf_margin_left = 1;
        expected.pdf_margin_right = 2;
        expected.pdf_margin_top = 3;
        expected.pdf_margin_bottom = 4;
        EXPECT_EQ(read_file(), app::serialize_settings(expected).json);
    }
}

TEST_F(SettingsFile, ReadFailureIsLoggedThenTheDefaultsFollow) {
    fs::create_directories(file());  // a folder where the file should be
    fake::LogCapture log;
    Settings settings = app::load_settings(paths);
    EXPECT_EQ(settings, app::default_settings());
    // Only why it was not read: there was no text to parse.
    EXPECT_THAT(log.lines(),
                ElementsAre("[ERROR] Błąd odczytu settings.json: to nie jest zwykły plik"));

    // A saver cannot replace a folder: it logs its own message.
    log.clear();
    app::save_pdf_margins(paths, 1, 2, 3, 4);
    // Guards the index below. Of the two lines only the second is compared, as that one is the
    // saver's own message.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_THAT(log.lines()[1], StartsWith("[ERROR] Błąd zapisu marginesów PDF: "));
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SettingsFile, SaveThenLoadGivesTheSameRecordAndLeavesNoTemporaryFile) {
    Settings settings = unusual_record();
    ASSERT_EQ(app::save_settings(paths, settings).error(), "");
    EXPECT_EQ(read_file(), app::serialize_settings(settings).json);
    EXPECT_EQ(app::load_settings(paths), settings);
    // A default-constructed directory_iterator is the end, so `{}` closes the range. Comparing the
    // full list with the single settings file catches any leftover under whatever name.
    std::vector<fs::path> entries(fs::directory_iterator(app_dir()), {});
    EXPECT_EQ(entries, std::vector<fs::path>{file()});
}

// A file the reader rejects is kept, byte for byte, under a name of its own before the
// first save replaces it; the log says where. A valid, empty or absent file leaves no copy,
// and the saves after the first find a valid file and keep nothing more.
TEST_F(SettingsFile, RejectedFileIsKeptOnceBeforeTheFirstSave) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nothing: no file
        bool kept;
    };
    const std::string with_company =
        record({{"company_name", "\"Firma Sp. z o.o.\""}, {"pdf_margin_left", "25"}});
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + with_company, true},
        {"not UTF-8", record({{"company_name", "\"Zak\xB3\x61\x64\""}}), true},
        {"without break_time", record({{"company_name", "\"Firma\""}}, {"break_time"}), true},
        {"valid", with_company, false},
        {"empty", std::string(), false},
        {"absent", std::nullopt, false},
    };
    // regex_match has to cover the whole name, so a name ending in "-2" fails here. That fits, as
    // each case starts with an empty folder and no name can be taken.
    const std::regex kept_name(R"(settings\.json\.rejected-\d{8}-\d{6})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies from the case before would be counted as this one's, and one kept in the same
        // second would force a "-2" name.
        fs::remove_all(app_dir());
        fs::create_directories(app_dir());
        if (c.bytes) {
            write_file(*c.bytes);
        }
        fake::LogCapture log;
        // Three saves in a row, of which only the first may leave a copy. The checks below also
        // show that they build on each other: the bottom margin 8 comes from the third save, and
        // "csv" from the second must survive it.
        app::save_pdf_margins(paths, 1, 2, 3, 4);
        app::save_last_report_format(paths, "csv");
        app::save_pdf_margins(paths, 5, 6, 7, 8);

        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(app_dir())) {
            // Whatever is not the settings file counts as a copy, so a forgotten temporary file
            // also fails the case.
            if (entry.path() != file()) {
                copies.push_back(entry.path());
            }
        }
        Settings saved = app::load_settings(paths);
        EXPECT_EQ(saved.pdf_margin_bottom, 8);
        EXPECT_EQ(saved.last_report_format, "csv");
        if (!c.kept) {
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty vector.
            EXPECT_TRUE(copies.empty()) << copies.front();
            for (const auto& line : log.lines()) {
                EXPECT_THAT(line, ::testing::Not(HasSubstr("zachowano")));
            }
            continue;
        }
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(std::regex_match(copies[0].filename().string(), kept_name)) << copies[0];
        // The qualified name is needed: inside the test, plain read_file finds the fixture's
        // member without parameters, which hides the free function that takes a path.
        EXPECT_EQ(zud::test::read_file(copies[0]), *c.bytes);
        EXPECT_THAT(log.lines(),
                    ::testing::Contains("[WARN] Odrzucony plik settings.json zachowano jako " +
                                        copies[0].string() + " przed zapisaniem nowych ustawień"));
    }
}

// At start a rejected file is kept aside at once and the user is told so, with why and
// the kept copy's name; the defaults then stand as the settings. A valid, empty or absent
// file gives no message and stays.
TEST_F(SettingsFile, RejectedFileAtStartIsKeptAndTheMessageNamesTheCopy) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nothing: no file
        std::string reason;                // empty: no message
    };
    // The cut at 40 characters falls inside a key: {"auto_update":true, takes 20,
    // "company_name":"", takes the next 18, and the last two are the quote and the c of
    // "company_addr". The empty file cannot be parsed either, yet it is expected to give no
    // message.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + record(), "znacznik BOM"},
        {"not UTF-8", record({{"company_name", "\"Zak\xB3\x61\x64\""}}),
         "plik nie zawiera poprawnego tekstu UTF-8"},
        {"cut short", record().substr(0, 40), "błąd składni JSON"},
        {"valid", record(), ""},
        {"empty", std::string(), ""},
        {"absent", std::nullopt, ""},
    };
    const std::regex kept_name(R"(settings\.json\.rejected-\d{8}-\d{6})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app_dir());
        fs::create_directories(app_dir());
        if (c.bytes) {
            write_file(*c.bytes);
        }
        (void)app::load_settings(paths);
        // Called after a load, which has left the file where it was. Moving it aside is the work
        // of this call.
        auto notice = app::keep_rejected_settings_at_start(paths);
        if (c.reason.empty()) {
            EXPECT_EQ(notice, std::nullopt);
            // A valid or an empty file must still be there, and an absent one must not have been
            // created.
            EXPECT_EQ(fs::exists(file()), c.bytes.has_value());
            continue;
        }
        ASSERT_TRUE(notice);
        // The file is moved, not copied. The final load therefore finds no file and returns the
        // defaults.
        EXPECT_FALSE(fs::exists(file()));
        std::vector<fs::path> copies(fs::directory_iterator(app_dir()), {});
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(std::regex_match(copies[0].filename().string(), kept_name)) << copies[0];
        EXPECT_EQ(zud::test::read_file(copies[0]), *c.bytes);
        EXPECT_THAT(*notice, StartsWith("Plik ustawień " + file().string() + " jest uszkodzony (" +
                                        c.reason));
        EXPECT_THAT(*notice, HasSubstr("). Program działa z ustawieniami domyślnymi. Uszkodzony "
                                       "plik zachowano jako " +
                                       copies[0].string() + ";"));
        EXPECT_EQ(app::load_settings(paths), app::default_settings());
    }
}

// A file larger than the program ever writes, or an entry that is no regular file, is
// refused before it is read, as a damaged file is: kept aside (a link as a link), the
// defaults in its place and the user told. Reading a FIFO or /dev/zero would not end,
// and a huge valid record would be read whole on every load.
TEST_F(SettingsFile, OversizedOrNotRegularFileIsRefusedLikeADamagedOne) {
    // Valid apart from its size: only the size check refuses it.
    const std::string oversized =
        record({{"company_name", "\"" + std::string(app::kMaxSettingsFileBytes, 'F') + "\""}});
    struct Case {
        const char* name;
        std::function<void()> place;
        std::string reason;
        fs::file_type kept_type;
    };
    // In the first case the company name alone is as long as the limit, so the keys and braces
    // around it push the file over. The ASSERT in the FIFO case returns only from its lambda,
    // which is possible because that lambda returns void; the loop goes on after it.
    const Case cases[] = {
        {"over 1 MiB", [&] { write_file(oversized); }, "plik jest większy niż 1 MiB",
         fs::file_type::regular},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, "to nie jest zwykły plik",
         fs::file_type::fifo},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); },
         "to nie jest zwykły plik", fs::file_type::symlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app_dir());
        fs::create_directories(app_dir());
        c.place();
        fake::LogCapture log;
        auto start = app::load_settings_at_start(paths);
        // The log says why it was refused, and nothing of a text it never read.
        const std::string refused = "[ERROR] Błąd odczytu settings.json: " + c.reason;
        ASSERT_FALSE(log.lines().empty());
        // The refusal has to be the first line; what follows in the log is not fixed here, apart
        // from the absence of a syntax error.
        EXPECT_EQ(log.lines()[0], refused);
        EXPECT_EQ(log.count_containing("błąd składni JSON"), 0u)
            << ::testing::PrintToString(log.lines());
        ASSERT_TRUE(start.notice);
        EXPECT_THAT(*start.notice, StartsWith("Plik ustawień " + file().string() +
                                              " jest uszkodzony (" + c.reason + ")"));
        EXPECT_EQ(start.settings, app::default_settings());
        std::vector<fs::path> copies(fs::directory_iterator(app_dir()), {});
        ASSERT_EQ(copies.size(), 1u);
        // symlink_status does not follow links. With status the kept link would show the type of
        // /dev/zero instead of its own.
        EXPECT_EQ(fs::symlink_status(copies[0]).type(), c.kept_type);
        EXPECT_THAT(*start.notice, HasSubstr("zachowano jako " + copies[0].string()));
        // Put back, it is refused by every later load as well, and a save keeps it aside.
        fs::rename(copies[0], file());
        log.clear();
        EXPECT_EQ(app::load_settings(paths), app::default_settings());
        EXPECT_THAT(log.lines(), ElementsAre(refused));
        ASSERT_EQ(app::save_settings(paths, Settings{}).error(), "");
        // Not following links matters here as well: a save that wrote through the link would leave
        // a symlink at this path.
        EXPECT_EQ(fs::symlink_status(file()).type(), fs::file_type::regular);
        // The new settings file and the entry kept aside, with no temporary file beside them.
        EXPECT_EQ(std::distance(fs::directory_iterator(app_dir()), fs::directory_iterator()), 2);
    }
    // Only the link may have been renamed or removed, never its target.
    EXPECT_TRUE(fs::exists("/dev/zero"));
}

// A kept copy never replaces another: a name already taken gets "-2".
TEST_F(SettingsFile, KeptCopyNeverReplacesAnEarlierOne) {
    // The names of this second and the next few are taken already.
    std::vector<fs::path> taken;
    auto now = std::chrono::system_clock::now();
    // Ten names are taken, from the current second to nine seconds later, so the save below finds
    // its name in use even if the clock ticks over before it runs.
    for (int second = 0; second < 10; ++second) {
        std::time_t at = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
        std::tm local{};
        // The stamps are in local time, and the test relies on the kept copy's name being so too;
        // otherwise the names would not collide and no "-2" would appear.
        localtime_r(&at, &local);
        // The stamp is 8 digits, a dash and 6 digits, so 15 characters and the terminator fit well
        // within the array.
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        taken.push_back(app_dir() / (std::string("settings.json.rejected-") + stamp));
        zud::test::write_file(taken.back(), "earlier");
    }
    const std::string rejected = "\xEF\xBB\xBF" + record({{"company_name", "\"Firma\""}});
    write_file(rejected);
    ASSERT_EQ(app::save_settings(paths, Settings{}).error(), "");

    std::vector<fs::path> added;
    for (const auto& entry : fs::directory_iterator(app_dir())) {
        // Leaves out the settings file and the ten prepared names, so that what remains is what
        // the save added.
        if (entry.path() != file() &&
            std::find(taken.begin(), taken.end(), entry.path()) == taken.end()) {
            added.push_back(entry.path());
        }
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(std::regex_match(added[0].filename().string(),
                                 std::regex(R"(settings\.json\.rejected-\d{8}-\d{6}-2)")))
        << added[0];
    EXPECT_EQ(zud::test::read_file(added[0]), rejected);
    // The earlier copies must keep their content too; the right name for the new one would not
    // show that.
    for (const auto& path : taken) {
        EXPECT_EQ(zud::test::read_file(path), "earlier");
    }
}

// The unknown key is valid in the file and is skipped on reading. As the saver writes back only
// what a Settings holds, the key is gone after the first save, while company_name is carried over.
TEST_F(SettingsFile, UnknownKeysAreDroppedByTheNextSave) {
    write_file(record({{"company_name", "\"Firma\""}, {"legacy_key", R"({"a":[1]})"}}));
    app::save_last_report_format(paths, "csv");
    auto text = read_file();
    ASSERT_TRUE(text.has_value());
    EXPECT_THAT(*text, ::testing::Not(HasSubstr("legacy_key")));
    Settings settings = app::load_settings(paths);
    EXPECT_EQ(settings.company_name, "Firma");
    EXPECT_EQ(settings.last_report_format, "csv");
}

TEST_F(SettingsFile, FailedSaveReportsAndKeepsTheOldFile) {
    Settings stored;
    stored.company_name = "Stara";
    ASSERT_EQ(app::save_settings(paths, stored).error(), "");

    Settings broken = stored;
    broken.company_logo = "/x/\xff.png";
    // The text cannot be serialised, so the save must fail before the stored file changes. The
    // error names the key, to tell which field held the bad bytes.
    EXPECT_THAT(app::save_settings(paths, broken).error(), HasSubstr("company_logo"));
    EXPECT_EQ(app::load_settings(paths), stored);

    // With the folder gone the save has to fail, and must not create the folder again by itself.
    fs::remove_all(app_dir());
    EXPECT_NE(app::save_settings(paths, stored).error(), "");
    EXPECT_FALSE(fs::exists(app_dir()));
}

// Each step of the durable write failing: the save reports a Polish text and the
// stored record stays.
TEST_F(SettingsFile, EveryFailingStepOfTheWriteIsReported) {
    Settings stored;
    stored.company_name = "Stara";
    ASSERT_EQ(app::save_settings(paths, stored).error(), "");
    Settings changed = stored;
    changed.company_name = "Nowa";
    for (auto step : fake::all_failing_steps()) {
        SCOPED_TRACE(fake::step_name(step));
        // Stored afresh for each step, so every round starts from the same record whatever the one
        // before did.
        ASSERT_EQ(app::save_settings(paths, stored).error(), "");
        // Declared outside the block so that it outlives the failing layer, whose scope is closed
        // before the load below.
        std::string error;
        {
            fake::FailingFileLayer layer(step, 10);
            ScopedFileLayer scope(layer);
            error = app::save_settings(paths, changed).error();
            // Shows that the step was reached and failed once. Without it, a save that never took
            // the step would not be told apart from one that met the failure.
            EXPECT_EQ(layer.failures, 1);
        }
        EXPECT_THAT(error, HasSubstr("można"));
        // For the Create step the message is searched for the folder's path, for the other steps
        // for the settings file's path.
        EXPECT_THAT(error,
                    HasSubstr(step == fake::FailingFileLayer::Step::Create ? app_dir().string()
                                                                           : file().string()));
        EXPECT_EQ(app::load_settings(paths), stored);
        EXPECT_TRUE(fake::temporary_files_in(app_dir()).empty());
    }
}

// A plain TEST, because the fixture's set-up needs the Documents folder that is taken away here.
// It therefore has to install and restore the language provider itself.
TEST(SettingsWithoutDocuments, LoadGivesDefaultsAndSaveFails) {
    fake::TempAppPaths paths;
    paths.documents.reset();
    auto previous =
        app::set_language_code_provider([] { return std::optional<std::string>("cs"); });
    EXPECT_EQ(app::load_settings(paths).language, "cs");
    EXPECT_EQ(app::save_settings(paths, Settings{}).error(),
              "Nie odnaleziono folderu Dokumenty użytkownika");
    fake::LogCapture log;
    app::save_last_dir(paths, "import_db", "/tmp");
    // The saver returns nothing, so the log is where its failure shows: its own message with the
    // folder key in brackets, followed by the text that save_settings reports.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[ERROR] Błąd zapisu ostatnio używanego katalogu (import_db): "
                               "Nie odnaleziono folderu Dokumenty użytkownika"});
    // The provider is shared by the whole process; left in place, "cs" would reach tests that run
    // later.
    app::set_language_code_provider(previous);
}

// --- Savers ------------------------------------------------------------------

TEST_F(SettingsFile, SaversChangeOnlyTheirOwnKeys) {
    // These values differ from the defaults, so a saver that wrote a fresh default record with its
    // one change would be caught.
    Settings stored;
    stored.company_name = "Firma";
    stored.language = "de";
    stored.window_width = 1024;
    stored.window_height = 768;
    stored.last_dirs = {{"import_db", "/old/db"}, {"export_workers", "/out"}};
    stored.pdf_margin_left = 7;

    struct Case {
        const char* name;
        std::function<void()> save;
        std::function<void(Settings&)> expect;
    };
    // The savers store what they are given: the margin -4 is not clamped and "PDF" is not
    // lower-cased. The size of a maximised window is the exception. With {true, 1920, 1080} only
    // the flag changes and 1024 by 768 stays.
    const std::vector<Case> cases = {
        {"folder replaces the older one of its key",
         [&] { app::save_last_dir(paths, "import_db", "/new/db"); },
         [](Settings& s) { s.last_dirs["import_db"] = "/new/db"; }},
        {"folder of a new key", [&] { app::save_last_dir(paths, "import_logo", "/obrazy/ą"); },
         [](Settings& s) { s.last_dirs["import_logo"] = "/obrazy/ą"; }},
        {"report format kept in upper case", [&] { app::save_last_report_format(paths, "PDF"); },
         [](Settings& s) { s.last_report_format = "PDF"; }},
        {"margins in argument order", [&] { app::save_pdf_margins(paths, 1, 2, 3, -4); },
         [](Settings& s) {
             s.pdf_margin_left = 1;
             s.pdf_margin_right = 2;
             s.pdf_margin_top = 3;
             s.pdf_margin_bottom = -4;
         }},
        {"window not maximised stores its size",
         [&] {
             app::save_window_size(paths, {false, 1280, 720});
         },
         [](Settings& s) {
             s.window_maximized = false;
             s.window_width = 1280;
             s.window_height = 720;
         }},
        {"maximised window keeps the stored size",
         [&] {
             app::save_window_size(paths, {true, 1920, 1080});
         },
         [](Settings& s) { s.window_maximized = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the starting record back, so that each case is judged on its own change and not on
        // those before it.
        ASSERT_EQ(app::save_settings(paths, stored).error(), "");
        fake::LogCapture log;
        c.save();
        Settings expected = stored;
        c.expect(expected);
        EXPECT_EQ(app::load_settings(paths), expected);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(SettingsFile, SaverFailuresAreLoggedWithTheirMessages) {
    fs::remove_all(app_dir());  // the folder is gone: every save fails
    struct Case {
        std::function<void()> save;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { app::save_last_dir(paths, "export_db", "/x"); },
         "[ERROR] Błąd zapisu ostatnio używanego katalogu (export_db): "},
        {[&] { app::save_last_report_format(paths, "csv"); },
         "[ERROR] Błąd zapisu ostatnio używanego formatu raportu: "},
        {[&] { app::save_pdf_margins(paths, 1, 1, 1, 1); }, "[ERROR] Błąd zapisu marginesów PDF: "},
        {[&] {
             app::save_window_size(paths, {false, 10, 10});
         },
         "[ERROR] Błąd zapisu rozmiaru okna: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fake::LogCapture log;
        c.save();
        auto lines = log.lines();
        // One line only: a missing file is no read error, so nothing comes before the saver's
        // message. Where the file cannot be read, a saver's failure comes with a second line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], StartsWith(c.message));
        // Something must follow the prefix, namely the reason for the failure.
        EXPECT_GT(lines[0].size(), c.message.size());
    }
}

TEST_F(SettingsFile, SettingsFromUiTakesThePageOverTheStoredRecordWithoutSaving) {
    Settings stored = unusual_record();
    // Together with the shared record this gives every key the page does not show a value other
    // than its default, for example margins 11 to 14 instead of 10. A key that settings_from_ui
    // failed to carry over would fall back to its default and be noticed.
    stored.time_sync_mode = 1;
    stored.auto_sync_usb = false;
    stored.window_height = 600;
    stored.last_auto_backup_date = "2025-01-02";
    stored.report_device_type = 716;
    stored.report_start_year = 2024;
    stored.report_start_month = 2;
    stored.report_start_day = 3;
    stored.report_end_year = 2024;
    stored.report_end_month = 4;
    stored.report_end_day = 5;
    stored.pdf_margin_left = 11;
    stored.pdf_margin_right = 12;
    stored.pdf_margin_top = 13;
    stored.pdf_margin_bottom = 14;
    ASSERT_EQ(app::save_settings(paths, stored).error(), "");
    auto bytes_before = read_file();

    // The values are positional, so two fields of the same type can be swapped without a compile
    // error. The run 9, 90, 1, 2 fills min_break_time, max_break_warning, name_order and
    // date_format, each with a different number to expose a swap.
    app::SettingsPageValues page{false,    "Nowa", "Adres", "Adres 2", "1234567890", 1,
                                 "/l.png", false,  false,   45,        "7,5",        "cs",
                                 9,        90,     1,       2,         false,        2};
    Settings result = app::settings_from_ui(paths, page);

    Settings expected = stored;  // the twenty keys the page does not show
    expected.auto_update = false;
    expected.company_name = "Nowa";
    expected.company_addr = "Adres";
    expected.company_addr2 = "Adres 2";
    expected.company_tin = "1234567890";
    expected.identifier_type = 1;
    expected.company_logo = "/l.png";
    expected.count_break = false;
    expected.count_remote = false;
    expected.break_time = 45;
    expected.work_time = "7,5";
    expected.language = "cs";
    expected.min_break_time = 9;
    expected.max_break_warning = 90;
    expected.name_order = 1;
    // The page's own choice stands: format 2 stays beside language "cs", though the defaults pair
    // that language with format 0.
    expected.date_format = 2;
    expected.backup_before_import = false;
    expected.auto_backup_mode = 2;
    EXPECT_EQ(result, expected);
    // The same bytes as before the call: the result is only returned, and storing it is left to
    // the caller.
    EXPECT_EQ(read_file(), bytes_before);
}

TEST(ProcessSettings, CopiedFromTheRecord) {
    struct Case {
        int32_t time_sync_mode;
        bool auto_sync_usb;
        int32_t date_format;
        bool time_sync_flag;
    };
    // The time sync flag is true for mode 1 alone; 0, 2 and -1 all give false. The date format
    // passes through unchecked, even 7. The USB flag and the date format differ from one case to
    // the next, so a value left over from the case before would fail.
    const std::vector<Case> cases = {
        {0, true, 0, false}, {1, false, 1, true}, {2, true, 2, false}, {-1, false, 7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time_sync_mode);
        Settings settings;
        settings.time_sync_mode = c.time_sync_mode;
        settings.auto_sync_usb = c.auto_sync_usb;
        settings.date_format = c.date_format;
        app::apply_process_settings(settings);
        EXPECT_EQ(app::TIME_SYNC_MODE_FLAG.load(), c.time_sync_flag);
        EXPECT_EQ(app::AUTO_SYNC_USB_FLAG.load(), c.auto_sync_usb);
        EXPECT_EQ(zud::date_format(), c.date_format);
    }
}

}  // namespace
}  // namespace zud::test
