// Time synchronisations, automatic and manual, queued to the reference thread:
// there each gets the current reference and is handed to the worker of the
// terminal's transport; when no worker takes it, the job reports the failure
// itself (to the scheduler, or to the user).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "time_sync/reference_worker.h"
#include "time_sync/transport.h"

namespace zud::time_sync {

inline constexpr const char* kAutoDispatchError = "device transport unavailable";
inline constexpr const char* kManualDispatchError =
    "Brak połączenia z rejestratorem lub wątek komunikacji jest niedostępny";

struct AutoTimeSyncJob {
    Sender<TimeSyncResultMessage> result_sender;
    std::string terminal_key;
    std::optional<std::string> wifi_address;
    std::uint64_t request_id = 0;
    TerminalLink kind = TerminalLink::Wifi;
    std::optional<Sender<ClockWritten>> clock_view;  // told when the clock was set
};

// Shows a result to the user: terminal key, result key ("ERR_TIME_SYNC", ...).
using TimeSyncResultPoster = std::function<void(const std::string&, const std::string&)>;

struct ManualTimeSyncJob {
    std::string terminal_key;
    std::optional<std::string> wifi_address;
    bool connected_usb = false;
    bool old_terminal = false;  // the row's USB link is the first-generation one
    TimeSyncResultPoster post_result;
    std::optional<Sender<ClockWritten>> clock_view;  // told when the clock was set
};

// The job bodies, run on the reference thread.
void device_transport_dispatch(const AutoTimeSyncJob& job, TerminalTransports& transports,
                               const ReferenceTime& reference);
void manual_transport_dispatch(const ManualTimeSyncJob& job, TerminalTransports& transports,
                               const ReferenceTime& reference);

// Queue a job; a reference thread that is gone drops it silently.
void submit_auto_time_sync(const Sender<ReferenceJob>& jobs,
                           std::shared_ptr<TerminalTransports> transports, AutoTimeSyncJob job);
void submit_device_time_sync(const Sender<ReferenceJob>& jobs,
                             std::shared_ptr<TerminalTransports> transports, ManualTimeSyncJob job);

}  // namespace zud::time_sync
