#include "ui/device_rows.h"

#include <QSet>
#include <algorithm>

#include "db/terminal_models.h"
#include "platform/log.h"
#include "ui/root_state.h"
#include "ui/table_rows.h"

namespace zud::ui::devices {

namespace {

QSet<QString>& retired() {
    thread_local QSet<QString> identities;
    return identities;
}

bool known_model(int code) {
    return db::find_terminal_model(code) != nullptr;
}

bool connected(const DeviceInfos& row) {
    return row.usb_linked || row.wifi_linked;
}

std::string s(const QString& text) {
    return text.toStdString();
}

}  // namespace

bool is_identity_retired(const QString& identity) {
    return retired().contains(identity);
}

void retire_identity(const QString& identity) {
    retired().insert(identity);
}

const DeviceInfos* find_row(const DevicesState& devices, const QString& key, int* index) {
    const auto& rows = devices.device_infos()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key == key) {
            if (index != nullptr)
                *index = static_cast<int>(i);
            return &rows[i];
        }
    }
    return nullptr;
}

QString device_label(const DevicesState& devices, const QString& key) {
    const DeviceInfos* row = find_row(devices, key);
    if (row == nullptr || row->connection_kind == 1)
        return key;
    // The model byte the terminal reported names its link when it agrees with the model.
    int kind = row->connection_kind;
    auto variant = db::model_of_byte(row->model_variant);
    if (variant && variant->model->code == row->model_code) {
        kind = static_cast<int>(variant->link);
    }
    QString name = QString::fromStdString(db::model_display_name(row->model_code, kind));
    if (row->alias.isEmpty()) {
        if (key.size() < 9)
            return name + " (MAC: nieznany)";
        return name + " (MAC:" + key + ")";
    }
    return name + " (" + row->alias + ")";
}

int device_model_for_key(const DevicesState& devices, const QString& key) {
    const DeviceInfos* row = find_row(devices, key);
    return row != nullptr ? row->model_code : devices.usb_device_model();
}

bool is_connected_over_usb(const DevicesState& devices, const QString& key) {
    const DeviceInfos* row = find_row(devices, key);
    return row != nullptr && row->usb_linked;
}

QStringList known_device_macs(const DevicesState& devices) {
    QStringList macs;
    for (const auto& row : devices.device_infos()->rows()) {
        QString mac = row.key;
        mac.remove(':');
        mac = mac.toLower();
        if (mac.size() == 12 && !macs.contains(mac))
            macs.push_back(mac);
    }
    return macs;
}

void select_tag_row(SharedGlobals& globals, const QString& token) {
    const auto& tags = globals.tags().visible_tag_rows()->rows();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].token != token)
            continue;
        globals.tags().set_current_row_index(static_cast<int>(i));
        if (!tags[i].assigned_worker.trimmed().isEmpty()) {
            const auto& workers = globals.workers().visible_worker_rows()->rows();
            for (std::size_t w = 0; w < workers.size(); ++w) {
                // The row of the tag's own worker, by id; a namesake is another person.
                bool same = tags[i].worker_id >= 0
                                ? workers[w].worker_id == tags[i].worker_id
                                : workers[w].display_name == tags[i].assigned_worker;
                if (same) {
                    globals.workers().set_current_row_index(static_cast<int>(w));
                    break;
                }
            }
        }
        return;
    }
}

bool select_tag_row_if_listed(SharedGlobals& globals, const QString& token) {
    for (const auto& row : globals.tags().tag_rows()->rows()) {
        if (row.token == token) {
            select_tag_row(globals, token);
            return false;
        }
    }
    return true;
}

DeviceChange full_reset() {
    return [](DeviceInfos& row) {
        row.downloading = row.writing = row.restarting = false;
        row.download_percent = row.write_percent = row.restart_percent = 0;
        row.update_done = false;
        row.firmware_message.clear();
    };
}

DeviceChange reset() {
    return [](DeviceInfos& row) {
        row.writing = row.restarting = false;
        row.write_percent = row.restart_percent = 0;
        row.update_done = false;
        row.firmware_message.clear();
    };
}

DeviceChange version_read(const QString& version, int number) {
    return [version, number](DeviceInfos& row) {
        row.firmware_number = number;
        row.current_version_str = version;
        row.version_known = true;
        row.update_available = false;
        row.update_done = false;
        row.firmware_message.clear();
    };
}

DeviceChange update_finished(const QString& version, int number) {
    return [version, number](DeviceInfos& row) {
        row.writing = false;
        row.restart_percent = 100;
        row.update_available = false;
        row.update_done = true;
        row.firmware_message.clear();
        row.firmware_number = number;
        row.current_version_str = version;
        row.version_known = true;
    };
}

DeviceChange old_terminal_finished(int byte) {
    QString version = QStringLiteral("1.0.") + QString::number(byte < 5 ? byte + 1 : byte);
    return update_finished(version, byte);
}

DeviceChange manifest_failed() {
    return [](DeviceInfos& row) {
        row.flag_a = false;
        row.update_available = false;
        row.firmware_offer = 0;
        row.available_version_str.clear();
        row.firmware_message = QStringLiteral("Nie udało się pobrać manifestu");
    };
}

DeviceChange service_result(int code, const QString& version) {
    return [code, version](DeviceInfos& row) {
        row.downloading = true;
        row.writing = row.restarting = false;
        row.download_percent = row.write_percent = row.restart_percent = 0;
        row.update_done = false;
        row.firmware_message.clear();
        row.firmware_offer = code;
        row.available_version_str = version;
    };
}

void update_firmware_info(SharedGlobals& globals, const QString& key, const DeviceChange& change) {
    if (is_identity_retired(key))
        return;
    auto& devices = globals.devices();
    auto logger = log::module("");
    int index = -1;
    if (const DeviceInfos* found = find_row(devices, key, &index)) {
        DeviceInfos copy = *found;
        change(copy);
        logger->debug(
            "update_firmware_info({}): wiersz znaleziony bezpośrednio, current_version_str {} -> "
            "{}",
            s(key), s(found->current_version_str), s(copy.current_version_str));
        devices.device_infos()->set_row(index, std::move(copy));
    } else {
        logger->debug(
            "update_firmware_info({}): BRAK wiersza w DeviceInfos — trafia do kolejki oczekujących",
            s(key));
        std::vector<PendingDeviceInfo> queue;
        PendingDeviceInfo entry{key, DeviceInfos{}};
        entry.info.key = key;
        for (const auto& pending : devices.pending_device_infos()->rows()) {
            if (pending.pending_key == key) {
                entry = pending;
            } else {
                queue.push_back(pending);
            }
        }
        change(entry.info);
        queue.push_back(std::move(entry));
        devices.pending_device_infos()->reset_rows(std::move(queue));
    }
    refresh_devices_busy_flags(globals);
    refresh_device_row(globals, key);
}

void refresh_devices_busy_flags(SharedGlobals& globals) {
    bool busy = false;
    bool attention = false;
    for (const auto& row : globals.devices().device_infos()->rows()) {
        if (!connected(row))
            continue;
        busy = busy || row.downloading || row.writing || row.restarting;
        attention = attention || (row.update_available && !row.update_done);
    }
    globals.firmware().set_terminal_busy(busy);
    globals.firmware().set_firmware_attention(attention);
}

void refresh_device_row(SharedGlobals& globals, const QString& key) {
    auto& firmware = globals.firmware();
    if (firmware.device_key() != key)
        return;
    const DeviceInfos* row = find_row(globals.devices(), key);
    if (row == nullptr)
        return;
    firmware.set_download_percent(row->download_percent);
    firmware.set_write_percent(row->write_percent);
    firmware.set_restart_percent(row->restart_percent);
    if (row->update_done)
        firmware.set_installed_version(row->current_version_str);
}

bool has_link(const DeviceInfos& row) {
    return row.wifi_linked || (row.usb_linked && row.connection_kind != 1);
}

bool battery_warning(const DevicesState& devices) {
    const auto& rows = devices.device_infos()->rows();
    return std::any_of(rows.begin(), rows.end(), [](const DeviceInfos& row) {
        return has_link(row) && row.firmware_number >= 12 && known_model(row.model_code) &&
               !row.battery_text.isEmpty() && row.battery_weak;
    });
}

bool clock_warning(const DevicesState& devices) {
    const auto& rows = devices.device_infos()->rows();
    return std::any_of(rows.begin(), rows.end(), [](const DeviceInfos& row) {
        return has_link(row) && row.firmware_number >= 13 && row.clock_state == 0 &&
               known_model(row.model_code) && !row.connecting;
    });
}

bool device_available(const DevicesState& devices, const QString& key, int min_firmware) {
    for (const auto& row : devices.device_infos()->rows()) {
        if (row.key != key)
            continue;
        if (row.action_blocked)
            continue;  // passed over; the walk goes on
        if (known_model(row.model_code) && row.connection_kind != 1 &&
            row.firmware_number >= min_firmware && connected(row) && !row.downloading &&
            !row.writing && !row.restarting) {
            return true;
        }
    }
    return false;
}

void refresh_device_globals(SharedGlobals& globals, RootState& root) {
    auto& devices = globals.devices();
    std::vector<DeviceInfos> rows = devices.device_infos()->rows();
    int count = static_cast<int>(std::count_if(rows.begin(), rows.end(), connected));
    std::stable_sort(rows.begin(), rows.end(), [](const DeviceInfos& a, const DeviceInfos& b) {
        if (connected(a) != connected(b))
            return connected(a);
        return a.status_a > b.status_a;
    });
    if (rows != devices.device_infos()->rows())
        devices.device_infos()->reset_rows(std::move(rows));
    root.set_connected_devices(count);
    devices.set_battery_warning(battery_warning(devices));
    devices.set_clock_warning(clock_warning(devices));
    refresh_devices_busy_flags(globals);
}

}  // namespace zud::ui::devices
