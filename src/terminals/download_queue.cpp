#include "terminals/download_queue.h"

#include <algorithm>

#include "terminals/terminal_models.h"

namespace zud::terminals {

DownloadedBatch downloaded_batch(std::string terminal, std::int32_t model,
                                 std::vector<TerminalEvent> events) {
    const std::int32_t known = find_terminal_model(model) != nullptr ? model : 0;
    return DownloadedBatch{std::move(terminal), known, std::move(events)};
}

std::optional<DownloadStep> DownloadQueue::start(
    const std::vector<std::string>& usb_keys,
    const std::vector<std::pair<std::string, std::string>>& wifi) {
    if (running()) {
        return std::nullopt;
    }
    std::deque<DownloadJob> jobs;
    for (const auto& key : usb_keys) {
        jobs.push_back({key, std::nullopt});
    }
    for (const auto& terminal : wifi) {
        const std::string& key = terminal.first;
        const bool listed = std::any_of(jobs.begin(), jobs.end(),
                                        [&](const DownloadJob& job) { return job.key == key; });
        if (!listed) {
            jobs.push_back({key, terminal.second});
        }
    }
    queue_ = std::move(jobs);
    total_events_ = 0;
    total_invalid_ = 0;
    total_stored_ = 0;
    terminals_ = static_cast<int>(queue_.size());
    failures_.clear();
    return advance();
}

std::optional<DownloadStep> DownloadQueue::start_one(DownloadJob job) {
    if (running()) {
        return std::nullopt;
    }
    std::vector<std::string> usb;
    std::vector<std::pair<std::string, std::string>> wifi;
    if (job.wifi_address) {
        wifi.emplace_back(std::move(job.key), std::move(*job.wifi_address));
    } else {
        usb.push_back(std::move(job.key));
    }
    return start(usb, wifi);
}

void DownloadQueue::counted(std::int64_t events, std::int64_t invalid) {
    if (running()) {
        events_ = std::max<std::int64_t>(0, events);
        invalid_ = std::max<std::int64_t>(0, invalid);
    }
}

void DownloadQueue::registered(std::int64_t saved, std::int64_t inconsistent,
                               std::int64_t inserted) {
    if (running()) {
        events_ = std::max<std::int64_t>(0, saved);
        invalid_ += std::max<std::int64_t>(0, inconsistent);
        stored_ = std::max<std::int64_t>(0, inserted);
    }
}

void DownloadQueue::not_stored() {
    events_ = 0;
    invalid_ = 0;
    stored_ = 0;
}

DownloadStep DownloadQueue::next() {
    if (running()) {
        total_events_ += events_;
        total_invalid_ += invalid_;
        total_stored_ += stored_;
    }
    return advance();
}

void DownloadQueue::fail(std::string reason) {
    not_stored();
    if (current_) {
        failures_.push_back({current_->key, std::move(reason)});
    }
}

DownloadStep DownloadQueue::advance() {
    events_ = 0;
    invalid_ = 0;
    stored_ = 0;
    if (!queue_.empty()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
        return *current_;
    }
    BatchEnd end{total_events_, total_invalid_, total_stored_, terminals_, std::move(failures_)};
    current_.reset();
    total_events_ = 0;
    total_invalid_ = 0;
    total_stored_ = 0;
    terminals_ = 0;
    failures_.clear();
    return end;
}

}  // namespace zud::terminals
