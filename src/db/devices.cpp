/*
 * Reads and changes the rows of the devices table and interprets the keys they are stored under.
 * Two paths write: restore_devices merges kept records into a database, and set_terminal_model
 * gives one row another model. Both ask events_fit_model before changing the model of a row
 * already there, and both use place_numbered to store a row under a numbered key when the plain
 * one is taken. Nothing here opens a transaction, so a caller that wants all or nothing must hold
 * one. The key functions at the end work on text alone.
 */
#include "db/devices.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>

#include "db/rules.h"
#include "db/schema.h"
#include "db/text_bounds.h"
#include "platform/log.h"
#include "terminals/mac.h"
#include "terminals/terminal_models.h"

namespace zud::db {

namespace {
std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

std::optional<std::string> optional_text(const SQLite::Column& col) {
    if (col.isNull()) {
        return std::nullopt;
    }
    return col.getString();
}
std::optional<std::int64_t> optional_int(const SQLite::Column& col) {
    if (col.isNull()) {
        return std::nullopt;
    }
    return col.getInt64();
}
// Binding an index without a value stores NULL, so an absent value stays distinct from an empty
// text or 0.
void bind_optional(SQLite::Statement& st, int index, const std::optional<std::string>& v) {
    if (v) {
        st.bind(index, *v);
    } else {
        st.bind(index);
    }
}
void bind_optional(SQLite::Statement& st, int index, const std::optional<std::int64_t>& v) {
    if (v) {
        st.bind(index, *v);
    } else {
        st.bind(index);
    }
}
}  // namespace

std::vector<DeviceRow> load_device_rows(SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT id, mac, alias, COALESCE(model_number, 0), COALESCE(connection, 0) "
                        "FROM devices ORDER BY id DESC");
    std::vector<DeviceRow> rows;
    while (true) {
        try {
            // The step is guarded inside the loop so that rows read before a failure are still
            // returned. Preparing the statement lies outside the guard, and its error reaches the
            // caller.
            if (!q.executeStep()) {
                break;
            }
        } catch (const std::exception& e) {
            lg()->error("Błąd zapytania o urządzenia: {}", e.what());
            break;
        }
        DeviceRow row;
        row.id = q.getColumn(0).getInt64();
        row.mac = q.getColumn(1).getString();
        auto alias = q.getColumn(2);
        if (alias.getType() == SQLITE_TEXT) {
            row.alias = alias.getString();
        }
        auto model = q.getColumn(3);
        // COALESCE replaces NULL but not a value of another type, which SQLite may hold in the
        // column. The type test turns a text such as "abc" into 0 as well.
        row.model = model.getType() == SQLITE_INTEGER ? model.getInt() : 0;
        auto connection = q.getColumn(4);
        row.connection = connection.getType() == SQLITE_INTEGER ? connection.getInt() : 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Compares the key exactly, letter case included; find_terminal_row adds the looser comparison. A
// NULL model reads as 0, so a caller cannot tell the two apart here, unlike in read_all_devices.
std::optional<DeviceLookup> find_device_by_mac(SQLite::Database& db, const std::string& mac) {
    SQLite::Statement q(db,
                        "SELECT id, alias, server_auth, COALESCE(model_number, 0), "
                        "COALESCE(connection, 0) FROM devices WHERE mac = ?1");
    q.bind(1, mac);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    DeviceLookup d;
    d.id = q.getColumn(0).getInt64();
    d.alias = optional_text(q.getColumn(1));
    d.server_auth = optional_text(q.getColumn(2));
    d.model = q.getColumn(3).getInt();
    d.connection = q.getColumn(4).getInt();
    return d;
}

// Keeps NULL apart from 0 in the model and connection, so that restore_devices can write the
// values back as they were. A failing step throws instead of shortening the list, since a partial
// list would lose terminals.
std::vector<DeviceRecord> read_all_devices(SQLite::Database& db) {
    SQLite::Statement q(
        db, "SELECT mac, alias, server_auth, model_number, connection FROM devices ORDER BY id");
    std::vector<DeviceRecord> out;
    while (q.executeStep()) {
        DeviceRecord r;
        r.mac = q.getColumn(0).getString();
        r.alias = optional_text(q.getColumn(1));
        r.server_auth = optional_text(q.getColumn(2));
        r.model_number = optional_int(q.getColumn(3));
        r.connection = optional_int(q.getColumn(4));
        out.push_back(std::move(r));
    }
    return out;
}

bool is_own_terminal_identity(const DeviceRecord& record) {
    if (terminals::is_terminal_identity(record.mac)) {
        return true;
    }
    // The range is tested before the cast, because narrowing could turn a foreign number into a
    // known model: 4294967297 would become 1.
    return record.model_number &&
           *record.model_number >= std::numeric_limits<std::int32_t>::min() &&
           *record.model_number <= std::numeric_limits<std::int32_t>::max() &&
           is_provisional_identity(static_cast<std::int32_t>(*record.model_number), record.mac);
}

namespace {

// The row of the terminal whose own identity is `mac`: the row of that very key, else, for a
// MAC, the first row of the same MAC in other letter case (SQLite's NOCASE folds ASCII
// letters alone, as the program compares MACs) that no other record took (`claimed`);
// nothing when the file holds none.
std::optional<DeviceLookup> find_terminal_row(SQLite::Database& db, const std::string& mac,
                                              const std::set<std::int64_t>& claimed,
                                              bool* other_case) {
    *other_case = false;
    // An exact match wins over one in other letter case, even where the latter has a lower id.
    if (auto exact = find_device_by_mac(db, mac)) {
        return exact;
    }
    // Keys that are no usable MAC are compared exactly or not at all; letter case is ignored for
    // MACs alone.
    if (!terminals::is_usable_mac(mac)) {
        return std::nullopt;
    }
    SQLite::Statement q(db,
                        "SELECT id, COALESCE(model_number, 0) FROM devices WHERE typeof(mac) = "
                        "'text' AND mac = ?1 COLLATE NOCASE ORDER BY id");
    q.bind(1, mac);
    while (q.executeStep()) {
        DeviceLookup d;
        d.id = q.getColumn(0).getInt64();
        // Two rows may differ in letter case only. Skipping those already taken keeps a second
        // record from overwriting what an earlier one stored.
        if (claimed.contains(d.id)) {
            continue;
        }
        // Just the id and model are filled in on this path; restore_devices needs no more, as it
        // replaces the other values.
        d.model = q.getColumn(1).getInt();
        *other_case = true;
        return d;
    }
    return std::nullopt;
}

// The highest integer stored in `table`.`column` (0 for none): by the column's index where
// no other type is stored in it.
std::int64_t highest_integer(SQLite::Database& db, const char* table, const char* column) {
    const std::string of = std::string(" FROM ") + table;
    // SQLite orders numbers below text and blobs, so one text in the column makes MAX return that
    // text. The second query then looks at integers alone. For an empty table both give NULL and
    // the result is 0.
    SQLite::Statement q(db, std::string("SELECT MAX(") + column + ")" + of);
    if (q.executeStep() && q.getColumn(0).isInteger()) {
        return q.getColumn(0).getInt64();
    }
    SQLite::Statement integers(db, std::string("SELECT MAX(") + column + ")" + of +
                                       " WHERE typeof(" + column + ") = 'integer'");
    return integers.executeStep() && integers.getColumn(0).isInteger()
               ? integers.getColumn(0).getInt64()
               : 0;
}

}  // namespace

// Each record ends in one of four ways: skipped as already present, stored as a row apart, laid
// over a row of the file, or inserted as new. The statements are prepared once and reused, which
// is why they are reset before each use.
std::size_t restore_devices(SQLite::Database& db, const std::vector<DeviceRecord>& records) {
    SQLite::Statement update(db,
                             "UPDATE devices SET alias = ?2, server_auth = ?3, connection = ?4 "
                             "WHERE id = ?1");
    SQLite::Statement respell(db, "UPDATE devices SET mac = ?2 WHERE id = ?1");
    SQLite::Statement set_model(db, "UPDATE devices SET model_number = ?2 WHERE id = ?1");
    // A terminal the file lacks gets an id above every one its events name: an event of the
    // file that names a terminal it does not hold never comes to name a kept one.
    const std::int64_t highest =
        std::max(highest_integer(db, "devices", "id"), highest_integer(db, "events", "device_id"));
    // None left above (an id near the largest): SQLite picks an unused one.
    std::int64_t next_id =
        highest < std::numeric_limits<std::int64_t>::max() - 1000000 ? highest + 1 : 0;
    SQLite::Statement insert(db,
                             "INSERT INTO devices (id, mac, alias, server_auth, model_number, "
                             "connection) VALUES (?6, ?1, ?2, ?3, ?4, ?5)");
    // A record under a key of the program's own (no MAC, a number mark) or any other text is
    // a row of its own: under its key where the file holds none such, else under that key's
    // base with the next free number mark, never on a row of the file.
    SQLite::Statement apart(db,
                            "INSERT INTO devices (id, mac, alias, server_auth, model_number, "
                            "connection) VALUES (?8, substr(?3, 1, ?1) || ?2, ?4, ?5, ?6, ?7)");
    // A row of the file under the same key with every value alike is that record already.
    SQLite::Statement same(db,
                           "SELECT 1 FROM devices WHERE mac = ?1 AND alias IS ?2 AND server_auth "
                           "IS ?3 AND model_number IS ?4 AND connection IS ?5");
    std::size_t own_models = 0;
    // Ids of rows already matched or added, so that a later record does not take one of them
    // through the comparison without letter case.
    std::set<std::int64_t> claimed;
    for (const auto& r : records) {
        if (!is_own_terminal_identity(r)) {
            same.tryReset();
            // A reset keeps the old bindings. Clearing them stops a value of the previous record
            // from reaching this one.
            same.clearBindings();
            same.bind(1, r.mac);
            bind_optional(same, 2, r.alias);
            bind_optional(same, 3, r.server_auth);
            bind_optional(same, 4, r.model_number);
            bind_optional(same, 5, r.connection);
            if (same.executeStep()) {
                continue;  // the file's row holds all it holds
            }
            // A blank key is stored as the opening stores one: kMissingMacKey, numbered.
            const bool blank = r.mac.find_first_not_of(' ') == std::string::npos;
            const bool free = !blank && !find_device_by_mac(db, r.mac);
            // A free key is kept whole, mark included. A taken "X (2)" goes back to the base "X",
            // and numbering starts again from 2, so it does not become "X (2) (2)".
            const std::string base = free ? r.mac
                                     : blank || is_key_without_mac(r.mac)
                                         ? std::string(kMissingMacKey)
                                         : std::string(without_number_mark(r.mac));
            apart.tryReset();
            apart.clearBindings();
            apart.bind(3, base);
            bind_optional(apart, 4, r.alias);
            bind_optional(apart, 5, r.server_auth);
            bind_optional(apart, 6, r.model_number);
            bind_optional(apart, 7, r.connection);
            if (next_id > 0) {
                apart.bind(8, next_id);
            }
            // Where its key is free it is tried as it stands (n = 1 adds no mark), as is the
            // plain key without a MAC for a blank one.
            int next = free || blank ? 1 : 2;
            if (!place_numbered(db, apart, "devices", "mac", next)) {
                throw std::runtime_error("nie znaleziono wolnego numeru dla rejestratora " + r.mac);
            }
            // Advanced only after the row is stored, so each added row uses up one id.
            if (next_id > 0) {
                ++next_id;
            }
            claimed.insert(db.getLastInsertRowid());
            lg()->info(
                "Import: rejestrator o kluczu {} bez własnego adresu MAC zachowany jako "
                "osobny wiersz (id {})",
                r.mac, db.getLastInsertRowid());
            continue;
        }
        bool other_case = false;
        if (const auto held = find_terminal_row(db, r.mac, claimed, &other_case)) {
            // Claimed before the model is considered, as the row belongs to this record even when
            // it keeps its own model.
            claimed.insert(held->id);
            if (other_case) {
                respell.tryReset();
                respell.bind(1, held->id);
                respell.bind(2, r.mac);
                respell.exec();
                lg()->info(
                    "Import: rejestrator {} zapisany w pliku innymi literami przyjmuje "
                    "zapis z bazy",
                    r.mac);
            }
            // The model is left out of this statement because it depends on the events; name,
            // authorisation data and link are replaced, also by NULL where the record has none.
            update.tryReset();
            update.clearBindings();
            update.bind(1, held->id);
            bind_optional(update, 2, r.alias);
            bind_optional(update, 3, r.server_auth);
            bind_optional(update, 4, r.connection);
            update.exec();
            // A record without a model leaves the file's model alone. A row with a NULL model was
            // read as 0, so a record with 0 counts as equal and nothing is written.
            if (!r.model_number || *r.model_number == held->model) {
                continue;
            }
            if (!events_fit_model(db, held->id, static_cast<std::int32_t>(*r.model_number))) {
                lg()->info(
                    "Import: rejestrator {} zachowuje model {} z pliku: jego zdarzenia nie "
                    "pasują do modelu {}",
                    r.mac, held->model, *r.model_number);
                ++own_models;
                continue;
            }
            set_model.tryReset();
            set_model.bind(1, held->id);
            set_model.bind(2, *r.model_number);
            set_model.exec();
            continue;
        }
        insert.tryReset();
        insert.clearBindings();
        insert.bind(1, r.mac);
        bind_optional(insert, 2, r.alias);
        bind_optional(insert, 3, r.server_auth);
        bind_optional(insert, 4, r.model_number);
        bind_optional(insert, 5, r.connection);
        // Left unbound when no id remains above the highest; the cleared parameter is then NULL
        // and SQLite assigns the id.
        if (next_id > 0) {
            insert.bind(6, next_id++);
        }
        insert.exec();
        claimed.insert(db.getLastInsertRowid());
    }
    return own_models;
}

// DISTINCT reduces many events to the differing pairs of type and marker, and the first conflict
// ends the search. Events whose marker is NULL, empty or not text are not considered, so a
// terminal without marked events fits.
bool events_fit_model(SQLite::Database& db, std::int64_t device_id, std::int32_t model) {
    SQLite::Statement q(db,
                        "SELECT DISTINCT CAST(event_type AS TEXT), event_marker FROM events "
                        "WHERE device_id = ?1 AND typeof(event_marker) = 'text' AND "
                        "event_marker != ''");
    q.bind(1, device_id);
    while (q.executeStep()) {
        if (event_conflicts_with_model(model, q.getColumn(0).getString(),
                                       q.getColumn(1).getString())) {
            return false;
        }
    }
    return true;
}

ModelChange set_terminal_model(SQLite::Database& db, std::int64_t device_id, std::int32_t model) {
    ModelChange change;
    change.model = model;
    {
        // A model stored as anything but an integer reads as NULL and so as no earlier model. The
        // inner block ends the statement before the writes begin.
        SQLite::Statement row(db,
                              "SELECT mac, alias, CASE typeof(model_number) WHEN 'integer' THEN "
                              "model_number END FROM devices WHERE id = ?1");
        row.bind(1, device_id);
        if (!row.executeStep()) {
            return change;
        }
        change.mac = row.getColumn(0).getString();
        change.alias = optional_text(row.getColumn(1));
        if (const auto earlier = optional_int(row.getColumn(2))) {
            change.earlier = static_cast<std::int32_t>(*earlier);
        }
    }
    // With no earlier model the comparison is false even for model 0, so the row is still written.
    // On this return `changed` stays false.
    if (change.earlier == model) {
        return change;
    }
    if (!events_fit_model(db, device_id, model)) {
        // The terminal as it was, with its events, under the MAC and the next free number.
        SQLite::Statement apart(db,
                                "INSERT INTO devices (mac, alias, model_number) VALUES "
                                "(substr(?3, 1, ?1) || ?2, ?4, ?5)");
        apart.bind(3, change.mac);
        bind_optional(apart, 4, change.alias);
        if (change.earlier) {
            apart.bind(5, *change.earlier);
        } else {
            apart.bind(5);
        }
        // Numbering starts at 2 because the plain key belongs to the row that takes the new model.
        int next = 2;
        if (!place_numbered(db, apart, "devices", "mac", next)) {
            throw std::runtime_error("nie znaleziono wolnego numeru dla rejestratora " +
                                     change.mac);
        }
        // Must be read right after the insert: the connection remembers one last id, and a later
        // insert would replace it.
        const std::int64_t kept = db.getLastInsertRowid();
        SQLite::Statement move(db, "UPDATE events SET device_id = ?1 WHERE device_id = ?2");
        // All events move, not just the conflicting ones, so the terminal's history stays together
        // under the model it was recorded with.
        move.bind(1, kept);
        move.bind(2, device_id);
        change.events = move.exec();
        // The key is read back because the number was chosen while storing; it may be higher than
        // 2 if lower ones were taken.
        SQLite::Statement named(db, "SELECT mac FROM devices WHERE id = ?1");
        named.bind(1, kept);
        named.executeStep();
        change.kept_apart = named.getColumn(0).getString();
    }
    SQLite::Statement up(db, "UPDATE devices SET model_number = ?2 WHERE id = ?1");
    up.bind(1, device_id);
    up.bind(2, model);
    // Counts the rows updated, so it is true once the row has been written. The move comes before
    // this step, so the row does not hold the new model while it still has events that conflict
    // with it.
    change.changed = up.exec() > 0;
    if (!change.kept_apart.empty()) {
        lg()->info("Rejestrator {}: model {} → {}; {} zdarzeń zostaje przy rejestratorze {}",
                   change.mac, change.earlier.value_or(0), model, change.events, change.kept_apart);
    }
    return change;
}

namespace {
// A stored model as the notice names it; 0, as none, is no model.
std::string model_name(std::optional<std::int32_t> code) {
    if (!code || *code == 0) {
        return "bez modelu";
    }
    if (const auto* known = terminals::find_terminal_model(*code)) {
        return "model " + std::string(known->name);
    }
    return "model o numerze " + std::to_string(*code);
}
}  // namespace

// Meant for a change with a non-empty `kept_apart`, as the text names that row and the number of
// events under it. The stored texts pass through quoted_text before they enter the message.
std::string model_change_notice(const ModelChange& change) {
    const std::string mac = quoted_text(change.mac, kTagTokenMaxChars);
    const std::string named =
        change.alias && !change.alias->empty() ? " („" + quoted_text(*change.alias) + "”)" : "";
    return "Rejestrator " + mac + named + " zgłasza " + model_name(change.model) +
           ", do którego nie pasują zdarzenia zapisane przy nim dotąd (" +
           std::to_string(change.events) + "): zostały one przy rejestratorze " +
           quoted_text(change.kept_apart, kTagTokenMaxChars) + " (" + model_name(change.earlier) +
           "), a rejestrator " + mac + " ma teraz " + model_name(change.model) +
           ". Żadne zdarzenie nie zostało usunięte.";
}

std::string_view without_number_mark(std::string_view key) {
    const std::size_t open = key.rfind(" (");
    // The shortest mark is four characters, " (2)", so this also ensures at least one character
    // between the brackets and makes front() valid below.
    if (open == std::string_view::npos || key.size() < open + 4 || key.back() != ')') {
        return key;
    }
    // In "AB (12)" the size is 7 and `open` is 2, so two characters are taken from position 4:
    // "12".
    const std::string_view number = key.substr(open + 2, key.size() - open - 3);
    // "1" and leading zeros are refused because numbering starts at 2 and writes no padding; a
    // name ending in " (1)" or " (02)" is returned whole. More than nine digits do not count as a
    // mark either.
    if (number.size() > 9 || number.front() == '0' || number == "1" ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return key;
    }
    return key.substr(0, open);
}

bool is_stored_terminal_key(const std::optional<std::string>& key) {
    // The order matters: the second test dereferences `key`, so it relies on is_key_without_mac
    // accepting an absent one.
    return is_key_without_mac(key) || terminals::is_terminal_identity(without_number_mark(*key));
}

// The text must name the same model as the row's code, so a name of one model stored with another
// model's number does not count.
bool is_provisional_identity(std::int32_t model, std::string_view id) {
    const auto identity = terminals::identity_without_mac(id);
    // The merge command takes a number of 32 bits at most.
    return identity && !identity->first_generation && identity->model->code == model &&
           identity->number <= 0xFFFFFFFFull;
}

// Cuts at the last dash and only once: "K716W-2" gives "K716W" and "A-1-2" gives "A-1". A name
// that ends in a dash, or has anything but digits after it, is returned unchanged.
std::string strip_numeric_suffix(std::string_view name) {
    auto dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size()) {
        return std::string(name);
    }
    for (std::size_t i = dash + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::string(name);
        }
    }
    return std::string(name.substr(0, dash));
}

}  // namespace zud::db
