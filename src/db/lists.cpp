#include "db/lists.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

#include "db/rules.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/log.h"
#include "terminals/terminal_models.h"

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

const char* const kShownWorkerOfEvent =
    "(SELECT cards.worker_id FROM cards WHERE cards.id = events.card_id)";

std::int64_t count_events_deleted_with_worker(SQLite::Database& db, std::int64_t worker_id) {
    SQLite::Statement q(db, std::string("SELECT COUNT(*) FROM events WHERE worker_id IS NOT NULL "
                                        "AND ") +
                                kShownWorkerOfEvent + " = ?1");
    q.bind(1, worker_id);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

std::vector<Worker> read_workers(SQLite::Database& db) {
    // count_events_deleted_with_worker for every employee at once (through the index
    // of the events that name an employee of their own).
    std::unordered_map<std::int64_t, std::int64_t> event_counts;
    {
        SQLite::Statement counts(db, std::string("SELECT shown, COUNT(*) FROM (SELECT ") +
                                         kShownWorkerOfEvent +
                                         " AS shown FROM events WHERE worker_id IS NOT NULL) "
                                         "WHERE shown IS NOT NULL GROUP BY shown");
        while (counts.executeStep()) {
            event_counts.emplace(counts.getColumn(0).getInt64(), counts.getColumn(1).getInt64());
        }
    }
    SQLite::Statement q(db,
                        "SELECT w.id, w.first_name, w.last_name, w.position, w.department, "
                        "c.token FROM workers w LEFT JOIN cards c ON w.id = c.worker_id ORDER "
                        "BY w.id, c.id");
    std::vector<Worker> workers;
    std::unordered_map<std::int64_t, std::size_t> index;
    while (q.executeStep()) {
        std::int64_t id = q.getColumn(0).getInt64();
        std::string token;
        bool has_token = text_of(q.getColumn(5), token);
        auto found = index.find(id);
        if (found != index.end()) {
            auto& tags = workers[found->second].joined_tag_tokens;
            if (has_token && std::find(tags.begin(), tags.end(), token) == tags.end()) {
                tags.push_back(std::move(token));
            }
            continue;
        }
        Worker w;
        w.id = id;
        if (has_token) {
            w.joined_tag_tokens.push_back(std::move(token));
        }
        w.firstName = required_text(q.getColumn(1), "workers.first_name");
        w.lastName = required_text(q.getColumn(2), "workers.last_name");
        text_of(q.getColumn(3), w.position);
        text_of(q.getColumn(4), w.department);
        if (auto counted = event_counts.find(id); counted != event_counts.end()) {
            w.joined_event_count = counted->second;
        }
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
            t.worker_id = q.getColumn(2).getInt64();
        }
        std::string first;
        std::string last;
        if (text_of(q.getColumn(3), first) && text_of(q.getColumn(4), last)) {
            t.joined_worker_name = first + " " + last;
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
    {
        SQLite::Transaction transaction(db);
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
        transaction.commit();
    }
    // Then the identical duplicates are merged, after a copy.
    if (!identical.empty()) {
        if (auto made = copy.ensure(db); !made) {
            lg()->error(
                "Błąd kopii zapasowej przed scaleniem duplikatów październikowych — duplikaty "
                "pozostają: {}",
                made.error());
        } else {
            lg()->info("Kopia zapasowa przed czyszczeniem: {}", copy.path()->string());
            {
                SQLite::Transaction transaction(db);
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
                transaction.commit();
            }
        }
    }
    if (repaired > 0) {
        lg()->info("Naprawiono {} historycznych dat październikowych (010 -> 10) w bazie",
                   repaired);
    }
    return repaired;
}

namespace {

// What an event takes from its tag, the tag's worker and its terminal: the three
// small tables are read once and joined in memory (the same values a LEFT JOIN
// of each would give).
struct CardJoin {
    std::optional<std::string> token;  // when stored as text
    std::optional<std::int64_t> worker_id;
    bool bad_worker_id = false;  // stored, but not an integer
};
struct DeviceJoin {
    std::int32_t model = -1;      // -1 unless an integer is stored
    std::int32_t connection = 0;  // 0 unless an integer is stored
    std::string alias;            // the alias when non-empty text, else the MAC text
};
struct EventJoins {
    std::unordered_map<std::int64_t, CardJoin> cards;
    std::unordered_map<std::int64_t, std::string> worker_names;  // "first last"
    std::unordered_map<std::int64_t, DeviceJoin> devices;
};

EventJoins read_event_joins(SQLite::Database& db) {
    EventJoins joins;
    {
        RawStatement q(db, "SELECT id, token, worker_id FROM cards");
        std::string token;
        while (q.step()) {
            if (sqlite3_column_type(q.st, 0) != SQLITE_INTEGER) {
                continue;  // no event can name it
            }
            CardJoin card;
            if (raw_text(q.st, 1, token)) {
                card.token = token;
            }
            const int type = sqlite3_column_type(q.st, 2);
            if (type == SQLITE_INTEGER) {
                card.worker_id = sqlite3_column_int64(q.st, 2);
            } else if (type != SQLITE_NULL) {
                card.bad_worker_id = true;
            }
            joins.cards.emplace(sqlite3_column_int64(q.st, 0), std::move(card));
        }
    }
    {
        RawStatement q(db, "SELECT id, first_name, last_name FROM workers");
        std::string first;
        std::string last;
        while (q.step()) {
            if (sqlite3_column_type(q.st, 0) == SQLITE_INTEGER && raw_text(q.st, 1, first) &&
                raw_text(q.st, 2, last)) {
                joins.worker_names.emplace(sqlite3_column_int64(q.st, 0), first + " " + last);
            }
        }
    }
    {
        RawStatement q(db, "SELECT id, model_number, alias, mac, connection FROM devices");
        while (q.step()) {
            if (sqlite3_column_type(q.st, 0) != SQLITE_INTEGER) {
                continue;
            }
            DeviceJoin device;
            if (sqlite3_column_type(q.st, 1) == SQLITE_INTEGER) {
                device.model = static_cast<std::int32_t>(sqlite3_column_int64(q.st, 1));
            }
            if (!raw_text(q.st, 2, device.alias) || device.alias.empty()) {
                device.alias.clear();
                raw_text(q.st, 3, device.alias);
            }
            if (sqlite3_column_type(q.st, 4) == SQLITE_INTEGER) {
                device.connection = static_cast<std::int32_t>(sqlite3_column_int64(q.st, 4));
            }
            joins.devices.emplace(sqlite3_column_int64(q.st, 0), std::move(device));
        }
    }
    return joins;
}

// The columns of `events` an Event is read from, in this order.
constexpr const char* kEventColumns =
    "id, card_id, device_id, occurred_at, event_type, event_marker, event_source, "
    "based_on_event_id";

// Reports stored events without a marker, at most kInvalidLimit times per read.
class InvalidEvents {
public:
    void check(const Event& ev) {
        if (!ev.eventMarker.empty() || is_terminal_record(ev.eventType) ||
            reported_ >= kInvalidLimit) {
            return;
        }
        lg()->warn(
            "Nieprawidłowe zdarzenie w bazie (id={}, typ={}, data={}) — brak oznaczenia, "
            "zachowuję w bazie; pomijane w raportach",
            ev.id, ev.eventType, ev.dateTime);
        if (++reported_ == kInvalidLimit) {
            lg()->warn(
                "Więcej niż {} nieprawidłowych zdarzeń w bazie — kolejne nie będą już "
                "zgłaszane na terminalu",
                kInvalidLimit);
        }
    }

private:
    static constexpr int kInvalidLimit = 50;
    int reported_ = 0;
};

// One row of a query on kEventColumns into `ev`, joined through `joins`.
void read_event_row(sqlite3_stmt* st, const EventJoins& joins, Event& ev) {
    if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) {
        throw std::runtime_error(std::string(kBadType) + " events.id");
    }
    ev.id = sqlite3_column_int64(st, 0);
    ev.tag_id = raw_optional_int(st, 1, "events.card_id");
    if (ev.tag_id) {
        if (auto card = joins.cards.find(*ev.tag_id); card != joins.cards.end()) {
            if (card->second.bad_worker_id) {
                throw std::runtime_error(std::string(kBadType) + " cards.worker_id");
            }
            ev.worker_id = card->second.worker_id;
            if (card->second.token) {
                ev.joined_tag_token = *card->second.token;
            }
            if (ev.worker_id) {
                if (auto name = joins.worker_names.find(*ev.worker_id);
                    name != joins.worker_names.end()) {
                    ev.joined_worker_name = name->second;
                }
            }
        }
    }
    if (sqlite3_column_type(st, 2) == SQLITE_INTEGER) {
        if (auto device = joins.devices.find(sqlite3_column_int64(st, 2));
            device != joins.devices.end()) {
            ev.joined_device_model = device->second.model;
            ev.joined_device_connection = device->second.connection;
            ev.joined_device_alias = device->second.alias;
        }
    }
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
    if (sqlite3_column_type(st, 7) == SQLITE_INTEGER) {
        ev.based_on_event_id = sqlite3_column_int64(st, 7);
    }
}

// Every row the bound statement `q` (on kEventColumns) still gives, appended to
// `events`, each checked by `invalid`.
void read_event_rows(RawStatement& q, const EventJoins& joins, InvalidEvents& invalid,
                     std::vector<Event>& events) {
    while (q.step()) {
        Event& ev = events.emplace_back();
        read_event_row(q.st, joins, ev);
        invalid.check(ev);
    }
}

// In list order, an event read more than once kept once.
void sort_each_once(std::vector<Event>& events) {
    std::sort(events.begin(), events.end(), listed_before);
    events.erase(std::unique(events.begin(), events.end(),
                             [](const Event& a, const Event& b) { return a.id == b.id; }),
                 events.end());
}

void sort_events(std::vector<Event>& events) {
    // Sorted through a compact key per record, so that every record moves once.
    struct Key {
        std::int64_t time;
        std::int64_t id;
        std::uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(events.size());
    bool numeric = true;
    for (std::uint32_t i = 0; i < events.size() && numeric; ++i) {
        auto n = time_code(events[i].dateTime);
        numeric = n.has_value();
        keys.push_back({n.value_or(0), events[i].id, i});
    }
    if (numeric) {
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            return a.time != b.time ? a.time > b.time : a.id < b.id;
        });
    } else {
        keys.resize(events.size());
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            keys[i].index = i;
        }
        std::sort(keys.begin(), keys.end(), [&events](const Key& a, const Key& b) {
            return listed_before(events[a.index], events[b.index]);
        });
    }
    bool in_place = true;
    for (std::uint32_t i = 0; i < keys.size() && in_place; ++i) {
        in_place = keys[i].index == i;
    }
    if (in_place) {
        return;
    }
    std::vector<Event> sorted;
    sorted.reserve(events.size());
    for (const Key& key : keys) {
        sorted.push_back(std::move(events[key.index]));
    }
    events = std::move(sorted);
}

// What a compact record takes from its tag, the tag's worker and its terminal: the
// joined values as numbers of the list's pool.
struct CompactCard {
    std::uint32_t token = 0;
    std::optional<std::int64_t> worker_id;
    std::uint32_t worker_name = 0;
    bool bad_worker_id = false;
};
struct CompactDevice {
    std::int32_t model = -1;
    std::int32_t connection = 0;
    std::uint32_t alias = 0;
};

// The few texts of a column (types, markers, sources) found without hashing.
class ColumnTexts {
public:
    explicit ColumnTexts(TextPool& pool) : pool_(pool) {}
    std::uint32_t number(const char* text, std::size_t size) {
        const std::string_view view(text, size);
        for (const auto& [seen, number] : seen_) {
            if (seen == view) {
                return number;
            }
        }
        const std::uint32_t number = pool_.intern(view);
        if (seen_.size() < 16) {
            seen_.emplace_back(std::string(view), number);
        }
        return number;
    }

private:
    TextPool& pool_;
    std::vector<std::pair<std::string, std::uint32_t>> seen_;
};

// Whether `text` has the old October form that repair_october_event_dates selects:
// four digits, "-010-", two digits, "T", then hh:mm:ss in digits and "Z".
bool october_form(std::string_view text) {
    static constexpr std::string_view kForm = "####-010-##T##:##:##Z";
    if (text.size() != kForm.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool fits = kForm[i] == '#' ? text[i] >= '0' && text[i] <= '9' : text[i] == kForm[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

// Every event as a compact record, in storage order; texts added to `pool`. With
// `scan_met`, it is set when a row holds what the event scans an opening leaves mend
// besides a wrong type: a time in the old October form, a text longer than its bound (by
// its bytes, which are never fewer than its characters).
std::vector<EventRecord> read_event_records(SQLite::Database& db, TextPool& pool,
                                            bool* scan_met = nullptr) {
    const EventJoins joins = read_event_joins(db);
    std::unordered_map<std::int64_t, CompactCard> cards;
    cards.reserve(joins.cards.size());
    for (const auto& [id, card] : joins.cards) {
        CompactCard c;
        c.bad_worker_id = card.bad_worker_id;
        c.worker_id = card.worker_id;
        if (card.token) {
            c.token = pool.intern(*card.token);
        }
        if (card.worker_id) {
            if (auto name = joins.worker_names.find(*card.worker_id);
                name != joins.worker_names.end()) {
                c.worker_name = pool.intern(name->second);
            }
        }
        cards.emplace(id, c);
    }
    std::unordered_map<std::int64_t, CompactDevice> devices;
    for (const auto& [id, device] : joins.devices) {
        devices.emplace(id,
                        CompactDevice{device.model, device.connection, pool.intern(device.alias)});
    }
    std::vector<EventRecord> records;
    {
        // Each bound alone: SQLite finds a lone MAX or MIN at an end of the table, but
        // reads every row for an expression of both.
        SQLite::Statement count(
            db, "SELECT (SELECT MAX(id) FROM events) - (SELECT MIN(id) FROM events) + 1");
        if (count.executeStep() && count.getColumn(0).getType() == SQLITE_INTEGER) {
            // Ids are mostly dense; a gap only costs unused room.
            records.reserve(static_cast<std::size_t>(
                std::clamp<std::int64_t>(count.getColumn(0).getInt64(), 0, 1 << 24)));
        }
    }
    RawStatement q(db, (std::string("SELECT ") + kEventColumns + " FROM events").c_str());
    ColumnTexts types(pool);
    ColumnTexts markers(pool);
    ColumnTexts sources(pool);
    const std::uint32_t date_type =
        pool.intern(terminals::event_type_name(terminals::EventType::Date));
    const std::uint32_t power_type =
        pool.intern(terminals::event_type_name(terminals::EventType::PowerOn));
    int invalid_reported = 0;
    constexpr int kInvalidLimit = 50;
    auto text_at = [&q, scan_met](int i, const char*& text, std::size_t& size) {
        if (sqlite3_column_type(q.st, i) != SQLITE_TEXT) {
            return false;
        }
        text = reinterpret_cast<const char*>(sqlite3_column_text(q.st, i));
        size = static_cast<std::size_t>(sqlite3_column_bytes(q.st, i));
        if (scan_met != nullptr && size > kEventTextMaxChars) {
            *scan_met = true;
        }
        return true;
    };
    const char* text = nullptr;
    std::size_t size = 0;
    while (q.step()) {
        EventRecord& r = records.emplace_back();
        sqlite3_stmt* st = q.st;
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) {
            throw std::runtime_error(std::string(kBadType) + " events.id");
        }
        r.id = sqlite3_column_int64(st, 0);
        if (auto tag = raw_optional_int(st, 1, "events.card_id")) {
            r.flags |= EventRecord::kHasTag;
            r.tag_id = *tag;
            if (auto card = cards.find(*tag); card != cards.end()) {
                if (card->second.bad_worker_id) {
                    throw std::runtime_error(std::string(kBadType) + " cards.worker_id");
                }
                r.tag_token = card->second.token;
                if (card->second.worker_id) {
                    r.flags |= EventRecord::kHasWorker;
                    r.worker_id = *card->second.worker_id;
                    r.worker_name = card->second.worker_name;
                }
            }
        }
        if (sqlite3_column_type(st, 2) == SQLITE_INTEGER) {
            if (auto device = devices.find(sqlite3_column_int64(st, 2)); device != devices.end()) {
                r.device_model = device->second.model;
                r.device_connection = device->second.connection;
                r.device_alias = device->second.alias;
            }
        }
        if (!text_at(3, text, size)) {
            throw std::runtime_error(std::string(kBadType) + " events.occurred_at");
        }
        std::string_view time(text, size);
        std::optional<std::string> mended;
        if (scan_met != nullptr && october_form(time)) {
            *scan_met = true;
        }
        if (size == 21 && (mended = repair_october_text(time))) {
            time = *mended;
        }
        if (auto code = time_code(time)) {
            r.time = *code;
            if (parse_event_time(time)) {
                r.flags |= EventRecord::kValidTime;
            }
        } else {
            r.flags |= EventRecord::kTextTime;
            r.time = pool.intern(time);
        }
        if (!text_at(4, text, size)) {
            throw std::runtime_error(std::string(kBadType) + " events.event_type");
        }
        r.event_type = types.number(text, size);
        if (sqlite3_column_type(st, 5) != SQLITE_NULL) {
            if (!text_at(5, text, size)) {
                throw std::runtime_error(std::string(kBadType) + " events.event_marker");
            }
            r.event_marker = markers.number(text, size);
        }
        if (text_at(6, text, size)) {
            r.event_source = sources.number(text, size);
        }
        if (sqlite3_column_type(st, 7) == SQLITE_INTEGER) {
            r.flags |= EventRecord::kHasBasedOn;
            r.based_on_event_id = sqlite3_column_int64(st, 7);
        }
        if (r.event_marker == 0 && r.event_type != date_type && r.event_type != power_type &&
            invalid_reported < kInvalidLimit) {
            lg()->warn(
                "Nieprawidłowe zdarzenie w bazie (id={}, typ={}, data={}) — brak oznaczenia, "
                "zachowuję w bazie; pomijane w raportach",
                r.id, pool[r.event_type], EventRef(r, pool).date_time());
            if (++invalid_reported == kInvalidLimit) {
                lg()->warn(
                    "Więcej niż {} nieprawidłowych zdarzeń w bazie — kolejne nie będą już "
                    "zgłaszane na terminalu",
                    kInvalidLimit);
            }
        }
    }
    return records;
}

// Puts the records in list order, in place; every record moves at most once (and once
// more the first of each cycle of the order).
void sort_records(std::vector<EventRecord>& records, const TextPool& pool) {
    // 16 bytes a record: equal times (rare) look up their ids.
    struct Key {
        std::int64_t time;
        std::uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(records.size());
    bool numeric = true;
    for (std::uint32_t i = 0; i < records.size() && numeric; ++i) {
        numeric = !records[i].has(EventRecord::kTextTime);
        keys.push_back({records[i].time, i});
    }
    if (numeric) {
        std::sort(keys.begin(), keys.end(), [&records](const Key& a, const Key& b) {
            return a.time != b.time ? a.time > b.time : records[a.index].id < records[b.index].id;
        });
    } else {
        keys.resize(records.size());
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            keys[i].index = i;
        }
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            return record_before(records[a.index], records[b.index], pool);
        });
    }
    // The records are moved into their places along the cycles of the order, in place:
    // no second vector of records lives beside the first. keys[i].index names the
    // record that belongs at i; a place done points at itself.
    for (std::uint32_t start = 0; start < keys.size(); ++start) {
        if (keys[start].index == start) {
            continue;
        }
        const EventRecord first = records[start];
        std::uint32_t at = start;
        while (keys[at].index != start) {
            const std::uint32_t from = keys[at].index;
            records[at] = records[from];
            keys[at].index = at;
            at = from;
        }
        records[at] = first;
        keys[at].index = at;
    }
}

bool inconsistent(std::string_view type, std::string_view marker, std::int32_t model,
                  std::string_view token) {
    if (is_terminal_record(type)) {
        return false;
    }
    return event_conflicts_with_model(model, type, marker) || is_unusable_token(token);
}

bool inconsistent_record(const EventRecord& r, const TextPool& pool) {
    return inconsistent(pool[r.event_type], pool[r.event_marker], r.device_model,
                        pool[r.tag_token]);
}

std::string day_key(CivilDate day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", day.year, day.month, day.day);
    return text;
}

CivilDate next_day(CivilDate day) {
    using namespace std::chrono;
    year_month_day next{sys_days{year{day.year} / month{day.month} / std::chrono::day{day.day}} +
                        days{1}};
    return {static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
            static_cast<unsigned>(next.day())};
}

}  // namespace

EventList read_event_list(SQLite::Database& db) {
    auto pool = std::make_shared<TextPool>();
    std::vector<EventRecord> records = read_event_records(db, *pool);
    sort_records(records, *pool);
    return EventList(std::move(records), std::move(pool));
}

std::vector<Event> read_all_events(SQLite::Database& db) {
    return read_event_list(db).to_vector();
}

std::vector<Event> read_worker_events(SQLite::Database& db,
                                      const std::vector<std::int64_t>& worker_ids,
                                      CivilDate first_day, CivilDate last_day) {
    std::vector<Event> events;
    if (worker_ids.empty() || last_day < first_day) {
        return events;
    }
    const EventJoins joins = read_event_joins(db);
    const std::unordered_set<std::int64_t> wanted(worker_ids.begin(), worker_ids.end());
    // The stored texts of the period's days, and those of October days still stored in the
    // old "YYYY-010-DD" form (kept collisions, read with their mended time).
    std::vector<std::pair<std::string, std::string>> ranges{
        {day_key(first_day), day_key(next_day(last_day))}};
    for (int y = first_day.year; y <= last_day.year; ++y) {
        if (CivilDate{y, 10, 31} >= first_day && CivilDate{y, 10, 1} <= last_day) {
            char low[16];
            char high[16];
            std::snprintf(low, sizeof low, "%04d-010-", y);
            std::snprintf(high, sizeof high, "%04d-011", y);
            ranges.emplace_back(low, high);
        }
    }
    RawStatement q(db,
                   (std::string("SELECT ") + kEventColumns +
                    " FROM events WHERE card_id = ?1 AND occurred_at >= ?2 AND occurred_at < ?3")
                       .c_str());
    InvalidEvents invalid;
    for (const auto& [card_id, card] : joins.cards) {
        if (card.bad_worker_id || !card.worker_id || !wanted.count(*card.worker_id)) {
            continue;
        }
        for (const auto& [low, high] : ranges) {
            sqlite3_reset(q.st);
            sqlite3_bind_int64(q.st, 1, card_id);
            sqlite3_bind_text(q.st, 2, low.data(), static_cast<int>(low.size()), SQLITE_STATIC);
            sqlite3_bind_text(q.st, 3, high.data(), static_cast<int>(high.size()), SQLITE_STATIC);
            read_event_rows(q, joins, invalid, events);
        }
    }
    // A row of the old October form may lie in the period's range as well.
    sort_each_once(events);
    return events;
}

std::vector<Event> read_events_by_id(SQLite::Database& db, const std::vector<std::int64_t>& ids) {
    std::vector<Event> events;
    if (ids.empty()) {
        return events;
    }
    const EventJoins joins = read_event_joins(db);
    RawStatement q(db,
                   (std::string("SELECT ") + kEventColumns + " FROM events WHERE id = ?1").c_str());
    InvalidEvents invalid;
    for (std::int64_t id : ids) {
        sqlite3_reset(q.st);
        sqlite3_bind_int64(q.st, 1, id);
        read_event_rows(q, joins, invalid, events);
    }
    // An id asked for twice is read twice.
    sort_each_once(events);
    return events;
}

std::vector<Event> read_events_after(SQLite::Database& db, std::int64_t id) {
    const EventJoins joins = read_event_joins(db);
    RawStatement q(db,
                   (std::string("SELECT ") + kEventColumns + " FROM events WHERE id > ?1").c_str());
    sqlite3_bind_int64(q.st, 1, id);
    std::vector<Event> events;
    InvalidEvents invalid;
    read_event_rows(q, joins, invalid, events);
    sort_events(events);
    return events;
}

std::vector<EventKey> event_keys(SQLite::Database& db, const std::vector<std::int64_t>& ids) {
    std::vector<EventKey> keys;
    RawStatement q(db, "SELECT id, occurred_at FROM events WHERE id = ?1");
    for (std::int64_t id : ids) {
        sqlite3_reset(q.st);
        sqlite3_bind_int64(q.st, 1, id);
        if (!q.step()) {
            continue;
        }
        EventKey key;
        key.id = id;
        if (!raw_text(q.st, 1, key.time)) {
            throw std::runtime_error(std::string(kBadType) + " events.occurred_at");
        }
        if (key.time.size() == 21) {
            if (auto mended = repair_october_text(key.time)) {
                key.time = std::move(*mended);
            }
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

void migrate_wifi_variant_model_numbers(SQLite::Database& db) {
    for (const auto& model : terminals::kTerminalModels) {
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
    return inconsistent(event.eventType, event.eventMarker, event.joined_device_model,
                        event.joined_tag_token);
}

std::optional<std::string> cleanup_inconsistent_events(SQLite::Database& db,
                                                       std::vector<EventRecord>& records,
                                                       const TextPool& pool, SafetyCopy& copy) {
    const std::size_t checked = records.size();
    std::vector<std::int64_t> ids;
    for (const auto& r : records) {
        if (inconsistent_record(r, pool)) {
            ids.push_back(r.id);
        }
    }
    if (ids.empty()) {
        return std::nullopt;
    }
    auto drop_from_list = [&] {
        std::erase_if(records,
                      [&pool](const EventRecord& r) { return inconsistent_record(r, pool); });
    };
    if (auto made = copy.ensure(db); !made) {
        // Nothing is deleted without a copy; the rows stay for a later attempt.
        lg()->error(
            "Błąd kopii zapasowej przed czyszczeniem niespójnych zdarzeń — pomijam usuwanie: {}",
            made.error());
        drop_from_list();
        return std::nullopt;
    }
    lg()->info("Kopia zapasowa przed czyszczeniem: {}", copy.path()->string());
    {
        SQLite::Transaction transaction(db);
        for (std::size_t start = 0; start < ids.size(); start += kCleanupChunk) {
            std::size_t n = std::min(kCleanupChunk, ids.size() - start);
            SQLite::Statement del(
                db, "DELETE FROM events WHERE id IN (" + join(sql_placeholders(n), ",") + ")");
            for (std::size_t i = 0; i < n; ++i) {
                del.bind(static_cast<int>(i + 1), ids[start + i]);
            }
            del.exec();
        }
        transaction.commit();
    }
    drop_from_list();
    lg()->info("DB: cleanup_inconsistent_events checked {} events, removed {}", checked,
               ids.size());
    return removed_events_notice(
        ", które nie mogą należeć do swojego rejestratora (oznaczenie innego modelu) lub nie "
        "mają znacznika RFID",
        static_cast<std::int64_t>(ids.size()), *copy.path());
}

namespace {

// Thrown by a read that finds what the event scans mend besides a wrong type (a time
// in the old October form, a long text) while the opening left them to the read.
struct EventScansNeeded {};

LoadedLists load_once(SQLite::Database& db, SafetyCopy& copy, bool maintain, bool watch_scans) {
    LoadedLists out;
    if (maintain) {
        migrate_wifi_variant_model_numbers(db);
    }
    out.workers = read_workers(db);
    out.tags = read_tags(db);
    auto pool = std::make_shared<TextPool>();
    bool scan_met = false;
    std::vector<EventRecord> records =
        read_event_records(db, *pool, watch_scans ? &scan_met : nullptr);
    if (scan_met) {
        throw EventScansNeeded{};
    }
    sort_records(records, *pool);
    if (maintain) {
        if (auto removed = cleanup_inconsistent_events(db, records, *pool, copy)) {
            out.notices.push_back(std::move(*removed));
        }
    } else {
        std::erase_if(records,
                      [&pool](const EventRecord& r) { return inconsistent_record(r, *pool); });
    }
    out.events = EventList(std::move(records), std::move(pool));
    return out;
}

}  // namespace

LoadedLists load_db_lists(SQLite::Database& db, SafetyCopy& copy, bool maintain,
                          const std::function<void()>& left_scans) {
    if (left_scans) {
        // Nothing is written to events before the read has met every row.
        try {
            return load_once(db, copy, maintain, true);
        } catch (const EventScansNeeded&) {
        } catch (const std::exception&) {
            // A value of a wrong type, or an error the scans do not mend: the second
            // read below meets it again and throws it.
        }
        left_scans();
    }
    return load_once(db, copy, maintain, false);
}

}  // namespace zud::db
