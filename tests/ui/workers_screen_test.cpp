// The workers page and its dialogs in the real window, offscreen: the table (widths,
// sorting, row heights, keyboard moves), the action and filter bars, and the add,
// edit and delete dialogs with their keys, checks and name cleaning. The database
// side is a recorder of the three callbacks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_clicks.h"
#include "ui/quick_probe.h"
#include "ui/ui_routines.h"

namespace zud::ui {
namespace {

using test::find_item;
using test::inside;
using test::scene_rect;
using test::settle;
using test::Warnings;

// Builds a table row the way the tests need it. display_name is the first name, a space and the
// last name, and tags are joined by newlines. tag_lines is at least 1, so an employee without tags
// and one with a single tag both get 1, while three tags get 3. Texts go through fromUtf8 because
// the cases hold Polish letters.
WorkerTableRow worker(qint64 id, const char* first, const char* last, const char* position,
                      const char* department, QStringList tags = {}, int events = 0) {
    WorkerTableRow row;
    row.worker_id = id;
    row.first_name = QString::fromUtf8(first);
    row.last_name = QString::fromUtf8(last);
    row.display_name = row.first_name + " " + row.last_name;
    row.position = QString::fromUtf8(position);
    row.department = QString::fromUtf8(department);
    row.tags_text = tags.join('\n');
    row.tag_lines = std::max<int>(1, static_cast<int>(tags.size()));
    row.event_count = events;
    return row;
}

// Opens the real window for each test, installs the routines and puts recorders in place of the
// database. Tests act through the helpers below, which let the window settle after each action,
// and then compare the log in `calls`, the worker state or the items on screen.
class WorkersScreen : public test::WindowTest {
protected:
    // A failed open() ends SetUp at once, and gtest then skips the test body, so no test runs with
    // a null window. The routines and recorders are in place before the window is resized and
    // shown.
    void SetUp() override {
        ASSERT_TRUE(open());
        routines::install(app->globals(), clock);
        auto& w = workers();
        // Each change stored and answered, posted to the UI thread as the database
        // thread's answer is (answer_change; `changes_stored` false: refused).
        w.on_add_worker(
            [this](const QString& f, const QString& l, const QString& p, const QString& d) {
                calls << "add " + f + "|" + l + "|" + p + "|" + d;
                return answer_change();
            });
        // The id comes first in the log entry, so a test can tell which of two employees with the
        // same name was changed.
        w.on_edit_worker([this](qint64 id, const QString& f, const QString& l, const QString& p,
                                const QString& d) {
            calls << "edit " + QString::number(id) + " " + f + "|" + l + "|" + p + "|" + d;
            return answer_change();
        });
        // Unlike add and edit, a deletion hands no answer back: the recorder just logs the id.
        w.on_delete_worker([this](qint64 id) { calls << "delete " + QString::number(id); });
        app->window().resize(1280, 900);
        app->window().show();
        settle_window();
    }
    WorkersState& workers() { return app->globals().workers(); }
    // Replaces the source rows and then runs the filter with the text already in force, so the
    // visible rows are rebuilt from the new ones. A filter text left by an earlier step therefore
    // still narrows what a later fill shows.
    void fill(std::vector<WorkerTableRow> rows) {
        workers().worker_rows()->reset_rows(std::move(rows));
        routines::filter_workers(workers(), workers().filter_text());
        settle_window();
    }
    // Hides the base method and adds a further settle() after it. The qualified call is required:
    // an unqualified one would call this method again without end.
    void settle_window() {
        WindowTest::settle_window();
        settle();
    }
    // An element of the window (delegates and popups included), by its objectName.
    QQuickItem* item(const char* name) { return tree_item(name); }
    // Settles before looking, so that an opening or closing still under way has finished. A null
    // result is how the tests recognise a closed dialog.
    QObject* dialog(const QString& name) {
        settle_window();
        return test::dialog(window(), name);
    }
    void click(QQuickItem* target) {
        test::click(app->window(), target);
        settle();
    }
    // Takes the key as an int so that the step tables can hold plain numbers next to their other
    // columns. The press and release go to the window, which passes them to the item with the
    // focus.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&app->window(), static_cast<Qt::Key>(k), modifiers);
        settle_window();
    }
    // Sends one key click for each character. A character outside ASCII is sent as 0 and loses its
    // text, so names with letters such as "Ł" need type_unicode().
    void type(const QString& text) {
        for (QChar c : text)
            QTest::keyClick(&app->window(), c.unicode() < 128 ? c.toLatin1() : 0, Qt::NoModifier);
        settle_window();
    }
    // Types text the way an input method does (characters outside ASCII too).
    void type_unicode(const QString& text) {
        for (QChar c : text) {
            // The key code is 0 and the letter travels just in the event's text, as no key code is
            // needed to insert it. sendEvent delivers before it returns, so the event may live on
            // the stack.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&app->window(), &press);
        }
        settle_window();
    }
    QString field_text(QObject* popup, const char* name) {
        return inside(popup, name)->property("text").toString();
    }
    // Reads the model of visible rows, not the drawn items, so it shows the order after sorting
    // and filtering even for rows scrolled out of view.
    QStringList shown_names() {
        QStringList names;
        for (const auto& row : workers().visible_worker_rows()->rows())
            names << row.display_name;
        return names;
    }

    fake::FakeClock clock;
    // One entry for each callback, in the order of the calls. The four texts are joined by "|", so
    // "add Ola|Lis||" means that position and department were empty.
    QStringList calls;
};

// The three widths follow the window from the start (the first call runs once the
// handlers exist) and on every resize.
TEST_F(WorkersScreen, ColumnWidthsFollowTheWindow) {
    // From 1280 to 1400 the extra 120 pixels give each of the three columns 40 more: 300 becomes
    // 340 and 180 becomes 220. At 2000 the same split would give 540 and 420, but the widths stop
    // at 450 and 300. The last case goes back to 1280 to show that the columns shrink again.
    struct Case {
        int width;
        double wide, narrow;
    } cases[] = {{1280, 300, 180}, {1400, 340, 220}, {2000, 450, 300}, {1280, 300, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        app->window().resize(c.width, 900);
        settle_window();
        EXPECT_EQ(workers().wide_column_width(), c.wide);
        EXPECT_EQ(workers().first_narrow_column_width(), c.narrow);
        EXPECT_EQ(workers().second_narrow_column_width(), c.narrow);
        // The header items are measured as well as the state, so a width that is computed but not
        // bound to the table also fails.
        EXPECT_EQ(item("nameHeader")->width(), c.wide);
        EXPECT_EQ(item("positionHeader")->width(), c.narrow);
    }
}

// Does not use the fixture, whose SetUp installs the routines before its first resize. Here the
// window already has its final width when they are installed, so no later resize can supply the
// widths: 450 and 300 must come from the installation or the first showing.
TEST(WorkersScreenStart, AWindowWiderThanTheMinimumGetsItsWidthsAtStart) {
    std::unique_ptr<AppWindow> app;
    ASSERT_TRUE(test::open_window(app));
    app->window().resize(2000, 900);  // before any handler exists
    fake::FakeClock clock;
    routines::install(app->globals(), clock);
    app->window().show();
    settle();
    EXPECT_EQ(app->globals().workers().wide_column_width(), 450);
    EXPECT_EQ(app->globals().workers().first_narrow_column_width(), 300);
    app->window().hide();
}

TEST_F(WorkersScreen, HeadersSortAscendingFirstThenAlternate) {
    fill({worker(1, "b", "B", "2", "x"), worker(2, "a", "A", "3", "z"),
          worker(3, "C", "C", "1", "y")});
    // Each step goes on from the sorting the previous one left. The third click on the name leaves
    // it ascending, so a direction shared between columns would sort the department descending.
    // The expected x, y, z order shows that a newly clicked column starts ascending, and the
    // position column repeats the check with 1, 2, 3.
    struct Step {
        const char* header;
        QStringList order;
    } steps[] = {
        {"nameHeader", {"C C", "a A", "b B"}},  // byte order: capitals first
        {"nameHeader", {"b B", "a A", "C C"}},       {"nameHeader", {"C C", "a A", "b B"}},
        {"departmentHeader", {"b B", "C C", "a A"}}, {"positionHeader", {"C C", "b B", "a A"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.header);
        click(item(s.header));
        EXPECT_EQ(shown_names(), s.order);
    }
    EXPECT_EQ(item("nameHeader")->property("text").toString(), "Imię i nazwisko");
    // No click or refill follows: the header text must change from the setting alone.
    app->globals().settings().set_name_order(1);
    EXPECT_EQ(item("nameHeader")->property("text").toString(), "Nazwisko i imię");
}

TEST_F(WorkersScreen, RowHeightsFollowTheTagsAndStripesTheShownOrder) {
    fill({worker(1, "A", "A", "", "", {}), worker(2, "B", "B", "", "", {"T1"}),
          worker(3, "C", "C", "", "", {"T1", "T2"}),
          worker(4, "D", "D", "", "", {"T1", "T2", "T3"}),
          worker(5, "E", "E", "", "", {"1", "2", "3", "4", "5"})});
    // Each tag line takes 20 pixels and a row is never lower than 34. No tags and one tag both
    // give 34, two give 40, three give 60 and five give 100.
    const double heights[] = {34, 34, 40, 60, 100};
    for (int i = 0; i < 5; ++i) {
        auto* row = item(qPrintable(QString("workerRow%1").arg(i)));
        EXPECT_EQ(row->height(), heights[i]) << i;
    }
    // After a filter the stripes follow the shown index.
    workers().invoke_filter_workers("D");
    settle_window();
    // "D D" is the fourth source row but the first one shown. A colour that is not fully
    // transparent means the stripe was chosen by the shown index 0 and not by the source index 3.
    auto* first = item("workerRow0");
    EXPECT_NE(first->property("color").value<QColor>().alpha(), 0);
}

TEST_F(WorkersScreen, KeyboardMovesAndTheirScrolling) {
    // No rows: the keys are not taken and nothing is chosen.
    click(item("nameHeader"));
    // Key events go to the item with the focus, so the table's key handler must have it before any
    // key is sent.
    item("workersKeys")->forceActiveFocus();
    key(Qt::Key_Down);
    EXPECT_EQ(workers().current_row_index(), -1);

    std::vector<WorkerTableRow> rows;
    // Each third row has three tags and is taller than the others, so a scroll position worked out
    // from one fixed row height would leave some rows partly hidden. The number is padded to two
    // digits, as in N07.
    for (int i = 0; i < 60; ++i)
        rows.push_back(worker(i + 1, "Jan", qPrintable(QString("N%1").arg(i, 2, 10, QChar('0'))),
                              "", "", i % 3 == 0 ? QStringList{"A", "B", "C"} : QStringList{}));
    fill(rows);
    item("workersKeys")->forceActiveFocus();
    auto* list = item("workersList");
    // A page is counted in rows of the lowest height, 34, although some rows are taller, and is at
    // least one row. A list 700 pixels high, for example, gives a page of 20.
    const int page = std::max(1, static_cast<int>(list->height() / 34));
    // The steps form one sequence, each starting from the index the previous one left. Down with
    // nothing chosen takes row 0. Up at row 0 and Page Down at row 59 stay where they are, and
    // Shift does not change what Down does. Page Down from row 0 and Page Up after it must cancel
    // out.
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        int index;
    } steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 0},        {Qt::Key_Up, Qt::NoModifier, 0},
        {Qt::Key_Down, Qt::ShiftModifier, 1},     {Qt::Key_End, Qt::NoModifier, 59},
        {Qt::Key_PageDown, Qt::NoModifier, 59},   {Qt::Key_Home, Qt::NoModifier, 0},
        {Qt::Key_PageDown, Qt::NoModifier, page}, {Qt::Key_PageUp, Qt::NoModifier, 0},
    };
    for (const auto& s : steps) {
        key(s.key, s.modifiers);
        EXPECT_EQ(workers().current_row_index(), s.index) << s.key;
        // The current row (its real height) is wholly in view.
        auto* row = item(qPrintable(QString("workerRow%1").arg(s.index)));
        // The row is looked up after the key has moved the list. ASSERT stops here if it has no
        // item, as the geometry below would otherwise be read through a null pointer.
        ASSERT_NE(row, nullptr);
        const QRectF view = scene_rect(list);
        const QRectF shown = scene_rect(row);
        // The half pixel allows for fractional scroll positions.
        EXPECT_GE(shown.top(), view.top() - 0.5) << s.key;
        EXPECT_LE(shown.bottom(), view.bottom() + 0.5) << s.key;
    }
}

TEST_F(WorkersScreen, EditAndDeleteOnlyWithAValidRowAndTheFilterBar) {
    fill({worker(1, "Jan", "Kowalski", "Magazyn", "A"), worker(2, "Anna", "Nowak", "", "")});
    auto* edit = item("editWorkerButton");
    auto* del = item("deleteWorkerButton");
    // With two rows, -1 is no choice, 0 and 1 are valid, and 2 is one past the end, which a check
    // for a non-negative index alone would let through.
    for (int index : {-1, 0, 1, 2}) {
        workers().set_current_row_index(index);
        settle_window();
        const bool valid = index >= 0 && index < 2;
        EXPECT_EQ(edit->isEnabled(), valid) << index;
        EXPECT_EQ(del->isEnabled(), valid) << index;
    }
    // An accessible press on the disabled Delete does nothing.
    workers().set_current_row_index(-1);
    settle_window();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(del);
    ASSERT_NE(face, nullptr);
    // A mouse click would not reach a disabled item and so would prove little. The accessible
    // action takes another path to the button, and that path must not delete either.
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle_window();
    EXPECT_TRUE(calls.isEmpty());

    // Each edit of the filter filters, keeps the text and chooses the first row.
    click(item("filterField"));
    // Capitals are typed on purpose: they must still find "Kowalski". The current row was set to
    // -1 above, so the 0 expected below can come just from the filtering.
    type("KOWAL");
    EXPECT_EQ(workers().filter_text(), "KOWAL");
    EXPECT_EQ(shown_names(), QStringList{"Jan Kowalski"});
    EXPECT_EQ(workers().current_row_index(), 0);
    EXPECT_EQ(item("filterField")->property("placeholderText").toString(), "Wpisz tekst filtra");
}

// Deleting: at once only for an employee with neither tags nor stored events.
TEST_F(WorkersScreen, DeleteAsksWhenTagsOrEventsGoWithTheEmployee) {
    // `asks` tells whether the dialog must appear, and `events_line` whether it must also mention
    // stored events. The tag made of a single space still counts as a tag. Its tag_lines is 1, the
    // same as for the employee without tags, so the line count cannot decide whether to ask.
    struct Case {
        WorkerTableRow row;
        bool asks;
        bool events_line;
    } cases[] = {
        {worker(11, "Jan", "Kowalski", "", "", {}), false, false},
        {worker(12, "Jan", "Kowalski", "Magazyn", "", {" "}), true, false},
        {worker(13, "Anna", "Nowak", "", "", {"AA", "BB"}), true, false},
        {worker(14, "Ewa", "Lis", "", "", {}, 3), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.worker_id);
        calls.clear();
        fill({c.row});
        workers().set_current_row_index(0);
        settle_window();
        click(item("deleteWorkerButton"));
        QObject* d = dialog("DeleteWorkerDialog");
        EXPECT_EQ(d != nullptr, c.asks);
        // Without a dialog the deletion has already been sent by the click, so there is nothing
        // left to cancel or confirm.
        if (!c.asks) {
            EXPECT_EQ(calls, QStringList{"delete " + QString::number(c.row.worker_id)});
            continue;
        }
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_EQ(inside(d, "eventsText")->isVisible(), c.events_line);
        if (c.events_line) {
            EXPECT_TRUE(inside(d, "eventsText")->property("text").toString().contains(": 3."));
        }
        // Cancel, then confirm.
        key(Qt::Key_Escape);
        EXPECT_EQ(dialog("DeleteWorkerDialog"), nullptr);
        EXPECT_TRUE(calls.isEmpty());
        click(item("deleteWorkerButton"));
        // The Delete key confirms in this dialog, so the deletion can be finished without the
        // mouse.
        key(Qt::Key_Delete);
        EXPECT_EQ(dialog("DeleteWorkerDialog"), nullptr);
        EXPECT_EQ(calls, QStringList{"delete " + QString::number(c.row.worker_id)});
    }
}

// The keys of the three dialogs, with and without the Cancel footer.
TEST_F(WorkersScreen, DialogKeys) {
    fill({worker(5, "Jan", "Kowalski", "Magazyn", "A", {"T"})});
    workers().set_current_row_index(0);
    settle_window();
    // Cancel closes the dialog and sends nothing, Confirm closes it and sends one call, and
    // Nothing leaves it open with nothing sent.
    enum Outcome { Cancel, Confirm, Nothing };
    struct Case {
        const char* dialog;
        int key;
        bool footer;
        Outcome outcome;
    } cases[] = {
        {"AddWorkerDialog", Qt::Key_Escape, true, Cancel},
        {"AddWorkerDialog", Qt::Key_Escape, false, Confirm},
        {"AddWorkerDialog", Qt::Key_Return, true, Confirm},
        {"AddWorkerDialog", Qt::Key_Enter, true, Confirm},
        {"AddWorkerDialog", Qt::Key_Delete, true, Nothing},
        {"EditWorkerDialog", Qt::Key_Escape, true, Cancel},
        {"EditWorkerDialog", Qt::Key_Escape, false, Confirm},
        {"EditWorkerDialog", Qt::Key_Return, true, Confirm},
        {"EditWorkerDialog", Qt::Key_Delete, false, Nothing},
        {"DeleteWorkerDialog", Qt::Key_Escape, true, Cancel},
        {"DeleteWorkerDialog", Qt::Key_Escape, false, Cancel},  // a deletion never on Escape
        {"DeleteWorkerDialog", Qt::Key_Return, true, Confirm},
        {"DeleteWorkerDialog", Qt::Key_Delete, false, Confirm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " " + std::to_string(c.key) + " " +
                     (c.footer ? "footer" : "no footer"));
        // The text of the Cancel button decides whether the add and edit dialogs have the footer,
        // so it is set before the dialog opens. Without the footer, Escape confirms in those two.
        // The delete dialog keeps its footer in both cases, and there Escape cancels.
        app->globals().texts().set_text("btn_cancel", c.footer ? QString("Anuluj") : QString());
        calls.clear();
        emit app->root().open_dialog(c.dialog);
        QObject* d = dialog(c.dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(find_item(qvariant_cast<QQuickItem*>(d->property("contentItem")),
                            "dialogCancelFooter") != nullptr,
                  c.footer || std::string(c.dialog) == "DeleteWorkerDialog");
        // The add dialog opens empty and refuses to confirm without both names, so they are typed
        // first. The edit dialog is already filled from the current row.
        if (std::string(c.dialog) == "AddWorkerDialog") {
            click(inside(d, "firstNameField"));
            type("Ola");
            click(inside(d, "lastNameField"));
            type("Lis");
        }
        key(c.key);
        const bool open = dialog(c.dialog) != nullptr;
        EXPECT_EQ(open, c.outcome == Nothing);
        QStringList expected;
        if (c.outcome == Confirm) {
            if (std::string(c.dialog) == "AddWorkerDialog")
                expected << "add Ola|Lis||";
            else if (std::string(c.dialog) == "EditWorkerDialog")
                expected << "edit 5 Jan|Kowalski|Magazyn|A";
            else
                expected << "delete 5";
        }
        EXPECT_EQ(calls, expected);
        // A case with the outcome Nothing leaves its dialog open. Closing all three, whichever was
        // used, lets the next case start with none on screen.
        app->root().close(RootState::AddWorkerDialog);
        app->root().close(RootState::EditWorkerDialog);
        app->root().close(RootState::DeleteWorkerDialog);
        settle_window();
    }
    // Puts back the text that the last case cleared.
    app->globals().texts().set_text("btn_cancel", QString("Anuluj"));
}

TEST_F(WorkersScreen, BothNamesAreRequiredAndNamesAreCleanedWhereTheUserTypes) {
    // The request is a counter: raising it by one asks for one opening, so the same dialog can be
    // asked for again without resetting anything.
    workers().set_add_worker_dialog_request(workers().add_worker_dialog_request() + 1);
    QObject* d = dialog("AddWorkerDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(inside(d, "firstNameField")->hasActiveFocus());
    // Return at once: both names marked, nothing sent, the dialog stays.
    key(Qt::Key_Return);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(d->property("firstNameMissing").toBool());
    EXPECT_TRUE(d->property("lastNameMissing").toBool());
    // The position is not required, so its row keeps the normal border. Comparing with it shows
    // that the first name is marked without fixing the marking colour in the test.
    EXPECT_NE(inside(d, "firstNameRow")->property("border").value<QObject*>()->property("color"),
              inside(d, "positionRow")->property("border").value<QObject*>()->property("color"));

    // Cleaning keeps letters of any script, digits, space, "-" and "."; the cursor
    // stays after the character typed.
    auto* first = inside(d, "firstNameField");
    click(first);
    type_unicode(QString::fromUtf8("Łuk'asz"));
    EXPECT_EQ(first->property("text").toString(), QString::fromUtf8("Łukasz"));
    // Position 3 in "Łukasz" is just after the "k". Of the three characters typed next, the comma
    // and the underscore are dropped and "ż" goes in, which gives "Łukżasz" with the cursor at 4.
    // Cleaning that simply rewrote the text could throw the cursor to the end, at 7.
    first->setProperty("cursorPosition", 3);
    type_unicode(QString::fromUtf8(",_ż"));
    EXPECT_EQ(first->property("text").toString(), QString::fromUtf8("Łukżasz"));
    EXPECT_EQ(first->property("cursorPosition").toInt(), 4);
    // Position and department keep what is typed.
    click(inside(d, "positionField"));
    type_unicode("&/,#<b>");
    EXPECT_EQ(field_text(d, "positionField"), "&/,#<b>");
    // A last name of spaces is no name: marked like an empty one, nothing sent.
    click(inside(d, "lastNameField"));
    type("  ");
    click(inside(d, "dialogConfirmButton"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(d->property("firstNameMissing").toBool());
    EXPECT_TRUE(d->property("lastNameMissing").toBool());
    // Compares with the first pointer, so a dialog that was closed and opened anew would not pass
    // as one that stayed open.
    ASSERT_EQ(dialog("AddWorkerDialog"), d);
    // Spaces around a name are kept as typed.
    type("Nowak ");
    click(inside(d, "dialogConfirmButton"));
    // The two spaces from the refused attempt are still in the field, so "Nowak " lands after them
    // and the name is sent as "  Nowak ". The empty department leaves the entry ending in "|".
    EXPECT_EQ(calls, QStringList{QString::fromUtf8("add Łukżasz|  Nowak |&/,#<b>|")});
    EXPECT_EQ(dialog("AddWorkerDialog"), nullptr);
}

// What the database would refuse keeps the form open with everything typed; the line
// under the form says why and the field's row is marked. No input takes more
// characters than the database keeps.
TEST_F(WorkersScreen, TextsTheDatabaseWouldRefuseKeepTheDialogOpen) {
    fill({worker(7, "Jan", "Kowalski", "Magazyn", "A"), worker(8, "Anna", "Nowak", "", "")});
    auto border = [](QObject* d, const char* row) {
        return inside(d, row)->property("border").value<QObject*>()->property("color");
    };
    // The tab concerns one field, so its row is marked. A duplicate comes from the four texts
    // together, so no single row is to blame and `marked` is null. The edit case opens the second
    // row, employee 8, and gives it the texts of employee 7.
    struct Case {
        const char* name;
        const char* dialog;
        int row;  // current row for the edit dialog
        const char* texts[4];
        const char* told;
        const char* marked;  // the row whose border is marked, nullptr for none
    } cases[] = {
        {"control character",
         "AddWorkerDialog",
         -1,
         {"Ewa", "Lis", "Magazyn", "Dział\tA"},
         "Pole „Dział” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
         "tabulator).",
         "departmentRow"},
        {"another's four texts",
         "AddWorkerDialog",
         -1,
         {"Jan", "Kowalski", "Magazyn", "A"},
         "Pracownik o takim imieniu, nazwisku, stanowisku i dziale jest już w bazie danych.",
         nullptr},
        {"edited into another's texts",
         "EditWorkerDialog",
         1,
         {"Jan", "Kowalski", "Magazyn", "A"},
         "Inny pracownik ma już takie imię, nazwisko, stanowisko i dział.",
         nullptr},
    };
    const char* fields[] = {"firstNameField", "lastNameField", "positionField", "departmentField"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        if (c.row >= 0) {
            workers().set_current_row_index(c.row);
            settle_window();
        }
        emit app->root().open_dialog(c.dialog);
        QObject* d = dialog(c.dialog);
        ASSERT_NE(d, nullptr);
        // Taken before anything is refused, as the unmarked colour that all four rows are compared
        // with later.
        const QVariant plain = border(d, "positionRow");
        // The texts are set as properties and not typed, so the tab character arrives in the field
        // as text and does not act as a key.
        for (int i = 0; i < 4; ++i)
            inside(d, fields[i])->setProperty("text", QString::fromUtf8(c.texts[i]));
        settle_window();
        click(inside(d, "dialogConfirmButton"));
        EXPECT_TRUE(calls.isEmpty());
        ASSERT_EQ(dialog(c.dialog), d) << "closed";
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(field_text(d, fields[i]), QString::fromUtf8(c.texts[i])) << fields[i];
        QQuickItem* told = inside(d, "refusalText");
        EXPECT_TRUE(told->isVisible());
        EXPECT_EQ(told->property("text").toString(), QString::fromUtf8(c.told));
        // All four rows are checked, so a mark on a wrong row fails as well as a mark that does
        // not appear.
        for (const char* row : {"firstNameRow", "lastNameRow", "positionRow", "departmentRow"})
            EXPECT_EQ(border(d, row) != plain, c.marked != nullptr && std::string(row) == c.marked)
                << row;
        // Typing in any field takes the refusal away; fixed texts are sent.
        click(inside(d, "firstNameField"));
        // The click may put the cursor inside the name, so End makes sure that the letter is added
        // after it.
        key(Qt::Key_End);
        type("a");
        EXPECT_FALSE(told->isVisible());
        // A department of "B" settles all three cases: it removes the tab in the first and makes
        // the four texts differ from employee 7 in the other two.
        inside(d, "departmentField")->setProperty("text", "B");
        click(inside(d, "dialogConfirmButton"));
        // ASSERT and not EXPECT, because the next line reads the first entry, which must exist.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_TRUE(calls[0].endsWith("|B")) << calls[0].toStdString();
        EXPECT_EQ(dialog(c.dialog), nullptr);
    }

    // An employee saved unchanged is no duplicate of himself.
    calls.clear();
    // The recorder does not change the table, so row 0 is still employee 7 with the original
    // texts. The duplicate check must leave out the employee being edited.
    workers().set_current_row_index(0);
    settle_window();
    emit app->root().open_dialog("EditWorkerDialog");
    QObject* d = dialog("EditWorkerDialog");
    ASSERT_NE(d, nullptr);
    click(inside(d, "dialogConfirmButton"));
    EXPECT_EQ(calls, QStringList{"edit 7 Jan|Kowalski|Magazyn|A"});

    // Typing stops at the database's limit in each of the four inputs.
    EXPECT_EQ(workers().worker_text_max_chars(), 100);
    workers().set_add_worker_dialog_request(workers().add_worker_dialog_request() + 1);
    d = dialog("AddWorkerDialog");
    ASSERT_NE(d, nullptr);
    for (const char* field : fields) {
        click(inside(d, field));
        // Types five characters more than the limit, one key at a time, so the input itself must
        // stop at 100.
        type(QString(105, 'x'));
        EXPECT_EQ(field_text(d, field).size(), 100) << field;
    }
}

// The edit and delete dialogs act on the employee whose row was current when
// they opened, whatever happens to the table under them; two namesakes stay apart.
TEST_F(WorkersScreen, ARefillUnderAnOpenDialogKeepsItsTarget) {
    const auto a = worker(7, "Jan", "Kowalski", "Magazyn", "A", {"T1"});
    const auto b = worker(8, "Jan", "Kowalski", "Biuro", "B", {"T2"});
    const auto c = worker(9, "Anna", "Nowak", "", "");
    for (const char* name : {"EditWorkerDialog", "DeleteWorkerDialog"}) {
        SCOPED_TRACE(name);
        calls.clear();
        fill({a, b, c});
        // Row 1 of a, b, c is employee 8. After the refill and the filter, row 0 is employee 9, so
        // a dialog that read the current row on confirming would act on 9, and one that searched
        // by name could take 7. Just the id kept from the opening gives 8.
        workers().set_current_row_index(1);
        settle_window();
        emit app->root().open_dialog(name);
        QObject* d = dialog(name);
        ASSERT_NE(d, nullptr);
        // The database refills the rows in another order, the user filters and
        // clicks another row under the dialog.
        fill({c, b, a});
        workers().invoke_filter_workers("Anna");
        workers().set_current_row_index(0);
        settle_window();
        if (std::string(name) == "EditWorkerDialog") {
            EXPECT_EQ(field_text(d, "positionField"), "Biuro");
            click(inside(d, "dialogConfirmButton"));
            EXPECT_EQ(calls, QStringList{"edit 8 Jan|Kowalski|Biuro|B"});
        } else {
            click(inside(d, "dialogConfirmButton"));
            EXPECT_EQ(calls, QStringList{"delete 8"});
        }
        // Clears both the filtering and the stored text. fill() filters by the stored text, so one
        // left there could hide rows in the next round, and index 1 would no longer be employee 8.
        workers().invoke_filter_workers("");
        workers().set_filter_text("");
    }
}

TEST_F(WorkersScreen, AccessibleNames) {
    fill({worker(7, "Jan", "Kowalski", "Magazyn", "A", {"T1"})});
    workers().set_current_row_index(0);
    settle_window();
    // Returns the role and the name together. An object without an accessible interface gives
    // NoRole and an empty name, so it fails the comparison and does not crash the test.
    auto name_of = [](QObject* o) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(o);
        return face ? std::make_pair(face->role(), face->text(QAccessible::Name))
                    : std::make_pair(QAccessible::NoRole, QString());
    };
    EXPECT_EQ(name_of(item("filterField")).second, "Filtruj:");
    EXPECT_EQ(name_of(item("addWorkerButton")),
              std::make_pair(QAccessible::Button, QString("Dodaj")));
    for (const char* name : {"AddWorkerDialog", "EditWorkerDialog", "DeleteWorkerDialog"}) {
        SCOPED_TRACE(name);
        emit app->root().open_dialog(name);
        QObject* d = dialog(name);
        ASSERT_NE(d, nullptr);
        // The dialog's role and name are expected on its content item, which is the part of the
        // popup that is looked up as an item.
        auto* content = qvariant_cast<QQuickItem*>(d->property("contentItem"));
        EXPECT_EQ(name_of(content).first, QAccessible::Dialog);
        EXPECT_EQ(name_of(content).second, d->property("title").toString());
        // The delete dialog has no input fields, so the label checks cover the add and edit
        // dialogs.
        if (std::string(name) != "DeleteWorkerDialog") {
            const std::pair<const char*, const char*> fields[] = {{"firstNameField", "Imię"},
                                                                  {"lastNameField", "Nazwisko"},
                                                                  {"positionField", "Stanowisko"},
                                                                  {"departmentField", "Dział"}};
            // Each field shows its label as placeholder too.
            for (const auto& [field, label] : fields) {
                EXPECT_EQ(name_of(inside(d, field)).second, QString::fromUtf8(label)) << field;
                EXPECT_EQ(inside(d, field)->property("placeholderText").toString(),
                          QString::fromUtf8(label))
                    << field;
            }
        }
        EXPECT_EQ(name_of(inside(d, "dialogConfirmButton")).first, QAccessible::Button);
        app->root().close(RootState::AddWorkerDialog);
        app->root().close(RootState::EditWorkerDialog);
        app->root().close(RootState::DeleteWorkerDialog);
        settle_window();
    }
}

}  // namespace
}  // namespace zud::ui
