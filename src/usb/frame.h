// The 64-byte frames of USB terminals: command bytes, register addresses,
// request builders, the status-position rule and the frame dumps of the log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zud::usb {

inline constexpr std::size_t kFrameSize = 64;
inline constexpr std::size_t kReportSize = 65;  // report number 0, then the frame

using Frame = std::array<std::uint8_t, kFrameSize>;
// A request as built: byte 0 is the HID report number 0, bytes 1-64 the frame.
using Request = std::array<std::uint8_t, kReportSize>;

namespace cmd {
inline constexpr std::uint8_t kRead = 0xFC;
inline constexpr std::uint8_t kFillBuffer = 0xFE;
inline constexpr std::uint8_t kSaveBuffer = 0xFD;
inline constexpr std::uint8_t kStoredRead = 0xF5;
inline constexpr std::uint8_t kStoredWrite = 0xF9;
inline constexpr std::uint8_t kWifiStatus = 0xF8;
inline constexpr std::uint8_t kWifiScan = 0xF4;
inline constexpr std::uint8_t kWifiReset = 0xF2;
inline constexpr std::uint8_t kFirmwareStart = 0xFA;
inline constexpr std::uint8_t kFirmwareData = 0xFB;
inline constexpr std::uint8_t kErase = 0xBB;
inline constexpr std::uint8_t kLcdContrast = 0xB0;
inline constexpr std::uint8_t kLcdBrightness = 0xB1;
inline constexpr std::uint8_t kLcdIdleFlags = 0xB2;
inline constexpr std::uint8_t kLcdIdleBrightness = 0xB3;
inline constexpr std::uint8_t kCsvOpen = 0xC0;
inline constexpr std::uint8_t kCsvRead = 0xC1;
inline constexpr std::uint8_t kCsvClose = 0xC2;
}  // namespace cmd

inline constexpr std::uint8_t kAccepted = 0xF0;
inline constexpr std::uint8_t kRejected = 0xF1;

inline constexpr std::uint32_t kRegisterBase = 0x200000;
inline constexpr std::uint32_t kEventMemoryEnd = 0x200000;

namespace reg {
inline constexpr std::uint8_t kModel = 0x00;
inline constexpr std::uint8_t kClock = 0x02;
inline constexpr std::uint8_t kLastTag = 0x0B;
inline constexpr std::uint8_t kMac = 0x13;
inline constexpr std::uint8_t kLcdContrast = 0x19;
inline constexpr std::uint8_t kLcdBrightness = 0x1A;
inline constexpr std::uint8_t kLcdIdleFlags = 0x1B;
inline constexpr std::uint8_t kLcdIdleBrightness = 0x1C;
inline constexpr std::uint8_t kBattery = 0x1D;
inline constexpr std::uint8_t kPolicyMarker = 0x1E;
inline constexpr std::uint8_t kPolicy = 0x1F;
inline constexpr std::uint8_t kSyncStatus = 0x20;
inline constexpr std::uint8_t kSyncRequest = 0x21;
inline constexpr std::uint8_t kStatusBlock = 0x27;
inline constexpr std::uint8_t kSdState = 0x28;
inline constexpr std::uint8_t kCsvMarker = 0x29;
}  // namespace reg

// Stored-value keys of commands 0xF5 and 0xF9.
namespace key {
inline constexpr std::uint8_t kAlias = 0;
inline constexpr std::uint8_t kWifiName = 1;
inline constexpr std::uint8_t kWifiPassword = 2;
inline constexpr std::uint8_t kTerminalPassword = 3;
}  // namespace key

// The frame part of a request.
inline std::span<const std::uint8_t, kFrameSize> frame_of(const Request& request) {
    return std::span<const std::uint8_t, kFrameSize>(request.data() + 1, kFrameSize);
}

Request read_request(std::uint32_t address, std::uint8_t n);
inline Request register_read(std::uint8_t low, std::uint8_t n) {
    return read_request(kRegisterBase + low, n);
}
// FILLBUFFER with at most 62 data bytes.
Request fill_buffer_request(std::span<const std::uint8_t> data);
Request save_buffer_request(std::uint8_t low);
Request stored_read_request(std::uint8_t key);
// Stored-value write of at most 60 bytes.
Request stored_write_request(std::uint8_t key, std::span<const std::uint8_t> value);
// A request of a command byte followed by the given bytes.
Request simple_request(std::uint8_t command, std::span<const std::uint8_t> tail = {});

std::uint32_t le32(std::span<const std::uint8_t> bytes);
void put_le32(std::uint8_t* out, std::uint32_t value);

// Status-position rule: the status in byte 0, or else in byte 1; nothing when neither holds one.
struct StatusAt {
    std::uint8_t status = 0;
    std::size_t payload = 0;  // index of the first payload byte
};
std::optional<StatusAt> locate_status(std::span<const std::uint8_t> reply);

// "[AA, BB, ...]": two upper-case hex digits per byte.
std::string hex_list(std::span<const std::uint8_t> bytes);
// Upper-case hex digits without separators.
std::string hex_digits(std::span<const std::uint8_t> bytes);

// Frames that carry a secret: stored values of keys 2 (Wi-Fi password) and 3
// (terminal password), their requests and their replies.
bool carries_secret(std::span<const std::uint8_t> request_frame);
// The dump of a frame for the log: the bracketed bytes, or, for a frame of a
// secret exchange, the command, key and value length only. `bytes` is the
// request itself or (with `reply`) its reply.
std::string dump(std::span<const std::uint8_t> request_frame, std::span<const std::uint8_t> bytes,
                 bool reply);

}  // namespace zud::usb
