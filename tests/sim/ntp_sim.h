// An NTP server for tests and for running the program by hand: UDP on
// 127.0.0.1 with an ephemeral port, one knob for every reply field the query
// checks. Each request is answered from the knobs in force when it arrives.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zud::sim {

struct NtpReplyKnobs {
    std::uint8_t leap = 0;     // LI
    std::uint8_t version = 4;  // VN
    std::uint8_t mode = 4;     // server
    std::uint8_t stratum = 2;
    std::uint32_t root_dispersion = 0x00000100;  // 16.16 seconds
    bool echo_originate = true;                  // else the originate field is the nonce + 1
    // The server's clock: receive (T2) and transmit (T3) timestamps as NTP bytes.
    std::array<std::uint8_t, 8> receive{};
    std::array<std::uint8_t, 8> transmit{};
    std::size_t length = 48;  // datagram length (more than 48 pads with zeros)
    bool silent = false;      // no reply at all
};

class NtpSim {
public:
    NtpSim();  // binds 127.0.0.1:0 and starts serving
    ~NtpSim();
    NtpSim(const NtpSim&) = delete;
    NtpSim& operator=(const NtpSim&) = delete;

    std::uint16_t port() const { return port_; }
    void set(const NtpReplyKnobs& knobs);
    // Both server timestamps at `utc` (nanoseconds since 1970).
    void set_time(std::chrono::sys_time<std::chrono::nanoseconds> utc);
    NtpReplyKnobs knobs() const;
    std::size_t requests() const { return requests_.load(); }
    // The transmit field of the last request (the client's nonce).
    std::uint64_t last_nonce() const;

private:
    void serve();

    int fd_ = -1;
    int stop_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    NtpReplyKnobs knobs_;
    std::uint64_t last_nonce_ = 0;
    std::atomic<std::size_t> requests_{0};
    std::thread thread_;
};

}  // namespace zud::sim
