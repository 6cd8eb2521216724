// The update thread: the one place where the program talks to the update server.
//
// It checks for a newer release of the program, downloads the chosen build with its
// further files into a private staging folder, verifies them, installs them into the
// application root and restarts the program as the new version. For the terminals it
// tells whether the manifest offers newer firmware for a model, and downloads, verifies
// and hands a firmware image to the worker that owns the terminal's link.
//
// The thread serves the commands of its inbox one at a time. It never touches the UI:
// every result goes to an UpdateUiSink, whose implementation posts it to the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/channel.h"
#include "platform/result.h"
#include "update/manifest.h"
#include "update/package_owner.h"
#include "update/update_source.h"

namespace zud::update {

// ---------------------------------------------------------------------------
// Commands.

// Fetch the manifest, keep it and report whether a newer program exists.
struct CheckAppUpdate {};
// Download the release build, or the debug build when asked for and listed.
struct DownloadAppUpdate {
    bool use_debug_build = false;
};
// Install the downloaded build and restart as the new program.
struct ApplyAppUpdate {};
// Forget the downloaded build. The cancel handler sets the shared cancel flag before it
// sends this, which is what stops a running download.
struct CancelAppUpdate {};
// Tell whether the manifest offers newer firmware for one terminal.
struct CheckFirmware {
    std::string key;               // the terminal's MAC text, the key of its device row
    std::uint32_t model_code = 0;  // 715, 716 or 725
    std::uint8_t firmware = 0;     // the firmware number the terminal reported
};
// Download and verify a terminal's firmware and hand it to the terminal's worker.
struct DownloadFirmware {
    std::string key;
    std::optional<std::string> wifi_address;  // present for a terminal updated over Wi-Fi
    std::uint32_t model_code = 0;
};
// Ends the loop (shutdown and tests); the loop also ends when every sender is gone.
struct Stop {};

using UpdateCommand = std::variant<CheckAppUpdate, DownloadAppUpdate, ApplyAppUpdate,
                                   CancelAppUpdate, CheckFirmware, DownloadFirmware, Stop>;

// ---------------------------------------------------------------------------
// Texts that reach the user ("{}" is filled by the update thread before it reports).

inline constexpr const char* kCheckFailedFormat = "Nie udalo sie sprawdzic aktualizacji: {}";
inline constexpr const char* kDownloadFailedFormat = "Pobieranie nie powiodlo sie: {}";
inline constexpr const char* kAuxDownloadFailedFormat = "Pobieranie pliku {} nie powiodlo sie: {}";
inline constexpr const char* kNoCheckYetError =
    "Pobieranie nie powiodlo sie: brak informacji o aktualizacji";
inline constexpr const char* kInstallFailedFormat = "Instalacja aktualizacji nie powiodła się: {}";
// Why a release that is not newer than the running program is neither downloaded nor
// installed: its version, then the running program's.
inline constexpr const char* kNotNewerFormat = "wersja {} nie jest nowsza od używanej {}";
inline constexpr const char* kFirmwareDownloadFailedFormat =
    "Pobieranie firmware nie powiodlo sie: {}";
inline constexpr const char* kFirmwareChecksumError =
    "Weryfikacja sumy kontrolnej firmware nie powiodla sie";

// ---------------------------------------------------------------------------
// Results.

// The outcome of a successful program check.
struct UpdateCheckResult {
    std::string latest_version;
    std::string release_notes;
    std::uint32_t size_bytes = 0;   // the low 32 bits of the program file's size
    bool update_available = false;  // the published version is newer than the program's own
    bool debug_build_available = false;
    bool operator==(const UpdateCheckResult&) const = default;
};

// What the update thread reports of terminal firmware (the device rows). Each call is
// made on the update thread; the implementation posts it to the UI thread, in call
// order. Messages arrive complete.
class FirmwareUiSink {
public:
    virtual ~FirmwareUiSink() = default;

    // A successful program check: refresh the firmware fields of every device row.
    virtual void on_manifest_firmware_refresh(const UpdateManifest& manifest) = 0;
    virtual void on_firmware_check_started(const std::string& key, std::int32_t firmware) = 0;
    // No manifest held and fetching one failed.
    virtual void on_firmware_check_failed(const std::string& key) = 0;
    virtual void on_firmware_check_result(const std::string& key, const UpdateManifest& manifest,
                                          std::uint32_t model_code, std::uint8_t firmware) = 0;
    // The manifest has no firmware for the terminal's model.
    virtual void on_firmware_missing(const std::string& key) = 0;
    virtual void on_firmware_download_started(const std::string& key,
                                              const std::string& version_text,
                                              std::uint8_t version) = 0;
    virtual void on_firmware_download_progress(const std::string& key, std::uint32_t percent) = 0;
    // The image was verified and handed to the terminal's worker.
    virtual void on_firmware_downloaded(const std::string& key) = 0;
    virtual void on_firmware_download_failed(const std::string& key,
                                             const std::string& message) = 0;
};

// Everything the update thread reports: the program's own update, and the terminals'
// firmware through the sink firmware() names (the same object or another one).
class UpdateUiSink {
public:
    virtual ~UpdateUiSink() = default;

    virtual FirmwareUiSink& firmware() = 0;
    virtual void on_update_check_started() = 0;
    virtual void on_update_check_failed(const std::string& message) = 0;
    virtual void on_update_check_result(const UpdateCheckResult& result) = 0;
    virtual void on_download_started() = 0;
    virtual void on_download_progress(std::uint32_t percent) = 0;
    virtual void on_download_finished() = 0;
    virtual void on_download_cancelled() = 0;
    virtual void on_download_failed(const std::string& message) = 0;
    virtual void on_update_cancelled() = 0;
    // The installation failed; nothing was changed and the download is kept. The
    // message is kInstallFailedFormat filled with the reason.
    virtual void on_install_failed(const std::string& message) = 0;
};

// ---------------------------------------------------------------------------
// Seams.

// Hands a verified firmware image to the worker that owns the terminal's link.
class FirmwareHandover {
public:
    virtual ~FirmwareHandover() = default;
    // False when the worker's inbox is gone.
    virtual bool upload_over_usb(const std::string& key, std::vector<std::uint8_t> image,
                                 std::uint8_t version) = 0;
    virtual bool upload_over_wifi(const std::string& address, const std::string& key,
                                  std::vector<std::uint8_t> image, std::uint8_t version) = 0;
    // Lets the Wi-Fi worker search for terminals again after a firmware request that
    // paused it ended without an upload.
    virtual void resume_discovery() = 0;
};

// Replaces the running process with the installed program. Returns only on failure.
class Restarter {
public:
    virtual ~Restarter() = default;
    virtual zud::Status restart(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) = 0;
};

// The pause of the retry rule; tests pass one that returns at once.
using RetrySleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for_milliseconds(std::chrono::milliseconds delay);

// The running program, captured at start-up before anything can replace its file.
struct RunningProgram {
    std::filesystem::path program;       // /proc/self/exe, resolved
    std::vector<std::string> arguments;  // argv, argv[0] included
};
// The running program's path from /proc/self/exe and the given arguments.
zud::Result<RunningProgram> capture_running_program(std::vector<std::string> arguments);

struct UpdateWorkerDeps {
    UpdateUiSink* sink = nullptr;
    // Where to look. Without any server (kNoServerError) the checks of the program and
    // of the terminals' firmware do nothing; another failure (a bad developer setting)
    // makes every check fail with its message.
    zud::Result<UpdateSource> source = no_update_server();
    // The private staging folder; empty: $XDG_CACHE_HOME/Velmorandi/update.
    std::filesystem::path staging_dir;
    std::string own_version;  // the program's own version, "4.1.20"
    RetrySleeper sleeper = sleep_for_milliseconds;
    std::shared_ptr<FirmwareHandover> firmware;
    std::shared_ptr<Restarter> restarter;
    std::optional<RunningProgram> running;  // none: installation is refused
    // The package that installed the program, if one did: such an installation is
    // refused (its package manager updates it).
    PackageOwner package_owner = [](const std::filesystem::path& program) {
        return package_owning(program);
    };
    // Shared with the cancel handler on the UI thread.
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
};

struct HttpSettings;

class UpdateWorker {
public:
    UpdateWorker(Receiver<UpdateCommand> inbox, UpdateWorkerDeps deps);
    ~UpdateWorker();
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // Serves commands until Stop or until every sender is gone. A command's failure,
    // an exception included, is reported and never ends the loop.
    void run();
    // Serves one command; false for Stop.
    bool handle(const UpdateCommand& command);

private:
    struct State;
    void check_app_update();
    void download_app_update(const DownloadAppUpdate& command);
    void apply_app_update();
    void check_firmware(const CheckFirmware& command);
    void download_firmware(const DownloadFirmware& command);
    zud::Result<std::filesystem::path> staging_dir() const;
    HttpSettings source_http() const;

    Receiver<UpdateCommand> inbox_;
    UpdateWorkerDeps deps_;
    std::unique_ptr<State> state_;
};

}  // namespace zud::update
