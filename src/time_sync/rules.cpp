/*
 * Decides whether a terminal clock is to be set and to which bytes, then turns the result into
 * outcomes, keys, messages and log text. References stay in UTC and are moved forward by the
 * monotonic clock; they become local wall-clock time only to be compared, shown or written.
 * reference_to_device_datetime tags its refusals with an error kind, and the later functions
 * branch on that kind rather than on the text. log_time_sync_result ends a synchronisation: it
 * answers the scheduler and the clock view before it logs.
 */
#include "time_sync/rules.h"

#include <spdlog/fmt/fmt.h>

#include "platform/date_format.h"
#include "platform/local_time.h"
#include "platform/log.h"

namespace zud::time_sync {

using namespace std::chrono;

namespace {

const char* const kDstBlocked = "DST_SYNC_BLOCKED";

bool dst_blocked(const TimeSyncResult& result) {
    return result.kind() == ErrorKind::DstSyncBlocked;
}

// The wall-clock time of a terminal reading as a time point without a zone.
Seconds reading_time(const TerminalReading& reading) {
    const auto& b = reading.bytes;
    // No range check here: callers test `reading.valid` first, as bytes outside the calendar give
    // no meaningful time. Bytes 30, 15, 10, 5, 3, 24 become 2024-03-05 10:15:30.
    year_month_day date{year(2000 + b[5]), month(b[4]), day(b[3])};
    return sys_days(date) + hours(b[2]) + minutes(b[1]) + seconds(b[0]);
}

std::string local_time_text(Seconds utc) {
    const Seconds local = local_time::reading_of(utc);
    const auto local_day = floor<days>(local);
    const year_month_day date(local_day);
    const hh_mm_ss<seconds> time(local - local_day);
    return order_date_parts(fmt::format("{:04}", static_cast<int>(date.year())),
                            fmt::format("{:02}", static_cast<unsigned>(date.month())),
                            fmt::format("{:02}", static_cast<unsigned>(date.day()))) +
           fmt::format(" {:02}:{:02}:{:02}", time.hours().count(), time.minutes().count(),
                       time.seconds().count());
}

// A reference that refused its NTP answer: the PC clock and the NTP server are too far
// apart for either to be trusted.
std::optional<RefusedNtpTime> disagreeing_times(const ReferenceTime& reference,
                                                steady_clock::time_point now) {
    // A PC reference taken because NTP gave no usable answer holds no refused time, so it does not
    // stop a write.
    if (!reference.reference_source_pc || !reference.refused_ntp_utc) {
        return std::nullopt;
    }
    // Both times are moved forward by the same monotonic interval, so the gap shown stays the one
    // found at the refusal, give or take the rounding to seconds.
    const Seconds ntp = floor<seconds>(*reference.refused_ntp_utc + (now - reference.instant));
    return RefusedNtpTime{local_time_text(ntp),
                          local_time_text(current_reference_utc(reference, now))};
}

std::string outcome_text(const TimeSyncOutcome& outcome) {
    switch (outcome.kind) {
        case TimeSyncOutcome::Kind::Done:
            return "wykonana — OK";
        case TimeSyncOutcome::Kind::SkippedWithinTolerance: {
            std::int64_t d = outcome.difference;
            // The sign follows the tolerance, which includes its edge: +5 reads "+5 s ≤ ±5 s",
            // while -3 reads "-3 s < ±5 s".
            bool edge = d == 5 || d == -5;
            return fmt::format("pominięta — różnica {:+} s {} ±5 s", d, edge ? "≤" : "<");
        }
        case TimeSyncOutcome::Kind::SkippedTerminalNtp:
            return "pominięta — rejestrator ma aktualny wzorzec NTP";
        case TimeSyncOutcome::Kind::AcceptedUnconfirmed:
            return "polecenie przyjęte — firmware nie podał, czy wykonał automatyczną korektę";
        case TimeSyncOutcome::Kind::DeferredTerminalNtp:
            return "odroczona — pierwszeństwo synchronizacji NTP rejestratora";
        case TimeSyncOutcome::Kind::Failed:
            return "nieudana";
        case TimeSyncOutcome::Kind::BlockedDst:
            return "zablokowana — okno jesiennej zmiany czasu";
    }
    // Reached only when `kind` holds a value outside the enumeration.
    return "nieudana";
}

// Gives the scheduler a kind even when there is only an error, since it picks the next attempt by
// kind. The autumn window becomes BlockedDst; every other error, ClocksDisagree included, becomes
// Failed.
TimeSyncOutcome effective_outcome(const TimeSyncResult& result) {
    if (result) {
        return *result;
    }
    return {dst_blocked(result) ? TimeSyncOutcome::Kind::BlockedDst : TimeSyncOutcome::Kind::Failed,
            0};
}

}  // namespace

const char* outcome_name(TimeSyncOutcome::Kind kind) {
    switch (kind) {
        case TimeSyncOutcome::Kind::Done:
            return "Done";
        case TimeSyncOutcome::Kind::SkippedWithinTolerance:
            return "SkippedWithinTolerance";
        case TimeSyncOutcome::Kind::SkippedTerminalNtp:
            return "SkippedTerminalNtp";
        case TimeSyncOutcome::Kind::AcceptedUnconfirmed:
            return "AcceptedUnconfirmed";
        case TimeSyncOutcome::Kind::DeferredTerminalNtp:
            return "DeferredTerminalNtp";
        case TimeSyncOutcome::Kind::Failed:
            return "Failed";
        case TimeSyncOutcome::Kind::BlockedDst:
            return "BlockedDst";
    }
    return "Failed";
}

// A skip counts as success because the clock needs no correction. A deferral or an autumn block
// does not, so the scheduler leaves a USB terminal unsynced and asks again.
bool is_success(TimeSyncOutcome::Kind kind) {
    return kind == TimeSyncOutcome::Kind::Done ||
           kind == TimeSyncOutcome::Kind::SkippedWithinTolerance ||
           kind == TimeSyncOutcome::Kind::SkippedTerminalNtp ||
           kind == TimeSyncOutcome::Kind::AcceptedUnconfirmed;
}

TerminalReading make_reading(std::span<const std::uint8_t, 6> bytes) {
    TerminalReading reading;
    std::copy(bytes.begin(), bytes.end(), reading.bytes.begin());
    unsigned s = bytes[0], m = bytes[1], h = bytes[2], d = bytes[3], mo = bytes[4], y = bytes[5];
    // A reading that fails keeps its bytes and has `valid` false. The day is tested only for zero
    // here; date.ok() rejects days the month lacks, such as 30 February.
    if (y > 99 || mo < 1 || mo > 12 || h > 23 || m > 59 || s > 59 || d < 1) {
        return reading;
    }
    year_month_day date{year(2000 + static_cast<int>(y)), month(mo), day(d)};
    reading.valid = date.ok();
    return reading;
}

// Elapsed time comes from the steady clock, so a PC clock changed after the query does not shift
// the result. Fractions are added before rounding down: a `utc` of 12:00:00.7 plus 2.5 s gives
// 12:00:03.
Seconds current_reference_utc(const ReferenceTime& reference, steady_clock::time_point steady_now) {
    auto now = reference.utc + duration_cast<nanoseconds>(steady_now - reference.instant);
    return floor<seconds>(now);
}

// Looks only at the local wall clock, so an hour that the autumn change repeats is caught on both
// passes.
bool dst_sync_blocked(Seconds utc) {
    Seconds local = local_time::reading_of(utc);
    auto local_day = floor<days>(local);
    year_month_day date(local_day);
    if (sys_days(date) !=
        sys_days(local_time::last_sunday_of_month(static_cast<int>(date.year()), 10))) {
        return false;
    }
    auto minute_of_day = duration_cast<minutes>(local - local_day).count();
    // Both ends are whole minutes and inclusive: 01:58:59 is minute 118 and allowed, 03:00:59 is
    // minute 180 and blocked, 03:01:00 is minute 181 and allowed.
    return minute_of_day >= 119 && minute_of_day <= 180;
}

Result<DeviceDateTime> reference_to_device_datetime(const TimeSyncContext& context,
                                                    steady_clock::time_point now) {
    // Tested before the autumn window, so a reference that refused its NTP answer reports
    // ClocksDisagree even inside that window.
    if (auto times = disagreeing_times(context.reference, now)) {
        return fail(ErrorKind::ClocksDisagree,
                    "czas serwera NTP (" + times->ntp_time + ") różni się od zegara komputera (" +
                        times->pc_time +
                        ") o ponad godzinę, więc nie zapisano żadnego z nich; sprawdź, czy zegar "
                        "komputera jest ustawiony poprawnie");
    }
    Seconds utc = current_reference_utc(context.reference, now);
    if (dst_sync_blocked(utc)) {
        return fail(ErrorKind::DstSyncBlocked, kDstBlocked);
    }
    Seconds local = local_time::reading_of(utc);
    auto local_day = floor<days>(local);
    year_month_day date(local_day);
    int y = static_cast<int>(date.year());
    // The year is stored as one byte counted from 2000, and 1999 would wrap to 255. The local year
    // is tested, as it can differ from the UTC year around New Year.
    if (y < 2000 || y > 2099) {
        return fail("reference outside recorder calendar range");
    }
    hh_mm_ss<seconds> time(local - local_day);
    return DeviceDateTime{static_cast<std::uint8_t>(time.seconds().count()),
                          static_cast<std::uint8_t>(time.minutes().count()),
                          static_cast<std::uint8_t>(time.hours().count()),
                          static_cast<std::uint8_t>(static_cast<unsigned>(date.day())),
                          static_cast<std::uint8_t>(static_cast<unsigned>(date.month())),
                          static_cast<std::uint8_t>(y - 2000)};
}

bool needs_time_sync(const TimeSyncContext& context, const TerminalReading& reading,
                     steady_clock::time_point now) {
    // A manual request, or a clock whose reading is invalid, needs a synchronisation whatever the
    // difference.
    if (!context.automatic || !reading.valid) {
        return true;
    }
    Seconds local = local_time::reading_of(current_reference_utc(context.reference, now));
    auto d = (local - reading_time(reading)).count();
    // Positive when the terminal is behind. A reference of 10:00:05 against a reading of 10:00:00
    // is still tolerated; 10:00:06 is not.
    return d > 5 || d < -5;
}

TimeSyncOutcome time_difference_seconds(const TimeSyncContext& context,
                                        const TerminalReading& reading,
                                        steady_clock::time_point now) {
    // The tolerance is not tested here: the kind is right only when needs_time_sync returned false
    // for the same arguments. An invalid reading gives a difference of 0.
    TimeSyncOutcome outcome{TimeSyncOutcome::Kind::SkippedWithinTolerance, 0};
    if (reading.valid) {
        Seconds local = local_time::reading_of(current_reference_utc(context.reference, now));
        outcome.difference = (local - reading_time(reading)).count();
    }
    return outcome;
}

// Layout read here: byte 0 is the acknowledgement, byte 1 marks a result block, byte 2 is the
// result code, byte 3 says whether the difference is valid, and bytes 4 to 11 hold the difference.
// Further bytes are ignored.
Result<std::optional<TimeSyncOutcome>> parse_time_sync_reply(std::span<const std::uint8_t> reply) {
    if (reply.empty() || reply[0] != 0xF0) {
        return fail("Urządzenie nie potwierdziło zapisu czasu");
    }
    // Success without an outcome: callers must tell this empty optional from a failure.
    if (reply.size() == 1 || reply[1] != 0xA2) {
        return std::optional<TimeSyncOutcome>{};
    }
    // The length is tested first, so that byte 3 and the bytes of the difference are read only
    // when present.
    if (reply.size() < 12 || reply[3] > 1) {
        return fail("Niepełna lub nieprawidłowa odpowiedź synchronizacji czasu");
    }
    std::uint64_t raw = 0;
    // The lowest byte comes first, so the loop runs from the last one down. FB followed by seven
    // FF bytes gives -5 after the cast to signed.
    for (int i = 11; i >= 4; --i) {
        raw = (raw << 8) | reply[static_cast<std::size_t>(i)];
    }
    auto result =
        time_sync_result_from_code(reply[2], reply[3] == 1, static_cast<std::int64_t>(raw));
    if (!result) {
        return result.failure();
    }
    return std::optional<TimeSyncOutcome>(*result);
}

TimeSyncResult time_sync_result_from_code(std::uint8_t code, bool valid, std::int64_t difference) {
    switch (code) {
        case 1:
            return TimeSyncOutcome{TimeSyncOutcome::Kind::Done, 0};
        case 2:
            // Uses the same limits as needs_time_sync: a reported skip without a valid difference,
            // or with one beyond 5 s, becomes an error.
            if (valid && difference >= -5 && difference <= 5) {
                return TimeSyncOutcome{TimeSyncOutcome::Kind::SkippedWithinTolerance, difference};
            }
            return fail("Nieprawidłowy wynik pominięcia korekty czasu");
        case 3:
            return TimeSyncOutcome{TimeSyncOutcome::Kind::DeferredTerminalNtp, 0};
        default:
            return fail("Nieznany wynik synchronizacji czasu: " + std::to_string(code));
    }
}

std::string time_sync_result_key(const TimeSyncResult& result) {
    if (!result) {
        return dst_blocked(result) ? "ERR_TIME_SYNC_DST_BLOCKED" : "ERR_TIME_SYNC";
    }
    // A deferral arrives as a result without an error, yet gives ERR_TIME_SYNC because is_success
    // leaves it out.
    return is_success(result->kind) ? "OK_TIME_SYNC" : "ERR_TIME_SYNC";
}

std::optional<RefusedNtpTime> refused_ntp_time(const TimeSyncContext& context,
                                               const TimeSyncResult& result,
                                               steady_clock::time_point now) {
    // The kind is looked at only once the result is known to be an error. The times are worked out
    // again for `now`, so they can be later than those in the error text.
    if (result || result.kind() != ErrorKind::ClocksDisagree) {
        return std::nullopt;
    }
    return disagreeing_times(context.reference, now);
}

std::string reference_source_text(const ReferenceTime& reference) {
    // The flag decides, not the host: `ntp_host` holds the default server name even in a PC
    // reference.
    if (reference.reference_source_pc) {
        return "aplikacja (zegar komputera)";
    }
    return "NTP " + reference.ntp_host + " (przez aplikację)";
}

std::string time_sync_status_text(const std::string& terminal_label, const std::string& link_label,
                                  bool automatic, const std::string& source_text,
                                  const TimeSyncResult& result) {
    // The autumn refusal is worded as an outcome because its error text is only the code
    // DST_SYNC_BLOCKED; other errors show their own text.
    std::string text;
    if (result) {
        text = outcome_text(*result);
    } else if (dst_blocked(result)) {
        text = outcome_text({TimeSyncOutcome::Kind::BlockedDst, 0});
    } else {
        text = "nieudana — " + result.error();
    }
    return "Synchronizacja czasu [" + terminal_label + ", " + link_label + ", " +
           (automatic ? "automatyczna" : "ręczna") + "]: " + text +
           "; źródło wzorca: " + source_text;
}

void log_time_sync_result(const TimeSyncContext& context, const std::string& terminal_label,
                          const std::string& link_label, const TimeSyncResult& result,
                          steady_clock::time_point now) {
    TimeSyncOutcome effective = effective_outcome(result);
    // Must come before the early return below: the scheduler keeps the request pending until an
    // answer with this terminal key and request id arrives or the wait expires.
    if (context.result_sender) {
        (void)context.result_sender->send(
            {effective, effective.difference, context.terminal_key, context.request_id});
    }
    // A clock set to the reference reads it now; after an unconfirmed write or an error
    // on the way (a reply lost after the write) it is not known what the clock reads.
    // Skips, deferrals and refusals left it as it was.
    const bool written = result && result->kind == TimeSyncOutcome::Kind::Done;
    // The two excluded kinds come from reference_to_device_datetime, which then yields no bytes to
    // write. With any other error the write may already have reached the terminal.
    const bool unknown = result ? result->kind == TimeSyncOutcome::Kind::AcceptedUnconfirmed
                                : result.kind() != ErrorKind::DstSyncBlocked &&
                                      result.kind() != ErrorKind::ClocksDisagree;
    if (context.clock_view && (written || unknown)) {
        ClockWritten notice{context.terminal_key, std::nullopt, now};
        if (written) {
            // Worked out for the same `now` that stamps the notice, so `utc` and `at` describe one
            // instant.
            notice.utc = current_reference_utc(context.reference, now);
        }
        (void)context.clock_view->send(std::move(notice));
    }
    // The automatic retries of a refusal that the log told before add nothing to it.
    if (context.automatic && !result && result.kind() == ErrorKind::ClocksDisagree &&
        context.reference.refusal_logged) {
        return;
    }
    std::string line = time_sync_status_text(terminal_label, link_label, context.automatic,
                                             reference_source_text(context.reference), result);
    auto log = zud::log::module("time_sync");
    // Failed covers every error except the autumn window. That block and a deferral are logged as
    // information, though neither counts as a success.
    if (effective.kind == TimeSyncOutcome::Kind::Failed) {
        log->warn("{}", line);
    } else {
        log->info("{}", line);
    }
}

}  // namespace zud::time_sync
