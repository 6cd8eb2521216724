// Company data of the about page: the strict reading of company-info.json,
// where the file is looked for, and the log lines.
#include "company/company_info.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "lang/utf8_text.h"
#include "platform/fake/fakes.h"
#include "support/files.h"

namespace zud::company {
namespace {

// Fields absent from the file keep their default, so the expected value starts from the defaults:
// for only_name that is "Moja Firma" plus the other five default texts.
CompanyInfo with_name(std::string name) {
    CompanyInfo info = default_company_info();
    info.name = std::move(name);
    return info;
}

// One row of the table below. Rejected rows leave `expected` as {} because the test compares them
// with the defaults instead and never reads it.
struct FileCase {
    const char* name;
    std::string content;
    bool accepted;
    CompanyInfo expected;  // when accepted
    std::string reason;    // when rejected and the reason is our own wording; "" to skip
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FileCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class CompanyFile : public testing::TestWithParam<FileCase> {};

// Rejection covers the whole file: in the phone_number row the name "Moja Firma" is valid, yet the
// result must equal the defaults, with no field taken over from the file.
TEST_P(CompanyFile, AcceptedWholeOrRejectedWhole) {
    const auto& c = GetParam();
    fake::TempAppPaths paths;
    fake::LogCapture capture;
    const fs::path path = paths.install_root() / "company-info.json";
    test::write_file(path, c.content);

    const CompanyInfo info = load_company_info(paths);
    if (c.accepted) {
        EXPECT_EQ(info, c.expected);
        // An accepted file logs nothing, not even for unknown members.
        EXPECT_TRUE(capture.lines().empty());
        return;
    }
    EXPECT_EQ(info, default_company_info());
    const auto lines = capture.lines();
    // Fatal on purpose: lines[0] is read next and would be out of range if nothing had been
    // logged.
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "[WARN] Nie można sparsować " + path.string() + ": ";
    // Also fatal, because substr(prefix.size()) below throws when the line is shorter than the
    // prefix.
    ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    // For rows with an empty `reason` this is the only check on the explanation: some text must
    // follow the prefix, whatever its wording.
    EXPECT_GT(lines[0].size(), prefix.size()) << "the reason is missing";
    if (!c.reason.empty()) {
        EXPECT_EQ(lines[0].substr(prefix.size()), c.reason);
    }
}

// Initialised by position (name, address, phone, email, www, url). As the members are all texts,
// reordering them in CompanyInfo would still compile and put values in the wrong fields.
const CompanyInfo kAll{"Firma", "Adres 1", "+48 1", "a@b.pl", "b.pl", "https://b.pl"};

// A valid file of exactly `size` bytes: the object padded with trailing white space.
std::string padded(const std::string& json, std::uintmax_t size) {
    // Sizes are bytes: {"name": "Duża"} takes 17, since ż needs two, so size - 17 spaces follow.
    // `size` must not be below json.size(), or the unsigned subtraction wraps to a huge length.
    return json + std::string(static_cast<size_t>(size) - json.size(), ' ');
}

// The last two rows fix the size limit as inclusive: exactly kMaxTextFileBytes is read, one byte
// more is refused. A repeated member is an error only for a known top-level field: "fax" twice, or
// "name" twice inside "extra", passes. A null counts as a wrong type, not as an absent field. Row
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CompanyFile,
    testing::Values(
        FileCase{"only_name", R"({"name": "Moja Firma"})", true, with_name("Moja Firma"), ""},
        FileCase{"all_six",
                 R"({"name": "Firma", "address": "Adres 1", "phone": "+48 1", "email": "a@b.pl",
                     "www": "b.pl", "url": "https://b.pl"})",
                 true, kAll, ""},
        FileCase{"empty_strings_kept", R"({"name": "", "url": ""})", true,
                 [] {
                     // A text that is present but empty replaces the default, unlike an absent
                     // one, so only name and url are cleared here.
                     CompanyInfo info = default_company_info();
                     info.name.clear();
                     info.url.clear();
                     return info;
                 }(),
                 ""},
        FileCase{"empty_object", "{}", true, default_company_info(), ""},
        FileCase{"unknown_members_ignored",
                 R"({"fax": 5, "name": "F", "extra": {"name": 1, "name": 2}, "fax": null})", true,
                 with_name("F"), ""},
        FileCase{"phone_number",
                 R"({"name": "Moja Firma", "phone": 123})",
                 false,
                 {},
                 "pole \"phone\" nie jest tekstem (number)"},
        FileCase{"name_twice",
                 R"({"name": "A", "name": "B"})",
                 false,
                 {},
                 "pole \"name\" występuje więcej niż raz"},
        FileCase{"null_value",
                 R"({"email": null})",
                 false,
                 {},
                 "pole \"email\" nie jest tekstem (null)"},
        FileCase{"object_value",
                 R"({"www": {"host": "x"}})",
                 false,
                 {},
                 "pole \"www\" nie jest tekstem (object)"},
        FileCase{"array_value",
                 R"({"address": ["a", "b"]})",
                 false,
                 {},
                 "pole \"address\" nie jest tekstem (array)"},
        FileCase{"boolean_value",
                 R"({"url": true})",
                 false,
                 {},
                 "pole \"url\" nie jest tekstem (boolean)"},
        FileCase{"bom",
                 "\xEF\xBB\xBF{\"name\": \"Moja Firma\"}",
                 false,
                 {},
                 "plik zaczyna się znacznikiem BOM"},
        FileCase{
            "top_level_array", R"([{"name": "x"}])", false, {}, "zawartość nie jest obiektem JSON"},
        FileCase{"top_level_string", R"("name")", false, {}, "zawartość nie jest obiektem JSON"},
        FileCase{"syntax", R"({"name": "x",})", false, {}, ""},
        FileCase{"trailing_text", R"({"name": "x"} x)", false, {}, ""},
        FileCase{"empty_file", "", false, {}, ""},
        FileCase{"one_mebibyte", padded(R"({"name": "Duża"})", lang::kMaxTextFileBytes), true,
                 with_name("Duża"), ""},
        FileCase{"over_one_mebibyte",
                 padded(R"({"name": "Duża"})", lang::kMaxTextFileBytes + 1),
                 false,
                 {},
                 "plik jest większy niż 1 MiB"}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// The steps share one folder tree and depend on their order: the file in the current directory
// stays in place throughout, so that "Tutaj" shows when the place above the program stops
// counting.
TEST(CompanyPath, FileAboveTheProgramFolderWinsElseCurrentDirectory) {
    fake::TempAppPaths paths;
    fake::LogCapture capture;
    const fs::path above = paths.install_root() / "company-info.json";
    const fs::path here = paths.cwd / "company-info.json";

    // Found in neither place: the line names both, the place beside the program first.
    EXPECT_EQ(load_company_info(paths), default_company_info());
    // Compares the entire log, so it has to come before any further load could add lines.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[INFO] Brak pliku " + above.string() +
                                        " (obok programu) ani " + here.string() +
                                        " (bieżący folder) — używam danych domyślnych firmy"}));

    test::write_file(here, R"({"name": "Tutaj"})");
    EXPECT_EQ(load_company_info(paths).name, "Tutaj");

    test::write_file(above, R"({"name": "Wyżej"})");
    EXPECT_EQ(company_info_path(paths), above);
    EXPECT_EQ(load_company_info(paths).name, "Wyżej");

    // A folder of that name above the program does not count: the current directory's file is read.
    fs::remove(above);
    // The file was removed first because a directory cannot be created under a name that is taken.
    fs::create_directories(above);
    EXPECT_EQ(company_info_path(paths), here);
    EXPECT_EQ(load_company_info(paths).name, "Tutaj");

    // A link to a file counts.
    fs::remove(above);
    test::write_file(paths.root / "shared.json", R"({"name": "Przez link"})");
    // The target comes first, then the link. The target's own name is not one that is looked for,
    // so "Przez link" can only be read through the link.
    fs::create_symlink(paths.root / "shared.json", above);
    EXPECT_EQ(load_company_info(paths).name, "Przez link");
}

TEST(CompanyPath, UnreadableFileGivesDefaultsWithTheInfoLine) {
    fake::TempAppPaths paths;
    fake::LogCapture capture;
    const fs::path path = paths.install_root() / "company-info.json";
    test::write_file(path, "{\"name\": \"Firma \xB3\xF3\xBF\"}");  // Windows-1250, not UTF-8
    EXPECT_EQ(load_company_info(paths), default_company_info());
    // The wording is that of a missing file at INFO level, not the parse warning, and it names
    // just the path that was found, without the current folder.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[INFO] Brak pliku " + path.string() +
                                                         " — używam danych domyślnych firmy"}));
}

TEST(CompanyDefaults, MakerDataIsCompleteAndTheUrlHasAScheme) {
    const CompanyInfo info = default_company_info();
    for (const auto* field : {&info.name, &info.address, &info.phone, &info.email, &info.www}) {
        EXPECT_FALSE(field->empty());
    }
    EXPECT_TRUE(info.url.starts_with("https://")) << info.url;
    EXPECT_EQ(info.www.find("://"), std::string::npos) << info.www;
    EXPECT_NE(info.email.find('@'), std::string::npos) << info.email;
}

// Writes each call down as "field=value", so a value handed to the wrong setter, a missing call
// and a repeated one all change the recorded list.
class RecordingAbout : public AboutSink {
public:
    void set_name(const std::string& v) override { set.push_back("name=" + v); }
    void set_address(const std::string& v) override { set.push_back("address=" + v); }
    void set_phone(const std::string& v) override { set.push_back("phone=" + v); }
    void set_email(const std::string& v) override { set.push_back("email=" + v); }
    void set_www(const std::string& v) override { set.push_back("www=" + v); }
    void set_url(const std::string& v) override { set.push_back("url=" + v); }
    std::vector<std::string> set;
};

TEST(CompanyRegister, PutsEveryFieldOnTheAboutPage) {
    fake::TempAppPaths paths;
    // All six values differ, so two fields swapped on the way to the page cannot go unnoticed.
    test::write_file(paths.install_root() / "company-info.json",
                     R"({"url": "https://b.pl", "www": "b.pl", "email": "a@b.pl", "phone": "+48 1",
                   "address": "Adres 1", "name": "Firma"})");
    RecordingAbout about;
    company_info_register(paths, about);
    // Sorted because the order of the setter calls is left open; the comparison still demands
    // exactly one call per field.
    std::sort(about.set.begin(), about.set.end());
    EXPECT_EQ(about.set, (std::vector<std::string>{"address=Adres 1", "email=a@b.pl", "name=Firma",
                                                   "phone=+48 1", "url=https://b.pl", "www=b.pl"}));
}

}  // namespace
}  // namespace zud::company
