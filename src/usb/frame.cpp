#include "usb/frame.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>

namespace zud::usb {

Request read_request(std::uint32_t address, std::uint8_t n) {
    Request r{};
    r[1] = cmd::kRead;
    r[2] = 0x0B;
    r[3] = static_cast<std::uint8_t>(address >> 24);
    r[4] = static_cast<std::uint8_t>(address >> 16);
    r[5] = static_cast<std::uint8_t>(address >> 8);
    r[6] = static_cast<std::uint8_t>(address);
    r[7] = n;
    return r;
}

Request fill_buffer_request(std::span<const std::uint8_t> data) {
    Request r{};
    std::size_t n = std::min<std::size_t>(data.size(), 62);
    r[1] = cmd::kFillBuffer;
    r[2] = static_cast<std::uint8_t>(n + 2);
    std::copy_n(data.begin(), n, r.begin() + 3);
    return r;
}

Request save_buffer_request(std::uint8_t low) {
    Request r{};
    std::uint32_t address = kRegisterBase + low;
    r[1] = cmd::kSaveBuffer;
    r[2] = 0x06;
    r[3] = static_cast<std::uint8_t>(address >> 24);
    r[4] = static_cast<std::uint8_t>(address >> 16);
    r[5] = static_cast<std::uint8_t>(address >> 8);
    r[6] = static_cast<std::uint8_t>(address);
    return r;
}

Request stored_read_request(std::uint8_t key) {
    Request r{};
    r[1] = cmd::kStoredRead;
    r[2] = key;
    r[3] = 0x3C;
    return r;
}

Request stored_write_request(std::uint8_t key, std::span<const std::uint8_t> value) {
    Request r{};
    std::size_t n = std::min<std::size_t>(value.size(), 60);
    r[1] = cmd::kStoredWrite;
    r[2] = static_cast<std::uint8_t>(n + 1);
    r[3] = key;
    std::copy_n(value.begin(), n, r.begin() + 4);
    return r;
}

Request simple_request(std::uint8_t command, std::span<const std::uint8_t> tail) {
    Request r{};
    r[1] = command;
    std::copy_n(tail.begin(), std::min<std::size_t>(tail.size(), 63), r.begin() + 2);
    return r;
}

std::uint32_t le32(std::span<const std::uint8_t> b) {
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void put_le32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::optional<StatusAt> locate_status(std::span<const std::uint8_t> reply) {
    auto is_status = [](std::uint8_t b) { return b == kAccepted || b == kRejected; };
    if (!reply.empty() && is_status(reply[0])) {
        return StatusAt{reply[0], 1};
    }
    if (reply.size() > 1 && is_status(reply[1])) {
        return StatusAt{reply[1], 2};
    }
    return std::nullopt;
}

std::string hex_list(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    out.reserve(bytes.size() * 4 + 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) {
            out += ", ";
        }
        out += fmt::format("{:02X}", bytes[i]);
    }
    out += "]";
    return out;
}

std::string hex_digits(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += fmt::format("{:02X}", b);
    }
    return out;
}

bool carries_secret(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) {
        return false;
    }
    std::uint8_t k = 0xFF;
    if (frame[0] == cmd::kStoredRead) {
        k = frame[1];
    } else if (frame[0] == cmd::kStoredWrite) {
        k = frame[2];
    } else {
        return false;
    }
    return k == key::kWifiPassword || k == key::kTerminalPassword;
}

std::string dump(std::span<const std::uint8_t> request_frame, std::span<const std::uint8_t> bytes,
                 bool reply) {
    if (!carries_secret(request_frame)) {
        return hex_list(bytes);
    }
    std::uint8_t command = request_frame[0];
    bool read = command == cmd::kStoredRead;
    std::uint8_t k = read ? request_frame[1] : request_frame[2];
    unsigned length = 0;
    if (reply) {
        length = bytes.size() > 1 ? bytes[1] : 0;
    } else {
        length = read ? request_frame[2] : static_cast<unsigned>(request_frame[1]) - 1;
    }
    return fmt::format("[{:02X} klucz {} dlugosc {} (ukryte)]", command, k, length);
}

}  // namespace zud::usb
