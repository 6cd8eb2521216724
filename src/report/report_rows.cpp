/*
 * Chooses which stored events count for an employee's report and pairs them into rows with a
 * start, an end and a length. Events pass PairingSelection first, then pair_report_rows sorts them
 * by time and hands them to one of two schemes. The simple scheme lets events open and close work
 * in turn; the typed one follows the marker of each event through a small state machine. Both
 * build on one rule: while a period is open, it is the last row, so each step changes rows.back().
 * Irregular sequences become remarks or error rows instead of failures.
 */
#include "report/report_rows.h"

#include <algorithm>

#include "db/rules.h"
#include "platform/local_time.h"
#include "platform/log.h"
#include "terminals/terminal_models.h"

namespace zud::report {
namespace {

using namespace std::chrono;
using terminals::EventKind;
using terminals::EventSource;

// These texts go into the remark of a row as they stand. This first one is used by the simple
// scheme alone, the session-open one by both, the rest by the typed scheme.
constexpr std::string_view kRemarkNoStop715 = "Brak STOP";
constexpr std::string_view kRemarkStopWithoutStart = "Błąd: Stop bez poprzedzającego Start";
constexpr std::string_view kRemarkWorkLimit =
    "Błąd: przekroczono maksymalny czas pracy bez przerwy";
constexpr std::string_view kRemarkDoubleStart = "Błąd:podwójny Start";
constexpr std::string_view kRemarkStartWithoutStop = "Błąd: brak Stop przed kolejnym Start";
constexpr std::string_view kRemarkBreakWithoutStart = "Błąd: Przerwa bez poprzedzającego Start";
constexpr std::string_view kRemarkDoubleBreak = "Błąd: podwójna Przerwa";
constexpr std::string_view kRemarkRemoteWithoutStart = "Błąd: Zdalny bez poprzedzającego Start";
constexpr std::string_view kRemarkDoubleRemote = "Błąd: podwójne wyjście na pracę Zdalną";
constexpr std::string_view kRemarkSessionOpen = "Błąd: brak Stop (sesja niezamknięta)";

std::shared_ptr<spdlog::logger>& logger() {
    static auto log = log::module("report");
    return log;
}

// Opens a row with its end equal to its start, so a row that is never closed still holds a defined
// end. The tag is copied into the row's own string, which lets rows outlive the events they came
// from.
ReportRow new_row(const PairingRequest& request, const PairingEvent& event, std::string_view kind,
                  DateTime start) {
    ReportRow row;
    row.workerName = request.workerName;
    row.tag = std::string(event.tag);
    row.kind = std::string(kind);
    row.start = start;
    row.end = start;
    row.worker_id = request.worker_id;
    return row;
}

// The times are the terminals' clock readings in the program's local time: a period's
// length is the real time between them, an hour less over the change to summer time and
// an hour more over the change back. Where that would put the end before the start (a
// start in the hour the spring change skips, on a clock not yet moved, and an end just
// after the change) the length is the plain difference of the two readings.
void close_row(ReportRow& row, DateTime end) {
    row.end = end;
    // With a spring change of one hour in between, 22:00 to 06:00 gives 7 hours, while the row
    // goes on showing both readings unchanged.
    const Seconds real = local_time::instant_of(end) - local_time::instant_of(row.start);
    row.duration = real >= Seconds{0} ? real : end - row.start;
}

// Ignores the markers of the events: the first opens a period, the next closes it, and so on. A
// period never runs past midnight. Expects events sorted by time.
void pair_simple(const PairingRequest& request, const std::vector<PairingEvent>& selected,
                 std::vector<ReportRow>& rows) {
    bool open = false;
    for (const PairingEvent& event : selected) {
        if (event.deleted) {
            continue;
        }
        const DateTime t = event.at;
        if (!open) {
            rows.push_back(new_row(request, event, kKindWork, t));
            open = true;
            continue;
        }
        ReportRow& row = rows.back();
        auto start_day = floor<days>(row.start);
        // The day decides whether this event is the missing end or a new beginning. Monday 08:00,
        // Tuesday 08:05 and Tuesday 16:00 give a Monday row up to 23:59:59 with a remark, then a
        // Tuesday row of 7 h 55 min.
        if (floor<days>(t) <= start_day) {
            close_row(row, t);
            open = false;
        } else {
            close_row(row, DateTime{start_day} + hours(23) + minutes(59) + seconds(59));
            row.remark = std::string(kRemarkNoStop715);
            // The event that exposed the missing end opens the next period itself, so open stays
            // true. The reference row must not be used after this push.
            rows.push_back(new_row(request, event, kKindWork, t));
        }
    }
    if (open) {
        // A period never closed is shown as an open session of no length, not up to "now".
        ReportRow& row = rows.back();
        row.end = row.start;
        row.duration = Seconds{0};
        row.remark = std::string(kRemarkSessionOpen);
    }
}

// Idle means no row is open. Any other state names the kind of the open row, which is then the
// last one, so rows is not empty and rows.back() may be used.
enum class State { Idle, Work, Break, Remote };

// Looks at the last row only and reads its duration, so it must run after close_row and before the
// next row is pushed. A limit of 0 or less turns the warning off. With only_if_empty an existing
// remark wins, otherwise the warning replaces it.
void warn_long_break(std::vector<ReportRow>& rows, std::int64_t warn_minutes, bool only_if_empty) {
    ReportRow& row = rows.back();
    if (row.kind != kKindBreak || warn_minutes <= 0) {
        return;
    }
    std::int64_t minutes_long = row.duration.count() / 60;
    // Whole minutes are compared and the limit itself is still allowed: with 30, a break of 30
    // minutes passes and one of 31 gets the remark, which states the full 31.
    if (minutes_long <= warn_minutes) {
        return;
    }
    if (only_if_empty && !row.remark.empty()) {
        return;
    }
    row.remark = "Ostrzeżenie: czas przerwy przekroczył " + std::to_string(minutes_long) + "min";
}

void pair_typed(const PairingRequest& request, const std::vector<PairingEvent>& selected,
                std::vector<ReportRow>& rows) {
    State state = State::Idle;
    std::size_t deleted = 0;
    for (const PairingEvent& event : selected) {
        if (event.deleted) {
            ++deleted;
            continue;
        }
        // Rounded before pairing, so the lengths come from the same minutes the report shows.
        // Rounding cannot reverse the sorted order, though two events may fall on the same minute.
        DateTime t = round_to_minute(event.at);
        const std::optional<EventKind> kind = event.kind;
        if (kind == EventKind::Stop) {
            if (state == State::Idle) {
                ReportRow row = new_row(request, event, kKindError, t);
                row.remark = std::string(kRemarkStopWithoutStart);
                rows.push_back(std::move(row));
            } else {
                ReportRow& row = rows.back();
                close_row(row, t);
                if (row.duration > request.workLimit) {
                    row.remark = std::string(kRemarkWorkLimit);
                }
                // The flag true keeps a remark the row already has, such as the work limit set
                // just above.
                warn_long_break(rows, request.breakWarnMinutes, true);
                state = State::Idle;
            }
        } else if (kind == EventKind::Start) {
            if (state == State::Work) {
                ReportRow& row = rows.back();
                // The earlier row becomes an error row, which sum_report_durations leaves out of
                // the totals. The day picks the text: a second Start on the same day is a double
                // Start, one on a later day means the Stop between them is missing.
                row.remark =
                    std::string(floor<days>(t) == floor<days>(row.start) ? kRemarkDoubleStart
                                                                         : kRemarkStartWithoutStop);
                row.end = t;
                row.kind = std::string(kKindError);
            } else if (state != State::Idle) {
                close_row(rows.back(), t);
                // Here the flag is false: a long break that began without a Start loses that
                // earlier remark to the warning about its length.
                warn_long_break(rows, request.breakWarnMinutes, false);
            }
            rows.push_back(new_row(request, event, kKindWork, t));
            state = State::Work;
        } else if (kind == EventKind::Break) {
            if (state == State::Break) {
                // The repeated event only marks the open row, which keeps running from the first
                // one: Break at 10:00 and 10:05, then Start at 10:20, make a single break of 20
                // minutes.
                rows.back().remark = std::string(kRemarkDoubleBreak);
            } else if (state == State::Idle) {
                ReportRow row = new_row(request, event, kKindBreak, t);
                row.remark = std::string(kRemarkBreakWithoutStart);
                rows.push_back(std::move(row));
                state = State::Break;
            } else {
                // The row being closed is work or remote here, never a break, so there is no break
                // length to check.
                close_row(rows.back(), t);
                rows.push_back(new_row(request, event, kKindBreak, t));
                state = State::Break;
            }
        } else if (kind == EventKind::Remote) {
            if (state == State::Remote) {
                rows.back().remark = std::string(kRemarkDoubleRemote);
            } else if (state == State::Idle) {
                ReportRow row = new_row(request, event, kKindRemote, t);
                row.remark = std::string(kRemarkRemoteWithoutStart);
                rows.push_back(std::move(row));
                state = State::Remote;
            } else {
                close_row(rows.back(), t);
                warn_long_break(rows, request.breakWarnMinutes, false);
                rows.push_back(new_row(request, event, kKindRemote, t));
                state = State::Remote;
            }
        }
    }
    if (state != State::Idle) {
        ReportRow& row = rows.back();
        row.end = DateTime{to_sys_days(request.dateTo)};
        row.remark = std::string(kRemarkSessionOpen);
    }
    if (deleted > 0) {
        logger()->debug("Raport pracownika {}: pominięto {} usuniętych zdarzeń", request.worker_id,
                        deleted);
    }
}

}  // namespace

// Half a minute rounds up: 08:00:29 becomes 08:00 and 08:00:30 becomes 08:01. A time of 23:59:30
// moves to 00:00 of the next day.
DateTime round_to_minute(DateTime t) {
    auto whole = floor<minutes>(t);
    auto rest = t - whole;
    return rest >= seconds(30) ? DateTime{whole + minutes(1)} : DateTime{whole};
}

sys_days to_sys_days(const Date& date) {
    return sys_days{year_month_day{year{date.year}, month{date.month}, day{date.day}}};
}

// Floors to the day, so any time of day gives the date it falls on, also before 1970.
Date date_of(DateTime t) {
    year_month_day ymd{floor<days>(t)};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

// Decodes the stored texts once, so that PairingSelection works on codes and not on text. Held
// records get their codes through PooledCodes instead, with the same parsers.
EventFields decode_event_fields(std::int64_t id, std::optional<std::int64_t> worker_id,
                                std::string_view type, std::string_view marker,
                                std::string_view source, std::int32_t device_model) {
    return {id,
            worker_id,
            terminals::parse_event_type(type),
            terminals::parse_event_kind(marker),
            terminals::parse_event_source(source),
            device_model};
}

PairingSelection::PairingSelection(const PairingRequest& request)
    : request_(request), from_(to_sys_days(request.dateFrom)), to_(to_sys_days(request.dateTo)) {}

bool PairingSelection::keeps(const EventFields& event, std::optional<DateTime> at,
                             std::string_view time_text) const {
    const PairingRequest& request = request_;
    // Tested first, so the warnings below concern only the employee of this request. They come
    // before the scheme and period tests, so a faulty event is logged even if it lies outside the
    // period.
    if (!event.worker_id || *event.worker_id != request.worker_id) {
        return false;
    }
    // A deleted event skips the checks of type, marker and readable time and their warnings, but
    // it still needs a time, the right scheme and a day in the period. The pairing then passes
    // over it without opening or closing a row.
    if (event.source != EventSource::Deleted) {
        if (event.type != terminals::EventType::Rfid) {
            return false;
        }
        if (!event.kind || *event.kind == EventKind::None) {
            logger()->warn(
                "Raport: pomijam zdarzenie id={} pracownika {} — brak lub nieprawidłowe "
                "oznaczenie zdarzenia",
                event.id, *event.worker_id);
            return false;
        }
        if (!at) {
            logger()->warn("Raport: pomijam zdarzenie id={} pracownika {} — nieprawidłowa data: {}",
                           event.id, *event.worker_id, time_text);
            return false;
        }
    }
    if (!at ||
        !db::event_fits_scheme(request.scheme, event.device_model, event.kind, event.source)) {
        return false;
    }
    // Both ends of the period are included. The unrounded time counts: an event at 23:59:45 on the
    // last day is kept, although pair_typed rounds it into the next day.
    const auto day = floor<days>(*at);
    return day >= from_ && day <= to_;
}

std::vector<ReportRow> pair_report_rows(const PairingRequest& request,
                                        std::vector<PairingEvent> selected) {
    // The stored form has fixed width, so time order is the text's byte order and
    // equal times are equal texts; the stable sort keeps the list's order among them.
    std::stable_sort(selected.begin(), selected.end(),
                     [](const PairingEvent& a, const PairingEvent& b) { return a.at < b.at; });
    logger()->info("Generating report for employee ID {}: found {} events", request.worker_id,
                   selected.size());

    std::vector<ReportRow> rows;
    rows.reserve(selected.size());  // an event opens at most one row
    // A code that belongs to neither scheme gives no rows and no error.
    const auto scheme = terminals::scheme_of_code(request.scheme);
    if (scheme == terminals::EventScheme::Simple) {
        pair_simple(request, selected, rows);
    } else if (scheme == terminals::EventScheme::Typed) {
        pair_typed(request, selected, rows);
    }
    return rows;
}

// The way for events read from the database, which may come in any order, as pair_report_rows
// sorts what is selected.
std::vector<ReportRow> compute_report_rows(const PairingRequest& request,
                                           std::vector<ReportEvent> events) {
    logger()->info("Device type: {}", request.scheme);
    // One pass: the validity rule, then the selection by employee, scheme and period.
    // Each time is parsed once.
    std::vector<PairingEvent> selected;
    const PairingSelection selection(request);
    for (const ReportEvent& event : events) {
        const auto at = parse_event_time(event.dateTime);
        const EventFields fields =
            decode_event_fields(event.id, event.worker_id, event.eventType, event.eventMarker,
                                event.eventSource, event.joined_device_model);
        if (selection.keeps(fields, at, event.dateTime)) {
            selected.push_back({*at, event.id, fields.kind, event.joined_tag_token,
                                fields.source == EventSource::Deleted});
        }
    }
    return pair_report_rows(request, std::move(selected));
}

// Adds up lengths by kind, so rows of 4 h work, 30 min break and 3 h work give 7 h of work and 30
// min of breaks. Rows of any other kind, such as error rows, add nothing.
ReportTotals sum_report_durations(const std::vector<ReportRow>& rows) {
    ReportTotals totals;
    for (const ReportRow& row : rows) {
        if (row.kind == kKindWork) {
            totals.work += row.duration;
        } else if (row.kind == kKindBreak) {
            totals.breaks += row.duration;
        } else if (row.kind == kKindRemote) {
            totals.remote += row.duration;
        }
    }
    return totals;
}

}  // namespace zud::report
