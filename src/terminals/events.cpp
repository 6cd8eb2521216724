/*
 * Translates event kinds, types and sources to their stored texts and back, with one table per
 * enum serving both directions so that the two cannot drift apart. A lookup scans its table from
 * the front and takes the first match. The texts are views of string literals, so they stay valid
 * without being copied. The predicates at the end group kinds and types without the tables.
 */
#include "terminals/events.h"

#include <array>
#include <utility>

namespace zud::terminals {

namespace {

// N must equal the number of rows written: a spare row would hold the enum's first value with an
// empty text, which parsing "" could then return.
template <typename Enum, std::size_t N>
using Names = std::array<std::pair<Enum, std::string_view>, N>;

constexpr Names<EventKind, 7> kKindNames{{{EventKind::Start, "Start"},
                                          {EventKind::Stop, "Stop"},
                                          {EventKind::Remote, "Remote"},
                                          {EventKind::Break, "Break"},
                                          {EventKind::Na, "NA"},
                                          {EventKind::NaSimple, "NA_SIMPLE"},
                                          {EventKind::None, ""}}};

constexpr Names<EventType, 4> kTypeNames{{{EventType::Rfid, "RFID"},
                                          {EventType::Date, "Date"},
                                          {EventType::PowerOn, "PowerON"},
                                          {EventType::Unknown, "Unknown"}}};

constexpr Names<EventSource, 3> kSourceNames{
    {{EventSource::Usb, "USB"}, {EventSource::App, "APP"}, {EventSource::Deleted, "DELETED"}}};

template <typename Enum, std::size_t N>
std::string_view name_in(const Names<Enum, N>& names, Enum value, std::string_view fallback) {
    for (const auto& [v, name] : names) {
        if (v == value)
            return name;
    }
    return fallback;
}

// The comparison is exact, so "start" finds nothing; "" matches the None row among the kinds but
// no row among the sources.
template <typename Enum, std::size_t N>
std::optional<Enum> value_in(const Names<Enum, N>& names, std::string_view text) {
    for (const auto& [v, name] : names) {
        if (name == text)
            return v;
    }
    return std::nullopt;
}

}  // namespace

std::string_view event_kind_name(EventKind kind) {
    return name_in(kKindNames, kind, "");
}

std::string_view event_type_name(EventType type) {
    return name_in(kTypeNames, type, "Unknown");
}

std::string_view event_source_name(EventSource source) {
    return name_in(kSourceNames, source, "");
}

std::optional<EventKind> parse_event_kind(std::string_view text) {
    return value_in(kKindNames, text);
}

// A stored "Unknown" and a text missing from the table give the same result, so the caller cannot
// tell them apart.
EventType parse_event_type(std::string_view text) {
    return value_in(kTypeNames, text).value_or(EventType::Unknown);
}

std::optional<EventSource> parse_event_source(std::string_view text) {
    return value_in(kSourceNames, text);
}

bool is_typed_kind(EventKind kind) {
    return kind == EventKind::Start || kind == EventKind::Stop || kind == EventKind::Break ||
           kind == EventKind::Remote;
}

// EventKind::None is neither in this group nor a typed kind, so false here does not imply a typed
// kind.
bool is_na_kind(EventKind kind) {
    return kind == EventKind::Na || kind == EventKind::NaSimple;
}

bool is_terminal_record(EventType type) {
    return type == EventType::Date || type == EventType::PowerOn;
}

}  // namespace zud::terminals
