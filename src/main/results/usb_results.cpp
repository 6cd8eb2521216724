#include "main/results/usb_results.h"

#include <QThread>
#include <algorithm>
#include <limits>

#include "main/handlers/handler_frame.h"
#include "main/settings/process_settings.h"
#include "platform/log.h"
#include "ui/battery_poll.h"
#include "ui/device_config_state.h"
#include "ui/device_rows.h"
#include "ui/firmware_results.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "usb/frame.h"

namespace zud::app {
namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The row of a port that is present but not identified yet.
ui::DeviceInfos placeholder_row(const std::string& port, int connection = usb::kConnectionCdc) {
    ui::DeviceInfos row;
    row.key = q(port);
    row.connection_kind = connection;
    row.connecting = true;
    row.clock_state = -1;
    row.sd_state = -1;
    return row;
}

std::atomic<std::int32_t> g_connection_counter{1};

// The workers a download reaches.
struct Links {
    Sender<usb::UsbCommand> usb;
    Sender<usb::LegacyHidCommand> hid;
    WifiDownloadLink wifi;
};

// Starts the read of one terminal's events on the worker of its link: the
// window's counts start from nothing and show which terminal is read.
void send_read_events(ui::SharedGlobals& globals, ui::RootState& root, const Links& links,
                      const UsbDownloadState& download, const terminals::DownloadJob& job) {
    const QString key = q(job.key);
    root.set_downloaded_events(0);
    root.set_skipped_events(0);
    root.set_download_many_devices(download.terminals() > 1);
    root.set_download_device_name(ui::devices::device_label(globals, key));
    auto logger = log::module("");
    if (job.wifi_address) {
        logger->info("WIFI: TX ReadEvents {}", *job.wifi_address);
        send_logged(links.wifi.worker, wifi::ReadEvents{*job.wifi_address, job.key}, *logger,
                    "WiFi ReadEvents");
        return;
    }
    const ui::DeviceInfos* row = ui::devices::find_row(globals.devices(), key);
    if (row != nullptr && row->connection_kind == usb::kConnectionHid) {
        logger->info("ReadEvents (HID): {}", job.key);
        send_logged(links.hid, usb::hid::ReadEvents{job.key}, *logger, "ReadEvents (HID)");
        return;
    }
    logger->info("ReadEvents (CDC): {}", job.key);
    send_logged(links.usb, usb::ReadEvents{job.key}, *logger, "ReadEvents (CDC)");
}

int window_count(std::int64_t total) {
    return static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max()));
}

// The batch's next step: the next terminal's read is sent (true), or the batch
// has ended and the window shows its totals (false).
bool take_step(ui::SharedGlobals& globals, ui::RootState& root, const Links& links,
               const UsbDownloadState& download, const terminals::DownloadStep& step) {
    if (const auto* job = std::get_if<terminals::DownloadJob>(&step)) {
        send_read_events(globals, root, links, download, *job);
        return true;
    }
    const auto& end = std::get<terminals::BatchEnd>(step);
    root.set_downloaded_events(window_count(end.events));
    root.set_skipped_events(window_count(end.invalid));
    root.set_download_stored_events(window_count(end.stored));
    root.set_download_device_count(end.terminals);
    if (!end.failures.empty()) {
        std::string failed;
        for (const auto& failure : end.failures) {
            failed += (failed.empty() ? "" : "; ") + failure.key + ": " + failure.reason;
        }
        log::module("")->warn("Pobieranie zdarzeń: nieudane {} z {} rejestratorów ({})",
                              end.failures.size(), end.terminals, failed);
    }
    return false;
}

// Connected over USB, whatever link it was first seen on (a terminal registered
// over Wi-Fi keeps that kind in its record): it is read over USB.
bool is_usb_terminal(const ui::DeviceInfos& row) {
    return row.usb_linked;
}

// The terminals of the Wi-Fi map with the addresses it holds now, in the map's order.
std::vector<std::pair<std::string, std::string>> wifi_terminals(const WifiDownloadLink& wifi) {
    std::vector<std::pair<std::string, std::string>> terminals;
    if (wifi.addresses) {
        wifi.addresses->update([&terminals](const auto& addresses) {
            for (const auto& [id, address] : addresses) {
                terminals.emplace_back(id, address);
            }
        });
    }
    return terminals;
}

}  // namespace

void send_downloaded(const Sender<db::DbCommand>& db, terminals::DownloadedBatch downloaded) {
    db::RegisterEvents batch{downloaded.model, std::move(downloaded.events),
                             std::move(downloaded.terminal)};
    if (!db.send(std::move(batch))) {
        log::module("")->error("Błąd wysyłania RegisterEvents: {}", kClosedChannelText);
        refuse_unsent_db_command(db::Unserved::Download);
    }
}

std::int32_t next_connection_number() {
    return g_connection_counter.fetch_add(1);
}

MainUsbSink::MainUsbSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals,
                         ui::RootState& root, Sender<db::DbCommand> db,
                         std::shared_ptr<UsbDownloadState> download)
    : poster_(std::move(poster)),
      t_(std::make_shared<Targets>(Targets{globals, root, std::move(db), std::move(download)})) {}

void MainUsbSink::update_firmware_info(const std::string& identity, std::int32_t firmware,
                                       const std::string& firmware_text) {
    post([t = t_, key = q(identity), firmware, text = q(firmware_text)] {
        ui::firmware::on_cdc_firmware_read(t->globals, key, text, firmware);
    });
}

void MainUsbSink::on_usb_model_byte(const std::string& identity, std::uint8_t model_byte) {
    post([t = t_, key = q(identity), model_byte] {
        ui::firmware::on_usb_model_variant_read(t->globals, key, model_byte);
    });
}

// A tag presented at the terminal (the poll has already cleared it there): a known
// tag is selected, an unknown one opens the new-tag dialog.
void MainUsbSink::on_usb_info_block(const std::string& identity, const usb::InfoBlock& block) {
    const std::string tag = usb::hex_digits(std::span(block).subspan(11, 5));
    if (tag == "0000000000") {
        return;
    }
    post([t = t_, key = q(identity), tag = q(tag)] {
        if (!ui::devices::select_tag_row_if_listed(t->globals, tag)) {
            return;
        }
        t->root.invoke_show_new_tag_dialog(tag, ui::devices::device_label(t->globals, key));
    });
}

void MainUsbSink::on_cdc_connecting_rows(const std::vector<std::string>& ports) {
    std::vector<ui::DeviceInfos> rows;
    for (const auto& port : ports) {
        rows.push_back(placeholder_row(port));
    }
    post([t = t_, rows = std::move(rows)]() mutable {
        ui::devices::sync_device_rows(*t->globals.devices().usb_serial_devices(), std::move(rows));
    });
}

void MainUsbSink::on_usb_device_added(const std::string& identity, std::int32_t model,
                                      std::int32_t connection) {
    post([t = t_, key = q(identity), model, connection] {
        t->globals.devices().invoke_register_device(key, model, connection);
    });
}

void MainUsbSink::on_hid_connecting_rows(const std::vector<std::string>& keys) {
    std::vector<ui::DeviceInfos> rows;
    for (const auto& key : keys) {
        rows.push_back(placeholder_row(key, usb::kConnectionHid));
    }
    post([t = t_, rows = std::move(rows)]() mutable {
        ui::devices::sync_device_rows(*t->globals.devices().usb_hid_devices(), std::move(rows));
    });
}

void MainUsbSink::on_hid_device_added(const std::string& identity, std::int32_t model,
                                      std::int32_t connection, std::int32_t firmware,
                                      const std::string& firmware_text) {
    post([t = t_, key = q(identity), model, connection, firmware, text = q(firmware_text)] {
        ui::firmware::on_hid_firmware_read(t->globals, key, text, model, connection, firmware);
    });
}

void MainUsbSink::on_usb_presence(const std::vector<std::string>& current,
                                  const std::vector<std::string>& vanished) {
    post([t = t_, current, vanished] {
        auto& devices = t->globals.devices();
        auto* list = devices.device_infos();
        // A terminal without a row yet keeps its link until its row comes.
        for (const auto* keys : {&vanished, &current}) {
            for (const auto& key : *keys) {
                if (ui::devices::find_row(devices, q(key)) == nullptr) {
                    const bool present = keys == &current;
                    ui::devices::queue_usb_link(devices, q(key), present,
                                                present ? next_connection_number() : 0);
                }
            }
        }
        for (int i = 0; i < static_cast<int>(list->rows().size()); ++i) {
            ui::DeviceInfos row = list->rows()[static_cast<std::size_t>(i)];
            const std::string key = row.key.toStdString();
            auto listed = [&](const std::vector<std::string>& keys) {
                return std::find(keys.begin(), keys.end(), key) != keys.end();
            };
            if (listed(current)) {
                if (!row.usb_linked) {
                    row.usb_linked = true;
                    row.connection_number = next_connection_number();
                    list->set_row(i, row);
                }
            } else if (listed(vanished) && row.usb_linked) {
                row.usb_linked = false;
                list->set_row(i, row);
            }
        }
        ui::devices::refresh_device_globals(t->globals, t->root);
    });
}

void MainUsbSink::on_usb_alias_and_wifi(const std::string& identity,
                                        const std::optional<usb::WifiData>& wifi,
                                        const std::optional<std::string>& alias) {
    post([t = t_, identity, wifi, alias] {
        auto& devices = t->globals.devices();
        // The Wi-Fi form shows one terminal: only that terminal's data fill it.
        if (wifi && devices.wifi_device_key() == q(identity)) {
            devices.set_wifi_ssid_input(q(wifi->ssid));
            devices.set_wifi_password_input(q(wifi->password));
        }
        // The alias the terminal holds is the program's to store, with its registration:
        // no rename the user asked for.
        if (alias) {
            send_logged(t->db, db::StoreReportedAlias{identity, *alias}, usb::usb_log(),
                        "StoreReportedAlias");
        }
    });
}

void MainUsbSink::on_usb_download_progress(std::uint32_t events, std::uint32_t invalid) {
    post([t = t_, events, invalid] {
        t->download->counted(events, invalid);
        t->root.set_downloaded_events(static_cast<int>(events));
        t->root.set_skipped_events(static_cast<int>(invalid));
    });
}

void MainUsbSink::register_downloaded(terminals::DownloadedBatch batch) {
    send_downloaded(t_->db, std::move(batch));
}

bool MainUsbSink::on_usb_events_downloaded(const std::string& identity, std::int32_t model,
                                           std::vector<usb::TerminalEventRow> rows) {
    // Made here, on the worker's thread; the UI thread sends it to the database.
    auto batch = terminals::downloaded_batch(identity, model, std::move(rows));
    return post(
        [t = t_, batch = std::move(batch)]() mutable { send_downloaded(t->db, std::move(batch)); });
}

// The worker has logged the reason; the batch keeps it for its end.
void MainUsbSink::on_download_failed(const std::string& reason, ErrorKind kind) {
    post([t = t_, reason, kind] {
        t->download->fail(reason);
        t->root.terminal_download_failed(kind);
    });
}

// A synchronisation the user asked for: its result dialog, naming the terminal, and
// both times when the NTP time and the PC clock lay too far apart to write either.
void MainUsbSink::on_time_sync_result(const std::string& identity, const std::string& key,
                                      const std::optional<time_sync::RefusedNtpTime>& refused) {
    post([t = t_, identity = q(identity), key = q(key), refused] {
        QString note;
        if (refused) {
            note = t->globals.texts()
                       .text("lbl_time_sync_ntp_refused")
                       .replace(QLatin1String("{ntp}"), q(refused->ntp_time))
                       .replace(QLatin1String("{pc}"), q(refused->pc_time));
        }
        t->root.invoke_show_time_sync_result_dialog(
            key, ui::devices::device_label(t->globals, identity), note);
    });
}

// A firmware upload over USB and the wait for the terminal's restart.
void MainUsbSink::on_firmware_update_started(const std::string& identity) {
    post(
        [t = t_, key = q(identity)] { ui::firmware::on_firmware_upload_started(t->globals, key); });
}
void MainUsbSink::on_firmware_progress(const std::string& identity, std::uint32_t percent) {
    post([t = t_, key = q(identity), percent] {
        ui::firmware::on_firmware_write_progress(t->globals, key, static_cast<int>(percent));
    });
}
void MainUsbSink::on_firmware_update_failed(const std::string& identity,
                                            const std::string& message) {
    post([t = t_, key = q(identity), message = q(message)] {
        ui::firmware::on_usb_firmware_upload_failed(t->globals, t->root, key, message);
    });
}
void MainUsbSink::on_firmware_upload_unsupported(const std::string& identity) {
    post([t = t_, key = q(identity)] {
        ui::firmware::on_firmware_upload_unsupported(t->globals, t->root, key);
    });
}

void MainUsbSink::on_firmware_transfer_done(const std::string& identity) {
    post([t = t_, key = q(identity)] { ui::firmware::on_firmware_written(t->globals, key); });
}
void MainUsbSink::on_ota_restart_wait(const std::string& identity, std::uint32_t seconds) {
    post([t = t_, key = q(identity), seconds] {
        ui::firmware::on_firmware_start_progress(t->globals, key, static_cast<int>(seconds));
    });
}
void MainUsbSink::on_ota_restart_unconfirmed(const std::string& identity) {
    post([t = t_, key = q(identity)] {
        ui::firmware::on_usb_firmware_not_confirmed(t->globals, t->root, key);
    });
}
void MainUsbSink::on_ota_restart_confirmed(const std::string& identity, std::int32_t firmware,
                                           const std::string& firmware_text) {
    post([t = t_, key = q(identity), firmware, text = q(firmware_text)] {
        ui::firmware::on_usb_firmware_confirmed(t->globals, t->root, key, text, firmware);
    });
}
// How the erase of a terminal's event memory ended (USB worker or old-terminal reader).
void MainUsbSink::on_erase_flash_result(bool erased) {
    post([t = t_, erased] {
        t->root.invoke_show_device_clear_result_dialog(erased ? QStringLiteral("OK_ERASE_FLASH")
                                                              : QStringLiteral("ERR_ERASE_FLASH"));
    });
}
// How the copy of a terminal's events from its SD card ended, shown in its row (for
// the connection the copy was asked on).
void MainUsbSink::on_sd_csv_result(const std::string& identity, const std::string& message,
                                   std::uint32_t request, bool error) {
    post([t = t_, key = q(identity), text = q(message), request, error] {
        ui::devices::apply_sd_csv_result(t->globals.devices(), key, request, text, error);
    });
}
// A backup-battery reading for the connection it was asked for.
void MainUsbSink::on_battery_reading(const std::string& identity, std::uint32_t connection,
                                     bool present, std::uint8_t value) {
    post([t = t_, identity, connection, present, value] {
        ui::apply_battery_reading(t->globals.devices(), identity, connection, present, value);
    });
}
// A terminal's configuration read back after a change (or a read), or its failure.
void MainUsbSink::on_device_config_result(const std::string& identity, std::uint32_t request,
                                          const usb::ConfigResult& result) {
    post([t = t_, key = q(identity), request, reply = result] {
        ui::device_config::on_device_config_result(t->globals.devices(), key,
                                                   static_cast<std::int32_t>(request), reply);
    });
}

// The alias is stored in zud.db only when the terminal confirmed it (alias_confirmed).
void MainUsbSink::on_usb_alias_saved(const std::string& identity, const std::string& alias,
                                     bool saved) {
    post([t = t_, key = q(identity), alias = q(alias), saved] {
        ui::device_config::on_alias_saved(t->globals.devices(), key, alias, saved);
    });
}

namespace {
std::optional<ui::device_config::WifiStatusReading> reading(
    const std::optional<usb::WifiStatus>& status) {
    if (!status) {
        return std::nullopt;
    }
    return ui::device_config::WifiStatusReading{status->connected, q(status->ssid)};
}
}  // namespace

void MainUsbSink::on_usb_wifi_network_saved(const std::string& identity,
                                            usb::WifiSaveOutcome outcome,
                                            const std::optional<usb::WifiStatus>& status) {
    using ui::device_config::NetworkSave;
    const NetworkSave save = outcome == usb::WifiSaveOutcome::Saved      ? NetworkSave::Saved
                             : outcome == usb::WifiSaveOutcome::NameOnly ? NetworkSave::NameOnly
                                                                         : NetworkSave::NotSaved;
    post([t = t_, key = q(identity), save, status = reading(status)] {
        const QString code =
            ui::device_config::on_wifi_network_saved(t->globals.devices(), key, save, status);
        t->root.invoke_show_wifi_result_dialog(code);
    });
}

void MainUsbSink::on_usb_wifi_scan(const std::string& identity, const usb::WifiScanResult& result,
                                   const std::optional<usb::WifiStatus>& status) {
    std::optional<QStringList> names;
    if (const auto* found = std::get_if<std::vector<usb::WifiScanNetwork>>(&result)) {
        names.emplace();
        for (const auto& network : *found) {
            names->push_back(q(network.name));
        }
    }
    post([t = t_, key = q(identity), names = std::move(names), status = reading(status)] {
        ui::device_config::on_wifi_scan(t->globals.devices(), key, names, status);
    });
}

// How a terminal's Wi-Fi factory reset ended.
void MainUsbSink::on_wifi_reset_result(bool reset) {
    post([t = t_, reset] {
        t->root.invoke_show_wifi_result_dialog(reset ? QStringLiteral("OK_WIFI_RESET")
                                                     : QStringLiteral("ERR_WIFI_RESET"));
    });
}
void MainUsbSink::on_usb_wifi_status(const std::string& identity,
                                     const std::optional<usb::WifiStatus>& status) {
    post([t = t_, key = q(identity), status = reading(status)] {
        ui::device_config::on_wifi_status(t->globals.devices(), key,
                                          ui::device_config::StatusLink::Usb, status);
    });
}

void MainUsbSink::on_usb_wifi_data(const std::string& identity,
                                   const std::optional<usb::WifiData>& data) {
    if (!data) {
        usb::usb_log().debug("ReadWifiData returned nothing");
        return;
    }
    post([t = t_, key = q(identity), ssid = q(data->ssid), password = q(data->password)] {
        ui::device_config::on_wifi_data(t->globals.devices(), key, ssid, password);
    });
}

void register_usb_handlers(ui::SharedGlobals& globals, ui::RootState& root,
                           Sender<db::DbCommand> db, Sender<usb::UsbCommand> usb,
                           Sender<usb::LegacyHidCommand> hid,
                           std::shared_ptr<UsbDownloadState> download, WifiDownloadLink wifi) {
    const Links links{std::move(usb), std::move(hid), std::move(wifi)};
    auto& devices = globals.devices();
    devices.on_register_device([db](const QString& key, int model, int connection) {
        send_logged(db, db::InsertMac{model, connection, key.toStdString()}, *log::module(""),
                    "InsertMac");
    });
    // One terminal's card: its progress dialog first; over USB when it is connected
    // there, else at its Wi-Fi address. A terminal without either link has nothing
    // to read it, so its batch ends at once as failed (the progress dialog closes
    // in favour of the failure).
    devices.on_download_events([&globals, &root, links, download](const QString& key) {
        if (!root.show_event_download())
            return;  // a batch is running: one download at a time
        terminals::DownloadJob job{key.toStdString(), std::nullopt};
        const ui::DeviceInfos* row = ui::devices::find_row(globals.devices(), key);
        if (row == nullptr || !is_usb_terminal(*row)) {
            job.wifi_address = lookup_wifi_address(links.wifi.addresses, job.key);
            if (!job.wifi_address) {
                log::module("")->warn("Pobieranie zdarzeń: brak połączenia z rejestratorem {}",
                                      job.key);
                // Nothing starts: the failure, naming this terminal, ends the batch with
                // empty totals.
                root.set_download_many_devices(false);
                root.set_download_device_name(ui::devices::device_label(globals, key));
                root.event_download_failed();
                return;
            }
        }
        if (auto step = download->start_one(std::move(job))) {
            take_step(globals, root, links, *download, *step);
        }
    });
    root.fetch_all_events.set([&globals, &root, links, download] {
        std::vector<std::string> usb_keys;
        for (const auto& row : globals.devices().device_infos()->rows()) {
            if (is_usb_terminal(row)) {
                usb_keys.push_back(row.key.toStdString());
            }
        }
        auto step = download->start(usb_keys, wifi_terminals(links.wifi));
        if (!step) {
            return;  // a batch is running: one download at a time
        }
        take_step(globals, root, links, *download, *step);
        if (!download->running()) {
            // Nothing to read: the batch ends at once, so its dialog shows the summary.
            root.event_download_finished();
        }
    });
    // What the database did with the terminal's events joins its counts.
    root.events_stored.set([download](qint64 saved, qint64 inconsistent, qint64 inserted) {
        download->registered(saved, inconsistent, inserted);
    });
    root.events_not_stored.set([download] { download->not_stored(); });
    // One terminal is done (stored or failed): its counts join the totals; the
    // next terminal starts, or the batch ends with the totals in the window.
    root.fetch_next_device.set([&globals, &root, links, download] {
        return take_step(globals, root, links, *download, download->next());
    });
}

Sender<usb::LegacyHidCommand> spawn_legacy_hid_worker(std::shared_ptr<usb::UsbUiSink> sink) {
    auto [sender, receiver] = make_channel<usb::LegacyHidCommand>();
    auto backend = std::make_shared<HidapiBackend>();
    auto volumes = std::make_shared<usb::SystemVolumes>();
    usb::HidWorkerDeps deps;
    deps.backend = backend.get();
    deps.volumes = volumes.get();
    deps.env = &usb::system_env();
    deps.sink = sink.get();
    deps.time_master = [] { return TIME_SYNC_MODE_FLAG.load(); };
    QThread* thread = QThread::create(
        [worker = std::make_shared<usb::LegacyHidWorker>(std::move(receiver), std::move(deps)),
         backend, volumes, sink]() { worker->run(); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return sender;
}

Sender<usb::UsbCommand> spawn_usb_worker(std::shared_ptr<usb::UsbUiSink> sink,
                                         Sender<db::DbCommand> db) {
    auto [sender, receiver] = make_channel<usb::UsbCommand>();
    auto ports = std::make_shared<SystemSerialPorts>();
    usb::WorkerDeps deps;
    deps.ports = ports.get();
    deps.env = &usb::system_env();
    deps.sink = sink.get();
    deps.db = std::move(db);
    deps.extra_ports = usb::extra_ports_from_environment();
    deps.self = sender;
    deps.time_master = [] { return TIME_SYNC_MODE_FLAG.load(); };
    QThread* thread = QThread::create(
        [worker = std::make_shared<usb::UsbWorker>(std::move(receiver), std::move(deps)), ports,
         sink]() { worker->run(); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return sender;
}

}  // namespace zud::app
