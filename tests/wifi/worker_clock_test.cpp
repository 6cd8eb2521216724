// Clock synchronisation of Wi-Fi terminals: manual and automatic, terminals
// with and without a time policy, the identity check and the autumn window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/wifi_terminal_sim.h"
#include "support/time_zone.h"
#include "wifi/worker.h"
#include "wifi_fixture.h"

namespace zud::wifi {
namespace {

using sim::WifiTerminalSim;
using sim::WifiTerminalState;
using testing::Harness;
using Kind = time_sync::TimeSyncOutcome::Kind;
using Strings = std::vector<std::string>;
using namespace std::chrono;

// Serves one SetDateTime command per table row to a simulated terminal and checks what was posted,
// what the sink was told and what came back on the result channel. A row's setup and faults shape
// the terminal before the command, and run() compares the outcome with the row. The three tests
// differ in how the command is asked for: by hand, automatically, and by hand under several PC
// time zones. POST texts are compared whole, so the order of the JSON keys counts as well as the
// values.
constexpr const char* kId = "A1:B2:C3:D4:E5:F6";
// 2025-06-10 10:00:00 UTC, 12:00:00 in Poland.
constexpr std::int64_t kJune = 1749549600;
// 2025-10-26 00:30:00 UTC, 02:30 summer time: the hour the clocks go back.
constexpr std::int64_t kAutumnNight = 1761438600;

// The body carries local time, so 10:00 UTC in June is written as hour 12. The "automatic" key is
// sent only to a terminal that still has its time policy register.
constexpr const char* kDateManual =
    R"(/api/date {"automatic":false,"year":25,"month":6,"day":10,"hour":12,"minute":0,"second":0})";
constexpr const char* kDateAuto =
    R"(/api/date {"automatic":true,"year":25,"month":6,"day":10,"hour":12,"minute":0,"second":0})";
// Expected once no_policy() has removed the capability register, or when a manual command cannot
// read the registers at all.
constexpr const char* kDatePlain =
    R"(/api/date {"year":25,"month":6,"day":10,"hour":12,"minute":0,"second":0})";
// Follows kDatePlain and carries the same moment as UTC seconds, equal to kJune. Terminals with a
// policy are never expected to get it here.
constexpr const char* kTime = R"(/time {"time":1749549600})";
// Expected only in the rows where the program is the master, and then before the date.
constexpr const char* kPolicy1 = R"(/api/registers {"addr":31,"data":[1]})";

void no_policy(WifiTerminalState& s) {
    s.erase_register("time_sync_capability");
}

// The terminal's clock `offset` seconds from 12:00:00 local.
std::function<void(WifiTerminalState&)> clock_at(
    int offset, std::function<void(WifiTerminalState&)> more = {}) {
    // Both arguments are captured by value because the function runs later, inside run(). An
    // offset of -3 gives t = 43197, which the divisions below split into 11:59:57. The offset must
    // keep t within one day, since the date registers do not move with it.
    return [offset, more](WifiTerminalState& s) {
        int t = 12 * 3600 + offset;
        s.set_register("year", 25);
        s.set_register("month", 6);
        s.set_register("day", 10);
        s.set_register("hour", t / 3600);
        s.set_register("minute", t / 60 % 60);
        s.set_register("second", t % 60);
        // Runs last, so it can still remove or replace registers after the clock is set.
        if (more)
            more(s);
    };
}

std::function<void(WifiTerminalState&)> status(int value, bool keep = true) {
    // With keep false the register is removed and value is ignored. This is how a row gets a
    // terminal that reports no synchronisation status.
    return [value, keep](WifiTerminalState& s) {
        if (keep)
            s.set_register("time_sync_status", value);
        else
            s.erase_register("time_sync_status");
    };
}

Strings posts(const WifiTerminalSim& terminal) {
    // Reads are left out, so the rows fix only what is written to the terminal and in what order,
    // not how many GETs the worker needs first.
    Strings out;
    for (const auto& r : terminal.requests()) {
        if (r.method == "POST")
            out.push_back(r.path + " " + r.body);
    }
    return out;
}

struct Case {
    const char* name;
    bool automatic;
    // Copied to Harness::time_master. With it set, the policy is written first, and a terminal
    // status of 3 no longer makes an automatic synchronisation skip.
    bool master;
    std::function<void(WifiTerminalState&)> setup;
    std::function<void(WifiTerminalSim&)> faults;
    // Empty means that the terminal must not be written to at all.
    Strings posts;
    const char* key;  // manual: the key shown; automatic: nullptr
    Kind outcome;
    // Reference minus terminal clock, in seconds, so a terminal that is behind gives a positive
    // number. It stays 0 where the clock was set or the attempt was blocked or failed.
    std::int64_t difference = 0;
    std::int64_t reference = kJune;
};

void run(const Case& c) {
    SCOPED_TRACE(c.name);
    WifiTerminalSim terminal;
    // The terminal is prepared before the command is served, because the worker reads the
    // registers while serving it.
    if (c.setup)
        terminal.update(c.setup);
    if (c.faults)
        c.faults(terminal);
    Harness h;
    h.time_master = c.master;
    auto [results, answers] = make_channel<time_sync::TimeSyncResultMessage>();
    time_sync::TimeSyncContext context;
    context.reference.instant = h.now;
    // The reference time comes from the row and not from the machine's clock, so the expected
    // bodies are fixed.
    context.reference.utc = sys_seconds(seconds(c.reference));
    context.terminal_key = kId;
    context.request_id = 77;
    context.automatic = c.automatic;
    context.result_sender = results;
    h.serve(SetDateTime{terminal.base_url(), kId, context});

    EXPECT_EQ(posts(terminal), c.posts);
    // A manual command must make exactly one sink call, even when it fails. The outcome itself
    // goes through the channel in both modes.
    if (c.key)
        EXPECT_EQ(h.sink.calls(), Strings{std::string("time-sync ") + kId + " " + c.key});
    else
        EXPECT_TRUE(h.sink.calls().empty()) << "automatic synchronisations post nothing";
    // Does not wait: the answer must already be in the channel when serve() returns.
    auto answer = answers.try_recv();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->outcome.kind, c.outcome) << time_sync::outcome_name(answer->outcome.kind);
    EXPECT_EQ(answer->difference, c.difference);
    // The number set in the context comes back unchanged, so that an answer can be matched with
    // its request.
    EXPECT_EQ(answer->request_id, 77u);
}

TEST(WifiClock, ManualSynchronisation) {
    auto fail_registers = [](WifiTerminalSim& t) {
        t.add_fault("GET", "/api/registers", {500, ""});
    };
    // An unreadable register page does not stop a manual command: it falls back to the plain date
    // and UTC pair. A readable page with a different MAC does stop it, before anything is written.
    const Case cases[] = {
        {"policy terminal", false, false, {}, {}, {kDateManual}, "OK_TIME_SYNC", Kind::Done},
        {"policy terminal, program is the master",
         false,
         true,
         {},
         {},
         {kPolicy1, kDateManual},
         "OK_TIME_SYNC",
         Kind::Done},
        {"terminal without a policy",
         false,
         false,
         no_policy,
         {},
         {kDatePlain, kTime},
         "OK_TIME_SYNC",
         Kind::Done},
        {"date refused",
         false,
         false,
         [](WifiTerminalState& s) { s.date_reply = R"({"status":"err"})"; },
         {},
         {kDateManual},
         "ERR_TIME_SYNC",
         Kind::Failed},
        {"UTC refused",
         false,
         false,
         [](WifiTerminalState& s) {
             // Needed for this row, because only a terminal without a policy is sent /time. The
             // date is accepted first, and the refused UTC still makes the whole command fail.
             no_policy(s);
             s.time_reply = R"({"status":"no"})";
         },
         {},
         {kDatePlain, kTime},
         "ERR_TIME_SYNC",
         Kind::Failed},
        {"another terminal answers",
         false,
         false,
         [](WifiTerminalState& s) { s.set_register("mac", "\"02:00:00:00:00:01\""); },
         {},
         {},
         "ERR_TIME_SYNC",
         Kind::Failed},
        {"registers unreadable: set without a policy",
         false,
         false,
         {},
         fail_registers,
         {kDatePlain, kTime},
         "OK_TIME_SYNC",
         Kind::Done},
        {"autumn window",
         false,
         false,
         {},
         {},
         {},
         "ERR_TIME_SYNC_DST_BLOCKED",
         Kind::BlockedDst,
         0,
         kAutumnNight},
        {"terminal's own result",
         false,
         false,
         [](WifiTerminalState& s) { s.date_reply = R"({"status":"ok","sync_result":3})"; },
         {},
         {kDateManual},
         "ERR_TIME_SYNC",
         Kind::DeferredTerminalNtp},
    };
    for (const auto& c : cases)
        run(c);
}

TEST(WifiClock, AutomaticSynchronisation) {
    auto fail_registers = [](WifiTerminalSim& t) {
        t.add_fault("GET", "/api/registers", {500, ""});
    };
    // Differences of 3 and -5 seconds leave the clock alone, while 10 seconds sets it. Unlike the
    // manual test, unreadable registers fail here with nothing posted. In the autumn row the clock
    // is far from the reference, yet the block wins and no difference is reported.
    const Case cases[] = {
        {"3 s behind, no policy",
         true,
         false,
         clock_at(-3, no_policy),
         {},
         {},
         nullptr,
         Kind::SkippedWithinTolerance,
         3},
        {"5 s ahead, no policy",
         true,
         false,
         clock_at(5, no_policy),
         {},
         {},
         nullptr,
         Kind::SkippedWithinTolerance,
         -5},
        {"10 s behind, no policy",
         true,
         false,
         clock_at(-10, no_policy),
         {},
         {kDatePlain, kTime},
         nullptr,
         Kind::Done},
        {"terminal follows its own NTP",
         true,
         false,
         status(3),
         {},
         {},
         nullptr,
         Kind::SkippedTerminalNtp},
        {"terminal defers to its NTP",
         true,
         false,
         status(4),
         {},
         {},
         nullptr,
         Kind::DeferredTerminalNtp},
        {"terminal waits for the program",
         true,
         false,
         status(1),
         {},
         {kDateAuto},
         nullptr,
         Kind::AcceptedUnconfirmed},
        {"program is the master",
         true,
         true,
         status(3),
         {},
         {kPolicy1, kDateAuto},
         nullptr,
         Kind::AcceptedUnconfirmed},
        {"no synchronisation status", true, false, status(0, false), {}, {}, nullptr, Kind::Failed},
        {"terminal reports within tolerance",
         true,
         false,
         [](WifiTerminalState& s) {
             // The date has already been posted here. The terminal's own answer then decides the
             // outcome and supplies the difference of -2.
             s.date_reply = R"({"status":"ok","sync_result":2,"sync_difference_seconds":-2})";
         },
         {},
         {kDateAuto},
         nullptr,
         Kind::SkippedWithinTolerance,
         -2},
        {"registers unreadable", true, false, {}, fail_registers, {}, nullptr, Kind::Failed},
        {"autumn window",
         true,
         false,
         clock_at(-60, no_policy),
         {},
         {},
         nullptr,
         Kind::BlockedDst,
         0,
         kAutumnNight},
    };
    for (const auto& c : cases)
        run(c);
}

// The time written is the program's local time to the second on both sides of each
// change, whatever the PC's zone.
TEST(WifiClock, TheTimeWrittenIsTheProgramsLocalTimeWhateverThePcsZone) {
    // Takes local time and builds the manual form, without leading zeros, as the worker is
    // expected to write it.
    auto date = [](int month, int day, int hour, int minute, int second) {
        return std::string(R"(/api/date {"automatic":false,"year":26,"month":)") +
               std::to_string(month) + ",\"day\":" + std::to_string(day) +
               ",\"hour\":" + std::to_string(hour) + ",\"minute\":" + std::to_string(minute) +
               ",\"second\":" + std::to_string(second) + "}";
    };
    // Takes UTC, unlike date(). For example at(3, 29, 0, 59, 59) pairs with 01:59:59 local, and
    // one second later 01:00:00 UTC pairs with 03:00:00.
    auto at = [](int month, int day, int hour, int minute, int second) {
        return (sys_days(year(2026) / month / day) + hours(hour) + minutes(minute) +
                seconds(second))
            .time_since_epoch()
            .count();
    };
    // Around the autumn change the offset differs on each side: 23:58:59 UTC is 01:58:59 local at
    // two hours, and 02:01:00 UTC is 03:01:00 at one hour. On 8 March New York has already changed
    // at 07:30 UTC, but the terminals' offset is still one hour.
    const Case cases[] = {
        {"the last second of winter time",
         false,
         false,
         {},
         {},
         {date(3, 29, 1, 59, 59)},
         "OK_TIME_SYNC",
         Kind::Done,
         0,
         at(3, 29, 0, 59, 59)},
        {"the first second of summer time",
         false,
         false,
         {},
         {},
         {date(3, 29, 3, 0, 0)},
         "OK_TIME_SYNC",
         Kind::Done,
         0,
         at(3, 29, 1, 0, 0)},
        {"the last second before the autumn window",
         false,
         false,
         {},
         {},
         {date(10, 25, 1, 58, 59)},
         "OK_TIME_SYNC",
         Kind::Done,
         0,
         at(10, 24, 23, 58, 59)},
        {"the first second after the autumn window",
         false,
         false,
         {},
         {},
         {date(10, 25, 3, 1, 0)},
         "OK_TIME_SYNC",
         Kind::Done,
         0,
         at(10, 25, 2, 1, 0)},
        {"New York's change is none of the terminals'",
         false,
         false,
         {},
         {},
         {date(3, 8, 8, 30, 0)},
         "OK_TIME_SYNC",
         Kind::Done,
         0,
         at(3, 8, 7, 30, 0)},
    };
    for (const auto& zone : test::kPcZones) {
        SCOPED_TRACE(test::zone_name(zone));
        // Lives for one pass of the outer loop, so every row runs under this zone before the next
        // one is set.
        const test::ScopedTimeZone pc_zone(zone);
        for (const auto& c : cases)
            run(c);
    }
}

}  // namespace
}  // namespace zud::wifi
