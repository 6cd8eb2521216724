// The update manifest: the signed JSON document that the update server publishes
// beside the program, naming the current program builds, the terminal firmware
// and the further files of a program update.
//
// Reading is strict: every record's fields have fixed types, a required field must
// be present, a field's key may not repeat, and one invalid spot anywhere makes the
// whole document unusable. Unknown keys are skipped with their values. A record may
// also be written as a JSON array of its values in field order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zud::update {

// The largest manifest body that is read at all.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// One program build.
struct AppUpdateInfo {
    std::string version;
    std::string download_url;
    std::string checksum_sha256;
    std::uint64_t file_size_bytes = 0;
    std::string release_notes;
    bool operator==(const AppUpdateInfo&) const = default;
};

// One firmware image; `version` N is shown to the user as 1.0.N.
struct FirmwareInfo {
    std::uint8_t version = 0;
    std::string download_url;
    std::string checksum_sha256;
    std::uint64_t file_size_bytes = 0;
    std::string release_notes;
    bool operator==(const FirmwareInfo&) const = default;
};

// Firmware per terminal model; the debug entries are validated but not consulted.
struct FirmwareManifest {
    std::optional<FirmwareInfo> k715w;
    std::optional<FirmwareInfo> k716w;
    std::optional<FirmwareInfo> k725w;
    std::optional<FirmwareInfo> k715w_debug;
    std::optional<FirmwareInfo> k716w_debug;
    std::optional<FirmwareInfo> k725w_debug;
    bool operator==(const FirmwareManifest&) const = default;
};

// A further file of a program update, relative to the application root.
struct AuxFileInfo {
    std::string rel_path;
    std::string download_url;
    std::string checksum_sha256;
    std::uint64_t file_size_bytes = 0;
    bool operator==(const AuxFileInfo&) const = default;
};

struct UpdateManifest {
    AppUpdateInfo app;
    std::optional<AppUpdateInfo> app_debug;
    std::optional<FirmwareManifest> firmware;
    std::optional<std::vector<AuxFileInfo>> files;
    bool operator==(const UpdateManifest&) const = default;
};

// Reads a manifest body. The error names the first invalid spot, for example
// "Nieprawidłowy manifest aktualizacji: brak pola app.version".
zud::Result<UpdateManifest> parse_update_manifest(std::string_view body);

}  // namespace zud::update
