/*
 * Decides by table and column names whether an SQLite file is the program's own, looks for damaged
 * pages, and opens a file for reading without altering it. FileView picks the route: a file
 * without companions is opened where it lies through open_immutable, one with companions is copied
 * first and SQLite works on the copy. foreign_file_reason and check_pages run on whatever
 * connection they are given; the first returns a text, the second throws. about_the_contents sorts
 * exceptions, so that a caller can tell a fault in the contents from a failure such as a lock.
 */
#include "db/database_probe.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "db/database_files.h"
#include "db/safety_copy.h"
#include "platform/ascii_case.h"

namespace zud::db {

namespace {

// A table of the program's: the columns without which a table of that name is not one,
// and the columns of which it has at least one (no other program's table of that name
// is likely to have them).
struct OwnTable {
    const char* name;
    std::vector<const char*> key_columns;
    std::vector<const char*> own_columns;
};

// Built on the first call and shared afterwards. The names must stay in lower case, because
// foreign_file_reason looks them up among lowered names, and their order decides which mismatch is
// reported first.
const std::vector<OwnTable>& own_tables() {
    static const std::vector<OwnTable> tables = {
        {"workers", {"first_name", "last_name"}, {"position", "department"}},
        {"cards", {"token"}, {"worker_id"}},
        {"events", {"occurred_at", "event_type"}, {"card_id", "event_marker", "event_source"}},
        {"devices", {"mac"}, {"alias", "server_auth", "model_number", "connection"}},
    };
    return tables;
}

// "a", "a i b", "a, b i c" (with `last` "ani": "a, b ani c").
std::string listed(const std::vector<std::string>& items, const char* last = " i ") {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The test for the first item comes before the test for the last, so a single item is
        // written without a joining word.
        out += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    }
    return out;
}

// What SQLite reads `path` with: "file://", an empty authority, and the absolute path with
// '%', '?' and '#' escaped. Without the authority a path beginning "//" (which Linux reads
// as "/") would give "file://host/…", whose host SQLite refuses.
std::string file_uri(const fs::path& path, std::string_view query) {
    std::string uri = "file://";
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

}  // namespace

// Tells rows of the page check that complain of a stored value from rows that report damaged
// structure; check_pages passes over the former, since such a file can still be read.
bool about_a_value(const std::string& row) {
    return row.starts_with("NULL value in ") || row.starts_with("CHECK constraint failed") ||
           row.find(" value in ") != std::string::npos;
}

bool about_the_contents(const std::exception& e) {
    if (dynamic_cast<const ForeignDatabase*>(&e) != nullptr) {
        return true;
    }
    if (const auto* failure = dynamic_cast<const SQLite::Exception*>(&e)) {
        // The low byte is the primary result code; extended codes add detail above it.
        // SQLITE_CORRUPT_VTAB is 267, and 267 & 0xFF is 11, SQLITE_CORRUPT.
        const int code = failure->getErrorCode() & 0xFF;
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    }
    return false;
}

namespace {

bool no_room(const std::error_code& ec) {
    return ec.value() == ENOSPC || ec.value() == EDQUOT || ec.value() == EFBIG;
}

// Copies `from` to `to` (replacing it), the copy the user's alone.
void copy_private(const fs::path& from, const fs::path& to) {
    if (const int err = copy_file_bytes(from, to); err != 0) {
        const std::error_code ec(err, std::generic_category());
        // A full disk, a spent quota and a file over the size limit get a type of their own, so a
        // caller can tell them from other copy failures.
        if (no_room(ec)) {
            throw NoRoomForCopy(ec.message());
        }
        throw fs::filesystem_error("kopia pliku bazy danych", from, to, ec);
    }
}

}  // namespace

ForeignDatabase::ForeignDatabase(const std::string& reason)
    : std::runtime_error(
          "to nie jest baza danych tego programu, lecz plik SQLite innego programu: " + reason) {}

std::optional<std::string> foreign_file_reason(SQLite::Database& db) {
    // The stored names as they are: SQLite compares them without regard to ASCII case.
    std::vector<std::pair<std::string, std::string>> tables;  // lower case, as stored
    {
        // substr is used for the prefix since '_' in a LIKE pattern matches any character. Views
        // are not counted: a file holding nothing but views passes as new.
        SQLite::Statement q(db,
                            "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                            "substr(name, 1, 7) != 'sqlite_'");
        while (q.executeStep()) {
            const std::string name = q.getColumn(0).getString();
            tables.emplace_back(ascii_lower(name), name);
        }
    }
    if (tables.empty()) {
        return std::nullopt;  // a new database
    }
    bool own_found = false;
    for (const auto& table : own_tables()) {
        auto stored = std::find_if(tables.begin(), tables.end(),
                                   [&](const auto& t) { return t.first == table.name; });
        if (stored == tables.end()) {
            continue;
        }
        // One table of the program's is enough; tables of other names beside it do not make the
        // file foreign.
        own_found = true;
        std::vector<std::string> columns;
        // The name is bound as a value, so quotes or spaces in it need no escaping.
        SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?1)");
        info.bind(1, stored->second);
        while (info.executeStep()) {
            if (!info.getColumn(0).isNull()) {
                columns.push_back(ascii_lower(info.getColumn(0).getString()));
            }
        }
        auto has = [&](const char* column) {
            return std::find(columns.begin(), columns.end(), column) != columns.end();
        };
        std::vector<std::string> missing;
        for (const char* column : table.key_columns) {
            if (!has(column)) {
                missing.emplace_back(column);
            }
        }
        // The first table that fails ends the search. A workers table with first_name alone leaves
        // "last_name" missing and gives "tabela workers nie ma kolumny last_name".
        if (!missing.empty()) {
            return std::string("tabela ") + table.name + " nie ma " +
                   (missing.size() == 1 ? "kolumny " : "kolumn ") + listed(missing);
        }
        if (std::none_of(table.own_columns.begin(), table.own_columns.end(), has)) {
            const std::vector<std::string> own(table.own_columns.begin(), table.own_columns.end());
            return std::string("tabela ") + table.name + " nie ma " +
                   (own.size() == 1 ? "kolumny " + own.front()
                                    : "żadnej z kolumn " + listed(own, " ani "));
        }
    }
    if (!own_found) {
        return std::string("nie ma w nim żadnej z tabel workers, cards, events i devices");
    }
    return std::nullopt;
}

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
            // Rows past the third are counted but not quoted, which keeps the message short.
            if (++rows <= 3) {
                found += (found.empty() ? "" : "; ") + row;
            }
        }
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xFF;
        // Damage can also stop the check itself with an error. That is reported like damage the
        // check lists, while other errors, such as a busy file, go on to the caller unchanged.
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

// Bytes 18 and 19 of an SQLite header are the write and read versions, and 2 in either means WAL.
// A missing file or one shorter than 20 bytes gives false.
bool header_says_wal(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    return in.gcount() == sizeof header && (header[18] == 2 || header[19] == 2);
}

// A -wal or -journal counts by being there; a -shm alone counts just where the header says WAL.
bool has_companions(const fs::path& path) {
    return present(with_suffix(path, "-wal")) || present(with_suffix(path, "-journal")) ||
           (present(with_suffix(path, "-shm")) && header_says_wal(path));
}

// With immutable=1 SQLite takes no locks and looks at no companion, so content held in a -wal
// would go unseen. OPEN_URI is needed for the query to be read, and OPEN_NOMUTEX means that two
// threads must not use the connection at once.
std::unique_ptr<SQLite::Database> open_immutable(const fs::path& path) {
    auto db = std::make_unique<SQLite::Database>(
        file_uri(path, "immutable=1"),
        SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
    switch_off_triggers_and_views(*db);
    return db;
}

FileView::FileView(const fs::path& path, const fs::path& copy_at) {
    // An empty `copy_at` forces reading in place, even where companions exist.
    if (copy_at.empty() || !has_companions(path)) {
        db_ = open_immutable(path);
        return;
    }
    // The copy gets what SQLite would do to the file: the -wal played, the journal rolled
    // back, both removed.
    remove_database_files(copy_at);
    // Set before the copying starts; the destructor does not run when a constructor throws, so the
    // handler below cleans up itself.
    copy_ = copy_at;
    try {
        copy_private(path, copy_at);
        // The companions take the copy's name, since SQLite finds them by it. The -shm is left out
        // because SQLite rebuilds it from the -wal.
        for (const char* suffix : {"-wal", "-journal"}) {
            if (present(with_suffix(path, suffix))) {
                copy_private(with_suffix(path, suffix), with_suffix(copy_at, suffix));
            }
        }
        db_ = std::make_unique<SQLite::Database>(copy_at.string(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
        switch_off_triggers_and_views(*db_);
    } catch (...) {
        db_.reset();
        remove_database_files(copy_at);
        throw;
    }
}

FileView::~FileView() {
    // The connection closes first, as SQLite may still write to the files or remove companions
    // while closing.
    db_.reset();
    if (!copy_.empty()) {
        remove_database_files(copy_);
    }
}

fs::path FileView::release_copy() {
    // Closing lets SQLite finish with the companions before the caller takes over the file. The
    // emptied `copy_` keeps the destructor from deleting it; the result is empty when the file was
    // read in place.
    db_.reset();
    return std::exchange(copy_, fs::path());
}

}  // namespace zud::db
