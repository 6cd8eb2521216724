#include "usb/transceive.h"

#include <algorithm>
#include <thread>

#include "platform/log.h"

namespace zud::usb {

void SystemPacer::sleep(std::chrono::nanoseconds duration) {
    std::this_thread::sleep_for(duration);
}

const LinkEnv& system_env() {
    static SystemPacer pacer;
    static const LinkEnv env{&pacer, Timing{}};
    return env;
}

const char* UsbLink::label() const {
    switch (kind_) {
        case Kind::Cdc:
            return "[CDC]";
        case Kind::HidOld:
            return "[HID Old]";
        case Kind::None:
            break;
    }
    return "";
}

spdlog::logger& usb_log() {
    static auto logger = zud::log::module("usb");
    return *logger;
}

bool debug_on() {
    return usb_log().should_log(spdlog::level::debug);
}

void enable_debug_log() {
    for (const char* name : {"usb", "time_sync"}) {
        auto logger = zud::log::module(name);
        logger->set_level(spdlog::level::debug);
        for (auto& sink : logger->sinks()) {
            sink->set_level(spdlog::level::debug);
        }
    }
}

Result<std::size_t> hid_send(HidDevice& device, const Request& request, bool drain) {
    if (drain) {
        std::array<std::uint8_t, kFrameSize> scratch{};
        for (;;) {
            auto n = device.read(scratch, milliseconds(0));
            if (!n || *n == 0) {
                break;
            }
        }
    }
    return device.write(request);
}

Result<std::size_t> hid_await(HidDevice& device, std::span<std::uint8_t> buffer,
                              milliseconds deadline, const LinkEnv& env) {
    SteadyTime until = env.pacer->now() + deadline;
    for (;;) {
        if (env.pacer->now() >= until) {
            return fail(kTimeoutText);
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        auto n = device.read(buffer, env.timing.hid_poll);
        if (!n) {
            return n.failure();
        }
        if (*n >= 1 && buffer[0] != 0) {
            return *n;
        }
    }
}

Result<std::size_t> hid_exchange(HidDevice& device, const Request& request,
                                 std::span<std::uint8_t> buffer, bool drain, milliseconds deadline,
                                 const LinkEnv& env) {
    auto written = hid_send(device, request, drain);
    if (!written) {
        return written.failure();
    }
    return hid_await(device, buffer, deadline, env);
}

Status cdc_write_with_retry(SerialPort& port, std::span<const std::uint8_t> bytes, int attempts,
                            const LinkEnv& env) {
    attempts = std::max(attempts, 1);
    std::string last;
    for (int i = 1; i <= attempts; ++i) {
        auto written = port.write(bytes);
        if (written) {
            return {};
        }
        last = written.error();
        usb_log().debug("[ota][CDC] write nieudany (proba {}/{}): {}", i, attempts, last);
        env.pacer->sleep(env.timing.write_retry_step * i);
    }
    port.set_backlog(SerialPort::Backlog::LateReply);
    return fail(last);
}

Status cdc_read_reply(SerialPort& port, Frame& buffer, SteadyTime deadline, const LinkEnv& env,
                      bool skip_zero_frames, const char* timeout_text) {
    // Room for a second frame: bytes beyond the reply show up in the same reads
    // instead of waiting for the next request.
    std::array<std::uint8_t, 2 * kFrameSize> in;
    std::size_t filled = 0;
    port.set_backlog(SerialPort::Backlog::LateReply);
    for (;;) {
        while (filled < kFrameSize) {
            if (env.pacer->now() >= deadline) {
                return fail(timeout_text);
            }
            auto r = port.read(std::span<std::uint8_t>(in.data() + filled, in.size() - filled));
            switch (r.kind) {
                case SerialRead::Kind::Data:
                    filled += r.count;
                    break;
                case SerialRead::Kind::TimedOut:
                    break;
                case SerialRead::Kind::Closed:
                    return fail(r.error.empty() ? std::string(kPortClosedText) : r.error);
                case SerialRead::Kind::Failed:
                    return fail(r.error);
            }
        }
        if (skip_zero_frames && in[0] == 0) {
            std::copy(in.begin() + kFrameSize, in.begin() + filled, in.begin());
            filled -= kFrameSize;
            continue;
        }
        std::copy_n(in.begin(), kFrameSize, buffer.begin());
        if (filled == kFrameSize) {
            port.set_backlog(SerialPort::Backlog::None);
        }
        return {};
    }
}

Status cdc_read_frame(SerialPort& port, Frame& buffer, SteadyTime deadline, const LinkEnv& env) {
    if (auto set = port.set_read_timeout(env.timing.serial_read_timeout); !set) {
        port.set_backlog(SerialPort::Backlog::LateReply);
        return set;
    }
    return cdc_read_reply(port, buffer, deadline, env, true);
}

void settle_input(SerialPort& port, const LinkEnv& env, bool always_clear) {
    const SerialPort::Backlog backlog = port.backlog();
    if (backlog == SerialPort::Backlog::LateReply &&
        port.set_read_timeout(env.timing.drain_quiet)) {
        std::array<std::uint8_t, 4 * kFrameSize> scratch;
        const SteadyTime until = env.pacer->now() + env.timing.drain_limit;
        std::size_t dropped = 0;
        while (env.pacer->now() < until) {
            auto r = port.read(scratch);
            if (r.kind != SerialRead::Kind::Data) {
                break;
            }
            dropped += r.count;
        }
        (void)port.set_read_timeout(env.timing.serial_read_timeout);
        if (dropped > 0) {
            usb_log().debug("[CDC] odrzucono {} bajtow spoznionej odpowiedzi", dropped);
        }
    }
    if (backlog != SerialPort::Backlog::None || always_clear) {
        (void)port.clear_input();
    }
    port.set_backlog(SerialPort::Backlog::None);
}

Status cdc_write_request(SerialPort& port, const Request& request) {
    auto written = port.write(frame_of(request));
    if (!written) {
        port.set_backlog(SerialPort::Backlog::LateReply);
    }
    return written;
}

Status cdc_exchange(SerialPort& port, const Request& request, Frame& reply, milliseconds deadline,
                    const LinkEnv& env, bool clear_input) {
    settle_input(port, env, clear_input);
    if (auto written = cdc_write_request(port, request); !written) {
        return written;
    }
    return cdc_read_frame(port, reply, env.pacer->now() + deadline, env);
}

Result<std::size_t> SerialLink::exchange(const Request& request, Reply& reply,
                                         const ExchangeRules& rules) const {
    SerialPort& port = *port_;
    const LinkEnv& env = *env_;
    settle_input(port, env, rules.fresh_input);
    Status written = rules.write_attempts > 1
                         ? cdc_write_with_retry(port, frame_of(request), rules.write_attempts, env)
                         : cdc_write_request(port, request);
    if (!written) {
        return written.failure();
    }
    if (auto set = port.set_read_timeout(env.timing.serial_read_timeout); !set) {
        port.set_backlog(SerialPort::Backlog::LateReply);
        return set.failure();
    }
    Frame frame{};
    if (auto read = cdc_read_reply(port, frame, env.pacer->now() + rules.deadline, env,
                                   rules.skip_zero_frames,
                                   rules.timeout_text ? rules.timeout_text : kTimeoutText);
        !read) {
        return read.failure();
    }
    std::copy(frame.begin(), frame.end(), reply.begin());
    return kFrameSize;
}

void SerialLink::distrust_input() const {
    port_->set_backlog(SerialPort::Backlog::LateReply);
}

Result<std::size_t> HidLink::exchange(const Request& request, Reply& reply,
                                      const ExchangeRules& rules) const {
    auto written = hid_send(*device_, request, rules.fresh_input);
    if (!written) {
        return written.failure();
    }
    if (rules.whole_write && *written != request.size()) {
        return fail("Niepelny zapis HID");
    }
    return hid_await(*device_, reply, rules.deadline, *env_);
}

std::optional<Frame> cmd_transceive(const UsbLink& link, const Request& request) {
    const ByteLink* stream = link.stream();
    if (stream == nullptr) {
        return std::nullopt;
    }
    const ExchangeRules rules{link.timing().reply_deadline, true, 3};
    Reply reply{};
    auto got = stream->exchange(request, reply, rules);
    if (!got) {
        usb_log().debug("[cmd_transceive] proba 1/2 nieudana ({}), ponawiam po chwili",
                        got.error());
        link.pacer().sleep(link.timing().transceive_retry);
        reply.fill(0);
        got = stream->exchange(request, reply, rules);
        if (!got) {
            return std::nullopt;
        }
    }
    Frame frame{};
    std::copy_n(reply.begin(), kFrameSize, frame.begin());
    if (debug_on()) {
        usb_log().debug("[cmd_transceive]{} RX: {}", link.label(),
                        dump(frame_of(request), frame, true));
    }
    return frame;
}

Result<RegisterBytes> read_sync_register(const UsbLink& link, std::uint8_t low, std::uint8_t n) {
    const ByteLink* stream = link.stream();
    if (stream == nullptr) {
        return fail(kSyncRegisterText);
    }
    n = std::min<std::uint8_t>(n, 62);
    Reply buffer{};
    auto count = stream->exchange(register_read(low, n), buffer, {link.timing().reply_deadline});
    if (!count) {
        return count.failure();
    }
    auto at = locate_status(std::span<const std::uint8_t>(buffer.data(), *count));
    if (!at || at->status != kAccepted || *count < at->payload + n) {
        return fail(kSyncRegisterText);
    }
    RegisterBytes result;
    std::copy_n(buffer.begin() + at->payload, n, result.data.begin());
    result.size = n;
    return result;
}

}  // namespace zud::usb
