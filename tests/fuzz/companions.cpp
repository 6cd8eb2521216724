// A hostile -journal and -wal beside a small sound database, and a folder of names beside
// it, at both doors that judge what lies beside a file: the start on zud.db (a companion
// that does not belong is set aside), run as the program runs it (the database thread's
// start: the door, the first read of the lists and the opening carried out again on a staging
// copy where that read asks for it), and the import of a chosen file (one that does not
// belong is left out of the read).
//
// The input: a byte of choices (bit 0: the database's header says WAL mode; bit 1: the
// database's bytes come from the input, as a length of 4 bytes and the bytes, instead of
// the small sound database made once; bit 2: names beside zud.db follow the journal), then
// the -journal as a length of 4 bytes and its bytes, then (bit 2) the names as a length of
// 4 bytes and that many bytes, and the rest the -wal; a companion of no bytes is not there.
// The names are lines, each a kind ('f' an empty file, 'b' a file of a few bytes, 'l' a
// link to a file outside the folder, 'm' a link to zud.db, 'd' a folder) and a file name in
// which '%' stands for zud.db's inode (the number in the names of companions a killed start
// set aside): leftover kept names, a -shm, earlier ".niepasujacy-" names and anything else.
//
// What holds whatever lies there: the start either refuses a file whose pages are whole alone
// or opens it with every page whole (no companion played leaves a page damaged; the start
// does not read every page of a file it takes as it lies), and a companion it set aside is
// kept byte for byte; no name stops it; a link and a folder among the names stay as they
// were, the file outside that a link names stays byte for byte, and so does every file put
// aside by an earlier start; the import leaves the chosen folder with the files it had, byte
// for byte.
#include <SQLiteCpp/Database.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/door.h"
#include "db/fake/quiet_ui.h"
#include "db/transfer/import.h"
#include "db/worker.h"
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

// The plain files of `folder` (no link followed, no folder read), by name.
Files files_in(const fs::path& folder) {
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(entry.path(), ec))) {
            files[entry.path().filename().string()] = zud::fuzz::read_file(entry.path());
        }
    }
    return files;
}

// One name put beside zud.db, and what it is.
struct Name {
    char kind = 'f';
    std::string name;
};

// The names of the input's lines; a line that names no file of the folder is skipped.
std::vector<Name> names_of(std::string_view text, ino_t inode) {
    std::vector<Name> names;
    while (!text.empty() && names.size() < 64) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.size() < 2) {
            continue;
        }
        Name name{line[0], {}};
        for (char c : line.substr(1)) {
            name.name += c == '%' ? std::to_string(inode) : std::string(1, c);
        }
        if (name.name.size() > 200 || name.name.find('/') != std::string::npos ||
            name.name.find('\0') != std::string::npos || name.name == "." || name.name == "..") {
            continue;
        }
        names.push_back(std::move(name));
    }
    return names;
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
    std::string names_text;
    if ((choices & 4) != 0) {
        const auto bytes = input.bytes(input.u32());
        names_text.assign(bytes.begin(), bytes.end());
    }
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

    // The start on zud.db, beside the names.
    const fs::path app = run / "app";
    put(app, "zud.db", main, journal, wal);
    const fs::path outside = run / "outside.txt";
    const std::string outside_bytes = "not the program's";
    zud::fuzz::write_file(outside, outside_bytes);
    struct stat db_stat {};
    ::stat((app / "zud.db").c_str(), &db_stat);
    Files earlier;  // files an earlier start set aside, by name
    // What a companion set aside may hold: the input's companions, or a file of the names
    // that was put back beside zud.db as one a killed start set aside.
    std::vector<std::string> companion_bytes = {journal, wal};
    std::vector<Name> kept_as_they_are;
    for (const auto& name : names_of(names_text, db_stat.st_ino)) {
        const fs::path path = app / name.name;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec))) {
            continue;
        }
        switch (name.kind) {
            case 'b':
                zud::fuzz::write_file(path, "bytes of " + name.name);
                companion_bytes.push_back("bytes of " + name.name);
                if (name.name.find(".niepasujacy-") != std::string::npos) {
                    earlier[name.name] = "bytes of " + name.name;
                }
                break;
            case 'l':
                fs::create_symlink(outside, path, ec);
                kept_as_they_are.push_back(name);
                break;
            case 'm':
                fs::create_symlink("zud.db", path, ec);
                kept_as_they_are.push_back(name);
                break;
            case 'd':
                fs::create_directory(path, ec);
                kept_as_they_are.push_back(name);
                break;
            default:
                zud::fuzz::write_file(path, "");
                companion_bytes.emplace_back();
                if (name.name.find(".niepasujacy-") != std::string::npos) {
                    earlier[name.name] = "";
                }
                break;
        }
    }
    {
        zud::db::DbWorkerConfig config;
        config.db_path = app / "zud.db";
        config.poster = std::make_shared<zud::fake::ImmediatePoster>();
        config.sink = std::make_shared<zud::fake::QuietDbSink>();
        config.clock = std::make_shared<zud::fake::FakeClock>(clock);
        config.wait_for_other_program = std::chrono::milliseconds(0);
        zud::db::DbWorker worker(std::move(config));
        worker.start();
        if (whole_alone && worker.has_database() &&
            worker.connection().execAndGet("PRAGMA quick_check").getString() != "ok") {
            __builtin_trap();
        }
    }
    const Files after = files_in(app);
    for (const auto& [name, bytes] : after) {
        if (name.find(".niepasujacy-") != std::string::npos && !earlier.contains(name) &&
            std::find(companion_bytes.begin(), companion_bytes.end(), bytes) ==
                companion_bytes.end()) {
            __builtin_trap();  // a companion set aside is kept byte for byte
        }
    }
    for (const auto& [name, bytes] : earlier) {
        if (!after.contains(name) || after.at(name) != bytes) {
            __builtin_trap();  // what an earlier start set aside stays as it was
        }
    }
    for (const auto& name : kept_as_they_are) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(app / name.name, ec);
        const bool link = name.kind == 'l' || name.kind == 'm';
        if (link ? !fs::is_symlink(status) : !fs::is_directory(status)) {
            __builtin_trap();  // a link or a folder among the names is left as it is
        }
    }
    if (zud::fuzz::read_file(outside) != outside_bytes) {
        __builtin_trap();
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
