// Bringing a table of an older layout to the current one, and the values of a wrong
// storage type.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "db/database_files.h"
#include "db/schema.h"
#include "db/text.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

std::int64_t count_rows(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

void exec_quietly(SQLite::Database& db, const char* sql) {
    try {
        db.exec(sql);
    } catch (const std::exception&) {
    }
}

std::int64_t count_fk_violations(SQLite::Database& db) {
    SQLite::Statement q(db, "PRAGMA foreign_key_check");
    std::int64_t n = 0;
    while (q.executeStep()) {
        ++n;
    }
    return n;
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

}  // namespace

bool has_wrong_rows(SQLite::Database& db, const char* table) {
    try {
        return count_rows(db, std::string("SELECT EXISTS (SELECT 1 FROM ") + table + " WHERE " +
                                  wrong_row_condition(table) + ")") != 0;
    } catch (const std::exception&) {
        return true;
    }
}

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

}  // namespace zud::db
