// The automatic synchronisation of terminal clocks: once a second it decides
// which connected terminals are due for a push of the program's time policy and
// for a synchronisation, sends the policies through the terminals' transports
// and submits the synchronisations to the dispatch. A plain tick over
// (state, rows, now); start-up calls it from a timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "time_sync/dispatch.h"
#include "time_sync/terminal_row.h"

namespace zud::time_sync {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::seconds kSyncInterval{3600};
inline constexpr std::chrono::seconds kSyncRetry{60};
inline constexpr std::chrono::seconds kSyncSoon{10};
inline constexpr std::chrono::seconds kPolicyInterval{60};
inline constexpr std::chrono::seconds kPendingExpiry{30};

struct AutoSyncEntry {
    SteadyTime policy_due{};
    SteadyTime sync_due{};
    std::optional<std::uint64_t> pending_id;
    SteadyTime pending_since{};
    TerminalLink kind = TerminalLink::Wifi;
    std::uint32_t connection_number = 0;
    std::int32_t firmware_version = 0;
    bool synced = false;
    std::optional<bool> policy_snapshot;
};

// What the tick reads besides the rows.
struct SchedulerInputs {
    bool busy = false;         // an event download is running
    bool time_master = false;  // the program's time policy (time_sync_mode 1)
    bool auto_sync_usb = false;
    std::optional<ReferenceTime> reference;  // the cache of the reference thread
    SteadyTime now{};
    // UTC now by the program's clock, when known: at each change of the program's local
    // time (platform/local_time.h) every terminal is due again.
    std::optional<std::chrono::sys_seconds> utc;
};

class AutoSyncScheduler {
public:
    using Submit = std::function<void(AutoTimeSyncJob)>;
    AutoSyncScheduler(std::shared_ptr<TerminalTransports> transports, Submit submit);

    void tick(const std::vector<TerminalRow>& rows, const SchedulerInputs& in);

    // Where the workers answer the automatic synchronisations.
    const std::map<std::string, AutoSyncEntry>& entries() const { return entries_; }

private:
    void collect_results(SteadyTime now);
    // After a change of the local time every terminal is due again.
    void follow_local_time(const std::optional<std::chrono::sys_seconds>& utc, SteadyTime now);

    std::shared_ptr<TerminalTransports> transports_;
    Submit submit_;
    Sender<TimeSyncResultMessage> results_sender_;
    Receiver<TimeSyncResultMessage> results_;
    std::map<std::string, AutoSyncEntry> entries_;
    std::uint64_t request_counter_ = 0;
    std::optional<std::chrono::hours> local_offset_;  // at the last tick that knew the time
};

// True while an event download runs or any row has an operation under way.
bool terminals_busy(bool download_running, const std::vector<TerminalRow>& rows);

}  // namespace zud::time_sync
