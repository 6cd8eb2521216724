// The 16-byte records of a terminal's event memory: each decodes to a row or an
// error, and the walk over a downloaded chunk counts and stops on its own rules.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_input.h"
#include "usb/events.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::usb;
    zud::fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.byte();
    const bool simple = (flags & 1) != 0;
    const std::uint32_t address = in.u32();
    auto chunk = in.rest();
    // Each record alone.
    for (std::size_t at = 0; at + kRecordSize <= chunk.size(); at += kRecordSize) {
        std::span<const std::uint8_t, kRecordSize> record(chunk.data() + at, kRecordSize);
        auto row = decode_event_record(record, simple);
        if (row && (row->occurred_at.size() != 20 || row->tag.size() > 10)) {
            __builtin_trap();
        }
        (void)is_empty_record(record);
    }
    // The whole chunk as one read of the download.
    std::uint32_t reported = 0;
    EventWalk walk(simple, [&](std::uint32_t events, std::uint32_t) { reported = events; });
    walk.start();
    (void)walk.feed(address, chunk);
    walk.finish();
    if (reported != walk.events().size() || walk.events().size() > chunk.size() / kRecordSize) {
        __builtin_trap();
    }
    (void)chunk_length(address, flags);
    return 0;
}
