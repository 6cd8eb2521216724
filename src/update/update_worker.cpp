/*
 * Serves update commands one at a time and turns their outcomes into sink calls. run() clears old
 * leftovers, then passes each command to handle(), which dispatches on its type and keeps the loop
 * alive when a handler throws. The handlers share two slots, the manifest last fetched and the
 * build last downloaded: a download reads the first and fills the second, and an installation uses
 * up the second. Firmware commands read the same manifest and fetch one when none is held. The
 * slots have no lock and rely on handle() running on one thread; the cancel flag is atomic because
 * another thread sets it.
 */
#include "update/update_worker.h"

#include <spdlog/fmt/fmt.h>

#include <exception>

#include "platform/log.h"
#include "update/download.h"
#include "update/firmware_download.h"
#include "update/installer.h"
#include "update/manifest_fetch.h"
#include "update/staging.h"
#include "update/version.h"

namespace zud::update {
namespace {

// fmt::runtime is needed because the format arrives as a variable; a malformed one throws when
// used instead of failing to compile.
std::string format_message(const char* format, const std::string& value) {
    return fmt::format(fmt::runtime(format), value);
}

// Why `version` may not replace the running program; none when it is newer.
std::optional<std::string> not_newer(const std::string& version, const std::string& own) {
    if (is_newer_version(version, own)) {
        return std::nullopt;
    }
    return fmt::format(fmt::runtime(kNotNewerFormat), version, own);
}

}  // namespace

// A successful program check replaces the manifest, while firmware commands only fill an empty
// slot. The build is dropped by a cancel, by the start of a new download, by a version refusal at
// installation and by a finished installation.
struct UpdateWorker::State {
    std::optional<UpdateManifest> last_manifest;
    std::optional<DownloadedUpdate> downloaded;
};

UpdateWorker::UpdateWorker(Receiver<UpdateCommand> inbox, UpdateWorkerDeps deps)
    : inbox_(std::move(inbox)), deps_(std::move(deps)), state_(std::make_unique<State>()) {}

UpdateWorker::~UpdateWorker() = default;

void UpdateWorker::run() {
    // Nothing is downloading yet: what a killed download left is of no use.
    std::filesystem::path dir = deps_.staging_dir;
    if (dir.empty()) {
        // A failure here only skips the cleanup; staging_dir() reports the same problem when a
        // download needs the folder.
        if (auto from_env = default_staging_dir(process_environment())) {
            dir = *from_env;
        }
    }
    if (!dir.empty()) {
        // Must run before the first command, because a new download uses the same file names that
        // are deleted here.
        remove_partial_downloads(dir);
    }
    while (auto command = inbox_.recv()) {
        if (!handle(*command)) {
            return;
        }
    }
}

namespace {

// Fetches the manifest from the configured source.
Fetched<UpdateManifest> fetch(const UpdateWorkerDeps& deps) {
    if (!deps.source) {
        // The source's error is a whole check message; its reason is what is reported.
        std::string reason = deps.source.error();
        // Filling the format with an empty value yields just its fixed text. Callers wrap the
        // reason in a format again, so "Nie udalo sie sprawdzic aktualizacji: X" is cut to "X" to
        // keep the text from appearing twice.
        const std::string prefix = format_message(kCheckFailedFormat, "");
        if (reason.starts_with(prefix)) {
            reason.erase(0, prefix.size());
        }
        return plain_error(reason);
    }
    return fetch_update_manifest(*deps.source, deps.sleeper);
}

}  // namespace

bool UpdateWorker::handle(const UpdateCommand& command) {
    if (std::holds_alternative<Stop>(command)) {
        return false;
    }
    UpdateUiSink& sink = *deps_.sink;
    State& state = *state_;
    // Routes a failure to the callback of the command that caused it, so the UI element waiting
    // for an answer gets one. CancelAppUpdate matches no branch and is only logged.
    auto report_failure = [&](const std::string& why) {
        log::module("update")->error("Błąd polecenia wątku aktualizacji: {}", why);
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, CheckAppUpdate>) {
                    sink.on_update_check_failed(format_message(kCheckFailedFormat, why));
                } else if constexpr (std::is_same_v<C, DownloadAppUpdate>) {
                    sink.on_download_failed(format_message(kDownloadFailedFormat, why));
                } else if constexpr (std::is_same_v<C, ApplyAppUpdate>) {
                    sink.on_install_failed(format_message(kInstallFailedFormat, why));
                } else if constexpr (std::is_same_v<C, CheckFirmware>) {
                    sink.firmware().on_firmware_check_failed(c.key);
                } else if constexpr (std::is_same_v<C, DownloadFirmware>) {
                    // An exception bypasses give_up in download_firmware, so a paused Wi-Fi search
                    // has to be resumed here as well.
                    if (c.wifi_address && deps_.firmware) {
                        deps_.firmware->resume_discovery();
                    }
                    sink.firmware().on_firmware_download_failed(
                        c.key, format_message(kFirmwareDownloadFailedFormat, why));
                }
            },
            command);
    };
    try {
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, CheckAppUpdate>) {
                    check_app_update();
                } else if constexpr (std::is_same_v<C, DownloadAppUpdate>) {
                    download_app_update(c);
                } else if constexpr (std::is_same_v<C, ApplyAppUpdate>) {
                    apply_app_update();
                } else if constexpr (std::is_same_v<C, CancelAppUpdate>) {
                    // Commands run one after another, so by now no download is running; the flag
                    // stays set until the next download clears it.
                    deps_.cancel_flag->store(true);
                    state.downloaded.reset();
                    sink.on_update_cancelled();
                } else if constexpr (std::is_same_v<C, CheckFirmware>) {
                    check_firmware(c);
                } else if constexpr (std::is_same_v<C, DownloadFirmware>) {
                    download_firmware(c);
                }
            },
            command);
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("nieznany błąd");
    }
    // True even after a failure: only Stop makes run() leave its loop.
    return true;
}

void UpdateWorker::check_app_update() {
    UpdateUiSink& sink = *deps_.sink;
    // Without a server there is nothing to check and nothing that failed.
    if (!has_update_server(deps_.source)) {
        log::module("update")->debug("Sprawdzanie aktualizacji pominięte: {}", kNoServiceNote);
        return;
    }
    sink.on_update_check_started();
    auto manifest = fetch(deps_);
    // A manifest from an earlier check stays held after a failure, and a later download can still
    // use it.
    if (!manifest.ok()) {
        sink.on_update_check_failed(format_message(kCheckFailedFormat, manifest.error.message));
        return;
    }
    const UpdateManifest& m = *manifest.value;
    UpdateCheckResult result;
    result.latest_version = m.app.version;
    result.release_notes = m.app.release_notes;
    // Sizes from 4 GiB up wrap around: 4294967297 becomes 1.
    result.size_bytes = static_cast<std::uint32_t>(m.app.file_size_bytes & 0xFFFFFFFFu);
    result.update_available = is_newer_version(m.app.version, deps_.own_version);
    result.debug_build_available = m.app_debug.has_value();
    // m refers to the value moved here, so the result has to be filled in before this line and m
    // left alone after it.
    state_->last_manifest = std::move(*manifest.value);
    // Sent before the program's result, and the sink keeps call order, so the device rows are
    // refreshed first.
    sink.firmware().on_manifest_firmware_refresh(*state_->last_manifest);
    sink.on_update_check_result(result);
}

// A folder set in the deps wins over the environment, but both must pass prepare_private_dir. The
// check is repeated for each download, since the folder may have changed in between.
zud::Result<std::filesystem::path> UpdateWorker::staging_dir() const {
    std::filesystem::path dir = deps_.staging_dir;
    if (dir.empty()) {
        auto from_env = default_staging_dir(process_environment());
        if (!from_env) {
            return from_env.failure();
        }
        dir = *from_env;
    }
    if (auto prepared = prepare_private_dir(dir); !prepared) {
        return prepared.failure();
    }
    return dir;
}

void UpdateWorker::download_app_update(const DownloadAppUpdate& command) {
    UpdateUiSink& sink = *deps_.sink;
    // Both slots go: a failed download must not leave an older build to install.
    state_->downloaded.reset();
    if (!state_->last_manifest) {
        sink.on_download_failed(kNoCheckYetError);
        return;
    }
    const UpdateManifest& manifest = *state_->last_manifest;
    // When a debug build is asked for but the manifest lists none, the release build is taken
    // without a message.
    const AppUpdateInfo& entry =
        command.use_debug_build && manifest.app_debug ? *manifest.app_debug : manifest.app;
    // The manifest held now may be another than the one the user was offered: only a
    // newer release is fetched.
    if (auto why = not_newer(entry.version, deps_.own_version)) {
        log::module("update")->warn("Pobieranie aktualizacji odrzucone: {}", *why);
        sink.on_download_failed(format_message(kDownloadFailedFormat, *why));
        return;
    }
    // An earlier cancel leaves the flag set; without this reset the new download would begin
    // already cancelled.
    deps_.cancel_flag->store(false);
    auto dir = staging_dir();
    if (!dir) {
        // The start is reported first so that the UI sees a started download fail; the refusals
        // above report a failure alone.
        sink.on_download_started();
        sink.on_download_failed(format_message(kDownloadFailedFormat, dir.error()));
        return;
    }
    // The context borrows the sink and the flag as plain pointers. That holds because the download
    // runs inside this call while deps_ keeps both alive.
    DownloadContext context;
    context.http = source_http();
    context.staging_dir = *dir;
    context.sink = &sink;
    context.cancel = deps_.cancel_flag.get();
    context.sleep = deps_.sleeper;
    state_->downloaded = download_with_progress(context, entry, manifest.files);
}

// With a failed source the settings keep their defaults; otherwise an empty ca_file means the
// system's CA store.
HttpSettings UpdateWorker::source_http() const {
    HttpSettings settings;
    if (deps_.source) {
        settings.ca_file = deps_.source->ca_file;
    }
    return settings;
}

void UpdateWorker::apply_app_update() {
    UpdateUiSink& sink = *deps_.sink;
    // Applying with nothing downloaded is ignored: no log line and no sink call.
    if (!state_->downloaded) {
        return;
    }
    if (auto why = not_newer(state_->downloaded->version, deps_.own_version)) {
        log::module("update")->error("Instalacja aktualizacji nie powiodła się: {}", *why);
        // own_version does not change while the worker runs, so this build could not pass later
        // either and is dropped. The refusals further down keep it, and a later ApplyAppUpdate can
        // try again.
        state_->downloaded.reset();
        sink.on_install_failed(format_message(kInstallFailedFormat, *why));
        return;
    }
    if (!deps_.running) {
        sink.on_install_failed(
            format_message(kInstallFailedFormat, "nie można ustalić ścieżki programu"));
        return;
    }
    // An empty package_owner function skips this test. It has to precede install_update, so that
    // files belonging to a package manager are not replaced.
    if (auto package =
            deps_.package_owner ? deps_.package_owner(deps_.running->program) : std::nullopt) {
        const std::string why = "program " + deps_.running->program.string() +
                                " pochodzi z pakietu " + *package +
                                "; instalację systemową aktualizuje menedżer pakietów";
        log::module("update")->error("Instalacja aktualizacji nie powiodła się: {}", why);
        sink.on_install_failed(format_message(kInstallFailedFormat, why));
        return;
    }
    if (auto installed = install_update(deps_.running->program, *state_->downloaded); !installed) {
        log::module("update")->error("Instalacja aktualizacji nie powiodła się: {}",
                                     installed.error());
        sink.on_install_failed(format_message(kInstallFailedFormat, installed.error()));
        return;
    }
    // The files are in place and the staged copies gone: nothing is left to install again.
    state_->downloaded.reset();
    log::module("update")->info("Aktualizacja zainstalowana: {}", deps_.running->program.string());
    // Without a restarter the old process keeps running on top of the new files, and the sink is
    // told nothing.
    if (!deps_.restarter) {
        return;
    }
    auto restarted = deps_.restarter->restart(deps_.running->program, deps_.running->arguments);
    // Only a failed restart returns here.
    log::module("update")->error("{}", restarted.error());
    sink.on_install_failed(format_message(kInstallFailedFormat, restarted.error()));
}

void UpdateWorker::check_firmware(const CheckFirmware& command) {
    UpdateUiSink& sink = *deps_.sink;
    if (!has_update_server(deps_.source)) {
        log::module("update")->debug("Sprawdzanie firmware dla {} pominięte: {}", command.key,
                                     kNoServiceNote);
        return;
    }
    log::module("update")->info(
        "Sprawdzanie dostępności aktualizacji firmware dla {} (model={}, wersja={})", command.key,
        command.model_code, command.firmware);
    sink.firmware().on_firmware_check_started(command.key, command.firmware);
    // Checks for several terminals share one fetched manifest. A newer one arrives only through
    // CheckAppUpdate, so firmware answers can be as old as the last fetch.
    if (!state_->last_manifest) {
        auto manifest = fetch(deps_);
        if (!manifest.ok()) {
            log::module("update")->warn(
                "Nie udało się pobrać manifestu aktualizacji dla {} — sprawdzanie wersji "
                "przerwane",
                command.key);
            sink.firmware().on_firmware_check_failed(command.key);
            return;
        }
        // Only the terminal asked about gets a result; the refresh of all device rows belongs to
        // the program check.
        state_->last_manifest = std::move(*manifest.value);
    }
    sink.firmware().on_firmware_check_result(command.key, *state_->last_manifest,
                                             command.model_code, command.firmware);
}

void UpdateWorker::download_firmware(const DownloadFirmware& command) {
    UpdateUiSink& sink = *deps_.sink;
    // Ends a request that produced no upload. Discovery is resumed only for a Wi-Fi terminal,
    // since a USB request has no address.
    auto give_up = [&](const std::string& why) {
        if (command.wifi_address && deps_.firmware) {
            deps_.firmware->resume_discovery();
        }
        sink.firmware().on_firmware_download_failed(
            command.key, format_message(kFirmwareDownloadFailedFormat, why));
    };
    // Unlike check_firmware, this does not return quietly without a server: fetch() then gives an
    // error, and the user sees the download fail.
    if (!state_->last_manifest) {
        auto manifest = fetch(deps_);
        if (!manifest.ok()) {
            give_up(manifest.error.message);
            return;
        }
        state_->last_manifest = std::move(*manifest.value);
    }
    const FirmwareInfo* entry = firmware_entry(*state_->last_manifest, command.model_code);
    if (entry == nullptr) {
        // A model without firmware has its own callback instead of a failure text, so give_up does
        // not fit, yet the Wi-Fi search must still be resumed.
        if (command.wifi_address && deps_.firmware) {
            deps_.firmware->resume_discovery();
        }
        sink.firmware().on_firmware_missing(command.key);
        return;
    }
    // Version 7 is shown as "1.0.7"; to_string turns the small integer into digits, where
    // appending it directly would add a character.
    sink.firmware().on_firmware_download_started(
        command.key, "1.0." + std::to_string(entry->version), entry->version);
    HttpSettings settings = source_http();
    auto image = fetch_firmware_image(settings, *entry, [&](std::uint32_t percent) {
        sink.firmware().on_firmware_download_progress(command.key, percent);
    });
    if (!image.ok()) {
        give_up(image.error.message);
        return;
    }
    if (!deps_.firmware) {
        give_up("brak wątku rejestratora");
        return;
    }
    // The image is moved into the call, so after a refusal it cannot be sent again and a new
    // attempt has to download it anew. After an accepted Wi-Fi upload, discovery is not resumed
    // here.
    const bool sent =
        command.wifi_address
            ? deps_.firmware->upload_over_wifi(*command.wifi_address, command.key,
                                               std::move(*image.value), entry->version)
            : deps_.firmware->upload_over_usb(command.key, std::move(*image.value), entry->version);
    if (!sent) {
        give_up("wątek rejestratora nie przyjmuje poleceń");
        return;
    }
    // Reports the handover only; whether the terminal accepted the image is not known at this
    // point.
    sink.firmware().on_firmware_downloaded(command.key);
}

}  // namespace zud::update
