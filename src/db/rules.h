// Which events a terminal model can record, and which events a scheme lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminals/events.h"

namespace zud::db {

enum class EventFit : int {
    Fits = 0,
    KindNotForSimpleModel = 1,          // "K715 wrong type"
    KindNotForDistinguishingModel = 2,  // "K716 wrong type"
    NoKind = 3,                         // "no type"
    NoTag = 4,                          // "no tag"
};

// An event by its stored texts (type, marker, tag token), or a downloaded one
// (its tag counts only when a tag made it).
EventFit event_fits_device_model(std::int32_t model, std::string_view type, std::string_view marker,
                                 std::string_view token);
EventFit event_fits_device_model(std::int32_t model, const terminals::TerminalEvent& event);

// Whether the marker alone rules the event out for the model (the empty marker
// is not judged here; an unknown model fits every marker).
bool marker_conflicts_with_model(std::int32_t model, std::string_view marker);
// Whether the model rules out a stored event by its type and marker: a work event (no
// terminal's own record) whose marker is of another scheme.
bool event_conflicts_with_model(std::int32_t model, std::string_view type, std::string_view marker);

// A tag token as the user may enter one by hand: exactly ten characters 0-9 or
// A-F (upper case) and not all zeros.
bool valid_tag_token(std::string_view token);

// A typed or imported tag as it is judged and stored: its ASCII letters in upper case.
std::string tag_token_as_entered(std::string_view typed);

// A stored type of a record the terminal makes itself ("Date", "PowerON"): no tag, no kind.
bool is_terminal_record(std::string_view type);

// "NA" or "NA_SIMPLE": the one marker of the simple scheme.
bool is_na_marker(std::string_view marker);

// A marker of either scheme: "Start", "Stop", "Break", "Remote", "NA" or
// "NA_SIMPLE", spelt exactly so.
bool is_known_marker(std::string_view marker);

// The event-scheme filter of the events list and the reports. `scheme` is a
// scheme code (715 simple, 716 typed; 0 keeps every event). An event belongs to
// the scheme of its terminal's model ("NA_SIMPLE" marks the simple scheme
// whatever the terminal); an event added by hand (source "APP") also belongs to
// the simple scheme when it carries an NA marker and to the typed one otherwise.
bool event_fits_scheme(std::int32_t scheme, std::int32_t device_model, std::string_view marker,
                       std::string_view source);
// The same for a kind and a source already read (nothing: a stored text of none).
bool event_fits_scheme(std::int32_t scheme, std::int32_t device_model,
                       std::optional<terminals::EventKind> kind,
                       std::optional<terminals::EventSource> source);

}  // namespace zud::db
