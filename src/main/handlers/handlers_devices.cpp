#include "main/handlers/handlers_devices.h"

#include <QString>
#include <fstream>
#include <iterator>

#include "main/handlers/handler_frame.h"
#include "main/settings/file_picking.h"
#include "platform/log.h"
#include "platform/result.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "update/update_source.h"

namespace zud::app {

namespace {

auto lg() {
    return log::module("");
}

std::string s(const QString& text) {
    return text.toStdString();
}

// How a terminal is reached over USB right now: its row's link, when it is
// connected over USB.
enum class UsbLink { None, OldTerminal, Worker };

UsbLink usb_link(const ui::DevicesState& devices, const QString& key) {
    const ui::DeviceInfos* row = ui::devices::find_row(devices, key);
    if (row == nullptr || !row->usb_linked) {
        return UsbLink::None;
    }
    return row->connection_kind == usb::kConnectionHid ? UsbLink::OldTerminal : UsbLink::Worker;
}

// The whole file; an empty file is no firmware image.
Result<std::vector<std::uint8_t>> read_firmware(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail("nie można otworzyć pliku " + path.string());
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return fail("błąd odczytu");
    }
    if (bytes.empty()) {
        return fail("plik jest pusty");
    }
    return bytes;
}

// The firmware dialog's state for a new update of `key`; raising the request
// opens the progress dialog.
void open_firmware_progress(ui::SharedGlobals& globals, const QString& key, bool from_server,
                            const QString& installed, const QString& offered) {
    auto& firmware = globals.firmware();
    firmware.set_device_key(key);
    firmware.set_failure_reason(QString());
    firmware.set_from_server(from_server);
    firmware.set_device_label(ui::devices::device_label(globals, key));
    firmware.set_previous_version(installed);
    firmware.set_target_version(offered);
    firmware.set_installed_version(QString());
    firmware.set_download_percent(0);
    firmware.set_write_percent(0);
    firmware.set_restart_percent(0);
    firmware.set_progress_active(true);
    firmware.set_progress_dialog_request(firmware.progress_dialog_request() + 1);
}

using SharedWorkers = std::shared_ptr<DeviceWorkers>;

// Deleting a terminal, and counting its events before the question.
void register_device_records(ui::DevicesState& devices, const Sender<db::DbCommand>& db) {
    devices.on_delete_device(
        [db](const QString& key) { (void)send_db_command(db, db::DeleteDevice{s(key)}); });
    devices.on_count_device_events(
        [db](const QString& key) { (void)send_db_command(db, db::CountDeviceEvents{s(key)}); });
}

// The service menu: clearing a terminal's event memory, the Wi-Fi factory reset and the
// notice of a firmware too old.
void register_service_actions(ui::SharedGlobals& globals, ui::RootState& root,
                              const SharedWorkers& shared) {
    auto& devices = globals.devices();
    // The service menu's entry only asks: the terminal's events that were not
    // downloaded yet are lost with its memory.
    devices.on_clear_event_memory([&globals, &root](const QString& key) {
        auto& d = globals.devices();
        d.set_clear_device_key(key);
        d.set_action_device_label(ui::devices::device_label(globals, key));
        root.open(ui::RootState::DeviceClearConfirmDialog);
    });
    devices.on_erase_event_memory([&globals, &root, shared](const QString& key) {
        switch (usb_link(globals.devices(), key)) {
            case UsbLink::OldTerminal:
                (void)shared->old_terminals.send(usb::hid::EraseFlash{s(key)});
                return;
            case UsbLink::Worker:
                (void)shared->usb.send(usb::EraseFlash{s(key)});
                return;
            case UsbLink::None:
                root.invoke_show_device_clear_result_dialog(QStringLiteral("ERR_ERASE_FLASH"));
                return;
        }
    });

    devices.on_wifi_factory_reset([&globals, &root, shared](const QString& key) {
        if (usb_link(globals.devices(), key) != UsbLink::Worker) {
            root.invoke_show_wifi_result_dialog(QStringLiteral("ERR_WIFI_RESET"));
            return;
        }
        (void)shared->usb.send(usb::ResetWifi{s(key)});
    });

    devices.on_report_firmware_too_old(
        [&root] { root.invoke_show_wifi_result_dialog(QStringLiteral("MUST_UPDATE_FIRMWARE")); });
}

// A firmware update of a terminal of the older generation: its worker refuses it, as the
// terminal takes no image, and the refusal comes back as an upload's failure; no file is
// asked for and nothing is downloaded.
void refuse_old_terminal_firmware(ui::SharedGlobals& globals, const SharedWorkers& shared,
                                  const QString& key, bool from_server) {
    const ui::DeviceInfos* row = ui::devices::find_row(globals.devices(), key);
    open_firmware_progress(globals, key, from_server, row ? row->current_version_str : QString(),
                           globals.texts().text("lbl_firmware_unknown_version"));
    ui::devices::update_firmware_info(globals, key, ui::devices::reset());
    (void)shared->old_terminals.send(usb::hid::FirmwareUpload{s(key)});
}

// A firmware image the user picks for the terminal of `key`, sent over USB or Wi-Fi;
// nothing without a link that takes an image.
void update_firmware_from_file(ui::SharedGlobals& globals, const AppPaths& paths,
                               FileDialogs& file_dialogs, const SharedWorkers& shared,
                               const QString& key) {
    if (usb_link(globals.devices(), key) == UsbLink::OldTerminal) {
        refuse_old_terminal_firmware(globals, shared, key, false);
        return;
    }
    const bool over_usb = usb_link(globals.devices(), key) == UsbLink::Worker;
    std::optional<std::string> address;
    if (!over_usb) {
        address = lookup_wifi_address(shared->wifi_addresses, s(key));
        if (!address || !shared->wifi_firmware_upload) {
            return;  // no link that takes a firmware image
        }
    }
    auto path = pick_file_to_open(file_dialogs, paths, firmware_filters(), kImportFirmware);
    if (!path) {
        return;
    }
    auto image = read_firmware(*path);
    if (!image) {
        lg()->error("Błąd odczytu pliku firmware: {}", image.error());
        return;
    }
    const ui::DeviceInfos* row = ui::devices::find_row(globals.devices(), key);
    open_firmware_progress(globals, key, false, row ? row->current_version_str : QString(),
                           globals.texts().text("lbl_firmware_unknown_version"));
    ui::devices::update_firmware_info(globals, key, ui::devices::reset());
    if (over_usb) {
        (void)shared->usb.send(usb::StartFirmwareUpdate{s(key), std::move(*image), {}});
    } else {
        (void)shared->wifi_firmware_upload(WifiFirmwareUpload{*address, std::move(*image), s(key)});
    }
}

// The firmware the update server offers for the terminal of `key`: the update thread
// downloads it and hands it to the terminal's worker.
void update_firmware_from_server(ui::SharedGlobals& globals, const SharedWorkers& shared,
                                 const QString& key) {
    // A build without an update server has nothing to fetch and nothing failed.
    if (!globals.app_update().service_configured()) {
        lg()->debug("Aktualizacja oprogramowania z serwera pominięta dla {}: {}", s(key),
                    update::kNoServiceNote);
        return;
    }
    if (usb_link(globals.devices(), key) == UsbLink::OldTerminal) {
        refuse_old_terminal_firmware(globals, shared, key, true);
        return;
    }
    if (!shared->updates.valid()) {
        lg()->warn("Aktualizacja oprogramowania z serwera nie jest dostępna: {}", s(key));
        return;
    }
    update::DownloadFirmware request;
    request.key = s(key);
    request.model_code =
        static_cast<std::uint32_t>(ui::devices::device_model_for_key(globals.devices(), key));
    if (usb_link(globals.devices(), key) != UsbLink::Worker) {
        request.wifi_address = lookup_wifi_address(shared->wifi_addresses, request.key);
        if (request.wifi_address) {
            shared->ota_pending->store(true);
        }
    }
    const ui::DeviceInfos* row = ui::devices::find_row(globals.devices(), key);
    open_firmware_progress(globals, key, true, row ? row->current_version_str : QString(),
                           row ? row->available_version_str : QString());
    ui::devices::update_firmware_info(globals, key, ui::devices::full_reset());
    (void)shared->updates.send(std::move(request));
}

}  // namespace

void register_devices_handlers(const ScreenServices& services, DeviceWorkers workers) {
    auto& globals = services.window.globals();
    auto shared = std::make_shared<DeviceWorkers>(std::move(workers));
    register_device_records(globals.devices(), services.db);
    register_service_actions(globals, services.window.root(), shared);
    // The press returns first; the file dialog opens from a queued call.
    globals.devices().on_update_firmware_from_file(
        [&globals, &paths = services.paths, file_dialogs = services.file_dialogs, shared,
         window = static_cast<QObject*>(&services.window)](const QString& key) {
            pick_later(window, [&globals, &paths, file_dialogs, shared, key] {
                update_firmware_from_file(globals, paths, *file_dialogs, shared, key);
            });
        });
    globals.firmware().on_start_firmware_update([&globals, shared](const QString& key) {
        update_firmware_from_server(globals, shared, key);
    });
}

}  // namespace zud::app
