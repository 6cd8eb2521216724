// The data folder and everything the program writes in it are the user's alone under
// any umask: a start (folders, log, settings) with the real database thread serving a
// change, a backup, exports and a database import, on a fresh folder and on one that an
// earlier version left readable by everyone. What the user saves elsewhere keeps the
// umask.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/fake/quiet_ui.h"
#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/worker.h"
#include "main/settings/settings.h"
#include "main/startup/startup.h"
#include "platform/fake/fakes.h"
#include "platform/private_files.h"
#include "support/files.h"

namespace zud::app {
namespace {

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Every folder and regular file below `root` (itself included) with its mode.
std::vector<std::pair<fs::path, unsigned>> tree(const fs::path& root) {
    std::vector<std::pair<fs::path, unsigned>> out{{root, mode_of(root)}};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory() || entry.is_regular_file()) {
            out.emplace_back(entry.path(), mode_of(entry.path()));
        }
    }
    return out;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

// What an earlier version left under umask 022: everything readable by everyone, the
// database in WAL mode.
void write_earlier_folder(const fs::path& app_dir) {
    fs::create_directories(app_dir / "Backups" / "Import_2025-01-01_08-00-00_000000001");
    {
        SQLite::Database db((app_dir / "zud.db").string(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& statement : db::create_schema()) {
            db.exec(statement);
        }
        db.exec("PRAGMA journal_mode = WAL");
    }
    test::write_file(app_dir / "settings.json", "{}");
    test::write_file(app_dir / "Backups" / "ZUD_2025-01-01-08-00-00.db", "kopia");
    test::write_file(app_dir / "Backups" / "Import_2025-01-01_08-00-00_000000001" / "zud.db",
                     "archiwum");
    for (const auto& [path, mode] : tree(app_dir)) {
        ASSERT_EQ(mode, fs::is_directory(path) ? 0755u : 0644u) << path;
    }
}

TEST(FileModes, TheDataFolderAndAllWrittenInItArePrivateUnderUmask022) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "folder of an earlier version" : "first start");
        const UmaskScope mask(022);
        fake::TempAppPaths paths;
        const fs::path app_dir = *paths.documents / "Velmorandi";
        if (earlier) {
            write_earlier_folder(app_dir);
        }
        auto prepared = prepare_folders_and_log(paths);
        ASSERT_FALSE(prepared.failure);
        ASSERT_TRUE(save_settings(paths, default_settings()));

        const fs::path db_path = app_dir / "zud.db";
        // The first lists say the thread's opening is done.
        struct OpenedSink : fake::QuietDbSink {
            std::promise<void> opened;
            bool told = false;
            void apply_lists(const db::DbLists&) override {
                if (!std::exchange(told, true)) {
                    opened.set_value();
                }
            }
        };
        auto sink = std::make_shared<OpenedSink>();
        std::future<void> opened = sink->opened.get_future();
        Sender<db::DbCommand> db =
            db::spawn_db_worker(db_path, std::make_shared<fake::ImmediatePoster>(), sink,
                                db::transfer::transfer_commands(), db::transfer::backup_taker());
        // A second connection keeps a WAL database's -wal and -shm after the thread ends; it
        // opens once the thread has judged and opened the file, as nothing else of this
        // program's holds zud.db open while the start reads it.
        ASSERT_EQ(opened.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        std::unique_ptr<SQLite::Database> reader;
        if (earlier) {
            reader = std::make_unique<SQLite::Database>(db_path.string(), SQLite::OPEN_READWRITE);
            reader->exec("SELECT COUNT(*) FROM workers");
        }
        const fs::path exported = *paths.desktop / "ZUD.db";
        ASSERT_TRUE(db.send(db::AddWorker{"Ewa", "Nowa", "", ""}));
        ASSERT_TRUE(db.send(db::CreateBackup{"test", true}));
        ASSERT_TRUE(db.send(db::ExportDb{exported.string()}));
        ASSERT_TRUE(db.send(db::ExportWorkers{(*paths.desktop / "employees.csv").string()}));
        ASSERT_TRUE(db.send(db::ImportDb{false, exported.string()}));
        ASSERT_TRUE(db.send(db::AddWorker{"Jan", "Lis", "", ""}));
        ASSERT_TRUE(db.send(db::Stop{}));
        ASSERT_TRUE(db::wait_for_db_thread(db, std::chrono::seconds(60)));

        const auto written = tree(app_dir);
        std::vector<std::string> names;
        for (const auto& [path, mode] : written) {
            names.push_back(fs::relative(path, app_dir).string());
            EXPECT_EQ(mode, fs::is_directory(path) ? 0700u : 0600u) << path;
        }
        // What the run wrote is there to be checked.
        auto has = [&](const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        EXPECT_TRUE(has("zud.db"));
        EXPECT_TRUE(has("zud.log"));
        EXPECT_TRUE(has("settings.json"));
        EXPECT_EQ(has("zud.db-wal") && has("zud.db-shm"), earlier)
            << ::testing::PrintToString(names);
        int backups = 0;
        int archives = 0;
        for (const auto& name : names) {
            backups += name.starts_with("Backups/ZUD_");
            archives += name.starts_with("Backups/Import_") && name.ends_with("/pracownicy.csv");
        }
        EXPECT_EQ(backups, earlier ? 2 : 1)
            << ::testing::PrintToString(names) << test::read_file(app_dir / "zud.log");
        EXPECT_EQ(archives, 1) << ::testing::PrintToString(names);
        // The user's own files elsewhere keep the umask.
        EXPECT_EQ(mode_of(exported), 0644u);
        EXPECT_EQ(mode_of(*paths.desktop / "employees.csv"), 0644u);
        reader.reset();
        set_private_folder({});
    }
}

}  // namespace
}  // namespace zud::app
