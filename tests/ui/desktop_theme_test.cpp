// The window under a desktop platform theme (qt6ct with its dark palette and a 12 pt
// font): the colour scheme follows the desktop's palette, while every text keeps the
// program's own font and the controls their style, so none is cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/database_state.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/theme.h"

namespace zud::ui {
namespace {

// The application under qt6ct, configured in a folder of its own: the "darker" colour
// scheme of the package and DejaVu Sans at 12 pt as the desktop's font; the desktop
// also proposes another Qt Quick Controls style (KDE's theme proposes its own).
QApplication& themed_app() {
    static QTemporaryDir config;
    // Never destroyed, like the other window tests' application.
    static QApplication* app = nullptr;
    if (app == nullptr) {
        QDir(config.path()).mkpath("qt6ct");
        QFile file(config.path() + "/qt6ct/qt6ct.conf");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[Appearance]\n"
            "color_scheme_path=/usr/share/qt6ct/colors/darker.conf\n"
            "custom_palette=true\n"
            "style=Fusion\n"
            "[Fonts]\n"
            "fixed=\"DejaVu Sans Mono,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n"
            "general=\"DejaVu Sans,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n");
        file.close();
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        static int argc = 1;
        static char name[] = "ui_desktop_theme_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return *app;
}

// Each shown text under root that is cut (elided or clipped to fewer lines), and each
// shown text or input that does not draw with the program's font family and a pixel
// size of its own (a point size is the desktop's font).
void check_texts(QQuickItem* root, const QString& where, QStringList& cut, QStringList& foreign) {
    if (root == nullptr || !root->isVisible())
        return;
    const bool text = root->inherits("QQuickText");
    if (text || root->inherits("QQuickTextInput")) {
        const QString shown = root->property("text").toString();
        if (text && root->property("truncated").toBool())
            cut.push_back(QStringLiteral("%1: \"%2\" %3 px of %4")
                              .arg(where, shown)
                              .arg(root->width())
                              .arg(root->implicitWidth()));
        const QFont font = root->property("font").value<QFont>();
        if (font.family() != theme::program_font().family() || font.pixelSize() <= 0)
            foreign.push_back(
                QStringLiteral("%1: \"%2\" in %3").arg(where, shown, font.toString()));
    }
    for (QQuickItem* child : root->childItems())
        check_texts(child, where, cut, foreign);
}

// Every page and every dialog the window hosts: the scheme is the dark one of the
// desktop's dark palette, no text is cut and each text keeps the program's font.
TEST(DesktopTheme, TheSchemeFollowsTheDesktopPaletteAndTheFontStaysTheProgramsOwn) {
    themed_app();
    // The desktop theme is in effect: its palette and its font.
    ASSERT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor("#222020"))
        << "qt6ct is not installed (tools/deps.sh installs it)";
    ASSERT_EQ(QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSize(), 12);

    std::unique_ptr<AppWindow> app;
    ASSERT_TRUE(test::open_window(app));
    EXPECT_TRUE(app->globals().theme_flag().dark_mode());
    EXPECT_EQ(QQuickStyle::name(), theme::kControlsStyle);
    app->window().resize(1280, 900);
    app->window().show();
    test::settle_window(app->window());
    QStringList cut, foreign;
    // The pages while the first opening of the database works, when none opened, and
    // with the database's lists.
    for (DatabaseState state :
         {DatabaseState::Opening, DatabaseState::Unavailable, DatabaseState::Open}) {
        app->globals().settings().set_database_state(static_cast<int>(state));
        for (int page = RootState::Workers; page <= RootState::About; ++page) {
            app->root().navigate(page);
            test::settle_window(app->window());
            check_texts(
                app->window().contentItem(),
                QStringLiteral("page %1, database state %2").arg(page).arg(static_cast<int>(state)),
                cut, foreign);
        }
    }
    app->root().navigate(RootState::Workers);
    int dialogs = 0;
    for (RootState::Dialog which : RootState::dialogs()) {
        const QString name = RootState::dialog_name(which);
        app->root().open(which);
        test::settle_window(app->window());
        if (QObject* shown = test::dialog(app->window(), name)) {
            ++dialogs;
            check_texts(qvariant_cast<QQuickItem*>(shown->property("contentItem")), name, cut,
                        foreign);
        }
        app->root().close(which);
        test::settle();
    }
    EXPECT_GT(dialogs, 20);
    EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join("\n").toStdString();
    app->window().hide();
}

}  // namespace
}  // namespace zud::ui
