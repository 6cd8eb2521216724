#include "ui/firmware_results.h"

#include "platform/log.h"
#include "terminals/terminal_models.h"
#include "ui/root_state.h"
#include "update/firmware_download.h"

namespace zud::ui::firmware {

namespace {

using devices::update_firmware_info;

// A failure of the stage named by `clear`: the note, then the failed dialog
// (also for a retired key).
void failed(SharedGlobals& g, RootState& root, const QString& key, const DeviceChange& change) {
    update_firmware_info(g, key, change);
    root.invoke_show_firmware_update_failed_dialog(key);
}

const QString kNotConfirmed = QStringLiteral(
    "Nie potwierdzono uruchomienia firmware na rejestratorze. Sprawdź połączenie i jego wersję.");

}  // namespace

QString version_text(int number) {
    return QStringLiteral("1.0.") + QString::number(number);
}

DeviceChange availability(const update::UpdateManifest& manifest, int model_code,
                          std::uint8_t number, const QString& key) {
    const update::FirmwareInfo* entry =
        update::firmware_entry(manifest, static_cast<std::uint32_t>(model_code));
    std::optional<update::FirmwareInfo> found;
    if (entry != nullptr)
        found = *entry;
    return [found, model_code, number, key](DeviceInfos& row) {
        auto logger = log::module("update");
        row.firmware_checking = false;
        row.firmware_number = number;
        if (!found) {
            row.update_available = false;
            row.firmware_offer = 0;
            row.available_version_str.clear();
            row.firmware_message = QStringLiteral("-brak firmware dla tego modelu");
            logger->warn("Brak firmware dla modelu {} (mac={})", model_code, key.toStdString());
            return;
        }
        const unsigned effective = number < 5 ? number + 1u : number;
        const unsigned offered = found->version;
        row.update_available = effective < offered;
        row.firmware_offer = static_cast<int>(offered);
        row.available_version_str = version_text(static_cast<int>(offered));
        row.firmware_message.clear();
        if (row.update_available) {
            logger->info("Aktualizacja dostępna dla {}: {} -> 1.0.{}", key.toStdString(), effective,
                         offered);
        } else {
            logger->info("Firmware {} jest aktualne (1.0.{})", key.toStdString(), effective);
        }
    };
}

bool model_variant_fits(const DeviceInfos& row, std::uint8_t byte) {
    const auto model = terminals::model_code_from_byte(byte);
    if (!model ||
        row.connection_kind == terminals::connection_code(terminals::ConnectionKind::UsbHid))
        return false;
    return row.model_code == 0 || row.model_code == *model;
}

std::vector<DeviceInfos> collect_recheck_rows(const DevicesState& devices) {
    std::vector<DeviceInfos> out;
    for (const auto& row : devices.device_infos()->rows()) {
        const bool model = terminals::find_terminal_model(row.model_code) != nullptr;
        if ((row.usb_linked || row.wifi_linked) &&
            row.connection_kind != terminals::connection_code(terminals::ConnectionKind::UsbHid) &&
            model && !row.current_version_str.isEmpty() && row.firmware_number >= 0 &&
            row.firmware_number <= 255 && !row.clock_excluded && !row.csv_loading &&
            !row.downloading && !row.writing && !row.restarting) {
            out.push_back(row);
        }
    }
    return out;
}

void on_firmware_check_started(SharedGlobals& g, const QString& key, int number) {
    update_firmware_info(g, key, [number](DeviceInfos& row) {
        row.firmware_checking = true;
        row.firmware_message.clear();
        row.firmware_number = number;
    });
}

void on_firmware_check_failed(SharedGlobals& g, const QString& key) {
    update_firmware_info(g, key, devices::manifest_failed());
}

void on_firmware_check_result(SharedGlobals& g, const QString& key,
                              const update::UpdateManifest& manifest, int model_code,
                              std::uint8_t number) {
    update_firmware_info(g, key, availability(manifest, model_code, number, key));
}

void on_manifest_firmware_refresh(SharedGlobals& g, const update::UpdateManifest& manifest) {
    for (const auto& row : collect_recheck_rows(g.devices())) {
        update_firmware_info(g, row.key,
                             availability(manifest, row.model_code,
                                          static_cast<std::uint8_t>(row.firmware_number), row.key));
    }
}

void on_firmware_download_started(SharedGlobals& g, const QString& key, const QString& version,
                                  std::uint8_t number) {
    update_firmware_info(g, key, devices::service_result(number, version));
    if (g.firmware().device_key() == key)
        g.firmware().set_target_version(version);
}

void on_firmware_download_progress(SharedGlobals& g, const QString& key, int percent) {
    update_firmware_info(g, key, [percent](DeviceInfos& row) { row.download_percent = percent; });
}

void on_firmware_downloaded(SharedGlobals& g, const QString& key) {
    update_firmware_info(g, key, [](DeviceInfos& row) {
        row.downloading = false;
        row.download_percent = 100;
    });
}

void on_firmware_download_failed(SharedGlobals& g, RootState& root, const QString& key,
                                 const QString& message) {
    // The firmware never reached the terminal: the dialog says why, not that the link
    // broke, and so does the log.
    QString reason = message;
    if (reason.startsWith(QLatin1Char('-')))
        reason.remove(0, 1);
    log::module("update")->error("Aktualizacja firmware rejestratora {} nie powiodła się: {}",
                                 key.toStdString(), reason.toStdString());
    if (g.firmware().device_key() == key)
        g.firmware().set_failure_reason(reason);
    failed(g, root, key, [message](DeviceInfos& row) {
        row.downloading = false;
        row.firmware_message = message;
    });
}

void on_firmware_upload_started(SharedGlobals& g, const QString& key) {
    update_firmware_info(g, key, [](DeviceInfos& row) {
        row.writing = true;
        row.restarting = false;
        row.write_percent = 0;
        row.restart_percent = 0;
        row.update_done = false;
        row.firmware_message.clear();
    });
}

void on_firmware_write_progress(SharedGlobals& g, const QString& key, int percent) {
    update_firmware_info(g, key, [percent](DeviceInfos& row) { row.write_percent = percent; });
}

void on_firmware_written(SharedGlobals& g, const QString& key) {
    update_firmware_info(g, key, [](DeviceInfos& row) {
        row.write_percent = 100;
        row.restarting = true;
        row.writing = false;
        row.restart_percent = 0;
    });
}

void on_firmware_start_progress(SharedGlobals& g, const QString& key, int value) {
    update_firmware_info(g, key, [value](DeviceInfos& row) { row.restart_percent = value; });
}

void on_wifi_firmware_confirmed(SharedGlobals& g, RootState& root, const QString& key,
                                std::uint8_t byte) {
    update_firmware_info(g, key, devices::old_terminal_finished(byte));
    root.invoke_show_firmware_update_done_dialog(key);
}

void on_usb_firmware_confirmed(SharedGlobals& g, RootState& root, const QString& key,
                               const QString& version, int number) {
    update_firmware_info(g, key, devices::update_finished(version, number));
    root.invoke_show_firmware_update_done_dialog(key);
}

void on_firmware_not_confirmed(SharedGlobals& g, RootState& root, const QString& key,
                               const QString& message) {
    failed(g, root, key, [message](DeviceInfos& row) {
        row.restarting = false;
        row.writing = false;
        row.update_done = false;
        row.firmware_message = message;
    });
}

void on_usb_firmware_not_confirmed(SharedGlobals& g, RootState& root, const QString& key) {
    on_firmware_not_confirmed(g, root, key, kNotConfirmed);
}

void on_wifi_firmware_upload_failed(SharedGlobals& g, RootState& root, const QString& key,
                                    const QString& message) {
    failed(g, root, key, [message](DeviceInfos& row) {
        row.writing = false;
        row.firmware_message = message;
    });
}

void on_usb_firmware_upload_failed(SharedGlobals& g, RootState& root, const QString& key,
                                   const QString& message) {
    on_wifi_firmware_upload_failed(g, root, key, message);
}

void on_firmware_upload_unsupported(SharedGlobals& g, RootState& root, const QString& key) {
    const QString message = QString::fromUtf8(kOldTerminalNoOta);
    if (g.firmware().device_key() == key)
        g.firmware().set_failure_reason(message);
    failed(g, root, key, [message](DeviceInfos& row) {
        row.writing = false;
        row.firmware_message = message;
    });
}

void on_usb_model_variant_read(SharedGlobals& g, const QString& key, std::uint8_t byte) {
    const DeviceInfos* row = devices::find_row(g.devices(), key);
    if (row != nullptr) {
        if (!model_variant_fits(*row, byte) || row->model_variant == byte)
            return;  // nothing would change: not even the refresh runs
    } else if (!terminals::is_current_model_byte(byte)) {
        return;
    }
    update_firmware_info(g, key, [byte](DeviceInfos& r) {
        if (model_variant_fits(r, byte))
            r.model_variant = byte;
    });
}

void on_cdc_firmware_read(SharedGlobals& g, const QString& key, const QString& version,
                          int number) {
    if (number < 0)
        return;
    update_firmware_info(g, key, devices::version_read(version, number));
}

void on_hid_firmware_read(SharedGlobals& g, const QString& key, const QString& version,
                          int model_code, int connection_kind, int number) {
    g.devices().invoke_register_device(key, model_code, connection_kind);
    if (number < 0)
        return;
    update_firmware_info(g, key, devices::version_read(version, number));
}

void on_wifi_identity_read(SharedGlobals& g, const QString& key, const QString& version,
                           int model_code, int number) {
    auto& d = g.devices();
    d.invoke_register_device(key, model_code, 3);
    d.set_usb_device_key(key);
    d.set_usb_device_model(model_code);
    update_firmware_info(g, key, devices::version_read(version, number));
}

void on_wifi_device_probed(SharedGlobals& g, const ProbedTerminal& p,
                           const std::function<bool(const QString&)>& claim_check,
                           const std::function<void()>& send_check) {
    auto& d = g.devices();
    d.invoke_register_device(p.key, p.model_code, 3);
    d.set_usb_device_model(p.model_code);
    update_firmware_info(g, p.key, [p](DeviceInfos& row) {
        if (model_variant_fits(row, p.model_byte))
            row.model_variant = p.model_byte;
        row.firmware_number = p.number;
        row.current_version_str = p.version;
    });
    if (!claim_check || !claim_check(p.key))
        return;
    update_firmware_info(g, p.key, [](DeviceInfos& row) {
        row.update_available = false;
        row.update_done = false;
        row.firmware_message.clear();
    });
    if (send_check)
        send_check();
}

}  // namespace zud::ui::firmware
