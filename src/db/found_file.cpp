#include "db/found_file.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "db/database_files.h"
#include "db/safety_copy.h"
#include "db/text.h"
#include "platform/ascii_case.h"
#include "platform/errno_text.h"
#include "platform/log.h"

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

const std::vector<OwnTable>& own_tables() {
    static const std::vector<OwnTable> tables = {
        {"workers", {"first_name", "last_name"}, {"position", "department"}},
        {"cards", {"token"}, {"worker_id"}},
        {"events", {"occurred_at", "event_type"}, {"card_id", "event_marker", "event_source"}},
        {"devices", {"mac"}, {"alias", "server_auth", "model_number", "connection"}},
    };
    return tables;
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

bool about_a_value(const std::string& row) {
    return row.starts_with("NULL value in ") || row.starts_with("CHECK constraint failed") ||
           row.find(" value in ") != std::string::npos;
}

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

int contents_code(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int code = failure->getErrorCode() & 0xFF;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            return code;
        }
    }
    return 0;
}

namespace {

// Copies `from` to `to` (replacing it), the copy the user's alone.
void copy_private(const fs::path& from, const fs::path& to) {
    if (const int err = copy_file_bytes(from, to); err != 0) {
        const std::error_code ec(err, std::generic_category());
        if (no_room_errno(err)) {
            throw NoRoomForCopy(errno_text(err));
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
        own_found = true;
        std::vector<std::string> columns;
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

namespace {

// The index a row of "PRAGMA integrity_check" finds damaged in its contents ("row 2 missing
// from index idx_cards_worker", "wrong # of entries in index …", "non-unique entry in index
// …"), or nothing for a row about anything else.
std::optional<std::string> damaged_index(const std::string& row) {
    for (std::string_view start : {"wrong # of entries in index ", "non-unique entry in index "}) {
        if (row.starts_with(start)) {
            return row.substr(start.size());
        }
    }
    constexpr std::string_view missing = " missing from index ";
    if ((row.starts_with("row ") || row.starts_with("rowid ")) &&
        row.find(missing) != std::string::npos) {
        return row.substr(row.find(missing) + missing.size());
    }
    return std::nullopt;
}

}  // namespace

Damage find_damage(SQLite::Database& db, bool pages_only,
                   const std::vector<std::string>& only_tables, bool tables_only) {
    Damage damage;
    int rows = 0;
    auto note = [&](const std::string& row) {
        if (++rows <= 3) {
            damage.found += (damage.found.empty() ? "" : "; ") + row;
        }
        damage.rows.push_back(row);
    };
    std::vector<std::string> checks;
    for (const auto& table : only_tables) {
        checks.push_back(
            std::string(pages_only ? "PRAGMA quick_check(" : "PRAGMA integrity_check(") +
            quoted_identifier(table) + ")");
    }
    if (only_tables.empty() && !tables_only) {
        checks.emplace_back(pages_only ? "PRAGMA quick_check" : "PRAGMA integrity_check");
    }
    try {
        for (const auto& statement : checks) {
            SQLite::Statement check(db, statement);
            while (check.executeStep()) {
                // SQLite may give several findings in one row, a line each.
                const std::string text = check.getColumn(0).getString();
                for (std::size_t at = 0; at < text.size();) {
                    const std::size_t end = std::min(text.find('\n', at), text.size());
                    const std::string row = text.substr(at, end - at);
                    at = end + 1;
                    if (row.empty() || row == "ok") {
                        continue;
                    }
                    if (about_a_value(row)) {
                        if (std::find(damage.values.begin(), damage.values.end(), row) ==
                            damage.values.end()) {
                            damage.values.push_back(row);
                        }
                        continue;
                    }
                    note(row);
                    if (auto index = damaged_index(row);
                        index && damage.kind != Damage::Kind::Pages) {
                        damage.kind = Damage::Kind::Indexes;
                        if (std::find(damage.indexes.begin(), damage.indexes.end(), *index) ==
                            damage.indexes.end()) {
                            damage.indexes.push_back(*index);
                        }
                    } else if (!index) {
                        damage.kind = Damage::Kind::Pages;
                    }
                }
            }
        }
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xFF;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) {
            throw;
        }
        // The check stops at a page it cannot read; what it found before stays found.
        damage.kind = Damage::Kind::Pages;
        damage.found = damage.found.empty() ? e.what() : damage.found + "; " + e.what();
        damage.rows.push_back(e.what());
        damage.sqlite_code = code;
    }
    if (damage.kind != Damage::Kind::Indexes) {
        damage.indexes.clear();
    }
    return damage;
}

void add_values(Damage& damage, const Damage& more) {
    for (const auto& row : more.values) {
        if (std::find(damage.values.begin(), damage.values.end(), row) == damage.values.end()) {
            damage.values.push_back(row);
        }
    }
}

void count_new_values(Damage& played, const Damage& alone) {
    if (played.kind != Damage::Kind::Indexes) {
        return;
    }
    std::vector<std::string> added;
    for (const auto& row : played.values) {
        if (std::find(alone.values.begin(), alone.values.end(), row) == alone.values.end()) {
            added.push_back(row);
        }
    }
    if (added.empty()) {
        return;
    }
    played.kind = Damage::Kind::Pages;
    played.indexes.clear();
    for (const auto& row : added) {
        if (played.rows.size() < 3) {
            played.found += (played.found.empty() ? "" : "; ") + row;
        }
        played.rows.push_back(row);
    }
}

namespace {

// What one finding of SQLite's check is about: a table or an index by name, a page of a tree
// (to be named from the file), or the file as a whole (the free pages, a page counted twice).
struct Subject {
    enum class Kind { Index, Table, TreePage, File };
    Kind kind = Kind::File;
    std::string name;
    std::uint32_t page = 0;
    bool operator==(const Subject&) const = default;
};

// The number at the start of `text`, or nothing.
std::optional<std::uint32_t> leading_number(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

Subject subject_of(const std::string& row) {
    if (auto index = damaged_index(row)) {
        return {Subject::Kind::Index, *index, 0};
    }
    // "On tree page 643 cell 0: …", "On page 12 at right child: …" (SQLite 3.40), and
    // "Tree 5 page 643 cell 0: …" of later versions, which names the tree by its root.
    for (std::string_view start : {"On tree page ", "On page "}) {
        if (row.starts_with(start)) {
            if (auto page = leading_number(std::string_view(row).substr(start.size()))) {
                return {Subject::Kind::TreePage, {}, *page};
            }
        }
    }
    if (row.starts_with("Tree ")) {
        if (auto root = leading_number(std::string_view(row).substr(5))) {
            return {Subject::Kind::TreePage, {}, *root};
        }
    }
    // "NULL value in workers.last_name", "NUMERIC value in devices.alias", "non-TEXT value in
    // cards.token", "CHECK constraint failed in cards".
    for (std::string_view mark : {" value in ", "CHECK constraint failed in "}) {
        if (const std::size_t at = row.find(mark); at != std::string::npos) {
            const std::string rest = row.substr(at + mark.size());
            return {Subject::Kind::Table, rest.substr(0, rest.find('.')), 0};
        }
    }
    return {};
}

// The names of the trees the pages `wanted` belong to, as far as the file tells: a root by
// the schema, any other page by one pass of dbstat (stopped once every page is named, or at
// the first failure, as a damaged tree may end it).
std::map<std::uint32_t, std::string> tree_names(SQLite::Database& db,
                                                std::vector<std::uint32_t> wanted) {
    std::map<std::uint32_t, std::string> names;
    try {
        SQLite::Statement roots(db, "SELECT name, rootpage FROM sqlite_master WHERE rootpage > 0");
        while (roots.executeStep()) {
            const auto root = static_cast<std::uint32_t>(roots.getColumn(1).getInt64());
            if (std::find(wanted.begin(), wanted.end(), root) != wanted.end()) {
                names[root] = roots.getColumn(0).getString();
            }
        }
        if (std::find(wanted.begin(), wanted.end(), 1u) != wanted.end()) {
            names[1] = "sqlite_master";
        }
    } catch (const std::exception&) {
    }
    std::erase_if(wanted, [&](std::uint32_t page) { return names.contains(page); });
    if (wanted.empty()) {
        return names;
    }
    try {
        SQLite::Statement pages(db, "SELECT name, pageno FROM dbstat");
        while (!wanted.empty() && pages.executeStep()) {
            const auto page = static_cast<std::uint32_t>(pages.getColumn(1).getInt64());
            if (const auto at = std::find(wanted.begin(), wanted.end(), page); at != wanted.end()) {
                names[page] = pages.getColumn(0).getString();
                wanted.erase(at);
            }
        }
    } catch (const std::exception&) {
        // What was named before the failure stays named; the rest are told as pages.
    }
    return names;
}

// A name from the file, cut short where it is long (a hostile file's names have no bound),
// never inside a UTF-8 sequence.
std::string shown_name(const std::string& name) {
    constexpr std::size_t kLongest = 64;
    if (name.size() <= kLongest) {
        return name;
    }
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut) + "…";
}

std::string findings_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " nieprawidłowość" : " nieprawidłowości");
}

}  // namespace

std::string damage_summary(const std::vector<std::string>& rows, SQLite::Database* db) {
    std::vector<Subject> subjects;
    std::vector<std::uint32_t> pages;
    for (const auto& row : rows) {
        if (row.starts_with("*** in database ")) {
            continue;  // the heading of the findings of one database, no finding itself
        }
        subjects.push_back(subject_of(row));
        if (subjects.back().kind == Subject::Kind::TreePage &&
            std::find(pages.begin(), pages.end(), subjects.back().page) == pages.end()) {
            pages.push_back(subjects.back().page);
        }
    }
    std::map<std::uint32_t, std::string> named;
    if (db != nullptr && !pages.empty()) {
        named = tree_names(*db, pages);
    }
    // A page named after its tree counts as a finding of that table or index.
    std::vector<std::pair<std::string, std::size_t>> parts;  // in the order first found
    auto count = [&parts](const std::string& what) {
        for (auto& [text, n] : parts) {
            if (text == what) {
                ++n;
                return;
            }
        }
        parts.emplace_back(what, 1);
    };
    auto is_index = [db](const std::string& name) {
        if (db == nullptr) {
            return false;
        }
        try {
            SQLite::Statement q(*db, "SELECT type = 'index' FROM sqlite_master WHERE name = ?1");
            q.bind(1, name);
            return q.executeStep() && q.getColumn(0).getInt() != 0;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::map<std::string, bool> index_names;
    for (const auto& subject : subjects) {
        switch (subject.kind) {
            case Subject::Kind::Index:
                count("indeks " + shown_name(subject.name));
                break;
            case Subject::Kind::Table:
                count("tabela " + shown_name(subject.name));
                break;
            case Subject::Kind::TreePage:
                if (const auto it = named.find(subject.page); it != named.end()) {
                    if (!index_names.contains(it->second)) {
                        index_names[it->second] = is_index(it->second);
                    }
                    count((index_names[it->second] ? "indeks " : "tabela ") +
                          shown_name(it->second));
                } else {
                    count("strony drzewa bazy danych");
                }
                break;
            case Subject::Kind::File:
                count("strony pliku bazy danych");
                break;
        }
    }
    constexpr std::size_t kNamed = 5;
    std::string text;
    std::size_t rest = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i < kNamed) {
            text += (i == 0 ? "" : ", ") + parts[i].first + " — " + findings_text(parts[i].second);
        } else {
            rest += parts[i].second;
        }
    }
    if (rest != 0) {
        text += ", inne części pliku — " + findings_text(rest);
    }
    if (text.empty()) {
        text = "plik bazy danych";
    }
    // SQLite's check stops at its hundredth finding: there may be more.
    constexpr std::size_t kMostFindings = 100;
    if (subjects.size() >= kMostFindings) {
        text += " (kontrola SQLite kończy się na " + std::to_string(kMostFindings) +
                " nieprawidłowościach, może ich być więcej)";
    }
    return text + "; pełny wynik kontroli SQLite w dzienniku zud.log";
}

// The program's tables with few rows, as the file spells them: workers, cards and devices.
std::vector<std::string> small_tables(SQLite::Database& db) {
    std::vector<std::string> found;
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (q.executeStep()) {
        const std::string name = q.getColumn(0).getString();
        const std::string lower = ascii_lower(name);
        if (lower == "workers" || lower == "cards" || lower == "devices") {
            found.push_back(name);
        }
    }
    return found;
}

Damage find_light_damage(SQLite::Database& db) {
    Damage pages = find_damage(db, true);
    if (pages.kind == Damage::Kind::Pages) {
        return pages;
    }
    return find_damage(db, false, small_tables(db), true);
}

std::string damage_text(const Damage& damage) {
    // SQLite's own findings are for the log; the user reads that the file is damaged.
    log::module("db")->error("Uszkodzenie pliku bazy danych (kontrola SQLite): {}", damage.found);
    return "plik bazy danych jest uszkodzony";
}

bool wal_holds_pages(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(with_suffix(path, "-wal"), ec);
    return !ec && size > 32;
}

bool journal_has_header(const fs::path& path) {
    static constexpr unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    // Never waits: a FIFO under the name gives nothing at once.
    const int fd = ::open(with_suffix(path, "-journal").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char header[sizeof kMagic] = {};
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    return got == static_cast<ssize_t>(sizeof header) &&
           std::memcmp(header, kMagic, sizeof kMagic) == 0;
}

std::optional<std::string> not_a_file(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
        const int err = errno;
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        return "to dowiązanie symboliczne do pliku " + target.string() +
               ", którego nie można odczytać (" + errno_text(err) + ")";
    }
    if (S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return S_ISDIR(info.st_mode)    ? "to folder, a nie plik bazy danych"
           : S_ISFIFO(info.st_mode) ? "to potok nazwany (FIFO), a nie plik bazy danych"
           : S_ISSOCK(info.st_mode) ? "to gniazdo, a nie plik bazy danych"
                                    : "to plik urządzenia, a nie plik bazy danych";
}

bool header_says_wal(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    return in.gcount() == sizeof header && (header[18] == 2 || header[19] == 2);
}

bool has_companions(const fs::path& path) {
    return present(with_suffix(path, "-wal")) || present(with_suffix(path, "-journal")) ||
           (present(with_suffix(path, "-shm")) && header_says_wal(path));
}

std::unique_ptr<SQLite::Database> open_immutable(const fs::path& path) {
    auto db = std::make_unique<SQLite::Database>(
        file_uri(path, "immutable=1"),
        SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
    switch_off_triggers_and_views(*db);
    return db;
}

FileView::FileView(const fs::path& path, const fs::path& copy_at,
                   const std::vector<fs::path>& left_out) {
    auto taken = [&](const char* suffix) {
        const fs::path companion = with_suffix(path, suffix);
        return present(companion) &&
               std::find(left_out.begin(), left_out.end(), companion) == left_out.end();
    };
    const bool shm_read = present(with_suffix(path, "-shm")) && header_says_wal(path);
    if (copy_at.empty() || !(taken("-wal") || taken("-journal") || shm_read)) {
        db_ = open_immutable(path);
        return;
    }
    // The copy gets what SQLite would do to the file: the -wal played, the journal rolled
    // back, both removed.
    remove_database_files(copy_at);
    copy_ = copy_at;
    try {
        copy_private(path, copy_at);
        if (taken("-journal")) {
            copy_private(with_suffix(path, "-journal"), with_suffix(copy_at, "-journal"));
        }
        if (taken("-wal")) {
            // A -wal may be hundreds of megabytes. Beside the file (zud.db's own judging) the
            // copy takes it by a second name: SQLite only reads a -wal until a connection
            // writes a transaction or restarts it, which none does on the copy while the name
            // is shared (release_copy gives no copy whose -wal is still shared).
            const fs::path wal = with_suffix(path, "-wal");
            const fs::path copy_wal = with_suffix(copy_at, "-wal");
            if (fs::absolute(copy_at).parent_path() != fs::absolute(path).parent_path() ||
                ::link(wal.c_str(), copy_wal.c_str()) != 0) {
                copy_private(wal, copy_wal);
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
    db_.reset();
    if (!copy_.empty()) {
        remove_database_files(copy_);
    }
}

fs::path FileView::release_copy() {
    db_.reset();
    // The connection's end checkpoints the -wal and removes it. One left (a checkpoint that
    // failed) may be the file's own under a second name, which the copy's next connection
    // would write: then there is no copy to give.
    struct stat info {};
    if (!copy_.empty() && ::lstat(with_suffix(copy_, "-wal").c_str(), &info) == 0 &&
        info.st_nlink > 1) {
        remove_database_files(copy_);
        copy_.clear();
    }
    return std::exchange(copy_, fs::path());
}

}  // namespace zud::db
