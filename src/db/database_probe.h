// Whether a database file found on disk is one the program can open and call its own:
// another program's SQLite file is told by its tables and their columns, an unreadable
// one by reading it (on a copy where SQLite would change it), before anything writes it.
#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace zud::db {

namespace fs = std::filesystem;

// An SQLite file of another program: it holds tables, none of them this program's, or a
// table under one of the program's names without the columns that make it the
// program's. The text says which.
struct ForeignDatabase : std::runtime_error {
    explicit ForeignDatabase(const std::string& reason);
};

// Why the file open on `db` is another program's (the text of ForeignDatabase after its
// colon), or nothing when it is this program's file in any of its layouts or holds no
// table yet. A table named workers, cards, events or devices (in any letter case) is the
// program's only with its key columns: workers first_name and last_name, cards token,
// events occurred_at and event_type, devices mac. Every route by which a file becomes
// zud.db (the opening, an import, a restore) decides by this.
std::optional<std::string> foreign_file_reason(SQLite::Database& db);

// Reads the schema of `db` (SQLite reads a file only when asked) and throws
// ForeignDatabase for another program's file.
void check_readable(SQLite::Database& db);

// Whether the file at `path` can be opened, found without changing it or its companions:
// SQLite plays a -wal or a hot -journal into the file as it reads it, and removes them
// when the connection closes, also for a file it then finds it cannot read. Without a
// companion the file is read as it lies; with one, a copy of both (beside it, under
// staging_file "probe") is opened, its pages checked ("PRAGMA quick_check": a file whose
// companions hold the schema while its own pages are damaged reads well only until the
// first list is read), and removed. Throws what the opening would meet: SQLite's error,
// ForeignDatabase, or SQLITE_CORRUPT for pages the check finds damaged. A missing file
// passes (it is created).
void probe_database(const fs::path& path);

}  // namespace zud::db
