// The companions beside a database file at every door: the start, the import and the restore
// of a file in place of one that cannot be opened. The files are made as users make them: a
// program's write cut short leaves zud.db half written with its hot journal (or its
// committed rows in a -wal not yet checkpointed); then yesterday's backup is copied over
// zud.db by hand, beside the replaced file's companion. A companion of zud.db's own cut write
// is played as SQLite plays it; one that does not belong is set aside under a name of its
// own (at the start) or left out of the read (a chosen file), and told once with its path;
// every event of the file as the user put it there stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/companions.h"
#include "db/door.h"
#include "db/schema.h"
#include "db/transfer/import.h"
#include "db/transfer/replace_unopened.h"
#include "platform/fake/fakes.h"
#include "support/files.h"
#include "support/found_database.h"

namespace zud::db {
namespace {

namespace fs = std::filesystem;
using test::FoundFiles;

using test::later_events;
using test::yesterdays_database;

using test::every_event;
using test::kEveryEvent;

std::string integrity(SQLite::Database& db) {
    return db.execAndGet("PRAGMA integrity_check").getString();
}

// A case: the files at zud.db, the events it must hold afterwards (those of the file
// `expected` made, read alone), and the companion that must be set aside (none: the
// companions belong) with a word of why.
struct Case {
    std::string name;
    FoundFiles found;
    std::string expected;     // every_event of the state the door must open
    std::string misfit;       // the suffix of the companion that does not belong, or ""
    std::string why;          // a part of the reason told
    std::size_t events_left;  // how many events zud.db holds afterwards
    std::string told = {};    // a part of a notice the start and the import tell besides, or ""
};

class CompanionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.set_utc(2026, 3, 4, 10, 20);
        scratch = home.root / "scratch";
    }

    // The bytes and the events of a file made by `sql` (and its page size).
    std::pair<std::string, std::string> made(const std::string& name, const std::string& sql) {
        const fs::path folder = scratch / name;
        const std::string bytes = test::sqlite_file(folder, sql);
        return {bytes, every_event(folder / "made.db")};
    }

    // A cut write of the file `setup` makes: its files, and the events of the file as the
    // write found it (what the rollback brings back).
    std::pair<FoundFiles, std::string> cut(const std::string& name, const std::string& setup,
                                           const std::string& in_transaction) {
        const fs::path folder = scratch / name;
        FoundFiles found = test::cut_transaction(folder, setup, in_transaction);
        return {found, every_event(folder / "cut.db")};
    }

    std::vector<Case> cases() {
        std::vector<Case> out;
        const auto [backup, backup_events] = made("backup", yesterdays_database());
        // The replaced file: 73 events later, then a download of 300 cut short.
        const auto [cut_files, before_cut] =
            cut("insert", yesterdays_database() + later_events(1, 73), later_events(10, 300));
        out.push_back({"the hot journal of zud.db's own cut write rolls back", cut_files,
                       before_cut, "", "", 3073});
        out.push_back({"yesterday's backup beside the replaced file's hot journal",
                       {{"", backup}, {"-journal", cut_files.at("-journal")}},
                       backup_events,
                       "-journal",
                       "licznik zmian",
                       3000});
        const auto [small_pages, small_events] =
            made("small pages", "PRAGMA page_size = 1024;" + yesterdays_database());
        out.push_back({"a backup of other pages beside the replaced file's hot journal",
                       {{"", small_pages}, {"-journal", cut_files.at("-journal")}},
                       small_events,
                       "-journal",
                       "strony po 4096 bajtów, a plik bazy danych po 1024",
                       3000});
        // Files of one size and layout (each made whole again): the cut write changes rows in
        // place, so its journal holds no page 1 and its header the backup's size; played into
        // the backup, its rows disagree with the backup's indexes.
        const auto [same_size, same_size_events] =
            made("same size", yesterdays_database() + "VACUUM;");
        const auto [moved_files, before_move] =
            cut("update", yesterdays_database() + "UPDATE events SET device_id = 3; VACUUM;",
                "UPDATE events SET event_source = 'WIF'");
        out.push_back({"the hot journal of a cut change of rows in place rolls back", moved_files,
                       before_move, "", "", 3000});
        out.push_back({"a backup of the same size beside a hot journal of rows changed in place",
                       {{"", same_size}, {"-journal", moved_files.at("-journal")}},
                       same_size_events,
                       "-journal",
                       "po jego odtworzeniu plik bazy danych jest uszkodzony, a sam plik nie: "
                       "indeks idx_events_device — 100 nieprawidłowości (kontrola SQLite "
                       "kończy się na 100 nieprawidłowościach, może ich być więcej); pełny wynik "
                       "kontroli SQLite w dzienniku zud.log",
                       3000});
        // WAL mode: 300 events committed in the -wal, not yet checkpointed.
        const FoundFiles wal =
            test::wal_database(scratch / "wal", yesterdays_database(), later_events(1, 300));
        const fs::path played = scratch / "wal played";
        fs::create_directories(played);
        test::put_found(played / "zud.db", wal);
        const std::string wal_events = every_event_played(played / "zud.db");
        out.push_back({"a -wal's committed rows stay", wal, wal_events, "", "", 3300});
        // The -wal's commits of 300 events leave the index of events by terminal without their
        // entries (its statement switched off while they are written), which zud.db alone never
        // lacked: the -wal is zud.db's own all the same, played, and the index rebuilt.
        const FoundFiles short_index =
            test::wal_database(scratch / "short index", yesterdays_database(),
                               "PRAGMA writable_schema = ON;"
                               "UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = "
                               "'idx_events_device'; PRAGMA schema_version = 300;" +
                                   later_events(1, 300) +
                                   "UPDATE sqlite_master SET sql = replace(sql, ' WHERE 0', '') "
                                   "WHERE name = 'idx_events_device'; PRAGMA schema_version = "
                                   "301; PRAGMA writable_schema = OFF;");
        const fs::path short_played = scratch / "short index played";
        fs::create_directories(short_played);
        test::put_found(short_played / "zud.db", short_index);
        out.push_back({"a -wal whose commits leave an index short of entries is played",
                       short_index, every_event_played(short_played / "zud.db"), "", "", 3300,
                       "Indeks idx_events_device był uszkodzony i został odbudowany"});
        out.push_back({"a backup in rollback mode beside the replaced file's -wal",
                       {{"", backup}, {"-wal", wal.at("-wal")}, {"-shm", wal.at("-shm")}},
                       backup_events,
                       "-wal",
                       "trybie zwykłego dziennika zmian",
                       3000});
        return out;
    }

    // The events of the file at `path` with its companions played (on a copy).
    std::string every_event_played(const fs::path& path) {
        const fs::path copy = path.parent_path() / "played.db";
        for (const char* suffix : {"", "-wal", "-journal"}) {
            if (fs::exists(path.string() + suffix)) {
                fs::copy_file(path.string() + suffix, copy.string() + suffix,
                              fs::copy_options::overwrite_existing);
            }
        }
        std::string events;
        {
            SQLite::Database db(copy.string(), SQLite::OPEN_READWRITE);
            events = db.execAndGet(kEveryEvent).getString();
        }
        return events;
    }

    // The files of the folder whose names begin with "zud.db", by name, with their bytes.
    static std::map<std::string, std::string> database_files(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("zud.db")) {
                files[name] = test::read_file(entry.path());
            }
        }
        return files;
    }

    fake::TempAppPaths home;
    fake::FakeClock clock;
    fs::path scratch;
};

// At the start: a companion of zud.db's own cut write is played (the journal rolls back,
// the -wal's rows stay); one that does not belong is set aside under
// "<name>.niepasujacy-<time>" byte for byte, told once with both paths, and zud.db opens as
// it was put there, every event of it stored and sound.
TEST_F(CompanionsTest, AtTheStartACompanionThatDoesNotBelongIsSetAsideAndTold) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const fs::path folder = home.root / ("start " + c.name);
        fs::create_directories(folder);
        const fs::path path = folder / "zud.db";
        test::put_found(path, c.found);
        OpenResult opened = open_database(path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
        EXPECT_EQ(integrity(*opened.db), "ok");
        EXPECT_EQ(opened.db->execAndGet("SELECT count(*) FROM events").getInt64(),
                  static_cast<std::int64_t>(c.events_left));
        opened.db.reset();
        EXPECT_TRUE(every_event(path) == c.expected)
            << every_event(path).substr(0, 80) << " / " << c.expected.substr(0, 80);
        const auto files = database_files(folder);
        std::vector<std::string> told;
        for (const auto& notice : opened.notices) {
            if (notice.find("nie należy") != std::string::npos) {
                told.push_back(notice);
            }
        }
        if (!c.told.empty()) {
            EXPECT_TRUE(std::any_of(opened.notices.begin(), opened.notices.end(),
                                    [&](const std::string& notice) {
                                        return notice.find(c.told) != std::string::npos;
                                    }))
                << c.told;
        }
        if (c.misfit.empty()) {
            EXPECT_TRUE(told.empty()) << told.front();
            for (const auto& [name, bytes] : files) {
                EXPECT_EQ(name.find("niepasujacy"), std::string::npos) << name;
            }
            continue;
        }
        const std::string kept_name = "zud.db" + c.misfit + ".niepasujacy-2026-03-04-10-20-00";
        ASSERT_TRUE(files.contains(kept_name)) << kept_name;
        EXPECT_EQ(files.at(kept_name), c.found.at(c.misfit)) << "kept byte for byte";
        EXPECT_FALSE(files.contains("zud.db" + c.misfit));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find((folder / ("zud.db" + c.misfit)).string()), std::string::npos)
            << told[0];
        EXPECT_NE(told[0].find((folder / kept_name).string()), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(c.why), std::string::npos) << told[0];
        // The next start meets zud.db alone and tells nothing more.
        OpenResult again = open_database(path, clock);
        ASSERT_TRUE(again.db) << again.error;
        for (const auto& notice : again.notices) {
            EXPECT_EQ(notice.find("nie należy"), std::string::npos) << notice;
        }
        again.db.reset();
        EXPECT_TRUE(every_event(path) == c.expected);
    }
}

// A second companion set aside within the same second gets a name of its own.
TEST_F(CompanionsTest, ACompanionSetAsideTwiceInOneSecondKeepsBoth) {
    const Case c = cases()[1];
    const fs::path folder = home.root / "twice";
    fs::create_directories(folder);
    const fs::path path = folder / "zud.db";
    for (int round = 0; round < 2; ++round) {
        test::put_found(path, c.found);
        OpenResult opened = open_database(path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
    }
    const auto files = database_files(folder);
    EXPECT_TRUE(files.contains("zud.db-journal.niepasujacy-2026-03-04-10-20-00"));
    EXPECT_TRUE(files.contains("zud.db-journal.niepasujacy-2026-03-04-10-20-00-2"));
}

// "Import bazy danych" of a chosen file beside a companion: one that belongs is played on a
// copy; one that does not is left out, the file imported as it lies and the notice told;
// the chosen folder ends with the files it had, byte for byte.
TEST_F(CompanionsTest, TheImportLeavesOutAChosenFilesCompanionThatDoesNotBelong) {
    const fs::path app_dir = home.root / "app";
    fs::create_directories(app_dir);
    const fs::path live_path = app_dir / "zud.db";
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const fs::path chosen_folder = home.root / ("chosen " + c.name);
        fs::create_directories(chosen_folder);
        const fs::path chosen = chosen_folder / "zud.db";
        test::put_found(chosen, c.found);
        const auto before = database_files(chosen_folder);
        OpenResult live = open_database(live_path, clock);
        ASSERT_TRUE(live.db) << live.error;
        clock.at += std::chrono::seconds(1);
        transfer::ImportResult imported =
            transfer::import_database(*live.db, live_path, app_dir, {false, chosen}, clock);
        ASSERT_TRUE(imported.status) << imported.status.error();
        ASSERT_TRUE(imported.connection);
        EXPECT_EQ(integrity(*imported.connection), "ok");
        imported.connection.reset();
        live.db.reset();
        EXPECT_TRUE(every_event(live_path) == c.expected) << every_event(live_path).substr(0, 80);
        EXPECT_EQ(database_files(chosen_folder), before) << "the chosen files as they were";
        if (!c.told.empty()) {
            EXPECT_TRUE(std::any_of(imported.notices.begin(), imported.notices.end(),
                                    [&](const std::string& notice) {
                                        return notice.find(c.told) != std::string::npos;
                                    }))
                << c.told;
        }
        std::vector<std::string> told;
        for (const auto& notice : imported.notices) {
            if (notice.find("nie należy") != std::string::npos) {
                told.push_back(notice);
            }
        }
        if (c.misfit.empty()) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find((chosen_folder / ("zud.db" + c.misfit)).string()), std::string::npos)
            << told[0];
        EXPECT_NE(told[0].find("pominął"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(c.why), std::string::npos) << told[0];
    }
}

// The restore in place of a zud.db that cannot be opened: the chosen file's companion that
// does not belong is left out of the copy, told, and nothing of the chosen folder changes.
TEST_F(CompanionsTest, TheRestoreInPlaceOfAnUnreadableFileLeavesOutACompanionThatDoesNotBelong) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const fs::path app_dir = home.root / ("restore " + c.name);
        fs::create_directories(app_dir);
        const fs::path live_path = app_dir / "zud.db";
        test::write_file(live_path, test::noise(8192, 5));
        const fs::path chosen_folder = home.root / ("restored " + c.name);
        fs::create_directories(chosen_folder);
        const fs::path chosen = chosen_folder / "kopia.db";
        test::put_found(chosen, c.found);
        const auto before = test::read_found(chosen);
        std::vector<std::string> told;
        auto replaced = transfer::replace_unopened_database(live_path, chosen, clock, {}, &told);
        ASSERT_TRUE(replaced) << replaced.error();
        EXPECT_TRUE(every_event(live_path) == c.expected) << every_event(live_path).substr(0, 80);
        EXPECT_EQ(test::hashes(test::read_found(chosen)), test::hashes(before));
        EXPECT_EQ(told.size(), c.misfit.empty() ? 0u : 1u);
        if (!told.empty()) {
            EXPECT_NE(told[0].find((chosen_folder / ("kopia.db" + c.misfit)).string()),
                      std::string::npos)
                << told[0];
            EXPECT_NE(told[0].find(c.why), std::string::npos) << told[0];
        }
    }
}

// zud.db whose index of events by terminal lacks an entry, beside its own -wal with a committed
// event: the played copy's full check finds the index damaged, as the file alone is: the -wal
// belongs, and the index is rebuilt from the whole file's check (the start's light check
// reads no index of events), every event kept.
TEST_F(CompanionsTest, AnEventIndexDamagedBesideItsOwnWalIsRebuiltFromTheFullCheck) {
    const fs::path folder = home.root / "damaged index";
    fs::create_directories(folder);
    const fs::path path = folder / "zud.db";
    test::write_current_layout(path, [](SQLite::Database& db) {
        db.exec(
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0A0A0A01', 1);"
            "INSERT INTO devices (id, mac, alias) VALUES (1, '00:11:22:33:44:55', 'Hala');"
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = 'idx_events_device';"
            "PRAGMA schema_version = 300;"
            "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB');"
            "UPDATE sqlite_master SET sql = replace(sql, ' WHERE 0', '') WHERE name = "
            "'idx_events_device';"
            "PRAGMA schema_version = 301; PRAGMA writable_schema = OFF;");
    });
    FoundFiles found;
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        ASSERT_EQ(db.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
        db.exec("PRAGMA wal_autocheckpoint = 0");
        db.exec(
            "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 1, '2025-03-10T16:00:00Z', 'RFID', 'NA', 'USB')");
        found = test::read_found(path);
    }
    test::put_found(path, found);
    OpenResult opened = open_database(path, clock);
    ASSERT_TRUE(opened.db) << opened.error;
    EXPECT_EQ(integrity(*opened.db), "ok");
    EXPECT_EQ(opened.db
                  ->execAndGet("SELECT group_concat(occurred_at, ' ') FROM (SELECT "
                               "occurred_at FROM events NOT INDEXED ORDER BY id)")
                  .getString(),
              "2025-03-10T08:00:00Z 2025-03-10T16:00:00Z");
    bool told = false;
    for (const auto& notice : opened.notices) {
        EXPECT_EQ(notice.find("nie należy"), std::string::npos) << notice;
        told = told || notice.find("idx_events_device") != std::string::npos;
    }
    EXPECT_TRUE(told);
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find("niepasujacy"), std::string::npos);
    }
}

// Yesterday's backup whose index of events by terminal lacks an entry, copied over zud.db beside
// the replaced file's hot journal or -wal: the companion is set aside, and zud.db, which it can
// no longer put right, gets SQLite's full check before any use, which finds the index and has it
// rebuilt; both are told, every event of the backup kept.
TEST_F(CompanionsTest, AFileBesideWhichACompanionIsSetAsideGetsTheFullCheck) {
    const std::string lacking_entry =
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = 'idx_events_device';"
        "PRAGMA schema_version = 300;"
        "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
        "event_source) VALUES (1, 3, '2025-03-01T08:00:00Z', 'RFID', 'NA', 'USB');"
        "UPDATE sqlite_master SET sql = replace(sql, ' WHERE 0', '') WHERE name = "
        "'idx_events_device';"
        "PRAGMA schema_version = 301; PRAGMA writable_schema = OFF;";
    const auto [backup, backup_events] =
        made("damaged backup", yesterdays_database() + lacking_entry);
    const auto [cut_files, before_cut] =
        cut("insert", yesterdays_database() + later_events(1, 73), later_events(10, 300));
    const FoundFiles wal =
        test::wal_database(scratch / "wal", yesterdays_database(), later_events(1, 300));
    const std::vector<std::pair<std::string, FoundFiles>> cases = {
        {"-journal", {{"", backup}, {"-journal", cut_files.at("-journal")}}},
        {"-wal", {{"", backup}, {"-wal", wal.at("-wal")}, {"-shm", wal.at("-shm")}}},
    };
    for (const auto& [suffix, found] : cases) {
        SCOPED_TRACE(suffix);
        const fs::path folder = home.root / ("set aside " + suffix);
        fs::create_directories(folder);
        const fs::path path = folder / "zud.db";
        test::put_found(path, found);
        OpenResult opened = open_database(path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
        EXPECT_EQ(integrity(*opened.db), "ok");
        opened.db.reset();
        EXPECT_TRUE(every_event(path) == backup_events) << every_event(path).substr(0, 80);
        std::size_t set_aside = 0;
        bool rebuilt = false;
        for (const auto& notice : opened.notices) {
            set_aside += notice.find("nie należy") != std::string::npos ? 1 : 0;
            rebuilt = rebuilt || notice.find("idx_events_device") != std::string::npos;
        }
        EXPECT_EQ(set_aside, 1u);
        EXPECT_TRUE(rebuilt);
        EXPECT_TRUE(database_files(folder).contains("zud.db" + suffix +
                                                    ".niepasujacy-2026-03-04-10-20-00"));
    }
}

// zud.db beside its own -wal of 300 commits, larger than the file: the judging's copy reads it
// by a second name and, played and checked, takes zud.db's place. What is stored is what SQLite's
// own playing of the same files holds, and nothing is left beside it. Where the played copy is
// damaged (the file's own pages noise), the start refuses it and zud.db with its -wal and -shm
// stay byte for byte, the -wal under its one name.
TEST_F(CompanionsTest, AWalLargerThanItsFileIsPlayedOnceAndLeftAsFoundWhereRefused) {
    std::string commits;
    for (int i = 0; i < 300; ++i) {
        commits += "UPDATE workers SET last_name = 'Lis " + std::to_string(i) + "';";
    }
    const FoundFiles sound =
        test::wal_database(scratch / "long wal", yesterdays_database(), commits);
    ASSERT_GT(sound.at("-wal").size(), sound.at("").size());
    FoundFiles noise = sound;
    noise.at("") = test::noise(sound.at("").size(), 63);
    struct LongWal {
        const char* name;
        FoundFiles found;
        bool opens;
    };
    const LongWal cases[] = {{"sound", sound, true}, {"the file's pages noise", noise, false}};
    for (const LongWal& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = home.root / ("long wal " + std::string(c.name));
        fs::create_directories(folder);
        const fs::path path = folder / "zud.db";
        test::put_found(path, c.found);
        OpenResult opened = open_database(path, clock);
        if (!c.opens) {
            EXPECT_FALSE(opened.db);
            EXPECT_EQ(opened.refusal, OpenRefusal::Damaged) << opened.error;
            EXPECT_EQ(test::hashes(test::read_found(path)), test::hashes(c.found));
            struct stat info {};
            ASSERT_EQ(::stat((path.string() + "-wal").c_str(), &info), 0);
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_EQ(database_files(folder).size(), c.found.size());
            continue;
        }
        ASSERT_TRUE(opened.db) << opened.error;
        EXPECT_TRUE(opened.notices.empty()) << opened.notices.front();
        EXPECT_EQ(integrity(*opened.db), "ok");
        EXPECT_EQ(opened.db->execAndGet("SELECT last_name FROM workers").getString(), "Lis 299");
        opened.db.reset();
        EXPECT_TRUE(every_event_played(path) ==
                    every_event_played(scratch / "long wal" / "wal.db"));
        // The -wal the copy holds goes beside the opening, at once or soon after.
        std::set<std::string> names;
        for (int tries = 0; tries < 200; ++tries) {
            names.clear();
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().filename().string() != "played.db") {
                    names.insert(entry.path().filename().string());
                }
            }
            if (names.size() == 1) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(names, std::set<std::string>{"zud.db"});
    }
}

// zud.db whose index of events by terminal lacks an entry, beside a -wal of two commits of the
// employees' page whose first frame fails its checksum: SQLite's recovery stops there and plays
// neither commit, though the -wal holds the second. What a -wal leaves unplayed may have been
// checkpointed in part, so the file gets the full check: the index is found and rebuilt (the
// check of what was written would have found nothing written), the employee as SQLite's own
// playing leaves him, every event kept, and nothing set aside.
TEST_F(CompanionsTest, AWalSQLitePlaysOnlyInPartGetsTheFullCheck) {
    const fs::path folder = home.root / "wal in part";
    fs::create_directories(folder);
    const fs::path path = folder / "zud.db";
    test::write_current_layout(path, [](SQLite::Database& db) {
        db.exec(
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0A0A0A01', 1);"
            "INSERT INTO devices (id, mac, alias) VALUES (1, '00:11:22:33:44:55', 'Hala');"
            "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 1, '2025-03-10T07:00:00Z', 'RFID', 'NA', 'USB');"
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = 'idx_events_device';"
            "PRAGMA schema_version = 300;"
            "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB');"
            "UPDATE sqlite_master SET sql = replace(sql, ' WHERE 0', '') WHERE name = "
            "'idx_events_device';"
            "PRAGMA schema_version = 301; PRAGMA writable_schema = OFF;");
    });
    FoundFiles found;
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        ASSERT_EQ(db.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
        db.exec("PRAGMA wal_autocheckpoint = 0");
        db.exec("UPDATE workers SET last_name = 'Nowak'");
        db.exec("UPDATE workers SET last_name = 'Wrona'");
        found = test::read_found(path);
    }
    const std::size_t page = 4096;
    // Each commit wrote the employees' page and that of their index.
    ASSERT_EQ(found.at("-wal").size(), 32 + 4 * (24 + page));
    found.at("-wal")[32 + 24 + 100] ^= 0x01;  // the first frame's page
    // SQLite's own playing of the same files, on a copy.
    const fs::path sqlite_copy = folder / "sqlite" / "zud.db";
    fs::create_directories(sqlite_copy.parent_path());
    test::put_found(sqlite_copy, found);
    std::string sqlite_name;
    {
        SQLite::Database db(sqlite_copy.string(), SQLite::OPEN_READWRITE);
        sqlite_name = db.execAndGet("SELECT last_name FROM workers").getString();
        EXPECT_NE(integrity(db), "ok");
    }
    ASSERT_EQ(sqlite_name, "Kot");

    test::put_found(path, found);
    OpenResult opened = open_database(path, clock);
    ASSERT_TRUE(opened.db) << opened.error;
    EXPECT_EQ(integrity(*opened.db), "ok");
    EXPECT_EQ(opened.db->execAndGet("SELECT last_name FROM workers").getString(), sqlite_name);
    EXPECT_EQ(opened.db
                  ->execAndGet("SELECT group_concat(occurred_at, ' ') FROM (SELECT "
                               "occurred_at FROM events NOT INDEXED ORDER BY id)")
                  .getString(),
              "2025-03-10T07:00:00Z 2025-03-10T08:00:00Z");
    bool told = false;
    for (const auto& notice : opened.notices) {
        EXPECT_EQ(notice.find("nie należy"), std::string::npos) << notice;
        told = told || notice.find("idx_events_device") != std::string::npos;
    }
    EXPECT_TRUE(told);
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find("niepasujacy"), std::string::npos);
    }
}

// The check of the events a companion wrote (played_check) finds what SQLite's full check of
// the table finds of what lies on the written pages, without reading the rest: a row without
// its entry, an entry of a row as it no longer is, a key twice in a unique index, an index
// short of entries; a sound table passes whatever was written. Each case breaks a file of
// 6,000 events (index entries left out or left behind while the index's statement is
// switched off, its statement then put back) and names the b-trees whose pages count as
// written; where a written page is one the check does not read (an overflow page), the table
// gets SQLite's full check instead.
TEST_F(CompanionsTest, TheCheckOfWrittenPagesFindsWhatTheFullCheckFindsThere) {
    auto switched_off = [](const std::string& index, const std::string& sql) {
        return "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = sql || ' AND 0' "
               "WHERE name = '" +
               index + "'; PRAGMA schema_version = 500;" + sql +
               "; UPDATE sqlite_master SET sql = replace(sql, ' AND 0', '') WHERE name = '" +
               index + "'; PRAGMA schema_version = 501; PRAGMA writable_schema = OFF;";
    };
    struct Written {
        std::string name;
        std::string breaking;              // SQL run on the sound file
        std::vector<std::string> written;  // the b-trees whose every page counts as written
        std::vector<std::string> damaged;  // the indexes the check finds damaged
        bool whole = false;                // the table is checked whole instead
        std::string more = {};             // SQL run on the sound file first
    };
    const std::string sound = yesterdays_database() + later_events(1, 3000);
    const std::vector<Written> cases = {
        {"a sound table, every page of it written",
         "",
         {"events", "idx_events_uniq_with_card", "idx_events_natural", "idx_events_device",
          "idx_events_worker"},
         {}},
        {"a sound table, a page of one index written", "", {"idx_events_natural"}, {}},
        {"a row on a written page without its entry",
         switched_off("idx_events_uniq_with_card",
                      "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                      "event_marker, event_source) VALUES (1, 3, '2025-03-01T08:00:00Z', "
                      "'RFID', 'NA', 'USB')"),
         {"events"},
         {"idx_events_uniq_with_card"}},
        {"an entry on a written page of a row that changed",
         switched_off("idx_events_uniq_with_card",
                      "UPDATE events SET occurred_at = '2025-03-02T08:00:00Z' WHERE id = 1500"),
         {"idx_events_uniq_with_card"},
         {"idx_events_uniq_with_card"}},
        {"an index short of an entry on a page not written",
         switched_off("idx_events_uniq_with_card",
                      "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                      "event_marker, event_source) VALUES (1, 3, '2025-03-01T08:00:00Z', "
                      "'RFID', 'NA', 'USB')"),
         {"idx_events_device"},
         {"idx_events_uniq_with_card"}},
        {"a key twice in a unique index",
         "DROP INDEX idx_events_uniq_with_card; INSERT INTO events (card_id, device_id, "
         "occurred_at, event_type, event_marker, event_source) SELECT card_id, device_id, "
         "occurred_at, event_type, event_marker, 'WIF' FROM events WHERE id = 2000; CREATE "
         "INDEX idx_events_uniq_with_card ON events (card_id, occurred_at, event_type, "
         "event_marker) WHERE card_id IS NOT NULL; PRAGMA writable_schema = ON; UPDATE "
         "sqlite_master SET sql = replace(sql, 'CREATE INDEX', 'CREATE UNIQUE INDEX') WHERE "
         "name = 'idx_events_uniq_with_card'; PRAGMA schema_version = 600; PRAGMA "
         "writable_schema = OFF;",
         {"events"},
         {"idx_events_uniq_with_card"}},
        // So many rows on written pages that they are read in parts at once.
        {"many rows on written pages", "", {"events"}, {}, false, later_events(10, 9000)},
        {"many rows on written pages, the last without its entry",
         switched_off("idx_events_uniq_with_card",
                      "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                      "event_marker, event_source) VALUES (1, 3, '2025-03-01T08:00:00Z', "
                      "'RFID', 'NA', 'USB')"),
         {"events"},
         {"idx_events_uniq_with_card"},
         false,
         later_events(10, 9000)},
        {"many entries on written pages, one of a row that changed",
         switched_off("idx_events_uniq_with_card",
                      "UPDATE events SET occurred_at = '2025-03-02T08:00:00Z' WHERE id = "
                      "(SELECT max(id) FROM events) - 10"),
         {"idx_events_uniq_with_card"},
         {"idx_events_uniq_with_card"},
         false,
         later_events(10, 9000)},
        {"a written overflow page of an event",
         "UPDATE events SET event_marker = printf('%.*c', 6000, 'x') WHERE id = 10",
         {"events"},
         {},
         true},
    };
    for (const Written& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch / "written" / c.name;
        fs::create_directories(folder);
        const fs::path path = folder / "checked.db";
        {
            SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(sound + c.more);
            db.exec(c.breaking);
        }
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        const Damage full = find_damage(db, false, {"events"}, true);
        std::set<std::string> full_indexes(full.indexes.begin(), full.indexes.end());
        ASSERT_EQ(full_indexes, std::set<std::string>(c.damaged.begin(), c.damaged.end()))
            << full.found;
        WrittenPages written;
        written.tables = {"events"};
        for (const auto& name : c.written) {
            SQLite::Statement q(db, "SELECT pageno, pagetype FROM dbstat WHERE name = ?1");
            q.bind(1, name);
            while (q.executeStep()) {
                const std::string type = q.getColumn(1).getString();
                written.btrees[name].push_back(
                    {static_cast<std::uint32_t>(q.getColumn(0).getInt64()),
                     type == "internal" ? WrittenPage::Kind::Interior
                     : type == "leaf"   ? WrittenPage::Kind::Leaf
                                        : WrittenPage::Kind::Overflow});
            }
            ASSERT_FALSE(written.btrees[name].empty()) << name;
        }
        const std::optional<Damage> by_pages = written_rows_damage(db, "events", written.btrees);
        EXPECT_EQ(by_pages.has_value(), !c.whole);
        const Damage checked = played_check(db, written);
        EXPECT_EQ(checked.kind, c.damaged.empty() ? Damage::Kind::None : Damage::Kind::Indexes)
            << checked.found;
        EXPECT_EQ(std::set<std::string>(checked.indexes.begin(), checked.indexes.end()),
                  full_indexes)
            << checked.found;
        // The same with the page check and the index counts on connections of their own.
        ChecksAside aside(path);
        EXPECT_TRUE(aside.pages_begun());
        EXPECT_TRUE(aside.counts_begun("events"));
        const Damage beside = played_check(db, written, &aside);
        EXPECT_EQ(beside.kind, checked.kind) << beside.found;
        EXPECT_EQ(std::set<std::string>(beside.indexes.begin(), beside.indexes.end()), full_indexes)
            << beside.found;
    }
}

// A companion that is a FIFO or a device (a link to /dev/zero) beside a sound file is told at
// once at both doors, never opened: the start refuses zud.db with the companion named, the
// import refuses the chosen file with what lies beside it, and nothing lying there changes.
// A door that waited on the FIFO is let go by a writer after the hang guard, and fails.
TEST_F(CompanionsTest, ACompanionThatIsAFifoOrADeviceIsRefusedAtOnceAtBothDoors) {
    struct NoFile {
        const char* suffix;
        bool fifo;  // otherwise a link to /dev/zero
        const char* told;
    };
    const NoFile cases[] = {
        {"-wal", true, "to potok nazwany (FIFO), a nie plik bazy danych"},
        {"-journal", true, "to potok nazwany (FIFO), a nie plik bazy danych"},
        {"-wal", false, "to plik urządzenia, a nie plik bazy danych"},
        {"-journal", false, "to plik urządzenia, a nie plik bazy danych"},
    };
    const auto [sound, sound_events] = made("sound", yesterdays_database());
    // Runs `door` with a hang guard: a door still waiting after 20 s is let go by a writer
    // opening the FIFO at `companion`.
    auto at_once = [](const fs::path& companion, const std::function<void()>& door) {
        auto done = std::async(std::launch::async, door);
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the door waits on " << companion;
            const int fd = ::open(companion.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        done.get();
    };
    const fs::path app_dir = home.root / "app no file";
    fs::create_directories(app_dir);
    const fs::path live_path = app_dir / "zud.db";
    for (const NoFile& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + (c.fifo ? " FIFO" : " /dev/zero"));
        for (const char* door : {"start", "import"}) {
            SCOPED_TRACE(door);
            const fs::path folder =
                home.root / (std::string("no file ") + door + c.suffix + (c.fifo ? "f" : "d"));
            fs::create_directories(folder);
            const fs::path path = folder / "zud.db";
            test::write_file(path, sound);
            const fs::path companion = path.string() + c.suffix;
            if (c.fifo) {
                ASSERT_EQ(::mkfifo(companion.c_str(), 0600), 0);
            } else {
                fs::create_symlink("/dev/zero", companion);
            }
            const std::string told =
                std::string("obok niego leży zud.db") + c.suffix + ": " + c.told;
            if (std::string_view(door) == "start") {
                OpenResult opened;
                at_once(companion, [&] { opened = open_database(path, clock); });
                EXPECT_FALSE(opened.db);
                EXPECT_EQ(opened.refusal, OpenRefusal::CompanionNotAFile);
                EXPECT_EQ(opened.error, told);
                EXPECT_EQ(opened.companion, companion);
            } else {
                OpenResult live = open_database(live_path, clock);
                ASSERT_TRUE(live.db) << live.error;
                transfer::ImportResult imported;
                at_once(companion, [&] {
                    imported = transfer::import_database(*live.db, live_path, app_dir,
                                                         {false, path}, clock);
                });
                ASSERT_FALSE(imported.status);
                EXPECT_NE(imported.status.error().find(told), std::string::npos)
                    << imported.status.error();
            }
            EXPECT_EQ(test::read_file(path), sound);
            struct stat info {};
            ASSERT_EQ(::lstat(companion.c_str(), &info), 0);
            EXPECT_TRUE(c.fifo ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder)) {
                names.insert(entry.path().filename().string());
            }
            EXPECT_EQ(names, (std::set<std::string>{"zud.db", "zud.db" + std::string(c.suffix)}));
        }
    }
}

// A played copy's rows about a value held against the file alone's (count_new_values), on
// real files: the roots of two tables swapped (a's rows read as b's, with b's NOT NULL
// column missing) is damage of pages, though SQLite finds only rows missing from indexes
// beside the values; the roots of two indexes swapped beside a NULL the file alone holds
// too stays a matter of indexes (rebuilt, the NULL mended by the opening); a NULL the played
// copy holds and the file alone does not, with no index damaged, stays the opening's to mend.
TEST_F(CompanionsTest, RowsAboutAValueTheFileAloneLacksAreDamageBesideDamagedIndexes) {
    const std::string setup =
        "CREATE TABLE t0 (v TEXT);"
        "INSERT INTO t0 VALUES ('x'), (NULL);"
        "CREATE TABLE a (id INTEGER PRIMARY KEY, x TEXT UNIQUE);"
        "CREATE TABLE b (id INTEGER PRIMARY KEY, x TEXT UNIQUE, y INTEGER NOT NULL);"
        "INSERT INTO a VALUES (1, 'a1'), (2, 'a2'), (3, 'a3');"
        "INSERT INTO b VALUES (1, 'b1', 10), (2, 'b2', 20);"
        "CREATE TABLE c (x INTEGER); CREATE INDEX idx_c ON c (x);"
        "CREATE TABLE d (x INTEGER); CREATE INDEX idx_d ON d (x);"
        "INSERT INTO c VALUES (1), (2), (3); INSERT INTO d VALUES (7), (8);"
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = 'CREATE TABLE t0 (v TEXT NOT NULL)' WHERE name = 't0';";
    int made = 0;
    // A file of `setup` and `more`, the roots of the b-trees `one` and `other` swapped.
    auto file = [&](const std::string& more, const std::string& one, const std::string& other) {
        const fs::path path = home.root / ("values" + std::to_string(++made) + ".db");
        {
            SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(setup + more);
            if (!one.empty()) {
                auto root = [&](const std::string& name) {
                    return std::to_string(
                        db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = '" + name +
                                      "'")
                            .getInt());
                };
                const std::string one_root = root(one);
                const std::string other_root = root(other);
                db.exec("UPDATE sqlite_master SET rootpage = " + other_root + " WHERE name = '" +
                        one + "'; UPDATE sqlite_master SET rootpage = " + one_root +
                        " WHERE name = '" + other + "'");
            }
        }
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        return find_damage(db);
    };
    struct Case {
        const char* name;
        std::string played_more, one, other;  // the played copy
        std::string alone_more;               // the file alone
        Damage::Kind kind;
    };
    const Case cases[] = {
        {"the roots of two tables swapped", "", "a", "b", "", Damage::Kind::Pages},
        {"the roots of two indexes swapped beside a NULL the file alone holds", "", "idx_c",
         "idx_d", "", Damage::Kind::Indexes},
        {"a NULL the file alone lacks, no index damaged", "", "", "",
         "UPDATE t0 SET v = 'y' WHERE v IS NULL;", Damage::Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Damage played = file(c.played_more, c.one, c.other);
        const Damage alone = file(c.alone_more, "", "");
        ASSERT_EQ(alone.kind, Damage::Kind::None) << alone.found;
        EXPECT_NE(std::find(played.values.begin(), played.values.end(), "NULL value in t0.v"),
                  played.values.end());
        count_new_values(played, alone);
        EXPECT_EQ(played.kind, c.kind) << played.found;
        if (c.kind == Damage::Kind::Pages) {
            EXPECT_NE(std::find(played.rows.begin(), played.rows.end(), "NULL value in b.y"),
                      played.rows.end())
                << played.found;
            EXPECT_TRUE(played.indexes.empty());
        }
    }
}

}  // namespace
}  // namespace zud::db
