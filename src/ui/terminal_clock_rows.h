// The device rows as the clock code sees them, and its results written back:
// the bridge between the DeviceInfos rows of the devices list and the plain
// records of the clock monitor and the automatic scheduler.
#pragma once

#include <vector>

#include "time_sync/terminal_row.h"
#include "ui/shared_globals.h"

namespace zud::ui {

std::vector<time_sync::TerminalRow> terminal_rows(const DevicesState& devices);

// Writes the clock fields (and the cleared operation_pending) of each row back;
// rows that did not change are not touched. `rows` is what terminal_rows gave
// this tick, so the order is the list's. Also sets ntp_terminal_present.
void write_terminal_rows(DevicesState& devices, const std::vector<time_sync::TerminalRow>& rows);

}  // namespace zud::ui
