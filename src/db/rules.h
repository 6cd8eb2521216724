// Which events a terminal model can record.
#pragma once

#include <cstdint>
#include <string_view>

namespace zud::db {

enum class EventFit : int {
    Fits = 0,
    KindNotForSimpleModel = 1,          // "K715 wrong type"
    KindNotForDistinguishingModel = 2,  // "K716 wrong type"
    NoKind = 3,                         // "no type"
    NoTag = 4,                          // "no tag"
};

EventFit event_fits_device_model(std::int32_t model, std::string_view type, std::string_view marker,
                                 std::string_view token);

// Whether the marker alone rules the event out for the model (the empty marker
// is not judged here).
bool marker_conflicts_with_model(std::int32_t model, std::string_view marker);

}  // namespace zud::db
