// The links a terminal is reached over and the ways terminals mark their events.
#pragma once

#include <cstdint>

namespace zud::terminals {

// Link a terminal has been seen on; stored in `devices.connection` and only ever raised.
enum class ConnectionKind : std::int32_t {
    None = 0,
    UsbHid = 1,
    UsbCdc = 2,
    Wifi = 3,
};

// The stored value of a link.
constexpr std::int32_t connection_code(ConnectionKind kind) {
    return static_cast<std::int32_t>(kind);
}

// How a terminal marks its events.
enum class EventScheme {
    Simple,  // every read is one "NA" event; the pairing toggles between them
    Typed,   // the user picks "Start", "Stop", "Break" or "Remote" at the terminal
};

}  // namespace zud::terminals
