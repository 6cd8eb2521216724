/*
 * Bridges the dialog state held in DevicesState and the plain ConfigDialog record that the
 * configuration logic works on. Changes and replies follow one path: read_dialog takes a snapshot,
 * a time_sync function alters it, and write_dialog puts it back. Availability tests run on a
 * TerminalRow built from the row list. The Wi-Fi handlers compare the result's key with
 * wifi_device_key before touching the form, so a late answer cannot fill another terminal's form.
 * describe_opening has to run before the first poll_availability, because the poll depends on the
 * alias-only flag it sets.
 */
#include "ui/device_config_state.h"

#include <QTextBoundaryFinder>
#include <vector>

#include "terminals/terminal_models.h"
#include "ui/device_rows.h"
#include "ui/ui_routines.h"
#include "ui/wifi_form.h"

namespace zud::ui::device_config {
namespace {

// The model's display settings can be configured.
bool has_display_model(int code) {
    // An unknown code yields a null model and counts as a terminal without a display.
    const terminals::TerminalModel* model = terminals::find_terminal_model(code);
    return model != nullptr && model->has_display;
}

// The model's terminals mark their events by type.
bool has_typed_scheme(int code) {
    const terminals::TerminalModel* model = terminals::find_terminal_model(code);
    return model != nullptr && model->scheme == terminals::EventScheme::Typed;
}

using time_sync::ConfigChange;

// The row of `key` as the availability tests see it, or none.
std::optional<time_sync::TerminalRow> terminal_row(const DevicesState& devices,
                                                   const QString& key) {
    // The first row with the key decides: when it is blocked the search ends with none instead of
    // trying further rows.
    for (const DeviceInfos& row : devices.device_infos()->rows()) {
        if (row.key != key) {
            continue;
        }
        if (row.action_blocked) {
            return std::nullopt;
        }
        time_sync::TerminalRow r;
        r.key = key.toStdString();
        r.connected_usb = row.usb_linked;
        r.connected_wifi = row.wifi_linked;
        r.usb_link = row.connection_kind;
        r.firmware_version = row.firmware_number;
        r.model_number = row.model_code;
        r.operation_flags = row.operation_flags;
        return r;
    }
    return std::nullopt;
}

// Runs one availability test on a list holding just the terminal's row. A missing or blocked row
// gives false without the test being called.
bool test_row(const DevicesState& devices, const QString& key,
              bool (*test)(const std::vector<time_sync::TerminalRow>&, const std::string&)) {
    auto row = terminal_row(devices, key);
    if (!row) {
        return false;
    }
    // Copied before the row is moved into the list, because the key would otherwise be read from a
    // moved-from object.
    const std::string id = row->key;
    return test({std::move(*row)}, id);
}

// The byte length of `text` in UTF-8.
int utf8_size(const QString& text) {
    // Counts encoded bytes rather than UTF-16 units: "ł" is one QChar but two bytes.
    return static_cast<int>(text.toUtf8().size());
}

// The longest prefix of `text`, cut at grapheme boundaries, with at most
// `characters` graphemes (none: any number) and `bytes` bytes of UTF-8.
QString cut(const QString& text, std::optional<int> characters, int bytes) {
    // Walks the text one grapheme at a time and remembers the last end that met both limits. Empty
    // text has no next boundary, so the loop is skipped and the result is empty.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int kept = 0;
    int count = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        // The grapheme ending at `end` is number count + 1, so with a limit of 32 the loop stops
        // when it reaches the 33rd.
        if (characters && count + 1 > *characters) {
            break;
        }
        // The whole prefix is measured, so a grapheme whose bytes would cross the limit is left
        // out entirely and no character is split.
        if (utf8_size(text.left(end)) > bytes) {
            break;
        }
        kept = static_cast<int>(end);
        ++count;
    }
    return text.left(kept);
}

}  // namespace

// A snapshot by value: the configuration logic can change it freely, and nothing reaches the
// dialog until write_dialog is called.
time_sync::ConfigDialog read_dialog(const DevicesState& d) {
    time_sync::ConfigDialog c;
    c.device_identifier = d.config_device_key().toStdString();
    c.request_number = d.config_request_serial();
    c.loading = d.config_waiting();
    c.error = d.config_error();
    c.loaded = d.config_loaded();
    c.has_display = d.config_has_display();
    c.extra_options = d.config_extra_options();
    c.contrast = d.config_contrast();
    // Slider positions are narrowed to float for the record; write_dialog hands them back without
    // a cast.
    c.contrast_slider = static_cast<float>(d.config_contrast_slider());
    c.brightness = d.config_brightness();
    c.brightness_slider = static_cast<float>(d.config_brightness_slider());
    c.brightness_percent = d.config_brightness_percent();
    c.brightness_known = d.config_brightness_supported();
    c.idle_brightness = d.config_idle_brightness();
    c.idle_brightness_slider = static_cast<float>(d.config_idle_slider());
    c.idle_brightness_known = d.config_idle_supported();
    c.flags_known = d.config_flags_supported();
    c.idle = d.config_idle_dimming();
    c.icons = d.config_show_icons();
    c.reader = d.config_usb_reader_mode();
    // The names differ on the two sides: undifferentiated is config_option_6 here, and
    // last_event_reminder is config_tag_without_type. write_dialog must keep the same pairs, or a
    // setting would come back under another one.
    c.undifferentiated = d.config_option_6();
    c.last_event_reminder = d.config_tag_without_type();
    // The pending values travel with the shown ones, so that a change the logic makes to them is
    // kept for the next reply.
    c.pending_contrast = d.pending_contrast();
    c.pending_brightness = d.pending_brightness();
    c.pending_idle_brightness = d.pending_idle_brightness();
    c.pending_idle = d.pending_idle_dimming();
    c.pending_icons = d.pending_show_icons();
    c.pending_undifferentiated = d.pending_undifferentiated();
    c.pending_last_event_reminder = d.pending_tag_without_type();
    return c;
}

// The counterpart of read_dialog, with one exception: device_identifier is not written back, so
// applying a change or a reply cannot move the dialog to another terminal. A field added to the
// record has to be added to both functions.
void write_dialog(DevicesState& d, const time_sync::ConfigDialog& c) {
    d.set_config_request_serial(c.request_number);
    d.set_config_waiting(c.loading);
    d.set_config_error(c.error);
    d.set_config_has_display(c.has_display);
    d.set_config_extra_options(c.extra_options);
    d.set_config_contrast(c.contrast);
    d.set_config_contrast_slider(c.contrast_slider);
    d.set_config_brightness(c.brightness);
    d.set_config_brightness_slider(c.brightness_slider);
    d.set_config_brightness_percent(c.brightness_percent);
    d.set_config_brightness_supported(c.brightness_known);
    d.set_config_idle_brightness(c.idle_brightness);
    d.set_config_idle_slider(c.idle_brightness_slider);
    d.set_config_idle_supported(c.idle_brightness_known);
    d.set_config_flags_supported(c.flags_known);
    d.set_config_idle_dimming(c.idle);
    d.set_config_show_icons(c.icons);
    d.set_config_usb_reader_mode(c.reader);
    d.set_config_option_6(c.undifferentiated);
    d.set_config_tag_without_type(c.last_event_reminder);
    d.set_pending_contrast(c.pending_contrast);
    d.set_pending_brightness(c.pending_brightness);
    d.set_pending_idle_brightness(c.pending_idle_brightness);
    d.set_pending_idle_dimming(c.pending_idle);
    d.set_pending_show_icons(c.pending_icons);
    d.set_pending_undifferentiated(c.pending_undifferentiated);
    d.set_pending_tag_without_type(c.pending_last_event_reminder);
    // Loaded last: what the tabs enable on it is in place by then.
    d.set_config_loaded(c.loaded);
}

// Expects config_device_key to be set already. Without a row the alias is empty, just the alias
// tab is offered and no display is reported. With firmware 11 the dialog is alias-only, with 12 it
// is complete.
void describe_opening(DevicesState& d) {
    const DeviceInfos* row = devices::find_row(d, d.config_device_key());
    const QString alias = row != nullptr ? row->alias : QString();
    d.set_config_alias(alias);
    // The input field starts with the same text as the title, so the user edits the current alias.
    d.set_config_alias_input(alias);
    d.set_config_alias_only(row == nullptr || row->firmware_number < kFullConfigFirmware);
    d.set_config_display_supported(row != nullptr && has_display_model(row->model_code));
    // Event-type keys: the model says so until the terminal's reply tells.
    d.set_config_extra_options(row != nullptr && has_typed_scheme(row->model_code));
}

// Differs from available() in the test alone; both answer false for a missing or blocked row.
bool configurable(const DevicesState& devices, const QString& key) {
    return test_row(devices, key, &time_sync::is_device_configurable);
}

bool available(const DevicesState& devices, const QString& key) {
    return test_row(devices, key, &time_sync::is_device_available);
}

// Evaluates one copy of the row with both tests, so the two published flags describe the same
// moment. It clears the loaded state when the terminal is not usable, but does not restore it when
// the terminal comes back.
void poll_availability(DevicesState& d) {
    const QString key = d.config_device_key();
    auto row = terminal_row(d, key);
    bool supported = false;
    bool usable = false;
    if (row) {
        // Taken out before the row moves into the vector; both tests look the terminal up by this
        // id.
        const std::string id = row->key;
        const std::vector<time_sync::TerminalRow> rows{std::move(*row)};
        supported = time_sync::is_device_configurable(rows, id);
        // For an alias-only dialog the weaker test is enough, so a terminal that is configurable
        // but not available still counts as usable there.
        usable = d.config_alias_only() ? supported : time_sync::is_device_available(rows, id);
    }
    d.set_config_supported(supported);
    d.set_config_device_available(usable);
    // The supported flags fall together with config_loaded, so values read earlier do not count as
    // known while the terminal is out of reach.
    if (!usable) {
        d.set_config_error(true);
        d.set_config_loaded(false);
        d.set_config_brightness_supported(false);
        d.set_config_flags_supported(false);
    }
}

// Changes the dialog state and invokes no terminal callback; sending the setting is up to the
// caller.
void show_setting(DevicesState& devices, const ConfigChange& change) {
    time_sync::ConfigDialog dialog = read_dialog(devices);
    time_sync::apply_display_setting(dialog, change);
    write_dialog(devices, dialog);
}

// The reply is applied to a snapshot by the configuration logic, which also decides whether a
// pending change must be sent again. At most one change is sent for each reply.
void on_device_config_result(DevicesState& devices, const QString& key, std::int32_t request,
                             const std::variant<time_sync::ConfigReply, std::string>& reply) {
    time_sync::ConfigDialog dialog = read_dialog(devices);
    const auto resend =
        time_sync::apply_display_configuration(dialog, key.toStdString(), request, reply);
    // Written before the resend, so that the setting callbacks invoked below find the dialog with
    // the reply already applied.
    write_dialog(devices, dialog);
    if (!resend) {
        return;
    }
    const QString device = devices.config_device_key();
    // Switch settings travel as numbers: 0 is off and anything else on. An Icons change with value
    // 1 thus calls invoke_set_show_icons with true, while contrast and brightness use the number
    // itself.
    const bool on = resend->value != 0;
    switch (resend->kind) {
        case ConfigChange::Kind::Contrast:
            devices.invoke_set_contrast(device, resend->value);
            break;
        case ConfigChange::Kind::Brightness:
            devices.invoke_set_brightness(device, resend->value);
            break;
        case ConfigChange::Kind::IdleBrightness:
            devices.invoke_set_idle_brightness(device, resend->value);
            break;
        case ConfigChange::Kind::Idle:
            devices.invoke_set_idle_dimming(device, on);
            break;
        case ConfigChange::Kind::Icons:
            devices.invoke_set_show_icons(device, on);
            break;
        case ConfigChange::Kind::Undifferentiated:
            devices.invoke_set_option_6(device, on);
            break;
        case ConfigChange::Kind::LastEventReminder:
            devices.invoke_set_tag_without_type(device, on);
            break;
        // Both kinds are named rather than caught by a default, so compilers that check
        // enumeration switches can report a newly added kind.
        case ConfigChange::Kind::Reader:
        case ConfigChange::Kind::Reset:
            break;  // never pending
    }
}

// The count is raised last, when key, alias and code are in place. It grows even if the outcome
// equals the previous one, so two identical results in a row can still be told apart.
void publish_alias_result(DevicesState& d, const QString& key, const QString& alias, bool ok) {
    d.set_alias_result_device_key(key);
    d.set_alias_result_alias(alias);
    d.set_alias_result_code(ok ? QStringLiteral("OK_ALIAS") : QStringLiteral("ERR_ALIAS"));
    d.set_alias_result_count(d.alias_result_count() + 1);
}

void on_alias_saved(DevicesState& d, const QString& key, const QString& alias, bool ok) {
    d.set_alias_result_device_key(key);
    d.set_alias_result_alias(alias);
    if (ok) {
        // Invoked before the code and the count are published, so whoever reacts to the new count
        // finds the alias already confirmed. A failed save skips it.
        d.invoke_alias_confirmed(key, alias);
    }
    d.set_alias_result_code(ok ? QStringLiteral("OK_ALIAS") : QStringLiteral("ERR_ALIAS"));
    d.set_alias_result_count(d.alias_result_count() + 1);
}

// Without a status the fields keep their previous values and only the loading view ends.
void on_wifi_status(DevicesState& d, const QString& key, StatusLink link,
                    const std::optional<WifiStatusReading>& status) {
    if (d.wifi_device_key() != key) {
        return;  // the form shows another terminal by now
    }
    if (status) {
        // Stores the link's number, 1 for USB or 2 for Wi-Fi.
        d.set_wifi_status_state(static_cast<int>(link));
        d.set_wifi_connected(status->connected);
        d.set_wifi_connected_ssid(status->ssid);
        // Comes after the three status fields, so the form is refreshed from the new reading.
        wifi_form_refresh(d);
    }
    d.set_wifi_status_loading(false);
}

void on_wifi_status_failed(DevicesState& d, const QString& key) {
    // A failure for another terminal must not end the loading view of the one now shown.
    if (d.wifi_device_key() == key) {
        d.set_wifi_status_loading(false);
    }
}

void on_wifi_scan(DevicesState& d, const QString& key, const std::optional<QStringList>& names,
                  const std::optional<WifiStatusReading>& status) {
    if (d.wifi_device_key() != key) {
        return;
    }
    // The status goes in before the list and flags are set, so those steps already see the current
    // network. The status link and the loading flag are left alone here.
    if (status) {
        d.set_wifi_connected(status->connected);
        d.set_wifi_connected_ssid(status->ssid);
    }
    // An empty list is still a scan result and replaces the list; a missing one marks a failed
    // scan, and then just the flags are renewed.
    if (names) {
        wifi_form_set_list_and_flags(d, std::vector<QString>(names->begin(), names->end()));
    } else {
        wifi_form_set_flags(d);
    }
}

void on_wifi_data(DevicesState& d, const QString& key, const QString& ssid,
                  const QString& password) {
    if (d.wifi_device_key() != key) {
        return;  // never another terminal's network or password
    }
    d.set_wifi_ssid_input(ssid);
    d.set_wifi_password_input(password);
}

// The code is returned even when the form has moved on to another terminal; just the update of the
// form depends on the key.
QString on_wifi_network_saved(DevicesState& d, const QString& key, NetworkSave save,
                              const std::optional<WifiStatusReading>& status) {
    // After Saved or NotSaved without a status read the form stays as it was. NameOnly without one
    // shows the terminal as not connected, with an empty network name.
    if (d.wifi_device_key() == key && (status || save == NetworkSave::NameOnly)) {
        // Without a status read, the network it was on is no longer claimed: the
        // terminal holds another name now.
        const WifiStatusReading shown = status ? *status : WifiStatusReading{};
        d.set_wifi_status_state(static_cast<int>(StatusLink::Usb));
        d.set_wifi_connected(shown.connected);
        d.set_wifi_connected_ssid(shown.ssid);
        wifi_form_refresh(d);
    }
    return network_save_code(save);
}

// NotSaved leaves the switch for the final return, which also gives a value outside the
// enumeration the general error code.
QString network_save_code(NetworkSave save) {
    switch (save) {
        case NetworkSave::Saved:
            return QStringLiteral("OK_WIFI_DATA_SAVED");
        case NetworkSave::NameOnly:
            return QStringLiteral("ERR_WIFI_PASSWORD_SAVE");
        case NetworkSave::NotSaved:
            break;
    }
    return QStringLiteral("ERR_WIFI_DATA_SAVE");
}

// Whichever limit is met first decides: 40 ASCII letters are cut to 32, whereas 40 times "ł" is
// cut to 30, since those already take 60 bytes.
QString limit_alias(const QString& text) {
    return cut(text, kAliasCharacters, kAliasBytes);
}

// Checks the byte limit: 60 bytes pass, 61 do not.
bool valid_alias(const QString& alias) {
    return utf8_size(alias) <= kAliasBytes;
}

// The callbacks keep a plain pointer to `devices`, so it must outlive them. The two limiting
// callbacks capture nothing and depend on their text alone.
void install(DevicesState& devices) {
    DevicesState* d = &devices;
    devices.on_config_unavailable([d] { poll_availability(*d); });
    devices.on_choose_config_tab([d](int tab) { routines::choose_config_tab(*d, tab); });
    devices.on_limit_alias([](const QString& text) { return limit_alias(text); });
    devices.on_limit_network_name([](const QString& text) { return clip_wifi_network_name(text); });
}

}  // namespace zud::ui::device_config
