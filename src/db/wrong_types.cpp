// The values of a wrong storage type in the rows of the program's tables: found and mended in
// their rows, after the copy, so that the lists can read every row.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "db/database_files.h"
#include "db/rebuild_rules.h"
#include "db/rules.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/log.h"
#include "platform/log_placed.h"

namespace zud::db {

namespace {

using rebuild::bound_of;
using rebuild::field_name;
using rebuild::kNamedRows;
using rebuild::kNumberAttempts;
using rebuild::named_list;

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

}  // namespace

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

std::string wrong_row_condition(std::string_view table) {
    std::string condition;
    for (const auto& t : stored_types()) {
        if (t.read_strictly && std::string_view(t.table) == table) {
            condition += (condition.empty() ? "" : " OR ") + wrong_type_condition(t);
        }
    }
    return condition;
}

namespace {

// A row of a mended table as the notice names it, after the mend, by its texts as a notice
// quotes them (add_notice_functions).
std::string mended_row_label(std::string_view table) {
    std::string label =
        "trim(zud_notice_text(occurred_at) || ' ' || zud_notice_text(event_type)) || "
        "COALESCE(', znacznik ' || (SELECT zud_notice_key(c.token) FROM cards c WHERE c.id = "
        "events.card_id), '')";
    if (table == "workers") {
        label = "trim(zud_notice_text(first_name) || ' ' || zud_notice_text(last_name))";
    } else if (table == "cards") {
        label =
            "trim(zud_notice_key(token) || COALESCE(' (' || (SELECT "
            "trim(zud_notice_text(w.first_name) || ' ' || zud_notice_text(w.last_name)) FROM "
            "workers w WHERE w.id = cards.worker_id) || ')', ''))";
    }
    return "COALESCE(NULLIF(" + label + ", ''), 'wiersz ' || rowid) FROM " + std::string(table);
}

const char* rows_name(std::string_view table) {
    return table == "workers" ? "pracownicy" : table == "cards" ? "znaczniki RFID" : "zdarzenia";
}

// The stored value of `column` as a text: bytes in hex, a number as SQLite writes it.
std::string value_text_sql(const char* column) {
    const std::string c = column;
    return "CASE typeof(" + c + ") WHEN 'blob' THEN hex(" + c + ") ELSE CAST(" + c +
           " AS TEXT) END";
}

// A stored value's text as a tag number: no longer than a tag number is, and marked "?" where
// it would be no usable number (empty or zeros), which the clean-ups of events take as no tag.
std::string token_of_value(const std::string& text) {
    std::string token = text.substr(0, kTagTokenMaxChars - 1);
    return is_unusable_token(token) ? "?" + token : token;
}

// A value stored as bytes or a number where a text belongs is kept as its text (bytes in
// hex, as an event's tag value is), no longer than the column keeps, with a number added when
// another row's unique texts hold it already. A tag number stays a usable number, so its
// events keep their tag; an event's time or type stays what tells it from another event
// whose value was other bytes or missing, so the merge of duplicate events never makes the
// two one. False when no number makes it unique.
bool keep_as_text(SQLite::Database& db, const StoredType& t, std::int64_t rowid) {
    const std::string table = t.table;
    const std::string column = t.column;
    const std::size_t bound = bound_of(table, column);
    SQLite::Statement q(
        db, "SELECT " + value_text_sql(t.column) + " FROM " + table + " WHERE rowid = ?1");
    q.bind(1, rowid);
    if (!q.executeStep()) {
        return false;
    }
    const std::string stored = q.getColumn(0).getString();
    const std::string text = table == "cards" ? token_of_value(stored) : stored.substr(0, bound);
    q.reset();
    SQLite::Statement update(db, "UPDATE " + table + " SET " + column + " = ?1 WHERE rowid = ?2");
    update.bind(2, rowid);
    for (int tries = 0; tries <= kNumberAttempts; ++tries) {
        const std::string ending = tries == 0 ? "" : " (" + std::to_string(tries + 1) + ")";
        update.bind(1, text.substr(0, bound - ending.size()) + ending);
        if (try_unique_change(db, update)) {
            return true;
        }
    }
    return false;
}

// Whether a value of a wrong type in `t`'s column is kept as its text rather than cleared:
// a tag's number and an event's time and type.
bool kept_as_text(const StoredType& t) {
    const std::string_view table = t.table;
    const std::string_view column = t.column;
    return (table == "cards" && column == "token") ||
           (table == "events" && (column == "occurred_at" || column == "event_type"));
}

// An event whose tag cannot be read would be a work event without a tag, which the
// clean-ups of events remove: it is given the tag whose number is the value stored (hex for
// bytes), made without an owner when none has that number. A terminal's own record (a start,
// a date) has no tag. True when the event got a tag.
bool tag_event_by_value(SQLite::Database& db, std::int64_t rowid) {
    SQLite::Statement q(
        db, "SELECT " + value_text_sql("card_id") + ", event_type FROM events WHERE rowid = ?1");
    q.bind(1, rowid);
    if (!q.executeStep()) {
        return false;
    }
    const std::string type = q.getColumn(1).isText() ? q.getColumn(1).getString() : "";
    if (is_terminal_record(type)) {
        return false;
    }
    const std::string token = token_of_value(q.getColumn(0).getString());
    q.reset();
    std::int64_t card = 0;
    SQLite::Statement find(db, "SELECT id FROM cards WHERE token = ?1");
    find.bind(1, token);
    if (find.executeStep()) {
        card = find.getColumn(0).getInt64();
    } else {
        SQLite::Statement add(db, "INSERT INTO cards (token) VALUES (?1)");
        add.bind(1, token);
        add.exec();
        card = db.getLastInsertRowid();
    }
    SQLite::Statement point(db, "UPDATE events SET card_id = ?1 WHERE rowid = ?2");
    point.bind(1, card);
    point.bind(2, rowid);
    point.exec();
    return true;
}

// Clears one unreadable value: NULL where the column takes one, otherwise an empty text,
// with a number added when another row's unique texts hold that already. False when the
// layout's uniqueness leaves no way to clear it.
bool clear_value(SQLite::Database& db, const StoredType& t, std::int64_t rowid) {
    const std::string table = t.table;
    const std::string column = t.column;
    SQLite::Statement update(db, "UPDATE " + table + " SET " + column + " = ?1 WHERE rowid = ?2");
    update.bind(2, rowid);
    for (int tries = 0; tries <= kNumberAttempts; ++tries) {
        if (t.nullable) {
            update.bind(1);
        } else {
            update.bind(1, tries == 0 ? std::string() : " (" + std::to_string(tries + 1) + ")");
        }
        if (try_unique_change(db, update)) {
            return true;
        }
        if (t.nullable) {
            return false;
        }
    }
    return false;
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

std::vector<std::string> mend_wrong_types(SQLite::Database& db, SafetyCopy& copy,
                                          bool with_events) {
    struct Found {
        const StoredType* type;
        std::vector<std::int64_t> rows;
    };
    std::vector<Found> found;
    for (const char* table : {"workers", "cards", "events"}) {
        if (!with_events && std::string_view(table) == "events") {
            continue;
        }
        for (const auto& t : stored_types()) {
            if (!t.read_strictly || std::string_view(t.table) != table) {
                continue;
            }
            Found f{&t, {}};
            try {
                SQLite::Statement q(db, std::string("SELECT rowid FROM ") + table + " WHERE " +
                                            wrong_type_condition(t) + " ORDER BY rowid");
                while (q.executeStep()) {
                    f.rows.push_back(q.getColumn(0).getInt64());
                }
            } catch (const std::exception& e) {
                lg()->error("Błąd sprawdzania typów wartości tabeli {}: {}", table, e.what());
                continue;
            }
            if (!f.rows.empty()) {
                lg()->info(
                    "Wykryto {} wartości nieprawidłowego typu w kolumnie {}.{} — kopia zapasowa i "
                    "wyczyszczenie wartości",
                    f.rows.size(), table, t.column);
                found.push_back(std::move(f));
            }
        }
    }
    if (found.empty()) {
        return {};
    }
    if (auto made = copy.ensure(db); !made) {
        lg()->error("Błąd kopii zapasowej przed wyczyszczeniem wartości — wartości pozostają: {}",
                    made.error());
        return {};
    }
    std::vector<std::string> items;
    try {
        add_notice_functions(db);
        SQLite::Transaction transaction(db);
        for (const auto& f : found) {
            const bool tag = std::string_view(f.type->table) == "events" &&
                             std::string_view(f.type->column) == "card_id";
            const bool as_text = kept_as_text(*f.type);
            std::vector<std::int64_t> mended;
            for (std::int64_t rowid : f.rows) {
                if ((tag && tag_event_by_value(db, rowid)) ||
                    (as_text && keep_as_text(db, *f.type, rowid)) ||
                    clear_value(db, *f.type, rowid)) {
                    mended.push_back(rowid);
                } else {
                    lg()->error(
                        "Nie można wyczyścić wartości {}.{} wiersza {}: taki sam wiersz już jest",
                        f.type->table, f.type->column, rowid);
                }
            }
            if (mended.empty()) {
                continue;
            }
            std::vector<std::string> names;
            SQLite::Statement label(
                db, "SELECT " + mended_row_label(f.type->table) + " WHERE rowid = ?1");
            for (std::size_t i = 0; i < mended.size() && i < kNamedRows; ++i) {
                label.bind(1, mended[i]);
                if (label.executeStep()) {
                    names.push_back(label.getColumn(0).getString());
                }
                label.reset();
            }
            items.push_back(std::string(rows_name(f.type->table)) + " — " +
                            field_name(f.type->table, f.type->column) +
                            (tag ? " (zdarzenie ma znacznik o numerze z zapisanej wartości, bez "
                                   "pracownika)"
                             : as_text ? " (zapisany tekstem zapisanej wartości, bajty "
                                         "szesnastkowo)"
                                       : "") +
                            ": " + named_list(names, static_cast<std::int64_t>(mended.size())));
            log::write_placed(
                *lg(), spdlog::level::info, *copy.path(),
                "Wyczyszczono {} wartości nieprawidłowego typu w kolumnie {}.{} (wartości w "
                "kopii {})",
                mended.size(), f.type->table, f.type->column, *copy.path());
        }
        transaction.commit();
    } catch (const std::exception& e) {
        lg()->error("Błąd czyszczenia wartości nieprawidłowego typu: {}", e.what());
        if (disk_full_error(db, e)) {
            copy.note_disk_full();
        }
        return {};
    }
    if (items.empty()) {
        return {};
    }
    return {std::string(kMendedNoticeStart) +
            "wartości nieprawidłowego typu, których program nie może odczytać; " + kMendedRowsKept +
            " (wartości są w kopii " + copy.path()->string() + "): " + join(items, "; ") + "."};
}

}  // namespace zud::db
