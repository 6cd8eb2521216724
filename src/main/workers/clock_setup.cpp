/*
 * Connects the device cards, the reference-time thread and the terminal transports. A button press
 * and the scheduler both produce jobs for the reference thread's queue, and each job can carry a
 * channel that tells the clock view what was written. The two timers run on one thread, so their
 * ticks do not overlap; each tick reads the device rows afresh.
 */
#include "main/workers/clock_setup.h"

#include <QThread>

#include "main/settings/process_settings.h"
#include "platform/date_format.h"
#include "time_sync/dispatch.h"
#include "ui/device_rows.h"
#include "ui/shared_globals.h"
#include "ui/terminal_clock_rows.h"

namespace zud::app {

time_sync::ReferenceService start_reference_thread() {
    return time_sync::start_reference_service(
        time_sync::ntp_server_from_environment(), [](std::function<void()> body) {
            QThread* thread = QThread::create(std::move(body));
            // Nothing keeps the thread pointer, so the object has to delete itself once its body
            // has returned.
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            thread->start();
        });
}

void register_time_sync_handlers(ui::SharedGlobals& globals,
                                 const time_sync::ReferenceService& reference,
                                 std::shared_ptr<time_sync::TerminalTransports> transports,
                                 std::shared_ptr<usb::UsbUiSink> sink,
                                 std::optional<Sender<time_sync::ClockWritten>> clock_view) {
    // The handler copies the job queue and the shared pointers but refers to the globals, which
    // must therefore outlive it.
    globals.devices().on_sync_device_time(
        [&globals, jobs = reference.jobs, transports, sink, clock_view](const QString& key) {
            time_sync::ManualTimeSyncJob job;
            job.terminal_key = key.toStdString();
            job.wifi_address = transports->wifi_address(job.terminal_key);
            const ui::DeviceInfos* row = ui::devices::find_row(globals.devices(), key);
            job.connected_usb = row != nullptr && row->usb_linked;
            // connected_usb is true only when a row was found, so testing it first also guards the
            // row pointer. A row of kind 1 without a USB link does not count as an old terminal.
            job.old_terminal = job.connected_usb && row->connection_kind == 1;
            // The callback shares ownership of the sink, which keeps it alive until the result
            // arrives.
            job.post_result = [sink](const std::string& terminal, const std::string& code) {
                sink->on_time_sync_result(terminal, code, std::nullopt);
            };
            job.clock_view = clock_view;
            time_sync::submit_device_time_sync(jobs, transports, std::move(job));
        });
}

ClockTimers::ClockTimers(ui::SharedGlobals& globals,
                         std::shared_ptr<time_sync::TerminalTransports> transports,
                         time_sync::ReferenceService reference,
                         std::function<bool()> download_running,
                         std::shared_ptr<const Clock> pc_clock)
    : globals_(globals),
      reference_(std::move(reference)),
      download_running_(std::move(download_running)),
      pc_clock_(std::move(pc_clock)),
      monitor_(transports),
      scheduler_(transports, [this, transports](time_sync::AutoTimeSyncJob job) {
          // This runs when the scheduler hands out a job, not during construction. It uses
          // monitor_ and reference_, both declared before scheduler_ and so destroyed after it.
          job.clock_view = monitor_.written_channel();
          time_sync::submit_auto_time_sync(reference_.jobs, transports, std::move(job));
      }) {
    QObject::connect(&monitor_timer_, &QTimer::timeout,
                     [this] { monitor_tick(std::chrono::steady_clock::now()); });
    QObject::connect(&scheduler_timer_, &QTimer::timeout,
                     [this] { scheduler_tick(std::chrono::steady_clock::now()); });
}

void ClockTimers::start() {
    monitor_timer_.start(1000);
    scheduler_timer_.start(1000);
}

void ClockTimers::monitor_tick(std::chrono::steady_clock::time_point now) {
    auto rows = ui::terminal_rows(globals_.devices());
    time_sync::MonitorInputs in;
    in.download_running = download_running_();
    in.now = now;
    in.date_format_choice = date_format();
    in.read_label = globals_.texts().text("lbl_device_clock_read").toStdString();
    monitor_.tick(rows, in);
    // The rows are a local list, so what the tick changed in them reaches the cards only through
    // this write, which has to follow the tick.
    ui::write_terminal_rows(globals_.devices(), rows);
}

void ClockTimers::scheduler_tick(std::chrono::steady_clock::time_point now) {
    time_sync::SchedulerInputs in;
    in.busy = download_running_();
    // Both flags are loaded on each tick, so a changed setting takes effect at the next one, about
    // a second later.
    in.time_master = TIME_SYNC_MODE_FLAG.load();
    in.auto_sync_usb = AUTO_SYNC_USB_FLAG.load();
    // Without a cache, or with an empty one, there is no reference and the PC clock is used below.
    in.reference = reference_.cache ? reference_.cache->load() : std::nullopt;
    in.now = now;
    // The time the terminals are set to: the reference's, the PC clock's before the first.
    in.utc = in.reference ? time_sync::current_reference_utc(*in.reference, now)
                          : std::chrono::floor<std::chrono::seconds>(pc_clock_->now());
    scheduler_.tick(ui::terminal_rows(globals_.devices()), in);
}

}  // namespace zud::app
