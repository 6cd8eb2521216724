// The workers screen's callbacks through the registered handlers and the real
// database thread on a temporary zud.db: what the file holds afterwards and what
// the table shows, with two employees of the same name.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "db/schema.h"
#include "db/transfer/commands.h"
#include "db/worker.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "support/database_window.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

namespace fs = std::filesystem;

using test::wait_until;

class WorkersEndToEnd : public ::testing::Test, protected test::DatabaseWindow {
protected:
    void SetUp() override {
        {
            // Anna has a hand-entered event (of tag BB); tags AA and BB belong to nobody.
            SQLite::Database seed(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            for (const auto& s : db::create_schema())
                seed.exec(s);
            seed.exec(
                "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
                "(1, 'Anna', 'Nowak', 'Kadry', 'Biuro');"
                "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', NULL), (2, 'BB', NULL);"
                "INSERT INTO events (card_id, worker_id, occurred_at, event_type, event_marker, "
                "event_source) VALUES (2, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'APP');");
        }
        ASSERT_TRUE(open_database_window());
        ui::routines::install(window->globals(), clock);
        start_database(nullptr, db::transfer::backup_taker());
        register_workers_handlers({*window, db, paths, clock, nullptr});
        ASSERT_TRUE(wait_until([this] { return rows().size() == 1; }));
    }
    void TearDown() override {
        // The window's callbacks hold senders too: the inbox closes with the window.
        EXPECT_TRUE(stop_database([this] { window.reset(); }));
    }
    ui::WorkersState& workers() { return window->globals().workers(); }
    const std::vector<ui::WorkerTableRow>& rows() {
        return workers().visible_worker_rows()->rows();
    }
    qint64 id_of(const char* position) {
        for (const auto& row : rows())
            if (row.position == QString::fromUtf8(position))
                return row.worker_id;
        return -1;
    }
    // The workers in the file: "first last|position|department|tags", by id.
    std::vector<std::string> stored() {
        SQLite::Database file(db_path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(file,
                            "SELECT w.first_name || ' ' || w.last_name || '|' || "
                            "COALESCE(w.position, '') || '|' || COALESCE(w.department, '') || '|' "
                            "|| COALESCE((SELECT group_concat(token) FROM cards WHERE worker_id = "
                            "w.id), '') FROM workers w ORDER BY w.id");
        std::vector<std::string> out;
        while (q.executeStep())
            out.push_back(q.getColumn(0).getString());
        return out;
    }
    std::int64_t events_in_file() {
        SQLite::Database file(db_path.string(), SQLite::OPEN_READONLY);
        return file.execAndGet("SELECT COUNT(*) FROM events").getInt64();
    }
    std::size_t backups() {
        const fs::path folder = *paths.app_dir() / "Backups";
        if (!fs::exists(folder))
            return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
    // Runs a callback and waits for the database thread's answer.
    void act(const std::function<void()>& callback, const std::function<bool()>& answered) {
        callback();
        ASSERT_TRUE(wait_until(answered));
    }
};

TEST_F(WorkersEndToEnd, AddEditAndDeleteKeepNamesakesApart) {
    auto& w = workers();
    act([&] { w.invoke_add_worker("Jan", "Kowalski", "Magazyn", "A"); },
        [&] { return rows().size() == 2; });
    act([&] { w.invoke_add_worker("Jan", "Kowalski", "Biuro", "B"); },
        [&] { return rows().size() == 3; });
    const qint64 magazyn = id_of("Magazyn");
    const qint64 biuro = id_of("Biuro");
    ASSERT_GT(magazyn, 0);
    ASSERT_NE(magazyn, biuro);
    EXPECT_EQ(w.last_added_worker_id(), biuro);
    ASSERT_TRUE(db.send(db::AssignTag{0, 1, std::nullopt, "AA", magazyn}));
    ASSERT_TRUE(wait_until([&] { return !rows()[1].tags_text.isEmpty(); }));

    // The same four texts again: refused with a message, the stored one named as added.
    act([&] { w.invoke_add_worker("Jan", "Kowalski", "Magazyn", "A"); },
        [&] { return boxes.shown.size() == 1; });
    EXPECT_NE(boxes.shown[0].text.find("jest już w bazie danych"), std::string::npos);
    EXPECT_EQ(w.last_added_worker_id(), magazyn);

    // His position changes; the namesake keeps his.
    act([&] { w.invoke_edit_worker(magazyn, "Jan", "Kowalski", "Spedycja", "A"); },
        [&] { return id_of("Spedycja") == magazyn; });
    // The namesake cannot take the same four texts.
    act([&] { w.invoke_edit_worker(biuro, "Jan", "Kowalski", "Spedycja", "A"); },
        [&] { return boxes.shown.size() == 2; });
    EXPECT_NE(boxes.shown[1].text.find("inny pracownik ma już"), std::string::npos);
    EXPECT_EQ(stored(),
              (std::vector<std::string>{"Anna Nowak|Kadry|Biuro|", "Jan Kowalski|Spedycja|A|AA",
                                        "Jan Kowalski|Biuro|B|"}));

    // Deleting the one with the tag; the namesake stays, the tag stays unassigned.
    act([&] { w.invoke_delete_worker(magazyn); }, [&] { return rows().size() == 2; });
    EXPECT_EQ(stored(),
              (std::vector<std::string>{"Anna Nowak|Kadry|Biuro|", "Jan Kowalski|Biuro|B|"}));
    EXPECT_EQ(backups(), 0u);
    // Again: he is gone, nothing changes.
    act([&] { w.invoke_delete_worker(magazyn); }, [&] { return boxes.shown.size() == 3; });
    EXPECT_NE(boxes.shown[2].text.find("tego pracownika nie ma już"), std::string::npos);

    // Anna goes with her event, after a backup.
    ASSERT_EQ(rows()[0].event_count, 1);
    act([&] { w.invoke_delete_worker(1); }, [&] { return rows().size() == 1; });
    EXPECT_EQ(backups(), 1u);
    EXPECT_EQ(events_in_file(), 0);
    EXPECT_EQ(stored(), std::vector<std::string>{"Jan Kowalski|Biuro|B|"});
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].worker_id, biuro);
    EXPECT_EQ(rows()[0].display_name, "Jan Kowalski");
    EXPECT_EQ(boxes.shown.size(), 3u);
}

}  // namespace
}  // namespace zud::app
