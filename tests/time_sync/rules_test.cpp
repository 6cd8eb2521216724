// The clock rules as tables, on an injected monotonic clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/channel.h"
#include "platform/date_format.h"
#include "sim/terminal_model.h"
#include "time_sync/rules.h"

namespace zud::time_sync {
namespace {

using namespace std::chrono;
using Kind = TimeSyncOutcome::Kind;

// Zero point of the injected clock. Contexts built by `context_at` pair it with a UTC reference,
// so passing `kT0 + x` as the current time means that x has passed since the reference was taken,
// and the results do not depend on when the tests run.
const steady_clock::time_point kT0{hours(1000)};

// Takes UTC fields, while the expected texts in these tests are the terminal's local time: one
// hour ahead in winter, two in summer.
sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// The instant and the UTC time form one pair: the rules add the monotonic time elapsed since
// `instant` to `utc`. Changing one without the other shifts the expected times.
TimeSyncContext context_at(sys_seconds reference, bool automatic = false) {
    TimeSyncContext c;
    c.reference.instant = kT0;
    c.reference.utc = reference;
    c.automatic = automatic;
    c.terminal_key = "24:0A:C4:12:AB:FE";
    return c;
}

// The bytes run from seconds up to a two-digit year, so the text is built from index 5 down to 0:
// {55, 59, 11, 10, 6, 25} gives "2025-06-10 11:59:55". The century is fixed at 20.
std::string bytes_text(const DeviceDateTime& b) {
    char text[32];
    std::snprintf(text, sizeof text, "20%02u-%02u-%02u %02u:%02u:%02u", b[5], b[4], b[3], b[2],
                  b[1], b[0]);
    return text;
}

// The autumn window at the change dates of 2024-2026: written or refused by UTC instant.
TEST(RulesTest, AutumnWindowAtTheChangeDates) {
    // The instant is UTC because local time is ambiguous here: 02:30 occurs twice in that night,
    // at 00:30 and at 01:30 UTC.
    struct Case {
        sys_seconds at;
        std::string written;  // empty: refused with DST_SYNC_BLOCKED
    };
    std::vector<Case> cases;
    // Years paired with the day of the last Sunday in October, when summer time ends.
    for (auto [y, sunday] :
         std::vector<std::pair<int, unsigned>>{{2024, 27}, {2025, 26}, {2026, 25}}) {
        char before[32], after[32];
        std::snprintf(before, sizeof before, "%d-10-%02u 01:58:59", y, sunday);
        std::snprintf(after, sizeof after, "%d-10-%02u 03:01:00", y, sunday);
        // The window opens on Saturday evening in UTC, hence `sunday - 1`. 23:58:59 UTC is
        // 01:58:59 summer time, the last second that is written; one second later the refusal
        // begins.
        cases.push_back({utc(y, 10, sunday - 1, 23, 58, 59), before});
        cases.push_back({utc(y, 10, sunday - 1, 23, 59, 0), ""});
        cases.push_back({utc(y, 10, sunday, 0, 30, 0), ""});  // summer-time 02:30
        cases.push_back({utc(y, 10, sunday, 1, 30, 0), ""});  // winter-time 02:30
        cases.push_back({utc(y, 10, sunday, 2, 0, 59), ""});
        // First second after the window: 02:01:00 UTC is 03:01:00 winter time, while 02:00:59 is
        // still refused. The refused span is therefore 23:59:00 up to, but not including, 02:01:00
        // UTC.
        cases.push_back({utc(y, 10, sunday, 2, 1, 0), after});
    }
    for (const auto& c : cases) {
        // Passing `kT0` means no time has elapsed, so the instant judged is exactly `c.at`.
        auto r = reference_to_device_datetime(context_at(c.at), kT0);
        if (c.written.empty()) {
            ASSERT_FALSE(r) << c.at.time_since_epoch().count();
            EXPECT_EQ(r.error(), "DST_SYNC_BLOCKED");
            EXPECT_EQ(r.kind(), ErrorKind::DstSyncBlocked);
            // The predicate and the conversion must agree, or a caller asking the one would expect
            // a write that the other refuses.
            EXPECT_TRUE(dst_sync_blocked(c.at));
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(bytes_text(*r), c.written);
        }
    }
}

// In spring an hour is skipped and none is repeated, so no local time is ambiguous. The two
// instants are one second apart in UTC, yet the local text jumps from 01:59:59 to 03:00:00.
TEST(RulesTest, SpringChangeIsNeverRefused) {
    auto before = reference_to_device_datetime(context_at(utc(2025, 3, 30, 0, 59, 59)), kT0);
    auto after = reference_to_device_datetime(context_at(utc(2025, 3, 30, 1, 0, 0)), kT0);
    ASSERT_TRUE(before);
    ASSERT_TRUE(after);
    EXPECT_EQ(bytes_text(*before), "2025-03-30 01:59:59");
    EXPECT_EQ(bytes_text(*after), "2025-03-30 03:00:00");
}

TEST(RulesTest, ReferenceAdvancesWithTheMonotonicClockAndStopsAt2099) {
    auto c = context_at(utc(2099, 12, 31, 22, 59, 58));
    // The fraction must be kept until the elapsed time is added: 58.6 s + 0.5 s = 59.1 s, written
    // as 59. Cutting both to whole seconds first would give 58.
    c.reference.utc += milliseconds(600);
    auto r = reference_to_device_datetime(c, kT0 + milliseconds(500));  // 22:59:59.1
    ASSERT_TRUE(r);
    EXPECT_EQ(bytes_text(*r), "2099-12-31 23:59:59");
    // 22:59:58.6 + 1.5 s is 23:00:00.1 UTC, still 2099 there but already 2100 in local winter
    // time. The limit thus applies to the local year, which the two-digit year byte has to hold.
    auto late = reference_to_device_datetime(c, kT0 + milliseconds(1500));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "reference outside recorder calendar range");
}

TEST(RulesTest, ToleranceOfAutomaticSynchronisation) {
    // Reference 2025-06-10 10:00:00 UTC = 12:00:00 local summer time.
    auto c = context_at(utc(2025, 6, 10, 10, 0, 0), true);
    // `difference` is reference minus reading, so a terminal that is behind gives a positive
    // number: 12:00:00 less 11:59:55 is 5. Exactly 5 s is still within tolerance and 6 s is
    // written. An invalid reading reports 0 but is written all the same, so 0 alone does not mean
    // that the clock is right.
    struct Case {
        std::array<std::uint8_t, 6> reading;
        bool writes;
        std::int64_t difference;
    };
    std::vector<Case> cases = {
        {{55, 59, 11, 10, 6, 25}, false, 5},  // 5 s behind
        {{3, 0, 12, 10, 6, 25}, false, -3},   // 3 s ahead
        {{54, 59, 11, 10, 6, 25}, true, 6},   // 6 s behind
        {{0, 0, 12, 10, 6, 25}, false, 0},    // exact
        {{0, 0, 12, 10, 13, 25}, true, 0},    // month 13: invalid reading
    };
    for (const auto& k : cases) {
        auto reading = make_reading(k.reading);
        // The cast makes a failure print the seconds as a number; a `uint8_t` would be streamed as
        // a character.
        EXPECT_EQ(needs_time_sync(c, reading, kT0), k.writes) << int(k.reading[0]);
        EXPECT_EQ(time_difference_seconds(c, reading, kT0).difference, k.difference);
    }
    // Same reference with `automatic` off: the tolerance does not apply, and even a reading with
    // no difference leads to a write.
    auto manual = context_at(utc(2025, 6, 10, 10, 0, 0), false);
    std::array<std::uint8_t, 6> exact{0, 0, 12, 10, 6, 25};
    EXPECT_TRUE(needs_time_sync(manual, make_reading(exact), kT0)) << "manual always writes";
}

TEST(RulesTest, ReadingValidity) {
    // Bytes in device order, seconds first. The rows check the day against its month and year (29
    // February holds in 2024 but not in 2023, and April has no 31st), and the upper limits of the
    // time fields and the year, where 99 passes and 100 does not.
    struct Case {
        std::array<std::uint8_t, 6> bytes;
        bool valid;
    };
    for (auto c : std::vector<Case>{{{0, 0, 0, 29, 2, 24}, true},
                                    {{0, 0, 0, 29, 2, 23}, false},
                                    {{0, 0, 24, 1, 1, 24}, false},
                                    {{60, 0, 0, 1, 1, 24}, false},
                                    {{0, 60, 0, 1, 1, 24}, false},
                                    {{0, 0, 0, 0, 1, 24}, false},
                                    {{0, 0, 0, 31, 4, 24}, false},
                                    {{0, 0, 0, 1, 1, 100}, false},
                                    {{59, 59, 23, 31, 12, 99}, true}}) {
        EXPECT_EQ(make_reading(c.bytes).valid, c.valid)
            << int(c.bytes[3]) << "." << int(c.bytes[4]) << "." << int(c.bytes[5]);
    }
}

TEST(RulesTest, TimeSyncReplies) {
    // Three results are possible: an error text, success with an outcome, and success without one.
    // The last is what a bare acknowledgement such as "F0 00" gives: the write was confirmed, but
    // nothing was said about how it went.
    struct Case {
        std::string reply;
        std::string error;  // empty: success
        std::optional<Kind> outcome = std::nullopt;
        std::int64_t difference = 0;
    };
    // A skip is accepted only with a difference inside the tolerance: -5 passes, while 9 is
    // rejected, as is a skip whose fourth byte is 00 instead of 01. An acknowledged reply that is
    // cut short after its result code is an error too, not a bare acknowledgement.
    std::vector<Case> cases = {
        {"F0 A2 02 01 09 00 00 00 00 00 00 00", "Nieprawidłowy wynik pominięcia korekty czasu"},
        {"F0 A2 02 00 00 00 00 00 00 00 00 00", "Nieprawidłowy wynik pominięcia korekty czasu"},
        {"F0 A2 02 01 FB FF FF FF FF FF FF FF", "", Kind::SkippedWithinTolerance, -5},
        {"F0 A2 01 00", "Niepełna lub nieprawidłowa odpowiedź synchronizacji czasu"},
        {"F0 A2 05 00 00 00 00 00 00 00 00 00", "Nieznany wynik synchronizacji czasu: 5"},
        {"F0 A2 01 02 00 00 00 00 00 00 00 00",
         "Niepełna lub nieprawidłowa odpowiedź synchronizacji czasu"},
        {"F0 A2 01 00 00 00 00 00 00 00 00 00", "", Kind::Done},
        {"F0 A2 03 00 00 00 00 00 00 00 00 00", "", Kind::DeferredTerminalNtp},
        {"F0 00", "", std::nullopt},
        {"F0", "", std::nullopt},
        {"F1 00", "Urządzenie nie potwierdziło zapisu czasu"},
        {"", "Urządzenie nie potwierdziło zapisu czasu"},
    };
    for (const auto& c : cases) {
        auto bytes = sim::parse_hex(c.reply);
        auto r = parse_time_sync_reply(bytes);
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.reply;
            EXPECT_EQ(r.error(), c.error) << c.reply;
            // A refused reply has no value, so the checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(r) << c.reply << ": " << r.error();
        // Presence is asserted before the outcome is dereferenced, which also catches an outcome
        // reported where none was expected.
        ASSERT_EQ(r->has_value(), c.outcome.has_value()) << c.reply;
        if (c.outcome) {
            EXPECT_EQ((*r)->kind, *c.outcome) << c.reply;
            EXPECT_EQ((*r)->difference, c.difference) << c.reply;
        }
    }
}

TEST(RulesTest, KeysAndLogLines) {
    // `text` is just the middle of the log line; the device, link, mode and time source are added
    // around it in the comparison below.
    struct Case {
        TimeSyncResult result;
        std::string key;
        std::string text;
    };
    // The key follows what the result means for the user: skips and an unconfirmed acceptance
    // count as OK, whereas a deferral is an error although nothing failed. In the skip text the
    // sign is always shown, even for +0, and "≤" replaces "<" when the difference is exactly at
    // the limit.
    std::vector<Case> cases = {
        {TimeSyncOutcome{Kind::Done, 0}, "OK_TIME_SYNC", "wykonana — OK"},
        {TimeSyncOutcome{Kind::SkippedWithinTolerance, 5}, "OK_TIME_SYNC",
         "pominięta — różnica +5 s ≤ ±5 s"},
        {TimeSyncOutcome{Kind::SkippedWithinTolerance, -3}, "OK_TIME_SYNC",
         "pominięta — różnica -3 s < ±5 s"},
        {TimeSyncOutcome{Kind::SkippedWithinTolerance, 0}, "OK_TIME_SYNC",
         "pominięta — różnica +0 s < ±5 s"},
        {TimeSyncOutcome{Kind::SkippedTerminalNtp, 0}, "OK_TIME_SYNC",
         "pominięta — rejestrator ma aktualny wzorzec NTP"},
        {TimeSyncOutcome{Kind::AcceptedUnconfirmed, 0}, "OK_TIME_SYNC",
         "polecenie przyjęte — firmware nie podał, czy wykonał automatyczną korektę"},
        {TimeSyncOutcome{Kind::DeferredTerminalNtp, 0}, "ERR_TIME_SYNC",
         "odroczona — pierwszeństwo synchronizacji NTP rejestratora"},
        {fail(ErrorKind::DstSyncBlocked, "DST_SYNC_BLOCKED"), "ERR_TIME_SYNC_DST_BLOCKED",
         "zablokowana — okno jesiennej zmiany czasu"},
        // Told by its kind: a failure that only reads like the block is a failure.
        {fail("Odpowiedz: DST_SYNC_BLOCKED"), "ERR_TIME_SYNC",
         "nieudana — Odpowiedz: DST_SYNC_BLOCKED"},
        {fail("device absent"), "ERR_TIME_SYNC", "nieudana — device absent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_sync_result_key(c.result), c.key) << c.text;
        EXPECT_EQ(time_sync_status_text("K715W", "USB CDC", true, "aplikacja (zegar komputera)",
                                        c.result),
                  "Synchronizacja czasu [K715W, USB CDC, automatyczna]: " + c.text +
                      "; źródło wzorca: aplikacja (zegar komputera)");
    }
    // With the source flag off, the text names the NTP host instead of the computer's clock.
    ReferenceTime ntp;
    ntp.reference_source_pc = false;
    EXPECT_EQ(reference_source_text(ntp), std::string("NTP ") + kNtpHost + " (przez aplikację)");
}

TEST(RulesTest, LogResultAnswersTheSchedulerWithTheEffectiveOutcome) {
    auto [sender, receiver] = make_channel<TimeSyncResultMessage>();
    auto c = context_at(utc(2025, 6, 10, 10, 0, 0), true);
    // The number has to come back in the messages, since the scheduler gets its answer over a
    // channel and not as a return value.
    c.request_id = 42;
    c.result_sender = sender;
    // The message carries an outcome kind even for failures: the DST refusal becomes `BlockedDst`
    // and a failure without a special kind becomes `Failed`.
    log_time_sync_result(c, "K715W", "USB CDC",
                         fail(ErrorKind::DstSyncBlocked, "DST_SYNC_BLOCKED"));
    log_time_sync_result(c, "K715W", "USB CDC", fail("device absent"));
    log_time_sync_result(c, "K715W", "USB CDC", TimeSyncOutcome{Kind::SkippedWithinTolerance, 4});
    std::vector<Kind> kinds;
    // `try_recv` returns empty once the queue is drained, which ends the loop although the sender
    // is still held here.
    while (auto m = receiver.try_recv()) {
        EXPECT_EQ(m->terminal_key, "24:0A:C4:12:AB:FE");
        EXPECT_EQ(m->request_id, 42u);
        kinds.push_back(m->outcome.kind);
        if (m->outcome.kind == Kind::SkippedWithinTolerance) {
            EXPECT_EQ(m->difference, 4);
        }
    }
    EXPECT_EQ(kinds,
              (std::vector<Kind>{Kind::BlockedDst, Kind::Failed, Kind::SkippedWithinTolerance}));
}

// A PC clock two hours ahead (a hardware clock kept in local time): the NTP answer was
// refused, and the PC's time is not written either; the refusal names both, as the
// terminal's local time in the program's date format. A reference of the PC clock alone
// (no NTP answer) is written as ever.
TEST(RulesTest, AReferenceThatRefusedItsNtpTimeWritesNothingAndNamesBothTimes) {
    auto c = context_at(utc(2025, 6, 10, 10, 0, 0));
    c.reference.reference_source_pc = true;
    // The fraction shows how the message rounds: 08:00:05.7 + 3 s is 08:00:08.7, printed as
    // 10:00:08 local time. Both clocks are carried forward by the same 3 s, so the PC side reads
    // 12:00:03.
    c.reference.refused_ntp_utc = utc(2025, 6, 10, 8, 0, 5) + milliseconds(700);
    const auto now = kT0 + seconds(3);
    // The date format is a setting shared beyond this test, so the old value is kept and put back
    // after both formats have been checked.
    const int format = date_format();
    set_date_format(0);
    // A manual synchronisation, which otherwise ignores the tolerance, is refused here just like
    // an automatic one.
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        c.automatic = automatic;
        const auto refused = reference_to_device_datetime(c, now);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.kind(), ErrorKind::ClocksDisagree);
        EXPECT_EQ(refused.error(),
                  "czas serwera NTP (10-06-2025 10:00:08) różni się od zegara komputera "
                  "(10-06-2025 12:00:03) o ponad godzinę, więc nie zapisano żadnego z nich; "
                  "sprawdź, czy zegar komputera jest ustawiony poprawnie");
        // The refusal itself is passed on as the result, so the key and the two times are derived
        // from the same failure. Its key is the general error, not the DST one.
        const TimeSyncResult result = refused.failure();
        EXPECT_EQ(time_sync_result_key(result), "ERR_TIME_SYNC");
        // The times are worked out again from the context, so `now` must be the same as in the
        // conversion for them to match the error text.
        EXPECT_EQ(refused_ntp_time(c, result, now),
                  (RefusedNtpTime{"10-06-2025 10:00:08", "10-06-2025 12:00:03"}));
    }
    set_date_format(1);
    EXPECT_EQ(refused_ntp_time(c, reference_to_device_datetime(c, now).failure(), now),
              (RefusedNtpTime{"2025-06-10 10:00:08", "2025-06-10 12:00:03"}));
    set_date_format(format);
    // Other results name nothing.
    EXPECT_EQ(refused_ntp_time(c, fail("device absent"), now), std::nullopt);
    // The context still holds the refused NTP time; it is the kind of the result that decides
    // whether the times are named.
    EXPECT_EQ(refused_ntp_time(c, TimeSyncOutcome{Kind::Done, 0}, now), std::nullopt);
    // Without a refusal the PC's time (or the NTP time) is written.
    auto pc_only = c;
    pc_only.reference.refused_ntp_utc.reset();
    auto written = reference_to_device_datetime(pc_only, now);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(bytes_text(*written), "2025-06-10 12:00:03");
    auto from_ntp = c;
    // The refused NTP time is still set in this copy, but the reference no longer comes from the
    // PC. Refusal needs both conditions, so this one is written.
    from_ntp.reference.reference_source_pc = false;
    EXPECT_TRUE(reference_to_device_datetime(from_ntp, now));
}

// The clock view hears of every synchronisation that set the clock (with the time it
// now reads) or may have changed it, and of none that left it alone.
TEST(RulesTest, LogResultTellsTheClockViewWhatTheClockReads) {
    auto [view, notices] = make_channel<ClockWritten>();
    auto c = context_at(utc(2025, 6, 10, 10, 0, 0));
    c.clock_view = view;
    // `time_known` matters only when `told` is true: a notice without a time says that the clock
    // may have changed but its reading is unknown.
    struct Case {
        const char* what;
        TimeSyncResult result;
        bool told;
        bool time_known;
    };
    // A general failure is told because the error may have come after the terminal took the time.
    // The DST window and disagreeing clocks are refusals made before anything is sent, so the
    // view's reading still holds.
    const Case cases[] = {
        {"done", TimeSyncOutcome{Kind::Done, 0}, true, true},
        {"taken unconfirmed", TimeSyncOutcome{Kind::AcceptedUnconfirmed, 0}, true, false},
        {"an error after the write", fail("Urządzenie nie potwierdziło zapisu czasu"), true, false},
        {"within tolerance", TimeSyncOutcome{Kind::SkippedWithinTolerance, 2}, false, false},
        {"the terminal's NTP", TimeSyncOutcome{Kind::SkippedTerminalNtp, 0}, false, false},
        {"deferred", TimeSyncOutcome{Kind::DeferredTerminalNtp, 0}, false, false},
        {"the autumn window", fail(ErrorKind::DstSyncBlocked, "DST_SYNC_BLOCKED"), false, false},
        {"clocks disagree", fail(ErrorKind::ClocksDisagree, "..."), false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The explicit time becomes the notice's `at` and also advances the reference: 10:00:00 +
        // 7 s gives the 10:00:07 UTC expected for a confirmed write.
        log_time_sync_result(c, "K716W", "USB CDC", k.result, kT0 + seconds(7));
        // One channel serves all cases, so the notice is taken out before the next case runs; a
        // leftover would be counted against the wrong row.
        auto notice = notices.try_recv();
        ASSERT_EQ(notice.has_value(), k.told);
        if (notice) {
            EXPECT_EQ(notice->terminal_key, "24:0A:C4:12:AB:FE");
            EXPECT_EQ(notice->at, kT0 + seconds(7));
            EXPECT_EQ(notice->utc,
                      k.time_known ? std::optional(utc(2025, 6, 10, 10, 0, 7)) : std::nullopt);
        }
    }
}

// The ±5 s limit is checked on the skip code itself, on both sides: 5 is accepted, 6 and -6 are
// not. A terminal claiming a skip with a larger difference is thus reported as an error, not as a
// clock in order.
TEST(RulesTest, Codes) {
    EXPECT_EQ(time_sync_result_from_code(2, true, 5)->kind, Kind::SkippedWithinTolerance);
    EXPECT_FALSE(time_sync_result_from_code(2, true, 6));
    EXPECT_FALSE(time_sync_result_from_code(2, true, -6));
}

}  // namespace
}  // namespace zud::time_sync
