// The reference time from an NTP server (SNTP over UDP, IPv4), with the PC clock
// as the fallback, and the cache of the last reference that the scheduler reads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/channel.h"
#include "platform/result.h"
#include "platform/short_threads.h"
#include "time_sync/reference_time.h"

namespace zud::time_sync {

using UtcNanoseconds = std::chrono::sys_time<std::chrono::nanoseconds>;

// Developer seam: "host" or "host:port" of another NTP server (a simulator).
inline constexpr const char* kNtpServerVariable = "ZUD_NTP_SERVER";

struct NtpServer {
    std::string host = kNtpHost;
    std::uint16_t port = kNtpPort;
    bool operator==(const NtpServer&) const = default;
};

// "host" (port 123) or "host:port"; an error for an empty host or a bad port.
Result<NtpServer> parse_ntp_server(const std::string& text);
// The server named by ZUD_NTP_SERVER (logged as a warning when set), else the
// public one; a malformed value is logged and ignored. The server chosen is logged
// ("Serwer NTP wzorca czasu: <host> (port <port>)").
NtpServer ntp_server_from_environment();

inline constexpr std::size_t kNtpPacketSize = 48;
using NtpPacket = std::array<std::uint8_t, kNtpPacketSize>;

// Errors: "missing NTP timestamp", "NTP timestamp outside recorder calendar range".
Result<UtcNanoseconds> ntp_timestamp_to_datetime(std::span<const std::uint8_t, 8> bytes);
// The eight bytes of an NTP timestamp of `utc` (era 0 up to 2036-02-07, then era 1).
std::array<std::uint8_t, 8> datetime_to_ntp_timestamp(UtcNanoseconds utc);

// The request: 0x23, then zeros, the transmit field holding `nonce`.
NtpPacket ntp_request(std::uint64_t nonce);

// Checks a reply of `size` bytes to the request carrying `nonce`, received `rtt`
// after it was sent at monotonic `t4 - rtt`; the reference valid at `t4`.
Result<ReferenceTime> ntp_reference_from_reply(std::span<const std::uint8_t> reply,
                                               std::uint64_t nonce, std::chrono::nanoseconds rtt,
                                               std::chrono::steady_clock::time_point t4);

// The last reference of any query; empty until the first query ends.
class ReferenceCache {
public:
    void store(const ReferenceTime& reference) {
        std::lock_guard lock(mutex_);
        value_ = reference;
    }
    std::optional<ReferenceTime> load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<ReferenceTime> value_;
};

// What a query uses; the defaults are the real ones.
struct NtpDeps {
    NtpServer server;
    // Starts the name lookup thread, which answers on the sender; false when it
    // could not be started.
    std::function<bool(Sender<NtpAddresses>)> start_lookup;
    std::chrono::milliseconds lookup_timeout{2000};
    std::chrono::milliseconds socket_timeout{2000};
    std::function<std::chrono::steady_clock::time_point()> steady_now = [] {
        return std::chrono::steady_clock::now();
    };
    std::function<std::chrono::system_clock::time_point()> system_now = [] {
        return std::chrono::system_clock::now();
    };
    std::function<std::uint64_t()> nonce;  // a fresh random value per request when empty
};

// The lookup of the real resolver for `server`.
std::function<bool(Sender<NtpAddresses>)> system_lookup(const NtpServer& server);

// The farthest an NTP answer may be from the PC clock and still be taken: 1 h 1 min,
// so that a PC clock an hour wrong (a change of the clock missed or made by hand, a
// wrong zone) still takes the NTP time, whatever the second's jitter.
inline constexpr std::chrono::seconds kMaxNtpPcDifference{3660};

// One exchange with one address: the reference or why not (also an answer more than
// kMaxNtpPcDifference from the PC clock, logged as a warning with both times; its
// time, valid at the PC clock's reading, goes to `refused` when given).
Result<ReferenceTime> ntp_exchange(const SocketAddress& address, const NtpDeps& deps,
                                   std::optional<UtcNanoseconds>* refused = nullptr);

// Never fails: NTP when it answers soundly, else the PC clock with a warning (with
// the NTP time refused for its distance from the PC clock, when that was why: then
// the reference writes nothing, see reference_to_device_datetime).
// Stores the result in `cache`. Blocks for at most the lookup time-out plus two
// socket time-outs per address (two addresses at most).
ReferenceTime ntp_query(const NtpDeps& deps, ReferenceCache& cache);

// "NTP pool.ntp.org": how the server is named in the log.
std::string ntp_server_text(const NtpServer& server);

}  // namespace zud::time_sync
