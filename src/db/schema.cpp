#include "db/schema.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>

#include "db/database_files.h"
#include "db/found_file.h"
#include "db/lists.h"
#include "db/rebuild_rules.h"
#include "db/rules.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/ascii_case.h"
#include "platform/log.h"
#include "platform/log_placed.h"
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

}  // namespace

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

std::string untagged_condition() {
    return "card_id IS NULL AND event_type NOT IN (" + quoted(EventType::PowerOn) + ", " +
           quoted(EventType::Date) + ") AND event_source != " + quoted(EventSource::Deleted);
}

bool is_key_without_mac(const std::optional<std::string>& key) {
    if (!key || key->find_first_not_of(' ') == std::string::npos) {
        return true;
    }
    const std::string_view text = *key;
    const std::string_view mark = kMissingMacKey;
    if (!text.starts_with(mark)) {
        return false;
    }
    const std::string_view number = text.substr(mark.size());
    return number.empty() ||
           (number.size() > 3 && number.starts_with(" (") && number.ends_with(")") &&
            std::all_of(number.begin() + 2, number.end() - 1,
                        [](char c) { return c >= '0' && c <= '9'; }));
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
    auto db = std::make_unique<SQLite::Database>(
        path.string(),
        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
    switch_off_triggers_and_views(*db);
    set_busy_timeout(*db);
    try {
        db->exec("PRAGMA foreign_keys = ON");
    } catch (const std::exception& e) {
        lg()->error("Błąd ustawienia foreign_keys: {}", e.what());
    }
    return db;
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

// Events alike to the unique indexes whose time is no time (a missing or unreadable one,
// as the opening mended it) are no duplicates where they lie on different terminals: the
// events of each terminal but the first get a number added to that text, so that the merge
// of duplicates keeps each with its terminal. Nothing is changed without a copy (the merge
// of duplicates then finds none either).
void keep_timeless_events_apart(SQLite::Database& db, SafetyCopy& copy) {
    static const std::string a_time =
        "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z'";
    static const std::string an_october_time =
        "'[0-9][0-9][0-9][0-9]-010-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z'";
    db.exec("DROP TABLE IF EXISTS temp.timeless_apart");
    db.exec(
        "CREATE TEMP TABLE timeless_apart AS SELECT id, n FROM (SELECT id, DENSE_RANK() OVER "
        "(PARTITION BY card_id, occurred_at, event_type, event_marker ORDER BY first) AS n FROM "
        "(SELECT id, card_id, occurred_at, event_type, event_marker, MIN(id) OVER (PARTITION BY "
        "card_id, occurred_at, event_type, event_marker, device_id) AS first FROM events WHERE "
        "event_marker IS NOT NULL AND typeof(occurred_at) = 'text' AND NOT (occurred_at GLOB " +
        a_time + " OR occurred_at GLOB " + an_october_time + "))) WHERE n > 1");
    const std::int64_t apart = count_rows(db, "SELECT COUNT(*) FROM temp.timeless_apart");
    if (apart > 0) {
        if (auto made = copy.ensure(db); !made) {
            lg()->error("Błąd kopii zapasowej przed numerowaniem zdarzeń bez czasu: {}",
                        made.error());
        } else {
            SQLite::Transaction transaction(db);
            SQLite::Statement number(
                db,
                "UPDATE events SET occurred_at = substr(occurred_at, 1, ?1 - length(' (' || n || "
                "')')) || ' (' || n || ')' FROM temp.timeless_apart a WHERE events.id = a.id");
            number.bind(1, static_cast<std::int64_t>(kEventTextMaxChars));
            number.exec();
            transaction.commit();
            log::write_placed(
                *lg(), spdlog::level::info, *copy.path(),
                "DB: {} zdarzeń bez czasu, podobnych do zdarzeń innych rejestratorów, ma numer "
                "dodany do tekstu czasu (kopia {})",
                apart, *copy.path());
        }
    }
    db.exec("DROP TABLE IF EXISTS temp.timeless_apart");
}

// The SQL function, for the program's own statements alone, that says whether an event's
// kind is one its terminal's model records (1) or not (0), by the rule the clean-up of
// events removes them by: a model stored as no integer, or a terminal gone, is judged as
// the lists judge it.
constexpr const char* kFitFunction = "zud_event_fits_terminal";

void event_fits_terminal(sqlite3_context* context, int, sqlite3_value** values) {
    // A Wi-Fi variant's code that older versions stored counts as its model, as the lists
    // count it once the opening has carried it.
    const std::int32_t model = sqlite3_value_type(values[0]) == SQLITE_INTEGER
                                   ? rebuild::stored_model(sqlite3_value_int64(values[0]))
                                   : -1;
    auto text = [](sqlite3_value* value) {
        const auto* bytes = sqlite3_value_text(value);
        return bytes == nullptr
                   ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(bytes),
                                      static_cast<std::size_t>(sqlite3_value_bytes(value)));
    };
    sqlite3_result_int(context,
                       event_conflicts_with_model(model, text(values[1]), text(values[2])) ? 0 : 1);
}

void add_fit_function(SQLite::Database& db) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    if (sqlite3_create_function_v2(db.getHandle(), kFitFunction, 3, flags, nullptr,
                                   &event_fits_terminal, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(db.getErrorMsg());
    }
}

// The connection's page cache at 64 MiB while it lives, then back at its size before.
class LargerCache {
public:
    explicit LargerCache(SQLite::Database& db) : db_(db) {
        try {
            before_ = db.execAndGet("PRAGMA cache_size").getInt64();
            db.exec("PRAGMA cache_size = -65536");
        } catch (const std::exception&) {
            before_.reset();
        }
    }
    ~LargerCache() {
        if (before_) {
            exec_quietly(db_, ("PRAGMA cache_size = " + std::to_string(*before_)).c_str());
        }
    }
    LargerCache(const LargerCache&) = delete;
    LargerCache& operator=(const LargerCache&) = delete;

private:
    SQLite::Database& db_;
    std::optional<std::int64_t> before_;
};

}  // namespace

std::optional<std::string> merge_twin_events_and_create_indexes(SQLite::Database& db,
                                                                SafetyCopy& copy) {
    if (unique_event_indexes_present(db)) {
        create_event_indexes(db);
        return std::nullopt;
    }
    std::optional<std::string> notice;
    try {
        keep_timeless_events_apart(db, copy);
        db.exec("DROP TABLE IF EXISTS temp.dedup_map");
        add_fit_function(db);
        // Every duplicate with the row that stays in its group: one whose terminal's model
        // records its kind, so that the clean-up of events no terminal of theirs could have
        // recorded never removes the one kept in place of a twin it would have left; of
        // those, one the lists show before one the user deleted (a shown event stays shown),
        // then the lowest id. One sorted pass over the events finds the groups of more
        // than one with the ids of their rows (a time or a type of NULL is never alike: the
        // unique indexes take it); only those rows are then looked up by id, judged and
        // ranked. The map is keyed by the dropped row, so that every reference to one finds
        // its kept row through the key.
        db.exec("CREATE TEMP TABLE dedup_map (dropped INTEGER PRIMARY KEY, keep INTEGER NOT NULL)");
        db.exec(
            "INSERT INTO temp.dedup_map (dropped, keep) "
            "WITH twins AS (SELECT MIN(id) AS first, json_group_array(id) AS ids FROM events"
            " WHERE event_marker IS NOT NULL AND occurred_at IS NOT NULL AND event_type IS NOT"
            " NULL GROUP BY card_id, occurred_at, event_type, event_marker HAVING COUNT(*) > 1),"
            " members AS (SELECT t.first AS grp, e.id, " +
            std::string(kFitFunction) +
            "(d.model_number, e.event_type, e.event_marker) AS fits, e.event_source IS " +
            quoted(EventSource::Deleted) +
            " AS gone FROM twins t,"
            " json_each(t.ids) j JOIN events e ON e.id = j.value"
            " LEFT JOIN devices d ON d.id = e.device_id),"
            " ranked AS (SELECT id, ROW_NUMBER() OVER w AS r, FIRST_VALUE(id) OVER w AS keep"
            " FROM members WINDOW w AS (PARTITION BY grp ORDER BY fits DESC, gone, id))"
            " SELECT id, keep FROM ranked WHERE r > 1");
        std::int64_t duplicates = count_rows(db, "SELECT COUNT(*) FROM temp.dedup_map");
        if (duplicates > 0) {
            if (auto made = copy.ensure(db); !made) {
                lg()->error(
                    "Błąd kopii zapasowej przed usuwaniem duplikatów — pomijam usuwanie: {}",
                    made.error());
            } else {
                log::write_placed(*lg(), spdlog::level::info, *copy.path(),
                                  "Kopia zapasowa przed czyszczeniem: {}", *copy.path());
                {
                    // Twins lie all over the events: their removal changes pages of the
                    // whole table and its indexes, which a cache holding them writes once.
                    const LargerCache cache(db);
                    SQLite::Transaction transaction(db);
                    // Of the events made one, those that stood under another terminal or
                    // came from another source than the event kept, as the file held them.
                    const std::int64_t elsewhere = count_rows(
                        db,
                        "SELECT COUNT(*) FROM temp.dedup_map m JOIN events d ON d.id = m.dropped "
                        "JOIN events k ON k.id = m.keep WHERE d.device_id IS NOT k.device_id OR "
                        "d.event_source IS NOT k.event_source");
                    // A correction that stays and named a dropped row corrects the kept
                    // one where that row can stand for its original (a downloaded event,
                    // shown or deleted), which therefore counts as replaced (a correction
                    // exists only while its base is deleted). Where the kept row is a hand
                    // event (the correction itself, made one with the original it
                    // corrected, or another), no original can come back beside it under
                    // the unique indexes: the correction stays as a hand event of its own,
                    // and the dropped original is in the copy as the file held it.
                    db.exec(
                        "CREATE TEMP TABLE carried_bases (id INTEGER PRIMARY KEY, keep INTEGER "
                        "NOT NULL, correction INTEGER NOT NULL)");
                    db.exec(
                        "INSERT INTO temp.carried_bases (id, keep, correction) SELECT c.id, "
                        "m.keep, c.event_source IS " +
                        quoted(EventSource::App) +
                        " FROM events c JOIN temp.dedup_map m ON m.dropped = "
                        "c.based_on_event_id JOIN events k ON k.id = m.keep WHERE c.id NOT IN "
                        "(SELECT dropped FROM temp.dedup_map) AND c.id <> m.keep AND "
                        "k.event_source IN (" +
                        quoted(EventSource::Usb) + ", " + quoted(EventSource::Deleted) + ")");
                    db.exec("UPDATE events SET event_source = " + quoted(EventSource::Deleted) +
                            " WHERE event_source = " + quoted(EventSource::Usb) +
                            " AND id IN (SELECT keep FROM temp.carried_bases WHERE correction)");
                    db.exec(
                        "UPDATE events SET based_on_event_id = (SELECT keep FROM "
                        "temp.carried_bases b WHERE b.id = events.id) WHERE based_on_event_id IN "
                        "(SELECT dropped FROM temp.dedup_map) AND id NOT IN (SELECT dropped FROM "
                        "temp.dedup_map)");
                    db.exec("DROP TABLE temp.carried_bases");
                    const int removed = db.exec(
                        "DELETE FROM events WHERE id IN (SELECT dropped FROM temp.dedup_map)");
                    transaction.commit();
                    log::write_placed(
                        *lg(), spdlog::level::info, *copy.path(),
                        "DB: usunięto {} zduplikowanych zdarzeń przed założeniem indeksów (w tym "
                        "z innego rejestratora lub źródła: {}; kopia {})",
                        removed, elsewhere, *copy.path());
                    if (removed > 0) {
                        notice = twin_events_notice(removed, elsewhere, *copy.path());
                    }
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
        exec_quietly(db, "DROP TABLE IF EXISTS temp.carried_bases");
        exec_quietly(db, "DROP TABLE IF EXISTS temp.timeless_apart");
    }
    create_event_indexes(db);
    return notice;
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

std::string removed_events_notice(std::string_view which, std::int64_t count,
                                  const fs::path& copy) {
    return std::string(kRemovedEventsNoticeStart) + std::string(which) +
           " (usuniętych zdarzeń: " + std::to_string(count) + "; są w kopii " + copy.string() +
           ").";
}

std::string twin_events_notice(std::int64_t count, std::int64_t elsewhere, const fs::path& copy) {
    return std::string(kRemovedEventsNoticeStart) + kTwinEventsNoticeWhich +
           " (zdarzeń złączonych z takim samym: " + std::to_string(count) +
           (elsewhere > 0 ? ", w tym zapisanych przy innym rejestratorze lub z innego źródła: " +
                                std::to_string(elsewhere)
                          : std::string()) +
           "; wszystkie są w kopii " + copy.string() + ").";
}

std::optional<std::string> cleanup_untagged_events(SQLite::Database& db, SafetyCopy& copy) {
    const std::int64_t count = untagged_event_count(db);
    if (count == 0) {
        return std::nullopt;
    }
    lg()->info("Wykryto {} zdarzeń czasu pracy bez karty — kopia zapasowa i czyszczenie", count);
    if (auto made = copy.ensure(db); !made) {
        if (made.kind() == ErrorKind::NoDatabaseFolder) {
            lg()->error("Nie można ustalić katalogu bazy — pomijam czyszczenie zdarzeń bez karty");
        } else {
            lg()->error("Błąd kopii zapasowej przed czyszczeniem — przerywam czyszczenie: {}",
                        made.error());
        }
        return std::nullopt;
    }
    log::write_placed(*lg(), spdlog::level::info, *copy.path(),
                      "Kopia zapasowa przed czyszczeniem: {}", *copy.path());
    try {
        const int removed = db.exec("DELETE FROM events WHERE " + untagged_condition());
        lg()->info("Usunięto {} zdarzeń czasu pracy bez karty", removed);
        if (removed > 0) {
            return removed_events_notice(" czasu pracy bez znacznika RFID", removed, *copy.path());
        }
    } catch (const std::exception& e) {
        lg()->error("Błąd czyszczenia zdarzeń bez karty: {}", e.what());
        if (disk_full_error(db, e)) {
            copy.note_disk_full();  // told by the one text of want of room
        }
    }
    return std::nullopt;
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
                                        std::string* space_notice, std::string* copy_failure,
                                        std::optional<fs::path>* found_copy) {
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
    for (auto& notice : mend_wrong_types(*db, copy, !leave)) {
        notices.push_back(std::move(notice));
    }
    if (auto merged = merge_twin_events_and_create_indexes(*db, copy)) {
        notices.push_back(std::move(*merged));
    }
    // After the unique indexes exist: a cut that would make two events one is told by them
    // and ends with a number instead of leaving a twin the merge of duplicates would remove.
    if (!leave) {
        for (auto& notice : cut_long_texts(*db, copy, find_long_texts(*db, "events"))) {
            notices.push_back(std::move(notice));
        }
    }
    if (auto removed = cleanup_untagged_events(*db, copy)) {
        notices.push_back(std::move(*removed));
    }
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
    if (copy_failure != nullptr && copy.failure()) {
        *copy_failure = *copy.failure();
    }
    if (found_copy != nullptr) {
        *found_copy = copy.path();
    }
    if (leave) {
        *event_scans_left = true;
    }
    return notices;
}

std::vector<std::string> run_left_event_scans(SQLite::Database& db, SafetyCopy& copy) {
    std::vector<std::string> notices = mend_wrong_types(db, copy);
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
