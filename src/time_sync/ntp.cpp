/*
 * Gets the current UTC time from an NTP server, or from the PC clock when that fails. ntp_query
 * starts a lookup on another thread, waits a limited time for the addresses and tries them in turn
 * with ntp_exchange, which sends one request and lets ntp_reference_from_reply check and convert
 * the answer. The result pairs a UTC time with a steady-clock instant, so that it can be carried
 * forward later. Whichever source it came from, it is stored in the cache and returned.
 */
#include "time_sync/ntp.h"

#include <date/date.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/errno_text.h"
#include "platform/log.h"

namespace zud::time_sync {
namespace {

using namespace std::chrono;

constexpr std::int64_t kEra0Offset = 2'208'988'800;  // seconds from 1900 to 1970
// The 32-bit seconds field wraps after this many seconds, which first happens in February 2036.
constexpr std::int64_t kEraLength = std::int64_t{1} << 32;

std::shared_ptr<spdlog::logger> logger() {
    return log::module("reference_time");
}

// Takes at most 8 bytes, first byte highest: {0x01, 0x02} gives 258.
std::uint64_t read_be(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t b : bytes) {
        value = (value << 8) | b;
    }
    return value;
}

// Fills from the last byte backwards; bits of the value that do not fit in the span are dropped.
void write_be(std::span<std::uint8_t> out, std::uint64_t value) {
    for (std::size_t i = out.size(); i-- > 0;) {
        out[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// One engine per thread, seeded on first use, so threads share no state and need no lock.
std::uint64_t random_nonce() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine();
}

// What failed, with the system's words for errno.
std::string call_failure(const char* what) {
    // Call it straight after the failing call, because another library call may change errno.
    return std::string(what) + ": " + errno_text(errno);
}

// A socket closed when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Splits the milliseconds into the two timeval fields: 2500 ms becomes 2 s and 500000 µs. Zero
// would mean waiting without a limit, as SO_RCVTIMEO and SO_SNDTIMEO define it.
Status set_timeout(int fd, int option, milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
        return fail(call_failure("setsockopt"));
    }
    return {};
}

std::string utc_text(UtcNanoseconds utc) {
    return date::format("%F %T UTC", utc);
}

}  // namespace

Result<NtpServer> parse_ntp_server(const std::string& text) {
    NtpServer server;
    std::string host = text;
    // Splits at the last colon. Without one, the whole text is the host and the port keeps its
    // NtpServer default.
    if (auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string port = text.substr(colon + 1);
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(port.c_str(), &end, 10);
        // strtoul is laxer than a port allows: it takes a sign, stops quietly at the first odd
        // character and reports overflow only in errno, which is why errno is cleared first. So
        // "+123", "123x", an empty port, 0 and 65536 are all refused.
        if (port.empty() || *end != '\0' || errno != 0 || value == 0 || value > 65535 ||
            port[0] == '-' || port[0] == '+') {
            return fail("nieprawidłowy port serwera NTP: \"" + port + "\"");
        }
        server.port = static_cast<std::uint16_t>(value);
    }
    if (host.empty()) {
        return fail("brak nazwy serwera NTP");
    }
    server.host = host;
    return server;
}

// An unset or empty variable keeps the default, and so does one that cannot be parsed, after a
// warning; a bad setting therefore does not stop the program from asking a server.
NtpServer ntp_server_from_environment() {
    NtpServer server;
    const char* value = std::getenv(kNtpServerVariable);
    if (value != nullptr && *value != '\0') {
        if (auto parsed = parse_ntp_server(value); !parsed) {
            logger()->warn("{}={} pominięte: {}", kNtpServerVariable, value, parsed.error());
        } else {
            logger()->warn("{}: wzorzec czasu z serwera {}:{} zamiast {}", kNtpServerVariable,
                           parsed->host, parsed->port, kNtpHost);
            server = *parsed;
        }
    }
    // The one host the reference thread asks, named once at start.
    logger()->info("Serwer NTP wzorca czasu: {} (port {})", server.host, server.port);
    return server;
}

std::string ntp_server_text(const NtpServer& server) {
    return "NTP " + server.host;
}

// All eight bytes zero means that no time was given, so this is tested before the seconds are read
// as a date.
Result<UtcNanoseconds> ntp_timestamp_to_datetime(std::span<const std::uint8_t, 8> bytes) {
    if (read_be(bytes) == 0) {
        return fail("missing NTP timestamp");
    }
    const auto whole = static_cast<std::int64_t>(read_be(bytes.subspan<0, 4>()));
    const std::uint64_t fraction = read_be(bytes.subspan<4, 4>());
    // The fraction counts units of 1/2^32 s: 0x80000000 gives 500000000 ns. The product stays
    // below 2^62, so it fits in 64 bits.
    const nanoseconds fraction_ns{static_cast<std::int64_t>((fraction * 1'000'000'000ULL) >> 32)};

    const UtcNanoseconds era0{seconds(whole - kEra0Offset) + fraction_ns};
    const auto year0 = year_month_day(floor<days>(era0)).year();
    if (year0 >= year(2000) && year0 <= year(2099)) {
        return era0;
    }
    // A date before 2000 is read as one after the wrap: seconds value 1 would be 1900, and becomes
    // 2036-02-07 06:28:17. If that lands past 2099 the time is refused, as with the value for
    // 1970, which would become 2106.
    const UtcNanoseconds era1{seconds(whole - kEra0Offset + kEraLength) + fraction_ns};
    const UtcNanoseconds last = sys_days(year(2100) / January / 1) - nanoseconds(1);
    if (era1 <= last) {
        return era1;
    }
    return fail("NTP timestamp outside recorder calendar range");
}

std::array<std::uint8_t, 8> datetime_to_ntp_timestamp(UtcNanoseconds utc) {
    // floor keeps the fraction non-negative for times before 1970 too, which the unsigned
    // arithmetic below relies on.
    const auto whole = floor<seconds>(utc);
    const auto fraction = utc - whole;
    const std::int64_t ntp_seconds = whole.time_since_epoch().count() + kEra0Offset;
    std::array<std::uint8_t, 8> out{};
    write_be(std::span(out).subspan<0, 4>(),
             static_cast<std::uint64_t>(ntp_seconds) & 0xFFFF'FFFFULL);
    // Rounded up so that reading the fraction back (truncating) gives the same nanoseconds.
    const auto ns = static_cast<std::uint64_t>(fraction.count());
    // For 1 ns the result is 5, which reads back as 1 ns; rounding down would give 4, which reads
    // back as 0.
    write_be(std::span(out).subspan<4, 4>(), ((ns << 32) + 999'999'999ULL) / 1'000'000'000ULL);
    return out;
}

// The nonce takes the place of the transmit timestamp in bytes 40 to 47. A server copies that
// field into bytes 24 to 31 of its reply, where ntp_reference_from_reply looks for it.
NtpPacket ntp_request(std::uint64_t nonce) {
    NtpPacket packet{};
    packet[0] = 0x23;  // no leap warning, version 4, client
    write_be(std::span(packet).subspan<40, 8>(), nonce);
    return packet;
}

Result<ReferenceTime> ntp_reference_from_reply(std::span<const std::uint8_t> reply,
                                               std::uint64_t nonce, nanoseconds rtt,
                                               steady_clock::time_point t4) {
    // This comes first because every later access, above all the fixed-size subspans, relies on a
    // full packet.
    if (reply.size() < kNtpPacketSize) {
        return fail("short NTP response");
    }
    const std::uint8_t li = reply[0] >> 6;
    const std::uint8_t version = (reply[0] >> 3) & 0x07;
    const std::uint8_t mode = reply[0] & 0x07;
    // Leap value 3 means that the server's clock is not synchronised, and mode 4 marks a server's
    // reply. A first byte of 0x24 splits into 0, 4 and 4 and passes.
    if (li == 3 || mode != 4 || (version != 3 && version != 4)) {
        return fail("unsynchronized or invalid NTP server reply");
    }
    // Stratum 0 marks a control message, such as a request to slow down, and 16 an unsynchronised
    // server.
    if (reply[1] < 1 || reply[1] > 15) {
        return fail("invalid NTP stratum / rate-limit reply");
    }
    if (read_be(reply.subspan(24, 8)) != nonce) {
        return fail("NTP response belongs to another request");
    }
    if (rtt > seconds(2)) {
        return fail("NTP round trip too long");
    }
    // 16.16 fixed point: more than 5.0 s is 5 << 16 and above.
    if (read_be(reply.subspan(8, 4)) > (std::uint64_t{5} << 16)) {
        return fail("NTP reference uncertainty too large");
    }
    auto t2 = ntp_timestamp_to_datetime(reply.subspan<32, 8>());
    if (!t2) {
        return t2.failure();
    }
    auto t3 = ntp_timestamp_to_datetime(reply.subspan<40, 8>());
    if (!t3) {
        return t3.failure();
    }
    const nanoseconds server_time = *t3 - *t2;
    // The server cannot have held the request longer than the whole round trip took. The 10 ms of
    // slack allows for two clocks that do not agree exactly, and is why the delay below can come
    // out negative and is raised to zero.
    if (server_time < nanoseconds::zero() || server_time > rtt + milliseconds(10)) {
        return fail("invalid NTP server timing");
    }
    nanoseconds delay = rtt - server_time;
    if (delay < nanoseconds::zero()) {
        delay = nanoseconds::zero();
    }
    ReferenceTime reference;
    reference.instant = t4;
    // Half the network delay is taken as the way back. With a round trip of 40 ms and 10 ms spent
    // in the server, the UTC time at t4 is T3 plus 15 ms.
    reference.utc = *t3 + delay / 2;
    reference.reference_source_pc = false;
    return reference;
}

// The server is captured by value because the returned function can outlive the argument.
std::function<bool(Sender<NtpAddresses>)> system_lookup(const NtpServer& server) {
    return [server](Sender<NtpAddresses> reply) {
        return spawn_ntp_resolve_thread(std::move(reply), std::make_shared<SystemResolver>(),
                                        server.host, server.port);
    };
}

// Sends one request to one address and waits for one datagram; a stray one fails the exchange
// rather than being skipped. The refused pointer may be null and is written only when a valid
// answer lies too far from the PC clock.
Result<ReferenceTime> ntp_exchange(const SocketAddress& address, const NtpDeps& deps,
                                   std::optional<NtpRefusal>* refused) {
    Fd socket_fd{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket_fd.fd < 0) {
        return fail(call_failure("socket"));
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (::bind(socket_fd.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        return fail(call_failure("bind"));
    }
    // Connecting a UDP socket sends nothing; it fixes the peer, so that recv delivers only
    // datagrams from that address.
    if (::connect(socket_fd.fd, reinterpret_cast<const sockaddr*>(&address.storage),
                  address.length) != 0) {
        return fail(call_failure("connect"));
    }
    if (auto s = set_timeout(socket_fd.fd, SO_RCVTIMEO, deps.socket_timeout); !s) {
        return s.failure();
    }
    if (auto s = set_timeout(socket_fd.fd, SO_SNDTIMEO, deps.socket_timeout); !s) {
        return s.failure();
    }
    const std::uint64_t nonce = deps.nonce ? deps.nonce() : random_nonce();
    const NtpPacket request = ntp_request(nonce);
    // Taken just before send, as t4 is just after recv, so that the round trip contains little but
    // the exchange itself.
    const auto t1 = deps.steady_now();
    if (::send(socket_fd.fd, request.data(), request.size(), 0) < 0) {
        return fail(call_failure("send"));
    }
    std::array<std::uint8_t, 512> buffer{};
    const ssize_t received = ::recv(socket_fd.fd, buffer.data(), buffer.size(), 0);
    if (received < 0) {
        return fail(call_failure("recv"));
    }
    const auto t4 = deps.steady_now();
    auto reference = ntp_reference_from_reply(
        std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)), nonce,
        t4 - t1, t4);
    if (!reference) {
        return reference;
    }
    // A well-formed answer far from the PC clock is not trusted, and neither is the PC
    // clock then: the reference that follows writes no terminal clock.
    // Whole seconds, like every other clock comparison here: no fraction of a second
    // (the network's delay) tips the outcome at the limit.
    const UtcNanoseconds pc = time_point_cast<nanoseconds>(deps.system_now());
    // The cast cuts towards zero, so a gap in either direction that exceeds the limit by less than
    // a second still passes.
    const auto apart = duration_cast<seconds>(reference->utc - pc);
    if (apart > kMaxNtpPcDifference || -apart > kMaxNtpPcDifference) {
        if (refused != nullptr) {
            *refused = NtpRefusal{reference->utc, pc};
        }
        return fail("NTP time more than 1 h 1 min away from the PC clock");
    }
    return reference;
}

ReferenceTime ntp_query(const NtpDeps& deps, ReferenceCache& cache) {
    std::optional<NtpRefusal> refused;
    auto query = [&]() -> Result<ReferenceTime> {
        // exchange tests and sets the flag in one step, so two lookups cannot start together. This
        // function clears it only when no lookup could be started; after a timeout it stays as the
        // lookup has it.
        if (NTP_LOOKUP_RUNNING.exchange(true)) {
            return fail("previous DNS lookup still pending");
        }
        auto [reply, answer] = make_channel<NtpAddresses>();
        const auto start = deps.start_lookup ? deps.start_lookup : system_lookup(deps.server);
        if (!start(std::move(reply))) {
            NTP_LOOKUP_RUNNING.store(false, std::memory_order_release);
            return fail("NTP lookup thread could not be started");
        }
        RecvStatus status = RecvStatus::Value;
        auto addresses = answer.recv_timeout(deps.lookup_timeout, &status);
        if (!addresses) {
            return fail(status == RecvStatus::Timeout ? "NTP DNS timeout"
                                                      : "NTP lookup ended without an answer");
        }
        if (!*addresses) {
            return addresses->failure();
        }
        if ((*addresses)->empty()) {
            return fail("no IPv4 address for NTP server");
        }
        Result<ReferenceTime> last = fail("no IPv4 address for NTP server");
        // The first address that gives a time ends the loop; otherwise the last error is reported.
        // A refusal by an earlier address stays in refused even if a later one fails for another
        // reason, but has no effect if a later one succeeds.
        for (const auto& address : **addresses) {
            last = ntp_exchange(address, deps, &refused);
            if (last) {
                break;
            }
        }
        return last;
    };

    const std::string server = ntp_server_text(deps.server);
    ReferenceTime reference;
    if (auto result = query()) {
        reference = *result;
        reference.ntp_host = deps.server.host;
        if (cache.end_refusal()) {
            logger()->info("Czas z {} znów zgadza się z zegarem komputera (różnica do 1 h 1 min)",
                           server);
        }
        logger()->info("Wzorzec czasu UTC: {} — {}", server, utc_text(reference.utc));
    } else {
        // A refusal is told once for all the refusals that follow it, until an answer
        // is taken again: the retries of the automatic synchronisation meet it every
        // minute for as long as the clocks disagree.
        const bool told = refused && !cache.begin_refusal();
        if (refused && !told) {
            logger()->warn("Czas z {} ({}) różni się od zegara komputera ({}) o ponad 1 h 1 min",
                           server, utc_text(refused->ntp), utc_text(refused->pc));
        }
        if (!told) {
            logger()->warn("Nie udało się pobrać czasu z {}: {}; używam czasu UTC komputera",
                           server, result.error());
        }
        // The two clocks are read one after the other, so that utc and instant describe
        // practically the same moment.
        reference.utc = time_point_cast<nanoseconds>(deps.system_now());
        reference.instant = deps.steady_now();
        reference.reference_source_pc = true;
        reference.ntp_host = deps.server.host;
        if (refused) {
            reference.refused_ntp_utc = refused->ntp;
        }
        reference.refusal_logged = told;
    }
    // The PC fallback is stored as well, so the cache then holds it in place of what was stored
    // before.
    cache.store(reference);
    return reference;
}

}  // namespace zud::time_sync
