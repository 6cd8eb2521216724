// An event as a terminal recorded it, whatever link it was read over: its time,
// its kind, its type and the tag presented; and the one codec of the texts the
// event tables store for them.
//
// The words mean the same in every library: the `kind` is what the user chose at
// the terminal (stored in the column `event_marker`), the `type` is what made the
// record (column `event_type`) and the `source` is where a stored row came from
// (column `event_source`: downloaded, added by hand, or hidden by a correction).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zud::terminals {

// What the user chose at the terminal (the record's kind byte), or the one mark of
// the simple scheme.
enum class EventKind {
    Start,
    Stop,
    Remote,
    Break,
    Na,        // no choice: the simple scheme's one mark
    NaSimple,  // a tag recorded in simple mode without a choice
    None,      // no kind at all (the database counts such an event as inconsistent)
};

// What made the record (its frame byte).
enum class EventType {
    Rfid,     // a tag presented
    Date,     // a date record
    PowerOn,  // the terminal powered on
    Unknown,
};

// Where a stored event came from.
enum class EventSource {
    Usb,      // downloaded from a terminal, over any link
    App,      // added or corrected by hand
    Deleted,  // a downloaded event deleted by hand or hidden by its correction
};

struct TerminalEvent {
    std::string occurred_at;  // YYYY-MM-DDTHH:MM:SSZ, the terminal's own clock
    EventKind kind = EventKind::None;
    EventType type = EventType::Unknown;
    std::string tag;  // ten upper-case hex digits

    bool operator==(const TerminalEvent&) const = default;
};

// The stored texts, which the terminal tool prints too: "Start", "Stop", "Remote",
// "Break", "NA", "NA_SIMPLE", "" (none); "RFID", "Date", "PowerON", "Unknown";
// "USB", "APP", "DELETED".
std::string_view event_kind_name(EventKind kind);
std::string_view event_type_name(EventType type);
std::string_view event_source_name(EventSource source);

// The way back, exact spelling only. A text no kind is stored as reads as nullopt
// (the empty text is EventKind::None); a type text unknown here reads as
// EventType::Unknown; a source text unknown here as nullopt.
std::optional<EventKind> parse_event_kind(std::string_view text);
EventType parse_event_type(std::string_view text);
std::optional<EventSource> parse_event_source(std::string_view text);

// A kind the user chooses at a terminal of the typed scheme: Start, Stop, Break, Remote.
bool is_typed_kind(EventKind kind);
// The one mark of the simple scheme: Na or NaSimple.
bool is_na_kind(EventKind kind);
// A record the terminal makes itself (no tag): Date or PowerOn.
bool is_terminal_record(EventType type);

}  // namespace zud::terminals
