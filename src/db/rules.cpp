/*
 * Judges whether an event suits a terminal model and whether it passes a scheme filter. Stored
 * texts are parsed to enums first, so the text and enum overloads share one judgement. Both
 * questions rest on the scheme looked up for the model. A model without a known scheme conflicts
 * with no marker, yet a scheme filter does not match it by model.
 */
#include "db/rules.h"

#include <optional>

#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/ascii_case.h"
#include "terminals/terminal_models.h"

namespace zud::db {

namespace {
using terminals::EventKind;
using terminals::parse_event_kind;

std::optional<terminals::EventScheme> scheme_of_model(std::int32_t model) {
    const terminals::TerminalModel* known = terminals::find_terminal_model(model);
    return known ? std::optional<terminals::EventScheme>(known->scheme) : std::nullopt;
}

// The first conflict of the kind with the model's scheme, if any.
std::optional<EventFit> scheme_conflict(std::int32_t model, std::optional<EventKind> kind) {
    // An empty optional equals no scheme, so an unknown model falls through both tests to no
    // conflict.
    const auto scheme = scheme_of_model(model);
    if (scheme == terminals::EventScheme::Typed && kind == EventKind::Na) {
        return EventFit::KindNotForDistinguishingModel;
    }
    // `kind` is tested before it is dereferenced: a marker that parsed to nothing raises no
    // conflict.
    if (scheme == terminals::EventScheme::Simple && kind && terminals::is_typed_kind(*kind)) {
        return EventFit::KindNotForSimpleModel;
    }
    return std::nullopt;
}
}  // namespace

bool marker_conflicts_with_model(std::int32_t model, std::string_view marker) {
    return scheme_conflict(model, parse_event_kind(marker)).has_value();
}

bool event_conflicts_with_model(std::int32_t model, std::string_view type,
                                std::string_view marker) {
    return !is_terminal_record(type) && !marker.empty() &&
           marker_conflicts_with_model(model, marker);
}

namespace {
// `kind` is nullopt for a stored marker no kind has.
EventFit fit_of(std::int32_t model, terminals::EventType type, std::optional<EventKind> kind,
                std::string_view token) {
    // The order picks the answer when several apply: a conflicting kind with an unusable token
    // reports the kind, not NoTag. A nullopt kind passes the kind checks and is judged by its
    // token alone.
    if (terminals::is_terminal_record(type)) {
        return EventFit::Fits;
    }
    if (kind == EventKind::None) {
        return EventFit::NoKind;
    }
    if (auto conflict = scheme_conflict(model, kind)) {
        return *conflict;
    }
    if (is_unusable_token(token)) {
        return EventFit::NoTag;
    }
    return EventFit::Fits;
}
}  // namespace

EventFit event_fits_device_model(std::int32_t model, std::string_view type, std::string_view marker,
                                 std::string_view token) {
    return fit_of(model, terminals::parse_event_type(type), parse_event_kind(marker), token);
}

EventFit event_fits_device_model(std::int32_t model, const terminals::TerminalEvent& event) {
    // Judged with the tag as it would be stored: only a tag presented has one, and a
    // text over the bound the database holds a tag's number to is none (the opening would
    // cut it); a shorter one is stored as it came, as the tags list keeps any token.
    const bool tagged = event.type == terminals::EventType::Rfid;
    // This runs before the kind checks, so an overlong tag gives NoTag even when the kind
    // conflicts too.
    if (tagged && event.tag.size() > kTagTokenMaxChars) {
        return EventFit::NoTag;
    }
    return fit_of(model, event.type, event.kind, tagged ? std::string_view(event.tag) : "");
}

std::string tag_token_as_entered(std::string_view typed) {
    return ascii_upper(typed);
}

bool valid_tag_token(std::string_view token) {
    // Lower case fails below, so typed text goes through tag_token_as_entered first: "0a1b2c3d4e"
    // is refused, "0A1B2C3D4E" accepted.
    if (token.size() != 10) {
        return false;
    }
    bool all_zeros = true;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
        all_zeros = all_zeros && c == '0';
    }
    return !all_zeros;
}

bool is_terminal_record(std::string_view type) {
    return terminals::is_terminal_record(terminals::parse_event_type(type));
}

bool is_na_marker(std::string_view marker) {
    const auto kind = parse_event_kind(marker);
    return kind && terminals::is_na_kind(*kind);
}

bool is_known_marker(std::string_view marker) {
    const auto kind = parse_event_kind(marker);
    // Fails both for a text that parses to nothing and for one that parses to None.
    return kind && kind != EventKind::None;
}

bool event_fits_scheme(std::int32_t scheme, std::int32_t device_model, std::string_view marker,
                       std::string_view source) {
    return event_fits_scheme(scheme, device_model, parse_event_kind(marker),
                             terminals::parse_event_source(source));
}

bool event_fits_scheme(std::int32_t scheme, std::int32_t device_model,
                       std::optional<EventKind> kind,
                       std::optional<terminals::EventSource> source) {
    if (scheme == 0) {
        return true;
    }
    // NaSimple overrides the model's scheme, even for an unknown model.
    const auto own = kind == EventKind::NaSimple ? std::optional(terminals::EventScheme::Simple)
                                                 : scheme_of_model(device_model);
    const auto wanted = terminals::scheme_of_code(scheme);
    // Must precede the comparison: two empty optionals are equal, so an unknown code would
    // otherwise match every event of an unknown model.
    if (!wanted) {
        return false;
    }
    if (own == wanted) {
        return true;
    }
    if (source != terminals::EventSource::App) {
        return false;
    }
    const bool na = kind && terminals::is_na_kind(*kind);
    // With 715 wanted, an NA marker gives true == true and is kept; with 716 it gives true ==
    // false and is dropped. A missing or unknown marker counts as not NA, so it goes with 716.
    return na == (*wanted == terminals::EventScheme::Simple);
}

}  // namespace zud::db
