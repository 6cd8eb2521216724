#include "time_sync/scheduler.h"

#include <algorithm>

#include "platform/local_time.h"

namespace zud::time_sync {

bool terminals_busy(bool download_running, const std::vector<TerminalRow>& rows) {
    return download_running || std::any_of(rows.begin(), rows.end(), [](const TerminalRow& r) {
               return r.operation_pending || r.operation_flags != 0;
           });
}

AutoSyncScheduler::AutoSyncScheduler(std::shared_ptr<TerminalTransports> transports, Submit submit)
    : transports_(std::move(transports)), submit_(std::move(submit)) {
    auto [sender, receiver] = make_channel<TimeSyncResultMessage>();
    results_sender_ = std::move(sender);
    results_ = std::move(receiver);
}

void AutoSyncScheduler::collect_results(SteadyTime now) {
    using Kind = TimeSyncOutcome::Kind;
    while (auto message = results_.try_recv()) {
        auto it = entries_.find(message->terminal_key);
        if (it == entries_.end() || it->second.pending_id != message->request_id) {
            continue;  // an answer nobody waits for
        }
        AutoSyncEntry& entry = it->second;
        entry.pending_id.reset();
        const Kind kind = message->outcome.kind;
        if (is_success(kind) && entry.kind != TerminalLink::Wifi) {
            entry.synced = true;
        }
        switch (kind) {
            case Kind::DeferredTerminalNtp:
            case Kind::BlockedDst:
                entry.sync_due = now + kSyncSoon;
                break;
            case Kind::Failed:
                entry.sync_due = now + kSyncRetry;
                break;
            default:
                entry.sync_due = now + kSyncInterval;
                break;
        }
    }
}

void AutoSyncScheduler::follow_local_time(const std::optional<std::chrono::sys_seconds>& utc,
                                          SteadyTime now) {
    if (!utc) {
        return;
    }
    const std::chrono::hours offset = local_time::utc_offset(*utc);
    if (local_offset_ && *local_offset_ != offset) {
        // The terminals hold the local time: at a change each one is an hour off until it
        // is set again. A USB terminal is set once per connection and a Wi-Fi one hourly,
        // so every one is checked again at once (in the autumn once the window has
        // passed); one already right is skipped by the tolerance. A request still pending
        // was asked before the change: its answer is not waited for.
        for (auto& [key, entry] : entries_) {
            entry.synced = false;
            entry.sync_due = now;
            entry.pending_id.reset();
        }
    }
    local_offset_ = offset;
}

void AutoSyncScheduler::tick(const std::vector<TerminalRow>& rows, const SchedulerInputs& in) {
    const SteadyTime now = in.now;
    collect_results(now);
    follow_local_time(in.utc, now);
    if (terminals_busy(in.busy, rows)) {
        return;
    }
    std::erase_if(entries_, [&](const auto& item) {
        return std::none_of(rows.begin(), rows.end(), [&](const TerminalRow& r) {
            return r.key == item.first && (r.connected_usb || r.connected_wifi);
        });
    });
    for (const TerminalRow& row : rows) {
        if (row.clock_excluded || !(row.connected_usb || row.connected_wifi)) {
            continue;
        }
        const TerminalLink kind = !row.connected_usb  ? TerminalLink::Wifi
                                  : row.usb_link == 1 ? TerminalLink::UsbHid
                                                      : TerminalLink::UsbCdc;
        auto [it, created] = entries_.try_emplace(row.key);
        AutoSyncEntry& entry = it->second;
        if (created || entry.kind != kind || entry.connection_number != row.connection_number ||
            entry.firmware_version != row.firmware_version) {
            entry = AutoSyncEntry{};
            entry.policy_due = entry.sync_due = now;
            entry.kind = kind;
            entry.connection_number = row.connection_number;
            entry.firmware_version = row.firmware_version;
        }
        if (entry.policy_snapshot != in.time_master) {
            entry.policy_snapshot = in.time_master;
            entry.policy_due = entry.sync_due = now;
        }
        if (kind != TerminalLink::UsbHid && row.firmware_version >= 13 && now >= entry.policy_due) {
            // A Wi-Fi terminal without a known address gets no policy; the due time moves all the
            // same.
            const auto address =
                kind == TerminalLink::Wifi ? transports_->wifi_address(row.key) : std::nullopt;
            if (kind != TerminalLink::Wifi || address) {
                (void)transports_->set_time_policy(kind, row.key, address, in.time_master);
            }
            entry.policy_due = now + kPolicyInterval;
        }
        const bool wanted = kind == TerminalLink::Wifi || (in.auto_sync_usb && !entry.synced);
        if (!wanted || now < entry.sync_due) {
            continue;
        }
        if (entry.pending_id) {
            if (std::chrono::floor<std::chrono::seconds>(now - entry.pending_since) <
                kPendingExpiry) {
                continue;
            }
            entry.pending_id.reset();  // its answer never came
        }
        if (!in.reference || dst_sync_blocked(current_reference_utc(*in.reference, now))) {
            continue;
        }
        entry.pending_id = ++request_counter_;
        entry.pending_since = now;
        submit_({results_sender_, row.key, transports_->wifi_address(row.key), *entry.pending_id,
                 kind, std::nullopt});
    }
}

}  // namespace zud::time_sync
