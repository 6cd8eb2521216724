// The firmware news of the workers, applied on the UI thread to the terminal's
// row (or to its entry of the waiting queue) through update_firmware_info: the
// update service's checks and downloads, the USB and Wi-Fi uploads and their
// confirmations, the versions the scans read. Some open the firmware-update
// failed or done dialog, register the terminal or ask for a firmware check.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "ui/device_rows.h"
#include "update/manifest.h"

namespace zud::ui {

class RootState;

namespace firmware {

using devices::DeviceChange;

// The version text of firmware number n: "1.0.n".
QString version_text(int number);

// The row judged against the manifest: the offered version, whether it is newer
// than the terminal's (a number below 5 counts one higher), or the note that the
// model has no firmware.
DeviceChange availability(const update::UpdateManifest& manifest, int model_code,
                          std::uint8_t number, const QString& key);

// The model byte taken when it names the row's model (or the row knows none).
bool model_variant_fits(const DeviceInfos& row, std::uint8_t byte);

// The rows a refreshed manifest re-checks: connected, new-generation model, a
// known version, no firmware stage, CSV load or clock exclusion.
std::vector<DeviceInfos> collect_recheck_rows(const DevicesState& devices);

// The update service.
void on_firmware_check_started(SharedGlobals& g, const QString& key, int number);
void on_firmware_check_failed(SharedGlobals& g, const QString& key);
void on_firmware_check_result(SharedGlobals& g, const QString& key,
                              const update::UpdateManifest& manifest, int model_code,
                              std::uint8_t number);
void on_manifest_firmware_refresh(SharedGlobals& g, const update::UpdateManifest& manifest);
void on_firmware_download_started(SharedGlobals& g, const QString& key, const QString& version,
                                  std::uint8_t number);
void on_firmware_download_progress(SharedGlobals& g, const QString& key, int percent);
void on_firmware_downloaded(SharedGlobals& g, const QString& key);
void on_firmware_download_failed(SharedGlobals& g, RootState& root, const QString& key,
                                 const QString& message);
// The uploads (USB and Wi-Fi workers).
void on_firmware_upload_started(SharedGlobals& g, const QString& key);
void on_firmware_write_progress(SharedGlobals& g, const QString& key, int percent);
void on_firmware_written(SharedGlobals& g, const QString& key);
void on_firmware_start_progress(SharedGlobals& g, const QString& key, int value);
void on_wifi_firmware_confirmed(SharedGlobals& g, RootState& root, const QString& key,
                                std::uint8_t byte);
void on_usb_firmware_confirmed(SharedGlobals& g, RootState& root, const QString& key,
                               const QString& version, int number);
void on_firmware_not_confirmed(SharedGlobals& g, RootState& root, const QString& key,
                               const QString& message);
void on_usb_firmware_not_confirmed(SharedGlobals& g, RootState& root, const QString& key);
void on_wifi_firmware_upload_failed(SharedGlobals& g, RootState& root, const QString& key,
                                    const QString& message);
void on_usb_firmware_upload_failed(SharedGlobals& g, RootState& root, const QString& key,
                                   const QString& message);
// A terminal of the older generation, which takes no firmware: its row's note says so
// (kOldTerminalNoOta) and the failed dialog opens with it.
inline constexpr const char* kOldTerminalNoOta = "Stare urzadzenia nie wspieraja OTA";
void on_firmware_upload_unsupported(SharedGlobals& g, RootState& root, const QString& key);
// The versions and model bytes the scans and workers read.
void on_usb_model_variant_read(SharedGlobals& g, const QString& key, std::uint8_t byte);
void on_cdc_firmware_read(SharedGlobals& g, const QString& key, const QString& version, int number);
void on_hid_firmware_read(SharedGlobals& g, const QString& key, const QString& version,
                          int model_code, int connection_kind, int number);
void on_wifi_identity_read(SharedGlobals& g, const QString& key, const QString& version,
                           int model_code, int number);
// A Wi-Fi terminal that answered at its address. `claim_check` (none while the
// update service cannot be reached) takes the key into the set of terminals
// already checked and says whether it was new; then `send_check` asks the update
// service for a firmware check of it.
struct ProbedTerminal {
    QString key;
    QString version;
    int model_code = 0;
    int number = 0;
    std::uint8_t model_byte = 0;
    std::uint8_t firmware_byte = 0;
};
void on_wifi_device_probed(SharedGlobals& g, const ProbedTerminal& probed,
                           const std::function<bool(const QString&)>& claim_check,
                           const std::function<void()>& send_check);

}  // namespace firmware
}  // namespace zud::ui
