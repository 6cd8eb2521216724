#include "db/rules.h"

#include "db/records.h"
#include "db/text.h"

namespace zud::db {

namespace {
bool is_typed_kind(std::string_view marker) {
    return marker == "Start" || marker == "Stop" || marker == "Break" || marker == "Remote";
}
}  // namespace

bool marker_conflicts_with_model(std::int32_t model, std::string_view marker) {
    if (marker == "NA" && model == kModelK716) {
        return true;
    }
    return is_typed_kind(marker) && (model == kModelK715 || model == kModelK725);
}

EventFit event_fits_device_model(std::int32_t model, std::string_view type, std::string_view marker,
                                 std::string_view token) {
    if (type == "Date" || type == "PowerON") {
        return EventFit::Fits;
    }
    if (marker.empty()) {
        return EventFit::NoKind;
    }
    if (marker == "NA" && model == kModelK716) {
        return EventFit::KindNotForDistinguishingModel;
    }
    if (is_typed_kind(marker) && (model == kModelK715 || model == kModelK725)) {
        return EventFit::KindNotForSimpleModel;
    }
    if (is_unusable_token(token)) {
        return EventFit::NoTag;
    }
    return EventFit::Fits;
}

}  // namespace zud::db
