#include "wifi/event_records.h"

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

terminals::RecordedTime recorded_time(const RfidEvent& e) {
    return {e.year, e.month, e.day, e.hour, e.minute, e.second};
}

terminals::TerminalEvent rfid_event_to_row(const RfidEvent& e) {
    terminals::TerminalEvent row;
    row.occurred_at = terminals::occurred_at_text(recorded_time(e));
    row.tag = e.rfid;
    row.kind = terminals::event_kind(e.frame, e.type, e.simple_recording);
    row.type = terminals::event_type(e.frame);
    return row;
}

}  // namespace zud::wifi
