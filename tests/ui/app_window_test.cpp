// The main window: it loads offscreen with every global and no QML warning,
// its result-dialog operations, and the names the QML files use.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <mutex>
#include <set>

#include "lang/ui_text_table.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

TEST(AppWindowTest, LoadsOffscreenWithEveryGlobalAndNoWarning) {
    test::qt_app();
    // Created before the window so that it outlives it: what is logged while app.reset() tears the
    // window down is still in the list checked at the end.
    test::Warnings collector;
    std::string error;
    auto app = AppWindow::create(error);
    ASSERT_NE(app, nullptr) << error;
    EXPECT_TRUE(error.empty());
    app->root().set_version_text("4.1.20");
    app->globals().events().set_range_start(UiDate{1, 2, 2025});
    // Two default rows are set, yet the text below still expects "Podłączone urządzenia: 0", so
    // the number shown is not simply the row count.
    app->globals().devices().device_infos()->reset_rows({DeviceInfos{}, DeviceInfos{}});
    test::drain_events();
    app->window().show();
    test::drain_events();

    // An item that is not found gives "<missing>", so a renamed objectName fails the comparison
    // with a readable value instead of dereferencing null.
    auto text_of = [&](const char* name) {
        auto* item = app->window().findChild<QObject*>(name);
        return item == nullptr ? QString("<missing>") : item->property("text").toString();
    };
    EXPECT_EQ(app->window().title(),
              "Velmorandi Quintarok (Zodozo Zezudorar Erizi Vavar) -v 4.1.20");
    EXPECT_EQ(text_of("connectedDevicesText"), "Podłączone urządzenia: 0");
    // A text written by the language module reaches the screen at once.
    UiTextsSink sink(app->globals().texts());
    // The key holds the caption alone and the number is joined to it in QML, so the new caption
    // must appear with the old count: "Connected: " gives "Connected: 0".
    sink.set_text("nav_connected_devices", "Connected: ");
    test::drain_events();
    EXPECT_EQ(text_of("connectedDevicesText"), "Connected: 0");
    app->window().hide();
    // Destroying the window before the check brings warnings from bindings that run during
    // teardown into the result.
    app.reset();
    EXPECT_TRUE(collector.messages.isEmpty()) << collector.messages.join('\n').toStdString();
}

// The stored state is applied before the window is shown: a size larger than the
// screen is fitted into its available area, and a maximised window stays maximised
// when shown (QWindow::show() shows a top-level window normal).
TEST(AppWindowTest, TheStoredWindowStateIsRestoredWithinTheScreen) {
    test::qt_app();
    test::Warnings collector;
    // 0 stands for a size just inside the screen's available area.
    struct Case {
        bool maximized;
        std::uint32_t width, height;
    };
    // 32767 fits an int but exceeds usual screens. 2147483648 is the first value that no longer
    // fits a 32-bit signed int and 4294967295 is the largest a uint32 holds, so a size converted
    // before it is limited would turn negative.
    const Case cases[] = {{false, 0, 0},
                          {false, 32767, 32767},
                          {false, 2147483648u, 4294967295u},
                          {true, 0, 0},
                          {true, 4294967295u, 4294967295u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximized << " " << c.width << " x " << c.height);
        std::string error;
        auto app = AppWindow::create(error);
        ASSERT_NE(app, nullptr) << error;
        QQuickWindow& window = app->window();
        QSize available = window.screen()->availableSize();
        // The margins of 10 and 20 are subtracted below. A smaller screen would leave a size of
        // zero or less, which does not work as a stored size, so the test stops here.
        ASSERT_GT(available.width(), 20);
        ASSERT_GT(available.height(), 20);
        QSize inside = available - QSize(10, 20);
        // The stored size is in device pixels while QWindow sizes are in device-independent ones.
        // At a ratio of 2 an inside size of 790 x 580 is passed as 1580 x 1160 and must come back
        // as 790 x 580.
        double ratio = window.devicePixelRatio();
        app->restore_geometry(c.maximized,
                              c.width != 0 ? c.width : std::uint32_t(inside.width() * ratio),
                              c.height != 0 ? c.height : std::uint32_t(inside.height() * ratio));
        app->show();
        test::drain_events();
        EXPECT_TRUE(window.isVisible());
        // The states are a set of flags, so the maximised bit is masked out rather than the whole
        // value compared.
        EXPECT_EQ((window.windowStates() & Qt::WindowMaximized) != 0, c.maximized);
        EXPECT_LE(window.width(), available.width());
        EXPECT_LE(window.height(), available.height());
        // An exact size is known just for the normal window that already fits; for the other cases
        // the limits above are the whole requirement.
        if (!c.maximized && c.width == 0) {
            EXPECT_EQ(window.size(), inside);
        }
        window.hide();
    }
    // A window never sized keeps the size it declares.
    std::string error;
    auto app = AppWindow::create(error);
    ASSERT_NE(app, nullptr) << error;
    // One zero is enough to count as never sized: the height of 1000 is not applied on its own,
    // and both declared dimensions stay.
    app->restore_geometry(false, 0, 1000);
    EXPECT_EQ(app->window().size(), QSize(1280, 900));
    EXPECT_TRUE(collector.messages.isEmpty()) << collector.messages.join('\n').toStdString();
}

TEST(AppWindowTest, AWindowThatCannotLoadGivesTheErrorText) {
    test::qt_app();
    test::Warnings collector;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        const char* qml;
        const char* expected;
    };
    // Each case fails at a different stage. The first lacks a closing brace, and the parser's
    // message carries the file name; the second is valid QML whose root is an Item, so the text is
    // the program's own; the third stops at the import, and the message names the module.
    const Case cases[] = {
        {"Broken.qml", "import QtQuick\nItem {\n", "Broken.qml"},
        {"NotAWindow.qml", "import QtQuick\nItem {}\n", "Element główny nie jest oknem"},
        {"UnknownModule.qml", "import QtQuick\nimport NoSuchModule\nWindow {}\n", "NoSuchModule"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.qml);
        // Closing flushes the buffered text, so the loader reads the complete file.
        file.close();
        std::string error;
        auto app = AppWindow::create(error, QUrl::fromLocalFile(file.fileName()));
        EXPECT_EQ(app, nullptr);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(AppWindowTest, QmlReachesPropertiesListsAndCallbacksOfTheGlobals) {
    test::qt_app();
    test::Warnings collector;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("Probe.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The properties are bindings that read the globals, and Component.onCompleted writes to them
    // while the window loads. The names list is still empty then, so "first" asks for the count
    // before it calls get(0).
    file.write(R"(import QtQuick
import Zud
Window {
    objectName: "probe"
    property int rows: WorkersState.worker_rows.count
    property string first: EventsState.worker_names.count > 0 ? EventsState.worker_names.get(0) : ""
    property int startMonth: ReportsState.range_start.month
    property string label: EventsState.shorten_label("abc")
    Component.onCompleted: {
        DevicesState.set_brightness("AA:BB", 3)
        SettingsState.pdf_margin_left = 15
        EventsState.worker_selected.set(0, 1)
    }
}
)");
    file.close();

    std::string error;
    // The handler must be set before loading, so the window is built in two steps.
    SharedGlobals* globals = nullptr;
    std::vector<std::pair<QString, int>> calls;
    auto app = AppWindow::create(error, QUrl::fromLocalFile(file.fileName()));
    ASSERT_NE(app, nullptr) << error;
    globals = &app->globals();
    // The value written by Component.onCompleted is already there, as that code ran inside
    // create().
    EXPECT_EQ(globals->settings().pdf_margin_left(), 15);
    // The brightness call made during loading came before this handler and is not recorded, which
    // is why exactly one call, the one for "CC", is expected below.
    globals->devices().on_set_brightness(
        [&](const QString& key, int level) { calls.emplace_back(key, level); });
    // Called by name through the meta-object, the way QML reaches it. Caller and object share a
    // thread, so the call is direct and "calls" is filled when it returns.
    QMetaObject::invokeMethod(&globals->devices(), "set_brightness", Q_ARG(QString, "CC"),
                              Q_ARG(int, 4));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, 4);

    QObject& probe = app->window();
    globals->events().worker_names()->reset_rows({"Jan", "Anna"});
    globals->workers().worker_rows()->reset_rows({WorkerTableRow{}});
    // UiDate takes day, month, year, so the binding to range_start.month must turn to 7.
    globals->events().set_range_start(UiDate{1, 7, 2025});
    test::drain_events();
    EXPECT_EQ(probe.property("rows").toInt(), 1);
    EXPECT_EQ(probe.property("first").toString(), "Jan");
    EXPECT_EQ(probe.property("startMonth").toInt(), 7);
    EXPECT_EQ(probe.property("label").toString(), "");  // no handler: the empty result
    app.reset();
    EXPECT_TRUE(collector.messages.isEmpty()) << collector.messages.join('\n').toStdString();
}

TEST(AppWindowTest, ResultDialogOperationsStoreTheirTextsAndOpenTheirDialogs) {
    // No window is loaded here: the handlers need just the two state objects, and the signals
    // stand for the dialogs that QML would open and close.
    test::qt_app();
    SharedGlobals globals;
    RootState root;
    // Before the window's handlers are set the operations do nothing.
    QSignalSpy opened(&root, &RootState::open_dialog);
    QSignalSpy closed(&root, &RootState::close_dialog);
    root.invoke_show_wifi_result_dialog("OK_WIFI_RESET");
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(root.wifi_result_code(), "");

    install_result_dialog_handlers(root, globals);
    // The firmware results are matched against this key. A result for another terminal neither
    // opens a dialog nor closes the progress one.
    globals.firmware().set_device_key("AA:BB:CC:DD:EE:FF");
    root.invoke_show_new_tag_dialog("0A1B2C3D4E", "Hala");
    root.invoke_show_wifi_result_dialog("INVALID_WIFI");
    root.invoke_show_time_sync_result_dialog("OK_TIME_SYNC", "K716W (Hala)");
    root.invoke_show_device_clear_result_dialog("ERR_ERASE_FLASH");
    root.invoke_show_firmware_update_failed_dialog("11:22:33:44:55:66");  // another terminal
    root.invoke_show_firmware_update_done_dialog("AA:BB:CC:DD:EE:FF");
    root.invoke_show_firmware_update_failed_dialog("AA:BB:CC:DD:EE:FF");
    root.invoke_show_new_tag_dialog("FFFFFFFFFF", "");  // shown again with the new texts

    QStringList opened_names;
    for (const auto& call : opened)
        opened_names.push_back(call.at(0).toString());
    // Eight operations follow the installation and seven dialogs open, since the failure for
    // 11:22:33:44:55:66 is passed over. The order is that of the calls.
    EXPECT_EQ(opened_names,
              (QStringList{"NewTagDialog", "WifiConfigResultDialog", "TimeSyncResultDialog",
                           "DeviceClearDialog", "FirmwareUpdateDoneDialog",
                           "FirmwareUpdateFailedDialog", "NewTagDialog"}));
    // The done and the failed result for the current terminal each close the progress dialog,
    // which makes two. It is an ASSERT because the next line indexes the list.
    ASSERT_EQ(closed.count(), 2);
    EXPECT_EQ(closed.at(0).at(0).toString(), "FirmwareUpdateProgressDialog");
    EXPECT_EQ(globals.new_tag().tag_token(), "FFFFFFFFFF");
    // The second call replaces both values, so an empty name clears the earlier "Hala" instead of
    // keeping it.
    EXPECT_EQ(globals.new_tag().source_device_name(), "");
    EXPECT_EQ(root.wifi_result_code(), "INVALID_WIFI");
    EXPECT_EQ(root.time_sync_result_code(), "OK_TIME_SYNC");
    EXPECT_EQ(root.time_sync_device_name(), "K716W (Hala)");
    EXPECT_EQ(root.device_clear_result_code(), "ERR_ERASE_FLASH");
}

// Names used in QML -------------------------------------------------------------

// Every "Global.member" of the QML text that the globals do not have.
QStringList unknown_names(const QString& qml, const SharedGlobals& globals, const RootState& root) {
    // Two passes build the list: UiTexts keys first, then members of the other globals. A name
    // used twice is listed twice.
    QStringList unknown;
    static const QRegularExpression texts(R"(\bUiTexts\.([A-Za-z_]\w*))");
    for (auto it = texts.globalMatch(qml); it.hasNext();) {
        QString key = it.next().captured(1);
        // Text keys are looked up in the language module's table rather than in a meta-object.
        if (lang::find_ui_text_property(key.toStdString()) == nullptr) {
            unknown.push_back("UiTexts." + key);
        }
    }
    std::map<QString, const QObject*> owners{{"AppRoot", &root}};
    for (int i = 0; i < SharedGlobals::kSlotCount; ++i) {
        // UiTexts is left out because its keys were checked above; with an entry here they would
        // be looked up again as members and could be reported twice.
        if (globals.slot(i)->objectName() != "UiTexts") {
            owners[globals.slot(i)->objectName()] = globals.slot(i);
        }
    }
    // Only the first member after the global is tested: in EventsState.worker_names.count the
    // match is EventsState.worker_names, and "count" is not looked at.
    static const QRegularExpression members(R"(\b([A-Z]\w*)\.([A-Za-z_]\w*))");
    for (auto it = members.globalMatch(qml); it.hasNext();) {
        auto match = it.next();
        auto owner = owners.find(match.captured(1));
        // Capitalised names that are not globals, such as Qt or Math, are skipped.
        if (owner == owners.end())
            continue;
        const QMetaObject* meta = owner->second->metaObject();
        QByteArray member = match.captured(2).toUtf8();
        bool found = meta->indexOfProperty(member) >= 0;
        // Methods are compared by bare name because indexOfMethod() needs the full signature. The
        // list includes signals and inherited methods.
        for (int m = 0; !found && m < meta->methodCount(); ++m) {
            found = meta->method(m).name() == member;
        }
        for (int e = 0; !found && e < meta->enumeratorCount(); ++e) {
            // keyToValue() returns -1 for a key it lacks, so an enumerator counts as found when
            // its value is zero or more.
            found = meta->enumerator(e).keyToValue(member.constData()) >= 0;
        }
        if (!found)
            unknown.push_back(match.captured(0));
    }
    return unknown;
}

TEST(QmlNamesTest, TheCheckFindsUnknownTextsAndMembers) {
    test::qt_app();
    SharedGlobals globals;
    RootState root;
    struct Case {
        const char* qml;
        QStringList unknown;
    };
    // Near misses matter most here: device_info must fail although device_infos exists, and
    // versionText must fail beside the valid version_text in the same expression.
    const Case cases[] = {
        {"text: UiTexts.btn_cancel + UiTexts.nav_devices", {}},
        {"text: UiTexts.btn_cancle", {"UiTexts.btn_cancle"}},
        {"enabled: DevicesState.wifi_save_enabled; onClicked: DevicesState.save_alias(k, a, false)",
         {}},
        {"model: DevicesState.device_info", {"DevicesState.device_info"}},
        {"text: AppRoot.version_text + AppRoot.versionText", {"AppRoot.versionText"}},
        {"page: AppRoot.Workers; visible: AppRoot.current_page === AppRoot.Settings", {}},
        {"page: AppRoot.Staff", {"AppRoot.Staff"}},
        {"x: Qt.point(1, 2); y: Math.max(1, 2)", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unknown_names(c.qml, globals, root), c.unknown) << c.qml;
    }
}

TEST(QmlNamesTest, EveryNameTheQmlFilesUseExists) {
    test::qt_app();
    SharedGlobals globals;
    RootState root;
    QString folder = QStringLiteral(ZUD_TEST_SOURCE_DIR) + "/ui";
    int files = 0;
    for (QDirIterator it(folder, {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        EXPECT_EQ(unknown_names(text, globals, root), QStringList())
            << file.fileName().toStdString();
        ++files;
    }
    // With a wrong folder the loop would run zero times and the test would pass without checking a
    // file.
    EXPECT_GE(files, 1);
}

// Colours and texts in QML ------------------------------------------------------

// What a QML text breaks of the rules for colours and visible texts: a colour is a
// ThemeColors property (no literal, no choice by the dark flag), a visible text comes
// from UiTexts (a text, title or accessible name holds no literal with a letter, and
// no literal holds a Polish letter; console lines are log lines, not screen texts).
QStringList source_problems(const QString& qml) {
    QStringList problems;
    // Captures the raw source between the quotes, stepping over escaped quotes; escapes stay
    // undecoded in the captured value.
    static const QRegularExpression literal(R"re("((?:[^"\\]|\\.)*)")re");
    static const QRegularExpression escape(R"(\\u[0-9A-Fa-f]{4}|\\.)");
    static const QRegularExpression hex(R"(^#[0-9A-Fa-f]{3,8}$)");
    static const QRegularExpression letter(R"(\p{L})");
    static const QRegularExpression polish(R"([ąćęłńóśźżĄĆĘŁŃÓŚŹŻ])");
    // Finds named colours such as "black", which the hex pattern cannot recognise. The quote must
    // follow the colon directly.
    static const QRegularExpression colour_literal(R"(\b[cC]olor\s*:\s*")");
    static const QRegularExpression dark_flag(R"(\bdark_mode\b|\bThemeColors\.dark\b)");
    // Accepts the property at the start of a line or after one opening type, as in "AboutLine {
    // text:".
    static const QRegularExpression text_property(
        R"(^\s*(?:\w+\s*\{\s*)?(?:text|title|placeholderText|Accessible\.name|Accessible\.description)\s*:)");
    static const QRegularExpression continuation(R"(^\s*(?:\?|:|\+|&&|\|\|))");
    // The toolkit's own text menu keeps its entries in every language.
    static const QStringList toolkit_entries{"Cut", "Copy", "Paste", "Select All"};
    bool in_text = false;
    const QStringList lines = qml.split('\n');
    for (const QString& line : lines) {
        // A text expression may span lines: one that starts with an operator keeps the state of
        // the line before, so the second line of a wrapped "title: many ? ..." is still checked. A
        // line of another kind ends it.
        in_text = text_property.match(line).hasMatch() ||
                  (in_text && continuation.match(line).hasMatch());
        if (colour_literal.match(line).hasMatch())
            problems.push_back("colour literal: " + line.trimmed());
        if (dark_flag.match(line).hasMatch())
            problems.push_back("dark flag: " + line.trimmed());
        // Skips just the literal checks; the two checks above still apply to a console line.
        if (line.trimmed().startsWith("console."))
            continue;
        for (auto it = literal.globalMatch(line); it.hasNext();) {
            QString value = it.next().captured(1);
            QString plain = value;
            plain.remove(escape);
            // The else-if chain reports a literal once at most: " zdarzeń" in a text property
            // breaks both text rules but counts as one problem.
            if (hex.match(value).hasMatch())
                problems.push_back("colour literal: " + value);
            else if (polish.match(value).hasMatch())
                problems.push_back("text literal: " + value);
            else if (in_text && letter.match(plain).hasMatch() && !toolkit_entries.contains(value))
                problems.push_back("text literal: " + value);
        }
    }
    return problems;
}

TEST(QmlSourcesTest, TheCheckFindsLiteralColoursAndTexts) {
    struct Case {
        const char* qml;
        int problems;
    };
    // The dark_mode case gives 3: one for the flag and one for each hex literal. The direct colour
    // pattern adds none, as a name and not a quote follows "color:".
    const Case cases[] = {
        {"color: ThemeColors.body_text", 0},
        {"color: ThemeFlag.dark_mode ? \"#E8E8E8\" : \"#000000\"", 3},
        {"border.color: \"black\"", 1},
        {"property color tint: \"#1A6FCF\"", 1},
        {"text: UiTexts.nav_about + \": \" + count + \")\"", 0},
        {"text: \"Kontakt\"", 1},
        {"AboutLine { text: \"VELMORANDI\" }", 1},
        {"title: many\n           ? \"Wiele rejestratorow\"\n           : UiTexts.popup_title", 1},
        {"text: count + \" zdarzeń\"", 1},
        {"objectName: \"aboutTitle\"; icon: \"workers\"", 0},
        {"text: bar.vertical ? \"\\u25B4\" : \"\\u25C2\"", 0},
        {"MenuItem { text: \"Select All\" }", 0},
        {"console.warn(\"Nie można utworzyć okna \" + name)", 0},
        {"property string hint: \"Zażółć\"", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(source_problems(QString::fromUtf8(c.qml)).size(), c.problems) << c.qml;
    }
}

TEST(QmlSourcesTest, ColoursComeFromThemeColorsAndTextsFromUiTexts) {
    QString folder = QStringLiteral(ZUD_TEST_SOURCE_DIR) + "/ui";
    int files = 0;
    for (QDirIterator it(folder, {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(source_problems(QString::fromUtf8(file.readAll())), QStringList())
            << file.fileName().toStdString();
        ++files;
    }
    // A lower bound on the files scanned, so that a search that misses part of the folder does not
    // pass.
    EXPECT_GE(files, 40);
}

// The dialog table names every dialog file and nothing else.
TEST(QmlSourcesTest, EveryDialogOfTheTableHasItsFileAndNoFileIsLeftOut) {
    QStringList files = QDir(QStringLiteral(ZUD_TEST_SOURCE_DIR) + "/ui/dialogs")
                            .entryList({"*.qml"}, QDir::Files, QDir::Name);
    QStringList table;
    for (auto dialog : RootState::dialogs())
        table.push_back(RootState::dialog_name(dialog) + ".qml");
    EXPECT_EQ(table.size(), RootState::kDialogCount);
    // The folder listing is sorted by name while the table has its own order, so it is sorted
    // before the two are compared. Comparing whole lists also catches a name that stands twice in
    // the table.
    table.sort();
    EXPECT_EQ(table, files);
}

}  // namespace
}  // namespace zud::ui
