// Worker, tag and manual event commands, served the way the database thread serves them.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "db/worker_texts.h"
#include "db_fixture.h"

namespace zud::db::testing {
namespace {

const char* kStaff = R"sql(
INSERT INTO workers (id, first_name, last_name, position, department) VALUES
  (1, 'Jan', 'Kowalski', NULL, NULL), (2, 'Anna', 'Nowak', 'Kierownik', 'Biuro');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1), (2, 'BB', 2), (3, 'CC', NULL), (4, 'DD', NULL);
INSERT INTO devices (id, mac, model_number, connection) VALUES (1, 'aa:bb:cc:00:00:01', 716, 2);
INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, NULL, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'),
  (2, 1, 1, NULL, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'APP'),
  (3, 3, NULL, 1, '2025-03-11T08:00:00Z', 'RFID', 'Start', 'USB');
)sql";

class Commands : public ServedFixture {
protected:
    void SetUp() override {
        create_current_schema(db_path);
        sql(kStaff);
        worker = start_worker();
    }
};

// Every change a dialog waits for is answered once, by the number it was sent with: stored,
// or refused by the database (the user told why); a change sent without a number is not
// answered, and neither is an event added by hand (it has an answer of its own).
TEST_F(Commands, EveryChangeADialogWaitsForIsAnsweredByItsNumber) {
    struct Case {
        const char* what;
        DbCommand command;
        std::vector<std::string> answers;
    };
    Case cases[] = {
        {"a new employee", AddWorker{"Ola", "Lis", "", "", 1}, {"1:stored"}},
        {"the same four texts again", AddWorker{"Ola", "Lis", "", "", 2}, {"2:refused"}},
        {"an employee sent without a number", AddWorker{"Ewa", "Lis", "", "", 0}, {}},
        {"an employee edited",
         EditWorker{"", "", "", "", "Jan", "Kowalski", "Szef", "", 1, 3},
         {"3:stored"}},
        {"an edit onto another's four texts",
         EditWorker{"", "", "", "", "Anna", "Nowak", "Kierownik", "Biuro", 1, 4},
         {"4:refused"}},
        {"an event saved unchanged",
         EditEvent{2, "", "AA", "RFID", "2025-03-10T16:00:00Z", "Stop", 1, 5},
         {"5:stored"}},
        {"an event that is gone",
         EditEvent{99, "", "AA", "RFID", "2025-03-10T16:00:00Z", "Stop", 1, 6},
         {"6:refused"}},
        {"a new tag", AddTag{std::nullopt, "EE00000001", std::nullopt, 7}, {"7:stored"}},
        {"a tag stored already",
         AddTag{std::nullopt, "EE00000001", std::nullopt, 8},
         {"8:refused"}},
        {"an event added by hand",
         AddEvent{"Start", "", "AA", "RFID", "2025-03-12T08:00:00Z", 1, 9},
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink->change_answers.clear();
        run(std::move(c.command));
        EXPECT_EQ(sink->change_answers, c.answers);
    }
}

TEST_F(Commands, AddWorkerPostsListsAndTheNewName) {
    fake::LogCapture log;
    run(AddWorker{"Ola", "Zielińska", "", ""});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"show_added_worker:Ola Zielińska"});
    EXPECT_EQ(sink->calls.front(), "apply_lists");
    EXPECT_EQ(sink->lists.names,
              (std::vector<std::string>{"Jan Kowalski", "Anna Nowak", "Ola Zielińska"}));
    EXPECT_EQ(sink->lists.name_ids.size(), 3u);
    EXPECT_EQ(sink->lists.name_ids.back(), std::stoll(text("SELECT MAX(id) FROM workers")));
    // The result names the new employee by id too.
    EXPECT_EQ(sink->added_worker_id, sink->lists.name_ids.back());
    EXPECT_TRUE(
        log.contains("[INFO] DB: Adding employee: Ola Zielińska with Position:  and Department: "));

    // The same four texts again: nothing stored, the user told so; whoever waits for
    // the new employee (a tag dialog) still gets the stored one, by id.
    const std::int64_t stored = sink->added_worker_id;
    sink->added_worker_id = -1;
    run(AddWorker{"Ola", "Zielińska", "", ""});
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 3);
    EXPECT_EQ(sink->results(),
              (std::vector<std::string>{
                  "show_added_worker:Ola Zielińska",
                  "show_error:Nie dodano pracownika. Pracownik o takim imieniu, nazwisku, "
                  "stanowisku i dziale jest już w bazie danych."}));
    EXPECT_EQ(sink->added_worker_id, stored);
    // A namesake of another position is another employee.
    run(AddWorker{"Ola", "Zielińska", "Magazyn", ""});
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers WHERE first_name = 'Ola'"), 2);
    EXPECT_EQ(sink->results(), std::vector<std::string>{"show_added_worker:Ola Zielińska"});
    EXPECT_NE(sink->added_worker_id, stored);
}

TEST_F(Commands, WorkerTextsWithControlCharactersTooLongOrBlankNamesAreRefused) {
    const std::string longest(kWorkerTextMaxChars, 'x');
    // Characters, not bytes, are counted.
    const std::string longest_polish = [] {
        std::string s;
        for (std::size_t i = 0; i < kWorkerTextMaxChars; ++i) {
            s += "ż";
        }
        return s;
    }();
    struct Case {
        AddWorker texts;
        const char* problem;  // nullptr: stored
    } cases[] = {
        {{std::string("Jan\0ek", 6), "Kowalski", "", ""},
         "Pole „Imię” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
         "tabulator)."},
        {{"Jan", "Kowal\nski", "", ""},
         "Pole „Nazwisko” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
         "tabulator)."},
        {{"Jan", "Kowalski", "Magazyn\r", ""},
         "Pole „Stanowisko” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
         "tabulator)."},
        {{"Jan", "Kowalski", "", "Dział\tA"},
         "Pole „Dział” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
         "tabulator)."},
        {{"Jan", "Kowalski", "", "Dział\u2028A"},
         "Pole „Dział” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
         "tabulator)."},
        {{"Jan", "Kowalski", "", "Dział\u0085A"},
         "Pole „Dział” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
         "tabulator)."},
        {{"Jan", longest + "y", "", ""}, "Pole „Nazwisko” może mieć najwyżej 100 znaków (ma 101)."},
        {{"Jan", "Kowalski", longest_polish + "ż", ""},
         "Pole „Stanowisko” może mieć najwyżej 100 znaków (ma 101)."},
        // A name of only white space is no name, like an empty one; an empty position
        // or department is allowed.
        {{"", "Kowalski", "", ""}, "Pole „Imię” nie może być puste."},
        {{"   ", "Kowalski", "", ""}, "Pole „Imię” nie może być puste."},
        {{"Jan", " \u00A0\u3000", "", ""}, "Pole „Nazwisko” nie może być puste."},
        {{" Jan ", "Kowalski", "   ", ""}, nullptr},
        {{longest, "Kowalski", longest_polish, longest}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem ? c.problem : "stored");
        const auto before = count("SELECT COUNT(*) FROM workers");
        run(c.texts);
        if (c.problem) {
            EXPECT_EQ(sink->results(),
                      std::vector<std::string>{std::string("show_error:Nie dodano pracownika. ") +
                                               c.problem});
            EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), before);
            // The same texts as an edit of a stored worker.
            EditWorker edit{"Jan",
                            "Kowalski",
                            "",
                            "",
                            c.texts.first_name,
                            c.texts.last_name,
                            c.texts.position,
                            c.texts.department,
                            {}};
            run(edit);
            EXPECT_EQ(sink->results(),
                      std::vector<std::string>{
                          std::string("show_error:Nie zmieniono danych pracownika. ") + c.problem});
            EXPECT_EQ(text("SELECT last_name FROM workers WHERE first_name = 'Jan' ORDER BY id"),
                      "Kowalski");
        } else {
            EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), before + 1);
        }
    }
}

// A refused write is reported, never covered up: no name with a made-up id, no
// "token exists" for another fault.
TEST_F(Commands, FailedAddsTellTheUserAndPostNothingElse) {
    // Triggers of the file never run: the refusal comes from the connection's own.
    worker->connection().exec(
        "CREATE TEMP TRIGGER no_workers BEFORE INSERT ON main.workers BEGIN SELECT RAISE(ABORT, "
        "'zablokowane'); END;"
        "CREATE TEMP TRIGGER no_cards BEFORE INSERT ON main.cards BEGIN SELECT RAISE(ABORT, "
        "'zablokowane'); END;");
    struct Case {
        DbCommand command;
        const char* told;
    } cases[] = {
        {AddWorker{"Ola", "Zielińska", "", ""},
         "show_error:Nie udało się dodać pracownika. Szczegóły zapisano w dzienniku programu."},
        {AddTag{std::string("Anna Nowak"), "EE00000001", {}},
         "show_error:Nie udało się dodać znacznika RFID. Szczegóły zapisano w dzienniku "
         "programu."},
    };
    for (auto& c : cases) {
        fake::LogCapture log;
        run(c.command);
        EXPECT_EQ(sink->results(), std::vector<std::string>{c.told});
        EXPECT_TRUE(
            log.contains("[ERROR] Błąd obsługi komunikatu bazy danych — pomijam, wątek "
                         "kontynuuje pracę: zablokowane"));
        EXPECT_EQ(sink->lists.names, (std::vector<std::string>{"Jan Kowalski", "Anna Nowak"}));
        EXPECT_EQ(sink->lists.name_ids, (std::vector<std::int64_t>{1, 2}));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards WHERE token = 'EE00000001'"), 0);
}

// Every message type carries its own name; none may share another's.
TEST(CommandNames, EachMessageTypeHasItsOwnName) {
    std::set<std::string> names;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (names.insert(command_name(DbCommand{std::in_place_index<I>})), ...);
    }
    (std::make_index_sequence<std::variant_size_v<DbCommand>>{});
    EXPECT_EQ(names.size(), std::variant_size_v<DbCommand>);
    EXPECT_EQ(command_name(DbCommand{AddWorker{}}), std::string("AddWorker"));
    EXPECT_EQ(command_name(DbCommand{Stop{}}), std::string("Stop"));
    EXPECT_EQ(command_name(DbCommand{SyncEventSelectionFromReport{}}),
              std::string("SyncEventSelectionFromReport"));
    // The user hears of failures of his own changes; background messages only log.
    EXPECT_NE(command_user_failure(DbCommand{EditEvent{}}), nullptr);
    EXPECT_EQ(command_user_failure(DbCommand{InsertMac{}}), nullptr);
}

TEST_F(Commands, EditWorkerFindsRowsWithNullTextsAndReportsMisses) {
    const char* const kGone =
        "tego pracownika nie ma już w bazie danych (mógł zostać usunięty w międzyczasie). Nic "
        "nie zmieniono.";
    struct Case {
        EditWorker edit;
        const char* error;  // nullptr: succeeds
        const char* name_after;
    } cases[] = {
        {{"Jan", "Kowalski", "", "", "Jan", "", "", "", {}},
         "Last name cannot be empty",
         "Jan Kowalski"},
        // Stored with NULL position and department; the UI sends "".
        {{"Jan", "Kowalski", "", "", "Janusz", "Kowalski", "Magazyn", "", {}},
         nullptr,
         "Janusz Kowalski"},
        {{"Nikt", "Taki", "", "", "X", "Y", "", "", {}}, kGone, "Janusz Kowalski"},
        {{"", "", "", "", "X", "Y", "", "", 99}, kGone, "Janusz Kowalski"},
        {{"", "", "", "", "Jan", "Kowal", "Magazyn", "", 1}, nullptr, "Jan Kowal"},
    };
    for (const auto& c : cases) {
        fake::LogCapture log;
        run(c.edit);
        EXPECT_EQ(text("SELECT first_name || ' ' || last_name FROM workers WHERE id = 1"),
                  c.name_after);
        if (c.error) {
            EXPECT_TRUE(log.contains(
                std::string("[ERROR] Błąd obsługi komunikatu bazy danych — pomijam, wątek "
                            "kontynuuje pracę: ") +
                c.error));
        } else {
            EXPECT_EQ(sink->lists.names.front(), c.name_after);
            EXPECT_EQ(sink->lists.workers->front().firstName + " " +
                          sink->lists.workers->front().lastName,
                      c.name_after);
        }
    }
    EXPECT_EQ(text("SELECT position FROM workers WHERE id = 1"), "Magazyn");
}

// Events that name an employee are deleted with him: a backup comes first, and
// without one nothing is deleted.
class DeleteWorkerCommand : public ServedFixture {
protected:
    void SetUp() override {
        create_current_schema(db_path);
        sql(kStaff);
        take_backup = [this](DbWorker&, const std::string& reason) -> Status {
            backup_reasons.push_back(reason);
            if (backup_fails) {
                return fail("dysk pełny");
            }
            return {};
        };
        worker = start_worker();
    }
    std::vector<std::string> backup_reasons;
    bool backup_fails = false;
};

TEST_F(DeleteWorkerCommand, RowsCarryTheEventsThatGoWithAnEmployee) {
    ASSERT_EQ(sink->lists.workers->size(), 2u);
    EXPECT_EQ(sink->lists.workers->at(0).joined_event_count, 1);  // Jan: event 2
    EXPECT_EQ(sink->lists.workers->at(1).joined_event_count, 0);  // Anna
}

TEST_F(DeleteWorkerCommand, AnEmployeeWithEventsGoesOnlyAfterABackup) {
    struct Case {
        bool backup_fails;
        std::vector<std::string> results;
        std::int64_t workers_after;
        std::vector<std::string> events_after;
    } cases[] = {
        {true,
         {"show_error:Nie udało się usunąć pracownika: nie powstała kopia zapasowa bazy danych "
          "(dysk pełny). Pracownik i jego zdarzenia (1) nie zostali usunięci."},
         2,
         {"1", "2", "3"}},
        // The downloaded event stays with its tag; the one he was named in goes.
        {false, {"clear_worker_selection"}, 1, {"1", "3"}},
    };
    for (const auto& c : cases) {
        backup_fails = c.backup_fails;
        backup_reasons.clear();
        run(DeleteWorker{"", "", "", "", 1});
        EXPECT_EQ(sink->results(), c.results);
        EXPECT_EQ(backup_reasons,
                  std::vector<std::string>{"Przed usunięciem pracownika (id 1) i 1 jego zdarzeń"});
        EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), c.workers_after);
        EXPECT_EQ(column("SELECT id FROM events ORDER BY id"), c.events_after);
    }
    EXPECT_EQ(text("SELECT worker_id FROM cards WHERE id = 1"), "NULL");
}

// The lists show an event under its tag's employee. Jan entered events on Anna's tag EE
// and on CC, nobody's; Anna entered one on Jan's tag AA. Jan's row counts, and his
// deletion takes, the events shown as his (2 and Anna's 6); the others stay, each with the
// employee it is shown under.
TEST_F(DeleteWorkerCommand, TakesTheEventsShownAsHisAndLeavesEveryOtherWithItsOwn) {
    sql("INSERT INTO cards (id, token, worker_id) VALUES (5, 'EE', 2);"
        "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source) VALUES "
        "(4, 5, 1, NULL, '2025-03-12T08:00:00Z', 'RFID', 'Start', 'APP'),"
        "(5, 3, 1, NULL, '2025-03-12T09:00:00Z', 'RFID', 'Start', 'APP'),"
        "(6, 1, 2, NULL, '2025-03-12T10:00:00Z', 'RFID', 'Stop', 'APP');");
    run(RefreshDatabaseCounts{});
    ASSERT_EQ(sink->lists.workers->size(), 2u);
    EXPECT_EQ(sink->lists.workers->at(0).joined_event_count, 2);  // Jan: 2 and 6
    EXPECT_EQ(sink->lists.workers->at(1).joined_event_count, 1);  // Anna: 4

    run(DeleteWorker{"", "", "", "", 1});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"clear_worker_selection"});
    EXPECT_EQ(backup_reasons,
              std::vector<std::string>{"Przed usunięciem pracownika (id 1) i 2 jego zdarzeń"});
    EXPECT_EQ(column("SELECT id || ':' || COALESCE(worker_id, '-') FROM events ORDER BY id"),
              (std::vector<std::string>{"1:-", "3:-", "4:2", "5:-"}));
    ASSERT_EQ(sink->lists.workers->size(), 1u);
    EXPECT_EQ(sink->lists.workers->at(0).joined_event_count, 1);
}

TEST_F(DeleteWorkerCommand, WithoutEventsNoBackupAndAGoneEmployeeChangesNothing) {
    run(DeleteWorker{"", "", "", "", 2});
    EXPECT_TRUE(backup_reasons.empty());
    EXPECT_EQ(sink->results(), std::vector<std::string>{"clear_worker_selection"});
    EXPECT_EQ(column("SELECT id FROM workers"), std::vector<std::string>{"1"});
    // Gone: named by his id or (older senders) by his texts.
    backup_fails = true;
    for (const DeleteWorker& gone : {DeleteWorker{"", "", "", "", 2},
                                     DeleteWorker{"Anna", "Nowak", "Kierownik", "Biuro", {}}}) {
        run(gone);
        EXPECT_EQ(sink->results(),
                  std::vector<std::string>{
                      "show_error:Nie udało się usunąć pracownika: tego pracownika nie ma już w "
                      "bazie danych (mógł zostać usunięty w międzyczasie). Nic nie zmieniono."});
    }
    EXPECT_EQ(column("SELECT id FROM workers"), std::vector<std::string>{"1"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 3);
}

TEST_F(Commands, AnEmployeeWithEventsIsNotDeletedWhereNoBackupCanBeTaken) {
    run(DeleteWorker{"Jan", "Kowalski", "", "", {}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 3);
    ASSERT_EQ(sink->results().size(), 1u);
    EXPECT_NE(sink->results()[0].find("nie powstała kopia zapasowa"), std::string::npos);
}

TEST_F(Commands, EditWorkerRefusesTheTextsOfAnotherEmployee) {
    sql("UPDATE workers SET position = 'Magazyn', department = 'A' WHERE id = 1");
    run(EditWorker{"", "", "", "", "Anna", "Nowak", "Kierownik", "Biuro", 1});
    EXPECT_EQ(sink->results(),
              std::vector<std::string>{
                  "show_error:Nie udało się zmienić danych pracownika: inny pracownik ma już takie "
                  "imię, nazwisko, stanowisko i dział. Nic nie zmieniono."});
    EXPECT_EQ(text("SELECT first_name || ' ' || last_name FROM workers WHERE id = 1"),
              "Jan Kowalski");
    // The same names with another position are another employee's: stored.
    run(EditWorker{"", "", "", "", "Anna", "Nowak", "Magazyn", "A", 1});
    EXPECT_EQ(text("SELECT first_name || ' ' || last_name FROM workers WHERE id = 1"),
              "Anna Nowak");
    EXPECT_EQ(text("SELECT position FROM workers WHERE id = 2"), "Kierownik");
}

TEST_F(Commands, AddTag) {
    run(AddTag{std::string("Anna Nowak"), "EE00000001", {}});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"refresh_tag_rows:EE00000001"});
    EXPECT_EQ(text("SELECT worker_id FROM cards WHERE token = 'EE00000001'"), "2");
    run(AddTag{std::nullopt, "FF00000001", {}});
    EXPECT_EQ(text("SELECT worker_id FROM cards WHERE token = 'FF00000001'"), "NULL");
    // By id: the second of two namesakes gets it, and the list names him in stored order.
    sql("INSERT INTO workers (first_name, last_name, position) VALUES ('Jan', 'Kowalski', "
        "'Magazyn')");
    run(AddTag{std::string("Kowalski Jan"), "A100000001", 3});
    EXPECT_EQ(text("SELECT worker_id FROM cards WHERE token = 'A100000001'"), "3");
    for (const auto& tag : *sink->lists.tags) {
        if (tag.token == "A100000001") {
            EXPECT_EQ(tag.joined_worker_name, std::optional<std::string>("Jan Kowalski"));
        }
    }
}

// An add that cannot be done is told in Polish and stores nothing.
TEST_F(Commands, AddTagRefusalsTellTheUser) {
    sql("INSERT INTO cards (token, worker_id) VALUES ('BB00000001', 2)");
    const char* bad_form =
        "show_error:Nie udało się dodać znacznika RFID: znacznik RFID musi mieć dokładnie 10 "
        "znaków 0-9 lub A-F i nie może składać się z samych zer";
    struct Case {
        AddTag command;
        const char* told;
    } cases[] = {
        {{std::string("Jan Kowalski"), "BB00000001", {}},
         "show_error:Nie udało się dodać znacznika RFID: znacznik RFID BB00000001 jest już "
         "zapisany w bazie danych"},
        {{std::string("Jan Kowalski"), "E100000001", 99},
         "show_error:Nie udało się dodać znacznika RFID: wybrany pracownik nie istnieje już w "
         "bazie danych"},
        // Only the form a reader reports is stored: ten characters 0-9 or A-F, not all zeros.
        {{std::nullopt, "E1", {}}, bad_form},
        {{std::nullopt, "E1000000011", {}}, bad_form},
        {{std::nullopt, "e100000001", {}}, bad_form},
        {{std::nullopt, "E10000000G", {}}, bad_form},
        {{std::nullopt, "0000000000", {}}, bad_form},
        {{std::nullopt, "", {}}, bad_form},
        {{std::string("Jan Kowalski"), "E1 0000001", 1}, bad_form},
    };
    for (const auto& c : cases) {
        run(c.command);
        EXPECT_EQ(sink->results(), std::vector<std::string>{c.told}) << c.command.tag_token;
    }
    EXPECT_EQ(text("SELECT worker_id FROM cards WHERE token = 'BB00000001'"), "2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards WHERE token LIKE 'E1%' OR token LIKE 'e1%' OR "
                    "token = '0000000000' OR token = ''"),
              0);
}

TEST_F(Commands, AssignTagAsksBeforeTakingATagAway) {
    struct Case {
        AssignTag command;
        std::vector<std::string> posted;
        const char* owner_after;  // of the token
    } cases[] = {
        // BB belongs to Anna: ask first.
        {{1, 0, std::string("Jan Kowalski"), "BB", {}},
         {"ask_tag_reassignment:BB|Jan Kowalski"},
         "2"},
        {{1, 1, std::string("Jan Kowalski"), "BB", {}}, {"refresh_tag_rows:BB"}, "1"},
        // Already his: no question.
        {{1, 0, std::string("Jan Kowalski"), "BB", {}}, {"refresh_tag_rows:BB"}, "1"},
        // Unassigned with events: ask; without events: assign at once.
        {{1, 0, std::string("Anna Nowak"), "CC", {}},
         {"ask_tag_reassignment:CC|Anna Nowak"},
         "NULL"},
        {{1, 0, std::string("Anna Nowak"), "DD", {}}, {"refresh_tag_rows:DD"}, "2"},
        // Unassigning never asks.
        {{0, 0, std::nullopt, "DD", {}}, {"refresh_tag_rows:DD"}, "NULL"},
    };
    for (const auto& c : cases) {
        sink->reassign_worker_id = -1;
        run(c.command);
        EXPECT_EQ(sink->results(), c.posted) << c.command.tag_token;
        // A question names the employee by id: Jan Kowalski is 1, Anna Nowak 2.
        if (c.posted.front().rfind("ask_tag_reassignment:", 0) == 0) {
            EXPECT_EQ(sink->reassign_worker_id, *c.command.worker_name == "Jan Kowalski" ? 1 : 2)
                << c.command.tag_token;
        }
        EXPECT_EQ(text("SELECT worker_id FROM cards WHERE token = '" + c.command.tag_token + "'"),
                  c.owner_after)
            << c.command.tag_token;
    }
}

TEST_F(Commands, AssignTagToUnknownWorkerOrTagChangesNothingAndTellsTheUser) {
    struct Case {
        AssignTag command;
        const char* told;
    } cases[] = {
        {{1, 0, std::string("Nikt Taki"), "AA", {}},
         "show_error:Nie udało się przypisać znacznika RFID: wybrany pracownik nie istnieje już "
         "w bazie danych"},
        {{1, 1, std::string("Nikt Taki"), "AA", {}},
         "show_error:Nie udało się przypisać znacznika RFID: wybrany pracownik nie istnieje już "
         "w bazie danych"},
        // By id: a name that exists does not stand in for a deleted employee.
        {{1, 1, std::string("Anna Nowak"), "AA", 99},
         "show_error:Nie udało się przypisać znacznika RFID: wybrany pracownik nie istnieje już "
         "w bazie danych"},
        {{1, 1, std::string("Anna Nowak"), "ZZ", 2},
         "show_error:Nie udało się przypisać znacznika RFID: znacznik RFID ZZ nie istnieje już "
         "w bazie danych"},
        {{0, 0, std::nullopt, "ZZ", {}},
         "show_error:Nie udało się usunąć przypisania znacznika RFID: znacznik RFID ZZ nie "
         "istnieje już w bazie danych"},
    };
    for (const auto& c : cases) {
        run(c.command);
        EXPECT_EQ(text("SELECT worker_id FROM cards WHERE token = 'AA'"), "1");
        EXPECT_EQ(sink->results(), std::vector<std::string>{c.told}) << c.command.tag_token;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards WHERE token = 'ZZ'"), 0);
    EXPECT_EQ(command_name(DbCommand{AssignTag{0, 0, std::nullopt, "ZZ", {}}}),
              std::string("UnassignTag"));
    EXPECT_EQ(command_name(DbCommand{AssignTag{0, 0, std::nullopt, "ZZ", 1}}),
              std::string("AssignTag"));
}

TEST_F(Commands, DeletingTagsDependsOnEventsAndOwner) {
    struct Case {
        DbCommand command;
        std::vector<std::string> posted;
        bool token_remains;
        const char* token;
    } cases[] = {
        {CheckAndDeleteTag{"AA"}, {"show_tag_has_events"}, true, "AA"},
        {CheckAndDeleteTag{"BB"}, {"confirm_assigned_tag_delete:BB"}, true, "BB"},
        {CheckAndDeleteTag{"DD"}, {"clear_tag_selection"}, false, "DD"},
        // Gone already: told, nothing to pretend.
        {CheckAndDeleteTag{"ZZ"},
         {"show_error:Nie udało się usunąć znacznika RFID: znacznik RFID ZZ nie istnieje już w "
          "bazie danych"},
         false,
         "ZZ"},
        // A confirmed delete of a tag that has gained events since: refused, its events stay.
        {DeleteTag{"AA"}, {"show_tag_has_events"}, true, "AA"},
        {DeleteTag{"BB"}, {"clear_tag_selection"}, false, "BB"},
        {DeleteTag{"BB"},
         {"show_error:Nie udało się usunąć znacznika RFID: znacznik RFID BB nie istnieje już w "
          "bazie danych"},
         false,
         "BB"},
    };
    for (auto& c : cases) {
        run(c.command);
        EXPECT_EQ(sink->results(), c.posted) << c.token;
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM cards WHERE token = '") + c.token + "'"),
                  c.token_remains ? 1 : 0)
            << c.token;
    }
    EXPECT_EQ(column("SELECT id FROM events ORDER BY id"),
              (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(Commands, TagsOfAWorkerByNameOrId) {
    sql("INSERT INTO cards (token, worker_id) VALUES ('A2', 1)");
    run(AddWorker{"X", "Y", "", ""});  // any command: the loop rebuilds the tag map
    run(GetTagsForWorker{"Jan Kowalski", {}});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_worker_tags:AA|A2"});
    run(GetTagsForWorker{"Kowalski Jan", {}});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_worker_tags:"});
    run(GetTagsForWorker{"", 2});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"apply_worker_tags:BB"});
}

// --- manual events -----------------------------------------------------------

TEST_F(Commands, AddEventStoresAppEventsAndRefusesBadInput) {
    struct Case {
        AddEvent command;
        bool stored;
        const char* logged;
        const char* told;  // the start of the message shown; nullptr: nothing shown
    } cases[] = {
        {{"Start", "Jan Kowalski", "AA", "RFID", "2025-03-12T08:00:00Z", {}},
         true,
         nullptr,
         nullptr},
        {{"Start", "Jan Kowalski", "AA", "RFID", "2025-3-12T08:00:00Z", {}},
         false,
         "[ERROR] Błąd dodawania zdarzenia: Nieprawidłowa data lub godzina zdarzenia",
         "show_error:Nie udało się dodać zdarzenia: Nieprawidłowa data lub godzina zdarzenia"},
        // Same tag, time, type and kind as a stored row: named as existing, in the log
        // too; one the user deleted (also one a correction replaced) can be restored.
        {{"Start", "Jan Kowalski", "AA", "RFID", "2025-03-10T08:00:00Z", {}},
         false,
         "[ERROR] Błąd dodawania zdarzenia: takie zdarzenie (ten sam znacznik, data, godzina i "
         "rodzaj) już istnieje.",
         "show_error:Nie udało się dodać zdarzenia: takie zdarzenie (ten sam znacznik, data, "
         "godzina i rodzaj) już istnieje."},
        {{"Stop", "Anna Nowak", "BB", "RFID", "2025-03-12T07:00:00Z", {}},
         false,
         "[ERROR] Błąd dodawania zdarzenia: takie zdarzenie (ten sam znacznik, data, godzina i "
         "rodzaj) już istnieje, usunięte. Aby je przywrócić, zaznacz jego przekreślony wiersz "
         "i naciśnij „Przywróć” pod tabelą.",
         "show_error:Nie udało się dodać zdarzenia: takie zdarzenie (ten sam znacznik, data, "
         "godzina i rodzaj) już istnieje, usunięte. Aby je przywrócić, zaznacz jego "
         "przekreślony wiersz i naciśnij „Przywróć” pod tabelą."},
        {{"Start", "Anna Nowak", "BB", "RFID", "2025-03-12T07:00:00Z", {}},
         false,
         "[ERROR] Błąd dodawania zdarzenia: takie zdarzenie (ten sam znacznik, data, godzina i "
         "rodzaj) już istnieje, zastąpione korektą. Aby przywrócić je w miejsce korekty, "
         "zaznacz jego przekreślony wiersz i naciśnij „Przywróć” pod tabelą.",
         "show_error:Nie udało się dodać zdarzenia: takie zdarzenie (ten sam znacznik, data, "
         "godzina i rodzaj) już istnieje, zastąpione korektą."},
        // A tag the database does not know, or none: refused instead of being stored
        // without a tag and swept away by the clean-up.
        {{"Start", "Jan Kowalski", "XX", "RFID", "2025-03-12T09:00:00Z", {}},
         false,
         "[ERROR] Błąd dodawania zdarzenia: Zdarzenie wymaga istniejącego znacznika RFID",
         "show_error:Nie udało się dodać zdarzenia: Zdarzenie wymaga istniejącego znacznika RFID"},
        {{"Start", "Jan Kowalski", "", "RFID", "2025-03-12T09:00:00Z", {}},
         false,
         "[ERROR] Błąd dodawania zdarzenia: Zdarzenie wymaga istniejącego znacznika RFID",
         "show_error:Nie udało się dodać zdarzenia: Zdarzenie wymaga istniejącego znacznika RFID"},
    };
    // Downloaded events the user deleted: a Stop deleted, a Start replaced by a correction.
    sql("INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source, based_on_event_id) VALUES "
        "(20, 2, 2, 1, '2025-03-12T07:00:00Z', 'RFID', 'Stop', 'DELETED', NULL), "
        "(21, 2, 2, 1, '2025-03-12T07:00:00Z', 'RFID', 'Start', 'DELETED', NULL), "
        "(22, 2, 2, NULL, '2025-03-12T07:10:00Z', 'RFID', 'Start', 'APP', 21)");
    for (const auto& c : cases) {
        auto before = count("SELECT COUNT(*) FROM events");
        fake::LogCapture log;
        run(c.command);
        EXPECT_EQ(count("SELECT COUNT(*) FROM events"), before + (c.stored ? 1 : 0))
            << c.command.occurred_at;
        if (c.logged) {
            bool found = false;
            for (const auto& l : log.lines()) {
                found = found || l.rfind(c.logged, 0) == 0;
            }
            EXPECT_TRUE(found) << c.logged;
        }
        auto results = sink->results();
        if (c.told) {
            // Told once, and nothing else is posted for the failed message.
            ASSERT_EQ(results.size(), 1u) << c.command.tag_token;
            EXPECT_EQ(results[0].rfind(c.told, 0), 0u) << results[0];
        } else {
            EXPECT_TRUE(results.empty()) << c.command.tag_token;
        }
    }
    EXPECT_EQ(text("SELECT event_source || ' ' || worker_id || ' ' || card_id FROM events WHERE "
                   "occurred_at = '2025-03-12T08:00:00Z'"),
              "APP 1 1");
}

TEST_F(Commands, EditAndDeleteKeepDownloadedEventsRestorable) {
    auto source = [&](int id) {
        return text("SELECT event_source FROM events WHERE id = " + std::to_string(id));
    };
    // Editing a downloaded event adds a correction and marks the original.
    run(EditEvent{1, "Jan Kowalski", "AA", "RFID", "2025-03-10T08:05:00Z", "Start", {}});
    auto correction = std::stoll(text("SELECT MAX(id) FROM events"));
    EXPECT_EQ(source(1), "DELETED");
    EXPECT_EQ(sink->results(),
              std::vector<std::string>{"select_correction:" + std::to_string(correction)})
        << "the correction's row is chosen";
    EXPECT_EQ(text("SELECT based_on_event_id || ' ' || occurred_at FROM events WHERE id = " +
                   std::to_string(correction)),
              "1 2025-03-10T08:05:00Z");
    // The marked original can no longer be edited; the correction is edited in place.
    fake::LogCapture log;
    run(EditEvent{1, "Jan Kowalski", "AA", "RFID", "2025-03-10T08:06:00Z", "Start", {}});
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd edycji zdarzenia: Nie można edytować usuniętego zdarzenia ani zdarzenia o "
        "nieznanym pochodzeniu"));
    run(EditEvent{correction, "Jan Kowalski", "AA", "RFID", "2025-03-10T08:07:00Z", "Start", {}});
    EXPECT_TRUE(sink->results().empty()) << "edited in place, its row stays the current one";
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 4);
    EXPECT_EQ(text("SELECT occurred_at FROM events WHERE id = " + std::to_string(correction)),
              "2025-03-10T08:07:00Z");

    // Deleting the correction restores the original; deleting that marks it again;
    // restoring it removes every correction based on it.
    run(DeleteEvent{correction});
    EXPECT_EQ(source(1), "USB");
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 3);
    run(DeleteEvent{1});
    EXPECT_EQ(source(1), "DELETED");
    sql("INSERT INTO events (card_id, occurred_at, event_type, event_marker, event_source, "
        "based_on_event_id) VALUES (1, '2025-03-10T08:09:00Z', 'RFID', 'Start', 'APP', 1)");
    run(DeleteEvent{1});
    EXPECT_EQ(source(1), "USB");
    EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE based_on_event_id = 1"), 0);

    // A hand-made event is really deleted.
    run(DeleteEvent{2});
    EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE id = 2"), 0);
}

// "Usuń" on a correction whose original cannot simply come back: another correction
// still stands for it (two corrections of one event, as the merge of twins in an older
// file may leave), it is shown already, or the file lacks it. Each correction goes as a
// hand event does, and its original comes back only where nothing else replaces it.
TEST_F(Commands, ACorrectionIsDeletedWhateverBecameOfItsOriginal) {
    sql("INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source, based_on_event_id) VALUES "
        "(40, 1, NULL, 1, '2025-03-12T08:00:00Z', 'RFID', 'Start', 'DELETED', NULL), "
        "(41, 1, 1, NULL, '2025-03-12T08:01:00Z', 'RFID', 'Start', 'APP', 40), "
        "(42, 1, 2, NULL, '2025-03-12T08:02:00Z', 'RFID', 'Start', 'APP', 40), "
        "(50, 3, NULL, 1, '2025-03-13T08:00:00Z', 'RFID', 'Start', 'USB', NULL), "
        "(51, 3, 1, NULL, '2025-03-13T08:05:00Z', 'RFID', 'Start', 'APP', 50), "
        "(61, 4, 1, NULL, '2025-03-14T08:05:00Z', 'RFID', 'Start', 'APP', 60)");
    auto events = [&] {
        return column("SELECT id || ' ' || event_source FROM events WHERE id >= 40 ORDER BY id");
    };
    struct Case {
        std::int64_t deleted;
        std::vector<std::string> after;
    } cases[] = {
        {41, {"40 DELETED", "42 APP", "50 USB", "51 APP", "61 APP"}},
        {42, {"40 USB", "50 USB", "51 APP", "61 APP"}},
        {51, {"40 USB", "50 USB", "61 APP"}},
        {61, {"40 USB", "50 USB"}},
    };
    for (const auto& c : cases) {
        run(DeleteEvent{c.deleted});
        EXPECT_EQ(events(), c.after) << c.deleted;
        for (const auto& result : sink->results()) {
            EXPECT_EQ(result.rfind("show_error:", 0), std::string::npos) << result;
        }
    }
}

TEST_F(Commands, FailedEditsAndDeletesChangeNothing) {
    sql("INSERT INTO events (id, card_id, occurred_at, event_type, event_marker, event_source, "
        "based_on_event_id) VALUES (10, 4, '2025-03-12T08:00:00Z', 'RFID', 'Start', 'APP', 3), "
        "(11, 4, '2025-03-12T09:00:00Z', 'RFID', 'Start', NULL, NULL)");
    struct Case {
        DbCommand command;
        const char* logged;
    } cases[] = {
        // Only the worker changes: the correction would repeat its still-present original.
        {EditEvent{1, "Anna Nowak", "AA", "RFID", "2025-03-10T08:00:00Z", "Start", {}},
         "Błąd edycji zdarzenia: takie zdarzenie (ten sam znacznik, data, godzina i rodzaj) już "
         "istnieje: to samo zdarzenie pobrane z rejestratora. Jego korekta musi mieć inną datę, "
         "godzinę lub rodzaj."},
        // The hand-made Stop moved onto the downloaded Start's moment and kind.
        {EditEvent{2, "Jan Kowalski", "AA", "RFID", "2025-03-10T08:00:00Z", "Start", {}},
         "Błąd edycji zdarzenia: takie zdarzenie (ten sam znacznik, data, godzina i rodzaj) już "
         "istnieje."},
        {EditEvent{99, "Jan Kowalski", "AA", "RFID", "2025-03-10T08:00:00Z", "Start", {}},
         "Błąd edycji zdarzenia: Zdarzenie do edycji nie istnieje"},
        {EditEvent{1, "Jan Kowalski", "XX", "RFID", "2025-03-10T08:05:00Z", "Start", {}},
         "Błąd edycji zdarzenia: Zdarzenie wymaga istniejącego znacznika RFID"},
        {EditEvent{1, "Jan Kowalski", "AA", "RFID", "2025-03-10 08:05:00Z", "Start", {}},
         "Błąd edycji zdarzenia: Nieprawidłowa data lub godzina zdarzenia"},
        {DeleteEvent{11},
         "Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę: Nieznane "
         "pochodzenie zdarzenia — operacja przerwana"},
        {DeleteEvent{-1},
         "Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę: Zdarzenie do "
         "usunięcia lub przywrócenia nie istnieje"},
    };
    auto snapshot = [&] {
        return column(
            "SELECT id || ' ' || COALESCE(event_source, '-') || ' ' || occurred_at || ' ' || "
            "COALESCE(worker_id, '-') FROM events ORDER BY id");
    };
    auto before = snapshot();
    for (auto& c : cases) {
        fake::LogCapture log;
        run(c.command);
        bool found = false;
        for (const auto& l : log.lines()) {
            found = found || l.find(c.logged) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.logged;
        EXPECT_EQ(snapshot(), before) << c.logged;
        // Each is the user's own action: he is told it failed.
        auto results = sink->results();
        ASSERT_EQ(results.size(), 1u) << c.logged;
        EXPECT_EQ(results[0].rfind("show_error:Nie udało się ", 0), 0u) << results[0];
    }
}

// "Zapisz" on an event without a change: nothing is written, nothing is said. The
// form gives minutes only, so a downloaded event's seconds count as unchanged, and a
// correction keeps them. A correction that would repeat a deleted event names it.
TEST_F(Commands, EditsWithoutAChangeWriteNothing) {
    sql("INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source) VALUES "
        "(30, 3, NULL, 1, '2025-03-11T12:00:37Z', 'RFID', 'Stop', 'USB'), "
        "(31, 3, NULL, 1, '2025-03-11T13:00:00Z', 'RFID', 'Start', 'DELETED')");
    auto snapshot = [&] {
        return column(
            "SELECT id || ' ' || event_source || ' ' || occurred_at || ' ' || event_marker || ' ' "
            "|| COALESCE(worker_id, '-') || ' ' || COALESCE(based_on_event_id, '-') FROM events "
            "ORDER BY id");
    };
    const auto before = snapshot();
    const EditEvent unchanged[] = {
        // Downloaded, at :00, no worker (the form sends none).
        {1, "", "AA", "RFID", "2025-03-10T08:00:00Z", "Start", {}},
        // The same with its tag's employee, as the list shows it.
        {1, "", "AA", "RFID", "2025-03-10T08:00:00Z", "Start", 1},
        // Hand-made, its worker by id.
        {2, "", "AA", "RFID", "2025-03-10T16:00:00Z", "Stop", 1},
        // Downloaded at :37; the form says :00.
        {30, "", "CC", "RFID", "2025-03-11T12:00:00Z", "Stop", {}},
    };
    for (const auto& c : unchanged) {
        SCOPED_TRACE(c.event_id);
        fake::LogCapture log;
        run(c);
        EXPECT_TRUE(sink->results().empty()) << "no error, no other row chosen";
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(
            log.contains("[INFO] Zdarzenie " + std::to_string(c.event_id) + " zapisano bez zmian"));
    }

    // Only its kind changed: the correction keeps the terminal's seconds.
    run(EditEvent{30, "", "CC", "RFID", "2025-03-11T12:00:00Z", "Break", {}});
    EXPECT_EQ(text("SELECT occurred_at || ' ' || event_marker FROM events WHERE "
                   "based_on_event_id = 30"),
              "2025-03-11T12:00:37Z Break");

    // Moved onto a deleted event: named, and how to have it back.
    run(EditEvent{3, "", "CC", "RFID", "2025-03-11T13:00:00Z", "Start", {}});
    EXPECT_EQ(sink->results(),
              std::vector<std::string>{
                  "show_error:Nie udało się zmienić zdarzenia: takie zdarzenie (ten sam "
                  "znacznik, data, godzina i rodzaj) już istnieje, usunięte. Aby je przywrócić, "
                  "zaznacz jego przekreślony wiersz i naciśnij „Przywróć” pod tabelą."});
    EXPECT_EQ(text("SELECT event_source FROM events WHERE id = 3"), "USB");
}

// Tag AA given to Anna: every event of it shows under her. Saved with her, the one Jan
// entered by hand becomes hers (it no longer goes with him when he is deleted); the
// download, with no employee of its own, is hers as it is.
TEST_F(Commands, AnEditWithTheEmployeeTheEventIsShownUnderIsSaved) {
    sql("UPDATE cards SET worker_id = 2 WHERE id = 1");
    auto worker_of = [&](int event) {
        return text("SELECT COALESCE(worker_id, '-') FROM events WHERE id = " +
                    std::to_string(event));
    };
    {
        fake::LogCapture log;
        run(EditEvent{2, "", "AA", "RFID", "2025-03-10T16:00:00Z", "Stop", 2});
        EXPECT_EQ(log.count_containing("zapisano bez zmian"), 0u);
        EXPECT_TRUE(sink->results().empty());
        EXPECT_EQ(worker_of(2), "2");
        EXPECT_EQ(text("SELECT event_source || ' ' || occurred_at FROM events WHERE id = 2"),
                  "APP 2025-03-10T16:00:00Z");
    }
    {
        fake::LogCapture log;
        run(EditEvent{1, "", "AA", "RFID", "2025-03-10T08:00:00Z", "Start", 2});
        EXPECT_TRUE(log.contains("[INFO] Zdarzenie 1 zapisano bez zmian"));
        EXPECT_EQ(worker_of(1), "-");
        EXPECT_EQ(text("SELECT event_source FROM events WHERE id = 1"), "USB");
    }
    run(DeleteWorker{"", "", "", "", 1});
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers WHERE id = 1"), 0);
    EXPECT_EQ(column("SELECT id FROM events ORDER BY id"),
              (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace zud::db::testing
