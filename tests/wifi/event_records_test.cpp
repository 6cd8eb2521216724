/*
 * Checks how event pages and single records from a terminal are read from JSON, and how an event
 * becomes a table row. A page is an array whose elements are each either an RfidEvent or an
 * EventsMeta, told apart by shape alone, and one element that fits neither refuses the whole page.
 * Results carry either a value or an error text, and the exact texts are part of what is checked.
 * The last test skips the JSON and fills RfidEvent by hand.
 */
#include "wifi/event_records.h"

#include <gtest/gtest.h>

#include <string>

namespace zud::wifi {
namespace {

// Leaves out "frame" and "simple_recording", so tests that use it also cover their defaults, 254
// and false. The refusal cases are made by editing this text.
constexpr const char* kEvent =
    "{\"idx\":0,\"rfid\":\"0012345678\",\"year\":2025,\"month\":3,\"day\":9,\"hour\":7,"
    "\"minute\":5,\"second\":0,\"type\":1}";

// White space around the array is accepted, and an empty page is a success, not an error.
TEST(WifiEventPage, EmptyArrayIsAPageWithoutItems) {
    auto page = read_events_page(" [] \n");
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_TRUE(page->empty());
}

TEST(WifiEventPage, MetaAndEventInAnyOrder) {
    auto page = read_events_page(
        std::string("[{\"_total\":120,\"_start\":0,\"_sent\":2,\"_next\":2},") + kEvent + "]");
    ASSERT_TRUE(page.ok()) << page.error();
    ASSERT_EQ(page->size(), 2u);
    const auto* meta = std::get_if<EventsMeta>(&(*page)[0]);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->total, 120u);
    EXPECT_EQ(meta->start, 0u);
    EXPECT_EQ(meta->sent, 2u);
    EXPECT_EQ(meta->next, 2u);
    // The event keeps its place after the meta element, and the defaults fill the two keys that
    // kEvent does not have.
    const auto* event = std::get_if<RfidEvent>(&(*page)[1]);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->frame, 254);
    EXPECT_FALSE(event->simple_recording);
    EXPECT_EQ(event->rfid, "0012345678");
    EXPECT_EQ(event->year, 2025);
}

TEST(WifiEventPage, Variants) {
    // Position 1 is just after the opening brace, so this object has every key of an event and
    // every required key of a meta record. It must come out as an event: that shape is tried
    // first, and the extra keys do not spoil it.
    const std::string both =
        std::string(kEvent).insert(1, "\"_total\":1,\"_start\":0,\"_sent\":1,");
    // Both records can also be written as arrays with the fields in order. A meta array may stop
    // after three values, leaving out next. An event array begins with frame and has ten values,
    // or eleven with simple_recording. Dates are not checked for range, so year -3 with month 0 is
    // still an event.
    struct Case {
        std::string element;
        enum { Event, Meta } expected;
    } cases[] = {
        {"{\"_total\":1,\"_start\":0,\"_sent\":1,\"_next\":null}", Case::Meta},
        {"{\"_total\":1,\"_start\":0,\"_sent\":1}", Case::Meta},
        {"[1,0,1]", Case::Meta},
        {both, Case::Event},
        {"[253,7,\"\",2025,3,9,7,5,0,0]", Case::Event},
        {"[254,7,\"\",2025,3,9,7,5,0,0,true]", Case::Event},
        {"{\"idx\":1,\"rfid\":\"x\",\"year\":-3,\"month\":0,\"day\":0,\"hour\":0,\"minute\":0,"
         "\"second\":0,\"type\":0,\"frame\":7,\"simple_recording\":true}",
         Case::Event},
    };
    for (const Case& c : cases) {
        auto page = read_events_page("[" + c.element + "]");
        ASSERT_TRUE(page.ok()) << c.element << ": " << page.error();
        ASSERT_EQ(page->size(), 1u);
        // The index is the position in the variant: 0 for RfidEvent, 1 for EventsMeta.
        EXPECT_EQ((*page)[0].index(), c.expected == Case::Event ? 0u : 1u) << c.element;
    }
    auto meta = read_events_page("[{\"_total\":1,\"_start\":0,\"_sent\":1,\"_next\":null}]");
    ASSERT_TRUE(meta.ok());
    // An explicit null for "_next" reads the same as a missing key: no value.
    EXPECT_FALSE(std::get<EventsMeta>((*meta)[0]).next.has_value());
}

TEST(WifiEventPage, Refusals) {
    const std::string no_variant = "data did not match any variant of untagged enum AllEventsItem";
    const std::string event = kEvent;
    // Replaces the first occurrence of a piece of kEvent. If the piece is not there, find gives
    // npos and replace throws, so an edit of kEvent that breaks a case cannot go unnoticed.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string e = event;
        return e.replace(e.find(from), from.size(), to);
    };
    // Types are strict: 2.0 is not taken as an integer, 300 does not fit the field, a number is
    // not a string, 1 is not a boolean, and a key given twice is refused. All of these end in the
    // same general text because both shapes were tried. An outer value that is not an array, or
    // text after it, has its own message.
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {"[" + with(",\"type\":1", "") + "]", no_variant},
        {"[" + with("\"type\":1", "\"type\":2.0") + "]", no_variant},
        {"[" + with("\"type\":1", "\"type\":300") + "]", no_variant},
        {"[" + with("\"rfid\":\"0012345678\"", "\"rfid\":12345678") + "]", no_variant},
        {"[" + with("\"idx\":0", "\"idx\":0,\"idx\":1") + "]", no_variant},
        {"[" + with("\"type\":1", "\"type\":1,\"simple_recording\":1") + "]", no_variant},
        {"[" + event + ",5]", no_variant},
        {"[\"x\"]", no_variant},
        {"[null]", no_variant},
        {"[[7,\"\",2025,3,9,7,5,0,1]]", no_variant},  // the array form needs frame
        {"[{\"_total\":1,\"_start\":0}]", no_variant},
        {"[{\"_total\":1,\"_start\":0,\"_sent\":1,\"_next\":-1}]", no_variant},
        {"{}", "invalid type: map, expected a sequence"},
        {"5", "invalid type: integer `5`, expected a sequence"},
        {"[] []", "trailing characters"},
    };
    for (const Case& c : cases) {
        auto page = read_events_page(c.body);
        ASSERT_FALSE(page.ok()) << c.body;
        EXPECT_EQ(page.error(), c.error) << c.body;
    }
    // Broken JSON is reported as a parse error rather than as an element of unknown shape, even
    // though a valid event comes before it.
    auto malformed = read_events_page("[" + event + ",{\"idx\":}]");
    ASSERT_FALSE(malformed.ok());
    EXPECT_NE(malformed.error().find("parse error"), std::string::npos) << malformed.error();
}

// Read alone, a record keeps its precise error, which a page would replace with the general text
// about variants. The count named is the full number of fields, optional ones included: a meta
// array of three values is enough, yet the message for two says 4.
TEST(WifiEventRecord, ReadOnItsOwnNamesTheRecord) {
    auto event = read_record_body<RfidEvent>("[254,7,\"\",2025]");
    ASSERT_FALSE(event.ok());
    EXPECT_EQ(event.error(), "invalid length 4, expected struct RfidEvent with 11 elements");
    auto empty = read_record_body<RfidEvent>("[]");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "invalid length 0, expected struct RfidEvent with 11 elements");
    auto meta = read_record_body<EventsMeta>("[1,0]");
    ASSERT_FALSE(meta.ok());
    EXPECT_EQ(meta.error(), "invalid length 2, expected struct EventsMeta with 4 elements");
}

// The kind and source rules themselves are every link's (tests/terminals).
TEST(WifiEventRecord, ToRow) {
    struct Case {
        std::uint8_t frame;
        bool simple;
        std::uint8_t type;
        const char* kind;
        const char* source;
    } cases[] = {
        {254, false, 1, "Start", "RFID"},
        {254, true, 0, "NA_SIMPLE", "RFID"},
        {252, false, 0, "NA", "PowerON"},
    };
    // The second is left unset and must come out as 00 in the row's time. The tag is copied with
    // its leading zeros.
    for (const Case& c : cases) {
        RfidEvent e;
        e.frame = c.frame;
        e.simple_recording = c.simple;
        e.type = c.type;
        e.rfid = "0012345678";
        e.year = 2025;
        e.month = 3;
        e.day = 9;
        e.hour = 7;
        e.minute = 5;
        const auto row = rfid_event_to_row(e);
        EXPECT_EQ(terminals::event_kind_name(row.kind), c.kind)
            << int{c.frame} << " " << c.simple << " " << int{c.type};
        EXPECT_EQ(terminals::event_type_name(row.type), c.source)
            << int{c.frame} << " " << c.simple << " " << int{c.type};
        EXPECT_EQ(row.occurred_at, "2025-03-09T07:05:00Z");
        EXPECT_EQ(row.tag, "0012345678");
    }
    // The time is put together without checking the calendar. Numbers are padded but never cut:
    // year 5 becomes 0005, while second 255 keeps its three digits.
    RfidEvent odd;
    odd.year = 5;
    odd.month = 13;
    odd.day = 40;
    odd.hour = 25;
    odd.minute = 61;
    odd.second = 255;
    EXPECT_EQ(rfid_event_to_row(odd).occurred_at, "0005-13-40T25:61:255Z");
}

}  // namespace
}  // namespace zud::wifi
