#include "db/schema.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <ctime>

#include "db/text.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

std::string make_create(const char* table, std::initializer_list<const char*> items) {
    std::string out = "CREATE TABLE IF NOT EXISTS ";
    out += table;
    out += " (";
    bool first = true;
    for (const char* item : items) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += item;
    }
    out += ");";
    return out;
}

std::int64_t count_rows(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

std::int64_t count_fk_violations(SQLite::Database& db) {
    SQLite::Statement q(db, "PRAGMA foreign_key_check");
    std::int64_t n = 0;
    while (q.executeStep()) {
        ++n;
    }
    return n;
}

void exec_quietly(SQLite::Database& db, const char* sql) {
    try {
        db.exec(sql);
    } catch (const std::exception&) {
    }
}

}  // namespace

fs::path database_path(const fs::path& documents_dir) {
    return documents_dir / "Velmorandi" / kDbFileName;
}

const std::array<std::string, 4>& create_schema() {
    static const std::array<std::string, 4> statements = {
        make_create("workers",
                    {"id INTEGER PRIMARY KEY AUTOINCREMENT", "first_name TEXT NOT NULL",
                     "last_name TEXT NOT NULL", "position TEXT", "department TEXT", "password TEXT",
                     "UNIQUE(first_name, last_name, position, department)"}),
        make_create("cards",
                    {"id INTEGER PRIMARY KEY AUTOINCREMENT", "token TEXT NOT NULL UNIQUE",
                     "worker_id INTEGER",
                     "FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE SET NULL"}),
        make_create("events",
                    {"id INTEGER PRIMARY KEY AUTOINCREMENT", "card_id INTEGER", "worker_id INTEGER",
                     "device_id INTEGER", "occurred_at TEXT NOT NULL", "event_type TEXT NOT NULL",
                     "event_marker TEXT", "event_source TEXT", "based_on_event_id INTEGER",
                     "FOREIGN KEY (card_id) REFERENCES cards (id) ON DELETE CASCADE",
                     "FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE CASCADE",
                     "FOREIGN KEY (device_id) REFERENCES devices (id) ON DELETE CASCADE"}),
        make_create("devices", {"id INTEGER PRIMARY KEY AUTOINCREMENT", "mac TEXT NOT NULL UNIQUE",
                                "alias TEXT", "server_auth TEXT", "model_number INTEGER",
                                "connection INTEGER"}),
    };
    return statements;
}

const std::vector<TableShape>& table_shapes() {
    static const std::vector<TableShape> shapes = {
        {"workers",
         &create_schema()[0],
         {"id", "first_name", "last_name", "position", "department", "password"}},
        {"cards", &create_schema()[1], {"id", "token", "worker_id"}},
        {"devices",
         &create_schema()[3],
         {"id", "mac", "alias", "server_auth", "model_number", "connection"}},
        {"events",
         &create_schema()[2],
         {"id", "card_id", "worker_id", "device_id", "occurred_at", "event_type", "event_marker",
          "event_source", "based_on_event_id"}},
    };
    return shapes;
}

const std::vector<std::string>& event_index_statements() {
    static const std::vector<std::string> statements = {
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_events_uniq_with_card ON events (card_id, "
        "occurred_at, event_type, event_marker) WHERE card_id IS NOT NULL",
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_events_uniq_no_card ON events (occurred_at, "
        "event_type, event_marker) WHERE card_id IS NULL",
        "CREATE INDEX IF NOT EXISTS idx_events_natural ON events (occurred_at, event_type, "
        "event_marker)",
        // Look-ups by terminal and by corrected event, and the cascades of deletes.
        "CREATE INDEX IF NOT EXISTS idx_events_device ON events (device_id)",
        "CREATE INDEX IF NOT EXISTS idx_events_based_on ON events (based_on_event_id) WHERE "
        "based_on_event_id IS NOT NULL",
        "CREATE INDEX IF NOT EXISTS idx_events_worker ON events (worker_id) WHERE worker_id IS "
        "NOT NULL",
        "CREATE INDEX IF NOT EXISTS idx_cards_worker ON cards (worker_id)",
    };
    return statements;
}

std::string safety_copy_name(std::chrono::system_clock::time_point at) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "zud_pre_dedup_%04d%02d%02d_%02d%02d%02d.db", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool SafetyCopy::ensure(SQLite::Database& db) {
    if (path_) {
        return true;
    }
    if (!db_path_.has_parent_path()) {
        error_ = "Nie można ustalić katalogu bazy";
        return false;
    }
    fs::path target = db_path_.parent_path() / safety_copy_name(clock_.now());
    try {
        SQLite::Statement vacuum(db, "VACUUM INTO (?1)");
        vacuum.bind(1, target.string());
        vacuum.exec();
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    path_ = target;
    return true;
}

std::unique_ptr<SQLite::Database> open_connection(const fs::path& path) {
    auto db = std::make_unique<SQLite::Database>(
        path.string(),
        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
    // SQLite reads the file lazily: make a damaged or foreign file fail here,
    // before anything is written to it.
    count_rows(*db, "SELECT COUNT(*) FROM sqlite_master");
    try {
        db->exec("PRAGMA foreign_keys = ON");
    } catch (const std::exception& e) {
        lg()->error("Błąd ustawienia foreign_keys: {}", e.what());
    }
    return db;
}

bool migrate_table_schema(SQLite::Database& db, const TableShape& shape, SafetyCopy& copy) {
    const std::string table = shape.name;
    std::string stored;
    try {
        SQLite::Statement q(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
        q.bind(1, table);
        if (!q.executeStep()) {
            return false;
        }
        stored = q.getColumn(0).getString();
    } catch (const std::exception&) {
        return false;
    }
    if (canonical_schema_sql(stored) == canonical_schema_sql(*shape.create)) {
        return false;
    }
    lg()->info("Migracja schematu tabeli {} do postaci kanonicznej", table);

    std::vector<std::string> old_columns;
    std::unique_ptr<SQLite::Statement> info;
    try {
        info = std::make_unique<SQLite::Statement>(db, "PRAGMA table_info('" + table + "')");
    } catch (const std::exception& e) {
        lg()->error("Błąd przygotowania PRAGMA table_info dla {}: {}", table, e.what());
        return false;
    }
    try {
        while (info->executeStep()) {
            auto col = info->getColumn(1);
            if (!col.isNull()) {
                old_columns.push_back(col.getString());
            }
        }
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu kolumn tabeli {}: {}", table, e.what());
        return false;
    }
    info.reset();

    auto common = common_columns(shape.columns, old_columns);
    if (common.empty()) {
        lg()->error("Brak wspólnych kolumn dla tabeli {} — pomijam migrację", table);
        return false;
    }
    if (!copy.ensure(db)) {
        lg()->error("Błąd kopii zapasowej przed migracją tabeli {} — pomijam migrację: {}", table,
                    copy.error());
        return false;
    }
    lg()->info("Kopia zapasowa przed migracją: {}", copy.path()->string());

    const std::string columns = join(common, ", ");
    const std::string old_name = "_" + table + "_old";
    try {
        std::int64_t violations_before = count_fk_violations(db);
        // Foreign keys must be off before the transaction begins (inside one the
        // switch is ignored): dropping the old table must not cascade.
        db.exec("PRAGMA foreign_keys = OFF");
        db.exec("PRAGMA legacy_alter_table = ON");
        db.exec("BEGIN");
        db.exec("ALTER TABLE " + table + " RENAME TO " + old_name);
        db.exec(*shape.create);
        std::int64_t old_rows = count_rows(db, "SELECT COUNT(*) FROM " + old_name);
        db.exec("INSERT OR IGNORE INTO " + table + " (" + columns + ") SELECT " + columns +
                " FROM " + old_name);
        std::int64_t new_rows = count_rows(db, "SELECT COUNT(*) FROM " + table);
        db.exec("DROP TABLE " + old_name);
        std::int64_t violations_after = count_fk_violations(db);
        if (violations_after > violations_before) {
            throw std::runtime_error("przebudowa zerwałaby " +
                                     std::to_string(violations_after - violations_before) +
                                     " powiązań kluczy obcych");
        }
        db.exec("COMMIT");
        db.exec("PRAGMA legacy_alter_table = OFF");
        db.exec("PRAGMA foreign_keys = ON");
        if (old_rows > new_rows) {
            lg()->error(
                "Migracja tabeli {}: pominięto {} wierszy niezgodnych z nowym schematem (kopia: "
                "{})",
                table, old_rows - new_rows, copy.path()->string());
        }
        return true;
    } catch (const std::exception& e) {
        lg()->error("Błąd migracji schematu tabeli {}: {}", table, e.what());
        exec_quietly(db, "ROLLBACK");
        exec_quietly(db, "PRAGMA legacy_alter_table = OFF");
        exec_quietly(db, "PRAGMA foreign_keys = ON");
        return false;
    }
}

void migrate_all_tables(SQLite::Database& db, SafetyCopy& copy) {
    for (const auto& shape : table_shapes()) {
        migrate_table_schema(db, shape, copy);
    }
}

bool repair_cards_old_references(SQLite::Database& db, SafetyCopy& copy) {
    std::int64_t count = 0;
    try {
        count = count_rows(db,
                           "SELECT COUNT(*) FROM sqlite_master WHERE type IN "
                           "('table','trigger','view','index') AND sql LIKE '%_cards_old%'");
    } catch (const std::exception&) {
        return false;
    }
    if (count == 0) {
        return false;
    }
    lg()->info("Wykryto {} obiektów schematu z wiszącym odwołaniem do _cards_old — naprawa", count);
    if (!copy.ensure(db)) {
        lg()->error("Błąd kopii zapasowej przed naprawą schematu — pomijam naprawę: {}",
                    copy.error());
        return false;
    }
    try {
        db.exec("PRAGMA writable_schema = ON");
    } catch (const std::exception& e) {
        lg()->error("Błąd włączenia writable_schema: {}", e.what());
        return false;
    }
    bool ok = true;
    try {
        db.exec("PRAGMA foreign_keys = OFF");
        db.exec("BEGIN");
        db.exec(
            "UPDATE sqlite_master SET sql = replace(sql, '_cards_old', 'cards') WHERE sql LIKE "
            "'%_cards_old%'");
        db.exec("COMMIT");
        db.exec("PRAGMA foreign_keys = ON");
    } catch (const std::exception& e) {
        lg()->error("Błąd naprawy odwołań _cards_old: {}", e.what());
        exec_quietly(db, "ROLLBACK");
        exec_quietly(db, "PRAGMA foreign_keys = ON");
        ok = false;
    }
    try {
        db.exec("PRAGMA writable_schema = OFF");
    } catch (const std::exception& e) {
        lg()->error("Błąd wyłączenia writable_schema: {}", e.what());
    }
    return ok;
}

void deduplicate_events_and_index(SQLite::Database& db, SafetyCopy& copy) {
    try {
        db.exec("DROP TABLE IF EXISTS temp.dedup_map");
        // Every duplicate with the row that stays in its group (lowest id).
        db.exec(
            "CREATE TEMP TABLE dedup_map AS "
            "SELECT e.id AS dropped, k.keep AS keep FROM events e JOIN ("
            " SELECT MIN(id) AS keep, card_id, occurred_at, event_type, event_marker FROM events"
            " WHERE card_id IS NOT NULL AND event_marker IS NOT NULL"
            " GROUP BY card_id, occurred_at, event_type, event_marker HAVING COUNT(*) > 1) k"
            " ON e.card_id = k.card_id AND e.occurred_at = k.occurred_at"
            " AND e.event_type = k.event_type AND e.event_marker = k.event_marker"
            " WHERE e.id != k.keep "
            "UNION ALL "
            "SELECT e.id, k.keep FROM events e JOIN ("
            " SELECT MIN(id) AS keep, occurred_at, event_type, event_marker FROM events"
            " WHERE card_id IS NULL AND event_marker IS NOT NULL"
            " GROUP BY occurred_at, event_type, event_marker HAVING COUNT(*) > 1) k"
            " ON e.card_id IS NULL AND e.occurred_at = k.occurred_at"
            " AND e.event_type = k.event_type AND e.event_marker = k.event_marker"
            " WHERE e.id != k.keep");
        std::int64_t duplicates = count_rows(db, "SELECT COUNT(*) FROM temp.dedup_map");
        if (duplicates > 0) {
            if (!copy.ensure(db)) {
                lg()->error(
                    "Błąd kopii zapasowej przed usuwaniem duplikatów — pomijam usuwanie: {}",
                    copy.error());
            } else {
                lg()->info("Kopia zapasowa przed czyszczeniem: {}", copy.path()->string());
                db.exec("BEGIN");
                try {
                    // A correction of a dropped row now corrects the kept one, which
                    // therefore counts as replaced (a correction exists only while its
                    // base is deleted).
                    db.exec(
                        "UPDATE events SET event_source = 'DELETED' WHERE event_source = 'USB' AND "
                        "id IN (SELECT m.keep FROM temp.dedup_map m JOIN events c ON "
                        "c.based_on_event_id = m.dropped AND c.event_source = 'APP')");
                    db.exec(
                        "UPDATE events SET based_on_event_id = (SELECT keep FROM temp.dedup_map "
                        "WHERE dropped = events.based_on_event_id) WHERE based_on_event_id IN "
                        "(SELECT dropped FROM temp.dedup_map)");
                    int removed = db.exec(
                        "DELETE FROM events WHERE id IN (SELECT dropped FROM temp.dedup_map)");
                    db.exec("COMMIT");
                    lg()->info("DB: usunięto {} zduplikowanych zdarzeń przed założeniem indeksów",
                               removed);
                } catch (...) {
                    exec_quietly(db, "ROLLBACK");
                    throw;
                }
            }
        }
        db.exec("DROP TABLE IF EXISTS temp.dedup_map");
    } catch (const std::exception& e) {
        lg()->error("Błąd usuwania duplikatów events przed założeniem indeksów: {}", e.what());
        exec_quietly(db, "DROP TABLE IF EXISTS temp.dedup_map");
    }
    for (const auto& statement : event_index_statements()) {
        try {
            db.exec(statement);
        } catch (const std::exception& e) {
            lg()->error("Błąd tworzenia unikalnych indeksów events: {}", e.what());
            break;
        }
    }
}

void cleanup_untagged_events(SQLite::Database& db, SafetyCopy& copy) {
    std::int64_t count = 0;
    try {
        count =
            count_rows(db, std::string("SELECT COUNT(*) FROM events WHERE ") + kUntaggedCondition);
    } catch (const std::exception&) {
        count = 0;
    }
    if (count == 0) {
        return;
    }
    lg()->info("Wykryto {} zdarzeń czasu pracy bez karty — kopia zapasowa i czyszczenie", count);
    if (!copy.ensure(db)) {
        if (copy.error() == "Nie można ustalić katalogu bazy") {
            lg()->error("Nie można ustalić katalogu bazy — pomijam czyszczenie zdarzeń bez karty");
        } else {
            lg()->error("Błąd kopii zapasowej przed czyszczeniem — przerywam czyszczenie: {}",
                        copy.error());
        }
        return;
    }
    lg()->info("Kopia zapasowa przed czyszczeniem: {}", copy.path()->string());
    try {
        int removed = db.exec(std::string("DELETE FROM events WHERE ") + kUntaggedCondition);
        lg()->info("Usunięto {} zdarzeń czasu pracy bez karty", removed);
    } catch (const std::exception& e) {
        lg()->error("Błąd czyszczenia zdarzeń bez karty: {}", e.what());
    }
}

void prepare_schema(std::unique_ptr<SQLite::Database>& db, const fs::path& path,
                    const Clock& clock) {
    static const char* const names[] = {"workers", "cards", "devices", "events"};
    static const int order[] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        try {
            db->exec(create_schema()[order[i]]);
        } catch (const std::exception& e) {
            lg()->error("Błąd inicjalizacji tabeli {}: {}", names[i], e.what());
        }
    }
    SafetyCopy copy(path, clock);
    migrate_all_tables(*db, copy);
    if (repair_cards_old_references(*db, copy)) {
        try {
            auto fresh = open_connection(path);
            db = std::move(fresh);
        } catch (const std::exception& e) {
            lg()->error("Błąd otwarcia bazy danych zud.db: {}", e.what());
        }
    }
    deduplicate_events_and_index(*db, copy);
    cleanup_untagged_events(*db, copy);
}

OpenResult open_database(const fs::path& path, const Clock& clock) {
    OpenResult result;
    try {
        result.db = open_connection(path);
    } catch (const std::exception& e) {
        lg()->error("Błąd otwarcia bazy danych zud.db: {}", e.what());
        result.error = e.what();
        return result;
    }
    prepare_schema(result.db, path, clock);
    return result;
}

bool in_transaction(SQLite::Database& db) {
    return sqlite3_get_autocommit(db.getHandle()) == 0;
}

void rollback_quietly(SQLite::Database& db) {
    if (in_transaction(db)) {
        try {
            db.exec("ROLLBACK");
        } catch (const std::exception&) {
        }
    }
}

}  // namespace zud::db
