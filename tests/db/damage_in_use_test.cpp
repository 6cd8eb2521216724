// Damage of zud.db met while the program works, on files the program made and then torn as
// users get them: a cut write that reached some pages and not others (its journal deleted by
// hand, or zud.db copied alone), a damaged table page, a damaged index page. The real database
// thread meets it at the start's read, at the backup of the start, at a write and at a
// download; the user reads it in Polish and the start's ways back follow.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db_fixture.h"
#include "support/files.h"

namespace zud::db::testing {
namespace {

using K = terminals::EventKind;
using S = terminals::EventType;
constexpr const char* kMac = "aa:bb:cc:00:00:01";

// The memory of the terminal: `n` readings of the tag AA, one a minute.
RegisterEvents memory(int n) {
    RegisterEvents batch{716, {}, kMac};
    for (int i = 0; i < n; ++i) {
        char at[32];
        std::snprintf(at, sizeof at, "2025-03-%02dT%02d:%02d:00Z", 1 + i / 600, 6 + (i / 60) % 10,
                      i % 60);
        batch.events.push_back(DownloadedEvent{at, i % 2 == 0 ? K::Start : K::Stop, S::Rfid, "AA"});
    }
    return batch;
}

// The pages of the b-tree `name` in the file `bytes` (dbstat), leaves first.
std::vector<int> pages_of(const std::filesystem::path& scratch, const std::string& bytes,
                          const std::string& name) {
    std::filesystem::create_directories(scratch);
    const auto file = scratch / "look.db";
    test::write_file(file, bytes);
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db,
                        "SELECT pageno FROM dbstat WHERE name = ?1 ORDER BY pagetype = "
                        "'internal', pageno");
    q.bind(1, name);
    std::vector<int> pages;
    while (q.executeStep()) {
        pages.push_back(q.getColumn(0).getInt());
    }
    return pages;
}

// The fixture's sink, which also hears that the thread goes on without a database.
class DamageSink : public RecordingSink {
public:
    void database_unavailable() override { calls.push_back("database_unavailable"); }
};

class DamageInUse : public DbFixture {
protected:
    DamageInUse() { sink = std::make_shared<DamageSink>(); }
    std::unique_ptr<DbWorker> worker;

    // A worker of the program's, with its backups and transfer commands, started on zud.db.
    bool start() {
        worker = std::make_unique<DbWorker>(DbWorkerConfig{
            db_path, poster, sink, clock, transfer::transfer_commands(), transfer::backup_taker()});
        const bool opened = worker->start();
        worker->refresh_and_post();
        poster->run_all();
        return opened;
    }
    void run(DbCommand command) {
        sink->calls.clear();
        serve(*worker, std::move(command));
    }

    // zud.db as the program leaves it after a download of `first` readings (`before`) and then
    // of `then` readings of the same memory (returned).
    std::string made_file(int first, int then, std::string* before) {
        create_current_schema(db_path);
        sql("INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1);"
            "INSERT INTO devices (id, mac, alias, model_number, connection) VALUES (1, '" +
            std::string(kMac) + "', 'Hala', 716, 2);");
        EXPECT_TRUE(start());
        run(memory(first));
        worker.reset();
        *before = test::read_file(db_path);
        EXPECT_TRUE(start());
        run(memory(then));
        worker.reset();
        sink->calls.clear();
        return test::read_file(db_path);
    }

    // What the user was shown (errors and notices).
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& call : sink->calls) {
            if (call.starts_with("show_error:") || call.starts_with("show_notice:") ||
                call.starts_with("apply_events_register_failed:")) {
                out.push_back(call);
            }
        }
        return out;
    }
    // No word of SQLite's reaches the user.
    void expect_polish_only() const {
        for (const auto& text : shown()) {
            for (const char* english : {"malformed", "missing", "wrong #", "database disk",
                                        "Tree page", "not a database", "integrity"}) {
                EXPECT_EQ(text.find(english), std::string::npos) << text;
            }
        }
    }
    bool told(const std::string& part) const {
        for (const auto& text : shown()) {
            if (text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// A cut write reached the events table and not its unique index: the second download of the
// same memory would store its events twice. The download finds the index short, the whole file
// is checked and the index rebuilt; the batch is stored on the mended file without a twin and no
// stored event goes; a download after it stores none either.
TEST_F(DamageInUse, AUniqueIndexThatLostRowsIsRebuiltBeforeTheDownloadStoresATwin) {
    std::string before;
    std::string torn = made_file(20, 23, &before);
    const int page_size = 4096;
    ASSERT_EQ(count("PRAGMA page_size"), page_size);
    const auto pages = pages_of(paths.root / "look", torn, "idx_events_uniq_with_card");
    ASSERT_FALSE(pages.empty());
    for (int page : pages) {
        ASSERT_LE(static_cast<std::size_t>(page) * page_size, before.size());
        torn.replace((page - 1) * page_size, page_size, before, (page - 1) * page_size, page_size);
    }
    test::write_file(db_path, torn);
    ASSERT_NE(text("PRAGMA integrity_check").find("missing from index idx_events_uniq_with_card"),
              std::string::npos)
        << "the torn file's unique index lacks the last rows";
    const std::vector<std::string> ids = column("SELECT id FROM events ORDER BY id");
    ASSERT_EQ(ids.size(), 23u);

    ASSERT_TRUE(start()) << "the start checks no page of the events";
    sink->calls.clear();
    run(memory(23));
    EXPECT_TRUE(told("Plik bazy danych " + db_path.string() +
                     " jest uszkodzony (wykryto to przy zapisie pobranych zdarzeń"))
        << ::testing::PrintToString(shown());
    EXPECT_TRUE(told("Indeks idx_events_uniq_with_card był uszkodzony i został odbudowany"))
        << ::testing::PrintToString(shown());
    EXPECT_NE(std::find(sink->calls.begin(), sink->calls.end(), "apply_events_registered:23|0|0"),
              sink->calls.end())
        << ::testing::PrintToString(sink->calls);
    expect_polish_only();
    EXPECT_EQ(column("SELECT id FROM events ORDER BY id"), ids) << "no event stored twice or gone";
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(worker->lists().events->size(), 23u);

    run(memory(23));
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_NE(std::find(sink->calls.begin(), sink->calls.end(), "apply_events_registered:23|0|0"),
              sink->calls.end());
    EXPECT_EQ(count("SELECT count(*) FROM events"), 23);
}

// Damaged pages met at the start's read, at the backup of the start and at a write: the whole
// file checked, the user told in Polish that zud.db is damaged with the start's way back (a
// backup restored by "Przywróć zarchiwizowaną bazę"), the thread then without a database and
// zud.db as found.
TEST_F(DamageInUse, DamagedPagesMetInUseAreToldWithTheWayBackThroughABackup) {
    struct Case {
        const char* name;
        const char* tree;  // the b-tree whose first leaf is overwritten
        bool opens;        // the start opens it (the start's read does not meet it)
        std::function<DbCommand()> command;
        const char* met;  // how the message tells where it was met
    };
    const Case cases[] = {
        {"a damaged events page, met by the start's read", "events", false, nullptr,
         "Nie można otworzyć bazy danych "},
        {"a damaged page of sqlite_sequence, met by the backup of the start", "sqlite_sequence",
         true,
         [] {
             return DbCommand{CreateBackup{"start", true}};
         },
         "wykryto to przy tworzeniu kopii zapasowej"},
        {"a damaged page of sqlite_sequence, met by an export", "sqlite_sequence", true,
         [this] { return DbCommand{ExportDb{(paths.root / "eksport.db").string()}}; },
         "wykryto to przy kopiowaniu bazy danych"},
        {"a damaged index page, met by an event added by hand", "idx_events_device", true,
         [] {
             return DbCommand{AddEvent{"Start", "", "AA", "RFID", "2025-04-01T08:00:00Z", 1}};
         },
         "Nie udało się dodać zdarzenia. Plik bazy danych "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        std::string before;
        std::string file = made_file(20, 40, &before);
        const auto pages = pages_of(paths.root / "look", file, c.tree);
        ASSERT_FALSE(pages.empty());
        file.replace((pages.front() - 1) * 4096, 4096, std::string(4096, '\xEE'));
        test::write_file(db_path, file);
        sink->calls.clear();
        EXPECT_EQ(start(), c.opens);
        if (c.command) {
            run(c.command());
        }
        EXPECT_TRUE(told(c.met)) << ::testing::PrintToString(shown());
        EXPECT_TRUE(
            told(": plik bazy danych jest uszkodzony. Program działa bez bazy danych. Aby "
                 "ją odzyskać, wybierz „Przywróć zarchiwizowaną bazę”"))
            << ::testing::PrintToString(shown());
        EXPECT_FALSE(told("Automatyczna kopia zapasowa nie powstała"));
        expect_polish_only();
        EXPECT_TRUE(worker->serves_without_database());
        EXPECT_NE(std::find(sink->calls.begin(), sink->calls.end(), "database_unavailable"),
                  sink->calls.end());
        EXPECT_EQ(test::read_file(db_path), file) << "zud.db as found, for the restore to keep";
        worker.reset();
    }
}

// Pages of zud.db damaged while the program has it open (another writer, the disk): the next read
// of the lists meets it, the whole file is checked and the user is told, with the way back, and
// no list of the damaged file is shown after it.
TEST_F(DamageInUse, DamageMetByAReadOfTheListsInUseIsToldWithTheWayBack) {
    std::string before;
    std::string file = made_file(20, 40, &before);
    test::write_file(db_path, file);
    ASSERT_TRUE(start());
    const auto pages = pages_of(paths.root / "look", file, "events");
    ASSERT_FALSE(pages.empty());
    file.replace((pages.front() - 1) * 4096, 4096, std::string(4096, '\xEE'));
    file[27] = static_cast<char>(file[27] + 1);  // the file change counter: another writer
    test::write_file(db_path, file);
    run(RefreshDatabaseCounts{});
    EXPECT_TRUE(told("jest uszkodzony (wykryto to przy odczycie list z bazy danych"))
        << ::testing::PrintToString(shown());
    EXPECT_TRUE(told("„Przywróć zarchiwizowaną bazę”")) << ::testing::PrintToString(shown());
    expect_polish_only();
    EXPECT_TRUE(worker->serves_without_database());
    const auto gone = std::find(sink->calls.begin(), sink->calls.end(), "database_unavailable");
    ASSERT_NE(gone, sink->calls.end());
    EXPECT_EQ(std::find(gone, sink->calls.end(), "apply_lists"), sink->calls.end())
        << "lists posted after the database went";
    EXPECT_EQ(test::read_file(db_path), file);
}

// A download cut short with its page cache so small that its pages reach zud.db as it runs, the
// journal then deleted by hand (or zud.db copied alone to another PC): torn files as users get
// them, each a different cut. Started with a backup at the start and two downloads of the
// terminal's whole memory, each is either whole, or told damaged in Polish and mended (no event
// stored twice, none of those stored before the cut gone) or refused with the way back, zud.db
// then as found; no damage stays untold.
TEST_F(DamageInUse, ACutWriteWhoseJournalWasDeletedIsNeverAStoreOfTwinsOrSilentDamage) {
    std::string before;
    const std::string sound = made_file(300, 300, &before);
    int damaged_files = 0;
    for (int cache_pages : {1, 2, 3, 5, 8, 13}) {
        SCOPED_TRACE("page cache of " + std::to_string(cache_pages) + " pages");
        remove_database_and_copies();
        test::write_file(db_path, sound);
        std::string torn;
        {
            // The program's own statements of a download, on zud.db, cut short.
            SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA cache_size = " + std::to_string(cache_pages));
            db.exec("BEGIN");
            SQLite::Statement insert(
                db,
                "INSERT OR IGNORE INTO events (occurred_at, event_type, event_marker, "
                "event_source, device_id, card_id) VALUES (?1, 'RFID', ?2, 'USB', 1, 1)");
            const RegisterEvents later = memory(600);
            for (std::size_t i = 300; i < later.events.size(); ++i) {
                insert.reset();
                insert.bind(1, later.events[i].occurred_at);
                insert.bind(2, std::string(terminals::event_kind_name(later.events[i].kind)));
                insert.exec();
            }
            torn = test::read_file(db_path);
            db.exec("ROLLBACK");
        }
        std::filesystem::remove(db_path.string() + "-journal");
        test::write_file(db_path, torn);
        const bool whole = text("PRAGMA integrity_check") == "ok";
        damaged_files += whole ? 0 : 1;
        sink->calls.clear();
        start();
        std::vector<std::string> told_all = shown();
        // The backup of the start, then two downloads of the whole memory, while a database is
        // open.
        for (DbCommand command : {DbCommand{CreateBackup{"start", true}}, DbCommand{memory(600)},
                                  DbCommand{memory(600)}}) {
            if (worker->serves_without_database()) {
                break;
            }
            run(std::move(command));
            const auto more = shown();
            told_all.insert(told_all.end(), more.begin(), more.end());
        }
        sink->calls = told_all;
        expect_polish_only();
        const bool damage_told = told("jest uszkodzony");
        if (!whole) {
            EXPECT_TRUE(damage_told) << "damage stays untold";
        }
        if (worker->serves_without_database()) {
            EXPECT_TRUE(told("„Przywróć zarchiwizowaną bazę”"));
            EXPECT_EQ(test::read_file(db_path), torn) << "zud.db as found";
        } else {
            EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(count("SELECT count(*) FROM events"),
                      count("SELECT count(*) FROM (SELECT DISTINCT card_id, occurred_at, "
                            "event_type, event_marker FROM events)"))
                << "an event stored twice";
            EXPECT_GE(count("SELECT count(*) FROM events WHERE id <= 300"), 300)
                << "an event stored before the cut is gone";
        }
        worker.reset();
    }
    EXPECT_GT(damaged_files, 0) << "the cuts tore no file";
}

}  // namespace
}  // namespace zud::db::testing
