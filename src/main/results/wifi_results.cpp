#include "main/results/wifi_results.h"

#include <algorithm>
#include <array>

#include "db/rules.h"
#include "main/handlers/handler_frame.h"
#include "platform/log.h"
#include "ui/device_config_state.h"
#include "ui/device_rows.h"
#include "ui/firmware_results.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

spdlog::logger& wifi_log() {
    static const auto logger = log::module("wifi");
    return *logger;
}

// The events of a terminal that do not fit its model, counted for the log; the
// database refuses the same ones when it stores them.
void log_inconsistent(const terminals::DownloadedBatch& batch) {
    std::array<std::uint32_t, 5> counts{};
    for (const auto& event : batch.events) {
        const auto fit =
            db::event_fits_device_model(batch.model, terminals::event_type_name(event.type),
                                        terminals::event_kind_name(event.kind), event.tag);
        ++counts[static_cast<std::size_t>(fit)];
    }
    const std::uint32_t total = counts[1] + counts[2] + counts[3] + counts[4];
    if (total == 0) {
        wifi_log().info("Events: found 0 inconsistent");
        return;
    }
    wifi_log().info(
        "Events: found {} inconsistent (K715 wrong type: {}, K716 wrong type: {}, no type: {}, "
        "no tag: {})",
        total, counts[1], counts[2], counts[3], counts[4]);
}

std::optional<ui::device_config::WifiStatusReading> reading(const wifi::WifiLinkStatus& status) {
    return ui::device_config::WifiStatusReading{status.connected, q(status.ssid)};
}

}  // namespace

// The same UI-thread functions as the USB results: each drops a result for a
// terminal the form does not show.
WifiPanelResults wifi_form_panel_results(ui::SharedGlobals& globals) {
    WifiPanelResults panel;
    panel.status = [&globals](const std::string& key, const wifi::WifiLinkStatus& status) {
        ui::device_config::on_wifi_status(globals.devices(), q(key),
                                          ui::device_config::StatusLink::Wifi, reading(status));
    };
    panel.status_failed = [&globals](const std::string& key) {
        ui::device_config::on_wifi_status_failed(globals.devices(), q(key));
    };
    panel.scan = [&globals](const std::string& key,
                            const std::optional<std::vector<wifi::WifiNetwork>>& networks,
                            const std::optional<wifi::WifiLinkStatus>& status) {
        std::optional<QStringList> names;
        if (networks) {
            names.emplace();
            for (const auto& network : *networks) {
                names->push_back(q(network.ssid));
            }
        }
        ui::device_config::on_wifi_scan(globals.devices(), q(key), names,
                                        status ? reading(*status) : std::nullopt);
    };
    // The status read after a network write is shown as any other status read.
    panel.network_saved = [status = panel.status, failed = panel.status_failed](
                              const std::string& key, bool saved,
                              const std::optional<wifi::WifiLinkStatus>& read) {
        if (read) {
            status(key, *read);
        } else {
            failed(key);
        }
        using ui::device_config::NetworkSave;
        return ui::device_config::network_save_code(saved ? NetworkSave::Saved
                                                          : NetworkSave::NotSaved);
    };
    return panel;
}

MainWifiSink::MainWifiSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals,
                           ui::RootState& root, std::shared_ptr<UsbDownloadState> download,
                           std::shared_ptr<MainUsbSink> usb_sink, WifiPanelResults panel)
    : poster_(std::move(poster)),
      usb_sink_(std::move(usb_sink)),
      t_(std::make_shared<Targets>(
          Targets{globals, root, std::move(download), std::move(panel), {}})) {}

// A terminal that answered a probe as itself: registered (a terminal already
// known keeps its row), its row given the model byte and firmware it reported,
// and its firmware checked once against the update service's manifest.
void MainWifiSink::on_wifi_device_found(const wifi::FoundWifiDevice& device,
                                        const wifi::AnnouncedDevices& announced) {
    post([t = t_, device, announced] {
        ui::firmware::ProbedTerminal probed;
        probed.key = q(device.terminal_id);
        probed.version = q(device.firmware_text);
        probed.model_code = device.model;
        probed.number = device.sw_version;
        probed.model_byte = device.hw_version;
        probed.firmware_byte = device.sw_version;
        std::function<bool(const QString&)> claim_check;
        if (announced && t->update.valid()) {
            claim_check = [announced](const QString& key) {
                std::lock_guard lock(announced->mutex);
                return announced->identifiers.insert(key.toStdString()).second;
            };
        }
        ui::firmware::on_wifi_device_probed(t->globals, probed, claim_check, [t, device] {
            (void)t->update.send(update::CheckFirmware{
                device.terminal_id, static_cast<std::uint32_t>(device.model), device.sw_version});
        });
    });
}

// The terminals that answered a search are connected over Wi-Fi; a terminal that
// comes back draws a new connection number, one that stays keeps its own.
void MainWifiSink::on_wifi_devices_found(const std::vector<std::string>& terminal_ids) {
    post([t = t_, terminal_ids] {
        auto* list = t->globals.devices().device_infos();
        for (int i = 0; i < list->rowCount(); ++i) {
            ui::DeviceInfos row = list->rows()[static_cast<std::size_t>(i)];
            const bool found = std::find(terminal_ids.begin(), terminal_ids.end(),
                                         row.key.toStdString()) != terminal_ids.end();
            if (found && !row.wifi_linked) {
                row.wifi_linked = true;
                row.connection_number = next_connection_number();
                list->set_row(i, row);
            } else if (!found && row.wifi_linked) {
                row.wifi_linked = false;
                list->set_row(i, row);
            }
        }
        ui::devices::refresh_device_globals(t->globals, t->root);
    });
}

void MainWifiSink::on_wifi_identity(const std::string& terminal_id, std::int32_t model,
                                    std::uint8_t sw_version, const std::string& firmware_text) {
    post([t = t_, key = q(terminal_id), model, sw_version, text = q(firmware_text)] {
        ui::firmware::on_wifi_identity_read(t->globals, key, text, model, sw_version);
    });
}

void MainWifiSink::set_update_inbox(Sender<update::UpdateCommand> update) {
    t_->update = std::move(update);
}

// Progress of the terminal being read; a late result of another terminal is dropped.
void MainWifiSink::on_wifi_events_progress(const std::string& terminal_id, std::uint32_t events,
                                           std::uint32_t invalid) {
    post([t = t_, terminal_id, events, invalid] {
        if (!t->download->is_current(terminal_id)) {
            return;
        }
        t->download->counted(events, invalid);
        t->root.set_downloaded_events(static_cast<int>(events));
        t->root.set_skipped_events(static_cast<int>(invalid));
    });
}

// The whole event memory of the terminal being read, registered under that
// terminal with the model of its row (0 without a row or for a model the
// model table does not know). Events of a terminal
// that is not being read (a batch started again meanwhile) are not registered:
// they stay in the terminal and come with its next download.
void MainWifiSink::on_wifi_events_read(const std::string& terminal_id,
                                       std::vector<usb::TerminalEventRow> rows) {
    const bool posted =
        post([t = t_, usb = usb_sink_, terminal_id, rows = std::move(rows)]() mutable {
            const QString key = q(terminal_id);
            if (!t->download->is_current(terminal_id)) {
                wifi_log().info(
                    "WiFi ReadEvents: wyniki terminala {} bez trwającego pobierania pominięte",
                    terminal_id);
                return;
            }
            const ui::DeviceInfos* row = ui::devices::find_row(t->globals.devices(), key);
            auto batch = terminals::downloaded_batch(
                terminal_id, row != nullptr ? row->model_code : 0, std::move(rows));
            log_inconsistent(batch);
            usb->register_downloaded(std::move(batch));
        });
    if (!posted) {
        wifi_log().error("WiFi ReadEvents UI update error: {}", "event loop closed");
    }
}

// The worker has logged the reason; the batch keeps it for its end.
void MainWifiSink::on_wifi_download_failed(const std::string& terminal_id,
                                           const std::string& reason, ErrorKind kind) {
    post([t = t_, terminal_id, reason, kind] {
        if (t->download->is_current(terminal_id)) {
            t->download->fail(reason);
            t->root.terminal_download_failed(kind);
        }
    });
}

// A tag presented at the terminal: a known tag is selected, an unknown one opens
// the new-tag dialog naming the terminal.
void MainWifiSink::on_wifi_last_tag(const std::string& terminal_id, const std::string& tag,
                                    const std::string&) {
    const bool posted = post([t = t_, key = q(terminal_id), tag = q(tag)] {
        if (!ui::devices::select_tag_row_if_listed(t->globals, tag)) {
            return;
        }
        t->root.invoke_show_new_tag_dialog(tag, ui::devices::device_label(t->globals, key));
    });
    if (!posted) {
        wifi_log().error("WiFi GetRegisters UI update error: {}", "event loop closed");
    }
}

void MainWifiSink::on_wifi_display_setting(const std::string& terminal_id, std::uint32_t request,
                                           const wifi::DisplayResult& result) {
    usb_sink_->on_device_config_result(terminal_id, request, result);
}

void MainWifiSink::on_wifi_battery_reading(const std::string& terminal_id, std::uint32_t connection,
                                           bool present, std::uint8_t value) {
    usb_sink_->on_battery_reading(terminal_id, connection, present, value);
}

void MainWifiSink::on_wifi_time_sync_result(
    const std::string& terminal_id, const std::string& key,
    const std::optional<time_sync::RefusedNtpTime>& refused) {
    usb_sink_->on_time_sync_result(terminal_id, key, refused);
}

void MainWifiSink::on_wifi_alias_saved(const std::string& terminal_id, const std::string& alias,
                                       bool saved) {
    usb_sink_->on_usb_alias_saved(terminal_id, alias, saved);
}

void MainWifiSink::on_wifi_status(const std::string& terminal_id,
                                  const wifi::WifiLinkStatus& status) {
    post([t = t_, terminal_id, status] {
        if (t->panel.status) {
            t->panel.status(terminal_id, status);
        }
    });
}

void MainWifiSink::on_wifi_status_failed(const std::string& terminal_id) {
    post([t = t_, terminal_id] {
        if (t->panel.status_failed) {
            t->panel.status_failed(terminal_id);
        }
    });
}

// A network write is told as over USB: the result dialog, and the form shows the
// network the terminal holds afterwards.
void MainWifiSink::on_wifi_network_saved(const std::string& terminal_id, bool saved,
                                         const std::optional<wifi::WifiLinkStatus>& status) {
    post([t = t_, terminal_id, saved, status] {
        if (t->panel.network_saved) {
            t->root.invoke_show_wifi_result_dialog(
                t->panel.network_saved(terminal_id, saved, status));
        }
    });
}

void MainWifiSink::on_wifi_scan(const std::string& terminal_id,
                                const std::optional<std::vector<wifi::WifiNetwork>>& networks,
                                const std::optional<wifi::WifiLinkStatus>& status) {
    post([t = t_, terminal_id, networks, status] {
        if (t->panel.scan) {
            t->panel.scan(terminal_id, networks, status);
        }
    });
}

void MainWifiSink::on_wifi_firmware_started(const std::string& terminal_id) {
    usb_sink_->on_firmware_update_started(terminal_id);
}

void MainWifiSink::on_wifi_firmware_progress(const std::string& terminal_id,
                                             std::uint32_t percent) {
    usb_sink_->on_firmware_progress(terminal_id, percent);
}

void MainWifiSink::on_wifi_firmware_transfer_done(const std::string& terminal_id) {
    usb_sink_->on_firmware_transfer_done(terminal_id);
}

void MainWifiSink::on_wifi_ota_restart_wait(const std::string& terminal_id, std::uint32_t seconds) {
    usb_sink_->on_ota_restart_wait(terminal_id, seconds);
}

// The terminal came back with the new firmware: its row shows the version and
// the done dialog opens.
void MainWifiSink::on_wifi_ota_done(const std::string& terminal_id, std::uint8_t sw_version) {
    post([t = t_, key = q(terminal_id), sw_version] {
        ui::firmware::on_wifi_firmware_confirmed(t->globals, t->root, key, sw_version);
    });
}

void MainWifiSink::on_wifi_ota_failed(const std::string& terminal_id, const std::string& message) {
    post([t = t_, key = q(terminal_id), message = q(message)] {
        ui::firmware::on_wifi_firmware_upload_failed(t->globals, t->root, key, message);
    });
}

void register_wifi_discovery(ui::SharedGlobals& globals, ui::RootState& root,
                             Sender<wifi::WifiCommand> wifi) {
    root.discover_devices.set([&globals, wifi] {
        wifi::SearchDevices search;
        for (const QString& mac : ui::devices::known_device_macs(globals.devices())) {
            search.candidates.push_back(mac.toStdString());
        }
        send_logged(wifi, std::move(search), *log::module(""), "DiscoverDevices");
    });
}

}  // namespace zud::app
