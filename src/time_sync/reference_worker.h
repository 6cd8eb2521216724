// The thread that owns the reference time: it queries at once, again every hour,
// and again before a job whenever its reference is older than 59 s; each job runs
// on it with a copy of the reference.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/channel.h"
#include "time_sync/ntp.h"
#include "time_sync/reference_time.h"

namespace zud::time_sync {

// A one-shot piece of work that needs the reference time.
using ReferenceJob = std::function<void(ReferenceTime)>;

inline constexpr std::chrono::seconds kReferenceRefresh{3600};
inline constexpr std::chrono::seconds kReferenceMaxAge{59};

// The loop's rules, without the waiting: the real loop and the tests drive it.
class ReferenceKeeper {
public:
    using Query = std::function<ReferenceTime()>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    ReferenceKeeper(Query query, Now now) : query_(std::move(query)), now_(std::move(now)) {}

    // The first query.
    void start() { refresh(); }
    // When the hourly refresh is due.
    std::chrono::steady_clock::time_point deadline() const { return last_ + kReferenceRefresh; }
    // The hour passed without a job.
    void on_timeout() { refresh(); }
    // Runs a job, refreshing first when more than 59 whole seconds passed.
    void on_job(const ReferenceJob& job);
    const ReferenceTime& reference() const { return reference_; }

private:
    void refresh();
    Query query_;
    Now now_;
    ReferenceTime reference_;
    std::chrono::steady_clock::time_point last_{};
};

// The thread's body: serves jobs until every sender is gone.
void run_reference_worker(Receiver<ReferenceJob> jobs, ReferenceKeeper keeper);

// What start-up makes once: the job inbox of the reference thread and the cache
// of its last reference. Sends to a thread that is gone are dropped silently.
struct ReferenceService {
    Sender<ReferenceJob> jobs;
    std::shared_ptr<ReferenceCache> cache;
    NtpServer server;
};

// Starts the reference thread through `start_thread` (start-up passes a QThread
// starter) with the real NTP query against `server`.
ReferenceService start_reference_service(
    const NtpServer& server, const std::function<void(std::function<void()>)>& start_thread);

}  // namespace zud::time_sync
