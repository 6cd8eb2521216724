// One open connection to one terminal: the byte stream the operations talk to
// with its serial and HID transports, the durations every exchange uses and the
// clock and sleeper they wait with (both injected in tests).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include <spdlog/logger.h>

#include "platform/hid_backend.h"
#include "platform/result.h"
#include "platform/serial_port.h"
#include "usb/frame.h"

namespace zud::usb {

using std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

// Every wait of the terminal link.
struct Timing {
    milliseconds serial_read_timeout{1000};  // one serial read
    milliseconds reply_deadline{10000};      // one exchange
    milliseconds erase_deadline{2000};       // erasing the event memory
    milliseconds event_read_deadline{5000};  // one event-memory READ
    milliseconds hid_poll{1000};             // one HID input report wait
    milliseconds transceive_retry{500};      // cmd_transceive's pause before its retry
    milliseconds event_retry{200};           // between event-memory READ attempts
    milliseconds write_retry_step{150};      // cdc_write_with_retry waits step x attempt
    milliseconds hid_settle{200};            // after opening a HID device by identity
    milliseconds port_open_wait{1000};       // after opening a serial port
    milliseconds drain_quiet{200};   // a line this long silent holds no more of a late reply
    milliseconds drain_limit{2000};  // the longest a late reply is drained
    // After an exchange that timed out, the rest of its reply may come long after the
    // deadline: the line must be silent this long before the input is cleared, and
    // the drain lasts at most the limit.
    milliseconds timeout_quiet{1000};
    milliseconds timeout_drain_limit{3000};
    milliseconds progress_interval{200};  // between two download progress reports
};

class Pacer {
public:
    virtual ~Pacer() = default;
    virtual SteadyTime now() = 0;
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

class SystemPacer : public Pacer {
public:
    SteadyTime now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::nanoseconds duration) override;
};

struct LinkEnv {
    Pacer* pacer = nullptr;
    Timing timing;
};

// The production environment: the system clock and the durations above.
const LinkEnv& system_env();

// A reply as the link delivers it: the serial link's 64 frame bytes, the HID
// link's input report.
using Reply = std::array<std::uint8_t, kReportSize>;

// What one exchange asks of the link.
struct ExchangeRules {
    milliseconds deadline{10000};  // for the reply
    // Input already waiting is dropped before the request: the serial link clears
    // it also after a clean exchange, the HID link drains the waiting reports. What
    // may still come of a serial reply that ended badly is drained whatever this says.
    bool fresh_input = true;
    // How often the serial link writes the request before the exchange fails,
    // pausing longer after each failure.
    int write_attempts = 1;
    // A report the HID layer wrote short fails the exchange at once, before any
    // wait for a reply.
    bool whole_write = false;
    // Serial frames starting with 0 are dropped; otherwise such a frame is the reply.
    bool skip_zero_frames = true;
    // The serial link's failure when no reply came in time; nothing: the usual one.
    const char* timeout_text = nullptr;
};

// The byte stream to one terminal that the operations talk to, whichever
// transport carries it.
class ByteLink {
public:
    virtual ~ByteLink() = default;
    // Writes the request, then reads one reply into `reply`, from its first byte
    // on (a serial frame or HID report starting with 0 is passed over unless the
    // rules take it); the count of the reply's bytes.
    virtual Result<std::size_t> exchange(const Request& request, Reply& reply,
                                         const ExchangeRules& rules) const = 0;
    // The reply just read was not the one asked for: what may still arrive of it
    // is drained before the next request.
    virtual void distrust_input() const = 0;
};

// A current terminal's CDC serial port (termios). A reply is taken from its
// first byte only; whatever the port's backlog says may still be waiting is
// drained before the next request is written.
class SerialLink final : public ByteLink {
public:
    SerialLink(SerialPort& port, const LinkEnv& env) : port_(&port), env_(&env) {}
    Result<std::size_t> exchange(const Request& request, Reply& reply,
                                 const ExchangeRules& rules) const override;
    void distrust_input() const override;
    // Writes one whole frame and awaits no reply (the firmware upload's frames),
    // up to `write_attempts` times, pausing longer after each failure. The input is
    // left as it is; after a failure what the terminal still answers is drained
    // before the next exchange.
    Status send(std::span<const std::uint8_t, kFrameSize> frame, int write_attempts) const;
    const LinkEnv& env() const { return *env_; }

private:
    SerialPort* port_;
    const LinkEnv* env_;
};

// A first-generation terminal's HID reports: the request in one output report,
// input reports polled until one starts with a non-zero byte.
class HidLink final : public ByteLink {
public:
    HidLink(HidDevice& device, const LinkEnv& env) : device_(&device), env_(&env) {}
    Result<std::size_t> exchange(const Request& request, Reply& reply,
                                 const ExchangeRules& rules) const override;
    // Waiting reports are drained by the next exchange that asks for it.
    void distrust_input() const override {}

private:
    HidDevice* device_;
    const LinkEnv* env_;
};

class UsbLink;
// The link to an opened device, its transport chosen by what the device is: a
// serial port (a current terminal's CDC port) is carried by the serial link, a HID
// device (a first-generation terminal) by the HID link.
UsbLink open_link(SerialPort& port, const LinkEnv& env = system_env());
UsbLink open_link(HidDevice& device, const LinkEnv& env = system_env());

// `HidOld` (first-generation HID terminal), `Cdc` (serial port) or `None`; made
// by `open_link`, which alone chooses the transport.
// The link does not own its device: the worker that opened it does.
class UsbLink {
public:
    enum class Kind { None, HidOld, Cdc };

    static UsbLink none() { return UsbLink(); }

    Kind kind() const { return kind_; }
    // The byte stream to the terminal (it lives as long as this link); nothing
    // without one.
    const ByteLink* stream() const {
        if (const auto* serial = std::get_if<SerialLink>(&transport_)) {
            return serial;
        }
        return std::get_if<HidLink>(&transport_);
    }
    // The serial transport, for what only a serial link carries (the firmware
    // upload's frames without replies); nothing on any other link.
    const SerialLink* serial() const { return std::get_if<SerialLink>(&transport_); }
    // First-generation terminals (the HID ones) name themselves by their model
    // and hold neither a MAC nor stored values.
    bool first_generation() const { return kind_ == Kind::HidOld; }
    const LinkEnv& env() const { return *env_; }
    const Timing& timing() const { return env_->timing; }
    Pacer& pacer() const { return *env_->pacer; }
    // "[CDC]", "[HID Old]" or "".
    const char* label() const;

private:
    friend UsbLink open_link(SerialPort& port, const LinkEnv& env);
    friend UsbLink open_link(HidDevice& device, const LinkEnv& env);
    UsbLink() = default;
    // The link of `kind` over `device` through the transport `Transport`.
    template <class Transport, class Device>
    static UsbLink over(Kind kind, Device& device, const LinkEnv& env) {
        UsbLink link;
        link.kind_ = kind;
        link.env_ = &env;
        link.transport_.template emplace<Transport>(device, env);
        return link;
    }
    Kind kind_ = Kind::None;
    const LinkEnv* env_ = &system_env();
    std::variant<std::monostate, SerialLink, HidLink> transport_;
};

// The logger of the terminal link ("velmorandi_quintarok::usb").
spdlog::logger& usb_log();
bool debug_on();
// Turns on the frame dumps: debug level for the link's and the time rules' loggers and the sinks.
void enable_debug_log();

}  // namespace zud::usb
