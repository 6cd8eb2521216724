/*
 * Gives a test a database in a temporary folder and two ways to reach it: short-lived connections
 * that run the test's SQL directly, and a DbWorker whose posted tasks wait in the poster until
 * run_all delivers them to the recording sink. The direct helpers close their connection on
 * return, so they and the worker meet only in the file at db_path. A worker comes from
 * start_worker, which opens the database, before serve hands it commands.
 */
#include "db_fixture.h"

#include "db/schema.h"

namespace zud::db::testing {

DbFixture::DbFixture() {
    db_path = database_path(*paths.app_dir());
    std::filesystem::create_directories(db_path.parent_path());
    clock->set_utc(2025, 3, 14, 6, 30);
}

void DbFixture::sql(const std::string& text) {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(text);
}

// The query must yield a row, as SELECT COUNT(*) does; the read-only connection creates no file,
// so a missing database throws.
std::int64_t DbFixture::count(const std::string& query) {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, query);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

std::string DbFixture::text(const std::string& query) {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, query);
    if (!q.executeStep()) {
        return "<no row>";
    }
    return q.getColumn(0).isNull() ? "NULL" : q.getColumn(0).getString();
}

std::vector<std::string> DbFixture::column(const std::string& query) {
    SQLite::Database db(db_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, query);
    std::vector<std::string> out;
    while (q.executeStep()) {
        out.push_back(q.getColumn(0).isNull() ? "NULL" : q.getColumn(0).getString());
    }
    return out;
}

std::unique_ptr<DbWorker> DbFixture::start_worker() {
    auto w = std::make_unique<DbWorker>(
        DbWorkerConfig{db_path, poster, sink, clock, nullptr, take_backup});
    EXPECT_TRUE(w->start());
    EXPECT_TRUE(w->refresh_and_post());
    poster->run_all();
    // Drops the calls of the start, so a test sees only what its own commands cause.
    sink->calls.clear();
    return w;
}

void DbFixture::serve(DbWorker& w, DbCommand command) {
    w.serve(std::move(command));
    w.refresh_and_post();
    poster->run_all();
}

void DbFixture::remove_database_and_copies() const {
    std::filesystem::remove(db_path);
    for (const auto& copy : safety_copies()) {
        std::filesystem::remove(copy);
    }
}

std::vector<std::filesystem::path> DbFixture::safety_copies() const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(db_path.parent_path())) {
        if (entry.path().filename().string().rfind("zud_pre_dedup_", 0) == 0) {
            out.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order; sorting lets tests compare the paths by position.
    std::sort(out.begin(), out.end());
    return out;
}

void create_current_schema(const std::filesystem::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const auto& s : create_schema()) {
        db.exec(s);
    }
    for (const auto& s : event_index_statements()) {
        db.exec(s);
    }
}

}  // namespace zud::db::testing
