/*
 * Picks a terminal model's firmware entry from the manifest and downloads its image into memory.
 * The image is returned only when its status, length and digest all pass; otherwise the partial
 * bytes are dropped.
 */
#include "update/firmware_download.h"

#include "terminals/terminal_models.h"
#include "update/update_worker.h"

namespace zud::update {

// The result points into the manifest and is valid only as long as that is. Null covers a manifest
// without firmware, an unknown model and a model without an entry.
const FirmwareInfo* firmware_entry(const UpdateManifest& manifest, std::uint32_t model_code) {
    if (!manifest.firmware) {
        return nullptr;
    }
    const FirmwareManifest& f = *manifest.firmware;
    const std::optional<FirmwareInfo>* entry = nullptr;
    switch (static_cast<std::int32_t>(model_code)) {
        case terminals::kModelK715:
            entry = &f.k715w;
            break;
        case terminals::kModelK716:
            entry = &f.k716w;
            break;
        case terminals::kModelK725:
            entry = &f.k725w;
            break;
        default:
            return nullptr;
    }
    return entry->has_value() ? &**entry : nullptr;
}

Fetched<std::vector<std::uint8_t>> fetch_firmware_image(
    HttpSettings settings, const FirmwareInfo& entry,
    const std::function<void(std::uint32_t)>& progress) {
    // Comes before the reserve below, so the manifest cannot ask for an allocation above the cap.
    if (entry.file_size_bytes > kMaxFirmwareBytes) {
        return plain_error("Plik firmware jest większy niż 256 MiB");
    }
    std::vector<std::uint8_t> image;
    image.reserve(static_cast<std::size_t>(entry.file_size_bytes));
    Sha256 digest;
    std::uint32_t last_percent = 0;
    bool too_long = false;
    GetRequest request;
    request.url = entry.download_url;
    request.sink = [&](std::string_view block) {
        if (image.size() + block.size() > entry.file_size_bytes) {
            too_long = true;
            return false;
        }
        image.insert(image.end(), block.begin(), block.end());
        digest.update(block);
        // An entry of zero length reports no progress, which avoids dividing by zero.
        if (entry.file_size_bytes != 0) {
            const auto percent =
                static_cast<std::uint32_t>(image.size() * 100 / entry.file_size_bytes);
            if (percent != last_percent) {
                last_percent = percent;
                // Needs a callable target, since an empty std::function throws here. A value of
                // 100 arrives before the digest is checked, so it does not mean success.
                progress(percent);
            }
        }
        return true;
    };
    settings.connect_timeout = std::chrono::milliseconds(0);
    settings.request_timeout = kFirmwareTimeout;
    auto response = http_get(settings, request);
    if (!response.ok()) {
        return response.error;
    }
    if (too_long) {
        return plain_error("Plik firmware jest dłuższy niż zapowiedziany w manifeście");
    }
    // Tested before the length, so a 204 without a body is reported by its status and not as a
    // short file.
    if (response.value->status != 200) {
        return plain_error(unexpected_status_text(response.value->status));
    }
    if (image.size() < entry.file_size_bytes) {
        return plain_error("Plik firmware jest krótszy niż zapowiedziany w manifeście");
    }
    if (!digest_matches(digest.hex(), entry.checksum_sha256)) {
        return plain_error(kFirmwareChecksumError);
    }
    return image;
}

}  // namespace zud::update
