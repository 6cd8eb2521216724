// What Orca says of the outcome of a page's action, by real keys on the X server
// with Orca running beside the window (bus_session.sh --orca): an event deleted and
// restored by Return on the events page's button, an employee and a tag stored and
// deleted, a database export written, each said once the database thread has answered.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QStringList>
#include <filesystem>

#include "db/records.h"
#include "db/transfer/commands.h"
#include "main/handlers/handler_frame.h"
#include "main/handlers/screen_handlers.h"
#include "orca_fixture.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class OrcaOutcomes : public OrcaWindow {
protected:
    void SetUp() override {
        OrcaWindow::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The events page lists what the period and employees chosen hold.
        register_reports_handlers(ScreenServices{window(), database().sender(), paths, clock,
                                                 std::make_shared<test::ScriptedFileDialogs>(),
                                                 &boxes_});
    }
    // Whether Orca says `text` after `mark`; what it said otherwise.
    ::testing::AssertionResult says(std::size_t mark, const std::string& text) {
        if (speech.heard(mark, text, milliseconds(20000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "Orca never said '" << text << "'; it said:\n"
               << OrcaSpeech::joined(speech.settled(mark, milliseconds(500), milliseconds(2000)));
    }
    // The first utterance after `mark` that contains `text` comes before the first
    // that contains `later`.
    bool said_before(std::size_t mark, const std::string& text, const std::string& later) {
        const auto after = speech.settled(mark, milliseconds(1500), milliseconds(10000));
        std::size_t first = after.size();
        std::size_t second = after.size();
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (first == after.size() && after[i].find(text) != std::string::npos)
                first = i;
            if (second == after.size() && after[i].find(later) != std::string::npos)
                second = i;
        }
        return first < second;
    }
    // The row `row` of `table` as its row is named (its texts, empty cells left out).
    static std::string row_name(QQuickItem* table, int row) {
        auto* view = qvariant_cast<QQuickItem*>(table->property("rows"));
        QQuickItem* shown = nullptr;
        if (view != nullptr)
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shown),
                                      Q_ARG(int, row));
        if (shown == nullptr)
            return {};
        QStringList texts = shown->property("texts").toStringList();
        texts.removeAll(QString());
        return texts.join(", ").remove(QChar(0x0336)).toStdString();
    }
    // The page shown, its table's row `row` current, the keyboard on the control `name`
    // of the page (by Tab on the X server), Orca done saying it.
    void keyboard_on(const QString& table_name, int row, const QString& name) {
        QQuickItem* table = shown(table_name);
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(wait_until([&] { return table->property("rowCount").toInt() > row; }));
        table->forceActiveFocus(Qt::TabFocusReason);
        QMetaObject::invokeMethod(table, "setCurrentRow", Q_ARG(QVariant, row));
        test::settle();
        QQuickItem* control = shown(name);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(wait_until([&] { return control->isEnabled(); }));
        tab_to(control);
        speech.quiet(milliseconds(1500), milliseconds(20000));
    }
};

// Return on "Usuń" deletes the event and Return again restores it: each time, once the
// database has answered, Orca says the event and what became of it, and the button's new
// name (the button under the keyboard turns from "Usuń" into "Przywróć" and back).
TEST_F(OrcaOutcomes, AnEventDeletedAndRestoredByReturnIsSaidWithTheButtonsNewName) {
    root().navigate(ui::RootState::Events);
    test::settle();
    auto& events = globals().events();
    ASSERT_TRUE(wait_until([&] { return events.worker_names()->count() >= 2; }));
    events.worker_selected()->reset_rows(
        std::vector<int>(static_cast<std::size_t>(events.worker_names()->count()), 1));
    events.select_current_month();
    test::settle();
    QMetaObject::invokeMethod(shown("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
    test::settle();
    ASSERT_TRUE(wait_until([&] { return events.event_rows()->count() >= 1; }));
    QQuickItem* table = shown("eventTable");
    ASSERT_NO_FATAL_FAILURE(keyboard_on("eventTable", 0, "deleteEventButton"));
    QQuickItem* button = shown("deleteEventButton");

    struct Step {
        const char* what;
        const char* button_after;
    };
    const Step steps[] = {{"Usunięto zdarzenie", "Przywróć"}, {"Przywrócono zdarzenie", "Usuń"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto mark = speech.mark();
        x_keys({"Return"});
        ASSERT_TRUE(wait_until([&] { return text_of(button) == step.button_after; }));
        // The event as its row shows it now (a deleted one says so in its last column).
        const std::string event = row_name(table, 0);
        ASSERT_FALSE(event.empty());
        EXPECT_TRUE(says(mark, std::string(step.what) + ": " + event + "."));
        EXPECT_TRUE(says(mark, std::string("Przycisk: ") + step.button_after));
        EXPECT_TRUE(button->hasActiveFocus()) << "the keyboard stays on the button";
        speech.quiet(milliseconds(1500), milliseconds(20000));
    }
}

// An employee added by the dialog is said once stored; deleted at once by Return on
// "Usuń" (he has no tag and no event), he is said deleted, and Orca then says the table
// the keyboard lands on. A free tag deleted at once is said the same way.
TEST_F(OrcaOutcomes, AnEmployeeAndATagStoredOrDeletedAreSaidOnceTheDatabaseAnswers) {
    root().navigate(ui::RootState::Workers);
    test::settle();
    auto& workers = *globals().workers().visible_worker_rows();
    QQuickItem* add = shown("addWorkerButton");
    ASSERT_NE(add, nullptr);
    tab_to(add);
    speech.quiet(milliseconds(1500), milliseconds(20000));
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AddWorkerDialog") != nullptr; }));
    x_type("Zofia");
    x_keys({"Tab"});
    x_type("Lis");
    auto mark = speech.mark();
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return workers.count() == 3; }));
    EXPECT_TRUE(says(mark, "Dodano pracownika: Zofia Lis."));

    int row = -1;
    for (int i = 0; i < workers.count(); ++i)
        if (workers.row(i)->display_name == "Zofia Lis")
            row = i;
    ASSERT_GE(row, 0);
    QQuickItem* table = shown("workersKeys");
    ASSERT_NO_FATAL_FAILURE(keyboard_on("workersKeys", row, "deleteWorkerButton"));
    const std::string name = row_name(table, row);
    mark = speech.mark();
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return workers.count() == 2; }));
    EXPECT_TRUE(says(mark, "Usunięto pracownika: " + name + "."));
    EXPECT_TRUE(says(mark, "Pracownicy"));

    root().navigate(ui::RootState::Tags);
    test::settle();
    auto& tags = *globals().tags().visible_tag_rows();
    int free_tag = -1;
    ASSERT_TRUE(wait_until([&] { return tags.count() == 3; }));
    for (int i = 0; i < tags.count(); ++i)
        if (tags.row(i)->token == "BBBB000002")
            free_tag = i;
    ASSERT_GE(free_tag, 0);
    ASSERT_NO_FATAL_FAILURE(keyboard_on("tagsTable", free_tag, "deleteTagButton"));
    mark = speech.mark();
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return tags.count() == 2; }));
    EXPECT_TRUE(says(mark, "Usunięto znacznik RFID: BBBB000002."));
}

// "Przypisz znacznik" for a tag of another employee, by real keys: Return asks the question
// over the dialog, which Orca says; Escape on it gives the keyboard back to the dialog's
// "Przypisz" (the employee still chosen), and Orca says the button; asked again and
// confirmed by Return, both close once the tag has moved, Orca says the tag with its new
// employee, and the keyboard is back on the page's "Przypisz".
TEST_F(OrcaOutcomes, ATagGivenOverAfterItsQuestionIsSaidAndTheQuestionCancelledReturnsToTheDialog) {
    root().navigate(ui::RootState::Tags);
    test::settle();
    auto& tags = *globals().tags().visible_tag_rows();
    ASSERT_TRUE(wait_until([&] { return tags.count() == 3; }));
    int owned = -1;
    for (int i = 0; i < tags.count(); ++i)
        if (tags.row(i)->token == "AAAA000001")
            owned = i;
    ASSERT_GE(owned, 0);
    ASSERT_NO_FATAL_FAILURE(keyboard_on("tagsTable", owned, "assignTagButton"));
    QQuickItem* page_button = shown("assignTagButton");
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AssignTagDialog") != nullptr; }));
    QObject* assign = shown_dialog("AssignTagDialog");
    QQuickItem* chooser = test::inside(assign, "workerChooser", test::Hidden::Skipped);
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(wait_until([&] { return chooser->hasActiveFocus(); }));
    // Down past the add-new entry (marked only) to Anna Nowak.
    for (int i = 0; i < 4 && chooser->property("workerId").toLongLong() != 2; ++i) {
        const qint64 was = chooser->property("workerId").toLongLong();
        const int index = chooser->property("currentIndex").toInt();
        x_keys({"Down"});
        test::wait_until_deleting(
            [&] {
                return chooser->property("workerId").toLongLong() != was ||
                       chooser->property("currentIndex").toInt() != index;
            },
            milliseconds(5000));
    }
    ASSERT_EQ(chooser->property("workerId").toLongLong(), 2);
    QQuickItem* confirm = test::inside(assign, "dialogConfirmButton", test::Hidden::Skipped);
    tab_to(confirm);
    speech.quiet(milliseconds(1500), milliseconds(20000));

    const std::string question = "Czy przypisać znacznik AAAA000001 do Anna Nowak?";
    auto mark = speech.mark();
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("ReassignTagDialog") != nullptr; }));
    EXPECT_TRUE(says(mark, question));
    EXPECT_EQ(shown_dialog("AssignTagDialog"), assign) << "the dialog stays under the question";
    speech.quiet(milliseconds(1500), milliseconds(20000));

    mark = speech.mark();
    x_keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("ReassignTagDialog") == nullptr; }));
    EXPECT_TRUE(wait_until([&] { return confirm->hasActiveFocus(); }));
    EXPECT_TRUE(test::shows_focus_ring(confirm));
    const auto in_dialog = focused_in_dialog("Przypisz znacznik");
    ASSERT_EQ(in_dialog.size(), 1u) << describe(tree("dialog", "Przypisz znacznik"));
    EXPECT_EQ(in_dialog.front().name, "Przypisz") << describe(in_dialog.front());
    EXPECT_TRUE(says(mark, "Przypisz " + orca_word(orca_words::kPushButton)));
    EXPECT_EQ(chooser->property("workerId").toLongLong(), 2) << "the choice stays";
    speech.quiet(milliseconds(1500), milliseconds(20000));

    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("ReassignTagDialog") != nullptr; }));
    speech.quiet(milliseconds(1500), milliseconds(20000));
    mark = speech.mark();
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] {
        return shown_dialog("ReassignTagDialog") == nullptr &&
               shown_dialog("AssignTagDialog") == nullptr;
    }));
    EXPECT_TRUE(says(mark, "Przypisano znacznik RFID: AAAA000001, Anna Nowak."));
    EXPECT_TRUE(wait_until([&] { return page_button->hasActiveFocus(); }));
    EXPECT_TRUE(says(mark, "Przypisz " + orca_word(orca_words::kPushButton)));
    speech.quiet(milliseconds(1500), milliseconds(20000));
}

// "Dodaj pracownika" with the four texts of a stored employee, by Return on the X server:
// Orca says why (the line under the form shows the same), and the dialog stays; the
// texts changed, Return stores him and Orca says so. "Edytuj pracownika" on him, his
// position changed: Orca says the change stored.
TEST_F(OrcaOutcomes, AnEmployeeRefusedOrEditedIsSaidByOrca) {
    root().navigate(ui::RootState::Workers);
    test::settle();
    QQuickItem* add = shown("addWorkerButton");
    ASSERT_NE(add, nullptr);
    tab_to(add);
    speech.quiet(milliseconds(1500), milliseconds(20000));
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AddWorkerDialog") != nullptr; }));
    QObject* dialog = shown_dialog("AddWorkerDialog");
    x_type("Jan");
    x_keys({"Tab"});
    x_type("Kowalski");
    x_keys({"Tab"});
    x_type("Magazynier");
    x_keys({"Tab"});
    x_type("Magazyn");
    auto mark = speech.mark();
    x_keys({"Return"});
    EXPECT_TRUE(says(mark,
                     "Pracownik o takim imieniu, nazwisku, stanowisku i dziale jest już "
                     "w bazie danych."));
    EXPECT_EQ(shown_dialog("AddWorkerDialog"), dialog) << "the dialog stays";
    x_type("2");
    mark = speech.mark();
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AddWorkerDialog") == nullptr; }));
    EXPECT_TRUE(says(mark, "Dodano pracownika: Jan Kowalski."));
    speech.quiet(milliseconds(1500), milliseconds(20000));

    auto& workers = *globals().workers().visible_worker_rows();
    int row = -1;
    for (int i = 0; i < workers.count(); ++i)
        if (workers.row(i)->department == "Magazyn2")
            row = i;
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(keyboard_on("workersKeys", row, "editWorkerButton"));
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("EditWorkerDialog") != nullptr; }));
    QQuickItem* position =
        test::inside(shown_dialog("EditWorkerDialog"), "positionField", test::Hidden::Skipped);
    ASSERT_NE(position, nullptr);
    tab_to(position);
    x_type("2");
    mark = speech.mark();
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("EditWorkerDialog") == nullptr; }));
    EXPECT_TRUE(says(mark, "Zapisano zmiany pracownika: Jan Kowalski, Magazynier2, Magazyn2."));
}

// A file imported refills the tags table, shown and walked before, while another page is
// shown: Tab into it and End say the rows reached as the table now stands (no row of the
// old list handed out), and the bus lists its rows.
TEST_F(OrcaOutcomes, TheRowReachedIsSaidInATableTheImportRefilled) {
    const auto source = child_files().root / "imported.db";
    std::filesystem::remove(source);
    {
        auto seeded = test::seed_database(
            source, clock,
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Ewa', 'Zając', 'Księgowa', 'Biuro');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0A0A0A01', 1),"
            "(2, '0B0B0B0B02', NULL), (3, '0DEADBEEF1', NULL);");
        ASSERT_TRUE(seeded);
    }
    // The database thread as start-up gives it the file transfers.
    start_database(nullptr, db::transfer::transfer_commands());
    root().navigate(ui::RootState::Tags);
    test::settle();
    QQuickItem* table = shown("tagsTable");
    ASSERT_NE(table, nullptr);
    auto& tags = *globals().tags().visible_tag_rows();
    ASSERT_TRUE(wait_until([&] { return tags.count() == 3; }));
    table->forceActiveFocus(Qt::TabFocusReason);
    test::settle();
    x_keys({"End"});
    root().navigate(ui::RootState::Settings);
    test::settle();
    send_db_command(database().sender(), db::ImportDb{false, source.string()});
    auto listed = [&](const char* token) {
        for (int i = 0; i < tags.count(); ++i)
            if (tags.row(i)->token == token)
                return true;
        return false;
    };
    ASSERT_TRUE(wait_until([&] { return listed("0DEADBEEF1") && !listed("CCCC000003"); }))
        << globals().settings().db_import_error().toStdString();
    // The import's outcome, closed as a user closes it.
    ASSERT_TRUE(wait_until([&] { return shown_dialog("DbImportDoneDialog") != nullptr; }));
    x_keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("DbImportDoneDialog") == nullptr; }));
    root().navigate(ui::RootState::Tags);
    test::settle();
    speech.quiet(milliseconds(1500), milliseconds(20000));
    const auto mark = speech.mark();
    tab_to(table);
    const int current = table->property("currentRow").toInt();
    EXPECT_TRUE(says(mark, current >= 0 ? row_name(table, current) : "Znaczniki RFID"));
    speech.quiet(milliseconds(1500), milliseconds(20000));
    const int last = table->property("rowCount").toInt() - 1;
    const auto before = speech.mark();
    x_keys({current == last ? "Home" : "End"});
    const int reached = current == last ? 0 : last;
    ASSERT_TRUE(wait_until([&] { return table->property("currentRow").toInt() == reached; }));
    EXPECT_TRUE(says(before, row_name(table, reached)));
    std::vector<std::string> expected;
    for (int i = 0; i <= last; ++i)
        expected.push_back(row_name(table, i));
    EXPECT_EQ(rows_on_bus("Znaczniki RFID", [&](const auto& r) { return r == expected; }),
              expected);
}

// A database export written is said once the database thread has the file in place: Orca
// speaks the window's notification with the file's name; the file is on disk.
TEST_F(OrcaOutcomes, AWrittenExportIsSaidWithItsFileName) {
    const auto target = child_files().root / "zud_eksport.db";
    std::filesystem::remove(target);
    // The database thread as start-up gives it the file transfers.
    start_database(nullptr, db::transfer::transfer_commands());
    root().navigate(ui::RootState::Settings);
    test::settle();
    speech.quiet(milliseconds(1500), milliseconds(20000));
    const auto mark = speech.mark();
    send_db_command(database().sender(), db::ExportDb{target.string()});
    EXPECT_TRUE(says(mark, "Zapisano plik"));
    EXPECT_TRUE(says(mark, "zud_eksport.db"));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(boxes_.shown.empty());
}

// The row the keyboard is on, after each way the tags table is refilled (a file imported
// from the settings page with more tags, or with fewer than the row reached; a file
// imported while the table has the keyboard; a sort by a header), and after End or Home
// then: the table lists it where it says it is, in the window and on the bus (a row a
// screen reader cannot place there it calls a zombie and says nothing of), it is named
// by the row as the model now holds it, and Orca says it.
// (A group of its own: the imports take long on a busy machine.)
class OrcaRefills : public OrcaOutcomes {};

TEST_F(OrcaRefills, TheRowTheKeyboardIsOnHasItsPlaceInTheTableAfterEachRefill) {
    start_database(nullptr, db::transfer::transfer_commands());
    auto& tags = *globals().tags().visible_tag_rows();
    // A file of `count` free tags, 0DEADBE001 up, beside the database.
    auto file_of = [&](int count) {
        const auto source = child_files().root / ("tags" + std::to_string(count) + ".db");
        std::filesystem::remove(source);
        std::string sql =
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Ewa', 'Zając', 'Księgowa', 'Biuro');"
            "INSERT INTO cards (id, token, worker_id) VALUES ";
        for (int i = 1; i <= count; ++i) {
            const std::string number = std::to_string(1000 + i).substr(1);
            sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ", '0DEADBE" + number + "', " +
                   (i == 1 ? "1" : "NULL") + ")";
        }
        sql += ";";
        EXPECT_TRUE(test::seed_database(source, clock, sql.c_str()));
        return source;
    };
    root().navigate(ui::RootState::Tags);
    test::settle();
    QQuickItem* table = shown("tagsTable");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(wait_until([&] { return tags.count() == 3; }));
    table->forceActiveFocus(Qt::TabFocusReason);
    test::settle();
    x_keys({"End"});
    ASSERT_TRUE(wait_until([&] { return table->property("currentRow").toInt() == 2; }));

    // The row `row` as the model holds it now, named as the table names its rows.
    auto standing = [&](int row) {
        QString name;
        QMetaObject::invokeMethod(table, "rowSays", Q_RETURN_ARG(QString, name),
                                  Q_ARG(QVariant, tags.get(row)));
        return name.toStdString();
    };
    // The current row has the accessible focus where the table lists it, and Orca says it.
    auto placed = [&](std::size_t mark) {
        const int row = table->property("currentRow").toInt();
        ASSERT_GE(row, 0);
        ASSERT_LT(row, tags.count());
        const std::string name = standing(row);
        auto* view = qvariant_cast<QQuickItem*>(table->property("rows"));
        QQuickItem* item = nullptr;
        // The view shows the row (it scrolls to it after a refill).
        EXPECT_TRUE(wait_until([&] {
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item),
                                      Q_ARG(int, row));
            return item != nullptr;
        }));
        ASSERT_NE(item, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), name);
        QAccessibleInterface* parent = iface->parent();
        ASSERT_NE(parent, nullptr);
        const int index = parent->indexOfChild(iface);
        EXPECT_GE(index, 0);
        EXPECT_EQ(parent->child(index), iface);
        EXPECT_EQ(focused_on_bus("table row", name).name, name);
        const auto read = read_bus({"focused"});
        ASSERT_EQ(read.size(), 1u);
        EXPECT_GE(read.front().value("index", -1), 0) << read.front().dump();
        EXPECT_TRUE(read.front().value("listed", false)) << read.front().dump();
        EXPECT_TRUE(says(mark, name));
    };

    struct Refill {
        const char* what;
        int tags;            // the tags of the file imported; 0: a sort instead
        bool from_settings;  // imported from the settings page, the tags page hidden
    };
    const Refill refills[] = {
        {"a file with more tags than shown, imported from the settings page", 40, true},
        {"a file with fewer tags than the row reached, imported from the settings page", 2, true},
        {"a file imported while the table has the keyboard", 40, false},
        {"a sort by the first column while the table has the keyboard", 0, false},
    };
    for (const Refill& refill : refills) {
        SCOPED_TRACE(refill.what);
        // From the refill's end on, the row is said (the keyboard goes back to the
        // table as the import's outcome closes).
        std::size_t mark = speech.mark();
        if (refill.tags > 0) {
            const auto source = file_of(refill.tags);
            if (refill.from_settings) {
                root().navigate(ui::RootState::Settings);
                test::settle();
            }
            send_db_command(database().sender(), db::ImportDb{false, source.string()});
            ASSERT_TRUE(wait_until([&] { return tags.count() == refill.tags; }))
                << globals().settings().db_import_error().toStdString();
            ASSERT_TRUE(wait_until([&] { return shown_dialog("DbImportDoneDialog") != nullptr; }));
            speech.quiet(milliseconds(1500), milliseconds(20000));
            mark = speech.mark();
            x_keys({"Escape"});
            ASSERT_TRUE(wait_until([&] { return shown_dialog("DbImportDoneDialog") == nullptr; }));
            root().navigate(ui::RootState::Tags);
            test::settle();
        } else {
            const std::string before = standing(table->property("currentRow").toInt());
            QMetaObject::invokeMethod(table, "headerClicked", Q_ARG(QVariant, 0));
            QMetaObject::invokeMethod(table, "headerClicked", Q_ARG(QVariant, 0));
            ASSERT_TRUE(wait_until(
                [&] { return standing(table->property("currentRow").toInt()) != before; }));
        }
        if (!table->hasActiveFocus()) {
            speech.quiet(milliseconds(1500), milliseconds(20000));
            mark = speech.mark();
            tab_to(table);
        }
        if (table->property("currentRow").toInt() >= 0) {
            ASSERT_NO_FATAL_FAILURE(placed(mark));
        }
        speech.quiet(milliseconds(1500), milliseconds(20000));
        const int last = tags.count() - 1;
        const bool at_end = table->property("currentRow").toInt() == last;
        mark = speech.mark();
        x_keys({at_end ? "Home" : "End"});
        ASSERT_TRUE(wait_until(
            [&] { return table->property("currentRow").toInt() == (at_end ? 0 : last); }));
        ASSERT_NO_FATAL_FAILURE(placed(mark));
        speech.quiet(milliseconds(1500), milliseconds(20000));
    }
}

}  // namespace
}  // namespace zud::app
