// The automatic synchronisation's due times, expiry, mode changes and pauses,
// ticked on an injected monotonic clock.
#include "time_sync/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "recording_transports.h"

namespace zud::time_sync {
namespace {

using namespace std::chrono;
using Kind = TimeSyncOutcome::Kind;

// The defaults give a row that the scheduler takes as UsbCdc and that qualifies for the policy.
// Link 1 is taken as UsbHid, so usb_row("K715", 1, 9) is a terminal that is synchronised but gets
// no policy.
TerminalRow usb_row(const std::string& key, int link = 2, std::int32_t firmware = 13) {
    TerminalRow r;
    r.key = key;
    r.connected_usb = true;
    r.usb_link = link;
    r.connection_number = 4;
    r.firmware_version = firmware;
    r.model_number = 716;
    return r;
}

// Starts from the USB row, so connection number 4 and firmware 13 carry over. The USB flag and
// link are cleared because the row must count as connected by Wi-Fi alone.
TerminalRow wifi_row(const std::string& key) {
    TerminalRow r = usb_row(key);
    r.connected_usb = false;
    r.connected_wifi = true;
    r.usb_link = 0;
    return r;
}

// A test sets the fields, calls tick(), and reads what came out with take_jobs() and
// take_policies(). An answer sent with answer() has no effect until the next tick takes it, so
// tests tick once more before they measure a due time.
class SchedulerTest : public ::testing::Test {
protected:
    // Noon on 7 March is far from both changes of the local time, so tests that keep this
    // reference see due times only. W1 alone has an address; a job for any other key carries
    // std::nullopt.
    SchedulerTest() {
        reference_.instant = t0_;
        reference_.utc = sys_days(year(2025) / 3 / 7) + 12h;
        reference_.reference_source_pc = false;
        transports_->addresses["W1"] = "10.0.0.7";
    }
    // `at` is an offset from t0_, not a step from the previous tick. The inputs are built anew
    // from the fixture's fields on each call, so a changed flag counts from the next tick on.
    void tick(seconds at, const std::vector<TerminalRow>& rows) {
        SchedulerInputs in;
        in.busy = busy_;
        in.time_master = time_master_;
        in.auto_sync_usb = auto_sync_usb_;
        in.reference = reference_present_ ? std::optional(reference_) : std::nullopt;
        in.now = t0_ + at;
        // The time as the clock timers give it: the reference's.
        if (reference_present_) {
            // The time advances from reference_.instant. With that at t0_ and utc at 00:59:56, a
            // tick at 4 s passes 01:00:00. Without a reference, in.utc keeps its initial value.
            in.utc = current_reference_utc(reference_, in.now);
        }
        scheduler_.tick(rows, in);
    }
    // The key and request id are copied from the job, which lets the scheduler match the answer to
    // its request. The send has to succeed even for a request already given up, so late answers
    // can be tested.
    void answer(const AutoTimeSyncJob& job, Kind kind) {
        ASSERT_TRUE(job.result_sender.send({{kind, 0}, 0, job.terminal_key, job.request_id}));
    }
    // Taking also empties the list, so an empty result means that nothing was submitted since the
    // previous take.
    std::vector<AutoTimeSyncJob> take_jobs() { return std::exchange(jobs_, {}); }
    std::vector<RecordingTransports::Policy> take_policies() {
        return std::exchange(transports_->policies, {});
    }

    const steady_clock::time_point t0_ = steady_clock::time_point(10'000s);
    std::shared_ptr<RecordingTransports> transports_ = std::make_shared<RecordingTransports>();
    std::vector<AutoTimeSyncJob> jobs_;
    // Declared after transports_ and jobs_ on purpose: the initialiser reads transports_, and
    // members are destroyed in reverse order, so the list that the callback fills outlives the
    // scheduler.
    AutoSyncScheduler scheduler_{transports_,
                                 [this](AutoTimeSyncJob job) { jobs_.push_back(std::move(job)); }};
    ReferenceTime reference_;
    bool reference_present_ = true;
    bool busy_ = false;
    bool time_master_ = false;
    bool auto_sync_usb_ = true;
};

// One terminal goes through the outcomes in turn. The job that falls due at the end of one round
// is the one answered in the next, so the size check there also guards jobs[0].
TEST_F(SchedulerTest, TheNextSynchronisationIsDueByTheOutcome) {
    struct Case {
        Kind outcome;
        seconds due;
    };
    const Case cases[] = {{Kind::Done, 3600s},
                          {Kind::SkippedWithinTolerance, 3600s},
                          {Kind::AcceptedUnconfirmed, 3600s},
                          {Kind::Failed, 60s},
                          {Kind::DeferredTerminalNtp, 10s},
                          {Kind::BlockedDst, 10s}};
    const std::vector<TerminalRow> rows{wifi_row("W1")};
    seconds at{0};
    tick(at, rows);
    auto jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 1u) << "a Wi-Fi terminal is synchronised when first seen";
    EXPECT_EQ(jobs[0].kind, TerminalLink::Wifi);
    EXPECT_EQ(jobs[0].wifi_address, "10.0.0.7");
    for (const auto& c : cases) {
        SCOPED_TRACE(outcome_name(c.outcome));
        answer(jobs[0], c.outcome);
        at += 1s;
        tick(at, rows);  // the answer is taken
        // The wait counts from the tick that took the answer. In the first round that is 1 s, so a
        // due time of 3600 s gives nothing at 3600 s and a job at 3601 s.
        tick(at + c.due - 1s, rows);
        EXPECT_TRUE(take_jobs().empty()) << "not yet due";
        at += c.due;
        tick(at, rows);
        jobs = take_jobs();
        ASSERT_EQ(jobs.size(), 1u) << "due";
    }
}

TEST_F(SchedulerTest, AnUnansweredRequestIsGivenUpAfter30SecondsAndStrayAnswersAreDropped) {
    const std::vector<TerminalRow> rows{wifi_row("W1")};
    tick(0s, rows);
    auto first = take_jobs();
    ASSERT_EQ(first.size(), 1u);
    AutoTimeSyncJob stray = first[0];
    // An id that belongs to no request the scheduler has sent, though the terminal key is right.
    stray.request_id += 100;
    answer(stray, Kind::Done);
    tick(29s, rows);
    EXPECT_TRUE(take_jobs().empty()) << "still waiting; the stray answer changed nothing";
    // Had the stray Done been accepted, the next job would be an hour away. A second job at
    // exactly 30 s shows that the first request was still open until then.
    tick(30s, rows);
    auto second = take_jobs();
    ASSERT_EQ(second.size(), 1u);
    // Ids have to grow, or the late answer to the first request could not be told from an answer
    // to the second.
    EXPECT_GT(second[0].request_id, first[0].request_id);
    answer(first[0], Kind::Done);  // the forgotten request's late answer
    tick(31s, rows);
    // The second request went out at 30 s, so 59 s is one second before it would be given up as
    // well.
    tick(59s, rows);
    EXPECT_TRUE(take_jobs().empty()) << "the new request is still pending";
}

TEST_F(SchedulerTest, UsbTerminalsAreSynchronisedOncePerConnectionWhenAutoSyncIsOn) {
    std::vector<TerminalRow> rows{usb_row("AA"), usb_row("K715", 1, 9)};
    tick(0s, rows);
    auto jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 2u);
    // The jobs come in the order of the rows, which the indexes here rely on.
    EXPECT_EQ(jobs[0].kind, TerminalLink::UsbCdc);
    EXPECT_EQ(jobs[1].kind, TerminalLink::UsbHid);
    EXPECT_EQ(jobs[0].wifi_address, std::nullopt);
    // The policy goes to the serial terminal with firmware 13 only.
    auto policies = take_policies();
    ASSERT_EQ(policies.size(), 1u);
    EXPECT_EQ(policies[0].key, "AA");
    EXPECT_EQ(policies[0].link, TerminalLink::UsbCdc);
    EXPECT_FALSE(policies[0].time_master);

    answer(jobs[0], Kind::Done);
    answer(jobs[1], Kind::Failed);
    tick(1s, rows);
    // The failure is taken at 1 s and retried 60 s later, at 61 s. The policy was last sent at 0
    // s, so its own 60 s have passed too.
    tick(61s, rows);
    jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 1u) << "the synchronised one is left alone, the failed one retried";
    EXPECT_EQ(jobs[0].terminal_key, "K715");
    EXPECT_EQ(take_policies().size(), 1u) << "the policy again after 60 s";
    answer(jobs[0], Kind::Done);
    tick(62s, rows);
    // Well past the hour after which a Wi-Fi terminal would be checked again; a synchronised USB
    // terminal has no such repeat.
    tick(5000s, rows);
    EXPECT_TRUE(take_jobs().empty());

    // A new connection (or firmware) starts over.
    rows[0].connection_number = 5;
    tick(5001s, rows);
    jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].terminal_key, "AA");

    // Without auto_sync_usb, USB terminals get only their policy.
    auto_sync_usb_ = false;
    rows[0].connection_number = 6;
    rows[1].connection_number = 6;
    // Drops the policies gathered by the ticks up to 5001 s, so that the count below belongs to
    // the tick at 6000 s alone.
    take_policies();
    tick(6000s, rows);
    EXPECT_TRUE(take_jobs().empty());
    EXPECT_EQ(take_policies().size(), 1u);
}

// At a change of the local time (the spring one, 29-03-2026 01:00:00 UTC) every terminal
// is due again, USB and Wi-Fi alike, one whose request was pending too (its late answer
// is not taken). A tick that does not know the time sees no change.
TEST_F(SchedulerTest, AChangeOfTheLocalTimeMakesEveryTerminalDueAgain) {
    reference_.utc = sys_days(year(2026) / 3 / 29) + 59min + 56s;  // 01:59:56 winter time
    std::vector<TerminalRow> rows{usb_row("AA"), usb_row("K715", 1, 9), usb_row("BB"),
                                  wifi_row("W1")};
    tick(0s, rows);
    auto jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 4u);
    std::optional<AutoTimeSyncJob> bb_before;
    for (const auto& job : jobs) {
        // BB is left unanswered so that its request is still open when the local time changes.
        if (job.terminal_key == "BB") {
            bb_before = job;
        } else {
            answer(job, Kind::Done);
        }
    }
    ASSERT_TRUE(bb_before);
    tick(1s, rows);
    EXPECT_TRUE(take_jobs().empty()) << "BB's request is still pending";

    // The tick without a reference comes between two ticks before the change. Neither losing the
    // time nor getting it back may count as a change, so the tick at 3 s submits nothing.
    reference_present_ = false;
    tick(2s, rows);
    reference_present_ = true;
    tick(3s, rows);  // 00:59:59 UTC
    EXPECT_TRUE(take_jobs().empty()) << "no change yet";

    tick(4s, rows);  // 01:00:00 UTC: 03:00:00 summer time
    jobs = take_jobs();
    std::vector<std::string> keys;
    for (const auto& job : jobs) {
        keys.push_back(job.terminal_key);
    }
    // Sorted because this test is about which terminals are asked, not in which order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"AA", "BB", "K715", "W1"}));
    answer(*bb_before, Kind::Done);  // the answer to BB's request of before the change
    tick(5s, rows);
    // The requests of 4 s are given up after 30 s, at 34 s, so all four are sent anew here. BB is
    // among them, which shows that its old Done did not settle the new request.
    tick(35s, rows);
    jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 4u) << "none answered since the change: all asked again";
    for (const auto& job : jobs) {
        answer(job, Kind::SkippedWithinTolerance);
    }
    tick(36s, rows);
    tick(3000s, rows);
    EXPECT_TRUE(take_jobs().empty()) << "synchronised again";
    // The answers were taken at 36 s, and 36 + 3600 = 3636. The three USB terminals stay quiet
    // because their connections have not changed.
    tick(3636s, rows);
    jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 1u) << "the Wi-Fi terminal's hourly check";
    EXPECT_EQ(jobs[0].terminal_key, "W1");
}

// The autumn change (25-10-2026 01:00:00 UTC) falls inside the window in which nothing
// is written: the terminals are due at the change and set once the window has passed,
// at 03:01:00 winter time, the USB one too (set once per connection before).
TEST_F(SchedulerTest, TheAutumnChangeIsFollowedOnceTheWindowHasPassed) {
    reference_.utc = sys_days(year(2026) / 10 / 24) + 23h + 58min;  // 01:58 summer time
    const std::vector<TerminalRow> rows{usb_row("AA"), wifi_row("W1")};
    tick(0s, rows);
    auto jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& job : jobs) {
        answer(job, Kind::Done);
    }
    tick(1s, rows);
    // The start is 23:58:00 UTC, so 3720 s is 01:00:00, the change itself. W1's hourly check falls
    // due at 3601 s, yet nothing is sent at 3719 s: the window already holds it back before the
    // change.
    for (seconds at : {60s, 3719s, 3720s, 3721s, 7379s}) {  // 23:59 .. 02:00:59 UTC
        tick(at, rows);
        EXPECT_TRUE(take_jobs().empty()) << at.count();
    }
    tick(7380s, rows);  // 02:01:00 UTC
    jobs = take_jobs();
    std::vector<std::string> keys;
    for (const auto& job : jobs) {
        keys.push_back(job.terminal_key);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"AA", "W1"}));
}

TEST_F(SchedulerTest, AModeChangePushesThePolicyAndSynchronisesAgainAtOnce) {
    const std::vector<TerminalRow> rows{wifi_row("W1"), usb_row("AA")};
    tick(0s, rows);
    for (const auto& job : take_jobs()) {
        answer(job, Kind::Done);
    }
    take_policies();
    tick(1s, rows);
    // Short of both the hourly check and the 60 s repeat of the policy, so what follows at 31 s
    // can come only from the mode change.
    tick(30s, rows);
    EXPECT_TRUE(take_jobs().empty());
    EXPECT_TRUE(take_policies().empty());

    time_master_ = true;
    tick(31s, rows);
    auto policies = take_policies();
    ASSERT_EQ(policies.size(), 2u);
    EXPECT_TRUE(policies[0].time_master);
    auto jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 1u) << "the Wi-Fi terminal; the USB one stays synchronised";
    EXPECT_EQ(jobs[0].terminal_key, "W1");
}

TEST_F(SchedulerTest, NothingIsSubmittedWhileBusyWithoutAReferenceOrInTheAutumnWindow) {
    std::vector<TerminalRow> rows{wifi_row("W1"), wifi_row("W2")};
    busy_ = true;
    tick(0s, rows);
    busy_ = false;
    // Only W2 has an operation running, but W1 gets no job or policy either: one occupied row
    // holds back the whole tick.
    rows[1].operation_flags = 0b100;
    tick(1s, rows);
    rows[1].operation_flags = 0;
    rows[1].operation_pending = true;
    tick(2s, rows);
    EXPECT_TRUE(take_jobs().empty());
    EXPECT_TRUE(take_policies().empty());

    rows[1].operation_pending = false;
    // A missing reference stops the jobs but not the policies, which carry no time taken from it.
    reference_present_ = false;
    tick(3s, rows);
    EXPECT_TRUE(take_jobs().empty());
    // W2 has no address: no policy for it.
    auto policies = take_policies();
    ASSERT_EQ(policies.size(), 1u);
    EXPECT_EQ(policies[0].key, "W1");

    // The last Sunday of October: 02:00 local after the change, inside the window.
    reference_present_ = true;
    reference_.utc = sys_days(year(2025) / 10 / 26) + 0h + 59min + 50s;
    // The reference is re-anchored at 4 s, so the tick at 14 s adds 10 s to 00:59:50 and lands on
    // 01:00:00 UTC.
    reference_.instant = t0_ + 4s;
    tick(14s, rows);
    EXPECT_TRUE(take_jobs().empty());

    reference_.utc = sys_days(year(2025) / 3 / 7) + 12h;
    tick(15s, rows);
    auto jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].terminal_key, "W2");
    EXPECT_EQ(jobs[1].wifi_address, std::nullopt) << "submitted all the same, without an address";

    rows[0].clock_excluded = true;
    // With neither connection flag set, W2 counts as disconnected although its row is still passed
    // in.
    rows[1].connected_wifi = false;
    for (const auto& job : jobs) {
        answer(job, Kind::Failed);
    }
    tick(100s, rows);
    EXPECT_TRUE(take_jobs().empty());
    EXPECT_TRUE(scheduler_.entries().count("W2") == 0) << "no row shows it connected";
    EXPECT_TRUE(scheduler_.entries().count("W1") == 1) << "excluded, but still connected";
}

}  // namespace
}  // namespace zud::time_sync
