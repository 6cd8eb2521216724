// One page of a Wi-Fi terminal's event download: the page body read as its items,
// the paging checks against the start asked for, and each event's date check
// and row.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "wifi/event_records.h"
#include "wifi/operations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::wifi;
    zud::fuzz::FuzzInput in(data, size);
    // The start the page was asked for: small most of the time, any value else.
    const std::uint8_t pick = in.byte();
    const std::uint32_t start = (pick & 0x80) != 0 ? in.u32() : pick;
    auto items = read_events_page(in.rest_text());
    if (!items) {
        return 0;
    }
    const std::size_t count = items->size();
    auto page = check_events_page(std::move(*items), start);
    if (!page) {
        return 0;
    }
    if (page->events.size() > count || (page->more && page->next <= start)) {
        __builtin_trap();
    }
    for (const auto& event : page->events) {
        if (!event_date_problem(event)) {
            auto row = rfid_event_to_row(event);
            if (row.occurred_at.size() != 20) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
