#include "db/lists.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "db/rules.h"
#include "db/terminal_models.h"
#include "db/text.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

constexpr const char* kBadType = "nieprawidłowy typ wartości kolumny";

bool text_of(const SQLite::Column& col, std::string& out) {
    if (col.getType() != SQLITE_TEXT) {
        return false;
    }
    out.assign(static_cast<const char*>(col.getBlob()), static_cast<std::size_t>(col.getBytes()));
    return true;
}

std::string required_text(const SQLite::Column& col, const char* what) {
    std::string out;
    if (!text_of(col, out)) {
        throw std::runtime_error(std::string(kBadType) + " " + what);
    }
    return out;
}

// Raw column access for the hot loop of the event reading.
bool raw_text(sqlite3_stmt* st, int i, std::string& out) {
    if (sqlite3_column_type(st, i) != SQLITE_TEXT) {
        return false;
    }
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    out.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
    return true;
}

std::optional<std::int64_t> raw_optional_int(sqlite3_stmt* st, int i, const char* what) {
    int type = sqlite3_column_type(st, i);
    if (type == SQLITE_NULL) {
        return std::nullopt;
    }
    if (type != SQLITE_INTEGER) {
        throw std::runtime_error(std::string(kBadType) + " " + what);
    }
    return sqlite3_column_int64(st, i);
}

struct RawStatement {
    RawStatement(SQLite::Database& db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db.getHandle(), sql, -1, &st, nullptr) != SQLITE_OK) {
            throw SQLite::Exception(db.getHandle());
        }
    }
    ~RawStatement() { sqlite3_finalize(st); }
    // True for a row, false at the end; throws on an error.
    bool step() {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw SQLite::Exception(db_.getHandle(), rc);
    }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    sqlite3_stmt* st = nullptr;

private:
    SQLite::Database& db_;
};

constexpr const char* kCollisionQuery =
    "SELECT b.id, (a.worker_id IS b.worker_id AND a.device_id IS b.device_id AND "
    "a.event_source IS b.event_source AND a.based_on_event_id IS b.based_on_event_id AND "
    "(a.based_on_event_id IS NULL OR (a.based_on_event_id != a.id AND a.based_on_event_id != "
    "b.id))) FROM events a JOIN events b ON b.id != a.id AND b.card_id IS a.card_id AND "
    "b.event_type = a.event_type AND b.event_marker IS a.event_marker WHERE a.id = ?1 AND "
    "b.occurred_at = ?2";

struct Collision {
    std::int64_t other = 0;
    bool identical = false;
    std::size_t rows = 0;
};

Collision find_collision(SQLite::Database& db, std::int64_t id, const std::string& repaired) {
    SQLite::Statement q(db, kCollisionQuery);
    q.bind(1, id);
    q.bind(2, repaired);
    Collision c;
    while (q.executeStep()) {
        if (c.rows == 0) {
            c.other = q.getColumn(0).getInt64();
            c.identical = q.getColumn(1).getInt() != 0;
        }
        ++c.rows;
    }
    return c;
}

}  // namespace

WorkerNames list_names(SQLite::Database& db, std::int32_t name_order) {
    WorkerNames out;
    std::unique_ptr<SQLite::Statement> q;
    try {
        q = std::make_unique<SQLite::Statement>(
            db, "SELECT id, first_name, last_name FROM workers ORDER BY id");
    } catch (const std::exception& e) {
        lg()->error("Błąd przygotowania zapytania list_names: {}", e.what());
        return out;
    }
    while (true) {
        try {
            if (!q->executeStep()) {
                break;
            }
        } catch (const std::exception& e) {
            if (out.names.empty()) {
                lg()->error("Błąd wykonania zapytania list_names: {}", e.what());
            } else {
                lg()->error("Błąd iteracji po wierszach list_names: {}", e.what());
            }
            break;
        }
        std::string first;
        std::string last;
        if (!text_of(q->getColumn(1), first)) {
            lg()->error("Błąd odczytu first_name w list_names: {}", kBadType);
            continue;
        }
        if (!text_of(q->getColumn(2), last)) {
            lg()->error("Błąd odczytu last_name w list_names: {}", kBadType);
            continue;
        }
        out.names.push_back(display_name(first, last, name_order));
        out.ids.push_back(q->getColumn(0).getInt64());
    }
    return out;
}

TagMap list_tags(SQLite::Database& db, std::int32_t name_order) {
    TagMap map;
    std::unique_ptr<SQLite::Statement> q;
    try {
        q = std::make_unique<SQLite::Statement>(
            db,
            "SELECT w.id, w.first_name, w.last_name, c.token FROM workers w LEFT JOIN cards c ON "
            "w.id = c.worker_id ORDER BY w.id, c.id");
    } catch (const std::exception& e) {
        lg()->error("Błąd przygotowania zapytania list_tags: {}", e.what());
        return map;
    }
    bool first_step = true;
    while (true) {
        try {
            if (!q->executeStep()) {
                break;
            }
        } catch (const std::exception& e) {
            if (first_step) {
                lg()->error("Błąd wykonania zapytania list_tags: {}", e.what());
            } else {
                lg()->error("Błąd iteracji po wierszach list_tags: {}", e.what());
            }
            break;
        }
        first_step = false;
        std::string first;
        std::string last;
        std::string token;
        if (!text_of(q->getColumn(1), first)) {
            lg()->error("Błąd odczytu first_name w list_tags: {}", kBadType);
            continue;
        }
        if (!text_of(q->getColumn(2), last)) {
            lg()->error("Błąd odczytu last_name w list_tags: {}", kBadType);
            continue;
        }
        if (!text_of(q->getColumn(3), token)) {
            continue;
        }
        map[display_name(first, last, name_order)].push_back(std::move(token));
    }
    return map;
}

std::optional<std::int64_t> find_worker_id_by_name(SQLite::Database& db, const std::string& name,
                                                   std::int32_t name_order) {
    SQLite::Statement q(db, "SELECT id, first_name, last_name FROM workers ORDER BY id");
    while (q.executeStep()) {
        std::string first;
        std::string last;
        if (!text_of(q.getColumn(1), first) || !text_of(q.getColumn(2), last)) {
            continue;
        }
        if (display_name(first, last, name_order) == name) {
            return q.getColumn(0).getInt64();
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> find_worker_by_texts(SQLite::Database& db, const std::string& first,
                                                 const std::string& last,
                                                 const std::string& position,
                                                 const std::string& department) {
    SQLite::Statement q(db,
                        "SELECT id FROM workers WHERE first_name IS ?1 AND last_name IS ?2 AND "
                        "COALESCE(position, '') IS ?3 AND COALESCE(department, '') IS ?4 "
                        "ORDER BY (position IS ?3 AND department IS ?4) DESC, id LIMIT 1");
    q.bind(1, first);
    q.bind(2, last);
    q.bind(3, position);
    q.bind(4, department);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    return q.getColumn(0).getInt64();
}

std::vector<Worker> read_workers(SQLite::Database& db) {
    SQLite::Statement q(
        db,
        "SELECT w.id, w.first_name, w.last_name, w.position, w.department, "
        "c.token FROM workers w LEFT JOIN cards c ON w.id = c.worker_id ORDER BY w.id, c.id");
    std::vector<Worker> workers;
    std::unordered_map<std::int64_t, std::size_t> index;
    while (q.executeStep()) {
        std::int64_t id = q.getColumn(0).getInt64();
        std::string token;
        bool has_token = text_of(q.getColumn(5), token);
        auto found = index.find(id);
        if (found != index.end()) {
            auto& tags = workers[found->second].temp_tags;
            if (has_token && std::find(tags.begin(), tags.end(), token) == tags.end()) {
                tags.push_back(std::move(token));
            }
            continue;
        }
        Worker w;
        w.id = id;
        if (has_token) {
            w.temp_tags.push_back(std::move(token));
        }
        w.firstName = required_text(q.getColumn(1), "workers.first_name");
        w.lastName = required_text(q.getColumn(2), "workers.last_name");
        text_of(q.getColumn(3), w.position);
        text_of(q.getColumn(4), w.department);
        index.emplace(id, workers.size());
        workers.push_back(std::move(w));
    }
    return workers;
}

std::vector<Tag> read_tags(SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT c.id, c.token, c.worker_id, w.first_name, w.last_name FROM cards c "
                        "LEFT JOIN workers w ON c.worker_id = w.id ORDER BY (c.worker_id IS NULL), "
                        "w.last_name, w.first_name, c.token");
    std::vector<Tag> tags;
    while (q.executeStep()) {
        std::string token = required_text(q.getColumn(1), "cards.token");
        if (is_unusable_token(token)) {
            continue;
        }
        Tag t;
        t.id = q.getColumn(0).getInt64();
        t.token = std::move(token);
        if (!q.getColumn(2).isNull()) {
            t.workerID = q.getColumn(2).getInt64();
        }
        std::string first;
        std::string last;
        if (text_of(q.getColumn(3), first) && text_of(q.getColumn(4), last)) {
            t.temp_workerName = first + " " + last;
        }
        tags.push_back(std::move(t));
    }
    return tags;
}

std::int64_t repair_october_event_dates(SQLite::Database& db, SafetyCopy& copy) {
    struct Faulty {
        std::int64_t id;
        std::string text;
        std::optional<std::string> repaired;
    };
    std::vector<Faulty> rows;
    {
        SQLite::Statement q(db,
                            "SELECT id, occurred_at FROM events WHERE occurred_at GLOB "
                            "'[0-9][0-9][0-9][0-9]-010-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-"
                            "9]Z'");
        while (q.executeStep()) {
            Faulty f{q.getColumn(0).getInt64(), required_text(q.getColumn(1), "events.occurred_at"),
                     std::nullopt};
            f.repaired = repair_october_text(f.text);
            rows.push_back(std::move(f));
        }
    }
    if (rows.empty()) {
        return 0;
    }
    // First every date that can be mended is mended. A row whose mended date makes it
    // an identical duplicate of another row is only noted: merging deletes it, which
    // needs a copy of the database first, and the copy cannot be taken inside the
    // transaction.
    std::int64_t repaired = 0;
    std::vector<const Faulty*> identical;
    db.exec("BEGIN");
    try {
        SQLite::Statement update(
            db, "UPDATE events SET occurred_at = ?1 WHERE id = ?2 AND occurred_at = ?3");
        for (const auto& f : rows) {
            if (!f.repaired) {
                continue;
            }
            update.tryReset();
            update.bind(1, *f.repaired);
            update.bind(2, f.id);
            update.bind(3, f.text);
            try {
                repaired += update.exec();
                continue;
            } catch (const SQLite::Exception& e) {
                if (e.getExtendedErrorCode() != SQLITE_CONSTRAINT_UNIQUE || !in_transaction(db)) {
                    throw;
                }
            }
            auto c = find_collision(db, f.id, *f.repaired);
            if (c.rows == 0) {
                throw std::runtime_error(
                    "Nieznana kolizja UNIQUE przy naprawie daty zdarzenia id=" +
                    std::to_string(f.id));
            }
            if (c.rows == 1 && c.identical) {
                identical.push_back(&f);
            } else {
                lg()->warn(
                    "Kolizja daty październikowej id={}: zachowano rekordy o różnych metadanych; "
                    "odczyt użyje {}",
                    f.id, *f.repaired);
            }
        }
        db.exec("COMMIT");
    } catch (...) {
        rollback_quietly(db);
        throw;
    }
    // Then the identical duplicates are merged, after a copy.
    if (!identical.empty()) {
        if (!copy.ensure(db)) {
            lg()->error(
                "Błąd kopii zapasowej przed scaleniem duplikatów październikowych — duplikaty "
                "pozostają: {}",
                copy.error());
        } else {
            lg()->info("Kopia zapasowa przed czyszczeniem: {}", copy.path()->string());
            db.exec("BEGIN");
            try {
                for (const Faulty* f : identical) {
                    auto c = find_collision(db, f->id, *f->repaired);
                    if (c.rows != 1 || !c.identical) {
                        continue;
                    }
                    SQLite::Statement repoint(
                        db,
                        "UPDATE events SET based_on_event_id = ?1 WHERE based_on_event_id = ?2");
                    repoint.bind(1, c.other);
                    repoint.bind(2, f->id);
                    repoint.exec();
                    SQLite::Statement del(db,
                                          "DELETE FROM events WHERE id = ?1 AND occurred_at = ?2");
                    del.bind(1, f->id);
                    del.bind(2, f->text);
                    repaired += del.exec();
                    lg()->info("Scalono identyczny duplikat październikowy id={} z id={}", f->id,
                               c.other);
                }
                db.exec("COMMIT");
            } catch (...) {
                rollback_quietly(db);
                throw;
            }
        }
    }
    if (repaired > 0) {
        lg()->info("Naprawiono {} historycznych dat październikowych (010 -> 10) w bazie",
                   repaired);
    }
    return repaired;
}

std::vector<Event> read_all_events(SQLite::Database& db, SafetyCopy& copy, bool maintain) {
    if (maintain) {
        repair_october_event_dates(db, copy);
    }

    RawStatement q(
        db,
        "SELECT e.id, e.card_id, c.worker_id, e.occurred_at, e.event_type, "
        "e.event_marker, e.event_source, w.first_name, w.last_name, c.token, "
        "d.model_number, d.alias, d.mac, d.connection, e.based_on_event_id FROM events e "
        "LEFT JOIN cards c ON e.card_id = c.id LEFT JOIN workers w ON c.worker_id = "
        "w.id LEFT JOIN devices d ON e.device_id = d.id ORDER BY occurred_at DESC");
    sqlite3_stmt* st = q.st;
    std::vector<Event> events;
    int invalid_reported = 0;
    constexpr int kInvalidLimit = 50;
    std::string first;
    std::string last;
    while (q.step()) {
        Event ev;
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) {
            throw std::runtime_error(std::string(kBadType) + " events.id");
        }
        ev.id = sqlite3_column_int64(st, 0);
        ev.tagID = raw_optional_int(st, 1, "events.card_id");
        ev.workerID = raw_optional_int(st, 2, "cards.worker_id");
        if (!raw_text(st, 3, ev.dateTime)) {
            throw std::runtime_error(std::string(kBadType) + " events.occurred_at");
        }
        if (ev.dateTime.size() == 21) {
            if (auto mended = repair_october_text(ev.dateTime)) {
                ev.dateTime = std::move(*mended);
            }
        }
        if (!raw_text(st, 4, ev.eventType)) {
            throw std::runtime_error(std::string(kBadType) + " events.event_type");
        }
        if (sqlite3_column_type(st, 5) != SQLITE_NULL && !raw_text(st, 5, ev.eventMarker)) {
            throw std::runtime_error(std::string(kBadType) + " events.event_marker");
        }
        raw_text(st, 6, ev.eventSource);
        if (raw_text(st, 7, first) && raw_text(st, 8, last)) {
            ev.temp_workerName.reserve(first.size() + last.size() + 1);
            ev.temp_workerName.append(first).append(" ").append(last);
        }
        raw_text(st, 9, ev.temp_tag);
        ev.temp_device_model = sqlite3_column_type(st, 10) == SQLITE_INTEGER
                                   ? static_cast<std::int32_t>(sqlite3_column_int64(st, 10))
                                   : -1;
        if (!raw_text(st, 11, ev.temp_device_alias) || ev.temp_device_alias.empty()) {
            ev.temp_device_alias.clear();
            raw_text(st, 12, ev.temp_device_alias);
        }
        ev.temp_device_connection = sqlite3_column_type(st, 13) == SQLITE_INTEGER
                                        ? static_cast<std::int32_t>(sqlite3_column_int64(st, 13))
                                        : 0;
        if (sqlite3_column_type(st, 14) == SQLITE_INTEGER) {
            ev.based_on_event_id = sqlite3_column_int64(st, 14);
        }
        if (ev.eventMarker.empty() && ev.eventType != "Date" && ev.eventType != "PowerON") {
            if (invalid_reported < kInvalidLimit) {
                lg()->warn(
                    "Nieprawidłowe zdarzenie w bazie (id={}, typ={}, data={}) — brak oznaczenia, "
                    "zachowuję w bazie; pomijane w raportach",
                    ev.id, ev.eventType, ev.dateTime);
                if (++invalid_reported == kInvalidLimit) {
                    lg()->warn(
                        "Więcej niż {} nieprawidłowych zdarzeń w bazie — kolejne nie będą już "
                        "zgłaszane na terminalu",
                        kInvalidLimit);
                }
            }
        }
        events.push_back(std::move(ev));
    }
    auto newer = [](const Event& a, const Event& b) { return a.dateTime > b.dateTime; };
    if (!std::is_sorted(events.begin(), events.end(), newer)) {
        std::stable_sort(events.begin(), events.end(), newer);
    }
    return events;
}

void migrate_wifi_variant_model_numbers(SQLite::Database& db) {
    for (const auto& model : kTerminalModels) {
        if (model.legacy_wifi_code == 0) {
            continue;
        }
        const std::int32_t from = model.legacy_wifi_code;
        const std::int32_t to = model.code;
        try {
            SQLite::Statement q(db, "UPDATE devices SET model_number = ?2 WHERE model_number = ?1");
            q.bind(1, from);
            q.bind(2, to);
            int changed = q.exec();
            if (changed > 0) {
                lg()->info("DB: migrate_wifi_variant_model_numbers: {} urządzeń {} -> {}", changed,
                           from, to);
            }
        } catch (const std::exception& e) {
            lg()->error("Błąd migracji model_number {} -> {}: {}", from, to, e.what());
        }
    }
}

bool is_inconsistent_event(const Event& event) {
    if (event.eventType == "Date" || event.eventType == "PowerON") {
        return false;
    }
    if (!event.eventMarker.empty() &&
        marker_conflicts_with_model(event.temp_device_model, event.eventMarker)) {
        return true;
    }
    return is_unusable_token(event.temp_tag);
}

void cleanup_inconsistent_events(SQLite::Database& db, std::vector<Event>& events,
                                 SafetyCopy& copy) {
    const std::size_t checked = events.size();
    std::vector<std::int64_t> ids;
    for (const auto& ev : events) {
        if (is_inconsistent_event(ev)) {
            ids.push_back(ev.id);
        }
    }
    if (ids.empty()) {
        return;
    }
    auto drop_from_list = [&] {
        std::erase_if(events, [](const Event& ev) { return is_inconsistent_event(ev); });
    };
    if (!copy.ensure(db)) {
        // Nothing is deleted without a copy; the rows stay for a later attempt.
        lg()->error(
            "Błąd kopii zapasowej przed czyszczeniem niespójnych zdarzeń — pomijam usuwanie: {}",
            copy.error());
        drop_from_list();
        return;
    }
    lg()->info("Kopia zapasowa przed czyszczeniem: {}", copy.path()->string());
    db.exec("BEGIN");
    try {
        for (std::size_t start = 0; start < ids.size(); start += kCleanupChunk) {
            std::size_t n = std::min(kCleanupChunk, ids.size() - start);
            SQLite::Statement del(
                db, "DELETE FROM events WHERE id IN (" + join(sql_placeholders(n), ",") + ")");
            for (std::size_t i = 0; i < n; ++i) {
                del.bind(static_cast<int>(i + 1), ids[start + i]);
            }
            del.exec();
        }
        db.exec("COMMIT");
    } catch (...) {
        rollback_quietly(db);
        throw;
    }
    drop_from_list();
    lg()->info("DB: cleanup_inconsistent_events checked {} events, removed {}", checked,
               ids.size());
}

LoadedLists load_db_lists(SQLite::Database& db, SafetyCopy& copy, bool maintain) {
    LoadedLists out;
    if (maintain) {
        migrate_wifi_variant_model_numbers(db);
    }
    out.workers = read_workers(db);
    out.tags = read_tags(db);
    out.events = read_all_events(db, copy, maintain);
    if (maintain) {
        cleanup_inconsistent_events(db, out.events, copy);
    } else {
        std::erase_if(out.events, [](const Event& ev) { return is_inconsistent_event(ev); });
    }
    return out;
}

}  // namespace zud::db
