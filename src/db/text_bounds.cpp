#include "db/text_bounds.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>

#include "platform/log.h"
#include "platform/log_placed.h"
#include "platform/utf8.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// A terminal's key: a MAC (17 characters) or the name of a terminal without one ("K715W-"
// and a number), far above both, as a tag's number.
constexpr std::size_t kTerminalKeyMaxChars = kTagTokenMaxChars;
// How many numbers a cut that would repeat another row tries before the text stays whole.
constexpr int kNumberAttempts = 100;

// The columns `table` has: a table of an older layout that the opening could not
// rebuild lacks some of the program's.
std::set<std::string> columns_of(SQLite::Database& db, const char* table) {
    std::set<std::string> names;
    SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?)");
    q.bind(1, table);
    while (q.executeStep()) {
        names.insert(q.getColumn(0).getString());
    }
    return names;
}

// The SQL functions that quote a stored text for a notice (add_notice_functions).
constexpr const char* kNoticeTextFunction = "zud_notice_text";
constexpr const char* kNoticeKeyFunction = "zud_notice_key";

// SQL of `column` as the notice quotes it (quoted_text); '' for NULL.
std::string quoted_sql(const std::string& column) {
    return std::string("COALESCE(") + kNoticeTextFunction + "(" + column + "), '')";
}
// SQL of the key `column` (a tag's number, a MAC) as the notice quotes it: whole up to its
// bound; '' for NULL.
std::string quoted_key_sql(const std::string& column) {
    return std::string("COALESCE(") + kNoticeKeyFunction + "(" + column + "), '')";
}

// The SQL function of `Chars` characters: quoted_text of its argument, NULL for NULL.
template <std::size_t Chars>
void quote_value(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const int size = sqlite3_value_bytes(args[0]);
    if (bytes == nullptr && size > 0) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::string quoted =
        bytes == nullptr
            ? std::string()
            : quoted_text(std::string_view(bytes, static_cast<std::size_t>(size)), Chars);
    sqlite3_result_text(context, quoted.data(), static_cast<int>(quoted.size()), SQLITE_TRANSIENT);
}

// What the user is told a row of `table` is: SQL of one text for the row `?1`, and the
// name of the rows in the notice. Where two rows get one text, the texts that tell rows
// of the table apart, whole: SQL of them for the row `?1` and their names.
struct RowNaming {
    std::string label_sql;
    const char* rows;
    std::string keys_sql;
    std::vector<const char*> key_fields;
};

// How many of an employee's tags his name in a notice gives; it counts the others.
constexpr int kNamedTags = 5;

// Rows are named after the cut, by what tells two of them apart: an employee by his tags
// (the first kNamedTags) or, without one, his position and department, a tag and a terminal by
// their keys, unique once cut and quoted whole up to their bound, an event by its tag and terminal.
RowNaming row_naming(std::string_view table) {
    const std::string name = quoted_sql("w.first_name") + " || ' ' || " + quoted_sql("w.last_name");
    const std::string token = quoted_key_sql("c.token");
    const std::string named_tags = std::to_string(kNamedTags);
    if (table == "workers") {
        return {"SELECT " + quoted_sql("first_name") + " || ' ' || " + quoted_sql("last_name") +
                    " || COALESCE(' (znacznik ' || (SELECT group_concat(t, ', ') FROM (SELECT " +
                    token +
                    " AS t FROM cards c WHERE c.worker_id = workers.id ORDER BY c.id LIMIT " +
                    named_tags + ")) || (SELECT CASE WHEN COUNT(*) > " + named_tags +
                    " THEN ' i jeszcze ' || (COUNT(*) - " + named_tags +
                    ") ELSE '' END FROM cards c WHERE c.worker_id = workers.id) || ')', "
                    "' (bez znacznika' || CASE WHEN COALESCE(position, '') <> '' OR "
                    "COALESCE(department, '') <> '' THEN ': ' || " +
                    quoted_sql("COALESCE(position, '')") + " || ', ' || " +
                    quoted_sql("COALESCE(department, '')") +
                    " ELSE '' END || ')') FROM workers "
                    "WHERE rowid = ?1",
                "pracowników",
                "SELECT CAST(first_name AS TEXT), CAST(last_name AS TEXT), (SELECT "
                "group_concat(t, ', ') FROM (SELECT CAST(c.token AS TEXT) AS t FROM cards c "
                "WHERE c.worker_id = workers.id ORDER BY c.id)), CAST(position AS TEXT), "
                "CAST(department AS TEXT) FROM workers WHERE rowid = ?1",
                {"imię", "nazwisko", "znaczniki", "stanowisko", "dział"}};
    }
    if (table == "cards") {
        return {"SELECT " + quoted_key_sql("token") + " || COALESCE(' (' || (SELECT " + name +
                    " FROM workers w WHERE w.id = cards.worker_id) || ')', '') FROM cards WHERE "
                    "rowid = ?1",
                "znaczników RFID",
                "SELECT CAST(token AS TEXT), (SELECT CAST(w.first_name AS TEXT) FROM workers w "
                "WHERE w.id = cards.worker_id), (SELECT CAST(w.last_name AS TEXT) FROM workers "
                "w WHERE w.id = cards.worker_id) FROM cards WHERE rowid = ?1",
                {"numer", "imię pracownika", "nazwisko pracownika"}};
    }
    if (table == "devices") {
        return {"SELECT " + quoted_key_sql("mac") + " FROM devices WHERE rowid = ?1",
                "rejestratorów",
                "SELECT CAST(mac AS TEXT) FROM devices WHERE rowid = ?1",
                {"adres MAC"}};
    }
    return {"SELECT " + quoted_sql("occurred_at") + " || COALESCE(', znacznik ' || (SELECT " +
                token + " FROM cards c WHERE c.id = events.card_id), '') || " +
                "COALESCE(', rejestrator ' || (SELECT " + quoted_key_sql("d.mac") +
                " FROM devices d WHERE d.id = events.device_id), '') FROM events WHERE rowid = ?1",
            "zdarzeń",
            "SELECT CAST(occurred_at AS TEXT), (SELECT CAST(c.token AS TEXT) FROM cards c WHERE "
            "c.id = events.card_id), (SELECT CAST(d.mac AS TEXT) FROM devices d WHERE d.id = "
            "events.device_id), CAST(event_type AS TEXT), CAST(event_marker AS TEXT), "
            "CAST(event_source AS TEXT) FROM events WHERE rowid = ?1",
            {"czas", "znacznik", "rejestrator", "typ", "rodzaj", "źródło"}};
}

// Who or what the row is; its row number when the file's layout gives nothing better.
std::string whose(SQLite::Database& db, std::string_view table, std::int64_t rowid) {
    try {
        SQLite::Statement q(db, row_naming(table).label_sql);
        q.bind(1, rowid);
        if (q.executeStep()) {
            return q.getColumn(0).getString();
        }
    } catch (const std::exception& e) {
        lg()->warn("Nie można nazwać wiersza {} tabeli {}: {}", rowid, table, e.what());
    }
    return "wiersz " + std::to_string(rowid);
}

// The texts of the row `rowid` that tell rows apart (naming.key_fields), NULL as empty;
// none when they cannot be read.
std::vector<std::string> row_keys(SQLite::Database& db, const RowNaming& naming,
                                  std::int64_t rowid) {
    std::vector<std::string> keys;
    try {
        SQLite::Statement q(db, naming.keys_sql);
        q.bind(1, rowid);
        if (q.executeStep()) {
            for (int i = 0; i < q.getColumnCount(); ++i) {
                keys.push_back(q.getColumn(i).isNull() ? std::string()
                                                       : q.getColumn(i).getString());
            }
        }
    } catch (const std::exception& e) {
        lg()->warn("Nie można odczytać tekstów wiersza {}: {}", rowid, e.what());
        keys.clear();
    }
    return keys;
}

// The byte offsets where the characters of `text` start, and its size last: characters as
// the stored texts are read (utf8::decode), an ill-formed sequence counting as one.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); i += utf8::decode(text, i).length) {
        starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

// How many characters all of `texts` begin with alike.
std::size_t common_chars(const std::vector<const std::string*>& texts) {
    std::size_t bytes = texts.front()->size();
    for (const std::string* text : texts) {
        std::size_t same = 0;
        const std::size_t most = std::min(bytes, text->size());
        while (same < most && (*text)[same] == (*texts.front())[same]) {
            ++same;
        }
        bytes = same;
    }
    // Back to the start of the character the first difference falls in.
    const std::vector<std::size_t> starts = char_starts(*texts.front());
    std::size_t chars = 0;
    while (chars + 1 < starts.size() && starts[chars + 1] <= bytes) {
        ++chars;
    }
    return chars;
}

// `field` of a row from its character `from` (counted from 0): the next kQuotedChars
// characters, "…" after them when the text goes on.
std::string text_from(const char* field, const std::string& text, std::size_t from) {
    const std::vector<std::size_t> starts = char_starts(text);
    const std::size_t count = starts.size() - 1;
    if (from >= count) {
        return std::string(field) + " kończy się przed znakiem " + std::to_string(from + 1);
    }
    return std::string(field) + " od znaku " + std::to_string(from + 1) + ": „" +
           quoted_text(std::string_view(text).substr(starts[from])) + "”";
}

// Adds to the name of each row of `group` (rows named alike) what tells it apart from
// the others: the first text from `field` on where they differ, from the first character
// where it does (a number a cut added among it), and again for those still alike; the row
// number when nothing read does. A text whose quoted parts are all alike (they differ only
// in bytes that are no character) tells nothing, and the next is tried: every call either
// splits the group or goes on to the next text, so the naming ends.
void tell_apart(const std::vector<std::size_t>& group, const std::vector<std::int64_t>& rowids,
                const std::vector<std::vector<std::string>>& keys, const RowNaming& naming,
                std::vector<std::string>& names, std::size_t field = 0) {
    const std::size_t fields = naming.key_fields.size();
    auto readable = [&](std::size_t i) { return keys[i].size() == fields; };
    const bool all_read = std::all_of(group.begin(), group.end(), readable);
    for (; all_read && field < fields; ++field) {
        const std::string& first = keys[group.front()][field];
        if (std::none_of(group.begin(), group.end(),
                         [&](std::size_t i) { return keys[i][field] != first; })) {
            continue;
        }
        std::vector<const std::string*> texts;
        for (std::size_t i : group) {
            texts.push_back(&keys[i][field]);
        }
        const std::size_t from = common_chars(texts);
        std::map<std::string, std::vector<std::size_t>> alike;
        for (std::size_t i : group) {
            alike[text_from(naming.key_fields[field], keys[i][field], from)].push_back(i);
        }
        if (alike.size() < 2) {
            continue;
        }
        for (const auto& [part, rows] : alike) {
            for (std::size_t i : rows) {
                names[i] += ", " + part;
            }
        }
        for (const auto& [part, rows] : alike) {
            if (rows.size() > 1) {
                tell_apart(rows, rowids, keys, naming, names, field);
            }
        }
        return;
    }
    for (std::size_t i : group) {
        names[i] += ", wiersz " + std::to_string(rowids[i]);
    }
}

// The texts that tell employees apart when the notice names them as the owners of tags.
const RowNaming& owner_naming() {
    static const RowNaming naming{"",
                                  "",
                                  "SELECT CAST(first_name AS TEXT), CAST(last_name AS TEXT), "
                                  "CAST(position AS TEXT), CAST(department AS TEXT) FROM workers "
                                  "WHERE id = ?1",
                                  {"imię", "nazwisko", "stanowisko", "dział"}};
    return naming;
}

// Tags whose owners are named alike though they are different employees: each owner's name,
// in the parentheses that end the tag's name, gets what tells him apart from the others.
void tell_owners_apart(SQLite::Database& db, const std::vector<std::int64_t>& rowids,
                       std::vector<std::string>& names) {
    // By the owner's name as quoted: the owners (by id), each with the tags of his named.
    std::map<std::string, std::map<std::int64_t, std::vector<std::size_t>>> by_name;
    try {
        SQLite::Statement q(db, "SELECT w.id, " + quoted_sql("w.first_name") + " || ' ' || " +
                                    quoted_sql("w.last_name") +
                                    " FROM cards c JOIN workers w ON w.id = c.worker_id WHERE "
                                    "c.rowid = ?1");
        for (std::size_t i = 0; i < rowids.size(); ++i) {
            q.bind(1, rowids[i]);
            if (q.executeStep() && names[i].ends_with(")")) {
                by_name[q.getColumn(1).getString()][q.getColumn(0).getInt64()].push_back(i);
            }
            q.reset();
        }
    } catch (const std::exception& e) {
        lg()->warn("Nie można odczytać właścicieli znaczników: {}", e.what());
        return;
    }
    const RowNaming& naming = owner_naming();
    for (const auto& [name, owners] : by_name) {
        if (owners.size() < 2) {
            continue;
        }
        std::vector<std::int64_t> ids;
        std::vector<std::vector<std::string>> keys;
        std::vector<std::size_t> group;
        for (const auto& [id, tags] : owners) {
            group.push_back(ids.size());
            ids.push_back(id);
            keys.push_back(row_keys(db, naming, id));
        }
        std::vector<std::string> told(ids.size());
        tell_apart(group, ids, keys, naming, told);
        std::size_t k = 0;
        for (const auto& [id, tags] : owners) {
            for (std::size_t i : tags) {
                names[i].insert(names[i].size() - 1, told[k]);
            }
            ++k;
        }
    }
}

std::vector<std::string> row_names(SQLite::Database& db, std::string_view table,
                                   const std::vector<std::int64_t>& rowids) {
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::size_t>> alike;
    for (std::size_t i = 0; i < rowids.size(); ++i) {
        names.push_back(whose(db, table, rowids[i]));
        alike[names.back()].push_back(i);
    }
    const RowNaming naming = row_naming(table);
    std::vector<std::vector<std::string>> keys(rowids.size());
    std::vector<std::string> told = names;
    if (table == "cards") {
        tell_owners_apart(db, rowids, told);
    }
    for (const auto& [name, group] : alike) {
        if (group.size() < 2) {
            continue;
        }
        for (std::size_t i : group) {
            keys[i] = row_keys(db, naming, rowids[i]);
        }
        tell_apart(group, rowids, keys, naming, told);
    }
    return told;
}

// How one text came out of the cut, and the number a numbered one ends with (" (2)").
enum class Cut { Plain, Numbered, KeptWhole };
struct CutText {
    Cut how = Cut::Plain;
    std::string ending;
};

// The statements that read and rewrite one column of one row: its first characters (as
// utf8::first_characters counts them, so that however its bytes are formed the text keeps
// within its bound), then the ending that makes it unique. A BLOB becomes the text of its
// bytes, as a cut always made it.
class ColumnCut {
public:
    ColumnCut(SQLite::Database& db, const TextBound& b)
        : db_(db),
          bound_(b),
          read_(db, std::string("SELECT CAST(") + b.column + " AS BLOB) FROM " + b.table +
                        " WHERE rowid = ?1"),
          update_(db, std::string("UPDATE ") + b.table + " SET " + b.column +
                          " = ?1 WHERE rowid = ?2") {}

    // Throws on any failure but a repeat of another row's unique texts.
    CutText cut(std::int64_t rowid) {
        read_.bind(1, rowid);
        if (!read_.executeStep()) {
            read_.reset();
            return {Cut::KeptWhole, ""};
        }
        const std::string text = read_.getColumn(0).getString();
        read_.reset();
        if (attempt(text, rowid, "")) {
            return {Cut::Plain, ""};
        }
        for (int tries = 0; tries < kNumberAttempts; ++tries) {
            const std::string ending = " (" + std::to_string(next_number_++) + ")";
            if (attempt(text, rowid, ending)) {
                return {Cut::Numbered, ending};
            }
        }
        return {Cut::KeptWhole, ""};
    }

private:
    bool attempt(std::string_view text, std::int64_t rowid, const std::string& ending) {
        std::string cut(utf8::first_characters(text, bound_.max_chars - ending.size()));
        update_.bind(1, cut + ending);
        update_.bind(2, rowid);
        return try_unique_change(db_, update_);
    }

    SQLite::Database& db_;
    const TextBound& bound_;
    SQLite::Statement read_;
    SQLite::Statement update_;
    int next_number_ = 2;
};

// One line of the notice: the row and the field, and what became of the text when it is
// not a plain cut (the number it ends with now).
std::string notice_item(const std::string& row_name, const TextBound& bound, const CutText& cut) {
    std::string item = row_name + " — " + bound.field;
    if (cut.how == Cut::Numbered) {
        item += " (z dodanym numerem „" + cut.ending.substr(1) +
                "”, bo skrócony tekst powtórzyłby inny wiersz)";
    } else if (cut.how == Cut::KeptWhole) {
        item += " (bez zmian, bo skrócony tekst powtórzyłby inny wiersz)";
    }
    return item;
}

}  // namespace

std::string quoted_text(std::string_view text, std::size_t chars) {
    std::string out;
    std::size_t end = 0;
    for (std::size_t n = 0; n < chars && end < text.size(); ++n) {
        end += log::append_escaped_character(out, text, end);
    }
    return end < text.size() ? out + "…" : out;
}

void add_notice_functions(SQLite::Database& db) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    for (const auto& [name, quote] :
         {std::pair{kNoticeTextFunction, &quote_value<kQuotedChars>},
          std::pair{kNoticeKeyFunction, &quote_value<kTagTokenMaxChars>}}) {
        if (sqlite3_create_function_v2(db.getHandle(), name, 1, flags, nullptr, quote, nullptr,
                                       nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(db.getErrorMsg());
        }
    }
}

const std::vector<TextBound>& text_bounds() {
    static const std::vector<TextBound> bounds = {
        {"workers", "first_name", kStoredTextMaxChars, "imię"},
        {"workers", "last_name", kStoredTextMaxChars, "nazwisko"},
        {"workers", "position", kStoredTextMaxChars, "stanowisko"},
        {"workers", "department", kStoredTextMaxChars, "dział"},
        {"workers", "password", kStoredTextMaxChars, "hasło"},
        {"cards", "token", kTagTokenMaxChars, "numer"},
        {"devices", "mac", kTerminalKeyMaxChars, "adres MAC"},
        {"devices", "alias", kStoredTextMaxChars, "nazwa"},
        {"devices", "server_auth", kStoredTextMaxChars, "dane autoryzacji"},
        {"events", "occurred_at", kEventTextMaxChars, "czas"},
        {"events", "event_type", kEventTextMaxChars, "typ"},
        {"events", "event_marker", kEventTextMaxChars, "rodzaj"},
        {"events", "event_source", kEventTextMaxChars, "źródło"},
    };
    return bounds;
}

std::string over_bound_condition(const TextBound& b) {
    // Column names are the program's constants, never outside text. SQLite's length() counts
    // the bytes that start a character up to the first NUL, so that a text of one such byte
    // and megabytes of others counts as one: the bytes are counted, each character having
    // one at least, and over_bound judges the few texts that have more bytes.
    const std::string c = b.column;
    return "typeof(" + c + ") IN ('text', 'blob') AND length(CAST(" + c + " AS BLOB)) > " +
           std::to_string(b.max_chars);
}

bool over_bound(std::string_view text, const TextBound& b) {
    return utf8::first_characters(text, b.max_chars).size() < text.size();
}

LongTexts find_long_texts(SQLite::Database& db, const char* table) {
    LongTexts out;
    out.table = table;
    std::vector<const TextBound*> columns;
    try {
        // The bounded columns the table has; a text in a column it lacks cannot be long.
        const std::set<std::string> present = columns_of(db, table);
        std::string flags;
        std::string any_over;
        for (const auto& b : text_bounds()) {
            if (std::string_view(b.table) == table && present.contains(b.column)) {
                flags += ", " + over_bound_condition(b);
                any_over += (any_over.empty() ? "(" : ") OR (") + over_bound_condition(b);
                columns.push_back(&b);
            }
        }
        if (columns.empty()) {
            return out;
        }
        SQLite::Statement q(db, std::string("SELECT rowid") + flags + " FROM " + table + " WHERE " +
                                    any_over + ") ORDER BY rowid");
        std::vector<std::unique_ptr<SQLite::Statement>> reads;
        for (const TextBound* b : columns) {
            reads.push_back(std::make_unique<SQLite::Statement>(
                db, std::string("SELECT CAST(") + b->column + " AS BLOB) FROM " + table +
                        " WHERE rowid = ?1"));
        }
        while (q.executeStep()) {
            const std::int64_t rowid = q.getColumn(0).getInt64();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (q.getColumn(static_cast<int>(i + 1)).getInt() == 0) {
                    continue;
                }
                SQLite::Statement& read = *reads[i];
                read.bind(1, rowid);
                const bool over =
                    read.executeStep() && over_bound(read.getColumn(0).getString(), *columns[i]);
                read.reset();
                if (over) {
                    out.found.push_back({rowid, columns[i]});
                }
            }
        }
    } catch (const std::exception& e) {
        lg()->error("Błąd sprawdzania długości tekstów tabeli {}: {}", table, e.what());
        out.found.clear();
        return out;
    }
    return out;
}

std::vector<std::string> cut_long_texts(SQLite::Database& db, SafetyCopy& copy,
                                        const LongTexts& found) {
    std::vector<std::string> notices;
    if (found.found.empty()) {
        return notices;
    }
    const char* table = found.table;
    if (auto made = copy.ensure(db); !made) {
        lg()->error(
            "Błąd kopii zapasowej przed skróceniem zbyt długich tekstów tabeli {} — "
            "teksty pozostają: {}",
            table, made.error());
        return notices;
    }
    // The pages the long texts leave are not overwritten with zeros: the safety copy beside
    // the file keeps those texts whole anyway, and zeroing them would double the cut's writes.
    int secure_delete = -1;
    try {
        SQLite::Statement mode(db, "PRAGMA secure_delete");
        if (mode.executeStep()) {
            secure_delete = mode.getColumn(0).getInt();
        }
        db.exec("PRAGMA secure_delete = OFF");
    } catch (const std::exception& e) {
        lg()->warn("Nie udało się odczytać trybu secure_delete: {}", e.what());
    }
    const std::string copy_name = copy.path()->string();
    try {
        add_notice_functions(db);
        SQLite::Transaction transaction(db);
        std::map<const TextBound*, std::unique_ptr<ColumnCut>> cuts;
        struct Counts {
            int plain = 0;
            int numbered = 0;
            int whole = 0;
        };
        std::map<const TextBound*, Counts> counts;
        std::vector<CutText> hows;
        for (const LongText& t : found.found) {
            auto& cut = cuts[t.bound];
            if (!cut) {
                cut = std::make_unique<ColumnCut>(db, *t.bound);
            }
            CutText how = cut->cut(t.rowid);
            Counts& c = counts[t.bound];
            (how.how == Cut::Plain      ? c.plain
             : how.how == Cut::Numbered ? c.numbered
                                        : c.whole) += 1;
            hows.push_back(std::move(how));
        }
        // The first rows, named as they now stand (the texts of one row follow each other).
        const std::size_t named = std::min(found.found.size(), kNamedLongTexts);
        std::vector<std::int64_t> rowids;
        for (std::size_t i = 0; i < named; ++i) {
            if (i == 0 || found.found[i].rowid != found.found[i - 1].rowid) {
                rowids.push_back(found.found[i].rowid);
            }
        }
        const std::vector<std::string> names = row_names(db, table, rowids);
        std::vector<std::string> items;
        std::size_t row = 0;
        for (std::size_t i = 0; i < named; ++i) {
            if (i > 0 && found.found[i].rowid != found.found[i - 1].rowid) {
                ++row;
            }
            items.push_back(notice_item(names[row], *found.found[i].bound, hows[i]));
        }
        transaction.commit();
        for (const auto& [b, c] : counts) {
            if (c.plain + c.numbered > 0) {
                const std::string numbered =
                    c.numbered > 0 ? ", w tym z dodanym numerem: " + std::to_string(c.numbered)
                                   : "";
                log::write_placed(
                    *lg(), spdlog::level::warn, *copy.path(),
                    "Skrócono teksty kolumny {}.{} do {} znaków: {}{} (pełne teksty w kopii {})",
                    table, b->column, b->max_chars, c.plain + c.numbered, numbered, *copy.path());
            }
            if (c.whole > 0) {
                lg()->warn(
                    "Pozostawiono w całości zbyt długie teksty kolumny {}.{}, bo skrócone "
                    "powtórzyłyby inny wiersz: {}",
                    table, b->column, c.whole);
            }
        }
        std::string notice = kCutNoticeStart + std::string(row_naming(table).rows) +
                             " dłuższe, niż program przechowuje (pełne teksty zachowano w kopii " +
                             copy_name + "): ";
        for (std::size_t i = 0; i < items.size(); ++i) {
            notice += (i == 0 ? "" : "; ") + items[i];
        }
        if (found.found.size() > items.size()) {
            notice += "; pozostałe teksty: " + std::to_string(found.found.size() - items.size());
        }
        notices.push_back(notice + ".");
    } catch (const std::exception& e) {
        if (disk_full_error(db, e)) {
            copy.note_disk_full();
        }
        lg()->error("Błąd skracania zbyt długich tekstów tabeli {}: {}", table, e.what());
    }
    if (secure_delete >= 0) {
        try {
            db.exec("PRAGMA secure_delete = " + std::to_string(secure_delete));
        } catch (const std::exception& e) {
            lg()->warn("Nie udało się przywrócić trybu secure_delete: {}", e.what());
        }
    }
    return notices;
}

OpeningNotices sort_opening_notices(std::vector<std::string> notices) {
    OpeningNotices out;
    for (auto& notice : notices) {
        if (notice.starts_with(kCutNoticeStart) || notice.starts_with(kCarriedNoticeStart) ||
            notice.starts_with(kMendedNoticeStart) || notice.starts_with(kDroppedNoticeStart) ||
            notice.starts_with(kSetAsideNoticeStart) || notice.starts_with(kLeftOutNoticeStart)) {
            out.cut_texts += (out.cut_texts.empty() ? "" : "\n\n") + notice;
        } else {
            out.errors.push_back(std::move(notice));
        }
    }
    return out;
}

bool try_unique_change(SQLite::Database& db, SQLite::Statement& change) {
    const int rc = change.tryExecuteStep();
    const int code = db.getExtendedErrorCode();
    const bool conflict = rc != SQLITE_DONE && (code == SQLITE_CONSTRAINT_UNIQUE ||
                                                code == SQLITE_CONSTRAINT_PRIMARYKEY);
    const std::string error = rc == SQLITE_DONE || conflict ? "" : db.getErrorMsg();
    change.tryReset();
    if (rc == SQLITE_DONE) {
        return true;
    }
    if (!conflict) {
        throw std::runtime_error(error);
    }
    return false;
}

}  // namespace zud::db
