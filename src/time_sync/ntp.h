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
#include <utility>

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

// The last reference of any query; empty until the first query ends. Beside it,
// whether the NTP answers are being refused for their distance from the PC clock.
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
    // An answer refused: true when it begins an episode of refusals.
    bool begin_refusal() {
        std::lock_guard lock(mutex_);
        return !std::exchange(refusing_, true);
    }
    // An answer taken: true when it ends an episode of refusals.
    bool end_refusal() {
        std::lock_guard lock(mutex_);
        return std::exchange(refusing_, false);
    }

private:
    mutable std::mutex mutex_;
    std::optional<ReferenceTime> value_;
    bool refusing_ = false;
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

// An answer refused for its distance from the PC clock: its time and the PC clock's,
// both when it came.
struct NtpRefusal {
    UtcNanoseconds ntp;
    UtcNanoseconds pc;
};

// One exchange with one address: the reference or why not (also an answer more than
// kMaxNtpPcDifference from the PC clock, whose times go to `refused` when given).
Result<ReferenceTime> ntp_exchange(const SocketAddress& address, const NtpDeps& deps,
                                   std::optional<NtpRefusal>* refused = nullptr);

// Never fails: NTP when it answers soundly, else the PC clock with a warning (with
// the NTP time refused for its distance from the PC clock, when that was why: then
// the reference writes nothing, see reference_to_device_datetime).
// Answers refused one after another for their distance from the PC clock are one
// episode (the cache keeps it): its first refusal is logged as a warning with both
// times, the rest of it not at all (its references say so, `refusal_logged`), and the
// answer taken again that ends it is logged once.
// Stores the result in `cache`. Blocks for at most the lookup time-out plus two
// socket time-outs per address (two addresses at most).
ReferenceTime ntp_query(const NtpDeps& deps, ReferenceCache& cache);

// "NTP pool.ntp.org": how the server is named in the log.
std::string ntp_server_text(const NtpServer& server);

}  // namespace zud::time_sync
