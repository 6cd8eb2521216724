// The reference time written into terminal clocks: a UTC instant valid at a
// monotonic instant, from NTP or from the PC clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zud::time_sync {

// The public NTP server asked for the reference (UDP port 123).
inline constexpr const char* kNtpHost = "pool.ntp.org";

struct ReferenceTime {
    // Monotonic clock value at which `utc` was valid.
    std::chrono::steady_clock::time_point instant{};
    // UTC valid at `instant`, nanosecond precision.
    std::chrono::sys_time<std::chrono::nanoseconds> utc{};
    // True when the reference is the PC clock, false when it came from NTP.
    bool reference_source_pc = true;
    // The NTP server that gave it (the log names it); unused for the PC clock.
    std::string ntp_host = kNtpHost;
    // The PC clock taken because the NTP server's answer lay too far from it: that
    // answer's UTC at `instant`. Nothing is written into a terminal with such a
    // reference (one of the two clocks is wrong); the user is told both times.
    std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> refused_ntp_utc;
    // The refusal continues an episode of refusals logged before: an automatic
    // synchronisation it keeps from writing logs nothing more.
    bool refusal_logged = false;
};

}  // namespace zud::time_sync
