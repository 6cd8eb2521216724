/*
 * Keeps a running clock per eligible terminal between sparse readings. Each tick first forgets
 * terminals that are gone or no longer eligible, then drains the two channels, and only then
 * renews the text and sends new requests row by row. Readings and write notices both end up in
 * held_, as a time value plus the steady-clock moment it belongs to, and the text is that value
 * plus the time elapsed since. connections_ decides what is remembered: the entries of held_ and
 * last_request_ are dropped with it.
 */
#include "time_sync/monitor.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>

#include "platform/date_format.h"
#include "platform/local_time.h"
#include "time_sync/scheduler.h"

namespace zud::time_sync {
namespace {

using namespace std::chrono;

// Eligible apart from the busy state and the operation flags.
bool base_eligible(const TerminalRow& row) {
    return row.firmware_version >= 12 && known_clock_model(row.model_number) &&
           !row.clock_excluded && clock_capable_link(row);
}

// False for a row on the USB HID link as well; the code below treats false as Wi-Fi.
bool over_usb(const TerminalRow& row) {
    return row.connected_usb &&
           row.usb_link != terminals::connection_code(terminals::ConnectionKind::UsbHid);
}

// -1 stands for a value not known yet. Request ids start at 1, so id 0 makes a late answer to an
// earlier request match no row.
void reset_clock_fields(TerminalRow& row) {
    row.clock_text.clear();
    row.sd_card_status = -1;
    row.sd_csv_capability = false;
    row.clock_request_pending = false;
    row.clock_request_id = 0;
    row.terminal_time_policy = -1;
}

// The bytes run from seconds up to the year less 2000: {9, 5, 14, 7, 3, 25} gives 2025-03-07
// 14:05:09. Nothing is range-checked here, so call it only for a reading marked valid.
Seconds local_value(const DeviceDateTime& b) {
    return sys_days(year(2000 + b[5]) / month(b[4]) / day(b[3])) + hours(b[2]) + minutes(b[1]) +
           seconds(b[0]);
}

}  // namespace

// Tries the offset, then asks the rule whether it holds at the resulting instant. With summer time
// at +2, noon in July tried with 1 gives 11:00 UTC, where the rule says 2, so the result is empty;
// tried with 2 it gives 10:00 UTC.
std::optional<Seconds> device_timestamp_offset(Seconds local, int offset_hours) {
    const Seconds utc = local - hours(offset_hours);
    if (local_time::utc_offset(utc) != hours(offset_hours)) {
        return std::nullopt;
    }
    return utc;
}

std::vector<Seconds> device_clock_collect(Seconds local) {
    std::vector<Seconds> out;
    for (int offset : {1, 2}) {
        if (auto utc = device_timestamp_offset(local, offset)) {
            out.push_back(*utc);
        }
    }
    return out;
}

std::string device_clock_text(Seconds local, int date_format_choice, bool fresh,
                              const std::string& read_label) {
    const auto day_point = floor<days>(local);
    const year_month_day date(day_point);
    const hh_mm_ss time(local - day_point);
    const std::string text =
        order_date_parts(fmt::format("{:04}", static_cast<int>(date.year())),
                         fmt::format("{:02}", static_cast<unsigned>(date.month())),
                         fmt::format("{:02}", static_cast<unsigned>(date.day())),
                         date_format_choice) +
        fmt::format("   {:02}:{:02}:{:02}", time.hours().count(), time.minutes().count(),
                    time.seconds().count());
    return fresh ? "[" + read_label + "] " + text : text;
}

// A policy of -1 does not count, so a newly connected terminal is left out until a reading has
// brought its policy.
bool ntp_terminal_present(const std::vector<TerminalRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const TerminalRow& r) {
        return r.firmware_version >= 13 && r.terminal_time_policy == 0 &&
               known_clock_model(r.model_number) && !r.clock_excluded && clock_capable_link(r);
    });
}

ClockMonitor::ClockMonitor(std::shared_ptr<TerminalTransports> transports)
    : transports_(std::move(transports)) {
    auto [sender, receiver] = make_channel<ClockReading>();
    sender_ = std::move(sender);
    readings_ = std::move(receiver);
    auto [written_sender, written] = make_channel<ClockWritten>();
    written_sender_ = std::move(written_sender);
    written_ = std::move(written);
}

// The value belongs to the moment it was received and is not advanced to now. A time stored by
// take_written counts too, since it is held as UTC.
std::optional<Seconds> ClockMonitor::placed_utc(const std::string& key) const {
    auto it = held_.find(key);
    if (it == held_.end() || !it->second.utc) {
        return std::nullopt;
    }
    return it->second.value;
}

void ClockMonitor::take_reading(std::vector<TerminalRow>& rows, const ClockReading& reading,
                                bool busy) {
    // Every condition ties the answer to the request the row still waits for: same connection, id
    // and firmware, and the same kind of link. An answer that arrives while terminals are busy is
    // dropped.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const TerminalRow& r) {
        return r.key == reading.terminal_key && r.connection_number == reading.connection_number &&
               r.clock_request_id == reading.request_id &&
               r.firmware_version == reading.firmware_version && base_eligible(r) &&
               r.operation_flags == 0 && !busy && over_usb(r) != reading.via_wifi;
    });
    if (row == rows.end()) {
        return;  // an old request, another connection, or nobody waits
    }
    row->clock_request_pending = false;
    row->sd_card_status = reading.sd_status_known ? reading.sd_card_status : -1;
    row->sd_csv_capability = reading.sd_csv_capability;
    // A policy of 2 leaves the value from an earlier reading in place.
    if (reading.terminal_time_policy != 2) {
        row->terminal_time_policy = reading.terminal_time_policy;
    }
    // The status values above are kept even when the time is invalid; only the clock text
    // disappears, later in the same tick.
    if (!reading.reading.valid) {
        held_.erase(reading.terminal_key);
        return;
    }
    const Seconds local = local_value(reading.reading.bytes);
    const std::vector<Seconds> candidates = device_clock_collect(local);
    // Starts as plain local time and stays so when no candidate exists or when two cannot be told
    // apart.
    Held held{reading.received, local, false};
    if (candidates.size() == 1) {
        held.value = candidates[0];
        held.utc = true;
    } else if (candidates.size() == 2) {
        auto last = held_.find(reading.terminal_key);
        if (last != held_.end() && last->second.utc) {
            // The previous placed value, run forward, picks between the two candidates. They lie
            // an hour apart, so at most one is within the 3 s tolerance: after 00:59:50 UTC and 10
            // s, a local 02:00:00 matches 01:00:00 UTC, not 00:00:00.
            const Seconds predicted =
                last->second.value + floor<seconds>(reading.received - last->second.received);
            for (const Seconds candidate : candidates) {
                if (abs(candidate - predicted) <= kPlacementTolerance) {
                    held.value = candidate;
                    held.utc = true;
                    break;
                }
            }
        }
    }
    held_[reading.terminal_key] = held;
}

// A clock just set: what was read before is not shown after it, nor what was asked
// before it (its answer no longer matches the row's request); the time set is shown
// when known, and the terminal is asked again at once.
void ClockMonitor::take_written(std::vector<TerminalRow>& rows, const ClockWritten& notice) {
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const TerminalRow& r) { return r.key == notice.terminal_key; });
    if (row == rows.end() || connections_.count(notice.terminal_key) == 0) {
        return;
    }
    if (notice.utc) {
        held_[notice.terminal_key] = Held{notice.at, *notice.utc, true, true};
    } else {
        held_.erase(notice.terminal_key);
    }
    row->clock_request_pending = false;
    row->clock_request_id = 0;
    // Without this entry the interval check passes, so the same tick can already send the new
    // request.
    last_request_.erase(notice.terminal_key);
}

void ClockMonitor::tick(std::vector<TerminalRow>& rows, const MonitorInputs& in) {
    const bool busy = terminals_busy(in.download_running, rows);

    std::erase_if(connections_, [&](const auto& item) {
        return std::none_of(rows.begin(), rows.end(), [&](const TerminalRow& r) {
            return r.key == item.first && base_eligible(r);
        });
    });
    auto remembered = [&](const std::string& key) { return connections_.count(key) != 0; };
    std::erase_if(last_request_, [&](const auto& item) { return !remembered(item.first); });
    std::erase_if(held_, [&](const auto& item) { return !remembered(item.first); });

    while (auto reading = readings_.try_recv()) {
        take_reading(rows, *reading, busy);
    }
    while (auto notice = written_.try_recv()) {
        take_written(rows, *notice);
    }

    for (TerminalRow& row : rows) {
        if (!base_eligible(row)) {
            reset_clock_fields(row);
            continue;
        }
        const Connection connection{row.connection_number, row.firmware_version, !over_usb(row)};
        auto known = connections_.find(row.key);
        // A new connection number, firmware version or kind of link makes it a new connection,
        // even under the same key.
        if (known == connections_.end() || !(known->second == connection)) {
            reset_clock_fields(row);
            row.operation_pending = false;
            connections_[row.key] = connection;
            // What the terminal said on its earlier connection is not shown on this one.
            held_.erase(row.key);
            last_request_.erase(row.key);
        }

        row.clock_text.clear();
        if (auto held = held_.find(row.key); held != held_.end()) {
            // Elapsed time comes from the steady clock, so changing the PC clock does not move the
            // text. A UTC value is converted after adding it, so the text follows a summer-time
            // change; an unplaced one just runs on.
            const auto elapsed = floor<seconds>(in.now - held->second.received);
            const Seconds at = held->second.value + elapsed;
            row.clock_text = device_clock_text(
                held->second.utc ? local_time::reading_of(at) : at, in.date_format_choice,
                elapsed == seconds::zero() && !held->second.written, in.read_label);
        }

        // The held clock keeps running meanwhile, but any request is abandoned, and the terminal
        // is asked again as soon as the work ends.
        if (busy || row.operation_flags != 0) {
            row.clock_request_pending = false;
            row.clock_request_id = 0;
            last_request_.erase(row.key);
            continue;
        }
        if (row.clock_request_pending) {
            continue;
        }
        if (auto last = last_request_.find(row.key);
            last != last_request_.end() && in.now - last->second < kClockRequestInterval) {
            continue;
        }
        const std::uint32_t id = ++request_counter_;
        ClockRequest request{sender_, row.key, row.connection_number, id, row.firmware_version};
        bool sent = false;
        if (over_usb(row)) {
            sent = transports_->read_clock(TerminalLink::UsbCdc, std::nullopt, std::move(request));
        } else if (auto address = transports_->wifi_address(row.key)) {
            sent = transports_->read_clock(TerminalLink::Wifi, address, std::move(request));
        }
        // Only a request that was taken starts the 10 s interval; a refused one, or a Wi-Fi row
        // without an address, is tried again on the next tick.
        if (sent) {
            row.clock_request_pending = true;
            row.clock_request_id = id;
            last_request_[row.key] = in.now;
        }
    }
}

}  // namespace zud::time_sync
