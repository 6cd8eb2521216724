// The settings screen as the user meets it in the program: the window, the real
// database thread with its transfer and report commands, every screen's handlers and a
// scripted file dialog, on a temporary Documents folder. The date format chosen on the
// display tab reaches the next report; the backup and USB choices survive a restart;
// a chosen logo lands in the application folder and in the PDF report.
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/worker.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/results/update_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/settings/settings.h"
#include "main/startup/startup_ui.h"
#include "main/window_clicks.h"
#include "platform/date_format.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "report/report_commands.h"
#include "support/database_window.h"
#include "support/files.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"

namespace zud::app {
namespace {

using test::wait_until;

void seed(const fs::path& db_path, const Clock& clock) {
    ASSERT_TRUE(test::seed_database(
        db_path, clock,
        "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Anna', 'Lis');"
        "INSERT INTO cards (id, token, worker_id) VALUES (1, '00000000A1', 1);"
        "INSERT INTO devices (id, mac, model_number, connection) VALUES "
        "(1, 'AABBCCDDEEFF', 716, 2);"
        "INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, "
        "event_marker, event_source) VALUES "
        "(1, 1, 1, '2024-03-05T08:00:00Z', 'RFID', 'Start', 'USB'),"
        "(1, 1, 1, '2024-03-05T16:00:00Z', 'RFID', 'Stop', 'USB');"));
}

// The program as start-up puts it together, minus the terminals.
struct Program {
    explicit Program(fake::TempAppPaths& p, fake::FakeClock& c) : paths(p), clock(c) {
        EXPECT_TRUE(test::open_window(window));
        auto& globals = window->globals();
        sink = std::make_shared<MainDbSink>(globals, window->root(), boxes);
        report::ReportServices reports{std::make_shared<fake::RecordingShellOpener>(),
                                       *paths.app_dir(), sink};
        db = db::spawn_db_worker(*paths.app_dir() / "zud.db",
                                 std::make_shared<QtUiPoster>(window.get()), sink,
                                 [reports, transfer = db::transfer::transfer_commands()](
                                     db::DbCommand& command, db::DbWorker& worker) {
                                     return transfer(command, worker) ||
                                            report::serve_report_command(command, worker, reports);
                                 });
        Settings settings = load_settings(paths);
        apply_process_settings(settings);
        copy_settings_to_ui(settings, globals);
        register_screen_handlers({*window, db, paths, clock, dialogs, &boxes});
        window->window().resize(1280, 900);
        window->window().show();
        window->root().navigate(ui::RootState::Settings);
        test::settle();
    }
    ~Program() {
        window->window().hide();
        // The database thread ends before the message boxes its sink speaks to.
        (void)stop_database_thread(db, std::chrono::seconds(5));
        test::settle();
    }
    QQuickItem* item(const char* name) { return test::named_item(window->window(), name); }
    void click(const char* name) {
        test::click_at(window->window(), test::centre_of(item(name)));
        test::settle();
    }
    // Picks the next entry of a drop-down by keyboard.
    void next_entry(const char* combo) {
        item(combo)->forceActiveFocus();
        test::key_click(window->window(), Qt::Key_Down);
        test::settle();
    }
    int combo_index(const char* combo) { return item(combo)->property("currentIndex").toInt(); }
    // Writes the March report of the one employee to `file` and returns its bytes.
    std::string report(const fs::path& file) {
        auto& globals = window->globals();
        globals.events().set_range_start(ui::UiDate{1, 3, 2024});
        globals.events().set_range_end(ui::UiDate{31, 3, 2024});
        auto& names = *globals.events().worker_names();
        EXPECT_TRUE(wait_until([&] { return names.size() == 1; }));
        globals.reports().workers_chosen({1});  // one flag per listed employee
        dialogs->answers.push_back(file);
        globals.reports().request_report_file("", "");
        QCoreApplication::processEvents();  // the file dialog opens from a queued call
        EXPECT_TRUE(wait_until([&] { return fs::exists(file); })) << file;
        return test::read_file(file);
    }

    fake::TempAppPaths& paths;
    fake::FakeClock& clock;
    fake::RecordingMessageBox boxes;
    std::shared_ptr<test::ScriptedFileDialogs> dialogs =
        std::make_shared<test::ScriptedFileDialogs>();
    std::unique_ptr<ui::AppWindow> window;
    std::shared_ptr<MainDbSink> sink;
    Sender<db::DbCommand> db;
};

TEST(SettingsInTheProgram, TheChoicesReachTheReportsAndSurviveARestart) {
    test::qt_app();
    fake::TempAppPaths paths;
    fake::FakeClock clock;
    clock.set_utc(2024, 4, 10);
    fs::create_directories(*paths.app_dir());
    seed(*paths.app_dir() / "zud.db", clock);
    const fs::path out = paths.root / "raporty";
    fs::create_directories(out);
    {
        Program program(paths, clock);
        ASSERT_TRUE(program.window);

        // The date format of the display tab is the one of the next report.
        program.click("tabDisplay");
        program.next_entry("dateFormatCombo");  // RRRR-MM-DD
        EXPECT_EQ(load_settings(paths).date_format, 1);
        const std::string first = program.report(out / "a.csv");
        EXPECT_NE(first.find("2024-03-01   –"), std::string::npos) << first;
        program.next_entry("dateFormatCombo");  // MM-DD-RRRR
        const std::string second = program.report(out / "b.csv");
        EXPECT_NE(second.find("03-01-2024   –"), std::string::npos) << second;

        // The automatic backup once a day and no USB synchronisation.
        program.click("tabSystem");
        program.next_entry("autoBackupCombo");  // from "every start" to "once a day"
        program.next_entry("usbSyncCombo");     // "no"

        // A logo with an upper-case extension lands in the application folder and in
        // the PDF report.
        const fs::path picked = paths.root / "LOGO.PNG";
        QImage logo(62, 13, QImage::Format_RGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(logo.save(QString::fromStdString(picked.string()), "PNG"));
        program.click("tabReports");
        program.dialogs->answers.push_back(picked);
        program.click("chooseLogoButton");

        EXPECT_TRUE(fs::exists(*paths.app_dir() / "company_image.PNG"));
        const std::string pdf = program.report(out / "c.pdf");
        EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
        EXPECT_NE(pdf.find("/Subtype /Image"), std::string::npos);
        EXPECT_TRUE(program.boxes.shown.empty());
    }

    const std::string json = test::read_file(*paths.app_dir() / "settings.json");
    EXPECT_NE(json.find("\"auto_backup_mode\":2"), std::string::npos) << json;
    EXPECT_NE(json.find("\"auto_sync_usb\":false"), std::string::npos) << json;
    EXPECT_NE(json.find("\"company_logo\":\"company_image.PNG\""), std::string::npos) << json;

    // The next start shows the stored choices.
    Program again(paths, clock);
    ASSERT_TRUE(again.window);
    EXPECT_EQ(again.combo_index("autoBackupCombo"), 2);
    EXPECT_EQ(again.combo_index("usbSyncCombo"), 1);
    EXPECT_EQ(again.combo_index("dateFormatCombo"), 2);
    set_date_format(0);
}

// Each export of the settings screen and a report, once the database thread has its file in
// place, is said by the window's notification (what a screen reader speaks): the file's name
// and its folder. A failed one is told by a message box, and the notification says nothing of it.
TEST(SettingsInTheProgram, AWrittenExportIsSaidWithItsFileAndFolder) {
    test::qt_app();
    fake::TempAppPaths paths;
    fake::FakeClock clock;
    clock.set_utc(2024, 4, 10);
    fs::create_directories(*paths.app_dir());
    seed(*paths.app_dir() / "zud.db", clock);
    const fs::path out = paths.root / "eksporty";
    fs::create_directories(out);
    Program program(paths, clock);
    ASSERT_TRUE(program.window);
    auto& page = program.window->globals().settings();
    QQuickItem* notice = program.item("windowNotice");
    ASSERT_NE(notice, nullptr);
    const auto said = [&] { return notice->property("text").toString().toStdString(); };
    struct Case {
        const char* what;
        std::function<void()> run;
        fs::path file;
        std::string content;  // a part of the file written
    };
    const Case cases[] = {
        {"database", [&] { page.invoke_export_database(false); }, out / "zud_eksport.db",
         "SQLite format 3"},
        {"anonymous", [&] { page.invoke_export_database(true); }, out / "zud_anonim.db",
         "SQLite format 3"},
        {"employees", [&] { page.invoke_export_workers_csv(); }, out / "pracownicy.csv", "Lis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.dialogs->answers.push_back(c.file);
        c.run();
        const std::string expected =
            "Zapisano plik „" + c.file.filename().string() + "” w folderze " + out.string() + ".";
        EXPECT_TRUE(wait_until([&] { return said() == expected; })) << said();
        EXPECT_NE(test::read_file(c.file).find(c.content), std::string::npos);
    }
    // A report written is said the same way (the system viewer opens it besides).
    const fs::path report = out / "raport.csv";
    EXPECT_NE(program.report(report).find("Lis"), std::string::npos);
    EXPECT_TRUE(wait_until([&] {
        return said() == "Zapisano plik „raport.csv” w folderze " + out.string() + ".";
    })) << said();
    EXPECT_TRUE(program.boxes.shown.empty());

    const std::string before = said();
    const fs::path missing = paths.root / "brak" / "zud.db";
    program.dialogs->answers.push_back(missing);
    page.invoke_export_database(false);
    EXPECT_TRUE(wait_until([&] { return !program.boxes.shown.empty(); }));
    ASSERT_EQ(program.boxes.shown.size(), 1u);
    EXPECT_TRUE(program.boxes.shown[0].error);
    EXPECT_NE(program.boxes.shown[0].text.find(missing.string()), std::string::npos)
        << program.boxes.shown[0].text;
    EXPECT_EQ(said(), before);
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace zud::app
