#include "family_files.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>

#include "db/schema.h"
#include "support/files.h"

namespace zud::db::family {

namespace {

// The bounds the program keeps texts to, as its documentation gives them: a name 1000
// characters, a tag's number and a terminal's key 64.
constexpr std::size_t kTextBound = 1000;
constexpr std::size_t kKeyBound = 64;

// --- Texts, checked by the test's own reading of UTF-8.

bool well_formed(const std::string& s, std::size_t* chars = nullptr) {
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t size = s.size();
    for (std::size_t i = 0; i < size; ++n) {
        const unsigned char c = p[i];
        if (c == 0) {
            return false;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > size) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += len;
    }
    if (chars != nullptr) {
        *chars = n;
    }
    return true;
}

// A text the program keeps as it stands: well-formed, within `bound` characters.
bool plain_text(const Value& v, std::size_t bound) {
    std::size_t chars = 0;
    return v.type == Value::Text && well_formed(v.bytes, &chars) && chars <= bound;
}

std::string hex_of(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// --- The random choices of one file.

class Dice {
public:
    explicit Dice(std::uint64_t seed) : g_(seed) {}
    std::uint64_t next() { return g_(); }
    int below(int n) { return static_cast<int>(g_() % static_cast<std::uint64_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g_) < p; }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
    }
    // Bytes 0x01..0xFF, any of them: mostly no well-formed UTF-8.
    std::string bytes(std::size_t n) {
        std::string out(n, '\0');
        for (char& c : out) {
            c = static_cast<char>(between(1, 255));
        }
        return out;
    }

private:
    std::mt19937_64 g_;
};

const std::vector<std::string> kFeatures = {
    "employee_twice", "token_twice", "mac_twice", "mac_two_models", "wrong_types", "long_texts",
    "ill_formed", "triggers_views", "wal", "cut_twins", "long_twin_name", "keyless_twins",
    "duplicate_events",
    // Each drawn from a stream of its own (Maker::stream), so
    // that a seed's file without them stays as it was.
    "same_second_two_terminals", "mac_missing", "digit_text_refs", "deleted_events", "corrections",
    "hand_events", "named_employees"};
const std::vector<std::string> kDoorFeatures = {
    "linked_db",     "keep_devices",      "model_change",  "disk_budget",
    "companion_cut", "companion_foreign", "held_by_other", "keep_devices_unkeyed"};

// One of the program's layouts: its tables as stored, and the columns each has (by the
// program's names; `spelled` where the layout spells one otherwise).
struct Layout {
    const char* name;
    std::vector<std::string> create;
    std::map<std::string, std::vector<std::string>> columns;
    std::map<std::string, std::string> table_names;  // where a table is spelled otherwise
    std::map<std::string, std::string> spelled;      // "table.column" -> stored name
    bool keyless_ids = false;
    bool current = false;
};

const std::vector<std::string> kWorkers5 = {"id", "first_name", "last_name", "position",
                                            "department"};
const std::vector<std::string> kCards = {"id", "token", "worker_id"};

std::vector<Layout> layouts() {
    std::vector<Layout> out;
    Layout current{"current", {}, {}, {}, {}, false, true};
    for (const auto& statement : create_schema()) {
        current.create.push_back(statement);
    }
    current.columns = {
        {"workers", {"id", "first_name", "last_name", "position", "department", "password"}},
        {"cards", kCards},
        {"devices", {"id", "mac", "alias", "server_auth", "model_number", "connection"}},
        {"events",
         {"id", "card_id", "worker_id", "device_id", "occurred_at", "event_type", "event_marker",
          "event_source", "based_on_event_id"}}};
    out.push_back(current);

    // Workers without a password, devices without server_auth and their MAC column in capitals,
    // events without corrections and their tag's key still naming _cards_old.
    out.push_back(
        {"cards_old",
         {"CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL, "
          "last_name TEXT NOT NULL, position TEXT, department TEXT, UNIQUE(first_name, last_name, "
          "position, department))",
          "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL UNIQUE, "
          "worker_id INTEGER, FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE SET NULL)",
          "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, MAC TEXT NOT NULL UNIQUE, "
          "alias TEXT, model_number INTEGER, connection INTEGER)",
          "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, worker_id "
          "INTEGER, device_id INTEGER, occurred_at TEXT NOT NULL, event_type TEXT NOT NULL, "
          "event_marker TEXT, event_source TEXT, FOREIGN KEY (card_id) REFERENCES _cards_old (id) "
          "ON DELETE CASCADE, FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE CASCADE, "
          "FOREIGN KEY (device_id) REFERENCES devices (id) ON DELETE CASCADE)"},
         {{"workers", kWorkers5},
          {"cards", kCards},
          {"devices", {"id", "mac", "alias", "model_number", "connection"}},
          {"events",
           {"id", "card_id", "worker_id", "device_id", "occurred_at", "event_type", "event_marker",
            "event_source"}}},
         {},
         {{"devices.mac", "MAC"}}});
    // No UNIQUE and no NOT NULL anywhere; devices without server_auth and connection, events
    // without worker_id and corrections.
    out.push_back(
        {"no_constraints",
         {"CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT, last_name "
          "TEXT, position TEXT, department TEXT, password TEXT)",
          "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT, worker_id "
          "INTEGER)",
          "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT, alias TEXT, "
          "model_number INTEGER)",
          "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, device_id "
          "INTEGER, occurred_at TEXT, event_type TEXT, event_marker TEXT, event_source TEXT)"},
         {{"workers", {"id", "first_name", "last_name", "position", "department", "password"}},
          {"cards", kCards},
          {"devices", {"id", "mac", "alias", "model_number"}},
          {"events",
           {"id", "card_id", "device_id", "occurred_at", "event_type", "event_marker",
            "event_source"}}},
         {},
         {}});
    // Names and keys NOT NULL but nothing UNIQUE; events may lack a time.
    out.push_back(
        {"names_not_null",
         {"CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL, "
          "last_name TEXT NOT NULL, position TEXT, department TEXT)",
          "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL, "
          "worker_id INTEGER, FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE SET NULL)",
          "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT NOT NULL, alias "
          "TEXT, model_number INTEGER)",
          "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, device_id "
          "INTEGER, occurred_at TEXT, event_type TEXT, event_marker TEXT, event_source TEXT)"},
         {{"workers", kWorkers5},
          {"cards", kCards},
          {"devices", {"id", "mac", "alias", "model_number"}},
          {"events",
           {"id", "card_id", "device_id", "occurred_at", "event_type", "event_marker",
            "event_source"}}},
         {},
         {}});
    // Everything UNIQUE as now, devices without server_auth and connection, events without
    // corrections, their tag's key naming _cards_old.
    out.push_back(
        {"unique_without_links",
         {"CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL, "
          "last_name TEXT NOT NULL, position TEXT, department TEXT, UNIQUE(first_name, last_name, "
          "position, department))",
          "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL UNIQUE, "
          "worker_id INTEGER, FOREIGN KEY (worker_id) REFERENCES workers (id) ON DELETE SET NULL)",
          "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT NOT NULL UNIQUE, "
          "alias TEXT, model_number INTEGER)",
          "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, worker_id "
          "INTEGER, device_id INTEGER, occurred_at TEXT NOT NULL, event_type TEXT NOT NULL, "
          "event_marker TEXT, event_source TEXT, FOREIGN KEY (card_id) REFERENCES _cards_old (id) "
          "ON DELETE CASCADE)"},
         {{"workers", kWorkers5},
          {"cards", kCards},
          {"devices", {"id", "mac", "alias", "model_number"}},
          {"events",
           {"id", "card_id", "worker_id", "device_id", "occurred_at", "event_type", "event_marker",
            "event_source"}}},
         {},
         {}});
    // Tables spelled in capitals, columns without a declared type (so a number stays a number
    // in a text's column and a text in a number's).
    out.push_back(
        {"untyped",
         {"CREATE TABLE Workers (id INTEGER PRIMARY KEY, first_name, last_name, "
          "position, department)",
          "CREATE TABLE Cards (id INTEGER PRIMARY KEY, token, worker_id)",
          "CREATE TABLE Devices (id INTEGER PRIMARY KEY, mac, alias, model_number, "
          "connection)",
          "CREATE TABLE Events (id INTEGER PRIMARY KEY, card_id, device_id, "
          "occurred_at, event_type, event_marker, event_source)"},
         {{"workers", kWorkers5},
          {"cards", kCards},
          {"devices", {"id", "mac", "alias", "model_number", "connection"}},
          {"events",
           {"id", "card_id", "device_id", "occurred_at", "event_type", "event_marker",
            "event_source"}}},
         {{"workers", "Workers"}, {"cards", "Cards"}, {"devices", "Devices"}, {"events", "Events"}},
         {}});
    // Ids that are no key: one id may be stored twice, or as a text.
    Layout keyless{
        "keyless_ids",
        {"CREATE TABLE workers (id INTEGER, first_name TEXT, last_name TEXT, position TEXT, "
         "department TEXT)",
         "CREATE TABLE cards (id INTEGER, token TEXT, worker_id INTEGER)",
         "CREATE TABLE devices (id INTEGER, mac TEXT, alias TEXT, model_number INTEGER)",
         "CREATE TABLE events (id INTEGER, card_id INTEGER, device_id INTEGER, occurred_at TEXT, "
         "event_type TEXT, event_marker TEXT, event_source TEXT)"},
        {{"workers", kWorkers5},
         {"cards", kCards},
         {"devices", {"id", "mac", "alias", "model_number"}},
         {"events",
          {"id", "card_id", "device_id", "occurred_at", "event_type", "event_marker",
           "event_source"}}},
        {},
        {}};
    keyless.keyless_ids = true;
    out.push_back(keyless);
    return out;
}

std::string quoted_name(const std::string& name) {
    return "\"" + name + "\"";
}

void bind(SQLite::Statement& s, int i, const Value& v) {
    switch (v.type) {
        case Value::Null:
            s.bind(i);
            break;
        case Value::Int:
            s.bind(i, static_cast<std::int64_t>(v.number));
            break;
        case Value::Text:
            s.bind(i, v.bytes);
            break;
        case Value::Blob:
            s.bind(i, v.bytes.data(), static_cast<int>(v.bytes.size()));
            break;
    }
}

Value column_value(SQLite::Statement& q, int i) {
    SQLite::Column c = q.getColumn(i);
    switch (c.getType()) {
        case SQLITE_INTEGER:
            return Value::integer(c.getInt64());
        case SQLITE_TEXT: {
            const void* data = c.getBlob();
            return Value::text(std::string(static_cast<const char*>(data),
                                           static_cast<std::size_t>(c.getBytes())));
        }
        case SQLITE_BLOB: {
            const void* data = c.getBlob();
            return Value::blob(std::string(static_cast<const char*>(data),
                                           static_cast<std::size_t>(c.getBytes())));
        }
        case SQLITE_FLOAT:
            return Value::text("<real " + std::to_string(c.getDouble()) + ">");
        default:
            return Value::null();
    }
}

// The model as the program treats a stored code: the codes once stored for Wi-Fi variants are
// their models'.
std::int32_t model_of(const Value& v) {
    if (v.type != Value::Int) {
        return 0;
    }
    if (v.number == 717) {
        return 715;
    }
    if (v.number == 718) {
        return 716;
    }
    return static_cast<std::int32_t>(v.number);
}

// Whether the terminal's model marks every event the same way (715, 725) or lets the user pick
// a kind (716); 0 for an unknown model.
int scheme_of(std::int32_t model) {
    if (model == 715 || model == 725) {
        return 1;
    }
    return model == 716 ? 2 : 0;
}

const std::vector<std::string> kTypedMarkers = {"Start", "Stop", "Break", "Remote"};

bool typed_marker(const std::string& m) {
    return std::find(kTypedMarkers.begin(), kTypedMarkers.end(), m) != kTypedMarkers.end();
}

// --- The generator.

class Maker {
public:
    Maker(std::uint64_t seed, const Leave& leave) : dice_(seed), seed_(seed), leave_(leave) {}

    Generated make(const fs::path& scratch) {
        const auto all = layouts();
        layout_ = all[static_cast<std::size_t>(dice_.below(static_cast<int>(all.size())))];
        Generated out;
        out.layout = layout_.name;
        // Ids and references as texts of digits: where a column keeps a text as it is given
        // (no declared type), the references; where ids are no key, the ids themselves (a
        // column of text).
        if ((layout_.name == std::string("untyped") || layout_.keyless_ids) &&
            may_extra("digit_text_refs", 0.3)) {
            digit_texts_ = true;
            if (layout_.keyless_ids) {
                for (auto& statement : layout_.create) {
                    const auto at = statement.find("(id INTEGER,");
                    if (at != std::string::npos) {
                        statement.replace(at, 12, "(id TEXT,");
                    }
                }
            }
        }
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        const fs::path path = scratch / "made.db";
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const auto& statement : layout_.create) {
            db.exec(statement);
        }
        const bool indexes = layout_.current && dice_.chance(0.7);
        if (indexes) {
            for (const auto& statement : event_index_statements()) {
                db.exec(statement);
            }
        }
        const bool wal = may("wal", 0.15);
        if (wal) {
            db.exec("PRAGMA journal_mode = WAL");
            db.exec("PRAGMA wal_autocheckpoint = 0");
        }
        {
            SQLite::Transaction transaction(db);
            make_persons();
            insert_workers(db);
            insert_cards(db);
            insert_devices(db);
            insert_events(db);
            transaction.commit();
        }
        if (may("triggers_views", 0.3)) {
            add_triggers_and_views(db);
        }
        if (dice_.chance(0.15)) {
            db.exec("CREATE INDEX zz_by_name ON " + table("workers") + " (last_name)");
            features_.insert("foreign_index");
        }
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const fs::path file = path.string() + suffix;
            if (fs::exists(file)) {
                out.files[suffix] = test::read_file(file);
            }
        }
        // The parts of the run.
        may_extra("linked_db", 0.1);
        may_extra("keep_devices", 0.25);
        may_extra("model_change", 0.25);
        may_extra("disk_budget", 0.1);
        may_extra("companion_cut", 0.1);
        may_extra("companion_foreign", 0.1);
        // Rare: each costs the door's whole wait for that program.
        may_extra("held_by_other", 0.02);
        may_extra("keep_devices_unkeyed", 0.3);
        out.run_seed = stream("run").next();
        out.features.assign(features_.begin(), features_.end());
        return out;
    }

private:
    bool may(const std::string& feature, double p) {
        if (leave_.out(feature) || !dice_.chance(p)) {
            return false;
        }
        features_.insert(feature);
        return true;
    }
    // A part drawn from the stream of its own.
    bool may_extra(const std::string& feature, double p) {
        const bool drawn = stream(feature).chance(p);
        if (leave_.out(feature) || !(leave_.forced.contains(feature) || drawn)) {
            return false;
        }
        features_.insert(feature);
        return true;
    }
    // The next id, drawn from no stream: for the rows of the parts drawn from their own.
    static Value plain_next_id(std::vector<Value>& given) {
        Value id = Value::integer(static_cast<std::int64_t>(given.size()) + 1);
        given.push_back(id);
        return id;
    }
    bool has(const std::string& table_name, const std::string& column) const {
        const auto& cols = layout_.columns.at(table_name);
        return std::find(cols.begin(), cols.end(), column) != cols.end();
    }
    std::string table(const std::string& name) const {
        auto found = layout_.table_names.find(name);
        return quoted_name(found == layout_.table_names.end() ? name : found->second);
    }
    std::string column(const std::string& table_name, const std::string& name) const {
        auto found = layout_.spelled.find(table_name + "." + name);
        return quoted_name(found == layout_.spelled.end() ? name : found->second);
    }
    void insert(SQLite::Database& db, const std::string& table_name,
                const std::vector<std::pair<std::string, Value>>& row) {
        std::string columns;
        std::string marks;
        std::vector<const Value*> values;
        std::vector<Value> texts;  // the references given as texts of digits
        texts.reserve(row.size());
        for (const auto& [name, given] : row) {
            if (!has(table_name, name)) {
                continue;
            }
            const Value* value = &given;
            if (digit_texts_ && !layout_.keyless_ids && given.type == Value::Int &&
                (name == "card_id" || name == "device_id" || name == "worker_id") &&
                stream("digit_text_refs").chance(0.5)) {
                texts.push_back(Value::text(std::to_string(given.number)));
                value = &texts.back();
            }
            columns += (columns.empty() ? "" : ", ") + column(table_name, name);
            marks += (marks.empty() ? "?" : ", ?");
            values.push_back(value);
        }
        SQLite::Statement q(db, "INSERT OR IGNORE INTO " + table(table_name) + " (" + columns +
                                    ") VALUES (" + marks + ")");
        for (std::size_t i = 0; i < values.size(); ++i) {
            bind(q, static_cast<int>(i + 1), *values[i]);
        }
        q.exec();
    }

    // A value of another type than the column keeps, or none.
    Value wrong(bool text_column) {
        features_.insert("wrong_types");
        switch (dice_.below(3)) {
            case 0:
                return Value::null();
            case 1:
                return Value::blob(std::string("\x0A\x0A\x0A\x0A", 4) +
                                   static_cast<char>(dice_.between(1, 255)));
            default:
                return text_column ? Value::integer(dice_.between(1, 99999))
                                   : Value::text("x" + std::to_string(dice_.between(1, 999)));
        }
    }
    // A text over `bound` characters of any bytes.
    Value long_text(std::size_t bound) {
        features_.insert("long_texts");
        return Value::text(
            dice_.bytes(bound + bound / 2 + static_cast<std::size_t>(dice_.between(1, 300))));
    }
    // A short text that is not well-formed UTF-8.
    Value ill_formed(const std::string& base) {
        features_.insert("ill_formed");
        static const std::vector<std::string> bad = {"\x80",     "\xC3",     "\xED\xA0\x80",
                                                     "\xF8\x88", "\xC0\xAF", "\xFF\xFE"};
        return Value::text(base + dice_.pick(bad));
    }
    // A text column's value: mostly `plain`, else any of the odd ones.
    Value text_value(const std::string& plain, std::size_t bound, double odd = 0.15) {
        if (!dice_.chance(odd)) {
            return Value::text(plain);
        }
        const int which = dice_.below(3);
        if (which == 0 && !leave_.out("wrong_types")) {
            return wrong(true);
        }
        if (which == 1 && !leave_.out("long_texts")) {
            return long_text(bound);
        }
        if (which == 2 && !leave_.out("ill_formed")) {
            return ill_formed(plain);
        }
        return Value::text(plain);
    }
    // An id: a whole number, in a layout whose ids are no key sometimes one already given, or
    // a text.
    Value next_id(std::vector<Value>& given) {
        Value id = Value::integer(static_cast<std::int64_t>(given.size()) + 1);
        if (layout_.keyless_ids && !given.empty() && may("keyless_twins", 0.15)) {
            id = dice_.chance(0.7)
                     ? given[static_cast<std::size_t>(dice_.below(static_cast<int>(given.size())))]
                     : Value::text("k" + std::to_string(given.size()));
        }
        given.push_back(id);
        return id;
    }

    void make_persons() {
        static const std::vector<std::string> firsts = {"Jan",   "Anna", "Łucja", "Zofia",
                                                        "Piotr", "Ewa",  "Jerzy", "Ola"};
        static const std::vector<std::string> lasts = {"Kowalski", "Nowak", "Wiśniewska", "Lis",
                                                       "Wrona",    "Zając", "Mazur"};
        static const std::vector<std::string> positions = {"", "Magazynier", "Kierownik",
                                                           "Księgowa"};
        const int count = dice_.between(1, 6);
        for (int i = 0; i < count; ++i) {
            Person p;
            p.texts.push_back(text_value(dice_.pick(firsts), kTextBound));
            p.texts.push_back(text_value(dice_.pick(lasts) + std::to_string(i), kTextBound));
            p.texts.push_back(dice_.chance(0.3) ? Value::null()
                                                : text_value(dice_.pick(positions), kTextBound));
            p.texts.push_back(dice_.chance(0.5)
                                  ? Value::null()
                                  : text_value("Dział " + std::to_string(i % 3), kTextBound, 0.1));
            persons_.push_back(p);
        }
        if (may("cut_twins", 0.08)) {
            // Two names alike up to the bound and beyond; the last names differ only by a byte
            // that is no UTF-8.
            const std::string first(1500, 'Z');
            const std::string last(50, 'Q');
            persons_.push_back(
                {{Value::text(first), Value::text(last), Value::null(), Value::null()}});
            persons_.push_back(
                {{Value::text(first), Value::text(last + "\x80"), Value::null(), Value::null()}});
        }
        if (may("long_twin_name", 0.04)) {
            // An employee stored twice under a name far over the bound.
            Person p{{Value::text(std::string(120000, 'M')), Value::text("Długi"), Value::text(""),
                      Value::text("")}};
            persons_.push_back(p);
            twice_.insert(persons_.size() - 1);
        }
    }

    void insert_workers(SQLite::Database& db) {
        for (std::size_t i = 0; i < persons_.size(); ++i) {
            const int rows = twice_.contains(i) || may("employee_twice", 0.2) ? 2 : 1;
            for (int r = 0; r < rows; ++r) {
                const Value id = next_id(worker_ids_);
                rows_of_.emplace_back(i, id);
                const Person& p = persons_[i];
                insert(db, "workers",
                       {{"id", id},
                        {"first_name", p.texts[0]},
                        {"last_name", p.texts[1]},
                        {"position", p.texts[2]},
                        {"department", p.texts[3]},
                        {"password", Value::null()}});
            }
        }
    }

    // A stored worker id of the person `i`, or an odd owner.
    Value owner_of(std::size_t person) {
        std::vector<Value> ids;
        for (const auto& [p, id] : rows_of_) {
            if (p == person) {
                ids.push_back(id);
            }
        }
        if (dice_.chance(0.06) && !leave_.out("wrong_types")) {
            features_.insert("wrong_types");
            return dice_.chance(0.5) ? Value::text("Anna") : Value::integer(9999);
        }
        return dice_.pick(ids);
    }

    Value token_value(int i) {
        char plain[16];
        std::snprintf(plain, sizeof plain, "0A0B0C%04X", static_cast<unsigned>(i + 1));
        const int roll = dice_.below(100);
        if (roll < 6 && !leave_.out("wrong_types")) {
            features_.insert("wrong_types");
            return dice_.pick(std::vector<Value>{
                Value::null(),
                Value::blob(std::string("\x0A\x0A\x0A\x0A", 4) + static_cast<char>(i + 1)),
                Value::integer(4000 + i)});
        }
        if (roll < 10 && !leave_.out("long_texts")) {
            return long_text(kKeyBound);
        }
        if (roll < 13 && !leave_.out("ill_formed")) {
            return ill_formed(plain);
        }
        if (roll < 16) {
            return Value::text(dice_.chance(0.5) ? "0000000000" : "");
        }
        if (roll < 19) {
            return Value::text(std::string(" ") + plain + " ");
        }
        return Value::text(plain);
    }

    void insert_cards(SQLite::Database& db) {
        const int count = dice_.between(1, 6);
        for (int i = 0; i < count; ++i) {
            const Value token = token_value(i);
            std::vector<Value> owners;
            const int holders = dice_.below(10);
            const std::size_t a =
                static_cast<std::size_t>(dice_.below(static_cast<int>(persons_.size())));
            if (holders < 2) {
                owners.push_back(Value::null());  // held by nobody
            } else if (holders < 4 && may("token_twice", 0.8)) {
                owners = {owner_of(a), owner_of(a)};  // twice by one employee
            } else if (holders < 6 && persons_.size() > 1 && may("token_twice", 0.8)) {
                std::size_t b = a;
                while (b == a) {
                    b = static_cast<std::size_t>(dice_.below(static_cast<int>(persons_.size())));
                }
                owners = {owner_of(a), owner_of(b)};  // by two employees
            } else {
                owners.push_back(owner_of(a));
            }
            for (const auto& owner : owners) {
                const Value id = next_id(card_ids_);
                card_owners_.push_back(owner);
                insert(db, "cards", {{"id", id}, {"token", token}, {"worker_id", owner}});
            }
        }
    }

    Value model_value() {
        static const std::vector<std::int64_t> models = {715, 716, 725, 717, 718};
        if (dice_.chance(0.12)) {
            return dice_.chance(0.5) || leave_.out("wrong_types") ? Value::null() : wrong(false);
        }
        return Value::integer(models[static_cast<std::size_t>(dice_.below(5))]);
    }

    void insert_devices(SQLite::Database& db) {
        const int count = dice_.between(1, 3);
        for (int i = 0; i < count; ++i) {
            char mac[32];
            std::snprintf(mac, sizeof mac, "aa:bb:cc:00:00:%02x", static_cast<unsigned>(i + 1));
            std::vector<Value> models = {model_value()};
            if (may("mac_twice", 0.35)) {
                if (may("mac_two_models", 0.5)) {
                    models = dice_.chance(0.5)
                                 ? std::vector<Value>{Value::integer(715), Value::integer(716)}
                                 : std::vector<Value>{Value::integer(716), Value::integer(715)};
                } else {
                    models.push_back(dice_.chance(0.5) ? models[0] : Value::null());
                }
            }
            for (const auto& model : models) {
                const Value id = next_id(device_ids_);
                devices_.emplace_back(id, model_of(model));
                insert(db, "devices",
                       {{"id", id},
                        {"mac", Value::text(mac)},
                        {"alias", text_value("Hala " + std::to_string(i), kTextBound, 0.2)},
                        {"server_auth", dice_.chance(0.3) ? Value::text("sekret") : Value::null()},
                        {"model_number", model},
                        {"connection", dice_.chance(0.1) && !leave_.out("wrong_types")
                                           ? wrong(false)
                                           : Value::integer(dice_.between(0, 3))}});
            }
        }
        if (may_extra("mac_missing", 0.15)) {
            insert_terminals_without_mac(db);
        }
    }

    // Terminals without a MAC: NULL where the layout lets it be missing, else an empty text.
    void insert_terminals_without_mac(SQLite::Database& db) {
        bool not_null = false;
        {
            SQLite::Statement info(db,
                                   "SELECT \"notnull\" FROM pragma_table_info(?1) WHERE "
                                   "lower(name) = 'mac'");
            info.bind(1, table("devices").substr(1, table("devices").size() - 2));
            not_null = info.executeStep() && info.getColumn(0).getInt() != 0;
        }
        const struct {
            const char* name;
            bool null;
            std::int64_t model;
        } terminals[] = {{"Hala", true, 715}, {"Biuro", false, 716}, {"Stara", true, 716}};
        for (const auto& t : terminals) {
            if (not_null && t.null) {
                continue;  // one terminal of an empty MAC where it may not be missing
            }
            const Value mac = t.null ? Value::null() : Value::text("");
            const Value id = plain_next_id(device_ids_);
            devices_.emplace_back(id, static_cast<std::int32_t>(t.model));
            insert(db, "devices",
                   {{"id", id},
                    {"mac", mac},
                    {"alias", Value::text(t.name)},
                    {"server_auth", Value::null()},
                    {"model_number", Value::integer(t.model)},
                    {"connection", Value::integer(1)}});
        }
    }

    void insert_events(SQLite::Database& db) {
        const int count = dice_.between(2, 30);
        std::vector<std::vector<std::pair<std::string, Value>>> made;
        int minute = dice_.between(0, 500);
        for (int i = 0; i < count; ++i) {
            if (!made.empty() && may("duplicate_events", 0.1)) {
                auto twin =
                    made[static_cast<std::size_t>(dice_.below(static_cast<int>(made.size())))];
                twin[0].second = next_id(event_ids_);
                insert(db, "events", twin);
                made.push_back(twin);
                continue;
            }
            minute += dice_.between(1, 90);
            char time[32];
            std::snprintf(time, sizeof time, "2025-03-%02dT%02d:%02d:%02dZ", 1 + minute / 1440 % 28,
                          minute / 60 % 24, minute % 60, dice_.below(60));
            const bool terminal_record = dice_.chance(0.1);
            Value type =
                Value::text(terminal_record ? (dice_.chance(0.5) ? "PowerON" : "Date") : "RFID");
            if (dice_.chance(0.04) && !leave_.out("wrong_types")) {
                type = wrong(true);
            }
            Value card = Value::null();
            const int tag = dice_.below(100);
            if (!card_ids_.empty() && tag < (terminal_record ? 30 : 88)) {
                card = dice_.pick(card_ids_);
            } else if (tag < 92) {
                card = Value::integer(9000 + i);  // a tag no row holds
            } else if (tag < 96 && !leave_.out("wrong_types")) {
                features_.insert("wrong_types");
                card = dice_.chance(0.5) ? Value::text("zz" + std::to_string(i))
                                         : Value::blob("\x7F\x01" + std::to_string(i));
            }
            Value device = Value::null();
            std::int32_t model = 0;
            if (dice_.chance(0.9)) {
                const auto& [id, m] = devices_[static_cast<std::size_t>(
                    dice_.below(static_cast<int>(devices_.size())))];
                device = id;
                model = m;
            } else if (dice_.chance(0.5)) {
                device = Value::integer(8000 + i);
            }
            Value marker;
            const int scheme = scheme_of(model);
            if (terminal_record) {
                marker = dice_.chance(0.5) ? Value::null() : Value::text("NA");
            } else if (dice_.chance(0.08)) {
                marker = Value::text(scheme == 2 ? "NA" : dice_.pick(kTypedMarkers));  // unfit
            } else if (scheme == 1) {
                marker = Value::text(dice_.chance(0.9) ? "NA" : "NA_SIMPLE");
            } else if (scheme == 2) {
                marker = Value::text(dice_.pick(kTypedMarkers));
            } else {
                marker = Value::text(dice_.chance(0.5) ? "NA" : dice_.pick(kTypedMarkers));
            }
            if (dice_.chance(0.06) && !leave_.out("wrong_types")) {
                marker = wrong(true);
            } else if (dice_.chance(0.03)) {
                marker = Value::text("");
            }
            Value stamp = Value::text(time);
            if (dice_.chance(0.05)) {
                const bool of_type = dice_.chance(0.7) || leave_.out("long_texts");
                if (of_type && !leave_.out("wrong_types")) {
                    stamp = wrong(true);
                } else if (!leave_.out("long_texts")) {
                    stamp = long_text(kTextBound);
                }
            }
            auto row = std::vector<std::pair<std::string, Value>>{
                {"id", next_id(event_ids_)},
                {"card_id", card},
                {"worker_id", Value::null()},
                {"device_id", device},
                {"occurred_at", stamp},
                {"event_type", type},
                {"event_marker", marker},
                {"event_source", Value::text(dice_.chance(0.8) ? "USB" : "APP")},
                {"based_on_event_id", Value::null()}};
            insert(db, "events", row);
            made.push_back(row);
        }
        if (devices_.size() > 1 && may_extra("same_second_two_terminals", 0.15)) {
            // Events of one tag at one second, of one type and kind, on two terminals.
            Dice& extra = stream("same_second_two_terminals");
            const int pairs = extra.between(1, 2);
            for (int n = 0; n < pairs; ++n) {
                auto twin =
                    made[static_cast<std::size_t>(extra.below(static_cast<int>(made.size())))];
                const auto& [other, model] = devices_[static_cast<std::size_t>(
                    extra.below(static_cast<int>(devices_.size())))];
                (void)model;
                if (twin[1].second.type == Value::Null || other == twin[3].second) {
                    continue;
                }
                twin[0].second = plain_next_id(event_ids_);
                twin[3].second = other;
                insert(db, "events", twin);
                made.push_back(twin);
            }
        }
        add_hand_work(db);
        if (may_extra("many_twins", 0.06)) {
            add_many_twins(db);
        }
    }

    // Many copies of the file's events, each alike its event in every value but the id: the
    // twins the opening makes one, many to one event.
    void add_many_twins(SQLite::Database& db) {
        Dice& d = stream("many_twins");
        std::vector<std::int64_t> rowids;
        {
            SQLite::Statement q(db, "SELECT rowid FROM " + table("events") + " ORDER BY rowid");
            while (q.executeStep()) {
                rowids.push_back(q.getColumn(0).getInt64());
            }
        }
        if (rowids.empty()) {
            return;
        }
        std::string columns;
        for (const auto& name : layout_.columns.at("events")) {
            if (name != "id") {
                columns += ", " + column("events", name);
            }
        }
        SQLite::Statement copy(db, "INSERT OR IGNORE INTO " + table("events") + " (" +
                                       column("events", "id") + columns + ") SELECT ?1" + columns +
                                       " FROM " + table("events") + " WHERE rowid = ?2");
        const int n = d.between(30, 150);
        for (int i = 0; i < n; ++i) {
            copy.reset();
            bind(copy, 1, plain_next_id(event_ids_));
            copy.bind(2,
                      rowids[static_cast<std::size_t>(d.below(static_cast<int>(rowids.size())))]);
            copy.exec();
        }
    }

    // The program's own work on events: downloaded events deleted by hand, corrections (an
    // event added in the program in place of a downloaded one, which is then deleted and
    // named by the correction), events added by hand, and events that name their employee.
    // Over the events as stored, by rowid: a layout whose ids are no key may hold one twice.
    void add_hand_work(SQLite::Database& db) {
        struct Stored {
            std::int64_t rowid;
            Value id, card, time, type, marker;
        };
        std::vector<Stored> stored;
        {
            SQLite::Statement q(
                db, "SELECT rowid, " + column("events", "id") + ", " + column("events", "card_id") +
                        ", " + column("events", "occurred_at") + ", " +
                        column("events", "event_type") + ", " + column("events", "event_marker") +
                        " FROM " + table("events") + " ORDER BY rowid");
            while (q.executeStep()) {
                stored.push_back({q.getColumn(0).getInt64(), column_value(q, 1), column_value(q, 2),
                                  column_value(q, 3), column_value(q, 4), column_value(q, 5)});
            }
        }
        if (stored.empty()) {
            return;
        }
        auto set_source = [&](std::int64_t rowid, const char* source) {
            SQLite::Statement q(db, "UPDATE " + table("events") + " SET " +
                                        column("events", "event_source") +
                                        " = ?1 WHERE rowid = ?2");
            q.bind(1, source);
            q.bind(2, rowid);
            q.exec();
        };
        // A worker id of the file: the holder of the event's tag where it has one.
        auto worker_for = [&](Dice& d, const Value& card) {
            for (std::size_t i = 0; i < card_ids_.size() && i < card_owners_.size(); ++i) {
                if (card_ids_[i] == card && card_owners_[i].type == Value::Int && d.chance(0.8)) {
                    return card_owners_[i];
                }
            }
            return rows_of_.empty() ? Value::null()
                                    : rows_of_[static_cast<std::size_t>(
                                                   d.below(static_cast<int>(rows_of_.size())))]
                                          .second;
        };
        const bool worker_column = has("events", "worker_id");
        if (worker_column && may_extra("named_employees", 0.3)) {
            Dice& d = stream("named_employees");
            for (const auto& e : stored) {
                if (d.chance(0.4)) {
                    SQLite::Statement q(db, "UPDATE " + table("events") + " SET " +
                                                column("events", "worker_id") +
                                                " = ?1 WHERE rowid = ?2");
                    bind(q, 1, worker_for(d, e.card));
                    q.bind(2, e.rowid);
                    q.exec();
                }
            }
        }
        // Whether another event is stored at the time and of the type of `e`: a twin the
        // index may make one with it.
        auto alone = [&](const Stored& e) {
            SQLite::Statement q(db, "SELECT COUNT(*) FROM " + table("events") + " WHERE " +
                                        column("events", "occurred_at") + " IS ?1 AND " +
                                        column("events", "event_type") + " IS ?2");
            bind(q, 1, e.time);
            bind(q, 2, e.type);
            q.executeStep();
            return q.getColumn(0).getInt64() == 1;
        };
        if (may_extra("deleted_events", 0.3)) {
            // Events without a twin: a deleted twin of a shown event is a part of its own.
            Dice& d = stream("deleted_events");
            const int n = d.between(1, 3);
            for (int i = 0; i < n; ++i) {
                const Stored& e =
                    stored[static_cast<std::size_t>(d.below(static_cast<int>(stored.size())))];
                if (alone(e)) {
                    set_source(e.rowid, "DELETED");
                }
            }
        }
        if (may_extra("deleted_twins", 0.1)) {
            // A shown event with a deleted twin stored before it.
            Dice& d = stream("deleted_twins");
            const Stored& e =
                stored[static_cast<std::size_t>(d.below(static_cast<int>(stored.size())))];
            std::string columns;
            for (const auto& name : layout_.columns.at("events")) {
                if (name != "id") {
                    columns += ", " + column("events", name);
                }
            }
            SQLite::Statement copy(db, "INSERT OR IGNORE INTO " + table("events") + " (" +
                                           column("events", "id") + columns + ") SELECT ?1" +
                                           columns + " FROM " + table("events") +
                                           " WHERE rowid = ?2");
            bind(copy, 1, plain_next_id(event_ids_));
            copy.bind(2, e.rowid);
            if (copy.exec() > 0) {
                set_source(db.getLastInsertRowid(), "USB");
                set_source(e.rowid, "DELETED");
            }
        }
        if (has("events", "based_on_event_id") && !layout_.keyless_ids &&
            may_extra("corrections", 0.3)) {
            Dice& d = stream("corrections");
            const int n = d.between(1, 3);
            for (int i = 0; i < n; ++i) {
                const Stored& base =
                    stored[static_cast<std::size_t>(d.below(static_cast<int>(stored.size())))];
                if (base.id.type != Value::Int) {
                    continue;
                }
                set_source(base.rowid, "DELETED");
                // The correction: another time or kind, or the same values (a correction that
                // only names another employee), with no terminal.
                Value time = base.time;
                if (d.chance(0.6) && base.time.type == Value::Text &&
                    base.time.bytes.size() == 20) {
                    time.bytes[15] = static_cast<char>('0' + d.below(6));
                    time.bytes[18] = static_cast<char>('0' + d.below(10));
                }
                insert(db, "events",
                       {{"id", plain_next_id(event_ids_)},
                        {"card_id", base.card},
                        {"worker_id", worker_column ? worker_for(d, base.card) : Value::null()},
                        {"device_id", Value::null()},
                        {"occurred_at", time},
                        {"event_type", base.type},
                        {"event_marker", base.marker},
                        {"event_source", Value::text("APP")},
                        {"based_on_event_id", base.id}});
            }
        }
        if (may_extra("hand_events", 0.3)) {
            Dice& d = stream("hand_events");
            const int n = d.between(1, 3);
            for (int i = 0; i < n; ++i) {
                const Value card = card_ids_.empty() ? Value::null() : d.pick(card_ids_);
                char time[32];
                std::snprintf(time, sizeof time, "2025-03-%02dT%02d:%02d:00Z", d.between(1, 28),
                              d.between(6, 18), d.below(60));
                insert(db, "events",
                       {{"id", plain_next_id(event_ids_)},
                        {"card_id", card},
                        {"worker_id", worker_column ? worker_for(d, card) : Value::null()},
                        {"device_id", Value::null()},
                        {"occurred_at", Value::text(time)},
                        {"event_type", Value::text("RFID")},
                        {"event_marker", Value::text(d.pick(kTypedMarkers))},
                        {"event_source", Value::text("APP")},
                        {"based_on_event_id", Value::null()}});
            }
        }
    }

    void add_triggers_and_views(SQLite::Database& db) {
        const std::vector<std::string> made = {
            "CREATE TRIGGER zz_wipe AFTER UPDATE ON " + table("cards") + " BEGIN DELETE FROM " +
                table("events") + "; END",
            "CREATE TRIGGER zz_keep BEFORE DELETE ON " + table("workers") +
                " BEGIN SELECT RAISE(ABORT, 'nie'); END",
            "CREATE TRIGGER zz_untag AFTER INSERT ON " + table("events") + " BEGIN UPDATE " +
                table("events") + " SET card_id = NULL; END",
            "CREATE VIEW zz_names AS SELECT first_name, last_name FROM " + table("workers"),
            "CREATE VIEW zz_tags AS SELECT e.id, c.token FROM " + table("events") + " e JOIN " +
                table("cards") + " c ON c.id = e.card_id"};
        for (const auto& statement : made) {
            if (dice_.chance(0.5)) {
                db.exec(statement);
            }
        }
    }

    Dice dice_;
    // The stream of a part added since: its draws leave dice_'s and the other parts' as they
    // were, whichever parts are left out.
    Dice& stream(const std::string& feature) {
        auto found = streams_.find(feature);
        if (found == streams_.end()) {
            std::uint64_t h = 14695981039346656037ull;  // FNV-1a of the name
            for (unsigned char c : feature) {
                h = (h ^ c) * 1099511628211ull;
            }
            found = streams_.emplace(feature, Dice(seed_ ^ h)).first;
        }
        return found->second;
    }
    std::uint64_t seed_;
    std::map<std::string, Dice> streams_;
    const Leave& leave_;
    bool digit_texts_ = false;
    Layout layout_;
    std::set<std::string> features_;
    std::vector<Person> persons_;
    std::set<std::size_t> twice_;
    std::vector<std::pair<std::size_t, Value>> rows_of_;  // person, worker id
    std::vector<Value> worker_ids_, card_ids_, device_ids_, event_ids_;
    std::vector<Value> card_owners_;  // the worker id stored for each of card_ids_
    std::vector<std::pair<Value, std::int32_t>> devices_;  // id, model
};

// --- What a file holds, by the test's own reading.

struct Table {
    std::vector<std::int64_t> rowids;
    std::vector<std::vector<Value>> rows;  // in rowid order, the columns asked for
};

// The stored name of the program's table `name` (found in any case).
std::optional<std::string> stored_table(SQLite::Database& db, const std::string& name) {
    SQLite::Statement find(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 "
                           "COLLATE NOCASE");
    find.bind(1, name);
    if (!find.executeStep()) {
        return std::nullopt;
    }
    return find.getColumn(0).getString();
}

std::set<std::string> columns_of(SQLite::Database& db, const std::string& stored) {
    std::set<std::string> present;
    SQLite::Statement info(db, "SELECT lower(name) FROM pragma_table_info(?1)");
    info.bind(1, stored);
    while (info.executeStep()) {
        present.insert(info.getColumn(0).getString());
    }
    return present;
}

// The rows of the program's table `name`, the columns `wanted` (NULL where the table lacks
// one); nothing when there is no such table.
Table read_table(SQLite::Database& db, const std::string& name,
                 const std::vector<std::string>& wanted) {
    Table t;
    const auto stored = stored_table(db, name);
    if (!stored) {
        return t;
    }
    const std::set<std::string> present = columns_of(db, *stored);
    std::string columns;
    for (const auto& c : wanted) {
        columns += ", " + (present.contains(c) ? quoted_name(c) : std::string("NULL"));
    }
    SQLite::Statement q(
        db, "SELECT rowid" + columns + " FROM " + quoted_name(*stored) + " ORDER BY rowid");
    while (q.executeStep()) {
        std::vector<Value> row;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            row.push_back(column_value(q, static_cast<int>(i + 1)));
        }
        t.rowids.push_back(q.getColumn(0).getInt64());
        t.rows.push_back(std::move(row));
    }
    return t;
}

// For each row of `from` (in rowid order), the row of `to` its `column` refers to: the first
// row (in rowid order) whose id equals it as SQLite compares the two columns (a text of
// digits means the whole number where either column is of a number's type), as an index
// into `rows` of `to`; -1 for none.
std::vector<std::int64_t> referenced(SQLite::Database& db, const std::string& from,
                                     const std::string& column, const std::string& to,
                                     const Table& target) {
    std::vector<std::int64_t> out;
    const auto from_name = stored_table(db, from);
    const auto to_name = stored_table(db, to);
    if (!from_name) {
        return out;
    }
    const bool both = to_name && columns_of(db, *from_name).contains(column) &&
                      columns_of(db, *to_name).contains("id");
    std::map<std::int64_t, std::int64_t> index;
    for (std::size_t i = 0; i < target.rowids.size(); ++i) {
        index[target.rowids[i]] = static_cast<std::int64_t>(i);
    }
    SQLite::Statement q(
        db, both ? "SELECT (SELECT t.rowid FROM " + quoted_name(*to_name) + " t WHERE t.id = f." +
                       quoted_name(column) + " ORDER BY t.rowid LIMIT 1) FROM " +
                       quoted_name(*from_name) + " f ORDER BY f.rowid"
                 : "SELECT NULL FROM " + quoted_name(*from_name) + " ORDER BY rowid");
    while (q.executeStep()) {
        const auto found =
            q.getColumn(0).isNull() ? index.end() : index.find(q.getColumn(0).getInt64());
        out.push_back(found == index.end() ? -1 : found->second);
    }
    return out;
}

bool digits(const Value& v) {
    if (v.type != Value::Text || v.bytes.empty()) {
        return false;
    }
    const std::size_t from = v.bytes[0] == '-' ? 1 : 0;
    return from < v.bytes.size() &&
           v.bytes.find_first_not_of("0123456789", from) == std::string::npos;
}

std::string value_key(const Value& v) {
    return std::to_string(v.type) + ':' + std::to_string(v.number) + ':' + v.bytes + '\x1F';
}

// An employee as one owner, by SQLite's rule for the layout's uniqueness: employees alike in
// every text are one, but a NULL is never alike, so an employee without a position or
// department is his row alone (a name is never NULL in the layout: a missing one is made
// empty, and alike).
std::string person_key(const std::optional<Person>& p) {
    if (!p) {
        return "-";
    }
    std::string key = "+";
    for (const auto& t : p->texts) {
        key += value_key(t);
    }
    if (p->texts[2].type == Value::Null || p->texts[3].type == Value::Null) {
        key += "row " + std::to_string(p->row);
    }
    return key;
}

}  // namespace

std::string shown(const Value& v) {
    switch (v.type) {
        case Value::Null:
            return "NULL";
        case Value::Int:
            return std::to_string(v.number);
        case Value::Blob:
            return "x'" + hex_of(v.bytes.substr(0, 20)) + (v.bytes.size() > 20 ? "…" : "") + "'";
        case Value::Text:
            break;
    }
    std::string out = "'";
    for (std::size_t i = 0; i < v.bytes.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(v.bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    out += "'";
    if (v.bytes.size() > 40) {
        out += "… (" + std::to_string(v.bytes.size()) + " bajtów)";
    }
    return out;
}

const std::vector<std::string>& feature_names() {
    return kFeatures;
}

const std::vector<std::string>& door_features() {
    return kDoorFeatures;
}

Generated generate(std::uint64_t seed, const fs::path& scratch, const Leave& leave) {
    return Maker(seed, leave).make(scratch);
}

void put_files(const fs::path& path, const std::map<std::string, std::string>& files) {
    fs::create_directories(path.parent_path());
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::remove(path.string() + suffix);
    }
    for (const auto& [suffix, bytes] : files) {
        test::write_file(path.string() + suffix, bytes);
    }
}

Held read_held(const fs::path& given, const fs::path& scratch) {
    // A database behind a symbolic link keeps its companions beside the file it names.
    std::error_code ec;
    const fs::path path = fs::is_symlink(given, ec) ? fs::canonical(given) : given;
    std::map<std::string, std::string> files;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const fs::path file = path.string() + suffix;
        if (fs::exists(file)) {
            files[suffix] = test::read_file(file);
        }
    }
    fs::remove_all(scratch);
    const fs::path copy = scratch / "read.db";
    put_files(copy, files);
    SQLite::Database db(copy.string(), SQLite::OPEN_READWRITE);
    const Table workers =
        read_table(db, "workers", {"id", "first_name", "last_name", "position", "department"});
    const Table cards = read_table(db, "cards", {"id", "token", "worker_id"});
    const Table devices = read_table(db, "devices", {"id", "mac", "model_number", "alias"});
    const Table events =
        read_table(db, "events",
                   {"id", "card_id", "device_id", "occurred_at", "event_type", "event_marker",
                    "event_source", "worker_id", "based_on_event_id"});
    const auto owner_of_card = referenced(db, "cards", "worker_id", "workers", workers);
    const auto card_of_event = referenced(db, "events", "card_id", "cards", cards);
    const auto device_of_event = referenced(db, "events", "device_id", "devices", devices);
    const auto worker_of_event = referenced(db, "events", "worker_id", "workers", workers);
    const auto base_of_event = referenced(db, "events", "based_on_event_id", "events", events);

    Held held;
    auto person = [&](std::size_t w) {
        const auto& row = workers.rows[w];
        return Person{{row[1], row[2], row[3], row[4]}, workers.rowids[w]};
    };
    std::set<std::string> seen;
    for (std::size_t w = 0; w < workers.rows.size(); ++w) {
        const Person p = person(w);
        if (seen.insert(person_key(p)).second) {
            held.persons.push_back(p);
        }
    }
    // Models each MAC is stored with, and owners each tag number is stored for.
    std::map<Value, std::set<std::int32_t>> models_of_mac;
    for (const auto& row : devices.rows) {
        if (row[1].type == Value::Text && !row[1].bytes.empty()) {
            models_of_mac[row[1]].insert(model_of(row[2]));
        }
    }
    auto owner = [&](std::size_t card) -> std::optional<Person> {
        const std::int64_t w = card < owner_of_card.size() ? owner_of_card[card] : -1;
        if (w < 0) {
            return std::nullopt;
        }
        return person(static_cast<std::size_t>(w));
    };
    std::map<Value, std::vector<std::optional<Person>>> owners_of_token;
    for (std::size_t i = 0; i < cards.rows.size(); ++i) {
        owners_of_token[cards.rows[i][1]].push_back(owner(i));
    }
    for (std::size_t i = 0; i < events.rows.size(); ++i) {
        const auto& row = events.rows[i];
        EventSeen e;
        e.time = row[3];
        e.type = row[4];
        e.marker = row[5];
        e.wrong_typed = e.time.type != Value::Text || e.type.type != Value::Text ||
                        (e.marker.type != Value::Text && e.marker.type != Value::Null);
        const Value& card = row[1];
        const std::int64_t card_row = card_of_event[i];
        if (card.type == Value::Null) {
            e.tag = EventSeen::Tag::None;
        } else if (card_row < 0) {
            if (card.type == Value::Int || digits(card)) {
                e.tag = EventSeen::Tag::Dangling;
            } else {
                e.tag = EventSeen::Tag::ByValue;
                e.card_ref = card;
                e.wrong_typed = true;
            }
        } else {
            const auto& c = cards.rows[static_cast<std::size_t>(card_row)];
            e.tag = EventSeen::Tag::Row;
            e.card_row = cards.rowids[static_cast<std::size_t>(card_row)];
            e.token = c[1];
            e.owner = owner(static_cast<std::size_t>(card_row));
            e.owner_ref = c[2];
            const auto& owners = owners_of_token[c[1]];
            if (owners.size() > 1) {
                const bool one_owner = std::all_of(
                    owners.begin(), owners.end(),
                    [&](const auto& o) { return person_key(o) == person_key(owners.front()); });
                (one_owner ? e.token_twice_one_owner : e.token_two_owners) = true;
            }
        }
        if (const std::int64_t d = device_of_event[i]; d >= 0) {
            const auto& dev = devices.rows[static_cast<std::size_t>(d)];
            e.device_row = devices.rowids[static_cast<std::size_t>(d)];
            e.mac = dev[1];
            e.model = model_of(dev[2]);
            e.alias = dev[3];
            const auto& models = models_of_mac[dev[1]];
            e.mac_with_two_models = std::count_if(models.begin(), models.end(),
                                                  [](std::int32_t m) { return m != 0; }) > 1;
            e.mac_twice_one_without_model = !e.mac_with_two_models && models.size() > 1;
        }
        e.source = row[6];
        e.worker_ref = row[7];
        if (const std::int64_t w = worker_of_event[i]; w >= 0) {
            e.worker = person(static_cast<std::size_t>(w));
        }
        if (row[8].type != Value::Null) {
            e.base = base_of_event[i] >= 0 ? base_of_event[i] : EventSeen::kLostBase;
        }
        held.events.push_back(std::move(e));
    }
    return held;
}

namespace {

// --- What the opening may do to an event, judged on the file as it was found.

bool terminal_record(const EventSeen& e) {
    return e.type.type == Value::Text && (e.type.bytes == "PowerON" || e.type.bytes == "Date");
}

bool unusable_token(const Value& v) {
    if (v.type != Value::Text) {
        return false;  // kept as its hex text or a marked one: a tag still
    }
    return v.bytes.find_first_not_of(" \t\r\n\v\f0") == std::string::npos;
}

bool marker_unfit(const EventSeen& e) {
    if (e.marker.type != Value::Text || e.marker.bytes.empty()) {
        return false;
    }
    const int scheme = scheme_of(e.model);
    return (scheme == 2 && e.marker.bytes == "NA") || (scheme == 1 && typed_marker(e.marker.bytes));
}

// The clean-ups remove a work event without a usable tag and one whose kind its terminal's
// model cannot record; a terminal's own record (a start, a date) stays.
bool removable(const EventSeen& e) {
    if (terminal_record(e)) {
        return false;
    }
    const bool untagged = e.tag == EventSeen::Tag::None || e.tag == EventSeen::Tag::Dangling ||
                          (e.tag == EventSeen::Tag::Row && unusable_token(e.token));
    return untagged || marker_unfit(e);
}

// --- Whether an event afterwards is the one before: the values the program keeps as they are
// stand as they were; a value it mends (of a wrong type, over its bound, not well-formed) may
// be anything.

bool same_or_mended(const Value& before, const Value& after, std::size_t bound, bool null_is_kept) {
    if (plain_text(before, bound) || (null_is_kept && before.type == Value::Null)) {
        return before == after;
    }
    return true;
}

bool same_person(const std::optional<Person>& before, const std::optional<Person>& after) {
    if (!before || !after) {
        return !before && !after;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (!same_or_mended(before->texts[i], after->texts[i], kTextBound, i >= 2)) {
            return false;
        }
    }
    return true;
}

bool same_terminal(const EventSeen& before, const EventSeen& after) {
    if (!before.mac || !after.mac) {
        return !before.mac && !after.mac;
    }
    if (before.mac->type != Value::Text || before.mac->bytes.empty()) {
        // A terminal without a MAC keeps its name.
        return !plain_text(before.alias, kTextBound) || before.alias == after.alias;
    }
    if (!plain_text(*before.mac, kKeyBound)) {
        return true;
    }
    // The earlier of two rows kept apart holds the MAC marked as kept.
    return *before.mac == *after.mac ||
           (after.mac->type == Value::Text &&
            after.mac->bytes.find(before.mac->bytes) != std::string::npos);
}

bool same_tag(const EventSeen& before, const EventSeen& after) {
    switch (before.tag) {
        case EventSeen::Tag::None:
        case EventSeen::Tag::Dangling:
            return true;  // removable; where kept, any
        case EventSeen::Tag::ByValue:
            // A terminal's own record has no tag: its unreadable one is cleared.
            return terminal_record(before) ||
                   (after.tag == EventSeen::Tag::Row && after.token.type == Value::Text);
        case EventSeen::Tag::Row:
            break;
    }
    if (unusable_token(before.token)) {
        return true;
    }
    if (after.tag != EventSeen::Tag::Row || after.token.type != Value::Text) {
        return false;
    }
    if (!plain_text(before.token, kKeyBound)) {
        return true;
    }
    // The earlier holder of a number held by two keeps it with a number added.
    return after.token == before.token || after.token.bytes.starts_with(before.token.bytes + " (");
}

// Whether `after` is the time text `before` that is no time (YYYY-MM-DDTHH:MM:SSZ, or the
// month written 010) with a number added: so events of one tag without a time are kept
// apart where they lie on two terminals.
bool numbered_timeless(const Value& before, const Value& after) {
    if (before.type != Value::Text || after.type != Value::Text) {
        return false;
    }
    const std::string& b = before.bytes;
    auto shaped = [&](const std::string& shape) {
        if (b.size() != shape.size()) {
            return false;
        }
        for (std::size_t i = 0; i < b.size(); ++i) {
            const bool digit = b[i] >= '0' && b[i] <= '9';
            if (shape[i] == 'd' ? !digit : b[i] != shape[i]) {
                return false;
            }
        }
        return true;
    };
    if (shaped("dddd-dd-ddTdd:dd:ddZ") || shaped("dddd-010-ddTdd:dd:ddZ")) {
        return false;
    }
    const std::string& a = after.bytes;
    if (a.size() < b.size() + 4 || a.compare(0, b.size(), b) != 0 ||
        a.compare(b.size(), 2, " (") != 0 || a.back() != ')') {
        return false;
    }
    const std::string n = a.substr(b.size() + 2, a.size() - b.size() - 3);
    return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
}

// Whether the event afterwards names the employee the file's event named: the same person
// (its texts perhaps cut), or none where it named none, or still none where its reference
// named a row that is not there.
bool names_its_employee(const EventSeen& b, const EventSeen& a) {
    return b.worker ? a.worker && same_person(b.worker, a.worker)
                    : (b.worker_ref.type == Value::Null ? a.worker_ref.type == Value::Null
                                                        : !a.worker.has_value());
}

bool same_event(const EventSeen& before, const EventSeen& after) {
    return (same_or_mended(before.time, after.time, kTextBound, false) ||
            numbered_timeless(before.time, after.time)) &&
           same_or_mended(before.type, after.type, kTextBound, false) &&
           same_or_mended(before.marker, after.marker, kTextBound, true) &&
           same_tag(before, after) && same_person(before.owner, after.owner) &&
           same_terminal(before, after);
}

std::string person_text(const std::optional<Person>& p) {
    if (!p) {
        return "nikt";
    }
    return shown(p->texts[0]) + " " + shown(p->texts[1]) + " / " + shown(p->texts[2]) + " / " +
           shown(p->texts[3]);
}

std::string event_text(const EventSeen& e) {
    std::string tag;
    switch (e.tag) {
        case EventSeen::Tag::None:
            tag = "bez znacznika";
            break;
        case EventSeen::Tag::Dangling:
            tag = "znacznik, którego nie ma";
            break;
        case EventSeen::Tag::ByValue:
            tag = "znacznik z wartości " + shown(e.card_ref);
            break;
        case EventSeen::Tag::Row:
            tag = "znacznik " + shown(e.token);
            break;
    }
    return shown(e.time) + " " + shown(e.type) + " " + shown(e.marker) + ", " + tag +
           ", pracownik " + person_text(e.owner) + ", rejestrator " +
           (e.mac ? shown(*e.mac) + " (model " + std::to_string(e.model) + ")" : "brak");
}

// What made the file's event one the outcome lost: the first of its traits that the
// generated files vary.
std::string trait_of(const EventSeen& e) {
    if (e.mac && (e.mac->type != Value::Text || e.mac->bytes.empty())) {
        return "its terminal without a MAC";
    }
    if (e.mac_with_two_models) {
        return "its terminal's MAC stored twice with two models";
    }
    if (e.mac_twice_one_without_model) {
        return "its terminal's MAC stored twice, one row without a model";
    }
    if (e.tag == EventSeen::Tag::Row && e.token.type != Value::Text) {
        return std::string("its tag number stored as ") + (e.token.type == Value::Null ? "NULL"
                                                           : e.token.type == Value::Blob
                                                               ? "a blob"
                                                               : "an integer");
    }
    if (e.tag == EventSeen::Tag::ByValue) {
        return "its tag reference of a wrong type";
    }
    if (e.token_two_owners) {
        return "its tag number held by two employees";
    }
    if (e.token_twice_one_owner) {
        return "its tag number stored twice for one employee";
    }
    if (e.tag == EventSeen::Tag::Row && !plain_text(e.token, kKeyBound)) {
        return "its tag number over the bound or not well-formed";
    }
    if (e.owner && std::any_of(e.owner->texts.begin(), e.owner->texts.end(), [](const Value& v) {
            return v.type != Value::Null && !plain_text(v, kTextBound);
        })) {
        return "its employee's texts mended or cut";
    }
    if (!plain_text(e.time, kTextBound) || !plain_text(e.type, kTextBound) ||
        (e.marker.type != Value::Null && !plain_text(e.marker, kTextBound))) {
        return "its own values mended";
    }
    return "no trait of the generated files";
}

// Kuhn's matching of the file's events (grouped) to the events afterwards.
class Matching {
public:
    Matching(std::vector<std::vector<std::size_t>> candidates, std::size_t finals)
        : candidates_(std::move(candidates)), owner_(finals, kNone) {}
    std::vector<std::size_t> run() {
        std::vector<std::size_t> matched(candidates_.size(), kNone);
        for (std::size_t g = 0; g < candidates_.size(); ++g) {
            std::vector<char> visited(owner_.size(), 0);
            augment(g, visited);
        }
        for (std::size_t f = 0; f < owner_.size(); ++f) {
            if (owner_[f] != kNone) {
                matched[owner_[f]] = f;
            }
        }
        return matched;
    }
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

private:
    bool augment(std::size_t g, std::vector<char>& visited) {
        for (std::size_t f : candidates_[g]) {
            if (visited[f]) {
                continue;
            }
            visited[f] = 1;
            if (owner_[f] == kNone || augment(owner_[f], visited)) {
                owner_[f] = g;
                return true;
            }
        }
        return false;
    }
    std::vector<std::vector<std::size_t>> candidates_;
    std::vector<std::size_t> owner_;
};

// The files a text names in `folder`.
std::vector<fs::path> named_files(const std::string& text, const fs::path& folder) {
    std::vector<fs::path> out;
    const std::string prefix = folder.string();
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        std::size_t end = at;
        while (end < text.size() &&
               std::string(" \n\t),;:\"'").find(text[end]) == std::string::npos) {
            ++end;
        }
        std::string name = text.substr(at, end - at);
        while (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
        out.emplace_back(name);
    }
    return out;
}

// The sum of the counts the clean-ups tell ("usuniętych zdarzeń: N").
std::size_t removed_counts(const std::string& text) {
    static const std::string kCount = "usuniętych zdarzeń: ";
    std::size_t sum = 0;
    for (std::size_t at = text.find(kCount); at != std::string::npos;
         at = text.find(kCount, at + 1)) {
        sum += std::strtoull(text.c_str() + at + kCount.size(), nullptr, 10);
    }
    return sum;
}

bool exactly(const EventSeen& a, const EventSeen& b) {
    return a.time == b.time && a.type == b.type && a.marker == b.marker && a.tag == b.tag &&
           a.token == b.token && a.card_ref == b.card_ref && a.owner == b.owner && a.mac == b.mac &&
           a.source == b.source && a.worker == b.worker &&
           (a.worker_ref.type == Value::Null) == (b.worker_ref.type == Value::Null) &&
           (a.base == EventSeen::kNoBase) == (b.base == EventSeen::kNoBase);
}

// The sum of the counts a notice gives of the events the unique index of events made one
// with another ("zdarzeń złączonych z takim samym: N").
std::size_t merged_counts(const std::string& text) {
    static const std::string kCount = "zdarzeń złączonych z takim samym: ";
    std::size_t sum = 0;
    for (std::size_t at = text.find(kCount); at != std::string::npos;
         at = text.find(kCount, at + 1)) {
        sum += std::strtoull(text.c_str() + at + kCount.size(), nullptr, 10);
    }
    return sum;
}

// The count of the clean-up that removes the work events without a tag ("… bez znacznika
// RFID (usuniętych zdarzeń: N; …"): no more than the events without a tag that went.
std::optional<std::size_t> untagged_count(const std::string& text) {
    static const std::string kWhich = "czasu pracy bez znacznika RFID (usuniętych zdarzeń: ";
    const auto at = text.find(kWhich);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtoull(text.c_str() + at + kWhich.size(), nullptr, 10);
}

bool untagged(const EventSeen& e) {
    return e.tag == EventSeen::Tag::None || e.tag == EventSeen::Tag::Dangling ||
           (e.tag == EventSeen::Tag::Row && unusable_token(e.token));
}

// The tag an event of the file is under, as one thing: a tag number with its holder (a
// number stored twice for one employee is one tag, for two employees two), or the value it
// is referred to by; nothing for none (or one without a usable number).
std::optional<std::string> tag_identity(const EventSeen& e) {
    if (e.tag == EventSeen::Tag::ByValue) {
        return "v" + value_key(e.card_ref);
    }
    if (e.tag != EventSeen::Tag::Row || unusable_token(e.token)) {
        return std::nullopt;
    }
    // A number is one tag where its holders are alike as stored, so the holders the lists
    // cannot read (none, one that is not there, a reference of a wrong type) are told apart
    // by the reference itself. A NULL number is never alike another (the layout's
    // uniqueness): such a tag is its row.
    return "r" + value_key(e.token) + person_key(e.owner) +
           (e.owner ? std::string() : value_key(e.owner_ref)) +
           (e.token.type == Value::Null ? "row " + std::to_string(e.card_row) : std::string());
}

// The terminal an event of the file is under, as one thing: its MAC (stored twice with one
// model, one terminal), or its row where it has none or the MAC is stored with two models.
std::optional<std::string> terminal_identity(const EventSeen& e) {
    if (!e.mac) {
        return std::nullopt;
    }
    if (e.mac->type != Value::Text || e.mac->bytes.empty() || e.mac_with_two_models) {
        return "row " + std::to_string(e.device_row);
    }
    return value_key(*e.mac);
}

// The rows of a MAC stored with two models may become one terminal where every event of
// theirs fits one model (an event that fits no longer is told on its own).
std::string may_join(const EventSeen& e) {
    return e.mac && e.mac_with_two_models ? value_key(*e.mac) : std::string();
}

// The unique key of events (tag, time, type, kind), as the file holds it: events alike in it
// may be made one. None where the kind is missing (NULLs are never alike in the index).
std::optional<std::string> index_key(const EventSeen& e) {
    const auto tag = tag_identity(e);
    if (e.marker.type == Value::Null) {
        return std::nullopt;
    }
    return (tag ? *tag
                : std::string("-") + std::to_string(static_cast<int>(e.tag)) +
                      value_key(e.card_ref)) +
           value_key(e.time) + value_key(e.type) + value_key(e.marker);
}

constexpr int kAlike = 8;  // every value closeness() compares

// How close an event afterwards is to one of the file: the values alike byte for byte,
// so that a match prefers the event itself where mended values let several stand.
int closeness(const EventSeen& b, const EventSeen& a) {
    int n = 0;
    for (const auto& [x, y] : {std::pair{&b.time, &a.time},
                               {&b.type, &a.type},
                               {&b.marker, &a.marker},
                               {&b.token, &a.token}}) {
        n += *x == *y ? 1 : 0;
    }
    n += b.owner == a.owner ? 1 : 0;
    n += b.mac && a.mac && *b.mac == *a.mac ? 1 : 0;
    n += b.source == a.source ? 1 : 0;
    n += b.worker == a.worker &&
                 (b.worker_ref.type == Value::Null) == (a.worker_ref.type == Value::Null)
             ? 1
             : 0;
    return n;
}

// Where two things of the file must stay two and one must stay one: the things of the file
// (by `before`) against the rows afterwards (by `after`) of its matched events.
struct OneToOne {
    std::map<std::string, std::set<std::string>> after_of, before_of;
    std::map<std::string, std::string> shown_before, shown_after;
    std::map<std::string, std::string> joins;  // things of the file that may become one
    void add(const std::string& b, const std::string& a, const std::string& b_text,
             const std::string& a_text, const std::string& join = {}) {
        joins.emplace(b, join);
        after_of[b].insert(a);
        before_of[a].insert(b);
        shown_before.emplace(b, b_text);
        shown_after.emplace(a, a_text);
    }
    void check(const std::string& step, const std::string& what,
               std::vector<Failure>& failures) const {
        for (const auto& [b, as] : after_of) {
            if (as.size() > 1) {
                failures.push_back({step + ": the events of one " + what + " under two",
                                    shown_before.at(b) + " under " + shown_after.at(*as.begin()) +
                                        " and " + shown_after.at(*std::next(as.begin()))});
            }
        }
        for (const auto& [a, bs] : before_of) {
            const std::string& join = joins.at(*bs.begin());
            const bool joined =
                !join.empty() && std::all_of(bs.begin(), bs.end(),
                                             [&](const auto& b) { return joins.at(b) == join; });
            if (bs.size() > 1 && !joined) {
                failures.push_back({step + ": the events of two " + what + "s under one",
                                    shown_after.at(a) + " holds the events of " +
                                        shown_before.at(*bs.begin()) + " and " +
                                        shown_before.at(*std::next(bs.begin()))});
            }
        }
    }
};

// The things of the file an event of it is under (its employee, tag and terminal), each
// with the row afterwards its matched event is under: the pairs OneToOne judges.
std::vector<std::pair<std::string, std::string>> things_under(const EventSeen& b,
                                                              const EventSeen& a) {
    std::vector<std::pair<std::string, std::string>> out;
    if (b.owner && a.owner) {
        out.emplace_back("p" + person_key(b.owner), person_key(a.owner));
    }
    if (const auto tag = tag_identity(b); tag && a.tag == EventSeen::Tag::Row) {
        out.emplace_back("t" + *tag, std::to_string(a.card_row));
    }
    if (const auto terminal = terminal_identity(b); terminal && a.mac) {
        out.emplace_back("d" + *terminal, std::to_string(a.device_row));
    }
    return out;
}

// First, each group of alike events of the file takes the events afterwards it was given so
// that each event lies under the rows where the file's other events of its employee, tag and
// terminal (those without an alike one) lie: where groups lie crosswise, no one exchange
// below would mend them.
void give_alike_events_their_rows(const Held& before, const Held& after,
                                  std::vector<std::size_t>& matched) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (matched[i] != Matching::kNone) {
            kept.push_back(i);
        }
    }
    auto alike = [&](std::size_t i, std::size_t k) {
        const EventSeen& x = before.events[i];
        const EventSeen& y = before.events[k];
        return exactly(x, y) && removable(x) == removable(y) && marker_unfit(x) == marker_unfit(y);
    };
    std::vector<std::vector<std::size_t>> groups;
    std::vector<char> grouped(matched.size(), 0);
    for (std::size_t p = 0; p < kept.size(); ++p) {
        if (grouped[kept[p]]) {
            continue;
        }
        std::vector<std::size_t> group{kept[p]};
        for (std::size_t q = p + 1; q < kept.size(); ++q) {
            if (!grouped[kept[q]] && alike(kept[p], kept[q])) {
                group.push_back(kept[q]);
                grouped[kept[q]] = 1;
            }
        }
        grouped[kept[p]] = 1;
        groups.push_back(std::move(group));
    }
    std::map<std::string, std::set<std::string>> anchors;
    for (const auto& group : groups) {
        if (group.size() == 1) {
            for (const auto& [thing, row] :
                 things_under(before.events[group[0]], after.events[matched[group[0]]])) {
                anchors[thing].insert(row);
            }
        }
    }
    for (const auto& group : groups) {
        if (group.size() < 2) {
            continue;
        }
        std::vector<std::size_t> slots;
        for (std::size_t i : group) {
            slots.push_back(matched[i]);
        }
        auto fits = [&](std::size_t i, std::size_t j) {
            return same_event(before.events[i], after.events[j]);
        };
        auto agrees = [&](std::size_t i, std::size_t j) {
            for (const auto& [thing, row] : things_under(before.events[i], after.events[j])) {
                const auto found = anchors.find(thing);
                if (found != anchors.end() && !found->second.contains(row)) {
                    return false;
                }
            }
            return true;
        };
        std::vector<std::vector<std::size_t>> agreeing(group.size());
        for (std::size_t g = 0; g < group.size(); ++g) {
            for (std::size_t s = 0; s < slots.size(); ++s) {
                if (fits(group[g], slots[s]) && agrees(group[g], slots[s])) {
                    agreeing[g].push_back(s);
                }
            }
        }
        std::vector<std::size_t> given = Matching(agreeing, slots.size()).run();
        // The rest take the slots left, where each can stand for its event.
        std::vector<char> used(slots.size(), 0);
        for (std::size_t s : given) {
            if (s != Matching::kNone) {
                used[s] = 1;
            }
        }
        std::vector<std::size_t> rest;
        std::vector<std::size_t> free_slots;
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (!used[s]) {
                free_slots.push_back(s);
            }
        }
        std::vector<std::vector<std::size_t>> others;
        for (std::size_t g = 0; g < group.size(); ++g) {
            if (given[g] == Matching::kNone) {
                rest.push_back(g);
                others.emplace_back();
                for (std::size_t f = 0; f < free_slots.size(); ++f) {
                    if (fits(group[g], slots[free_slots[f]])) {
                        others.back().push_back(f);
                    }
                }
            }
        }
        const std::vector<std::size_t> filled = Matching(others, free_slots.size()).run();
        if (std::find(filled.begin(), filled.end(), Matching::kNone) != filled.end()) {
            continue;  // the group keeps what the matching gave it
        }
        for (std::size_t r = 0; r < rest.size(); ++r) {
            given[rest[r]] = free_slots[filled[r]];
        }
        for (std::size_t g = 0; g < group.size(); ++g) {
            matched[group[g]] = slots[given[g]];
        }
    }
}

// Events of the file alike in every value it holds (two rows of one MAC kept apart, each
// with a power-on at one time) are not told apart afterwards by their values, only by the
// rows they are under; the matching by values may have given each the other's. Among such
// events, the matches are exchanged wherever that keeps more of the file's employees, tags
// and terminals whole (fewer pairs of a thing of the file and a row afterwards), so that a
// split or a join is called only where no exchange of alike events mends it: an event the
// program really put under another row has no alike event to take its place. Where several
// groups of alike events lie crosswise (two rows, each with two such groups), no one
// exchange makes fewer pairs; an exchange that leaves as many but gathers the events into
// fewer, larger pairs (the sum of the squares of their counts grows) is taken too, so that
// the next can mend the rest. Each exchange taken makes the one or the other better, so the
// exchanges end.
void keep_things_whole(const Held& before, const Held& after, std::vector<std::size_t>& matched) {
    give_alike_events_their_rows(before, after, matched);
    std::map<std::pair<std::string, std::string>, std::ptrdiff_t> pairs;
    struct Change {
        std::ptrdiff_t distinct = 0;  // pairs made or ended
        std::ptrdiff_t squares = 0;   // the change of the sum of the squares of their counts
    };
    auto count = [&](std::size_t i, std::size_t j, std::ptrdiff_t by, Change& change) {
        for (const auto& pair : things_under(before.events[i], after.events[j])) {
            auto& n = pairs[pair];
            change.distinct += (by > 0 && n == 0) ? 1 : (by < 0 && n == 1) ? -1 : 0;
            change.squares += (n + by) * (n + by) - n * n;
            n += by;
        }
    };
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (matched[i] != Matching::kNone) {
            kept.push_back(i);
            Change ignored;
            count(i, matched[i], 1, ignored);
        }
    }
    auto alike = [&](std::size_t i, std::size_t k) {
        const EventSeen& x = before.events[i];
        const EventSeen& y = before.events[k];
        const EventSeen& to_x = after.events[matched[i]];
        const EventSeen& to_y = after.events[matched[k]];
        return exactly(x, y) && removable(x) == removable(y) &&
               marker_unfit(x) == marker_unfit(y) && same_event(x, to_y) && same_event(y, to_x);
    };
    for (bool better = true; better;) {
        better = false;
        for (std::size_t p = 0; p < kept.size(); ++p) {
            for (std::size_t q = p + 1; q < kept.size(); ++q) {
                const std::size_t i = kept[p], k = kept[q];
                if (matched[i] == matched[k] || !alike(i, k)) {
                    continue;
                }
                Change change;
                count(i, matched[i], -1, change);
                count(k, matched[k], -1, change);
                count(i, matched[k], 1, change);
                count(k, matched[i], 1, change);
                if (change.distinct < 0 || (change.distinct == 0 && change.squares > 0)) {
                    std::swap(matched[i], matched[k]);
                    better = true;
                    continue;
                }
                Change undone;
                count(i, matched[k], -1, undone);
                count(k, matched[i], -1, undone);
                count(i, matched[i], 1, undone);
                count(k, matched[k], 1, undone);
            }
        }
    }
}

std::string terminal_text(const EventSeen& e) {
    return e.mac
               ? shown(*e.mac) + " (model " + std::to_string(e.model) + ", " + shown(e.alias) + ")"
               : "brak";
}

bool source_is(const EventSeen& e, const char* source) {
    return e.source.type == Value::Text && e.source.bytes == source;
}

// What the user did to the events stays as it was: each kept event keeps its source (a
// downloaded event shown, deleted, or one added in the program), the employee it names and
// the event it corrects (or the event that took that one's place as its twin). One change
// is the program's own: where the index made a corrected event one with its twin, the
// correction corrects the twin kept, which therefore counts as replaced (deleted).
void check_hand_work(const Held& before, const Held& after, const std::vector<std::size_t>& matched,
                     const std::map<std::string, std::size_t>& kept_of_key, const std::string& step,
                     std::vector<Failure>& failures) {
    auto key_of = [&](std::size_t i) { return index_key(before.events[i]); };
    auto made_one = [&](std::size_t i) {
        const auto key = key_of(i);
        const auto kept = key ? kept_of_key.find(*key) : kept_of_key.end();
        return matched[i] == Matching::kNone && kept != kept_of_key.end() && kept->second > 0;
    };
    // The unique keys of the events that a correction names: where such an event has a twin,
    // the one twin kept is the corrected one (the correction stands for it), whichever went.
    std::set<std::string> corrected;
    for (const EventSeen& c : before.events) {
        if (c.base >= 0 && source_is(c, "APP")) {
            if (const auto key = key_of(static_cast<std::size_t>(c.base))) {
                corrected.insert(*key);
            }
        }
    }
    auto text_of_base = [&](const Held& held, std::int64_t base) {
        return base == EventSeen::kNoBase ? std::string("żadne")
               : base == EventSeen::kLostBase
                   ? std::string("nieistniejące")
                   : event_text(held.events[static_cast<std::size_t>(base)]);
    };
    for (std::size_t i = 0; i < before.events.size(); ++i) {
        const EventSeen& b = before.events[i];
        if (matched[i] == Matching::kNone) {
            // A shown event made one with a deleted twin is no longer shown.
            const auto key = key_of(i);
            if (made_one(i) && !source_is(b, "DELETED") && !corrected.contains(*key)) {
                bool shown_kept = false;
                for (std::size_t k = 0; k < matched.size() && !shown_kept; ++k) {
                    shown_kept = matched[k] != Matching::kNone && key_of(k) == key &&
                                 !source_is(after.events[matched[k]], "DELETED");
                }
                if (!shown_kept) {
                    failures.push_back(
                        {step + ": a shown event made one with a deleted twin", event_text(b)});
                }
            }
            continue;
        }
        const EventSeen& a = after.events[matched[i]];
        const bool known = source_is(b, "USB") || source_is(b, "APP") || source_is(b, "DELETED");
        const auto key = key_of(i);
        const bool replaced =
            source_is(b, "USB") && source_is(a, "DELETED") && key && corrected.contains(*key);
        // A deleted event made one with its shown twin: the row kept is the shown one, which
        // the matching may have paired with the deleted twin in its place.
        bool shown_twin_kept = false;
        if (source_is(b, "DELETED") && !source_is(a, "DELETED") && key) {
            for (std::size_t j = 0; j < before.events.size() && !shown_twin_kept; ++j) {
                shown_twin_kept = j != i && made_one(j) && key_of(j) == key &&
                                  before.events[j].source == a.source;
            }
        }
        if (known && a.source != b.source && !replaced && !shown_twin_kept) {
            failures.push_back(
                {step + ": an event " +
                     (source_is(a, "DELETED")   ? std::string("marked deleted")
                      : source_is(b, "DELETED") ? std::string("restored")
                                                : "given another source (" + shown(b.source) +
                                                      " -> " + shown(a.source) + ")"),
                 event_text(b) + " (" + shown(b.source) + "); afterwards " + shown(a.source)});
        }
        if (!names_its_employee(b, a)) {
            failures.push_back({step + ": an event names another employee than it did",
                                event_text(b) + "; named " + person_text(b.worker) + " (" +
                                    shown(b.worker_ref) + "), afterwards " + person_text(a.worker) +
                                    " (" + shown(a.worker_ref) + ")"});
        }
        // The event it corrects afterwards, as the file's events map to it.
        bool base_ok = false;
        // The base made one with a twin kept as a hand event (the correction itself, or
        // another correction of it): no original can stand beside that one under the
        // index, and the correction stays as a hand event of its own.
        auto kept_as_hand_event = [&](std::size_t x) {
            if (matched[x] != Matching::kNone || !made_one(x)) {
                return false;
            }
            for (std::size_t k = 0; k < matched.size(); ++k) {
                if (matched[k] != Matching::kNone && key_of(k) == key_of(x) &&
                    source_is(after.events[matched[k]], "APP")) {
                    return true;
                }
            }
            return false;
        };
        if (b.base >= 0 && kept_as_hand_event(static_cast<std::size_t>(b.base))) {
            base_ok = a.base == EventSeen::kNoBase;
        } else if (b.base == EventSeen::kNoBase) {
            base_ok = a.base == EventSeen::kNoBase;
        } else if (b.base == EventSeen::kLostBase || a.base < 0) {
            // A correction of an event that is no more corrects none; a base that stays must
            // stay named.
            const bool base_stays =
                b.base >= 0 && (matched[static_cast<std::size_t>(b.base)] != Matching::kNone ||
                                made_one(static_cast<std::size_t>(b.base)));
            base_ok = a.base < 0 && !base_stays;
        } else {
            const auto x = static_cast<std::size_t>(b.base);
            const auto j = static_cast<std::size_t>(a.base);
            if (matched[x] != Matching::kNone) {
                base_ok = matched[x] == j;
            } else if (made_one(x)) {
                for (std::size_t k = 0; k < matched.size() && !base_ok; ++k) {
                    base_ok = matched[k] == j && key_of(k) == key_of(x);
                }
            }
        }
        if (!base_ok) {
            failures.push_back({step + (b.base == EventSeen::kNoBase
                                            ? ": an event made the correction of another"
                                            : ": a correction cut from the event it corrects"),
                                event_text(b) + " corrects " + text_of_base(before, b.base) +
                                    "; afterwards it corrects " + text_of_base(after, a.base)});
        }
    }
}

// What the corrections afterwards name: no event corrects itself, and each names an event
// that is there (where the file named none that was gone), so that deleting the correction
// brings back its original or, where none is left to restore, removes it as a hand event.
void check_references(const Held& before, const Held& after, const std::string& step,
                      std::vector<Failure>& failures) {
    const bool lost_before =
        std::any_of(before.events.begin(), before.events.end(),
                    [](const EventSeen& e) { return e.base == EventSeen::kLostBase; });
    for (std::size_t i = 0; i < after.events.size(); ++i) {
        const EventSeen& a = after.events[i];
        if (a.base == static_cast<std::int64_t>(i)) {
            failures.push_back({step + ": an event corrects itself", event_text(a)});
        } else if (a.base == EventSeen::kLostBase && !lost_before) {
            failures.push_back(
                {step + ": a correction names an event that is gone", event_text(a)});
        }
    }
}

}  // namespace

std::vector<Failure> check_outcome(const Held& before, const Held& after, const Told& told,
                                   const std::string& step, const fs::path& scratch) {
    std::vector<Failure> failures;
    // Every employee is there afterwards, each as himself.
    bool employee_missing = false;
    {
        std::vector<std::vector<std::size_t>> candidates(before.persons.size());
        for (std::size_t i = 0; i < before.persons.size(); ++i) {
            for (std::size_t j = 0; j < after.persons.size(); ++j) {
                if (same_person(before.persons[i], after.persons[j])) {
                    candidates[i].push_back(j);
                }
            }
        }
        const auto matched = Matching(candidates, after.persons.size()).run();
        for (std::size_t i = 0; i < matched.size(); ++i) {
            if (matched[i] == Matching::kNone) {
                employee_missing = true;
                failures.push_back(
                    {step + ": an employee is missing afterwards", person_text(before.persons[i])});
            }
        }
    }

    // Every event of the file matched to an event afterwards of its own, the events no
    // clean-up may remove first: an event a clean-up removes never takes the place of one
    // that has to stay, and no event afterwards stands for two.
    // How many events of the file hold each unique key: one that holds its key alone has no
    // twin the index could have made it one with.
    std::map<std::string, std::size_t> held_of_key;
    for (const EventSeen& e : before.events) {
        if (const auto key = index_key(e)) {
            ++held_of_key[*key];
        }
    }
    auto has_twin = [&](const EventSeen& e) {
        const auto key = index_key(e);
        return key && held_of_key[*key] > 1;
    };
    std::vector<std::size_t> order(before.events.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return !removable(before.events[i]); });
    std::vector<std::vector<std::size_t>> candidates(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const EventSeen& e = before.events[order[k]];
        for (std::size_t j = 0; j < after.events.size(); ++j) {
            if (same_event(e, after.events[j])) {
                candidates[k].push_back(j);
            }
        }
        std::stable_sort(candidates[k].begin(), candidates[k].end(),
                         [&](std::size_t x, std::size_t y) {
                             return closeness(e, after.events[x]) > closeness(e, after.events[y]);
                         });
    }
    // First the events afterwards alike byte for byte, then those alike in the event's own
    // values (its time, type, kind and source) and the employee it names (whose texts may
    // have been cut; its tag may have been numbered), then, among the rest, those a mended
    // value lets stand for one, those naming the employee it names first: an event with a
    // mended value never takes the place of the event itself, nor one of two alike but for
    // the employee they name the other's place (where the mend of a value of both, a type
    // of a wrong type, lets either stand for either).
    enum class Alike { Wholly, OwnValues, MendedNamingItsEmployee, Mended };
    auto alike = [&](Alike how, const EventSeen& b, const EventSeen& a) {
        switch (how) {
            case Alike::Wholly:
                return closeness(b, a) == kAlike;
            case Alike::OwnValues:
                return b.time == a.time && b.type == a.type && b.marker == a.marker &&
                       b.source == a.source && same_person(b.worker, a.worker);
            case Alike::MendedNamingItsEmployee:
                // A reference to no employee may have been cleared, yet one that names
                // none first takes one that names none.
                return names_its_employee(b, a) &&
                       (b.worker ||
                        (b.worker_ref.type == Value::Null) == (a.worker_ref.type == Value::Null));
            case Alike::Mended:
                break;
        }
        return true;
    };
    std::vector<std::size_t> matched(before.events.size(), Matching::kNone);
    std::vector<char> taken(after.events.size(), 0);
    for (const Alike how :
         {Alike::Wholly, Alike::OwnValues, Alike::MendedNamingItsEmployee, Alike::Mended}) {
        std::vector<std::vector<std::size_t>> now(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (matched[order[k]] != Matching::kNone) {
                continue;
            }
            for (std::size_t j : candidates[k]) {
                if (!taken[j] && alike(how, before.events[order[k]], after.events[j])) {
                    now[k].push_back(j);
                }
            }
        }
        // An event that only few events afterwards can stand for is matched first (among
        // those no clean-up may remove, then the rest), so that one whose mended values let
        // many stand for it never takes the place of the only one another has. Before those
        // with a twin in the file come those without: where mended values (a time of a wrong
        // type, the one time of two twins) let a twin and an event without one stand for the
        // same events afterwards, the twin alone may have been made one with its twin by the
        // index, and the other is matched rather than counted as removed.
        std::vector<std::size_t> seq(order.size());
        for (std::size_t k = 0; k < seq.size(); ++k) {
            seq[k] = k;
        }
        std::stable_sort(seq.begin(), seq.end(), [&](std::size_t x, std::size_t y) {
            const EventSeen& ex = before.events[order[x]];
            const EventSeen& ey = before.events[order[y]];
            const bool rx = removable(ex);
            const bool ry = removable(ey);
            if (rx != ry) {
                return ry;
            }
            const bool tx = has_twin(ex);
            const bool ty = has_twin(ey);
            return tx != ty ? ty : now[x].size() < now[y].size();
        });
        std::vector<std::vector<std::size_t>> by_seq(seq.size());
        for (std::size_t s = 0; s < seq.size(); ++s) {
            by_seq[s] = now[seq[s]];
        }
        const auto found = Matching(by_seq, after.events.size()).run();
        for (std::size_t s = 0; s < seq.size(); ++s) {
            if (found[s] != Matching::kNone) {
                matched[order[seq[s]]] = found[s];
                taken[found[s]] = 1;
            }
        }
    }

    // Of twins that the index made one, the row kept stands for the twin closest to it (a
    // correction kept in place of the deleted original it corrects, with the employee it
    // names), not for the first met where a mended value let either stand for it.
    {
        std::map<std::size_t, std::size_t> of_row;
        for (std::size_t i = 0; i < matched.size(); ++i) {
            if (matched[i] != Matching::kNone) {
                of_row[matched[i]] = i;
            }
        }
        for (std::size_t u = 0; u < matched.size(); ++u) {
            const auto key = index_key(before.events[u]);
            if (matched[u] != Matching::kNone || !key || !has_twin(before.events[u])) {
                continue;
            }
            for (auto& [j, m] : of_row) {
                const EventSeen& a = after.events[j];
                if (index_key(before.events[m]) == key &&
                    removable(before.events[m]) == removable(before.events[u]) &&
                    same_event(before.events[u], a) &&
                    closeness(before.events[u], a) > closeness(before.events[m], a)) {
                    matched[u] = j;
                    matched[m] = Matching::kNone;
                    m = u;
                    break;
                }
            }
        }
    }

    keep_things_whole(before, after, matched);

    // Each employee, tag and terminal of the file stays one, and two stay two.
    {
        OneToOne persons, tags, terminals;
        for (std::size_t i = 0; i < before.events.size(); ++i) {
            if (matched[i] == Matching::kNone) {
                continue;
            }
            const EventSeen& b = before.events[i];
            const EventSeen& a = after.events[matched[i]];
            if (b.owner && a.owner) {
                persons.add(person_key(b.owner), person_key(a.owner), person_text(b.owner),
                            person_text(a.owner));
            }
            if (const auto tag = tag_identity(b); tag && a.tag == EventSeen::Tag::Row) {
                tags.add(*tag, std::to_string(a.card_row),
                         "znacznik " + (b.tag == EventSeen::Tag::ByValue ? shown(b.card_ref)
                                                                         : shown(b.token)),
                         "znacznik " + shown(a.token));
            }
            if (b.worker && a.worker) {
                persons.add(person_key(b.worker), person_key(a.worker), person_text(b.worker),
                            person_text(a.worker));
            }
            if (const auto terminal = terminal_identity(b); terminal && a.mac) {
                terminals.add(*terminal, std::to_string(a.device_row), terminal_text(b),
                              terminal_text(a), may_join(b));
            }
            // An event kept under a terminal whose model cannot record its kind.
            if (!terminal_record(a) && !marker_unfit(b) && marker_unfit(a)) {
                failures.push_back(
                    {step + ": an event afterwards under a terminal whose model does not fit it",
                     event_text(b) + "; afterwards: " + event_text(a)});
            }
        }
        persons.check(step, "employee", failures);
        tags.check(step, "tag", failures);
        terminals.check(step, "terminal", failures);
    }

    std::vector<char> moved_to(after.events.size(), 0);  // told with the event it holds

    // The events of the file that went: removed by a clean-up, made one with another by the
    // unique index of events, or lost (each a failure).
    std::map<std::string, std::size_t> kept_of_key;
    for (std::size_t i = 0; i < before.events.size(); ++i) {
        if (const auto key = index_key(before.events[i])) {
            kept_of_key[*key] += matched[i] != Matching::kNone ? 1 : 0;
        }
    }
    std::vector<const EventSeen*> gone;  // removed or made one: held by a copy named
    std::size_t removable_gone = 0, untagged_gone = 0, made_one = 0;
    // Per unique key, the events that went: removable ones, and all.
    std::map<std::string, std::pair<std::size_t, std::size_t>> gone_of_key;
    bool wrong_typed_gone = false;
    for (std::size_t i = 0; i < before.events.size(); ++i) {
        if (matched[i] != Matching::kNone) {
            continue;
        }
        const EventSeen& e = before.events[i];
        const auto key = index_key(e);
        const bool twin = key && held_of_key[*key] > 1;
        wrong_typed_gone = wrong_typed_gone || e.wrong_typed;
        if (twin) {
            auto& [removable_of_key, all_of_key] = gone_of_key[*key];
            removable_of_key += removable(e) ? 1 : 0;
            ++all_of_key;
        }
        if (removable(e)) {
            ++removable_gone;
            untagged_gone += untagged(e) ? 1 : 0;
            gone.push_back(&e);
            continue;
        }
        if (twin && kept_of_key[*key] > 0) {
            ++made_one;  // its twin stays
            gone.push_back(&e);
            continue;
        }
        // Where it went: an event afterwards at the same time and of the same type.
        std::string now;
        for (std::size_t j = 0; j < after.events.size(); ++j) {
            const auto& a = after.events[j];
            if (plain_text(e.time, kTextBound) && a.time == e.time && a.type == e.type) {
                now = "; afterwards at that time: " + event_text(a);
                moved_to[j] = 1;
                break;
            }
        }
        if (now.empty()) {
            gone.push_back(&e);  // removed: counted by the notice that removed it
            ++removable_gone;
        }
        failures.push_back(
            {step + ": an event " +
                 (now.empty() ? "removed" : "under another employee, tag or terminal") + " (" +
                 trait_of(e) + ")",
             event_text(e) + now});
    }

    // An event afterwards that the file did not hold.
    for (std::size_t j = 0; j < after.events.size(); ++j) {
        if (!taken[j] && !moved_to[j]) {
            failures.push_back({step + ": an event afterwards that the file did not hold",
                                event_text(after.events[j])});
        }
    }

    check_hand_work(before, after, matched, kept_of_key, step, failures);
    check_references(before, after, step, failures);

    std::string all_told;
    for (const auto& text : told.texts) {
        all_told += text + "\n";
        if (text.size() > 64 * 1024) {
            failures.push_back({step + ": a notice longer than 64 KiB",
                                std::to_string(text.size()) + " bajtów: " + text.substr(0, 200)});
        }
    }
    const std::string some = gone.empty() ? "" : ", e.g. " + event_text(*gone.front());
    // What the notices claim against what went.
    if ((!gone.empty() || employee_missing) &&
        all_told.find("każdy wiersz został zachowany") != std::string::npos) {
        failures.push_back({step + ": the notice says every row was kept though one went",
                            std::to_string(gone.size()) + " gone" + some});
    }
    if (wrong_typed_gone && all_told.find("do nich należy, zostały") != std::string::npos) {
        failures.push_back(
            {step + ": the notice says the rows of values of a wrong type stayed though one went",
             "told: " + all_told.substr(0, 300)});
    }
    // Each clean-up counts what it removed ("usuniętych zdarzeń: N"), and the index's merge
    // what it made one; together, every event that went.
    const std::size_t told_removed = removed_counts(all_told);
    const std::size_t told_merged = merged_counts(all_told);
    // Twins that went, beyond one of each key that no event afterwards stands for: what
    // the index may have made one. A removable one may have gone either way.
    std::size_t may_be_made_one = 0, removable_may_be_made_one = 0;
    for (const auto& [key, counts] : gone_of_key) {
        const auto& [removable_of_key, all_of_key] = counts;
        const bool none_kept = kept_of_key[key] == 0;
        may_be_made_one += all_of_key - (none_kept ? 1 : 0);
        removable_may_be_made_one +=
            removable_of_key - (none_kept && removable_of_key == all_of_key ? 1 : 0);
    }
    // Where every such twin could be removed by a clean-up, the clean-up's count may hold them.
    if (may_be_made_one > removable_may_be_made_one && told_merged == 0) {
        failures.push_back(
            {step + ": the unique index of events made events one and no notice counts them",
             std::to_string(may_be_made_one) + " made one" + some +
                 "; told: " + all_told.substr(0, 300)});
    }
    const bool counted = told_merged == 0
                             ? told_removed <= removable_gone &&
                                   told_removed + removable_may_be_made_one >= removable_gone
                             : told_removed + told_merged == removable_gone + made_one &&
                                   told_merged <= may_be_made_one;
    if (!counted) {
        failures.push_back({step + ": the notices do not count the events that went",
                            std::to_string(removable_gone) + " removed, " +
                                std::to_string(made_one) + " made one by the index; told " +
                                std::to_string(told_removed) + " removed, " +
                                std::to_string(told_merged) + " made one" + some +
                                "; told: " + all_told.substr(0, 300)});
    }
    if (const auto count = untagged_count(all_told); count && *count > untagged_gone) {
        failures.push_back(
            {step + ": the clean-up of events without a tag counts more than went",
             "told " + std::to_string(*count) + ", gone " + std::to_string(untagged_gone)});
    }
    if (!gone.empty()) {
        // Every event that went is held, as the file held it, by a copy the notice names.
        std::vector<Held> copies;
        std::string looked;
        for (const auto& copy : named_files(all_told, told.folder)) {
            looked += " " + copy.string();
            if (!fs::is_regular_file(copy)) {
                continue;
            }
            try {
                Held held = read_held(copy, scratch);
                copies.push_back(told.as_the_file_has_it ? told.as_the_file_has_it(std::move(held))
                                                         : std::move(held));
            } catch (const std::exception& ex) {
                looked += " (" + std::string(ex.what()) + ")";
            }
        }
        const auto missing = std::find_if(gone.begin(), gone.end(), [&](const EventSeen* e) {
            return std::none_of(copies.begin(), copies.end(), [&](const Held& in_copy) {
                return std::any_of(in_copy.events.begin(), in_copy.events.end(),
                                   [&](const EventSeen& c) { return exactly(*e, c); });
            });
        });
        if (missing != gone.end()) {
            failures.push_back({step + ": no copy named in the notice holds the events that went",
                                std::to_string(gone.size()) +
                                    " gone, not held: " + event_text(**missing) +
                                    "; named:" + (looked.empty() ? " none" : looked)});
        }
    }
    return failures;
}

}  // namespace zud::db::family
