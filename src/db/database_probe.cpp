#include "db/database_probe.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

#include "db/database_files.h"
#include "db/safety_copy.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// The program's tables and the columns without which a table of that name is not one.
struct OwnTable {
    const char* name;
    std::vector<const char*> key_columns;
};

const std::vector<OwnTable>& own_tables() {
    static const std::vector<OwnTable> tables = {
        {"workers", {"first_name", "last_name"}},
        {"cards", {"token"}},
        {"events", {"occurred_at", "event_type"}},
        {"devices", {"mac"}},
    };
    return tables;
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// "a", "a i b", "a, b i c".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == items.size() ? " i " : ", ") + items[i];
    }
    return out;
}

// What SQLite reads `path` with: "file:" and the path with '%', '?' and '#' escaped.
std::string file_uri(const fs::path& path, std::string_view query) {
    std::string uri = "file:";
    for (char c : fs::absolute(path).string()) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    uri += '?';
    uri.append(query);
    return uri;
}

// Whether the header of the file marks it as kept in WAL mode: SQLite then makes a -wal
// and uses the -shm beside it even when no -wal was there.
bool header_says_wal(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    return in.gcount() == sizeof header && (header[18] == 2 || header[19] == 2);
}

// The file alone, read as it lies: SQLite takes no lock, looks at no companion and
// writes nothing.
void probe_file_alone(const fs::path& path) {
    SQLite::Database db(file_uri(path, "immutable=1"),
                        SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
    switch_off_triggers_and_views(db);
    check_readable(db);
}

// A row of "PRAGMA quick_check" about a value (a NULL in a NOT NULL column, a failed
// CHECK, a value of a STRICT table's wrong type), not about the file's pages: the opening
// reads such a file and mends what it must.
bool about_a_value(const std::string& row) {
    return row.starts_with("NULL value in ") || row.starts_with("CHECK constraint failed") ||
           row.find(" value in ") != std::string::npos;
}

// Throws SQLITE_CORRUPT when the pages of `db` are damaged.
void check_pages(SQLite::Database& db) {
    std::string found;
    int rows = 0;
    try {
        SQLite::Statement check(db, "PRAGMA quick_check");
        while (check.executeStep()) {
            const std::string row = check.getColumn(0).getString();
            if (row == "ok" || about_a_value(row)) {
                continue;
            }
            if (++rows <= 3) {
                found += (found.empty() ? "" : "; ") + row;
            }
        }
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xFF;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) {
            throw;
        }
        found = e.what();
        rows = 1;
    }
    if (rows > 0) {
        throw SQLite::Exception("plik bazy danych jest uszkodzony (" + found + ")", SQLITE_CORRUPT);
    }
}

// A failure that tells what the file holds, not that the probe could not be made.
bool about_the_contents(const std::exception& e) {
    if (dynamic_cast<const ForeignDatabase*>(&e) != nullptr) {
        return true;
    }
    if (const auto* failure = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int code = failure->getErrorCode() & 0xFF;
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    }
    return false;
}

}  // namespace

ForeignDatabase::ForeignDatabase(const std::string& reason)
    : std::runtime_error(
          "to nie jest baza danych tego programu, lecz plik SQLite innego programu: " + reason) {}

std::optional<std::string> foreign_file_reason(SQLite::Database& db) {
    std::vector<std::string> tables;
    {
        SQLite::Statement q(db,
                            "SELECT lower(name) FROM sqlite_master WHERE type = 'table' AND "
                            "substr(name, 1, 7) != 'sqlite_'");
        while (q.executeStep()) {
            tables.push_back(q.getColumn(0).getString());
        }
    }
    if (tables.empty()) {
        return std::nullopt;  // a new database
    }
    bool own_found = false;
    for (const auto& table : own_tables()) {
        if (std::find(tables.begin(), tables.end(), table.name) == tables.end()) {
            continue;
        }
        own_found = true;
        std::vector<std::string> columns;
        // The name is one of the constants above, never outside text.
        SQLite::Statement info(db, std::string("PRAGMA table_info(") + table.name + ")");
        while (info.executeStep()) {
            if (!info.getColumn(1).isNull()) {
                columns.push_back(ascii_lower(info.getColumn(1).getString()));
            }
        }
        std::vector<std::string> missing;
        for (const char* column : table.key_columns) {
            if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
                missing.emplace_back(column);
            }
        }
        if (!missing.empty()) {
            return std::string("tabela ") + table.name + " nie ma " +
                   (missing.size() == 1 ? "kolumny " : "kolumn ") + listed(missing);
        }
    }
    if (!own_found) {
        return std::string("nie ma w nim żadnej z tabel workers, cards, events i devices");
    }
    return std::nullopt;
}

void check_readable(SQLite::Database& db) {
    if (auto reason = foreign_file_reason(db)) {
        throw ForeignDatabase(*reason);
    }
}

void probe_database(const fs::path& path) {
    if (!present(path)) {
        return;
    }
    const bool wal = present(with_suffix(path, "-wal"));
    const bool journal = present(with_suffix(path, "-journal"));
    const bool shm_used = present(with_suffix(path, "-shm")) && header_says_wal(path);
    if (!wal && !journal && !shm_used) {
        probe_file_alone(path);
        return;
    }
    // The copy gets what SQLite would do to the file: the -wal played, the journal rolled
    // back, both removed.
    const fs::path copy = staging_file(path, "probe");
    remove_database_files(copy);
    struct Removed {
        const fs::path& copy;
        ~Removed() { remove_database_files(copy); }
    } removed{copy};
    try {
        const auto rw = fs::perms::owner_read | fs::perms::owner_write;
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, rw);
        for (const char* suffix : {"-wal", "-journal"}) {
            if (present(with_suffix(path, suffix))) {
                fs::copy_file(with_suffix(path, suffix), with_suffix(copy, suffix),
                              fs::copy_options::overwrite_existing);
                fs::permissions(with_suffix(copy, suffix), rw);
            }
        }
    } catch (const std::exception& e) {
        // No room for the copy, or no right to make it: what the file alone holds decides.
        lg()->warn("Nie można sprawdzić bazy danych {} na kopii ({}) — sprawdzam sam plik",
                   path.string(), e.what());
        probe_file_alone(path);
        return;
    }
    try {
        SQLite::Database db(copy.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
        switch_off_triggers_and_views(db);
        check_readable(db);
        check_pages(db);
    } catch (const std::exception& e) {
        if (about_the_contents(e)) {
            throw;
        }
        lg()->warn("Nie można sprawdzić bazy danych {} na kopii ({}) — sprawdzam sam plik",
                   path.string(), e.what());
        probe_file_alone(path);
    }
}

}  // namespace zud::db
