// What the fuzz targets of the USB links share: a clock that moves on at every
// look, the link's environment on it, the check of a download's events, and the
// run itself: a device made of the input, the link over it and the operation the
// input picks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_devices.h"
#include "fuzz/fuzz_input.h"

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

// What an operation of a run works with.
template <typename Device>
struct LinkRun {
    FuzzInput& in;
    FuzzLinkEnv& env;
    Device& device;
    usb::UsbLink& link;
};
template <typename Device>
using LinkOperation = void (*)(LinkRun<Device>&);

// One run: `Device` answers from the input (or, where the input says so, as a
// sound simulated terminal would), `make_link` makes the link over it, and
// the input's first byte picks one of `operations`, so each one is reached from a
// short input.
template <typename Device, typename MakeLink>
int fuzz_link(const std::uint8_t* data, std::size_t size, MakeLink make_link,
              std::span<const LinkOperation<Device>> operations) {
    FuzzInput in(data, size);
    FuzzLinkEnv env;
    SoundTerminal terminal;
    Device device(in, &terminal);
    usb::UsbLink link = make_link(device, env.env);
    LinkRun<Device> run{in, env, device, link};
    operations[in.byte() % operations.size()](run);
    return 0;
}

}  // namespace zud::fuzz
