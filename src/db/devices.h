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
// Whether a terminal row's key is the terminal's own identity, the one it is found by when
// it connects: a usable MAC, an identity the USB discovery gives a terminal without one, or
// the name a terminal of a known model goes by before its MAC is known. A key the program
// made to keep rows apart (kMissingMacKey with or without its number, a MAC with a number
// mark, " (2)") or any other text is none: no terminal connects to it.
bool is_own_terminal_identity(const DeviceRecord& record);
// The terminal records kept from the live database put into an imported one, record by
// record. Only a record whose key is the terminal's own identity (is_own_terminal_identity)
// carries its data onto a row of the file; any other (a key without a MAC, a number mark,
// another text) is a row of its own, under its key where the file holds no row of it, else
// under its base (kMissingMacKey, the MAC without its mark, the text) with the next free
// number mark (" (2)", " (3)", ...), unless a row of the file under that key holds every
// value it holds. A terminal the file holds under the same identity (a
// MAC compared without regard to the case of its letters, as terminals::is_usable_mac reads
// it; the file's row takes the record's spelling, the one the terminal reports) takes the
// record's name, authorisation data and link, and its model only where every event the file
// stores under it fits that model (the file's events are never left to a model that rules
// them out); a terminal the file does not hold is added as it is. A row of the file under a
// key of its own (no MAC, a number mark) is never another terminal's and keeps its name and
// events. Returns how many of the file's terminals kept their own model for their events'
// sake. Throws the first error.
std::size_t restore_devices(SQLite::Database& db, const std::vector<DeviceRecord>& records);

// Whether every event stored under the terminal row `device_id` fits `model`
// (event_conflicts_with_model; an unknown model fits every event).
bool events_fit_model(SQLite::Database& db, std::int64_t device_id, std::int32_t model);

// What giving a terminal's row another model did.
struct ModelChange {
    bool changed = false;  // the row holds the new model now
    std::string mac;
    std::optional<std::string> alias;
    std::optional<std::int32_t> earlier;  // the model the row had; nothing: none
    std::int32_t model = 0;
    // The row the terminal's events stay under where the new model does not fit them: the
    // MAC with its number mark as the rebuilds of an older layout give it ("<MAC> (2)"),
    // the earlier model and the name; empty when every event fits the new model.
    std::string kept_apart;
    std::int64_t events = 0;  // how many events stay there
};
// Gives the terminal row `device_id` the model `model` (detected or read from a
// download). No stored event is left to a model that rules it out: where one of its
// events does not fit `model`, all of them stay under a row of their own (ModelChange::
// kept_apart) with the earlier model, as the opening keeps a MAC stored with two models'
// events apart, and the row of the MAC takes `model`. Nothing changes when the row
// already has it or does not exist. Run in the caller's transaction; throws on a database
// error.
ModelChange set_terminal_model(SQLite::Database& db, std::int64_t device_id, std::int32_t model);
// What the user is told (as information) of a change that kept events apart.
std::string model_change_notice(const ModelChange& change);

// A terminal key without the number mark of a row kept apart (" (2)", " (3)", ...: a MAC
// stored for two models' events, or a terminal whose events a new model did not fit); the
// key itself where it has none.
std::string_view without_number_mark(std::string_view key);
// Whether a devices row may hold `key`: a terminal's identity (a MAC or the name of a terminal
// without one, terminals::is_terminal_identity), such an identity with the number mark of a
// row kept apart, or a key of no MAC (is_key_without_mac). Only the first kind is a terminal
// that a link may reach; the others are the program's own keys.
bool is_stored_terminal_key(const std::optional<std::string>& key);

// The names a terminal of the known model `model` goes by before its MAC is known: the
// identities without a MAC of terminals::identity_without_mac that are no first-generation
// terminal's, with a number of 32 bits at most ("K716W", "K716WIFI", "K716W-2",
// "K716WIFI-17").
bool is_provisional_identity(std::int32_t model, std::string_view identity);

// The terminal key of a downloaded batch's terminal name: the name without a
// trailing "-digits" suffix.
std::string strip_numeric_suffix(std::string_view name);

}  // namespace zud::db
