#include "usb/transceive.h"

#include <algorithm>

namespace zud::usb {

namespace {

// A write the port refused because its device went away marks it hung up.
Status noting_hang_up(SerialPort& port, Status written) {
    if (!written && written.error() == kPortClosedText) {
        port.set_hung_up();
    }
    return written;
}

}  // namespace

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
        auto written = noting_hang_up(port, port.write(bytes));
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
                port.set_backlog(SerialPort::Backlog::TimedOut);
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
                    port.set_hung_up();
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

void settle_input(SerialPort& port, const LinkEnv& env, bool always_clear) {
    const SerialPort::Backlog backlog = port.backlog();
    const bool timed_out = backlog == SerialPort::Backlog::TimedOut;
    if ((timed_out || backlog == SerialPort::Backlog::LateReply) &&
        port.set_read_timeout(timed_out ? env.timing.timeout_quiet : env.timing.drain_quiet)) {
        std::array<std::uint8_t, 4 * kFrameSize> scratch;
        const SteadyTime until = env.pacer->now() + (timed_out ? env.timing.timeout_drain_limit
                                                               : env.timing.drain_limit);
        std::size_t dropped = 0;
        while (env.pacer->now() < until) {
            auto r = port.read(scratch);
            if (r.kind == SerialRead::Kind::Closed) {
                port.set_hung_up();
            }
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
    auto written = noting_hang_up(port, port.write(frame_of(request)));
    if (!written) {
        port.set_backlog(SerialPort::Backlog::LateReply);
    }
    return written;
}

Status cdc_exchange(SerialPort& port, const Request& request, Frame& reply, milliseconds deadline,
                    const LinkEnv& env, bool clear_input) {
    Reply got{};
    if (auto read = SerialLink(port, env).exchange(request, got, {deadline, clear_input}); !read) {
        return read.failure();
    }
    std::copy_n(got.begin(), kFrameSize, reply.begin());
    return {};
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
