// The family of database files a user may bring: generated from a seed over every older
// layout the opening rebuilds and the current one, and what each of them held, read by the
// test's own queries (never the program's), with the check of what a file holds after an
// opening or an import against what it held before.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zud::db::family {

namespace fs = std::filesystem;

// One stored value with its storage type, byte for byte.
struct Value {
    enum Type { Null, Int, Text, Blob };
    Type type = Null;
    std::int64_t number = 0;
    std::string bytes;

    static Value null() { return {}; }
    static Value integer(std::int64_t n) { return {Int, n, {}}; }
    static Value text(std::string s) { return {Text, 0, std::move(s)}; }
    static Value blob(std::string s) { return {Blob, 0, std::move(s)}; }
    bool operator==(const Value&) const = default;
    auto operator<=>(const Value&) const = default;
};

// The value as a message shows it: a text quoted with its odd bytes as \xNN and cut after
// 40 bytes, with its length.
std::string shown(const Value& v);

// Parts of the generation a run can leave out (ZUD_FAMILY_SKIP), to tell which of them
// makes a failure.
struct Leave {
    std::set<std::string> features;
    bool out(const std::string& feature) const { return features.contains(feature); }
    // Parts drawn in every file of the run (a test of one part).
    std::set<std::string> forced;
};
// The parts a generated file can hold, for the README and the skip list.
const std::vector<std::string>& feature_names();

// A generated file: its bytes with its companions (by suffix: "", "-wal", "-shm"), the
// layout it is in and what it was given (the parts of the file, and the parts of the run
// the doors take it through: door_features()).
struct Generated {
    std::map<std::string, std::string> files;
    std::string layout;
    std::vector<std::string> features;
    bool has(const std::string& feature) const {
        return std::find(features.begin(), features.end(), feature) != features.end();
    }
    // Drawn for the parts of the run, from a stream of their own.
    std::uint64_t run_seed = 0;
};
// The parts of a run rather than of the file: zud.db as a symbolic link, the import that
// keeps the current terminals' data, a terminal detected with another model after the
// opening, a disk without the room a door needs.
const std::vector<std::string>& door_features();

// The file of `seed`, made in `scratch` (emptied first).
Generated generate(std::uint64_t seed, const fs::path& scratch, const Leave& leave);

// Puts `files` at `path` (its companions beside it), nothing else beside it.
void put_files(const fs::path& path, const std::map<std::string, std::string>& files);

// What a file held, as the lists would meet it: every event with the employee of its tag,
// its tag and its terminal, read by joins of the test's own.
struct Person {
    // first name, last name, position, department
    std::vector<Value> texts;
    // Its rowid: employees alike in every text are one only where none of the texts is NULL
    // (as the layout's uniqueness has it), so the row tells the others apart.
    std::int64_t row = -1;
    // Alike as the lists show them: by the texts alone.
    bool operator==(const Person& other) const { return texts == other.texts; }
    auto operator<=>(const Person& other) const { return texts <=> other.texts; }
};
struct EventSeen {
    Value time, type, marker;
    enum class Tag { None, Dangling, ByValue, Row };
    Tag tag = Tag::None;
    Value token;                  // Row: the tag's number
    Value card_ref;               // ByValue: the value stored as its tag
    std::optional<Person> owner;  // nobody when the tag has no owner the lists can read
    Value owner_ref;              // Row: the tag's reference to its owner, as stored
    std::optional<Value> mac;     // no terminal when the event names none that exists
    std::int32_t model = 0;       // the terminal's model as stored, 0 for none
    Value alias;                  // the terminal's name as stored
    // The rows the event refers to (their rowids; -1 for none), for the identity of its tag
    // and terminal.
    std::int64_t card_row = -1;
    std::int64_t device_row = -1;
    // Whether one of the event's own values, or its reference to a tag, is of a wrong type.
    bool wrong_typed = false;
    // Where it came from as stored ("USB", "APP", "DELETED"), the employee it names itself
    // (nobody where its reference reads none) with that reference as stored, and the event
    // it corrects: its index in the same Held's events, kNoBase for none stored, kLostBase
    // for a reference to no event there.
    Value source;
    std::optional<Person> worker;
    Value worker_ref;
    static constexpr std::int64_t kNoBase = -1;
    static constexpr std::int64_t kLostBase = -2;
    std::int64_t base = kNoBase;
    // What the generated file made of the event's terminal and tag, for the report.
    bool mac_with_two_models = false;
    bool mac_twice_one_without_model = false;
    bool token_twice_one_owner = false;
    bool token_two_owners = false;
};
struct Held {
    std::vector<Person> persons;  // every employee row (rows alike by person_key() once)
    std::vector<EventSeen> events;
};

// Reads the database at `path` through a copy of it and its companions in `scratch`.
// Throws when SQLite cannot read it.
Held read_held(const fs::path& path, const fs::path& scratch);

// A failure of a check: its cause (the same text for the same cause, so that failures are
// grouped) and what exactly was found.
struct Failure {
    std::string cause;
    std::string detail;
};

// What a run (a start, an import) told the user, and the folder its copies lie in.
struct Told {
    std::vector<std::string> texts;
    fs::path folder;
    // What a copy named holds, made comparable with the file where the run changed what the
    // check may not see (none: as read).
    std::function<Held(Held)> as_the_file_has_it;
};

// Checks `after` against `before`: every employee is still there; every event is matched to
// an event afterwards of its own under the same employee, tag and terminal (the events of one
// stay under one, of two under two), or was removed by a clean-up that would remove it from
// the file as `before` holds it, or made one with its twin by the unique index of events;
// no event afterwards is one the file did not hold; no event afterwards corrects itself or
// names an event that is not there (where the file named none such); the counts told (each
// clean-up's, the index's) are what went, a copy they name holds it as the file held it, and
// no notice says rows stayed where one went. `step` names the run in the causes.
std::vector<Failure> check_outcome(const Held& before, const Held& after, const Told& told,
                                   const std::string& step, const fs::path& scratch);

}  // namespace zud::db::family
