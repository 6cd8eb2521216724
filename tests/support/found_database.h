// A database file as a cut-short run or another program leaves it, with SQLite's
// companions beside it: made by SQLite itself, read while the connection that wrote it
// is still open (so its -wal, -shm or hot journal are what a killed process leaves).
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/schema.h"
#include "support/files.h"

namespace zud::test {

// The bytes of a database file ("") and of its companions ("-wal", "-shm", "-journal").
using FoundFiles = std::map<std::string, std::string>;

// The file at `path` and whichever companions lie beside it.
inline FoundFiles read_found(const std::filesystem::path& path) {
    FoundFiles found;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::filesystem::path file = path.string() + suffix;
        if (std::filesystem::exists(file)) {
            found[suffix] = read_file(file);
        }
    }
    return found;
}

// A hash of each file, by suffix: what a test compares (a failure prints the hashes, not
// the bytes).
inline std::map<std::string, std::size_t> hashes(const FoundFiles& files) {
    std::map<std::string, std::size_t> out;
    for (const auto& [suffix, bytes] : files) {
        out[suffix] = std::hash<std::string>{}(bytes);
    }
    return out;
}

// Puts `files` at `path`, with no other companion beside it.
inline void put_found(const std::filesystem::path& path, const FoundFiles& files) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(path.string() + suffix);
    }
    for (const auto& [suffix, bytes] : files) {
        write_file(path.string() + suffix, bytes);
    }
}

// `setup` committed in the rollback journal, then `in_wal` in WAL mode with the
// checkpoint held off: what `in_wal` wrote is only in the -wal.
inline FoundFiles wal_database(const std::filesystem::path& scratch, const std::string& setup,
                               const std::string& in_wal) {
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const std::filesystem::path path = scratch / "wal.db";
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(setup);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
    db.exec("PRAGMA wal_autocheckpoint = 0");
    db.exec(in_wal);
    FoundFiles found = read_found(path);
    EXPECT_EQ(found.size(), 3u) << "a file, its -wal and its -shm";
    return found;
}

// `setup` committed, then `in_transaction` left open with a page cache so small (`cache_pages`)
// that its pages go into the file as it runs: the file is half changed and its journal is hot.
inline FoundFiles cut_transaction(const std::filesystem::path& scratch, const std::string& setup,
                                  const std::string& in_transaction, int cache_pages = 1) {
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const std::filesystem::path path = scratch / "cut.db";
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(setup);
    db.exec("PRAGMA cache_size = " + std::to_string(cache_pages));
    const std::string before = read_file(path);
    db.exec("BEGIN");
    db.exec(in_transaction);
    FoundFiles found = read_found(path);
    EXPECT_EQ(found.size(), 2u) << "a file and its journal";
    EXPECT_NE(found[""], before) << "the transaction's pages are in the file";
    db.exec("ROLLBACK");
    return found;
}

// `size` bytes of noise, the same for the same `seed`.
inline std::string noise(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// A file whose own pages are noise beside a sound -wal and -shm: `setup` committed in
// the file, then a change of the header page in WAL mode, so SQLite reads the schema from
// the -wal and the tables from the noise.
inline FoundFiles noise_beside_sound_wal(const std::filesystem::path& scratch,
                                         const std::string& setup) {
    FoundFiles found = wal_database(scratch, setup, "PRAGMA user_version = 9");
    found[""] = noise(found[""].size(), 61);
    return found;
}

// A damaged file with its hot journal: `setup` committed, then a transaction that
// changes the schema and `in_transaction` cut short, and every byte of the file
// overwritten. Rolling the journal back brings back the pages the transaction changed;
// the others stay noise.
inline FoundFiles noise_beside_hot_journal(const std::filesystem::path& scratch,
                                           const std::string& setup,
                                           const std::string& in_transaction) {
    FoundFiles found =
        cut_transaction(scratch, setup, "CREATE TABLE extra (t TEXT); " + in_transaction);
    found[""] = noise(found[""].size(), 62);
    return found;
}

// The statements that make the program's own tables, as one script.
inline std::string program_tables() {
    std::string sql;
    for (const auto& statement : db::create_schema()) {
        sql += statement;
    }
    return sql;
}

// A database of the current layout at `path` with one employee, Ewa Nowa, and her tag
// AA00000001.
inline void put_one_employee_database(const std::filesystem::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(program_tables());
    db.exec(
        "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
        "(1, 'Ewa', 'Nowa', '', '');"
        "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA00000001', 1);");
}

// An SQLite file made by `setup`, as its bytes.
inline std::string sqlite_file(const std::filesystem::path& scratch, const std::string& setup) {
    std::filesystem::create_directories(scratch);
    const std::filesystem::path path = scratch / "made.db";
    std::filesystem::remove(path);
    SQLite::Database(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec(setup);
    return read_file(path);
}

// Every event with the employee it counts for (the four texts of its tag's owner, their
// first 100 characters, which a cut of long texts keeps) and the terminal it was read on (its
// MAC), as one text: what a rebuild of an older layout keeps.
inline const char* const kWhereEveryEventIs =
    "SELECT COALESCE(group_concat(x, '; '), '') FROM (SELECT e.id || ':' || COALESCE((SELECT "
    "substr(COALESCE(w.first_name, ''), 1, 100) || ' ' || substr(COALESCE(w.last_name, ''), 1, "
    "100) || '/' || substr(COALESCE(w.position, '-'), 1, 100) || '/' || "
    "substr(COALESCE(w.department, '-'), 1, 100) FROM cards c JOIN workers w ON w.id = "
    "c.worker_id WHERE c.id = e.card_id), 'nikt') || ' @ ' || COALESCE((SELECT COALESCE(d.mac, "
    "'') FROM devices d WHERE d.id = e.device_id), 'brak') AS x FROM events e ORDER BY e.id)";

// The tables of an older layout (no UNIQUE, devices without server_auth and connection,
// events without worker_id and NOT NULL), cards with the columns `cards` declares.
inline std::string older_tables(const std::string& cards) {
    return "CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT NULL, "
           "last_name TEXT NOT NULL, position TEXT, department TEXT);"
           "CREATE TABLE cards (" +
           cards +
           ");"
           "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT NOT NULL, alias "
           "TEXT, model_number INTEGER);"
           "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, "
           "device_id INTEGER, occurred_at TEXT, event_type TEXT, event_marker TEXT, "
           "event_source TEXT);";
}

// The columns of cards in an older layout: a tag number without UNIQUE.
inline const char* const kOlderCardsColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL, worker_id INTEGER, FOREIGN KEY "
    "(worker_id) REFERENCES workers (id) ON DELETE SET NULL";

// The tables of an older layout, without rows, its tags without a link to their employee.
inline std::string older_layout_tables() {
    return older_tables(
        "id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL, worker_id INTEGER");
}

// An older layout of every table (no UNIQUE, devices without server_auth and connection,
// events without worker_id and NOT NULL) holding what its rebuild must merge: an employee
// stored twice, a tag number held by two employees, a terminal's MAC twice (its name on
// the second row), an event without a time, and a position far over its bound.
inline std::string older_layout_with_twins() {
    return older_tables(kOlderCardsColumns) +
           "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', ''), (2, 'Anna', 'Nowak', '', "
           "''), (3, 'Jan', 'Kowalski', '', ''), (4, 'Ola', 'Wrona', printf('%.1200c', 'x'), "
           "'');"
           "INSERT INTO cards VALUES (1, '0A0A0A0A0A', 1), (2, '0A0A0A0A0A', 2), (3, "
           "'0B0B0B0B0B', 3), (4, '0C0C0C0C0C', 4);"
           "INSERT INTO devices VALUES (1, 'aa:bb:cc:00:00:01', NULL, NULL), (2, "
           "'aa:bb:cc:00:00:01', 'Hala', 715);"
           "INSERT INTO events VALUES (1, 1, 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB'), "
           "(2, 2, 2, '2025-03-10T08:05:00Z', 'RFID', 'NA', 'USB'), (3, 3, 2, "
           "'2025-03-10T16:00:00Z', 'RFID', 'NA', 'USB'), (4, 4, 1, NULL, 'RFID', 'NA', 'USB');";
}

// Every event with the employee of its tag and its terminal's MAC (its first 17 characters:
// a MAC kept apart by an added number is the same MAC), as one text: what an opening keeps
// whatever it merges, numbers or mends.
inline const char* const kEveryEventByMac =
    "SELECT COALESCE(group_concat(x, '; '), '') FROM (SELECT e.id || ':' || COALESCE((SELECT "
    "w.first_name || ' ' || w.last_name FROM cards c JOIN workers w ON w.id = c.worker_id WHERE "
    "c.id = e.card_id), 'nikt') || ' @ ' || COALESCE((SELECT substr(d.mac, 1, 17) FROM devices "
    "d WHERE d.id = e.device_id), 'brak') AS x FROM events e ORDER BY e.id)";
// The terminals ("MAC model", "-" for none) and the tag numbers, each in order.
inline const char* const kTerminalsStored =
    "SELECT COALESCE(group_concat(x, ', '), '') FROM (SELECT mac || ' ' || "
    "COALESCE(model_number, '-') AS x FROM devices ORDER BY mac)";
inline const char* const kTagNumbersStored =
    "SELECT COALESCE(group_concat(token, ', '), '') FROM (SELECT token FROM cards ORDER BY "
    "token)";

// A file an opening must carry without losing an event: made by `sql`, and what it holds
// afterwards (kTerminalsStored, kTagNumbersStored) with the log line that tells it.
struct CarriedFile {
    const char* name;
    std::string sql;
    std::string terminals;
    std::string tags;
    std::string logged;
};

// An older layout (no UNIQUE, devices without server_auth and connection, events without
// worker_id) with two employees, their tags (`cards`, rows of cards(id, token, worker_id)),
// `devices` (rows of devices(id, mac, alias, model_number)) and `events` (rows of
// events(id, card_id, device_id, event_marker), each a work event read from a tag).
inline std::string older_layout(const std::string& cards, const std::string& devices,
                                const std::string& events) {
    return older_tables("id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT, worker_id INTEGER") +
           "INSERT INTO workers VALUES (1, 'Jan', 'Kowalski', '', ''), (2, 'Anna', 'Nowak', '', "
           "'');"
           "INSERT INTO cards VALUES " +
           cards + "; INSERT INTO devices VALUES " + devices +
           "; CREATE TEMP TABLE e (id, card_id, device_id, event_marker); INSERT INTO e VALUES " +
           events +
           "; INSERT INTO events SELECT id, card_id, device_id, printf('2025-03-10T%02d:00:00Z', "
           "id), 'RFID', event_marker, 'USB' FROM e;";
}

// A terminal's MAC twice (its models alike, one without a model, one without events, each
// with events only its own model fits, referred to by texts of digits or by a text id), a tag
// number stored as bytes, tag numbers missing in an older layout, event times of bytes or missing
// in an older layout (one tag's on one terminal, on two): files whose events all stay where they
// were.
inline std::vector<CarriedFile> carried_files() {
    const std::string tags = "(1, '0A0A0A0A0A', 1), (2, '0B0B0B0B0B', 2)";
    const std::string mac = "'aa:bb:cc:00:00:01'";
    return {
        {"a MAC twice, both of model 716",
         older_layout(tags, "(1, " + mac + ", 'Hala', 716), (2, " + mac + ", NULL, 716)",
                      "(1, 1, 1, 'Start'), (2, 2, 2, 'Stop'), (3, 1, 2, 'Start')"),
         "aa:bb:cc:00:00:01 716", "0A0A0A0A0A, 0B0B0B0B0B",
         "Migracja tabeli devices: połączono rejestratory zapisane kilka razy z tym samym "
         "adresem MAC: aa:bb:cc:00:00:01 (wierszy: 2)"},
        {"a MAC twice, the first without a model",
         older_layout(tags, "(1, " + mac + ", NULL, NULL), (2, " + mac + ", 'Hala', 716)",
                      "(1, 1, 1, 'NA'), (2, 2, 2, 'Start'), (3, 2, 1, 'NA')"),
         "aa:bb:cc:00:00:01 -", "0A0A0A0A0A, 0B0B0B0B0B",
         "Migracja tabeli devices: połączono rejestratory zapisane kilka razy z tym samym "
         "adresem MAC: aa:bb:cc:00:00:01 (wierszy: 2)"},
        {"a MAC twice, the first of model 715 without events",
         older_layout(tags, "(1, " + mac + ", 'Hala', 715), (2, " + mac + ", NULL, 716)",
                      "(1, 1, 2, 'Start'), (2, 2, 2, 'Stop')"),
         "aa:bb:cc:00:00:01 716", "0A0A0A0A0A, 0B0B0B0B0B",
         "Migracja tabeli devices: połączono rejestratory zapisane kilka razy z tym samym "
         "adresem MAC: aa:bb:cc:00:00:01 (wierszy: 2)"},
        {"a MAC twice, of 715 and of 716, each with events only its model fits",
         older_layout(tags, "(1, " + mac + ", 'Hala', 715), (2, " + mac + ", NULL, 716)",
                      "(1, 1, 1, 'NA'), (2, 2, 1, 'NA'), (3, 1, 2, 'Start'), (4, 2, 2, 'Stop')"),
         "aa:bb:cc:00:00:01 716, aa:bb:cc:00:00:01 (2) 715", "0A0A0A0A0A, 0B0B0B0B0B",
         "Migracja tabeli devices: adres MAC zapisany dla kilku rejestratorów, których "
         "zdarzenia pasują tylko do ich własnych modeli, zostaje przy rejestratorze zapisanym "
         "najpóźniej, a wcześniejsze mają dodany numer, aby ich zdarzenia zostały przy swoich "
         "rejestratorach: aa:bb:cc:00:00:01 (2)"},
        // Ids stored as texts of digits in a column without a type mean the rows of those
        // numbers, as the current layout's INTEGER column takes them.
        {"a MAC twice, of 716 and of 715, events referring to them by texts of digits",
         older_layout(tags, "(1, " + mac + ", 'Hala', 716), (2, " + mac + ", NULL, 715)",
                      "(1, 1, 1, 'Start'), (2, 2, 1, 'Stop'), (3, 1, 2, 'NA'), (4, 2, 2, 'NA')") +
             "ALTER TABLE events RENAME TO typed_events; CREATE TABLE events (id INTEGER "
             "PRIMARY KEY, card_id, device_id, occurred_at, event_type, event_marker, "
             "event_source); INSERT INTO events SELECT id, card_id, CAST(device_id AS TEXT), "
             "occurred_at, event_type, event_marker, event_source FROM typed_events; DROP "
             "TABLE typed_events;",
         "aa:bb:cc:00:00:01 715, aa:bb:cc:00:00:01 (2) 716", "0A0A0A0A0A, 0B0B0B0B0B",
         "Migracja tabeli devices: adres MAC zapisany dla kilku rejestratorów, których "
         "zdarzenia pasują tylko do ich własnych modeli, zostaje przy rejestratorze zapisanym "
         "najpóźniej, a wcześniejsze mają dodany numer, aby ich zdarzenia zostały przy swoich "
         "rejestratorach: aa:bb:cc:00:00:01 (2)"},
        // A reference by a text id means the first row holding it: the events are the
        // second row's, whose model they fit, and the terminal of the other MAC has none.
        {"a MAC twice, of 716 without events and of 715 under a text id another MAC has too",
         older_layout(tags, "(1, " + mac + ", 'Hala', 716)",
                      "(1, 1, 'k3', 'NA'), (2, 2, 'k3', 'NA'), (3, 1, 'k3', 'NA')") +
             "DROP TABLE devices; CREATE TABLE devices (id INTEGER, mac TEXT NOT NULL, alias "
             "TEXT, model_number INTEGER); INSERT INTO devices VALUES (1, " +
             mac + ", 'Hala', 716), ('k3', " + mac +
             ", NULL, 715), ('k3', 'aa:bb:cc:00:00:02', 'Brama', 716);",
         "aa:bb:cc:00:00:01 715, aa:bb:cc:00:00:02 716", "0A0A0A0A0A, 0B0B0B0B0B",
         "Migracja tabeli devices: połączono rejestratory zapisane kilka razy z tym samym "
         "adresem MAC: aa:bb:cc:00:00:01 (wierszy: 2)"},
        {"a tag number stored as bytes",
         program_tables() +
             "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski'), "
             "(2, 'Anna', 'Nowak');"
             "INSERT INTO cards VALUES (1, x'0A0A0A0A01', 1), (2, '0B0B0B0B0B', 2);"
             "INSERT INTO devices (id, mac, model_number) VALUES (1, " +
             mac +
             ", 715);"
             "INSERT INTO events (id, card_id, device_id, occurred_at, event_type, "
             "event_marker, event_source) VALUES (1, 1, 1, '2025-03-10T08:00:00Z', 'RFID', "
             "'NA', 'USB'), (2, 1, 1, '2025-03-10T16:00:00Z', 'RFID', 'NA', 'USB'), (3, 2, 1, "
             "'2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB'), (4, 2, 1, '2025-03-10T16:00:00Z', "
             "'RFID', 'NA', 'USB');",
         "aa:bb:cc:00:00:01 715", "0A0A0A0A01, 0B0B0B0B0B",
         "Wyczyszczono 1 wartości nieprawidłowego typu w kolumnie cards.token"},
        {"tag numbers missing in an older layout",
         older_layout("(1, NULL, 1), (2, NULL, 2), (3, '0B0B0B0B0B', 2)",
                      "(1, " + mac + ", 'Hala', 715)",
                      "(1, 1, 1, 'NA'), (2, 1, 1, 'NA'), (3, 2, 1, 'NA'), (4, 3, 1, 'NA')"),
         "aa:bb:cc:00:00:01 715", "0B0B0B0B0B, ?brak numeru, ?brak numeru (2)",
         "Migracja tabeli cards: znaczniki RFID bez zapisanego numeru mają numer „?brak "
         "numeru”, aby ich zdarzenia zostały przy swoich pracownikach: ?brak numeru (Jan "
         "Kowalski), ?brak numeru (2) (Anna Nowak)"},
        // Each time mended alike would make the three one event to the unique index.
        {"event times of bytes or missing in an older layout",
         older_layout(tags, "(1, " + mac + ", 'Hala', 715)",
                      "(1, 1, 1, 'NA'), (2, 1, 1, 'NA'), (3, 1, 1, 'NA'), (4, 2, 1, 'NA')") +
             "UPDATE events SET occurred_at = x'0A0A0A0A01' WHERE id = 1;"
             "UPDATE events SET occurred_at = NULL WHERE id = 2;"
             "UPDATE events SET occurred_at = x'0A0A0A0A02' WHERE id = 3;",
         "aa:bb:cc:00:00:01 715", "0A0A0A0A0A, 0B0B0B0B0B",
         "Wyczyszczono 2 wartości nieprawidłowego typu w kolumnie events.occurred_at"},
        {"missing times of one tag's events on two terminals in an older layout",
         older_layout(tags, "(1, " + mac + ", 'Hala', 715), (2, 'aa:bb:cc:00:00:02', 'Brama', 715)",
                      "(1, 1, 1, 'NA'), (2, 1, 2, 'NA'), (3, 1, 2, 'NA'), (4, 2, 1, 'NA')") +
             "UPDATE events SET occurred_at = NULL WHERE id IN (1, 2);",
         "aa:bb:cc:00:00:01 715, aa:bb:cc:00:00:02 715", "0A0A0A0A0A, 0B0B0B0B0B",
         "DB: 1 zdarzeń bez czasu, podobnych do zdarzeń innych rejestratorów, ma numer dodany do "
         "tekstu czasu"},
    };
}

// A file whose clean-ups remove events: made by `sql`, the events afterwards
// (kEveryEventByMac) and the terminals (kTerminalsStored), and the one event removed as
// kEveryEventByMac names it in the file as found, which the copy the notice names holds.
struct CleanedFile {
    const char* name;
    std::string sql;
    std::string events;
    std::string terminals;
    std::string removed;
};

// A terminal's MAC twice whose rows need different models, the row whose events need one
// also holding an event that its own model never fitted, or whose rows have one model and
// an event that model never fitted: the rows are one terminal of the model every other
// event fits, and the clean-up removes that one event only, as it would have from the file
// as it was found.
inline std::vector<CleanedFile> cleaned_files() {
    const std::string tags = "(1, '0A0A0A0A0A', 1), (2, '0B0B0B0B0B', 2)";
    const std::string mac = "'aa:bb:cc:00:00:01'";
    return {
        {"a MAC twice, of 716 and of 715, the later also with an event only 716 fits",
         older_layout(tags, "(1, " + mac + ", NULL, 716), (2, " + mac + ", 'Hala', 715)",
                      "(1, 1, 1, 'NA_SIMPLE'), (2, 2, 2, 'NA'), (3, 1, 2, 'Start')"),
         "1:Jan Kowalski @ aa:bb:cc:00:00:01; 2:Anna Nowak @ aa:bb:cc:00:00:01",
         "aa:bb:cc:00:00:01 715", "3:Jan Kowalski @ aa:bb:cc:00:00:01"},
        {"a MAC twice, of 715 without events and of 716 also with an event only 715 fits",
         older_layout(tags, "(1, " + mac + ", 'Hala', 715), (2, " + mac + ", NULL, 716)",
                      "(1, 1, 2, 'Start'), (2, 2, 2, 'Stop'), (3, 1, 2, 'NA')"),
         "1:Jan Kowalski @ aa:bb:cc:00:00:01; 2:Anna Nowak @ aa:bb:cc:00:00:01",
         "aa:bb:cc:00:00:01 716", "3:Jan Kowalski @ aa:bb:cc:00:00:01"},
        // Apart under the same model the event would fit no better.
        {"a MAC twice, both of 715, the earlier also with an event only 716 fits",
         older_layout(tags, "(1, " + mac + ", 'Hala', 715), (2, " + mac + ", NULL, 715)",
                      "(1, 1, 1, 'NA'), (2, 2, 2, 'NA'), (3, 1, 1, 'Start')"),
         "1:Jan Kowalski @ aa:bb:cc:00:00:01; 2:Anna Nowak @ aa:bb:cc:00:00:01",
         "aa:bb:cc:00:00:01 715", "3:Jan Kowalski @ aa:bb:cc:00:00:01"},
    };
}

// The program's tables holding two employees without a tag whose first names are over
// their bound (1,500 letters, the same) and whose last names are 50 letters and the same 50
// followed by the byte 0x80, which is no character of UTF-8; and a tag of nobody's with
// an event.
inline std::string long_names_told_apart_by_a_stray_byte() {
    return program_tables() +
           "INSERT INTO workers (id, first_name, last_name) VALUES (1, printf('%.*c', 1500, "
           "'a'), "
           "printf('%.*c', 50, 'k')), (2, printf('%.*c', 1500, 'a'), printf('%.*c', 50, 'k') "
           "|| "
           "x'80');"
           "INSERT INTO cards (id, token) VALUES (1, '0A0A0A0A01');"
           "INSERT INTO devices (id, mac) VALUES (1, 'aa:bb:cc:00:00:01');"
           "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
           "event_source) VALUES (1, 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB');";
}

// An older layout whose terminals have no MAC: "Hala" (none stored, model 715), "Biuro" (an
// empty text, 716) and "Stara" (none, 716), each with ten work events of the two employees'
// tags that fit its model.
inline std::string older_layout_with_terminals_without_a_mac() {
    return older_layout("(1, '0A0A0A0A0A', 1), (2, '0B0B0B0B0B', 2)",
                        "(1, 'aa:bb:cc:00:00:09', 'Brama', 715)", "(1, 1, 1, 'NA')") +
           "DELETE FROM events; DROP TABLE devices; CREATE TABLE devices (id INTEGER PRIMARY KEY "
           "AUTOINCREMENT, mac TEXT, alias TEXT, model_number INTEGER);"
           "INSERT INTO devices VALUES (1, NULL, 'Hala', 715), (2, '', 'Biuro', 716), (3, NULL, "
           "'Stara', 716);"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
           "INSERT INTO events SELECT i + 1, 1 + i % 2, 1 + i / 10, "
           "printf('2025-03-%02dT%02d:00:00Z', 10 + i / 10, 6 + i % 10), 'RFID', "
           "CASE WHEN i < 10 THEN 'NA' WHEN i % 2 = 0 THEN 'Start' ELSE 'Stop' END, 'USB' FROM n;";
}
// Every event with the employee of its tag and its terminal's name, as one text.
inline const char* const kEveryEventByTerminalName =
    "SELECT COALESCE(group_concat(x, '; '), '') FROM (SELECT e.id || ':' || COALESCE((SELECT "
    "w.first_name || ' ' || w.last_name FROM cards c JOIN workers w ON w.id = c.worker_id WHERE "
    "c.id = e.card_id), 'nikt') || ' @ ' || COALESCE((SELECT d.alias FROM devices d WHERE d.id = "
    "e.device_id), 'brak') AS x FROM events e ORDER BY e.id)";
// The terminals by id: "key name model".
inline const char* const kTerminalsByName =
    "SELECT group_concat(x, ', ') FROM (SELECT COALESCE(mac, 'NULL') || ' ' || alias || ' ' || "
    "model_number AS x FROM devices ORDER BY id)";

// An older layout (no UNIQUE) holding an employee twice whose first name is 5 MB long, each
// row with a tag and an event.
inline std::string older_layout_with_a_huge_twin() {
    return "CREATE TABLE workers (id INTEGER PRIMARY KEY AUTOINCREMENT, first_name TEXT NOT "
           "NULL, "
           "last_name TEXT NOT NULL, position TEXT, department TEXT);"
           "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT NULL, "
           "worker_id INTEGER);"
           "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, card_id INTEGER, "
           "occurred_at TEXT, event_type TEXT, event_marker TEXT, event_source TEXT);"
           "INSERT INTO workers VALUES (1, printf('%.*c', 5000000, 'x'), 'Kot', '', ''), (2, "
           "printf('%.*c', 5000000, 'x'), 'Kot', '', '');"
           "INSERT INTO cards VALUES (1, '0A0A0A0A01', 1), (2, '0A0A0A0A02', 2);"
           "INSERT INTO events VALUES (1, 1, '2025-03-10T08:00:00Z', 'RFID', 'NA', 'USB'), (2, "
           "2, "
           "'2025-03-10T08:05:00Z', 'RFID', 'NA', 'USB');";
}

// The bytes of a file of the program's layout with one employee and a view, whose header says
// it has 236 free pages (bytes 36..39) while it has none: SQLite's checks skip the free pages
// while a view is in the schema, and once the view is gone the first write that needs a page
// finds the file malformed.
inline std::string free_list_lying_file(const std::filesystem::path& scratch) {
    std::string bytes = sqlite_file(scratch, program_tables() +
                                                 "INSERT INTO workers (first_name, last_name) "
                                                 "VALUES ('Ewa', 'Lis');"
                                                 "CREATE VIEW lista AS SELECT first_name FROM "
                                                 "workers;");
    bytes.replace(36, 4, std::string("\x00\x00\x00\xEC", 4));
    return bytes;
}

// The text the first column of the first row of `sql` gives on the file at `path`.
inline std::string query_text(const std::filesystem::path& path, const std::string& sql) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    return db.execAndGet(sql).getString();
}

// The current layout whose index idx_cards_worker lacks the entry of tag 2: what SQLite's
// full check finds ("row 2 missing from index"), its quick check does not. The index is
// made partial while the row goes in, then whole again.
inline std::string index_missing_an_entry() {
    std::string sql = program_tables();
    for (const auto& statement : db::event_index_statements()) {
        sql += statement + ";";
    }
    return sql +
           "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Anna', 'Kot'), (2, 'Ewa', "
           "'Lis'); INSERT INTO cards (id, token, worker_id) VALUES (1, 'T1', 1);"
           "INSERT INTO events (card_id, occurred_at, event_type, event_marker, event_source) "
           "VALUES (1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB');"
           "PRAGMA writable_schema = ON;"
           "UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = 'idx_cards_worker';"
           "PRAGMA schema_version = 100;"
           "INSERT INTO cards (id, token, worker_id) VALUES (2, 'T2', 2);"
           "UPDATE sqlite_master SET sql = replace(sql, ' WHERE 0', '') WHERE name = "
           "'idx_cards_worker';"
           "PRAGMA schema_version = 101; PRAGMA writable_schema = OFF;";
}

// That file at `path`; with `with_wal_event`, with an event of tag 2 in a -wal beside it.
inline void write_index_missing_an_entry(const std::filesystem::path& path, bool with_wal_event) {
    std::filesystem::remove(path);
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(index_missing_an_entry());
    }
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        ASSERT_EQ(db.execAndGet("PRAGMA quick_check").getString(), "ok");
        ASSERT_EQ(db.execAndGet("PRAGMA integrity_check").getString(),
                  "row 2 missing from index idx_cards_worker");
    }
    if (with_wal_event) {
        FoundFiles found;
        {
            SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
            ASSERT_EQ(db.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
            db.exec("PRAGMA wal_autocheckpoint = 0");
            db.exec(
                "INSERT INTO events (card_id, occurred_at, event_type, event_marker, "
                "event_source) VALUES (2, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB')");
            found = read_found(path);
        }
        put_found(path, found);  // as it lay, the event only in the -wal
    }
}

// Leaves the index SQLite made for the UNIQUE constraint of `table` on `columns`
// (sqlite_autoindex_<table>_1) without the entries of every row the table holds now: the
// index takes the empty tree of a partial index on the same columns, which is then dropped
// with the index's old tree. Rows stored later get their entries as usual.
inline void empty_unique_index(SQLite::Database& db, const std::string& table,
                               const std::string& columns) {
    const std::string index = "sqlite_autoindex_" + table + "_1";
    db.exec("CREATE INDEX emptied ON " + table + " (" + columns + ") WHERE 0");
    auto root = [&](const std::string& name) {
        SQLite::Statement q(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1");
        q.bind(1, name);
        EXPECT_TRUE(q.executeStep()) << name;
        return q.getColumn(0).getInt64();
    };
    const auto full = root(index);
    const auto empty = root("emptied");
    const int version = db.execAndGet("PRAGMA schema_version").getInt();
    db.exec(
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET rootpage = " +
        std::to_string(empty) + " WHERE name = '" + index +
        "';"
        "UPDATE sqlite_master SET rootpage = " +
        std::to_string(full) +
        " WHERE name = 'emptied';"
        "PRAGMA schema_version = " +
        std::to_string(version + 1) + "; PRAGMA writable_schema = OFF;");
    db.exec("DROP INDEX emptied");
}

// The current layout and its event indexes with one employee; `setup` then runs on it.
inline void write_current_layout(const std::filesystem::path& path,
                                 const std::function<void(SQLite::Database&)>& setup) {
    std::filesystem::remove(path);
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    std::string sql = program_tables();
    for (const auto& statement : db::event_index_statements()) {
        sql += statement + ";";
    }
    db.exec(sql + "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Anna', 'Kot');");
    setup(db);
}

// The names of the indexes SQLite's full check of the file at `path` tells damaged (each
// once, in the order it tells them); the file's pages are expected sound.
inline std::vector<std::string> indexes_told_damaged(const std::filesystem::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA quick_check").getString(), "ok");
    std::vector<std::string> told;
    SQLite::Statement check(db, "PRAGMA integrity_check");
    while (check.executeStep()) {
        const std::string row = check.getColumn(0).getString();
        const auto at = row.rfind(' ');
        const std::string name = row.substr(at + 1);
        if (row != "ok" && std::find(told.begin(), told.end(), name) == told.end()) {
            told.push_back(name);
        }
    }
    return told;
}

// The current layout with 150 tags whose entries the unique index of tag numbers lacks, and
// a 151st whose entry idx_cards_worker lacks: SQLite's check stops after its first 100
// findings, all of them about the first index, and tells nothing of the second.
inline void write_index_hiding_another(const std::filesystem::path& path) {
    write_current_layout(path, [](SQLite::Database& db) {
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
            "INSERT INTO cards (id, token, worker_id) SELECT i, 'T' || i, 1 FROM n");
        empty_unique_index(db, "cards", "token");
        db.exec(
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = 'idx_cards_worker';"
            "PRAGMA schema_version = 200;"
            "INSERT INTO cards (id, token, worker_id) VALUES (151, 'T151', 1);"
            "UPDATE sqlite_master SET sql = replace(sql, ' WHERE 0', '') WHERE name = "
            "'idx_cards_worker';"
            "PRAGMA schema_version = 201; PRAGMA writable_schema = OFF;");
    });
    ASSERT_EQ(indexes_told_damaged(path), std::vector<std::string>{"sqlite_autoindex_cards_1"});
}

// The files a backup copied over zud.db beside the replaced file's companion are made of:
// yesterday's database, as the user's backup holds it, and the events later days add.
// Yesterday's database: the program's tables and indexes, an employee with a tag, terminals "Hala",
// "Brama" and "Wejście", and 3,000 events of the tag read on "Brama" in January 2025.
inline std::string yesterdays_database() {
    std::string sql = program_tables();
    for (const auto& statement : db::event_index_statements()) {
        sql += statement + ";";
    }
    return sql +
           "INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Ewa', 'Lis');"
           "INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0A0A0A01', 1);"
           "INSERT INTO devices (id, mac, alias, model_number) VALUES (1, '00:11:22:33:44:55', "
           "'Hala', 715), (2, '00:11:22:33:44:66', 'Brama', 715), (3, '00:11:22:33:44:77', "
           "'Wejście', 715);"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
           "INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
           "event_source) SELECT 1, 2, printf('2025-01-%02dT%02d:%02d:00Z', 1 + i / 1440, "
           "i / 60 % 24, i % 60), 'RFID', 'NA', 'USB' FROM n;";
}

// `count` later events of the tag on "Hala" from `day` of February 2025 on.
inline std::string later_events(int day, int count) {
    return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count - 1) +
           ") INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
           "event_source) SELECT 1, 1, printf('2025-02-%02dT%02d:%02d:00Z', " +
           std::to_string(day) + " + i / 1440, i / 60 % 24, i % 60), 'RFID', 'NA', 'USB' FROM n;";
}

// Every event stored, by a scan of the table (no index used), as one text; every_event reads
// it from the file at `path` alone, as it lies.
inline constexpr const char* kEveryEvent =
    "SELECT count(*) || ': ' || group_concat(x, '; ') FROM (SELECT id || ' ' || occurred_at || "
    "' ' || device_id || ' ' || event_source AS x FROM events NOT INDEXED ORDER BY id)";

inline std::string every_event(const std::filesystem::path& path) {
    SQLite::Database db("file:" + path.string() + "?immutable=1",
                        SQLite::OPEN_READONLY | SQLite::OPEN_URI);
    return db.execAndGet(kEveryEvent).getString();
}

}  // namespace zud::test
