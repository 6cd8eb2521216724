// Terminal rows of the devices table.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace zud::db {

// Newest row first. A NULL model or connection reads as 0. Throws when the
// query cannot run; a failing step is logged and ends the list early.
std::vector<DeviceRow> load_device_rows(SQLite::Database& db);

struct DeviceLookup {
    std::int64_t id = 0;
    std::optional<std::string> alias;
    std::optional<std::string> server_auth;
    std::int32_t model = 0;
    std::int32_t connection = 0;
};
// Nothing when no row has that identity; throws on a database error.
std::optional<DeviceLookup> find_device_by_mac(SQLite::Database& db, const std::string& mac);

std::vector<DeviceRecord> read_all_devices(SQLite::Database& db);
// Update-else-insert per record; throws the first error.
void restore_devices(SQLite::Database& db, const std::vector<DeviceRecord>& records);

// The names a terminal of a known model goes by before its MAC is known: its
// USB CDC display name ("K716W"), optionally followed by "IFI", optionally by "-N" with N from 2.
bool is_provisional_identity(std::int32_t model, std::string_view identity);

// The terminal key of a downloaded batch's terminal name: the name without a
// trailing "-digits" suffix.
std::string strip_numeric_suffix(std::string_view name);

}  // namespace zud::db
