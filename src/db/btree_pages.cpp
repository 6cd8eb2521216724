#include "db/btree_pages.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zud::db::btree {

bool same_value(const Value& a, const Value& b) {
    const bool a_number = a.type == SQLITE_INTEGER || a.type == SQLITE_FLOAT;
    const bool b_number = b.type == SQLITE_INTEGER || b.type == SQLITE_FLOAT;
    if (a_number && b_number) {
        if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) {
            return a.integer == b.integer;
        }
        const double x = a.type == SQLITE_INTEGER ? static_cast<double>(a.integer) : a.real;
        const double y = b.type == SQLITE_INTEGER ? static_cast<double>(b.integer) : b.real;
        return x == y;
    }
    return a.type == b.type && a.bytes == b.bytes;
}

Value column_value(const SQLite::Column& column) {
    Value value;
    value.type = column.getType();
    switch (value.type) {
        case SQLITE_INTEGER:
            value.integer = column.getInt64();
            break;
        case SQLITE_FLOAT:
            value.real = column.getDouble();
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(column.getBlob());
            value.bytes = std::string_view(data, static_cast<std::size_t>(column.getBytes()));
            break;
        }
        default:
            break;
    }
    return value;
}

std::optional<Record> record_values(std::string_view payload) {
    const PageReader reader(payload, 0);
    std::size_t offset = 0;
    std::uint64_t header_size = 0;
    if (!reader.varint(offset, header_size) || header_size > payload.size() ||
        header_size < offset) {
        return std::nullopt;
    }
    Record values;
    std::size_t body = static_cast<std::size_t>(header_size);
    while (offset < header_size) {
        std::uint64_t type = 0;
        if (!reader.varint(offset, type) || offset > header_size) {
            return std::nullopt;
        }
        Value value;
        static constexpr std::size_t kIntegerSizes[] = {0, 1, 2, 3, 4, 6, 8};
        if (type == 0) {
            value.type = SQLITE_NULL;
        } else if (type <= 6 || type == 7) {
            const std::size_t size = type == 7 ? 8 : kIntegerSizes[type];
            const std::string_view raw = reader.bytes(body, size);
            if (raw.size() != size) {
                return std::nullopt;
            }
            std::uint64_t bits = 0;
            for (const char c : raw) {
                bits = (bits << 8) | static_cast<std::uint8_t>(c);
            }
            body += size;
            if (type == 7) {
                value.type = SQLITE_FLOAT;
                std::memcpy(&value.real, &bits, sizeof value.real);
            } else {
                // Sign-extended from its size.
                const unsigned shift = 64 - 8 * static_cast<unsigned>(size);
                value.type = SQLITE_INTEGER;
                value.integer = static_cast<std::int64_t>(bits << shift) >> shift;
            }
        } else if (type == 8 || type == 9) {
            value.type = SQLITE_INTEGER;
            value.integer = type == 9 ? 1 : 0;
        } else if (type >= 12) {
            const std::size_t size = static_cast<std::size_t>((type - 12) / 2);
            const std::string_view raw = reader.bytes(body, size);
            if (raw.size() != size) {
                return std::nullopt;
            }
            value.type = type % 2 == 0 ? SQLITE_BLOB : SQLITE_TEXT;
            value.bytes = raw;
            body += size;
        } else {
            return std::nullopt;  // 10 and 11 are not in use
        }
        if (!values.push_back(value)) {
            return std::nullopt;
        }
    }
    return values;
}

int compare_values(const Value& a, const Value& b) {
    auto rank = [](const Value& v) {
        switch (v.type) {
            case SQLITE_NULL:
                return 0;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                return 1;
            case SQLITE_TEXT:
                return 2;
            default:
                return 3;
        }
    };
    if (rank(a) != rank(b)) {
        return rank(a) < rank(b) ? -1 : 1;
    }
    switch (rank(a)) {
        case 0:
            return 0;
        case 1: {
            if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) {
                return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
            }
            // A long double holds every 64-bit integer and every double exactly.
            const long double x = a.type == SQLITE_INTEGER ? static_cast<long double>(a.integer)
                                                           : static_cast<long double>(a.real);
            const long double y = b.type == SQLITE_INTEGER ? static_cast<long double>(b.integer)
                                                           : static_cast<long double>(b.real);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default: {
            const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
            const int c = n == 0 ? 0 : std::memcmp(a.bytes.data(), b.bytes.data(), n);
            if (c != 0) {
                return c < 0 ? -1 : 1;
            }
            return a.bytes.size() < b.bytes.size() ? -1 : a.bytes.size() > b.bytes.size() ? 1 : 0;
        }
    }
}

bool same_key(const Key& a, const Key& b) {
    if (a.size() != b.size() || a.empty()) {
        return false;
    }
    for (std::size_t c = 0; c + 1 < a.size(); ++c) {
        if (a[c].type == SQLITE_NULL || compare_values(a[c], b[c]) != 0) {
            return false;
        }
    }
    return true;
}

std::int64_t key_rowid(const Key& key) {
    return key.back().integer;
}

int compare_keys(const Key& a, const Key& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const int c = compare_values(a[i], b[i]); c != 0) {
            return c;
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::optional<IndexWalk::Found> IndexWalk::search(std::uint32_t root, const Key& key) const {
    Found found;
    std::uint32_t number = root;
    for (int depth = 0; depth < kDeepest; ++depth) {
        const auto at = page(number);
        if (!at) {
            return std::nullopt;
        }
        const PageReader reader = at->reader();
        std::size_t low = 0;
        std::size_t high = reader.cells();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            const auto cell = this->key(*at, middle);
            if (!cell) {
                return std::nullopt;
            }
            const int c = compare_keys(*cell, key);
            if (c == 0) {
                found.page = number;
                return found;
            }
            if (c < 0) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (!at->interior()) {
            found.page = number;
            return found;
        }
        if (low > 0) {
            const auto bytes = record(*at, low - 1);
            if (!bytes) {
                return std::nullopt;
            }
            found.low = std::string(*bytes);
        }
        if (low < reader.cells()) {
            const auto bytes = record(*at, low);
            if (!bytes) {
                return std::nullopt;
            }
            found.high = std::string(*bytes);
        }
        number = reader.child(low);
    }
    return std::nullopt;
}

std::optional<std::string> IndexWalk::edge(std::uint32_t number, bool last) const {
    for (int depth = 0; depth < kDeepest; ++depth) {
        const auto at = page(number);
        if (!at) {
            return std::nullopt;
        }
        const PageReader reader = at->reader();
        if (!at->interior()) {
            if (reader.cells() == 0) {
                return std::nullopt;
            }
            const auto bytes = record(*at, last ? reader.cells() - 1 : 0);
            return bytes ? std::optional<std::string>(std::string(*bytes)) : std::nullopt;
        }
        number = reader.child(last ? reader.cells() : 0);
    }
    return std::nullopt;
}

}  // namespace zud::db::btree
