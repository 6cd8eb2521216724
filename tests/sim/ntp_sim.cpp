/*
 * Answers NTP queries on a loopback UDP socket from one background thread, building each reply
 * from adjustable knobs. The constructor binds the socket, sets the timestamps to the current time
 * and starts serve(), which waits on the socket and on an eventfd that the destructor writes to.
 * knobs_ and last_nonce_ pass between the test's thread and the serving thread under mutex_.
 */
#include "sim/ntp_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "time_sync/ntp.h"

namespace zud::sim {

NtpSim::NtpSim() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (fd_ < 0 || stop_fd_ < 0) {
        throw std::runtime_error("NtpSim: socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("NtpSim: bind");
    }
    port_ = ntohs(address.sin_port);
    set_time(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    thread_ = std::thread([this] { serve(); });
}

// serve() waits without a time limit, so the eventfd write is what wakes it. The descriptors are
// closed only after the join, as the thread uses them until then.
NtpSim::~NtpSim() {
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
    ::close(fd_);
    ::close(stop_fd_);
}

// Replaces all knobs, timestamps included; a default NtpReplyKnobs has zero timestamps, so start
// from knobs() to keep the current ones.
void NtpSim::set(const NtpReplyKnobs& knobs) {
    std::lock_guard lock(mutex_);
    knobs_ = knobs;
}

void NtpSim::set_time(std::chrono::sys_time<std::chrono::nanoseconds> utc) {
    std::lock_guard lock(mutex_);
    knobs_.receive = time_sync::datetime_to_ntp_timestamp(utc);
    knobs_.transmit = knobs_.receive;
}

NtpReplyKnobs NtpSim::knobs() const {
    std::lock_guard lock(mutex_);
    return knobs_;
}

std::uint64_t NtpSim::last_nonce() const {
    std::lock_guard lock(mutex_);
    return last_nonce_;
}

void NtpSim::serve() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        // Checked before the socket, so a stop wins over a request that is already waiting.
        if (fds[1].revents != 0) {
            return;
        }
        std::array<std::uint8_t, 512> request{};
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, request.data(), request.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_length);
        // Shorter datagrams, and failed reads with n = -1, are neither answered nor counted.
        if (n < 48) {
            continue;
        }
        std::uint64_t nonce = 0;
        // Big-endian: bytes 40 to 47 ending in 01 02 after zeros give 0x0102 = 258.
        for (std::size_t i = 40; i < 48; ++i) {
            nonce = (nonce << 8) | request[i];
        }
        NtpReplyKnobs k;
        {
            std::lock_guard lock(mutex_);
            last_nonce_ = nonce;
            k = knobs_;
        }
        // Counted after the nonce is stored, so a test that sees the count rise finds the matching
        // last_nonce().
        ++requests_;
        if (k.silent) {
            continue;
        }
        // Built with at least 48 bytes so every field write below stays in range; the final resize
        // then applies the wanted length. A length of 20 is built as 48 and cut to 20.
        std::vector<std::uint8_t> reply(std::max<std::size_t>(k.length, 48), 0);
        // The defaults 0, 4 and 4 give 0 | 32 | 4 = 0x24.
        reply[0] = static_cast<std::uint8_t>((k.leap << 6) | ((k.version & 7) << 3) | (k.mode & 7));
        reply[1] = k.stratum;
        for (int i = 0; i < 4; ++i) {
            reply[8 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(k.root_dispersion >> (24 - 8 * i));
        }
        const std::uint64_t originate = k.echo_originate ? nonce : nonce + 1;
        for (int i = 0; i < 8; ++i) {
            reply[24 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(originate >> (56 - 8 * i));
        }
        std::copy(k.receive.begin(), k.receive.end(), reply.begin() + 32);
        std::copy(k.transmit.begin(), k.transmit.end(), reply.begin() + 40);
        reply.resize(k.length);
        (void)::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       from_length);
    }
}

}  // namespace zud::sim
