// What the readers of the lists share for reading a column: its text, and an error
// naming the column when it holds a value of another type; a raw statement for the
// loops over every event.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zud::db::columns {

inline constexpr const char* kBadType = "nieprawidłowy typ wartości kolumny";

inline bool text_of(const SQLite::Column& col, std::string& out) {
    if (col.getType() != SQLITE_TEXT) {
        return false;
    }
    out.assign(static_cast<const char*>(col.getBlob()), static_cast<std::size_t>(col.getBytes()));
    return true;
}

inline std::string required_text(const SQLite::Column& col, const char* what) {
    std::string out;
    if (!text_of(col, out)) {
        throw std::runtime_error(std::string(kBadType) + " " + what);
    }
    return out;
}

// Raw column access for the hot loop of the event reading.
inline bool raw_text(sqlite3_stmt* st, int i, std::string& out) {
    if (sqlite3_column_type(st, i) != SQLITE_TEXT) {
        return false;
    }
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    out.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
    return true;
}

inline std::optional<std::int64_t> raw_optional_int(sqlite3_stmt* st, int i, const char* what) {
    int type = sqlite3_column_type(st, i);
    if (type == SQLITE_NULL) {
        return std::nullopt;
    }
    if (type != SQLITE_INTEGER) {
        throw std::runtime_error(std::string(kBadType) + " " + what);
    }
    return sqlite3_column_int64(st, i);
}

struct RawStatement {
    RawStatement(SQLite::Database& db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db.getHandle(), sql, -1, &st, nullptr) != SQLITE_OK) {
            throw SQLite::Exception(db.getHandle());
        }
    }
    ~RawStatement() { sqlite3_finalize(st); }
    // True for a row, false at the end; throws on an error.
    bool step() {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw SQLite::Exception(db_.getHandle(), rc);
    }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    sqlite3_stmt* st = nullptr;

private:
    SQLite::Database& db_;
};

}  // namespace zud::db::columns
