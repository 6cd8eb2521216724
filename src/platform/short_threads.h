// Short-lived threads that serve the terminal workers: a delayed message a worker
// sends to its own inbox, and the name lookup of the public time server.
// Each lives for one request and is never joined.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/channel.h"
#include "platform/result.h"

namespace zud {

// ---------------------------------------------------------------------------
// Delayed messages.

// Waits the given time; tests pass one that returns at once.
using Sleeper = std::function<void(std::chrono::seconds)>;

inline void sleep_for_seconds(std::chrono::seconds delay) {
    std::this_thread::sleep_for(delay);
}

// The thread's body: sleeps, then sends. False when the worker's inbox is gone;
// the message is dropped then, without a log line.
template <typename T>
bool run_delayed_command(const Sender<T>& inbox, T message, std::chrono::seconds delay,
                         const Sleeper& sleep) {
    sleep(delay);
    return inbox.send(std::move(message));
}

// A detached thread that sends `message` to `inbox` after `delay` (whole seconds), so
// a worker can ask itself again later without blocking its own loop: the Wi-Fi worker
// with its WifiStatus command (terminal address), the USB worker with its Wi-Fi status
// command (terminal identifier). False when the thread could not be started.
template <typename T>
bool spawn_delayed_command(Sender<T> inbox, T message, std::chrono::seconds delay,
                           Sleeper sleep = sleep_for_seconds) {
    try {
        std::thread([inbox = std::move(inbox), message = std::move(message), delay,
                     sleep = std::move(sleep)]() mutable {
            run_delayed_command(inbox, std::move(message), delay, sleep);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Name lookup of the time server.

inline constexpr const char* kNtpHost = "pool.ntp.org";
inline constexpr uint16_t kNtpPort = 123;

// Set by the NTP query before it starts a lookup, cleared by the lookup thread
// (release store) before it answers; no second lookup starts while it is set.
inline std::atomic<bool> NTP_LOOKUP_RUNNING{false};

// A resolved socket address, ready for sendto().
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    // "192.0.2.1:123", "[2001:db8::1]:123".
    std::string to_string() const;

    static SocketAddress ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
    static SocketAddress ipv6(const uint8_t (&bytes)[16], uint16_t port);
};

// The addresses in the resolver's order, or why there are none.
using ResolveResult = Result<std::vector<SocketAddress>>;

class Resolver {
public:
    virtual ~Resolver() = default;
    virtual ResolveResult resolve(const std::string& host, uint16_t port) = 0;
};

// The system's name resolution (getaddrinfo), UDP.
class SystemResolver : public Resolver {
public:
    ResolveResult resolve(const std::string& host, uint16_t port) override;
};

// At most the first two IPv4 addresses, or the resolution error.
using NtpAddresses = Result<std::vector<SocketAddress>>;

// The thread's body: resolves host:port (the public time server unless a
// developer named another), keeps the first two IPv4 addresses, clears
// NTP_LOOKUP_RUNNING, then sends the answer (dropped when the query gave up).
void ntp_resolve_thread(Sender<NtpAddresses> reply, Resolver& resolver,
                        const std::string& host = kNtpHost, uint16_t port = kNtpPort);

// Starts ntp_resolve_thread detached. When the thread cannot be started the flag
// is cleared at once and false comes back (the reply sender is dropped, so the
// query's wait ends as closed).
bool spawn_ntp_resolve_thread(
    Sender<NtpAddresses> reply,
    std::shared_ptr<Resolver> resolver = std::make_shared<SystemResolver>(),
    std::string host = kNtpHost, uint16_t port = kNtpPort);

}  // namespace zud
