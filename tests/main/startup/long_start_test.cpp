// The start on a zud.db whose first opening takes long, through the window and the real
// database thread: an older layout with many events, which the opening rebuilds on a
// staging copy before it reads the lists. While it works every page says, beside a
// busy mark, that the database is being prepared, and nothing that acts on the lists
// takes a press, by assistive technology either; once the lists are shown the word is
// gone and the buttons work. A start on a file that cannot be opened leaves no page
// "being prepared": the pages say that no database is open, and the restore that puts
// one in its place is the button left to press.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QQuickItem>
#include <chrono>
#include <memory>
#include <string>

#include "db/transfer/commands.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/update_results.h"
#include "main/scripted_file_dialogs.h"
#include "support/database_window.h"
#include "support/found_database.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/database_state.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

using ui::RootState;

// Events enough for the opening to take seconds here (about 2 s in a release build).
constexpr int kEvents = 150000;

// The older layout with two employees, their tags, a terminal and `events` events.
void write_older_layout(const fs::path& path, int events) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(test::older_tables(test::kOlderCardsColumns) +
            "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', ''), (2, 'Anna', 'Nowak', "
            "'', '');"
            "INSERT INTO cards VALUES (1, '0A0A0A0A0A', 1), (2, '0B0B0B0B0B', 2);"
            "INSERT INTO devices VALUES (1, 'aa:bb:cc:00:00:01', 'Hala', 715);");
    SQLite::Statement insert(
        db,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
        "event_source) SELECT 1 + i % 2, 1, strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * "
        "60, 'unixepoch'), 'RFID', 'NA', 'USB' FROM n");
    insert.bind(1, events);
    insert.exec();
}

const QString kPreparing =
    QString::fromUtf8("Przygotowywanie bazy danych… Listy pojawią się, gdy baza będzie gotowa.");
const QString kUnavailable =
    QString::fromUtf8("Nie otwarto bazy danych — powód podano w komunikacie. Listy są puste.");

// The pages with lists, the "Dodaj" each offers and the dialog it opens.
struct AddCase {
    int page;
    const char* button;
    const char* dialog;
};
const AddCase kAdds[] = {
    {RootState::Workers, "addWorkerButton", "AddWorkerDialog"},
    {RootState::Events, "addEventButton", "AddEventDialog"},
};

class LongStart : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        test::qt_app();
        ASSERT_TRUE(open_database_window());
        window->window().resize(1400, 900);
        window->window().show();
        clock.set_utc(2025, 3, 20, 9, 30);
        ui::routines::install(window->globals(), clock);
        test::settle_window(window->window());
    }
    void TearDown() override {
        window->window().hide();
        EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(60)));
        test::settle();
    }
    // The database thread as the program starts it, and the settings page's handlers.
    void start() {
        start_database(db::transfer::transfer_commands());
        register_settings_handlers({*window, db, paths, clock, dialogs, &boxes});
    }

    // The page shown and laid out.
    void show_page(int page) {
        window->root().navigate(page);
        test::settle_window(window->window());
    }
    // The shown item of that objectName on the page shown; a missing one fails the test.
    QQuickItem* shown(const char* name) {
        QQuickItem* found =
            test::find_item(window->window().contentItem(), name, test::Hidden::Skipped);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The shown nodes of the accessibility tree of that role whose name is `name`.
    int read_out(QAccessible::Role role, const QString& name) {
        int count = 0;
        for (const auto& node : test::accessible_tree(window->window())) {
            if (node.role == role && node.name == name && !node.invisible && node.item &&
                node.item->isVisible()) {
                ++count;
            }
        }
        return count;
    }
    // Whether a dialog of that name is open.
    bool open(const char* dialog) { return test::dialog(window->window(), dialog) != nullptr; }
    int state() const { return window->globals().settings().database_state(); }
    // On each page with a "Dodaj": the note read out is `note` (none where it is empty),
    // the busy mark only beside the one of the opening; "Dodaj" opens its dialog, or is
    // disabled and a press by assistive technology opens nothing.
    void expect_adds(const QString& note, bool add_works) {
        for (const AddCase& c : kAdds) {
            SCOPED_TRACE(c.button);
            show_page(c.page);
            for (const QString& text : {kPreparing, kUnavailable}) {
                EXPECT_EQ(read_out(QAccessible::StaticText, text), text == note ? 1 : 0)
                    << text.toStdString();
            }
            EXPECT_EQ(read_out(QAccessible::ProgressBar, kPreparing), note == kPreparing ? 1 : 0);
            QQuickItem* add = shown(c.button);
            ASSERT_NE(add, nullptr);
            EXPECT_EQ(add->isEnabled(), add_works);
            test::press_accessibly(add);
            EXPECT_EQ(open(c.dialog), add_works);
            window->root().close_dialog(QString::fromUtf8(c.dialog));
            test::settle();
        }
    }

    std::shared_ptr<test::ScriptedFileDialogs> dialogs =
        std::make_shared<test::ScriptedFileDialogs>();
};

TEST_F(LongStart, WhileTheFirstOpeningWorksThePagesSaySoAndWaitForTheLists) {
    write_older_layout(db_path, kEvents);
    QElapsedTimer opening;
    opening.start();
    start();

    expect_adds(kPreparing, false);
    // Every other page that shows what the database holds says so too, and what acts on
    // it waits: the choice of employees for the reports, the database's and the
    // employees' files.
    show_page(RootState::Tags);
    EXPECT_EQ(read_out(QAccessible::StaticText, kPreparing), 1);
    show_page(RootState::Reports);
    EXPECT_EQ(read_out(QAccessible::StaticText, kPreparing), 1);
    EXPECT_FALSE(shown("workersBox")->isEnabled());
    test::press_accessibly(shown("workersBox"));
    EXPECT_FALSE(open("WorkerSelectDialog"));
    show_page(RootState::Devices);
    EXPECT_EQ(read_out(QAccessible::StaticText, kPreparing), 1);
    show_page(RootState::Settings);
    EXPECT_EQ(read_out(QAccessible::StaticText, kPreparing), 1);
    EXPECT_EQ(
        test::find_item(window->window().contentItem(), "workerCountText", test::Hidden::Skipped),
        nullptr);
    for (const char* button : {"exportDbButton", "importDbButton", "restoreBackupButton",
                               "exportWorkersButton", "importWorkersButton"}) {
        SCOPED_TRACE(button);
        EXPECT_FALSE(shown(button)->isEnabled());
        test::press_accessibly(shown(button));
        EXPECT_FALSE(open("DbImportOptionsDialog"));
        EXPECT_FALSE(open("DbExportDialog"));
    }
    EXPECT_TRUE(dialogs->calls.empty());
    // All of it while the first opening still worked.
    ASSERT_EQ(state(), static_cast<int>(ui::DatabaseState::Opening))
        << "the opening ended after " << opening.elapsed()
        << " ms, before the checks were done: the file needs more events";
    ASSERT_EQ(window->globals().workers().worker_rows()->count(), 0);

    // The lists come: the word is gone, and the buttons work.
    ASSERT_TRUE(test::wait_until_deleting(
        [&] { return window->globals().workers().worker_rows()->count() == 2; },
        std::chrono::seconds(120)));
    EXPECT_EQ(state(), static_cast<int>(ui::DatabaseState::Open));
    EXPECT_EQ(window->globals().settings().event_count(), kEvents);
    expect_adds(QString(), true);
    show_page(RootState::Settings);
    EXPECT_EQ(read_out(QAccessible::StaticText, kPreparing), 0);
    EXPECT_NE(shown("workerCountText"), nullptr);
    test::press_accessibly(shown("restoreBackupButton"));
    EXPECT_TRUE(open("DbImportOptionsDialog"));
}

// zud.db is noise: the start cannot open it. No page stays "being prepared": each says
// that no database is open, "Dodaj" waits, and the restore through the settings page puts
// a backup in its place, whose lists the pages then show.
TEST_F(LongStart, AFileThatCannotBeOpenedLeavesNoPagePreparingAndTheRestoreOpen) {
    test::write_file(db_path, std::string(16384, 'x'));
    const fs::path backup = *paths.app_dir() / "Backups" / "ZUD_2025-03-01-08-00-00.db";
    fs::create_directories(backup.parent_path());
    test::seed_database(backup, clock,
                        "INSERT INTO workers (first_name, last_name) VALUES ('Ewa', 'Lis')");
    start();
    ASSERT_TRUE(test::wait_until([&] { return !boxes.shown.empty(); }));
    EXPECT_TRUE(boxes.shown[0].error);
    EXPECT_EQ(state(), static_cast<int>(ui::DatabaseState::Unavailable));

    expect_adds(kUnavailable, false);
    show_page(RootState::Settings);
    EXPECT_EQ(read_out(QAccessible::StaticText, kUnavailable), 1);
    EXPECT_FALSE(shown("exportDbButton")->isEnabled());
    QQuickItem* restore = shown("restoreBackupButton");
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isEnabled());
    test::press_accessibly(restore);
    dialogs->answers = {backup};
    test::press_accessibly(
        test::inside(test::dialog(window->window(), "DbImportOptionsDialog"), "confirmButton"));
    ASSERT_TRUE(
        test::wait_until([&] { return window->globals().workers().worker_rows()->count() == 1; }));
    EXPECT_EQ(state(), static_cast<int>(ui::DatabaseState::Open));
    EXPECT_EQ(read_out(QAccessible::StaticText, kUnavailable), 0);
    expect_adds(QString(), true);
}

}  // namespace
}  // namespace zud::app
