// An event as a terminal recorded it, whatever link it was read over: its time,
// its kind, what made it and the tag presented.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zud::terminals {

// What the user chose at the terminal (the event's type byte), or the one mark of
// the simple scheme.
enum class EventKind {
    Start,
    Stop,
    Remote,
    Break,
    Na,        // no type: the simple scheme's one mark
    NaSimple,  // a tag recorded in simple mode without a type
    None,      // no kind at all (the database counts such an event as inconsistent)
};

// What made the event (the record's frame byte).
enum class EventSource {
    Rfid,     // a tag presented
    Date,     // a date record
    PowerOn,  // the terminal powered on
    Unknown,
};

struct TerminalEvent {
    std::string occurred_at;  // YYYY-MM-DDTHH:MM:SSZ, the terminal's own clock
    EventKind kind = EventKind::None;
    EventSource source = EventSource::Unknown;
    std::string tag;  // ten upper-case hex digits

    bool operator==(const TerminalEvent&) const = default;
};

// The names the event tables store and the terminal tool prints: "Start", "Stop",
// "Remote", "Break", "NA", "NA_SIMPLE", "" and "RFID", "Date", "PowerON", "Unknown".
std::string_view event_kind_name(EventKind kind);
std::string_view event_source_name(EventSource source);

}  // namespace zud::terminals
