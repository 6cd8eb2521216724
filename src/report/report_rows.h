// Pairing of one employee's terminal events into work, break and business-exit
// periods, with error rows and remarks for missing or doubled events.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/rules.h"
#include "db/text.h"
#include "platform/clock.h"
#include "terminals/events.h"

namespace zud::report {

using Seconds = std::chrono::seconds;
// A stored event time: the terminal's wall-clock reading, held with the digits as they
// stand (its "Z" is no UTC); shown, ordered and cut into days so.
using DateTime = std::chrono::sys_seconds;
using Date = CivilDate;

// What the pairing reads of one stored event (events joined with tag and terminal).
struct ReportEvent {
    std::int64_t id = 0;
    std::optional<std::int64_t> worker_id;  // owner of the event's tag today
    std::string joined_tag_token;
    std::string eventType;    // "RFID" for a tag read
    std::string eventMarker;  // "Start", "Stop", "Break", "Remote", "NA", "NA_SIMPLE"
    std::string dateTime;     // YYYY-MM-DDTHH:MM:SSZ
    std::string eventSource;  // "APP", "DELETED", "USB", ...
    std::int32_t joined_device_model = -1;
};

struct ReportRow {
    std::string workerName;
    std::string tag;
    std::string kind;  // "Work", "Break", "Remote" or "Błąd"
    std::string remark;
    // The real time from start to end, the readings taken in the program's local time
    // (platform/local_time.h); never negative.
    Seconds duration{0};
    DateTime start{};
    DateTime end{};
    std::int64_t worker_id = 0;
};

struct ReportTotals {
    Seconds work{0};
    Seconds breaks{0};
    Seconds remote{0};
};

inline constexpr std::string_view kKindWork = "Work";
inline constexpr std::string_view kKindBreak = "Break";
inline constexpr std::string_view kKindRemote = "Remote";
inline constexpr std::string_view kKindError = "Błąd";

// The rules of one report request that the pairing uses.
struct PairingRequest {
    std::int64_t worker_id = 0;
    std::string workerName;
    std::int32_t scheme = 716;  // scheme code (terminals::scheme_code): 715 simple, 716 typed
    Date dateFrom;
    Date dateTo;
    Seconds workLimit{8 * 3600};
    std::int64_t breakWarnMinutes = 0;
};

// Rows of one employee in the order they were opened. A code that names no
// scheme gives no rows. The event list is consumed.
std::vector<ReportRow> compute_report_rows(const PairingRequest& request,
                                           std::vector<ReportEvent> events);

// An event the selection kept for the pairing, with its time read once. The texts
// belong to whoever holds the events; they must outlive the pairing.
struct PairingEvent {
    DateTime at;
    std::int64_t id = 0;
    std::optional<terminals::EventKind> kind;  // nothing for a stored marker of no kind
    std::string_view tag;
    bool deleted = false;  // source EventSource::Deleted
};

// What the selection reads of one stored event, from wherever it is held, its stored
// texts read once through the event codec (decode_event_fields).
struct EventFields {
    std::int64_t id = 0;
    std::optional<std::int64_t> worker_id;
    terminals::EventType type = terminals::EventType::Unknown;
    std::optional<terminals::EventKind> kind;
    std::optional<terminals::EventSource> source;
    std::int32_t device_model = -1;
};

// The fields of a stored event from its type, marker and source texts.
EventFields decode_event_fields(std::int64_t id, std::optional<std::int64_t> worker_id,
                                std::string_view type, std::string_view marker,
                                std::string_view source, std::int32_t device_model);

// The selection of compute_report_rows: the validity rule (a requested employee's
// unusable event is left out with a warning), the employee, the scheme and the period.
class PairingSelection {
public:
    explicit PairingSelection(const PairingRequest& request);
    // Whether `event` is kept. `at` is its stored time as an instant, nothing when it is
    // no real date and time; then `time_text` is the stored time the warning names.
    bool keeps(const EventFields& event, std::optional<DateTime> at,
               std::string_view time_text) const;

private:
    const PairingRequest& request_;
    std::chrono::sys_days from_;
    std::chrono::sys_days to_;
};

// The rows of the events the selection kept (in list order), as compute_report_rows
// gives them.
std::vector<ReportRow> pair_report_rows(const PairingRequest& request,
                                        std::vector<PairingEvent> selected);

ReportTotals sum_report_durations(const std::vector<ReportRow>& rows);

using db::is_na_marker;

// A stored event time as an instant; nothing when it is not a real date and time
// (the one rule of db::parse_event_time).
inline std::optional<DateTime> parse_event_time(std::string_view text) {
    auto parsed = db::parse_event_time(text);
    return parsed ? std::optional<DateTime>(parsed->instant()) : std::nullopt;
}

// The instant rounded to the nearest minute (seconds 30..59 round up).
DateTime round_to_minute(DateTime t);

std::chrono::sys_days to_sys_days(const Date& date);
Date date_of(DateTime t);

}  // namespace zud::report
