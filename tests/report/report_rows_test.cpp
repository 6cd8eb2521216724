#include "report/report_rows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/fake/fakes.h"
#include "platform/log.h"
#include "report/report_texts.h"
#include "support/time_zone.h"

namespace zud::report {
namespace {

// One event of employee 1 read over USB from a terminal of `model`.
ReportEvent ev(std::string marker, std::string when, std::int32_t model = 716,
               std::string source = "USB", std::optional<std::int64_t> worker = 1,
               std::string type = "RFID") {
    static std::int64_t next_id = 1;
    ReportEvent e;
    e.id = next_id++;
    e.worker_id = worker;
    e.joined_tag_token = "AB12CD34EF";
    e.eventType = std::move(type);
    e.eventMarker = std::move(marker);
    e.dateTime = std::move(when);
    e.eventSource = std::move(source);
    e.joined_device_model = model;
    return e;
}

std::string text_of(DateTime t) {
    return day_key(t) + " " + time_of_day_text(t) + ":" +
           std::to_string((t - std::chrono::floor<std::chrono::minutes>(t)).count());
}

// "Kind|start|end|duration in seconds|remark" for each row.
std::vector<std::string> describe(const std::vector<ReportRow>& rows) {
    std::vector<std::string> out;
    for (const ReportRow& row : rows) {
        std::ostringstream line;
        line << row.kind << "|" << text_of(row.start) << "|" << text_of(row.end) << "|"
             << row.duration.count() << "|" << row.remark;
        out.push_back(line.str());
    }
    return out;
}

PairingRequest request(std::int32_t scheme, Date from = {2024, 3, 1}, Date to = {2024, 3, 31}) {
    PairingRequest r;
    r.worker_id = 1;
    r.workerName = "Jan Kowalski";
    r.scheme = scheme;
    r.dateFrom = from;
    r.dateTo = to;
    r.workLimit = std::chrono::hours(8);
    r.breakWarnMinutes = 30;
    return r;
}

struct PairingCase {
    const char* name;
    std::vector<ReportEvent> events;
    std::vector<std::string> rows;
    std::int64_t warn = 30;
};

void run_cases(std::int32_t scheme, const std::vector<PairingCase>& cases) {
    for (const PairingCase& c : cases) {
        PairingRequest r = request(scheme);
        r.breakWarnMinutes = c.warn;
        auto rows = compute_report_rows(r, c.events);
        EXPECT_EQ(describe(rows), c.rows) << c.name;
        for (const ReportRow& row : rows) {
            EXPECT_EQ(row.workerName, "Jan Kowalski") << c.name;
            EXPECT_EQ(row.worker_id, 1) << c.name;
            EXPECT_EQ(row.tag, "AB12CD34EF") << c.name;
        }
    }
}

TEST(ReportTypedPairing, EveryStateAndMarker) {
    const char* D = "2024-03-05T";
    auto at = [&](const char* marker, const char* time) {
        return ev(marker, D + std::string(time) + "Z");
    };
    run_cases(
        716,
        {
            {"work closed by stop, times rounded to the minute",
             {at("Start", "07:58:40"), at("Break", "12:00:10"), at("Start", "12:20:00"),
              at("Stop", "16:00:29")},
             {"Work|2024-03-05 07:59:0|2024-03-05 12:00:0|14460|",
              "Break|2024-03-05 12:00:0|2024-03-05 12:20:0|1200|",
              "Work|2024-03-05 12:20:0|2024-03-05 16:00:0|13200|"}},
            {"break closed by stop",
             {at("Start", "08:00:00"), at("Break", "12:00:00"), at("Stop", "12:20:00")},
             {"Work|2024-03-05 08:00:0|2024-03-05 12:00:0|14400|",
              "Break|2024-03-05 12:00:0|2024-03-05 12:20:0|1200|"}},
            {"remote closed by stop",
             {at("Start", "08:00:00"), at("Remote", "10:00:00"), at("Stop", "11:00:00")},
             {"Work|2024-03-05 08:00:0|2024-03-05 10:00:0|7200|",
              "Remote|2024-03-05 10:00:0|2024-03-05 11:00:0|3600|"}},
            {"stop with nothing open is an error row",
             {at("Stop", "09:00:00")},
             {"Błąd|2024-03-05 09:00:0|2024-03-05 09:00:0|0|Błąd: Stop bez poprzedzającego Start"}},
            {"start while work is open on the same date",
             {at("Start", "08:00:00"), at("Start", "09:00:00"), at("Stop", "10:00:00")},
             {"Błąd|2024-03-05 08:00:0|2024-03-05 09:00:0|0|Błąd:podwójny Start",
              "Work|2024-03-05 09:00:0|2024-03-05 10:00:0|3600|"}},
            {"start while work is open on another date",
             {at("Start", "08:00:00"), ev("Start", "2024-03-06T08:00:00Z"),
              ev("Stop", "2024-03-06T09:00:00Z")},
             {"Błąd|2024-03-05 08:00:0|2024-03-06 08:00:0|0|Błąd: brak Stop przed kolejnym Start",
              "Work|2024-03-06 08:00:0|2024-03-06 09:00:0|3600|"}},
            {"start closes a remote period",
             {at("Start", "08:00:00"), at("Remote", "09:00:00"), at("Start", "10:00:00"),
              at("Stop", "11:00:00")},
             {"Work|2024-03-05 08:00:0|2024-03-05 09:00:0|3600|",
              "Remote|2024-03-05 09:00:0|2024-03-05 10:00:0|3600|",
              "Work|2024-03-05 10:00:0|2024-03-05 11:00:0|3600|"}},
            {"break from remote, remote from break",
             {at("Start", "08:00:00"), at("Remote", "09:00:00"), at("Break", "10:00:00"),
              at("Remote", "10:10:00"), at("Stop", "11:00:00")},
             {"Work|2024-03-05 08:00:0|2024-03-05 09:00:0|3600|",
              "Remote|2024-03-05 09:00:0|2024-03-05 10:00:0|3600|",
              "Break|2024-03-05 10:00:0|2024-03-05 10:10:0|600|",
              "Remote|2024-03-05 10:10:0|2024-03-05 11:00:0|3000|"}},
            {"double break keeps the first start",
             {at("Start", "08:00:00"), at("Break", "10:00:00"), at("Break", "10:05:00"),
              at("Stop", "10:20:00")},
             {"Work|2024-03-05 08:00:0|2024-03-05 10:00:0|7200|",
              "Break|2024-03-05 10:00:0|2024-03-05 10:20:0|1200|Błąd: podwójna Przerwa"}},
            {"break and remote with nothing open",
             {at("Break", "10:00:00"), at("Stop", "10:45:00"), at("Remote", "11:00:00"),
              at("Remote", "11:30:00"), at("Stop", "12:00:00")},
             {"Break|2024-03-05 10:00:0|2024-03-05 10:45:0|2700|Błąd: Przerwa bez poprzedzającego "
              "Start",
              "Remote|2024-03-05 11:00:0|2024-03-05 12:00:0|3600|Błąd: podwójne wyjście na pracę "
              "Zdalną"}},
            {"idle remote",
             {at("Remote", "11:00:00"), at("Stop", "12:00:00")},
             {"Remote|2024-03-05 11:00:0|2024-03-05 12:00:0|3600|Błąd: Zdalny bez poprzedzającego "
              "Start"}},
            {"open work at the end closes at midnight of the last day",
             {at("Start", "08:00:00")},
             {"Work|2024-03-05 08:00:0|2024-03-31 00:00:0|0|Błąd: brak Stop (sesja niezamknięta)"}},
            {"open break at the end",
             {at("Start", "08:00:00"), at("Break", "09:00:00")},
             {"Work|2024-03-05 08:00:0|2024-03-05 09:00:0|3600|",
              "Break|2024-03-05 09:00:0|2024-03-31 00:00:0|0|Błąd: brak Stop (sesja "
              "niezamknięta)"}},
            {"shift across midnight is one row",
             {at("Start", "22:00:00"), ev("Stop", "2024-03-06T06:00:00Z")},
             {"Work|2024-03-05 22:00:0|2024-03-06 06:00:0|28800|"}},
            {"23:59:30 rounds into the next day",
             {at("Start", "23:59:30"), ev("Start", "2024-03-06T08:00:00Z"),
              ev("Stop", "2024-03-06T09:00:00Z")},
             {"Błąd|2024-03-06 00:00:0|2024-03-06 08:00:0|0|Błąd:podwójny Start",
              "Work|2024-03-06 08:00:0|2024-03-06 09:00:0|3600|"}},
            {"a shift from the last day into the next month has no stop",
             {ev("Start", "2024-03-31T22:00:00Z"), ev("Stop", "2024-04-01T06:00:00Z")},
             {"Work|2024-03-31 22:00:0|2024-03-31 00:00:0|0|Błąd: brak Stop (sesja niezamknięta)"}},
            {"a shift from the day before the period leaves a lone stop",
             {ev("Start", "2024-02-29T22:00:00Z"), ev("Stop", "2024-03-01T06:00:00Z")},
             {"Błąd|2024-03-01 06:00:0|2024-03-01 06:00:0|0|Błąd: Stop bez poprzedzającego Start"}},
            {"seconds 29 round down",
             {at("Start", "08:00:29"), at("Stop", "09:00:30")},
             {"Work|2024-03-05 08:00:0|2024-03-05 09:01:0|3660|"}},
            {"NA markers are ignored",
             {at("Start", "08:00:00"), at("NA", "09:00:00"), at("Stop", "10:00:00")},
             {"Work|2024-03-05 08:00:0|2024-03-05 10:00:0|7200|"}},
        });
}

TEST(ReportTypedPairing, WorkLimitAndBreakWarning) {
    auto at = [](const char* marker, const char* time) {
        return ev(marker, "2024-03-05T" + std::string(time) + "Z");
    };
    const std::string limit = "Błąd: przekroczono maksymalny czas pracy bez przerwy";
    run_cases(716, {
                       {"stop after more than the limit",
                        {at("Start", "08:00:00"), at("Stop", "18:30:00")},
                        {"Work|2024-03-05 08:00:0|2024-03-05 18:30:0|37800|" + limit}},
                       {"exactly the limit is allowed",
                        {at("Start", "08:00:00"), at("Stop", "16:00:00")},
                        {"Work|2024-03-05 08:00:0|2024-03-05 16:00:0|28800|"}},
                       {"rows closed by start or break are not checked",
                        {at("Start", "00:00:00"), at("Break", "12:00:00"), at("Start", "13:00:00"),
                         at("Stop", "17:00:00")},
                        {"Work|2024-03-05 00:00:0|2024-03-05 12:00:0|43200|",
                         "Break|2024-03-05 12:00:0|2024-03-05 13:00:0|3600|Ostrzeżenie: czas "
                         "przerwy przekroczył 60min",
                         "Work|2024-03-05 13:00:0|2024-03-05 17:00:0|14400|"}},
                       {"a long break closed by stop keeps the limit error",
                        {at("Break", "01:00:00"), at("Stop", "10:00:00")},
                        {"Break|2024-03-05 01:00:0|2024-03-05 10:00:0|32400|" + limit}},
                       {"warning after stop",
                        {at("Start", "08:00:00"), at("Break", "10:00:00"), at("Stop", "10:45:00")},
                        {"Work|2024-03-05 08:00:0|2024-03-05 10:00:0|7200|",
                         "Break|2024-03-05 10:00:0|2024-03-05 10:45:0|2700|Ostrzeżenie: czas "
                         "przerwy przekroczył 45min"}},
                       {"30 minutes is not more than 30",
                        {at("Start", "08:00:00"), at("Break", "10:00:00"), at("Stop", "10:30:00")},
                        {"Work|2024-03-05 08:00:0|2024-03-05 10:00:0|7200|",
                         "Break|2024-03-05 10:00:0|2024-03-05 10:30:0|1800|"}},
                       {"warning after start replaces the double break",
                        {at("Start", "08:00:00"), at("Break", "10:00:00"), at("Break", "10:10:00"),
                         at("Start", "10:40:00"), at("Stop", "11:00:00")},
                        {"Work|2024-03-05 08:00:0|2024-03-05 10:00:0|7200|",
                         "Break|2024-03-05 10:00:0|2024-03-05 10:40:0|2400|Ostrzeżenie: czas "
                         "przerwy przekroczył 40min",
                         "Work|2024-03-05 10:40:0|2024-03-05 11:00:0|1200|"}},
                       {"warning off",
                        {at("Start", "08:00:00"), at("Break", "10:00:00"), at("Stop", "11:45:00")},
                        {"Work|2024-03-05 08:00:0|2024-03-05 10:00:0|7200|",
                         "Break|2024-03-05 10:00:0|2024-03-05 11:45:0|6300|"},
                        0},
                   });
}

TEST(ReportSimplePairing, TogglesWithoutRoundingAndSplitsAtMidnight) {
    run_cases(
        715,
        {
            {"one period to the second",
             {ev("NA", "2024-03-05T08:00:17Z", 715), ev("NA", "2024-03-05T16:05:59Z", 715)},
             {"Work|2024-03-05 08:00:17|2024-03-05 16:05:59|29142|"}},
            {"markers are not consulted",
             {ev("Stop", "2024-03-05T08:00:00Z", 725), ev("Stop", "2024-03-05T09:00:00Z", 725)},
             {"Work|2024-03-05 08:00:0|2024-03-05 09:00:0|3600|"}},
            {"next event on a later date",
             {ev("NA", "2024-03-05T22:00:00Z", 715), ev("NA", "2024-03-06T06:00:00Z", 715),
              ev("NA", "2024-03-06T14:00:00Z", 715)},
             {"Work|2024-03-05 22:00:0|2024-03-05 23:59:59|7199|Brak STOP",
              "Work|2024-03-06 06:00:0|2024-03-06 14:00:0|28800|"}},
            {"period left open after the last event",
             {ev("NA", "2024-03-05T08:00:00Z", 715)},
             {"Work|2024-03-05 08:00:0|2024-03-05 08:00:0|0|Błąd: brak Stop (sesja niezamknięta)"}},
            {"deleted events are skipped",
             {ev("NA", "2024-03-05T08:00:00Z", 715),
              ev("NA", "2024-03-05T09:00:00Z", 715, "DELETED"),
              ev("NA", "2024-03-05T10:00:00Z", 715)},
             {"Work|2024-03-05 08:00:0|2024-03-05 10:00:0|7200|"}},
        });
}

// The stored times are the terminals' clock readings in the program's local time: a
// period's length is the real time between them, whatever the PC's zone, while the times
// shown stay as stored. The terminals move on 29-03-2026 (02:00 -> 03:00) and on
// 25-10-2026 (03:00 -> 02:00). Where that would make a length negative (a start in the
// skipped hour, stamped by a terminal not yet moved) it is the plain difference.
TEST(ReportPairingAcrossClockChanges, LengthsAreTheRealTimeInTheProgramsLocalTime) {
    const std::string limit = "Błąd: przekroczono maksymalny czas pracy bez przerwy";
    auto typed = [](const char* marker, const char* when) {
        return ev(marker, std::string(when) + "Z");
    };
    auto simple = [](const char* when) { return ev("NA", std::string(when) + "Z", 715); };
    struct Case {
        const char* name;
        std::int32_t scheme;
        std::vector<ReportEvent> events;
        std::vector<std::string> rows;
        std::int64_t warn = 0;
    };
    const Case cases[] = {
        {"spring night: 8 hours on the clock, 7 worked",
         716,
         {typed("Start", "2026-03-28T22:00:00"), typed("Stop", "2026-03-29T06:00:00")},
         {"Work|2026-03-28 22:00:0|2026-03-29 06:00:0|25200|"}},
        {"autumn night: 9 hours worked, over the limit of 8",
         716,
         {typed("Start", "2026-10-24T22:00:00"), typed("Stop", "2026-10-25T06:00:00")},
         {"Work|2026-10-24 22:00:0|2026-10-25 06:00:0|32400|" + limit}},
        {"an ordinary night",
         716,
         {typed("Start", "2026-03-21T22:00:00"), typed("Stop", "2026-03-22T06:00:00")},
         {"Work|2026-03-21 22:00:0|2026-03-22 06:00:0|28800|"}},
        {"a reading in the skipped hour counts as after the change (02:30 as 03:30)",
         716,
         {typed("Start", "2026-03-29T01:30:00"), typed("Break", "2026-03-29T02:30:00"),
          typed("Start", "2026-03-29T03:30:00"), typed("Stop", "2026-03-29T06:00:00")},
         {"Work|2026-03-29 01:30:0|2026-03-29 02:30:0|3600|",
          "Break|2026-03-29 02:30:0|2026-03-29 03:30:0|0|",
          "Work|2026-03-29 03:30:0|2026-03-29 06:00:0|9000|"}},
        {"a reading in the repeated hour counts as its first pass (summer time)",
         716,
         {typed("Start", "2026-10-24T22:00:00"), typed("Break", "2026-10-25T02:30:00"),
          typed("Start", "2026-10-25T03:00:00"), typed("Stop", "2026-10-25T06:00:00")},
         {"Work|2026-10-24 22:00:0|2026-10-25 02:30:0|16200|",
          "Break|2026-10-25 02:30:0|2026-10-25 03:00:0|5400|Ostrzeżenie: czas przerwy "
          "przekroczył 90min",
          "Work|2026-10-25 03:00:0|2026-10-25 06:00:0|10800|"},
         60},
        {"the break warning reads the real length of a break over the spring change",
         716,
         {typed("Start", "2026-03-28T22:00:00"), typed("Break", "2026-03-29T01:30:00"),
          typed("Start", "2026-03-29T03:40:00"), typed("Stop", "2026-03-29T06:00:00")},
         {"Work|2026-03-28 22:00:0|2026-03-29 01:30:0|12600|",
          "Break|2026-03-29 01:30:0|2026-03-29 03:40:0|4200|",
          "Work|2026-03-29 03:40:0|2026-03-29 06:00:0|8400|"},
         90},
        {"simple scheme, to the second, over the autumn change",
         715,
         {simple("2026-10-25T00:00:17"), simple("2026-10-25T05:00:00")},
         {"Work|2026-10-25 00:00:17|2026-10-25 05:00:0|21583|"}},
        {"a night into the next year",
         716,
         {typed("Start", "2026-12-31T22:00:00"), typed("Stop", "2027-01-01T06:00:00")},
         {"Work|2026-12-31 22:00:0|2027-01-01 06:00:0|28800|"}},
        {"New York's own change (08-03-2026) is none of the terminals'",
         716,
         {typed("Start", "2026-03-07T22:00:00"), typed("Stop", "2026-03-08T06:00:00")},
         {"Work|2026-03-07 22:00:0|2026-03-08 06:00:0|28800|"}},
        {"a start in the skipped hour, a stop just after it: the plain 30 min",
         716,
         {typed("Start", "2026-03-29T02:30:00"), typed("Stop", "2026-03-29T03:00:00")},
         {"Work|2026-03-29 02:30:0|2026-03-29 03:00:0|1800|"}},
        {"02:50 to 03:10 over the spring change: the plain 20 min",
         716,
         {typed("Start", "2026-03-29T02:50:00"), typed("Stop", "2026-03-29T03:10:00")},
         {"Work|2026-03-29 02:50:0|2026-03-29 03:10:0|1200|"}},
        {"a break from the skipped hour to after it, between two work periods",
         716,
         {typed("Start", "2026-03-29T02:10:00"), typed("Break", "2026-03-29T02:50:00"),
          typed("Start", "2026-03-29T03:10:00"), typed("Stop", "2026-03-29T04:00:00")},
         {"Work|2026-03-29 02:10:0|2026-03-29 02:50:0|2400|",
          "Break|2026-03-29 02:50:0|2026-03-29 03:10:0|1200|",
          "Work|2026-03-29 03:10:0|2026-03-29 04:00:0|3000|"}},
        {"simple scheme, to the second, from the skipped hour to after it",
         715,
         {simple("2026-03-29T02:50:17"), simple("2026-03-29T03:10:00")},
         {"Work|2026-03-29 02:50:17|2026-03-29 03:10:0|1183|"}},
    };
    for (const auto& zone : test::kPcZones) {
        const test::ScopedTimeZone scoped(zone);
        for (const Case& c : cases) {
            PairingRequest r = request(c.scheme, {2026, 1, 1}, {2027, 12, 31});
            r.breakWarnMinutes = c.warn;
            const auto rows = compute_report_rows(r, c.events);
            EXPECT_EQ(describe(rows), c.rows) << test::zone_name(zone) << ": " << c.name;
            for (const ReportRow& row : rows) {
                EXPECT_GE(row.duration.count(), 0) << c.name;
            }
        }
    }
}

TEST(ReportSelection, EmployeeSchemeAndPeriod) {
    struct Case {
        const char* name;
        std::int32_t scheme;
        ReportEvent event;
        bool selected;
    };
    const std::vector<Case> cases = {
        {"app start without a terminal in 716", 716, ev("Start", "2024-03-05T08:00:00Z", -1, "APP"),
         true},
        {"app NA without a terminal not in 716", 716, ev("NA", "2024-03-05T08:00:00Z", -1, "APP"),
         false},
        {"app NA without a terminal in 715", 715, ev("NA", "2024-03-05T08:00:00Z", -1, "APP"),
         true},
        {"app start without a terminal not in 715", 715,
         ev("Start", "2024-03-05T08:00:00Z", -1, "APP"), false},
        {"716 terminal never in 715", 715, ev("Start", "2024-03-05T08:00:00Z", 716), false},
        {"725 terminal counts as 715", 715, ev("Start", "2024-03-05T08:00:00Z", 725), true},
        {"NA_SIMPLE counts as 715", 715, ev("NA_SIMPLE", "2024-03-05T08:00:00Z", 716), true},
        {"NA_SIMPLE not in 716", 716, ev("NA_SIMPLE", "2024-03-05T08:00:00Z", 716), false},
        {"other employee", 716, ev("Start", "2024-03-05T08:00:00Z", 716, "USB", 2), false},
        {"no employee", 716, ev("Start", "2024-03-05T08:00:00Z", 716, "USB", std::nullopt), false},
        {"first day, any time", 716, ev("Start", "2024-03-01T00:00:00Z"), true},
        {"last day, late", 716, ev("Start", "2024-03-31T23:59:00Z"), true},
        {"day after the period", 716, ev("Start", "2024-04-01T00:00:00Z"), false},
        {"day before the period", 716, ev("Start", "2024-02-29T23:59:59Z"), false},
        {"unknown scheme", 725, ev("Start", "2024-03-05T08:00:00Z", 725), false},
        {"not a tag read", 716, ev("Start", "2024-03-05T08:00:00Z", 716, "USB", 1, "PowerON"),
         false},
    };
    for (const Case& c : cases) {
        auto rows = compute_report_rows(request(c.scheme), {c.event});
        EXPECT_EQ(rows.size(), c.selected ? 1u : 0u) << c.name;
    }
}

TEST(ReportSelection, EventsArePairedInTimeOrderWhateverTheirListOrder) {
    // The database delivers events newest first.
    std::vector<ReportEvent> events = {ev("Stop", "2024-03-05T16:00:00Z"),
                                       ev("Break", "2024-03-05T12:00:00Z"),
                                       ev("Start", "2024-03-05T08:00:00Z")};
    PairingRequest r = request(716);
    r.breakWarnMinutes = 0;
    EXPECT_EQ(describe(compute_report_rows(r, events)),
              (std::vector<std::string>{"Work|2024-03-05 08:00:0|2024-03-05 12:00:0|14400|",
                                        "Break|2024-03-05 12:00:0|2024-03-05 16:00:0|14400|"}));
}

TEST(ReportValidity, WarnsOnlyAboutTheRequestedEmployeesBrokenEvents) {
    fake::LogCapture log;
    std::vector<ReportEvent> events = {
        ev("Bogus", "2024-03-05T08:00:00Z"),
        ev("Start", "2024-13-05T08:00:00Z"),
        ev("Bogus", "2024-03-05T08:00:00Z", 716, "USB", 2),
        ev("Start", "2024-03-05T08:00:00Z", 716, "DELETED"),
        ev("Start", "2024-03-05T08:00:00Z", 716, "USB", 1, "Date"),
    };
    auto rows = compute_report_rows(request(716), events);
    EXPECT_TRUE(rows.empty());
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines()) {
        if (line.rfind("[WARN]", 0) == 0) {
            warnings.push_back(line);
        }
    }
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "[WARN] Raport: pomijam zdarzenie id=" + std::to_string(events[0].id) +
                               " pracownika 1 — brak lub nieprawidłowe oznaczenie zdarzenia");
    EXPECT_EQ(warnings[1], "[WARN] Raport: pomijam zdarzenie id=" + std::to_string(events[1].id) +
                               " pracownika 1 — nieprawidłowa data: 2024-13-05T08:00:00Z");
    EXPECT_TRUE(log.contains("[INFO] Device type: 716"));
    EXPECT_TRUE(log.contains("[INFO] Generating report for employee ID 1: found 1 events"));
}

// Deleted events are left out of both schemes quietly: nothing on standard output, one
// debug line per report of the typed scheme with their number.
TEST(ReportValidity, DeletedEventsAreCountedOnceInTheLog) {
    fake::LogCapture log(spdlog::level::debug);
    // The program logs at info; the debug line shows once the log is turned to debug.
    auto logger = log::module("report");
    auto set_level = [&logger](spdlog::level::level_enum level) {
        logger->set_level(level);
        for (auto& sink : logger->sinks()) {
            sink->set_level(level);
        }
    };
    set_level(spdlog::level::debug);
    const std::vector<ReportEvent> events = {
        ev("Start", "2024-03-05T08:00:00Z"),
        ev("Break", "2024-03-05T10:00:00Z", 716, "DELETED"),
        ev("Stop", "2024-03-05T12:00:00Z", 716, "DELETED"),
        ev("Stop", "2024-03-05T16:00:00Z"),
    };
    struct Case {
        std::int32_t scheme;
        std::vector<std::string> rows;
        std::vector<std::string> debug_lines;
    };
    const Case cases[] = {
        {716,
         {"Work|2024-03-05 08:00:0|2024-03-05 16:00:0|28800|"},
         {"[DEBUG] Raport pracownika 1: pominięto 2 usuniętych zdarzeń"}},
        {0, {}, {}},  // a code that names no scheme pairs nothing
    };
    for (const Case& c : cases) {
        log.clear();
        testing::internal::CaptureStdout();
        auto rows = compute_report_rows(request(c.scheme), events);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.scheme;
        EXPECT_EQ(describe(rows), c.rows) << c.scheme;
        std::vector<std::string> debug;
        for (const std::string& line : log.lines()) {
            if (line.rfind("[DEBUG]", 0) == 0) {
                debug.push_back(line);
            }
        }
        EXPECT_EQ(debug, c.debug_lines) << c.scheme;
    }
    set_level(spdlog::level::info);
}

// The stored-time rule itself is tested with the database module (db::parse_event_time).
TEST(ReportEventTime, IsTheInstantOfTheStoredTime) {
    auto t = parse_event_time("2024-02-29T23:59:59Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(date_of(*t), (Date{2024, 2, 29}));
    EXPECT_EQ(*t - DateTime{to_sys_days({2024, 2, 29})}, Seconds{23 * 3600 + 59 * 60 + 59});
    EXPECT_FALSE(parse_event_time("2024-01-01T12:00:60Z"));
}

TEST(ReportSums, SumsPerKindAndLeavesErrorsOut) {
    auto row = [](const char* kind, std::int64_t seconds) {
        ReportRow r;
        r.kind = kind;
        r.duration = Seconds{seconds};
        return r;
    };
    ReportTotals totals = sum_report_durations({row("Work", 4 * 3600), row("Work", 3 * 3600 + 2400),
                                                row("Break", 1200), row("Remote", 3600),
                                                row("Błąd", 999), row("work", 5)});
    EXPECT_EQ(totals.work.count(), 7 * 3600 + 2400);
    EXPECT_EQ(totals.breaks.count(), 1200);
    EXPECT_EQ(totals.remote.count(), 3600);
}

}  // namespace
}  // namespace zud::report
