// A zud.db the test writes, and the window on the real database thread over a
// temporary one, for the tests that work a screen end to end: the folders, the clock, the message
// boxes, the window, the database thread's sink on the window and the thread's inbox.
#pragma once

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "db/schema.h"
#include "db/worker.h"
#include "main/event_loop_wait.h"
#include "main/results/db_results.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"

namespace zud::test {

// Creates zud.db at `path` as the program opens it and runs `sql` on it; null, and the
// test failed, where it does not open.
inline std::unique_ptr<SQLite::Database> seed_database(const std::filesystem::path& path,
                                                       const Clock& clock, const char* sql) {
    auto opened = db::open_database(path, clock);
    if (!opened.db) {
        ADD_FAILURE() << "zud.db did not open: " << opened.error;
        return nullptr;
    }
    opened.db->exec(sql);
    return std::move(opened.db);
}

struct DatabaseWindow {
    DatabaseWindow() {
        std::filesystem::create_directories(*paths.app_dir());
        db_path = *paths.app_dir() / "zud.db";
    }

    // Opens the window with the database thread's sink on it; false, and the test
    // failed, where the window does not open.
    [[nodiscard]] bool open_database_window() {
        if (!open_window(window))
            return false;
        db_sink = std::make_shared<app::MainDbSink>(window->globals(), window->root(), boxes);
        return true;
    }
    // Starts the thread on db_path with those further commands and backups.
    void start_database(db::OtherCommands other_commands = nullptr,
                        db::BackupTaker take_backup = nullptr) {
        db = db::spawn_db_worker(db_path, std::make_shared<QtUiPoster>(window.get()), db_sink,
                                 std::move(other_commands), std::move(take_backup));
    }
    // Lets go of the sink and the inbox, runs `close` (the window's callbacks hold
    // senders too: it clears them or closes the window), and waits until the thread
    // has ended and let go of the sink.
    [[nodiscard]] bool stop_database(const std::function<void()>& close = {}) {
        std::weak_ptr<app::MainDbSink> held = db_sink;
        db_sink.reset();
        db = Sender<db::DbCommand>();
        if (close)
            close();
        return wait_until_deleting([&] { return held.expired(); });
    }

    fake::TempAppPaths paths;
    fake::FakeClock clock;
    fake::RecordingMessageBox boxes;
    std::filesystem::path db_path;  // <app dir>/zud.db
    std::unique_ptr<ui::AppWindow> window;
    std::shared_ptr<app::MainDbSink> db_sink;
    Sender<db::DbCommand> db;
};

}  // namespace zud::test
