// A clock for the terminal link that never sleeps: sleeps are recorded and
// move the clock on; the clock otherwise follows the real monotonic clock
// (pseudo-terminal tests) or stands still (fully simulated tests).
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/serial_port.h"
#include "usb/link.h"

namespace zud::sim {

class FakePacer : public usb::Pacer {
public:
    explicit FakePacer(bool follow_real_time = false) : real_(follow_real_time) {}

    usb::SteadyTime now() override {
        std::lock_guard lock(mutex_);
        auto base = real_ ? std::chrono::steady_clock::now() : start_;
        return base + offset_;
    }
    void sleep(std::chrono::nanoseconds d) override {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
        offset_ += d;
    }
    // Moves the clock on without recording a sleep (a wait that timed out).
    void advance(std::chrono::nanoseconds d) {
        std::lock_guard lock(mutex_);
        offset_ += d;
    }
    std::vector<std::chrono::milliseconds> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    void clear_sleeps() {
        std::lock_guard lock(mutex_);
        sleeps_.clear();
    }

private:
    mutable std::mutex mutex_;
    bool real_;
    usb::SteadyTime start_ = std::chrono::steady_clock::now();
    std::chrono::nanoseconds offset_{0};
    std::vector<std::chrono::milliseconds> sleeps_;
};

// A real serial port whose read time-out is shortened for the wait and whose
// timed-out reads move the pacer on by the full time-out asked for, so the
// link's own deadlines run at their real values in a few milliseconds.
class ScaledPort : public SerialPort {
public:
    ScaledPort(SerialPort& inner, FakePacer& pacer,
               std::chrono::milliseconds real_wait = std::chrono::milliseconds(2))
        : inner_(inner), pacer_(pacer), real_wait_(real_wait) {}

    Status clear_input() override { return inner_.clear_input(); }
    Status write(std::span<const std::uint8_t> bytes) override { return inner_.write(bytes); }
    Status set_read_timeout(std::chrono::milliseconds timeout) override {
        nominal_ = timeout;
        return inner_.set_read_timeout(std::min(timeout, real_wait_));
    }
    SerialRead read(std::span<std::uint8_t> buffer) override {
        auto r = inner_.read(buffer);
        if (r.kind == SerialRead::Kind::TimedOut) {
            pacer_.advance(nominal_);
        }
        return r;
    }

private:
    SerialPort& inner_;
    FakePacer& pacer_;
    std::chrono::milliseconds real_wait_;
    std::chrono::milliseconds nominal_{1000};
};

}  // namespace zud::sim
