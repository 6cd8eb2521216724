// Dialogs asked for through request counters of the globals: the change is
// acted on from the event loop, once per pass, and only when the value differs
// from the one last seen; the shown dialog has the keyboard focus.
#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::settle;

class PopupRequests : public test::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(open());
        window().show();
        settle();
    }
    // Live instances of a dialog (shown or closing), after the event loop has run.
    QList<QObject*> instances(const QString& name) {
        settle();
        QList<QObject*> found;
        for (QObject* o : app->window().findChildren<QObject*>(name))
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                found.push_back(o);
        return found;
    }
    int created(const QString& name) {
        int count = 0;
        for (QObject* o : app->window().findChildren<QObject*>(name))
            if (o->inherits("QQuickPopup"))
                ++count;
        return count;
    }
};

struct Request {
    const char* dialog;
    std::function<int(SharedGlobals&)> get;
    std::function<void(SharedGlobals&, int)> set;
};

std::vector<Request> requests() {
    return {
        {"RfidReaderFormatDialog",
         [](SharedGlobals& g) { return g.keyboard_reader().format_prompt_count(); },
         [](SharedGlobals& g, int v) { g.keyboard_reader().set_format_prompt_count(v); }},
        {"FirmwareUpdateProgressDialog",
         [](SharedGlobals& g) { return g.firmware().progress_dialog_request(); },
         [](SharedGlobals& g, int v) { g.firmware().set_progress_dialog_request(v); }},
        {"AppUpdateVersionDialog",
         [](SharedGlobals& g) { return g.app_update().version_dialog_request(); },
         [](SharedGlobals& g, int v) { g.app_update().set_version_dialog_request(v); }},
        {"AppUpdateProgressDialog",
         [](SharedGlobals& g) { return g.app_update().progress_dialog_request(); },
         [](SharedGlobals& g, int v) { g.app_update().set_progress_dialog_request(v); }},
        {"ReassignTagDialog", [](SharedGlobals& g) { return g.tags().reassign_dialog_request(); },
         [](SharedGlobals& g, int v) { g.tags().set_reassign_dialog_request(v); }},
        {"DeleteTagDialog", [](SharedGlobals& g) { return g.tags().delete_dialog_request(); },
         [](SharedGlobals& g, int v) { g.tags().set_delete_dialog_request(v); }},
        {"DeleteTagBlockedDialog",
         [](SharedGlobals& g) { return g.tags().delete_blocked_request(); },
         [](SharedGlobals& g, int v) { g.tags().set_delete_blocked_request(v); }},
        {"DeviceConfigDialog", [](SharedGlobals& g) { return g.devices().config_dialog_request(); },
         [](SharedGlobals& g, int v) { g.devices().set_config_dialog_request(v); }},
        {"DeleteDeviceDialog", [](SharedGlobals& g) { return g.devices().delete_dialog_request(); },
         [](SharedGlobals& g, int v) { g.devices().set_delete_dialog_request(v); }},
        {"FirmwareUpdateConfirmDialog",
         [](SharedGlobals& g) { return g.devices().firmware_dialog_request(); },
         [](SharedGlobals& g, int v) { g.devices().set_firmware_dialog_request(v); }},
    };
}

TEST_F(PopupRequests, CountersShowTheirDialogOncePerPassAndOnlyOnAChange) {
    struct Step {
        const char* what;
        std::vector<int> deltas;  // applied one after the other before the loop runs
        int shown;                // instances up afterwards (the dialog is closed first)
    };
    const Step steps[] = {
        {"+1 +1 before the pass: one dialog", {1, 1}, 1},
        {"+1 -1 before the pass: none", {1, -1}, 0},
        {"a decrease shows it", {-1}, 1},
        {"a reset to 0 shows it", {0}, 1},
    };
    for (const Request& r : requests()) {
        SCOPED_TRACE(r.dialog);
        SharedGlobals& g = app->globals();
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            for (int d : s.deltas)
                r.set(g, d == 0 ? 0 : r.get(g) + d);
            if (s.deltas == std::vector<int>{0} && r.get(g) == 0) {
                r.set(g, 5);
                settle();
                for (QObject* o : instances(r.dialog))
                    QMetaObject::invokeMethod(o, "close");
                settle();
                r.set(g, 0);
            }
            const auto up = instances(r.dialog);
            EXPECT_EQ(up.size(), s.shown);
            EXPECT_EQ(created(r.dialog), s.shown);
            for (QObject* o : up)
                QMetaObject::invokeMethod(o, "close");
            settle();
        }
    }
}

TEST_F(PopupRequests, ARepeatReplacesTheOpenDialogWhichHasTheFocus) {
    SharedGlobals& g = app->globals();
    g.keyboard_reader().set_format_prompt_count(1);
    auto first = instances("RfidReaderFormatDialog");
    ASSERT_EQ(first.size(), 1);
    QPointer<QObject> old = first.front();
    g.keyboard_reader().set_format_prompt_count(2);
    auto second = instances("RfidReaderFormatDialog");
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second.front(), old.data());
    settle();
    EXPECT_TRUE(old.isNull());
    auto* content = qvariant_cast<QQuickItem*>(second.front()->property("contentItem"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->hasActiveFocus());
    // Return (the reader types it after a tag) leaves the question up; Escape closes it.
    QTest::keyClick(&app->window(), Qt::Key_Return);
    EXPECT_EQ(instances("RfidReaderFormatDialog").size(), 1);
    QTest::keyClick(&app->window(), Qt::Key_Escape);
    EXPECT_EQ(instances("RfidReaderFormatDialog").size(), 0);
    // The next request shows it again.
    g.keyboard_reader().set_format_prompt_count(3);
    EXPECT_EQ(instances("RfidReaderFormatDialog").size(), 1);
}

TEST_F(PopupRequests, ValuesHeldAtStartShowNothing) {
    test::qt_app();
    app.reset();
    ASSERT_TRUE(test::open_window(app));
    app->window().show();
    for (const Request& r : requests())
        EXPECT_TRUE(instances(r.dialog).isEmpty()) << r.dialog;
}

TEST_F(PopupRequests, UpdateResultsReplaceTheProgressDialogOnlyWhileItWasShown) {
    auto& update = app->globals().app_update();
    // Finished while no progress dialog was shown: nothing.
    update.set_download_complete(true);
    EXPECT_TRUE(instances("AppUpdateDoneDialog").isEmpty());
    update.set_download_complete(false);
    settle();
    // Progress shown, then finished: progress closed and done shown in one pass.
    update.set_progress_dialog_request(update.progress_dialog_request() + 1);
    EXPECT_EQ(instances("AppUpdateProgressDialog").size(), 1);
    update.set_download_complete(true);
    EXPECT_TRUE(instances("AppUpdateProgressDialog").isEmpty());
    EXPECT_EQ(instances("AppUpdateDoneDialog").size(), 1);
    // A failure text shows the failure dialog in place of the progress dialog;
    // the same text again shows nothing, and an empty text shows and closes nothing.
    update.set_progress_dialog_request(update.progress_dialog_request() + 1);
    EXPECT_EQ(instances("AppUpdateProgressDialog").size(), 1);
    update.set_download_error("Brak sieci");
    EXPECT_TRUE(instances("AppUpdateProgressDialog").isEmpty());
    auto failed = instances("AppUpdateFailedDialog");
    ASSERT_EQ(failed.size(), 1);
    QMetaObject::invokeMethod(failed.front(), "close");
    update.set_progress_dialog_request(update.progress_dialog_request() + 1);
    settle();
    update.set_download_error("Brak sieci");
    EXPECT_TRUE(instances("AppUpdateFailedDialog").isEmpty());
    update.set_download_error("");
    EXPECT_TRUE(instances("AppUpdateFailedDialog").isEmpty());
    EXPECT_EQ(instances("AppUpdateProgressDialog").size(), 1);
}

// Every hosted dialog, opened 50 times: shown again while open (the new one replaces
// the old), closed by the logic, or closed by itself (its own close, as its buttons
// and Escape do). No instance outlives its closing, and none warns (TearDown).
TEST_F(PopupRequests, FiftyOpeningsOfEachHostedDialogLeaveNoLiveInstance) {
    for (auto kind : RootState::dialogs()) {
        QString name = RootState::dialog_name(kind);
        SCOPED_TRACE(name.toStdString());
        for (int i = 0; i < 50; ++i) {
            app->root().open(kind);
            settle();
            if (i % 3 == 2) {
                app->root().close(kind);
            } else if (i % 3 == 0) {
                for (QObject* o : instances(name))
                    QMetaObject::invokeMethod(o, "close");
            }
        }
        EXPECT_EQ(instances(name).size(), 1);  // the last opening is still shown
        app->root().close(kind);
        settle();
        EXPECT_EQ(created(name), 0);
    }
}

}  // namespace
}  // namespace zud::ui
