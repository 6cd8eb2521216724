// One exchange: the HID exchange table, cmd_transceive's retry, the serial
// write retry and the frame assembly over a real pseudo-terminal.
#include <gtest/gtest.h>

#include "usb/transceive.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using namespace std::chrono_literals;
using sim::FaultAction;
using test::fault;

// Tests a single request and its reply at several levels: hid_exchange and cdc_exchange on a
// device or port, the exchange of a link's byte stream, and cmd_transceive, which adds a retry.
// HID tests shape the reports through the fake backend's queue and knobs, while serial tests
// inject faults into the model behind a pseudo-terminal. Deadlines are checked as differences on
// the fake pacer's clock and retry pauses as its recorded sleeps, so those records are cleared
// between the steps of a test that compares them twice.
class HidExchangeTest : public test::HidFixture {};

TEST_F(HidExchangeTest, DrainingDropsAStaleReplyThatOtherwiseWouldBeTaken) {
    // The stale report starts with the accepted status 0xF0, so it passes for a real reply; byte 1
    // tells them apart, 0x77 here against the model byte 1.
    std::vector<std::uint8_t> stale(64, 0);
    stale[0] = 0xF0;
    stale[1] = 0x77;
    Request request = register_read(0x00, 16);
    std::array<std::uint8_t, 64> buffer{};

    backend_.queue_stale("/dev/hidraw0", stale);
    auto drained = hid_exchange(*device_, request, buffer, true, 10s, env_);
    ASSERT_TRUE(drained);
    EXPECT_EQ(buffer[1], 1) << "the model byte of the fresh reply";

    // Queued again because the exchange above drained the first one.
    backend_.queue_stale("/dev/hidraw0", stale);
    auto kept = hid_exchange(*device_, request, buffer, false, 10s, env_);
    ASSERT_TRUE(kept);
    EXPECT_EQ(buffer[1], 0x77) << "without draining the stale report is taken";
}

// The HID transport behind the byte-stream link: a stale report is drained only
// when fresh input is asked for, and a write the layer reports short fails the
// exchange before any read only when the whole write is asked for.
TEST_F(HidExchangeTest, TheLinkFollowsTheExchangeRules) {
    std::vector<std::uint8_t> stale(64, 0);
    stale[0] = 0xF0;
    stale[1] = 0x77;
    // left_waiting shows which report was read. When kept input is taken, the stale report is
    // consumed and the fresh reply stays, hence 1. When a short write fails at once, the model has
    // still answered and that reply stays unread, also 1.
    struct Case {
        const char* name;
        bool fresh_input;
        bool whole_write;
        bool stale;
        std::optional<std::size_t> write_count;
        const char* error;         // nullptr: a reply
        std::uint8_t model_byte;   // byte 1 of the reply taken
        std::size_t left_waiting;  // input reports not read
    } cases[] = {
        {"fresh input drains", true, false, true, std::nullopt, nullptr, 1, 0},
        {"kept input is taken", false, false, true, std::nullopt, nullptr, 0x77, 1},
        {"a short write fails at once", true, true, false, 10, "Niepelny zapis HID", 0, 1},
        {"a short write is not looked at otherwise", true, false, false, 10, nullptr, 1, 0},
        {"a whole write goes on", true, true, false, std::nullopt, nullptr, 1, 0},
    };
    // The link is held in a local so that the stream pointer is not taken from a temporary that is
    // gone after the statement.
    const UsbLink hid = link();
    const ByteLink* stream = hid.stream();
    ASSERT_NE(stream, nullptr);
    for (const auto& c : cases) {
        // Empties what the previous case left unread; it would otherwise be taken as a reply and
        // spoil the count of waiting reports.
        while (backend_.queued("/dev/hidraw0") > 0) {
            std::array<std::uint8_t, 65> scratch{};
            ASSERT_TRUE(device_->read(scratch, 0ms));
        }
        if (c.stale) {
            backend_.queue_stale("/dev/hidraw0", stale);
        }
        // An empty value lets the write report its full count; 10 makes it look short although the
        // request still reaches the model.
        knobs().write_count = c.write_count;
        ExchangeRules rules{10s, c.fresh_input};
        rules.whole_write = c.whole_write;
        // This clock does not run by itself, so an unchanged time proves that the failure came
        // before any wait for a reply.
        const auto before = pacer_.now();
        Reply reply{};
        auto n = stream->exchange(register_read(0x00, 16), reply, rules);
        if (c.error) {
            ASSERT_FALSE(n) << c.name;
            EXPECT_EQ(n.error(), c.error) << c.name;
            EXPECT_EQ(pacer_.now(), before) << c.name << ": no wait for a reply";
        } else {
            ASSERT_TRUE(n) << c.name << ": " << n.error();
            EXPECT_EQ(reply[0], kAccepted) << c.name;
            EXPECT_EQ(reply[1], c.model_byte) << c.name;
        }
        EXPECT_EQ(backend_.queued("/dev/hidraw0"), c.left_waiting) << c.name;
    }
}

TEST_F(HidExchangeTest, ReportsStartingWithZeroAreSkippedUntilTheDeadline) {
    // Three reports with a zero first byte come ahead of the real one and must be passed over, not
    // returned as the reply.
    knobs().zero_first = 3;
    std::array<std::uint8_t, 64> buffer{};
    auto n = hid_exchange(*device_, register_read(0x00, 16), buffer, false, 10s, env_);
    ASSERT_TRUE(n);
    EXPECT_EQ(buffer[0], 0xF0);

    model_.add_fault(fault("FC", FaultAction::NoReply));
    // Without the zero reports only silence is left, so the time measured below is purely the wait
    // for the deadline.
    knobs().zero_first = 0;
    auto before = pacer_.now();
    auto none = hid_exchange(*device_, register_read(0x00, 16), buffer, false, 10s, env_);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Brak odpowiedzi urządzenia (timeout)");
    EXPECT_GE(pacer_.now() - before, 10s);
    EXPECT_LE(pacer_.now() - before, 11s) << "polled in 1 s steps";
}

TEST_F(HidExchangeTest, WriteAndReadFailuresAreTheLayersText) {
    // The device's own error text must come through unchanged instead of turning into a time-out.
    knobs().gone = true;
    std::array<std::uint8_t, 64> buffer{};
    auto n = hid_exchange(*device_, register_read(0x00, 16), buffer, true, 10s, env_);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), "Device gone");
}

TEST_F(HidExchangeTest, SyncRegisterFollowsTheStatusPositionRule) {
    model_.set_clock_bytes({1, 2, 3, 4, 5, 24});
    struct Case {
        const char* name;
        std::size_t report_size;
        std::optional<std::uint8_t> lead;
        std::optional<std::size_t> short_length;
        bool ok;
    };
    // For n = 6 data bytes the status may sit in byte 0 with the data from byte 1, which needs 7
    // bytes, or in byte 1 with the data from byte 2, which needs 8. So a length of 7 is enough in
    // the first layout and one short in the second. The last case has 0x12 and 0x33 in these
    // places, so neither is an accepted status.
    std::vector<Case> cases = {
        {"status in byte 0, 64 bytes", 64, std::nullopt, std::nullopt, true},
        {"status in byte 1 after 0x12, 65 bytes", 65, 0x12, std::nullopt, true},
        {"status in byte 0, exactly n + 1 bytes", 64, std::nullopt, 7, true},
        {"status in byte 0, one byte short", 64, std::nullopt, 6, false},
        {"status in byte 1, exactly n + 2 bytes", 65, 0x12, 8, true},
        {"status in byte 1, one byte short", 65, 0x12, 7, false},
        {"no status byte", 65, 0x12, std::nullopt, false},
    };
    for (const auto& c : cases) {
        knobs().report_size = c.report_size;
        knobs().lead_byte = c.lead;
        knobs().short_length = c.short_length;
        model_.clear_faults();
        // Wrapped in std::string to compare the text; comparing the bare pointers would compare
        // addresses.
        if (std::string(c.name) == "no status byte") {
            model_.add_fault(fault("FC", FaultAction::Status, 0x33));
        }
        auto r = read_sync_register(link(), 0x02, 6);
        ASSERT_EQ(r.ok(), c.ok) << c.name << ": " << r.error();
        if (c.ok) {
            EXPECT_EQ(std::vector<std::uint8_t>(r->bytes().begin(), r->bytes().end()),
                      (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 24}))
                << c.name;
        } else {
            EXPECT_EQ(r.error(), "Synchronization register READ rejected or short") << c.name;
        }
    }
}

TEST_F(HidExchangeTest, TransceiveRetriesOnceAfterHalfASecond) {
    // The first request gets no answer and the second does, so one retry is enough.
    model_.add_fault(fault("FC", FaultAction::SucceedFrom, 2));
    auto reply = cmd_transceive(link(), register_read(0x00, 16));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], 1);
    EXPECT_EQ(pacer_.sleeps(), std::vector<std::chrono::milliseconds>{500ms});

    // Starts a new record, so that the next check counts only the pauses of the call that fails
    // for good.
    pacer_.clear_sleeps();
    model_.clear_faults();
    // Both attempts stay unanswered, yet there is one pause: it lies between the attempts and none
    // follows the last.
    model_.add_fault(fault("FC", FaultAction::NoReply));
    EXPECT_FALSE(cmd_transceive(link(), register_read(0x00, 16)));
    EXPECT_EQ(pacer_.sleeps(), std::vector<std::chrono::milliseconds>{500ms}) << "one retry only";
}

TEST(TransceiveTest, NoneLinkGivesNoReplyAtOnceAndLogsNothing) {
    // Must exist before the call, or a line logged by it would be missed.
    test::DebugLogCapture log;
    EXPECT_FALSE(cmd_transceive(UsbLink::none(), register_read(0x00, 16)));
    EXPECT_TRUE(log.lines().empty());
}

// A port whose writes always fail.
class DeadPort : public SerialPort {
public:
    Status clear_input() override { return {}; }
    Status write(std::span<const std::uint8_t>) override {
        ++writes;
        // The running number in the text shows which attempt's error the retry hands back.
        return fail("write failed " + std::to_string(writes));
    }
    Status set_read_timeout(std::chrono::milliseconds) override { return {}; }
    SerialRead read(std::span<std::uint8_t>) override { return {}; }
    int writes = 0;
};

TEST(TransceiveTest, WriteRetryWaitsLongerAfterEachFailureAndReturnsTheLast) {
    sim::FakePacer pacer;
    LinkEnv env{&pacer, Timing{}};
    DeadPort port;
    std::array<std::uint8_t, 64> bytes{};
    auto s = cdc_write_with_retry(port, bytes, 3, env);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "write failed 3");
    // The pause is 150 ms times the number of failures so far. The third failure is followed by
    // its 450 ms too, although no fourth write comes.
    EXPECT_EQ(pacer.sleeps(), (std::vector<std::chrono::milliseconds>{150ms, 300ms, 450ms}));
}

class CdcFrameTest : public test::PtyFixture {};

TEST_F(CdcFrameTest, FramesInPiecesAreAssembledAndZeroFirstFramesDropped) {
    // Both faults apply to the same request: a frame starting with zero goes first and the reply
    // itself arrives in pieces. Bytes 0 and 1 are right only if the first is dropped whole and the
    // pieces are joined in step.
    model_.add_fault(fault("FC", FaultAction::Pieces, 4, 1));
    model_.add_fault(fault("FC", FaultAction::ZeroFirst, 0));
    Frame reply{};
    auto s = cdc_exchange(*scaled_, register_read(0x00, 16), reply, 10s, env_);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(reply[0], 0xF0);
    EXPECT_EQ(reply[1], 6);
}

TEST_F(CdcFrameTest, NoReplyIsATimeOutAndAGoneTerminalAClosedPort) {
    // The prefix ends in 13 06, the register and length of this read alone, so the later read of
    // register 0x00 fails because of the unplugging and not this fault.
    model_.add_fault(fault("FC0B0020001306", FaultAction::NoReply));
    Frame reply{};
    auto before = pacer_.now();
    auto s = cdc_exchange(*scaled_, register_read(0x13, 6), reply, 10s, env_);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Brak odpowiedzi urządzenia (timeout)");
    EXPECT_GE(pacer_.now() - before, 10s);

    // A vanished terminal must be told apart from a silent one, hence a different text from the
    // time-out above.
    terminal_->unplug();
    auto gone = cdc_exchange(*scaled_, register_read(0x00, 16), reply, 10s, env_);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Port USB zostal zamkniety");
}

TEST_F(CdcFrameTest, TransceiveOverSerialRetriesAndLogsTheReply) {
    test::DebugLogCapture log;
    model_.add_fault(fault("F8", FaultAction::SucceedFrom, 2));
    std::array<std::uint8_t, 1> tail{1};
    auto reply = cmd_transceive(link(), simple_request(cmd::kWifiStatus, tail));
    ASSERT_TRUE(reply);
    EXPECT_EQ(pacer_.sleeps(), std::vector<std::chrono::milliseconds>{500ms});
    // The line carries both the attempt count and the reason for the first failure, here the
    // time-out text of the lower exchange.
    EXPECT_TRUE(log.any_contains(
        "[cmd_transceive] proba 1/2 nieudana (Brak odpowiedzi urządzenia (timeout)), ponawiam "
        "po chwili"));
    EXPECT_TRUE(log.any_contains("[DEBUG] [cmd_transceive][CDC] RX: [F0, "));
}

// The info block's reply stops after two bytes and the rest comes only after
// the deadline: the next exchange drains it and takes its own reply from its
// first byte, not a frame made of the late tail and its own head.
TEST_F(CdcFrameTest, ATailArrivingAfterTheDeadlineIsNotTakenForTheNextReply) {
    // Two of the 64 bytes are sent and 62 are held back until the port releases them.
    model_.add_fault(fault("FC0B0020000010", FaultAction::LateTail, 2, 1));
    // The 10 s must equal the deadline passed to cdc_exchange below: the port counts it from the
    // first write and lets the tail out 100 ms later, after the link has given up.
    test::LateTailPort port(*scaled_, *terminal_, pacer_, 10s);
    test::DebugLogCapture log;
    Frame reply{};
    auto late = cdc_exchange(port, register_read(0x00, 16), reply, 10s, env_);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "Brak odpowiedzi urządzenia (timeout)");

    // The tail comes out while this exchange clears old input before its own request. If it were
    // kept, the frame would consist of 62 late bytes and only the first two of the new reply.
    auto next = cdc_exchange(port, register_read(0x13, 6), reply, 10s, env_);
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(port.released()) << "the tail was sent";
    // The accepted status followed by the six address bytes in order shows that the frame starts
    // at its own first byte.
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 7),
              (std::vector<std::uint8_t>{0xF0, 0x24, 0x0A, 0xC4, 0x12, 0xAB, 0xFE}));
    EXPECT_TRUE(log.any_contains("[CDC] odrzucono 62 bajtow spoznionej odpowiedzi"));

    // A clean exchange leaves nothing to drain.
    log.clear();
    // Both replies arrive whole this time, so the discard message must not appear in the log
    // emptied just before.
    ASSERT_TRUE(cdc_exchange(port, register_read(0x00, 16), reply, 10s, env_));
    ASSERT_TRUE(cdc_exchange(port, register_read(0x13, 6), reply, 10s, env_));
    EXPECT_FALSE(log.any_contains("odrzucono"));
}

TEST_F(CdcFrameTest, ARelinkedTerminalIsReachedUnderTheSameName) {
    terminal_->replug();
    // The port opened before the replug belongs to the old connection; this drops it with its
    // wrapper and opens the same link name again.
    open_port();
    Frame reply{};
    ASSERT_TRUE(cdc_exchange(*scaled_, register_read(0x00, 16), reply, 10s, env_));
    EXPECT_EQ(reply[1], 6);
}

}  // namespace
}  // namespace zud::usb
