#include "db/text_bounds.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>

#include <string_view>

#include "db/worker_texts.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// A hash of Wi-Fi authorisation or a password the program only carries: far longer
// than any the terminals use, far shorter than what would weigh on the lists.
constexpr std::size_t kCarriedTextMaxChars = 256;
// A MAC (17 characters) or a terminal's name without one ("K715W-" and a number).
constexpr std::size_t kTerminalKeyMaxChars = 32;
// What a terminal stores as its alias: at most 60 bytes.
constexpr std::size_t kAliasMaxChars = 60;

// The condition of a row of `table` holding any text over its bound.
std::string any_over_bound(std::string_view table) {
    std::string condition;
    for (const auto& b : text_bounds()) {
        if (table == b.table) {
            condition += (condition.empty() ? "(" : ") OR (") + over_bound_condition(b);
        }
    }
    return condition.empty() ? "0" : condition + ")";
}

}  // namespace

const std::vector<TextBound>& text_bounds() {
    static const std::vector<TextBound> bounds = {
        {"workers", "first_name", kWorkerTextMaxChars},
        {"workers", "last_name", kWorkerTextMaxChars},
        {"workers", "position", kWorkerTextMaxChars},
        {"workers", "department", kWorkerTextMaxChars},
        {"workers", "password", kCarriedTextMaxChars},
        {"cards", "token", kTagTokenMaxChars},
        {"devices", "mac", kTerminalKeyMaxChars},
        {"devices", "alias", kAliasMaxChars},
        {"devices", "server_auth", kCarriedTextMaxChars},
        {"events", "occurred_at", kEventTextMaxChars},
        {"events", "event_type", kEventTextMaxChars},
        {"events", "event_marker", kEventTextMaxChars},
        {"events", "event_source", kEventTextMaxChars},
    };
    return bounds;
}

std::string over_bound_condition(const TextBound& b) {
    // Column names are the program's constants, never outside text.
    return std::string("typeof(") + b.column + ") IN ('text', 'blob') AND length(" + b.column +
           ") > " + std::to_string(b.max_chars);
}

std::vector<std::string> cut_long_texts(SQLite::Database& db, SafetyCopy& copy, const char* table) {
    std::vector<std::string> notices;
    const std::string any = any_over_bound(table);
    try {
        SQLite::Statement found(
            db, std::string("SELECT EXISTS (SELECT 1 FROM ") + table + " WHERE " + any + ")");
        if (!found.executeStep() || found.getColumn(0).getInt() == 0) {
            return notices;
        }
    } catch (const std::exception& e) {
        lg()->error("Błąd sprawdzania długości tekstów tabeli {}: {}", table, e.what());
        return notices;
    }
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
    try {
        SQLite::Transaction transaction(db);
        for (const auto& b : text_bounds()) {
            if (std::string_view(b.table) != table) {
                continue;
            }
            // A cut that would repeat another row's unique texts is left to the step
            // below.
            const int cut =
                db.exec(std::string("UPDATE OR IGNORE ") + table + " SET " + b.column +
                        " = substr(" + b.column + ", 1, " + std::to_string(b.max_chars) +
                        ") WHERE " + over_bound_condition(b));
            if (cut > 0) {
                lg()->warn(
                    "Skrócono {} zbyt długich tekstów kolumny {}.{} do {} znaków (pełne "
                    "teksty w kopii {})",
                    cut, table, b.column, b.max_chars, copy.path()->string());
            }
        }
        const int removed = db.exec(std::string("DELETE FROM ") + table + " WHERE " + any);
        transaction.commit();
        if (removed > 0) {
            lg()->warn(
                "Odłożono {} wierszy tabeli {}, których skrócony tekst powtórzyłby inny "
                "wiersz, do kopii {}",
                removed, table, copy.path()->string());
            notices.push_back("W bazie danych było " + std::to_string(removed) +
                              " wierszy tabeli " + table +
                              " z tekstem dłuższym, niż program przechowuje, a po jego skróceniu "
                              "takim samym jak w innym wierszu. Odłożono je do kopii " +
                              copy.path()->string() + ".");
        }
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

}  // namespace zud::db
