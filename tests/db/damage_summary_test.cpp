// What the user reads of SQLite's check of a damaged file (damage_summary): the tables and
// indexes damaged, each with its count of findings, and where SQLite's own text is. Each case
// damages a file of 3,000 events as a failing disk or a writer of another program would
// (cells of an index leaf swapped, a record's header broken, a child pointer out of the
// file, pages no tree uses), runs SQLite's full check as the doors do (find_damage) and reads
// the summary of its real lines.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/found_file.h"
#include "platform/fake/fakes.h"
#include "support/files.h"

namespace zud::db {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;

// Events and their index by terminal, as the program's tables hold them, in pages of 4096
// bytes: the table's root is an interior page over leaves, and so is the index's.
constexpr const char* kEvents =
    "PRAGMA page_size = 4096;"
    "CREATE TABLE events (id INTEGER PRIMARY KEY, device_id INTEGER, occurred_at TEXT, "
    "event_marker TEXT);"
    "CREATE INDEX idx_events_device ON events (device_id, occurred_at);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
    "INSERT INTO events SELECT i, i % 7, printf('2025-01-%02dT%02d:00:00Z', 1 + i % 28, "
    "i % 24), 'NA' FROM n;";

std::uint32_t be16(const std::string& bytes, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}
void put_be16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value);
}
void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    }
}

// The page of `tree` that dbstat lists `nth` among its pages of `type` ("leaf", "internal").
std::uint32_t page_of(const fs::path& file, const std::string& tree, const std::string& type,
                      int nth) {
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db,
                        "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = ?2 ORDER BY "
                        "pageno LIMIT 1 OFFSET ?3");
    q.bind(1, tree);
    q.bind(2, type);
    q.bind(3, nth);
    if (!q.executeStep()) {
        ADD_FAILURE() << tree << " has no " << type << " page " << nth;
        return 1;
    }
    return static_cast<std::uint32_t>(q.getColumn(0).getInt64());
}

// The offset in the file of page `page`.
std::size_t at_page(std::uint32_t page) {
    return (page - 1) * kPage;
}

struct Case {
    const char* name;
    // Damages the file's bytes; the file as made is at `made` (to find its pages).
    std::function<void(std::string& bytes, const fs::path& made)> damage;
    std::string summary;         // what the user reads, the trees named from the file
    std::string without_schema;  // the same where nothing names a page's tree
};

TEST(DamageSummary, TheUserReadsWhichTreesAreDamagedAndHowOftenAndSQLitesWordsStayInTheLog) {
    fake::TempAppPaths paths;
    const fs::path made = paths.root / "made.db";
    {
        SQLite::Database db(made.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(kEvents);
    }
    const std::string sound = test::read_file(made);
    const std::string log_part = "; pełny wynik kontroli SQLite w dzienniku zud.log";
    const std::vector<Case> cases = {
        {"the first cell of an index leaf swapped with its sixth: entries out of their order",
         [](std::string& bytes, const fs::path& file) {
             const std::size_t page = at_page(page_of(file, "idx_events_device", "leaf", 1));
             const std::uint32_t first = be16(bytes, page + 8);
             put_be16(bytes, page + 8, be16(bytes, page + 18));
             put_be16(bytes, page + 18, first);
         },
         "indeks idx_events_device — 3 nieprawidłowości" + log_part,
         "indeks idx_events_device — 3 nieprawidłowości" + log_part},
        {"a record's header broken on a leaf of the table",
         [](std::string& bytes, const fs::path& file) {
             const std::size_t page = at_page(page_of(file, "events", "leaf", 1));
             bytes[page + be16(bytes, page + 8) + 2] = 0x7f;
         },
         "tabela events — 1 nieprawidłowość, indeks idx_events_device — 1 nieprawidłowość" +
             log_part,
         "strony drzewa bazy danych — 1 nieprawidłowość, indeks idx_events_device — 1 "
         "nieprawidłowość" +
             log_part},
        {"a child pointer of the table's root out of the file, the check stopped by it",
         [](std::string& bytes, const fs::path& file) {
             const std::size_t page = at_page(page_of(file, "events", "internal", 0));
             put_be32(bytes, page + be16(bytes, page + 12), 88888);
         },
         "tabela events — 1 nieprawidłowość, strony pliku bazy danych — 2 nieprawidłowości" +
             log_part,
         "strony drzewa bazy danych — 1 nieprawidłowość, strony pliku bazy danych — 2 "
         "nieprawidłowości" +
             log_part},
        {"two pages at the end no tree uses",
         [](std::string& bytes, const fs::path&) {
             bytes += std::string(2 * kPage, '\0');
             put_be32(bytes, 28, static_cast<std::uint32_t>(bytes.size() / kPage));
         },
         "strony pliku bazy danych — 2 nieprawidłowości" + log_part,
         "strony pliku bazy danych — 2 nieprawidłowości" + log_part},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = sound;
        c.damage(bytes, made);
        const fs::path damaged = paths.root / "damaged.db";
        test::write_file(damaged, bytes);
        SQLite::Database db(damaged.string(), SQLite::OPEN_READONLY);
        const Damage damage = find_damage(db);
        ASSERT_EQ(damage.kind,
                  c.summary.starts_with("indeks") ? Damage::Kind::Indexes : Damage::Kind::Pages);
        std::string lines;
        for (const auto& row : damage.rows) {
            lines += row + "\n";
        }
        const std::string summary = damage_summary(damage.rows, &db);
        EXPECT_EQ(summary, c.summary) << lines;
        EXPECT_EQ(damage_summary(damage.rows, nullptr), c.without_schema) << lines;
        // None of SQLite's own words reach the user.
        for (const char* english : {"missing", "page", "tree", "never", "malformed", "***"}) {
            EXPECT_EQ(summary.find(english), std::string::npos) << english;
        }
    }
}

// The lines of other SQLite versions and of no file at all: the tree named by its root in
// "Tree N page M" of later versions, a heading alone, many trees (the five first named, the
// rest counted together), as many findings as the check gives at most (told as maybe not
// all), rows about a value of every kind counted by their tables, and a name no bound holds cut
// short without splitting a character.
TEST(DamageSummary, LinesOfEveryShapeAreCountedAndLongNamesCut) {
    fake::TempAppPaths paths;
    const fs::path file = paths.root / "roots.db";
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(kEvents);
    const std::string root =
        std::to_string(db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = "
                                     "'idx_events_device'")
                           .getInt());
    const std::string long_name = std::string(63, 'x') + "ą" + std::string(100, 'y');
    const std::string tail = "; pełny wynik kontroli SQLite w dzienniku zud.log";
    struct Lines {
        const char* name;
        std::vector<std::string> rows;
        std::string summary;
    };
    // As many findings as SQLite's check gives at most: there may be more.
    std::vector<std::string> hundred;
    for (int row = 1; row <= 100; ++row) {
        hundred.push_back("row " + std::to_string(row) + " missing from index idx_events_device");
    }
    const std::vector<Lines> cases = {
        {"as many findings as the check gives", hundred,
         "indeks idx_events_device — 100 nieprawidłowości (kontrola SQLite kończy się na 100 "
         "nieprawidłowościach, może ich być więcej)" +
             tail},
        {"one fewer", std::vector<std::string>(hundred.begin() + 1, hundred.end()),
         "indeks idx_events_device — 99 nieprawidłowości" + tail},
        {"a later version's line naming the tree by its root",
         {"Tree " + root + " page 40 cell 2: Extends off end of page"},
         "indeks idx_events_device — 1 nieprawidłowość" + tail},
        {"the heading alone", {"*** in database main ***"}, "plik bazy danych" + tail},
        {"values of a wrong kind, by their tables",
         {"NUMERIC value in devices.alias", "non-TEXT value in cards.token",
          "NULL value in devices.mac"},
         "tabela devices — 2 nieprawidłowości, tabela cards — 1 nieprawidłowość" + tail},
        {"seven indexes",
         {"wrong # of entries in index a", "wrong # of entries in index b",
          "row 1 missing from index c", "row 2 missing from index c", "non-unique entry in index d",
          "wrong # of entries in index e", "wrong # of entries in index f",
          "wrong # of entries in index g"},
         "indeks a — 1 nieprawidłowość, indeks b — 1 nieprawidłowość, indeks c — 2 "
         "nieprawidłowości, indeks d — 1 nieprawidłowość, indeks e — 1 nieprawidłowość, inne "
         "części pliku — 2 nieprawidłowości" +
             tail},
        {"a long name",
         {"wrong # of entries in index " + long_name},
         "indeks " + std::string(63, 'x') + "… — 1 nieprawidłowość" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(damage_summary(c.rows, &db), c.summary);
    }
}

}  // namespace
}  // namespace zud::db
