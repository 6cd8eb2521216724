/*
 * Runs queued time synchronisations: each submit function wraps its job in a closure for the
 * reference thread, which calls it with a reference time. The dispatch function then copies the
 * job's data into a TimeSyncContext and offers it to a transport. If the transport declines, or a
 * Wi-Fi job has no address, the failure is logged here; once a transport accepts, the dispatch
 * function does nothing more.
 */
#include "time_sync/dispatch.h"

namespace zud::time_sync {

const char* link_label(TerminalLink link) {
    switch (link) {
        case TerminalLink::UsbHid:
            return "USB HID";
        case TerminalLink::UsbCdc:
            return "USB CDC";
        case TerminalLink::Wifi:
            break;
    }
    return "Wi-Fi";
}

namespace {

// A Wi-Fi terminal without a known address gets no command at all.
bool hand_over(TerminalTransports& transports, TerminalLink link, const std::string& key,
               const std::optional<std::string>& address, const TimeSyncContext& context) {
    if (link == TerminalLink::Wifi && !address) {
        return false;
    }
    return transports.sync_time(link, key, address, context);
}

}  // namespace

void device_transport_dispatch(const AutoTimeSyncJob& job, TerminalTransports& transports,
                               const ReferenceTime& reference) {
    TimeSyncContext context;
    context.reference = reference;
    context.terminal_key = job.terminal_key;
    context.request_id = job.request_id;
    context.result_sender = job.result_sender;
    context.automatic = true;
    context.clock_view = job.clock_view;
    if (hand_over(transports, job.kind, job.terminal_key, job.wifi_address, context)) {
        return;
    }
    // The context holds request_id and result_sender, so this failure stays tied to the request
    // that asked for the synchronisation.
    log_time_sync_result(context, job.terminal_key, "dispatch", fail(kAutoDispatchError));
}

void manual_transport_dispatch(const ManualTimeSyncJob& job, TerminalTransports& transports,
                               const ReferenceTime& reference) {
    TimeSyncContext context;
    context.reference = reference;
    context.terminal_key = job.terminal_key;
    context.automatic = false;
    context.clock_view = job.clock_view;
    // The USB flag is tested first, so old_terminal matters only for a USB row: connected_usb
    // false with old_terminal true still gives Wi-Fi.
    const TerminalLink link = !job.connected_usb ? TerminalLink::Wifi
                              : job.old_terminal ? TerminalLink::UsbHid
                                                 : TerminalLink::UsbCdc;
    if (hand_over(transports, link, job.terminal_key, job.wifi_address, context)) {
        return;
    }
    const TimeSyncResult failed = fail(kManualDispatchError);
    log_time_sync_result(context, job.terminal_key, link_label(link), failed);
    // Calling an empty std::function throws, so a job without a poster ends with the log entry
    // alone.
    if (job.post_result) {
        job.post_result(job.terminal_key, time_sync_result_key(failed));
    }
}

// The closure owns the job and a share of the transports, which keeps both alive after the caller
// returns and until the reference thread has run it.
void submit_auto_time_sync(const Sender<ReferenceJob>& jobs,
                           std::shared_ptr<TerminalTransports> transports, AutoTimeSyncJob job) {
    (void)jobs.send(
        [transports = std::move(transports), job = std::move(job)](ReferenceTime reference) {
            device_transport_dispatch(job, *transports, reference);
        });
}

void submit_device_time_sync(const Sender<ReferenceJob>& jobs,
                             std::shared_ptr<TerminalTransports> transports,
                             ManualTimeSyncJob job) {
    (void)jobs.send(
        [transports = std::move(transports), job = std::move(job)](ReferenceTime reference) {
            manual_transport_dispatch(job, *transports, reference);
        });
}

}  // namespace zud::time_sync
