// What every link reads the same way in an event record: its kind from the type
// byte, its type from the frame byte, and its time field by field with the
// range each field must hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "terminals/events.h"

namespace zud::terminals {

// An event's frame byte: a presented tag, a date record, the terminal powered on.
inline constexpr std::uint8_t kFrameTag = 0xFE;
inline constexpr std::uint8_t kFrameDate = 0xFD;
inline constexpr std::uint8_t kFramePowerOn = 0xFC;

// The kind from the type byte (1 Start, 2 Stop, 3 Remote, 4 Break, else NA;
// NA_SIMPLE for a tag the terminal recorded in simple mode without a type).
EventKind event_kind(std::uint8_t frame, std::uint8_t type, bool simple_recording);
// The type from the frame byte.
EventType event_type(std::uint8_t frame);

// An event's time as the terminal recorded it. The year's range is the link's
// own (a serial record holds it as 2000 + one byte).
struct RecordedTime {
    std::int32_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// The first of month, day (a day of that month), hour, minute and second out of
// its range, as the download's warning names it ("miesiac poza zakresem: 13");
// nothing for a real time.
std::optional<std::string> recorded_time_problem(const RecordedTime& time);

// YYYY-MM-DDTHH:MM:SSZ with each field written as it stands: zeros in front up to
// the width, a field wider than its width whole.
std::string occurred_at_text(const RecordedTime& time);

}  // namespace zud::terminals
