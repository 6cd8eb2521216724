// The primitives that carry one exchange with a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/result.h"
#include "usb/frame.h"
#include "usb/link.h"

namespace zud::usb {

inline constexpr const char* kTimeoutText = "Brak odpowiedzi urządzenia (timeout)";
inline constexpr const char* kSyncRegisterText = "Synchronization register READ rejected or short";

// Up to 62 bytes of a register read.
struct RegisterBytes {
    std::array<std::uint8_t, 62> data{};
    std::size_t size = 0;
    std::uint8_t operator[](std::size_t i) const { return data[i]; }
    std::span<const std::uint8_t> bytes() const { return {data.data(), size}; }
};

// The two halves of the HID exchange: optional draining and one output report
// (the result is the count the write reports), then input reports until one
// starts with a non-zero byte or the deadline passes.
Result<std::size_t> hid_send(HidDevice& device, const Request& request, bool drain);
Result<std::size_t> hid_await(HidDevice& device, std::span<std::uint8_t> buffer,
                              milliseconds deadline, const LinkEnv& env);

// The HID exchange: optional draining, one output report, input reports until
// one starts with a non-zero byte or the deadline passes. `buffer` (64 or 65
// bytes) receives the reply; the result is the count the accepted read delivered.
Result<std::size_t> hid_exchange(HidDevice& device, const Request& request,
                                 std::span<std::uint8_t> buffer, bool drain, milliseconds deadline,
                                 const LinkEnv& env);

// One request and reply with one retry after a pause; every failure ends as no reply.
std::optional<Frame> cmd_transceive(const UsbLink& link, const Request& request);

// Writes all bytes, up to `attempts` times, pausing step x attempt after each failure.
Status cdc_write_with_retry(SerialPort& port, std::span<const std::uint8_t> bytes, int attempts,
                            const LinkEnv& env);

// One reply frame whose byte 0 is not 0 (frames starting with 0 are dropped).
Status cdc_read_frame(SerialPort& port, Frame& buffer, SteadyTime deadline, const LinkEnv& env);

// The plain serial exchange most operations use: clear the input (unless told
// not to), write the frame once, read one reply frame within `deadline`.
Status cdc_exchange(SerialPort& port, const Request& request, Frame& reply, milliseconds deadline,
                    const LinkEnv& env, bool clear_input = true);

// n bytes (n <= 62) of register 0x200000 + low, by the status-position rule.
Result<RegisterBytes> read_sync_register(const UsbLink& link, std::uint8_t low, std::uint8_t n);

}  // namespace zud::usb
