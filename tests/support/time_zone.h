// The process's time zone set for a test's scope (TZ, read again by the C library;
// nothing leaves TZ unset, so the system's zone, /etc/localtime, holds), and the one it
// had before put back after.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zud::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::optional<std::string>& zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        if (zone) {
            ::setenv("TZ", zone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// The PC zones under which the program's own local time must hold alike: a PC on UTC,
// one in another zone with changes of its own on other days, one in Poland, and one
// with TZ unset (the system's zone).
inline const std::optional<std::string> kPcZones[] = {"UTC", "America/New_York", "Europe/Warsaw",
                                                      std::nullopt};

// "TZ=UTC", "TZ unset": the zone in a test's trace.
inline std::string zone_name(const std::optional<std::string>& zone) {
    return zone ? "TZ=" + *zone : std::string("TZ unset");
}

}  // namespace zud::test
