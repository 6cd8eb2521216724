// Loading a language: completion from pl.json, broken and missing files, the
// exact warnings, and the built-in Polish texts standing in for an unusable pl.json.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lang/language_files.h"
#include "lang/language_texts.h"
#include "lang_fixture.h"
#include "platform/fake/fakes.h"

namespace zud::lang {
namespace {

using nlohmann::json;
using test::RecordingTextSink;
using test::write_file;

// A pl.json whose texts differ from the built-in ones, so a test can tell
// whether a text came from the file or from the built-in table.
json polish_fixture() {
    json content = builtin_polish_content();
    content["language_name"] = "Polski (plik)";
    content["btn_ok"] = "Ok (plik)";
    content["btn_cancel"] = "Anuluj (plik)";
    content["month_names"] = {"Sty", "Lut"};
    return content;
}

class LangLoad : public testing::Test {
protected:
    fs::path dir() const { return paths.install_root() / "lang"; }
    std::string path_of(const std::string& file) const { return (dir() / file).string(); }
    void write(const std::string& file, std::string_view content) {
        write_file(dir() / file, content);
    }
    void write_polish() { write("pl.json", polish_fixture().dump()); }
    std::vector<std::string> warnings() const { return capture.lines(); }

    fake::TempAppPaths paths;
    fake::LogCapture capture;
    RecordingTextSink sink;
    const RecordingTextSink defaults;
};

TEST_F(LangLoad, MissingKeysComeFromPolishOthersKeepTheirValueWhateverItsType) {
    write_polish();
    write("de.json", R"({"language_name": "Deutsch", "btn_cancel": 5, "btn_add": "Hinzufügen",
                         "day_short_names": ["Mo", "Di"], "lbl_sd_ready": null})");
    sink.texts["lbl_sd_ready"] = "vorher";
    load_language(paths, "de", sink);

    EXPECT_EQ(sink.text("language_name"), "Deutsch");
    EXPECT_EQ(sink.text("btn_add"), "Hinzufügen");
    EXPECT_EQ(sink.text("btn_ok"), "Ok (plik)");  // lacking: taken from pl.json
    EXPECT_EQ(sink.text("btn_cancel"), "");       // a number: not replaced by pl.json's text
    EXPECT_EQ(sink.list("day_short_names"), (std::vector<std::string>{"Mo", "Di"}));  // whole
    EXPECT_EQ(sink.list("month_names"), (std::vector<std::string>{"Sty", "Lut"}));
    EXPECT_EQ(sink.text("lbl_sd_ready"), "vorher");  // string-only, null in de.json
    EXPECT_TRUE(warnings().empty());
}

TEST_F(LangLoad, CodeIsLowerCasedAndNamesTheFileExactly) {
    write_polish();
    write("de.json", R"({"btn_ok": "OK-de"})");
    write("x.json.json", R"({"btn_ok": "wrong file"})");
    write("x.json", R"({"btn_ok": "OK-x"})");
    load_language(paths, "DE", sink);
    EXPECT_EQ(sink.text("btn_ok"), "OK-de");
    load_language(paths, "x", sink);
    EXPECT_EQ(sink.text("btn_ok"), "OK-x");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(LangLoad, LaterOfTwoEqualMembersWins) {
    write_polish();
    write("de.json", R"({"btn_ok": "first", "btn_ok": "second"})");
    load_language(paths, "de", sink);
    EXPECT_EQ(sink.text("btn_ok"), "second");
}

struct BrokenCase {
    const char* name;
    std::string content;  // empty: file missing
    const char* warning;  // message before the path
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class LangLoadBroken : public LangLoad, public testing::WithParamInterface<BrokenCase> {};

// A language file that cannot be used counts as {}: its warning, then every
// text from pl.json.
TEST_P(LangLoadBroken, WarnsAndFallsBackToPolishFile) {
    const auto& c = GetParam();
    write_polish();
    if (!c.content.empty()) {
        write("de.json", c.content);
    }
    load_language(paths, "de", sink);
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{std::string("[WARN] ") + c.warning + path_of("de.json")}));
    EXPECT_EQ(sink.text("language_name"), "Polski (plik)");
    EXPECT_EQ(sink.text("btn_ok"), "Ok (plik)");
    EXPECT_EQ(sink.text("popup_add_event_title"), "Dodaj zdarzenie");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LangLoadBroken,
    testing::Values(
        BrokenCase{"missing", "", "Nie znaleziono pliku językowego: "},
        BrokenCase{"not_utf8", "{\"btn_ok\": \"\xFF\"}", "Nie znaleziono pliku językowego: "},
        BrokenCase{"syntax", R"({"btn_ok": "x",})", "Nie można sparsować pliku językowego: "},
        BrokenCase{"bom", "\xEF\xBB\xBF{\"btn_ok\": \"x\"}",
                   "Nie można sparsować pliku językowego: "},
        BrokenCase{"trailing", R"({"btn_ok": "x"} {})", "Nie można sparsować pliku językowego: "}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// A file that parses to something other than an object is replaced by pl.json whole.
TEST_F(LangLoad, NonObjectLanguageFileIsReplacedByPolishFile) {
    write_polish();
    write("de.json", R"(["btn_ok", "x"])");
    load_language(paths, "de", sink);
    EXPECT_EQ(sink.text("btn_ok"), "Ok (plik)");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(LangLoad, EmptyScanFailureTextKeepsThePreviousOne) {
    write_polish();
    write("de.json", R"({"wifi_scan_failed": "Scan fehlgeschlagen"})");
    load_language(paths, "de", sink);
    EXPECT_EQ(sink.text("wifi_scan_failed"), "Scan fehlgeschlagen");
    write("en.json", R"({"wifi_scan_failed": ""})");
    load_language(paths, "en", sink);
    EXPECT_EQ(sink.text("wifi_scan_failed"), "Scan fehlgeschlagen");
}

// Texts that keep their value when a language lacks them keep the previous
// language's text, not the Polish one.
TEST_F(LangLoad, KeptTextsCarryOverFromThePreviousLanguage) {
    json polish = polish_fixture();
    polish.erase("device_alias_label");
    write("pl.json", polish.dump());
    write("de.json", R"({"device_alias_label": "Geräte-Alias", "btn_ok": "OK-de"})");
    write("en.json", R"({"btn_ok": "OK-en"})");
    load_language(paths, "de", sink);
    load_language(paths, "en", sink);
    EXPECT_EQ(sink.text("device_alias_label"), "Geräte-Alias");
    EXPECT_EQ(sink.text("btn_ok"), "OK-en");
}

TEST_F(LangLoad, LanguageFolderAboveTheProgramFolderIsUsed) {
    write_polish();
    write("de.json", R"({"btn_ok": "above"})");
    write_file(paths.cwd / "lang" / "de.json", R"({"btn_ok": "cwd"})");
    write_file(paths.cwd / "lang" / "pl.json", polish_fixture().dump());
    load_language(paths, "de", sink);
    EXPECT_EQ(sink.text("btn_ok"), "above");
}

TEST_F(LangLoad, CurrentDirectoryServesWhenNoFolderAboveTheProgram) {
    write_file(paths.cwd / "lang" / "de.json", R"({"btn_ok": "cwd"})");
    write_file(paths.cwd / "lang" / "pl.json", polish_fixture().dump());
    load_language(paths, "de", sink);
    EXPECT_EQ(sink.text("btn_ok"), "cwd");
    EXPECT_EQ(sink.text("btn_cancel"), "Anuluj (plik)");
}

// A code from a hand-edited setting cannot reach a file outside the language folder.
TEST_F(LangLoad, CodeWithAPathIsNotFollowedOutOfTheFolder) {
    write_polish();
    write_file(paths.install_root() / "x.json", R"({"btn_ok": "outside"})");
    load_language(paths, "../x", sink);
    EXPECT_EQ(sink.text("btn_ok"), "Ok (plik)");
    EXPECT_EQ(warnings(), (std::vector<std::string>{"[WARN] Nie znaleziono pliku językowego: " +
                                                    path_of("../x.json")}));
}

// pl.json that cannot be used never blanks the interface: the built-in Polish
// texts stand in for it, with a warning.
struct UnusablePolishCase {
    const char* name;
    const char* polish;                 // nullptr: pl.json missing
    const char* language;               // code to load
    const char* german;                 // de.json; nullptr: missing
    std::vector<std::string> warnings;  // messages; "{pl}"/"{de}" stand for the paths
    const char* btn_ok;                 // expected afterwards
};

void PrintTo(const UnusablePolishCase& c, std::ostream* os) {
    *os << c.name;
}

class LangLoadUnusablePolish : public LangLoad,
                               public testing::WithParamInterface<UnusablePolishCase> {};

TEST_P(LangLoadUnusablePolish, BuiltInPolishStandsInForPolishFile) {
    const auto& c = GetParam();
    fs::create_directories(dir());
    if (c.polish != nullptr) {
        write("pl.json", c.polish);
    }
    if (c.german != nullptr) {
        write("de.json", c.german);
    }
    sink.fill("stale");
    load_language(paths, c.language, sink);

    std::vector<std::string> expected_warnings;
    for (std::string line : c.warnings) {
        for (auto [mark, file] : {std::pair{"{pl}", "pl.json"}, std::pair{"{de}", "de.json"}}) {
            if (auto at = line.find(mark); at != std::string::npos) {
                line.replace(at, 4, path_of(file));
            }
        }
        expected_warnings.push_back("[WARN] " + line);
    }
    EXPECT_EQ(warnings(), expected_warnings);
    EXPECT_EQ(sink.text("btn_ok"), c.btn_ok);
    // Everything else is the built-in Polish text; keyless texts are never written.
    for (const auto& property : ui_text_properties()) {
        const std::string name(property.name);
        if (name == "btn_ok") {
            continue;
        }
        if (property.is_list()) {
            EXPECT_EQ(sink.list(name), defaults.list(name)) << name;
        } else if (property.has_key()) {
            EXPECT_EQ(sink.text(name), defaults.text(name)) << name;
        } else {
            EXPECT_EQ(sink.text(name), "stale") << name;
        }
    }
}

const char* const kBuiltIn = "Nie można użyć pliku {pl} — używam wbudowanych tekstów polskich";

INSTANTIATE_TEST_SUITE_P(
    Table, LangLoadUnusablePolish,
    testing::Values(
        UnusablePolishCase{"pl_missing",
                           nullptr,
                           "pl",
                           nullptr,
                           {"Nie znaleziono pliku językowego: {pl}", kBuiltIn},
                           "Ok"},
        UnusablePolishCase{"pl_broken",
                           R"({"btn_ok": )",
                           "pl",
                           nullptr,
                           {"Nie można sparsować pliku językowego: {pl}", kBuiltIn},
                           "Ok"},
        UnusablePolishCase{"pl_not_object", R"(["btn_ok"])", "PL", nullptr, {kBuiltIn}, "Ok"},
        UnusablePolishCase{
            "de_fine_pl_missing", nullptr, "de", R"({"btn_ok": "OK-de"})", {kBuiltIn}, "OK-de"},
        UnusablePolishCase{"de_fine_pl_broken",
                           "\xEF\xBB\xBF{}",
                           "de",
                           R"({"btn_ok": "OK-de"})",
                           {kBuiltIn},
                           "OK-de"},
        UnusablePolishCase{"de_fine_pl_array",
                           R"(["btn_ok", "x"])",
                           "de",
                           R"({"btn_ok": "OK-de"})",
                           {kBuiltIn},
                           "OK-de"},
        UnusablePolishCase{"de_broken_pl_missing",
                           nullptr,
                           "de",
                           R"({"btn_ok": )",
                           {"Nie można sparsować pliku językowego: {de}", kBuiltIn},
                           "Ok"},
        UnusablePolishCase{"de_array_pl_missing", nullptr, "de", "[1]", {kBuiltIn}, "Ok"}),
    [](const testing::TestParamInfo<UnusablePolishCase>& info) { return info.param.name; });

// Language files over 1 MiB are refused unread, like files that are not JSON: the
// parse warning when loaded, the upper-case code when listed, the built-in texts for
// pl.json. A file of exactly 1 MiB is taken.
struct SizeCase {
    const char* name;
    const char* file;                   // the large file
    std::uintmax_t size;                // its size in bytes
    const char* code;                   // loaded
    std::vector<std::string> warnings;  // "{file}" stands for the large file's path
    const char* btn_ok;
    const char* listed_name;  // of the large file
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class LangLoadSize : public LangLoad, public testing::WithParamInterface<SizeCase> {};

TEST_P(LangLoadSize, FilesOverOneMebibyteAreRefused) {
    const auto& c = GetParam();
    write_polish();
    json large = c.file == std::string("pl.json") ? polish_fixture() : json::object();
    large["language_name"] = "Duży";
    large["btn_ok"] = "OK-duży";
    std::string text = large.dump();
    ASSERT_LT(text.size(), c.size);
    text.append(static_cast<size_t>(c.size) - text.size(), ' ');
    write(c.file, text);

    load_language(paths, c.code, sink);
    std::vector<std::string> expected;
    for (std::string line : c.warnings) {
        line.replace(line.find("{file}"), 6, path_of(c.file));
        expected.push_back("[WARN] " + line);
    }
    EXPECT_EQ(warnings(), expected);
    EXPECT_EQ(sink.text("btn_ok"), c.btn_ok);

    std::string code(c.file);
    code.resize(code.size() - 5);
    std::string listed;
    for (const auto& entry : list_languages(paths)) {
        if (entry.code == code) {
            listed = entry.name;
        }
    }
    EXPECT_EQ(listed, c.listed_name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LangLoadSize,
    testing::Values(
        SizeCase{"de_at_limit", "de.json", kMaxTextFileBytes, "de", {}, "OK-duży", "Duży"},
        SizeCase{"de_over_limit",
                 "de.json",
                 kMaxTextFileBytes + 1,
                 "de",
                 {"Nie można sparsować pliku językowego: {file}"},
                 "Ok (plik)",
                 "DE"},
        SizeCase{"pl_over_limit",
                 "pl.json",
                 kMaxTextFileBytes + 1,
                 "pl",
                 {"Nie można sparsować pliku językowego: {file}",
                  "Nie można użyć pliku {file} — używam wbudowanych tekstów polskich"},
                 "Ok",
                 "PL"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// No folder anywhere: the start-up choice falls back to "pl" and loading it
// keeps the built-in Polish interface.
TEST_F(LangLoad, NoLanguageFolderKeepsTheBuiltInInterface) {
    const auto languages = list_languages(paths);
    const auto choice = choose_start_language(languages, "", std::nullopt);
    EXPECT_EQ(choice, (LanguageChoice{0, "pl"}));
    load_language(paths, choice.code, sink);
    EXPECT_EQ(sink.texts, defaults.texts);
    EXPECT_EQ(sink.lists, defaults.lists);
    const std::string pl = (paths.cwd / "lang" / "pl.json").string();
    EXPECT_EQ(warnings(), (std::vector<std::string>{"[WARN] Nie znaleziono pliku językowego: " + pl,
                                                    "[WARN] Nie można użyć pliku " + pl +
                                                        " — używam wbudowanych tekstów polskich"}));
}

// A readable pl.json stays authoritative: a key it lacks is not refilled from
// the built-in texts.
TEST_F(LangLoad, ReadablePolishFileIsTakenAsItIs) {
    json polish = polish_fixture();
    polish.erase("btn_retry");
    write("pl.json", polish.dump());
    load_language(paths, "pl", sink);
    EXPECT_EQ(sink.text("btn_retry"), "");
    EXPECT_EQ(sink.text("btn_ok"), "Ok (plik)");
    EXPECT_TRUE(warnings().empty());
}

}  // namespace
}  // namespace zud::lang
