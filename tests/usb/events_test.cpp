// Event records, the chunk rule, the empty-record stop and the download over a pseudo-terminal.
#include <gtest/gtest.h>

#include "usb/events.h"
#include "usb/hid_worker.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using namespace std::chrono_literals;
using sim::FaultAction;
using test::fault;

std::array<std::uint8_t, 16> record(const std::string& hex) {
    auto bytes = sim::parse_hex(hex);
    std::array<std::uint8_t, 16> r{};
    std::copy_n(bytes.begin(), 16, r.begin());
    return r;
}

TEST(EventRecordTest, Decoding) {
    struct Case {
        std::string record;
        bool simple;
        std::string expected;  // "occurred kind source tag" or "!" + error
    };
    std::vector<Case> cases = {
        {"FE 00 1E 08 0F 03 18 00 12 34 56 78 01 00 01 00", true,
         "2024-03-15T08:30:00Z Start RFID 0012345678"},
        {"FE 00 1E 08 0F 03 18 00 12 34 56 78 01 01 00 00", true,
         "2024-03-15T08:30:00Z NA_SIMPLE RFID 0012345678"},
        {"FE 00 1E 08 0F 03 18 00 12 34 56 78 01 01 00 00", false,
         "2024-03-15T08:30:00Z NA RFID 0012345678"},
        {"FE 3B 3B 17 1D 02 18 AB CD EF 01 23 00 00 02 00", true,
         "2024-02-29T23:59:59Z Stop RFID ABCDEF0123"},
        {"FD 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00", true,
         "2000-01-01T00:00:00Z NA Date 0000000000"},
        {"FC 00 00 00 01 01 00 00 00 00 00 00 00 00 03 00", true,
         "2000-01-01T00:00:00Z Remote PowerON 0000000000"},
        {"10 00 00 00 01 01 00 00 00 00 00 00 00 01 04 00", true,
         "2000-01-01T00:00:00Z Break Unknown 0000000000"},
        {"FE 00 00 00 01 01 FF 00 00 00 00 00 00 00 09 00", true,
         "2255-01-01T00:00:00Z NA RFID 0000000000"},
        {"FE 00 00 00 1D 02 17 00 00 00 00 00 00 00 01 00", true, "!dzien poza zakresem: 29"},
        {"FE 00 00 00 01 00 18 00 00 00 00 00 00 00 01 00", true, "!miesiac poza zakresem: 0"},
        {"FE 00 00 00 01 0D 18 00 00 00 00 00 00 00 01 00", true, "!miesiac poza zakresem: 13"},
        {"FE 00 00 18 01 01 18 00 00 00 00 00 00 00 01 00", true, "!godzina poza zakresem: 24"},
        {"FE 00 3C 00 01 01 18 00 00 00 00 00 00 00 01 00", true, "!minuta poza zakresem: 60"},
        {"FE 3C 00 00 01 01 18 00 00 00 00 00 00 00 01 00", true, "!sekunda poza zakresem: 60"},
        {"FE 00 00 00 1F 04 18 00 00 00 00 00 00 00 01 00", true, "!dzien poza zakresem: 31"},
    };
    for (const auto& c : cases) {
        auto r = record(c.record);
        auto row = decode_event_record(r, c.simple);
        if (c.expected[0] == '!') {
            ASSERT_FALSE(row) << c.record;
            EXPECT_EQ(row.error(), c.expected.substr(1));
        } else {
            ASSERT_TRUE(row) << c.record << ": " << row.error();
            EXPECT_EQ(row->occurred_at + " " + std::string(terminals::event_kind_name(row->kind)) +
                          " " + std::string(terminals::event_type_name(row->type)) + " " + row->tag,
                      c.expected);
        }
    }
}

TEST(EventRecordTest, ChunksNeverCrossAPageOrTheEndOfMemory) {
    std::vector<std::uint32_t> cdc, hid;
    for (std::uint32_t a = 0; a < 256; a += chunk_length(a, 48)) {
        cdc.push_back(chunk_length(a, 48));
    }
    for (std::uint32_t a = 0; a < 256; a += chunk_length(a, 32)) {
        hid.push_back(chunk_length(a, 32));
    }
    EXPECT_EQ(cdc, (std::vector<std::uint32_t>{48, 48, 48, 48, 48, 16}));
    EXPECT_EQ(hid, std::vector<std::uint32_t>(8, 32));
    EXPECT_EQ(chunk_length(0x1FFFF0, 48), 16u);
    EXPECT_EQ(chunk_length(0x1FFF00, 48), 48u);
}

TEST(EventRecordTest, TheRunOfEmptyRecordsCarriesAcrossChunks) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
    EventWalk walk(true, [&](std::uint32_t e, std::uint32_t i) { progress.push_back({e, i}); });
    walk.start();
    auto valid = record("FE 00 1E 08 0F 03 18 00 12 34 56 78 01 00 01 00");
    auto bad = record("FE 00 1E 08 0F 0D 18 00 12 34 56 78 01 00 01 00");
    std::vector<std::uint8_t> chunk(48, 0xFF);
    std::copy(valid.begin(), valid.end(), chunk.begin());
    std::copy(bad.begin(), bad.end(), chunk.begin() + 16);
    EXPECT_FALSE(walk.feed(0, chunk));  // valid, invalid, empty (run 1)
    std::vector<std::uint8_t> empties(48, 0x00);
    std::uint32_t a = 48;
    int chunks = 0;
    while (!walk.feed(a, empties)) {  // 3 empties per chunk
        a += 48;
        ++chunks;
    }
    EXPECT_EQ(chunks, 10) << "the 32nd empty record is the second of the eleventh chunk";
    walk.finish();
    EXPECT_EQ(walk.events().size(), 1u);
    EXPECT_EQ(walk.invalid(), 1u);
    EXPECT_EQ(progress,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 1}, {1, 1}}));
}

// With a clock, a change of the counts goes only when the interval has passed since
// the last report; the first and the last report always go.
TEST(EventRecordTest, ProgressGoesAtMostOncePerIntervalAndAlwaysAtTheEnd) {
    sim::FakePacer clock;
    const auto start = clock.now();
    std::vector<std::pair<std::chrono::milliseconds, std::uint32_t>> reports;
    EventWalk walk(
        true,
        [&](std::uint32_t events, std::uint32_t) {
            reports.push_back(
                {std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start),
                 events});
        },
        &clock, 200ms);
    walk.start();
    const auto valid = record("FE 00 1E 08 0F 03 18 00 12 34 56 78 01 00 01 00");
    const std::vector<std::uint8_t> empty(16, 0xFF);
    const struct {
        std::chrono::milliseconds at;
        bool event;  // else an empty record: nothing changes
    } feeds[] = {{0ms, true},   {50ms, true},  {199ms, true}, {200ms, true},
                 {250ms, true}, {399ms, true}, {450ms, true}, {700ms, false}};
    std::uint32_t a = 0;
    for (const auto& f : feeds) {
        clock.advance(start + f.at - clock.now());
        if (f.event) {
            walk.feed(a, valid);
        } else {
            walk.feed(a, empty);
        }
        a += 16;
    }
    walk.finish();
    EXPECT_EQ(reports, (std::vector<std::pair<std::chrono::milliseconds, std::uint32_t>>{
                           {0ms, 0}, {200ms, 4}, {450ms, 7}, {700ms, 7}}));
}

class CdcEventsTest : public test::PtyFixture {};

// The first chunk's reply stops after 33 bytes and the rest comes after the deadline.
// Record 2 starts with 0xF0 (a valid event of an unknown source) right where the tail
// starts, so a frame taken from inside the tail would look accepted and shifted.
TEST_F(CdcEventsTest, ATailArrivingAfterTheDeadlineIsDrainedBeforeTheChunkIsAskedAgain) {
    model_.fill_records(20);
    auto shifted = model_.memory(32, 16);
    shifted[0] = 0xF0;
    std::array<std::uint8_t, 16> r2{};
    std::copy(shifted.begin(), shifted.end(), r2.begin());
    model_.set_record(2, r2);
    model_.add_fault(fault("FC0B00000000", FaultAction::LateTail, 33, 1));
    test::LateTailPort port(*scaled_, *terminal_, pacer_, env_.timing.event_read_deadline);
    test::DebugLogCapture log;
    auto d = read_events_cdc(open_link(port, env_), nullptr);
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(port.released()) << "the tail was sent";
    EXPECT_EQ(d->events.size(), 20u);
    EXPECT_EQ(d->invalid, 0u);
    EXPECT_EQ(d->events[2].tag, "0000000201");
    EXPECT_EQ(d->events[2].type, terminals::EventType::Unknown);
    EXPECT_EQ(d->events[3].tag, "0000000301");
    EXPECT_EQ(log.count_containing("USB: blad odczytu"), 1u);
    EXPECT_TRUE(log.any_contains("proba 1/3: Brak odpowiedzi urzadzenia (timeout); ponawiam"));
    EXPECT_TRUE(log.any_contains("[CDC] odrzucono 31 bajtow spoznionej odpowiedzi"));
}

// The reply to the READ at 0x0000C0 stops after 10 bytes and its other 54 come 0.1,
// 0.6 or 1.5 s after the 5 s deadline. A tail that comes within a second of quiet is
// drained before the chunk is asked again, even when it begins like an accepted
// reply (record 12's byte 9, where the tail starts, set to 0xF0); a later one is read
// before the retry's own reply, and as it does not begin with a status byte it is
// no reply: drained, and the chunk asked once more. The clock moves only by the
// link's waits, so the tail comes when the table says.
TEST_F(CdcEventsTest, ALateTailOfAChunkNeverShiftsItsRecords) {
    const struct {
        std::chrono::milliseconds late;
        bool looks_accepted;
        const char* dropped;  // the drain's debug line
    } cases[] = {
        {100ms, true, "[CDC] odrzucono 54 bajtow spoznionej odpowiedzi"},
        {600ms, true, "[CDC] odrzucono 54 bajtow spoznionej odpowiedzi"},
        {1500ms, false, "Odrzucony odczyt CDC: status 0x00; ponawiam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.late.count() << " ms after the deadline");
        model_.clear_faults();
        model_.fill_records(600);
        auto twelfth = model_.memory(12 * 16, 16);
        twelfth[9] = c.looks_accepted ? 0xF0 : 0x00;
        std::array<std::uint8_t, 16> r12{};
        std::copy(twelfth.begin(), twelfth.end(), r12.begin());
        model_.set_record(12, r12);
        model_.add_fault(fault("FC0B000000C0", FaultAction::LateTail, 10, 1));
        sim::FakePacer clock;
        const LinkEnv env{&clock, Timing{}};
        sim::ScaledPort scaled(*port_, clock, 50ms);
        test::LateTailPort port(scaled, *terminal_, clock, env.timing.event_read_deadline, c.late,
                                sim::parse_hex("FC0B000000C0"));
        test::DebugLogCapture log;
        auto d = read_events_cdc(open_link(port, env), nullptr);
        ASSERT_TRUE(d) << d.error();
        EXPECT_TRUE(port.released()) << "the tail was sent";
        ASSERT_EQ(d->events.size(), 600u);
        EXPECT_EQ(d->invalid, 0u);
        EXPECT_EQ(d->events[12].tag, c.looks_accepted ? "0000F00C01" : "0000000C01");
        EXPECT_EQ(d->events[13].tag, "0000000D01");
        EXPECT_TRUE(log.any_contains(
            "USB: blad odczytu @0x0000C0, len=48, proba 1/3: Brak odpowiedzi urzadzenia "
            "(timeout); ponawiam"));
        EXPECT_TRUE(log.any_contains(c.dropped));
    }
}

// The first chunk's reply comes with a stale copy behind it, read together with it:
// the copy is dropped, not taken for the next chunk's reply, and the input is
// cleared only before the first request and after that exchange, not before
// every chunk.
TEST(CdcEventsLineTest, BytesBeyondAReplyAreDroppedAndOnlyThenTheInputCleared) {
    sim::TerminalModel model;
    model.fill_records(20);
    model.add_fault(fault("FC0B00000000", FaultAction::StaleExtra, 0, 1));
    sim::FakePacer pacer;
    LinkEnv env{&pacer, Timing{}};
    test::InstantPort port(model, pacer);
    auto d = read_events_cdc(open_link(port, env), nullptr);
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->events.size(), 20u);
    EXPECT_EQ(d->invalid, 0u);
    EXPECT_EQ(d->events[3].tag, "0000000301") << "the second chunk's own reply";
    EXPECT_EQ(port.clears, 2);
}

TEST_F(CdcEventsTest, DownloadsUntil32EmptyRecords) {
    model_.fill_records(100);
    auto bad = record("FE 00 1E 18 0F 03 18 00 12 34 56 78 01 00 01 00");
    model_.set_record(7, bad);
    test::DebugLogCapture log;
    auto d = read_events_cdc(link(), nullptr);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->events.size(), 99u);
    EXPECT_EQ(d->invalid, 1u);
    EXPECT_EQ(d->events[0].tag, "0000000001");
    EXPECT_TRUE(
        log.contains("[WARN] Pominieto nieprawidlowe zdarzenie USB @0x000070: godzina "
                     "poza zakresem: 24"));
    EXPECT_TRUE(
        log.contains("[INFO] USB: koniec skanu po 32 kolejnych pustych rekordach @0x000830"));
    EXPECT_TRUE(
        log.contains("[INFO] USB: odczytano 99 zdarzen, pominieto 1 nieprawidlowych rekordow"));
    // Records 100 to 131 are the empty run: 8 pages of 6 chunks, then 0x800 and 0x830.
    EXPECT_EQ(model_.requests().size(), 8u * 6u + 2u);
}

TEST_F(CdcEventsTest, AChunkSucceedingOnTheThirdAttemptGoesOn) {
    model_.fill_records(3);
    model_.add_fault(fault("FC0B00000000", FaultAction::SucceedFrom, 3));
    test::DebugLogCapture log;
    auto d = read_events_cdc(link(), nullptr);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->events.size(), 3u);
    EXPECT_EQ(log.count_containing("USB: blad odczytu @0x000000, len=48, proba "), 2u);
    EXPECT_TRUE(log.any_contains(
        "[WARN] USB: blad odczytu @0x000000, len=48, proba 1/3: Brak odpowiedzi urzadzenia "
        "(timeout); ponawiam"));
    EXPECT_EQ(pacer_.sleeps(), (std::vector<std::chrono::milliseconds>{200ms, 200ms}));
}

TEST_F(CdcEventsTest, ThreeFailuresOfTheSecondChunkEndTheDownload) {
    model_.fill_records(10);
    model_.add_fault(fault("FC0B00000030", FaultAction::Status, 0xF1));
    env_.timing.progress_interval = 0ms;  // every change reported
    std::vector<std::uint32_t> events_seen;
    auto d =
        read_events_cdc(link(), [&](std::uint32_t e, std::uint32_t) { events_seen.push_back(e); });
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(),
              "Odczyt USB @0x000030, len=48, nieudany po 3 probach: Odrzucony odczyt CDC: "
              "status 0xF1");
    EXPECT_EQ(d.kind(), ErrorKind::TerminalRefused);
    EXPECT_EQ(events_seen, (std::vector<std::uint32_t>{0, 3}));
}

TEST_F(CdcEventsTest, AZeroFirstFrameIsARejectedReadHereAndAGonePortFailsEveryAttempt) {
    model_.fill_records(1);
    model_.add_fault(fault("FC0B00000000", FaultAction::ZeroFirst, 0, 1));
    test::DebugLogCapture log;
    auto d = read_events_cdc(link(), nullptr);
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(log.any_contains("proba 1/3: Odrzucony odczyt CDC: status 0x00; ponawiam"));

    model_.add_fault(fault("FC0B00000000", FaultAction::Unplug));
    auto gone = read_events_cdc(link(), nullptr);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(log.any_contains("proba 2/3: Port USB zostal zamkniety; ponawiam"));
    EXPECT_EQ(gone.kind(), ErrorKind::Other);
}

TEST_F(CdcEventsTest, Erase) {
    model_.fill_records(5);
    EXPECT_TRUE(erase_flash_usb(link()));
    EXPECT_EQ(model_.memory(0, 1)[0], 0xFF);
    model_.add_fault(fault("BB", FaultAction::Status, 0xF1));
    EXPECT_FALSE(erase_flash_usb(link()));
    model_.clear_faults();
    model_.add_fault(fault("BB", FaultAction::NoReply));
    auto before = pacer_.now();
    EXPECT_FALSE(erase_flash_usb(link()));
    EXPECT_LT(pacer_.now() - before, 4s) << "a 2 s deadline";
    EXPECT_FALSE(erase_flash_usb(UsbLink::none()));
}

class HidEraseTest : public test::HidFixture {};

class HidEventsTest : public test::HidFixture {};

// On a clock that stands still the whole download is one moment: its progress is
// the start and the final count, not one report per chunk.
TEST_F(HidEventsTest, ADownloadReportsAtMostOncePerIntervalAndItsFinalCount) {
    model_.fill_records(100);
    std::vector<std::uint32_t> reported;
    auto d =
        read_events_hid(link(), [&](std::uint32_t e, std::uint32_t) { reported.push_back(e); });
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->events.size(), 100u);
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{0, 100}));
}

TEST_F(HidEraseTest, EraseOverHid) {
    EXPECT_TRUE(erase_flash_usb(link()));
    model_.add_fault(fault("BB", FaultAction::NoReply));
    EXPECT_FALSE(erase_flash_usb(link()));
}

}  // namespace
}  // namespace zud::usb
