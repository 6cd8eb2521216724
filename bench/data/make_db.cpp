// zud_make_db <events> <file>: writes a realistic zud.db with that many events.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench_data.h"

// Passes the two arguments to one generate_realistic_db call and prints the span it returns on
// stdout; the exit status tells a wrong argument count (2) from an exception while generating (1).
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <events> <file>\n", argv[0]);
        return 2;
    }
    const long events = std::strtol(argv[1], nullptr, 10);
    try {
        // A file already at this path is replaced without asking.
        auto span = zud::bench::generate_realistic_db(argv[2], events);
        std::printf("%ld events from %04d-%02u-%02u to %04d-%02u-%02u\n", events,
                    span.first_day.year, span.first_day.month, span.first_day.day,
                    span.last_day.year, span.last_day.month, span.last_day.day);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
