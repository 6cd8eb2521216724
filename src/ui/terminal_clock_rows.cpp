/*
 * Turns the rows of the device list into plain records for the clock code, then puts the results
 * back into the same list. Position links a record to its row and the key confirms the match, so a
 * list that changed in between loses an update instead of giving it to another device.
 */
#include "ui/terminal_clock_rows.h"

#include "time_sync/monitor.h"
#include "ui/device_rows.h"
#include "ui/shared_globals.h"

namespace zud::ui {

std::vector<time_sync::TerminalRow> terminal_rows(const DevicesState& devices) {
    std::vector<time_sync::TerminalRow> out;
    const auto& rows = devices.device_infos()->rows();
    out.reserve(rows.size());
    for (const DeviceInfos& row : rows) {
        auto r = devices::plain_row<time_sync::TerminalRow>(row);
        r.clock_excluded = row.clock_excluded;
        r.clock_text = row.clock_text.toStdString();
        // The id goes out unsigned and comes back through the opposite cast, which restores the
        // same number: -1 leaves as 4294967295 and returns as -1.
        r.clock_request_id = static_cast<std::uint32_t>(row.clock_request_id);
        r.clock_request_pending = row.clock_request_pending;
        r.sd_card_status = row.sd_state;
        r.sd_csv_capability = row.sd_csv_capability;
        r.terminal_time_policy = row.terminal_time_policy;
        out.push_back(std::move(r));
    }
    return out;
}

void write_terminal_rows(DevicesState& devices, const std::vector<time_sync::TerminalRow>& rows) {
    auto* list = devices.device_infos();
    // The shorter of the two lengths keeps both indexings in range when rows were added or removed
    // since the records were made.
    const int count = std::min(static_cast<int>(rows.size()), list->rowCount());
    for (int i = 0; i < count; ++i) {
        const auto& r = rows[static_cast<std::size_t>(i)];
        // The row is copied whole, so fields not assigned below, such as clock_excluded, keep what
        // the list holds now.
        DeviceInfos row = list->rows()[static_cast<std::size_t>(i)];
        if (row.key.toStdString() != r.key) {
            continue;  // the list changed meanwhile
        }
        row.clock_text = QString::fromStdString(r.clock_text);
        row.clock_request_id = static_cast<int>(r.clock_request_id);
        row.clock_request_pending = r.clock_request_pending;
        row.sd_state = r.sd_card_status;
        row.sd_csv_capability = r.sd_csv_capability;
        row.terminal_time_policy = r.terminal_time_policy;
        row.operation_pending = r.operation_pending;
        list->set_row(i, std::move(row));  // equal rows are left alone
    }
    devices.set_ntp_terminal_present(time_sync::ntp_terminal_present(rows));
}

}  // namespace zud::ui
