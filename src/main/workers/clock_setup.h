// Start-up of the terminal clocks: the reference-time thread (NTP) and the
// handler of a device card's time-sync button.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "time_sync/monitor.h"
#include "time_sync/reference_worker.h"
#include "time_sync/scheduler.h"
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
// worker takes it, `sink` shows "ERR_TIME_SYNC". The clock view (`clock_view`,
// the monitor's) is told what the synchronisation set.
void register_time_sync_handlers(
    ui::SharedGlobals& globals, const time_sync::ReferenceService& reference,
    std::shared_ptr<time_sync::TerminalTransports> transports, std::shared_ptr<usb::UsbUiSink> sink,
    std::optional<Sender<time_sync::ClockWritten>> clock_view = std::nullopt);

// The clock view and the automatic synchronisation: two 1 s timers on the UI
// thread over the device rows. Start-up keeps the object for the window's life.
// The scheduler follows the program's local time on the reference time (on `pc_clock`'s
// UTC before the first reference): at each of its changes every terminal is due again,
// whatever the PC's zone.
class ClockTimers {
public:
    ClockTimers(ui::SharedGlobals& globals,
                std::shared_ptr<time_sync::TerminalTransports> transports,
                time_sync::ReferenceService reference, std::function<bool()> download_running,
                std::shared_ptr<const Clock> pc_clock = std::make_shared<SystemClock>());
    ClockTimers(const ClockTimers&) = delete;
    ClockTimers& operator=(const ClockTimers&) = delete;

    void start();
    // One tick each, at a monotonic `now` (the timers pass the real one).
    void monitor_tick(std::chrono::steady_clock::time_point now);
    void scheduler_tick(std::chrono::steady_clock::time_point now);

    const time_sync::ClockMonitor& monitor() const { return monitor_; }
    const time_sync::AutoSyncScheduler& scheduler() const { return scheduler_; }

private:
    ui::SharedGlobals& globals_;
    time_sync::ReferenceService reference_;
    std::function<bool()> download_running_;
    std::shared_ptr<const Clock> pc_clock_;
    time_sync::ClockMonitor monitor_;
    time_sync::AutoSyncScheduler scheduler_;
    QTimer monitor_timer_;
    QTimer scheduler_timer_;
};

}  // namespace zud::app
