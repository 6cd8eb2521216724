/*
 * Turns host names into socket addresses and runs the time server's lookup on a detached thread.
 * The spawning function moves the resolver and the host into the thread, which resolves, filters
 * the addresses, clears the shared NTP_LOOKUP_RUNNING flag and then answers through the channel.
 * The flag is cleared on the failed start as well, since a flag left set would block later
 * lookups.
 */
#include "platform/short_threads.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace zud {

// Gives an empty string for a family other than IPv4 and IPv6, such as a default-constructed
// address. The port is stored in network byte order, hence ntohs.
std::string SocketAddress::to_string() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        std::string result = text;
        result.append(":").append(std::to_string(ntohs(in->sin_port)));
        return result;
    }
    if (family() == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        std::string result = "[";
        result.append(text).append("]:").append(std::to_string(ntohs(in6->sin6_port)));
        return result;
    }
    return {};
}

SocketAddress SocketAddress::ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    SocketAddress address;
    auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    const uint8_t bytes[4] = {a, b, c, d};
    // The four bytes are copied in the order written, which is already network order; only the
    // port needs htons.
    std::memcpy(&in->sin_addr, bytes, sizeof bytes);
    address.length = sizeof(sockaddr_in);
    return address;
}

SocketAddress SocketAddress::ipv6(const uint8_t (&bytes)[16], uint16_t port) {
    SocketAddress address;
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, bytes, sizeof bytes);
    address.length = sizeof(sockaddr_in6);
    return address;
}

ResolveResult SystemResolver::resolve(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type is asked for because getaddrinfo otherwise lists the same address once for
    // each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        return fail(std::string("Nie udało się odnaleźć adresu ") + host + ": " + gai_strerror(rc));
    }
    std::vector<SocketAddress> addresses;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // An entry larger than the storage is skipped, so the copy below cannot run past it.
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

void ntp_resolve_thread(Sender<NtpAddresses> reply, Resolver& resolver, const std::string& host,
                        uint16_t port) {
    auto resolved = resolver.resolve(host, port);
    std::vector<SocketAddress> kept;
    if (resolved) {
        for (const auto& address : *resolved) {
            // Other families are passed over without using up a place: for IPv6, IPv4, IPv4, IPv4
            // the second and third entries are kept. A host with IPv6 addresses only gives an
            // empty list, not a failure.
            if (address.family() == AF_INET && kept.size() < 2) {
                kept.push_back(address);
            }
        }
    }
    NtpAddresses answer = resolved ? NtpAddresses(std::move(kept)) : resolved.failure();
    // Cleared before the send, so whoever receives the answer can start another lookup at once.
    NTP_LOOKUP_RUNNING.store(false, std::memory_order_release);
    reply.send(std::move(answer));
}

bool spawn_ntp_resolve_thread(Sender<NtpAddresses> reply, std::shared_ptr<Resolver> resolver,
                              std::string host, uint16_t port) {
    try {
        // The closure holds the shared pointer and its own host string, as the thread may outlive
        // the caller that gave them.
        std::thread([reply, resolver = std::move(resolver), host = std::move(host),
                     port]() mutable {
            ntp_resolve_thread(std::move(reply), *resolver, host, port);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        // No thread exists to clear the flag in this case.
        NTP_LOOKUP_RUNNING.store(false, std::memory_order_release);
        return false;
    }
}

}  // namespace zud
