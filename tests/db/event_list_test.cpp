// The compact events list: every field of an event comes back from its record,
// merges keep the records they do not touch, and the run-skipping scan by days
// visits every record a full scan would keep.
#include "db/event_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "db/text.h"

namespace zud::db {
namespace {

Event event(std::int64_t id, const char* time, const char* type = "RFID",
            const char* marker = "Start", const char* source = "USB") {
    Event e;
    e.id = id;
    e.dateTime = time;
    e.eventType = type;
    e.eventMarker = marker;
    e.eventSource = source;
    return e;
}

// Sorts with the list's own comparison, so that index i of a test's vector and index i of the
// EventList built from it mean the same event.
std::vector<Event> in_list_order(std::vector<Event> events) {
    std::sort(events.begin(), events.end(), listed_before);
    return events;
}

// Packs one event into a list of its own, unpacks it through ref.event() and compares the whole
// struct, so a field lost or altered on the way fails the case.
TEST(EventListRecords, EveryFieldComesBackFromTheCompactRecord) {
    Event full = event(7, "2025-03-14T08:05:00Z");
    full.tag_id = 3;
    full.worker_id = -4;
    full.joined_worker_name = "Łukasz Żółć";
    full.joined_tag_token = "AAAA000001";
    full.joined_device_model = 716;
    full.joined_device_connection = 2;
    full.joined_device_alias = "Hala A";
    full.based_on_event_id = 5;
    Event bare;  // no tag, worker, terminal or correction; empty texts
    bare.id = 8;
    struct Case {
        const char* name;
        Event event;
        bool valid_time;
    };
    // Takes the event by value, so each case varies a copy and leaves full and bare as they are.
    auto with_time = [](Event e, const char* time) {
        e.dateTime = time;
        return e;
    };
    const Case cases[] = {
        {"every field set", full, true},
        {"every field empty or absent", bare, false},
        {"a time of another form is kept as text", with_time(full, "14.03.2025 08:05"), false},
        {"the stored form with an impossible date", with_time(full, "2025-02-30T08:05:00Z"), false},
        {"the stored form with an impossible hour", with_time(full, "2025-02-03T24:05:00Z"), false},
        {"the stored form, leading zeros", with_time(full, "0001-01-01T00:00:00Z"), true},
        {"an id at the edge", with_time(bare, "9999-12-31T23:59:59Z"), true},
    };
    for (const auto& c : cases) {
        const EventList list{c.event};
        // Stops the test here on a wrong size, because list[0] below needs a record to refer to.
        ASSERT_EQ(list.size(), 1u) << c.name;
        const EventRef ref = list[0];
        EXPECT_EQ(ref.event(), c.event) << c.name;
        EXPECT_EQ(ref.date_time(), c.event.dateTime) << c.name;
        EXPECT_EQ(ref.valid_time(), c.valid_time) << c.name;
        // The parser must agree with the flag written in the table: 2025-02-30 has the stored
        // form, yet both call it invalid.
        EXPECT_EQ(ref.valid_time(), parse_event_time(c.event.dateTime).has_value()) << c.name;
        EXPECT_EQ(ref.time_number().has_value(), time_code(c.event.dateTime).has_value()) << c.name;
    }
}

// Compares neighbours across a year's end, a single second and the step from day 09 to 10, then
// turns the code back into the same text.
TEST(EventListRecords, TimeCodesKeepTheOrderOfTheirTexts) {
    const char* texts[] = {"2024-12-31T23:59:59Z", "2025-01-01T00:00:00Z", "2025-01-01T00:00:01Z",
                           "2025-10-09T08:00:00Z", "2025-10-10T08:00:00Z"};
    for (std::size_t i = 0; i + 1 < std::size(texts); ++i) {
        EXPECT_LT(*time_code(texts[i]), *time_code(texts[i + 1])) << texts[i];
        EXPECT_EQ(time_text(*time_code(texts[i])), texts[i]);
    }
    // Each refused text breaks the fixed form in one place: a space for the T, a letter among the
    // seconds, a month of three digits.
    EXPECT_FALSE(time_code("2025-01-01 00:00:00Z"));
    EXPECT_FALSE(time_code("2025-01-01T00:00:0xZ"));
    EXPECT_FALSE(time_code("2025-010-01T00:00:00Z"));
}

// In byte order "2025-1" comes after "2025-03-14T08:05:00Z", since '1' is above '0' at the sixth
// character, and "zła data" comes after every text that starts with a digit, which makes it the
// newest time. Events 1 and 3 share a time, so only their ids tell them apart.
TEST(EventListRecords, MixedTimesAreListedAsTheirTextsCompare) {
    // Texts that are no stored time sort among the others by their text.
    const auto events = in_list_order({event(1, "2025-03-14T08:05:00Z"), event(2, "zła data"),
                                       event(3, "2025-03-14T08:05:00Z"), event(4, "2025-1"),
                                       event(5, "2026-01-01T00:00:00Z")});
    const EventList list(events);
    EXPECT_EQ(list.to_vector(), events);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(list.find(key_of(events[i])), i) << events[i].dateTime;
    // Both halves of a key must match the same record: the time and the id 2 are each in the list,
    // but belong to different events.
    EXPECT_FALSE(list.find({"2025-03-14T08:05:00Z", 2}));
    EXPECT_FALSE(list.find({"zła data", 1}));
    EXPECT_EQ(list.newest_time(), "zła data");
}

TEST(EventListRecords, AMergeWithNewTextsKeepsTheOldRecordsReadable) {
    std::vector<Event> base;
    for (int i = 0; i < 10000; ++i) {  // three chunks
        // The hour repeats after 24 events and the day changes after 30, so i = 0 and i = 24 both
        // give 2025-01-01T00:00:00Z and such keys differ by id alone. For i = 5000 the text is
        // 2025-06-27T08:00:00Z.
        char time[32];
        std::snprintf(time, sizeof time, "2025-%02d-%02dT%02d:00:00Z", 1 + i / 900, 1 + i / 30 % 28,
                      i % 24);
        Event e = event(i + 1, time);
        const char* tokens[] = {"T0", "T1", "T2", "T3", "T4"};
        const char* names[] = {"Pracownik 0", "Pracownik 1", "Pracownik 2", "Pracownik 3",
                               "Pracownik 4"};
        e.joined_tag_token = tokens[i % 5];
        e.joined_worker_name = names[i % 5];
        base.push_back(std::move(e));
    }
    base = in_list_order(base);
    const EventList before(base);

    Event added = event(20000, "2025-06-15T12:30:00Z", "RFID", "Break", "APP");
    added.joined_tag_token = "NOWY";
    added.joined_worker_name = "Nowy Pracownik";
    // Keeps its time and id, so its key is the same before and after; the merge below removes the
    // old record by that key and adds the new one under it.
    Event changed = base[5000];
    changed.eventSource = "DELETED";
    changed.joined_device_alias = "nowa nazwa";
    const EventKey gone = key_of(base[7000]);
    const EventKey moved = key_of(base[5000]);

    auto after = before.merged({gone, moved}, {added, changed});
    ASSERT_TRUE(after);
    std::vector<Event> expected = base;
    // The higher index goes first; erasing 5000 before it would shift the element meant by 7000.
    expected.erase(expected.begin() + 7000);
    expected.erase(expected.begin() + 5000);
    expected.push_back(added);
    expected.push_back(changed);
    expected = in_list_order(expected);
    EXPECT_EQ(after->to_vector(), expected);
    // A merged list must also equal one built afresh from the same events, however differently the
    // two came about.
    EXPECT_EQ(*after, EventList(expected));
    // The list merged from keeps its own records.
    EXPECT_EQ(before.to_vector(), base);

    const auto tokens = after->tag_tokens();
    // Compared as sets, so neither the order of the tokens nor a repeated one matters here.
    EXPECT_EQ(std::set<std::string_view>(tokens.begin(), tokens.end()),
              (std::set<std::string_view>{"T0", "T1", "T2", "T3", "T4", "NOWY"}));
    // Event 20000 is only in the merged list, so removing it from the first one names an unknown
    // key, and the merge gives no list.
    EXPECT_FALSE(before.merged({{"2025-06-15T12:30:00Z", 20000}}, {}));
}

TEST(EventListRecords, TheScanByDaysVisitsEveryRecordAFullScanKeeps) {
    std::vector<Event> events;
    for (int i = 0; i < 60000; ++i) {
        char time[32];
        // Years run from 2020 to 2034 with 4000 events each, months from 1 to 10 with 400 events
        // in a row, days from 1 to 28. For i = 8800 the text is 2022-03-13T08:00:00Z.
        std::snprintf(time, sizeof time, "20%02d-%02d-%02dT08:00:00Z", 20 + i / 4000,
                      1 + i / 400 % 10, 1 + i / 10 % 28);
        events.push_back(event(i + 1, time));
    }
    events.push_back(event(30001, "2021-02-30T08:00:00Z"));  // impossible, inside the range
    events.push_back(event(30002, "bez daty"));
    events.push_back(event(30003, "2019-13-01T08:00:00Z"));  // impossible, outside it
    events = in_list_order(events);
    const EventList list(events);
    struct Case {
        std::int64_t first_day;
        std::int64_t last_day;
    };
    // The last range is reversed: no dated event can lie in it, which leaves just the three
    // without a valid time to be kept.
    const Case cases[] = {
        {20220301, 20220331}, {20200101, 20241231}, {20300101, 20301231}, {20220331, 20220301}};
    for (const auto& c : cases) {
        std::vector<std::size_t> visited;
        list.for_each_on_days(c.first_day, c.last_day, [&](std::size_t index, EventRef ref) {
            EXPECT_EQ(ref.id(), events[index].id);
            visited.push_back(index);
        });
        // The binary search below relies on this order.
        EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
        std::size_t kept = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const auto time = parse_event_time(events[i].dateTime);
            // The day as one number, year, month and day side by side: 5 March 2022 is 20220305.
            // The 0 is never compared, as the check below looks at the day only when there is a
            // time.
            const std::int64_t day =
                time ? std::int64_t{time->year} * 10000 + time->month * 100 + time->day : 0;
            // An event without a valid time is kept for every range, so the scan may not skip it
            // either. It may visit more than is kept, but must miss none.
            if (time && (day < c.first_day || day > c.last_day))
                continue;
            ++kept;
            EXPECT_TRUE(std::binary_search(visited.begin(), visited.end(), i))
                << events[i].dateTime << " for " << c.first_day << ".." << c.last_day;
        }
        if (c.first_day == 20220301 && c.last_day == 20220331) {
            EXPECT_LT(visited.size(), events.size() / 2) << "runs outside the days are skipped";
            // The three events without a valid time are kept anyway; more than 3 shows that March
            // 2022 itself, with its 400 events, was found.
            EXPECT_GT(kept, 3u);
        }
    }
}

}  // namespace
}  // namespace zud::db
