// "Import bazy danych" on the settings page, through the window and the real database
// thread: one import that succeeds, then ten that fail after their archive step (the
// live database put back from the archive), then the program itself started on the same
// home. The start keeps the archive from before the import that succeeded: the archives
// of the failed imports go first.
#include <gtest/gtest.h>
#include <signal.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/transfer/commands.h"
#include "db/transfer/import.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/update_results.h"
#include "main/scripted_file_dialogs.h"
#include "platform/fake/failing_file_layer.h"
#include "support/database_window.h"
#include "support/found_database.h"
#include "support/program_child.h"
#include "ui/app_window.h"

namespace zud::app {
namespace {

class FailedImportArchives : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        test::qt_app();
        clock.set_utc(2025, 6, 2, 8);
        auto seeded = test::seed_database(
            db_path, clock, "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
        ASSERT_TRUE(seeded);
        seeded.reset();
        ASSERT_TRUE(open_database_window());
        start_database(db::transfer::transfer_commands());
        register_settings_handlers({*window, db, paths, clock, dialogs, &boxes});
        ASSERT_TRUE(test::wait_until([&] { return worker_rows() == 1; }));
    }
    void TearDown() override {
        if (window) {
            window->window().hide();
        }
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
        test::settle();
    }
    std::size_t worker_rows() {
        return window->globals().workers().visible_worker_rows()->rows().size();
    }
    ui::globals::SettingsState& page() { return window->globals().settings(); }
    // "Import bazy danych" of `file` chosen in the file dialog, and the wait for its outcome.
    void import_through_the_page(const fs::path& file) {
        page().set_db_import_error(QString());
        page().set_imported_worker_count(-1);
        dialogs->answers = {file};
        page().invoke_open_database_import();
        page().invoke_start_database_import(false);
        ASSERT_TRUE(test::wait_until([&] {
            return !page().db_import_error().isEmpty() || page().imported_worker_count() >= 0;
        }));
    }
    std::vector<fs::path> archives() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(*paths.app_dir() / "Backups")) {
            if (entry.is_directory() && entry.path().filename().string().starts_with("Import_")) {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string workers_in(const fs::path& file) {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        return db
            .execAndGet("SELECT group_concat(first_name || ' ' || last_name, ', ') FROM workers")
            .getString();
    }

    std::shared_ptr<test::ScriptedFileDialogs> dialogs =
        std::make_shared<test::ScriptedFileDialogs>();
};

TEST_F(FailedImportArchives, TenFailedImportsNeverPushOutTheWayBackFromASuccessfulOne) {
    const fs::path scratch = paths.root / "scratch";
    const fs::path small = *paths.desktop / "nowa.db";
    test::write_file(small,
                     test::sqlite_file(scratch, test::program_tables() +
                                                    "INSERT INTO workers (first_name, last_name) "
                                                    "VALUES ('Jan', 'Nowak')"));
    import_through_the_page(small);
    ASSERT_EQ(page().db_import_error().toStdString(), "");
    ASSERT_EQ(page().imported_worker_count(), 1);
    ASSERT_EQ(archives().size(), 1u);
    const fs::path way_back = archives()[0];
    EXPECT_EQ(workers_in(way_back / "zud.db"), "Ewa Lis");

    // A file of some megabytes, on a disk that takes no file past one: each archive of the
    // small live database is written, the copy of the file beside it stops, the database
    // stays as it was.
    std::string many = test::program_tables() +
                       "INSERT INTO workers (first_name, last_name, "
                       "position) VALUES ";
    for (int i = 0; i < 3000; ++i) {
        many += (i == 0 ? "('" : ", ('") + std::string("Pracownik', 'Nr ") + std::to_string(i) +
                "', '" + std::string(900, 'x') + "')";
    }
    const fs::path large = *paths.desktop / "duza.db";
    test::write_file(large, test::sqlite_file(scratch, many));
    ASSERT_GT(fs::file_size(large), 2'000'000u);
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        clock.at += std::chrono::seconds(1);
        {
            fake::FileSizeLimit full_disk(1'000'000);
            import_through_the_page(large);
        }
        EXPECT_NE(page().db_import_error().toStdString().find("Baza danych pozostała bez zmian"),
                  std::string::npos)
            << page().db_import_error().toStdString();
    }
    const auto before_start = archives();
    ASSERT_EQ(before_start.size(), 11u);
    for (std::size_t i = 1; i < before_start.size(); ++i) {
        EXPECT_TRUE(fs::exists(before_start[i] / db::transfer::kFailedImportMark)) << i;
        EXPECT_EQ(workers_in(before_start[i] / "zud.db"), "Jan Nowak") << i;
    }
    EXPECT_FALSE(fs::exists(way_back / db::transfer::kFailedImportMark));
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    window->window().hide();

    // The program started on the same home removes the oldest failed import's archive.
    const fs::path log = *paths.app_dir() / "zud.log";
    const std::string removed = "Usunięto archiwum nieudanego importu " + before_start[1].string();
    test::ProgramChild program(ZUD_PROGRAM, paths);
    EXPECT_TRUE(
        program.wait_for([&] { return test::read_file(log).find(removed) != std::string::npos; },
                         std::chrono::seconds(10)))
        << test::read_file(log) << program.error_output();
    EXPECT_EQ(program.end(), SIGTERM) << program.error_output();
    auto after = archives();
    auto expected = before_start;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(workers_in(way_back / "zud.db"), "Ewa Lis");
    EXPECT_EQ(workers_in(db_path), "Jan Nowak");
}

}  // namespace
}  // namespace zud::app
