// One page of a Wi-Fi terminal's event list: a JSON array whose elements are
// events and one paging record in any order, told apart by their keys; and
// the conversion of an event into the shared four-text event row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"
#include "terminals/event_records.h"
#include "terminals/events.h"
#include "wifi/record_reader.h"

namespace zud::wifi {

struct RfidEvent {
    std::uint8_t frame = 254;  // 254 tag, 253 date record, 252 power-on
    std::uint32_t idx = 0;
    std::string rfid;
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t type = 0;  // 1 Start, 2 Stop, 3 Remote, 4 Break
    bool simple_recording = false;

    static constexpr const char* kName = "RfidEvent";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 1;  // frame cannot be left out of the array form
    static const std::vector<FieldSpec<RfidEvent>>& fields();
};

struct EventsMeta {
    std::uint32_t total = 0;
    std::uint32_t start = 0;
    std::uint32_t sent = 0;
    std::optional<std::uint32_t> next;  // empty: no further page

    static constexpr const char* kName = "EventsMeta";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<EventsMeta>>& fields();
};

using AllEventsItem = std::variant<RfidEvent, EventsMeta>;

// The page body as its items in array order; an empty array is a page with no
// items. Errors: the JSON reader's text, "invalid type: <found>, expected a
// sequence", or "data did not match any variant of untagged enum AllEventsItem".
Result<std::vector<AllEventsItem>> read_events_page(std::string_view body);

// The event's time fields.
terminals::RecordedTime recorded_time(const RfidEvent& event);

// The event as occurred-at text, kind, source and tag; dates are written as
// they stand, without range tests.
terminals::TerminalEvent rfid_event_to_row(const RfidEvent& event);

}  // namespace zud::wifi
