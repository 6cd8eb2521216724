#include "db/text_bounds.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>

#include "platform/log.h"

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
// The longest piece of a text the notice quotes, in characters.
constexpr int kQuotedChars = 40;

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

// SQL of `column` as the notice quotes it: its first `chars` characters, and "…"
// when it is longer; '' for NULL.
std::string quoted_sql(const std::string& column, std::size_t chars = kQuotedChars) {
    const std::string text = "CAST(" + column + " AS TEXT)";
    const std::string n = std::to_string(chars);
    return "COALESCE(CASE WHEN length(" + text + ") > " + n + " THEN substr(" + text + ", 1, " + n +
           ") || '…' ELSE " + text + " END, '')";
}

// What the user is told a row of `table` is: SQL of one text for the row `?1`, and the
// name of the rows in the notice.
struct RowNaming {
    std::string label_sql;
    const char* rows;
};

// Rows are named after the cut, by what tells two of them apart: an employee by his tags
// (or, without one, his position and department), a tag and a terminal by their keys,
// unique once cut and quoted whole up to their bound, an event by its tag and terminal.
RowNaming row_naming(std::string_view table) {
    const std::string name = quoted_sql("w.first_name") + " || ' ' || " + quoted_sql("w.last_name");
    const std::string token = quoted_sql("c.token", kTagTokenMaxChars);
    if (table == "workers") {
        return {"SELECT " + quoted_sql("first_name") + " || ' ' || " + quoted_sql("last_name") +
                    " || COALESCE(' (znacznik ' || (SELECT group_concat(t, ', ') FROM (SELECT " +
                    token +
                    " AS t FROM cards c WHERE c.worker_id = workers.id ORDER BY c.id)) || ')', "
                    "' (bez znacznika' || CASE WHEN COALESCE(position, '') <> '' OR "
                    "COALESCE(department, '') <> '' THEN ': ' || " +
                    quoted_sql("COALESCE(position, '')") + " || ', ' || " +
                    quoted_sql("COALESCE(department, '')") +
                    " ELSE '' END || ')') FROM workers "
                    "WHERE rowid = ?1",
                "pracowników"};
    }
    if (table == "cards") {
        return {"SELECT " + quoted_sql("token", kTagTokenMaxChars) +
                    " || COALESCE(' (' || (SELECT " + name +
                    " FROM workers w WHERE w.id = cards.worker_id) || ')', '') FROM cards WHERE "
                    "rowid = ?1",
                "znaczników RFID"};
    }
    if (table == "devices") {
        return {
            "SELECT " + quoted_sql("mac", kTerminalKeyMaxChars) + " FROM devices WHERE rowid = ?1",
            "rejestratorów"};
    }
    return {"SELECT " + quoted_sql("occurred_at") + " || COALESCE(', znacznik ' || (SELECT " +
                token + " FROM cards c WHERE c.id = events.card_id), '') || " +
                "COALESCE(', rejestrator ' || (SELECT " +
                quoted_sql("d.mac", kTerminalKeyMaxChars) +
                " FROM devices d WHERE d.id = events.device_id), '') FROM events WHERE rowid = ?1",
            "zdarzeń"};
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

// How one text came out of the cut.
enum class Cut { Plain, Numbered, KeptWhole };

bool unique_conflict(SQLite::Database& db) {
    const int code = db.getExtendedErrorCode();
    return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// The statement that rewrites one column of one row: ?1 characters of the text, then ?2.
class ColumnCut {
public:
    ColumnCut(SQLite::Database& db, const TextBound& b)
        : db_(db),
          bound_(b),
          update_(db, std::string("UPDATE ") + b.table + " SET " + b.column + " = substr(" +
                          b.column + ", 1, ?1) || ?2 WHERE rowid = ?3") {}

    // Throws on any failure but a repeat of another row's unique texts.
    Cut cut(std::int64_t rowid) {
        if (attempt(rowid, "")) {
            return Cut::Plain;
        }
        for (int tries = 0; tries < kNumberAttempts; ++tries) {
            if (attempt(rowid, " (" + std::to_string(next_number_++) + ")")) {
                return Cut::Numbered;
            }
        }
        return Cut::KeptWhole;
    }

private:
    bool attempt(std::int64_t rowid, const std::string& ending) {
        update_.bind(1, static_cast<std::int64_t>(bound_.max_chars - ending.size()));
        update_.bind(2, ending);
        update_.bind(3, rowid);
        const int rc = update_.tryExecuteStep();
        const bool conflict = rc != SQLITE_DONE && unique_conflict(db_);
        const std::string error = rc == SQLITE_DONE || conflict ? "" : db_.getErrorMsg();
        update_.tryReset();
        if (rc == SQLITE_DONE) {
            return true;
        }
        if (!conflict) {
            throw std::runtime_error(error);
        }
        return false;
    }

    SQLite::Database& db_;
    const TextBound& bound_;
    SQLite::Statement update_;
    int next_number_ = 2;
};

// One line of the notice: the row and the field, and what became of the text when it is
// not a plain cut.
std::string notice_item(const std::string& row_name, const TextBound& bound, Cut how) {
    std::string item = row_name + " — " + bound.field;
    if (how == Cut::Numbered) {
        item += " (z dodanym numerem, bo skrócony tekst powtórzyłby inny wiersz)";
    } else if (how == Cut::KeptWhole) {
        item += " (bez zmian, bo skrócony tekst powtórzyłby inny wiersz)";
    }
    return item;
}

}  // namespace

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
    // Column names are the program's constants, never outside text.
    return std::string("typeof(") + b.column + ") IN ('text', 'blob') AND length(" + b.column +
           ") > " + std::to_string(b.max_chars);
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
        while (q.executeStep()) {
            const std::int64_t rowid = q.getColumn(0).getInt64();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (q.getColumn(static_cast<int>(i + 1)).getInt() != 0) {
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
        SQLite::Transaction transaction(db);
        std::map<const TextBound*, std::unique_ptr<ColumnCut>> cuts;
        struct Counts {
            int plain = 0;
            int numbered = 0;
            int whole = 0;
        };
        std::map<const TextBound*, Counts> counts;
        std::vector<Cut> hows;
        for (const LongText& t : found.found) {
            auto& cut = cuts[t.bound];
            if (!cut) {
                cut = std::make_unique<ColumnCut>(db, *t.bound);
            }
            const Cut how = cut->cut(t.rowid);
            Counts& c = counts[t.bound];
            (how == Cut::Plain ? c.plain : how == Cut::Numbered ? c.numbered : c.whole) += 1;
            hows.push_back(how);
        }
        // The first rows, named as they now stand.
        std::vector<std::string> items;
        std::string row_name;
        for (std::size_t i = 0; i < found.found.size() && i < kNamedLongTexts; ++i) {
            const LongText& t = found.found[i];
            if (i == 0 || t.rowid != found.found[i - 1].rowid) {
                row_name = whose(db, table, t.rowid);
            }
            items.push_back(notice_item(row_name, *t.bound, hows[i]));
        }
        transaction.commit();
        for (const auto& [b, c] : counts) {
            if (c.plain + c.numbered > 0) {
                const std::string numbered =
                    c.numbered > 0 ? ", w tym z dodanym numerem: " + std::to_string(c.numbered)
                                   : "";
                lg()->warn(
                    "Skrócono teksty kolumny {}.{} do {} znaków: {}{} (pełne teksty w kopii {})",
                    table, b->column, b->max_chars, c.plain + c.numbered, numbered, copy_name);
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
            notice.starts_with(kMendedNoticeStart)) {
            out.cut_texts += (out.cut_texts.empty() ? "" : "\n\n") + notice;
        } else {
            out.errors.push_back(std::move(notice));
        }
    }
    return out;
}

}  // namespace zud::db
