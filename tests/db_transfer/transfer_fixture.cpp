/*
 * Gives each import test a freshly opened, seeded database on disk, and turns database contents
 * into text so that two states compare as plain strings. SetUp() opens the file and fills it
 * through seed(); the dumps read it back through either the live connection or a separate
 * read-only one. ReadLock holds a read open on a connection of its own until release().
 */
#include "db_transfer/transfer_fixture.h"

#include "db/schema.h"

namespace zud::db::transfer::testing {

// The table name is joined into the SQL because SQLite can't bind identifiers, and the table must
// have an id column. A null prints as bare NULL, so it differs from the text 'NULL'.
std::string table_dump(SQLite::Database& db, const std::string& table) {
    SQLite::Statement q(db, "SELECT * FROM " + table + " ORDER BY id");
    std::string out;
    while (q.executeStep()) {
        for (int i = 0; i < q.getColumnCount(); ++i) {
            auto c = q.getColumn(i);
            if (c.isNull()) {
                out += "NULL";
            } else {
                out.append("'").append(c.getString()).append("'");
            }
            out += i + 1 < q.getColumnCount() ? "," : "\n";
        }
    }
    return out;
}

std::string database_dump(SQLite::Database& db) {
    std::string out;
    for (const char* t : {"workers", "cards", "devices", "events"}) {
        out += std::string("[") + t + "]\n" + table_dump(db, t);
    }
    return out;
}

std::string database_dump(const fs::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    return database_dump(db);
}

// Gives "ok" for a sound file; several problems come back joined by "; ".
std::string integrity(const fs::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement q(db, "PRAGMA integrity_check");
    std::string out;
    while (q.executeStep()) {
        out += (out.empty() ? "" : "; ") + q.getColumn(0).getString();
    }
    return out;
}

ReadLock::ReadLock(const fs::path& file)
    : db_(file.string(), SQLite::OPEN_READWRITE), read_(db_, "SELECT COUNT(*) FROM events") {
    // A plain BEGIN takes no lock yet; the first step of the SELECT starts the read.
    db_.exec("BEGIN");
    read_.executeStep();
}

void ReadLock::release() {
    // The SELECT stopped on its row and is still active, so it is reset first; otherwise the read
    // would outlast the COMMIT.
    read_.reset();
    db_.exec("COMMIT");
}

bool has_index(SQLite::Database& db, const std::string& name) {
    SQLite::Statement q(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?1");
    q.bind(1, name);
    q.executeStep();
    return q.getColumn(0).getInt() == 1;
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code, a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void seed(SQLite::Database& db, int workers, int events) {
    SQLite::Transaction tx(db);
    db.exec(
        "INSERT INTO devices (mac, alias, server_auth, model_number, connection) VALUES "
        "('AA:BB:CC:DD:EE:01', 'Wejście', 'sekret-rejestratora', 716, 3)");
    SQLite::Statement w(db,
                        "INSERT INTO workers (first_name, last_name, position, department, "
                        "password) VALUES (?1, ?2, ?3, ?4, ?5)");
    SQLite::Statement c(db, "INSERT INTO cards (token, worker_id) VALUES (?1, ?2)");
    for (int i = 1; i <= workers; ++i) {
        w.bind(1, "Imię" + std::to_string(i));
        w.bind(2, "Nazwisko" + std::to_string(i));
        w.bind(3, "Stanowisko");
        w.bind(4, "Dział");
        w.bind(5, "hasło-pracownika-" + std::to_string(i));
        w.exec();
        w.reset();
        c.bind(1, "TAG" + std::to_string(1000 + i));
        // Read before the card is inserted, since that insert changes the last row id.
        c.bind(2, static_cast<std::int64_t>(db.getLastInsertRowid()));
        c.exec();
        c.reset();
    }
    SQLite::Statement e(db,
                        "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                        "event_marker, event_source) VALUES (?1, 1, ?2, 'RFID', ?3, 'USB')");
    for (int i = 0; i < events; ++i) {
        // Assumes card ids run from 1 to workers, so the tables must start empty, and workers must
        // not be zero when events are wanted.
        e.bind(1, static_cast<std::int64_t>(1 + i % workers));
        int minute = i / workers;
        char at[32];
        // With 4 workers, event 6000 falls on minute 1500, giving 2024-01-02T01:00:00Z. Days stop
        // at 28, so the date exists in every month.
        std::snprintf(at, sizeof at, "2024-%02d-%02dT%02d:%02d:%02dZ", 1 + (minute / 40000) % 12,
                      1 + (minute / 1440) % 28, (minute / 60) % 24, minute % 60, 0);
        e.bind(2, at);
        e.bind(3, i % 2 ? "Stop" : "Start");
        e.exec();
        e.reset();
    }
    tx.commit();
}

void TransferTest::SetUp() {
    clock.set_utc(2024, 3, 7, 8, 5);
    app_dir = *paths.documents / "Velmorandi";
    fs::create_directories(app_dir);
    live_path = app_dir / "zud.db";
    auto opened = open_database(live_path, clock);
    ASSERT_TRUE(opened.db) << opened.error;
    live = std::move(opened.db);
    seed(*live, 4, 40);
}

void TransferTest::TearDown() {
    live.reset();
}

void TransferTest::reopen() {
    // Closed first, because the assignment alone would open the new connection while the old one
    // was still open.
    live.reset();
    live = open_connection(live_path);
}

}  // namespace zud::db::transfer::testing
