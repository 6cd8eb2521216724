// A database file offered for import: opened as the import opens it (hardened,
// inside a read transaction) and validated, the file's bytes handed to SQLite as an
// in-memory database (a file whose header says WAL mode as the same pages in rollback
// mode: SQLite reads no -wal of an image in memory). A file the validation takes is then
// imported whole, as the import menu does it, over a fresh zud.db in the target's temporary
// folder: the archive of the live database, the copy, and the schema upkeep that repairs what
// the file brings. An import that succeeds leaves a database that passes the validation
// again and holds the rows it reports.
//
// Bytes past the pages the file's header counts are a companion beside the offered file:
// its first byte says which (odd: a -wal, even: a -journal), the rest its bytes. Such a file
// goes to the import whole at once, which plays a companion that belongs and leaves out one
// that does not; the offered file and its companion stay byte for byte.
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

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

// The length of the file the header describes (its page size times its page count), or
// the whole input where the header tells none.
std::size_t main_length(const std::uint8_t* data, std::size_t size) {
    if (size < 100 || std::memcmp(data, "SQLite format 3", 16) != 0) {
        return size;
    }
    std::uint64_t page = (std::uint64_t{data[16]} << 8) | data[17];
    if (page == 1) {
        page = 65536;
    }
    const std::uint64_t pages = (std::uint64_t{data[28]} << 24) | (std::uint64_t{data[29]} << 16) |
                                (std::uint64_t{data[30]} << 8) | data[31];
    if (page < 512 || (page & (page - 1)) != 0 || pages == 0 || page * pages >= size) {
        return size;
    }
    return static_cast<std::size_t>(page * pages);
}

void import_whole(const std::uint8_t* data, std::size_t size, std::string_view main,
                  std::string_view companion, const char* suffix) {
    using namespace zud::db::transfer;
    const fs::path run = zud::fuzz::temp_folder() / "run";
    fs::create_directories(run / "app");
    const fs::path source = run / "offered.db";
    zud::fuzz::write_file(source, main);
    if (!companion.empty()) {
        zud::fuzz::write_file(source.string() + suffix, companion);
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
    if (zud::fuzz::read_file(source) != main ||
        (!companion.empty() && zud::fuzz::read_file(source.string() + suffix) != companion)) {
        __builtin_trap();  // the import never writes the file it was offered
    }
    std::error_code ec;
    fs::remove_all(run, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::db::transfer;
    const std::size_t length = main_length(data, size);
    const std::string_view main(reinterpret_cast<const char*>(data), length);
    std::string_view companion;
    const char* suffix = "-journal";
    if (length < size) {
        suffix = (data[length] & 1) != 0 ? "-wal" : "-journal";
        companion =
            std::string_view(reinterpret_cast<const char*>(data) + length + 1, size - length - 1);
    }
    if (!companion.empty()) {
        // What the companion holds is played (or left out) by the import's own door alone.
        import_whole(data, size, main, companion, suffix);
        return 0;
    }
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(length == 0 ? 1 : length));
    if (image == nullptr) {
        return 0;
    }
    if (length > 0) {
        std::memcpy(image, data, length);
    }
    if (length >= 20 && image[18] == 2 && image[19] == 2) {
        image[18] = 1;
        image[19] = 1;
    }
    if (sqlite3_deserialize(db.getHandle(), "main", image, static_cast<sqlite3_int64>(length),
                            static_cast<sqlite3_int64>(length),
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
    import_whole(data, size, main, companion, suffix);
    return 0;
}
