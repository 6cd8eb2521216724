// The program's own zud.db holding rows of arbitrary bytes (employees, tags with their
// owners, terminals and events; texts of any length, as text or as BLOB, or NULL), opened
// as the start opens it: the cut of long texts after the safety copy, its notice naming
// the rows, and the mend of values of a wrong type before it. The opening ends, keeps every
// employee, tag and terminal, and tells only what it quotes short: every notice is
// well-formed UTF-8 and holds no more than the rows it may name, each quoted short, and its
// fixed text (most_notice_bytes), so that a notice quoting a whole text fails.
//
// Where the input's first byte is odd, the file is of an older layout without the
// uniqueness of the current one, so that its rebuild merges the rows alike and keeps tags
// of one number apart, and names them in its notice: the check of the rows kept is then
// the rebuild's own.
//
// Input: the layout byte, then one row after another, each a kind byte (employee, tag,
// terminal, event) and its values. A value is a head byte (bit 7: a BLOB, bit 6: NULL, bits 0-4:
// the length of a piece), a repeat byte r, the piece, which the value holds 1 + 8 r times, so that
// a short input makes texts over their bound, and a tail: a length byte (bits 0-4) and the bytes
// that end the value. A tag's owner and an event's tag and terminal
// are one byte each: a row made before, or none.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "db/door.h"
#include "db/schema.h"
#include "db/text_bounds.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/temp_folder.h"
#include "platform/fake/fakes.h"
#include "platform/utf8.h"

namespace {

namespace fs = std::filesystem;

// At most this many rows of each kind: the notice names ten and counts the rest.
constexpr int kMostRows = 24;

// The rows the file holds.
struct Rows {
    std::int64_t workers = 0;
    std::int64_t cards = 0;
    std::int64_t devices = 0;
    std::int64_t events = 0;
};

// The most bytes `notice` may hold for a file of `rows`: its fixed text (a start, the copy's
// path, a head for each of its lists of rows) and each row it names, quoted short. A row is
// named by at most two texts quoted to kQuotedChars characters and keys quoted to their bound
// (a tag's number, a terminal's MAC, an employee's first five tags), and, where rows are named
// alike, by what tells it apart from each of the others named (a text from the character
// where they differ, quoted short). The cut names kNamedLongTexts texts, a row up to one per
// column; the rebuild's lists (thirteen: merged, numbered, without a key, renumbered rows of
// each table) and the mend's (one per column read strictly) name ten rows each.
std::size_t most_notice_bytes(const std::string& notice, const Rows& rows) {
    using zud::db::quoted_bytes;
    const std::size_t text = quoted_bytes(zud::db::kQuotedChars);
    const std::size_t key = quoted_bytes(zud::db::kTagTokenMaxChars);
    const auto all =
        static_cast<std::size_t>(rows.workers + rows.cards + rows.devices + rows.events);
    const std::size_t named = std::min(all, zud::db::kNamedLongTexts);
    const std::size_t tags = std::min<std::size_t>(static_cast<std::size_t>(rows.cards), 5);
    const std::size_t row =
        2 * text + (tags + 2) * key + (named > 0 ? named - 1 : 0) * (text + 64) + 200;
    std::size_t lists = 1;
    std::size_t occurrences = 0;
    if (notice.starts_with(zud::db::kCutNoticeStart)) {
        occurrences = std::min(zud::db::kNamedLongTexts, 4 * all);
    } else if (notice.starts_with(zud::db::kCarriedNoticeStart)) {
        lists = 13;
        occurrences = std::min<std::size_t>(lists * 10, 3 * all);
    } else if (notice.starts_with(zud::db::kMendedNoticeStart)) {
        lists = 8;
        occurrences = std::min<std::size_t>(lists * 10, 4 * all);
    }
    return 1024 + lists * 400 + occurrences * row;
}

struct Value {
    bool null = false;
    bool blob = false;
    std::string bytes;
};

Value read_value(zud::fuzz::FuzzInput& in) {
    const std::uint8_t head = in.byte();
    const std::size_t repeats = 1 + 8 * std::size_t{in.byte()};
    const auto piece = in.bytes(head & 0x1F);
    Value v;
    v.null = (head & 0x40) != 0;
    v.blob = (head & 0x80) != 0;
    for (std::size_t i = 0; i < repeats && !piece.empty(); ++i) {
        v.bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    const auto tail = in.bytes(in.byte() & 0x1F);
    v.bytes.append(reinterpret_cast<const char*>(tail.data()), tail.size());
    return v;
}

void bind(SQLite::Statement& q, int at, const Value& v) {
    if (v.null) {
        q.bind(at);
    } else if (v.blob) {
        q.bind(at, v.bytes.data(), static_cast<int>(v.bytes.size()));
    } else {
        // Bytes as they are, whatever they hold: SQLite keeps a text as given.
        q.bind(at, v.bytes);
    }
}

// One of the rows made before (`made` of them, ids 1..made), or none.
std::optional<std::int64_t> reference(zud::fuzz::FuzzInput& in, int made) {
    const int pick = in.byte() % (made + 1);
    return pick == 0 ? std::nullopt : std::optional<std::int64_t>(pick);
}

void bind_reference(SQLite::Statement& q, int at, std::optional<std::int64_t> id) {
    if (id) {
        q.bind(at, *id);
    } else {
        q.bind(at);
    }
}

// Runs `q` once; a row the layout's uniqueness or NOT NULL refuses is simply not made.
bool insert(SQLite::Statement& q) {
    const int rc = q.tryExecuteStep();
    q.tryReset();
    q.clearBindings();
    return rc == SQLITE_DONE;
}

// A table of the current layout as an older one made it, without its uniqueness.
std::string without_uniqueness(std::string statement) {
    for (const std::string unique :
         {", UNIQUE(first_name, last_name, position, department)", " UNIQUE"}) {
        for (auto at = statement.find(unique); at != std::string::npos;
             at = statement.find(unique)) {
            statement.erase(at, unique.size());
        }
    }
    return statement;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t count(SQLite::Database& db, const char* table) {
    return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path run = zud::fuzz::temp_folder() / "run";
    std::error_code ec;
    fs::remove_all(run, ec);
    fs::create_directories(run);
    const fs::path path = run / "zud.db";
    std::int64_t workers = 0;
    std::int64_t cards = 0;
    std::int64_t devices = 0;
    int events = 0;
    bool older = false;
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        zud::fuzz::FuzzInput in(data, size);
        older = (in.byte() & 1) != 0;
        for (const auto& statement : zud::db::create_schema()) {
            db.exec(older ? without_uniqueness(statement) : statement);
        }
        SQLite::Statement add_worker(db,
                                     "INSERT INTO workers (first_name, last_name, position, "
                                     "department) VALUES (?1, ?2, ?3, ?4)");
        SQLite::Statement add_card(db, "INSERT INTO cards (token, worker_id) VALUES (?1, ?2)");
        SQLite::Statement add_device(db, "INSERT INTO devices (mac, alias) VALUES (?1, ?2)");
        SQLite::Statement add_event(db,
                                    "INSERT INTO events (card_id, worker_id, device_id, "
                                    "occurred_at, event_type, event_marker, event_source) VALUES "
                                    "(?1, (SELECT worker_id FROM cards WHERE id = ?1), ?2, ?3, "
                                    "'RFID', ?4, 'USB')");
        db.exec("BEGIN");
        while (!in.empty()) {
            switch (in.byte() % 4) {
                case 0:
                    for (int at = 1; at <= 4; ++at) {
                        bind(add_worker, at, read_value(in));
                    }
                    workers += workers < kMostRows && insert(add_worker) ? 1 : 0;
                    break;
                case 1:
                    bind(add_card, 1, read_value(in));
                    bind_reference(add_card, 2, reference(in, static_cast<int>(workers)));
                    cards += cards < kMostRows && insert(add_card) ? 1 : 0;
                    break;
                case 2:
                    bind(add_device, 1, read_value(in));
                    bind(add_device, 2, read_value(in));
                    devices += devices < kMostRows && insert(add_device) ? 1 : 0;
                    break;
                default:
                    bind_reference(add_event, 1, reference(in, static_cast<int>(cards)));
                    bind_reference(add_event, 2, reference(in, static_cast<int>(devices)));
                    bind(add_event, 3, read_value(in));
                    bind(add_event, 4, read_value(in));
                    events += events < kMostRows && insert(add_event) ? 1 : 0;
                    break;
            }
        }
        db.exec("COMMIT");
        // The ids the references above counted on.
        if (count(db, "workers") != workers || count(db, "cards") != cards ||
            count(db, "devices") != devices) {
            std::abort();
        }
    }

    const std::string before = read_bytes(path);
    zud::fake::FakeClock clock;
    clock.set_utc(2026, 3, 2);
    auto opened = zud::db::open_database(path, clock);
    if (!opened.db) {
        // An opening that cannot carry out its plan leaves the file as it was.
        if (read_bytes(path) != before) {
            __builtin_trap();
        }
        fs::remove_all(run, ec);
        return 0;
    }
    if (!older && (count(*opened.db, "workers") != workers || count(*opened.db, "cards") != cards ||
                   count(*opened.db, "devices") != devices)) {
        __builtin_trap();
    }
    for (const std::string& notice : opened.notices) {
        if (notice.size() > most_notice_bytes(notice, {workers, cards, devices, events}) ||
            !zud::utf8::is_valid_utf8(notice)) {
            __builtin_trap();
        }
    }
    opened.db.reset();
    fs::remove_all(run, ec);
    return 0;
}
