/*
 * Runs the Wi-Fi form of the configuration dialog: which networks are listed, which one is chosen,
 * and whether a name and password are acceptable. The rules work on a plain WifiForm; the
 * overloads taking DevicesState read the properties into such a form, run one rule and write the
 * result back. Most rules end in wifi_form_refresh, which rebuilds the rows from the scan and the
 * terminal's own network. Opening the tab resets the form once per dialog request, then asks for
 * status and a scan.
 */
#include "ui/wifi_form.h"

#include <algorithm>

#include "ui/shared_globals.h"

namespace zud::ui {
namespace {

int index_of(const std::vector<QString>& rows, const QString& text) {
    auto it = std::find(rows.begin(), rows.end(), text);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Reads the properties, applies `rule`, writes back what changed.
template <typename Rule>
void apply(DevicesState& devices, Rule&& rule) {
    // The rule works on a copy, so the properties change only after it has finished and no
    // half-applied state is written by it.
    WifiForm form = read_wifi_form(devices);
    rule(form);
    write_wifi_form(devices, form);
}

}  // namespace

void wifi_form_reset(WifiForm& form) {
    form.ssid.clear();
    form.password.clear();
    form.highlighted.clear();
    form.rows.clear();
    form.scan_list.clear();
    // A reset form counts as scanning until a result or a failure is set. The connected network is
    // left as it was, because it describes the terminal and not the user's input.
    form.scanning = true;
    form.scan_done = false;
    form.scan_failed = false;
    form.user_choice = false;
    form.network_missing = false;
    form.first_row = 0;
}

void wifi_form_set_flags(WifiForm& form) {
    form.scanning = false;
    // The earlier scan_list and scan_done are kept, so a failed rescan leaves the networks already
    // found on the list.
    form.scan_failed = true;
    wifi_form_refresh(form);
}

void wifi_form_set_list_and_flags(WifiForm& form, std::vector<QString> names) {
    form.scan_list = std::move(names);
    form.scanning = false;
    form.scan_done = true;
    form.scan_failed = false;
    wifi_form_refresh(form);
}

void wifi_form_set_texts(WifiForm& form, const QString& text) {
    // Set even for an empty text; otherwise the next refresh would put the terminal's network back
    // into a field the user has just cleared.
    form.user_choice = true;
    form.ssid = text;
    form.highlighted = text;
    wifi_form_refresh(form);
}

void wifi_form_select_network(WifiForm& form, const QString& name) {
    const int row = index_of(form.rows, name);
    if (row < 0) {
        return;
    }
    if (form.ssid != name) {
        form.password.clear();  // a password typed for another network is dropped
    }
    form.user_choice = true;
    form.ssid = name;
    form.highlighted = name;
    // Scrolls before the refresh, which then limits first_row to the rows that exist.
    wifi_form_show_row(form, row);
    wifi_form_refresh(form);
}

void wifi_form_show_row(WifiForm& form, int row) {
    const int first = std::max(form.first_row, 0);
    if (row < first) {
        form.first_row = row;
    } else if (row >= first + kWifiVisibleRows) {
        // Scrolls just far enough to make the row the last visible one: if five rows were visible,
        // row 7 with first row 0 would give 7 - 4 = 3, showing rows 3 to 7.
        form.first_row = row - (kWifiVisibleRows - 1);
    }
}

void wifi_form_refresh(WifiForm& form) {
    // Starts from the raw scan each time, not from form.rows, so a formerly connected network that
    // the scan did not find drops out of the list.
    std::vector<QString> rows = form.scan_list;
    // The terminal's own network first, listed once, also when the scan missed it.
    if (form.connected && !form.connected_ssid.isEmpty()) {
        auto it = std::find(rows.begin(), rows.end(), form.connected_ssid);
        if (it != rows.end()) {
            rows.erase(it);
        }
        rows.insert(rows.begin(), form.connected_ssid);
    }
    if (rows != form.rows) {
        form.rows = std::move(rows);
    }
    // Until the user chooses, the choice follows the terminal's network.
    if (!form.user_choice && form.connected && !form.rows.empty()) {
        const int row = index_of(form.rows, form.connected_ssid);
        if (row >= 0) {
            // Scrolls only when the highlight moves to this network; later refreshes with the same
            // choice leave the user's scroll position alone.
            const bool was_highlighted = form.highlighted == form.connected_ssid;
            form.ssid = form.connected_ssid;
            form.highlighted = form.connected_ssid;
            if (!was_highlighted) {
                wifi_form_show_row(form, row);
            }
        }
    }
    const int count = static_cast<int>(form.rows.size());
    // The largest first row that still fills the view: with 12 rows and five visible it would be
    // 7. A list shorter than the view starts at 0.
    const int last_first = count >= kWifiVisibleRows ? count - kWifiVisibleRows : 0;
    form.first_row = form.first_row < 0 ? 0 : std::min(form.first_row, last_first);
    // Judged only once a scan has completed, and against the final rows, so the connected network
    // is not reported missing when the scan overlooked it.
    form.network_missing =
        form.scan_done && !form.ssid.isEmpty() && index_of(form.rows, form.ssid) < 0;
}

// Must fill each field that write_wifi_form stores; a field left out here would be overwritten
// with its default by the next rule.
WifiForm read_wifi_form(const DevicesState& devices) {
    WifiForm form;
    form.rows = devices.wifi_form_model()->rows();
    form.scan_list = devices.wifi_scan_results()->rows();
    form.scanning = devices.wifi_scanning();
    form.scan_done = devices.wifi_scan_done();
    form.scan_failed = devices.wifi_scan_failed();
    form.connected_ssid = devices.wifi_connected_ssid();
    form.connected = devices.wifi_connected();
    form.ssid = devices.wifi_ssid_input();
    form.password = devices.wifi_password_input();
    form.highlighted = devices.wifi_selected_ssid();
    form.user_choice = devices.wifi_ssid_edited();
    form.first_row = devices.wifi_list_first_row();
    form.network_missing = devices.wifi_network_not_found();
    return form;
}

void write_wifi_form(DevicesState& devices, const WifiForm& form) {
    // The models are reset only when their rows differ, so a rule that changes just a flag or a
    // text does not rebuild the lists.
    if (devices.wifi_form_model()->rows() != form.rows) {
        devices.wifi_form_model()->reset_rows(form.rows);
    }
    if (devices.wifi_scan_results()->rows() != form.scan_list) {
        devices.wifi_scan_results()->reset_rows(form.scan_list);
    }
    devices.set_wifi_scanning(form.scanning);
    devices.set_wifi_scan_done(form.scan_done);
    devices.set_wifi_scan_failed(form.scan_failed);
    devices.set_wifi_connected_ssid(form.connected_ssid);
    devices.set_wifi_connected(form.connected);
    devices.set_wifi_ssid_input(form.ssid);
    devices.set_wifi_password_input(form.password);
    devices.set_wifi_selected_ssid(form.highlighted);
    devices.set_wifi_ssid_edited(form.user_choice);
    devices.set_wifi_list_first_row(form.first_row);
    devices.set_wifi_network_not_found(form.network_missing);
}

void wifi_form_reset(DevicesState& devices) {
    apply(devices, [](WifiForm& form) { wifi_form_reset(form); });
}

void wifi_form_set_flags(DevicesState& devices) {
    apply(devices, [](WifiForm& form) { wifi_form_set_flags(form); });
}

void wifi_form_set_list_and_flags(DevicesState& devices, std::vector<QString> names) {
    apply(devices,
          [&names](WifiForm& form) { wifi_form_set_list_and_flags(form, std::move(names)); });
}

void wifi_form_set_texts(DevicesState& devices, const QString& text) {
    apply(devices, [&text](WifiForm& form) { wifi_form_set_texts(form, text); });
}

void wifi_form_select_network(DevicesState& devices, const QString& name) {
    apply(devices, [&name](WifiForm& form) { wifi_form_select_network(form, name); });
}

void wifi_form_show_row(DevicesState& devices, int row) {
    apply(devices, [row](WifiForm& form) { wifi_form_show_row(form, row); });
}

void wifi_form_refresh(DevicesState& devices) {
    apply(devices, [](WifiForm& form) { wifi_form_refresh(form); });
}

void wifi_tab_changed(DevicesState& devices, bool shown) {
    devices.wifi_tab_shown(shown);
    if (!shown) {
        return;
    }
    devices.set_wifi_device_key(devices.config_device_key());
    devices.set_wifi_device_label(devices.config_device_label());
    // The form is reset once per dialog request, so leaving the tab and returning within the same
    // dialog keeps what was typed.
    if (devices.wifi_form_request() != devices.config_dialog_request()) {
        devices.reset_wifi_form();
        devices.set_wifi_form_request(devices.config_dialog_request());
    }
    // Both requests come after the reset, which would otherwise wipe an answer that had already
    // arrived, and use the device key copied above.
    devices.request_wifi_status(devices.wifi_device_key());
    devices.scan_wifi_networks(devices.wifi_device_key());
}

void wifi_form_register_callbacks(DevicesState& devices) {
    // The handlers hold `devices` by reference, so it has to outlive them.
    devices.on_reset_wifi_form([&devices] { wifi_form_reset(devices); });
    devices.on_wifi_tab_changed([&devices](bool shown) { wifi_tab_changed(devices, shown); });
    devices.on_wifi_network_chosen(
        [&devices](const QString& name) { wifi_form_select_network(devices, name); });
    devices.on_wifi_ssid_changed(
        [&devices](const QString& text) { wifi_form_set_texts(devices, text); });
}

namespace {

bool printable_ascii(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; });
}

}  // namespace

// Returns the code of the first rule broken, or an empty string when the network is acceptable.
// The order matters: a password that is both too short and not ASCII is reported as too short.
QString wifi_network_refusal(const QString& name, const QString& password, bool over_usb) {
    // The name's limit is in UTF-8 bytes, not characters: "ż" counts as 2.
    const auto name_bytes = name.toUtf8().size();
    const char* code = nullptr;
    if (name_bytes == 0) {
        code = kWifiNameEmpty;
    } else if (name_bytes > kWifiNameMaxBytes) {
        code = kWifiNameTooLong;
    } else if (password.isEmpty()) {
        code = nullptr;  // an open network
    } else if (password.size() < kWifiPasswordMinLength) {
        code = kWifiPasswordTooShort;
    } else if (password.size() > kWifiPasswordMaxLength) {
        code = kWifiPasswordTooLong;
    } else if (!printable_ascii(password)) {
        code = kWifiPasswordNotAscii;
    } else if (over_usb && password.size() > kUsbWifiPasswordMaxLength) {
        code = kUsbWifiPasswordTooLong;
    }
    return code != nullptr ? QString::fromLatin1(code) : QString();
}

bool wifi_network_name_valid(const QString& name) {
    const auto bytes = name.toUtf8().size();
    return bytes >= 1 && bytes <= kWifiNameMaxBytes;
}

bool wifi_network_valid(const QString& name, const QString& password) {
    // Passes false for over_usb, so the USB password limit is not part of this answer.
    return wifi_network_refusal(name, password, false).isEmpty();
}

QString clip_wifi_network_name(const QString& text) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is measured and kept as one unit, so a character outside the basic
        // plane, 4 bytes in UTF-8, is never cut in half.
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = text.mid(end, units).toUtf8().size();
        // Stops at the first character that does not fit, even if a shorter one follows: were the
        // limit 32 with 30 bytes used, a 4-byte character would end the name at 30.
        if (bytes + size > kWifiNameMaxBytes) {
            break;
        }
        bytes += size;
        end += units;
    }
    return text.left(end);
}

}  // namespace zud::ui
