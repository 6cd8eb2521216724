// Another program holding zud.db (the sqlite3 shell, a real second process, as an
// administrator's database browser holds it): the start, the import and the import without
// an open database wait a bounded time, then tell which program holds the file and what to
// close; nothing of the file or beside it is touched, and that program's COMMIT succeeds
// with its row in zud.db.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "db/door.h"
#include "db/failure_text.h"
#include "db/other_program.h"
#include "db/schema.h"
#include "db/thread_end.h"
#include "db/transfer/import.h"
#include "db/transfer/replace_unopened.h"
#include "db_fixture.h"
#include "support/sqlite_shell.h"

namespace zud::db::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// zud.db and the companions beside it, each by its size and a 64-bit hash of its bytes
// ("-" for one not there): a change of any byte shows, and a failure names the file.
std::string files_beside(const fs::path& db) {
    std::string all;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const fs::path path = with_suffix(db, suffix);
        all += "zud.db" + std::string(suffix) + "=";
        if (!fs::exists(path)) {
            all += "-; ";
            continue;
        }
        const std::string bytes = file_bytes(path);
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : bytes) {
            hash = (hash ^ c) * 1099511628211ull;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%zu bytes %016llx; ", bytes.size(),
                      static_cast<unsigned long long>(hash));
        all += text;
    }
    return all;
}

using Shell = test::SqliteShell;

// What the user reads of the shell holding the file, after "Nie można otworzyć bazy danych
// <path>: " (the start) or "Import nie powiódł się: " (with the file named).
// A program with no transaction is only asked to be closed.
std::string held_by_shell(const fs::path& db, pid_t pid, const char* does, const char* then,
                          bool named) {
    const bool transaction = std::string_view(does) != "ma ją otwartą";
    return std::string(named ? "bazy danych " + db.string() + " używa " : "używa jej ") +
           "inny program (sqlite3, proces " + std::to_string(pid) + "), który " + does +
           "; program czekał 1 s. Zamknij tamten program (np. przeglądarkę baz danych) " +
           (transaction ? "lub zakończ w nim transakcję " : "") + "i " + then;
}

class OtherProgram : public DbFixture {
protected:
    void SetUp() override {
        if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no sqlite3 shell";
        }
    }
    // zud.db in `journal_mode`, whose opening has a plan (an index the program does not make)
    // unless not `with_plan`.
    void make_database(const std::string& journal_mode, bool with_plan = true) {
        remove_database_and_copies();
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            fs::remove(with_suffix(db_path, suffix));
        }
        create_current_schema(db_path);
        sql("INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski');" +
            std::string(with_plan ? "CREATE INDEX foreign_names ON workers (last_name);" : "") +
            "PRAGMA journal_mode = " + journal_mode);
    }
    fs::path errors = db_path.parent_path().parent_path() / "sqlite3-errors.txt";
};

struct HoldCase {
    const char* name;
    const char* journal_mode;
    const char* holds;  // what the shell runs and leaves open
    OtherHolder::Kind kind;
    const char* does;   // what the text says it does
    bool writes_a_row;  // the shell's transaction adds 'Obcy Program'
};

const HoldCase kHolds[] = {
    {"open write transaction", "delete",
     "BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');",
     OtherHolder::Kind::Writing, "ma w niej niezatwierdzoną transakcję zapisu", true},
    {"BEGIN IMMEDIATE", "delete", "BEGIN IMMEDIATE;", OtherHolder::Kind::Writing,
     "ma w niej niezatwierdzoną transakcję zapisu", false},
    {"BEGIN EXCLUSIVE", "delete", "BEGIN EXCLUSIVE;", OtherHolder::Kind::Exclusive,
     "ma na niej blokadę wyłączną", false},
    {"BEGIN EXCLUSIVE with a write", "delete",
     "BEGIN EXCLUSIVE; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');",
     OtherHolder::Kind::Exclusive, "ma na niej blokadę wyłączną", true},
    {"read transaction", "delete", "BEGIN; SELECT count(*) FROM workers;",
     OtherHolder::Kind::Reading, "ma w niej otwartą transakcję odczytu", false},
    {"WAL connection", "wal", "SELECT count(*) FROM workers; BEGIN;", OtherHolder::Kind::Connected,
     "ma ją otwartą", false},
    {"WAL reader", "wal", "BEGIN; SELECT count(*) FROM workers;", OtherHolder::Kind::Reading,
     "ma w niej otwartą transakcję odczytu", false},
    {"WAL writer", "wal",
     "BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');",
     OtherHolder::Kind::Writing, "ma w niej niezatwierdzoną transakcję zapisu", true},
};

// The three doors over a held zud.db whose opening has a plan (so that the start would put a
// copy in its place): told in Polish by what the other program holds, nothing touched, the
// other program's work committed afterwards; the start then carries the plan.
TEST_F(OtherProgram, EveryDoorWaitsThenTellsTheProgramAndLeavesItsWorkWhole) {
    const fs::path source = db_path.parent_path() / "kopia.db";
    create_current_schema(source);
    enum class Door { Start, Import, ImportWithoutDatabase };
    for (const auto& c : kHolds) {
        for (Door door : {Door::Start, Door::Import, Door::ImportWithoutDatabase}) {
            SCOPED_TRACE(std::string(c.name) + " / door " + std::to_string(static_cast<int>(door)));
            make_database(c.journal_mode);
            // The import's own connection, open before the other program takes the file.
            std::unique_ptr<SQLite::Database> live;
            if (door == Door::Import) {
                live = open_connection(db_path);
            }
            Shell shell(db_path, errors);
            shell.send(c.holds);
            ASSERT_TRUE(shell.holds(db_path, c.kind));
            const std::string before = files_beside(db_path);
            std::string told;
            ErrorKind kind = ErrorKind::Other;
            switch (door) {
                case Door::Start: {
                    OpenOptions options;
                    options.wait_for_other_program = 1000ms;
                    OpenResult opened = open_database(db_path, *clock, options);
                    EXPECT_FALSE(opened.db);
                    EXPECT_EQ(opened.refusal, OpenRefusal::HeldElsewhere);
                    EXPECT_EQ(opened.error, held_by_shell(db_path, shell.pid(), c.does,
                                                          "uruchom program ponownie", false));
                    break;
                }
                case Door::Import: {
                    transfer::CopyPacing pacing;
                    pacing.wait_for_other_program = 1000ms;
                    auto result = transfer::import_database(*live, db_path, db_path.parent_path(),
                                                            transfer::ImportRequest{false, source},
                                                            *clock, pacing);
                    ASSERT_FALSE(result.status);
                    told = result.status.error();
                    kind = result.status.kind();
                    EXPECT_EQ(told, "Import nie powiódł się: " +
                                        held_by_shell(db_path, shell.pid(), c.does, "ponów import",
                                                      true) +
                                        ". Baza danych pozostała bez zmian.");
                    EXPECT_FALSE(result.archive) << "nothing archived before the file is free";
                    break;
                }
                case Door::ImportWithoutDatabase: {
                    transfer::CopyPacing pacing;
                    pacing.wait_for_other_program = 1000ms;
                    auto replaced =
                        transfer::replace_unopened_database(db_path, source, *clock, pacing);
                    ASSERT_FALSE(replaced);
                    told = replaced.error();
                    kind = replaced.kind();
                    EXPECT_EQ(told, "Import nie powiódł się: " +
                                        held_by_shell(db_path, shell.pid(), c.does, "ponów import",
                                                      true) +
                                        ". Plik bazy danych pozostał bez zmian.");
                    break;
                }
            }
            if (door != Door::Start) {
                EXPECT_EQ(kind, ErrorKind::FileBusy);
            }
            EXPECT_EQ(files_beside(db_path), before) << "zud.db and its companions byte for byte";
            live.reset();
            // The other program's work goes on: its COMMIT succeeds, its row is in zud.db.
            shell.send("COMMIT;");
            EXPECT_EQ(shell.finish(), "");
            EXPECT_EQ(shell.exit_status(), 0);
            EXPECT_EQ(count("SELECT COUNT(*) FROM workers WHERE first_name = 'Obcy'"),
                      c.writes_a_row ? 1 : 0);
            if (door == Door::Start) {
                // Let go, the file opens and the plan is carried with that row in it.
                OpenResult opened = open_database(db_path, *clock);
                ASSERT_TRUE(opened.db) << opened.error;
                EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'foreign_names'"),
                          0);
                EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), c.writes_a_row ? 2 : 1);
            }
        }
    }
}

struct ReaderCase {
    const char* name;
    const char* journal_mode;
    const char* holds;
    OtherHolder::Kind kind;
    std::size_t employees = 1;  // what the program reads beside it
};

const ReaderCase kReaders[] = {
    {"WAL connection", "wal", "SELECT count(*) FROM workers; BEGIN;", OtherHolder::Kind::Connected},
    // Its committed row still in the -wal, not checkpointed into zud.db.
    {"WAL connection after a write", "wal",
     "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Wcześniejsza'); BEGIN;",
     OtherHolder::Kind::Connected, 2},
    {"WAL read transaction", "wal", "BEGIN; SELECT count(*) FROM workers;",
     OtherHolder::Kind::Reading},
    {"read transaction", "delete", "BEGIN; SELECT count(*) FROM workers;",
     OtherHolder::Kind::Reading},
};

// A program that only reads a zud.db whose opening changes nothing in place (a database
// browser left open on it) is not waited for: the start opens the file beside it at once and
// tells nothing, the worker starts with the database, and the other program reads on and
// writes once it ended its transaction, its row seen by the program.
TEST_F(OtherProgram, AReaderOfAFileWithNothingToChangeIsNotWaitedFor) {
    for (const auto& c : kReaders) {
        for (bool through_worker : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (through_worker ? " / worker" : " / door"));
            make_database(c.journal_mode, false);
            Shell shell(db_path, errors);
            shell.send(c.holds);
            ASSERT_TRUE(shell.holds(db_path, c.kind));
            const auto began = std::chrono::steady_clock::now();
            std::unique_ptr<DbWorker> w;
            OpenResult opened;
            if (through_worker) {
                sink->calls.clear();
                w = std::make_unique<DbWorker>(DbWorkerConfig{db_path, poster, sink, clock});
                EXPECT_TRUE(w->start());
                poster->run_all();
                EXPECT_TRUE(w->has_database());
                for (const auto& result : sink->results()) {
                    EXPECT_FALSE(result.starts_with("show_error")) << result;
                }
                ASSERT_TRUE(sink->lists.workers);
                EXPECT_EQ(sink->lists.workers->size(), c.employees);
            } else {
                OpenOptions options;
                options.wait_for_other_program = kWaitForOtherProgram;
                opened = open_database(db_path, *clock, options);
                ASSERT_TRUE(opened.db) << opened.error;
                EXPECT_FALSE(opened.staged);
                EXPECT_FALSE(opened.read_only);
                EXPECT_EQ(opened.notices, std::vector<std::string>{});
                EXPECT_EQ(opened.db->execAndGet("SELECT COUNT(*) FROM workers").getInt(),
                          static_cast<int>(c.employees));
            }
            // A wait for the other program would take all of kWaitForOtherProgram (on a
            // loaded machine the opening alone may take seconds: the bound is the wait's).
            EXPECT_LT(std::chrono::steady_clock::now() - began, kWaitForOtherProgram);
            EXPECT_TRUE(shell.holds(db_path, c.kind)) << "the other program reads on";
            shell.send(
                "COMMIT; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
            EXPECT_EQ(shell.finish(), "");
            EXPECT_EQ(shell.exit_status(), 0);
            if (opened.db) {
                EXPECT_EQ(opened.db->execAndGet("SELECT COUNT(*) FROM workers").getInt(),
                          static_cast<int>(c.employees) + 1);
            }
            if (w) {
                w->refresh_and_post();
                poster->run_all();
                EXPECT_EQ(sink->lists.workers->size(), c.employees + 1);
                w.reset();
            }
            opened.db.reset();
        }
    }
}

// A start whose first read must remove rows (an event its terminal's model cannot record)
// beside another program's read transaction on a file in rollback-journal mode, which holds
// back every commit: SQLite's busy time is waited once, then the user is told which program
// holds the file and what it holds; nothing is removed and that program reads on and commits.
// Once it let go, the next start removes the row after a copy and shows the lists.
TEST_F(OtherProgram, AStartThatMustRemoveRowsBesideAReaderWaitsOnceAndTells) {
    make_database("delete", false);
    sql("INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA00000001', 1);"
        "INSERT INTO devices (id, mac, model_number) VALUES (1, 'aa:bb:cc:00:00:01', 715);"
        "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source) VALUES "
        "(1, 1, 1, 1, '2025-03-11T08:00:00Z', 'RFID', 'Stop', 'USB'),"
        "(2, 1, 1, 1, '2025-03-11T09:00:00Z', 'RFID', 'NA', 'USB')");
    Shell shell(db_path, errors);
    shell.send("BEGIN; SELECT count(*) FROM events;");
    ASSERT_TRUE(shell.holds(db_path, OtherHolder::Kind::Reading));
    const std::string before = files_beside(db_path);
    const auto began = std::chrono::steady_clock::now();
    {
        DbWorker w(DbWorkerConfig{db_path, poster, sink, clock});
        EXPECT_FALSE(w.start());
        poster->run_all();
        EXPECT_FALSE(w.has_database());
    }
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, std::chrono::milliseconds(kBusyTimeoutMs) - 500ms);
    // Not also the door's wait for the other program after SQLite's (which would add all
    // of kWaitForOtherProgram).
    EXPECT_LT(waited, std::chrono::milliseconds(kBusyTimeoutMs) + kWaitForOtherProgram);
    const std::string text =
        "Nie można odczytać bazy danych " + db_path.string() +
        ": używa jej inny program (sqlite3, proces " + std::to_string(shell.pid()) +
        "), który ma w niej otwartą transakcję odczytu; program czekał " +
        std::to_string(kBusyTimeoutMs / 1000) +
        " s. Zamknij tamten program (np. przeglądarkę baz danych) lub zakończ w nim transakcję "
        "i uruchom program ponownie. Plik bazy danych i pliki obok niego pozostały bez zmian. "
        "Program działa bez bazy danych.";
    EXPECT_EQ(sink->results(), (std::vector<std::string>{"show_error:" + text}));
    EXPECT_EQ(files_beside(db_path), before) << "zud.db and its companions byte for byte";
    EXPECT_TRUE(shell.holds(db_path, OtherHolder::Kind::Reading)) << "the other program reads on";
    shell.send("COMMIT; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
    EXPECT_EQ(shell.finish(), "");
    EXPECT_EQ(shell.exit_status(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 2);
    sink->calls.clear();
    auto w = start_worker();
    ASSERT_TRUE(sink->lists.events);
    EXPECT_EQ(sink->lists.events->size(), 1u);
    EXPECT_EQ(sink->lists.workers->size(), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE id = 1"), 0);
}

// A program that lets go within the wait is waited for: the start then goes on and the
// program's row is carried with the plan.
TEST_F(OtherProgram, AWriteThatEndsWithinTheWaitIsWaitedFor) {
    make_database("delete");
    Shell shell(db_path, errors);
    shell.send("BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
    ASSERT_TRUE(shell.holds(db_path, OtherHolder::Kind::Writing));
    std::thread commit([&] {
        std::this_thread::sleep_for(500ms);
        shell.send("COMMIT;");
    });
    OpenResult opened = open_database(db_path, *clock);
    commit.join();
    ASSERT_TRUE(opened.db) << opened.error;
    EXPECT_TRUE(opened.staged);
    EXPECT_EQ(shell.finish(), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers WHERE first_name = 'Obcy'"), 1);
}

// Where the user meets it: the start without a database, told once why and what to close.
TEST_F(OtherProgram, TheStartWorksWithoutTheDatabaseAndSaysWhatToClose) {
    make_database("delete");
    Shell shell(db_path, errors);
    shell.send("BEGIN EXCLUSIVE;");
    ASSERT_TRUE(shell.holds(db_path, OtherHolder::Kind::Exclusive));
    const std::string before = files_beside(db_path);
    DbWorker w(DbWorkerConfig{db_path, poster, sink, clock});
    EXPECT_FALSE(w.start());
    poster->run_all();
    EXPECT_FALSE(w.has_database());
    const std::string text =
        "Nie można otworzyć bazy danych " + db_path.string() +
        ": używa jej inny program (sqlite3, proces " + std::to_string(shell.pid()) +
        "), który ma na niej blokadę wyłączną; program czekał " +
        std::to_string(kWaitForOtherProgram.count() / 1000) +
        " s. Zamknij tamten program (np. przeglądarkę baz danych) lub zakończ w nim transakcję "
        "i uruchom program ponownie. Plik bazy danych i pliki obok niego pozostały bez zmian. "
        "Program działa bez bazy danych.";
    EXPECT_EQ(sink->results(), (std::vector<std::string>{"show_error:" + text}));
    EXPECT_EQ(files_beside(db_path), before);
    shell.send("COMMIT;");
    EXPECT_EQ(shell.finish(), "");
}

// A hold taken while the program runs: the read that meets it is told once, not left in
// the log, and the next read after the program let go shows the lists again.
TEST_F(OtherProgram, AHoldTakenWhileTheProgramRunsIsToldOnce) {
    make_database("delete");
    auto w = start_worker();
    Shell shell(db_path, errors);
    shell.send("BEGIN EXCLUSIVE;");
    ASSERT_TRUE(shell.holds(db_path, OtherHolder::Kind::Exclusive));
    sink->calls.clear();
    w->refresh_and_post();
    w->refresh_and_post();
    poster->run_all();
    const std::string text =
        "Nie można odczytać bazy danych " + db_path.string() +
        ": używa jej inny program (sqlite3, proces " + std::to_string(shell.pid()) +
        "), który ma na niej blokadę wyłączną; program czekał " +
        std::to_string(kBusyTimeoutMs / 1000) +
        " s. Zamknij tamten program (np. przeglądarkę baz danych) lub zakończ w nim transakcję "
        "i spróbuj ponownie. Pokazane listy pochodzą z poprzedniego odczytu.";
    EXPECT_EQ(sink->results(), (std::vector<std::string>{"show_error:" + text}));
    ASSERT_TRUE(sink->lists.workers);
    EXPECT_EQ(sink->lists.workers->size(), 1u);
    shell.send("INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program'); COMMIT;");
    EXPECT_EQ(shell.finish(), "");
    sink->calls.clear();
    w->refresh_and_post();
    poster->run_all();
    EXPECT_EQ(sink->results(), std::vector<std::string>{});
    EXPECT_EQ(sink->lists.workers->size(), 2u);
}

// A write transaction of another program taken while the program runs: each command that
// meets it waits SQLite's busy time, then tells in Polish which program holds the file and
// that a retry once it is closed works (a download, where its events stay in the terminal;
// an event added by hand, whose dialog is told it was not stored); a terminal plugged in
// is told once to be shown on its own once the file is free, and waits: a retry while the
// file is still held registers nothing and tells nothing again. Once the program let go,
// each command again succeeds and the retry registers every terminal that waited.
TEST_F(OtherProgram, ACommandThatMeetsAHoldIsToldByTheProgramThatHoldsIt) {
    make_database("delete", false);
    sql("INSERT INTO cards (token, worker_id) VALUES ('AA00000001', 1)");
    auto w = start_worker();
    Shell shell(db_path, errors);
    shell.send("BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
    ASSERT_TRUE(shell.holds(db_path, OtherHolder::Kind::Writing));
    const std::string held =
        "Bazy danych " + db_path.string() + " używa inny program (sqlite3, proces " +
        std::to_string(shell.pid()) +
        "), który ma w niej niezatwierdzoną transakcję zapisu; program czekał " +
        std::to_string(kBusyTimeoutMs / 1000) +
        " s. Zamknij tamten program (np. przeglądarkę baz danych) lub zakończ w nim transakcję i ";
    auto add = [] {
        return AddEvent{"Start", "", "AA00000001", "RFID", "2025-03-11T08:00:00Z", 1};
    };
    auto download = [] {
        return RegisterEvents{715,
                              {DownloadedEvent{"2025-03-11T09:00:00Z", terminals::EventKind::Na,
                                               terminals::EventType::Rfid, "AA00000001"}},
                              "aa:bb:cc:00:00:01"};
    };
    struct Case {
        const char* name;
        DbCommand command;
        std::vector<std::string> told;
    };
    Case cases[] = {
        {"download",
         download(),
         {"apply_events_register_failed:" +
          download_not_stored_text(held + "pobierz zdarzenia ponownie.")}},
        {"event added by hand",
         add(),
         {"show_error:Nie udało się dodać zdarzenia. " + held + "spróbuj ponownie."}},
        {"terminal plugged in",
         InsertMac{716, 2, "aa:bb:cc:00:00:09"},
         {"show_error:Podłączonego rejestratora aa:bb:cc:00:00:09 nie można jeszcze zapisać w "
          "bazie danych. " +
          held +
          "rejestrator pojawi się wtedy na liście urządzeń sam; nie trzeba go podłączać "
          "ponownie."}},
        {"terminal plugged in again", InsertMac{716, 2, "aa:bb:cc:00:00:0a"}, {}},
    };
    sink->add_answers.clear();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink->calls.clear();
        serve(*w, std::move(c.command));
        EXPECT_EQ(sink->results(), c.told);
    }
    EXPECT_EQ(sink->add_answers, std::vector<bool>{false}) << "the dialog stays";
    ASSERT_TRUE(w->has_waiting_terminals());
    sink->calls.clear();
    w->retry_waiting_terminals();
    poster->run_all();
    EXPECT_EQ(sink->results(), std::vector<std::string>{}) << "still held: nothing tried or told";
    EXPECT_TRUE(w->has_waiting_terminals());

    shell.send("COMMIT;");
    EXPECT_EQ(shell.finish(), "");
    sink->calls.clear();
    sink->add_answers.clear();
    serve(*w, add());
    serve(*w, download());
    EXPECT_EQ(sink->add_answers, std::vector<bool>{true});
    for (const auto& result : sink->results()) {
        EXPECT_FALSE(result.starts_with("show_error")) << result;
        EXPECT_FALSE(result.starts_with("apply_events_register_failed")) << result;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 2);

    sink->calls.clear();
    w->retry_waiting_terminals();
    poster->run_all();
    EXPECT_FALSE(w->has_waiting_terminals());
    EXPECT_EQ(sink->results(), std::vector<std::string>(2, "apply_device_list"));
    std::vector<std::string> listed;
    for (const auto& device : sink->devices) {
        listed.push_back(device.mac);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"aa:bb:cc:00:00:09", "aa:bb:cc:00:00:0a"}));
}

// The database thread itself (run_db_worker on a thread of its own) on the fixture's file;
// what it posts runs on the test's thread, in wait_for.
class RunningThread {
public:
    RunningThread(DbWorkerConfig config, std::shared_ptr<fake::RecordingPoster> poster)
        : poster_(std::move(poster)) {
        auto [sender, receiver] = make_channel<DbCommand>();
        inbox = std::move(sender);
        thread_ =
            std::thread([receiver = std::move(receiver), config = std::move(config)]() mutable {
                run_db_worker(std::move(receiver), std::move(config));
            });
    }
    ~RunningThread() {
        inbox.send(Stop{});
        thread_.join();
        poster_->run_all();
    }
    RunningThread(const RunningThread&) = delete;
    RunningThread& operator=(const RunningThread&) = delete;

    // Runs what the thread posted until `done` holds, for at most a minute.
    template <typename Done>
    bool wait_for(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            poster_->run_all();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    Sender<DbCommand> inbox;

private:
    std::shared_ptr<fake::RecordingPoster> poster_;
    std::thread thread_;
};

bool lists_terminal(const RecordingSink& sink, const std::string& mac) {
    return std::any_of(sink.devices.begin(), sink.devices.end(),
                       [&](const DeviceRow& row) { return row.mac == mac; });
}

// The real thread, a terminal held back by another program's write transaction, and each
// way that wait ends: the terminal registered by a retry once the program commits, a command
// coming during the hold (served, told, the terminal still waiting), the hold ending while a
// command waits for it. After each, the thread serves what follows, each stored: an event
// added by hand, a download's events, a second terminal, the report's question of the
// terminals' kind.
TEST_F(OtherProgram, TheThreadServesEveryCommandAfterAWaitForTheFileEnds) {
    const std::string held_mac = "aa:bb:cc:00:00:09";
    const std::string second_mac = "aa:bb:cc:00:00:0a";
    struct Case {
        const char* name;
        const char* during_hold;     // an employee added while the terminal waits
        bool commit_behind_command;  // the commit follows that command at once
    };
    const Case cases[] = {
        {"registered by a retry", nullptr, false},
        {"a command during the hold", "W czasie", false},
        {"the hold ends while a command waits", "Po czasie", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_database("delete", false);
        sql("INSERT INTO cards (token, worker_id) VALUES ('AA00000001', 1)");
        sink = std::make_shared<RecordingSink>();
        fake::LogCapture log;
        RunningThread thread(DbWorkerConfig{db_path, poster, sink, clock}, poster);
        ASSERT_TRUE(thread.wait_for([&] { return sink->lists.workers->size() == 1; }));
        Shell shell(db_path, errors);
        shell.send(
            "BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
        ASSERT_TRUE(shell.holds(db_path, OtherHolder::Kind::Writing));

        ASSERT_TRUE(thread.inbox.send(InsertMac{716, 2, held_mac}));
        auto told_waiting = [&] {
            return std::any_of(sink->calls.begin(), sink->calls.end(), [](const std::string& s) {
                return s.starts_with("show_error:Podłączonego rejestratora");
            });
        };
        ASSERT_TRUE(thread.wait_for(told_waiting));
        if (c.during_hold != nullptr) {
            ASSERT_TRUE(thread.inbox.send(AddWorker{c.during_hold, "Nowak", "", ""}));
        }
        if (c.during_hold != nullptr && !c.commit_behind_command) {
            // Served while the file is held: told, and the terminal still waits.
            ASSERT_TRUE(thread.wait_for([&] {
                return std::any_of(
                    sink->calls.begin(), sink->calls.end(), [](const std::string& s) {
                        return s.starts_with("show_error:Nie udało się dodać pracownika");
                    });
            }));
        }
        shell.send("COMMIT;");
        EXPECT_EQ(shell.finish(), "");
        ASSERT_TRUE(thread.wait_for([&] { return lists_terminal(*sink, held_mac); }));

        sink->add_answers.clear();
        const auto before = sink->calls.size();
        ASSERT_TRUE(thread.inbox.send(
            AddEvent{"Start", "", "AA00000001", "RFID", "2025-03-11T08:00:00Z", 1}));
        ASSERT_TRUE(thread.inbox.send(
            RegisterEvents{715,
                           {DownloadedEvent{"2025-03-11T09:00:00Z", terminals::EventKind::Na,
                                            terminals::EventType::Rfid, "AA00000001"},
                            DownloadedEvent{"2025-03-11T17:00:00Z", terminals::EventKind::Na,
                                            terminals::EventType::Rfid, "AA00000001"}},
                           "aa:bb:cc:00:00:01"}));
        ASSERT_TRUE(thread.inbox.send(InsertMac{716, 2, second_mac}));
        ASSERT_TRUE(thread.inbox.send(CheckDeviceTypes{{2025, 3, 1}, {2025, 3, 31}, {}, {1}}));
        ASSERT_TRUE(thread.wait_for([&] {
            return std::any_of(
                sink->calls.begin() + static_cast<std::ptrdiff_t>(before), sink->calls.end(),
                [](const std::string& s) { return s.starts_with("apply_report_device_type:"); });
        })) << "the thread no longer serves";
        EXPECT_EQ(sink->add_answers, std::vector<bool>{true});
        std::vector<std::string> after(sink->calls.begin() + static_cast<std::ptrdiff_t>(before),
                                       sink->calls.end());
        EXPECT_NE(std::find(after.begin(), after.end(), "apply_events_registered:2|0|2"),
                  after.end());
        for (const auto& result : after) {
            EXPECT_FALSE(result.starts_with("show_error")) << result;
        }
        EXPECT_TRUE(lists_terminal(*sink, second_mac));
        EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 3);
        EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE mac = '" + held_mac + "'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE mac = '" + second_mac + "'"), 1);
        if (c.commit_behind_command) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM workers WHERE first_name = 'Po czasie'"), 1);
        }
        EXPECT_EQ(log.count_containing("kanał poleceń zamknięty"), 0u);
    }
}

// What the program does by itself while another program holds the file is its own: a
// terminal stored as it reports itself (a Wi-Fi terminal found again) writes nothing and
// waits for nothing; a stored terminal whose record must change waits without a box; the
// alias a terminal reported waits (with its registration, for a new one) untold, and is
// stored once the file is free. A new terminal is told once, as before, and a rename the
// user asked for is still told as his.
TEST_F(OtherProgram, WhatTheProgramStoresByItselfDuringAHoldWaitsUntold) {
    make_database("delete", false);
    sql("INSERT INTO devices (mac, model_number, connection, alias) VALUES "
        "('aa:bb:cc:00:00:01', 716, 3, 'Hala'), ('aa:bb:cc:00:00:02', 716, 2, NULL)");
    auto w = start_worker();
    Shell shell(db_path, errors);
    shell.send("BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
    ASSERT_TRUE(shell.holds(db_path, OtherHolder::Kind::Writing));
    struct Step {
        const char* name;
        DbCommand command;
        const char* told;  // the start of the one box it brings; nullptr: none
        bool waits;        // something waits for the file afterwards
    };
    Step steps[] = {
        {"a stored terminal found again", InsertMac{716, 3, "aa:bb:cc:00:00:01"}, nullptr, false},
        {"a stored terminal now over Wi-Fi", InsertMac{716, 3, "aa:bb:cc:00:00:02"}, nullptr, true},
        {"the alias a stored terminal reports", StoreReportedAlias{"aa:bb:cc:00:00:01", "Brama"},
         nullptr, true},
        {"a new terminal", InsertMac{716, 2, "aa:bb:cc:00:00:03"},
         "show_error:Podłączonego rejestratora aa:bb:cc:00:00:03 nie można jeszcze zapisać", true},
        {"the alias the new terminal reports", StoreReportedAlias{"aa:bb:cc:00:00:03", "Magazyn"},
         nullptr, true},
        {"a rename the user asked for", UpdateAlias{"aa:bb:cc:00:00:02", "Biuro"},
         "show_error:Nie udało się zmienić nazwy rejestratora. Bazy danych", true},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.name);
        sink->calls.clear();
        serve(*w, std::move(step.command));
        const auto results = sink->results();
        if (step.told == nullptr) {
            EXPECT_EQ(results, std::vector<std::string>{});
        } else {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_TRUE(results[0].starts_with(step.told)) << results[0];
        }
        EXPECT_EQ(w->has_waiting_terminals(), step.waits);
    }
    shell.send("COMMIT;");
    EXPECT_EQ(shell.finish(), "");
    sink->calls.clear();
    w->retry_waiting_terminals();
    poster->run_all();
    EXPECT_FALSE(w->has_waiting_terminals());
    for (const auto& result : sink->results()) {
        EXPECT_FALSE(result.starts_with("show_error")) << result;
    }
    EXPECT_EQ(column("SELECT mac || '|' || connection || '|' || COALESCE(alias, '-') FROM "
                     "devices ORDER BY mac"),
              (std::vector<std::string>{"aa:bb:cc:00:00:01|3|Brama", "aa:bb:cc:00:00:02|3|-",
                                        "aa:bb:cc:00:00:03|2|Magazyn"}));
}

// The table of locks as the system writes it: locks held are read by their process, file
// and range; locks waited for, leases, flocks and lines that do not read whole are passed
// over.
TEST(LockTable, ReadsTheLocksHeldAndPassesOverWhatIsNotOne) {
    const auto inode = [](unsigned major_number, unsigned minor_number, ino_t number) {
        return std::pair<dev_t, ino_t>{makedev(major_number, minor_number), number};
    };
    struct Case {
        const char* line;
        bool read;
        bool write;
        pid_t pid;
        std::pair<dev_t, ino_t> file;
        off_t start;
        off_t end;
    };
    const Case cases[] = {
        {"1: POSIX  ADVISORY  READ 4242 fe:01:1234567 1073741826 1073742335", true, false, 4242,
         inode(0xfe, 1, 1234567), 1073741826, 1073742335},
        {"2: OFDLCK ADVISORY  WRITE -1 00:1a:99 128 EOF", true, true, -1, inode(0, 0x1a, 99), 128,
         -1},
        {"3: POSIX  ADVISORY  WRITE 7 103:02:5 120 120", true, true, 7, inode(0x103, 2, 5), 120,
         120},
        {"3: -> POSIX  ADVISORY  WRITE 8 fe:01:5 120 120", false, false, 0, {}, 0, 0},
        {"4: FLOCK  ADVISORY  WRITE 777 08:02:12 0 EOF", false, false, 0, {}, 0, 0},
        {"5: LEASE  ACTIVE    READ 1 00:1a:1 0 EOF", false, false, 0, {}, 0, 0},
        {"6: POSIX  ADVISORY  WRITE 99999999999999999999 fe:01:1 0 1", false, false, 0, {}, 0, 0},
        {"7: POSIX  ADVISORY  READ 12 zz:01:1 0 1", false, false, 0, {}, 0, 0},
        {"8: POSIX  ADVISORY  READ 12 fe:01:1 5 4", false, false, 0, {}, 0, 0},
        {"9: POSIX  ADVISORY  READ 12 fe:01:1 -5 EOF", false, false, 0, {}, 0, 0},
        {"10: POSIX  ADVISORY  READ 12 fe:01 0 1", false, false, 0, {}, 0, 0},
        {"11: POSIX  ADVISORY", false, false, 0, {}, 0, 0},
        {"", false, false, 0, {}, 0, 0},
    };
    std::string table;
    std::vector<LockLine> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto alone = parse_lock_table(c.line);
        ASSERT_EQ(alone.size(), c.read ? 1u : 0u);
        if (c.read) {
            EXPECT_EQ(alone[0].write, c.write);
            EXPECT_EQ(alone[0].pid, c.pid);
            EXPECT_EQ(alone[0].inode, c.file);
            EXPECT_EQ(alone[0].start, c.start);
            EXPECT_EQ(alone[0].end, c.end);
            expected.push_back(alone[0]);
        }
        table += std::string(c.line) + "\n";
    }
    // The lines together read as each alone, in their order.
    const auto all = parse_lock_table(table);
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].pid, expected[i].pid);
        EXPECT_EQ(all[i].start, expected[i].start);
    }
}

}  // namespace
}  // namespace zud::db::testing
