// The configuration dialog's state in DevicesState and the results that change
// it, on the UI thread: the dialog's values copied to and from the plain record of
// the configuration logic, the availability poll, a terminal's configuration
// reply, and the alias and Wi-Fi results of the terminal workers. Every result
// names its terminal and is dropped when the dialog or the Wi-Fi form shows
// another one.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "time_sync/device_config.h"
#include "ui/shared_globals.h"

namespace zud::ui::device_config {

// The dialog's values as the configuration logic sees them, and written back
// (only what changed is written).
time_sync::ConfigDialog read_dialog(const DevicesState& devices);
void write_dialog(DevicesState& devices, const time_sync::ConfigDialog& dialog);

// A new opening of the dialog for config_device_key: the alias in the title and
// in the alias field are the terminal's; a terminal without a row or with
// firmware below kFullConfigFirmware offers only its alias tab; the display tab
// is offered for the models with a display (K716, K725).
inline constexpr int kFullConfigFirmware = 12;
void describe_opening(DevicesState& devices);

// The terminal can be configured at all (its alias, a read), and its display
// and work-mode settings can be sent now. A row the availability tests skip
// (action_blocked) counts as absent.
bool configurable(const DevicesState& devices, const QString& key);
bool available(const DevicesState& devices, const QString& key);

// The poll of the open dialog: config_supported and config_device_available for
// the dialog's terminal; an unavailable terminal shows the communication error
// and its settings count as unread. A terminal restricted to the alias tab needs
// only to be configurable.
void poll_availability(DevicesState& devices);

// Shows one change in the dialog at once.
void show_setting(DevicesState& devices, const time_sync::ConfigChange& change);

// A terminal's reply (or failure text) to a configuration request `request`. A
// reply for another terminal or an older request changes nothing. A change made
// while the request was outstanding and still differing from what the terminal
// reports is sent again through its setting callback.
void on_device_config_result(DevicesState& devices, const QString& key, std::int32_t request,
                             const std::variant<time_sync::ConfigReply, std::string>& reply);

// The outcome of an alias write, for the dialog: key, alias, code and the raised count.
void publish_alias_result(DevicesState& devices, const QString& key, const QString& alias, bool ok);
// A terminal took the alias: the dialog shows it, and alias_confirmed stores it.
void on_alias_saved(DevicesState& devices, const QString& key, const QString& alias, bool ok);

struct WifiStatusReading {
    bool connected = false;
    QString ssid;
};

// 1 over USB, 2 over Wi-Fi: how the status reached the program.
enum class StatusLink { Usb = 1, Wifi = 2 };

// A status answer (none: the terminal did not answer) for terminal `key`.
void on_wifi_status(DevicesState& devices, const QString& key, StatusLink link,
                    const std::optional<WifiStatusReading>& status);
// The status could not be read: the loading view ends.
void on_wifi_status_failed(DevicesState& devices, const QString& key);
// A scan's names, or nothing when it failed, with the status read beside it.
void on_wifi_scan(DevicesState& devices, const QString& key,
                  const std::optional<QStringList>& names,
                  const std::optional<WifiStatusReading>& status);
// The network the terminal stores (name and password) fills the form of that terminal.
void on_wifi_data(DevicesState& devices, const QString& key, const QString& ssid,
                  const QString& password);
// How far a network save went: the terminal took both values, neither, or (over USB)
// only the name (it holds the new name with its earlier password, off any network).
enum class NetworkSave { Saved, NotSaved, NameOnly };
// The result code of a network save for the result dialog, over either link:
// "OK_WIFI_DATA_SAVED", "ERR_WIFI_DATA_SAVE", or "ERR_WIFI_PASSWORD_SAVE" for a name
// written without its password.
QString network_save_code(NetworkSave save);
// A network save over USB: the status read afterwards, and the result code. After a
// save that changed only the name the form no longer shows the earlier network as
// connected unless the status read says so.
QString on_wifi_network_saved(DevicesState& devices, const QString& key, NetworkSave save,
                              const std::optional<WifiStatusReading>& status);

// The alias limits: at most 32 characters (grapheme clusters) and 60 bytes of
// UTF-8 (what the terminal stores); an alias is cut at a character boundary.
inline constexpr int kAliasCharacters = 32;
inline constexpr int kAliasBytes = 60;
QString limit_alias(const QString& text);
bool valid_alias(const QString& alias);

// Registers the UI-side callbacks: config_unavailable (the poll), choose_config_tab,
// limit_alias and limit_network_name.
void install(DevicesState& devices);

}  // namespace zud::ui::device_config
