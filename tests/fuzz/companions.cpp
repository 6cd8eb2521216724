// A hostile -journal and -wal beside a small sound database, at both doors that judge what
// lies beside a file: the start on zud.db (a companion that does not belong is set aside)
// and the import of a chosen file (one that does not belong is left out of the read).
//
// The input: a byte of choices (bit 0: the database's header says WAL mode; bit 1: the
// database's bytes come from the input, as a length of 4 bytes and the bytes, instead of
// the small sound database made once), then the -journal as a length of 4 bytes and its
// bytes, and the rest the -wal; a companion of no bytes is not there.
//
// What holds whatever lies there: the start either refuses a file whose pages are whole alone
// or opens it with every page whole (no companion played leaves a page damaged; the start
// does not read every page of a file it takes as it lies), and a companion it set aside is
// kept byte for byte; the import leaves the chosen folder with the files it had, byte for
// byte.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "db/door.h"
#include "db/transfer/import.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/temp_folder.h"
#include "platform/fake/fakes.h"

namespace {

namespace fs = std::filesystem;

// The program's database with an employee, a tag, a terminal and a few events, as the
// start makes it and a download fills it, closed: its bytes.
const std::string& small_database() {
    static const std::string bytes = [] {
        const fs::path folder = zud::fuzz::temp_folder() / "small";
        fs::create_directories(folder);
        zud::fake::FakeClock clock;
        clock.set_utc(2026, 3, 2);
        {
            auto opened = zud::db::open_database(folder / "zud.db", clock);
            if (!opened.db) {
                std::abort();
            }
            opened.db->exec(
                "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Ewa', 'Lis');"
                "INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0A0A0A01', 1);"
                "INSERT INTO devices (id, mac, alias) VALUES (1, '00:11:22:33:44:55', 'Hala');"
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) "
                "INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, "
                "event_marker, event_source) SELECT 1, 1, 1, printf('2025-01-%02dT%02d:%02d:00Z', "
                "1 + i / 24, i % 24, i % 60), 'RFID', 'NA', 'USB' FROM n;");
        }
        std::string made = zud::fuzz::read_file(folder / "zud.db");
        std::error_code ec;
        fs::remove_all(folder, ec);
        return made;
    }();
    return bytes;
}

using Files = std::map<std::string, std::string>;

Files files_in(const fs::path& folder) {
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = zud::fuzz::read_file(entry.path());
    }
    return files;
}

void put(const fs::path& folder, const std::string& name, const std::string& main,
         std::string_view journal, std::string_view wal) {
    fs::create_directories(folder);
    zud::fuzz::write_file(folder / name, main);
    if (!journal.empty()) {
        zud::fuzz::write_file(folder / (name + "-journal"), journal);
    }
    if (!wal.empty()) {
        zud::fuzz::write_file(folder / (name + "-wal"), wal);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zud::fuzz::FuzzInput input(data, size);
    const std::uint8_t choices = input.byte();
    std::string main;
    if ((choices & 2) != 0) {
        const auto bytes = input.bytes(input.u32());
        main.assign(bytes.begin(), bytes.end());
    } else {
        main = small_database();
    }
    if ((choices & 1) != 0 && main.size() >= 100) {
        main[18] = 2;
        main[19] = 2;
    }
    const auto journal_bytes = input.bytes(input.u32());
    const std::string journal(journal_bytes.begin(), journal_bytes.end());
    const std::string wal(input.rest_text());

    const fs::path run = zud::fuzz::temp_folder() / "run";
    zud::fake::FakeClock clock;
    clock.set_utc(2026, 3, 4, 10, 20);

    // Whether the database's pages are whole read alone.
    bool whole_alone = false;
    {
        const fs::path alone = run / "alone";
        put(alone, "alone.db", main, {}, {});
        try {
            SQLite::Database db("file:" + (alone / "alone.db").string() + "?immutable=1",
                                SQLite::OPEN_READONLY | SQLite::OPEN_URI);
            whole_alone = db.execAndGet("PRAGMA quick_check").getString() == "ok";
        } catch (const std::exception&) {
        }
    }

    // The start on zud.db.
    const fs::path app = run / "app";
    put(app, "zud.db", main, journal, wal);
    {
        auto opened = zud::db::open_database(app / "zud.db", clock);
        if (whole_alone && opened.db &&
            opened.db->execAndGet("PRAGMA quick_check").getString() != "ok") {
            __builtin_trap();
        }
    }
    for (const auto& [name, bytes] : files_in(app)) {
        if (name.find(".niepasujacy-") != std::string::npos &&
            bytes != (name.starts_with("zud.db-journal") ? journal : wal)) {
            __builtin_trap();  // a companion set aside is kept byte for byte
        }
    }

    // The import of the same files as a chosen file: its folder stays as it was.
    const fs::path chosen = run / "chosen";
    put(chosen, "kopia.db", main, journal, wal);
    const Files before = files_in(chosen);
    {
        bool indexes_damaged = false;
        std::vector<std::string> notices;
        auto view = zud::db::transfer::open_import_database(chosen / "kopia.db", run / "probe.db",
                                                            &indexes_damaged, &notices);
    }
    if (files_in(chosen) != before) {
        __builtin_trap();
    }
    std::error_code ec;
    fs::remove_all(run, ec);
    return 0;
}
