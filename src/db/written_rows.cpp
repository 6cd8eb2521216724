#include "db/written_rows.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "db/btree_pages.h"
#include "db/schema.h"
#include "db/text.h"
#include "platform/ascii_case.h"
#include "platform/log.h"

namespace zud::db {

namespace {

using namespace btree;

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// One of the program's own indexes of the table, read from its statement.
struct OwnIndex {
    std::string name;
    std::vector<std::string> columns;
    std::string where;  // the rows it indexes; empty: every row
    bool unique = false;
    std::string canonical;  // its statement as canonical_schema_sql gives it
};

// The program's indexes of events by their statements ("CREATE [UNIQUE] INDEX IF NOT EXISTS
// <name> ON events (<columns>)[ WHERE <condition>]").
std::vector<OwnIndex> own_event_indexes() {
    std::vector<OwnIndex> found;
    for (const auto& statement : event_index_statements()) {
        const std::string_view sql(statement);
        const std::size_t on = sql.find(" ON ");
        if (on == std::string_view::npos || !sql.substr(on).starts_with(" ON events (")) {
            continue;
        }
        OwnIndex index;
        index.unique = sql.starts_with("CREATE UNIQUE");
        index.canonical = canonical_schema_sql(statement);
        const std::size_t name = sql.rfind(' ', on - 1) + 1;
        index.name = std::string(sql.substr(name, on - name));
        const std::size_t open = sql.find('(', on);
        const std::size_t close = sql.find(')', open);
        for (std::string_view columns = sql.substr(open + 1, close - open - 1); !columns.empty();) {
            const std::size_t comma = columns.find(", ");
            index.columns.emplace_back(columns.substr(0, comma));
            columns =
                comma == std::string_view::npos ? std::string_view() : columns.substr(comma + 2);
        }
        if (const std::size_t where = sql.find(" WHERE ", close); where != std::string_view::npos) {
            index.where = std::string(sql.substr(where + 7));
        }
        found.push_back(std::move(index));
    }
    return found;
}

// The indexes of `table` where it is the program's own events table in its current layout with
// only the program's own indexes, in a file in UTF-8: the table checked by what was written.
std::optional<std::vector<OwnIndex>> checked_indexes(SQLite::Database& db,
                                                     const std::string& table) {
    // Only the program's own events table with the program's own indexes is checked so.
    const TableShape* shape = nullptr;
    for (const auto& candidate : table_shapes()) {
        if (std::string_view(candidate.name) == "events") {
            shape = &candidate;
        }
    }
    if (shape == nullptr || ascii_lower(table) != "events") {
        return std::nullopt;
    }
    std::vector<OwnIndex> indexes;
    {
        SQLite::Statement q(db, "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ?1");
        q.bind(1, table);
        const std::vector<OwnIndex> own = own_event_indexes();
        while (q.executeStep()) {
            const std::string type = q.getColumn(0).getString();
            if (q.getColumn(2).getType() != SQLITE_TEXT) {
                return std::nullopt;
            }
            const std::string sql = canonical_schema_sql(q.getColumn(2).getString());
            if (type == "table") {
                if (sql != canonical_schema_sql(*shape->create)) {
                    return std::nullopt;
                }
                continue;
            }
            if (type != "index") {
                return std::nullopt;
            }
            auto found = std::find_if(own.begin(), own.end(), [&](const OwnIndex& index) {
                return index.canonical == sql;
            });
            if (found == own.end()) {
                return std::nullopt;
            }
            indexes.push_back(*found);
        }
    }
    if (db.execAndGet("PRAGMA encoding").getString() != "UTF-8") {
        return std::nullopt;
    }
    return indexes;
}

// Where `index` holds a number of entries other than the rows of `table` it indexes: each such
// index found in `damage`.
void count_entries(SQLite::Database& db, const std::string& table,
                   const std::vector<OwnIndex>& indexes, Damage& damage);

// Notes the finding `row` about `index` in `damage`.
void note(Damage& damage, const std::string& row, const std::string& index) {
    if (damage.rows.size() < 100) {
        if (damage.rows.size() < 3) {
            damage.found += (damage.found.empty() ? "" : "; ") + row;
        }
        damage.rows.push_back(row);
    }
    damage.kind = Damage::Kind::Indexes;
    if (std::find(damage.indexes.begin(), damage.indexes.end(), index) == damage.indexes.end()) {
        damage.indexes.push_back(index);
    }
}

// What one part of a check found: its first 100 findings (the row, the index), as the damage
// keeps them, and every index it found damaged.
struct Findings {
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<bool> damaged;  // by index
};

// `read(on, from, to)` (Findings) for the items [from, to) of `count`: where they are many, in
// parts at once, each on a read-only connection of its own to the file `db` reads (the first
// part, and any no connection or thread could be had for, on `db`); what every part found, in
// the order of the parts. A part's failure is rethrown once every part ended.
template <typename Read>
std::vector<Findings> read_in_parts(SQLite::Database& db, std::size_t count, const Read& read) {
    constexpr std::size_t kAlone = 8192;
    const std::size_t parts =
        count < kAlone ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    const char* file = sqlite3_db_filename(db.getHandle(), "main");
    std::vector<std::unique_ptr<SQLite::Database>> beside;
    for (std::size_t p = 1; p < parts && file != nullptr && *file != '\0'; ++p) {
        try {
            beside.push_back(std::make_unique<SQLite::Database>(
                file, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX));
        } catch (const SQLite::Exception& e) {
            lg()->debug("Osobne połączenie do sprawdzenia wierszy niedostępne ({})", e.what());
            break;
        }
    }
    const std::size_t each = (count + beside.size()) / (beside.size() + 1);
    auto from = [&](std::size_t p) { return std::min(count, p * each); };
    auto to = [&](std::size_t p) {
        return p == beside.size() ? count : std::min(count, from(p) + each);
    };
    std::vector<std::future<Findings>> others;
    std::vector<std::size_t> here = {0};  // the parts read on `db`
    for (std::size_t p = 0; p < beside.size(); ++p) {
        try {
            others.push_back(
                std::async(std::launch::async, [&read, on = beside[p].get(), a = from(p + 1),
                                                b = to(p + 1)] { return read(*on, a, b); }));
        } catch (const std::system_error&) {
            here.push_back(p + 1);  // no thread for it
        }
    }
    std::vector<Findings> all;
    std::exception_ptr failed;
    for (const std::size_t p : here) {
        try {
            all.push_back(read(db, from(p), to(p)));
        } catch (...) {
            failed = failed ? failed : std::current_exception();
        }
    }
    for (auto& other : others) {
        try {
            all.push_back(other.get());
        } catch (...) {
            failed = failed ? failed : std::current_exception();
        }
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
    return all;
}

std::optional<Damage> rows_damage(SQLite::Database& db, const std::string& table,
                                  const std::map<std::string, std::vector<WrittenPage>>& btrees,
                                  bool with_counts) {
    const auto checked = checked_indexes(db, table);
    if (!checked) {
        return std::nullopt;
    }
    const std::vector<OwnIndex>& indexes = *checked;
    for (const auto& btree : btrees) {
        const std::string& name = btree.first;
        const std::vector<WrittenPage>& pages = btree.second;
        const bool ours =
            name == table || std::any_of(indexes.begin(), indexes.end(),
                                         [&](const auto& i) { return i.name == name; });
        if (ours && std::any_of(pages.begin(), pages.end(), [](const WrittenPage& page) {
                return page.kind == WrittenPage::Kind::Overflow;
            })) {
            return std::nullopt;
        }
    }
    // The pages as the file holds them, read through the connection's own file.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr) {
        return std::nullopt;
    }
    const std::int64_t page_size = db.execAndGet("PRAGMA page_size").getInt64();
    std::string first(100, '\0');
    if (file->pMethods->xRead(file, first.data(), 100, 0) != SQLITE_OK) {
        return std::nullopt;
    }
    const std::size_t usable =
        static_cast<std::size_t>(page_size) - static_cast<std::uint8_t>(first[20]);
    const std::size_t max_local = (usable - 12) * 64 / 255 - 23;
    auto read_page = [&](std::uint32_t number) -> std::optional<std::string> {
        std::string page(static_cast<std::size_t>(page_size), '\0');
        if (file->pMethods->xRead(file, page.data(), static_cast<int>(page_size),
                                  (static_cast<sqlite3_int64>(number) - 1) * page_size) !=
            SQLITE_OK) {
            return std::nullopt;
        }
        return page;
    };

    // The rows on the table's written leaves.
    std::vector<std::int64_t> table_rows;
    if (auto pages = btrees.find(table); pages != btrees.end()) {
        for (const WrittenPage& written : pages->second) {
            if (written.kind != WrittenPage::Kind::Leaf) {
                continue;
            }
            const auto bytes = read_page(written.number);
            if (!bytes) {
                return std::nullopt;
            }
            const PageReader page(*bytes, written.number == 1 ? 100 : 0);
            if (page.kind() != 0x0d) {
                return std::nullopt;
            }
            for (std::size_t i = 0; i < page.cells(); ++i) {
                std::size_t offset = page.cell(i);
                std::uint64_t payload = 0;
                std::uint64_t rowid = 0;
                if (offset == 0 || !page.varint(offset, payload) || !page.varint(offset, rowid)) {
                    return std::nullopt;
                }
                table_rows.push_back(static_cast<std::int64_t>(rowid));
            }
        }
    }
    Damage damage;
    auto found = [&](const std::string& row, const std::string& index) {
        note(damage, row, index);
    };
    // What the parts of a check found, in their order.
    auto take = [&](const std::vector<Findings>& all) {
        for (const Findings& findings : all) {
            for (const auto& [row, index] : findings.rows) {
                found(row, index);
            }
        }
        for (const Findings& findings : all) {
            for (std::size_t k = 0; k < indexes.size(); ++k) {
                if (findings.damaged[k]) {
                    damage.kind = Damage::Kind::Indexes;
                    if (std::find(damage.indexes.begin(), damage.indexes.end(), indexes[k].name) ==
                        damage.indexes.end()) {
                        damage.indexes.push_back(indexes[k].name);
                    }
                }
            }
        }
    };
    auto json_list = [](std::vector<std::int64_t> rowids) {
        std::sort(rowids.begin(), rowids.end());
        rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
        std::string list = "[";
        for (const std::int64_t rowid : rowids) {
            if (list.size() > 1) {
                list += ',';
            }
            list += std::to_string(rowid);
        }
        return list + "]";
    };
    const std::string quoted_table = quoted_identifier(table);
    auto in_index = [&](const OwnIndex& index) {
        return " FROM " + quoted_table + " AS x INDEXED BY " + quoted_identifier(index.name) +
               " WHERE ";
    };
    auto holds = [](const OwnIndex& index) {
        return index.where.empty() ? std::string("1") : "(" + index.where + ")";
    };

    // Each row on a written page of the table has its entry in every index that holds it, and
    // its key once in a unique index: one pass over those rows.
    if (!table_rows.empty()) {
        std::string select = "SELECT e.rowid";
        for (const auto& index : indexes) {
            select +=
                ", CASE WHEN " + holds(index) + " THEN NOT EXISTS (SELECT 1" + in_index(index);
            for (const auto& column : index.columns) {
                select += "x." + quoted_identifier(column) + " IS e." + quoted_identifier(column) +
                          " AND ";
            }
            select += "x.rowid = e.rowid AND " + holds(index) + ") ELSE 0 END";
        }
        for (const auto& index : indexes) {
            if (!index.unique) {
                select += ", 0";
                continue;
            }
            select += ", CASE WHEN " + holds(index);
            for (const auto& column : index.columns) {
                select += " AND e." + quoted_identifier(column) + " IS NOT NULL";
            }
            select += " THEN (SELECT count(*)" + in_index(index);
            for (const auto& column : index.columns) {
                select += "x." + quoted_identifier(column) + " = e." + quoted_identifier(column) +
                          " AND ";
            }
            select += holds(index) + ") > 1 ELSE 0 END";
        }
        select +=
            " FROM " + quoted_table + " AS e WHERE e.rowid IN (SELECT value FROM json_each(?1))";
        // The findings of the rows `part` (sorted), read on `on`: the row and what it lacks.
        const int n = static_cast<int>(indexes.size());
        auto read_rows = [&](SQLite::Database& on, std::size_t from, std::size_t to) {
            Findings findings{{}, std::vector<bool>(indexes.size(), false)};
            auto add = [&](std::string row, int k) {
                if (findings.rows.size() < 100) {
                    findings.rows.emplace_back(std::move(row), indexes[k].name);
                }
                findings.damaged[k] = true;
            };
            SQLite::Statement rows(on, select);
            rows.bind(1, json_list(std::vector<std::int64_t>(
                             table_rows.begin() + static_cast<std::ptrdiff_t>(from),
                             table_rows.begin() + static_cast<std::ptrdiff_t>(to))));
            while (rows.executeStep()) {
                for (int k = 0; k < n; ++k) {
                    if (rows.getColumn(1 + k).getInt() != 0) {
                        add("row " + std::to_string(rows.getColumn(0).getInt64()) +
                                " missing from index " + indexes[k].name,
                            k);
                    }
                    if (rows.getColumn(1 + n + k).getInt() != 0) {
                        add("non-unique entry in index " + indexes[k].name, k);
                    }
                }
            }
            return findings;
        };
        // Many rows (a change of many events) are read in parts at once.
        std::sort(table_rows.begin(), table_rows.end());
        table_rows.erase(std::unique(table_rows.begin(), table_rows.end()), table_rows.end());
        take(read_in_parts(db, table_rows.size(), read_rows));
    }

    // Each entry on a written page of an index is the entry of its row as the row is: the
    // rows they name read once, in the order of their rowids, beside the entries in that
    // order. The entries are taken page by page (their records kept as they lie) and checked
    // in batches, so that the check holds no more of them at once than a batch.
    std::vector<std::string> columns;
    for (const auto& index : indexes) {
        for (const auto& column : index.columns) {
            if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
                columns.push_back(column);
            }
        }
    }
    std::string select_rows = "SELECT rowid";
    for (const auto& column : columns) {
        select_rows += ", " + quoted_identifier(column);
    }
    for (const auto& index : indexes) {
        select_rows += ", " + holds(index);
    }
    select_rows += " FROM " + quoted_table +
                   " WHERE rowid IN (SELECT value FROM json_each(?1)) ORDER BY rowid";
    std::vector<std::vector<std::size_t>> at(indexes.size());  // by index, among `columns`
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        for (const auto& column : indexes[k].columns) {
            at[k].push_back(static_cast<std::size_t>(
                std::find(columns.begin(), columns.end(), column) - columns.begin()));
        }
    }
    // An entry of a batch: the row it names, its index and where its record lies in `records`.
    struct Named {
        std::int64_t rowid;
        std::uint32_t index;
        std::uint32_t at;
        std::uint32_t size;
    };
    std::vector<Named> named;
    std::string records;
    auto check_named = [&] {
        if (named.empty()) {
            return;
        }
        std::sort(named.begin(), named.end(),
                  [](const Named& a, const Named& b) { return a.rowid < b.rowid; });
        // The entries [from, to) of `named` beside their rows, read on `on`.
        auto read_entries = [&](SQLite::Database& on, std::size_t from, std::size_t to) {
            Findings findings{{}, std::vector<bool>(indexes.size(), false)};
            auto stale = [&](const Named& entry) {
                if (findings.rows.size() < 100) {
                    findings.rows.emplace_back(
                        "wrong # of entries in index " + indexes[entry.index].name,
                        indexes[entry.index].name);
                }
                findings.damaged[entry.index] = true;
            };
            std::vector<std::int64_t> part;
            for (std::size_t i = from; i < to; ++i) {
                part.push_back(named[i].rowid);
            }
            SQLite::Statement rows(on, select_rows);
            rows.bind(1, json_list(std::move(part)));
            std::size_t next = from;
            while (rows.executeStep()) {
                const std::int64_t rowid = rows.getColumn(0).getInt64();
                for (; next < to && named[next].rowid < rowid; ++next) {
                    stale(named[next]);  // the entry names no row
                }
                for (; next < to && named[next].rowid == rowid; ++next) {
                    const Named& entry = named[next];
                    const std::size_t k = entry.index;
                    const auto values =
                        record_values(std::string_view(records).substr(entry.at, entry.size));
                    bool good =
                        values &&
                        rows.getColumn(static_cast<int>(1 + columns.size() + k)).getInt() != 0;
                    for (std::size_t c = 0; good && c < at[k].size(); ++c) {
                        good = same_value(
                            (*values)[c],
                            column_value(rows.getColumn(static_cast<int>(1 + at[k][c]))));
                    }
                    if (!good) {
                        stale(entry);
                    }
                }
            }
            for (; next < to; ++next) {
                stale(named[next]);
            }
            return findings;
        };
        // Many entries (a download spread over many index pages) are read in parts at once.
        take(read_in_parts(db, named.size(), read_entries));
        named.clear();
        records.clear();
    };
    constexpr std::size_t kBatch = 131072;

    // The root of each index, where its search begins.
    std::map<std::string, std::uint32_t> roots;
    {
        SQLite::Statement q(db,
                            "SELECT name, rootpage FROM sqlite_master WHERE type = 'index' AND "
                            "tbl_name = ?1");
        q.bind(1, table);
        while (q.executeStep()) {
            roots[q.getColumn(0).getString()] =
                static_cast<std::uint32_t>(q.getColumn(1).getInt64());
        }
    }

    // Each index's written pages, one at a time: their entries in order, each found by a
    // search of the index (the first of the page found on it, every other within the bounds
    // that search met), the children of an interior page within its dividers, and in a unique
    // index no key beside the same key; then their entries beside their rows.
    const IndexWalk::ReadPage read = read_page;
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const auto pages = btrees.find(indexes[k].name);
        if (pages == btrees.end()) {
            continue;
        }
        const auto root = roots.find(indexes[k].name);
        if (root == roots.end() || root->second == 0) {
            return std::nullopt;
        }
        const IndexWalk walk(read, max_local, indexes[k].columns.size());
        const std::string& name = indexes[k].name;
        const bool unique = indexes[k].unique;
        bool out_of_order = false;  // one finding of each kind per index
        bool twice = false;
        // An entry no search of the index finds.
        auto unreachable = [&](const Key& key) {
            if (!out_of_order) {
                out_of_order = true;
                found("row " + std::to_string(key_rowid(key)) + " missing from index " + name,
                      name);
            }
        };
        // `a` and `b` side by side in the index, `a` first.
        auto in_order = [&](const Key& a, const Key& b) {
            if (compare_keys(a, b) >= 0) {
                unreachable(b);
            }
            if (unique && same_key(a, b) && !twice) {
                twice = true;
                found("non-unique entry in index " + name, name);
            }
        };
        for (const WrittenPage& written : pages->second) {
            const auto page = walk.page(written.number);
            if (!page) {
                return std::nullopt;
            }
            const PageReader reader = page->reader();
            const std::size_t cells = reader.cells();
            std::vector<Key> keys;
            keys.reserve(cells);
            for (std::size_t i = 0; i < cells; ++i) {
                const auto bytes = walk.record(*page, i);
                auto key = bytes ? walk.key(*bytes) : std::nullopt;
                if (!key) {
                    return std::nullopt;  // on overflow pages, or not an entry: not read here
                }
                keys.push_back(std::move(*key));
                named.push_back({key_rowid(keys.back()), static_cast<std::uint32_t>(k),
                                 static_cast<std::uint32_t>(records.size()),
                                 static_cast<std::uint32_t>(bytes->size())});
                records.append(*bytes);
            }
            if (keys.empty()) {
                continue;  // an empty root: nothing on it to find
            }
            const auto search = walk.search(root->second, keys.front());
            if (!search) {
                return std::nullopt;
            }
            const auto low = search->low ? walk.key(*search->low) : std::nullopt;
            const auto high = search->high ? walk.key(*search->high) : std::nullopt;
            if ((search->low && !low) || (search->high && !high)) {
                return std::nullopt;
            }
            if (search->page != written.number) {
                unreachable(keys.front());  // found elsewhere, or not at all
            }
            if (page->interior()) {
                // Each child's subtree lies between the dividers beside it.
                for (std::size_t i = 0; i <= cells; ++i) {
                    const std::uint32_t child = reader.child(i);
                    const auto first = walk.edge(child, false);
                    const auto last = walk.edge(child, true);
                    const auto first_key = first ? walk.key(*first) : std::nullopt;
                    const auto last_key = last ? walk.key(*last) : std::nullopt;
                    if (!first_key || !last_key) {
                        return std::nullopt;
                    }
                    const Key* below = i > 0 ? &keys[i - 1] : low ? &*low : nullptr;
                    const Key* above = i < cells ? &keys[i] : high ? &*high : nullptr;
                    if (below != nullptr) {
                        in_order(*below, *first_key);
                    }
                    if (above != nullptr) {
                        in_order(*last_key, *above);
                    }
                }
            } else {
                if (low) {
                    in_order(*low, keys.front());
                }
                for (std::size_t i = 1; i < keys.size(); ++i) {
                    in_order(keys[i - 1], keys[i]);
                }
                if (high) {
                    in_order(keys.back(), *high);
                }
            }
            if (named.size() >= kBatch) {
                check_named();
            }
        }
    }
    check_named();

    if (with_counts) {
        count_entries(db, table, indexes, damage);
    }
    return damage;
}

void count_entries(SQLite::Database& db, const std::string& table,
                   const std::vector<OwnIndex>& indexes, Damage& damage) {
    const std::string quoted_table = quoted_identifier(table);
    // Every index holds as many entries as the table has rows it indexes.
    // (A condition "<column> IS NOT NULL" is counted as count(<column>), "<column> IS NULL" as
    // the rest: a scan that reads no more than it must.)
    std::string counts = "SELECT count(*)";
    for (const auto& index : indexes) {
        const std::string_view where(index.where);
        const std::size_t space = where.find(' ');
        const std::string column(where.substr(0, space));
        if (where.empty()) {
            counts += ", count(*)";
        } else if (space != std::string_view::npos && where.substr(space) == " IS NOT NULL") {
            counts += ", count(" + quoted_identifier(column) + ")";
        } else if (space != std::string_view::npos && where.substr(space) == " IS NULL") {
            counts += ", count(*) - count(" + quoted_identifier(column) + ")";
        } else {
            counts += ", sum((" + index.where + ") != 0)";
        }
    }
    counts += " FROM " + quoted_table + " NOT INDEXED";
    SQLite::Statement table_counts(db, counts);
    table_counts.executeStep();
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const std::int64_t indexed = table_counts.getColumn(static_cast<int>(k + 1)).getInt64();
        const std::string entries_counted =
            "SELECT count(*) FROM " + quoted_table + " INDEXED BY " +
            quoted_identifier(indexes[k].name) +
            (indexes[k].where.empty() ? "" : " WHERE (" + indexes[k].where + ")");
        if (db.execAndGet(entries_counted).getInt64() != indexed) {
            note(damage, "wrong # of entries in index " + indexes[k].name, indexes[k].name);
        }
    }
}

}  // namespace

std::optional<Damage> written_rows_damage(
    SQLite::Database& db, const std::string& table,
    const std::map<std::string, std::vector<WrittenPage>>& btrees, bool with_counts) {
    try {
        return rows_damage(db, table, btrees, with_counts);
    } catch (const SQLite::Exception& e) {
        // What SQLite met reading it (or could not plan), its full check tells.
        lg()->debug("Sprawdzenie zapisanych stron tabeli {} niemożliwe ({}): pełne sprawdzenie",
                    table, e.what());
        return std::nullopt;
    }
}

std::optional<Damage> index_counts_damage(SQLite::Database& db, const std::string& table) {
    try {
        const auto indexes = checked_indexes(db, table);
        if (!indexes) {
            return std::nullopt;
        }
        Damage damage;
        count_entries(db, table, *indexes, damage);
        return damage;
    } catch (const SQLite::Exception& e) {
        lg()->debug("Liczenie wpisów indeksów tabeli {} niemożliwe ({}): pełne sprawdzenie", table,
                    e.what());
        return std::nullopt;
    }
}

}  // namespace zud::db
