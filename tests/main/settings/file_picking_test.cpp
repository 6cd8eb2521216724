#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "main/scripted_file_dialogs.h"
#include "main/settings/file_picking.h"
#include "main/settings/settings_fixture.h"

namespace zud::test {
namespace {

using app::Settings;
using ::testing::StartsWith;

class FilePicking : public SettingsFixture {
protected:
    fs::path desktop() const { return *paths.desktop; }
    ScriptedFileDialogs dialogs;
};

TEST_F(FilePicking, InitialFolderOnAFreshInstallation) {
    struct Case {
        std::string_view key;
        std::function<std::optional<fs::path>(const fake::TempAppPaths&)> expected;
    };
    const std::vector<Case> cases = {
        {app::kRestoreBackup,
         [](const auto& p) { return *p.documents / "Velmorandi" / "Backups"; }},
        {app::kImportDb, [](const auto& p) { return p.desktop; }},
        {app::kImportWorkers, [](const auto& p) { return p.desktop; }},
        {app::kExportReport, [](const auto& p) { return p.desktop; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(app::initial_dialog_folder(paths, c.key), c.expected(paths));
    }
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(FilePicking, InitialFolderWithoutTheUserFolders) {
    paths.desktop.reset();
    EXPECT_EQ(app::initial_dialog_folder(paths, app::kImportDb), std::nullopt);
    EXPECT_EQ(app::initial_dialog_folder(paths, app::kRestoreBackup),
              *paths.documents / "Velmorandi" / "Backups");
    paths.documents.reset();
    EXPECT_EQ(app::initial_dialog_folder(paths, app::kRestoreBackup), std::nullopt);
}

TEST_F(FilePicking, ChosenFolderIsRememberedPerKey) {
    dialogs.answers = {fs::path("/data/x.csv")};
    auto chosen =
        app::pick_file_to_open(dialogs, paths, app::workers_csv_filters(), app::kImportWorkers);
    EXPECT_EQ(chosen, fs::path("/data/x.csv"));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_FALSE(dialogs.calls[0].save);
    EXPECT_EQ(dialogs.calls[0].initial_folder, desktop());
    EXPECT_EQ(dialogs.calls[0].filters, app::workers_csv_filters());

    EXPECT_EQ(app::initial_dialog_folder(paths, app::kImportWorkers), fs::path("/data"));
    EXPECT_EQ(app::initial_dialog_folder(paths, app::kExportWorkers), desktop());
    EXPECT_EQ(app::load_settings(paths).last_dirs,
              (std::map<std::string, std::string>{{"import_workers", "/data"}}));

    // The next dialog of the key opens there; a remembered backup folder wins over Backups.
    dialogs.answers = {fs::path("/backups/old/zud.db")};
    app::pick_file_to_open(dialogs, paths, app::database_filters(), app::kRestoreBackup);
    app::pick_file_to_open(dialogs, paths, app::workers_csv_filters(), app::kImportWorkers);
    ASSERT_EQ(dialogs.calls.size(), 3u);
    EXPECT_EQ(dialogs.calls[1].initial_folder, *paths.documents / "Velmorandi" / "Backups");
    EXPECT_EQ(dialogs.calls[2].initial_folder, fs::path("/data"));
    EXPECT_EQ(app::initial_dialog_folder(paths, app::kRestoreBackup), fs::path("/backups/old"));
}

TEST_F(FilePicking, PathWithoutAFolderIsReturnedButNotRemembered) {
    dialogs.answers = {fs::path("lista.csv")};
    EXPECT_EQ(
        app::pick_file_to_open(dialogs, paths, app::workers_csv_filters(), app::kImportWorkers),
        fs::path("lista.csv"));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(FilePicking, DeletedRememberedFolderIsStillHandedOver) {
    fs::path gone = paths.root / "gone";
    fs::create_directories(gone);
    app::save_last_dir(paths, app::kImportLogo, gone);
    fs::remove_all(gone);
    app::pick_file_to_open(dialogs, paths, app::logo_filters(), app::kImportLogo);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].initial_folder, gone);
}

TEST_F(FilePicking, CancelLeavesTheSettingsFileUntouched) {
    // No file yet: cancelling creates none.
    EXPECT_EQ(app::pick_file_to_open(dialogs, paths, app::firmware_filters(), app::kImportFirmware),
              std::nullopt);
    EXPECT_EQ(app::pick_file_to_save(dialogs, paths, "raport.xlsx", app::report_filters(), "xlsx",
                                     app::kExportReport),
              std::nullopt);
    EXPECT_FALSE(fs::exists(file()));

    // An existing file keeps its bytes, unknown keys included.
    const std::string stored =
        R"({"auto_update":true,"company_name":"","company_addr":"","company_tin":"",)"
        R"("company_logo":"","count_break":true,"count_remote":true,"break_time":15,"x":1})";
    write_file(stored);
    app::pick_file_to_save(dialogs, paths, "raport.pdf", app::report_filters(), "pdf",
                           app::kExportReport);
    EXPECT_EQ(read_file(), stored);
}

TEST_F(FilePicking, ReportSaveRemembersTheExtensionAsTyped) {
    struct Case {
        const char* name;
        std::string_view key;
        fs::path answer;
        std::string format_after;
    };
    const std::vector<Case> cases = {
        {"pdf report", app::kExportReport, "/r/raport.pdf", "pdf"},
        {"upper-case extension", app::kExportReport, "/r/raport.CSV", "CSV"},
        {"no extension keeps the format", app::kExportReport, "/r/raport", "CSV"},
        {"other keys leave the format", app::kExportWorkers, "/r/lista.txt", "CSV"},
        {"last dot decides", app::kExportReport, "/r/raport.2025.xlsx", "xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.answers = {c.answer};
        auto chosen =
            app::pick_file_to_save(dialogs, paths, "raport", app::report_filters(), "xlsx", c.key);
        EXPECT_EQ(chosen, c.answer);
        Settings settings = app::load_settings(paths);
        EXPECT_EQ(settings.last_report_format, c.format_after);
        EXPECT_EQ(settings.last_dirs[std::string(c.key)], "/r");
    }
}

TEST_F(FilePicking, SaveDialogGetsNameExtensionFiltersAndFolder) {
    app::save_last_dir(paths, app::kExportDb, "/exports");
    app::pick_file_to_save(dialogs, paths, app::kDbAnonymousExportName, app::database_filters(),
                           app::kDbExportExtension, app::kExportDb);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    const auto& call = dialogs.calls[0];
    EXPECT_TRUE(call.save);
    EXPECT_EQ(call.default_name, "ZUD_anonymous.db");
    EXPECT_EQ(call.default_extension, "db");
    EXPECT_EQ(call.filters, app::database_filters());
    EXPECT_EQ(call.initial_folder, fs::path("/exports"));
}

TEST_F(FilePicking, LongDefaultNameIsCutToTheDialogLimit) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"short name", "raport.pdf", "raport.pdf"},
        {"ascii", std::string(40000, 'a'), std::string(32767, 'a')},
        {"two-byte letters",
         [] {
             std::string s;
             for (int i = 0; i < 32768; ++i)
                 s += "ą";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 32767; ++i)
                 s += "ą";
             return s;
         }()},
        {"pair that would cross the limit", std::string(32766, 'a') + emoji,
         std::string(32766, 'a')},
        {"pair that fits", std::string(32765, 'a') + emoji + "b", std::string(32765, 'a') + emoji},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::truncate_to_utf16_units(c.text, app::kMaxDialogFileNameUnits), c.expected);
    }
    app::pick_file_to_save(dialogs, paths, std::string(40000, 'n'), app::log_filters(), "log",
                           app::kExportLogs);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].default_name.size(), 32767u);
}

TEST_F(FilePicking, ChosenPathIsReturnedEvenWhenTheFolderCannotBeSaved) {
    fs::remove_all(app_dir());
    dialogs.answers = {fs::path("/in/firmware.bin")};
    fake::LogCapture log;
    EXPECT_EQ(app::pick_file_to_open(dialogs, paths, app::firmware_filters(), app::kImportFirmware),
              fs::path("/in/firmware.bin"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0],
                StartsWith("[ERROR] Błąd zapisu ostatnio używanego katalogu (import_firmware): "));
}

TEST(FileDialogFilters, SaveDialogPreselectsTheFilterOfTheExactExtension) {
    struct Case {
        FileFilters filters;
        std::string extension;
        size_t index;
    };
    const std::vector<Case> cases = {
        {app::report_filters(), "xlsx", 0},
        {app::report_filters(), "pdf", 1},
        {app::report_filters(), "csv", 2},
        {app::report_filters(), "PDF", 0},  // case-sensitive: no match, first filter
        {app::report_filters(), "", 0},
        {app::report_filters(), "pd", 0},
        {{{"A", {"txt"}}, {"B", {"png", "jpg"}}, {"C", {"jpg"}}}, "jpg", 1},
        {{}, "pdf", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(save_filter_index(c.filters, c.extension), c.index);
    }
}

TEST(FileDialogFilters, DefaultExtensionIsAddedToANameWithoutOne) {
    struct Case {
        fs::path chosen;
        std::string extension;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"/a/raport", "pdf", "/a/raport.pdf"},
        {"/a/raport.csv", "pdf", "/a/raport.csv"},
        {"/a.b/raport", "xlsx", "/a.b/raport.xlsx"},
        {"/a/raport.", "pdf", "/a/raport."},
        {"/a/raport", "", "/a/raport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        EXPECT_EQ(with_default_extension(c.chosen, c.extension), c.expected);
    }
}

}  // namespace
}  // namespace zud::test
