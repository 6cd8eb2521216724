// The workers import of one file, as the import menu runs it: the input is the
// file's content, imported into a fresh in-memory zud.db.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "db/schema.h"
#include "db/transfer/workers_csv.h"
#include "fuzz/temp_folder.h"

namespace zud::fuzz {

inline void import_workers_file(const std::uint8_t* data, std::size_t size, const char* name) {
    const auto path = temp_folder() / name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::abort();
        }
    }
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const auto& statement : db::create_schema()) {
        db.exec(statement);
    }
    auto outcome = db::transfer::import_workers(db, path);
    if (!outcome) {
        return;
    }
    // What the summary shows matches what the database holds.
    const auto workers = db.execAndGet("SELECT COUNT(*) FROM workers").getInt64();
    const auto cards = db.execAndGet("SELECT COUNT(*) FROM cards").getInt64();
    if (workers != outcome->workers_added || cards != outcome->tags_added ||
        outcome->workers_added > outcome->workers_read ||
        outcome->tags_added > outcome->tags_read) {
        __builtin_trap();
    }
}

}  // namespace zud::fuzz
