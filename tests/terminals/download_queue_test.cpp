// The download queue of a batch of terminals and the one conversion of a
// terminal's downloaded events.
#include "terminals/download_queue.h"

#include <gtest/gtest.h>

namespace zud::terminals {
namespace {

using Wifi = std::vector<std::pair<std::string, std::string>>;

DownloadJob usb(const char* key) {
    return {key, std::nullopt};
}
DownloadJob wifi(const char* key, const char* address) {
    return {key, std::string(address)};
}

// The job a step asks to read; fails the test when the step ended the batch.
DownloadJob job_of(const std::optional<DownloadStep>& step) {
    EXPECT_TRUE(step.has_value());
    if (!step || !std::holds_alternative<DownloadJob>(*step)) {
        ADD_FAILURE() << "the batch ended instead of reading a terminal";
        return {};
    }
    return std::get<DownloadJob>(*step);
}

BatchEnd end_of(const DownloadStep& step) {
    if (!std::holds_alternative<BatchEnd>(step)) {
        ADD_FAILURE() << "a terminal to read instead of the batch's end: "
                      << std::get<DownloadJob>(step).key;
        return {};
    }
    return std::get<BatchEnd>(step);
}

TEST(DownloadQueue, ReadsUsbTerminalsFirstThenWifiTerminalsNotOnUsb) {
    struct Case {
        const char* name;
        std::vector<std::string> usb;
        Wifi wifi;
        std::vector<DownloadJob> order;
    } cases[] = {
        {"usb only", {"A", "B"}, {}, {usb("A"), usb("B")}},
        {"wifi only",
         {},
         {{"W1", "10.0.0.1"}, {"W2", "10.0.0.2"}},
         {wifi("W1", "10.0.0.1"), wifi("W2", "10.0.0.2")}},
        {"usb before wifi, whatever the map's order",
         {"A"},
         {{"W", "w.local"}},
         {usb("A"), wifi("W", "w.local")}},
        {"a terminal on both links is read once, over usb",
         {"A", "B"},
         {{"B", "b.local"}, {"C", "c.local"}},
         {usb("A"), usb("B"), wifi("C", "c.local")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadQueue queue;
        auto step = queue.start(c.usb, c.wifi);
        std::vector<DownloadJob> read;
        read.push_back(job_of(step));
        EXPECT_EQ(queue.terminals(), static_cast<int>(c.order.size()));
        while (true) {
            EXPECT_TRUE(queue.running());
            EXPECT_TRUE(queue.is_current(read.back().key));
            DownloadStep next = queue.next(0, 0);
            if (std::holds_alternative<BatchEnd>(next)) {
                break;
            }
            read.push_back(std::get<DownloadJob>(next));
        }
        EXPECT_EQ(read, c.order);
        EXPECT_FALSE(queue.running());
    }
}

TEST(DownloadQueue, ABatchIsRefusedWhileOneRuns) {
    DownloadQueue queue;
    ASSERT_EQ(job_of(queue.start({"A", "B"}, {})).key, "A");
    EXPECT_FALSE(queue.start({"C"}, {}).has_value());
    EXPECT_FALSE(queue.start_one(usb("C")).has_value());
    EXPECT_FALSE(queue.start({}, {}).has_value()) << "not even an empty one";
    // The running batch goes on untouched: its next terminal and its count.
    EXPECT_EQ(queue.terminals(), 2);
    EXPECT_TRUE(queue.is_current("A"));
    EXPECT_EQ(job_of(queue.next(1, 0)).key, "B");
    EXPECT_EQ(end_of(queue.next(2, 0)).events, 3);
    // Once it has ended a new batch starts.
    EXPECT_EQ(job_of(queue.start_one(wifi("W", "w.local"))), wifi("W", "w.local"));
}

TEST(DownloadQueue, TotalsAddUpAcrossTerminalsAndFailuresGoOnToTheNext) {
    DownloadQueue queue;
    ASSERT_EQ(job_of(queue.start({"A", "B"}, {{"W", "w.local"}, {"X", "x.local"}})).key, "A");
    EXPECT_EQ(job_of(queue.next(120, 3)).key, "B");
    queue.fail("Odczyt USB @0x000000, len=48, nieudany po 3 probach");
    EXPECT_EQ(job_of(queue.next(0, 0)).key, "W") << "a failed terminal does not end the batch";
    EXPECT_EQ(job_of(queue.next(-1, -5)).key, "X") << "a negative count adds nothing";
    queue.fail("strona start=0: blad");
    const BatchEnd end = end_of(queue.next(0, 0));
    EXPECT_EQ(end.events, 120);
    EXPECT_EQ(end.invalid, 3);
    EXPECT_EQ(end.terminals, 4);
    EXPECT_EQ(end.failures, (std::vector<DownloadFailure>{
                                {"B", "Odczyt USB @0x000000, len=48, nieudany po 3 probach"},
                                {"X", "strona start=0: blad"}}));
}

TEST(DownloadQueue, TheEndOfABatchResetsItsTotals) {
    DownloadQueue queue;
    ASSERT_EQ(job_of(queue.start({"A"}, {})).key, "A");
    queue.fail("brak odpowiedzi");
    EXPECT_EQ(end_of(queue.next(7, 2)).events, 7);
    EXPECT_FALSE(queue.running());
    EXPECT_FALSE(queue.is_current("A"));
    EXPECT_EQ(queue.terminals(), 0);

    // Between batches a done terminal adds nothing and a failure is not kept.
    queue.fail("spóźniony");
    const BatchEnd idle = end_of(queue.next(50, 5));
    EXPECT_EQ(idle.events, 0);
    EXPECT_EQ(idle.invalid, 0);
    EXPECT_EQ(idle.terminals, 0);
    EXPECT_TRUE(idle.failures.empty());

    // The next batch counts from nothing.
    ASSERT_EQ(job_of(queue.start({"B"}, {})).key, "B");
    const BatchEnd next = end_of(queue.next(4, 1));
    EXPECT_EQ(next.events, 4);
    EXPECT_EQ(next.invalid, 1);
    EXPECT_EQ(next.terminals, 1);
    EXPECT_TRUE(next.failures.empty());
}

TEST(DownloadQueue, ABatchWithoutTerminalsEndsAtOnce) {
    DownloadQueue queue;
    auto step = queue.start({}, {});
    ASSERT_TRUE(step.has_value());
    const BatchEnd end = end_of(*step);
    EXPECT_EQ(end.terminals, 0);
    EXPECT_FALSE(queue.running());
}

TEST(DownloadQueue, HoldsTheLastArrivalUntilItIsTaken) {
    DownloadQueue queue;
    EXPECT_FALSE(queue.take_downloaded().has_value());
    const TerminalEvent start{"2024-03-01T08:00:00Z", EventKind::Start, EventType::Rfid,
                              "0A1B2C3D4E"};
    queue.hold(downloaded_batch("A", 716, {start}));
    queue.hold(downloaded_batch("B", 715, {start, start}));
    auto taken = queue.take_downloaded();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->terminal, "B");
    EXPECT_EQ(taken->events.size(), 2u);
    EXPECT_FALSE(queue.take_downloaded().has_value()) << "registered once";
}

TEST(DownloadedBatch, KeepsTheEventsAndTakesTheModelFromTheModelTable) {
    struct Case {
        std::int32_t model;
        std::int32_t recorded;
    } cases[] = {{715, 715}, {716, 716}, {725, 725}, {0, 0}, {717, 0}, {-1, 0}, {999, 0}};
    const std::vector<TerminalEvent> events = {
        {"2024-03-01T08:00:00Z", EventKind::NaSimple, EventType::Rfid, "0A1B2C3D4E"},
        {"2024-03-01T09:00:00Z", EventKind::Na, EventType::PowerOn, "0000000000"},
    };
    for (const auto& c : cases) {
        const DownloadedBatch batch = downloaded_batch("24:0A:C4:12:AB:FE", c.model, events);
        EXPECT_EQ(batch.terminal, "24:0A:C4:12:AB:FE");
        EXPECT_EQ(batch.model, c.recorded) << c.model;
        EXPECT_EQ(batch.events, events);
    }
}

// The stored texts read back to the value they were written from, and only the
// exact spelling does.
TEST(TerminalEvents, KindsTypesAndSourcesKeepTheirStoredNamesBothWays) {
    struct Kind {
        EventKind kind;
        const char* name;
    } kinds[] = {{EventKind::Start, "Start"},   {EventKind::Stop, "Stop"},
                 {EventKind::Remote, "Remote"}, {EventKind::Break, "Break"},
                 {EventKind::Na, "NA"},         {EventKind::NaSimple, "NA_SIMPLE"},
                 {EventKind::None, ""}};
    for (const auto& c : kinds) {
        EXPECT_EQ(event_kind_name(c.kind), c.name);
        EXPECT_EQ(parse_event_kind(c.name), c.kind) << c.name;
    }
    struct Type {
        EventType type;
        const char* name;
    } types[] = {{EventType::Rfid, "RFID"},
                 {EventType::Date, "Date"},
                 {EventType::PowerOn, "PowerON"},
                 {EventType::Unknown, "Unknown"}};
    for (const auto& c : types) {
        EXPECT_EQ(event_type_name(c.type), c.name);
        EXPECT_EQ(parse_event_type(c.name), c.type) << c.name;
    }
    struct Source {
        EventSource source;
        const char* name;
    } sources[] = {
        {EventSource::Usb, "USB"}, {EventSource::App, "APP"}, {EventSource::Deleted, "DELETED"}};
    for (const auto& c : sources) {
        EXPECT_EQ(event_source_name(c.source), c.name);
        EXPECT_EQ(parse_event_source(c.name), c.source) << c.name;
    }
    for (const char* other : {"start", "STOP", "NA ", "Na_Simple", "x"}) {
        EXPECT_FALSE(parse_event_kind(other)) << other;
    }
    for (const char* other : {"rfid", "POWERON", "", "Date "}) {
        EXPECT_EQ(parse_event_type(other), EventType::Unknown) << other;
    }
    for (const char* other : {"usb", "App", "", "WIFI", "DELETED "}) {
        EXPECT_FALSE(parse_event_source(other)) << other;
    }
}

// Which kinds belong to which scheme, and which types are the terminal's own records.
TEST(TerminalEvents, KindAndTypeGroups) {
    const struct {
        EventKind kind;
        bool typed;
        bool na;
    } kinds[] = {{EventKind::Start, true, false}, {EventKind::Stop, true, false},
                 {EventKind::Break, true, false}, {EventKind::Remote, true, false},
                 {EventKind::Na, false, true},    {EventKind::NaSimple, false, true},
                 {EventKind::None, false, false}};
    for (const auto& c : kinds) {
        EXPECT_EQ(is_typed_kind(c.kind), c.typed) << event_kind_name(c.kind);
        EXPECT_EQ(is_na_kind(c.kind), c.na) << event_kind_name(c.kind);
    }
    EXPECT_TRUE(is_terminal_record(EventType::Date));
    EXPECT_TRUE(is_terminal_record(EventType::PowerOn));
    EXPECT_FALSE(is_terminal_record(EventType::Rfid));
    EXPECT_FALSE(is_terminal_record(EventType::Unknown));
}

}  // namespace
}  // namespace zud::terminals
