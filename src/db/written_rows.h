// The check of the events table where companions wrote some of its pages: what SQLite's full
// check of the table finds of what they wrote, for what they wrote. The rows on the table's
// written pages must each have their entry in every index; every index entry on a written page
// of an index must be the entry of a row as it is, and be found by a search of the index (the
// page's entries in order, the first reached from the root as SQLite's search goes, all within
// the dividers on the way; a written interior page's children within its dividers); a unique
// index must hold each key of those rows and pages once; and every index must hold as many
// entries as the table has rows it indexes.
// What the companions did not write is as the file alone holds it.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/found_file.h"

namespace zud::db {

// A page SQLite wrote from a companion, as its page map (dbstat) tells it.
struct WrittenPage {
    enum class Kind { Interior, Leaf, Overflow };
    std::uint32_t number = 0;
    Kind kind = Kind::Leaf;
};

// The damage the check above finds in `table` of the copy open on `db` (its pages read through
// the connection's own file, so what a -wal holds must be in the file: checkpointed), given
// the written pages of every b-tree of the file by its name; nothing where the table cannot be
// checked by its written pages (not the program's events table in its current layout with only
// the program's indexes, a written overflow page, a page whose cells do not read, a file not in
// UTF-8): then its full check is what holds.
// Without `with_counts`, the number of entries of each index is left to index_counts_damage.
std::optional<Damage> written_rows_damage(
    SQLite::Database& db, const std::string& table,
    const std::map<std::string, std::vector<WrittenPage>>& btrees, bool with_counts = true);

// The last of those checks alone, which needs nothing of what was written (every index holds as
// many entries as the table has rows it indexes): what may run on a connection of its own
// beside the rest; nothing where the table cannot be checked by its written pages.
std::optional<Damage> index_counts_damage(SQLite::Database& db, const std::string& table);

}  // namespace zud::db
