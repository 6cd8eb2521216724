#include "usb/link.h"

#include <algorithm>
#include <thread>

#include "platform/log.h"
#include "usb/transceive.h"

namespace zud::usb {

void SystemPacer::sleep(std::chrono::nanoseconds duration) {
    std::this_thread::sleep_for(duration);
}

const LinkEnv& system_env() {
    static SystemPacer pacer;
    static const LinkEnv env{&pacer, Timing{}};
    return env;
}

UsbLink open_link(SerialPort& port, const LinkEnv& env) {
    return UsbLink::over<SerialLink>(UsbLink::Kind::Cdc, port, env);
}

UsbLink open_link(HidDevice& device, const LinkEnv& env) {
    return UsbLink::over<HidLink>(UsbLink::Kind::HidOld, device, env);
}

const char* UsbLink::label() const {
    // By kind: None, HidOld, Cdc.
    static constexpr const char* kLabels[] = {"", "[HID Old]", "[CDC]"};
    return kLabels[static_cast<std::size_t>(kind_)];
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

Result<std::size_t> SerialLink::exchange(const Request& request, Reply& reply,
                                         const ExchangeRules& rules) const {
    SerialPort& port = *port_;
    const LinkEnv& env = *env_;
    if (port.hung_up()) {
        return fail(kPortClosedText);  // closed and found again by the next scan
    }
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

Status SerialLink::send(std::span<const std::uint8_t, kFrameSize> frame, int write_attempts) const {
    return cdc_write_with_retry(*port_, frame, write_attempts, *env_);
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

}  // namespace zud::usb
