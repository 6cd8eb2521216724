// The event-scheme filter of the events list and the reports.
#include <gtest/gtest.h>

#include "db/rules.h"

namespace zud::db {
namespace {

// Table-driven, so a new rule for event_fits_scheme needs only another row. Scheme 0 takes an
// event whatever its model, while 715 and 716 each admit one kind.
TEST(EventSchemeFilter, ModelMarkerAndSource) {
    // A model of -1 means no terminal, and then the source decides: "USB" fits nothing here, while
    // "APP" is judged by its marker, so NA fits 715 and Break fits 716. Model 725 counts under
    // scheme 715, yet 725 passed as a scheme matches nothing.
    struct Case {
        const char* what;
        std::int32_t scheme;
        std::int32_t model;
        const char* marker;
        const char* source;
        bool fits;
    } cases[] = {
        {"every scheme", 0, 716, "NA", "USB", true},
        {"typed terminal, typed scheme", 716, 716, "Start", "USB", true},
        {"typed terminal, simple scheme", 715, 716, "Start", "USB", false},
        {"simple terminal, simple scheme", 715, 715, "NA", "USB", true},
        {"K725 is simple", 715, 725, "NA", "USB", true},
        {"K725 is not typed", 716, 725, "Start", "USB", false},
        {"NA_SIMPLE is simple on any terminal", 715, 716, "NA_SIMPLE", "USB", true},
        {"NA_SIMPLE is not typed", 716, 716, "NA_SIMPLE", "USB", false},
        {"deleted rows follow their terminal", 716, 716, "Stop", "DELETED", true},
        {"terminal gone", 716, -1, "Start", "USB", false},
        {"by hand, NA: simple", 715, -1, "NA", "APP", true},
        {"by hand, NA: not typed", 716, -1, "NA", "APP", false},
        {"by hand, typed marker: typed", 716, -1, "Break", "APP", true},
        {"by hand, typed marker: not simple", 715, -1, "Break", "APP", false},
        {"scheme 725 names no scheme", 725, 725, "NA", "USB", false},
        {"scheme 725 names no scheme by hand", 725, -1, "NA", "APP", false},
    };
    for (const auto& c : cases) {
        // EXPECT lets the loop go on after a mismatch, and the label tells which row failed.
        EXPECT_EQ(event_fits_scheme(c.scheme, c.model, c.marker, c.source), c.fits) << c.what;
    }
}

TEST(EventMarkers, OnlyTheMarkersOfBothSchemesAreKnown) {
    for (const char* known : {"NA", "Stop", "Start", "Break", "Remote", "NA_SIMPLE"}) {
        EXPECT_TRUE(is_known_marker(known)) << known;
    }
    // The match is exact: a lower-case letter, a trailing space or an empty text makes a marker
    // unknown. DELETED is a source, not a marker.
    for (const char* unknown : {"stop", "DELETED", "NA_SIMPLE ", ""}) {
        EXPECT_FALSE(is_known_marker(unknown)) << unknown;
    }
}

}  // namespace
}  // namespace zud::db
