// The bound properties of the globals: the expressions their tables name (the
// theme globals' are in root/palette.cpp).
#include "globals_generated.h"
#include "ui/database_state.h"

namespace zud::ui {

namespace globals {

// DevicesState ---------------------------------------------------------------

bool DevicesState::compute_alias_result_ok() const {
    return m_alias_result_code == QLatin1String("OK_ALIAS");
}

// Saving needs a network name, and is pointless for the network already in use. Without a
// connection any non-empty name will do.
bool DevicesState::compute_wifi_save_enabled() const {
    return !m_wifi_ssid_input.isEmpty() &&
           (!m_wifi_connected || m_wifi_ssid_input != m_wifi_connected_ssid);
}

// Stricter than the save condition: with no connection there is no link to lose, so saving can be
// enabled while this stays false.
bool DevicesState::compute_wifi_change_drops_link() const {
    return m_wifi_connected && !m_wifi_ssid_input.isEmpty() &&
           m_wifi_ssid_input != m_wifi_connected_ssid;
}

// ReportsState ---------------------------------------------------------------

QString ReportsState::compute_selected_worker_name() const {
    // The first name in the list stands for the selection; a null or empty list gives an empty
    // string.
    const auto* names = worker_names();
    if (names == nullptr || names->empty())
        return {};
    return names->rows().front();
}

// SettingsState --------------------------------------------------------------

bool SettingsState::compute_database_opening() const {
    return m_database_state == static_cast<int>(DatabaseState::Opening);
}

// Not the opposite of database_opening: both are false when the database is unavailable.
bool SettingsState::compute_lists_ready() const {
    return m_database_state == static_cast<int>(DatabaseState::Open);
}

}  // namespace globals
}  // namespace zud::ui
