// A database file offered for import: opened as the import opens it (hardened,
// inside a read transaction) and validated, the file's bytes handed to SQLite as an
// in-memory database. A file the validation takes is then imported whole, as the
// import menu does it, over a fresh zud.db in the target's temporary folder: the
// archive of the live database, the copy, and the schema upkeep that repairs what
// the file brings. An import that succeeds leaves a database that passes the
// validation again and holds the rows it reports.
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "db/schema.h"

#include "db/transfer/file_copy.h"
#include "db/transfer/import.h"
#include "fuzz/temp_folder.h"
#include "platform/fake/fakes.h"

namespace {

namespace fs = std::filesystem;

bool same_counts(const zud::db::transfer::TableCounts& a, const zud::db::transfer::TableCounts& b) {
    return a.workers == b.workers && a.cards == b.cards && a.events == b.events &&
           a.devices == b.devices;
}

void import_whole(const std::uint8_t* data, std::size_t size) {
    using namespace zud::db::transfer;
    const fs::path run = zud::fuzz::temp_folder() / "run";
    fs::create_directories(run / "app");
    const fs::path source = run / "offered.db";
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::abort();
        }
    }
    zud::fake::FakeClock clock;
    clock.set_utc(2026, 3, 2);
    const fs::path live_path = run / "app" / "zud.db";
    auto opened = zud::db::open_database(live_path, clock);
    if (!opened.db) {
        std::abort();
    }
    // The devices of the live database are kept or not as the input's last byte says.
    const bool keep_devices = (data[size - 1] & 1) != 0;
    auto result =
        import_database(*opened.db, live_path, run / "app", {keep_devices, source}, clock);
    if (result.status) {
        if (!result.connection || !validate_import_database(*result.connection) ||
            !same_counts(count_rows(*result.connection), result.rows)) {
            __builtin_trap();
        }
    }
    result.connection.reset();
    opened.db.reset();
    std::error_code ec;
    fs::remove_all(run, ec);
}

}  // namespace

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
    if (auto valid = validate_import_database(db); !valid) {
        return 0;
    }
    (void)count_rows(db);
    import_whole(data, size);
    return 0;
}
