// The verified download of a program update: the further files first, each streamed
// to the staging folder and checked against its digest, then the program file in
// ranges of 1 MiB, each range repeated from its own offset after a transient failure,
// accepted only when its length and SHA-256 digest match the manifest.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/http.h"
#include "update/manifest.h"
#include "update/update_worker.h"

namespace zud::update {

inline constexpr std::uint64_t kRangeBytes = 1024 * 1024;
inline constexpr std::uint64_t kMaxDownloadBytes = 256ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds kRangeTimeout{45000};
inline constexpr std::chrono::milliseconds kProgramTimeout{300000};
inline constexpr std::chrono::milliseconds kAuxTimeout{60000};

inline constexpr const char* kBadSizeError = "Nieprawidłowy rozmiar aktualizacji";
inline constexpr const char* kBadRangeError = "Nieprawidłowy zakres pliku aktualizacji";
inline constexpr const char* kShortRangeError = "Niepełny zakres aktualizacji";
inline constexpr const char* kLongRangeError = "Nieprawidłowa długość zakresu aktualizacji";
inline constexpr const char* kLongFileError = "Nieprawidłowa długość pliku aktualizacji";
inline constexpr const char* kShortFileError =
    "Plik aktualizacji jest krótszy, niż podaje manifest";
inline constexpr const char* kChecksumError = "Weryfikacja sumy kontrolnej nie powiodla sie";

// A verified file in the staging folder with the digest it was checked against.
struct StagedFile {
    std::string rel_path;  // where it belongs under the application root
    std::filesystem::path path;
    std::string sha256;
    bool operator==(const StagedFile&) const = default;
};

struct DownloadedUpdate {
    std::string version;  // the release the manifest gave for it
    std::filesystem::path program;
    std::string program_sha256;
    std::vector<StagedFile> aux;
};

struct DownloadContext {
    HttpSettings http;                  // CA bundle; the time-outs are set per request
    std::filesystem::path staging_dir;  // already checked private
    UpdateUiSink* sink = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    RetrySleeper sleep;
};

// Downloads and verifies; posts started, progress and exactly one of finished,
// cancelled or failed. The verified update on success, none otherwise.
std::optional<DownloadedUpdate> download_with_progress(
    const DownloadContext& context, const AppUpdateInfo& entry,
    const std::optional<std::vector<AuxFileInfo>>& files);

}  // namespace zud::update
