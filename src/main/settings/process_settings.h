// Process-wide values copied from the settings: written on the UI thread at start
// and whenever the settings page is saved, read without a lock by the terminal
// workers, the timers and the formatters of dates. Header-only so that any module
// can read them without linking the main module.
#pragma once

#include <atomic>
#include <cstdint>

namespace zud::app {

// Set when time_sync_mode is 1: terminals are set from the PC clock only.
inline std::atomic<bool> TIME_SYNC_MODE_FLAG{false};
// auto_sync_usb: the clock of a USB terminal is synchronised automatically.
inline std::atomic<bool> AUTO_SYNC_USB_FLAG{false};
// The date-format choice lives in platform/date_format.h: the lists and the reports read it.

}  // namespace zud::app
