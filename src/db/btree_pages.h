// The bytes of SQLite's b-tree pages as the file lays them out, and the order SQLite keeps the
// entries of an index in: what the check of written pages reads an index with, page by page,
// as SQLite's own search walks it. Internal to the database library.
#pragma once

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zud::db::btree {

// A value as a record holds it (a text or a blob seen where it lies: on the page, in a
// statement's column).
struct Value {
    int type = SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;
};

bool same_value(const Value& a, const Value& b);

Value column_value(const SQLite::Column& column);

// The bytes of a page as they lie, read from the bytes of a b-tree page: its cells.
class PageReader {
public:
    explicit PageReader(std::string_view page, std::size_t header_at)
        : page_(page), header_(header_at) {}

    std::uint8_t kind() const { return at(header_); }
    std::size_t cells() const { return be16(header_ + 3); }
    // The offset of cell `i`, or 0 where the page does not hold it.
    std::size_t cell(std::size_t i) const {
        const bool interior = kind() == 0x02 || kind() == 0x05;
        const std::size_t pointer = header_ + (interior ? 12 : 8) + 2 * i;
        if (pointer + 2 > page_.size()) {
            return 0;
        }
        const std::size_t offset = be16(pointer);
        return offset < page_.size() ? offset : 0;
    }
    // The varint at `offset` (advanced past it), or false where it runs off the page.
    bool varint(std::size_t& offset, std::uint64_t& value) const {
        value = 0;
        for (int i = 0; i < 9; ++i) {
            if (offset >= page_.size()) {
                return false;
            }
            const std::uint8_t byte = at(offset++);
            if (i == 8) {
                value = (value << 8) | byte;
                return true;
            }
            value = (value << 7) | (byte & 0x7f);
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return true;
    }
    std::string_view bytes(std::size_t offset, std::size_t count) const {
        return offset + count <= page_.size() ? page_.substr(offset, count) : std::string_view();
    }
    std::uint32_t be32(std::size_t offset) const {
        return static_cast<std::uint32_t>((be16(offset) << 16) | be16(offset + 2));
    }
    // The page an interior page's cell `i` points to (the right-most pointer for i == cells()),
    // or 0 where the page does not hold it.
    std::uint32_t child(std::size_t i) const {
        if (i == cells()) {
            return be32(header_ + 8);
        }
        const std::size_t offset = cell(i);
        return offset == 0 ? 0 : be32(offset);
    }

private:
    std::uint8_t at(std::size_t offset) const {
        return offset < page_.size() ? static_cast<std::uint8_t>(page_[offset]) : 0;
    }
    std::size_t be16(std::size_t offset) const {
        return (std::size_t{at(offset)} << 8) | at(offset + 1);
    }
    std::string_view page_;
    std::size_t header_;
};

// The values of a record: an index entry's, whose records hold few fields (a record of more
// fields than it holds is not one of the program's index entries).
class Record {
public:
    static constexpr std::size_t kMost = 8;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Value& operator[](std::size_t i) const { return values_[i]; }
    const Value& back() const { return values_[size_ - 1]; }
    bool push_back(const Value& value) {
        if (size_ == kMost) {
            return false;
        }
        values_[size_++] = value;
        return true;
    }

private:
    std::array<Value, kMost> values_{};
    std::size_t size_ = 0;
};

// The values of a record (an index entry) wholly on the page, or nothing where it does not read.
std::optional<Record> record_values(std::string_view payload);

// The order SQLite keeps the entries of an index in (the program's indexes: every column in
// ascending order, by the binary collation), the rowid last: below zero where `a` comes first.
int compare_values(const Value& a, const Value& b);

// An index entry as a key: its values with the rowid last.
using Key = Record;

// Whether two entries of a unique index hold the same key (no value of it NULL), their rowids
// aside.
bool same_key(const Key& a, const Key& b);

std::int64_t key_rowid(const Key& key);

int compare_keys(const Key& a, const Key& b);

// The pages of an index b-tree as the file holds them, walked as SQLite's search walks them:
// whether each entry of a written page is found by a search of the index for it, and the
// children of a written interior page lie within its dividers. Any page that does not read as
// a page of an index (a wrong kind, a cell off the page, a path too deep) makes the walk
// unsure: then the full check tells.
class IndexWalk {
public:
    using ReadPage = std::function<std::optional<std::string>(std::uint32_t)>;
    IndexWalk(const ReadPage& read, std::size_t max_local, std::size_t columns)
        : read_(read), max_local_(max_local), columns_(columns) {}

    struct Page {
        std::string bytes;
        std::size_t header = 0;
        PageReader reader() const { return PageReader(bytes, header); }
        bool interior() const { return reader().kind() == 0x02; }
    };
    std::optional<Page> page(std::uint32_t number) const {
        auto bytes = read_(number);
        if (!bytes) {
            return std::nullopt;
        }
        Page page{std::move(*bytes), number == 1 ? std::size_t{100} : 0};
        const std::uint8_t kind = page.reader().kind();
        if (kind != 0x02 && kind != 0x0a) {
            return std::nullopt;
        }
        return page;
    }
    // The record of cell `i` of `page` where it lies wholly on the page, or nothing.
    std::optional<std::string_view> record(const Page& page, std::size_t i) const {
        const PageReader reader = page.reader();
        std::size_t offset = reader.cell(i);
        std::uint64_t payload = 0;
        if (offset == 0) {
            return std::nullopt;
        }
        offset += page.interior() ? 4 : 0;
        if (!reader.varint(offset, payload) || payload > max_local_) {
            return std::nullopt;
        }
        const std::string_view bytes = reader.bytes(offset, static_cast<std::size_t>(payload));
        if (bytes.size() != payload) {
            return std::nullopt;
        }
        return bytes;
    }
    // A record as the key of an entry of this index (its values seen in `record`), or nothing
    // where it is not one.
    std::optional<Key> key(std::string_view record) const {
        auto values = record_values(record);
        if (!values || values->size() != columns_ + 1 || values->back().type != SQLITE_INTEGER) {
            return std::nullopt;
        }
        return values;
    }
    std::optional<Key> key(const Page& page, std::size_t i) const {
        const auto bytes = record(page, i);
        return bytes ? key(*bytes) : std::nullopt;
    }

    // Where a search from `root` for `key` ends, as SQLite's search goes (a binary search of
    // each page's cells, an equal cell ending it): the page, and the records of the nearest
    // entries below and above it on the way.
    struct Found {
        std::uint32_t page = 0;
        std::optional<std::string> low, high;
    };
    std::optional<Found> search(std::uint32_t root, const Key& key) const;

    // The record of the smallest (`last` false) or largest entry of the subtree at `number`:
    // the first cell of its leftmost leaf, the last of its rightmost.
    std::optional<std::string> edge(std::uint32_t number, bool last) const;

private:
    // No b-tree SQLite reads is deeper (its cursors hold 20 pages): a deeper path is damage,
    // which the full check tells.
    static constexpr int kDeepest = 20;
    const ReadPage& read_;
    std::size_t max_local_;
    std::size_t columns_;
};

}  // namespace zud::db::btree
