// Start-up of the terminal clocks: the reference-time thread (NTP) and the
// handler of a device card's time-sync button.
#pragma once

#include <memory>

#include "time_sync/reference_worker.h"
#include "time_sync/transport.h"
#include "usb/ui_sink.h"

namespace zud::ui {
class SharedGlobals;
}

namespace zud::app {

// Starts the reference thread on a QThread of its own (never joined); its first
// NTP query runs at once. The server is the public one unless ZUD_NTP_SERVER
// names another (logged as a warning).
time_sync::ReferenceService start_reference_thread();

// sync_device_time: a manual synchronisation of the terminal, queued to the
// reference thread and handed to the worker of the terminal's link; when no
// worker takes it, `sink` shows "ERR_TIME_SYNC".
void register_time_sync_handlers(ui::SharedGlobals& globals,
                                 const time_sync::ReferenceService& reference,
                                 std::shared_ptr<time_sync::TerminalTransports> transports,
                                 std::shared_ptr<usb::UsbUiSink> sink);

}  // namespace zud::app
