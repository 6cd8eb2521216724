#include "db/devices.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include <sqlite3.h>

#include "platform/log.h"
#include "terminals/terminal_models.h"

namespace zud::db {

namespace {
std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

std::optional<std::string> optional_text(const SQLite::Column& col) {
    if (col.isNull()) {
        return std::nullopt;
    }
    return col.getString();
}
std::optional<std::int64_t> optional_int(const SQLite::Column& col) {
    if (col.isNull()) {
        return std::nullopt;
    }
    return col.getInt64();
}
void bind_optional(SQLite::Statement& st, int index, const std::optional<std::string>& v) {
    if (v) {
        st.bind(index, *v);
    } else {
        st.bind(index);
    }
}
void bind_optional(SQLite::Statement& st, int index, const std::optional<std::int64_t>& v) {
    if (v) {
        st.bind(index, *v);
    } else {
        st.bind(index);
    }
}
}  // namespace

std::vector<DeviceRow> load_device_rows(SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT id, mac, alias, COALESCE(model_number, 0), COALESCE(connection, 0) "
                        "FROM devices ORDER BY id DESC");
    std::vector<DeviceRow> rows;
    while (true) {
        try {
            if (!q.executeStep()) {
                break;
            }
        } catch (const std::exception& e) {
            lg()->error("Błąd zapytania o urządzenia: {}", e.what());
            break;
        }
        DeviceRow row;
        row.id = q.getColumn(0).getInt64();
        row.mac = q.getColumn(1).getString();
        auto alias = q.getColumn(2);
        if (alias.getType() == SQLITE_TEXT) {
            row.alias = alias.getString();
        }
        auto model = q.getColumn(3);
        row.model = model.getType() == SQLITE_INTEGER ? model.getInt() : 0;
        auto connection = q.getColumn(4);
        row.connection = connection.getType() == SQLITE_INTEGER ? connection.getInt() : 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<DeviceLookup> find_device_by_mac(SQLite::Database& db, const std::string& mac) {
    SQLite::Statement q(db,
                        "SELECT id, alias, server_auth, COALESCE(model_number, 0), "
                        "COALESCE(connection, 0) FROM devices WHERE mac = ?1");
    q.bind(1, mac);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    DeviceLookup d;
    d.id = q.getColumn(0).getInt64();
    d.alias = optional_text(q.getColumn(1));
    d.server_auth = optional_text(q.getColumn(2));
    d.model = q.getColumn(3).getInt();
    d.connection = q.getColumn(4).getInt();
    return d;
}

std::vector<DeviceRecord> read_all_devices(SQLite::Database& db) {
    SQLite::Statement q(
        db, "SELECT mac, alias, server_auth, model_number, connection FROM devices ORDER BY id");
    std::vector<DeviceRecord> out;
    while (q.executeStep()) {
        DeviceRecord r;
        r.mac = q.getColumn(0).getString();
        r.alias = optional_text(q.getColumn(1));
        r.server_auth = optional_text(q.getColumn(2));
        r.model_number = optional_int(q.getColumn(3));
        r.connection = optional_int(q.getColumn(4));
        out.push_back(std::move(r));
    }
    return out;
}

void restore_devices(SQLite::Database& db, const std::vector<DeviceRecord>& records) {
    SQLite::Statement update(db,
                             "UPDATE devices SET alias = ?2, server_auth = ?3, model_number = ?4, "
                             "connection = ?5 WHERE mac = ?1");
    SQLite::Statement insert(db,
                             "INSERT INTO devices (mac, alias, server_auth, model_number, "
                             "connection) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const auto& r : records) {
        for (auto* st : {&update, &insert}) {
            st->tryReset();
            st->clearBindings();
            st->bind(1, r.mac);
            bind_optional(*st, 2, r.alias);
            bind_optional(*st, 3, r.server_auth);
            bind_optional(*st, 4, r.model_number);
            bind_optional(*st, 5, r.connection);
            if (st->exec() > 0) {
                break;
            }
        }
    }
}

bool is_provisional_identity(std::int32_t model, std::string_view id) {
    const terminals::TerminalModel* known = terminals::find_terminal_model(model);
    if (known == nullptr) {
        return false;
    }
    const std::string base = terminals::model_display_name(
        model, static_cast<std::int32_t>(terminals::ConnectionKind::UsbCdc));
    if (id.substr(0, base.size()) != base) {
        return false;
    }
    id.remove_prefix(base.size());
    if (id.substr(0, 3) == "IFI") {
        id.remove_prefix(3);
    }
    if (id.empty()) {
        return true;
    }
    if (id[0] != '-' || id.size() < 2) {
        return false;
    }
    id.remove_prefix(1);
    unsigned long long value = 0;
    for (char c : id) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xFFFFFFFFull) {
            return false;
        }
    }
    return value >= 2;
}

std::string strip_numeric_suffix(std::string_view name) {
    auto dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size()) {
        return std::string(name);
    }
    for (std::size_t i = dash + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::string(name);
        }
    }
    return std::string(name.substr(0, dash));
}

}  // namespace zud::db
