// The Wi-Fi form of the configuration dialog: the networks a terminal sees,
// the one it is set to, the one the user chose, the name and password fields
// and the three rows of the list on screen.
//
// The rules are functions of a plain record (WifiForm); the same names taking
// DevicesState read the wifi_* properties into the record, apply the rule and
// write back what changed. Every change ends in wifi_form_refresh, which puts
// the terminal's own network first, follows it until the user chooses a network,
// keeps the three-row window inside the list and flags a chosen network the last
// scan did not find.
#pragma once

#include <QString>
#include <vector>

namespace zud::ui {

namespace globals {
class DevicesState;
}
using globals::DevicesState;

struct WifiForm {
    std::vector<QString> rows;       // wifi_form_model: the rows shown, in display order
    std::vector<QString> scan_list;  // wifi_scan_results: the last scan, in the worker's order
    bool scanning = false;           // wifi_scanning
    bool scan_done = false;          // wifi_scan_done: the last scan delivered a list
    bool scan_failed = false;        // wifi_scan_failed
    QString connected_ssid;          // wifi_connected_ssid: the network the terminal is set to
    bool connected = false;          // wifi_connected
    QString ssid;                    // wifi_ssid_input: the network name field
    QString password;                // wifi_password_input
    QString highlighted;             // wifi_selected_ssid: the row shown as chosen
    bool user_choice = false;        // wifi_ssid_edited: chosen or typed since the last reset
    int first_row = 0;               // wifi_list_first_row: first of the three rows on screen
    bool network_missing = false;    // wifi_network_not_found: after a scan, the name lists no row

    bool operator==(const WifiForm&) const = default;
};

// Rows on screen at once.
inline constexpr int kWifiVisibleRows = 3;

// The rules over the record.
void wifi_form_reset(WifiForm& form);
void wifi_form_set_flags(WifiForm& form);  // a scan failed
void wifi_form_set_list_and_flags(WifiForm& form, std::vector<QString> names);
void wifi_form_set_texts(WifiForm& form, const QString& text);  // the name field edited
void wifi_form_select_network(WifiForm& form, const QString& name);
void wifi_form_show_row(WifiForm& form, int row);
void wifi_form_refresh(WifiForm& form);

// The record as the properties hold it, and back (a list is written only when
// its rows differ, so the panel rebuilds its list on a real change only).
WifiForm read_wifi_form(const DevicesState& devices);
void write_wifi_form(DevicesState& devices, const WifiForm& form);

// The same rules on the UI thread's properties.
void wifi_form_reset(DevicesState& devices);
void wifi_form_set_flags(DevicesState& devices);
void wifi_form_set_list_and_flags(DevicesState& devices, std::vector<QString> names);
void wifi_form_set_texts(DevicesState& devices, const QString& text);
void wifi_form_select_network(DevicesState& devices, const QString& name);
void wifi_form_show_row(DevicesState& devices, int row);
void wifi_form_refresh(DevicesState& devices);

// The Wi-Fi tab shown or hidden: the worker's flag first; when shown, the dialog's
// terminal becomes the Wi-Fi one, the form is reset once for each opening of the
// dialog, then the terminal's status and a network scan are asked for, in that order.
void wifi_tab_changed(DevicesState& devices, bool shown);

// Handlers of reset_wifi_form, wifi_tab_changed, wifi_network_chosen and wifi_ssid_changed.
void wifi_form_register_callbacks(DevicesState& devices);

// What a terminal accepts as a network: a name of 1 to 32 bytes of UTF-8 (the
// 802.11 limit) and a password that is empty (an open network) or 8 to 63
// printable ASCII characters (the WPA limit). Over USB the password travels in one
// storage slot of at most 60 bytes. A save of anything else is refused with the
// result code of its reason, which the Wi-Fi result dialog names.
inline constexpr int kWifiNameMaxBytes = 32;
inline constexpr int kWifiPasswordMinLength = 8;
inline constexpr int kWifiPasswordMaxLength = 63;
inline constexpr int kUsbWifiPasswordMaxLength = 60;
inline constexpr const char* kInvalidWifi = "INVALID_WIFI";
inline constexpr const char* kWifiNameEmpty = "INVALID_WIFI_NAME_EMPTY";
inline constexpr const char* kWifiNameTooLong = "INVALID_WIFI_NAME_TOO_LONG";
inline constexpr const char* kWifiPasswordTooShort = "INVALID_WIFI_PASSWORD_TOO_SHORT";
inline constexpr const char* kWifiPasswordTooLong = "INVALID_WIFI_PASSWORD_TOO_LONG";
inline constexpr const char* kWifiPasswordNotAscii = "INVALID_WIFI_PASSWORD_NOT_ASCII";
inline constexpr const char* kUsbWifiPasswordTooLong = "USB_WIFI_PASSWORD_TOO_LONG";
// The code of the first reason the terminal would refuse the network for (the
// name first, then the password's length, then its characters), over USB when
// `over_usb`; empty when it takes it.
QString wifi_network_refusal(const QString& name, const QString& password, bool over_usb);
bool wifi_network_name_valid(const QString& name);
// Taken over Wi-Fi (no refusal).
bool wifi_network_valid(const QString& name, const QString& password);
// The longest start of `text` that fits kWifiNameMaxBytes of UTF-8, cut between
// characters (the name field's typing limit).
QString clip_wifi_network_name(const QString& text);

}  // namespace zud::ui
