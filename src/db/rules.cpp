#include "db/rules.h"

#include <optional>

#include "db/text.h"
#include "terminals/terminal_models.h"

namespace zud::db {

namespace {
bool is_typed_kind(std::string_view marker) {
    return marker == "Start" || marker == "Stop" || marker == "Break" || marker == "Remote";
}

std::optional<terminals::EventScheme> scheme_of_model(std::int32_t model) {
    const terminals::TerminalModel* known = terminals::find_terminal_model(model);
    return known ? std::optional<terminals::EventScheme>(known->scheme) : std::nullopt;
}

// The first conflict of the marker with the model's scheme, if any.
std::optional<EventFit> scheme_conflict(std::int32_t model, std::string_view marker) {
    const auto scheme = scheme_of_model(model);
    if (scheme == terminals::EventScheme::Typed && marker == "NA") {
        return EventFit::KindNotForDistinguishingModel;
    }
    if (scheme == terminals::EventScheme::Simple && is_typed_kind(marker)) {
        return EventFit::KindNotForSimpleModel;
    }
    return std::nullopt;
}
}  // namespace

bool marker_conflicts_with_model(std::int32_t model, std::string_view marker) {
    return scheme_conflict(model, marker).has_value();
}

EventFit event_fits_device_model(std::int32_t model, std::string_view type, std::string_view marker,
                                 std::string_view token) {
    if (type == "Date" || type == "PowerON") {
        return EventFit::Fits;
    }
    if (marker.empty()) {
        return EventFit::NoKind;
    }
    if (auto conflict = scheme_conflict(model, marker)) {
        return *conflict;
    }
    if (is_unusable_token(token)) {
        return EventFit::NoTag;
    }
    return EventFit::Fits;
}

bool valid_tag_token(std::string_view token) {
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

bool is_na_marker(std::string_view marker) {
    return marker == "NA" || marker == "NA_SIMPLE";
}

bool is_known_marker(std::string_view marker) {
    return is_typed_kind(marker) || is_na_marker(marker);
}

bool event_fits_scheme(std::int32_t scheme, std::int32_t device_model, std::string_view marker,
                       std::string_view source) {
    if (scheme == 0) {
        return true;
    }
    const auto own = marker == "NA_SIMPLE" ? std::optional(terminals::EventScheme::Simple)
                                           : scheme_of_model(device_model);
    const auto wanted = terminals::scheme_of_code(scheme);
    if (!wanted) {
        return false;
    }
    if (own == wanted) {
        return true;
    }
    if (source != "APP") {
        return false;
    }
    return is_na_marker(marker) == (*wanted == terminals::EventScheme::Simple);
}

}  // namespace zud::db
