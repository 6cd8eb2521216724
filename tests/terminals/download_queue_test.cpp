// The download queue of a batch of terminals and the one conversion of a
// terminal's downloaded events.
#include "terminals/download_queue.h"

#include <gtest/gtest.h>

namespace zud::terminals {
namespace {

using Wifi = std::vector<std::pair<std::string, std::string>>;

// The first tests drive DownloadQueue as its caller would: start or start_one hands out the first
// terminal, counts or a failure are reported for it, and next closes it and gives either the
// following DownloadJob or the BatchEnd with the totals. Reports apply to the terminal handed out
// last, so they have to come before next. The helpers build jobs, where a job without an address
// is a USB one, and unpack a step, failing the test when it holds the other alternative. The
// remaining tests cover the batch built from downloaded events and the stored names of event
// kinds, types and sources.
DownloadJob usb(const char* key) {
    return {key, std::nullopt};
}
DownloadJob wifi(const char* key, const char* address) {
    return {key, std::string(address)};
}

// The job a step asks to read; fails the test when the step ended the batch.
DownloadJob job_of(const std::optional<DownloadStep>& step) {
    // An empty optional means that start refused the batch. A step from next converts to the
    // optional implicitly, so this helper serves both calls. It returns a value, which rules out
    // ASSERT macros, so it records the failure and hands back an empty job.
    EXPECT_TRUE(step.has_value());
    if (!step || !std::holds_alternative<DownloadJob>(*step)) {
        ADD_FAILURE() << "the batch ended instead of reading a terminal";
        return {};
    }
    return std::get<DownloadJob>(*step);
}

// Takes a plain step, so the result of start must be checked and dereferenced first. After a
// failure the caller gets a default BatchEnd and goes on.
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
        // The count is taken after duplicates are dropped: A and B on USB with B and C on Wi-Fi
        // make 3 terminals, not 4.
        EXPECT_EQ(queue.terminals(), static_cast<int>(c.order.size()));
        while (true) {
            // The terminal handed out last stays current until next is called, even when it is the
            // last of the batch.
            EXPECT_TRUE(queue.running());
            EXPECT_TRUE(queue.is_current(read.back().key));
            DownloadStep next = queue.next();
            if (std::holds_alternative<BatchEnd>(next)) {
                break;
            }
            read.push_back(std::get<DownloadJob>(next));
        }
        // Jobs are compared with their addresses, so this also proves the link: B, known on both,
        // must come without one.
        EXPECT_EQ(read, c.order);
        // Handing out the BatchEnd is what ends the batch; no further call is needed.
        EXPECT_FALSE(queue.running());
    }
}

TEST(DownloadQueue, ABatchIsRefusedWhileOneRuns) {
    DownloadQueue queue;
    ASSERT_EQ(job_of(queue.start({"A", "B"}, {})).key, "A");
    // A refusal is an empty optional, unlike the BatchEnd that an empty batch gets from an idle
    // queue.
    EXPECT_FALSE(queue.start({"C"}, {}).has_value());
    EXPECT_FALSE(queue.start_one(usb("C")).has_value());
    EXPECT_FALSE(queue.start({}, {}).has_value()) << "not even an empty one";
    // The running batch goes on untouched: its next terminal and its count.
    EXPECT_EQ(queue.terminals(), 2);
    EXPECT_TRUE(queue.is_current("A"));
    // Counts reported after the refused starts still go to A, which makes the final sum 1 + 2 = 3.
    queue.counted(1, 0);
    EXPECT_EQ(job_of(queue.next()).key, "B");
    queue.counted(2, 0);
    EXPECT_EQ(end_of(queue.next()).events, 3);
    // Once it has ended a new batch starts.
    EXPECT_EQ(job_of(queue.start_one(wifi("W", "w.local"))), wifi("W", "w.local"));
}

TEST(DownloadQueue, TotalsAddUpAcrossTerminalsAndFailuresGoOnToTheNext) {
    DownloadQueue queue;
    ASSERT_EQ(job_of(queue.start({"A", "B"}, {{"W", "w.local"}, {"X", "x.local"}})).key, "A");
    queue.counted(120, 3);
    EXPECT_EQ(job_of(queue.next()).key, "B");
    // B reports 40 events and then fails, and the failure drops both its counts. X loses its 9 the
    // same way, so only A's 120 and 3 reach the totals.
    queue.counted(40, 1);
    queue.fail("Odczyt USB @0x000000, len=48, nieudany po 3 probach");
    EXPECT_EQ(job_of(queue.next()).key, "W") << "a failed terminal does not end the batch";
    queue.counted(-1, -5);
    EXPECT_EQ(job_of(queue.next()).key, "X") << "a negative count adds nothing";
    queue.counted(9, 0);
    queue.fail("strona start=0: blad");
    const BatchEnd end = end_of(queue.next());
    EXPECT_EQ(end.events, 120);
    EXPECT_EQ(end.invalid, 3);
    // Failed terminals are counted here as well: two read, two failed.
    EXPECT_EQ(end.terminals, 4);
    EXPECT_EQ(end.failures, (std::vector<DownloadFailure>{
                                {"B", "Odczyt USB @0x000000, len=48, nieudany po 3 probach"},
                                {"X", "strona start=0: blad"}}));
}

TEST(DownloadQueue, TheEndOfABatchResetsItsTotals) {
    DownloadQueue queue;
    ASSERT_EQ(job_of(queue.start({"A"}, {})).key, "A");
    // Here the failure comes before the count. It only drops what was reported up to then, so the
    // 7 events that follow still stand.
    queue.fail("brak odpowiedzi");
    queue.counted(7, 2);
    EXPECT_EQ(end_of(queue.next()).events, 7);
    EXPECT_FALSE(queue.running());
    EXPECT_FALSE(queue.is_current("A"));
    EXPECT_EQ(queue.terminals(), 0);

    // Between batches a done terminal adds nothing and a failure is not kept.
    queue.fail("spóźniony");
    queue.counted(50, 5);
    queue.registered(50, 5, 50);
    // Calling next on an idle queue is allowed and gives an end with nothing in it.
    const BatchEnd idle = end_of(queue.next());
    EXPECT_EQ(idle.events, 0);
    EXPECT_EQ(idle.invalid, 0);
    EXPECT_EQ(idle.stored, 0);
    EXPECT_EQ(idle.terminals, 0);
    EXPECT_TRUE(idle.failures.empty());

    // The next batch counts from nothing.
    ASSERT_EQ(job_of(queue.start({"B"}, {})).key, "B");
    queue.counted(4, 1);
    // Had the reports made between the batches been kept, these totals would show 54 events and 6
    // invalid ones.
    const BatchEnd next = end_of(queue.next());
    EXPECT_EQ(next.events, 4);
    EXPECT_EQ(next.invalid, 1);
    EXPECT_EQ(next.terminals, 1);
    EXPECT_TRUE(next.failures.empty());
}

TEST(DownloadQueue, ABatchWithoutTerminalsEndsAtOnce) {
    DownloadQueue queue;
    auto step = queue.start({}, {});
    // Having a value is what tells an empty batch from a refused one, and it must hold before the
    // step is dereferenced.
    ASSERT_TRUE(step.has_value());
    const BatchEnd end = end_of(*step);
    EXPECT_EQ(end.terminals, 0);
    EXPECT_FALSE(queue.running());
}

// What the database did with a terminal's events replaces the count read: the
// events it saved, the invalid ones read and those it found inconsistent; events it
// did not store count as none. Apart from them, the batch counts the events new to
// the database (not those it held already). Each terminal counts from nothing.
TEST(DownloadQueue, ATerminalCountsWhatTheDatabaseStored) {
    // In the first row 10 events are read, 2 of them invalid; the database saves 6 and finds 2
    // inconsistent, so the terminal counts 6 events and 2 + 2 = 4 invalid. With 154 saved but 2
    // inserted, events is 154 and stored is 2. When nothing was stored, even the invalid ones read
    // are dropped.
    struct Case {
        const char* name;
        std::int64_t read, invalid;
        enum { Stored, NotStored, ReadOnly } outcome;
        std::int64_t saved, inconsistent, inserted;
        std::int64_t events, total_invalid, stored;
    } cases[] = {
        {"stored", 10, 2, Case::Stored, 6, 2, 6, 6, 4, 6},
        {"nothing inconsistent", 10, 0, Case::Stored, 10, 0, 10, 10, 0, 10},
        {"most held already", 154, 0, Case::Stored, 154, 0, 2, 154, 0, 2},
        {"not stored", 10, 2, Case::NotStored, 0, 0, 0, 0, 0, 0},
        {"only read", 10, 2, Case::ReadOnly, 0, 0, 0, 10, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadQueue queue;
        ASSERT_EQ(job_of(queue.start({"A", "B"}, {})).key, "A");
        queue.counted(c.read, c.invalid);
        // The outcome is reported after counted and before next, as it corrects the count of the
        // current terminal. ReadOnly reports nothing more, so the count read stands.
        if (c.outcome == Case::Stored) {
            queue.registered(c.saved, c.inconsistent, c.inserted);
        } else if (c.outcome == Case::NotStored) {
            queue.not_stored();
        }
        ASSERT_EQ(job_of(queue.next()).key, "B");
        // The second terminal adds its new events to the first one's.
        queue.counted(3, 0);
        queue.registered(3, 0, 1);
        const BatchEnd end = end_of(queue.next());
        // Only sums are visible at the end: the first row gives 6 + 3 = 9 events and 6 + 1 = 7
        // stored.
        EXPECT_EQ(end.events, c.events + 3);
        EXPECT_EQ(end.invalid, c.total_invalid);
        EXPECT_EQ(end.stored, c.stored + 1);
        EXPECT_TRUE(end.failures.empty());
    }
}

TEST(DownloadedBatch, KeepsTheEventsAndTakesTheModelFromTheModelTable) {
    // A code outside the model table is recorded as 0, the same as a terminal whose model was 0 to
    // begin with; the batch is still built and its events are kept.
    struct Case {
        std::int32_t model;
        std::int32_t recorded;
    } cases[] = {{715, 715}, {716, 716}, {725, 725}, {0, 0}, {717, 0}, {-1, 0}, {999, 0}};
    // The second event is a record of the terminal itself and has to pass through like a card
    // event.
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
    // None is stored as an empty text, so parsing an empty kind succeeds and gives None; it is not
    // the failure that an unknown word gives.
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
    // Types have no failure result. A text that is not recognised, the empty one included, becomes
    // Unknown, so Unknown may also stand for a misspelt type.
    for (const char* other : {"rfid", "POWERON", "", "Date "}) {
        EXPECT_EQ(parse_event_type(other), EventType::Unknown) << other;
    }
    // Sources do report failure, and here an empty text is one, unlike for kinds.
    for (const char* other : {"usb", "App", "", "WIFI", "DELETED "}) {
        EXPECT_FALSE(parse_event_source(other)) << other;
    }
}

// Which kinds belong to which scheme, and which types are the terminal's own records.
TEST(TerminalEvents, KindAndTypeGroups) {
    // The groups do not overlap and do not cover everything: None is in neither, so a kind that is
    // not typed need not be an NA kind.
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
    // An unrecognised type is not taken for the terminal's own record.
    EXPECT_FALSE(is_terminal_record(EventType::Unknown));
}

}  // namespace
}  // namespace zud::terminals
