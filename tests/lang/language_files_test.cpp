// The language folder, the listing of language files, the language of the
// locale and the choice of the language at start.
#include "lang/language_files.h"

#include <gtest/gtest.h>

#include <optional>

#include "lang_fixture.h"
#include "platform/fake/fakes.h"

namespace zud::lang {
namespace {

using test::write_file;

// Built from install_root(), while some tests spell the same folder as root / "install" / "lang",
// so those expectations also pin where the install root lies.
fs::path install_lang(const fake::TempAppPaths& paths) {
    return paths.install_root() / "lang";
}

// One set of paths goes through four states: no folder, one in the current directory, a plain file
// above the program, then a folder there. Each step builds on the one before, so their order
// matters.
TEST(LangDir, FolderAboveTheProgramFolderWinsOverTheCurrentDirectory) {
    fake::TempAppPaths paths;
    // Neither exists: the current directory's lang, even though it is missing.
    EXPECT_EQ(lang_dir(paths), paths.cwd / "lang");

    fs::create_directories(paths.cwd / "lang");
    EXPECT_EQ(lang_dir(paths), paths.cwd / "lang");

    // A plain file named lang above the program folder does not count.
    write_file(paths.root / "install" / "lang", "not a folder");
    EXPECT_EQ(lang_dir(paths), paths.cwd / "lang");

    // The plain file has to go first, since a directory cannot be created under a name that a file
    // holds.
    fs::remove(paths.root / "install" / "lang");
    fs::create_directories(install_lang(paths));
    EXPECT_EQ(lang_dir(paths), paths.root / "install" / "lang");
    // Both folders now hold a language file. Only English may be listed, which shows that the
    // chosen folder is read alone and the two are not merged.
    write_file(install_lang(paths) / "en.json", R"({"language_name": "English"})");
    write_file(paths.cwd / "lang" / "fr.json", R"({"language_name": "Français"})");
    EXPECT_EQ(list_languages(paths), (std::vector<LanguageEntry>{{"en", "English"}}));
}

TEST(LangDir, LinkToAFolderCounts) {
    fake::TempAppPaths paths;
    fs::create_directories(paths.root / "elsewhere");
    // This call creates no parent folders, so it relies on the install root being there already.
    // The expected result is the path of the link itself, not of its target.
    fs::create_directory_symlink(paths.root / "elsewhere", install_lang(paths));
    EXPECT_EQ(lang_dir(paths), install_lang(paths));
}

// With neither folder present lang_dir still returns a path, the missing one in the current
// directory, so the listing has to take a folder that does not exist as empty and not fail.
TEST(LangList, NoFolderGivesAnEmptyList) {
    fake::TempAppPaths paths;
    EXPECT_TRUE(list_languages(paths).empty());
}

TEST(LangList, ListsJsonFilesByCodeInByteOrderWithTheirNames) {
    fake::TempAppPaths paths;
    const fs::path dir = install_lang(paths);
    struct File {
        std::string name;
        std::string content;
    };
    // Each entry tries one rule of the listing, and they are written out of order so that the
    // sorting shows. A file whose name cannot be read from its content is still listed, under its
    // code in upper case.
    const File files[] = {
        {"pl.json", R"({"language_name": "Polski", "btn_ok": "Ok"})"},
        {"de.json", R"({"btn_ok": "OK"})"},  // no name: upper-case code
        {"de-at.json", R"({"language_name": "Österreichisch"})"},
        {"x.json.json", R"({"language_name": "Iks"})"},     // every ".json" stripped
        {"de.JSON", R"({"language_name": "Not listed"})"},  // extension is case-sensitive
        {"readme.txt", "x"},
        {"json", "{}"},
        {"bom.json", "\xEF\xBB\xBF{\"language_name\": \"Bom\"}"},  // BOM: not JSON here
        {"broken.json", R"({"language_name": )"},
        {"number.json", R"({"language_name": 5})"},
        {"array.json", R"(["language_name"])"},
        {"empty-name.json", R"({"language_name": ""})"},                    // empty name is kept
        {"twice.json", R"({"language_name": "A", "language_name": "B"})"},  // later wins
        {"latin1.json",
         "{\"language_name\": \"Fran\xE7"
         "ais\"}"},               // not UTF-8
        {"\xC4\x99.json", "{}"},  // ę: upper case Ę
        {"\xFF.json", "{}"},      // file name not UTF-8: U+FFFD
        {"EN.json", R"({"language_name": "English"})"},
    };
    for (const auto& f : files) {
        write_file(dir / f.name, f.content);
    }
    fs::create_directories(dir / "folder.json");  // folders are not filtered out

    // The order is that of the codes, not of the file names: "de" precedes "de-at", though
    // "de-at.json" sorts before "de.json" because '-' is below '.'. Comparison is by byte, so "EN"
    // comes before "array" and the non-ASCII codes come last. de.JSON, readme.txt and json are
    // absent.
    const std::vector<LanguageEntry> expected{
        {"EN", "English"},
        {"array", "ARRAY"},
        {"bom", "BOM"},
        {"broken", "BROKEN"},
        {"de", "DE"},
        {"de-at", "Österreichisch"},
        {"empty-name", ""},
        {"folder", "FOLDER"},
        {"latin1", "LATIN1"},
        {"number", "NUMBER"},
        {"pl", "Polski"},
        {"twice", "B"},
        {"x", "Iks"},
        {"\xC4\x99", "\xC4\x98"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    EXPECT_EQ(list_languages(paths), expected);
}

// A code that two files share (x.json and x.json.json) is listed for both,
// in a stable order.
TEST(LangList, SharedCodeListedForEachFile) {
    fake::TempAppPaths paths;
    // Both names strip down to the code x, so only the language names tell the entries apart, and
    // the expected order must hold whatever order the directory returns them in.
    write_file(install_lang(paths) / "x.json", R"({"language_name": "One"})");
    write_file(install_lang(paths) / "x.json.json", R"({"language_name": "Two"})");
    EXPECT_EQ(list_languages(paths), (std::vector<LanguageEntry>{{"x", "One"}, {"x", "Two"}}));
}

// The files are created with an empty JSON object, so only their names matter. No locale means the
// system gave none, and no expected value means that no listed language fits.
struct SystemCase {
    std::vector<std::string> files;
    std::optional<std::string> locale;
    std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SystemCase.
void PrintTo(const SystemCase& c, std::ostream* os) {
    *os << "locale " << c.locale.value_or("(none)") << " with " << testing::PrintToString(c.files);
}

class LangSystemLanguage : public testing::TestWithParam<SystemCase> {};

TEST_P(LangSystemLanguage, MatchesTheWholeTagThenItsLanguage) {
    const auto& c = GetParam();
    fake::TempAppPaths paths;
    // Made even for the row without files, so that every row is looked up in the install folder.
    fs::create_directories(install_lang(paths));
    for (const auto& file : c.files) {
        write_file(install_lang(paths) / file, "{}");
    }
    EXPECT_EQ(system_language(paths, c.locale), c.expected);
}

// The tag is matched without regard to its case, but the file's code must be lower case: "DE"
// finds de.json, while "de-AT" does not find DE.json. "sr-Latn-RS" has no file of its own and
// falls back to "sr". An empty locale gives the same result as none.
INSTANTIATE_TEST_SUITE_P(
    Table, LangSystemLanguage,
    testing::Values(SystemCase{{"de.json", "de-at.json", "pl.json"}, "de-AT", "de-at"},
                    SystemCase{{"de.json", "pl.json"}, "de-AT", "de"},
                    SystemCase{{"DE.json", "pl.json"}, "de-AT", std::nullopt},
                    SystemCase{{"de.json"}, "DE", "de"},
                    SystemCase{{"sr.json"}, "sr-Latn-RS", "sr"},
                    SystemCase{{"pl.json"}, "en-US", std::nullopt},
                    SystemCase{{"pl.json"}, std::nullopt, std::nullopt},
                    SystemCase{{"pl.json"}, "", std::nullopt},
                    SystemCase{{}, "pl-PL", std::nullopt}));

// The expected choice holds the position in the list and the code found there.
struct ChoiceCase {
    std::vector<std::string> codes;
    std::string setting;
    std::optional<std::string> system;
    LanguageChoice expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << "setting \"" << c.setting << "\", system " << c.system.value_or("(none)") << ", list "
        << testing::PrintToString(c.codes);
}

class LangStartChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(LangStartChoice, PicksTheListedCandidateElseTheFirstElsePolish) {
    const auto& c = GetParam();
    std::vector<LanguageEntry> list;
    for (const auto& code : c.codes) {
        // The code doubles as the display name, since the rows say nothing about names.
        list.push_back({code, code});
    }
    EXPECT_EQ(choose_start_language(list, c.setting, c.system), c.expected);
}

// A setting that is not listed does not fall through to the system language: "fr" with system "en"
// gives entry 0, "de", although "en" is listed. For an empty list the result is position 0 with
// "pl", so that position must not be used as an index without checking the list first.
INSTANTIATE_TEST_SUITE_P(
    Table, LangStartChoice,
    testing::Values(
        ChoiceCase{{"de", "en", "pl"}, "EN", std::nullopt, {1, "en"}},
        ChoiceCase{{"de", "en", "pl"}, "fr", "en", {0, "de"}},  // the setting wins when set
        ChoiceCase{{"de", "en", "pl"}, "pl", "en", {2, "pl"}},
        ChoiceCase{{"de", "en", "pl"}, "", "en", {1, "en"}},  // empty setting: system
        ChoiceCase{{"de", "en", "pl"}, "", std::nullopt, {0, "de"}},
        ChoiceCase{{"EN", "pl"}, "en", std::nullopt, {0, "EN"}},  // listed codes keep their case
        ChoiceCase{{}, "en", "en", {0, "pl"}}, ChoiceCase{{}, "", std::nullopt, {0, "pl"}}));

// Names keep the positions of their entries, so the position in a LanguageChoice also picks the
// right name.
TEST(LangStartChoice, NamesFollowTheListOrder) {
    EXPECT_EQ(language_names({{"de", "Deutsch"}, {"pl", "Polski"}, {"x", "X"}}),
              (std::vector<std::string>{"Deutsch", "Polski", "X"}));
}

}  // namespace
}  // namespace zud::lang
