/*
 * Keeps one reference time on one thread and hands each job a copy, so queries and jobs run one
 * after another and never overlap. The keeper decides when to query, and the loop turns its
 * deadline into a channel wait. Starting the service returns the job sender and the cache that the
 * queries fill.
 */
#include "time_sync/reference_worker.h"

namespace zud::time_sync {

void ReferenceKeeper::refresh() {
    reference_ = query_();
    // Read after the query returns, so time spent blocked in it does not age the reference.
    last_ = now_();
}

void ReferenceKeeper::on_job(const ReferenceJob& job) {
    if (std::chrono::floor<std::chrono::seconds>(now_() - last_) > kReferenceMaxAge) {
        refresh();
    }
    job(reference_);
}

void run_reference_worker(Receiver<ReferenceJob> jobs, ReferenceKeeper keeper) {
    keeper.start();
    for (;;) {
        const auto wait = keeper.deadline() - std::chrono::steady_clock::now();
        RecvStatus status = RecvStatus::Value;
        // An overdue deadline gives a negative wait, hence the clamp to zero.
        auto job = jobs.recv_timeout(std::max(std::chrono::milliseconds(0),
                                              std::chrono::ceil<std::chrono::milliseconds>(wait)),
                                     &status);
        if (status == RecvStatus::Closed) {
            return;
        }
        if (!job) {
            keeper.on_timeout();
            continue;
        }
        keeper.on_job(*job);
    }
}

ReferenceService start_reference_service(
    const NtpServer& server, const std::function<void(std::function<void()>)>& start_thread) {
    auto [jobs, inbox] = make_channel<ReferenceJob>();
    auto cache = std::make_shared<ReferenceCache>();
    NtpDeps deps;
    deps.server = server;
    ReferenceKeeper keeper([deps, cache] { return ntp_query(deps, *cache); },
                           [] { return std::chrono::steady_clock::now(); });
    // std::function needs a copyable callable, so the pair sits behind a shared pointer. The body
    // moves its contents out and may run only once.
    auto body = std::make_shared<std::pair<Receiver<ReferenceJob>, ReferenceKeeper>>(
        std::move(inbox), std::move(keeper));
    start_thread([body] { run_reference_worker(std::move(body->first), std::move(body->second)); });
    return {std::move(jobs), std::move(cache), server};
}

}  // namespace zud::time_sync
