// What the fuzz targets of the USB links share: a clock that moves on at every
// look, the link's environment on it, and the check of a download's events.
#pragma once

#include <chrono>

#include "platform/result.h"
#include "usb/events.h"
#include "usb/link.h"

namespace zud::fuzz {

// Time moves on at every look, so each deadline passes after a few reads.
class SteppingPacer : public usb::Pacer {
public:
    usb::SteadyTime now() override { return t_ += std::chrono::milliseconds(250); }
    void sleep(std::chrono::nanoseconds d) override { t_ += d; }

private:
    usb::SteadyTime t_{};
};

// The environment a link of one fuzz run works in.
struct FuzzLinkEnv {
    FuzzLinkEnv() = default;
    FuzzLinkEnv(const FuzzLinkEnv&) = delete;
    FuzzLinkEnv& operator=(const FuzzLinkEnv&) = delete;

    SteppingPacer pacer;
    usb::LinkEnv env{&pacer, usb::Timing{}};
};

// A download that ended with events holds only whole timestamps.
inline void check_download(const Result<usb::EventDownload>& download) {
    if (!download) {
        return;
    }
    for (const auto& e : download->events) {
        if (e.occurred_at.size() != 20) {
            __builtin_trap();
        }
    }
}

}  // namespace zud::fuzz
