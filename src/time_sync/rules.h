// How terminal clocks are set, on every link, in the program's local time
// (platform/local_time.h): the autumn window in which nothing is written, the 5 s
// tolerance of automatic synchronisation, outcomes, result keys, the USB
// time-sync reply and the log line of every synchronisation.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/channel.h"
#include "platform/result.h"
#include "time_sync/reference_time.h"

namespace zud::time_sync {

using Seconds = std::chrono::sys_seconds;

// The outcome of one synchronisation; only SkippedWithinTolerance carries a difference.
struct TimeSyncOutcome {
    enum class Kind {
        Done,
        SkippedWithinTolerance,
        SkippedTerminalNtp,
        AcceptedUnconfirmed,
        DeferredTerminalNtp,
        Failed,
        BlockedDst,
    };
    Kind kind = Kind::Done;
    std::int64_t difference = 0;  // seconds, positive when the terminal is behind

    bool operator==(const TimeSyncOutcome&) const = default;
};

// An outcome or an error text.
using TimeSyncResult = Result<TimeSyncOutcome>;

const char* outcome_name(TimeSyncOutcome::Kind kind);
bool is_success(TimeSyncOutcome::Kind kind);

// What the automatic scheduler hears back from every synchronisation it asked for.
struct TimeSyncResultMessage {
    TimeSyncOutcome outcome;  // the effective outcome (errors as Failed or BlockedDst)
    std::int64_t difference = 0;
    std::string terminal_key;
    std::uint64_t request_id = 0;
};

// What a synchronisation did to a terminal's clock, for the clock view: the UTC time
// the clock reads at `at` when the program set it; nothing when it may have changed
// without the program knowing to what.
struct ClockWritten {
    std::string terminal_key;
    std::optional<std::chrono::sys_seconds> utc;
    std::chrono::steady_clock::time_point at{};
};

struct TimeSyncContext {
    ReferenceTime reference;
    std::string terminal_key;
    std::uint64_t request_id = 0;
    std::optional<Sender<TimeSyncResultMessage>> result_sender;
    bool automatic = false;
    // The clock view, told of every synchronisation that may have changed the clock.
    std::optional<Sender<ClockWritten>> clock_view;
};

// Six bytes as a terminal clock holds them: second, minute, hour, day, month, year - 2000.
using DeviceDateTime = std::array<std::uint8_t, 6>;

// A terminal clock as read, with its validity.
struct TerminalReading {
    DeviceDateTime bytes{};
    bool valid = false;
};

// Range checks of a read clock: year byte <= 99, month 1-12, an existing day, h <= 23, m, s <= 59.
TerminalReading make_reading(std::span<const std::uint8_t, 6> bytes);

// Reference "now" in whole UTC seconds: utc plus the monotonic time since `instant`.
Seconds current_reference_utc(const ReferenceTime& reference,
                              std::chrono::steady_clock::time_point steady_now);

// Within the autumn window: from 01:59 summer time to 03:00:59 winter time of the last
// Sunday of October (the program's local time, platform/local_time.h), when no clock is
// written.
bool dst_sync_blocked(Seconds utc);

// Errors: "DST_SYNC_BLOCKED" (of kind DstSyncBlocked, which every result of a
// time sync carries on and the outcome and texts are told by), "reference outside
// recorder calendar range", and for a reference that refused its NTP answer (kind
// ClocksDisagree) a text naming both times: nothing is written then.
Result<DeviceDateTime> reference_to_device_datetime(const TimeSyncContext& context,
                                                    std::chrono::steady_clock::time_point now);
bool needs_time_sync(const TimeSyncContext& context, const TerminalReading& reading,
                     std::chrono::steady_clock::time_point now);
TimeSyncOutcome time_difference_seconds(const TimeSyncContext& context,
                                        const TerminalReading& reading,
                                        std::chrono::steady_clock::time_point now);

// Nothing for a plain acknowledgement, an outcome for a result block, or an error.
Result<std::optional<TimeSyncOutcome>> parse_time_sync_reply(std::span<const std::uint8_t> reply);
TimeSyncResult time_sync_result_from_code(std::uint8_t code, bool valid, std::int64_t difference);

std::string time_sync_result_key(const TimeSyncResult& result);

// A clock left as it was because the NTP answer and the PC clock lay too far apart:
// both times as the terminal's local time, the date in the program's date format,
// then hh:mm:ss.
struct RefusedNtpTime {
    std::string ntp_time;  // what the NTP server said
    std::string pc_time;   // what the PC clock said
    bool operator==(const RefusedNtpTime&) const = default;
};
// For a synchronisation refused because its reference refused its NTP answer, at
// `now`; nothing otherwise.
std::optional<RefusedNtpTime> refused_ntp_time(const TimeSyncContext& context,
                                               const TimeSyncResult& result,
                                               std::chrono::steady_clock::time_point now);
std::string time_sync_status_text(const std::string& terminal_label, const std::string& link_label,
                                  bool automatic, const std::string& source_text,
                                  const TimeSyncResult& result);
std::string reference_source_text(const ReferenceTime& reference);
// Logs the line (not for an automatic synchronisation refused by a reference whose
// refusal was logged before), answers the scheduler when the context carries its sender, and
// tells the clock view when the clock may have changed (at `now`, the monotonic time
// the worker stamps its clock readings with).
void log_time_sync_result(
    const TimeSyncContext& context, const std::string& terminal_label,
    const std::string& link_label, const TimeSyncResult& result,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace zud::time_sync
