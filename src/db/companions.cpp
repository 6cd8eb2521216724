#include "db/companions.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string_view>

#include "db/database_files.h"
#include "db/safety_copy.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/ascii_case.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/log_placed.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// A companion read where it lies (a -wal may hold hundreds of megabytes, a journal be as large
// as its file), opened without waiting (a FIFO under the name gives nothing at once); a file
// that is no regular file reads as empty. It is read forwards in blocks of kBlock bytes (one
// read per block, the block's memory kept for the next), so that the readers cost one pass of
// large reads whatever the size of their records.
class FileBytes {
public:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;

    explicit FileBytes(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
            size_ = static_cast<std::size_t>(info.st_size);
        }
    }
    ~FileBytes() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::size_t size() const { return size_; }
    // The `count` bytes at `at` (fewer where the file ends or a read fails), valid until the
    // next call: from the block held where they lie in it, else from a block read from `at`.
    std::string_view read(std::size_t at, std::size_t count) {
        if (at >= size_) {
            return {};
        }
        count = std::min(count, size_ - at);
        if (at < block_at_ || at + count > block_at_ + block_.size()) {
            fill(at, count);
        }
        const std::size_t from = at - block_at_;
        return std::string_view(block_).substr(from, std::min(count, block_.size() - from));
    }

private:
    void fill(std::size_t at, std::size_t count) {
        block_at_ = at;
        block_.resize(std::max(count, std::min(kBlock, size_ - at)));
        std::size_t have = 0;
        while (have < block_.size()) {
            const ssize_t got = ::pread(fd_, block_.data() + have, block_.size() - have,
                                        static_cast<off_t>(at + have));
            if (got <= 0) {
                break;
            }
            have += static_cast<std::size_t>(got);
        }
        block_.resize(have);
    }

    int fd_;
    std::size_t size_ = 0;
    std::string block_;
    std::size_t block_at_ = 0;
};

// The first `size` bytes of a file (fewer where it is shorter).
std::string read_head(const fs::path& path, std::size_t size) {
    std::string bytes(size, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::size_t have = 0;
    for (ssize_t got; have < size && (got = ::read(fd, bytes.data() + have, size - have)) > 0;) {
        have += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(have);
    return bytes;
}

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
           std::uint32_t{p[0]};
}

bool power_of_two_within(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

// What the header of a database file (its first 100 bytes) tells.
struct MainHeader {
    std::uint32_t page_size = 0;
    unsigned char write_version = 0;  // byte 18: 1 rollback, 2 WAL
    unsigned char read_version = 0;   // byte 19
    std::uint32_t change_counter = 0;
    std::uintmax_t pages = 0;  // the pages the file holds on disk, a part page counted
    // The size in pages its header gives (bytes 28 to 31), 0 where the header does not vouch
    // for it (bytes 92 to 95 not its change counter, as an SQLite before 3.7.0 leaves them).
    std::uint32_t header_pages = 0;
    bool wal() const { return write_version == 2 || read_version == 2; }
};

// The page size a database header's bytes 16 and 17 give (1 for 65,536), or 0 for none
// SQLite reads.
std::uint32_t header_page_size(std::string_view header) {
    const auto* p = reinterpret_cast<const unsigned char*>(header.data());
    const std::uint32_t size = (std::uint32_t{p[16]} << 8) | p[17];
    const std::uint32_t page = size == 1 ? 65536 : size;
    return power_of_two_within(page, 512, 65536) ? page : 0;
}

std::optional<MainHeader> main_header(const fs::path& main) {
    const std::string head = read_head(main, 100);
    if (head.size() < 100 || head.compare(0, 16, std::string_view("SQLite format 3\0", 16)) != 0) {
        return std::nullopt;
    }
    MainHeader header;
    header.page_size = header_page_size(head);
    if (header.page_size == 0) {
        return std::nullopt;
    }
    header.write_version = static_cast<unsigned char>(head[18]);
    header.read_version = static_cast<unsigned char>(head[19]);
    header.change_counter = big_endian(head, 24);
    if (big_endian(head, 92) == header.change_counter) {
        header.header_pages = big_endian(head, 28);
    }
    std::error_code ec;
    const auto size = fs::file_size(main, ec);
    header.pages = ec ? 0 : (size + header.page_size - 1) / header.page_size;
    return header;
}

// A rollback journal as SQLite plays it back: its first header and the page records it
// would write into the file.
struct Journal {
    std::uint32_t page_size = 0;
    std::uint32_t original_pages = 0;     // the file's size in pages when the transaction began
    std::vector<std::uint32_t> pages;     // the pages its records write, in their order
    std::optional<std::string> page_one;  // the journal's copy of page 1, where it holds one
    // Empty where SQLite plays every record its headers promise; else what it leaves unplayed.
    std::string unplayed;
};

constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// The journal at `path` as SQLite's playback of a hot journal reads it, or nothing where
// SQLite would play nothing of it (no header it reads: a zeroed or foreign journal).
std::optional<Journal> read_journal(const fs::path& path) {
    FileBytes file(path);
    const std::string head(file.read(0, 28));
    if (head.size() < 28 || std::memcmp(head.data(), kJournalMagic, sizeof kJournalMagic) != 0) {
        return std::nullopt;
    }
    Journal journal;
    journal.page_size = big_endian(head, 24);
    const std::uint32_t sector = big_endian(head, 20);
    journal.original_pages = big_endian(head, 16);
    if (!power_of_two_within(journal.page_size, 512, 65536) ||
        !power_of_two_within(sector, 32, 65536)) {
        return std::nullopt;
    }
    const std::size_t page = journal.page_size;
    const std::size_t record = page + 8;
    // The page of the lock byte, which SQLite never journals: a record of it ends the playback.
    const std::uint32_t lock_page = 0x40000000u / journal.page_size + 1;
    std::size_t at = 0;
    std::size_t records = 0;  // the records read so far, for what is told of the rest
    while (at + sector <= file.size()) {
        const std::string_view header = file.read(at, 16);
        if (header.size() < 16 ||
            std::memcmp(header.data(), kJournalMagic, sizeof kJournalMagic) != 0) {
            break;
        }
        std::uint32_t count = big_endian(header, 8);
        const std::uint32_t nonce = big_endian(header, 12);
        at += sector;
        if (count == 0xffffffffu) {
            // A writer that does not sync (or a device that only appends) leaves the count to
            // the journal's size: nothing tells how many of its records reached the disk.
            count = static_cast<std::uint32_t>((file.size() - at) / record);
            journal.unplayed =
                "nagłówek dziennika nie podaje liczby rekordów, więc nie wiadomo, "
                "ile z nich zapisano";
        }
        for (std::uint32_t i = 0; i < count; ++i, ++records) {
            const std::string_view bytes = file.read(at, record);
            const std::string which = "rekord " + std::to_string(records + 1);
            if (bytes.size() < record) {
                journal.unplayed = "dziennik kończy się po " + std::to_string(i) + " z " +
                                   std::to_string(count) +
                                   " rekordów, które zapowiada nagłówek jego części";
                return journal;
            }
            const std::uint32_t number = big_endian(bytes, 0);
            if (number == 0 || number == lock_page) {
                journal.unplayed = which + " podaje stronę " + std::to_string(number) +
                                   ", której SQLite nie odtwarza";
                return journal;
            }
            std::uint32_t sum = nonce;
            for (std::size_t k = page - 200; k > 0 && k < page; k -= 200) {
                sum += static_cast<unsigned char>(bytes[4 + k]);
            }
            if (sum != big_endian(bytes, 4 + page)) {
                journal.unplayed = which + " (strona " + std::to_string(number) +
                                   ") nie przechodzi sumy kontrolnej";
                return journal;
            }
            if (number <= journal.original_pages) {
                journal.pages.push_back(number);
                if (number == 1 && !journal.page_one) {
                    journal.page_one = std::string(bytes.substr(4, page));
                }
            }
            at += record;
        }
        at = (at + sector - 1) / sector * sector;
    }
    return journal;
}

// Why the hot journal does not belong to the file with `main`'s header; empty where it does.
std::string journal_misfit(const Journal& journal, const MainHeader& main) {
    if (journal.page_size != main.page_size) {
        return "dziennik zmian ma strony po " + std::to_string(journal.page_size) +
               " bajtów, a plik bazy danych po " + std::to_string(main.page_size) + " bajtów";
    }
    const bool rollback_in_copy = journal.page_one && journal.page_one->size() >= 100 &&
                                  (*journal.page_one)[18] == 1 && (*journal.page_one)[19] == 1;
    if (main.wal() && !rollback_in_copy) {
        return "plik bazy danych jest w trybie WAL, w którym nie ma dziennika zmian do "
               "wycofania";
    }
    if (journal.page_one) {
        const std::uint32_t kept = big_endian(*journal.page_one, 24);
        if (main.change_counter != kept && main.change_counter != kept + 1) {
            return "dziennik zmian pochodzi z innego stanu bazy danych: licznik zmian w jego "
                   "kopii nagłówka to " +
                   std::to_string(kept) + ", a w pliku " + std::to_string(main.change_counter);
        }
    } else if (main.pages != journal.original_pages &&
               !(main.pages > journal.original_pages &&
                 main.header_pages == journal.original_pages)) {
        // Without page 1 in the journal the file's page 1 is as the transaction found it (SQLite
        // journals a page before writing it), so its header gives the size the transaction
        // began with; the transaction may have added pages past it, which the rollback cuts.
        return "dziennik zmian opisuje plik bazy danych o " +
               std::to_string(journal.original_pages) + " stronach, a plik ma ich " +
               std::to_string(main.pages);
    }
    return {};
}

// A -wal as SQLite's recovery reads it: its page size, whether a valid commit is in it, and
// the page size its frame of page 1 gives, where it has one.
struct Wal {
    std::uint32_t page_size = 0;
    bool committed = false;
    std::vector<std::uint32_t> pages;  // the pages of its frames up to its last commit
    std::uint32_t page_one_size = 0;   // 0: no valid frame of page 1
    // Empty where SQLite's recovery takes every commit the -wal holds; else the commit it
    // leaves out (a frame of this -wal, by its salts, with a commit after the frame where the
    // recovery stops: a frame before it damaged).
    std::string unplayed;
};

// SQLite's checksum of a -wal over `bytes` (a multiple of 8), words in the order the
// magic tells, from `s1` and `s2`.
void wal_checksum(std::string_view bytes, bool big, std::uint32_t& s1, std::uint32_t& s2) {
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const std::uint32_t a = big ? big_endian(bytes, at) : little_endian(bytes, at);
        const std::uint32_t b = big ? big_endian(bytes, at + 4) : little_endian(bytes, at + 4);
        s1 += a + s2;
        s2 += b + s1;
    }
}

std::optional<Wal> read_wal(const fs::path& path) {
    FileBytes file(path);
    const std::string head(file.read(0, 32));
    if (head.size() < 32) {
        return std::nullopt;
    }
    const std::uint32_t magic = big_endian(head, 0);
    if ((magic & 0xFFFFFFFEu) != 0x377f0682u || big_endian(head, 4) != 3007000u) {
        return std::nullopt;
    }
    const bool big = (magic & 1u) != 0;
    Wal wal;
    wal.page_size = big_endian(head, 8);
    if (!power_of_two_within(wal.page_size, 512, 65536)) {
        return std::nullopt;
    }
    std::uint32_t s1 = 0;
    std::uint32_t s2 = 0;
    wal_checksum(std::string_view(head).substr(0, 24), big, s1, s2);
    if (s1 != big_endian(head, 24) || s2 != big_endian(head, 28)) {
        return std::nullopt;
    }
    const std::uint32_t salt1 = big_endian(head, 16);
    const std::uint32_t salt2 = big_endian(head, 20);
    const std::size_t frame = std::size_t{wal.page_size} + 24;
    // The pages of every valid frame are kept as they come; the last commit tells how many
    // of them stand, so that the read costs what the -wal holds.
    std::uint32_t page_one_size = 0;
    std::size_t committed_frames = 0;
    std::size_t at = 32;
    for (; at + frame <= file.size(); at += frame) {
        const std::string_view bytes = file.read(at, frame);
        if (bytes.size() < frame) {
            break;
        }
        const std::uint32_t number = big_endian(bytes, 0);
        if (number == 0 || big_endian(bytes, 8) != salt1 || big_endian(bytes, 12) != salt2) {
            break;
        }
        std::uint32_t t1 = s1;
        std::uint32_t t2 = s2;
        wal_checksum(bytes.substr(0, 8), big, t1, t2);
        wal_checksum(bytes.substr(24, wal.page_size), big, t1, t2);
        if (t1 != big_endian(bytes, 16) || t2 != big_endian(bytes, 20)) {
            break;
        }
        s1 = t1;
        s2 = t2;
        wal.pages.push_back(number);
        if (number == 1 && wal.page_size >= 100) {
            page_one_size = header_page_size(bytes.substr(24, 100));
        }
        if (big_endian(bytes, 4) != 0) {
            // A commit: what the frames up to it say stands.
            wal.committed = true;
            wal.page_one_size = page_one_size;
            committed_frames = wal.pages.size();
        }
    }
    // A frame of this -wal (its salts) holding a commit at or past the frame the recovery
    // stopped at: a commit SQLite leaves out.
    for (std::size_t frames = wal.pages.size(); at + frame <= file.size(); at += frame, ++frames) {
        const std::string_view bytes = file.read(at, frame);
        if (bytes.size() < 24) {
            break;
        }
        if (big_endian(bytes, 4) != 0 && big_endian(bytes, 8) == salt1 &&
            big_endian(bytes, 12) == salt2) {
            wal.unplayed = "ramka " + std::to_string(frames + 1) +
                           " zapisuje transakcję, a odtwarzanie kończy się na ramce " +
                           std::to_string(wal.pages.size() + 1);
            break;
        }
    }
    if (!wal.committed && wal.unplayed.empty()) {
        return std::nullopt;
    }
    wal.pages.resize(committed_frames);
    return wal;
}

std::string wal_misfit(const Wal& wal, const MainHeader& main) {
    if (!main.wal()) {
        return "plik bazy danych jest w trybie zwykłego dziennika zmian, a nie w trybie WAL "
               "(bajty 18 i 19 jego nagłówka)";
    }
    if (wal.page_size != main.page_size) {
        return "plik -wal ma strony po " + std::to_string(wal.page_size) +
               " bajtów, a plik bazy danych po " + std::to_string(main.page_size) + " bajtów";
    }
    if (wal.page_one_size != 0 && wal.page_one_size != wal.page_size) {
        return "strona nagłówka zapisana w pliku -wal podaje strony po " +
               std::to_string(wal.page_one_size) + " bajtów, a ramki mają strony po " +
               std::to_string(wal.page_size) + " bajtów";
    }
    return {};
}

std::string stamp_of(const Clock& clock) {
    const LocalStamp s = local_stamp(clock, clock.now());
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", s.year, s.month, s.day,
                  s.hour, s.minute, s.second);
    return text;
}

}  // namespace

std::vector<PlayedCompanion> played_companions(const DatabaseFiles& main) {
    std::vector<PlayedCompanion> played;
    const std::optional<MainHeader> header = main_header(main.main);
    // SQLite rolls a hot journal back first, then reads the -wal.
    if (auto journal = read_journal(main.journal)) {
        played.push_back({main.journal, header ? journal_misfit(*journal, *header) : "",
                          journal->pages, journal->unplayed});
    }
    if (auto wal = read_wal(main.wal)) {
        played.push_back(
            {main.wal, header ? wal_misfit(*wal, *header) : "", wal->pages, wal->unplayed});
    }
    return played;
}

std::optional<WrittenPages> pages_written(SQLite::Database& db,
                                          const std::vector<PlayedCompanion>& played) {
    std::set<std::uint32_t> pages;
    for (const auto& companion : played) {
        pages.insert(companion.pages.begin(), companion.pages.end());
    }
    WrittenPages written;
    written.tables = small_tables(db);
    try {
        // The table of every b-tree by its name, then which b-tree each page lies in (an
        // overflow page with its b-tree), as SQLite's own page map tells it.
        std::map<std::string, std::string> table_of;
        SQLite::Statement names(db,
                                "SELECT name, tbl_name FROM sqlite_master WHERE type IN "
                                "('table', 'index')");
        while (names.executeStep()) {
            table_of[names.getColumn(0).getString()] = names.getColumn(1).getString();
        }
        std::set<std::string> found;
        // Every page of the file in one b-tree or on the free list, once: what the map walks
        // counted against the file's size in pages (a file with pages of neither kind, of
        // auto-vacuum's maps or past the lock byte, is not counted so).
        const auto page_count =
            static_cast<std::size_t>(db.execAndGet("PRAGMA page_count").getInt64());
        const auto free_pages =
            static_cast<std::size_t>(db.execAndGet("PRAGMA freelist_count").getInt64());
        const auto page_size =
            static_cast<std::size_t>(db.execAndGet("PRAGMA page_size").getInt64());
        bool counted = db.execAndGet("PRAGMA auto_vacuum").getInt() == 0 &&
                       page_count * page_size < 0x40000000u;
        std::vector<bool> seen(page_count + 1, false);
        std::size_t walked = 0;
        std::set<std::uint32_t> mapped;
        SQLite::Statement map(db, "SELECT name, pageno, pagetype FROM dbstat");
        while (map.executeStep()) {
            const auto number = static_cast<std::uint32_t>(map.getColumn(1).getInt64());
            if (number == 0 || number > page_count || seen[number]) {
                counted = false;
            } else {
                seen[number] = true;
                ++walked;
            }
            if (!pages.contains(number)) {
                continue;
            }
            mapped.insert(number);
            const std::string name = map.getColumn(0).getString();
            const std::string type = map.getColumn(2).getString();
            written.btrees[name].push_back({number, type == "internal" ? WrittenPage::Kind::Interior
                                                    : type == "leaf"
                                                        ? WrittenPage::Kind::Leaf
                                                        : WrittenPage::Kind::Overflow});
            if (auto table = table_of.find(name); table != table_of.end()) {
                found.insert(table->second);
            }
        }
        for (const auto& table : found) {
            if (std::find(written.tables.begin(), written.tables.end(), table) ==
                written.tables.end()) {
                written.tables.push_back(table);
            }
        }
        // Where every page is counted once and every written page lies in a table's b-tree
        // (not the schema's), what the companions wrote is in the b-trees the check reads.
        written.within_tables = counted && walked + free_pages == page_count &&
                                !pages.contains(1) &&
                                std::all_of(pages.begin(), pages.end(), [&](std::uint32_t page) {
                                    return page > page_count || mapped.contains(page);
                                });
        for (const auto& [name, written_pages] : written.btrees) {
            if (!table_of.contains(name)) {
                written.within_tables = false;  // the schema's own b-tree
            }
        }
    } catch (const std::exception& e) {
        lg()->debug("Mapa stron bazy danych niedostępna ({}): pełne sprawdzenie", e.what());
        return std::nullopt;
    }
    return written;
}

namespace {

// What `more` finds added to what `damage` found: damaged pages above damaged indexes, the
// rows about a value of both.
void add_damage(Damage& damage, const Damage& more) {
    add_values(damage, more);
    if (more.kind == Damage::Kind::None) {
        return;
    }
    if (more.kind == Damage::Kind::Pages && damage.kind != Damage::Kind::Pages) {
        std::vector<std::string> values = std::move(damage.values);
        damage = more;
        damage.values = std::move(values);
        add_values(damage, more);
        return;
    }
    if (damage.kind == Damage::Kind::Pages) {
        return;
    }
    damage.kind = Damage::Kind::Indexes;
    for (const auto& row : more.rows) {
        if (damage.rows.size() < 3) {
            damage.found += (damage.found.empty() ? "" : "; ") + row;
        }
        damage.rows.push_back(row);
    }
    for (const auto& index : more.indexes) {
        if (std::find(damage.indexes.begin(), damage.indexes.end(), index) ==
            damage.indexes.end()) {
            damage.indexes.push_back(index);
        }
    }
}

}  // namespace

namespace {

// The copy at `copy` opened for reading beside the judging's connection, or nothing where it is
// not in rollback-journal mode or cannot be opened.
std::unique_ptr<SQLite::Database> open_beside(const fs::path& copy) {
    try {
        auto db = std::make_unique<SQLite::Database>(copy.string(),
                                                     SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
        if (db->execAndGet("PRAGMA journal_mode").getString() == "wal") {
            return nullptr;
        }
        switch_off_triggers_and_views(*db);
        return db;
    } catch (const std::exception& e) {
        lg()->debug("Osobne sprawdzenie kopii {} niedostępne ({})", copy.string(), e.what());
        return nullptr;
    }
}

}  // namespace

template <typename Result>
void ChecksAside::Aside<Result>::end() {
    if (done.valid()) {
        sqlite3_interrupt(db->getHandle());
        done.wait();
    }
}

ChecksAside::ChecksAside(const fs::path& copy) {
    // A journal left beside the copy would be one no connection rolled back; a -wal, one a
    // reader here would keep from its checkpoint.
    if (copy.empty() || present(with_suffix(copy, "-journal")) ||
        present(with_suffix(copy, "-wal"))) {
        return;
    }
    if ((pages_.db = open_beside(copy))) {
        SQLite::Database* db = pages_.db.get();
        pages_.done = std::async(std::launch::async, [db] { return find_damage(*db, true); });
    }
    if ((counts_.db = open_beside(copy))) {
        SQLite::Database* db = counts_.db.get();
        try {
            SQLite::Statement q(*db, "SELECT name FROM sqlite_master WHERE type = 'table'");
            while (q.executeStep()) {
                if (ascii_lower(q.getColumn(0).getString()) == "events") {
                    counted_table_ = q.getColumn(0).getString();
                }
            }
        } catch (const std::exception& e) {
            lg()->debug("Osobne liczenie wpisów indeksów niedostępne ({})", e.what());
        }
        if (!counted_table_.empty()) {
            counts_.done = std::async(std::launch::async, [db, table = counted_table_] {
                return index_counts_damage(*db, table);
            });
        }
    }
}

ChecksAside::~ChecksAside() {
    pages_.end();
    counts_.end();
}

Damage ChecksAside::pages() {
    return pages_.done.get();
}

std::optional<Damage> ChecksAside::counts() {
    return counts_.done.get();
}

Damage played_check(SQLite::Database& db, const std::optional<WrittenPages>& written,
                    ChecksAside* aside) {
    if (!written) {
        return find_damage(db);
    }
    const std::vector<std::string> small = small_tables(db);
    auto is_small = [&](const std::string& table) {
        return std::find(small.begin(), small.end(), table) != small.end();
    };
    // Every page is read by SQLite's check, but where the companions wrote only pages of the
    // tables with few rows, within their b-trees, and every page of the file is counted once:
    // then those tables' full checks read every page they wrote.
    Damage damage;
    if (!written->within_tables ||
        !std::all_of(written->tables.begin(), written->tables.end(), is_small)) {
        damage = aside != nullptr && aside->pages_begun() ? aside->pages() : find_damage(db, true);
        if (damage.kind == Damage::Kind::Pages) {
            return damage;
        }
    }
    std::optional<bool> in_file;  // every frame of the copy's -wal is in its file
    for (const auto& table : written->tables) {
        std::optional<Damage> found;
        if (!is_small(table)) {
            if (!in_file) {
                // The pages a -wal wrote are read from the file itself: the copy's own, which
                // no other connection reads. The -wal is left as it is (it may be zud.db's own,
                // linked beside the copy): a passive checkpoint writes the frames into the file
                // without changing the -wal.
                in_file = true;
                if (db.execAndGet("PRAGMA journal_mode").getString() == "wal") {
                    SQLite::Statement checkpoint(db, "PRAGMA wal_checkpoint(PASSIVE)");
                    in_file =
                        checkpoint.executeStep() && checkpoint.getColumn(0).getInt() == 0 &&
                        checkpoint.getColumn(1).getInt64() == checkpoint.getColumn(2).getInt64();
                }
            }
            const bool counted_aside = aside != nullptr && aside->counts_begun(table);
            if (*in_file) {
                found = written_rows_damage(db, table, written->btrees, !counted_aside);
            }
            if (found && counted_aside) {
                if (const std::optional<Damage> counts = aside->counts()) {
                    add_damage(*found, *counts);
                } else {
                    found.reset();  // not counted: the full check
                }
            }
        }
        add_damage(damage, found ? *found : find_damage(db, false, {table}, true));
    }
    return damage;
}

Damage alone_check(SQLite::Database& db, const std::optional<WrittenPages>& written,
                   bool every_value) {
    if (!written) {
        return find_damage(db);
    }
    Damage pages = find_damage(db, true);
    if (pages.kind == Damage::Kind::Pages && !every_value) {
        return pages;
    }
    add_damage(pages, find_damage(db, false, written->tables, true));
    return pages;
}

std::string failed_check_reason(const Damage& found, SQLite::Database* db) {
    log::write_in_parts(*lg(), spdlog::level::warn,
                        "Kontrola SQLite pliku bazy danych po odtworzeniu dziennika",
                        join(found.rows, "; "));
    return "po jego odtworzeniu plik bazy danych jest uszkodzony, a sam plik nie: " +
           damage_summary(found.rows, db);
}

fs::path misfit_name(const fs::path& companion, const Clock& clock) {
    const std::string base = companion.filename().string() + ".niepasujacy-" + stamp_of(clock);
    const fs::path folder = companion.parent_path();
    fs::path name = folder / base;
    for (int number = 2; present(name); ++number) {
        name = folder / (base + "-" + std::to_string(number));
    }
    return name;
}

std::optional<std::string> set_misfit_aside(const fs::path& main, const PlayedCompanion& companion,
                                            const Clock& clock, std::string& error) {
    const fs::path kept = misfit_name(companion.path, clock);
    if (const int err = rename_without_replacing(companion.path, kept); err != 0) {
        error = errno_text(err);
        log::write_placed(*lg(), spdlog::level::err, companion.path,
                          "Nie można przenieść pliku {} ({}), który nie należy do bazy danych {} "
                          "({})",
                          companion.path, error, main, companion.why);
        return std::nullopt;
    }
    sync_folder(kept.has_parent_path() ? kept.parent_path() : fs::path("."));
    log::write_placed(*lg(), spdlog::level::warn, kept,
                      "Plik {} przeniesiono do {}: nie należy do bazy danych {} ({})",
                      companion.path, kept, main, companion.why);
    return kSetAsideNoticeStart + main.string() + " leżał plik " + companion.path.string() +
           ", który do niej nie należy (" + companion.why +
           "). Program go nie odtworzył: przeniósł go bez zmian do " + kept.string() +
           " i otworzył plik bazy danych taki, jaki jest w folderze.";
}

std::string misfit_left_out_notice(const fs::path& main, const PlayedCompanion& companion) {
    lg()->warn("Plik {} nie należy do wybranej bazy danych {} ({}): pominięto go",
               companion.path.string(), main.string(), companion.why);
    return kLeftOutNoticeStart + main.string() + " leży plik " + companion.path.string() +
           ", który do niego nie należy (" + companion.why +
           "). Program go pominął i wziął sam plik bazy danych, taki, jaki jest; żadnego z tych "
           "plików nie zmienił.";
}

}  // namespace zud::db
