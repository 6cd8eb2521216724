#include "wifi/event_records.h"

#include <cstdio>

namespace zud::wifi {

const std::vector<FieldSpec<RfidEvent>>& RfidEvent::fields() {
    using R = RfidEvent;
    static const std::vector<FieldSpec<R>> table{
        field("frame", &R::frame, Presence::Default),
        field("idx", &R::idx, Presence::Required),
        field("rfid", &R::rfid, Presence::Required),
        field("year", &R::year, Presence::Required),
        field("month", &R::month, Presence::Required),
        field("day", &R::day, Presence::Required),
        field("hour", &R::hour, Presence::Required),
        field("minute", &R::minute, Presence::Required),
        field("second", &R::second, Presence::Required),
        field("type", &R::type, Presence::Required),
        field("simple_recording", &R::simple_recording, Presence::Default),
    };
    return table;
}

const std::vector<FieldSpec<EventsMeta>>& EventsMeta::fields() {
    using R = EventsMeta;
    static const std::vector<FieldSpec<R>> table{
        field("_total", &R::total, Presence::Required),
        field("_start", &R::start, Presence::Required),
        field("_sent", &R::sent, Presence::Required),
        field("_next", &R::next, Presence::Optional),
    };
    return table;
}

Result<std::vector<AllEventsItem>> read_events_page(std::string_view body) {
    auto page = parse_strict_json(body);
    if (!page)
        return page.failure();
    if (page->kind != JsonValue::Kind::Array) {
        return fail("invalid type: " + page->describe() + ", expected a sequence");
    }
    std::vector<AllEventsItem> items;
    items.reserve(page->items.size());
    for (const JsonValue& element : page->items) {
        if (auto event = read_record<RfidEvent>(element)) {
            items.emplace_back(std::move(*event));
        } else if (auto meta = read_record<EventsMeta>(element)) {
            items.emplace_back(std::move(*meta));
        } else {
            return fail("data did not match any variant of untagged enum AllEventsItem");
        }
    }
    return items;
}

usb::TerminalEventRow rfid_event_to_row(const RfidEvent& e) {
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(e.year),
                  unsigned{e.month}, unsigned{e.day}, unsigned{e.hour}, unsigned{e.minute},
                  unsigned{e.second});
    usb::TerminalEventRow row;
    row.occurred_at = when;
    row.tag = e.rfid;
    row.kind = usb::event_kind(e.frame, e.type, e.simple_recording);
    row.type = usb::event_type(e.frame);
    return row;
}

}  // namespace zud::wifi
