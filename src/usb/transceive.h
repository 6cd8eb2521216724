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

// The 64 frame bytes of `request` in one write. A failed write (as a failed
// retried one) may have left part of a request with the terminal: the port's
// backlog then asks the next request to drain first.
Status cdc_write_request(SerialPort& port, const Request& request);

// Writes all bytes, up to `attempts` times, pausing step x attempt after each failure.
Status cdc_write_with_retry(SerialPort& port, std::span<const std::uint8_t> bytes, int attempts,
                            const LinkEnv& env);

// Reads one 64-byte reply from its first byte on into `buffer`, dropping whole
// frames that start with 0 when `skip_zero_frames`; past `deadline` it fails with
// `timeout_text`. The port's read time-out must be set. The port's backlog tells
// the next request what may still be waiting: none after a whole frame and no
// more, a timed-out reply past the deadline, a late reply after any other failure
// or bytes beyond the frame.
Status cdc_read_reply(SerialPort& port, Frame& buffer, SteadyTime deadline, const LinkEnv& env,
                      bool skip_zero_frames, const char* timeout_text = kTimeoutText);

// Makes the serial input ready for a request. After an exchange that did not end
// cleanly, what still arrives of its reply is read and dropped until the line has
// been quiet for the drain time (at most the drain limit), after one that timed out
// until it has been quiet for the longer time-out quiet (at most its own limit),
// and the input is cleared; input of unknown origin is cleared; after a clean
// exchange the input is cleared only when `always_clear`. After a drain the read
// time-out is one serial read again.
void settle_input(SerialPort& port, const LinkEnv& env, bool always_clear);

// The serial link's plain exchange: settle the input (clearing it unless told
// not to), write the frame once, read one reply frame within `deadline`.
Status cdc_exchange(SerialPort& port, const Request& request, Frame& reply, milliseconds deadline,
                    const LinkEnv& env, bool clear_input = true);

// n bytes (n <= 62) of register 0x200000 + low, by the status-position rule.
Result<RegisterBytes> read_sync_register(const UsbLink& link, std::uint8_t low, std::uint8_t n);

}  // namespace zud::usb
