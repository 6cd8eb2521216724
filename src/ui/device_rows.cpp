/*
 * Keeps the terminal rows of the user interface and turns a row into the texts and flags its card
 * shows. Firmware steps are expressed as DeviceChange functions that update_firmware_info applies
 * to the terminal's row, or to a queued entry while the terminal has no row yet, before it renews
 * the busy flags and the firmware view. refresh_device_globals orders the rows, writes them back
 * and derives the connected count and the warnings. For display, device_view computes everything
 * from one row and a set of texts, and to_map passes it on as named values. The set of retired
 * identities belongs to a thread, so retiring and checking must happen on the same one.
 */
#include "ui/device_rows.h"

#include <QQmlEngine>
#include <QSet>
#include <algorithm>

#include "db/devices.h"
#include "platform/ascii_case.h"
#include "platform/log.h"
#include "terminals/mac.h"
#include "terminals/terminal_models.h"
#include "ui/root_state.h"
#include "ui/table_rows.h"

namespace zud::ui::devices {

namespace {

// The link codes as plain integers, for comparison with connection_kind in the rows.
constexpr int kHidLink = terminals::connection_code(terminals::ConnectionKind::UsbHid);
constexpr int kCdcLink = terminals::connection_code(terminals::ConnectionKind::UsbCdc);
constexpr int kWifiLink = terminals::connection_code(terminals::ConnectionKind::Wifi);

// Created on first use, separately for each thread. Nothing here removes an entry, so an identity
// stays retired for as long as the thread runs.
QSet<QString>& retired() {
    thread_local QSet<QString> identities;
    return identities;
}

bool known_model(int code) {
    return terminals::find_terminal_model(code) != nullptr;
}

// Either link is enough. A row that is still connecting does not count unless one of its link
// flags is set.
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

// From now on update_firmware_info drops changes for this identity, so a late worker result cannot
// bring it back as a queued entry. Retiring it twice has no further effect.
void retire_identity(const QString& identity) {
    retired().insert(identity);
}

// Returns the first row with the key. The pointer leads into the row list, so it must be used
// before the list is changed. `index` is written on a match and otherwise keeps the caller's
// value.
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

// A terminal without a row is named by its bare key.
QString device_label(const SharedGlobals& globals, const QString& key) {
    const DeviceInfos* row = find_row(globals.devices(), key);
    return row != nullptr ? row_label(*row, device_texts(globals.texts())) : key;
}

// Without a row, the model of the terminal on USB stands in.
int device_model_for_key(const DevicesState& devices, const QString& key) {
    const DeviceInfos* row = find_row(devices, key);
    return row != nullptr ? row->model_code : devices.usb_device_model();
}

// Gives the MACs in row order, without duplicates, in lower case and without colons: a part such
// as "A1:B2" becomes "a1b2". Rows whose key is no usable MAC are left out.
QStringList known_device_macs(const DevicesState& devices) {
    // Remembers the keys already reported, because the function may run often and one warning per
    // key and thread is enough.
    thread_local QSet<QString> logged;
    QStringList macs;
    for (const auto& row : devices.device_infos()->rows()) {
        const std::string key = s(row.key);
        if (!terminals::is_usable_mac(key)) {
            // The name of a terminal without a MAC and the program's own keys (a row kept
            // apart, "<MAC> (2)", a key of no MAC) are no fault: only another text is.
            if (!db::is_stored_terminal_key(key) && !logged.contains(row.key)) {
                logged.insert(row.key);
                log::module("")->warn(
                    "Rejestrator \"{}\": klucz nie jest adresem MAC — bez połączenia Wi-Fi", key);
            }
            continue;
        }
        QString mac = QString::fromStdString(ascii_lower(key));
        mac.remove(':');
        // Checked after normalizing, so two spellings of one MAC that differ in case or colons
        // give one entry.
        if (!macs.contains(mac))
            macs.push_back(mac);
    }
    return macs;
}

// Selects the tag among the visible rows and then the worker it is assigned to. If the tag is not
// visible nothing changes; if no visible worker matches, the worker selection stays as it was.
void select_tag_row(SharedGlobals& globals, const QString& token) {
    const auto& tags = globals.tags().visible_tag_rows()->rows();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].token != token)
            continue;
        globals.tags().set_current_row_index(static_cast<int>(i));
        // A name made of blanks counts as no assignment. The name comparison below is used just
        // for tags with a negative worker id.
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

// The result is true when the token is not in the list and false when it is. The search covers all
// tag rows, while select_tag_row looks at the visible ones, so a tag hidden from view gives false
// without a new selection.
bool select_tag_row_if_listed(SharedGlobals& globals, const QString& token) {
    for (const auto& row : globals.tags().tag_rows()->rows()) {
        if (row.token == token) {
            select_tag_row(globals, token);
            return false;
        }
    }
    return true;
}

// Key and connection number must both match, so a result from an earlier connection does not land
// on the row after the terminal has reconnected. False tells the caller that no row took it.
bool apply_sd_csv_result(DevicesState& devices, const QString& key, std::uint32_t connection,
                         const QString& message, bool failed) {
    auto* list = devices.device_infos();
    const auto& rows = list->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key != key ||
            static_cast<std::uint32_t>(rows[i].connection_number) != connection)
            continue;
        // The row is copied, changed and set as a whole. The loading flag ends on success and on
        // failure alike; the two differ in csv_error.
        DeviceInfos row = rows[i];
        row.csv_message = message;
        row.csv_loading = false;
        row.csv_error = failed;
        list->set_row(static_cast<int>(i), std::move(row));
        return true;
    }
    return false;
}

// Clears all three stages with their percentages, the done mark and the message. The version and
// the offer stay.
DeviceChange full_reset() {
    return [](DeviceInfos& row) {
        row.downloading = row.writing = row.restarting = false;
        row.download_percent = row.write_percent = row.restart_percent = 0;
        row.update_done = false;
        row.firmware_message.clear();
    };
}

// Like full_reset, but leaves the download flag and its percentage alone, so a running or
// completed download remains visible.
DeviceChange reset() {
    return [](DeviceInfos& row) {
        row.writing = row.restarting = false;
        row.write_percent = row.restart_percent = 0;
        row.update_done = false;
        row.firmware_message.clear();
    };
}

// Records a version read from the terminal and withdraws an earlier update notice, which was based
// on the previous version. The offer's number and text are kept. The arguments are captured by
// value, so the change may be applied after the caller's own have gone.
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

// The restart ends at 100 percent. With update_done set, device_view hides the offer, and
// refresh_device_row passes the new version to the firmware view.
DeviceChange update_finished(const QString& version, int number) {
    return [version, number](DeviceInfos& row) {
        row.writing = false;
        row.restarting = false;
        row.restart_percent = 100;
        row.update_available = false;
        row.update_done = true;
        row.firmware_message.clear();
        row.firmware_number = number;
        row.current_version_str = version;
        row.version_known = true;
    };
}

// Below 5 the last part of the version is one more than the byte: 4 gives "1.0.5", and so does 5,
// while 7 gives "1.0.7". The firmware number stored is the byte itself.
DeviceChange old_terminal_finished(int byte) {
    QString version = QStringLiteral("1.0.") + QString::number(byte < 5 ? byte + 1 : byte);
    return update_finished(version, byte);
}

// Withdraws the offer along with the failed fetch. An offer of 0 and a message that is not empty
// also keep device_view from calling the firmware current.
DeviceChange manifest_failed() {
    return [](DeviceInfos& row) {
        row.manifest_fetched = false;
        row.firmware_checking = false;
        row.update_available = false;
        row.firmware_offer = 0;
        row.available_version_str.clear();
        row.firmware_message = QStringLiteral("Nie udało się pobrać manifestu");
    };
}

// Puts the row at the start of a download: the other stages are cleared, the percentages go back
// to 0, and the offered number and version are recorded.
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

// The entry point for the DeviceChange functions. A change for a terminal without a row is not
// lost: it collects in the pending list under the terminal's key.
void update_firmware_info(SharedGlobals& globals, const QString& key, const DeviceChange& change) {
    if (is_identity_retired(key))
        return;
    auto& devices = globals.devices();
    auto logger = log::module("");
    int index = -1;
    if (const DeviceInfos* found = find_row(devices, key, &index)) {
        // Worked on as a copy, so the log line can show the version before and after, and the
        // model receives the complete row in one step.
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
        // The queue is rebuilt without the terminal's entry, which is then added at the end. An
        // existing entry keeps what earlier changes put into it; otherwise a default row with just
        // the key is the starting point.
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
    // Both refreshes read the row list, so they come after the row has been set.
    refresh_devices_busy_flags(globals);
    refresh_device_row(globals, key);
}

// Notes in the pending list that a terminal without a row was plugged in or removed. Removal keeps
// the entry, and with it the firmware data gathered so far, and clears only the link flag.
void queue_usb_link(DevicesState& devices, const QString& key, bool present,
                    int connection_number) {
    std::vector<PendingDeviceInfo> queue = devices.pending_device_infos()->rows();
    auto entry = std::find_if(queue.begin(), queue.end(),
                              [&](const PendingDeviceInfo& p) { return p.pending_key == key; });
    if (entry == queue.end()) {
        // A removal with nothing queued needs no entry.
        if (!present)
            return;
        PendingDeviceInfo added{key, DeviceInfos{}};
        added.info.key = key;
        // Inserting can reallocate the vector, so `entry` takes the iterator that insert returns.
        entry = queue.insert(queue.end(), std::move(added));
    } else if (entry->info.usb_linked == present) {
        // The link is already in the requested state, so the list is not reset for nothing.
        return;
    }
    entry->info.usb_linked = present;
    if (present)
        entry->info.connection_number = connection_number;
    devices.pending_device_infos()->reset_rows(std::move(queue));
}

// Disconnected rows are skipped: a terminal unplugged in the middle of a write must not keep the
// program busy, nor call for attention to an update it cannot take now.
void refresh_devices_busy_flags(SharedGlobals& globals) {
    bool busy = false;
    bool attention = false;
    for (const auto& row : globals.devices().device_infos()->rows()) {
        if (!connected(row))
            continue;
        busy = busy || row.downloading || row.writing || row.restarting;
        // An available update stops asking for attention once it is marked done, even while
        // update_available is still set.
        attention = attention || (row.update_available && !row.update_done);
    }
    globals.firmware().set_terminal_busy(busy);
    globals.firmware().set_firmware_attention(attention);
}

// The firmware view shows one terminal at a time, so changes to other terminals are ignored. If
// that terminal has no row, the view keeps its last values.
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
    // The installed version is passed on after a completed update; until then the view keeps the
    // one it had.
    if (row->update_done)
        firmware.set_installed_version(row->current_version_str);
}

// A USB link of the HID kind does not count here, so the battery and clock warnings leave such
// terminals out unless they are linked over Wi-Fi.
bool has_link(const DeviceInfos& row) {
    return row.wifi_linked || (row.usb_linked && row.connection_kind != kHidLink);
}

// The text must not be empty, because without a reading the weak flag says nothing about the
// battery.
bool battery_warning(const DevicesState& devices) {
    const auto& rows = devices.device_infos()->rows();
    return std::any_of(rows.begin(), rows.end(), [](const DeviceInfos& row) {
        return has_link(row) && row.firmware_number >= 12 && known_model(row.model_code) &&
               !row.battery_text.isEmpty() && row.battery_weak;
    });
}

// Starts one firmware number later than the battery warning: a linked terminal with firmware 12
// can raise the battery warning but not this one. A terminal still connecting is left out.
bool clock_warning(const DevicesState& devices) {
    const auto& rows = devices.device_infos()->rows();
    return std::any_of(rows.begin(), rows.end(), [](const DeviceInfos& row) {
        return has_link(row) && row.firmware_number >= 13 && row.clock_state == 0 &&
               known_model(row.model_code) && !row.connecting;
    });
}

// Connected rows come first, and within each group the higher connection number. Disconnected 5,
// connected 2 and connected 3 become connected 3, connected 2, disconnected 5. The stable sort
// keeps rows with equal numbers in their order, so they do not change places at each refresh.
void sort_device_rows(std::vector<DeviceInfos>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const DeviceInfos& a, const DeviceInfos& b) {
        if (connected(a) != connected(b))
            return connected(a);
        return a.connection_number > b.connection_number;
    });
}

// To be called after links or rows have changed, since the values derived here do not follow the
// rows by themselves.
void refresh_device_globals(SharedGlobals& globals, RootState& root) {
    auto& devices = globals.devices();
    std::vector<DeviceInfos> rows = devices.device_infos()->rows();
    // Counted before the rows are moved into the model below.
    int count = static_cast<int>(std::count_if(rows.begin(), rows.end(), connected));
    sort_device_rows(rows);
    sync_device_rows(*devices.device_infos(), std::move(rows));
    root.set_connected_devices(count);
    // The warnings and busy flags are read from the model, so they follow the synchronization.
    devices.set_battery_warning(battery_warning(devices));
    devices.set_clock_warning(clock_warning(devices));
    refresh_devices_busy_flags(globals);
}

}  // namespace zud::ui::devices

namespace zud::ui::devices {

// Takes over what is known about the firmware and its update. Key, alias, links, clock, battery
// and SD card stay those of `into`.
void merge_firmware_state(DeviceInfos& into, const DeviceInfos& from) {
    // 0 stands for a variant that is not known, so it does not replace a known one.
    if (from.model_variant != 0)
        into.model_variant = from.model_variant;
    into.firmware_number = from.firmware_number;
    into.current_version_str = from.current_version_str;
    into.version_known = from.version_known;
    into.firmware_offer = from.firmware_offer;
    into.available_version_str = from.available_version_str;
    into.manifest_fetched = from.manifest_fetched;
    into.update_available = from.update_available;
    into.download_percent = from.download_percent;
    into.restart_percent = from.restart_percent;
    into.firmware_checking = from.firmware_checking;
    into.downloading = from.downloading;
    into.writing = from.writing;
    into.restarting = from.restarting;
    into.write_percent = from.write_percent;
    into.update_done = from.update_done;
    into.firmware_message = from.firmware_message;
}

// Joins the rows of one terminal whose key has changed. Without a new row the result is the old
// one under the new key. With one, the new row is the base, the old row supplies the course of the
// update, and the new row's own variant and version win.
DeviceInfos rekey_merge(const DeviceInfos& old_row, const std::optional<DeviceInfos>& new_row,
                        const QString& new_key) {
    DeviceInfos row = new_row ? *new_row : old_row;
    merge_firmware_state(row, old_row);
    if (new_row) {
        // Undoes the merge for this field: the new row's variant holds even when it is 0.
        row.model_variant = new_row->model_variant;
        // Version text and number are replaced together, so they cannot come from different rows.
        // With an empty text in the new row, both stay those of the old one.
        if (!new_row->current_version_str.isEmpty()) {
            row.current_version_str = new_row->current_version_str;
            row.firmware_number = new_row->firmware_number;
        }
    }
    row.key = new_key;
    // The Wi-Fi link is kept if either row has it, whereas the USB link is set whatever the rows
    // say.
    row.wifi_linked = row.wifi_linked || old_row.wifi_linked;
    row.usb_linked = true;
    // The higher number is the later connection: 3 and 7 give 7, so the merged row keeps the later
    // place in sort_device_rows.
    row.connection_number = std::max(row.connection_number, old_row.connection_number);
    row.connection_kind = std::max(row.connection_kind, old_row.connection_kind);
    // The old alias goes first; the new row's is kept if the old row had none.
    if (!old_row.alias.isEmpty())
        row.alias = old_row.alias;
    return row;
}

namespace {

// Ties a text key to the DeviceTexts member that receives it, through a pointer to member.
struct TextKey {
    const char* key;
    QString DeviceTexts::*field;
};

// The one list behind both ways of filling DeviceTexts and behind device_text_keys. A new text
// needs its member and an entry here; without the entry the member stays empty.
const TextKey kTextKeys[] = {
    {"lbl_device_prefix", &DeviceTexts::device_prefix},
    {"lbl_no_mac", &DeviceTexts::no_mac},
    {"lbl_unknown_device", &DeviceTexts::unknown_device},
    {"lbl_connecting", &DeviceTexts::connecting},
    {"lbl_device_clock_error", &DeviceTexts::clock_error},
    {"lbl_sd_ready", &DeviceTexts::sd_ready},
    {"lbl_sd_no_response", &DeviceTexts::sd_no_response},
    {"lbl_sd_error", &DeviceTexts::sd_error},
    {"lbl_sd_initializing", &DeviceTexts::sd_initializing},
    {"lbl_firmware_version", &DeviceTexts::firmware_version},
    {"lbl_firmware_checking", &DeviceTexts::firmware_checking},
    {"lbl_firmware_available", &DeviceTexts::firmware_available},
    {"lbl_firmware_current", &DeviceTexts::firmware_current},
    {"lbl_rtc_battery_ok", &DeviceTexts::battery_ok},
    {"lbl_rtc_battery_weak", &DeviceTexts::battery_weak},
    {"lbl_rtc_battery_replace", &DeviceTexts::battery_replace},
    {"lbl_connected_usb", &DeviceTexts::connected_usb},
    {"lbl_connected_wifi", &DeviceTexts::connected_wifi},
    {"lbl_not_connected", &DeviceTexts::not_connected},
};

bool known_model_number(int code) {
    return terminals::find_terminal_model(code) != nullptr;
}

// The model's name; K715 for an unknown code.
QString base_name(int model) {
    const terminals::TerminalModel* known = terminals::find_terminal_model(model);
    const std::string_view name = known ? known->name : terminals::kTerminalModels.front().name;
    // A string_view need not end with a zero, so the length is passed along.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The name of a first-generation terminal: its model's, K715 for any other code.
QString first_generation_base_name(int model) {
    const terminals::TerminalModel* known = terminals::find_terminal_model(model);
    // A known model with first_generation_byte 0 has no first-generation terminal, so it takes the
    // same name as an unknown code.
    return known && known->first_generation_byte != 0 ? base_name(model) : base_name(0);
}

// Checking for a new version is not a stage: it leaves the actions that depend on this test
// enabled.
bool any_firmware_stage(const DeviceInfos& row) {
    return row.downloading || row.writing || row.restarting;
}

}  // namespace

DeviceTexts device_texts(const UiTexts& texts) {
    DeviceTexts out;
    for (const auto& k : kTextKeys)
        out.*k.field = texts.text(k.key);
    return out;
}

// Does the same from a plain map; a key missing from it gives an empty text.
DeviceTexts device_texts_from_map(const QVariantMap& texts) {
    DeviceTexts out;
    for (const auto& k : kTextKeys)
        out.*k.field = texts.value(QLatin1String(k.key)).toString();
    return out;
}

// Built once, on the first call, in the order of the table.
const QStringList& device_text_keys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const auto& k : kTextKeys)
            list.push_back(QLatin1String(k.key));
        return list;
    }();
    return keys;
}

// A serial USB or Wi-Fi link settles it. Without a link the model code decides, so a stored
// terminal that is not connected keeps its full title. The HID link falls to the default and gives
// false.
bool is_new_terminal(const DeviceInfos& row) {
    switch (static_cast<terminals::ConnectionKind>(row.connection_kind)) {
        case terminals::ConnectionKind::UsbCdc:
        case terminals::ConnectionKind::Wifi:
            return true;
        case terminals::ConnectionKind::None:
            return known_model_number(row.model_code);
        default:
            return false;
    }
}

// For a model named K716, a Wi-Fi variant gives "K716WiFi" and another known variant gives
// "K716W", whatever connection_kind says. The stored link matters when the variant byte is not
// recognized.
QString model_name(const DeviceInfos& row, const DeviceTexts& texts) {
    if (row.connection_kind == kHidLink)
        return first_generation_base_name(row.model_code);
    // The model byte the terminal reported names its link; without one, the stored link does.
    const auto variant = terminals::model_of_byte(row.model_variant);
    if (variant ? variant->link == terminals::ConnectionKind::Wifi
                : row.connection_kind == kWifiLink)
        return base_name(row.model_code) + QStringLiteral("WiFi");
    // Reached when nothing points to Wi-Fi. A recognized variant, a serial link or a known model
    // is enough for the "W" name; with none of them the terminal is called unknown.
    if (variant || row.connection_kind == kCdcLink || known_model_number(row.model_code))
        return base_name(row.model_code) + QStringLiteral("W");
    return texts.unknown_device;
}

// An empty alias is shown as "--", so the user sees that one can be given. Terminals that
// is_new_terminal rejects get no suffix.
QString alias_suffix(const DeviceInfos& row) {
    if (!is_new_terminal(row))
        return {};
    return QStringLiteral(" (ALIAS: ") + (row.alias.isEmpty() ? QStringLiteral("--") : row.alias) +
           QStringLiteral(")");
}

namespace {

// Characters as the user sees them (a MAC text is plain ASCII).
int mac_length(const QString& mac) {
    // The low half of a surrogate pair and marks placed on a letter are not counted, so "e" with a
    // combining accent is one character.
    int count = 0;
    for (int i = 0; i < mac.size(); ++i) {
        if (mac.at(i).isLowSurrogate())
            continue;
        if (mac.at(i).category() == QChar::Mark_NonSpacing ||
            mac.at(i).category() == QChar::Mark_Enclosing)
            continue;
        ++count;
    }
    return count;
}

}  // namespace

// The connecting state goes first, because the key and model may not be known yet; the title then
// uses a general name for the kind of link.
QString row_title(const DeviceInfos& row, const DeviceTexts& texts) {
    if (row.connecting) {
        return texts.device_prefix +
               (row.connection_kind == kHidLink ? QStringLiteral("K71x")
                                                : QStringLiteral("K7xxW")) +
               QStringLiteral(" \u2014 ") + texts.connecting;
    }
    if (!is_new_terminal(row))
        return texts.device_prefix + row.key;
    // A MAC has 12 hexadecimal digits, so a key under 9 characters cannot be one and the title
    // says that there is no MAC. row_label uses the same limit.
    if (mac_length(row.key) < 9) {
        return texts.device_prefix + model_name(row, texts) + QStringLiteral(" (") + texts.no_mac +
               QStringLiteral(")") + alias_suffix(row);
    }
    return texts.device_prefix + model_name(row, texts) + QStringLiteral(" (MAC: ") + row.key +
           QStringLiteral(")") + alias_suffix(row);
}

// The short name: the alias replaces the MAC here, while row_title shows both. A terminal on the
// HID link is named by its key alone.
QString row_label(const DeviceInfos& row, const DeviceTexts& texts) {
    if (row.connection_kind == kHidLink)
        return row.key;
    if (!row.alias.isEmpty())
        return model_name(row, texts) + QStringLiteral(" (") + row.alias + QStringLiteral(")");
    if (mac_length(row.key) < 9)
        return model_name(row, texts) + QStringLiteral(" (") + texts.no_mac + QStringLiteral(")");
    return model_name(row, texts) + QStringLiteral(" (MAC:") + row.key + QStringLiteral(")");
}

// Depends on its arguments alone, so the same row gives the same view. The rules for showing and
// enabling the card's parts are gathered here; "shown" decides whether an element appears,
// "enabled" whether it can be used.
DeviceView device_view(const DeviceInfos& row, const DeviceTexts& texts, bool csv_option,
                       bool update_service) {
    DeviceView v;
    v.new_terminal = is_new_terminal(row);
    v.connected = connected(row);
    v.model_name = model_name(row, texts);
    v.title = row_title(row, texts);
    v.label = row_label(row, texts);

    // The clock line needs firmware 12 or later, the same limit as the SD line and the battery.
    v.clock_shown = v.connected && v.new_terminal && row.firmware_number >= 12;
    v.firmware_shown = v.connected;
    v.connection_shown = !row.connecting;
    v.connecting_shown = row.connecting;
    v.note_shown = v.connected && !v.new_terminal && !row.firmware_message.isEmpty();
    v.card_shown = !row.connecting;

    // Clock and SD card.
    v.clock_error = row.clock_state == 0;
    // With no reading a dash stands in, and the error note is added to either: "12:00" with clock
    // state 0 becomes "12:00 [...]" with the error text in the brackets.
    v.clock_line = row.clock_text.isEmpty() ? QStringLiteral("\u2014") : row.clock_text;
    if (v.clock_error)
        v.clock_line += QStringLiteral(" [") + texts.clock_error + QStringLiteral("]");
    // A negative state hides the line. State 0 is shown as initializing in the plain tone, 1 as
    // ready in the good one.
    v.sd_shown = row.firmware_number >= 12 && row.sd_state >= 0;
    v.sd_line = row.sd_state == 1   ? texts.sd_ready
                : row.sd_state == 2 ? texts.sd_no_response
                : row.sd_state == 3 ? texts.sd_error
                                    : texts.sd_initializing;
    v.sd_tone = row.sd_state == 1 ? Tone::Good : row.sd_state >= 2 ? Tone::Bad : Tone::Plain;

    // Firmware line.
    v.version_line = row.current_version_str.isEmpty()
                         ? texts.firmware_checking
                         : texts.firmware_version + row.current_version_str;
    // A message takes the place of the other firmware lines: the offer and the "current" line both
    // need it to be empty.
    const bool fresh = row.firmware_message.isEmpty();
    v.checking_shown = v.new_terminal && row.firmware_checking;
    v.message_shown = v.new_terminal && !row.firmware_checking && !fresh;
    // The offer and the "current" line exclude each other. With update_available set and
    // update_done not, the offer is shown; once the update is done, the other line can take over,
    // provided an offer number of at least 1 is known.
    v.offer_shown = v.new_terminal && fresh && row.update_available && !row.update_done;
    v.current_shown = v.new_terminal && fresh && row.firmware_offer >= 1 &&
                      !row.firmware_checking && !row.downloading && !row.writing &&
                      (!row.update_available || row.update_done);
    // The offer's number stands in when its version text is missing.
    v.offer_line = texts.firmware_available + (row.available_version_str.isEmpty()
                                                   ? QString::number(row.firmware_offer)
                                                   : row.available_version_str);

    // Connection line.
    v.connection_line = row.usb_linked    ? texts.connected_usb
                        : row.wifi_linked ? texts.connected_wifi
                                          : texts.not_connected;

    // Card.
    v.battery_shown = v.connected && v.new_terminal && row.firmware_number > 11;
    // An empty text means no reading, so the weak flag is not looked at and the line stays a plain
    // dash.
    if (row.battery_text.isEmpty()) {
        v.battery_line = QStringLiteral("\u2014");
        v.battery_tone = Tone::Plain;
    } else if (!row.battery_weak) {
        v.battery_line =
            texts.battery_ok + QStringLiteral(" (") + row.battery_text + QStringLiteral(")");
        v.battery_tone = Tone::Good;
    } else {
        v.battery_line = texts.battery_weak + QStringLiteral(" (") + row.battery_text +
                         QStringLiteral(") ") + texts.battery_replace;
        v.battery_tone = Tone::Bad;
    }
    v.sync_enabled = v.connected;
    v.sync_warning = v.connected && row.clock_state == 0;
    v.download_enabled = v.connected;
    // Deleting is offered just for a disconnected terminal, the reverse of synchronizing and
    // downloading.
    v.delete_enabled = !v.connected;
    v.update_entry_shown = v.configure_shown = v.new_terminal;
    // Without the update service there is neither an update action nor its warning. A running
    // stage blocks a second update, but the warning remains.
    v.update_enabled = update_service && v.connected && !any_firmware_stage(row);
    v.update_warning = update_service && v.connected && row.update_available;
    // Allowed from firmware 4, well below the limit for full configuration: a terminal with
    // firmware 4 to 11 gets a dialog with the alias tab alone, as describe_opening decides. A
    // running stage or CSV load holds it back, since those occupy the terminal.
    v.configure_enabled =
        v.connected && row.firmware_number >= 4 && !any_firmware_stage(row) && !row.csv_loading;

    // Service menu.
    const bool serial_usb = row.usb_linked && row.connection_kind != kHidLink;
    // The entry appears for a capable terminal whatever its link or card state.
    v.csv_shown =
        csv_option && v.new_terminal && row.firmware_number >= 13 && row.sd_csv_capability;
    // Using it takes more: serial USB, a card in state 1, and no CSV load or firmware stage in
    // progress. Over Wi-Fi the entry is therefore visible but disabled.
    v.csv_enabled = serial_usb && row.firmware_number >= 13 && row.sd_csv_capability &&
                    row.sd_state == 1 && !row.csv_loading && !any_firmware_stage(row);
    v.csv_label = row.csv_loading ? QStringLiteral("Wczytywanie CSV\u2026")
                                  : QStringLiteral("Wczytaj CSV zdarzeń");
    v.wifi_reset_label = QStringLiteral("Reset fabryczny WiFi");
    v.firmware_file_label = QStringLiteral("Wgraj firmware z pliku");
    v.erase_label = QStringLiteral("Wyczyść FLASH zdarzeń");
    v.wifi_reset_shown = v.new_terminal;
    // Needs the serial USB link, because Wi-Fi may be the very thing that has to be reset.
    v.wifi_reset_enabled = serial_usb;
    v.firmware_file_shown = v.new_terminal;
    // A firmware file can also go over Wi-Fi, unlike the Wi-Fi reset above; an HID link alone is
    // not enough.
    v.firmware_file_enabled = (serial_usb || row.wifi_linked) && !any_firmware_stage(row);
    // Any USB link will do, including HID.
    v.erase_enabled = row.usb_linked;
    return v;
}

// The keys repeat the field names of DeviceView and are what the reader of the map looks up. A
// field added to the view has to be added here too, or it does not get through.
QVariantMap to_map(const DeviceView& v) {
    // Tones are passed as the numbers of the enumeration, so reordering its values would change
    // what the receiver sees.
    auto tone = [](Tone t) { return static_cast<int>(t); };
    return {
        {"new_terminal", v.new_terminal},
        {"connected", v.connected},
        {"model_name", v.model_name},
        {"title", v.title},
        {"label", v.label},
        {"clock_shown", v.clock_shown},
        {"firmware_shown", v.firmware_shown},
        {"connection_shown", v.connection_shown},
        {"connecting_shown", v.connecting_shown},
        {"note_shown", v.note_shown},
        {"card_shown", v.card_shown},
        {"clock_line", v.clock_line},
        {"clock_error", v.clock_error},
        {"sd_shown", v.sd_shown},
        {"sd_line", v.sd_line},
        {"sd_tone", tone(v.sd_tone)},
        {"version_line", v.version_line},
        {"checking_shown", v.checking_shown},
        {"message_shown", v.message_shown},
        {"offer_shown", v.offer_shown},
        {"current_shown", v.current_shown},
        {"offer_line", v.offer_line},
        {"connection_line", v.connection_line},
        {"battery_shown", v.battery_shown},
        {"battery_line", v.battery_line},
        {"battery_tone", tone(v.battery_tone)},
        {"sync_enabled", v.sync_enabled},
        {"sync_warning", v.sync_warning},
        {"download_enabled", v.download_enabled},
        {"delete_enabled", v.delete_enabled},
        {"update_entry_shown", v.update_entry_shown},
        {"update_enabled", v.update_enabled},
        {"update_warning", v.update_warning},
        {"configure_shown", v.configure_shown},
        {"configure_enabled", v.configure_enabled},
        {"csv_shown", v.csv_shown},
        {"csv_enabled", v.csv_enabled},
        {"csv_label", v.csv_label},
        {"wifi_reset_label", v.wifi_reset_label},
        {"firmware_file_label", v.firmware_file_label},
        {"erase_label", v.erase_label},
        {"wifi_reset_shown", v.wifi_reset_shown},
        {"wifi_reset_enabled", v.wifi_reset_enabled},
        {"firmware_file_shown", v.firmware_file_shown},
        {"firmware_file_enabled", v.firmware_file_enabled},
        {"erase_enabled", v.erase_enabled},
    };
}

// Builds a row from named values. A key missing from the map leaves the field's default, and a key
// that no line below names is ignored without notice, so a new field of the row needs its own line
// here.
DeviceInfos device_from_map(const QVariantMap& map) {
    DeviceInfos row;
    // The three helpers differ in the conversion alone. A key that is present overwrites the
    // default even when its value is empty.
    auto str = [&](const char* name, QString& field) {
        if (auto it = map.find(QLatin1String(name)); it != map.end())
            field = it->toString();
    };
    // A value that cannot be converted becomes 0, which is not the same as a missing key: for
    // clock_state, 0 means a clock error.
    auto num = [&](const char* name, int& field) {
        if (auto it = map.find(QLatin1String(name)); it != map.end())
            field = it->toInt();
    };
    auto flag = [&](const char* name, bool& field) {
        if (auto it = map.find(QLatin1String(name)); it != map.end())
            field = it->toBool();
    };
    str("alias", row.alias);
    str("status_message", row.status_message);
    str("current_version_str", row.current_version_str);
    str("clock_text", row.clock_text);
    str("firmware_message", row.firmware_message);
    str("key", row.key);
    str("available_version_str", row.available_version_str);
    str("csv_message", row.csv_message);
    str("battery_text", row.battery_text);
    num("connection_number", row.connection_number);
    num("clock_state", row.clock_state);
    num("connection_kind", row.connection_kind);
    num("firmware_number", row.firmware_number);
    num("download_percent", row.download_percent);
    num("model_variant", row.model_variant);
    num("model_code", row.model_code);
    num("firmware_offer", row.firmware_offer);
    num("restart_percent", row.restart_percent);
    num("sd_state", row.sd_state);
    num("write_percent", row.write_percent);
    flag("manifest_fetched", row.manifest_fetched);
    flag("wifi_linked", row.wifi_linked);
    flag("usb_linked", row.usb_linked);
    flag("connecting", row.connecting);
    flag("action_blocked", row.action_blocked);
    flag("status_message_error", row.status_message_error);
    flag("csv_loading", row.csv_loading);
    flag("version_known", row.version_known);
    flag("downloading", row.downloading);
    flag("writing", row.writing);
    flag("restarting", row.restarting);
    flag("battery_weak", row.battery_weak);
    flag("update_available", row.update_available);
    flag("update_done", row.update_done);
    flag("firmware_checking", row.firmware_checking);
    flag("csv_error", row.csv_error);
    flag("clock_excluded", row.clock_excluded);
    num("clock_request_id", row.clock_request_id);
    flag("clock_request_pending", row.clock_request_pending);
    num("terminal_time_policy", row.terminal_time_policy);
    flag("sd_csv_capability", row.sd_csv_capability);
    flag("operation_pending", row.operation_pending);
    num("operation_flags", row.operation_flags);
    return row;
}

}  // namespace zud::ui::devices
