// The rows of the workers, tags and events tables and the display of event times.
#include "ui/table_rows.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>

#include "platform/date_format.h"
#include "platform/fake/fakes.h"
#include "ui/qt_app.h"
#include "ui/shared_globals.h"

namespace zud::ui::rows {
namespace {

// The process-wide date format, put back after each test.
class EventTimeDisplay : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so format 0 is back in force for the row tests further
    // down, which expect day-month-year texts such as "PT   14-03-2025   08:05" without setting a
    // format themselves.
    void TearDown() override { zud::set_date_format(0); }
};

// The weekday is worked out from the date: 2025-03-14 is a Friday, hence PT. Format 0 gives
// day-month-year, 1 year-month-day, 2 month-day-year, and 3 the same text as 0. Seconds are
// dropped, so 23:59:59 shows as 23:59.
TEST_F(EventTimeDisplay, StoredTimesAreShownByTheDateFormat) {
    struct Case {
        const char* stored;
        int format;
        const char* shown;
    };
    // The unconverted texts each miss the stored form in one point: no final Z, a one-digit month,
    // 29 February in a common year, hour 24, second 60, 31 April. The calendar is therefore
    // checked as well as the digits.
    const Case cases[] = {
        {"2025-03-14T08:05:00Z", 0, "PT   14-03-2025   08:05"},
        {"2025-03-14T08:05:00Z", 1, "PT   2025-03-14   08:05"},
        {"2025-03-14T08:05:00Z", 2, "PT   03-14-2025   08:05"},
        {"2025-03-14T08:05:00Z", 3, "PT   14-03-2025   08:05"},
        {"2024-02-29T23:59:59Z", 0, "CZ   29-02-2024   23:59"},
        {"2025-03-16T00:00:00Z", 1, "ND   2025-03-16   00:00"},
        // Not in the stored form: shown as they are.
        {"2025-03-14T08:05:00", 0, "2025-03-14T08:05:00"},
        {"2025-3-14T08:05:00Z", 0, "2025-3-14T08:05:00Z"},
        {"2025-02-29T10:00:00Z", 0, "2025-02-29T10:00:00Z"},
        {"2025-03-14T24:05:00Z", 0, "2025-03-14T24:05:00Z"},
        {"2024-01-01T12:00:60Z", 0, "2024-01-01T12:00:60Z"},  // no leap second
        {"2025-04-31T08:00:00Z", 1, "2025-04-31T08:00:00Z"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        zud::set_date_format(c.format);
        EXPECT_EQ(format_event_time_for_display(c.stored), c.shown) << c.stored;
    }
}

// The first ten bytes decide: "2025-03-15xyz" still gives SO, while the nine bytes of "2025-03-1"
// give an empty text, as does an impossible date or a wrong separator.
TEST_F(EventTimeDisplay, WeekdayAbbreviations) {
    struct Case {
        std::string text;
        const char* weekday;
    };
    // In "2025-03-1\xC5\x9A" the tenth byte is the first half of a two-byte letter, so the cut
    // after ten bytes splits a character; the result must be empty and not a weekday.
    const Case cases[] = {
        {"2024-02-29", "CZ"}, {"2025-03-10T", "PN"},     {"2025-03-11", "WT"},
        {"2025-03-12", "ŚR"}, {"2025-03-15xyz", "SO"},   {"2025-02-30", ""},
        {"2025-03-1", ""},    {"2025-03-1\xC5\x9A", ""}, {"2025/03/10", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(event_weekday_abbreviation(c.text), c.weekday) << c.text;
}

// Names and the strike-through themselves are tested with the database module.
TEST(TextRoutines, StrikeThroughIsRemovedAgain) {
    EXPECT_EQ(remove_strike_through(strike_through("Łukasz Żak")), "Łukasz Żak");
    // Two strokes (U+0336, bytes CC B6) after one letter must both go. The literal is split
    // because "\xB6b" would be read as one longer hex escape that swallows the b.
    EXPECT_EQ(remove_strike_through("a\xCC\xB6\xCC\xB6"
                                    "b"),
              "ab");
    EXPECT_EQ(remove_strike_through(""), "");
}

// Name order 0 puts the first name first, 1 the last name. A worker without a last name is shown
// as plain "Anna", with no stray space on either side.
TEST(WorkerRows, RowsCarryNamesTagsLinesAndTheWorkerId) {
    std::vector<db::Worker> workers = {
        {1, "Voze", "Veruz", "Dev", "IT", {}},
        {2, "Anna", "", "", "", {"AAAA000001", "AAAA000002", "AAAA000003"}},
    };
    auto order0 = build_worker_rows(workers, 0);
    auto order1 = build_worker_rows(workers, 1);
    ASSERT_EQ(order1.size(), 2u);
    EXPECT_EQ(order0[0].display_name, "Voze Veruz");
    EXPECT_EQ(order1[0].display_name, "Veruz Voze");
    EXPECT_EQ(order1[0].first_name, "Voze");
    EXPECT_EQ(order1[0].last_name, "Veruz");
    EXPECT_EQ(order1[0].tags_text, "");
    // No tags still counts as one line, although tags_text is empty; three tags joined by line
    // breaks count as three.
    EXPECT_EQ(order1[0].tag_lines, 1);
    EXPECT_EQ(order1[0].worker_id, 1);
    EXPECT_EQ(order1[1].display_name, "Anna");
    EXPECT_EQ(order1[1].tags_text, "AAAA000001\nAAAA000002\nAAAA000003");
    EXPECT_EQ(order1[1].tag_lines, 3);
    EXPECT_EQ(order1[1].worker_id, 2);
    EXPECT_TRUE(build_worker_rows({}, 0).empty());
}

// The assigned worker's name arrives as one text, "Jan Kowalski", and name order 1 turns it into
// "Kowalski Jan". A tag without a worker gets an empty name and the worker id -1.
TEST(TagRows, RowsCarryTheAssignedWorkerAndWhetherEventsUseTheToken) {
    std::vector<db::Tag> tags = {
        {10, "AAAA000001", 3, std::string("Jan Kowalski")},
        {11, "AAAA000002", std::nullopt, std::nullopt},
    };
    // Just the joined token is set on this event, so has_events has to come from comparing tokens,
    // not from a worker or an event id.
    db::Event used;
    used.joined_tag_token = "AAAA000001";
    auto rows = build_tag_rows(tags, 1, {used});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].token, "AAAA000001");
    EXPECT_EQ(rows[0].assigned_worker, "Kowalski Jan");
    EXPECT_TRUE(rows[0].has_events);
    EXPECT_EQ(rows[0].worker_id, 3);
    EXPECT_EQ(rows[0].tag_id, 10);
    EXPECT_EQ(rows[1].assigned_worker, "");
    EXPECT_FALSE(rows[1].has_events);
    EXPECT_EQ(rows[1].worker_id, -1);
}

// The defaults describe a complete event by worker 1 at a terminal shown as "K716W (Hala A)".
// Passing std::nullopt as the worker clears the id alone; the name stays "Jan Kowalski" unless an
// empty one is passed too.
db::Event event(std::int64_t id, const char* time, const char* type, const char* marker,
                const char* source, std::optional<std::int64_t> worker = 1,
                const char* worker_name = "Jan Kowalski", const char* tag = "AAAA000001",
                int model = 716, int connection = 2, const char* alias = "Hala A") {
    db::Event e;
    e.id = id;
    e.dateTime = time;
    e.eventType = type;
    e.eventMarker = marker;
    e.eventSource = source;
    e.worker_id = worker;
    e.joined_worker_name = worker_name;
    e.joined_tag_token = tag;
    e.joined_device_model = model;
    e.joined_device_connection = connection;
    e.joined_device_alias = alias;
    return e;
}

// The texts are matched to the fields by position, so this order has to follow the declaration of
// EventTexts. The fifth is the label of the NA marker, the seventh the note of deleted events.
EventTexts texts() {
    return {"Pocz./wznowienie pracy", "Koniec pracy",       "Początek przerwy",
            "Wyj. służbowe",          "Start/Stop",         "Dodane ręcznie",
            "Usunięte ręcznie",       "Nieprawidłowa data", "Brak oznaczenia"};
}

// Dates are day, month, year, and both ends belong to the period. Scheme 0 does not narrow the
// list, and group 2 admits work-time events as well as system records. march() selects worker 1,
// whereas march({}) passes an empty set and so selects nobody.
EventFilter march(std::unordered_set<std::int64_t> workers = {1}, int scheme = 0, int group = 2) {
    EventFilter filter;
    filter.start = {1, 3, 2025};
    filter.end = {31, 3, 2025};
    filter.scheme = scheme;
    filter.group = group;
    filter.selected_worker_ids = std::move(workers);
    return filter;
}

// Gives UTF-8, so fields can be compared with the Polish literals here and with strike_through,
// which works on the same texts.
std::string s(const QString& text) {
    return text.toStdString();
}

// The rows of the listed events, in list order, each made now as the table makes
// a row when it is shown.
std::vector<globals::EventTableRow> build_event_rows(const db::EventList& events,
                                                     const EventFilter& filter,
                                                     const EventTexts& texts) {
    // An item is a number that the maker resolves in its own list. The items below are taken from
    // the same events with the same filter, which keeps each number pointing at the event it was
    // chosen for.
    const EventRowMaker maker(std::make_shared<const db::EventList>(events), filter, texts);
    std::vector<globals::EventTableRow> out;
    for (std::uint32_t item : listed_event_items(events, filter))
        out.push_back(maker.make(item));
    return out;
}

TEST(EventRows, FieldsOfTheRows) {
    auto rows = build_event_rows(
        {
            event(7, "2025-03-14T08:05:00Z", "RFID", "Start", "USB"),
            event(8, "2025-03-14T09:00:00Z", "RFID", "NA_SIMPLE", "USB", 1, "Jan Kowalski",
                  "0000000000", 716, 2, ""),
            event(9, "2025-03-14T10:00:00Z", "RFID", "Break", "APP", 1, "Jan Kowalski", ""),
            event(10, "bad", "RFID", "", "USB", 1, "Jan Kowalski", "AAAA000001", 0),
            event(11, "2025-03-14T11:00:00Z", "PowerON", "", "USB", 1),
            event(12, "2025-03-14T12:00:00Z", "Odd", "X", "SD", 1),
        },
        march(), texts());
    // Fatal on purpose, since the rows are indexed below. All six events are listed, the one dated
    // "bad" included, and they keep the order in which they were passed.
    ASSERT_EQ(rows.size(), 6u);
    const auto& start = rows[0];
    EXPECT_EQ(s(start.display_time), "PT   14-03-2025   08:05");
    // The sort key stays the stored text whatever the date format, so its byte order is also the
    // order in time.
    EXPECT_EQ(s(start.sort_time), "2025-03-14T08:05:00Z");
    EXPECT_EQ(s(start.event_id), "7");
    EXPECT_EQ(s(start.kind_code), "Start");
    EXPECT_EQ(s(start.source_code), "USB");
    EXPECT_EQ(s(start.notes), "");
    EXPECT_EQ(s(start.origin_label), "K716W (Hala A)");
    EXPECT_EQ(s(start.tag_text), "AAAA000001");
    EXPECT_EQ(s(start.kind_label), "Pocz./wznowienie pracy");
    EXPECT_EQ(s(start.worker_name), "Jan Kowalski");
    EXPECT_EQ(start.worker_id, 1);
    // NA_SIMPLE is shown as NA; the zero tag as "--"; no alias: the bare model name.
    EXPECT_EQ(s(rows[1].kind_code), "NA");
    // The marker NA_SIMPLE takes the NA label from the texts.
    EXPECT_EQ(s(rows[1].kind_label), "Start/Stop");
    EXPECT_EQ(s(rows[1].tag_text), "--");
    EXPECT_EQ(s(rows[1].origin_label), "K716W");
    // Added by hand: no terminal, its note.
    EXPECT_EQ(s(rows[2].origin_label), "--");
    // The event carries the default terminal, 716 with an alias, yet its source APP marks it as
    // added by hand; that hides the terminal and brings the note.
    EXPECT_EQ(s(rows[2].notes), "Dodane ręcznie");
    EXPECT_EQ(s(rows[2].tag_text), "--");
    // Unreadable date and missing marker: both notes, listed whatever the period.
    EXPECT_EQ(s(rows[3].notes), "Nieprawidłowa data; Brak oznaczenia");
    // A time that cannot be read is displayed as stored, without a weekday.
    EXPECT_EQ(s(rows[3].display_time), "bad");
    // Model 0 means no terminal here: the connection and the alias "Hala A" are still set on the
    // event but do not show.
    EXPECT_EQ(s(rows[3].origin_label), "--");
    // This label is not among those passed in by texts(); the row maker supplies it for PowerON
    // itself.
    EXPECT_EQ(s(rows[4].kind_label), "Uruchomienie");
    // An unknown event type serves as its own label, and its marker X has no say in it.
    EXPECT_EQ(s(rows[5].kind_label), "Odd");
    // For the source SD the source itself is shown, even though the event names model 716.
    EXPECT_EQ(s(rows[5].origin_label), "SD");
}

// Texts the user reads are struck through, but the note stays plain because it explains the
// deletion, and "--" stays plain because it stands for an empty field.
TEST(EventRows, DeletedEventsAreStruckThroughExceptEmptyMarks) {
    auto rows = build_event_rows(
        {event(5, "2025-03-14T08:05:00Z", "RFID", "Stop", "DELETED", 1, "Jan Kowalski", "")},
        march(), texts());
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(s(row.notes), "Usunięte ręcznie");
    EXPECT_EQ(s(row.tag_text), "--");
    EXPECT_EQ(s(row.worker_name), strike_through("Jan Kowalski"));
    EXPECT_EQ(s(row.kind_label), strike_through("Koniec pracy"));
    EXPECT_EQ(s(row.origin_label), strike_through("K716W (Hala A)"));
    EXPECT_EQ(s(row.display_time), strike_through("PT   14-03-2025   08:05"));
    // The sort time and the event id carry no strokes, as added characters would upset sorting and
    // looking a row up by its id.
    EXPECT_EQ(s(row.sort_time), "2025-03-14T08:05:00Z");
    EXPECT_EQ(s(row.event_id), "5");
}

// Takes a plain vector, which turns into an EventList on the call below. The ids come back in the
// order of the rows, so a comparison checks the order as well as the choice.
std::vector<std::string> listed_ids(const std::vector<db::Event>& events,
                                    const EventFilter& filter) {
    std::vector<std::string> ids;
    for (const auto& row : build_event_rows(events, filter, texts()))
        ids.push_back(s(row.event_id));
    return ids;
}

// Events 1 and 2 sit on the first and last second of March, 3 and 4 one second outside it. Events
// 5 and 6 are system records, 7 has the same name under another worker id, and 8 has no worker.
TEST(EventRows, FiltersDecideWhichEventsAreListed) {
    const std::vector<db::Event> events = {
        event(1, "2025-03-01T00:00:00Z", "RFID", "Start", "USB"),
        event(2, "2025-03-31T23:59:59Z", "RFID", "Stop", "USB"),
        event(3, "2025-04-01T00:00:00Z", "RFID", "Stop", "USB"),
        event(4, "2025-02-28T23:59:59Z", "RFID", "Stop", "USB"),
        event(5, "2025-03-10T08:00:00Z", "PowerON", "", "USB", std::nullopt, ""),
        event(6, "2025-03-10T08:00:00Z", "Date", "", "USB", std::nullopt, ""),
        event(7, "2025-03-10T08:00:00Z", "RFID", "Start", "USB", 2, "Jan Kowalski"),  // namesake
        event(8, "2025-03-10T08:00:00Z", "RFID", "NA", "USB", std::nullopt, ""),
        event(9, "2025-03-10T08:00:00Z", "RFID", "NA", "USB", 1, "Jan Kowalski", "T", 725),
        event(10, "2025-03-10T08:00:00Z", "RFID", "NA", "APP", 1, "Jan Kowalski", "T", 0),
        event(11, "2025-03-10T08:00:00Z", "RFID", "Start", "APP", 1, "Jan Kowalski", "T", 0),
    };
    struct Case {
        const char* name;
        EventFilter filter;
        std::vector<std::string> ids;
    };
    // Worker 1 with group 2 leaves out system records 5 and 6, which have no worker, while group 1
    // lists them despite that selection. For events made by hand the marker picks the scheme: 11
    // with Start falls under 716 and 10 with NA under 715, though both have model 0.
    const Case cases[] = {
        {"period ends inclusive, worker 1, all groups", march({1}), {"1", "2", "9", "10", "11"}},
        {"work-time events only", march({1}, 0, 0), {"1", "2", "9", "10", "11"}},
        {"system records whatever the selection", march({1}, 0, 1), {"5", "6"}},
        {"no worker selected: events without a worker", march({}), {"5", "6", "8"}},
        {"the namesake is another employee", march({2}), {"7"}},
        {"typed scheme 716", march({1}, 716), {"1", "2", "11"}},
        {"simple scheme 715: model 725 and NA by hand", march({1}, 715), {"9", "10"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed_ids(events, c.filter), c.ids) << c.name;
}

// Each case spoils one end of the period in one way, a month outside 1 to 12 or a day the month
// lacks, and the message names that end. Two events are passed so that a check repeated for each
// event would show up as a second line.
TEST(EventRows, AnImpossiblePeriodListsNothingAndIsLoggedOnce) {
    fake::LogCapture log;
    const std::vector<db::Event> events = {event(1, "2025-03-01T00:00:00Z", "RFID", "Start", "USB"),
                                           event(2, "2025-03-02T00:00:00Z", "RFID", "Stop", "USB")};
    struct Case {
        UiDate start;
        UiDate end;
        const char* line;
    };
    const Case cases[] = {
        {{1, 13, 2025},
         {31, 3, 2025},
         "[ERROR] Nieprawidłowy miesiąc daty startowej: 13 is not a valid month"},
        {{30, 2, 2025},
         {31, 3, 2025},
         "[ERROR] Nieprawidłowa data startowa: 2025-02-30 is not a valid year_month_day"},
        {{1, 3, 2025},
         {1, 0, 2025},
         "[ERROR] Nieprawidłowy miesiąc daty końcowej: 0 is not a valid month"},
        {{1, 3, 2025},
         {32, 3, 2025},
         "[ERROR] Nieprawidłowa data końcowa: 2025-03-32 is not a valid year_month_day"},
    };
    for (const auto& c : cases) {
        // Drops the line of the previous case, because the comparison below is with the whole log.
        log.clear();
        EventFilter filter = march();
        filter.start = c.start;
        filter.end = c.end;
        EXPECT_TRUE(build_event_rows(events, filter, texts()).empty());
        // Comparing the full list of lines also fails on an extra message, not just on a missing
        // one.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{c.line}));
    }
}

// Names, ids and selection flags are parallel lists joined by row index: flags 0, 1, 1 over ids 4,
// 9, 12 give 9 and 12. The first two rows share a name, so picking by name would wrongly bring in
// worker 4.
TEST(EventRows, TheFilterOfTheGlobalsPairsSelectionWithIds) {
    test::qt_app();
    SharedGlobals globals;
    globals.events().set_range_start({1, 3, 2025});
    globals.events().set_event_group_filter(2);
    globals.events().worker_names()->reset_rows({"Jan Kowalski", "Jan Kowalski", "Anna"});
    globals.reports().worker_ids()->reset_rows({4, 9, 12});
    globals.events().worker_selected()->reset_rows({0, 1, 1});
    globals.settings().set_name_order(1);
    auto filter = event_filter_of(globals);
    EXPECT_EQ(filter.selected_worker_ids, (std::unordered_set<std::int64_t>{9, 12}));
    EXPECT_EQ(filter.start, (UiDate{1, 3, 2025}));
    // The test sets no scheme; 715 is what fresh globals hold. The labels checked below are
    // likewise their starting texts.
    EXPECT_EQ(filter.scheme, 715);
    EXPECT_EQ(filter.group, 2);
    EXPECT_EQ(filter.name_order, 1);
    auto labels = event_texts_of(globals);
    EXPECT_EQ(labels.na, "Start/Stop");
    EXPECT_EQ(labels.deleted_manually, "Usunięte ręcznie");
}

TEST(EventRows, PendingSelectionWaitsForItsRow) {
    test::qt_app();
    SharedGlobals globals;
    auto& events = globals.events();
    events.set_pending_select_event_id("42");
    events.set_current_row_index(0);
    globals::EventTableRow a;
    a.event_id = "41";
    globals::EventTableRow b;
    b.event_id = "42";
    events.event_rows()->reset_rows({a});
    // Row 42 is not there yet, so both the pending id and the current row have to survive this
    // call for a later one to finish the job.
    reselect_pending_event_row(events);
    EXPECT_EQ(events.pending_select_event_id(), "42");
    EXPECT_EQ(events.current_row_index(), 0);
    events.event_rows()->reset_rows({a, b, b});
    // Now the id is found. Of the two rows with id 42 the first wins, index 1, and the pending id
    // is cleared so that a later refresh does not move the selection again.
    reselect_pending_event_row(events);
    EXPECT_EQ(events.pending_select_event_id(), "");
    EXPECT_EQ(events.current_row_index(), 1);
}

// The event rows made when shown, counted.
class CountingMaker final : public RowMaker<globals::EventTableRow> {
public:
    explicit CountingMaker(std::shared_ptr<const EventRowMaker> inner) : inner_(std::move(inner)) {}
    // Counts calls, not distinct items: a row made twice adds two, which is how the test notices
    // that a made row was not kept.
    globals::EventTableRow make(std::uint32_t item) const override {
        ++made;
        return inner_->make(item);
    }
    // Passed on uncounted, so a lookup that tests the records through this leaves the count alone,
    // and one that makes rows raises it.
    std::function<bool(std::uint32_t)> field_test(int field, const QVariant& value) const override {
        return inner_->field_test(field, value);
    }
    // Mutable because make is const in the interface.
    mutable int made = 0;

private:
    std::shared_ptr<const EventRowMaker> inner_;
};

// Many events in list order, one an hour from the newest back; every 7th has no worker.
std::shared_ptr<const db::EventList> hourly_events(int count) {
    std::vector<db::Event> events;
    for (int i = 0; i < count; ++i) {
        // For count 8000, i = 0 gives 7999 hours, that is 333 days and 7 hours: month 1 + 333 / 28
        // = 12, day 1 + 333 % 28 = 26, so "2025-12-26T07:00:00Z". Months of 28 days keep every
        // date valid; the scheme has room for 12 * 28 * 24 = 8064 events before the month would
        // pass 12.
        const int hours = count - 1 - i;
        char time[32];
        std::snprintf(time, sizeof time, "2025-%02d-%02dT%02d:00:00Z", 1 + hours / 24 / 28,
                      1 + hours / 24 % 28, hours % 24);
        // Ids start at 1 with the newest event. An event without a worker still carries the
        // default worker name and tag.
        events.push_back(event(i + 1, time, "RFID", i % 2 ? "Stop" : "Start", "USB",
                               i % 7 ? std::optional<std::int64_t>(1) : std::nullopt));
    }
    std::sort(events.begin(), events.end(), db::listed_before);
    return std::make_shared<const db::EventList>(events);
}

TEST(EventRows, RowsAreMadeWhenShownAndEqualTheRowsBuiltAtOnce) {
    test::qt_app();
    const auto events = hourly_events(8000);  // two chunks of the list, all in 2025
    EventFilter filter = march();
    filter.start = {1, 1, 2025};
    filter.end = {31, 12, 2025};
    const auto expected = build_event_rows(*events, filter, texts());
    // Of 8000 events the 1143 with i divisible by 7 have no worker and drop out, leaving 6857. The
    // indexes up to 6000 used below rely on this.
    ASSERT_GT(expected.size(), 6000u);

    EventTableRowListModel model;
    // Attached before the rows are set, so it watches the reset as well; in Fatal mode an
    // inconsistent signal or index aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The test keeps its own share of the maker to read the count after the model has taken it.
    auto maker =
        std::make_shared<CountingMaker>(std::make_shared<EventRowMaker>(events, filter, texts()));
    model.reset_made_rows(maker, listed_event_items(*events, filter));
    ASSERT_EQ(model.size(), expected.size());
    const int after_reset = maker->made;  // the tester reads a few rows

    // A row is made once, when asked for.
    EXPECT_EQ(model.row(100)->event_id, expected[100].event_id);
    // Compares pointers, not contents: both calls must return the same stored row.
    EXPECT_EQ(model.row(100), model.row(100));
    // Row 100 was asked for three times above and may add one to the count.
    EXPECT_EQ(maker->made, after_reset + 1);
    EXPECT_EQ(model.data(model.index(5000), Qt::UserRole + 1).toString(),
              expected[5000].display_time);
    // One past the last row gives a null pointer, not a row made from a missing item.
    EXPECT_EQ(model.row(static_cast<int>(expected.size())), nullptr);

    // Looking a row up by event id makes no row.
    const int made = maker->made;
    EXPECT_EQ(model.index_of(event_id_field(), QVariant(expected[6000].event_id)), 6000);
    EXPECT_EQ(model.index_of(event_id_field(), QVariant(QStringLiteral("0"))), -1);
    // Event 12 is in the list, but its id text is "12". A lookup that merely parsed the value as a
    // number would find it under "+12" as well.
    EXPECT_EQ(model.index_of(event_id_field(), QVariant(QStringLiteral("+12"))), -1);
    EXPECT_EQ(maker->made, made);

    // Single-row changes keep the other rows unmade and signal as an eager list does.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The spies are created after the reset, so their counts cover just the single-row changes
    // that follow.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A plain vector goes through the same changes as the model and serves as the expected result
    // at the end.
    auto want = expected;
    globals::EventTableRow extra = expected[3];
    extra.event_id = "99999";
    model.insert_row(3, extra);
    want.insert(want.begin() + 3, extra);
    // Index 10 counts after the insertion at 3, so this removes the row that was at 9 before. From
    // there on the two shifts cancel out, and index 20 is again the original row 20.
    model.remove_row(10);
    want.erase(want.begin() + 10);
    globals::EventTableRow edited = want[20];
    edited.notes = "zmienione";
    model.set_row(20, edited);
    want[20] = edited;
    model.set_row(21, want[21]);  // equal: no signal
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // The inserted row has no record among the events, so the lookup has to consider rows held by
    // the model beside those the maker could make.
    EXPECT_EQ(model.index_of(event_id_field(), QVariant(QStringLiteral("99999"))), 3);
    EXPECT_TRUE(model.made_on_demand());

    // Every row at once: the missing ones made, the list then held whole.
    EXPECT_EQ(model.rows(), want);
    // Asking for the whole list ends making on demand; the single-row changes before it did not.
    EXPECT_FALSE(model.made_on_demand());
    const quint64 generation = model.generation();
    model.reset_rows({});
    // A reset moves the generation on by exactly one, even when the new list is empty.
    EXPECT_EQ(model.generation(), generation + 1);
}

// Events whose every field a row text is made from varies: names (empty, blank, a
// prefix of another, Polish letters, an emoji), tokens (none, the zero token), sources
// (terminal, by hand, deleted, others), types and markers (the NA forms, none),
// terminals (none, both models, an alias equal to the model's name), and times of the
// stored form (some equal), impossible ones and unreadable texts; in list order.
std::shared_ptr<const db::EventList> varied_events() {
    // The lists are stepped through at different rates (i, i / 7, i / 2, i / 6), so that values of
    // one field meet many values of the others instead of going in fixed pairs.
    const char* const names[] = {"Jan Kowalski", "",        "   ",         "Żaneta Ąbc",
                                 "Jan",          "😀 Emoji", "jan kowalski"};
    const char* const tokens[] = {"AAAA000001", "", "0000000000", "AAAA00000", "ŻŻ"};
    const char* const sources[] = {"USB", "APP", "DELETED", "SD", "", "USB"};
    const std::pair<const char*, const char*> kinds[] = {
        {"RFID", "Start"},     {"RFID", "Stop"}, {"RFID", "Break"}, {"RFID", "Remote"},
        {"RFID", "NA_SIMPLE"}, {"RFID", ""},     {"RFID", "Inny"},  {"PowerON", ""},
        {"Date", ""},          {"Odd", "X"},     {"RFID", "NA"}};
    struct Terminal {
        int model, connection;
        const char* alias;
    };
    // The last terminal, model -1, is taken whenever i % 6 is 5; the other five take turns in
    // blocks of six events.
    const Terminal terminals[] = {{0, 0, ""},        {715, 1, ""},  {716, 2, "Hala A"},
                                  {716, 2, "K716W"}, {715, 2, "Ż"}, {-1, 0, "x"}};
    const char* const odd_times[] = {"2025-02-30T08:00:00Z", "zła data", "2025-03-14T08:05:00", "",
                                     "2025-03-14T08:05:00Z"};
    std::vector<db::Event> events;
    for (int i = 0; i < 900; ++i) {
        char time[32];
        // For i = 7 this writes "2025-08-08T07:30:00Z". Days stop at 28, so each date exists, and
        // the whole pattern repeats after 168 events, which gives the time sort equal keys to keep
        // in order.
        std::snprintf(time, sizeof time, "2025-%02d-%02dT%02d:%02d:00Z", 1 + i % 12, 1 + i % 28,
                      i % 24, (i / 3) % 4 * 15);
        const auto& kind = kinds[i % 11];
        const auto& terminal = terminals[i % 6 == 5 ? 5 : (i / 6) % 5];
        // Holds for 25 of the 900 events, so each of the five odd texts occurs five times. The
        // last of them is in fact a proper time, which adds equal times among the rest.
        const bool unreadable = i % 37 == 0;
        // Worker id and name both follow i % 7, so an id always goes with the same name; every
        // 13th event has a name but no id.
        events.push_back(event(i + 1, unreadable ? odd_times[i / 37 % 5] : time, kind.first,
                               kind.second, sources[(i / 2) % 6],
                               i % 13 == 0 ? std::nullopt : std::optional<std::int64_t>(i % 7 + 1),
                               names[i % 7], tokens[(i / 7) % 5], terminal.model,
                               terminal.connection, terminal.alias));
    }
    std::sort(events.begin(), events.end(), db::listed_before);
    return std::make_shared<const db::EventList>(events);
}

// What the sort must give: the rows' texts in the field, made row by row, stably sorted
// by their UTF-8 bytes.
std::vector<std::uint32_t> sorted_by_row_texts(const EventTableRowListModel& model,
                                               QString globals::EventTableRow::*field,
                                               bool ascending) {
    // Reads each row through the model and thereby makes it. A caller that cares which rows are
    // made has to run the sort under test first.
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    for (int i = 0; i < static_cast<int>(model.size()); ++i)
        keys.emplace_back((model.row(i)->*field).toStdString(), static_cast<std::uint32_t>(i));
    // Descending swaps the operands instead of reversing the result, so equal keys keep their
    // earlier order both ways. Strings compare by unsigned bytes without a locale: "Jan" comes
    // before "jan", and "Ż" after both.
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    std::vector<std::uint32_t> order;
    for (const auto& key : keys)
        order.push_back(key.second);
    return order;
}

TEST(EventRows, SortOrderFromTheRecordsIsTheOrderOfTheRowTexts) {
    test::qt_app();
    const auto events = varied_events();
    // Every event becomes an item, whatever the filter would say, so the sort also meets records
    // that would not be listed for March.
    std::vector<std::uint32_t> items(events->size());
    std::iota(items.begin(), items.end(), 0U);
    using Row = globals::EventTableRow;
    const std::pair<const char*, QString Row::*> fields[] = {
        {"worker", &Row::worker_name}, {"tag", &Row::tag_text},          {"time", &Row::sort_time},
        {"kind", &Row::kind_label},    {"terminal", &Row::origin_label}, {"notes", &Row::notes}};
    // The rows as the table holds them: none made yet, some made (shown), some set or
    // inserted by a merged change, or every row made.
    enum class Made { None, Some, All };
    for (int name_order : {0, 1}) {
        EventFilter filter = march();
        filter.name_order = name_order;
        for (Made made : {Made::None, Made::Some, Made::All}) {
            for (const auto& [name, field] : fields) {
                for (bool ascending : {true, false}) {
                    // A new model for each combination, because the check at the end makes all
                    // rows and would spoil the unmade state for the next round.
                    EventTableRowListModel model;
                    model.reset_made_rows(std::make_shared<EventRowMaker>(events, filter, texts()),
                                          items);
                    if (made == Made::Some) {
                        for (int i : {0, 5, 77, 400})
                            ASSERT_NE(model.row(i), nullptr);
                        // Changes just the field being sorted, so a key still taken from the
                        // record of row 90 would put the row in the wrong place.
                        Row changed = *model.row(90);
                        changed.*field = QStringLiteral("Zmieniony");
                        model.set_row(90, changed);
                        Row inserted = *model.row(3);
                        // The same text goes into whichever field is sorted; among times it falls
                        // in the middle of the year, while "Ą wstawiony" sorts after any ASCII
                        // text.
                        inserted.*field = QStringLiteral("2025-06-01T00:00:00Z");
                        model.insert_row(10, inserted);
                        inserted.*field = QStringLiteral("Ą wstawiony");
                        // With two rows inserted, the 902 row indexes no longer match the
                        // positions of the 900 events. The order has to be given in row indexes.
                        model.insert_row(500, inserted);
                    } else if (made == Made::All) {
                        (void)model.rows();
                    }
                    // Must come before the expected order is worked out, since that makes every
                    // row and would leave nothing to sort from the records.
                    const auto order = event_sort_order(model, field, ascending);
                    EXPECT_EQ(order, sorted_by_row_texts(model, field, ascending))
                        << name << (ascending ? " ascending" : " descending") << ", made "
                        << static_cast<int>(made) << ", name order " << name_order;
                }
            }
        }
    }
}

// Many equal keys keep the order they had, both ways, and the sort makes no row.
TEST(EventRows, SortKeepsTheOrderOfEqualKeysAndMakesNoRow) {
    test::qt_app();
    const auto events = hourly_events(8000);  // one tag, every 7th event without a worker
    std::vector<std::uint32_t> items(events->size());
    std::iota(items.begin(), items.end(), 0U);
    using Row = globals::EventTableRow;
    // All 8000 events share the tag AAAA000001, so for that field the right order is 0, 1, 2 and
    // so on, ascending and descending alike.
    for (auto field : {&Row::tag_text, &Row::worker_name}) {
        for (bool ascending : {true, false}) {
            EventTableRowListModel model;
            model.reset_made_rows(std::make_shared<EventRowMaker>(events, march(), texts()), items);
            const auto order = event_sort_order(model, field, ascending);
            for (std::size_t i = 0; i < model.size(); ++i) {
                std::uint32_t item = 0;
                // A null pointer means the row is still unmade. This has to be checked before the
                // comparison below, which makes them all.
                ASSERT_EQ(model.made_row(i, item), nullptr) << i;
            }
            EXPECT_EQ(order, sorted_by_row_texts(model, field, ascending));
        }
    }
}

TEST(EventRows, AnEventWithAnImpossibleTimeIsListedInEveryPeriod) {
    // The list skips whole runs of records outside the period; the run holding an
    // impossible time is read whatever the period.
    auto events = hourly_events(8000)->to_vector();
    events.push_back(event(20000, "2025-02-30T08:00:00Z", "RFID", "Start", "USB"));
    events.push_back(event(20001, "zła data", "RFID", "Start", "USB"));
    // The added events stand at the end and have to be moved to their place in list order first.
    std::sort(events.begin(), events.end(), db::listed_before);
    const db::EventList list(events);
    for (int month : {1, 5, 12}) {
        EventFilter filter = march();
        filter.start = {1, month, 2025};
        filter.end = {28, month, 2025};
        std::vector<std::string> all_at_once;
        // The expected ids come from asking event_listed about each event in turn, with no
        // skipping, to be set against the list that does skip.
        for (const auto& e : events) {
            if (event_listed(e, filter))
                all_at_once.push_back(std::to_string(e.id));
        }
        EXPECT_EQ(listed_ids(events, filter), all_at_once) << month;
        // Without these two checks the comparison would also pass if both ways left the impossible
        // times out.
        EXPECT_NE(std::find(all_at_once.begin(), all_at_once.end(), "20000"), all_at_once.end());
        EXPECT_NE(std::find(all_at_once.begin(), all_at_once.end(), "20001"), all_at_once.end());
    }
}

}  // namespace
}  // namespace zud::ui::rows
