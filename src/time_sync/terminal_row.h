// What the clock monitor and the automatic scheduler see of one terminal's row
// of the device list, and what the monitor writes back. The UI side copies the
// rows in and the written fields out.
#pragma once

#include <cstdint>
#include <string>

#include "terminals/kinds.h"
#include "terminals/terminal_models.h"

namespace zud::time_sync {

struct TerminalRow {
    std::string key;
    bool connected_usb = false;
    bool connected_wifi = false;
    int usb_link = 0;  // 1 first-generation (HID), 2 serial
    std::uint32_t connection_number = 0;
    std::int32_t firmware_version = 0;
    std::int32_t model_number = 0;
    bool clock_excluded = false;
    bool operation_pending = false;
    int operation_flags = 0;  // three flags, bits 0-2; any set makes the tick busy

    // Written by the monitor.
    std::string clock_text;
    std::uint32_t clock_request_id = 0;
    bool clock_request_pending = false;
    int sd_card_status = -1;  // -1 unknown
    bool sd_csv_capability = false;
    int terminal_time_policy = -1;  // 0 or 1 as reported; -1 not reported

    bool operator==(const TerminalRow&) const = default;
};

// A row connected over Wi-Fi, or over a USB link other than the first-generation one.
inline bool clock_capable_link(const TerminalRow& row) {
    return row.connected_wifi ||
           (row.connected_usb &&
            row.usb_link != terminals::connection_code(terminals::ConnectionKind::UsbHid));
}
inline bool known_clock_model(std::int32_t model) {
    return terminals::find_terminal_model(model) != nullptr;
}

}  // namespace zud::time_sync
