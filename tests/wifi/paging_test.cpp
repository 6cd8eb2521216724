#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "wifi/operations.h"

namespace zud::wifi {
namespace {

EventsMeta meta(std::uint32_t total, std::uint32_t start, std::uint32_t sent,
                std::optional<std::uint32_t> next = std::nullopt) {
    return EventsMeta{total, start, sent, next};
}

std::vector<AllEventsItem> events(std::uint32_t from, std::uint32_t to) {
    std::vector<AllEventsItem> out;
    for (std::uint32_t i = from; i < to; ++i) {
        RfidEvent e;
        e.idx = i;
        out.emplace_back(e);
    }
    return out;
}

std::vector<AllEventsItem> page(EventsMeta m, std::vector<AllEventsItem> items) {
    items.insert(items.begin(), m);
    return items;
}

std::vector<AllEventsItem> indexes(std::initializer_list<std::uint32_t> idx, EventsMeta m) {
    std::vector<AllEventsItem> out{m};
    for (auto i : idx) {
        RfidEvent e;
        e.idx = i;
        out.emplace_back(e);
    }
    return out;
}

TEST(WifiEventPaging, ChecksInOrder) {
    struct Case {
        const char* name;
        std::vector<AllEventsItem> items;
        std::uint32_t start;
        const char* error;  // nullptr: accepted
        std::size_t events = 0;
        std::uint32_t next = 0;
        bool more = false;
    };
    std::vector<Case> cases;
    cases.push_back({"empty memory", page(meta(0, 0, 0), {}), 0, nullptr, 0, 0, false});
    cases.push_back({"first of three pages", page(meta(450, 0, 200), events(0, 200)), 0, nullptr,
                     200, 200, true});
    cases.push_back(
        {"second page", page(meta(450, 200, 200), events(200, 400)), 200, nullptr, 200, 400, true});
    cases.push_back({"last page with next", page(meta(450, 400, 50, 450), events(400, 450)), 400,
                     nullptr, 50, 450, false});
    cases.push_back({"read to the end", page(meta(450, 450, 0), {}), 450, nullptr, 0, 450, false});
    cases.push_back(
        {"next jumps a gap", page(meta(1000, 0, 2, 600), events(0, 2)), 0, nullptr, 2, 600, true});
    auto meta_last = events(0, 2);
    meta_last.emplace_back(meta(2, 0, 2));
    cases.push_back({"meta after the events", meta_last, 0, nullptr, 2, 2, false});

    auto twice = page(meta(2, 0, 2), events(0, 2));
    twice.emplace_back(meta(2, 0, 2));
    cases.push_back({"second meta", twice, 0, "Powtorzone metadane zdarzen WiFi"});
    cases.push_back({"no meta", events(0, 3), 0, "Brak metadanych zdarzen WiFi"});
    cases.push_back({"empty array", {}, 0, "Brak metadanych zdarzen WiFi"});
    cases.push_back({"start differs", page(meta(450, 0, 200), events(200, 400)), 200,
                     "Niespojne metadane zdarzen WiFi"});
    cases.push_back({"sent differs", page(meta(450, 0, 199), events(0, 200)), 0,
                     "Niespojne metadane zdarzen WiFi"});
    cases.push_back({"indexes 5, 7, 6", indexes({5, 7, 6}, meta(10, 0, 3)), 0,
                     "Nieprawidlowy indeks zdarzenia WiFi"});
    cases.push_back({"repeated index", indexes({5, 5}, meta(10, 0, 2)), 0,
                     "Nieprawidlowy indeks zdarzenia WiFi"});
    cases.push_back({"index below start", indexes({199, 200}, meta(450, 200, 2)), 200,
                     "Nieprawidlowy indeks zdarzenia WiFi"});
    cases.push_back({"index at total", indexes({9, 10}, meta(10, 0, 2)), 0,
                     "Nieprawidlowy indeks zdarzenia WiFi"});
    cases.push_back({"no events, no next, not at the end", page(meta(10, 0, 0), {}), 0,
                     "Brak wskaznika kontynuacji zdarzen WiFi"});
    cases.push_back({"next above total", page(meta(10, 0, 2, 11), events(0, 2)), 0,
                     "Nieprawidlowy wskaznik kontynuacji WiFi"});
    cases.push_back({"next at the last index", page(meta(10, 0, 2, 1), events(0, 2)), 0,
                     "Nieprawidlowy wskaznik kontynuacji WiFi"});
    cases.push_back({"events, next equal to start", indexes({200}, meta(450, 200, 1, 200)), 200,
                     "Nieprawidlowy wskaznik kontynuacji WiFi"});
    cases.push_back({"no events, next equal to start", page(meta(450, 200, 0, 200), {}), 200,
                     "Brak postepu odczytu WiFi"});
    cases.push_back({"no events, next behind start", page(meta(450, 200, 0, 100), {}), 200,
                     "Brak postepu odczytu WiFi"});

    for (auto& c : cases) {
        auto checked = check_events_page(c.items, c.start);
        if (c.error) {
            ASSERT_FALSE(checked.ok()) << c.name;
            EXPECT_EQ(checked.error(), c.error) << c.name;
            // The terminal answered: its answer was wrong, the link stayed.
            EXPECT_EQ(checked.kind(), ErrorKind::WrongReply) << c.name;
        } else {
            ASSERT_TRUE(checked.ok()) << c.name << ": " << checked.error();
            EXPECT_EQ(checked->events.size(), c.events) << c.name;
            EXPECT_EQ(checked->next, c.next) << c.name;
            EXPECT_EQ(checked->more, c.more) << c.name;
        }
    }
}

TEST(WifiEventPaging, EventDatesAreCheckedLikeUsbRecords) {
    struct Case {
        std::int32_t year;
        int month, day, hour, minute, second;
        const char* problem;  // nullptr: a real date
    } cases[] = {
        // The ranges of the other fields are the rule of every link
        // (tests/terminals); a year in range hands the time to it.
        {2000, 1, 1, 0, 0, 0, nullptr},
        {2099, 12, 31, 23, 59, 59, nullptr},
        {2025, 13, 40, 25, 61, 0, "miesiac poza zakresem: 13"},
        {2099, 2, 29, 8, 0, 0, "dzien poza zakresem: 29"},
        {5, 13, 1, 8, 0, 0, "rok poza zakresem: 5"},
        {2100, 1, 1, 8, 0, 0, "rok poza zakresem: 2100"},
        {-1, 1, 1, 8, 0, 0, "rok poza zakresem: -1"},
    };
    for (const auto& c : cases) {
        RfidEvent e;
        e.year = c.year;
        e.month = static_cast<std::uint8_t>(c.month);
        e.day = static_cast<std::uint8_t>(c.day);
        e.hour = static_cast<std::uint8_t>(c.hour);
        e.minute = static_cast<std::uint8_t>(c.minute);
        e.second = static_cast<std::uint8_t>(c.second);
        auto problem = event_date_problem(e);
        if (c.problem) {
            ASSERT_TRUE(problem.has_value()) << c.year << "-" << c.month << "-" << c.day;
            EXPECT_EQ(*problem, c.problem);
        } else {
            EXPECT_FALSE(problem.has_value()) << *problem;
        }
    }
}

}  // namespace
}  // namespace zud::wifi
