// What a companion writes into zud.db, damaged in every way a disk, a copy or a cut leaves it,
// judged by the start against SQLite's own judgement of the same files. A program's write is
// cut short (a DELETE, an INSERT … SELECT that grows the file, an UPDATE of indexed columns,
// with page caches of 2 to 20 pages) and leaves its hot journal, or its committed frames in a
// -wal; the companion is then damaged as generated from a seed: a bit flipped or a run of bytes
// zeroed in a page it writes (its checksums made right, so SQLite plays it), two cell pointers
// of an index page or a table page swapped, a record failing its checksum, the companion cut
// at a record and inside one, the roots of two b-trees swapped in its image of page 1. SQLite
// opens a copy of the files, plays them itself and runs its full check (PRAGMA
// integrity_check). The start then meets the same files as zud.db: it may mend what it finds
// or refuse the file, never use a file the full check calls damaged; and where SQLite's own
// playing is sound, or made whole by SQLite's REINDEX where its check finds nothing but index
// entries wrong, it opens the file with every event SQLite's playing holds, each under the
// same tag, employee and terminal, and never sets such a -wal aside.
//
// ZUD_WRITTEN_PAGES_SEEDS=N runs N seeds (default 2), from ZUD_WRITTEN_PAGES_FIRST_SEED
// (default 1); each seed runs every damage over every writer and both companions, with a page
// cache drawn from the seed. ZUD_WRITTEN_PAGES_SKIP=swapped_roots,… leaves kinds out (by their
// names in kind_id), the others drawn as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/door.h"
#include "db/schema.h"
#include "platform/fake/fakes.h"
#include "support/files.h"
#include "support/found_database.h"

namespace zud::db {
namespace {

namespace fs = std::filesystem;
using test::FoundFiles;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    return std::strtoull(text, nullptr, 10);
}

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    }
}

std::uint32_t be16(const std::string& bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

// The file of 20,000 events the writers are cut short on: the program's tables and indexes,
// 40 employees, 60 tags (ten of them without an owner), five terminals; events of every tag on
// every terminal, every thirteenth a terminal's own record without a tag, every fiftieth correcting
// the one before.
std::string base_database() {
    std::string sql = test::program_tables();
    for (const auto& statement : event_index_statements()) {
        sql += statement + ";";
    }
    return sql +
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
           "INSERT INTO workers (id, first_name, last_name, position, department) SELECT i, "
           "'Imię ' || i, 'Nazwisko ' || i, 'Stanowisko', 'Dział ' || (i % 4) FROM n;"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
           "INSERT INTO cards (id, token, worker_id) SELECT i, printf('0A0B0C%04d', i), CASE "
           "WHEN i <= 50 THEN 1 + i % 40 END FROM n;"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
           "INSERT INTO devices (id, mac, alias, model_number) SELECT i, printf('00:11:22:33:44:"
           "%02d', i), 'Rejestrator ' || i, 715 FROM n;"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
           "INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, "
           "event_marker, event_source, based_on_event_id) SELECT CASE WHEN i % 13 = 0 THEN "
           "NULL ELSE 1 + i % 60 END, CASE WHEN i % 13 = 0 OR i % 60 >= 50 THEN NULL ELSE 1 + "
           "(1 + i % 60) % 40 END, 1 + (i / 7) % 5, printf('2025-%02d-%02dT%02d:%02d:00Z', 1 + "
           "i / 1800, 1 + i / 60 % 28, i / 60 % 24, i % 60), CASE WHEN i % 13 = 0 THEN 'PowerON' "
           "ELSE 'RFID' END, CASE i % 3 WHEN 0 THEN 'NA' WHEN 1 THEN 'Start' ELSE 'Stop' END, "
           "'USB', CASE WHEN i % 50 = 49 THEN i END FROM n;";
}

// The writes cut short.
struct Writer {
    const char* name;
    const char* sql;
};
const Writer kWriters[] = {
    {"DELETE", "DELETE FROM events WHERE id % 9 = 4 AND id > 3000"},
    {"INSERT … SELECT",
     "INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, event_marker, "
     "event_source) SELECT card_id, worker_id, 1 + id % 5, replace(occurred_at, '2025-', "
     "'2026-'), event_type, event_marker, 'WIF' FROM events WHERE id % 3 = 0"},
    {"UPDATE of indexed columns",
     "UPDATE events SET device_id = 1 + device_id % 5, occurred_at = replace(occurred_at, "
     "'2025-', '2024-'), card_id = CASE WHEN card_id IS NULL THEN NULL ELSE 1 + card_id % 60 "
     "END WHERE id % 4 = 1"},
};
constexpr int kCaches[] = {2, 3, 5, 10, 20};

enum class Companion { Journal, Wal };

// A cut write: its files as the writer left them.
FoundFiles cut_write(const fs::path& scratch, const std::string& base, const Writer& writer,
                     Companion companion, int cache) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path path = scratch / "cut.db";
    test::write_file(path, base);
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA cache_size = " + std::to_string(cache));
    FoundFiles found;
    if (companion == Companion::Journal) {
        db.exec("BEGIN");
        db.exec(writer.sql);
        found = test::read_found(path);
        db.exec("ROLLBACK");
        EXPECT_TRUE(found.contains("-journal")) << writer.name << " cache " << cache;
    } else {
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
        db.exec("PRAGMA wal_autocheckpoint = 0");
        db.exec("BEGIN");
        db.exec(writer.sql);
        db.exec("COMMIT");
        // The next write cut short: its frames spill into the -wal, uncommitted.
        db.exec("BEGIN");
        db.exec("UPDATE events SET event_source = 'APP' WHERE id % 7 = 2");
        found = test::read_found(path);
        db.exec("ROLLBACK");
        EXPECT_TRUE(found.contains("-wal")) << writer.name << " cache " << cache;
    }
    return found;
}

// A page the companion writes into the file: where its image lies in the companion.
struct Image {
    std::size_t at = 0;  // the first byte of the page's image
    std::uint32_t page = 0;
    std::size_t record = 0;  // the record's (the frame's) place among the companion's
};

// The pages a hot journal plays back, as SQLite reads its records (each header's count of
// records, its nonce), and the offset of each record.
struct JournalLayout {
    std::uint32_t page_size = 0;
    std::vector<Image> images;
    std::vector<std::size_t> record_starts;
    std::vector<std::uint32_t> nonces;  // by record
};

JournalLayout journal_layout(const std::string& j) {
    JournalLayout layout;
    layout.page_size = be32(j, 24);
    const std::size_t sector = be32(j, 20);
    const std::size_t record = layout.page_size + 8;
    std::size_t at = 0;
    while (at + sector <= j.size() && j.compare(at, 8, j, 0, 8) == 0) {
        std::uint32_t count = be32(j, at + 8);
        const std::uint32_t nonce = be32(j, at + 12);
        at += sector;
        if (count == 0xffffffffu) {
            count = static_cast<std::uint32_t>((j.size() - at) / record);
        }
        for (std::uint32_t i = 0; i < count && at + record <= j.size(); ++i) {
            layout.images.push_back({at + 4, be32(j, at), layout.record_starts.size()});
            layout.record_starts.push_back(at);
            layout.nonces.push_back(nonce);
            at += record;
        }
        // The next header begins at the next sector boundary.
        at = (at + sector - 1) / sector * sector;
    }
    return layout;
}

// Makes the checksum of the journal's record `r` right for its bytes.
void fix_journal_checksum(std::string& j, const JournalLayout& layout, std::size_t r) {
    const std::size_t data = layout.record_starts[r] + 4;
    std::uint32_t sum = layout.nonces[r];
    for (std::size_t k = layout.page_size - 200; k > 0 && k < layout.page_size; k -= 200) {
        sum += static_cast<unsigned char>(j[data + k]);
    }
    put_be32(j, data + layout.page_size, sum);
}

// The frames of a -wal SQLite reads (their salts and checksums right), the last commit among
// them, and the image of each page as the committed frames leave it.
struct WalLayout {
    std::uint32_t page_size = 0;
    bool big_endian_sums = false;
    std::size_t valid = 0;      // frames read
    std::size_t committed = 0;  // frames up to the last commit
    std::vector<Image> images;  // the newest committed frame of each page
};

std::size_t frame_at(const WalLayout& w, std::size_t i) {
    return 32 + i * (24 + w.page_size);
}

void wal_sum(const WalLayout& w, const std::string& bytes, std::size_t at, std::size_t size,
             std::uint32_t& s1, std::uint32_t& s2) {
    auto word = [&](std::size_t p) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + p);
        return w.big_endian_sums ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                       (std::uint32_t{b[2]} << 8) | b[3]
                                 : (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) |
                                       (std::uint32_t{b[1]} << 8) | b[0];
    };
    for (std::size_t p = at; p < at + size; p += 8) {
        s1 += word(p) + s2;
        s2 += word(p + 4) + s1;
    }
}

WalLayout wal_layout(const std::string& wal) {
    WalLayout w;
    w.page_size = be32(wal, 8);
    w.big_endian_sums = (be32(wal, 0) & 1) != 0;
    std::uint32_t s1 = be32(wal, 24);
    std::uint32_t s2 = be32(wal, 28);
    std::map<std::uint32_t, Image> newest;
    std::map<std::uint32_t, Image> pending;
    for (std::size_t i = 0; frame_at(w, i + 1) <= wal.size(); ++i) {
        const std::size_t at = frame_at(w, i);
        if (be32(wal, at + 8) != be32(wal, 16) || be32(wal, at + 12) != be32(wal, 20)) {
            break;
        }
        wal_sum(w, wal, at, 8, s1, s2);
        wal_sum(w, wal, at + 24, w.page_size, s1, s2);
        if (s1 != be32(wal, at + 16) || s2 != be32(wal, at + 20)) {
            break;
        }
        w.valid = i + 1;
        pending[be32(wal, at)] = {at + 24, be32(wal, at), i};
        if (be32(wal, at + 4) != 0) {
            w.committed = i + 1;
            for (const auto& [page, image] : pending) {
                newest[page] = image;
            }
            pending.clear();
        }
    }
    for (const auto& [page, image] : newest) {
        w.images.push_back(image);
    }
    return w;
}

// Makes the checksums of every frame SQLite read right again, from the first on.
void fix_wal_checksums(std::string& wal, const WalLayout& w) {
    std::uint32_t s1 = be32(wal, 24);
    std::uint32_t s2 = be32(wal, 28);
    for (std::size_t i = 0; i < w.valid; ++i) {
        const std::size_t at = frame_at(w, i);
        wal_sum(w, wal, at, 8, s1, s2);
        wal_sum(w, wal, at + 24, w.page_size, s1, s2);
        put_be32(wal, at + 16, s1);
        put_be32(wal, at + 20, s2);
    }
}

// The kinds of damage.
enum class Kind {
    BitFlip,
    ZeroedRun,
    SwappedIndexCells,
    SwappedTableCells,
    FailedChecksum,
    CutAtRecord,
    CutInsideRecord,
    SwappedRoots,
};
constexpr Kind kKinds[] = {Kind::BitFlip,           Kind::ZeroedRun,      Kind::SwappedIndexCells,
                           Kind::SwappedTableCells, Kind::FailedChecksum, Kind::CutAtRecord,
                           Kind::CutInsideRecord,   Kind::SwappedRoots};

// The kind's name in ZUD_WRITTEN_PAGES_SKIP.
const char* kind_id(Kind kind) {
    switch (kind) {
        case Kind::BitFlip:
            return "bit_flip";
        case Kind::ZeroedRun:
            return "zeroed_run";
        case Kind::SwappedIndexCells:
            return "swapped_index_cells";
        case Kind::SwappedTableCells:
            return "swapped_table_cells";
        case Kind::FailedChecksum:
            return "failed_checksum";
        case Kind::CutAtRecord:
            return "cut_at_record";
        case Kind::CutInsideRecord:
            return "cut_inside_record";
        case Kind::SwappedRoots:
            return "swapped_roots";
    }
    return "";
}

// The kinds ZUD_WRITTEN_PAGES_SKIP=a,b leaves out (a kind whose mend has not landed).
bool left_out(Kind kind) {
    const char* text = std::getenv("ZUD_WRITTEN_PAGES_SKIP");
    if (text == nullptr) {
        return false;
    }
    const std::string list = std::string(",") + text + ",";
    return list.find(std::string(",") + kind_id(kind) + ",") != std::string::npos;
}

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::BitFlip:
            return "a bit flipped";
        case Kind::ZeroedRun:
            return "a run of bytes zeroed";
        case Kind::SwappedIndexCells:
            return "two cells of an index page swapped";
        case Kind::SwappedTableCells:
            return "two cells of a table page swapped";
        case Kind::FailedChecksum:
            return "a record failing its checksum";
        case Kind::CutAtRecord:
            return "cut at a record";
        case Kind::CutInsideRecord:
            return "cut inside a record";
        case Kind::SwappedRoots:
            return "the roots of two b-trees swapped";
    }
    return "";
}

// The b-tree header of a page image: its offset in the image.
std::size_t header_at(const Image& image) {
    return image.page == 1 ? 100 : 0;
}

// The offsets of the root page numbers of the schema's rows on a page 1 image (a leaf), with
// their sizes: two of one size are swapped.
std::vector<std::pair<std::size_t, std::size_t>> root_fields(const std::string& bytes,
                                                             std::size_t page, std::size_t size) {
    std::vector<std::pair<std::size_t, std::size_t>> roots;
    if (static_cast<unsigned char>(bytes[page + 100]) != 0x0d) {
        return roots;
    }
    auto varint = [&](std::size_t& at) {
        std::uint64_t v = 0;
        for (int i = 0; i < 9; ++i) {
            const auto b = static_cast<unsigned char>(bytes[at++]);
            if (i == 8) {
                return (v << 8) | b;
            }
            v = (v << 7) | (b & 0x7f);
            if ((b & 0x80) == 0) {
                break;
            }
        }
        return v;
    };
    const std::size_t cells = be16(bytes, page + 103);
    for (std::size_t c = 0; c < cells; ++c) {
        std::size_t at = page + be16(bytes, page + 108 + 2 * c);
        if (at >= page + size) {
            continue;
        }
        varint(at);  // payload size
        varint(at);  // rowid
        const std::size_t record = at;
        const std::uint64_t header = varint(at);
        std::vector<std::uint64_t> types;
        while (at < record + header) {
            types.push_back(varint(at));
        }
        if (types.size() != 5) {
            continue;
        }
        std::size_t body = record + header;
        auto field_size = [](std::uint64_t t) -> std::size_t {
            static constexpr std::size_t kInts[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
            return t < 10 ? kInts[t] : t >= 12 ? static_cast<std::size_t>((t - 12) / 2) : 0;
        };
        for (std::size_t f = 0; f < 3; ++f) {
            body += field_size(types[f]);
        }
        if (types[3] >= 1 && types[3] <= 4) {
            roots.emplace_back(body, field_size(types[3]));
        }
    }
    return roots;
}

struct Damaged {
    FoundFiles files;
    std::string what;  // the damage done, for the trace
};

// `files` with the companion damaged as `kind`, drawn from `random`; nothing where the
// companion holds no page the damage needs.
std::optional<Damaged> damage(FoundFiles files, Companion companion, Kind kind,
                              std::mt19937_64& random) {
    const std::string suffix = companion == Companion::Journal ? "-journal" : "-wal";
    std::string& bytes = files.at(suffix);
    JournalLayout journal;
    WalLayout wal;
    std::vector<Image> images;
    std::size_t page_size = 0;
    if (companion == Companion::Journal) {
        journal = journal_layout(bytes);
        images = journal.images;
        page_size = journal.page_size;
    } else {
        wal = wal_layout(bytes);
        images = wal.images;
        page_size = wal.page_size;
    }
    if (images.empty()) {
        return std::nullopt;
    }
    auto pick = [&](std::size_t n) {
        return static_cast<std::size_t>(
            std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
    };
    auto type_of = [&](const Image& image) {
        return static_cast<unsigned char>(bytes[image.at + header_at(image)]);
    };
    auto cells_of = [&](const Image& image) {
        return be16(bytes, image.at + header_at(image) + 3);
    };
    auto fix = [&](const Image& image) {
        if (companion == Companion::Journal) {
            fix_journal_checksum(bytes, journal, image.record);
        } else {
            fix_wal_checksums(bytes, wal);
        }
    };
    // The images of b-tree pages of `types` with two cells or more.
    auto with_cells = [&](std::initializer_list<unsigned char> types) {
        std::vector<Image> found;
        for (const Image& image : images) {
            const unsigned char type = type_of(image);
            if (std::find(types.begin(), types.end(), type) != types.end() &&
                cells_of(image) >= 2) {
                found.push_back(image);
            }
        }
        return found;
    };
    Damaged out;
    out.what = std::string(kind_name(kind)) + " in the " + suffix;
    const std::size_t records =
        companion == Companion::Journal ? journal.record_starts.size() : wal.committed;
    auto record_at = [&](std::size_t r) {
        return companion == Companion::Journal ? journal.record_starts[r] : frame_at(wal, r);
    };
    switch (kind) {
        case Kind::BitFlip:
        case Kind::ZeroedRun: {
            const Image image = images[pick(images.size())];
            const std::size_t at = pick(page_size);
            if (kind == Kind::BitFlip) {
                const int bit = static_cast<int>(pick(8));
                bytes[image.at + at] = static_cast<char>(bytes[image.at + at] ^ (1 << bit));
                out.what += ", page " + std::to_string(image.page) + " byte " + std::to_string(at) +
                            " bit " + std::to_string(bit);
            } else {
                const std::size_t run = std::min<std::size_t>(1 + pick(64), page_size - at);
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(image.at + at), run, '\0');
                out.what += ", page " + std::to_string(image.page) + " bytes " +
                            std::to_string(at) + "+" + std::to_string(run);
            }
            fix(image);
            break;
        }
        case Kind::SwappedIndexCells:
        case Kind::SwappedTableCells: {
            const auto found = kind == Kind::SwappedIndexCells ? with_cells({0x0a, 0x02})
                                                               : with_cells({0x0d, 0x05});
            if (found.empty()) {
                return std::nullopt;
            }
            const Image image = found[pick(found.size())];
            const std::size_t h = image.at + header_at(image);
            const unsigned char type = type_of(image);
            const std::size_t pointers = h + (type == 0x02 || type == 0x05 ? 12 : 8);
            const std::size_t cells = cells_of(image);
            const std::size_t a = pick(cells);
            std::size_t b = pick(cells - 1);
            b += b >= a ? 1 : 0;
            std::swap(bytes[pointers + 2 * a], bytes[pointers + 2 * b]);
            std::swap(bytes[pointers + 2 * a + 1], bytes[pointers + 2 * b + 1]);
            out.what += ", page " + std::to_string(image.page) + " cells " + std::to_string(a) +
                        " and " + std::to_string(b) + " of " + std::to_string(cells);
            fix(image);
            break;
        }
        case Kind::FailedChecksum: {
            const Image image = images[pick(images.size())];
            // A byte the journal's checksum reads (every 200th from the end); in a -wal, any.
            std::size_t at = pick(page_size);
            if (companion == Companion::Journal) {
                at = page_size - 200 * (1 + pick((page_size - 1) / 200));
            }
            bytes[image.at + at] = static_cast<char>(bytes[image.at + at] ^ 0x10);
            out.what += ", page " + std::to_string(image.page) + " byte " + std::to_string(at);
            break;
        }
        case Kind::CutAtRecord:
        case Kind::CutInsideRecord: {
            if (records == 0) {
                return std::nullopt;
            }
            const std::size_t r = pick(records);
            std::size_t at = record_at(r);
            if (kind == Kind::CutInsideRecord) {
                at += 1 + pick(page_size + 6);
            }
            bytes.resize(at);
            out.what += " at record " + std::to_string(r) + " of " + std::to_string(records) +
                        " (byte " + std::to_string(at) + ")";
            break;
        }
        case Kind::SwappedRoots: {
            auto one = std::find_if(images.begin(), images.end(),
                                    [](const Image& image) { return image.page == 1; });
            if (one == images.end()) {
                return std::nullopt;
            }
            const auto roots = root_fields(bytes, one->at, page_size);
            std::vector<std::pair<std::size_t, std::size_t>> pairs;
            for (std::size_t a = 0; a < roots.size(); ++a) {
                for (std::size_t b = a + 1; b < roots.size(); ++b) {
                    if (roots[a].second == roots[b].second &&
                        bytes.compare(roots[a].first, roots[a].second, bytes, roots[b].first,
                                      roots[b].second) != 0) {
                        pairs.emplace_back(a, b);
                    }
                }
            }
            if (pairs.empty()) {
                return std::nullopt;
            }
            const auto [a, b] = pairs[pick(pairs.size())];
            for (std::size_t k = 0; k < roots[a].second; ++k) {
                std::swap(bytes[roots[a].first + k], bytes[roots[b].first + k]);
            }
            out.what += ", rows " + std::to_string(a) + " and " + std::to_string(b);
            fix(*one);
            break;
        }
    }
    out.files = std::move(files);
    return out;
}

// SQLite's full check of the files as SQLite itself plays them (on a copy), and the events it
// then holds; where the check finds nothing but index entries wrong, whether SQLite's own
// REINDEX makes the played copy whole (the playing damaged indexes alone, not a page of
// theirs), and the events it then holds.
struct Judged {
    bool sound = false;
    std::string found;  // its first findings, or the error that stopped it
    std::string ids;    // where sound or indexes_only
    bool indexes_only = false;
};

// Every finding of SQLite's full check of `db` is an index entry wrong: a row missing from an
// index, an index's count of entries, a key twice in a unique index.
bool entries_only(SQLite::Database& db) {
    SQLite::Statement check(db, "PRAGMA integrity_check");
    while (check.executeStep()) {
        const std::string text = check.getColumn(0).getString();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string row = text.substr(at, end - at);
            at = end + 1;
            const bool entry = ((row.starts_with("row ") || row.starts_with("rowid ")) &&
                                row.find(" missing from index ") != std::string::npos) ||
                               row.starts_with("wrong # of entries in index ") ||
                               row.starts_with("non-unique entry in index ");
            if (!entry) {
                return false;
            }
        }
    }
    return true;
}

// Every event by its id, with its tag, employee and terminal.
std::string event_ids(SQLite::Database& db) {
    return db
        .execAndGet(
            "SELECT count(*) || ': ' || COALESCE(group_concat(x, ','), '') FROM (SELECT id || "
            "'/' || COALESCE(card_id, '-') || '/' || COALESCE(worker_id, '-') || '/' || "
            "device_id AS x FROM events NOT INDEXED ORDER BY id)")
        .getString();
}

Judged full_check(SQLite::Database& db) {
    Judged judged;
    try {
        SQLite::Statement check(db, "PRAGMA integrity_check");
        int rows = 0;
        while (check.executeStep() && rows++ < 3) {
            judged.found += (judged.found.empty() ? "" : "; ") + check.getColumn(0).getString();
        }
        judged.sound = judged.found == "ok";
        if (judged.sound) {
            judged.ids = event_ids(db);
        }
    } catch (const std::exception& e) {
        judged.found = e.what();
    }
    return judged;
}

Judged sqlite_playing(const fs::path& folder, const FoundFiles& files) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "zud.db";
    test::put_found(path, files);
    try {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        Judged judged = full_check(db);
        if (!judged.sound) {
            try {
                if (!entries_only(db)) {
                    return judged;
                }
                db.exec("REINDEX");
                const Judged reindexed = full_check(db);
                judged.indexes_only = reindexed.sound;
                judged.ids = reindexed.ids;
            } catch (const std::exception&) {
                // A page the check cannot read, or a unique index the rows no longer fit.
            }
        }
        return judged;
    } catch (const std::exception& e) {
        return {false, e.what(), {}};
    }
}

// The pages of the b-tree `name` in the file `bytes` (as SQLite's page map tells them).
std::set<std::uint32_t> pages_of(const fs::path& scratch, const std::string& bytes,
                                 const std::string& name) {
    fs::remove_all(scratch);
    test::write_file(scratch / "mapped.db", bytes);
    SQLite::Database db((scratch / "mapped.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT pageno FROM dbstat WHERE name = ?1");
    q.bind(1, name);
    std::set<std::uint32_t> pages;
    while (q.executeStep()) {
        pages.insert(static_cast<std::uint32_t>(q.getColumn(0).getInt64()));
    }
    return pages;
}

// Where two event lists differ: their counts and the first event in which they part.
std::string parting(const std::string& ours, const std::string& theirs) {
    std::size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) {
        ++at;
    }
    const std::size_t from = ours.rfind(',', at) == std::string::npos ? 0 : ours.rfind(',', at);
    return ours.substr(0, ours.find(':')) + " events against " +
           theirs.substr(0, theirs.find(':')) + ", first parting at \"" + ours.substr(from, 24) +
           "\" against \"" + theirs.substr(from, 24) + "\"";
}

// What the start does with `files` at zud.db in `folder` beside `companion`, held against
// SQLite's own playing of them (`by_sqlite`): a failure's text, or nothing. Where SQLite's
// playing is whole, or whole once SQLite rebuilds its indexes, the start opens the file with
// the events, tags, employees and terminals that playing holds, the rebuild told; only a
// journal whose rollback damages indexes of a file whole alone may be set aside (it is no
// rollback of that file's write), never a -wal: what it committed stays in view.
std::optional<std::string> start_failure(const fs::path& folder, const FoundFiles& files,
                                         Companion companion, const Judged& by_sqlite,
                                         const Clock& clock) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "zud.db";
    test::put_found(path, files);
    OpenResult opened;
    try {
        opened = open_database(path, clock);
    } catch (const std::exception& e) {
        return std::string("the start threw ") + e.what();
    }
    const std::string whole = by_sqlite.sound ? "SQLite's playing is sound"
                                              : "SQLite's playing is whole once REINDEX "
                                                "rebuilds its indexes (" +
                                                    by_sqlite.found + ")";
    if (!opened.db) {
        if (by_sqlite.sound || by_sqlite.indexes_only) {
            return whole + " (" + by_sqlite.ids.substr(0, 12) +
                   "…), the start refused it: " + opened.error;
        }
        return std::nullopt;
    }
    const Judged in_use = full_check(*opened.db);
    if (!in_use.sound) {
        return "the start uses a file the full check calls damaged (" + in_use.found +
               "); SQLite's playing: " + by_sqlite.found;
    }
    if (!by_sqlite.sound && !by_sqlite.indexes_only) {
        return std::nullopt;
    }
    if (companion == Companion::Wal && opened.companion_set_aside) {
        return whole + ", the start set the -wal aside: " +
               (opened.notices.empty() ? std::string() : opened.notices.front());
    }
    if (by_sqlite.indexes_only && opened.companion_set_aside) {
        return std::nullopt;  // a journal, its rollback no rollback of the file's own write
    }
    if (in_use.ids != by_sqlite.ids) {
        return whole + ", the start holds other events (" + parting(in_use.ids, by_sqlite.ids) +
               ")";
    }
    if (by_sqlite.indexes_only &&
        std::none_of(opened.notices.begin(), opened.notices.end(), [](const std::string& notice) {
            return notice.find("odbudowan") != std::string::npos;
        })) {
        return whole + ", the start tells no rebuild of an index";
    }
    return std::nullopt;
}

// The generated cases of each seed: every writer, both companions, every damage. A failing
// case's files stay in ZUD_WRITTEN_PAGES_KEEP/<n> where that is set.
TEST(WrittenPages, WhatACompanionWroteIsJudgedAsSQLitesFullCheckJudgesIt) {
    const std::uint64_t first = env_number("ZUD_WRITTEN_PAGES_FIRST_SEED", 1);
    const std::uint64_t seeds = env_number("ZUD_WRITTEN_PAGES_SEEDS", 2);
    const char* keep = std::getenv("ZUD_WRITTEN_PAGES_KEEP");
    fake::TempAppPaths home;
    fake::FakeClock clock;
    clock.set_utc(2026, 3, 4, 10, 20);
    const std::string base = test::sqlite_file(home.root / "base", base_database());
    std::vector<std::string> failures;
    std::map<Kind, int> run;                // cases run by kind
    std::map<Kind, int> sound_after;        // of them, where SQLite's playing is sound
    std::map<Companion, int> indexes_only;  // where it is whole once REINDEX rebuilds its indexes
    std::map<std::tuple<int, int, int>, FoundFiles> cut_files;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        for (std::size_t w = 0; w < std::size(kWriters); ++w) {
            for (const Companion companion : {Companion::Journal, Companion::Wal}) {
                std::mt19937_64 random(seed * 1000 + w * 10 + (companion == Companion::Wal));
                const int cache = kCaches[random() % std::size(kCaches)];
                const auto key =
                    std::make_tuple(static_cast<int>(w), static_cast<int>(companion), cache);
                if (!cut_files.contains(key)) {
                    cut_files[key] =
                        cut_write(home.root / "cut", base, kWriters[w], companion, cache);
                }
                for (const Kind kind : kKinds) {
                    auto damaged = damage(cut_files[key], companion, kind, random);
                    if (left_out(kind)) {
                        damaged.reset();  // drawn all the same: the other kinds stay as they are
                    }
                    if (!damaged) {
                        continue;
                    }
                    const std::string name = "seed " + std::to_string(seed) + ", " +
                                             kWriters[w].name + " with a cache of " +
                                             std::to_string(cache) + " pages, " + damaged->what;
                    ++run[kind];
                    const Judged by_sqlite = sqlite_playing(home.root / "sqlite", damaged->files);
                    sound_after[kind] += by_sqlite.sound ? 1 : 0;
                    indexes_only[companion] += by_sqlite.indexes_only ? 1 : 0;
                    if (auto failure = start_failure(home.root / "app", damaged->files, companion,
                                                     by_sqlite, clock)) {
                        if (keep != nullptr && *keep != '\0') {
                            test::put_found(
                                fs::path(keep) / std::to_string(failures.size()) / "zud.db",
                                damaged->files);
                        }
                        failures.push_back(name + ": " + *failure);
                    }
                }
            }
        }
    }
    // Every damage met a case, and some of them left what SQLite calls damaged.
    for (const Kind kind : kKinds) {
        EXPECT_TRUE(left_out(kind) || run[kind] > 0) << kind_name(kind);
    }
    int damaged_by_sqlite = 0;
    for (const auto& [kind, count] : run) {
        damaged_by_sqlite += count - sound_after[kind];
    }
    EXPECT_GT(damaged_by_sqlite, 0);
    // A -wal whose playing damages indexes alone is among them: what it committed stays.
    EXPECT_GT(indexes_only[Companion::Wal], 0);
    std::string shown;
    for (std::size_t i = 0; i < failures.size() && i < 40; ++i) {
        shown += std::to_string(i) + ". " + failures[i] + "\n";
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << shown;
}

// A cut UPDATE of the events' terminals leaves leaves of idx_events_device in its companion; the
// first and last cell pointers of one are swapped, every cell whole (in a -wal with its
// checksums made right): SQLite's full check of its own playing finds rows missing from the
// index, and its REINDEX makes the playing whole. So does the start: it plays the companion
// (the -wal's commit, which zud.db alone never had, kept), rebuilds the index and says so, and
// sets nothing aside; afterwards it holds every event SQLite's playing holds, under the same
// tag, employee and terminal, and a look-up of each terminal's events through the index finds
// every one of them.
TEST(WrittenPages, SwappedCellsOfAWrittenIndexLeafAreFoundAndTheIndexRebuilt) {
    fake::TempAppPaths home;
    fake::FakeClock clock;
    clock.set_utc(2026, 3, 4, 10, 20);
    const std::string base = test::sqlite_file(home.root / "base", base_database());
    const std::set<std::uint32_t> leaves = pages_of(home.root / "map", base, "idx_events_device");
    ASSERT_GT(leaves.size(), 2u);
    const Writer update{"UPDATE",
                        "UPDATE events SET device_id = 1 + device_id % 5 WHERE id % 4 = 1"};
    for (const Companion companion : {Companion::Journal, Companion::Wal}) {
        SCOPED_TRACE(companion == Companion::Journal ? "-journal" : "-wal");
        FoundFiles files = cut_write(home.root / "cut", base, update, companion, 2);
        std::string& bytes = files.at(companion == Companion::Journal ? "-journal" : "-wal");
        const JournalLayout journal =
            companion == Companion::Journal ? journal_layout(bytes) : JournalLayout{};
        const WalLayout wal = companion == Companion::Wal ? wal_layout(bytes) : WalLayout{};
        const std::vector<Image>& images =
            companion == Companion::Journal ? journal.images : wal.images;
        auto leaf = std::find_if(images.begin(), images.end(), [&](const Image& image) {
            return leaves.contains(image.page) && bytes[image.at] == 0x0a &&
                   be16(bytes, image.at + 3) >= 2;
        });
        ASSERT_NE(leaf, images.end());
        const std::size_t last = 8 + 2 * (be16(bytes, leaf->at + 3) - 1);
        std::swap(bytes[leaf->at + 8], bytes[leaf->at + last]);
        std::swap(bytes[leaf->at + 9], bytes[leaf->at + last + 1]);
        if (companion == Companion::Journal) {
            fix_journal_checksum(bytes, journal, leaf->record);
        } else {
            fix_wal_checksums(bytes, wal);
        }
        const Judged by_sqlite = sqlite_playing(home.root / "sqlite", files);
        ASSERT_FALSE(by_sqlite.sound);
        EXPECT_NE(by_sqlite.found.find("missing from index idx_events_device"), std::string::npos)
            << by_sqlite.found;
        ASSERT_TRUE(by_sqlite.indexes_only);

        const fs::path folder = home.root / (companion == Companion::Journal ? "j" : "w");
        fs::create_directories(folder);
        const fs::path path = folder / "zud.db";
        test::put_found(path, files);
        OpenResult opened = open_database(path, clock);
        ASSERT_TRUE(opened.db) << opened.error;
        const Judged in_use = full_check(*opened.db);
        EXPECT_TRUE(in_use.sound) << in_use.found;
        EXPECT_TRUE(in_use.ids == by_sqlite.ids) << parting(in_use.ids, by_sqlite.ids);
        EXPECT_FALSE(opened.companion_set_aside);
        for (int device = 1; device <= 5; ++device) {
            const std::string where = " WHERE device_id = " + std::to_string(device);
            EXPECT_EQ(
                opened.db
                    ->execAndGet("SELECT count(*) FROM events INDEXED BY idx_events_device" + where)
                    .getInt64(),
                opened.db->execAndGet("SELECT count(*) FROM events NOT INDEXED" + where).getInt64())
                << device;
        }
        for (const auto& notice : opened.notices) {
            EXPECT_EQ(notice.find("nie należy"), std::string::npos) << notice;
        }
        EXPECT_TRUE(std::any_of(opened.notices.begin(), opened.notices.end(),
                                [](const std::string& notice) {
                                    return notice.find(
                                               "Indeks idx_events_device był uszkodzony "
                                               "i został odbudowany") != std::string::npos;
                                }))
            << (opened.notices.empty() ? std::string("no notice") : opened.notices.front());
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find("niepasujacy"), std::string::npos);
        }
    }
}

// The rows of the tags and the terminals, read through their own tables.
std::string tags_and_terminals(SQLite::Database& db) {
    return db
        .execAndGet(
            "SELECT (SELECT group_concat(id || '/' || token || '/' || "
            "COALESCE(worker_id, '-'), ',') FROM (SELECT * FROM cards ORDER BY id)) || "
            "' | ' || (SELECT group_concat(id || '/' || mac || '/' || alias, ',') FROM "
            "(SELECT * FROM devices ORDER BY id))")
        .getString();
}

// A cut write's companion whose image of page 1 gives the tags' table (cards) the terminals'
// root and the terminals' table (devices) the tags' root, its checksums made right: SQLite
// plays it and then reads tags as terminals and terminals as tags. Its full check finds rows
// missing from the tables' unique indexes and, beside them, values of the wrong kind (a tag's
// number read as a terminal's name), which no rebuild of the indexes mends. The start never
// uses such a file: beside a -journal of a cut INSERT … SELECT, whose zud.db alone is damaged
// too (the pages the write spilled), it refuses the file as damaged and leaves every file as
// it was; beside a -wal, whose zud.db alone is whole, it sets the -wal aside, says so, and
// opens zud.db with the tags and terminals it holds, the terminals' table named among what the
// -wal damaged.
TEST(WrittenPages, SwappedRootsOfTagsAndTerminalsInACompanionAreNeverUsed) {
    fake::TempAppPaths home;
    fake::FakeClock clock;
    clock.set_utc(2026, 3, 4, 10, 20);
    const std::string base = test::sqlite_file(home.root / "base", base_database());
    std::uint32_t cards_root = 0;
    std::uint32_t devices_root = 0;
    std::string rows_before;
    {
        test::write_file(home.root / "roots.db", base);
        SQLite::Database db((home.root / "roots.db").string(), SQLite::OPEN_READONLY);
        cards_root = static_cast<std::uint32_t>(
            db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'cards'").getInt64());
        devices_root = static_cast<std::uint32_t>(
            db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'devices'").getInt64());
        rows_before = tags_and_terminals(db);
    }
    ASSERT_LT(std::max(cards_root, devices_root), 128u);  // one byte each in the schema's rows
    struct Case {
        Companion companion;
        const Writer& writer;
        int cache;
        bool file_alone_whole;
    };
    const Case cases[] = {
        {Companion::Journal, kWriters[1], 3, false},
        {Companion::Wal, kWriters[1], 3, true},
    };
    for (const Case& c : cases) {
        const std::string suffix = c.companion == Companion::Journal ? "-journal" : "-wal";
        SCOPED_TRACE(std::string(c.writer.name) + " beside its " + suffix);
        FoundFiles files = cut_write(home.root / "cut", base, c.writer, c.companion, c.cache);
        std::string& bytes = files.at(suffix);
        const JournalLayout journal =
            c.companion == Companion::Journal ? journal_layout(bytes) : JournalLayout{};
        const WalLayout wal = c.companion == Companion::Wal ? wal_layout(bytes) : WalLayout{};
        const std::vector<Image>& images =
            c.companion == Companion::Journal ? journal.images : wal.images;
        auto one = std::find_if(images.begin(), images.end(),
                                [](const Image& image) { return image.page == 1; });
        ASSERT_NE(one, images.end());
        const auto roots = root_fields(
            bytes, one->at, c.companion == Companion::Journal ? journal.page_size : wal.page_size);
        auto root_at = [&](std::uint32_t root) {
            auto field = std::find_if(roots.begin(), roots.end(), [&](const auto& f) {
                return f.second == 1 && static_cast<unsigned char>(bytes[f.first]) == root;
            });
            return field == roots.end() ? std::size_t{0} : field->first;
        };
        const std::size_t cards_at = root_at(cards_root);
        const std::size_t devices_at = root_at(devices_root);
        ASSERT_NE(cards_at, 0u);
        ASSERT_NE(devices_at, 0u);
        std::swap(bytes[cards_at], bytes[devices_at]);
        if (c.companion == Companion::Journal) {
            fix_journal_checksum(bytes, journal, one->record);
        } else {
            fix_wal_checksums(bytes, wal);
        }
        const Judged by_sqlite = sqlite_playing(home.root / "sqlite", files);
        ASSERT_FALSE(by_sqlite.sound);
        EXPECT_NE(by_sqlite.found.find("value in devices."), std::string::npos) << by_sqlite.found;

        const fs::path folder = home.root / ("start" + suffix);
        fs::create_directories(folder);
        const fs::path path = folder / "zud.db";
        test::put_found(path, files);
        OpenResult opened = open_database(path, clock);
        if (!c.file_alone_whole) {
            ASSERT_FALSE(opened.db);
            EXPECT_EQ(opened.refusal, OpenRefusal::Damaged);
            EXPECT_NE(opened.error.find("uszkodzony"), std::string::npos) << opened.error;
            EXPECT_EQ(test::read_found(path), files);
            continue;
        }
        ASSERT_TRUE(opened.db) << opened.error;
        EXPECT_TRUE(full_check(*opened.db).sound);
        EXPECT_EQ(tags_and_terminals(*opened.db), rows_before);
        EXPECT_TRUE(opened.companion_set_aside);
        EXPECT_TRUE(std::any_of(opened.notices.begin(), opened.notices.end(),
                                [&](const std::string& notice) {
                                    return notice.find("zud.db" + suffix) != std::string::npos &&
                                           notice.find("nie należy") != std::string::npos &&
                                           notice.find("tabela devices") != std::string::npos;
                                }))
            << (opened.notices.empty() ? std::string("no notice") : opened.notices.front());
        // The companion is kept as it was, under a name of its own.
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("zud.db" + suffix + ".niepasujacy-")) {
                kept.push_back(test::read_file(entry.path()));
            }
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept.front() == bytes);
    }
}

}  // namespace
}  // namespace zud::db
