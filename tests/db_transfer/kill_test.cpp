// A process killed in the middle of an export, a backup or an import leaves
// the live database whole and no half-written file under a final name; one killed
// at any step of an import that keeps terminal records, or of the opening of an
// older file, leaves what the next start finishes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string_view>

#include "db/devices.h"
#include "db/schema.h"
#include "db/transfer/export.h"
#include "db/transfer/import.h"
#include "db_transfer/transfer_fixture.h"
#include "platform/durable_file.h"
#include "support/found_database.h"

extern char** environ;

namespace zud::db::transfer::testing {
namespace {

class KillTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        seed_more();
        before = database_dump(*live);
        live.reset();
    }

    void seed_more() {
        SQLite::Transaction tx(*live);
        SQLite::Statement e(*live,
                            "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                            "event_marker, event_source) VALUES (?1, 1, ?2, 'RFID', 'Start', "
                            "'APP')");
        for (int i = 0; i < 30000; ++i) {
            e.bind(1, static_cast<std::int64_t>(1 + i % 4));
            e.bind(2, "2025-" + std::to_string(100000 + i) + "Z");
            e.exec();
            e.reset();
        }
        tx.commit();
    }

    // Starts the child, waits until it reports the middle of its copy, kills it.
    void run_and_kill(const std::string& mode, const fs::path& other) {
        int to_child[2];
        int from_child[2];
        ASSERT_EQ(::pipe(to_child), 0);
        ASSERT_EQ(::pipe(from_child), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        std::string exe = ZUD_KILL_CHILD;
        std::string live_arg = live_path.string();
        std::string other_arg = other.string();
        char* argv[] = {exe.data(), const_cast<char*>(mode.c_str()), live_arg.data(),
                        other_arg.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);

        pollfd pfd{from_child[0], POLLIN, 0};
        int ready = ::poll(&pfd, 1, 120000);
        char report = 0;
        if (ready == 1 && ::read(from_child[0], &report, 1) != 1) {
            report = 0;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ASSERT_EQ(report, 'M') << "the child did not reach the middle of its copy";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    void expect_live_whole() {
        EXPECT_EQ(integrity(live_path), "ok");
        EXPECT_EQ(database_dump(live_path), before);
    }

    std::string before;
};

TEST_F(KillTest, KilledExportKeepsTheOldTargetAndTheLiveDatabase) {
    const fs::path target = *paths.desktop / "ZUD.db";
    write_file(target, "poprzedni eksport");
    run_and_kill("export", target);
    expect_live_whole();
    EXPECT_TRUE(read_file(target) == "poprzedni eksport");
}

TEST_F(KillTest, KilledBackupLeavesNoBackupFile) {
    run_and_kill("backup", app_dir);
    expect_live_whole();
    for (const auto& name : folder_entries(app_dir / "Backups")) {
        EXPECT_FALSE(name.starts_with("ZUD_")) << name;
    }
}

TEST_F(KillTest, KilledImportLeavesTheLiveDatabaseWithAllItsRows) {
    const fs::path source = *paths.desktop / "import.db";
    {
        auto opened = open_database(source, clock);
        seed(*opened.db, 9, 20000);
    }
    run_and_kill("import", source);
    // The copy was under way: its journal is still beside the live file.
    EXPECT_TRUE(fs::exists(app_dir / "zud.db-journal"));
    expect_live_whole();
    EXPECT_FALSE(fs::exists(app_dir / "zud.db-journal"));
}

// A restore over a zud.db that cannot be opened, killed in the middle of the copy it
// stages beside it: the unreadable file and its companions stay as they were, and the
// next start removes at once what the kill left of the staged copy (the clean-up of
// other temporary files waits an hour for a write that may still be under way).
TEST_F(KillTest, KilledRestoreKeepsTheUnreadableFileAndTheNextStartRemovesItsStagedCopy) {
    const fs::path source = app_dir / kBackupsFolder / "ZUD_2024-03-06-08-00-00.db";
    fs::create_directories(source.parent_path());
    fs::copy_file(live_path, source);
    const test::FoundFiles found = {{"", test::noise(65536, 85)},
                                    {"-journal", test::noise(4096, 86)}};
    test::put_found(live_path, found);
    run_and_kill("restore", source);
    const fs::path staged = app_dir / ".ZUD_zud.db.import.tmp";
    const fs::path staged_journal = app_dir / ".ZUD_zud.db.import.tmp-journal";
    EXPECT_TRUE(fs::exists(staged));
    EXPECT_TRUE(fs::exists(staged_journal));
    EXPECT_EQ(test::read_found(live_path), found);

    fake::LogCapture log;
    auto opened = open_database(live_path, clock);  // the next start
    EXPECT_FALSE(opened.db);
    EXPECT_EQ(test::read_found(live_path), found);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(staged_journal));
    EXPECT_TRUE(log.contains("[INFO] Usunięto pozostawiony plik tymczasowy " + staged.string()));
    EXPECT_EQ(folder_entries(app_dir),
              (std::vector<std::string>{kBackupsFolder, "zud.db", "zud.db-journal"}));
}

// Runs `work` in a child process that ends as a kill would (no clean-up of any kind)
// when `stop` is called; true when it ended there.
bool ended_in_child(const std::function<void(const std::function<void()>& stop)>& work) {
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        work([] { ::_exit(9); });
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

// Puts the bytes of `file` back at `path`, without the journal a kill left.
void put_back(const fs::path& path, const std::string& file) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::remove(fs::path(path.string() + suffix));
    }
    write_file(path, file);
}

// While it lives, every connection opened in the process calls `step` every hundred
// SQLite instructions (the opening opens its own connections).
class EveryConnection {
public:
    explicit EveryConnection(const std::function<void()>& step) {
        step_ = &step;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    ~EveryConnection() {
        sqlite3_reset_auto_extension();
        step_ = nullptr;
    }
    EveryConnection(const EveryConnection&) = delete;
    EveryConnection& operator=(const EveryConnection&) = delete;

private:
    static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_progress_handler(
            db, 100,
            [](void*) {
                (*step_)();
                return 0;
            },
            nullptr);
        return SQLITE_OK;
    }
    static inline const std::function<void()>* step_ = nullptr;
};

class KeptTerminalsKillTest : public TransferTest {};

// An import and a restore that keep the terminal records, killed after each of their
// steps and in the middle of each copy: the next start finds the old database, or the
// imported one with the kept terminals, never the imported one without them.
TEST_F(KeptTerminalsKillTest, KilledAtAnyStepLeavesTheOldDatabaseOrTheNewOneWithTheKeptTerminals) {
    live->exec("UPDATE devices SET alias = 'Brama', server_auth = 'żywy-sekret', connection = 2");
    live->exec(
        "INSERT INTO devices (mac, alias, model_number, connection) VALUES ('AA:BB:CC:DD:EE:05', "
        "'Tylko żywa', 715, 1)");
    const std::vector<DeviceRecord> kept = read_all_devices(*live);
    const std::string old_dump = database_dump(*live);
    live.reset();
    const std::string old_file = read_file(live_path);

    auto offered = [&](const fs::path& path, int workers, int events) {
        fs::create_directories(path.parent_path());
        auto opened = open_database(path, clock);
        seed(*opened.db, workers, events);
        opened.db->exec("UPDATE devices SET alias = 'Z pliku', server_auth = 'z-pliku'");
        opened.db->exec(
            "INSERT INTO devices (mac, alias, model_number) VALUES ('AA:BB:CC:DD:EE:09', 'Tylko "
            "w pliku', 716)");
        return path;
    };
    const struct {
        const char* what;
        fs::path source;
    } cases[] = {
        {"import", offered(*paths.desktop / "eksport.db", 9, 3000)},
        {"restore", offered(app_dir / kBackupsFolder / "ZUD_2024-03-01_08-00-00.db", 7, 2500)},
    };
    CopyPacing pacing;
    pacing.pages_per_step = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The steps of a whole run, counted here; "page" is a step of an online copy.
        put_back(live_path, old_file);
        std::vector<std::string> steps;
        CopyHooks hooks;
        hooks.after_step = [&](int, int) {
            steps.emplace_back("page");
            return true;
        };
        hooks.after_import_step = [&](std::string_view step) { steps.emplace_back(step); };
        std::string new_dump;
        {
            auto db = open_connection(live_path);
            clock.at += std::chrono::seconds(1);
            auto r =
                import_database(*db, live_path, app_dir, {true, c.source}, clock, pacing, hooks);
            ASSERT_TRUE(r.status) << r.status.error();
            ASSERT_EQ(r.kept_devices, kept.size());
            db = r.connection ? std::move(r.connection) : std::move(db);
            new_dump = database_dump(*db);
            std::vector<DeviceRecord> after = read_all_devices(*db);
            for (const auto& k : kept) {
                EXPECT_NE(std::find(after.begin(), after.end(), k), after.end()) << k.mac;
            }
            EXPECT_EQ(after.size(), kept.size() + 1);  // and the file's own terminal
        }
        const auto copied = std::find(steps.begin(), steps.end(), "copied");
        ASSERT_NE(copied, steps.end());
        // Every named step, and the first and middle step of each copy.
        std::vector<std::size_t> points;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i] != "page") {
                points.push_back(i);
            } else if (i == 0 || steps[i - 1] != "page") {
                std::size_t end = i;
                while (end < steps.size() && steps[end] == "page") {
                    ++end;
                }
                points.push_back(i);
                points.push_back((i + end) / 2);
            }
        }
        EXPECT_GE(std::count(steps.begin(), steps.end(), "page"), 4);
        for (std::size_t point : points) {
            SCOPED_TRACE(std::to_string(point) + ": " + steps[point]);
            put_back(live_path, old_file);
            clock.at += std::chrono::seconds(1);
            ASSERT_TRUE(ended_in_child([&](const std::function<void()>& stop) {
                auto db = open_connection(live_path);
                std::size_t done = 0;
                CopyHooks kill;
                kill.after_step = [&](int, int) {
                    if (done++ == point) {
                        stop();
                    }
                    return true;
                };
                kill.after_import_step = [&](std::string_view) {
                    if (done++ == point) {
                        stop();
                    }
                };
                static_cast<void>(import_database(*db, live_path, app_dir, {true, c.source}, clock,
                                                  pacing, kill));
            }));
            // The next start.
            auto opened = open_database(live_path, clock);
            ASSERT_TRUE(opened.db);
            EXPECT_EQ(opened.db->execAndGet("PRAGMA integrity_check").getString(), "ok");
            const bool replaced = static_cast<std::ptrdiff_t>(point) >= copied - steps.begin();
            EXPECT_EQ(database_dump(*opened.db), replaced ? new_dump : old_dump);
        }
        // What the cut imports left beside the live file is only ever a temporary file.
        for (const auto& name : folder_entries(app_dir)) {
            EXPECT_TRUE(name == "zud.db" || name == kBackupsFolder ||
                        name.starts_with("zud_pre_dedup_") || is_temporary_file_name(name))
                << name;
        }
    }
}

// An older zud.db (earlier layout, duplicates, no unique indexes, work events without
// a tag) whose opening is killed at twenty points spread over its migration and
// clean-up, each time followed at once by the next start in the same second (so the
// copies' names meet): every next start finishes what was cut short.
TEST_F(KeptTerminalsKillTest, AnOpeningKilledAnywhereIsFinishedByTheNextStartAtOnce) {
    live.reset();
    fs::remove(live_path);
    {
        SQLite::Database old(live_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec(R"sql(
CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL,
  last_name TEXT NOT NULL, position TEXT, department TEXT,
  UNIQUE(first_name, last_name, position, department));
CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL UNIQUE,
  worker_id INTEGER, FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE SET NULL);
CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT NOT NULL UNIQUE,
  alias TEXT, model_number INTEGER);
CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, worker_id INTEGER,
  device_id INTEGER, occurred_at TEXT NOT NULL, event_type TEXT NOT NULL, event_marker TEXT,
  event_source TEXT,
  FOREIGN KEY (card_id) REFERENCES _cards_old (id) ON DELETE CASCADE,
  FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE CASCADE,
  FOREIGN KEY (device_id) REFERENCES devices (id) ON DELETE CASCADE);
INSERT INTO devices VALUES (1, 'AA:BB:CC:DD:EE:01', 'Hala', 716);
)sql");
        SQLite::Transaction tx(old);
        SQLite::Statement w(old, "INSERT INTO workers (first_name, last_name) VALUES (?1, 'K')");
        SQLite::Statement t(old, "INSERT INTO cards (token, worker_id) VALUES (?1, ?2)");
        for (int i = 1; i <= 20; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "W%d", i);
            w.bind(1, name);
            w.exec();
            w.reset();
            std::snprintf(name, sizeof name, "TAG%d", i);
            t.bind(1, name);
            t.bind(2, i);
            t.exec();
            t.reset();
        }
        SQLite::Statement e(old,
                            "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                            "event_marker, event_source) VALUES (?1, 1, ?2, 'RFID', 'Start', "
                            "'USB')");
        for (int i = 0; i < 6000; ++i) {
            // Every third event is stored twice; every hundredth has no tag.
            const int n = i % 3 == 2 ? i - 1 : i;
            if (i % 100 == 0) {
                e.bind(1);
            } else {
                e.bind(1, 1 + n % 20);
            }
            char at[32];
            std::snprintf(at, sizeof at, "2024-05-%02dT08:00:%dZ", 10 + n % 18, n);
            e.bind(2, at);
            e.exec();
            e.reset();
        }
        tx.commit();
    }
    const std::string old_file = read_file(live_path);

    // The whole opening once, counting the progress callbacks of its statements.
    int total = 0;
    auto count = [](void* n) {
        ++*static_cast<int*>(n);
        return 0;
    };
    {
        auto db = open_connection(live_path);
        sqlite3_progress_handler(db->getHandle(), 100, count, &total);
        prepare_schema(db, live_path, clock);
    }
    const std::string finished = database_dump(live_path);
    ASSERT_GT(total, 200);
    for (const auto& p : fs::directory_iterator(app_dir)) {
        if (p.path().filename().string().starts_with("zud_pre_dedup_")) {
            fs::remove(p.path());
        }
    }

    for (int round = 0; round < 20; ++round) {
        const int stop_at = 1 + round * total / 20;
        SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(stop_at) + " of " +
                     std::to_string(total));
        put_back(live_path, old_file);
        ASSERT_TRUE(ended_in_child([&](const std::function<void()>& stop) {
            struct Stop {
                int left;
                const std::function<void()>* stop;
            } at{stop_at, &stop};
            auto db = open_connection(live_path);
            sqlite3_progress_handler(
                db->getHandle(), 100,
                [](void* p) {
                    auto* s = static_cast<Stop*>(p);
                    if (--s->left == 0) {
                        (*s->stop)();
                    }
                    return 0;
                },
                &at);
            prepare_schema(db, live_path, clock);
        }));
        // The next start, at once: the same second as the one cut short.
        auto opened = open_database(live_path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
        EXPECT_EQ(opened.db->execAndGet("PRAGMA integrity_check").getString(), "ok");
        EXPECT_TRUE(has_index(*opened.db, "idx_events_uniq_with_card"));
        EXPECT_TRUE(has_index(*opened.db, "idx_events_uniq_no_card"));
        opened.db.reset();
        EXPECT_EQ(database_dump(live_path), finished);
        std::size_t copies = 0;
        for (const auto& name : folder_entries(app_dir)) {
            if (name.starts_with("zud_pre_dedup_")) {
                ++copies;
                EXPECT_EQ(integrity(app_dir / name), "ok") << name;
            }
        }
        EXPECT_GE(copies, 1u);
        EXPECT_LE(copies, kSafetyCopiesKept);
    }

    // The opening the start makes, killed at twenty points spread over its judging, its
    // plan on the staging copy and the copy taking zud.db's place: zud.db is the old file
    // byte for byte until the finished copy replaces it, and the next start finishes it.
    // The copies of the kills above go, with the part-written ones of a kill during a
    // copy's write, which the program's start removes before it opens zud.db.
    for (const auto& p : fs::directory_iterator(app_dir)) {
        const std::string name = p.path().filename().string();
        if (name.starts_with("zud_pre_dedup_") || name.starts_with(".ZUD_zud_pre_dedup_")) {
            fs::remove(p.path());
        }
    }
    put_back(live_path, old_file);
    int opening_total = 0;
    {
        const std::function<void()> counting = [&] { ++opening_total; };
        EveryConnection every(counting);
        auto opened = open_database(live_path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
    }
    const std::string staged_finished = database_dump(live_path);
    ASSERT_GT(opening_total, 200);
    for (int round = 0; round < 20; ++round) {
        const int stop_at = 1 + round * opening_total / 20;
        SCOPED_TRACE("opening " + std::to_string(round) + ": " + std::to_string(stop_at) + " of " +
                     std::to_string(opening_total));
        put_back(live_path, old_file);
        ASSERT_TRUE(ended_in_child([&](const std::function<void()>& stop) {
            int left = stop_at;
            const std::function<void()> step = [&] {
                if (--left == 0) {
                    stop();
                }
            };
            EveryConnection every(step);
            static_cast<void>(open_database(live_path, clock));
        }));
        EXPECT_FALSE(fs::exists(live_path.string() + "-journal"));
        if (read_file(live_path) != old_file) {
            EXPECT_EQ(database_dump(live_path), staged_finished);
        }
        auto opened = open_database(live_path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
        opened.db.reset();
        EXPECT_EQ(database_dump(live_path), staged_finished);
        // No staging file of zud.db is left; a part-written safety copy of a kill during its
        // write is removed by the program's start before it opens zud.db.
        for (const auto& name : folder_entries(app_dir)) {
            EXPECT_FALSE(name.starts_with(".ZUD_zud.db")) << name;
        }
    }
}

// A file layer that calls `step` before each of its calls that changes a folder or syncs
// (what a durable write and the copy taking zud.db's place do), then does the call; with
// `failing_rename`, the rename over an existing file fails (EIO).
class SteppingLayer : public FileLayer {
public:
    explicit SteppingLayer(std::function<void()> step, bool failing_rename = false)
        : step_(std::move(step)), failing_rename_(failing_rename) {}
    int create_new(const fs::path& path, int& fd) override {
        step_();
        return linux_file_layer().create_new(path, fd);
    }
    int open_existing(const fs::path& path, int& fd) override {
        return linux_file_layer().open_existing(path, fd);
    }
    int write(int fd, std::string_view bytes, std::size_t& written) override {
        return linux_file_layer().write(fd, bytes, written);
    }
    int sync(int fd) override {
        step_();
        return linux_file_layer().sync(fd);
    }
    int close(int fd) override { return linux_file_layer().close(fd); }
    int rename(const fs::path& from, const fs::path& to) override {
        step_();
        return failing_rename_ ? EIO : linux_file_layer().rename(from, to);
    }
    int rename_no_replace(const fs::path& from, const fs::path& to) override {
        step_();
        return linux_file_layer().rename_no_replace(from, to);
    }
    int link(const fs::path& from, const fs::path& to) override {
        step_();
        return linux_file_layer().link(from, to);
    }
    int unlink(const fs::path& path) override {
        step_();
        return linux_file_layer().unlink(path);
    }
    int sync_folder(const fs::path& folder) override {
        step_();
        return linux_file_layer().sync_folder(folder);
    }

private:
    std::function<void()> step_;
    bool failing_rename_;
};

// An older zud.db with its rows in a -wal beside a -shm, whose opening is killed before
// each call that changes the folder or syncs (the safety copy's write, the companions set
// aside, the copy renamed over zud.db, the companions removed), and once with the rename
// over zud.db failing: zud.db is at every moment the old file byte for byte or the new one
// with no -wal or -journal of the old one beside it; a failed rename leaves every file byte
// for byte; and the next start finishes the opening with every row.
TEST_F(KeptTerminalsKillTest,
       AnOpeningKilledWhileItsCopyTakesZudDbsPlaceLeavesTheOldFilesOrTheNew) {
    live.reset();
    const test::FoundFiles old = test::wal_database(
        paths.root / "scratch",
        test::older_layout_tables() +
            "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis'), ('Jan', 'Nowak');"
            "INSERT INTO cards (token, worker_id) VALUES ('0A0A0A0A01', 1), ('0A0A0A0A02', 2);"
            "INSERT INTO devices (mac, alias, model_number) VALUES ('aa:bb:cc:00:00:01', 'Hala', "
            "715);",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT "
        "INTO events (card_id, device_id, occurred_at, event_type, event_marker, event_source) "
        "SELECT 1 + i % 2, 1, printf('2025-01-%02dT08:%02d:%02dZ', 1 + i % 28, i / 60 % 60, i % "
        "60), 'RFID', 'NA', 'USB' FROM n;");
    auto remove_copies = [&] {
        for (const auto& name : folder_entries(app_dir)) {
            if (name.starts_with("zud_pre_dedup_") || name.starts_with(".ZUD_zud_pre_dedup_")) {
                fs::remove(app_dir / name);
            }
        }
    };
    // Beside zud.db after an opening: its own -wal and -shm (it stays in WAL mode), the
    // safety copies, and the part-written one a kill left, which the program's start
    // removes before it opens anything.
    auto nothing_beside = [&] {
        for (const auto& name : folder_entries(app_dir)) {
            EXPECT_TRUE(name == "zud.db" || name == "zud.db-wal" || name == "zud.db-shm" ||
                        name == kBackupsFolder || name.starts_with("zud_pre_dedup_") ||
                        (is_temporary_file_name(name) && name.starts_with(".ZUD_zud_pre_dedup_")))
                << name;
        }
    };
    test::put_found(live_path, old);
    int total = 0;
    {
        SteppingLayer counting([&] { ++total; });
        ScopedFileLayer scope(counting);
        auto opened = open_database(live_path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
    }
    const std::string finished = database_dump(live_path);
    ASSERT_NE(finished.find("2025-01-"), std::string::npos);
    ASSERT_GE(total, 5);
    nothing_beside();

    for (int stop_at = 1; stop_at <= total; ++stop_at) {
        SCOPED_TRACE("killed before call " + std::to_string(stop_at) + " of " +
                     std::to_string(total));
        remove_copies();
        test::put_found(live_path, old);
        ASSERT_TRUE(ended_in_child([&](const std::function<void()>& stop) {
            int left = stop_at;
            SteppingLayer stepping([&] {
                if (--left == 0) {
                    stop();
                }
            });
            ScopedFileLayer scope(stepping);
            static_cast<void>(open_database(live_path, clock));
        }));
        if (read_file(live_path) != old.at("")) {
            // The copy is in place: nothing of the old file's lies beside it under its names.
            EXPECT_FALSE(fs::exists(live_path.string() + "-wal"));
            EXPECT_FALSE(fs::exists(live_path.string() + "-journal"));
            EXPECT_EQ(database_dump(live_path), finished);
        } else if (fs::exists(live_path.string() + "-wal")) {
            EXPECT_EQ(test::hashes(test::read_found(live_path)), test::hashes(old));
        }
        auto opened = open_database(live_path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
        opened.db.reset();
        EXPECT_EQ(database_dump(live_path), finished);
        nothing_beside();
    }

    // The rename over zud.db fails: every file stays byte for byte, the reason is told.
    remove_copies();
    test::put_found(live_path, old);
    {
        SteppingLayer failing([] {}, true);
        ScopedFileLayer scope(failing);
        auto opened = open_database(live_path, clock);
        EXPECT_FALSE(opened.db);
        EXPECT_EQ(opened.refusal, OpenRefusal::PlanFailed);
        EXPECT_NE(opened.error.find("nie można zastąpić pliku " + live_path.string()),
                  std::string::npos)
            << opened.error;
    }
    EXPECT_EQ(test::hashes(test::read_found(live_path)), test::hashes(old));
    for (const auto& name : folder_entries(app_dir)) {
        EXPECT_TRUE(name.starts_with("zud.db") || name == kBackupsFolder) << name;
    }
}

}  // namespace
}  // namespace zud::db::transfer::testing
