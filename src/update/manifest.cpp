/*
 * Turns a manifest body into typed records in two passes: the JSON reader builds a document while
 * a callback notes repeated keys, then table-driven readers walk that document. Each record reader
 * passes a static table of fields to read_record, whose entries call the text and number readers
 * or a nested record reader. The path travels down with every call, so an error can name its spot.
 * A bad spot is thrown as Invalid and becomes a Failure with the common prefix in
 * parse_update_manifest. Size and byte-order mark are checked before parsing, repeated keys before
 * any record is read.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <utility>

namespace zud::update {
namespace {

using nlohmann::json;

// Internal only: the first invalid spot, turned into a Failure at the top.
struct Invalid {
    std::string detail;
};

// Every key that names a field of some record. A repeated unknown key is allowed,
// a repeated field key is not; the parser sees keys before it knows the record, so a
// field's name repeated anywhere counts.
const std::set<std::string, std::less<>>& field_keys() {
    // A key added to one of the field tables below belongs here as well; otherwise its repetition
    // goes unnoticed, because the parsed object holds just one value per key.
    static const std::set<std::string, std::less<>> keys{
        "app",           "app_debug",    "firmware",        "files",
        "version",       "download_url", "checksum_sha256", "file_size_bytes",
        "release_notes", "rel_path",     "k715w",           "k716w",
        "k725w",         "k715w_debug",  "k716w_debug",     "k725w_debug"};
    return keys;
}

// An empty path stands for the document itself, so a top-level key stays bare ("app") and one
// below it becomes "app.version".
std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string read_text(const json& v, const std::string& path) {
    if (!v.is_string()) {
        throw Invalid{"pole " + path + " nie jest tekstem"};
    }
    return v.get<std::string>();
}

// 12 passes, while -1, 12.0 and 1e3 are refused, although the last two are whole numbers in value.
std::uint64_t read_u64(const json& v, const std::string& path) {
    // Non-negative integers are the only numbers the reader keeps as unsigned;
    // fractions, exponents and out-of-range values arrive as other kinds.
    if (!v.is_number_unsigned()) {
        throw Invalid{"pole " + path + " nie jest liczbą całkowitą bez znaku"};
    }
    return v.get<std::uint64_t>();
}

std::uint8_t read_u8(const json& v, const std::string& path) {
    const std::uint64_t n = read_u64(v, path);
    // The check runs on the 64-bit value before narrowing; a cast alone would turn 256 into 0 and
    // let it through.
    if (n > 255) {
        throw Invalid{"pole " + path + " ma wartość spoza zakresu 0-255"};
    }
    return static_cast<std::uint8_t>(n);
}

// One row of a record's table. `read` receives the value found, the record to fill and the field's
// full path for error texts; it is not called for a missing or null value.
template <class Rec>
struct Field {
    const char* key;
    bool required;
    std::function<void(const json&, Rec&, const std::string&)> read;
};

// Reads a record given as an object (by key) or as an array (by position).
template <class Rec>
Rec read_record(const json& v, const std::string& path, const std::vector<Field<Rec>>& fields,
                std::size_t min_array) {
    // Value initialization leaves an optional field that the input omits in its empty state.
    Rec rec{};
    const std::string where = path.empty() ? "dokument" : "pole " + path;
    if (!v.is_object() && !v.is_array()) {
        throw Invalid{where + " nie jest obiektem"};
    }
    // Trailing optional fields may be left off an array. The manifest has four fields and a
    // minimum of 1, so 1 to 4 elements pass and 0 or 5 fail. Objects get no such check, since they
    // may carry unknown keys.
    if (v.is_array() && (v.size() < min_array || v.size() > fields.size())) {
        throw Invalid{where + " ma nieprawidłową liczbę elementów (" + std::to_string(v.size()) +
                      ")"};
    }
    // Walking the table instead of the input means that the error reported is the first in table
    // order, and that unknown object keys are never looked at.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field<Rec>& f = fields[i];
        const std::string fpath = join(path, f.key);
        const json* value = nullptr;
        if (v.is_object()) {
            if (auto it = v.find(f.key); it != v.end()) {
                value = &*it;
            }
        } else if (i < v.size()) {
            // Element i belongs to row i, so the order of a table is part of the array format:
            // inserting or moving a row changes the meaning of existing arrays.
            value = &v[i];
        }
        if (value == nullptr) {
            if (f.required) {
                throw Invalid{"brak pola " + fpath};
            }
            continue;
        }
        // Null counts as absent for an optional field. This lets an array skip a middle one: [app,
        // null, firmware] leaves app_debug empty.
        if (value->is_null()) {
            if (f.required) {
                throw Invalid{"pole " + fpath + " jest puste (null)"};
            }
            continue;
        }
        f.read(*value, rec, fpath);
    }
    return rec;
}

AppUpdateInfo read_app(const json& v, const std::string& path) {
    // Built on the first call and shared by later ones; the lambdas capture nothing and write just
    // to the record they are given.
    static const std::vector<Field<AppUpdateInfo>> fields{
        {"version", true,
         [](const json& j, AppUpdateInfo& r, const std::string& p) {
             r.version = read_text(j, p);
         }},
        {"download_url", true,
         [](const json& j, AppUpdateInfo& r, const std::string& p) {
             r.download_url = read_text(j, p);
         }},
        {"checksum_sha256", true,
         [](const json& j, AppUpdateInfo& r, const std::string& p) {
             r.checksum_sha256 = read_text(j, p);
         }},
        {"file_size_bytes", true,
         [](const json& j, AppUpdateInfo& r, const std::string& p) {
             r.file_size_bytes = read_u64(j, p);
         }},
        {"release_notes", true,
         [](const json& j, AppUpdateInfo& r, const std::string& p) {
             r.release_notes = read_text(j, p);
         }},
    };
    // All five fields are required, so the array form must have exactly five elements.
    return read_record(v, path, fields, fields.size());
}

// Unlike a program build, whose version is text, a firmware version must be a JSON number from 0
// to 255.
FirmwareInfo read_firmware_info(const json& v, const std::string& path) {
    static const std::vector<Field<FirmwareInfo>> fields{
        {"version", true,
         [](const json& j, FirmwareInfo& r, const std::string& p) { r.version = read_u8(j, p); }},
        {"download_url", true,
         [](const json& j, FirmwareInfo& r, const std::string& p) {
             r.download_url = read_text(j, p);
         }},
        {"checksum_sha256", true,
         [](const json& j, FirmwareInfo& r, const std::string& p) {
             r.checksum_sha256 = read_text(j, p);
         }},
        {"file_size_bytes", true,
         [](const json& j, FirmwareInfo& r, const std::string& p) {
             r.file_size_bytes = read_u64(j, p);
         }},
        {"release_notes", true,
         [](const json& j, FirmwareInfo& r, const std::string& p) {
             r.release_notes = read_text(j, p);
         }},
    };
    return read_record(v, path, fields, fields.size());
}

FirmwareManifest read_firmware(const json& v, const std::string& path) {
    using Slot = std::optional<FirmwareInfo> FirmwareManifest::*;
    // Makes an optional field from a key and a pointer to member. The slot is captured by value
    // because the static table outlives this call.
    auto entry = [](const char* key, Slot slot) {
        return Field<FirmwareManifest>{
            key, false, [slot](const json& j, FirmwareManifest& r, const std::string& p) {
                r.*slot = read_firmware_info(j, p);
            }};
    };
    static const std::vector<Field<FirmwareManifest>> fields{
        entry("k715w", &FirmwareManifest::k715w),
        entry("k716w", &FirmwareManifest::k716w),
        entry("k725w", &FirmwareManifest::k725w),
        entry("k715w_debug", &FirmwareManifest::k715w_debug),
        entry("k716w_debug", &FirmwareManifest::k716w_debug),
        entry("k725w_debug", &FirmwareManifest::k725w_debug),
    };
    // No single entry is required, yet the array form needs at least two elements: [null, null]
    // passes and [null] fails, while an empty object is accepted.
    return read_record(v, path, fields, 2);
}

AuxFileInfo read_aux(const json& v, const std::string& path) {
    static const std::vector<Field<AuxFileInfo>> fields{
        {"rel_path", true,
         [](const json& j, AuxFileInfo& r, const std::string& p) { r.rel_path = read_text(j, p); }},
        {"download_url", true,
         [](const json& j, AuxFileInfo& r, const std::string& p) {
             r.download_url = read_text(j, p);
         }},
        {"checksum_sha256", true,
         [](const json& j, AuxFileInfo& r, const std::string& p) {
             r.checksum_sha256 = read_text(j, p);
         }},
        {"file_size_bytes", true,
         [](const json& j, AuxFileInfo& r, const std::string& p) {
             r.file_size_bytes = read_u64(j, p);
         }},
    };
    return read_record(v, path, fields, fields.size());
}

// An empty list gives an empty vector, which stays distinct from a missing key, where the optional
// in the manifest holds nothing. One bad entry rejects the whole manifest.
std::vector<AuxFileInfo> read_files(const json& v, const std::string& path) {
    if (!v.is_array()) {
        throw Invalid{"pole " + path + " nie jest listą"};
    }
    std::vector<AuxFileInfo> files;
    files.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The index becomes part of the path, so a second entry without its path is reported as
        // "files[1].rel_path".
        files.push_back(read_aux(v[i], path + "[" + std::to_string(i) + "]"));
    }
    return files;
}

UpdateManifest read_manifest(const json& v) {
    static const std::vector<Field<UpdateManifest>> fields{
        {"app", true,
         [](const json& j, UpdateManifest& r, const std::string& p) { r.app = read_app(j, p); }},
        {"app_debug", false,
         [](const json& j, UpdateManifest& r, const std::string& p) {
             r.app_debug = read_app(j, p);
         }},
        {"firmware", false,
         [](const json& j, UpdateManifest& r, const std::string& p) {
             r.firmware = read_firmware(j, p);
         }},
        {"files", false,
         [](const json& j, UpdateManifest& r, const std::string& p) {
             r.files = read_files(j, p);
         }},
    };
    // The empty path makes errors about the top level speak of the document. The minimum is 1
    // because just the first field is required, so [app] is a complete array form.
    return read_record(v, std::string(), fields, 1);
}

}  // namespace

zud::Result<UpdateManifest> parse_update_manifest(std::string_view body) {
    const std::string prefix = "Nieprawidłowy manifest aktualizacji: ";
    // The limit is inclusive: a body of exactly 1048576 bytes is still read.
    if (body.size() > kMaxManifestBytes) {
        return zud::fail(prefix + "dokument jest większy niż 1 MiB");
    }
    // The JSON reader would skip a byte-order mark silently; the document must not have one.
    if (body.starts_with("\xEF\xBB\xBF")) {
        return zud::fail(prefix + "znacznik BOM przed dokumentem");
    }

    // One set of keys per open object (arrays hold an unused set to keep the depths aligned).
    std::vector<std::set<std::string, std::less<>>> open;
    std::string repeated;
    // Observes keys and never filters: returning true keeps every value in the document.
    auto watch_keys = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                open.emplace_back();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                open.pop_back();
                break;
            case json::parse_event_t::key: {
                const auto& key = parsed.get_ref<const std::string&>();
                // A key event arrives between the start and end of its object, so the top of the
                // stack is that object's set. "version" under both "app" and "app_debug" is
                // therefore no repetition. Once a repeated field is noted, later ones do not
                // replace it.
                if (!open.back().insert(key).second && repeated.empty() &&
                    field_keys().contains(key)) {
                    repeated = key;
                }
                break;
            }
            case json::parse_event_t::value:
                break;
        }
        return true;
    };

    json doc;
    try {
        doc = json::parse(body.begin(), body.end(), watch_keys);
    } catch (const json::parse_error& e) {
        // The specific handlers must stand before json::exception, their base class, or it would
        // catch everything and the byte position would be lost.
        return zud::fail(prefix + "błąd składni JSON w bajcie " + std::to_string(e.byte));
    } catch (const json::out_of_range&) {
        // Reached for a number too large for a double, such as 1e999.
        return zud::fail(prefix + "liczba poza zakresem");
    } catch (const json::exception&) {
        // Any other refusal of the reader; its English message never reaches the user.
        return zud::fail(prefix + "dokument JSON nie do odczytania");
    }
    // Looked at after parsing, so a syntax error is reported in preference to a repeated key. The
    // message gives the bare key without its path.
    if (!repeated.empty()) {
        return zud::fail(prefix + "pole " + repeated + " występuje dwa razy");
    }
    try {
        return read_manifest(doc);
    } catch (const Invalid& e) {
        return zud::fail(prefix + e.detail);
    } catch (const json::exception&) {
        return zud::fail(prefix + "dokument JSON nie do odczytania");
    }
}

}  // namespace zud::update
