// The window by keyboard and with dialogs, offscreen: Tab walks the sidebar, its
// entries show a focus ring and Return or Space switch the page; a dialog is modal
// (a click or a key behind it does nothing) and a second click on the button that
// opened it opens no second one; every result dialog closes with Escape and with
// Return; a drop-down opened again marks its current entry, and the employee
// drop-down tells assistive technology the employee it shows; namesakes are told
// apart in every employee picker; the date popup is used by keys alone, its arrows
// moving from the day of the month shown.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWindow>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/ui_sink.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/db_sink.h"
#include "ui/lists_sink.h"
#include "ui/qt_app.h"
#include "ui/quick_clicks.h"
#include "ui/quick_probe.h"
#include "ui/ui_routines.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zud::ui {
namespace {

using test::inside;
using test::settle;
using test::shows_focus_ring;

using test::ListsSink;

std::string name_of(QQuickItem* item) {
    return item == nullptr ? "(none)" : item->objectName().toStdString();
}

class KeyboardWindowTest : public test::WindowTest {
protected:
    KeyboardWindowTest() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        ASSERT_TRUE(open());
        routines::install(app->globals(), clock);
        sink = std::make_unique<ListsSink>(app->globals(), app->root());
        // The first lists, of an empty database: what acts on them can be used.
        sink->apply_lists({});
        app->root().set_version_text("4.1.20");
        app->window().resize(1280, 900);
        app->window().show();
        app->window().requestActivate();
        settle();
    }
    void TearDown() override {
        if (app)
            app->window().hide();
        sink.reset();
        app.reset();
    }
    QObject* dialog(const QString& name) { return shown_dialog(name); }
    int shown(const QString& name) {
        settle_window();
        int count = 0;
        for (QObject* o : app->window().findChildren<QObject*>(name))
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                ++count;
        return count;
    }
    void key(Qt::Key k) {
        QTest::keyClick(&app->window(), k);
        settle();
    }
    void click(QQuickItem* target) { test::click(app->window(), target); }
    QQuickItem* focused() { return app->window().activeFocusItem(); }
    // The employees of the lists as the database thread posts them.
    void post_workers(const std::vector<db::Worker>& workers) {
        db::DbLists lists;
        lists.workers = std::make_shared<std::vector<db::Worker>>(workers);
        for (const auto& w : workers) {
            lists.names.push_back(w.firstName + " " + w.lastName);
            lists.name_ids.push_back(w.id);
        }
        sink->apply_lists(lists);
        settle();
    }
    fake::FakeClock clock;
    std::unique_ptr<ListsSink> sink;
};

const char* const kNavEntries[] = {"navWorkers", "navTags",     "navEvents", "navReports",
                                   "navDevices", "navSettings", "navAbout"};

TEST_F(KeyboardWindowTest, TabWalksTheSidebarWithAFocusRingAndItsKeysSwitchThePage) {
    // From the window's first control the sidebar's entries come in their order.
    item("navWorkers")->forceActiveFocus(Qt::TabFocusReason);
    settle();
    for (std::size_t i = 0; i < std::size(kNavEntries); ++i) {
        SCOPED_TRACE(kNavEntries[i]);
        ASSERT_EQ(focused(), item(kNavEntries[i]));
        EXPECT_EQ(item(kNavEntries[i])->property("border").value<QObject*>()->property("width"), 2);
        if (i + 1 < std::size(kNavEntries))
            key(Qt::Key_Tab);
    }
    EXPECT_EQ(item("navWorkers")->property("border").value<QObject*>()->property("width"), 0);
    // Back-tab returns; Return and Space open the focused entry's page.
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), item("navSettings"));
    key(Qt::Key_Return);
    EXPECT_EQ(app->root().current_page(), RootState::Settings);
    key(Qt::Key_Backtab);
    key(Qt::Key_Space);
    EXPECT_EQ(app->root().current_page(), RootState::Devices);
    // Past the sidebar Tab goes on into the page shown (the download button is
    // disabled without terminals, so it is passed over).
    item("navAbout")->forceActiveFocus(Qt::TabFocusReason);
    app->root().navigate(RootState::Workers);
    settle();
    key(Qt::Key_Tab);
    QQuickItem* next = focused();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(item("workersPage")->isAncestorOf(next)) << next->objectName().toStdString();
}

// The window opens with the keyboard on one control, its first (the sidebar's first
// entry), with its focus ring; Tab goes on from there.
TEST_F(KeyboardWindowTest, TheWindowOpensWithTheKeyboardOnItsFirstControl) {
    ASSERT_TRUE(app->window().isActive());
    ASSERT_EQ(focused(), item("navWorkers")) << name_of(focused());
    EXPECT_TRUE(shows_focus_ring(focused()));
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), item("navTags")) << name_of(focused());
    EXPECT_TRUE(shows_focus_ring(focused()));
    EXPECT_FALSE(shows_focus_ring(item("navWorkers")));
}

// While a dialog is shown a click on the sidebar changes no page, keys reach only
// the dialog, and a second press on the button that opened it opens no second one.
TEST_F(KeyboardWindowTest, ADialogIsModal) {
    QQuickItem* add = item("addWorkerButton");
    ASSERT_NE(add, nullptr);
    click(add);
    QObject* d = dialog("AddWorkerDialog");
    ASSERT_NE(d, nullptr);
    QQuickItem* first = inside(d, "firstNameField");
    ASSERT_NE(first, nullptr);
    first->forceActiveFocus();
    for (Qt::Key k : {Qt::Key_E, Qt::Key_W, Qt::Key_A})
        QTest::keyClick(&app->window(), k, Qt::NoModifier);
    settle();
    // The button again (a double click's second half) and the sidebar behind it.
    click(add);
    click(item("navDevices"));
    EXPECT_EQ(app->root().current_page(), RootState::Workers);
    EXPECT_EQ(shown("AddWorkerDialog"), 1);
    EXPECT_EQ(dialog("AddWorkerDialog"), d);
    EXPECT_EQ(first->property("text").toString(), "ewa");
    // Tab stays in the dialog.
    for (int i = 0; i < 12; ++i) {
        key(Qt::Key_Tab);
        ASSERT_NE(focused(), nullptr);
        QQuickItem* content = qvariant_cast<QQuickItem*>(d->property("contentItem"));
        EXPECT_TRUE(content->isAncestorOf(focused()) || focused() == content)
            << "Tab left the dialog for " << focused()->objectName().toStdString();
    }
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("AddWorkerDialog"), nullptr);
    // Without the dialog the sidebar works again.
    click(item("navDevices"));
    EXPECT_EQ(app->root().current_page(), RootState::Devices);
}

// Every dialog whose one button is Close closes with Escape and with Return, by the
// frame's one rule; also the failure dialog that replaces a running download's.
TEST_F(KeyboardWindowTest, EveryResultDialogClosesWithEscapeAndReturn) {
    const RootState::Dialog results[] = {
        RootState::ImportSummaryDialog,       RootState::DbImportDoneDialog,
        RootState::DbImportFailedDialog,      RootState::FileFormatErrorDialog,
        RootState::EventDownloadFailedDialog, RootState::DeleteTagBlockedDialog,
        RootState::DeviceClearDialog,         RootState::TimeSyncResultDialog,
        RootState::WifiConfigResultDialog,    RootState::FirmwareUpdateFailedDialog,
        RootState::FirmwareUpdateDoneDialog,  RootState::ReportMessageDialog,
        RootState::AppUpdateFailedDialog,
    };
    for (RootState::Dialog which : results) {
        const QString name = RootState::dialog_name(which);
        for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Return}) {
            SCOPED_TRACE(name.toStdString() + (k == Qt::Key_Escape ? " Escape" : " Return"));
            app->root().open(which);
            ASSERT_NE(dialog(name), nullptr);
            EXPECT_EQ(dialog(name)->property("keyRule").toString(), "close");
            key(k);
            EXPECT_EQ(dialog(name), nullptr);
        }
    }
    // A download that fails: the progress dialog gives way to the failure dialog,
    // which has the keyboard.
    click(item("navWorkers"));
    ASSERT_TRUE(app->root().show_event_download());
    ASSERT_NE(dialog("EventDownloadDialog"), nullptr);
    key(Qt::Key_Escape);
    EXPECT_NE(dialog("EventDownloadDialog"), nullptr) << "no key ends a running download";
    app->root().event_download_failed();
    ASSERT_NE(dialog("EventDownloadFailedDialog"), nullptr);
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("EventDownloadFailedDialog"), nullptr);
    // Its summary closes on either key.
    ASSERT_TRUE(app->root().show_event_download());
    app->root().event_download_finished();
    ASSERT_TRUE(app->root().download_done());
    key(Qt::Key_Return);
    EXPECT_EQ(dialog("EventDownloadDialog"), nullptr);
}

// Whichever way a page's control opened a dialog (Space while it had the keyboard and
// its ring, or a click, which draws no ring), the dialog closed by Escape or by a
// click on its own button gives the keyboard back to that control with its focus
// ring drawn: the user's keys go on from it.
TEST_F(KeyboardWindowTest, EveryDialogClosedGivesTheKeyboardBackToItsOpenerWithItsRing) {
    post_workers({{4, "Jan", "Kowalski", "", "", {}, 0}});
    app->globals().workers().set_current_row_index(0);
    settle();
    const struct {
        RootState::Page page;
        const char* opener;
        const char* dialog;
        const char* close;  // its button that closes it without acting
    } cases[] = {
        {RootState::Workers, "addWorkerButton", "AddWorkerDialog", "dialogCancelFooter"},
        {RootState::Workers, "editWorkerButton", "EditWorkerDialog", "dialogCancelFooter"},
        {RootState::Events, "addEventButton", "AddEventDialog", "dialogCancelFooter"},
        {RootState::Events, "rangeStartButton", "RangeStartDialog", ""},
        {RootState::Events, "workersBox", "WorkerSelectDialog", ""},
        {RootState::Reports, "workersBox", "WorkerSelectDialog", ""},
    };
    enum class Open { Space, Click };
    enum class Close { Escape, Button };
    for (const auto& c : cases) {
        for (Open how : {Open::Space, Open::Click}) {
            for (Close end : {Close::Escape, Close::Button}) {
                if (end == Close::Button && c.close[0] == '\0')
                    continue;
                SCOPED_TRACE(std::string(c.dialog) + (how == Open::Space ? " Space" : " click") +
                             (end == Close::Escape ? " Escape" : " its button"));
                app->root().navigate(c.page);
                settle();
                // Both pages have an employees box: the one of the page shown.
                const char* page = c.page == RootState::Workers  ? "workersPage"
                                   : c.page == RootState::Events ? "eventsPage"
                                                                 : "reportsPage";
                QQuickItem* opener = test::find_item(item(page), c.opener);
                ASSERT_NE(opener, nullptr);
                ASSERT_TRUE(opener->isEnabled());
                if (how == Open::Space) {
                    opener->forceActiveFocus(Qt::TabFocusReason);
                    settle();
                    key(Qt::Key_Space);
                } else {
                    click(opener);
                }
                QObject* d = dialog(c.dialog);
                ASSERT_NE(d, nullptr);
                if (end == Close::Escape)
                    key(Qt::Key_Escape);
                else
                    click(inside(d, c.close));
                ASSERT_EQ(dialog(c.dialog), nullptr);
                EXPECT_EQ(focused(), opener) << name_of(focused());
                EXPECT_TRUE(shows_focus_ring(opener)) << "no focus ring on " << c.opener;
            }
        }
    }
}

// Every question and form on the frame opens with the keyboard and its focus ring on
// the control Return acts through: the first control where it is a text input, else
// the button Return presses; Return then does what the dialog's rule says, and Escape
// closes it without acting and gives the keyboard back to the control that had it. Where
// Return presses nothing, the keyboard stays on the dialog itself and Return does nothing.
TEST_F(KeyboardWindowTest, ADialogOpensWithTheKeyboardOnTheControlReturnActsThrough) {
    post_workers({{4, "Jan", "Kowalski", "", "", {}, 0}});
    auto& tags = app->globals().tags();
    auto& workers = app->globals().workers();
    auto& devices = app->globals().devices();
    auto& settings = app->globals().settings();
    QString acted;
    tags.on_add_tag([&](const QString& tag, qint64, const QString&) {
        acted = "add " + tag;
        return answer_change();
    });
    tags.on_assign_tag([&](const QString& tag, qint64, const QString&) {
        acted = "assign " + tag;
        return answer_change();
    });
    tags.on_confirm_tag_reassignment([&](const QString& tag, qint64, const QString&) {
        acted = "reassign " + tag;
        return answer_change();
    });
    tags.on_delete_tag([&](const QString& tag) { acted = "delete tag " + tag; });
    workers.on_delete_worker([&](qint64 id) { acted = "delete worker " + QString::number(id); });
    devices.on_delete_device([&](const QString& key) { acted = "delete device " + key; });
    devices.on_erase_event_memory([&](const QString& key) { acted = "erase " + key; });
    app->globals().reports().on_workers_chosen([&](const QList<int>&) { acted = "chosen"; });
    settings.on_export_database([&](bool) { acted = "export"; });
    settings.on_start_database_import([&](bool) { acted = "import"; });
    tags.set_tag_to_assign("AA00000001");
    tags.set_tag_to_delete("AA00000002");
    tags.set_reassign_tag("AA00000003");
    tags.set_reassign_worker("Jan Kowalski");
    tags.set_reassign_worker_id(4);
    app->globals().new_tag().set_tag_token("0A1B2C3D4E");
    workers.set_current_row_index(0);
    devices.set_delete_device_key("24:0A:C4:12:AB:FE (2)");
    devices.set_delete_dialog_title("K716W (Hala A)");
    devices.set_clear_device_key("24:0A:C4:12:AB:FE");

    const struct {
        RootState::Dialog which;
        const char* control;  // "": the dialog itself keeps the keyboard
        Qt::Key key;          // pressed at the opening
        const char* acted;    // what it does ("": nothing, the dialog stays)
    } cases[] = {
        {RootState::NewTagDialog, "tagInput", Qt::Key_Return, "add 0A1B2C3D4E"},
        // No employee chosen: it opens on the employee box, where Return opens the list.
        {RootState::AssignTagDialog, "workerChooser", Qt::Key_Return, ""},
        {RootState::ReassignTagDialog, "dialogConfirmButton", Qt::Key_Return,
         "reassign AA00000003"},
        {RootState::WorkerSelectDialog, "chooseButton", Qt::Key_Return, "chosen"},
        {RootState::DeleteWorkerDialog, "dialogConfirmButton", Qt::Key_Return, "delete worker 4"},
        {RootState::DeleteWorkerDialog, "dialogConfirmButton", Qt::Key_Delete, "delete worker 4"},
        {RootState::DeleteTagDialog, "dialogConfirmButton", Qt::Key_Return,
         "delete tag AA00000002"},
        {RootState::DeleteDeviceDialog, "dialogConfirmButton", Qt::Key_Return,
         "delete device 24:0A:C4:12:AB:FE (2)"},
        {RootState::DeleteDeviceDialog, "dialogConfirmButton", Qt::Key_Delete,
         "delete device 24:0A:C4:12:AB:FE (2)"},
        {RootState::DbExportDialog, "confirmButton", Qt::Key_Return, "export"},
        {RootState::DbImportOptionsDialog, "confirmButton", Qt::Key_Return, "import"},
        {RootState::DeleteTagBlockedDialog, "dialogCloseButton", Qt::Key_Return, ""},
        // Return answers nothing here.
        {RootState::DeviceClearConfirmDialog, "", Qt::Key_Return, ""},
    };
    for (const auto& c : cases) {
        const QString name = RootState::dialog_name(c.which);
        SCOPED_TRACE(name.toStdString() + " " + QKeySequence(c.key).toString().toStdString());
        QQuickItem* opener = item("navTags");
        for (Qt::Key k : {Qt::Key_Escape, c.key}) {
            opener->forceActiveFocus(Qt::TabFocusReason);
            settle();
            acted.clear();
            app->root().open(c.which);
            QObject* d = dialog(name);
            ASSERT_NE(d, nullptr);
            QQuickItem* content = qvariant_cast<QQuickItem*>(d->property("contentItem"));
            if (c.control[0] == '\0') {
                EXPECT_EQ(focused(), content) << name_of(focused());
            } else {
                ASSERT_NE(focused(), nullptr);
                EXPECT_EQ(focused()->objectName(), c.control);
                EXPECT_TRUE(content->isAncestorOf(focused()));
                EXPECT_TRUE(shows_focus_ring(focused())) << "its focus ring is shown";
            }
            key(k);
            if (k == Qt::Key_Escape) {
                EXPECT_EQ(dialog(name), nullptr) << "Escape closes it";
                EXPECT_EQ(acted, "") << "without acting";
                EXPECT_EQ(focused(), opener) << name_of(focused());
                continue;
            }
            EXPECT_EQ(acted, c.acted);
            const bool stays = c.acted[0] == '\0' && c.which != RootState::DeleteTagBlockedDialog;
            EXPECT_EQ(dialog(name) != nullptr, stays);
            if (c.which == RootState::AssignTagDialog) {
                QObject* list =
                    qvariant_cast<QObject*>(inside(d, "workerChooser")->property("popup"));
                ASSERT_NE(list, nullptr);
                EXPECT_TRUE(list->property("visible").toBool()) << "Return opened no list";
            }
            app->root().close(c.which);
            settle();
        }
    }

    // The delete question of a terminal names the row it removes.
    app->root().open(RootState::DeleteDeviceDialog);
    QObject* question = dialog("DeleteDeviceDialog");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->property("title").toString(), "Rejestrator K716W (Hala A)");
    EXPECT_EQ(inside(question, "deviceKeyLine")->property("text").toString(),
              "Usuwany rejestrator: 24:0A:C4:12:AB:FE (2)");
    key(Qt::Key_Escape);

    // The download's dialog: the dialog alone while it reads (its Close does nothing
    // yet), then its Close, with the focus ring, once the batch is done.
    item("navTags")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(app->root().show_event_download());
    QObject* download = dialog("EventDownloadDialog");
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(focused(), qvariant_cast<QQuickItem*>(download->property("contentItem")));
    app->root().event_download_finished();
    ASSERT_TRUE(app->root().download_done());
    settle();
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), "dialogCloseButton");
    EXPECT_TRUE(shows_focus_ring(focused()));
    key(Qt::Key_Return);
    EXPECT_EQ(dialog("EventDownloadDialog"), nullptr);
    EXPECT_EQ(focused(), item("navTags"));
}

// The employee drop-down of the tag dialogs, with an employee added from it: the box
// shows her, she is the current entry (the list opened again marks her, Return keeps
// her), and assistive technology reads her as the value and the selected entry.
TEST_F(KeyboardWindowTest, TheEmployeeDropDownKeepsAndReportsItsCurrentEntry) {
    post_workers({{4, "Jan", "Kowalski", "", "", {}, 0}, {9, "Anna", "Nowak", "", "", {}, 0}});
    auto& tags = app->globals().tags();
    auto& workers = app->globals().workers();
    tags.set_tag_to_assign("AA00000001");
    app->root().open(RootState::AssignTagDialog);
    QObject* d = dialog("AssignTagDialog");
    ASSERT_NE(d, nullptr);
    QQuickItem* chooser = inside(d, "workerChooser");
    ASSERT_NE(chooser, nullptr);
    QMetaObject::invokeMethod(chooser, "activated", Q_ARG(int, 1));  // "— dodaj nowego —"
    settle();
    ASSERT_NE(dialog("AddWorkerDialog"), nullptr);
    app->root().close(RootState::AddWorkerDialog);
    settle();
    // The workers screen added her; the next list has her.
    workers.set_last_added_worker("Ola Nowa");
    workers.set_last_added_worker_id(12);
    workers.set_worker_added_serial(workers.worker_added_serial() + 1);
    post_workers({{4, "Jan", "Kowalski", "", "", {}, 0},
                  {9, "Anna", "Nowak", "", "", {}, 0},
                  {12, "Ola", "Nowa", "", "", {}, 0}});
    ASSERT_EQ(chooser->property("displayText").toString(), "Ola Nowa");
    const int row = chooser->property("currentIndex").toInt();
    EXPECT_EQ(tags.worker_choice_ids()->rows().at(row), 12);

    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(chooser);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(QAccessible::Value), "Ola Nowa");
    int selected = 0;
    for (int i = 0; i < box->childCount(); ++i) {
        QAccessibleInterface* entry = box->child(i);
        if (entry->role() == QAccessible::ListItem && entry->state().selected) {
            ++selected;
            EXPECT_EQ(entry->text(QAccessible::Name), "Ola Nowa");
        }
    }
    EXPECT_EQ(selected, 1);

    // Opened again by Return the list marks her; Return closes it and keeps her.
    const int add_requests = workers.add_worker_dialog_request();
    chooser->forceActiveFocus();
    key(Qt::Key_Return);
    QObject* popup = qvariant_cast<QObject*>(chooser->property("popup"));
    ASSERT_TRUE(popup->property("visible").toBool());
    EXPECT_EQ(chooser->property("listMark").toInt(), row);
    auto* list = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
    EXPECT_EQ(list->property("currentIndex").toInt(), row);
    // The open list's rows are in the tree once: as the combo box's entries.
    int rows_in_tree = 0;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
        for (int i = 0; i < at->childCount(); ++i) {
            QAccessibleInterface* child = at->child(i);
            if (child == nullptr)
                continue;
            if (child->role() == QAccessible::ListItem &&
                child->text(QAccessible::Name) == "Anna Nowak")
                ++rows_in_tree;
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&app->window()));
    EXPECT_EQ(rows_in_tree, 1);
    key(Qt::Key_Return);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(chooser->property("displayText").toString(), "Ola Nowa");
    EXPECT_EQ(chooser->property("workerId").toDouble(), 12);
    EXPECT_EQ(workers.add_worker_dialog_request(), add_requests) << "no add dialog";
    EXPECT_EQ(dialog("AddWorkerDialog"), nullptr);
}

// The add-new entry of the tag dialogs' employee drop-down: Up and Down only mark
// it (the box shows it, nothing opens); Return, Space or a click in the list pick
// it and open the employee form; cancelling the form, by Escape or "Anuluj", leaves
// the tag dialog open with its tag and the keyboard.
TEST_F(KeyboardWindowTest, OnlyAPickOfTheAddNewEntryOpensTheEmployeeForm) {
    post_workers({{4, "Jan", "Kowalski", "", "", {}, 0}, {9, "Anna", "Nowak", "", "", {}, 0}});
    auto& workers = app->globals().workers();
    const QString add_new = app->globals().texts().text("lbl_add_new_worker");
    enum class Pick { Return, Space, Click };
    enum class Cancel { Escape, Button };
    struct Case {
        RootState::Dialog dialog;
        Pick pick;
        Cancel cancel;
    };
    const Case cases[] = {{RootState::NewTagDialog, Pick::Return, Cancel::Escape},
                          {RootState::NewTagDialog, Pick::Space, Cancel::Button},
                          {RootState::NewTagDialog, Pick::Click, Cancel::Escape},
                          {RootState::AssignTagDialog, Pick::Return, Cancel::Button},
                          {RootState::AssignTagDialog, Pick::Space, Cancel::Escape}};
    for (const Case& c : cases) {
        const QString name = RootState::dialog_name(c.dialog);
        SCOPED_TRACE(name.toStdString() + " pick " + std::to_string(static_cast<int>(c.pick)) +
                     " cancel " + std::to_string(static_cast<int>(c.cancel)));
        app->globals().tags().set_tag_to_assign("AA00000001");
        app->globals().new_tag().set_tag_token("0A1B2C3D4E");
        app->root().open(c.dialog);
        QObject* d = dialog(name);
        ASSERT_NE(d, nullptr);
        if (c.dialog == RootState::NewTagDialog)
            click(inside(d, "assignCheckBox"));
        QQuickItem* chooser = inside(d, "workerChooser");
        chooser->forceActiveFocus(Qt::TabFocusReason);
        settle();
        const int requests = workers.add_worker_dialog_request();

        // Down marks the entry, Down again chooses the first employee, Up marks it again.
        key(Qt::Key_Down);
        EXPECT_EQ(chooser->property("currentIndex").toInt(), 1);
        EXPECT_EQ(chooser->property("displayText").toString(), add_new);
        key(Qt::Key_Down);
        EXPECT_EQ(chooser->property("workerId").toDouble(), 4);
        key(Qt::Key_Up);
        EXPECT_EQ(chooser->property("displayText").toString(), add_new);
        EXPECT_EQ(chooser->property("workerId").toDouble(), 4) << "a mark chooses nobody";
        EXPECT_EQ(workers.add_worker_dialog_request(), requests);
        EXPECT_EQ(dialog("AddWorkerDialog"), nullptr);

        switch (c.pick) {
            case Pick::Return:
                key(Qt::Key_Return);
                break;
            case Pick::Space:
                key(Qt::Key_Space);
                break;
            case Pick::Click: {
                key(Qt::Key_Up);  // the placeholder: the list opens on it
                key(Qt::Key_Return);
                auto* popup = qvariant_cast<QObject*>(chooser->property("popup"));
                ASSERT_TRUE(popup->property("visible").toBool());
                auto* list = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
                QQuickItem* entry = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry),
                                          Q_ARG(int, 1));
                click(entry);
                break;
            }
        }
        EXPECT_EQ(workers.add_worker_dialog_request(), requests + 1);
        QObject* form = dialog("AddWorkerDialog");
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(chooser->property("workerId").toDouble(), c.pick == Pick::Click ? -1 : 4);
        if (c.cancel == Cancel::Escape)
            key(Qt::Key_Escape);
        else
            click(inside(form, "dialogCancelFooter"));
        EXPECT_EQ(dialog("AddWorkerDialog"), nullptr);
        ASSERT_EQ(dialog(name), d) << "the tag dialog stays";
        if (c.dialog == RootState::NewTagDialog) {
            EXPECT_EQ(inside(d, "tagInput")->property("text").toString(), "0A1B2C3D4E");
        }
        EXPECT_TRUE(d->property("activeFocus").toBool()) << "it has the keyboard again";
        EXPECT_NE(chooser->property("displayText").toString(), add_new);
        // Another employee chosen after the cancel: one added later does not replace him.
        QMetaObject::invokeMethod(chooser, "activated", Q_ARG(int, 3));  // Anna Nowak
        settle();
        ASSERT_EQ(chooser->property("workerId").toDouble(), 9);
        workers.set_last_added_worker("Ola Nowa");
        workers.set_last_added_worker_id(12);
        workers.set_worker_added_serial(workers.worker_added_serial() + 1);
        settle();
        EXPECT_EQ(chooser->property("workerId").toDouble(), 9);
        app->root().close(c.dialog);
        settle();
    }
}

// Two employees named alike are told apart by position and department wherever one
// is picked: the tag dialogs' drop-down, the events and reports pages' picker, the
// add-event dialog; a name without a namesake stays bare.
TEST_F(KeyboardWindowTest, NamesakesAreToldApartInEveryPicker) {
    const std::vector<db::Worker> staff = {{4, "Jan", "Kowalski", "Magazynier", "Hala A", {}, 0},
                                           {7, "Jan", "Kowalski", "Kierowca", "", {}, 0},
                                           {9, "Anna", "Nowak", "Księgowa", "Biuro", {}, 0}};
    post_workers(staff);
    const QString first = QString::fromUtf8("Jan Kowalski (Magazynier, Hala A)");
    const QString second = QString::fromUtf8("Jan Kowalski (Kierowca)");
    const std::vector<QString> labels{first, second, "Anna Nowak"};
    EXPECT_EQ(app->globals().events().worker_labels()->rows(), labels);
    // The names the reports print stay bare.
    EXPECT_EQ(app->globals().events().worker_names()->rows(),
              (std::vector<QString>{"Jan Kowalski", "Jan Kowalski", "Anna Nowak"}));
    const auto& choices = app->globals().tags().worker_choices()->rows();
    EXPECT_EQ(std::vector<QString>(choices.begin() + 2, choices.end()), labels);

    // The tag dialogs: the choice and the name the question is asked with.
    app->globals().tags().set_tag_to_assign("AA00000001");
    QString assigned;
    app->globals().tags().on_assign_tag([&](const QString&, qint64 id, const QString& name) {
        assigned = QString::number(id) + "|" + name;
        return qint64{0};
    });
    for (RootState::Dialog which : {RootState::AssignTagDialog, RootState::NewTagDialog}) {
        const QString name = RootState::dialog_name(which);
        SCOPED_TRACE(name.toStdString());
        app->root().open(which);
        QQuickItem* chooser = inside(dialog(name), "workerChooser");
        ASSERT_NE(chooser, nullptr);
        for (int i = 0; i < 3; ++i) {
            QString text;
            QMetaObject::invokeMethod(chooser, "textAt", Q_RETURN_ARG(QString, text),
                                      Q_ARG(int, i + 2));
            EXPECT_EQ(text, labels[i]);
        }
        QMetaObject::invokeMethod(chooser, "activated", Q_ARG(int, 3));
        settle();
        EXPECT_EQ(chooser->property("displayText").toString(), second);
        app->root().close(which);
        settle();
    }
    app->root().open(RootState::AssignTagDialog);
    QObject* d = dialog("AssignTagDialog");
    QMetaObject::invokeMethod(inside(d, "workerChooser"), "activated", Q_ARG(int, 2));
    settle();
    QMetaObject::invokeMethod(d, "confirmed");
    settle();
    EXPECT_EQ(assigned, "4|" + first);

    // The employee picker of the events and reports pages.
    app->root().open(RootState::WorkerSelectDialog);
    QObject* picker = dialog("WorkerSelectDialog");
    ASSERT_NE(picker, nullptr);
    QStringList names;
    for (const QVariant& v : picker->property("names").toList())
        names.push_back(v.toString());
    EXPECT_EQ(names, (QStringList{first, second, "Anna Nowak"}));
    app->root().close(RootState::WorkerSelectDialog);
    settle();

    // The add-event dialog, prepared for the second namesake.
    app->globals().events().set_add_worker_id(7);
    app->globals().events().set_add_worker_name("Jan Kowalski");
    app->root().open(RootState::AddEventDialog);
    QQuickItem* add_chooser = inside(dialog("AddEventDialog"), "addWorkerChooser");
    ASSERT_NE(add_chooser, nullptr);
    EXPECT_EQ(add_chooser->property("displayText").toString(), second);
    QMetaObject::invokeMethod(add_chooser, "activated", Q_ARG(int, 0));
    settle();
    EXPECT_EQ(add_chooser->property("displayText").toString(), first);

    // Once the namesake is gone the bare name is back.
    post_workers({staff[0], staff[2]});
    EXPECT_EQ(app->globals().events().worker_labels()->rows(),
              (std::vector<QString>{"Jan Kowalski", "Anna Nowak"}));
}

}  // namespace
}  // namespace zud::ui

namespace zud::ui {
namespace {

// The period's date popup by keys alone: it opens with the keyboard on the day grid;
// Tab and Shift+Tab go round its own controls (the grid among them) and never reach
// the page or the sidebar behind it; the arrows move the marked day, which carries the
// focus ring, and Space chooses it; Escape closes it with nothing chosen.
TEST_F(KeyboardWindowTest, TheDatePopupIsUsedByKeysAlone) {
    auto& events = app->globals().events();
    events.set_range_start(UiDate{1, 1, 2024});
    app->root().navigate(RootState::Events);
    settle();
    item("rangeStartButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    QObject* popup = dialog("RangeStartDialog");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->property("modal").toBool()) << "nothing behind it takes the mouse";
    QQuickItem* grid = inside(popup, "dayGrid");
    ASSERT_NE(grid, nullptr);
    // The grid holds the keyboard on its marked day.
    auto in_grid = [&] { return focused() == grid || grid->isAncestorOf(focused()); };
    EXPECT_TRUE(in_grid());
    EXPECT_EQ(focused(), inside(popup, "dayCell0")) << "1 January 2024, a Monday";
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Table);
    EXPECT_EQ(face->text(QAccessible::Name), "01.01.2024") << "the marked date";

    QQuickItem* content = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
    for (Qt::Key k : {Qt::Key_Tab, Qt::Key_Backtab}) {
        std::set<std::string> reached;
        for (int i = 0; i < 12; ++i) {
            key(k);
            ASSERT_NE(focused(), nullptr);
            ASSERT_TRUE(content->isAncestorOf(focused()))
                << "Tab left the popup for " << focused()->objectName().toStdString();
            reached.insert(in_grid() ? std::string("dayGrid")
                                     : focused()->objectName().toStdString());
        }
        for (const char* name : {"yearChooser", "monthChooser", "dayGrid", "dialogConfirmButton",
                                 "dialogCancelFooter"})
            EXPECT_EQ(reached.count(name), 1u) << name;
    }
    while (!in_grid())
        key(Qt::Key_Tab);

    // From the 1st: two weeks on, one day back and forth.
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
        key(k);
    QQuickItem* fifteenth = nullptr;
    for (int i = 0; i < 42; ++i) {
        QQuickItem* cell = inside(popup, "dayCell" + QString::number(i));
        if (cell != nullptr && cell->property("day").toInt() == 15)
            fifteenth = cell;
    }
    ASSERT_NE(fifteenth, nullptr);
    EXPECT_TRUE(fifteenth->property("is_selected").toBool());
    EXPECT_EQ(focused(), fifteenth) << "the day reached holds the keyboard";
    EXPECT_EQ(fifteenth->property("border").value<QObject*>()->property("width"), 2);
    key(Qt::Key_Space);
    EXPECT_EQ(dialog("RangeStartDialog"), nullptr);
    EXPECT_EQ(events.range_start(), (UiDate{15, 1, 2024}));
    EXPECT_EQ(app->root().current_page(), RootState::Events) << "the page behind stays";

    // Escape: nothing chosen.
    item("rangeStartButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_NE(dialog("RangeStartDialog"), nullptr);
    key(Qt::Key_Right);
    key(Qt::Key_Tab);
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("RangeStartDialog"), nullptr);
    EXPECT_EQ(events.range_start(), (UiDate{15, 1, 2024}));
    EXPECT_EQ(focused(), item("rangeStartButton")) << "the keyboard is back where it was";
}

// The arrows move the marked day from its day in the month shown: a 31st taken into
// February by the month chooser is its last day there, and so is the 31 February a
// period stored so brings; one step on is then the first of March, one back the day
// before the last.
TEST_F(KeyboardWindowTest, TheDatePopupsArrowsMoveFromTheDayOfTheMonthShown) {
    auto& events = app->globals().events();
    app->root().navigate(RootState::Events);
    settle();
    const struct {
        UiDate start;
        Qt::Key month_key;   // pressed on the month chooser; Key_unknown: the month left
        const char* marked;  // the title once the month is chosen
        Qt::Key arrow;
        UiDate chosen;
    } cases[] = {
        {{31, 1, 2025}, Qt::Key_Down, "28.02.2025", Qt::Key_Right, {1, 3, 2025}},
        {{31, 1, 2024}, Qt::Key_Down, "29.02.2024", Qt::Key_Right, {1, 3, 2024}},
        {{31, 1, 2025}, Qt::Key_Down, "28.02.2025", Qt::Key_Left, {27, 2, 2025}},
        {{31, 3, 2025}, Qt::Key_Up, "28.02.2025", Qt::Key_Down, {7, 3, 2025}},
        {{31, 3, 2025}, Qt::Key_Up, "28.02.2025", Qt::Key_Up, {21, 2, 2025}},
        {{31, 2, 2025}, Qt::Key_unknown, "31.02.2025", Qt::Key_Right, {1, 3, 2025}},
        {{31, 2, 2025}, Qt::Key_unknown, "31.02.2025", Qt::Key_Left, {27, 2, 2025}},
        {{30, 2, 2024}, Qt::Key_unknown, "30.02.2024", Qt::Key_Down, {7, 3, 2024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.day << "." << c.start.month << "."
                                        << c.start.year << " " << c.arrow);
        events.set_range_start(c.start);
        settle();
        item("rangeStartButton")->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        QObject* popup = dialog("RangeStartDialog");
        ASSERT_NE(popup, nullptr);
        QQuickItem* grid = inside(popup, "dayGrid");
        auto in_grid = [&] { return focused() == grid || grid->isAncestorOf(focused()); };
        ASSERT_TRUE(in_grid());
        if (c.month_key != Qt::Key_unknown) {
            while (focused()->objectName() != "monthChooser")
                key(Qt::Key_Tab);
            key(c.month_key);
            while (!in_grid())
                key(Qt::Key_Tab);
        }
        EXPECT_EQ(inside(popup, "dateTitleLine")->property("text").toString(), c.marked);
        key(c.arrow);
        // The day reached is the one marked in the month shown.
        int marked = 0;
        for (int i = 0; i < 42; ++i) {
            QQuickItem* cell = inside(popup, "dayCell" + QString::number(i));
            if (cell != nullptr && cell->property("is_selected").toBool())
                marked = cell->property("day").toInt();
        }
        EXPECT_EQ(marked, c.chosen.day);
        key(Qt::Key_Space);
        EXPECT_EQ(dialog("RangeStartDialog"), nullptr);
        EXPECT_EQ(events.range_start(), c.chosen);
    }
}

// The window loses the keyboard to another window (another program, a message box
// over the dialog) and gets it back while a dialog of a page is open: the keyboard is
// back on the control of the dialog it was on, with its focus ring, and the next keys
// (Tab, a letter typed, Delete, Escape) act in the dialog; none reaches the page
// behind it. Escape then gives the keyboard back to the page's control that opened it.
TEST_F(KeyboardWindowTest, EveryDialogOfAPageHasTheKeyboardBackWhenTheWindowHasItAgain) {
    post_workers({{4, "Jan", "Kowalski", "", "", {}, 0}});
    auto& tags = app->globals().tags();
    auto& workers = app->globals().workers();
    auto& devices = app->globals().devices();
    QString acted;
    tags.on_delete_tag([&](const QString& tag) { acted += "delete tag " + tag; });
    workers.on_delete_worker([&](qint64 id) { acted += "delete worker " + QString::number(id); });
    devices.on_delete_device([&](const QString& key) { acted += "delete device " + key; });
    tags.set_tag_to_assign("AA00000001");
    tags.set_tag_to_delete("AA00000002");
    app->globals().new_tag().set_tag_token("0A1B2C3D4E");
    workers.set_current_row_index(0);
    devices.set_delete_device_key("24:0A:C4:12:AB:FE (2)");
    devices.set_delete_dialog_title("K716W (Hala A)");
    devices.set_clear_device_key("24:0A:C4:12:AB:FE");
    const struct {
        RootState::Page page;
        const char* opener;  // the page's control that opens it (Space) or had the keyboard
        RootState::Dialog which;
        bool by_space;        // Space on the opener opens it; else the logic does
        const char* deleted;  // what Delete does in it ("": nothing)
    } cases[] = {
        {RootState::Workers, "addWorkerButton", RootState::AddWorkerDialog, true, ""},
        {RootState::Workers, "editWorkerButton", RootState::EditWorkerDialog, true, ""},
        {RootState::Workers, "deleteWorkerButton", RootState::DeleteWorkerDialog, false,
         "delete worker 4"},
        {RootState::Events, "addEventButton", RootState::AddEventDialog, true, ""},
        {RootState::Events, "rangeStartButton", RootState::RangeStartDialog, true, ""},
        {RootState::Events, "workersBox", RootState::WorkerSelectDialog, true, ""},
        {RootState::Tags, "tagFilterField", RootState::NewTagDialog, false, ""},
        {RootState::Tags, "tagFilterField", RootState::AssignTagDialog, false, ""},
        {RootState::Tags, "tagFilterField", RootState::DeleteTagDialog, false, ""},
        {RootState::Devices, "navDevices", RootState::DeleteDeviceDialog, false,
         "delete device 24:0A:C4:12:AB:FE (2)"},
        {RootState::Devices, "navDevices", RootState::DeviceClearConfirmDialog, false, ""},
    };
    QWindow other;
    other.resize(200, 100);
    // Another window takes the keyboard for a while (the page's timers run), then
    // this one gets it back.
    auto away_and_back = [&] {
        other.show();
        other.requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app->window().isActive(); }));
        QTest::qWait(50);
        settle();
        other.hide();
        app->window().requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->window().isActive(); }));
        settle();
    };
    for (const auto& c : cases) {
        const QString name = RootState::dialog_name(c.which);
        SCOPED_TRACE(name.toStdString());
        app->root().navigate(c.page);
        settle();
        const char* page = c.page == RootState::Workers  ? "workersPage"
                           : c.page == RootState::Events ? "eventsPage"
                           : c.page == RootState::Tags   ? "tagsPage"
                                                         : "";
        QQuickItem* opener =
            page[0] != '\0' ? test::find_item(item(page), c.opener) : item(c.opener);
        ASSERT_NE(opener, nullptr);
        opener->forceActiveFocus(Qt::TabFocusReason);
        settle();
        if (c.by_space)
            key(Qt::Key_Space);
        else
            app->root().open(c.which);
        QObject* d = dialog(name);
        ASSERT_NE(d, nullptr);
        QQuickItem* content = qvariant_cast<QQuickItem*>(d->property("contentItem"));
        auto in_dialog = [&] {
            return focused() != nullptr &&
                   (focused() == content || content->isAncestorOf(focused()));
        };
        // The keyboard on the dialog's next control, where it has one.
        key(Qt::Key_Tab);
        ASSERT_TRUE(in_dialog()) << name_of(focused());
        QQuickItem* was = focused();
        away_and_back();
        EXPECT_EQ(focused(), was) << name_of(focused());
        if (was != content) {
            EXPECT_TRUE(shows_focus_ring(was)) << "no focus ring on " << name_of(was);
        }
        // Once more, the keyboard on a text input of the dialog where it has one.
        for (int i = 0; i < 8 && !focused()->property("cursorPosition").isValid(); ++i)
            key(Qt::Key_Tab);
        EXPECT_TRUE(in_dialog()) << "Tab left the dialog for " << name_of(focused());
        QQuickItem* input = focused();
        // (A field of digits takes no letter.)
        const bool text_input = input->property("cursorPosition").isValid() &&
                                !input->property("readOnly").toBool() &&
                                input->property("validator").value<QObject*>() == nullptr;
        const QString before = input->property("text").toString();
        away_and_back();
        EXPECT_EQ(focused(), input) << name_of(focused());
        QTest::keyClick(&app->window(), Qt::Key_Q);
        settle();
        EXPECT_TRUE(in_dialog()) << name_of(focused());
        if (text_input) {
            EXPECT_EQ(input->property("text").toString(), before + "q")
                << "the letter is typed there";
        }
        for (const char* filter : {"filterField", "tagFilterField"}) {
            if (QQuickItem* field = test::find_item(app->window().contentItem(), filter)) {
                EXPECT_EQ(field->property("text").toString(), "") << filter;
            }
        }
        acted.clear();
        if (c.deleted[0] != '\0') {
            // Delete confirms in the dialog (it closes), and nothing else acts.
            away_and_back();
            key(Qt::Key_Delete);
            EXPECT_EQ(acted, c.deleted);
            EXPECT_EQ(dialog(name), nullptr);
            continue;
        }
        away_and_back();
        key(Qt::Key_Escape);
        EXPECT_EQ(acted, "") << "a key reached the page";
        EXPECT_EQ(dialog(name), nullptr) << "Escape closes it";
        EXPECT_EQ(focused(), opener) << name_of(focused());
    }
}

}  // namespace
}  // namespace zud::ui
