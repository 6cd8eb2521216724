// Clock and policy writes with every outcome, on both links.
#include <gtest/gtest.h>

#include "usb/clock_write.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using namespace std::chrono;
using sim::FaultAction;
using test::fault;
using Kind = time_sync::TimeSyncOutcome::Kind;

// Clock bytes run second, minute, hour, day, month, two-digit year: this is 15 March 2024,
// 08:30:00.
std::array<std::uint8_t, 6> kClock{0, 30, 8, 15, 3, 24};

// Tests on the serial link, where `model_` plays the terminal and keeps the requests it received.
class CdcClockTest : public test::PtyFixture {
protected:
    // A reference of 2025-06-10 10:00:00 UTC (12:00:00 local) valid now.
    time_sync::TimeSyncContext context(bool automatic) {
        // The instant ties the UTC time to the pacer's clock, so the code under test can work out
        // the present time from how far that clock has moved since.
        time_sync::TimeSyncContext c;
        c.reference.instant = pacer_.now();
        c.reference.utc = sys_days(year(2025) / 6 / 10) + hours(10);
        c.automatic = automatic;
        return c;
    }
    // Counts the saves to one register by its low address byte. A write is a fill (FE) followed by
    // a save (FD), so counting FD frames alone counts each write once.
    int writes_to(std::uint8_t low) {
        int n = 0;
        for (const auto& q : model_.requests()) {
            n += q[0] == 0xFD && q[5] == low;
        }
        return n;
    }
};

TEST_F(CdcClockTest, WriteDatetimeOutcomesAndTexts) {
    auto w = write_datetime(link(), 0x02, kClock);
    ASSERT_TRUE(w) << w.error();
    // Success without a result block gives an empty optional: the write was accepted, but the
    // terminal said nothing about what it did.
    EXPECT_FALSE(w->has_value());
    EXPECT_EQ(model_.clock_bytes(), kClock);

    // With a reply block set, a write to 0x21 returns the terminal's own verdict: this block reads
    // as skipped within tolerance with a difference of 3.
    model_.set_sync_reply(std::array<std::uint8_t, 10>{2, 1, 3, 0, 0, 0, 0, 0, 0, 0});
    auto block = write_datetime(link(), 0x21, kClock);
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->has_value());
    EXPECT_EQ(**block, (time_sync::TimeSyncOutcome{Kind::SkippedWithinTolerance, 3}));

    struct Case {
        const char* prefix;
        FaultAction action;
        int arg;
        std::string error;
    };
    // The error tells the step that failed: F1 is a refusal, worded for the fill or the save,
    // while another unexpected status on the save means unconfirmed. Silence becomes a timeout.
    std::vector<Case> cases = {
        {"FE", FaultAction::Status, 0xF1, "Urządzenie odrzuciło zapis daty/czasu (FILLBUFFER)"},
        {"FD", FaultAction::Status, 0xF1, "Urządzenie odrzuciło zapis daty/czasu (SAVEBUFFER)"},
        {"FD", FaultAction::Status, 0x12, "Urządzenie nie potwierdziło zapisu czasu"},
        {"FE", FaultAction::NoReply, 0, "Brak odpowiedzi urządzenia (timeout)"},
    };
    for (const auto& c : cases) {
        // Faults from the previous row are removed first, or its fault could answer in place of
        // this one.
        model_.clear_faults();
        model_.add_fault(fault(c.prefix, c.action, c.arg));
        auto r = write_datetime(link(), 0x02, kClock);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

// The result tells whether the terminal supports the policy, not whether anything was written:
// true comes back both when the value already matched and when it had to be changed.
TEST_F(CdcClockTest, TimePolicy) {
    model_.set_model(6, 12);
    model_.clear_requests();
    EXPECT_EQ(*ensure_time_policy(link(), 1), false);
    EXPECT_EQ(model_.requests().size(), 1u) << "firmware 12 is not asked for the marker";

    model_.set_model(6, 13);
    // Firmware 13 is asked, but without A1 in the marker register 0x1E it counts as having no
    // policy, which is false and not an error.
    model_.set_register(0x1E, 0x00);
    EXPECT_EQ(*ensure_time_policy(link(), 1), false);

    model_.set_register(0x1E, 0xA1);
    model_.set_register(0x1F, 1);
    model_.clear_requests();
    EXPECT_EQ(*ensure_time_policy(link(), 1), true);
    EXPECT_EQ(writes_to(0x1F), 0) << "already holds the wanted value";

    EXPECT_EQ(*ensure_time_policy(link(), 0), true);
    EXPECT_EQ(writes_to(0x1F), 1);
    EXPECT_EQ(model_.reg(0x1F), 0);

    // The register holds 0 by now, so asking for 1 needs a write. The altered reply to reads of
    // 0x1F makes the check after it fail, and that is an error, unlike a missing policy.
    model_.add_fault(fault("FC0B0020001F", FaultAction::Patch, 1, -1, 5));
    auto mismatch = ensure_time_policy(link(), 1);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), "time policy readback mismatch");

    // With no link at all the answer is a plain false.
    EXPECT_EQ(*ensure_time_policy(UsbLink::none(), 1), false);
}

TEST_F(CdcClockTest, Synchronisation) {
    // `status` goes into register 0x20 and `sync_block` is the terminal's answer. The last two
    // columns count direct clock writes (0x02) and requests to the terminal (0x21), which no row
    // mixes.
    struct Case {
        const char* name;
        bool automatic;
        bool master;
        std::uint8_t firmware;
        std::array<std::uint8_t, 6> clock;
        std::uint8_t status;
        std::optional<std::array<std::uint8_t, 10>> sync_block;
        Kind outcome;
        std::int64_t difference;
        int clock_writes;
        int request_writes;
    };
    // The reference is 12:00:00 local, so `behind3` is 11:59:57 and `behind6` is 11:59:54. The
    // first is left alone and the second rewritten, which puts the limit between them. `month13`
    // is not a date, so no difference can be taken and the clock is written.
    std::array<std::uint8_t, 6> exact{0, 0, 12, 10, 6, 25};
    std::array<std::uint8_t, 6> behind3{57, 59, 11, 10, 6, 25};
    std::array<std::uint8_t, 6> behind6{54, 59, 11, 10, 6, 25};
    std::array<std::uint8_t, 6> month13{0, 0, 12, 10, 13, 25};
    std::array<std::uint8_t, 10> corrected{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Manual synchronisation writes the clock whatever it holds. Automatic runs on firmware 12
    // compare clocks, while firmware 13 goes by the status: 0x04 defers to the terminal's NTP,
    // 0x03 skips, and 0x01 sends a request. A master sends the request even for 0x04 and 0x03;
    // without a result block it ends as accepted but unconfirmed.
    std::vector<Case> cases = {
        {"manual writes an exact clock", false, false, 12, exact, 0, std::nullopt, Kind::Done, 0, 1,
         0},
        {"manual ignores a result block", false, false, 13, exact, 0, corrected, Kind::Done, 0, 1,
         0},
        {"3 s behind is tolerated", true, false, 12, behind3, 0, std::nullopt,
         Kind::SkippedWithinTolerance, 3, 0, 0},
        {"6 s behind is written", true, false, 12, behind6, 0, std::nullopt, Kind::Done, 0, 1, 0},
        {"month 13 is written", true, false, 12, month13, 0, std::nullopt, Kind::Done, 0, 1, 0},
        {"terminal NTP has priority", true, false, 13, exact, 0x04, std::nullopt,
         Kind::DeferredTerminalNtp, 0, 0, 0},
        {"terminal NTP is current", true, false, 13, exact, 0x03, std::nullopt,
         Kind::SkippedTerminalNtp, 0, 0, 0},
        {"master writes the request", true, true, 13, exact, 0x04, std::nullopt,
         Kind::AcceptedUnconfirmed, 0, 0, 1},
        {"master gets the terminal's result", true, true, 13, exact, 0x03, corrected, Kind::Done, 0,
         0, 1},
        {"no NTP flags writes the request", true, false, 13, exact, 0x01, std::nullopt,
         Kind::AcceptedUnconfirmed, 0, 0, 1},
    };
    for (const auto& c : cases) {
        model_.set_model(6, c.firmware);
        model_.set_register(0x20, c.status);
        model_.set_sync_reply(c.sync_block);
        model_.set_clock_bytes(c.clock);
        // Requests are cleared after the set-up, so the counts below cover the synchronisation
        // alone.
        model_.clear_requests();
        auto r = sync_time_usb(link(), context(c.automatic), c.master);
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(r->kind, c.outcome) << c.name;
        EXPECT_EQ(r->difference, c.difference) << c.name;
        EXPECT_EQ(writes_to(0x02), c.clock_writes) << c.name;
        EXPECT_EQ(writes_to(0x21), c.request_writes) << c.name;
        if (c.clock_writes) {
            // The reference runs on while the exchange lasts: the write is a second late at most.
            auto written = model_.clock_bytes();
            // Only the seconds may differ, and by one at most; from the minute on, the bytes must
            // equal 12:00 on 10 June 2025.
            EXPECT_LE(written[0], 1) << c.name;
            EXPECT_TRUE(std::equal(written.begin() + 1, written.end(), exact.begin() + 1))
                << c.name;
        }
    }
}

TEST_F(CdcClockTest, SynchronisationErrors) {
    auto blocked = context(false);
    // 01:00 UTC on 26 October 2025 is when European summer time ends and the local hour from 02:00
    // to 03:00 comes twice. A clock set then would be ambiguous, so even a manual synchronisation
    // is refused.
    blocked.reference.utc = sys_days(year(2025) / 10 / 26) + hours(1);
    model_.clear_requests();
    auto r = sync_time_usb(link(), blocked, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "DST_SYNC_BLOCKED");
    EXPECT_EQ(r.kind(), ErrorKind::DstSyncBlocked);
    EXPECT_TRUE(model_.requests().empty()) << "nothing is sent inside the window";

    // Even a manual synchronisation reads from the terminal; when that read goes unanswered, the
    // call fails with the timeout instead of returning an outcome.
    model_.add_fault(fault("FC0B0020000002", FaultAction::NoReply));
    auto absent = sync_time_usb(link(), context(false), false);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "Brak odpowiedzi urządzenia (timeout)");
}

class HidClockTest : public test::HidFixture {
protected:
    // The base set-up runs first, and the report size is then fixed for all tests of this class.
    void SetUp() override {
        HidFixture::SetUp();
        knobs().report_size = 65;
    }
};

TEST_F(HidClockTest, StatusInEitherByteAndRejections) {
    knobs().lead_byte = 0xFE;  // FE F0 ...: status in byte 1
    auto w = write_datetime(link(), 0x02, kClock);
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(model_.clock_bytes(), kClock);

    knobs().lead_byte.reset();
    // Reports that begin with zero are passed over until a real answer arrives, so two of them
    // must not fail the write.
    knobs().zero_first = 2;
    ASSERT_TRUE(write_datetime(link(), 0x02, kClock)) << "zero-first reports are skipped";
    knobs().zero_first = 0;

    struct Case {
        const char* prefix;
        int status;
        std::string error;
    };
    // The HID link has its own texts: F1 is a refusal, worded by step, and a status that is
    // neither success nor F1 is an invalid acknowledgement for the fill and the save alike.
    for (auto c : std::vector<Case>{{"FE", 0xF1, "Device rejected FILLBUFFER"},
                                    {"FD", 0xF1, "Device Error"},
                                    {"FE", 0x33, "Invalid HID ACK"},
                                    {"FD", 0x33, "Invalid HID ACK"}}) {
        model_.clear_faults();
        model_.add_fault(fault(c.prefix, FaultAction::Status, c.status));
        auto r = write_datetime(link(), 0x02, kClock);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

// The terminal's clock is at 11:59:57 against a reference of 12:00:00 local, so the difference is
// 3 and nothing needs writing. The master flag is set, yet the outcome still comes from comparing
// clocks, because no policy is in force.
TEST_F(HidClockTest, SynchronisationWithoutPolicyReadsTheClock) {
    model_.set_clock_bytes({57, 59, 11, 10, 6, 25});
    time_sync::TimeSyncContext c;
    c.reference.instant = pacer_.now();
    c.reference.utc = sys_days(year(2025) / 6 / 10) + hours(10);
    c.automatic = true;
    auto r = sync_time_usb(link(), c, true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind, Kind::SkippedWithinTolerance);
    EXPECT_EQ(r->difference, 3);
}

}  // namespace
}  // namespace zud::usb
