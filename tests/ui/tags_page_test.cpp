// The RFID tags page and its dialogs, offscreen in the real window: which actions
// the selected row allows, the header sort toggles, the filter, the table's keys,
// and each tag dialog's keys and choices (the employee by id, the add-new path,
// the reassignment question, the ten-character rule of a new tag, the polling
// resumed once per ending). The logic's callbacks are recorded here.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_clicks.h"
#include "ui/quick_probe.h"
#include "ui/ui_routines.h"

// Readable QStrings in the failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zud::ui {
namespace {

using test::find_item;
using test::inside;
using test::settle;

TagTableRow tag_row(const char* token, const char* worker, bool has_events, qint64 worker_id) {
    TagTableRow row;
    row.token = token;
    row.assigned_worker = QString::fromUtf8(worker);
    row.has_events = has_events;
    row.worker_id = worker_id;
    return row;
}

class TagsPageTest : public test::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(open());
        routines::install(app->globals(), clock);
        auto& tags = app->globals().tags();
        // What the page and the dialogs ask of the logic.
        tags.on_check_and_delete_tag([this](const QString& t) { calls.push_back("check:" + t); });
        tags.on_unassign_tag([this](const QString& t) { calls.push_back("unassign:" + t); });
        tags.on_delete_tag([this](const QString& t) { calls.push_back("delete:" + t); });
        // Each change answered as the database thread answers it: posted to the UI thread,
        // stored unless `changes_stored` is false (answer_change).
        tags.on_assign_tag([this](const QString& t, qint64 id, const QString& name) {
            calls.push_back("assign:" + t + "|" + QString::number(id) + "|" + name);
            return answer_change();
        });
        tags.on_confirm_tag_reassignment([this](const QString& t, qint64 id, const QString& name) {
            calls.push_back("confirm:" + t + "|" + QString::number(id) + "|" + name);
            return answer_change();
        });
        tags.on_add_tag([this](const QString& t, qint64 id, const QString& name) {
            calls.push_back("add:" + t + "|" + QString::number(id) + "|" + name);
            return answer_change();
        });
        app->globals().new_tag().on_new_tag_finished([this] {
            calls.push_back("finished");
            app->root().resume_polling();
        });
        set_rows(
            {tag_row("AA00000001", "Jan Kowalski", true, 4), tag_row("BB00000002", "", false, -1),
             tag_row("CC00000003", "Anna Nowak", false, 9), tag_row("DD00000004", "", true, -1)});
        // Two employees of the same name: only the id tells them apart.
        tags.worker_choices()->reset_rows({app->globals().texts().text("placeholder_choose_worker"),
                                           app->globals().texts().text("lbl_add_new_worker"),
                                           "Jan Kowalski", "Jan Kowalski", "Anna Nowak"});
        tags.worker_choice_ids()->reset_rows({-1, -1, 4, 7, 9});
        show(1280, 900, RootState::Tags);
    }
    void set_rows(std::vector<TagTableRow> rows) {
        auto& tags = app->globals().tags();
        tags.tag_rows()->reset_rows(std::move(rows));
        routines::filter_tags(tags, tags.filter_text());
        settle();
    }
    QObject* dialog(const QString& name) { return shown_dialog(name); }
    void click(QQuickItem* target) { test::click(app->window(), target); }
    void key(int k) {
        QTest::keyClick(&app->window(), static_cast<Qt::Key>(k));
        settle();
    }
    void type(const QString& text) {
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &app->window(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        settle();
    }
    // Chooses an entry of a drop-down as the user's pick does.
    void choose(QQuickItem* combo, int index) {
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
        settle();
    }
    bool marked(QQuickItem* row) { return row->property("marked").toBool(); }
    std::vector<QString> take_calls() {
        auto out = calls;
        calls.clear();
        return out;
    }
    fake::FakeClock clock;
    std::vector<QString> calls;
};

TEST_F(TagsPageTest, TheButtonsFollowTheSelectedRow) {
    struct Case {
        int row;
        bool del, assign, unassign;
    } cases[] = {
        {-1, false, false, false}, {4, false, false, false},  // beyond the rows
        {0, false, true, true},                               // events and an employee
        {1, true, true, false},                               // neither
        {2, true, true, true},                                // an employee, no events
        {3, false, true, false},                              // events, no employee
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        app->globals().tags().set_current_row_index(c.row);
        settle();
        EXPECT_EQ(item("deleteTagButton")->isEnabled(), c.del);
        EXPECT_EQ(item("assignTagButton")->isEnabled(), c.assign);
        EXPECT_EQ(item("unassignTagButton")->isEnabled(), c.unassign);
    }
    // A row changed in place (it gained events) changes the buttons at once.
    app->globals().tags().set_current_row_index(1);
    app->globals().tags().visible_tag_rows()->set_row(1, tag_row("BB00000002", "", true, -1));
    settle();
    EXPECT_FALSE(item("deleteTagButton")->isEnabled());
}

TEST_F(TagsPageTest, TheButtonsActOnTheSelectedTag) {
    app->globals().tags().set_current_row_index(2);
    settle();
    click(item("deleteTagButton"));
    click(item("unassignTagButton"));
    EXPECT_EQ(take_calls(), (std::vector<QString>{"check:CC00000003", "unassign:CC00000003"}));
    click(item("assignTagButton"));
    EXPECT_EQ(app->globals().tags().tag_to_assign(), "CC00000003");
    QObject* assign = dialog("AssignTagDialog");
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(inside(assign, "tagInput")->property("text"), "CC00000003");
    // The button again behind the modal dialog opens nothing: the shown one stays.
    app->globals().tags().set_current_row_index(1);
    settle();
    click(item("assignTagButton"));
    int shown = 0;
    for (QObject* o : app->window().findChildren<QObject*>("AssignTagDialog"))
        shown += o->inherits("QQuickPopup") && o->property("visible").toBool() ? 1 : 0;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dialog("AssignTagDialog"), assign);
    EXPECT_EQ(inside(dialog("AssignTagDialog"), "tagInput")->property("text"), "CC00000003");
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(TagsPageTest, HeaderClicksSortAscendingThenDescending) {
    std::vector<std::pair<int, bool>> sorts;
    app->globals().tags().on_sort_tag_rows(
        [&](int column, bool ascending) { sorts.emplace_back(column, ascending); });
    const char* clicks[] = {"tagColumnHeader",      "tagColumnHeader",      "tagColumnHeader",
                            "assignedColumnHeader", "assignedColumnHeader", "tagColumnHeader"};
    for (const char* header : clicks)
        click(item(header));
    EXPECT_EQ(sorts, (std::vector<std::pair<int, bool>>{
                         {0, true}, {0, false}, {0, true}, {1, true}, {1, false}, {0, true}}));
}

TEST_F(TagsPageTest, TheFilterMatchesEitherColumnInAnyCaseAndSelectsTheFirstRow) {
    auto& tags = app->globals().tags();
    item("tagFilterField")->forceActiveFocus();
    struct Case {
        const char* typed;  // added to what is there
        std::vector<QString> shown;
    } cases[] = {
        {"NOW", {"CC00000003"}},  // the employee's name, upper case for lower
        {"\b\b\b", {"AA00000001", "BB00000002", "CC00000003", "DD00000004"}},
        {"b0", {"BB00000002"}},  // the tag, lower case for upper
        {"x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        for (const char* k = c.typed; *k != '\0'; ++k) {
            if (*k == '\b')
                key(Qt::Key_Backspace);
            else
                type(QString(QChar(*k)));
        }
        std::vector<QString> shown;
        for (const auto& row : tags.visible_tag_rows()->rows())
            shown.push_back(row.token);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(tags.current_row_index(), 0);
        EXPECT_EQ(item("assignTagButton")->isEnabled(), !c.shown.empty());
    }
    EXPECT_EQ(tags.filter_text(), "b0x");
}

TEST_F(TagsPageTest, TheTableKeysMoveTheSelectionWithinTheRows) {
    std::vector<TagTableRow> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(
            tag_row(QString("T%1").arg(i, 9, 10, QChar('0')).toUtf8().constData(), "", false, -1));
    set_rows(many);
    auto& tags = app->globals().tags();
    auto* list = item("tagsList");
    const int page_step = std::max(static_cast<int>(list->height() / 34), 1);
    list->forceActiveFocus();
    struct Case {
        int key;
        int expected;
    } cases[] = {
        {Qt::Key_Up, 0},  // from none: clamped to the first row
        {Qt::Key_Down, 1},
        {Qt::Key_End, 39},
        {Qt::Key_Down, 39},
        {Qt::Key_PageUp, 39 - page_step},
        {Qt::Key_Home, 0},
        {Qt::Key_PageDown, page_step},
        {Qt::Key_Up, page_step - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        key(c.key);
        EXPECT_EQ(tags.current_row_index(), c.expected);
    }
    // The selected row is scrolled into view.
    key(Qt::Key_End);
    EXPECT_GT(list->property("contentY").toDouble(), 0.0);
    // No rows: the keys change nothing.
    set_rows({});
    tags.set_current_row_index(-1);
    key(Qt::Key_Down);
    EXPECT_EQ(tags.current_row_index(), -1);
}

TEST_F(TagsPageTest, ATagWithEventsIsBoldAndOneWithoutItalic) {
    (void)app->window().grabWindow();
    std::vector<std::pair<QString, std::pair<int, bool>>> looks;
    for (QQuickItem* cell : all("tagCell")) {
        auto* text = find_item(cell, "cellValue");
        ASSERT_NE(text, nullptr);
        QFont font = text->property("font").value<QFont>();
        looks.push_back({cell->property("text").toString(), {font.weight(), font.italic()}});
    }
    std::sort(looks.begin(), looks.end());
    ASSERT_EQ(looks.size(), 4u);
    EXPECT_EQ(looks[0].second, std::make_pair(700, false));  // AA: events
    EXPECT_EQ(looks[1].second, std::make_pair(400, true));   // BB: none
    EXPECT_EQ(looks[3].second, std::make_pair(700, false));  // DD: events
    for (QQuickItem* cell : all("assignedCell")) {
        QFont font = find_item(cell, "cellValue")->property("font").value<QFont>();
        EXPECT_EQ(font.weight(), 400);
        EXPECT_FALSE(font.italic());
    }
}

// --- the assign dialog --------------------------------------------------------------

TEST_F(TagsPageTest, TheAssignDialogSendsTheChosenEmployeesId) {
    app->globals().tags().set_current_row_index(2);
    settle();
    click(item("assignTagButton"));
    QObject* d = dialog("AssignTagDialog");
    ASSERT_NE(d, nullptr);
    // No employee chosen: it opens on the employee box (where Return opens the list).
    // Return on "Przypisz": the row is marked, the box takes the keyboard back,
    // nothing is sent, the dialog stays.
    EXPECT_EQ(app->window().activeFocusItem(), inside(d, "workerChooser"));
    inside(d, "dialogConfirmButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_TRUE(marked(inside(d, "workerRow")));
    EXPECT_EQ(app->window().activeFocusItem(), inside(d, "workerChooser"));
    EXPECT_EQ(dialog("AssignTagDialog"), d);
    // The second of the two namesakes.
    choose(inside(d, "workerChooser"), 3);
    EXPECT_FALSE(marked(inside(d, "workerRow")));
    EXPECT_EQ(inside(d, "workerChooser")->property("displayText"), "Jan Kowalski");
    // The placeholder takes the choice back.
    choose(inside(d, "workerChooser"), 0);
    EXPECT_EQ(inside(d, "workerChooser")->property("workerId").toDouble(), -1);
    choose(inside(d, "workerChooser"), 3);
    // Refused (another program holds the file): it stays with the choice, and the same
    // Return sends it again.
    changes_stored = false;
    inside(d, "dialogConfirmButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(take_calls(), std::vector<QString>{"assign:CC00000003|7|Jan Kowalski"});
    EXPECT_EQ(dialog("AssignTagDialog"), d);
    EXPECT_EQ(d->property("waitingText").toString(), "");
    EXPECT_EQ(inside(d, "workerChooser")->property("workerId").toDouble(), 7);
    EXPECT_EQ(app->window().activeFocusItem(), inside(d, "dialogConfirmButton"));
    changes_stored = true;
    key(Qt::Key_Return);
    EXPECT_EQ(take_calls(), std::vector<QString>{"assign:CC00000003|7|Jan Kowalski"});
    EXPECT_EQ(dialog("AssignTagDialog"), nullptr);

    // Escape sends nothing.
    click(item("assignTagButton"));
    ASSERT_NE(dialog("AssignTagDialog"), nullptr);
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("AssignTagDialog"), nullptr);
    EXPECT_TRUE(take_calls().empty());
}

// The form rows and the buttons stay inside the card's 392 px: with the Cancel
// footer the two buttons fill the row, without it the confirm button is centred.
TEST_F(TagsPageTest, TheAssignDialogsRowsAndButtonsFitTheCard) {
    app->globals().tags().set_current_row_index(2);
    settle();
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        app->globals().texts().set_text("btn_cancel", cancel ? "Anuluj" : "");
        click(item("assignTagButton"));
        QObject* d = dialog("AssignTagDialog");
        ASSERT_NE(d, nullptr);
        const double left = test::scene_rect(inside(d, "dialogTitle")).x();
        for (const char* row : {"tagRow", "workerRow"}) {
            EXPECT_EQ(test::scene_rect(inside(d, row)),
                      QRectF(left, test::scene_rect(inside(d, row)).y(), 392, 34))
                << row;
        }
        const QRectF confirm = test::scene_rect(inside(d, "dialogConfirmButton"));
        EXPECT_EQ(confirm.width(), 191);
        EXPECT_NEAR(confirm.x(), cancel ? left : left + (392 - 191) / 2.0, 0.5);
        if (cancel) {
            EXPECT_EQ(test::scene_rect(inside(d, "dialogCancelFooter")).x(), left + 201);
        }
        // Escape cancels; without a Cancel footer it confirms, and with nobody chosen
        // that only marks the employee row.
        key(Qt::Key_Escape);
        if (!cancel) {
            ASSERT_EQ(dialog("AssignTagDialog"), d);
            EXPECT_TRUE(marked(inside(d, "workerRow")));
            QMetaObject::invokeMethod(d, "closeDialog");
        }
        EXPECT_EQ(dialog("AssignTagDialog"), nullptr);
    }
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(TagsPageTest, TheAddNewEntryOpensTheAddDialogAndTakesTheEmployeeAdded) {
    auto& workers = app->globals().workers();
    app->globals().tags().set_current_row_index(1);
    settle();
    click(item("assignTagButton"));
    QObject* d = dialog("AssignTagDialog");
    auto* chooser = inside(d, "workerChooser");
    // An employee added elsewhere before the pick changes nothing.
    workers.set_last_added_worker("Ktoś Inny");
    workers.set_last_added_worker_id(30);
    workers.set_worker_added_serial(workers.worker_added_serial() + 1);
    settle();
    EXPECT_EQ(chooser->property("workerId").toDouble(), -1);

    const int requests = workers.add_worker_dialog_request();
    choose(chooser, 1);
    EXPECT_EQ(workers.add_worker_dialog_request(), requests + 1);
    EXPECT_EQ(chooser->property("displayText"),
              app->globals().texts().text("placeholder_choose_worker"));
    // The workers screen stored him: the dialog takes him by his id.
    workers.set_last_added_worker("Jan Kowalski");
    workers.set_last_added_worker_id(12);
    workers.set_worker_added_serial(workers.worker_added_serial() + 1);
    // Its form, over the dialog, closes once he is stored.
    ASSERT_NE(dialog("AddWorkerDialog"), nullptr);
    app->root().close(RootState::AddWorkerDialog);
    settle();
    EXPECT_EQ(chooser->property("displayText"), "Jan Kowalski");
    // A second addition no longer changes the choice.
    workers.set_last_added_worker("Ola Nowa");
    workers.set_last_added_worker_id(13);
    workers.set_worker_added_serial(workers.worker_added_serial() + 1);
    settle();
    inside(d, "dialogConfirmButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(take_calls(), std::vector<QString>{"assign:BB00000002|12|Jan Kowalski"});
}

// --- the reassign and delete dialogs --------------------------------------------------

TEST_F(TagsPageTest, TheReassignDialogAsksWithTheNamesAndConfirmsForTheId) {
    auto& tags = app->globals().tags();
    auto ask = [&] {
        tags.set_reassign_tag("AA00000001");
        tags.set_reassign_worker("Jan Kowalski");
        tags.set_reassign_worker_id(7);
        tags.set_reassign_dialog_request(tags.reassign_dialog_request() + 1);
        return dialog("ReassignTagDialog");
    };
    QObject* d = ask();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(inside(d, "reassignQuestion")->property("text"),
              QString::fromUtf8("Czy przypisać znacznik AA00000001 do Jan Kowalski?"));
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("ReassignTagDialog"), nullptr);
    EXPECT_TRUE(take_calls().empty());
    ask();
    key(Qt::Key_Return);
    EXPECT_EQ(dialog("ReassignTagDialog"), nullptr);
    EXPECT_EQ(take_calls(), std::vector<QString>{"confirm:AA00000001|7|Jan Kowalski"});
}

// The question comes over "Przypisz znacznik" (the assignment not stored, the question
// asked instead): cancelled, the dialog under it has the keyboard and the choice; the
// confirmation refused keeps the question; stored, both close and the page has the keyboard.
TEST_F(TagsPageTest, TheQuestionOverTheAssignDialogClosesItOnceTheTagHasMoved) {
    auto& tags = app->globals().tags();
    tags.set_current_row_index(0);
    settle();
    click(item("assignTagButton"));
    QObject* assign = dialog("AssignTagDialog");
    ASSERT_NE(assign, nullptr);
    choose(inside(assign, "workerChooser"), 4);  // Anna Nowak
    QQuickItem* confirm = inside(assign, "dialogConfirmButton");
    auto asked = [&] {
        changes_stored = false;  // the database asks instead of storing
        confirm->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&app->window(), Qt::Key_Return);
        tags.set_reassign_tag("AA00000001");
        tags.set_reassign_worker("Anna Nowak");
        tags.set_reassign_worker_id(9);
        tags.set_reassign_dialog_request(tags.reassign_dialog_request() + 1);
        settle();
        return dialog("ReassignTagDialog");
    };
    QObject* question = asked();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(dialog("AssignTagDialog"), assign);
    EXPECT_EQ(assign->property("waitingText").toString(), "");
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("ReassignTagDialog"), nullptr);
    EXPECT_EQ(dialog("AssignTagDialog"), assign);
    EXPECT_EQ(app->window().activeFocusItem(), confirm);
    EXPECT_EQ(inside(assign, "workerChooser")->property("workerId").toDouble(), 9);
    EXPECT_EQ(take_calls(), std::vector<QString>{"assign:AA00000001|9|Anna Nowak"});

    question = asked();
    ASSERT_NE(question, nullptr);
    key(Qt::Key_Return);  // refused
    EXPECT_EQ(dialog("ReassignTagDialog"), question);
    EXPECT_EQ(dialog("AssignTagDialog"), assign);
    EXPECT_EQ(question->property("waitingText").toString(), "");
    changes_stored = true;
    key(Qt::Key_Return);
    EXPECT_EQ(dialog("ReassignTagDialog"), nullptr);
    EXPECT_EQ(dialog("AssignTagDialog"), nullptr);
    EXPECT_EQ(take_calls(), (std::vector<QString>{"assign:AA00000001|9|Anna Nowak",
                                                  "confirm:AA00000001|9|Anna Nowak",
                                                  "confirm:AA00000001|9|Anna Nowak"}));
    QQuickItem* focused = app->window().activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->isVisible());
    EXPECT_EQ(focused, item("assignTagButton")) << focused->objectName().toStdString();
}

TEST_F(TagsPageTest, TheDeleteDialogDeletesOnReturnOrDeleteNeverOnEscape) {
    auto& tags = app->globals().tags();
    struct Case {
        int key;
        std::vector<QString> sent;
    } cases[] = {
        {Qt::Key_Escape, {}},
        {Qt::Key_Delete, {"delete:CC00000003"}},
        {Qt::Key_Return, {"delete:CC00000003"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        tags.set_tag_to_delete("CC00000003");
        tags.set_delete_dialog_request(tags.delete_dialog_request() + 1);
        QObject* d = dialog("DeleteTagDialog");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(inside(d, "deleteToken")->property("text"), "CC00000003");
        key(c.key);
        EXPECT_EQ(dialog("DeleteTagDialog"), nullptr);
        EXPECT_EQ(take_calls(), c.sent);
    }
    // Escape on a language without a Cancel text still cancels.
    app->globals().texts().set_text("btn_cancel", "");
    tags.set_delete_dialog_request(tags.delete_dialog_request() + 1);
    ASSERT_NE(dialog("DeleteTagDialog"), nullptr);
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("DeleteTagDialog"), nullptr);
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(TagsPageTest, TheBlockedMessageClosesOnItsKeysAndSendsNothing) {
    auto& tags = app->globals().tags();
    for (int k : {Qt::Key_Return, Qt::Key_Escape}) {
        tags.set_delete_blocked_request(tags.delete_blocked_request() + 1);
        ASSERT_NE(dialog("DeleteTagBlockedDialog"), nullptr);
        key(Qt::Key_Delete);
        ASSERT_NE(dialog("DeleteTagBlockedDialog"), nullptr);
        key(k);
        EXPECT_EQ(dialog("DeleteTagBlockedDialog"), nullptr);
    }
    EXPECT_TRUE(take_calls().empty());
}

// --- the new-tag dialog -------------------------------------------------------------------

TEST_F(TagsPageTest, ANewTagNeedsTenHexadecimalCharactersNotAllZeros) {
    struct Case {
        const char* typed;
        const char* sent;  // nullptr: the tag row is marked and the dialog stays
    } cases[] = {
        {"abcdef1234", "add:ABCDEF1234|-1|"},
        {"0000000001", "add:0000000001|-1|"},
        {"0000000000", nullptr},
        {"ABCDEFGHIJ", nullptr},
        {"123456789", nullptr},
        {"12345678901", nullptr},
        {"", nullptr},
        {"12345ĄĘ890", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        app->root().invoke_show_new_tag_dialog("0A1B2C3D4E", "");
        QObject* d = dialog("NewTagDialog");
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(app->root().polling_enabled());
        auto* input = inside(d, "tagInput");
        input->forceActiveFocus();
        QMetaObject::invokeMethod(input, "selectAll");
        key(Qt::Key_Delete);
        type(QString::fromUtf8(c.typed));
        EXPECT_EQ(input->property("text").toString(), QString::fromUtf8(c.typed));
        key(Qt::Key_Return);
        if (c.sent != nullptr) {
            EXPECT_EQ(dialog("NewTagDialog"), nullptr);
            EXPECT_EQ(take_calls(), (std::vector<QString>{c.sent, "finished"}));
            EXPECT_TRUE(app->root().polling_enabled());
        } else {
            EXPECT_EQ(dialog("NewTagDialog"), d);
            EXPECT_TRUE(marked(inside(d, "tagRow")));
            EXPECT_TRUE(take_calls().empty());
            key(Qt::Key_Escape);
            EXPECT_EQ(dialog("NewTagDialog"), nullptr);
            EXPECT_EQ(take_calls(), std::vector<QString>{"finished"});
            EXPECT_TRUE(app->root().polling_enabled());
        }
    }
}

TEST_F(TagsPageTest, ANewTagGoesToTheChosenOrTheJustAddedEmployee) {
    auto& workers = app->globals().workers();
    app->root().invoke_show_new_tag_dialog("0A1B2C3D4E", "Hala 2");
    QObject* d = dialog("NewTagDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->property("title").toString(), "Rejestrator Hala 2");
    auto* box = inside(d, "assignCheckBox");
    auto* chooser = inside(d, "workerChooser");
    EXPECT_FALSE(chooser->isEnabled());
    click(box);
    EXPECT_TRUE(chooser->isEnabled());
    // Ticked without an employee: the worker row is marked; unticking clears the mark.
    click(inside(d, "dialogConfirmButton"));
    EXPECT_TRUE(marked(inside(d, "workerRow")));
    click(box);
    EXPECT_FALSE(marked(inside(d, "workerRow")));
    click(box);
    // The add-new entry; the employee added is taken with his id and the box ticked.
    choose(chooser, 1);
    click(box);
    workers.set_last_added_worker("Ola Nowa");
    workers.set_last_added_worker_id(21);
    workers.set_worker_added_serial(workers.worker_added_serial() + 1);
    // The add dialog the add-new entry opened has ended with the addition.
    app->root().close(RootState::AddWorkerDialog);
    settle();
    EXPECT_TRUE(box->property("checked").toBool());
    click(inside(d, "dialogConfirmButton"));
    EXPECT_EQ(take_calls(), (std::vector<QString>{"add:0A1B2C3D4E|21|Ola Nowa", "finished"}));

    // A chosen employee, then the box unticked: the tag is added for nobody.
    app->root().invoke_show_new_tag_dialog("0A1B2C3D4F", "");
    d = dialog("NewTagDialog");
    EXPECT_EQ(d->property("title").toString(), "Wykryto nowy RFID");
    click(inside(d, "assignCheckBox"));
    choose(inside(d, "workerChooser"), 4);
    click(inside(d, "assignCheckBox"));
    click(inside(d, "dialogConfirmButton"));
    EXPECT_EQ(take_calls(), (std::vector<QString>{"add:0A1B2C3D4F|-1|", "finished"}));
}

}  // namespace
}  // namespace zud::ui
