// Routines of the UI thread over the terminal rows of DevicesState: names and
// look-ups by key, retired identities, the firmware state of a row with its
// waiting queue, and the flags that depend on the rows.
#pragma once

#include <QtQml/qqml.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/shared_globals.h"

namespace zud::ui {

class RootState;

namespace devices {

// Identities that a firmware update replaced; news about them is dropped.
bool is_identity_retired(const QString& identity);
void retire_identity(const QString& identity);

// The first row with the key, nullptr when none; its index through `index`.
const DeviceInfos* find_row(const DevicesState& devices, const QString& key, int* index = nullptr);

// The label of a terminal in dialogs and messages: its row's one-line label
// (row_label) in the current texts; the key itself when it has no row.
QString device_label(const SharedGlobals& globals, const QString& key);
// The model code of the key's row, else usb_device_model.
int device_model_for_key(const DevicesState& devices, const QString& key);
// The MACs of the list without colons, lower case, 12 hex digits, each once: the
// candidates of a Wi-Fi search. A row whose key is neither a usable MAC nor an
// identity of a terminal without one (a host name, a URL) gives none; it is logged
// once per key.
QStringList known_device_macs(const DevicesState& devices);

// Selects the tag's row in the tags table and its worker's row in the workers table.
void select_tag_row(SharedGlobals& globals, const QString& token);
// False after selecting when the tags list has the token; true when it has not.
bool select_tag_row_if_listed(SharedGlobals& globals, const QString& token);

// A change of a terminal's firmware state.
using DeviceChange = std::function<void(DeviceInfos&)>;
DeviceChange full_reset();
DeviceChange reset();
DeviceChange version_read(const QString& version, int number);
DeviceChange update_finished(const QString& version, int number);
DeviceChange old_terminal_finished(int byte);
DeviceChange manifest_failed();
DeviceChange service_result(int code, const QString& version);

// Applies `change` to the key's row, or to its entry in the waiting queue when
// the list has no row for it yet; then refreshes the firmware flags and dialog.
void update_firmware_info(SharedGlobals& globals, const QString& key, const DeviceChange& change);
// The USB link of a terminal that has no row yet (one seen for the first time is
// reported present before the database has registered it): kept with its entry in
// the waiting queue, so that its row shows it connected, on `connection_number`,
// as soon as it comes; `present` false takes the link back. Nothing is queued for
// a terminal that is not present.
void queue_usb_link(DevicesState& devices, const QString& key, bool present, int connection_number);
void refresh_devices_busy_flags(SharedGlobals& globals);
void refresh_device_row(SharedGlobals& globals, const QString& key);
// Sorts the list (connected first, then by ordering number, larger first),
// sets the connected-terminals counter and the flags that depend on the rows.
void refresh_device_globals(SharedGlobals& globals, RootState& root);
// The order of the list: connected first, then by ordering number, larger first.
void sort_device_rows(std::vector<DeviceInfos>& rows);

// The outcome of a copy of a terminal's events from its SD card as CSV, written into
// the first row of that key and connection number: its message, the
// failure flag, the copy no longer running. A terminal that reconnected since (or
// left the list) keeps its row. True when a row took it.
bool apply_sd_csv_result(DevicesState& devices, const QString& key, std::uint32_t connection,
                         const QString& message, bool failed);

// A row "has a link": Wi-Fi, or USB on a link other than USB HID.
bool has_link(const DeviceInfos& row);
bool battery_warning(const DevicesState& devices);
bool clock_warning(const DevicesState& devices);

// Copies the firmware state of `from` into `into` (the model byte only when
// `from` knows one); the terminal's other fields stay as they are.
void merge_firmware_state(DeviceInfos& into, const DeviceInfos& from);

// The row a terminal keeps when its identity moves to `new_key` (a firmware update
// over USB brought it back under its MAC): the new row (or the old one) with the old
// row's firmware state, the versions the terminal reports under the new key, both
// links' presence (USB connected), the later connection order and kind, and the old
// alias unless it was empty.
DeviceInfos rekey_merge(const DeviceInfos& old_row, const std::optional<DeviceInfos>& new_row,
                        const QString& new_key);

// Brings `model` to `rows` with as little change as it takes: equal rows stay
// untouched, a changed row is edited in place, a row that came or went is
// inserted or removed alone. Only keys that repeat in either list make it a
// new list. Views of the rows that did not change are neither reset nor rebuilt.
template <class T, class KeyOf>
void sync_rows(ListModel<T>& model, std::vector<T> rows, KeyOf key_of) {
    const auto& current = model.rows();
    if (current == rows)
        return;
    auto unique_keys = [&key_of](const std::vector<T>& list) {
        std::unordered_map<QString, std::size_t> at;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!at.emplace(key_of(list[i]), i).second)
                return false;
        return true;
    };
    if (!unique_keys(current) || !unique_keys(rows)) {
        model.reset_rows(std::move(rows));
        return;
    }
    std::unordered_map<QString, std::size_t> wanted;
    for (std::size_t i = 0; i < rows.size(); ++i)
        wanted.emplace(key_of(rows[i]), i);
    for (int i = static_cast<int>(model.size()) - 1; i >= 0; --i)
        if (!wanted.contains(key_of(*model.row(i))))
            model.remove_row(i);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int at = static_cast<int>(i);
        const QString key = key_of(rows[i]);
        if (at < static_cast<int>(model.size()) && key_of(*model.row(at)) == key) {
            model.set_row(at, std::move(rows[i]));
            continue;
        }
        for (int later = at + 1; later < static_cast<int>(model.size()); ++later) {
            if (key_of(*model.row(later)) == key) {
                model.remove_row(later);  // moved: that one row is made again
                break;
            }
        }
        model.insert_row(at, std::move(rows[i]));
    }
}
inline void sync_device_rows(ListModel<DeviceInfos>& model, std::vector<DeviceInfos> rows) {
    sync_rows(model, std::move(rows), [](const DeviceInfos& row) { return row.key; });
}

// A plain row of the clock or battery code with the row's key and link: how it is
// connected, its firmware and model, and the operation under way.
template <class Row>
Row plain_row(const DeviceInfos& row) {
    Row r;
    r.key = row.key.toStdString();
    r.connected_usb = row.usb_linked;
    r.connected_wifi = row.wifi_linked;
    r.usb_link = row.connection_kind;
    r.connection_number = static_cast<std::uint32_t>(row.connection_number);
    r.firmware_version = row.firmware_number;
    r.model_number = row.model_code;
    r.operation_pending = row.operation_pending;
    r.operation_flags = row.operation_flags;
    return r;
}

// What a terminal's row on the devices page shows, made from its row alone and
// the page's texts.
struct DeviceTexts {
    QString device_prefix, no_mac, unknown_device, connecting;
    QString clock_error, sd_ready, sd_no_response, sd_error, sd_initializing;
    QString firmware_version, firmware_checking, firmware_available, firmware_current;
    QString battery_ok, battery_weak, battery_replace;
    QString connected_usb, connected_wifi, not_connected;
};
DeviceTexts device_texts(const UiTexts& texts);

// The tone of a status text: the page's plain text, good news, bad news.
enum class Tone { Plain = 0, Good = 1, Bad = 2 };

// The terminal's names. A new-generation terminal: kind 2 or 3, or kind 0 with
// a known model.
bool is_new_terminal(const DeviceInfos& row);
QString model_name(const DeviceInfos& row, const DeviceTexts& texts);
QString alias_suffix(const DeviceInfos& row);
// The bold title of the row.
QString row_title(const DeviceInfos& row, const DeviceTexts& texts);
// The one-line name the card's actions hand to their dialogs.
QString row_label(const DeviceInfos& row, const DeviceTexts& texts);

struct DeviceView {
    // Names.
    bool new_terminal = false;
    bool connected = false;
    QString model_name, title, label;
    // Which blocks the row holds.
    bool clock_shown = false, firmware_shown = false, connection_shown = false,
         connecting_shown = false, note_shown = false, card_shown = false;
    // Clock and SD card.
    QString clock_line;
    bool clock_error = false;
    bool sd_shown = false;
    QString sd_line;
    Tone sd_tone = Tone::Plain;
    // Firmware line.
    QString version_line;
    bool checking_shown = false, message_shown = false, offer_shown = false, current_shown = false;
    QString offer_line;
    // Connection line.
    QString connection_line;
    // Card.
    bool battery_shown = false;
    QString battery_line;
    Tone battery_tone = Tone::Plain;
    bool sync_enabled = false, sync_warning = false, download_enabled = false,
         delete_enabled = true;
    bool update_entry_shown = false, update_enabled = false, update_warning = false;
    bool configure_shown = false, configure_enabled = false;
    // Service menu.
    // The labels are fixed, the same in every language.
    bool csv_shown = false, csv_enabled = false;
    QString csv_label, wifi_reset_label, firmware_file_label, erase_label;
    bool wifi_reset_shown = false, wifi_reset_enabled = false;
    bool firmware_file_shown = false, firmware_file_enabled = false;
    bool erase_enabled = false;
};
// `update_service`: the build has an update server. Without one the card's firmware
// update takes no press (nothing could be fetched, and nothing was checked).
DeviceView device_view(const DeviceInfos& row, const DeviceTexts& texts, bool csv_option,
                       bool update_service = true);
QVariantMap to_map(const DeviceView& view);

// A row back from its QML form (the model's get()); absent fields keep their defaults.
DeviceInfos device_from_map(const QVariantMap& map);

// The texts the views need, under their UiTexts keys (the QML side passes them,
// so that its bindings follow a language switch).
DeviceTexts device_texts_from_map(const QVariantMap& texts);
// The UiTexts keys device_texts reads.
const QStringList& device_text_keys();

// The QML face of the views (import Zud;
// DeviceRows.view(row, texts, csv_option, update_service)).
class DeviceRowsApi : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeviceRows)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QVariantMap view(const QVariantMap& row, const QVariantMap& texts, bool csv_option,
                                 bool update_service) const {
        return to_map(device_view(device_from_map(row), device_texts_from_map(texts), csv_option,
                                  update_service));
    }
    Q_INVOKABLE QStringList text_keys() const { return device_text_keys(); }
};

}  // namespace devices
}  // namespace zud::ui
