// The workers screen's callbacks through the registered handlers and the real
// database thread on a temporary zud.db: what the file holds afterwards and what
// the table shows, with two employees of the same name.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QAccessible>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/transfer/workers_csv.h"
#include "db/worker.h"
#include "main/end_to_end/db_read_back.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/results/update_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "support/database_window.h"
#include "support/files.h"
#include "support/sqlite_shell.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/read_only_text.h"
#include "ui/root_state.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

namespace fs = std::filesystem;

using test::wait_until;

class WorkersEndToEnd : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        {
            // Anna has a hand-entered event (of tag BB); tags AA and BB belong to nobody.
            SQLite::Database seed(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            for (const auto& s : db::create_schema())
                seed.exec(s);
            seed.exec(
                "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
                "(1, 'Anna', 'Nowak', 'Kadry', 'Biuro');"
                "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', NULL), (2, 'BB', NULL);"
                "INSERT INTO events (card_id, worker_id, occurred_at, event_type, event_marker, "
                "event_source) VALUES (2, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'APP');");
        }
        ASSERT_TRUE(open_database_window());
        ui::routines::install(window->globals(), clock);
        start_database(db::transfer::transfer_commands(), db::transfer::backup_taker());
        register_workers_handlers({*window, db, paths, clock, nullptr});
        register_settings_handlers({*window, db, paths, clock, dialogs, &boxes});
        ASSERT_TRUE(wait_until([this] { return rows().size() == 1; }));
    }
    void TearDown() override {
        // The window's callbacks hold senders too: the inbox closes with the window.
        EXPECT_TRUE(stop_database([this] { window.reset(); }));
    }
    ui::WorkersState& workers() { return window->globals().workers(); }
    const std::vector<ui::WorkerTableRow>& rows() {
        return workers().visible_worker_rows()->rows();
    }
    qint64 id_of(const char* position) {
        for (const auto& row : rows())
            if (row.position == QString::fromUtf8(position))
                return row.worker_id;
        return -1;
    }
    // The workers in the file: "first last|position|department|tags", by id.
    std::vector<std::string> stored() {
        SQLite::Database file(db_path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(file,
                            "SELECT w.first_name || ' ' || w.last_name || '|' || "
                            "COALESCE(w.position, '') || '|' || COALESCE(w.department, '') || '|' "
                            "|| COALESCE((SELECT group_concat(token) FROM cards WHERE worker_id = "
                            "w.id), '') FROM workers w ORDER BY w.id");
        std::vector<std::string> out;
        while (q.executeStep())
            out.push_back(q.getColumn(0).getString());
        return out;
    }
    std::int64_t events_in_file() {
        SQLite::Database file(db_path.string(), SQLite::OPEN_READONLY);
        return file.execAndGet("SELECT COUNT(*) FROM events").getInt64();
    }
    std::size_t backups() {
        const fs::path folder = *paths.app_dir() / "Backups";
        if (!fs::exists(folder))
            return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
    // The tags page shown with its handlers, for a test that needs the sqlite3 shell as the
    // other program; false (nothing shown) where there is none.
    bool tags_page_shown() {
        if (std::system("sqlite3 -version > /dev/null 2>&1") != 0)
            return false;
        register_tags_handlers({*window, db, paths, clock, nullptr});
        window->window().resize(1280, 900);
        window->window().show();
        window->root().navigate(ui::RootState::Tags);
        test::settle();
        return true;
    }
    // Runs a callback and waits for the database thread's answer.
    void act(const std::function<void()>& callback, const std::function<bool()>& answered) {
        callback();
        ASSERT_TRUE(wait_until(answered));
    }
    // "Import" (CSV) or "Import z aplikacji 3.0.x" (older) on the settings page with `file`
    // chosen in the file dialog, and the wait for the summary.
    void import_through_the_page(const fs::path& file, bool older) {
        auto& settings = window->globals().settings();
        settings.set_workers_import_read(-1);
        dialogs->answers = {file};
        if (older) {
            settings.invoke_import_workers_csv_old();
        } else {
            settings.invoke_import_workers_csv();
        }
        ASSERT_TRUE(wait_until([&] { return settings.workers_import_read() != -1; }));
    }

    std::shared_ptr<test::ScriptedFileDialogs> dialogs =
        std::make_shared<test::ScriptedFileDialogs>();
};

TEST_F(WorkersEndToEnd, AddEditAndDeleteKeepNamesakesApart) {
    auto& w = workers();
    act([&] { w.invoke_add_worker("Jan", "Kowalski", "Magazyn", "A"); },
        [&] { return rows().size() == 2; });
    act([&] { w.invoke_add_worker("Jan", "Kowalski", "Biuro", "B"); },
        [&] { return rows().size() == 3; });
    const qint64 magazyn = id_of("Magazyn");
    const qint64 biuro = id_of("Biuro");
    ASSERT_GT(magazyn, 0);
    ASSERT_NE(magazyn, biuro);
    EXPECT_EQ(w.last_added_worker_id(), biuro);
    ASSERT_TRUE(db.send(db::AssignTag{0, 1, std::nullopt, "AA", magazyn}));
    ASSERT_TRUE(wait_until([&] { return !rows()[1].tags_text.isEmpty(); }));

    // The same four texts again: refused with a message, the stored one named as added.
    act([&] { w.invoke_add_worker("Jan", "Kowalski", "Magazyn", "A"); },
        [&] { return boxes.shown.size() == 1; });
    EXPECT_NE(boxes.shown[0].text.find("jest już w bazie danych"), std::string::npos);
    EXPECT_EQ(w.last_added_worker_id(), magazyn);

    // His position changes; the namesake keeps his.
    act([&] { w.invoke_edit_worker(magazyn, "Jan", "Kowalski", "Spedycja", "A"); },
        [&] { return id_of("Spedycja") == magazyn; });
    // The namesake cannot take the same four texts.
    act([&] { w.invoke_edit_worker(biuro, "Jan", "Kowalski", "Spedycja", "A"); },
        [&] { return boxes.shown.size() == 2; });
    EXPECT_NE(boxes.shown[1].text.find("inny pracownik ma już"), std::string::npos);
    EXPECT_EQ(stored(),
              (std::vector<std::string>{"Anna Nowak|Kadry|Biuro|", "Jan Kowalski|Spedycja|A|AA",
                                        "Jan Kowalski|Biuro|B|"}));

    // Deleting the one with the tag; the namesake stays, the tag stays unassigned.
    act([&] { w.invoke_delete_worker(magazyn); }, [&] { return rows().size() == 2; });
    EXPECT_EQ(stored(),
              (std::vector<std::string>{"Anna Nowak|Kadry|Biuro|", "Jan Kowalski|Biuro|B|"}));
    EXPECT_EQ(backups(), 0u);
    // Again: he is gone, nothing changes.
    act([&] { w.invoke_delete_worker(magazyn); }, [&] { return boxes.shown.size() == 3; });
    EXPECT_NE(boxes.shown[2].text.find("tego pracownika nie ma już"), std::string::npos);

    // Her event's tag is given to her: the event is shown as hers and counted.
    ASSERT_EQ(rows()[0].event_count, 0) << "shown under nobody while its tag is nobody's";
    ASSERT_TRUE(db.send(db::AssignTag{0, 1, std::nullopt, "BB", 1}));
    ASSERT_TRUE(wait_until([&] { return rows()[0].event_count == 1; }));
    // Anna goes with her event, after a backup.
    act([&] { w.invoke_delete_worker(1); }, [&] { return rows().size() == 1; });
    EXPECT_EQ(backups(), 1u);
    EXPECT_EQ(events_in_file(), 0);
    EXPECT_EQ(stored(), std::vector<std::string>{"Jan Kowalski|Biuro|B|"});
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].worker_id, biuro);
    EXPECT_EQ(rows()[0].display_name, "Jan Kowalski");
    EXPECT_EQ(boxes.shown.size(), 3u);
}

// Jan Kowalski's tag T (AAAA000001) with a download of it; Anna Nowak with her own tag.
// Where `own_tag`, Jan also has tag U (CCCC000003) with a download, an event he entered
// by hand and one entered for Anna, which U shows as his.
// "Dodaj pracownika" (and "Edytuj pracownika") by Return while another program (the sqlite3
// shell, as a database browser) holds a write transaction on zud.db: the dialog says it waits
// and stays, after SQLite's busy wait the user is told which program holds the file, and
// the four fields keep what was typed; once that program let go, the same Return stores
// the employee and closes the dialog.
TEST_F(WorkersEndToEnd, AnEmployeeSavedWhileAnotherProgramHoldsTheFileStaysInItsDialog) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    window->window().resize(1280, 900);
    window->window().show();
    window->root().navigate(ui::RootState::Workers);
    test::settle();
    struct Case {
        ui::RootState::Dialog dialog;
        const char* kind;
        const char* failure;
        const char* position;  // typed into the position field
        std::string stored;    // the row stored at the end
    };
    const Case cases[] = {
        {ui::RootState::AddWorkerDialog, "AddWorkerDialog", "Nie udało się dodać pracownika",
         "Kierowca", "Jan Lis|Kierowca|Transport|"},
        {ui::RootState::EditWorkerDialog, "EditWorkerDialog",
         "Nie udało się zmienić danych pracownika", "Szef", "Jan Lis|Szef|Transport|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.dialog == ui::RootState::EditWorkerDialog) {
            const qint64 added = id_of("Kierowca");
            for (std::size_t i = 0; i < rows().size(); ++i)
                if (rows()[i].worker_id == added)
                    workers().set_current_row_index(static_cast<int>(i));
            ASSERT_GT(added, 0);
        }
        const auto before = stored();
        test::SqliteShell shell(db_path, db_path.parent_path() / "sqlite3-errors.txt");
        shell.send(std::string("BEGIN; INSERT INTO cards (token) VALUES ('") + c.kind + "');");
        ASSERT_TRUE(shell.holds(db_path, db::OtherHolder::Kind::Writing));
        window->root().open(c.dialog);
        test::settle();
        QObject* dialog = test::dialog(window->window(), c.kind);
        ASSERT_NE(dialog, nullptr);
        const char* names[] = {"firstNameField", "lastNameField", "positionField",
                               "departmentField"};
        const char* typed[] = {"Jan", "Lis", c.position, "Transport"};
        for (int i = 0; i < 4; ++i) {
            QQuickItem* field = test::inside(dialog, names[i], test::Hidden::Skipped);
            ASSERT_NE(field, nullptr);
            field->setProperty("text", QString::fromUtf8(typed[i]));
        }
        QQuickItem* department = test::inside(dialog, "departmentField", test::Hidden::Skipped);
        department->forceActiveFocus();
        test::key_click(window->window(), Qt::Key_Return);
        test::settle();
        // Waiting: said at once, and Return or Escape end nothing.
        QQuickItem* notice = test::inside(dialog, "dialogRefusalNotice", test::Hidden::Found);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->property("reason").toString(),
                  window->globals().texts().text("lbl_change_waiting"));
        test::key_click(window->window(), Qt::Key_Escape);
        test::settle();
        ASSERT_TRUE(wait_until([&] { return !boxes.shown.empty(); }));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown.front().error);
        EXPECT_EQ(
            boxes.shown.front().text.rfind(std::string(c.failure) + ". Bazy danych " +
                                               db_path.string() + " używa inny program (sqlite3",
                                           0),
            0u)
            << boxes.shown.front().text;
        // The refusal's answer follows the box from the database thread.
        EXPECT_TRUE(wait_until([&] { return dialog->property("waitingText").toString() == ""; }));
        test::settle();
        ASSERT_EQ(test::dialog(window->window(), c.kind), dialog) << "the dialog stays";
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(
                test::inside(dialog, names[i], test::Hidden::Skipped)->property("text").toString(),
                QString::fromUtf8(typed[i]));
        EXPECT_EQ(stored(), before);

        shell.send("COMMIT;");
        EXPECT_EQ(shell.finish(), "");
        boxes.shown.clear();
        department->forceActiveFocus();
        test::key_click(window->window(), Qt::Key_Return);
        ASSERT_TRUE(wait_until([&] { return test::dialog(window->window(), c.kind) == nullptr; }));
        EXPECT_TRUE(boxes.shown.empty());
        const auto after = stored();
        EXPECT_NE(std::find(after.begin(), after.end(), c.stored), after.end());
    }
}

// A new tag typed in its dialog while another program holds a write transaction on zud.db:
// the dialog stays with the number after the refusal, and the same Return stores it once
// that program let go.
TEST_F(WorkersEndToEnd, ANewTagAddedWhileAnotherProgramHoldsTheFileStaysInItsDialog) {
    if (!tags_page_shown())
        GTEST_SKIP() << "no sqlite3 shell";
    test::SqliteShell shell(db_path, db_path.parent_path() / "sqlite3-errors.txt");
    shell.send("BEGIN; INSERT INTO cards (token) VALUES ('EE');");
    ASSERT_TRUE(shell.holds(db_path, db::OtherHolder::Kind::Writing));
    window->root().open(ui::RootState::NewTagDialog);
    test::settle();
    QObject* dialog = test::dialog(window->window(), "NewTagDialog");
    ASSERT_NE(dialog, nullptr);
    QQuickItem* input = test::inside(dialog, "tagInput", test::Hidden::Skipped);
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    for (const char* c = "ABCDEF0123"; *c != '\0'; ++c)
        test::key_click(window->window(), *c);
    test::key_click(window->window(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown.front().text.rfind("Nie udało się dodać znacznika RFID. Bazy danych", 0),
              0u)
        << boxes.shown.front().text;
    // The refusal's answer follows the box from the database thread.
    EXPECT_TRUE(wait_until([&] { return dialog->property("waitingText").toString() == ""; }));
    test::settle();
    ASSERT_EQ(test::dialog(window->window(), "NewTagDialog"), dialog) << "the dialog stays";
    EXPECT_EQ(input->property("text").toString(), "ABCDEF0123");

    shell.send("COMMIT;");
    EXPECT_EQ(shell.finish(), "");
    boxes.shown.clear();
    input->forceActiveFocus();
    test::key_click(window->window(), Qt::Key_Return);
    ASSERT_TRUE(
        wait_until([&] { return test::dialog(window->window(), "NewTagDialog") == nullptr; }));
    EXPECT_TRUE(boxes.shown.empty());
    SQLite::Database file(db_path.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM cards WHERE token = 'ABCDEF0123'").getInt(), 1);
}

// "Przypisz znacznik" while another program holds a write transaction on zud.db, for a tag
// of nobody (AA: given at once) and one of nobody with events (BB: the question "Zmiana
// przypisania" first, over the dialog): each dialog says it waits, stays with the choice
// after the refusal, and the same Return gives the tag once that program let go; both
// dialogs close only then. The question cancelled leaves the keyboard in the dialog under it.
TEST_F(WorkersEndToEnd, ATagAssignedWhileAnotherProgramHoldsTheFileStaysInItsDialogs) {
    if (!tags_page_shown())
        GTEST_SKIP() << "no sqlite3 shell";
    auto& tags = window->globals().tags();
    auto owner = [&](const char* token) {
        SQLite::Database file(db_path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(file, "SELECT COALESCE(worker_id, 0) FROM cards WHERE token = ?1");
        q.bind(1, token);
        return q.executeStep() ? q.getColumn(0).getInt64() : -1;
    };
    auto within = [&](QObject* popup) {
        auto* content = popup->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* at = window->window().activeFocusItem(); at != nullptr;
             at = at->parentItem())
            if (at == content)
                return true;
        return false;
    };
    auto shown = [&](const char* kind) { return test::dialog(window->window(), kind); };
    auto waited_and_refused = [&](QObject* dialog, const char* kind) {
        QQuickItem* notice = test::inside(dialog, "dialogRefusalNotice", test::Hidden::Found);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->property("reason").toString(),
                  window->globals().texts().text("lbl_change_waiting"));
        test::key_click(window->window(), Qt::Key_Escape);  // ends nothing while it waits
        ASSERT_TRUE(wait_until([&] { return !boxes.shown.empty(); }));
        EXPECT_EQ(
            boxes.shown.front().text.rfind("Nie udało się przypisać znacznika RFID. Bazy danych " +
                                               db_path.string() + " używa inny program (sqlite3",
                                           0),
            0u)
            << boxes.shown.front().text;
        boxes.shown.clear();
        EXPECT_TRUE(wait_until([&] { return dialog->property("waitingText").toString() == ""; }));
        test::settle();
        EXPECT_EQ(shown(kind), dialog) << "the dialog stays";
    };
    for (const char* token : {"AA", "BB"}) {
        SCOPED_TRACE(token);
        const bool asked = std::string(token) == "BB";
        tags.set_tag_to_assign(token);
        window->root().open(ui::RootState::AssignTagDialog);
        test::settle();
        QObject* assign = shown("AssignTagDialog");
        ASSERT_NE(assign, nullptr);
        QQuickItem* chooser = test::inside(assign, "workerChooser", test::Hidden::Skipped);
        ASSERT_NE(chooser, nullptr);
        QMetaObject::invokeMethod(chooser, "activated", Q_ARG(int, 2));  // Anna Nowak
        test::settle();
        ASSERT_EQ(chooser->property("workerId").toLongLong(), 1);
        QQuickItem* confirm = test::inside(assign, "dialogConfirmButton", test::Hidden::Skipped);
        confirm->forceActiveFocus(Qt::TabFocusReason);

        test::SqliteShell shell(db_path, db_path.parent_path() / "sqlite3-errors.txt");
        shell.send(std::string("BEGIN; INSERT INTO cards (token) VALUES ('E") + token + "');");
        ASSERT_TRUE(shell.holds(db_path, db::OtherHolder::Kind::Writing));
        QObject* question = nullptr;
        if (asked) {
            // The question reads the file, held or not.
            test::key_click(window->window(), Qt::Key_Return);
            ASSERT_TRUE(wait_until([&] { return shown("ReassignTagDialog") != nullptr; }));
            question = shown("ReassignTagDialog");
            EXPECT_TRUE(wait_until([&] { return assign->property("waitingText") == ""; }));
            EXPECT_EQ(shown("AssignTagDialog"), assign) << "the dialog under the question";
            EXPECT_TRUE(boxes.shown.empty());
            // Cancelled: the keyboard is back on the dialog under it, the choice kept.
            test::key_click(window->window(), Qt::Key_Escape);
            test::settle();
            EXPECT_EQ(shown("ReassignTagDialog"), nullptr);
            EXPECT_TRUE(within(assign));
            EXPECT_EQ(chooser->property("workerId").toLongLong(), 1);
            // Asked again; confirmed, it waits for the held file.
            confirm->forceActiveFocus(Qt::TabFocusReason);
            test::key_click(window->window(), Qt::Key_Return);
            ASSERT_TRUE(wait_until([&] { return shown("ReassignTagDialog") != nullptr; }));
            question = shown("ReassignTagDialog");
            EXPECT_TRUE(wait_until([&] { return assign->property("waitingText") == ""; }));
            test::settle();
            test::key_click(window->window(), Qt::Key_Return);
            test::settle();
            waited_and_refused(question, "ReassignTagDialog");
            EXPECT_EQ(shown("AssignTagDialog"), assign);
        } else {
            test::key_click(window->window(), Qt::Key_Return);
            test::settle();
            waited_and_refused(assign, "AssignTagDialog");
            EXPECT_EQ(chooser->property("workerId").toLongLong(), 1) << "the choice stays";
        }
        EXPECT_EQ(owner(token), 0);

        shell.send("COMMIT;");
        EXPECT_EQ(shell.finish(), "");
        if (asked)
            ASSERT_TRUE(within(question));
        else
            confirm->forceActiveFocus(Qt::TabFocusReason);
        test::key_click(window->window(), Qt::Key_Return);
        ASSERT_TRUE(wait_until([&] {
            return shown("AssignTagDialog") == nullptr && shown("ReassignTagDialog") == nullptr;
        }));
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(owner(token), 1);
        test::settle();
        QQuickItem* focused = window->window().activeFocusItem();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->isVisible()) << focused->objectName().toStdString();
    }
}

// "Eksportuj logi": the copy of zud.log written, the window says so as the other exports
// do, with the file's name and folder; a copy that fails is told in a box and not said.
TEST_F(WorkersEndToEnd, TheLogFileExportedIsSaidAsTheOtherExportsAre) {
    QStringList said;
    QObject listening;  // gone before `said`, with the connection that writes it
    QObject::connect(&window->root(), &ui::RootState::said, &listening,
                     [&](const QString& text) { said << text; });
    const fs::path log = *paths.app_dir() / "zud.log";
    test::write_file(log, "linia logu\n");
    const fs::path target = paths.root / "kopia logow.log";
    dialogs->answers = {target};
    window->globals().settings().invoke_export_log_file();
    ASSERT_TRUE(wait_until([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said,
              QStringList{QString::fromStdString("Zapisano plik „kopia logow.log” w folderze " +
                                                 paths.root.string() + ".")});
    EXPECT_EQ(test::read_file(target), "linia logu\n");
    EXPECT_TRUE(boxes.shown.empty());

    said.clear();
    fs::remove(log);
    dialogs->answers = {paths.root / "druga.log"};
    window->globals().settings().invoke_export_log_file();
    ASSERT_TRUE(wait_until([&] { return !boxes.shown.empty(); }));
    test::settle();
    EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();
}

class DeletingAnEmployee : public ::testing::Test,
                           protected test::DatabaseWindow,
                           public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        {
            auto seeded = test::seed_database(
                db_path, clock,
                "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
                "(1, 'Jan', 'Kowalski', 'Magazynier', 'Magazyn'),"
                "(2, 'Anna', 'Nowak', 'Księgowa', 'Biuro');"
                "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AAAA000001', 1), "
                "(2, 'BBBB000002', 2);"
                "INSERT INTO devices (id, mac, alias, model_number, connection) VALUES "
                "(1, '24:0A:C4:12:AB:FE', 'Hala A', 716, 2);"
                "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
                "event_marker, event_source) VALUES "
                "(1, 1, NULL, 1, '2025-03-03T07:00:00Z', 'RFID', 'Start', 'USB');");
            ASSERT_TRUE(seeded);
            if (GetParam()) {
                seeded->exec(
                    "INSERT INTO cards (id, token, worker_id) VALUES (3, 'CCCC000003', 1);"
                    "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, "
                    "event_type, event_marker, event_source) VALUES "
                    "(2, 3, NULL, 1, '2025-03-04T07:00:00Z', 'RFID', 'Start', 'USB'),"
                    "(3, 3, 1, NULL, '2025-03-04T12:00:00Z', 'RFID', 'Break', 'APP'),"
                    "(4, 3, 2, NULL, '2025-03-04T15:00:00Z', 'RFID', 'Stop', 'APP');");
            }
        }
        ASSERT_TRUE(open_database_window());
        clock.set_utc(2025, 3, 20, 9, 30);
        ui::routines::install(window->globals(), clock);
        start_database(db::transfer::transfer_commands(), db::transfer::backup_taker());
        const app::ScreenServices services{
            *window, db, paths, clock, std::make_shared<test::ScriptedFileDialogs>(), &boxes};
        register_workers_handlers(services);
        register_tags_handlers(services);
        register_events_handlers(services);
        quick().resize(1400, 900);
        quick().show();
        ASSERT_TRUE(wait_until([this] { return workers().size() == 2; }));
    }
    void TearDown() override {
        quick().hide();
        EXPECT_TRUE(stop_database([this] { window.reset(); }));
    }
    QQuickWindow& quick() { return window->window(); }
    ui::SharedGlobals& globals() { return window->globals(); }
    const std::vector<ui::WorkerTableRow>& workers() {
        return globals().workers().visible_worker_rows()->rows();
    }
    // The count the employee's row carries (the one his deletion shows); -1 unlisted.
    int event_count(qint64 worker_id) {
        for (const auto& row : workers())
            if (row.worker_id == worker_id)
                return row.event_count;
        return -1;
    }
    QQuickItem* shown(const QString& name) {
        return test::find_item(quick().contentItem(), name, test::Hidden::Skipped);
    }
    void mouse(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        test::click_at(quick(), test::scene_rect(item).center());
        test::settle();
    }
    void type(QQuickItem* field, const char* text) {
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        for (const char* c = text; *c != '\0'; ++c)
            test::key_click(quick(), *c);
        test::settle();
    }
    // The events page listing every employee's events of March 2025 on the typed scheme.
    void show_events() {
        auto& events = globals().events();
        events.worker_selected()->reset_rows(
            std::vector<int>(globals().reports().worker_ids()->size(), 1));
        events.select_current_month();
        window->root().navigate(ui::RootState::Events);
        test::settle();
        QMetaObject::invokeMethod(shown("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
    }
    int event_row(const char* event_id) {
        const auto& rows = globals().events().event_rows()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].event_id == event_id)
                return static_cast<int>(i);
        return -1;
    }
    // The events listed, as "event|employee shown|source", in table order.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& row : globals().events().event_rows()->rows())
            out.push_back(row.event_id.toStdString() + "|" + std::to_string(row.worker_id) + "|" +
                          row.source_code.toStdString());
        return out;
    }
    std::vector<std::string> stored() {
        return test::stored_rows(db_path,
                                 "SELECT e.id, IFNULL(e.worker_id, 0), IFNULL(c.worker_id, 0), "
                                 "e.event_source FROM events e LEFT JOIN cards c ON c.id = "
                                 "e.card_id ORDER BY e.id");
    }
    std::size_t backups() {
        const fs::path folder = *paths.app_dir() / "Backups";
        return fs::exists(folder)
                   ? static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}))
                   : 0;
    }
};

// Jan enters two events by hand on T ("Dodaj" from its download's row, the hour typed);
// T is given to Anna on the tags page; Jan is deleted with "Usuń" on the employees page.
// The events entered on T, shown as Anna's since, stay in zud.db as hers, on her row and
// in the event list; without a tag of his own Jan goes at once, with nothing counted. With
// tag U he is asked first, and the two events entered on U, shown as his, are counted and
// go with him after a backup; U's download stays.
TEST_P(DeletingAnEmployee, TakesOnlyTheEventsShownAsHis) {
    const bool own_tag = GetParam();
    auto& events = globals().events();
    show_events();
    const std::size_t downloads = own_tag ? 2 : 1;
    ASSERT_TRUE(
        wait_until([&] { return events.event_rows()->size() == downloads + (own_tag ? 2 : 0); }));
    for (const char* hour : {"09", "10"}) {
        SCOPED_TRACE(hour);
        const std::size_t before = events.event_rows()->size();
        mouse(shown(QString("eventRow%1").arg(event_row("1"))));
        mouse(shown("addEventButton"));
        QObject* add = test::shown_dialog(quick(), "AddEventDialog");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->property("workerId").toLongLong(), 1);
        EXPECT_EQ(add->property("tagText").toString(), "AAAA000001");
        type(test::inside(add, "hourField", test::Hidden::Skipped), hour);
        mouse(test::inside(add, "dialogConfirmButton", test::Hidden::Skipped));
        ASSERT_TRUE(wait_until([&] { return events.event_rows()->size() == before + 1; }));
        ASSERT_TRUE(
            wait_until([&] { return test::shown_dialog(quick(), "AddEventDialog") == nullptr; }));
    }
    const std::size_t own = own_tag ? 2 : 0;  // his events on U
    ASSERT_TRUE(wait_until([&] { return event_count(1) == static_cast<int>(2 + own); }));
    EXPECT_EQ(event_count(2), 0);

    // T given to Anna: the question (T has events) answered by Return.
    window->root().navigate(ui::RootState::Tags);
    test::settle();
    auto& tags = globals().tags();
    const auto& tag_rows = tags.visible_tag_rows()->rows();
    for (std::size_t i = 0; i < tag_rows.size(); ++i)
        if (tag_rows[i].token == "AAAA000001")
            tags.set_current_row_index(static_cast<int>(i));
    test::settle();
    mouse(shown("assignTagButton"));
    QObject* assign = test::shown_dialog(quick(), "AssignTagDialog");
    ASSERT_NE(assign, nullptr);
    int anna_entry = -1;
    const auto& choices = tags.worker_choice_ids()->rows();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == 2)
            anna_entry = static_cast<int>(i);
    ASSERT_GE(anna_entry, 0);
    QMetaObject::invokeMethod(assign->findChild<QQuickItem*>("workerChooser"), "activated",
                              Q_ARG(int, anna_entry));
    // Return on "Przypisz" (the dialog opened on the employee box, where Return opens
    // the list).
    assign->findChild<QQuickItem*>("dialogConfirmButton")->forceActiveFocus(Qt::TabFocusReason);
    test::key_click(quick(), Qt::Key_Return);
    ASSERT_TRUE(
        wait_until([&] { return test::shown_dialog(quick(), "ReassignTagDialog") != nullptr; }));
    test::key_click(quick(), Qt::Key_Return);
    // The employees' rows count what each one's deletion would take.
    ASSERT_TRUE(wait_until([&] { return event_count(2) == 2; }));
    EXPECT_EQ(event_count(1), static_cast<int>(own));

    // "Usuń" on Jan's row.
    window->root().navigate(ui::RootState::Workers);
    test::settle();
    int jan_row = -1;
    for (std::size_t i = 0; i < workers().size(); ++i)
        if (workers()[i].worker_id == 1)
            jan_row = static_cast<int>(i);
    mouse(shown(QString("workerRow%1").arg(jan_row)));
    ASSERT_EQ(globals().workers().current_row_index(), jan_row);
    mouse(shown("deleteWorkerButton"));
    QObject* question = test::shown_dialog(quick(), "DeleteWorkerDialog");
    if (own_tag) {
        // Asked first: the count of his events, as assistive technology reads it.
        ASSERT_NE(question, nullptr);
        QQuickItem* line = test::inside(question, "eventsText", test::Hidden::Skipped);
        ASSERT_NE(line, nullptr);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(line);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name).toStdString(),
                  "Razem z nim zostaną usunięte jego zdarzenia wpisane ręcznie i korekty: 2. "
                  "Przed usunięciem powstanie kopia zapasowa bazy danych.");
        // His names, position and department are read as the texts they are, not as
        // fields to type in.
        const std::pair<const char*, const char*> fields[] = {{"firstNameRow", "Imię"},
                                                              {"lastNameRow", "Nazwisko"},
                                                              {"positionRow", "Stanowisko"},
                                                              {"departmentRow", "Dział"}};
        for (const auto& [row, label] : fields) {
            QQuickItem* at = test::inside(question, row, test::Hidden::Skipped);
            ASSERT_NE(at, nullptr);
            test::expect_read_only_text(test::find_item(at, "valueField"),
                                        QString::fromUtf8(label));
        }
        mouse(test::inside(question, "dialogConfirmButton", test::Hidden::Skipped));
    } else {
        EXPECT_EQ(question, nullptr) << "no tag and no event of his: nothing to ask";
    }
    ASSERT_TRUE(wait_until([&] { return workers().size() == 1; }));
    EXPECT_EQ(workers()[0].worker_id, 2);
    EXPECT_EQ(event_count(2), 2);
    EXPECT_EQ(backups(), own_tag ? 1u : 0u);

    // zud.db: the events entered on T are Anna's, those Jan's tag U showed are gone, the
    // downloads stay (U now nobody's).
    std::vector<std::string> kept = {"1|0|2|USB"};
    if (own_tag)
        kept.push_back("2|0|0|USB");
    const std::size_t first_added = own_tag ? 5 : 2;
    for (std::size_t id = first_added; id < first_added + 2; ++id)
        kept.push_back(std::to_string(id) + "|2|2|APP");
    EXPECT_EQ(stored(), kept);

    // The event list of the employees shows them under Anna (U's download, nobody's,
    // is no employee's event).
    show_events();
    const std::vector<std::string> shown_rows = {std::to_string(first_added + 1) + "|2|APP",
                                                 std::to_string(first_added) + "|2|APP", "1|2|USB"};
    ASSERT_TRUE(wait_until([&] { return listed() == shown_rows; }))
        << testing::PrintToString(listed());
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutATagOfHisOwn, DeletingAnEmployee, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnTag" : "NoTagLeft"; });

// "Import z aplikacji 3.0.x" of one list saved three ways: as UTF-8 without a byte-order
// mark, with one, and in Windows-1250. Each is read as it was written: the first stores the
// employee with her tag, the others find her and her tag already there.
TEST_F(WorkersEndToEnd, AnOlderListIsReadInTheEncodingItWasSavedIn) {
    auto& settings = window->globals().settings();
    const std::string utf8 = "imie,nazwisko,karta\nŻaneta,Wójcik-Łęcka,0A0A0A0A0A\n";
    struct Case {
        const char* name;
        std::string bytes;
        int added;
    };
    const Case cases[] = {
        {"utf8.txt", utf8, 1},
        {"utf8_bom.txt", "\xEF\xBB\xBF" + utf8, 0},
        {"cp1250.txt",
         "imie,nazwisko,karta\n\xAF"
         "aneta,W\xF3jcik-\xA3\xEA"
         "cka,0A0A0A0A0A\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = *paths.desktop / c.name;
        test::write_file(file, c.bytes);
        settings.set_workers_import_read(-1);
        act([&] { ASSERT_TRUE(db.send(db::ImportWorkers{file.string()})); },
            [&] { return settings.workers_import_read() != -1; });
        EXPECT_EQ(settings.workers_import_read(), 1);
        EXPECT_EQ(settings.workers_import_added(), c.added);
        EXPECT_EQ(settings.tags_import_skipped(), 1 - c.added);
        EXPECT_EQ(settings.workers_import_message(), "");
        EXPECT_EQ(stored(), (std::vector<std::string>{"Anna Nowak|Kadry|Biuro|",
                                                      "Żaneta Wójcik-Łęcka|||0A0A0A0A0A"}));
    }
    ASSERT_TRUE(wait_until([this] { return rows().size() == 2; }));
    EXPECT_TRUE(boxes.shown.empty());
}

// A list in capitals saved in Windows-1250 whose bytes happen to be well-formed UTF-8
// ("ÓŁ" is D3 A3, the UTF-8 of a Cyrillic letter) is read as Windows-1250 by "Import z
// aplikacji 3.0.x"; then "Import" of a CSV file saved by a spreadsheet, line by line in
// either encoding, stores each employee under his own name.
TEST_F(WorkersEndToEnd, AListInCapitalsSavedInWindows1250IsReadAsWindows1250) {
    auto& settings = window->globals().settings();
    const fs::path older = *paths.desktop / "lista.txt";
    test::write_file(older,
                     "IMIE,NAZWISKO,KARTA\n"
                     "JAN,G\xD3\xA3KA,4A0A0A0A01\n"
                     "EWA,R\xD3\xAFYCKA,4A0A0A0A02\n"
                     "ADAM,P\xD3\xA3TORAK,4A0A0A0A03\n");
    import_through_the_page(older, true);
    EXPECT_EQ(settings.workers_import_read(), 3);
    EXPECT_EQ(settings.workers_import_added(), 3);
    EXPECT_EQ(settings.tags_import_added(), 3);
    EXPECT_EQ(settings.workers_import_message(), "");
    const std::vector<std::string> listed = {"Anna Nowak|Kadry|Biuro|", "JAN GÓŁKA|||4A0A0A0A01",
                                             "EWA RÓŻYCKA|||4A0A0A0A02",
                                             "ADAM PÓŁTORAK|||4A0A0A0A03"};
    EXPECT_EQ(stored(), listed);
    ASSERT_TRUE(wait_until([this] { return rows().size() == 4; }));

    // One file, three encodings of its lines: Windows-1250 that is well-formed UTF-8,
    // Windows-1250 that is not, and UTF-8.
    const fs::path csv = *paths.desktop / "arkusz.csv";
    test::write_file(csv,
                     "id,firstName,lastName,position,department,rfidTags\n"
                     "1,JAN,G\xD3\xA3KA,,,4A0A0A0A01\n"
                     "2,\xA3ucja,W\xF3jcik,Ksi\xEAgowa,,4A0A0A0A04\n"
                     "3,\xC5\xBB"
                     "aneta,Wr\xC3\xB3"
                     "bel,Magazyn,,4A0A0A0A05\n");
    import_through_the_page(csv, false);
    EXPECT_EQ(settings.workers_import_read(), 3);
    EXPECT_EQ(settings.workers_import_added(), 2);
    EXPECT_EQ(settings.tags_import_added(), 2);
    EXPECT_EQ(settings.workers_import_message(), "");
    std::vector<std::string> all = listed;
    all.push_back("Łucja Wójcik|Księgowa||4A0A0A0A04");
    all.push_back("Żaneta Wróbel|Magazyn||4A0A0A0A05");
    EXPECT_EQ(stored(), all);
    ASSERT_TRUE(wait_until([this] { return rows().size() == 6; }));
    EXPECT_TRUE(boxes.shown.empty());
}

// A quote left open on line 7 takes line 8 with it: the summary names both lines of the
// one record it left out, and the older format's reader does the same.
TEST_F(WorkersEndToEnd, TheSummaryNamesEveryLineOfARecordAnOpenQuoteTook) {
    auto& settings = window->globals().settings();
    const fs::path csv = *paths.desktop / "cudzyslow.csv";
    test::write_file(csv,
                     "id,firstName,lastName,position,department,rfidTags\n"
                     "1,Jan,Nowak,,,\n"
                     "2,Ewa,Lis,,,\n"
                     "3,Ola,Kot,,,\n"
                     "4,Piotr,Zając,,,\n"
                     "5,Adam,Wrona,,,\n"
                     "6,\"Adam,Sowa,,,\n"
                     "7,Iga,Sroka,,,\n");
    import_through_the_page(csv, false);
    EXPECT_EQ(settings.workers_import_read(), 5);
    EXPECT_EQ(
        settings.workers_import_message().toStdString(),
        std::string(db::transfer::kMalformedWarning) + "\nPominięte wiersze pliku: 1 (nr 7–8)");

    const fs::path older = *paths.desktop / "cudzyslow.txt";
    test::write_file(older,
                     "imie,nazwisko,karta\n"
                     "Jan,Nowak,0C0C0C0C0C\n"
                     "Ewa,\"Lis,0C0C0C0C0D\n"
                     "Ola,Kot,0C0C0C0C0E\n");
    import_through_the_page(older, true);
    EXPECT_EQ(settings.workers_import_read(), 1);
    EXPECT_EQ(
        settings.workers_import_message().toStdString(),
        std::string(db::transfer::kMalformedWarning) + "\nPominięte wiersze pliku: 1 (nr 3–4)");
    EXPECT_EQ(stored().size(), 6u);
}

// The summary of a CSV import keeps its warning and says under it how many lines were
// left out and which, as the log names them.
TEST_F(WorkersEndToEnd, TheImportSummaryNamesTheLinesItCouldNotRead) {
    auto& settings = window->globals().settings();
    const fs::path file = *paths.desktop / "pracownicy.csv";
    test::write_file(file,
                     "id,firstName,lastName,position,department,rfidTags\n"
                     "1,Jan,Nowak,,,0B0B0B0B0B\n"
                     "2,Ewa\x01,Lis,,,\n"  // a control byte
                     "3,Ola,Kot,,\n"       // too few fields
                     "4,Piotr,Zając,,,\n"
                     "5,,Wrona,,,\n"         // an empty first name
                     "6,\"Adam,Sowa,,,\n");  // a quote never closed
    fake::LogCapture log;
    settings.set_workers_import_read(-1);
    act([&] { ASSERT_TRUE(db.send(db::ImportWorkers{file.string()})); },
        [&] { return settings.workers_import_read() != -1; });
    EXPECT_EQ(settings.workers_import_read(), 2);
    EXPECT_EQ(settings.workers_import_message().toStdString(),
              std::string(db::transfer::kMalformedWarning) +
                  "\nPominięte wiersze pliku: 4 (nr 3, 4, 6, 7)");
    for (const char* line : {"wiersz 3: ", "wiersz 4: ", "wiersz 6: ", "w wierszu 7"}) {
        EXPECT_EQ(log.count_containing(line), 1u) << line;
    }
    EXPECT_EQ(stored(), (std::vector<std::string>{"Anna Nowak|Kadry|Biuro|",
                                                  "Jan Nowak|||0B0B0B0B0B", "Piotr Zając|||"}));
}

// The employee import's summary as the user meets it at 1280x800: "Import" on the
// settings page, the file chosen, the summary over the window. An employee of the file
// who has a namesake is named by his label, as the tag's employee is, and one without
// keeps his name; a second import whose file has many unreadable lines and no skipped
// tag shows every line of its summary too, with its Close button, inside the card, and
// on a window too low for them they scroll.
TEST(WorkersImportSummary, EveryLineIsSeenAt1280x800AndNamesakesKeepTheirLabels) {
    test::DatabaseWindow program;
    {
        auto db = test::seed_database(
            program.db_path, program.clock,
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Jan', 'Kowalski', 'Księgowy', 'Biuro');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0A0A0A02', 1);");
        ASSERT_TRUE(db);
    }
    ASSERT_TRUE(program.open_database_window());
    program.start_database(db::transfer::transfer_commands());
    auto& window = *program.window;
    QQuickWindow& quick = window.window();
    auto dialogs = std::make_shared<test::ScriptedFileDialogs>();
    register_settings_handlers(
        {window, program.db, program.paths, program.clock, dialogs, &program.boxes});
    quick.resize(1280, 800);
    quick.show();
    window.root().navigate(ui::RootState::Settings);
    test::settle_window(quick);
    auto& settings = window.globals().settings();

    // Imports the file by a click on "Import" and gives the summary once it is shown.
    auto import = [&](const fs::path& file) -> QObject* {
        dialogs->answers = {file};
        settings.set_workers_import_read(-1);
        QQuickItem* button =
            test::find_item(quick.contentItem(), "importWorkersButton", test::Hidden::Skipped);
        EXPECT_NE(button, nullptr);
        if (button == nullptr)
            return nullptr;
        test::click_at(quick, test::scene_rect(button).center());
        QObject* summary = nullptr;
        EXPECT_TRUE(wait_until([&] {
            return settings.workers_import_read() != -1 &&
                   (summary = test::shown_dialog(quick, "ImportSummaryDialog")) != nullptr;
        }));
        return summary;
    };
    // Every line shown, whole and one under the other, inside the card and the window
    // without scrolling, the Close button last.
    auto expect_every_line_seen = [&](QObject* summary) {
        const QRectF card =
            test::scene_rect(qvariant_cast<QQuickItem*>(summary->property("contentItem")));
        EXPECT_LE(card.bottom(), 800.0);
        EXPECT_GE(card.top(), 0.0);
        double below = card.top();
        for (const char* name : {"workersRead", "workersAdded", "tagsRead", "tagsAdded",
                                 "skippedTags", "importWarning", "dialogCloseButton"}) {
            SCOPED_TRACE(name);
            QQuickItem* line = test::inside(summary, name);
            if (line == nullptr || !line->isVisible())
                continue;
            const QRectF at = test::scene_rect(line);
            EXPECT_GE(line->height(), line->implicitHeight());
            EXPECT_GE(at.top(), below);
            EXPECT_LE(at.bottom(), card.bottom());
            below = at.bottom();
        }
        QQuickItem* scroller = test::inside(summary, "dialogScroller");
        ASSERT_NE(scroller, nullptr);
        EXPECT_LE(scroller->property("contentHeight").toDouble(), scroller->height());
    };

    // Jan Kowalski of the file is a namesake of the stored one, whose tag he asks for;
    // Ewa Nowa has none.
    const fs::path namesakes = *program.paths.desktop / "imiennicy.csv";
    test::write_file(namesakes,
                     "id,firstName,lastName,position,department,rfidTags\n"
                     "1,Jan,Kowalski,Magazynier,Hala,0A0A0A0A02\n"
                     "2,Ewa,Nowa,,,12\n");
    QObject* summary = import(namesakes);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(test::inside(summary, "skippedTags")->property("text").toString().toStdString(),
              "Pominięte znaczniki:\n„0A0A0A0A02” (Jan Kowalski (Magazynier, Hala)): należy do "
              "pracownika Jan Kowalski (Księgowy, Biuro)\n„12” (Ewa Nowa): to nie jest numer "
              "znacznika (10 znaków 0-9 lub A-F, nie same zera)");
    expect_every_line_seen(summary);
    test::click_at(quick, test::scene_rect(test::inside(summary, "dialogCloseButton")).center());
    EXPECT_TRUE(
        wait_until([&] { return test::shown_dialog(quick, "ImportSummaryDialog") == nullptr; }));

    // Every other line of the file cannot be read; no tag is skipped.
    std::string broken = "id,firstName,lastName,position,department,rfidTags\n";
    for (int i = 1; i <= 14; ++i) {
        broken += std::to_string(2 * i) + ",Osoba" + std::to_string(i) + ",Nowak,,,\n";
        broken += std::to_string(2 * i + 1) + ",Ola,Kot,,\n";  // too few fields
    }
    const fs::path many = *program.paths.desktop / "bledne.csv";
    test::write_file(many, broken);
    summary = import(many);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(settings.tags_import_skipped(), 0);
    EXPECT_FALSE(test::inside(summary, "skippedTags")->isVisible());
    const QString warning = test::inside(summary, "importWarning")->property("text").toString();
    EXPECT_TRUE(warning.contains("\nPominięte wiersze pliku: 14 (nr 3, 5, "))
        << warning.toStdString();
    expect_every_line_seen(summary);

    // On a window too low for them the lines scroll, none cut: scrolled to its end, the
    // card shows its Close button whole.
    quick.resize(1280, 300);
    test::settle_window(quick);
    QQuickItem* scroller = test::inside(summary, "dialogScroller");
    ASSERT_NE(scroller, nullptr);
    const double overflow = scroller->property("contentHeight").toDouble() - scroller->height();
    ASSERT_GT(overflow, 0.0);
    scroller->setProperty("contentY", overflow);
    test::settle_window(quick);
    const QRectF card =
        test::scene_rect(qvariant_cast<QQuickItem*>(summary->property("contentItem")));
    const QRectF close = test::scene_rect(test::inside(summary, "dialogCloseButton"));
    EXPECT_GE(close.top(), card.top());
    EXPECT_LE(close.bottom(), card.bottom());

    quick.hide();
    EXPECT_TRUE(stop_database_thread(program.db, std::chrono::seconds(5)));
    test::settle();
}

}  // namespace
}  // namespace zud::app
