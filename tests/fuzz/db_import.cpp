// A database file offered for import: opened as the import opens it (hardened,
// inside a read transaction) and validated. The file's bytes are handed to
// SQLite as an in-memory database, so nothing is written.
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/transfer/file_copy.h"
#include "db/transfer/import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::db::transfer;
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(size == 0 ? 1 : size));
    if (image == nullptr) {
        return 0;
    }
    if (size > 0) {
        std::memcpy(image, data, size);
    }
    if (sqlite3_deserialize(db.getHandle(), "main", image, static_cast<sqlite3_int64>(size),
                            static_cast<sqlite3_int64>(size),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) !=
        SQLITE_OK) {
        return 0;
    }
    try {
        harden_outside_connection(db);
        db.exec("BEGIN");
    } catch (const std::exception&) {
        return 0;
    }
    if (auto valid = validate_import_database(db); valid) {
        (void)count_rows(db);
    }
    return 0;
}
