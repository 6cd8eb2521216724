// The desk reader's listener on a scripted key source: the tag assembly, the one
// attached reader, its tile and the mode.
#include "desk_reader/listener.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <deque>

#include "platform/fake/fakes.h"

namespace zud::desk_reader {
namespace {

using namespace std::chrono;

// Drives the listener with scripted arrivals, keys and removals and compares what it hands to a
// recording sink, to the key source and to a check callback. Events come in two ways: run() takes
// what present() lists and then empties next(), while handle() passes one event directly. A device
// has to arrive before its keys, because only the attached reader's keys build a tag. ReaderShared
// is held by both sides, so a test can change the reader's status or refuse its reads between two
// events.
class ScriptedSource : public KeySource {
public:
    std::vector<Arrival> present() override { return at_start; }
    // The empty queue's nullopt is what ends run() here; the listener can still be driven through
    // handle() afterwards.
    std::optional<KeyEvent> next() override {
        if (events.empty()) {
            return std::nullopt;
        }
        KeyEvent e = events.front();
        events.pop_front();
        return e;
    }
    void set_full_mode(bool full) override { modes.push_back(full); }
    std::vector<Arrival> at_start;
    std::deque<KeyEvent> events;
    std::vector<bool> modes;
};

class RecordingSink : public ReaderSink {
public:
    // Each post is kept as its own list, so a post of no tiles after a removal differs from no
    // post at all.
    void tiles(std::vector<ReaderTile> t) override { posted_tiles.push_back(std::move(t)); }
    void tag_read(const std::string& tag) override { tags.push_back(tag); }
    std::vector<std::vector<ReaderTile>> posted_tiles;
    std::vector<std::string> tags;
};

const steady_clock::time_point t0 = steady_clock::time_point(100s);

// Key presses of `keys`, `gap` apart, from `id`.
std::vector<KeyEvent> typed(std::int64_t id, const std::vector<std::uint16_t>& keys,
                            milliseconds gap, steady_clock::time_point from = t0) {
    std::vector<KeyEvent> out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Value 1 is a press. With a gap of 100 ms the third key is stamped from + 200 ms, so gaps
        // are exact and nothing sleeps.
        out.push_back(Key{id, keys[i], 1, from + gap * static_cast<int>(i)});
    }
    return out;
}

// Spells 0A1B2C3D4E. The input codes of letters do not follow the alphabet, so the listener has to
// map each one rather than calculate it.
const std::vector<std::uint16_t> kTag = {KEY_0, KEY_A, KEY_1, KEY_B, KEY_2,
                                         KEY_C, KEY_3, KEY_D, KEY_4, KEY_E};

TEST(TagAssembly, TenHexKeysWithoutALongGap) {
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        std::vector<std::string> tags;
    };
    auto join = [](std::vector<KeyEvent> a, const std::vector<KeyEvent>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the restart case the fifth 9 falls at t0 + 400 ms and the tag begins at t0 + 1401 ms, 1
    // ms past the longest gap that still joins; had the nines stayed, the tag would read
    // 999990A1B2. In the eleventh-key case the gap across the two tags is the usual 50 ms, so only
    // the count of ten separates them. The auto-repeat case has twelve events, of which two are
    // releases, leaving ten.
    const Case cases[] = {
        {"a tag", typed(7, kTag, 100ms), {"0A1B2C3D4E"}},
        {"exactly 1 s between keys", typed(7, kTag, 1000ms), {"0A1B2C3D4E"}},
        {"a longer gap after five keys restarts the tag",
         join(typed(7, {KEY_9, KEY_9, KEY_9, KEY_9, KEY_9}, 100ms),
              typed(7, kTag, 100ms, t0 + 400ms + 1001ms)),
         {"0A1B2C3D4E"}},
        {"keypad digits",
         typed(7,
               {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4, KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8,
                KEY_KP9},
               50ms),
         {"0123456789"}},
        {"Enter empties the buffer",
         typed(7,
               {KEY_1, KEY_2, KEY_ENTER, KEY_0, KEY_A, KEY_1, KEY_B, KEY_2, KEY_C, KEY_3, KEY_D,
                KEY_4, KEY_E},
               50ms),
         {"0A1B2C3D4E"}},
        {"Shift and G empty it too",
         typed(7,
               {KEY_1, KEY_LEFTSHIFT, KEY_2, KEY_G, KEY_F, KEY_F, KEY_F, KEY_F, KEY_F, KEY_F, KEY_F,
                KEY_F, KEY_F, KEY_F},
               50ms),
         {"FFFFFFFFFF"}},
        {"the eleventh key starts the next tag",
         join(typed(7, kTag, 50ms),
              typed(7, {KEY_5, KEY_5, KEY_5, KEY_5, KEY_5, KEY_5, KEY_5, KEY_5, KEY_5, KEY_5}, 50ms,
                    t0 + 500ms)),
         {"0A1B2C3D4E", "5555555555"}},
        {"releases never count; auto-repeats do",
         {Key{7, KEY_1, 1, t0}, Key{7, KEY_1, 0, t0}, Key{7, KEY_1, 2, t0}, Key{7, KEY_1, 2, t0},
          Key{7, KEY_1, 0, t0}, Key{7, KEY_1, 2, t0}, Key{7, KEY_1, 2, t0}, Key{7, KEY_1, 2, t0},
          Key{7, KEY_1, 2, t0}, Key{7, KEY_1, 2, t0}, Key{7, KEY_1, 2, t0}, Key{7, KEY_1, 2, t0}},
         {"1111111111"}},
        {"an ordinary keyboard never counts", typed(8, kTag, 50ms), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new listener for each case keeps a half-typed buffer from reaching the next one.
        ScriptedSource source;
        RecordingSink sink;
        auto shared = std::make_shared<ReaderShared>();
        ReaderListener listener(shared, sink, source, nullptr);
        // The second field tells a reader from an ordinary keyboard: both devices are announced,
        // but only 7 is attached.
        listener.handle(Arrival{7, true, "/dev/input/event7"});
        listener.handle(Arrival{8, false, "/dev/input/event8"});
        for (const auto& key : c.keys) {
            listener.handle(key);
        }
        EXPECT_EQ(sink.tags, c.tags);
    }
}

TEST(ReaderListener, OneReaderAtATimeItsTileAndItsRemoval) {
    ScriptedSource source;
    RecordingSink sink;
    auto shared = std::make_shared<ReaderShared>();
    std::vector<std::int64_t> checks;
    fake::LogCapture log;
    // The callback only notes the id and settles nothing, so the tile stays at "checking" until
    // the test sets a status itself.
    ReaderListener listener(shared, sink, source, [&](std::int64_t id) { checks.push_back(id); });
    source.at_start = {Arrival{-5, true, "/dev/input/event3"}};
    source.events = {Arrival{9, true, "/dev/input/event9"}};
    for (const auto& k : typed(9, kTag, 50ms)) {
        source.events.push_back(k);  // the second reader's keys are dropped
    }
    source.events.push_back(Removal{9});  // removing it changes nothing
    listener.run();
    EXPECT_EQ(checks, std::vector<std::int64_t>{-5}) << "a reader present at start is attached";
    EXPECT_TRUE(sink.tags.empty());
    // One post in all: neither the arrival nor the removal of the ignored reader 9 posts tiles
    // again.
    ASSERT_EQ(sink.posted_tiles.size(), 1u);
    ASSERT_EQ(sink.posted_tiles[0].size(), 1u);
    const ReaderTile& tile = sink.posted_tiles[0][0];
    EXPECT_EQ(tile.reader_id, "-5");
    EXPECT_EQ(tile.reader_name, "Czytnik RFID K834");
    EXPECT_TRUE(tile.checking);
    EXPECT_FALSE(tile.format_ok || tile.connect_failed || tile.reads_ignored);
    EXPECT_TRUE(log.contains(
        "[INFO] [keyboard_rfid] Wykryto kolejny czytnik RFID (klawiatura), ale obsługujemy tylko "
        "jeden naraz — ignoruję."));
    // Attaching does not touch the mode in the listener; the removal below makes the first change.
    EXPECT_TRUE(source.modes.empty());

    // Reads refused: the reader's keys make no tag; allowed again, they do.
    shared->reader->accept_reads = false;
    for (const auto& k : typed(-5, kTag, 50ms)) {
        listener.handle(k);
    }
    EXPECT_TRUE(sink.tags.empty());
    shared->reader->accept_reads = true;
    shared->reader->status = ReaderStatus::FormatOk;
    // The start at t0 + 5 s is more than 1 s after the last refused key at t0 + 450 ms, so this
    // tag stands on its own.
    for (const auto& k : typed(-5, kTag, 50ms, t0 + 5s)) {
        listener.handle(k);
    }
    EXPECT_EQ(sink.tags, std::vector<std::string>{"0A1B2C3D4E"});
    EXPECT_TRUE(reader_tiles(*shared)[0].format_ok);

    // The attached reader removed: light mode, an empty tile list; plugged in again
    // under a new number it is attached and checked again.
    listener.handle(Removal{-5});
    EXPECT_FALSE(shared->reader);
    EXPECT_EQ(source.modes, std::vector<bool>{false});
    EXPECT_TRUE(sink.posted_tiles.back().empty());
    // The path is the same as before but the id is new; the reader is taken because the removal
    // freed the single place.
    listener.handle(Arrival{12, true, "/dev/input/event3"});
    EXPECT_EQ(checks, (std::vector<std::int64_t>{-5, 12}));
    EXPECT_EQ(reader_tiles(*shared)[0].reader_id, "12");
}

// The length must be exactly ten: nine and eleven characters fail, as does a G among ten.
TEST(TagText, TenHexCharactersOfEitherCase) {
    EXPECT_TRUE(is_tag_text("0a1B2c3D4e"));
    EXPECT_FALSE(is_tag_text("0A1B2C3D4"));
    EXPECT_FALSE(is_tag_text("0A1B2C3D4EF"));
    EXPECT_FALSE(is_tag_text("0A1B2C3D4G"));
}

}  // namespace
}  // namespace zud::desk_reader
