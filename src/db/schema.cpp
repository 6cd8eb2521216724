#include "db/schema.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>

#include "db/database_files.h"
#include "db/database_probe.h"
#include "db/lists.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/ascii_case.h"
#include "platform/log.h"
#include "terminals/events.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

using terminals::EventSource;
using terminals::EventType;

// A stored text of the event codec as an SQL literal (the codec's texts hold no quote).
std::string quoted(std::string_view text) {
    std::string literal(1, '\'');
    literal.append(text).push_back('\'');
    return literal;
}
std::string quoted(EventSource source) {
    return quoted(terminals::event_source_name(source));
}
std::string quoted(EventType type) {
    return quoted(terminals::event_type_name(type));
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

// How many rows of `old_name` the rebuilt `table` (copied from it with INSERT OR IGNORE
// over the `common` columns) lacks, and the first ten of them as the user knows them:
// an employee by name, a tag by its number (with its employee), a terminal by its MAC,
// an event by its time and type.
std::string left_rows_text(SQLite::Database& db, const std::string& table,
                           const std::string& old_name, const std::vector<std::string>& common,
                           std::int64_t left) {
    constexpr int kNamed = 10;
    auto has = [&](const char* column) {
        return std::find(common.begin(), common.end(), column) != common.end();
    };
    std::vector<std::string> labels;
    if (table == "workers" && has("first_name") && has("last_name")) {
        labels.push_back("trim(COALESCE(o.first_name, '') || ' ' || COALESCE(o.last_name, ''))");
    } else if (table == "cards" && has("token")) {
        if (has("worker_id")) {
            labels.push_back(
                "o.token || COALESCE(' (' || (SELECT trim(w.first_name || ' ' || w.last_name) "
                "FROM workers w WHERE w.id = o.worker_id) || ')', '')");
        }
        labels.push_back("o.token");
    } else if (table == "devices" && has("mac")) {
        labels.push_back("o.mac");
    } else if (table == "events" && has("occurred_at") && has("event_type")) {
        labels.push_back("o.occurred_at || ' ' || o.event_type");
    }
    labels.push_back("'id ' || o.rowid");
    std::string kept_alike;
    for (const auto& column : common) {
        kept_alike += (kept_alike.empty() ? "n." : " AND n.") + column + " IS o." + column;
    }
    std::vector<std::string> named;
    for (const auto& label : labels) {
        try {
            SQLite::Statement q(db, "SELECT COALESCE(" + label + ", 'id ' || o.rowid) FROM " +
                                        old_name + " o WHERE NOT EXISTS (SELECT 1 FROM " + table +
                                        " n WHERE " + kept_alike + ") ORDER BY o.rowid LIMIT " +
                                        std::to_string(kNamed));
            while (q.executeStep()) {
                named.push_back(q.getColumn(0).getString());
            }
            break;
        } catch (const std::exception&) {
            named.clear();  // a column the label needs is not there: the next label
        }
    }
    std::string text = "przebudowa pominęłaby wierszy: " + std::to_string(left);
    if (!named.empty()) {
        text += " — " + join(named, ", ");
        if (left > static_cast<std::int64_t>(named.size())) {
            text += " i jeszcze " + std::to_string(left - static_cast<std::int64_t>(named.size()));
        }
    }
    return text;
}

}  // namespace

std::string untagged_condition() {
    return "card_id IS NULL AND event_type NOT IN (" + quoted(EventType::PowerOn) + ", " +
           quoted(EventType::Date) + ") AND event_source != " + quoted(EventSource::Deleted);
}

fs::path database_path(const fs::path& app_dir) {
    return app_dir / kDbFileName;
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

void set_busy_timeout(SQLite::Database& db) {
    db.setBusyTimeout(kBusyTimeoutMs);
}

std::unique_ptr<SQLite::Database> open_connection(const fs::path& path) {
    probe_database(path);
    auto db = std::make_unique<SQLite::Database>(
        path.string(),
        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
    switch_off_triggers_and_views(*db);
    set_busy_timeout(*db);
    check_readable(*db);
    try {
        db->exec("PRAGMA foreign_keys = ON");
    } catch (const std::exception& e) {
        lg()->error("Błąd ustawienia foreign_keys: {}", e.what());
    }
    return db;
}

bool migrate_table_schema(SQLite::Database& db, const TableShape& shape, SafetyCopy& copy,
                          std::string* refusal) {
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
    const std::string columns = join(common, ", ");
    const std::string old_name = "_" + table + "_old";
    // One rebuild in a transaction; `keep` commits it, otherwise it is rolled back.
    // Throws when the rebuild fails, would leave rows behind or would cut links.
    auto rebuild = [&](bool keep) {
        try {
            std::int64_t violations_before = count_fk_violations(db);
            // Foreign keys must be off before the transaction begins (inside one the
            // switch is ignored): dropping the old table must not cascade.
            db.exec("PRAGMA foreign_keys = OFF");
            db.exec("PRAGMA legacy_alter_table = ON");
            {
                SQLite::Transaction transaction(db);
                db.exec("ALTER TABLE " + table + " RENAME TO " + old_name);
                db.exec(*shape.create);
                std::int64_t old_rows = count_rows(db, "SELECT COUNT(*) FROM " + old_name);
                db.exec("INSERT OR IGNORE INTO " + table + " (" + columns + ") SELECT " + columns +
                        " FROM " + old_name);
                std::int64_t new_rows = count_rows(db, "SELECT COUNT(*) FROM " + table);
                if (new_rows < old_rows) {
                    throw std::runtime_error(
                        left_rows_text(db, table, old_name, common, old_rows - new_rows));
                }
                db.exec("DROP TABLE " + old_name);
                std::int64_t violations_after = count_fk_violations(db);
                if (violations_after > violations_before) {
                    throw std::runtime_error("przebudowa zerwałaby " +
                                             std::to_string(violations_after - violations_before) +
                                             " powiązań kluczy obcych");
                }
                if (keep) {
                    transaction.commit();
                }  // a trial is rolled back by the guard
            }
        } catch (...) {
            exec_quietly(db, "PRAGMA legacy_alter_table = OFF");
            exec_quietly(db, "PRAGMA foreign_keys = ON");
            throw;
        }
        db.exec("PRAGMA legacy_alter_table = OFF");
        db.exec("PRAGMA foreign_keys = ON");
    };
    // A trial first: a rebuild that cannot be done takes no copy (it would take
    // one at every start) and is told to the user.
    try {
        rebuild(false);
    } catch (const std::exception& e) {
        lg()->error("Błąd migracji schematu tabeli {}: {}", table, e.what());
        if (disk_full_error(db, e)) {
            copy.note_disk_full();  // it can be done once there is room
            return false;
        }
        if (refusal) {
            *refusal = "Tabela " + table +
                       " w bazie danych ma starszą postać, której nie można uaktualnić (" +
                       e.what() + "). Dane pozostały bez zmian.";
        }
        return false;
    }
    if (auto made = copy.ensure(db); !made) {
        lg()->error("Błąd kopii zapasowej przed migracją tabeli {} — pomijam migrację: {}", table,
                    made.error());
        return false;
    }
    lg()->info("Kopia zapasowa przed migracją: {}", copy.path()->string());
    try {
        rebuild(true);
        return true;
    } catch (const std::exception& e) {
        lg()->error("Błąd migracji schematu tabeli {}: {}", table, e.what());
        if (disk_full_error(db, e)) {
            copy.note_disk_full();
        }
        return false;
    }
}

std::vector<std::string> migrate_all_tables(SQLite::Database& db, SafetyCopy& copy) {
    std::vector<std::string> refusals;
    for (const auto& shape : table_shapes()) {
        std::string refusal;
        if (!migrate_table_schema(db, shape, copy, &refusal) && !refusal.empty()) {
            refusals.push_back(std::move(refusal));
        }
    }
    return refusals;
}

std::optional<std::string> rewrite_cards_old_references(std::string_view sql,
                                                        std::string_view own_name) {
    auto lower = [](std::string_view s) { return ascii_lower(s); };
    auto is_word = [](unsigned char c, bool first) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80 ||
               (!first && ((c >= '0' && c <= '9') || c == '$'));
    };
    const std::string own = lower(own_name);
    const bool create_table = lower(sql.substr(0, 12)) == "create table";
    std::string out;
    out.reserve(sql.size());
    bool changed = false;
    bool own_seen = false;
    int depth = 0;
    // Whether the last token opened a column list item of CREATE TABLE: "(" or "," at depth 1.
    bool item_start = false;
    std::size_t i = 0;
    auto identifier = [&](std::size_t text_begin, std::size_t text_end, std::size_t token_end) {
        std::string value = lower(sql.substr(text_begin, text_end - text_begin));
        bool column_name = create_table && depth == 1 && item_start;
        item_start = false;
        if (!own_seen && value == own) {
            own_seen = true;
        } else if (value == "_cards_old" && !column_name) {
            out.append(sql.substr(i, text_begin - i));
            out.append("cards");
            out.append(sql.substr(text_end, token_end - text_end));
            changed = true;
            i = token_end;
            return;
        }
        out.append(sql.substr(i, token_end - i));
        i = token_end;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const std::size_t end = std::min(j + 1, sql.size());
            if (c == '\'') {
                item_start = false;
                out.append(sql.substr(i, end - i));
                i = end;
            } else {
                identifier(i + 1, std::min(j, sql.size()), end);
            }
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            std::size_t end = sql.find('\n', i);
            end = end == std::string_view::npos ? sql.size() : end;
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            std::size_t end = sql.find("*/", i + 2);
            end = end == std::string_view::npos ? sql.size() : end + 2;
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (is_word(static_cast<unsigned char>(c), true)) {
            std::size_t j = i + 1;
            while (j < sql.size() && is_word(static_cast<unsigned char>(sql[j]), false)) {
                ++j;
            }
            identifier(i, j, j);
        } else if (c >= '0' && c <= '9') {
            std::size_t j = i + 1;
            while (j < sql.size() &&
                   (is_word(static_cast<unsigned char>(sql[j]), false) || sql[j] == '.')) {
                ++j;
            }
            item_start = false;
            out.append(sql.substr(i, j - i));
            i = j;
        } else {
            if (c == '(') {
                ++depth;
                item_start = depth == 1;
            } else if (c == ')') {
                --depth;
                item_start = false;
            } else if (c == ',') {
                item_start = depth == 1;
            } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                item_start = false;
            }
            out += c;
            ++i;
        }
    }
    if (!changed) {
        return std::nullopt;
    }
    return out;
}

bool repair_cards_old_references(SQLite::Database& db, SafetyCopy& copy) {
    struct Entry {
        std::string type;
        std::string name;
        std::string sql;
    };
    std::vector<Entry> entries;
    try {
        // "_" is a wildcard of LIKE: escaped, so that only the text "_cards_old" is a candidate.
        SQLite::Statement q(db,
                            "SELECT type, name, sql FROM sqlite_master WHERE type IN "
                            "('table','trigger','view','index') AND sql LIKE '%\\_cards\\_old%' "
                            "ESCAPE '\\'");
        while (q.executeStep()) {
            std::string sql = q.getColumn(2).getString();
            std::string name = q.getColumn(1).getString();
            if (auto rewritten = rewrite_cards_old_references(sql, name)) {
                entries.push_back({q.getColumn(0).getString(), std::move(name), *rewritten});
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    if (entries.empty()) {
        return false;
    }
    lg()->info("Wykryto {} obiektów schematu z wiszącym odwołaniem do _cards_old — naprawa",
               entries.size());
    if (auto made = copy.ensure(db); !made) {
        lg()->error("Błąd kopii zapasowej przed naprawą schematu — pomijam naprawę: {}",
                    made.error());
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
        {
            SQLite::Transaction transaction(db);
            SQLite::Statement up(db,
                                 "UPDATE sqlite_master SET sql = ?1 WHERE type = ?2 AND name = ?3");
            for (const auto& e : entries) {
                up.tryReset();
                up.bind(1, e.sql);
                up.bind(2, e.type);
                up.bind(3, e.name);
                up.exec();
            }
            transaction.commit();
        }
        db.exec("PRAGMA foreign_keys = ON");
    } catch (const std::exception& e) {
        lg()->error("Błąd naprawy odwołań _cards_old: {}", e.what());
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

namespace {

// Both unique indexes of events in place, as the program defines them: then no
// duplicate can be stored and there is nothing to look for.
bool unique_event_indexes_present(SQLite::Database& db) {
    const auto& statements = event_index_statements();
    const std::string with_card = canonical_schema_sql(statements[0]);
    const std::string no_card = canonical_schema_sql(statements[1]);
    int present = 0;
    try {
        SQLite::Statement q(db,
                            "SELECT sql FROM sqlite_master WHERE type = 'index' AND name IN "
                            "('idx_events_uniq_with_card', 'idx_events_uniq_no_card')");
        while (q.executeStep()) {
            if (q.getColumn(0).getType() != SQLITE_TEXT) {
                continue;
            }
            const std::string stored = canonical_schema_sql(q.getColumn(0).getString());
            if (stored == with_card || stored == no_card) {
                ++present;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return present == 2;
}

void create_event_indexes(SQLite::Database& db) {
    for (const auto& statement : event_index_statements()) {
        try {
            db.exec(statement);
        } catch (const std::exception& e) {
            lg()->error("Błąd tworzenia unikalnych indeksów events: {}", e.what());
            break;
        }
    }
}

}  // namespace

void deduplicate_events_and_index(SQLite::Database& db, SafetyCopy& copy) {
    if (unique_event_indexes_present(db)) {
        create_event_indexes(db);
        return;
    }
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
            if (auto made = copy.ensure(db); !made) {
                lg()->error(
                    "Błąd kopii zapasowej przed usuwaniem duplikatów — pomijam usuwanie: {}",
                    made.error());
            } else {
                lg()->info("Kopia zapasowa przed czyszczeniem: {}", copy.path()->string());
                {
                    SQLite::Transaction transaction(db);
                    // A correction of a dropped row now corrects the kept one, which
                    // therefore counts as replaced (a correction exists only while its
                    // base is deleted).
                    db.exec("UPDATE events SET event_source = " + quoted(EventSource::Deleted) +
                            " WHERE event_source = " + quoted(EventSource::Usb) +
                            " AND id IN (SELECT m.keep FROM temp.dedup_map m JOIN events c ON "
                            "c.based_on_event_id = m.dropped AND c.event_source = " +
                            quoted(EventSource::App) + ")");
                    db.exec(
                        "UPDATE events SET based_on_event_id = (SELECT keep FROM temp.dedup_map "
                        "WHERE dropped = events.based_on_event_id) WHERE based_on_event_id IN "
                        "(SELECT dropped FROM temp.dedup_map)");
                    int removed = db.exec(
                        "DELETE FROM events WHERE id IN (SELECT dropped FROM temp.dedup_map)");
                    transaction.commit();
                    lg()->info("DB: usunięto {} zduplikowanych zdarzeń przed założeniem indeksów",
                               removed);
                }
            }
        }
        db.exec("DROP TABLE IF EXISTS temp.dedup_map");
    } catch (const std::exception& e) {
        lg()->error("Błąd usuwania duplikatów events przed założeniem indeksów: {}", e.what());
        if (disk_full_error(db, e)) {
            copy.note_disk_full();
        }
        exec_quietly(db, "DROP TABLE IF EXISTS temp.dedup_map");
    }
    create_event_indexes(db);
}

namespace {

std::int64_t untagged_event_count(SQLite::Database& db) {
    try {
        return count_rows(db, "SELECT COUNT(*) FROM events WHERE " + untagged_condition());
    } catch (const std::exception&) {
        return 0;
    }
}

bool has_untagged_events(SQLite::Database& db) {
    return untagged_event_count(db) != 0;
}

// Times stored in the old October form are mended once, when the file is opened.
void repair_october_dates_logged(SQLite::Database& db, SafetyCopy& copy) {
    try {
        repair_october_event_dates(db, copy);
    } catch (const std::exception& e) {
        lg()->error("Błąd naprawy dat październikowych: {}", e.what());
    }
}

}  // namespace

void cleanup_untagged_events(SQLite::Database& db, SafetyCopy& copy) {
    const std::int64_t count = untagged_event_count(db);
    if (count == 0) {
        return;
    }
    lg()->info("Wykryto {} zdarzeń czasu pracy bez karty — kopia zapasowa i czyszczenie", count);
    if (auto made = copy.ensure(db); !made) {
        if (made.kind() == ErrorKind::NoDatabaseFolder) {
            lg()->error("Nie można ustalić katalogu bazy — pomijam czyszczenie zdarzeń bez karty");
        } else {
            lg()->error("Błąd kopii zapasowej przed czyszczeniem — przerywam czyszczenie: {}",
                        made.error());
        }
        return;
    }
    lg()->info("Kopia zapasowa przed czyszczeniem: {}", copy.path()->string());
    try {
        int removed = db.exec("DELETE FROM events WHERE " + untagged_condition());
        lg()->info("Usunięto {} zdarzeń czasu pracy bez karty", removed);
    } catch (const std::exception& e) {
        lg()->error("Błąd czyszczenia zdarzeń bez karty: {}", e.what());
    }
}

const std::vector<StoredType>& stored_types() {
    static const std::vector<StoredType> types = {
        {"workers", "id", StoredType::Integer, false, false},
        {"workers", "first_name", StoredType::Text, false, true},
        {"workers", "last_name", StoredType::Text, false, true},
        {"workers", "position", StoredType::Text, true, false},
        {"workers", "department", StoredType::Text, true, false},
        {"cards", "id", StoredType::Integer, false, false},
        {"cards", "token", StoredType::Text, false, true},
        {"cards", "worker_id", StoredType::Integer, true, true},
        {"devices", "id", StoredType::Integer, false, false},
        {"devices", "mac", StoredType::Text, true, false},
        {"devices", "alias", StoredType::Text, true, false},
        {"devices", "server_auth", StoredType::Text, true, false},
        {"devices", "model_number", StoredType::Integer, true, false},
        {"devices", "connection", StoredType::Integer, true, false},
        {"events", "id", StoredType::Integer, false, false},
        {"events", "card_id", StoredType::Integer, true, true},
        {"events", "worker_id", StoredType::Integer, true, false},
        {"events", "device_id", StoredType::Integer, true, false},
        {"events", "occurred_at", StoredType::Text, false, true},
        {"events", "event_type", StoredType::Text, false, true},
        {"events", "event_marker", StoredType::Text, true, true},
        {"events", "event_source", StoredType::Text, true, false},
        {"events", "based_on_event_id", StoredType::Integer, true, false},
    };
    return types;
}

std::string wrong_type_condition(const StoredType& t) {
    std::string out = std::string("typeof(") + t.column + ") NOT IN ('" +
                      (t.type == StoredType::Text ? "text" : "integer") + "'";
    if (t.nullable) {
        out += ", 'null'";
    }
    return out + ")";
}

namespace {

// The condition of a row of `table` holding a value the lists cannot read.
std::string wrong_row_condition(std::string_view table) {
    std::string condition;
    for (const auto& t : stored_types()) {
        if (t.read_strictly && std::string_view(t.table) == table) {
            condition += (condition.empty() ? "" : " OR ") + wrong_type_condition(t);
        }
    }
    return condition;
}

// Whether `table` holds such a row; an error counts as one (the full step then runs).
bool has_wrong_rows(SQLite::Database& db, const char* table) {
    try {
        return count_rows(db, std::string("SELECT EXISTS (SELECT 1 FROM ") + table + " WHERE " +
                                  wrong_row_condition(table) + ")") != 0;
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

std::vector<std::string> set_aside_wrong_types(SQLite::Database& db, SafetyCopy& copy,
                                               bool with_events) {
    std::vector<std::string> notices;
    for (const char* table : {"events", "cards", "workers"}) {
        if (!with_events && std::string_view(table) == "events") {
            continue;
        }
        const std::string condition = wrong_row_condition(table);
        std::int64_t rows = 0;
        try {
            rows = count_rows(db,
                              std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + condition);
        } catch (const std::exception& e) {
            lg()->error("Błąd sprawdzania typów wartości tabeli {}: {}", table, e.what());
            continue;
        }
        if (rows == 0) {
            continue;
        }
        lg()->info(
            "Wykryto {} wierszy tabeli {} z wartością nieprawidłowego typu — kopia zapasowa "
            "i odłożenie",
            rows, table);
        if (auto made = copy.ensure(db); !made) {
            lg()->error("Błąd kopii zapasowej przed odłożeniem wierszy — wiersze pozostają: {}",
                        made.error());
            continue;
        }
        try {
            int removed = db.exec(std::string("DELETE FROM ") + table + " WHERE " + condition);
            lg()->info("Odłożono {} wierszy tabeli {} do kopii {}", removed, table,
                       copy.path()->string());
            notices.push_back("W bazie danych było " + std::to_string(removed) +
                              " wierszy tabeli " + table +
                              " z wartościami nieprawidłowego typu. Odłożono je do kopii " +
                              copy.path()->string() + ".");
        } catch (const std::exception& e) {
            lg()->error("Błąd odkładania wierszy tabeli {}: {}", table, e.what());
        }
    }
    return notices;
}

bool is_read_only(SQLite::Database& db, const fs::path& path) {
    if (sqlite3_db_readonly(db.getHandle(), "main") == 1) {
        return true;
    }
    // A file that cannot be written, or a folder where no journal can be made.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return ::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0;
}

void drop_foreign_indexes(SQLite::Database& db) {
    std::vector<std::string> own;
    for (const auto& statement : event_index_statements()) {
        own.push_back(canonical_schema_sql(statement));
    }
    std::vector<std::string> foreign;
    try {
        // Indexes SQLite makes for UNIQUE and PRIMARY KEY constraints have no statement.
        SQLite::Statement q(db,
                            "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                            "sql IS NOT NULL");
        while (q.executeStep()) {
            const std::string sql = q.getColumn(1).getString();
            if (std::find(own.begin(), own.end(), canonical_schema_sql(sql)) == own.end()) {
                foreign.push_back(q.getColumn(0).getString());
            }
        }
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu indeksów bazy danych: {}", e.what());
        return;
    }
    for (const auto& name : foreign) {
        try {
            db.exec("DROP INDEX " + quoted_identifier(name));
            lg()->info("Usunięto indeks {}, którego program nie tworzy", name);
        } catch (const std::exception& e) {
            lg()->error("Błąd usuwania indeksu {}: {}", name, e.what());
        }
    }
}

std::vector<std::string> prepare_schema(std::unique_ptr<SQLite::Database>& db, const fs::path& path,
                                        const Clock& clock, bool* event_scans_left,
                                        std::string* space_notice) {
    if (event_scans_left != nullptr) {
        *event_scans_left = false;
    }
    if (is_read_only(*db, path)) {
        lg()->warn("Baza danych {} jest tylko do odczytu — pomijam utrzymanie schematu",
                   path.string());
        return {};
    }
    SafetyCopy copy(path, clock);
    std::vector<std::string> notices;
    // First: a view under a table's name would keep that table from being created.
    if (auto dropped = drop_triggers_and_views(*db, copy)) {
        notices.push_back(std::move(*dropped));
    }
    static const char* const names[] = {"workers", "cards", "devices", "events"};
    static const int order[] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        try {
            db->exec(create_schema()[order[i]]);
        } catch (const std::exception& e) {
            lg()->error("Błąd inicjalizacji tabeli {}: {}", names[i], e.what());
        }
    }
    // An index of another program can hold expressions that fail on rows stored later.
    drop_foreign_indexes(*db);
    for (auto& notice : migrate_all_tables(*db, copy)) {
        notices.push_back(std::move(notice));
    }
    if (repair_cards_old_references(*db, copy)) {
        try {
            auto fresh = open_connection(path);
            db = std::move(fresh);
        } catch (const std::exception& e) {
            lg()->error("Błąd otwarcia bazy danych zud.db: {}", e.what());
        }
    }
    // A text longer than the program ever stores (a name of megabytes) would be copied
    // into every list and row that shows it.
    for (const char* table : {"workers", "cards", "devices"}) {
        for (auto& notice : cut_long_texts(*db, copy, find_long_texts(*db, table))) {
            notices.push_back(std::move(notice));
        }
    }
    // The scans of every event wait for the first read when nothing else here could
    // change what they find or the order of what they do: the read meets the same rows.
    const bool leave = event_scans_left != nullptr && !copy.path() &&
                       unique_event_indexes_present(*db) && !has_wrong_rows(*db, "cards") &&
                       !has_wrong_rows(*db, "workers") && !has_untagged_events(*db);
    for (auto& notice : set_aside_wrong_types(*db, copy, !leave)) {
        notices.push_back(std::move(notice));
    }
    deduplicate_events_and_index(*db, copy);
    // After the unique indexes exist: a cut that would make two events one is told by them
    // and ends with a number instead of leaving a twin the merge of duplicates would remove.
    if (!leave) {
        for (auto& notice : cut_long_texts(*db, copy, find_long_texts(*db, "events"))) {
            notices.push_back(std::move(notice));
        }
    }
    cleanup_untagged_events(*db, copy);
    if (!leave) {
        repair_october_dates_logged(*db, copy);
    }
    if (copy.disk_full()) {
        std::string notice = repair_space_notice(path);
        lg()->error("{}", notice);
        if (space_notice != nullptr) {
            *space_notice = notice;
        }
        notices.push_back(std::move(notice));
    }
    if (leave) {
        *event_scans_left = true;
    }
    return notices;
}

std::vector<std::string> run_left_event_scans(SQLite::Database& db, const fs::path& path,
                                              const Clock& clock, bool types_checked) {
    SafetyCopy copy(path, clock);
    std::vector<std::string> notices;
    if (!types_checked) {
        notices = set_aside_wrong_types(db, copy);
    }
    for (auto& notice : cut_long_texts(db, copy, find_long_texts(db, "events"))) {
        notices.push_back(std::move(notice));
    }
    repair_october_dates_logged(db, copy);
    return notices;
}

bool in_transaction(SQLite::Database& db) {
    return sqlite3_get_autocommit(db.getHandle()) == 0;
}

}  // namespace zud::db
