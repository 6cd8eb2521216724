// The program itself started offscreen on the files a user may have in its data folder:
// another program's SQLite file, a damaged zud.db whose -wal or hot journal is sound, an
// older layout whose rebuild merges rows its uniqueness makes one, the part-written copies
// a killed start left. Each start runs until its window is shown and its log tells what it did
// with the files; the child is then ended by its PID and the files are read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/schema.h"
#include "db/text.h"
#include "platform/fake/fakes.h"
#include "support/command.h"
#include "support/files.h"
#include "support/found_database.h"
#include "support/program_child.h"

namespace zud {
namespace {

using test::FoundFiles;
using test::program_tables;
using test::sqlite_file;

constexpr const char* kWindowShown = "Okno główne wyświetlone po";

// One start of the program on the files a case put in its own temporary home.
struct Start {
    std::string name;
    std::vector<std::string> awaited;        // log lines the start must write, besides kWindowShown
    std::map<std::string, std::string> env;  // the program's environment beside its home
    fake::TempAppPaths paths;
    std::unique_ptr<test::ProgramChild> child;
    std::string log_text;
    int end_signal = -1;

    fs::path app_dir() const { return *paths.documents / "Velmorandi"; }
    fs::path db_path() const { return app_dir() / "zud.db"; }
    fs::path log_path() const { return app_dir() / "zud.log"; }
    bool logged_all() const {
        const std::string log = test::read_file(log_path());
        if (log.find(kWindowShown) == std::string::npos) {
            return false;
        }
        for (const auto& line : awaited) {
            if (log.find(line) == std::string::npos) {
                return false;
            }
        }
        return true;
    }
};

// Starts every prepared start at once, waits until each has shown its window and logged
// its lines (at most 10 s), then ends each by SIGTERM and reads its log.
void run_all(std::vector<std::unique_ptr<Start>>& starts) {
    for (auto& start : starts) {
        start->child = std::make_unique<test::ProgramChild>(ZUD_PROGRAM, start->paths, start->env);
    }
    for (auto& start : starts) {
        SCOPED_TRACE(start->name);
        EXPECT_TRUE(
            start->child->wait_for([&] { return start->logged_all(); }, std::chrono::seconds(10)))
            << test::read_file(start->log_path()) << start->child->error_output();
        start->end_signal = start->child->end();
        start->log_text = test::read_file(start->log_path());
        // The time and update servers it was set to ask are on this machine.
        EXPECT_EQ(test::command_output("python3 " ZUD_TEST_SOURCE_DIR
                                       "/tests/support/check_local_hosts.py '" +
                                       start->log_path().string() + "' --started"),
                  "");
    }
}

// A new start whose data folder holds `found` as zud.db and its companions.
std::unique_ptr<Start> start_on(const std::string& name, const FoundFiles& found,
                                std::vector<std::string> awaited) {
    auto start = std::make_unique<Start>();
    start->name = name;
    start->awaited = std::move(awaited);
    fs::create_directories(start->app_dir());
    test::put_found(start->db_path(), found);
    return start;
}

// Another program's SQLite file at zud.db, and a damaged zud.db beside a sound -wal and
// -shm or a hot journal: the start writes none of the files and its log says why it
// cannot use them.
TEST(ProgramStart, AFileThatIsNotOursOrCannotBeReadStaysByteForByte) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const std::string numbers =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) ";
    std::string workers = "INSERT INTO workers (first_name, last_name) VALUES ";
    for (int i = 0; i < 1500; ++i) {
        workers += (i == 0 ? "" : ", ") + std::string("('W") + std::to_string(i) + "', '" +
                   std::string(200, 'x') + "')";
    }
    const std::string foreign =
        "Błąd otwarcia bazy danych zud.db: to nie jest baza danych tego programu, lecz plik "
        "SQLite innego programu: ";
    const std::string damaged =
        "Błąd otwarcia bazy danych zud.db: plik bazy danych jest uszkodzony (";
    struct Case {
        const char* name;
        FoundFiles found;
        std::string logged;
    };
    const Case cases[] = {
        {"a calendar's events with 500 rows",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE events (id INTEGER PRIMARY KEY, title TEXT, "
                           "date TEXT); " +
                               numbers +
                               "INSERT INTO events (title, date) SELECT 'spotkanie ' "
                               "|| i, '2025-01-01' FROM n;")}},
         foreign + "tabela events nie ma kolumn occurred_at i event_type"},
        {"an inventory's devices with 300 rows",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE devices (id INTEGER PRIMARY KEY, name TEXT, "
                           "serial TEXT); " +
                               numbers +
                               "INSERT INTO devices (name, serial) SELECT 'drukarka', "
                               "'SN' || i FROM n WHERE i <= 300;")}},
         foreign + "tabela devices nie ma kolumny mac"},
        {"workers(a, b) beside notes",
         {{"", sqlite_file(scratch,
                           "CREATE TABLE workers (a TEXT, b TEXT); CREATE TABLE notes "
                           "(t TEXT); INSERT INTO workers VALUES ('x', 'y'); INSERT "
                           "INTO notes VALUES ('z');")}},
         foreign + "tabela workers nie ma kolumn first_name i last_name"},
        {"noise beside a sound -wal and -shm",
         test::noise_beside_sound_wal(scratch, program_tables() + workers), damaged},
        {"noise beside a hot journal",
         test::noise_beside_hot_journal(scratch, program_tables() + workers, workers), damaged},
    };
    ASSERT_EQ(cases[3].found.size(), 3u);
    ASSERT_EQ(cases[4].found.size(), 2u);

    std::vector<std::unique_ptr<Start>> starts;
    for (const auto& c : cases) {
        starts.push_back(start_on(c.name, c.found, {c.logged}));
    }
    run_all(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        EXPECT_EQ(test::hashes(test::read_found(start.db_path())), test::hashes(cases[i].found));
        EXPECT_NE(start.log_text.find(cases[i].logged), std::string::npos) << start.log_text;
    }
}

// An older layout of every table holding an employee stored twice, a tag number held by
// two employees, a terminal's MAC twice, an event without a time and a position far over its
// bound: after the start every table is in the current layout, the twins are one row, the
// earlier holder of the tag number keeps his tag with a number added, every event is under
// the same employee and terminal as before, and the log tells what was merged.
TEST(ProgramStart, AnOlderLayoutWhoseRebuildWouldDropRowsKeepsEveryRow) {
    fake::TempAppPaths scratch_home;
    const fs::path scratch = scratch_home.root / "scratch";
    const FoundFiles found = {{"", sqlite_file(scratch, test::older_layout_with_twins())}};
    const std::string events_before =
        test::query_text(scratch / "made.db", test::kWhereEveryEventIs);
    ASSERT_NE(events_before.find("4:Ola Wrona/"), std::string::npos) << events_before;
    const std::vector<std::string> awaited = {
        "Migracja tabeli workers: połączono pracowników zapisanych kilka razy z tymi samymi "
        "danymi: Jan Kowalski (wierszy: 2)",
        "Migracja tabeli cards: numer znacznika zapisany dla kilku pracowników zostaje przy "
        "znaczniku zapisanym najpóźniej, a wcześniejsze znaczniki mają dodany numer, aby ich "
        "zdarzenia zostały przy swoich pracownikach: 0A0A0A0A0A (2) (Jan Kowalski)",
        "Migracja tabeli devices: połączono rejestratory zapisane kilka razy z tym samym "
        "adresem MAC: aa:bb:cc:00:00:01 (wierszy: 2)",
        "Migracja tabeli events: brakujące wartości zastąpiono pustym tekstem: czas "
        "(zdarzenia): 1",
        "Skrócono teksty kolumny workers.position do 1000 znaków: 1",
        "Pierwsze listy zastosowane w interfejsie po"};
    std::vector<std::unique_ptr<Start>> starts;
    starts.push_back(start_on("an older layout", found, awaited));
    run_all(starts);
    const Start& start = *starts[0];
    EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
    for (const auto& line : start.awaited) {
        EXPECT_NE(start.log_text.find(line), std::string::npos) << line << "\n" << start.log_text;
    }
    for (const char* failure : {"[ERROR] Błąd migracji schematu", "[ERROR] Błąd odczytu bazy",
                                "[ERROR] Błąd sprawdzania długości tekstów"}) {
        EXPECT_EQ(start.log_text.find(failure), std::string::npos) << start.log_text;
    }

    SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
    for (const auto& shape : db::table_shapes()) {
        SQLite::Statement q(file, "SELECT sql FROM sqlite_master WHERE name = ?1");
        q.bind(1, shape.name);
        ASSERT_TRUE(q.executeStep()) << shape.name;
        EXPECT_EQ(db::canonical_schema_sql(q.getColumn(0).getString()),
                  db::canonical_schema_sql(*shape.create))
            << shape.name;
    }
    EXPECT_EQ(file.execAndGet(test::kWhereEveryEventIs).getString(), events_before);
    EXPECT_EQ(file.execAndGet(
                      "SELECT group_concat(id || ' ' || first_name || ' ' || last_name "
                      "|| ' ' || length(position), ', ') FROM (SELECT * FROM workers ORDER BY id)")
                  .getString(),
              "1 Jan Kowalski 0, 2 Anna Nowak 0, 4 Ola Wrona 1000");
    EXPECT_EQ(file.execAndGet("SELECT group_concat(id || ' ' || token || ' ' || worker_id, ', ') "
                              "FROM (SELECT * FROM cards ORDER BY id)")
                  .getString(),
              "1 0A0A0A0A0A (2) 1, 2 0A0A0A0A0A 2, 3 0B0B0B0B0B 1, 4 0C0C0C0C0C 4");
    EXPECT_EQ(file.execAndGet("SELECT group_concat(id || ' ' || mac || ' ' || alias || ' ' || "
                              "model_number, ', ') FROM devices")
                  .getString(),
              "1 aa:bb:cc:00:00:01 Hala 715");
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM events").getInt(), 4);
}

// The part-written copies a killed start left (a safety copy with its journal beside
// zud.db, a backup in Backups, an import's staging copy), written a moment ago: the next
// start removes them at once with a log line each, and the user's own files of alike
// names stay, hidden ones under the program's prefix too.
TEST(ProgramStart, LeftoversOfAKilledStartAreRemovedAtOnceAndTheUsersFilesStay) {
    std::vector<std::unique_ptr<Start>> starts;
    auto start = std::make_unique<Start>();
    start->name = "leftovers";
    const fs::path app_dir = start->app_dir();
    const fs::path backups = app_dir / "Backups";
    const std::vector<fs::path> leftovers = {
        app_dir / ".ZUD_zud_pre_dedup_2026-12-28_10-00-00.db.0a1b2c3d4e.tmp",
        app_dir / ".ZUD_zud_pre_dedup_2026-12-28_10-00-00.db.0a1b2c3d4e.tmp-journal",
        app_dir / ".ZUD_zud.db.import.tmp",
        backups / ".ZUD_ZUD_2026-12-28-10-00-00.db.9f8e7d6c5b.tmp",
    };
    const std::vector<fs::path> users = {app_dir / "notatki.tmp",
                                         app_dir / "kopia.db",
                                         backups / "notatki.tmp",
                                         backups / "kopia.db",
                                         app_dir / ".ZUD_notatki.tmp",
                                         app_dir / ".ZUD_notatki.tmp-journal",
                                         backups / ".ZUD_notatki.tmp",
                                         backups / ".ZUD_plan.2026.tmp",
                                         app_dir / ".ZUD_kopia.db.ABCDEF0123.tmp"};
    fs::create_directories(backups);
    SQLite::Database(start->db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec(program_tables() +
              "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
    for (const auto& path : leftovers) {
        test::write_file(path, "part of a copy");
        start->awaited.push_back("Usunięto pozostawiony plik tymczasowy " + path.string());
    }
    for (const auto& path : users) {
        test::write_file(path, "the user's own " + path.filename().string());
    }
    starts.push_back(std::move(start));
    run_all(starts);

    EXPECT_EQ(starts[0]->end_signal, SIGTERM) << starts[0]->child->error_output();
    for (const auto& path : leftovers) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_NE(
            starts[0]->log_text.find("Usunięto pozostawiony plik tymczasowy " + path.string()),
            std::string::npos)
            << starts[0]->log_text;
    }
    for (const auto& path : users) {
        EXPECT_EQ(test::read_file(path), "the user's own " + path.filename().string()) << path;
    }
}

// zud.db with a view and a trigger a user added, in a data folder on a share whose folder
// syncs fail: the start copies the file once before it removes them, whatever the sync
// says. Where the share fails the sync (EIO) the copy stays, named in the log, and the
// view and trigger stay with it; where it cannot sync folders at all (EINVAL) the copy
// counts as done, the log warns once for the folder and the automatic backup is logged as
// made, not as failed.
TEST(ProgramStart, AFolderThatCannotBeSyncedGetsOneCopyOfTheDatabase) {
    struct Case {
        const char* name;
        int err;
        std::vector<std::string> awaited;
    };
    const Case cases[] = {
        {"a share that fails the sync",
         EIO,
         {"pozostaje, ale nie jest utrwalona na dysku",
          "Błąd kopii zapasowej przed usunięciem wyzwalaczy i widoków",
          "Błąd tworzenia kopii zapasowej ("}},
        {"a share that cannot sync folders",
         EINVAL,
         {"Kopia zapasowa przed usunięciem wyzwalaczy i widoków: ", "Utworzono kopię zapasową ("}},
    };
    std::vector<std::unique_ptr<Start>> starts;
    for (const Case& c : cases) {
        auto start = std::make_unique<Start>();
        start->name = c.name;
        start->awaited = c.awaited;
        start->env = {{"LD_PRELOAD", ZUD_FOLDER_SYNC_FAULT},
                      {"ZUD_TEST_FOLDER_SYNC_ERRNO", std::to_string(c.err)}};
        fs::create_directories(start->app_dir());
        SQLite::Database(start->db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
            .exec(program_tables() +
                  "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis');"
                  "CREATE VIEW lista AS SELECT first_name FROM workers;"
                  "CREATE TRIGGER tr AFTER INSERT ON workers BEGIN SELECT 1; END;");
        starts.push_back(std::move(start));
    }
    run_all(starts);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = *starts[i];
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.end_signal, SIGTERM) << start.child->error_output();
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(start.app_dir())) {
            if (entry.path().filename().string().starts_with("zud_pre_dedup_")) {
                copies.push_back(entry.path());
            }
        }
        ASSERT_EQ(copies.size(), 1u) << start.log_text;
        SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(copy.execAndGet("SELECT group_concat(first_name || ' ' || last_name) FROM "
                                  "workers")
                      .getString(),
                  "Ewa Lis");
        SQLite::Database file(start.db_path().string(), SQLite::OPEN_READONLY);
        const int kept = file.execAndGet(
                                 "SELECT COUNT(*) FROM sqlite_master WHERE type IN "
                                 "('view', 'trigger')")
                             .getInt();
        const auto count = [&](const std::string& part) {
            std::size_t n = 0;
            for (std::size_t at = start.log_text.find(part); at != std::string::npos;
                 at = start.log_text.find(part, at + 1)) {
                ++n;
            }
            return n;
        };
        const std::string backups = (start.app_dir() / "Backups").string();
        // The automatic backup is written once either way, and stays.
        std::size_t backup_files = 0;
        for (const auto& entry : fs::directory_iterator(backups)) {
            backup_files += entry.path().filename().string().starts_with("ZUD_") ? 1 : 0;
        }
        EXPECT_EQ(backup_files, 1u) << start.log_text;
        if (cases[i].err == EIO) {
            EXPECT_EQ(kept, 2);
            EXPECT_EQ(count("zapisano, ale nie można utrwalić katalogu " + backups), 1u)
                << start.log_text;
            EXPECT_EQ(count("Kopia zapasowa " + copies[0].string() +
                            " pozostaje, ale nie jest utrwalona na dysku"),
                      1u)
                << start.log_text;
        } else {
            EXPECT_EQ(kept, 0);
            EXPECT_EQ(count("System plików katalogu " + start.app_dir().string() +
                            " nie utrwala katalogów"),
                      1u)
                << start.log_text;
            EXPECT_EQ(count("System plików katalogu " + backups + " nie utrwala katalogów"), 1u)
                << start.log_text;
            EXPECT_EQ(count("Błąd tworzenia kopii zapasowej"), 0u) << start.log_text;
            EXPECT_EQ(count("Utworzono kopię zapasową ("), 1u) << start.log_text;
        }
    }
}

}  // namespace
}  // namespace zud
