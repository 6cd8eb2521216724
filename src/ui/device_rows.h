// Routines of the UI thread over the terminal rows of DevicesState: names and
// look-ups by key, retired identities, the firmware state of a row with its
// waiting queue, and the flags that depend on the rows.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/shared_globals.h"

namespace zud::ui {

class RootState;

namespace devices {

// Identities that a firmware update replaced; news about them is dropped.
bool is_identity_retired(const QString& identity);
void retire_identity(const QString& identity);

// The first row with the key, nullptr when none; its index through `index`.
const DeviceInfos* find_row(const DevicesState& devices, const QString& key, int* index = nullptr);

// The label of a terminal in dialogs and messages.
QString device_label(const DevicesState& devices, const QString& key);
// The model code of the key's row, else usb_device_model.
int device_model_for_key(const DevicesState& devices, const QString& key);
bool is_connected_over_usb(const DevicesState& devices, const QString& key);
// The MACs of the list without colons, lower case, 12 characters, each once.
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
void refresh_devices_busy_flags(SharedGlobals& globals);
void refresh_device_row(SharedGlobals& globals, const QString& key);
// Sorts the list (connected first, then by ordering number, larger first),
// sets the connected-terminals counter and the flags that depend on the rows.
void refresh_device_globals(SharedGlobals& globals, RootState& root);

// A row "has a link": Wi-Fi, or USB on a link other than USB HID.
bool has_link(const DeviceInfos& row);
bool battery_warning(const DevicesState& devices);
bool clock_warning(const DevicesState& devices);
// The availability test of the configuration dialog (firmware at least
// `min_firmware`: 4 for the test itself, 12 for the configuration test).
bool device_available(const DevicesState& devices, const QString& key, int min_firmware = 4);

}  // namespace devices
}  // namespace zud::ui
