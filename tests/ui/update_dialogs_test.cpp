// The program-update dialogs in the real window, offscreen: the choice of the
// build, the download progress, the failure and the ready dialog, and the prompt
// at close. Each is opened the way the window opens it and driven by clicks.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <climits>
#include <memory>

#include "main/window_clicks.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::scene_rect;
using test::settle;

class UpdateDialogs : public test::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(WindowTest::open());
        app->window().resize(1000, 700);
        app->window().show();
        update().on_download_update([this] { ++downloads; });
        update().on_cancel_download([this] { ++cancels; });
        update().on_install_update([this] { ++installs; });
        settle();
    }
    AppUpdateState& update() { return app->globals().app_update(); }
    void lay_out() {
        settle();
        (void)app->window().grabWindow();
    }
    // The shown instance of a dialog, or none.
    QObject* shown(const char* name) {
        lay_out();
        QObject* found = nullptr;
        for (QObject* o : app->window().findChildren<QObject*>(name)) {
            if (o->inherits("QQuickPopup") && o->property("visible").toBool()) {
                EXPECT_EQ(found, nullptr) << "two " << name << " shown";
                found = o;
            }
        }
        return found;
    }
    QObject* open(RootState::Dialog kind) {
        app->root().open(kind);
        return shown(RootState::dialog_name(kind).toUtf8().constData());
    }
    // An item inside a shown dialog (or inside another item) by its name.
    QQuickItem* part(QObject* within, const char* name) {
        auto* root = qobject_cast<QQuickItem*>(within);
        if (root == nullptr)
            root = qvariant_cast<QQuickItem*>(within->property("contentItem"));
        EXPECT_NE(root, nullptr) << name;
        if (root == nullptr)
            return nullptr;
        for (QQuickItem* item : app->window().findChildren<QQuickItem*>(name))
            if (root->isAncestorOf(item))
                return item;
        ADD_FAILURE() << "no " << name;
        return nullptr;
    }
    bool visible(QObject* within, const char* name) {
        QQuickItem* item = part(within, name);
        return item != nullptr && item->isVisible();
    }
    QString text_of(QObject* within, const char* name) {
        QQuickItem* item = part(within, name);
        return item != nullptr ? item->property("text").toString() : QString();
    }
    void click(QObject* dialog, const char* name) {
        QQuickItem* item = part(dialog, name);
        ASSERT_NE(item, nullptr) << name;
        test::click_at(app->window(), scene_rect(item).center());
        settle();
    }
    static double height_of(QObject* dialog) { return dialog->property("height").toDouble(); }

    int downloads = 0;
    int cancels = 0;
    int installs = 0;
};

// The version choice: which block shows, which option counts as chosen, and what
// Aktualizuj hands over, for the offers a check can leave and the user's clicks.
TEST_F(UpdateDialogs, VersionChoiceHandsOverTheChosenBuild) {
    struct Case {
        const char* what;
        bool release;
        bool debug;
        const char* click;       // an option clicked before Aktualizuj, or none
        bool debug_after_click;  // the development offer after the click
        bool options_shown;
        bool release_checked;
        bool debug_checked;
        bool downloads;
        bool debug_build;
    };
    const Case cases[] = {
        {"nothing offered", false, false, nullptr, false, false, false, false, false, false},
        {"release only", true, false, nullptr, false, true, true, false, true, false},
        {"both, nothing clicked", true, true, nullptr, true, true, false, true, true, true},
        {"both, release clicked", true, true, "releaseOption", true, true, true, false, true,
         false},
        {"release only, the dimmed option clicked", true, false, "debugOption", false, true, true,
         false, true, false},
        {"development only", false, true, nullptr, true, true, false, true, true, true},
        {"development chosen, then no longer offered", true, true, "debugOption", false, true,
         false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        update().set_release_version_available(c.release);
        update().set_debug_version_available(c.debug);
        update().set_download_debug_build(!c.debug_build);
        const int request = update().progress_dialog_request();
        downloads = 0;
        QObject* dialog = open(RootState::AppUpdateVersionDialog);
        ASSERT_NE(dialog, nullptr);
        if (c.click != nullptr)
            click(dialog, c.click);
        update().set_debug_version_available(c.debug_after_click);
        lay_out();
        EXPECT_EQ(visible(dialog, "versionOptions"), c.options_shown);
        EXPECT_EQ(visible(dialog, "noVersionLine"), !c.options_shown);
        if (c.options_shown) {
            EXPECT_EQ(visible(part(dialog, "releaseOption"), "optionDot"), c.release_checked);
            EXPECT_EQ(visible(part(dialog, "debugOption"), "optionDot"), c.debug_checked);
        }
        QQuickItem* button = part(dialog, "downloadButton");
        ASSERT_NE(button, nullptr);
        EXPECT_DOUBLE_EQ(button->opacity(), c.options_shown ? 1.0 : 0.5);
        click(dialog, "downloadButton");
        EXPECT_EQ(downloads, c.downloads ? 1 : 0);
        EXPECT_EQ(update().progress_dialog_request(), request + (c.downloads ? 1 : 0));
        if (c.downloads) {
            EXPECT_EQ(update().download_debug_build(), c.debug_build);
            EXPECT_EQ(shown("AppUpdateVersionDialog"), nullptr);
            app->root().close(RootState::AppUpdateProgressDialog);
        } else {
            ASSERT_EQ(shown("AppUpdateVersionDialog"), dialog);
            click(dialog, "cancelButton");
            EXPECT_EQ(shown("AppUpdateVersionDialog"), nullptr);
            EXPECT_EQ(shown("AppUpdateProgressDialog"), nullptr);
        }
        settle();
    }
}

TEST_F(UpdateDialogs, VersionChoiceComparesWithTheCurrentTextAndSaturatesTheRequest) {
    update().set_release_version_available(true);
    update().set_debug_version_available(true);
    update().set_progress_dialog_request(INT_MAX);
    settle();
    app->root().close(RootState::AppUpdateProgressDialog);  // modal: it would take the clicks
    settle();
    QObject* dialog = open(RootState::AppUpdateVersionDialog);
    ASSERT_NE(dialog, nullptr);
    click(dialog, "debugOption");
    // A language change while the dialog is open: the development option chosen under
    // the old text no longer counts as the development build.
    app->globals().texts().set_text("opt_version_dev", QString("Development / debug"));
    lay_out();
    EXPECT_FALSE(visible(part(dialog, "debugOption"), "optionDot"));
    click(dialog, "downloadButton");
    EXPECT_EQ(downloads, 1);
    EXPECT_FALSE(update().download_debug_build());
    EXPECT_EQ(update().progress_dialog_request(), INT_MAX);
}

TEST_F(UpdateDialogs, VersionChoiceHeightFollowsItsContentAndTheWindow) {
    update().set_release_version_available(true);
    QObject* dialog = open(RootState::AppUpdateVersionDialog);
    ASSERT_NE(dialog, nullptr);
    QQuickItem* caption_text = part(dialog, "captionText");
    ASSERT_NE(caption_text, nullptr);
    const double caption = caption_text->height();
    EXPECT_DOUBLE_EQ(height_of(dialog), 138 + caption + 48);
    app->window().resize(1000, 160);
    lay_out();
    EXPECT_DOUBLE_EQ(height_of(dialog), 120);
}

TEST_F(UpdateDialogs, ProgressShowsTheVersionsAndTheShareDownloaded) {
    update().set_app_version("4.1.20");
    update().set_latest_version("4.1.21");
    update().set_progress_dialog_request(update().progress_dialog_request() + 1);
    QObject* dialog = shown("AppUpdateProgressDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(app->root().update_progress_open());
    EXPECT_EQ(text_of(dialog, "currentVersionText"), "4.1.20");
    EXPECT_EQ(text_of(dialog, "latestVersionText"), "4.1.21");
    EXPECT_EQ(text_of(dialog, "prefixText"), "Aktualizacja aplikacji ");
    EXPECT_DOUBLE_EQ(height_of(dialog), 200);
    EXPECT_DOUBLE_EQ(dialog->property("y").toDouble(), (700 - 200) / 2.0);
    const struct {
        int percent;
        double fill;
    } steps[] = {{0, 0}, {37, 180 * 0.37}, {100, 180}, {150, 180}, {-5, 0}};
    QQuickItem* bar = part(dialog, "downloadProgress");
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->width(), 180);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.percent);
        update().set_download_percent(s.percent);
        lay_out();
        QQuickItem* fill = part(bar, "progressFill");
        ASSERT_NE(fill, nullptr);
        EXPECT_NEAR(fill->width(), s.fill, 1e-9);
        EXPECT_DOUBLE_EQ(bar->property("value").toDouble(), s.percent / 100.0);
    }
    // The cancel button does nothing until the download has started.
    click(dialog, "cancelButton");
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(shown("AppUpdateProgressDialog"), dialog);
    update().set_downloading(true);
    click(dialog, "cancelButton");
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(shown("AppUpdateProgressDialog"), nullptr);
    // The flag stays: a completion that still arrives shows the ready dialog.
    EXPECT_TRUE(app->root().update_progress_open());
    update().set_download_complete(true);
    EXPECT_NE(shown("AppUpdateDoneDialog"), nullptr);
}

TEST_F(UpdateDialogs, FixedHeightDialogsKeepTheirButtonsAtTheBottom) {
    const struct {
        RootState::Dialog kind;
        const char* button;
    } dialogs[] = {{RootState::AppUpdateProgressDialog, "cancelButton"},
                   {RootState::AppUpdateFailedDialog, "dialogCloseButton"},
                   {RootState::AppUpdateDoneDialog, "installButton"}};
    // A window too low for the content leaves it clipped at the frame.
    const struct {
        int window;
        double height;
        bool fits;
    } windows[] = {{700, 200, true}, {240, 200, true}, {200, 160, false}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(RootState::dialog_name(d.kind).toStdString());
        for (const auto& w : windows) {
            SCOPED_TRACE(w.window);
            app->window().resize(1000, w.window);
            QObject* dialog = open(d.kind);
            ASSERT_NE(dialog, nullptr);
            EXPECT_DOUBLE_EQ(height_of(dialog), w.height);
            auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
            QQuickItem* button = part(dialog, d.button);
            ASSERT_NE(button, nullptr);
            const double bottom = scene_rect(button).bottom();
            if (w.fits) {
                EXPECT_NEAR(scene_rect(content).bottom() - bottom, 14, 0.5);
            }
            EXPECT_TRUE(content->clip());
            app->root().close(d.kind);
            settle();
        }
    }
}

TEST_F(UpdateDialogs, FailureShowsTheReportedCauseAndCloses) {
    update().set_progress_dialog_request(update().progress_dialog_request() + 1);
    ASSERT_NE(shown("AppUpdateProgressDialog"), nullptr);
    const QString cause = "Instalacja aktualizacji nie powiodła się: katalog tylko do odczytu";
    update().set_download_error(cause);
    QObject* dialog = shown("AppUpdateFailedDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(shown("AppUpdateProgressDialog"), nullptr);
    EXPECT_EQ(text_of(dialog, "errorLine"), cause);
    EXPECT_EQ(text_of(dialog, "messageLine"), "Aktualizacja aplikacji nie powiodła się");
    click(dialog, "dialogCloseButton");
    EXPECT_EQ(shown("AppUpdateFailedDialog"), nullptr);
    EXPECT_EQ(update().download_error(), cause);
}

TEST_F(UpdateDialogs, ReadyDialogInstallsOnlyOnItsInstallButton) {
    const struct {
        const char* button;
        int installs;
    } cases[] = {{"cancelButton", 0}, {"installButton", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        installs = 0;
        QObject* dialog = open(RootState::AppUpdateDoneDialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(text_of(dialog, "messageLine"), "Aktualizacja pobrana pomyślnie.");
        click(dialog, c.button);
        EXPECT_EQ(installs, c.installs);
        EXPECT_EQ(shown("AppUpdateDoneDialog"), nullptr);
    }
}

TEST_F(UpdateDialogs, NewVersionPromptNamesTheVersionAndStartsTheInstallingDownload) {
    const struct {
        const char* version;
        const char* line;
    } lines[] = {{"4.1.21", "Dostępna jest nowsza wersja aplikacji (4.1.21)"},
                 {"", "Dostępna jest nowsza wersja aplikacji ()"}};
    for (const auto& l : lines) {
        update().set_latest_version(l.version);
        QObject* dialog = open(RootState::NewVersionDialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(text_of(dialog, "versionLine"), l.line);
        app->root().close(RootState::NewVersionDialog);
    }
    update().set_download_debug_build(true);
    QObject* dialog = open(RootState::NewVersionDialog);
    ASSERT_NE(dialog, nullptr);
    click(dialog, "installButton");
    EXPECT_EQ(downloads, 1);
    EXPECT_FALSE(update().download_debug_build());
    EXPECT_TRUE(update().install_after_download());
    EXPECT_EQ(shown("NewVersionDialog"), nullptr);
    EXPECT_NE(shown("AppUpdateProgressDialog"), nullptr);
}

}  // namespace
}  // namespace zud::ui
