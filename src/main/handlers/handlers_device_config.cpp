#include "main/handlers/handlers_device_config.h"

#include <algorithm>

#include "main/handlers/handler_frame.h"
#include "platform/log.h"
#include "terminals/kinds.h"
#include "ui/device_config_state.h"
#include "ui/device_rows.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/wifi_form.h"

namespace zud::app {
namespace {

using time_sync::ConfigChange;
using Kind = time_sync::ConfigChange::Kind;

auto lg() {
    return log::module("");
}

std::string s(const QString& text) {
    return text.toStdString();
}

// The USB worker holds the terminal's serial link: it is connected over USB and is
// no first-generation terminal (one registered over Wi-Fi included).
bool usb_linked(const ui::DevicesState& devices, const QString& key) {
    const ui::DeviceInfos* row = ui::devices::find_row(devices, key);
    return row != nullptr && row->usb_linked &&
           row->connection_kind != terminals::connection_code(terminals::ConnectionKind::UsbHid);
}

struct Context {
    ui::SharedGlobals& globals;
    ui::RootState& root;
    Sender<db::DbCommand> db;
    DeviceConfigLinks links;

    ui::DevicesState& devices() const { return globals.devices(); }
    std::optional<std::string> wifi_address(const QString& key) const {
        return lookup_wifi_address(links.wifi_addresses, s(key));
    }
};

// The pending value of a kind that waits for the outstanding request.
void store_pending(ui::DevicesState& d, const ConfigChange& change) {
    const int flag = change.value != 0 ? 1 : 0;
    switch (change.kind) {
        case Kind::Contrast:
            d.set_pending_contrast(change.value);
            break;
        case Kind::Brightness:
            d.set_pending_brightness(change.value);
            break;
        case Kind::IdleBrightness:
            d.set_pending_idle_brightness(change.value);
            break;
        case Kind::Idle:
            d.set_pending_idle_dimming(flag);
            break;
        case Kind::Icons:
            d.set_pending_show_icons(flag);
            break;
        case Kind::Undifferentiated:
            d.set_pending_undifferentiated(flag);
            break;
        case Kind::LastEventReminder:
            d.set_pending_tag_without_type(flag);
            break;
        case Kind::Reader:
        case Kind::Reset:
            break;
    }
}

// Whether the terminal reported what the change needs.
bool change_allowed(const ui::DevicesState& d, const ConfigChange& change) {
    switch (change.kind) {
        case Kind::Contrast:
            return true;
        case Kind::Brightness:
            return d.config_brightness_supported();
        case Kind::IdleBrightness:
            return d.config_idle_supported();
        case Kind::Idle:
            return d.config_flags_supported() && (change.value == 0 || d.config_idle_supported());
        case Kind::Icons:
        case Kind::Reader:
        case Kind::Reset:
            return d.config_flags_supported();
        case Kind::Undifferentiated:
        case Kind::LastEventReminder:
            return d.config_extra_options() && d.config_flags_supported();
    }
    return false;
}

void report_unavailable(ui::DevicesState& d, const QString& key, std::int32_t request) {
    ui::device_config::on_device_config_result(d, key, request, std::string("Device unavailable"));
}

// Every change, read and reset of the dialog's terminal goes through here.
void device_action_gate(const Context& c, const QString& key, ConfigRequest request) {
    ui::DevicesState& d = c.devices();
    const bool read = !request.has_value();
    if (read) {
        d.set_config_request_serial(d.config_request_serial() + 1);
        d.set_pending_contrast(-1);
        d.set_pending_brightness(-1);
        d.set_pending_idle_brightness(-1);
        d.set_pending_idle_dimming(-1);
        d.set_pending_show_icons(-1);
        d.set_pending_undifferentiated(-1);
    } else if (request->kind == Kind::IdleBrightness) {
        request->value = std::min(request->value, std::max(0, d.config_brightness()));
    }
    const std::int32_t number = d.config_request_serial();
    const bool supported = ui::device_config::configurable(d, key);
    d.set_config_supported(supported);
    if (read) {
        d.set_config_loaded(false);
        d.set_config_brightness_supported(false);
        d.set_config_flags_supported(false);
        d.set_config_idle_supported(false);
    }
    if (!ui::device_config::available(d, key)) {
        d.set_config_waiting(false);
        d.set_config_error(!supported);
        return;
    }
    if (read) {
        if (!supported) {
            report_unavailable(d, key, number);
            return;
        }
        d.set_config_waiting(true);
    } else {
        if (!d.config_loaded() || !change_allowed(d, *request)) {
            return;
        }
        if (!supported) {
            report_unavailable(d, key, number);
            return;
        }
        if (d.config_waiting()) {
            if (request->kind != Kind::Reader && request->kind != Kind::Reset) {
                store_pending(d, *request);
                ui::device_config::show_setting(d, *request);
            }
            return;
        }
        d.set_config_waiting(true);
        ui::device_config::show_setting(d, *request);
    }
    if (usb_linked(d, key)) {
        if (c.links.usb.send(
                usb::ApplyDeviceConfig{s(key), request, static_cast<std::uint32_t>(number)})) {
            return;
        }
    } else if (auto address = c.wifi_address(key)) {
        if (c.links.wifi.apply_config &&
            c.links.wifi.apply_config(*address, s(key), request, number)) {
            return;
        }
    }
    report_unavailable(d, key, number);
}

void save_alias(const Context& c, const QString& key, const QString& alias, bool force) {
    ui::DevicesState& d = c.devices();
    if (d.config_dialog_open() && d.config_device_key() == key &&
        !ui::device_config::configurable(d, key)) {
        ui::device_config::publish_alias_result(d, key, alias, false);
        return;
    }
    if (!ui::device_config::valid_alias(alias)) {
        // The terminal stores at most 60 bytes; a cut alias would differ from the database's.
        lg()->error("Alias {} ma więcej niż {} bajtów; nie zapisano", s(key),
                    ui::device_config::kAliasBytes);
        ui::device_config::publish_alias_result(d, key, alias, false);
        return;
    }
    if (!force && !alias.isEmpty()) {
        for (const ui::DeviceInfos& row : d.device_infos()->rows()) {
            if (row.key != key && row.alias == alias) {
                d.set_alias_duplicate_count(d.alias_duplicate_count() + 1);
                return;
            }
        }
    }
    if (usb_linked(d, key)) {
        if (!send_logged(c.links.usb, usb::SetAlias{s(key), s(alias)}, *lg(), "SaveAlias")) {
            ui::device_config::publish_alias_result(d, key, alias, false);
        }
        return;
    }
    if (auto address = c.wifi_address(key)) {
        if (!c.links.wifi.save_alias || !c.links.wifi.save_alias(*address, s(key), s(alias))) {
            lg()->error("Błąd wysyłania SetAlias: {}", kClosedChannelText);
            ui::device_config::publish_alias_result(d, key, alias, false);
        }
        return;
    }
    const bool sent = send_logged(c.db, db::UpdateAlias{s(key), s(alias)}, *lg(), "UpdateAlias");
    ui::device_config::publish_alias_result(d, key, alias, sent);
}

void read_wifi_status(const Context& c, const QString& key) {
    ui::DevicesState& d = c.devices();
    d.set_wifi_status_state(0);
    d.set_wifi_connected(false);
    d.set_wifi_connected_ssid(QString());
    d.set_wifi_stored_ssid(QString());
    d.set_wifi_stored_password(QString());
    d.set_wifi_status_loading(true);
    if (usb_linked(d, key)) {
        d.set_wifi_status_state(static_cast<int>(ui::device_config::StatusLink::Usb));
        if (c.links.usb.send(usb::WifiStatusQuery{s(key)})) {
            return;
        }
    } else if (auto address = c.wifi_address(key)) {
        if (c.links.wifi.read_status && c.links.wifi.read_status(*address, s(key))) {
            return;
        }
    }
    d.set_wifi_status_loading(false);
}

void scan_wifi_networks(const Context& c, const QString& key) {
    ui::DevicesState& d = c.devices();
    d.set_wifi_scanning(true);
    if (usb_linked(d, key)) {
        if (c.links.usb.send(usb::ScanWifiNetworks{s(key)})) {
            return;
        }
    } else if (auto address = c.wifi_address(key)) {
        if (c.links.wifi.scan && c.links.wifi.scan(*address, s(key))) {
            return;
        }
    }
    // Nothing was asked, so no result will end the scanning state.
    d.set_wifi_scanning(false);
}

void save_wifi_network(const Context& c, const QString& key, const QString& name,
                       const QString& password) {
    ui::DevicesState& d = c.devices();
    d.set_wifi_device_label(ui::devices::device_label(c.globals, key));
    const bool over_usb = usb_linked(d, key);
    if (const QString refusal = ui::wifi_network_refusal(name, password, over_usb);
        !refusal.isEmpty()) {
        c.root.invoke_show_wifi_result_dialog(refusal);
        return;
    }
    if (over_usb) {
        (void)c.links.usb.send(usb::SetWifiNetwork{s(key), s(name), s(password)});
        return;
    }
    if (auto address = c.wifi_address(key)) {
        if (c.links.wifi.save_network) {
            (void)c.links.wifi.save_network(*address, s(key), s(name), s(password));
        }
        return;
    }
    c.root.invoke_show_wifi_result_dialog(QStringLiteral("MUST_CONN_SAVE"));
}

}  // namespace

WifiConfigCommands wifi_config_commands(Sender<wifi::WifiCommand> wifi) {
    WifiConfigCommands commands;
    commands.apply_config = [wifi](const std::string& address, const std::string& key,
                                   const std::optional<ConfigChange>& change,
                                   std::int32_t request) {
        return wifi.send(
            wifi::ApplyDisplaySetting{address, key, change, static_cast<std::uint32_t>(request)});
    };
    commands.read_status = [wifi](const std::string& address, const std::string& key) {
        return wifi.send(wifi::WifiStatus{address, key});
    };
    commands.scan = [wifi](const std::string& address, const std::string& key) {
        return wifi.send(wifi::ScanWifiNetworks{address, key});
    };
    commands.save_network = [wifi](const std::string& address, const std::string& key,
                                   const std::string& name, const std::string& password) {
        return wifi.send(wifi::SetWifiNetwork{name, password, address, key});
    };
    commands.save_alias = [wifi](const std::string& address, const std::string& key,
                                 const std::string& alias) {
        return wifi.send(wifi::SetAlias{alias, address, key});
    };
    return commands;
}

void register_device_config_handlers(ui::SharedGlobals& globals, ui::RootState& root,
                                     Sender<db::DbCommand> db, DeviceConfigLinks links) {
    auto c =
        std::make_shared<const Context>(Context{globals, root, std::move(db), std::move(links)});
    ui::DevicesState& d = globals.devices();
    ui::device_config::install(d);
    d.set_wifi_features_enabled(true);

    auto change = [c](Kind kind, std::int32_t value) {
        return [c, kind, value](const QString& key) {
            device_action_gate(*c, key, ConfigChange{kind, value});
        };
    };
    d.on_set_contrast([c](const QString& key, int percent) {
        device_action_gate(*c, key, ConfigChange{Kind::Contrast, std::clamp(percent, 0, 100)});
    });
    d.on_set_brightness([c](const QString& key, int level) {
        device_action_gate(*c, key, ConfigChange{Kind::Brightness, std::clamp(level, 0, 10)});
    });
    d.on_set_idle_brightness([c](const QString& key, int level) {
        device_action_gate(*c, key, ConfigChange{Kind::IdleBrightness, std::clamp(level, 0, 10)});
    });
    auto flag = [c](Kind kind) {
        return [c, kind](const QString& key, bool on) {
            device_action_gate(*c, key, ConfigChange{kind, on ? 1 : 0});
        };
    };
    d.on_set_idle_dimming(flag(Kind::Idle));
    d.on_set_show_icons(flag(Kind::Icons));
    d.on_set_usb_reader_mode(flag(Kind::Reader));
    d.on_set_option_6(flag(Kind::Undifferentiated));
    d.on_set_tag_without_type(flag(Kind::LastEventReminder));
    d.on_reset_device_config(change(Kind::Reset, 0));
    d.on_load_device_config([c](const QString& key) { device_action_gate(*c, key, std::nullopt); });

    d.on_save_alias([c](const QString& key, const QString& alias, bool force) {
        save_alias(*c, key, alias, force);
    });
    d.on_alias_confirmed([c](const QString& key, const QString& alias) {
        ui::DevicesState& devices = c->devices();
        if (devices.config_device_key() == key) {
            devices.set_config_alias(alias);
        }
        send_logged(c->db, db::UpdateAlias{s(key), s(alias)}, *lg(), "UpdateAlias (potwierdzony)");
    });

    d.on_request_wifi_status([c](const QString& key) { read_wifi_status(*c, key); });
    d.on_scan_wifi_networks([c](const QString& key) { scan_wifi_networks(*c, key); });
    d.on_save_wifi_network([c](const QString& key, const QString& name, const QString& password) {
        save_wifi_network(*c, key, name, password);
    });
    d.on_wifi_tab_shown([c](bool shown) { c->links.wifi_tab_shown->store(shown); });
}

}  // namespace zud::app
