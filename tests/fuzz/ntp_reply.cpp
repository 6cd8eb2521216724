// The reply of an NTP server: the checks that make it a reference or refuse it,
// and the timestamps it carries.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_input.h"
#include "time_sync/ntp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::time_sync;
    zud::fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.byte();
    if ((flags & 0x0F) == 0x0F) {
        // The ZUD_NTP_SERVER value: "host" or "host:port".
        (void)parse_ntp_server(std::string(in.rest_text()));
        return 0;
    }
    const auto rtt = std::chrono::nanoseconds(in.u32());
    auto reply = in.rest();
    // Most replies answer the request they were given (its nonce in the
    // originate field), so the checks behind that one are reached.
    std::uint64_t nonce = 0;
    if ((flags & 1) != 0 && reply.size() >= 32) {
        for (std::size_t i = 24; i < 32; ++i) {
            nonce = (nonce << 8) | reply[i];
        }
    }
    const auto t4 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    auto reference = ntp_reference_from_reply(reply, nonce, rtt, t4);
    if (reference && (reference->reference_source_pc || reference->instant != t4)) {
        __builtin_trap();
    }
    for (std::size_t at = 0; at + 8 <= reply.size(); at += 8) {
        auto utc =
            ntp_timestamp_to_datetime(std::span<const std::uint8_t, 8>(reply.data() + at, 8));
        if (utc) {
            (void)datetime_to_ntp_timestamp(*utc);
        }
    }
    return 0;
}
