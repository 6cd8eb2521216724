#include "main/startup/startup_ui.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <regex>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include "company/company_info.h"
#include "db/schema.h"
#include "db/worker.h"
#include "main/results/db_results.h"
#include "main/settings/settings.h"
#include "platform/date_format.h"
#include "platform/fake/fakes.h"
#include "platform/log.h"
#include "platform/qt/qt_ui_poster.h"
#include "support/database_window.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/ui_texts.h"

namespace zud::app {
namespace {

TEST(StartupPeriod, PreviousCalendarMonth) {
    struct Case {
        CivilDate today;
        CivilDate start;
        CivilDate end;
    };
    const Case cases[] = {
        {{2026, 1, 15}, {2025, 12, 1}, {2025, 12, 31}},
        {{2024, 3, 1}, {2024, 2, 1}, {2024, 2, 29}},
        {{2100, 3, 31}, {2100, 2, 1}, {2100, 2, 28}},
        {{2000, 3, 10}, {2000, 2, 1}, {2000, 2, 29}},
        {{2025, 5, 31}, {2025, 4, 1}, {2025, 4, 30}},
    };
    for (const auto& c : cases) {
        Period period = previous_month(c.today);
        EXPECT_EQ(period.start, c.start) << c.today.year << "-" << c.today.month;
        EXPECT_EQ(period.end, c.end) << c.today.year << "-" << c.today.month;
    }
}

TEST(StartupPeriod, StoredPeriodWinsOverTheDefaultAndTheLocalDateCounts) {
    test::qt_app();
    ui::SharedGlobals globals;
    fake::FakeClock clock;
    // 23:30 UTC on 31 January is already 1 February in Warsaw: the default period is January.
    clock.set_utc(2026, 1, 31, 23, 30);
    clock.offset = std::chrono::hours(1);
    Settings settings = default_settings([] { return std::optional<std::string>("pl"); });
    restore_report_period(settings, clock, globals);
    EXPECT_EQ(globals.events().range_start(), (ui::UiDate{1, 1, 2026}));
    EXPECT_EQ(globals.events().range_end(), (ui::UiDate{31, 1, 2026}));
    EXPECT_EQ(globals.events().event_scheme_model(), 715);

    settings.report_start_year = 2025;
    settings.report_start_month = 6;
    settings.report_start_day = 3;
    settings.report_end_year = 2025;
    settings.report_end_month = 7;
    settings.report_end_day = 9;
    settings.report_device_type = 716;
    restore_report_period(settings, clock, globals);
    EXPECT_EQ(globals.events().range_start(), (ui::UiDate{3, 6, 2025}));
    EXPECT_EQ(globals.events().range_end(), (ui::UiDate{9, 7, 2025}));
    EXPECT_EQ(globals.events().event_scheme_model(), 716);
}

TEST(StartupSettingsCopy, SelectorsAreDerivedAndTheDateFormatIsShared) {
    test::qt_app();
    ui::SharedGlobals globals;
    Settings settings = default_settings([] { return std::optional<std::string>("en"); });
    settings.time_sync_mode = 2;
    settings.auto_sync_usb = false;
    settings.company_name = "Zakład \"Ślusarski\"";
    settings.company_logo = std::string("/tmp/logo\xff.png");
    settings.work_time = "7,5";
    settings.pdf_margin_top = 25;
    copy_settings_to_ui(settings, globals);
    auto& page = globals.settings();
    EXPECT_EQ(page.time_source_choice(), 1);
    EXPECT_EQ(page.usb_sync_choice(), 1);
    EXPECT_EQ(page.company_name(), QString::fromUtf8("Zakład \"Ślusarski\""));
    EXPECT_EQ(page.company_logo(), QString::fromUtf8("/tmp/logo\uFFFD.png"));
    EXPECT_EQ(page.work_time(), "7,5");
    EXPECT_EQ(page.pdf_margin_top(), 25);
    EXPECT_EQ(page.date_format(), 1);
    EXPECT_EQ(zud::date_format(), 1);

    settings.time_sync_mode = 0;
    settings.auto_sync_usb = true;
    copy_settings_to_ui(settings, globals);
    EXPECT_EQ(page.time_source_choice(), 0);
    EXPECT_EQ(page.usb_sync_choice(), 0);
}

TEST(StartupLanguage, SettingChoosesTheFileAndTheListReachesTheSettingsPage) {
    test::qt_app();
    fake::TempAppPaths paths;
    fs::path lang = paths.install_root() / "lang";
    fs::create_directories(lang);
    std::ofstream(lang / "pl.json") << R"({"language_name":"Polski","btn_ok":"Ok"})";
    std::ofstream(lang / "en.json") << R"({"language_name":"English","btn_ok":"OK"})";

    ui::SharedGlobals globals;
    Settings settings = default_settings([] { return std::optional<std::string>("pl"); });
    settings.language = "EN";
    const StartLanguages start = list_start_languages(paths, "pl-PL");
    EXPECT_EQ(start.system_code, "pl");
    EXPECT_EQ(choose_and_load_language(paths, settings, start, globals), "en");
    EXPECT_EQ(globals.settings().language_index(), 0);  // "en" sorts before "pl"
    EXPECT_EQ(globals.settings().language_code(), "en");
    EXPECT_EQ(globals.texts().text("btn_ok"), "OK");
    auto* names = globals.settings().language_names();
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->get(0), "English");
    EXPECT_EQ(names->get(1), "Polski");

    settings.language = "fr";  // no such file: the first listed language
    EXPECT_EQ(choose_and_load_language(paths, settings, start, globals), "en");
    settings.language.clear();  // no setting: the locale's language
    EXPECT_EQ(choose_and_load_language(paths, settings, start, globals), "pl");
}

// The language folder is read once per start: the listing serves the settings' default
// language (asked at every load of a missing settings.json) and the choice; only the
// chosen language and pl.json, which completes it, are read again to be loaded.
TEST(StartupLanguage, FolderIsReadOncePerStart) {
    test::qt_app();
    fake::TempAppPaths paths;
    fs::path lang = paths.install_root() / "lang";
    fs::create_directories(lang);
    std::ofstream(lang / "pl.json") << R"({"language_name":"Polski","btn_ok":"Ok"})";
    std::ofstream(lang / "de.json") << R"({"language_name":"Deutsch","btn_ok":"OK-de"})";
    std::ofstream(lang / "en.json") << R"({"language_name":"English","btn_ok":"OK"})";
    std::ofstream(lang / "fr.json") << R"({"language_name":"Français","btn_ok":"D'accord"})";
    std::map<std::string, int> reads;
    lang::TextFileReader counting = [&reads](const fs::path& path) {
        ++reads[path.filename().string()];
        return lang::read_text_file(path);
    };

    // Start-up's order: the listing, the settings (no file: the defaults ask for the
    // locale's language, here twice), then the choice and the load.
    const StartLanguages start = list_start_languages(paths, "de-AT", counting);
    auto previous = set_language_code_provider([code = start.system_code] { return code; });
    Settings settings = load_settings(paths);
    EXPECT_EQ(settings.language, "de");
    EXPECT_EQ(load_settings(paths), settings);
    ui::SharedGlobals globals;
    EXPECT_EQ(choose_and_load_language(paths, settings, start, globals, counting), "de");
    set_language_code_provider(previous);

    EXPECT_EQ(globals.texts().text("btn_ok"), "OK-de");
    EXPECT_EQ(reads, (std::map<std::string, int>{
                         {"de.json", 2}, {"en.json", 1}, {"fr.json", 1}, {"pl.json", 2}}));
}

// Each shown text item under root (the style's labels inside the controls included):
// those a format other than plain text would draw as markup go to `markup`, and each
// text holding the hostile file's image tag is counted in `tagged`.
void collect_texts(QQuickItem* root, const QString& where, QStringList& markup, int& tagged) {
    if (root == nullptr || !root->isVisible())
        return;
    if (root->inherits("QQuickText") || root->inherits("QQuickTextEdit")) {
        const QString text = root->property("text").toString();
        if (text.contains(QStringLiteral("<img")))
            ++tagged;
        if (root->property("textFormat").toInt() != 0)  // Text.PlainText
            markup.push_back(where + ": " + QString::fromUtf8(root->metaObject()->className()) +
                             " \"" + text.left(40) + "\"");
    }
    for (QQuickItem* child : root->childItems())
        collect_texts(child, where, markup, tagged);
}

// A language file whose every text is markup (an image tag and bold type around the
// Polish text): the window takes it while shown, draws on, and every page and dialog
// shows the markup as it stands.
TEST(StartupLanguage, MarkupInEveryTextIsShownAsItStands) {
    test::qt_app();
    fake::TempAppPaths paths;
    QFile polish(QStringLiteral(ZUD_TEST_BINARY_DIR "/lang/pl.json"));
    ASSERT_TRUE(polish.open(QIODevice::ReadOnly));
    QJsonObject texts = QJsonDocument::fromJson(polish.readAll()).object();
    ASSERT_GT(texts.size(), 100);
    auto hostile = [](const QString& text) {
        return QStringLiteral("<img src=\"x.png\"><b>") + text + QStringLiteral("</b>");
    };
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (it->isString()) {
            *it = hostile(it->toString());
        } else if (it->isArray()) {
            QJsonArray items;
            for (const QJsonValue& item : it->toArray())
                items.append(hostile(item.toString()));
            *it = items;
        }
    }
    const fs::path lang = paths.install_root() / "lang";
    fs::create_directories(lang);
    std::ofstream(lang / "pl.json") << QJsonDocument(texts).toJson().toStdString();

    test::Warnings warnings;  // an image a text tried to load as markup
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    window->window().resize(1280, 900);
    window->window().show();
    test::settle_window(window->window());
    Settings settings = default_settings([] { return std::optional<std::string>("pl"); });
    const StartLanguages start = list_start_languages(paths, "pl-PL");
    ASSERT_EQ(choose_and_load_language(paths, settings, start, window->globals()), "pl");
    ASSERT_EQ(window->globals().texts().text("btn_ok"), hostile("Ok"));

    QStringList markup;
    int tagged = 0;
    auto& root = window->root();
    for (int page = ui::RootState::Workers; page <= ui::RootState::About; ++page) {
        root.navigate(page);
        test::settle_window(window->window());
        collect_texts(window->window().contentItem(), QStringLiteral("page %1").arg(page), markup,
                      tagged);
    }
    const int on_pages = tagged;
    EXPECT_GT(on_pages, 50) << "the pages show the file's texts";
    root.navigate(ui::RootState::Workers);
    for (ui::RootState::Dialog which : ui::RootState::dialogs()) {
        const QString name = ui::RootState::dialog_name(which);
        root.open(which);
        test::settle_window(window->window());
        if (QObject* shown = test::dialog(window->window(), name)) {
            collect_texts(qvariant_cast<QQuickItem*>(shown->property("contentItem")), name, markup,
                          tagged);
        }
        root.close(which);
        test::settle();
    }
    EXPECT_GT(tagged, on_pages + 20) << "the dialogs show the file's texts";
    EXPECT_TRUE(markup.isEmpty()) << markup.join("\n").toStdString();
    const QStringList loads = warnings.messages.filter(QStringLiteral("x.png"));
    EXPECT_TRUE(loads.isEmpty()) << loads.join("\n").toStdString();
    window->window().hide();
}

TEST(StartupCompany, AboutPageStartsWithTheBuiltInCompanyData) {
    test::qt_app();
    ui::SharedGlobals globals;
    const company::CompanyInfo builtin = company::default_company_info();
    auto& about = globals.about();
    EXPECT_EQ(about.name().toStdString(), builtin.name);
    EXPECT_EQ(about.address().toStdString(), builtin.address);
    EXPECT_EQ(about.phone().toStdString(), builtin.phone);
    EXPECT_EQ(about.email().toStdString(), builtin.email);
    EXPECT_EQ(about.www().toStdString(), builtin.www);
    EXPECT_EQ(about.url().toStdString(), builtin.url);
}

TEST(StartupCompany, ContactDataReachesTheAboutPage) {
    test::qt_app();
    fake::TempAppPaths paths;
    std::ofstream(paths.install_root() / "company-info.json") << R"({"phone":"+48 600 100 200"})";
    ui::SharedGlobals globals;
    load_company_data(paths, globals);
    EXPECT_EQ(globals.about().phone(), "+48 600 100 200");
    EXPECT_FALSE(globals.about().name().isEmpty());
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

TEST(StartupWindow, ClosingSavesTheSizeAndWaitsForAnOfferedUpdate) {
    fake::TempAppPaths paths;
    fs::create_directories(*paths.app_dir());
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    register_window_handlers(*window, paths);
    window->window().resize(1400, 950);

    // No update offered: the window may close, and its size is stored.
    EXPECT_FALSE(window->root().window_close_requested());
    Settings stored = load_settings(paths);
    qreal ratio = window->window().devicePixelRatio();
    EXPECT_EQ(stored.window_width, static_cast<uint32_t>(1400 * ratio + 0.5));
    EXPECT_EQ(stored.window_height, static_cast<uint32_t>(950 * ratio + 0.5));
    EXPECT_FALSE(stored.window_maximized);

    // An update is offered and automatic updates are on: the window stays open.
    window->globals().settings().set_auto_update(true);
    window->globals().app_update().set_update_available(true);
    EXPECT_TRUE(window->root().window_close_requested());
    window->globals().settings().set_auto_update(false);
    EXPECT_FALSE(window->root().window_close_requested());
}

// From the window's first state on, terminal discovery runs: the side bar shows its
// countdown, and the line follows each tick of the scan timer.
TEST(StartupWindow, TheSideBarCountsDownToTheNextDiscoveryFromTheStart) {
    std::unique_ptr<ui::AppWindow> window;
    ASSERT_TRUE(test::open_window(window));
    prepare_window_at_start(*window, "4.1.20");
    EXPECT_EQ(window->root().version_text(), "4.1.20");
    EXPECT_TRUE(window->globals().devices().discovery_active());
    QQuickItem* line = test::named_item(window->window(), "scanCountdownText");
    ASSERT_NE(line, nullptr);
    // The window's own one-second timer may tick while events are served: the line
    // is read against the countdown as it stands.
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        test::settle();
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->property("text").toString(),
                  QStringLiteral("Skanowanie za %1 s").arg(window->root().scan_countdown()));
        const int before = window->root().scan_countdown();
        window->root().scan_tick();
        EXPECT_EQ(window->root().scan_countdown(), before < 2 ? 5 : before - 1);
    }
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

// The whole road of a command: the database thread stores it, posts the refreshed lists
// through the window's poster, and the rows reach the workers page.
// The lists arrive twice (at opening and after the command); only the first time is
// logged, with the milliseconds since the process started, and only then, after the
// lists, runs the task start-up leaves for it (the automatic backup).
TEST(StartupDatabase, AddedWorkerReachesTheWorkersPageThroughTheRealThread) {
    test::qt_app();
    fake::LogCapture log_lines;
    test::DatabaseWindow program;
    ASSERT_TRUE(program.open_database_window());
    auto& window = program.window;
    auto& sink = program.db_sink;
    const std::regex first_lists(
        "Pierwsze listy zastosowane w interfejsie po [0-9]+ ms od startu "
        "procesu");
    auto first_lists_logged = [&] {
        int lines = 0;
        for (const auto& line : log_lines.messages()) {
            lines += std::regex_match(line, first_lists) ? 1 : 0;
        }
        return lines;
    };
    std::vector<int> after_first_lists;  // the first-lists lines logged at each run
    sink->after_first_lists([&] { after_first_lists.push_back(first_lists_logged()); });
    program.start_database();
    ASSERT_TRUE(program.db.send(db::AddWorker{"Anna", "Żółkiewska", "Magazyn", "Logistyka"}));

    auto* rows = window->globals().workers().worker_rows();
    QElapsedTimer waited;
    waited.start();
    while (rows->count() == 0 && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(rows->rows().at(0).display_name, QString::fromUtf8("Anna Żółkiewska"));
    EXPECT_GT(rows->rows().at(0).worker_id, 0);
    EXPECT_TRUE(program.boxes.shown.empty());
    EXPECT_EQ(first_lists_logged(), 1);
    EXPECT_EQ(after_first_lists, std::vector<int>{1});

    // Closing the inbox ends the thread; wait until it has let go of the sink, so the
    // folder of the database can go away after it.
    EXPECT_TRUE(program.stop_database());
}

// A start that cuts texts in two tables tells it once, as information: one message for
// the whole start naming each employee so that two whose names differ only past what
// is quoted are told apart (by their tags), and log lines whose form fits every number.
TEST(StartupDatabase, TextsCutAtTheStartAreToldOnceAsInformation) {
    test::qt_app();
    fake::LogCapture log;
    test::DatabaseWindow program;
    {
        SQLite::Database seed(program.db_path.string(),
                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& statement : db::create_schema())
            seed.exec(statement);
        seed.exec(
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Jan' || printf('%.*c', 1000, 'x') || 'a', 'Kot', '', ''),"
            "(2, 'Jan' || printf('%.*c', 1000, 'x') || 'b', 'Kot', '', '');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA00000001', 1),"
            "(2, 'AA00000002', 2), (3, 'CC' || printf('%.*c', 100, 'F'), 1);");
    }
    ASSERT_TRUE(program.open_database_window());
    program.start_database();
    auto* rows = program.window->globals().workers().worker_rows();
    QElapsedTimer waited;
    waited.start();
    while ((rows->count() < 2 || program.boxes.shown.empty()) && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Whatever else the thread posts after its opening has arrived.
    ASSERT_TRUE(program.db.send(db::SetNameOrder{0}));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(rows->count(), 2);
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    const auto& shown = program.boxes.shown[0];
    EXPECT_FALSE(shown.error);
    EXPECT_EQ(shown.caption, "Informacja");
    const std::string jan = "Jan" + std::string(37, 'x') + "… Kot";
    for (const std::string& part :
         {std::string("Skrócono teksty pracowników dłuższe"), jan + " (znacznik AA00000001, CC",
          jan + " (znacznik AA00000002) — imię", std::string("\n\nSkrócono teksty znaczników RFID"),
          "CC" + std::string(62, 'F') + " (" + jan + ") — numer."}) {
        EXPECT_NE(shown.text.find(part), std::string::npos) << part << "\n" << shown.text;
    }
    EXPECT_EQ(log.count_containing("Skrócono teksty kolumny workers.first_name do 1000 znaków: 2, "
                                   "w tym z dodanym numerem: 1 (pełne teksty w kopii "),
              1u);
    EXPECT_EQ(log.count_containing(
                  "Skrócono teksty kolumny cards.token do 64 znaków: 1 (pełne teksty w kopii "),
              1u);
    EXPECT_TRUE(program.stop_database());
}

// Rows the cut leaves alike in the start's notice are each named with what tells them
// apart: two employees without tags of one position and department whose names differ
// only past the bound (the second now ends with the number the cut added), two whose
// names and tags differ only past what is quoted (the tags not cut yet when the
// employees are named), and two events of one time, tag and terminal told apart only past
// the bound. Rows named apart already keep their names.
TEST(StartupDatabase, LookAlikesInTheCutNoticeAreToldApart) {
    test::qt_app();
    test::DatabaseWindow program;
    {
        SQLite::Database seed(program.db_path.string(),
                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& statement : db::create_schema())
            seed.exec(statement);
        seed.exec(
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Jan' || printf('%.*c', 1000, 'x') || 'a', 'Kot', 'Księgowy', 'Biuro'),"
            "(2, 'Jan' || printf('%.*c', 1000, 'x') || 'b', 'Kot', 'Księgowy', 'Biuro'),"
            "(3, 'Ola' || printf('%.*c', 1000, 'y'), 'Lis', 'A', ''),"
            "(4, 'Ola' || printf('%.*c', 1000, 'y'), 'Lis', 'B', ''),"
            "(5, 'Ewa' || printf('%.*c', 1000, 'z'), 'Sowa', '', '');"
            "INSERT INTO cards (id, token, worker_id) VALUES "
            "(1, 'DD' || printf('%.*c', 70, 'F') || '1', 3), "
            "(2, 'DD' || printf('%.*c', 70, 'F') || '2', 4), (3, '0A0A0A0A0A', 5);"
            "INSERT INTO devices (id, mac) VALUES (1, 'aa:bb:cc:00:00:01');"
            "INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source) VALUES "
            "(3, 5, 1, '2025-03-10T08:00:00Z', 'RFID', printf('%.*c', 1000, 'S') || 'a', 'USB'),"
            "(3, 5, 1, '2025-03-10T08:00:00Z', 'RFID', printf('%.*c', 1000, 'S') || 'b', "
            "'USB');");
    }
    ASSERT_TRUE(program.open_database_window());
    program.start_database();
    auto* rows = program.window->globals().workers().worker_rows();
    ASSERT_TRUE(
        test::wait_until([&] { return rows->count() == 5 && !program.boxes.shown.empty(); }));
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    const std::string& text = program.boxes.shown[0].text;
    const std::string jan = "Jan" + std::string(37, 'x') + "… Kot (bez znacznika: Księgowy, Biuro)";
    const std::string ola =
        "Ola" + std::string(37, 'y') + "… Lis (znacznik DD" + std::string(62, 'F') + "…)";
    const std::string event =
        "2025-03-10T08:00:00Z, znacznik 0A0A0A0A0A, rejestrator aa:bb:cc:00:00:01";
    const std::string numbered =
        " (z dodanym numerem „(2)”, bo skrócony tekst powtórzyłby inny wiersz)";
    for (const std::string& part :
         {"): " + jan + ", imię od znaku 997: „xxxx” — imię; " + jan +
              ", imię od znaku 997: „ (2)” — imię" + numbered + "; " + ola +
              ", znaczniki od znaku 73: „1” — imię; " + ola +
              ", znaczniki od znaku 73: „2” — imię; Ewa" + std::string(37, 'z') +
              "… Sowa (znacznik 0A0A0A0A0A) — imię.",
          "): " + event + ", rodzaj od znaku 997: „SSSS” — rodzaj; " + event +
              ", rodzaj od znaku 997: „ (2)” — rodzaj" + numbered + "."}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_TRUE(program.stop_database());
}

}  // namespace
}  // namespace zud::app
