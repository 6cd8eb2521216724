// The two ways a change to zud.db cannot be written, as the tests of the database
// thread's failure texts make them: a disk with no room left, and a folder where no
// file can be created (what a folder without write access gives; the tests run as
// root, which folder modes do not stop, so a link to nowhere takes the journal's place:
// SQLite never follows one).
#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zud::test {

struct BlockedDisk {
    const char* name;
    std::function<void()> block;
    std::string why;  // the reason the user reads
};

// The cases for the database open as `db` at `database`.
inline std::vector<BlockedDisk> blocked_disks(SQLite::Database& db,
                                              const std::filesystem::path& database) {
    const std::filesystem::path journal = database.string() + "-journal";
    return {
        {"full disk",
         [&db] {
             const auto pages = db.execAndGet("PRAGMA page_count").getInt();
             db.exec("PRAGMA max_page_count = " + std::to_string(pages));
         },
         "Brak miejsca na dysku (database or disk is full)"},
        {"no file can be created beside the database",
         [journal] { std::filesystem::create_symlink("/nonexistent-zud/journal", journal); },
         "Nie można utworzyć ani otworzyć pliku w folderze bazy danych (folder tylko do odczytu "
         "lub niedostępny) (unable to open database file)"},
    };
}

// Undoes either case: room again, the journal's place free.
inline void unblock_disk(SQLite::Database& db, const std::filesystem::path& database) {
    db.exec("PRAGMA max_page_count = 1073741823");
    std::filesystem::remove(database.string() + "-journal");
}

}  // namespace zud::test
