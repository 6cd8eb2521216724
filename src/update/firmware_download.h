// Terminal firmware from the manifest: the entry of a model and the verified image.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "update/fetch_error.h"
#include "update/http.h"
#include "update/manifest.h"

namespace zud::update {

inline constexpr std::uint64_t kMaxFirmwareBytes = 256ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds kFirmwareTimeout{30000};

// The release entry of a model code (715, 716, 725); nullptr when there is none.
// The debug entries are never chosen.
const FirmwareInfo* firmware_entry(const UpdateManifest& manifest, std::uint32_t model_code);

// One GET of the image, no retry: status 200 only, at most `file_size_bytes` bytes
// (more fail at once), SHA-256 checked. `progress` gets each new whole percentage.
Fetched<std::vector<std::uint8_t>> fetch_firmware_image(
    HttpSettings settings, const FirmwareInfo& entry,
    const std::function<void(std::uint32_t)>& progress);

}  // namespace zud::update
