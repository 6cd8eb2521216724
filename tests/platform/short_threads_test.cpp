/*
 * Checks the short-lived threads: a command sent after a delay, and an NTP host lookup that
 * answers on a channel. Sleeping and resolving are passed in, so the delays are only recorded and
 * only one test asks the system's resolver. The lookup tests share the global NTP_LOOKUP_RUNNING:
 * each sets it before the lookup and expects it to be false afterwards, whatever became of the
 * answer.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "platform/fake/fakes.h"
#include "platform/short_threads.h"

namespace zud::test {
namespace {

using namespace std::chrono_literals;

// Stand-in for the workers' command types.
struct StatusCommand {
    std::string terminal;
};

TEST(DelayedCommand, SentAfterTheSleepBehindWhatWasQueued) {
    auto [inbox, receiver] = make_channel<StatusCommand>();
    ASSERT_TRUE(inbox.send({"queued before"}));

    // Probe of the inbox state while the thread sleeps.
    auto [probe_tx, probe_rx] = make_channel<std::pair<std::chrono::seconds, int>>();
    // The sleeper runs on the spawned thread and reads the receiver through this pointer. C++17
    // does not let a lambda capture structured bindings by name, hence the pointer and the
    // init-capture of probe_tx.
    auto* rx = &receiver;
    auto sleeper = [probe_tx = probe_tx, rx](std::chrono::seconds delay) {
        // Nothing of this thread may be queued yet: only the earlier message is there.
        int queued = 0;
        // This also empties the inbox, so the next message the test receives can only be the
        // delayed command.
        while (auto message = rx->try_recv()) {
            EXPECT_EQ(message->terminal, "queued before");
            ++queued;
        }
        probe_tx.send({delay, queued});
    };
    // The 7s are just handed to the sleeper, which returns at once.
    ASSERT_TRUE(spawn_delayed_command(inbox, StatusCommand{"192.168.1.7"}, 7s, sleeper));

    // Waits until the sleeper has finished draining; only after that does this thread use the
    // receiver, so the two never read it at the same time.
    auto probe = probe_rx.recv();
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->first, 7s);
    EXPECT_EQ(probe->second, 1);
    // The 10s are an upper bound for a thread that fails to send, not a wait in the normal case.
    auto delayed = receiver.recv_timeout(10s);
    ASSERT_TRUE(delayed.has_value());
    EXPECT_EQ(delayed->terminal, "192.168.1.7");
}

TEST(DelayedCommand, DroppedSilentlyWhenTheWorkerHasEnded) {
    struct Case {
        bool receiver_alive;
        bool sent;
    };
    for (const auto& c : std::vector<Case>{{true, true}, {false, false}}) {
        SCOPED_TRACE(c.receiver_alive);
        auto [inbox, receiver] = make_channel<StatusCommand>();
        if (!c.receiver_alive) {
            // The receiver moves into a local that ends with this block, which leaves the channel
            // without a receiver before the command is run.
            auto gone = std::move(receiver);
        }
        std::vector<std::chrono::seconds> slept;
        fake::LogCapture log;
        bool sent = run_delayed_command(inbox, StatusCommand{"K716W"}, 3s,
                                        [&](std::chrono::seconds d) { slept.push_back(d); });
        EXPECT_EQ(sent, c.sent);
        // The sleep happens once in both cases: a missing receiver shows only in the returned
        // false, not in a skipped delay or a log line.
        EXPECT_EQ(slept, std::vector<std::chrono::seconds>{3s});
        EXPECT_TRUE(log.lines().empty());
    }
}

// Gives the answer set beforehand and records what was asked. Left unset, the answer is a
// successful lookup with no addresses.
class FakeResolver : public Resolver {
public:
    ResolveResult resolve(const std::string& host, uint16_t port) override {
        asked_host = host;
        asked_port = port;
        return answer;
    }
    ResolveResult answer = std::vector<SocketAddress>{};
    std::string asked_host;
    uint16_t asked_port = 0;
};

SocketAddress v6(uint8_t last) {
    // The bytes not listed are zero, so these addresses differ only in the last one.
    uint8_t bytes[16] = {0x20, 0x01, 0x0d, 0xb8};
    bytes[15] = last;
    return SocketAddress::ipv6(bytes, 123);
}
SocketAddress v4(uint8_t last) {
    return SocketAddress::ipv4(192, 0, 2, last, 123);
}

// Keeps the order, so comparing the texts also checks the order of the addresses.
std::vector<std::string> texts(const std::vector<SocketAddress>& addresses) {
    std::vector<std::string> out;
    for (const auto& a : addresses) {
        out.push_back(a.to_string());
    }
    return out;
}

TEST(NtpResolve, KeepsTheFirstTwoIpv4AddressesAndClearsTheFlag) {
    struct Case {
        const char* name;
        ResolveResult resolved;
        std::vector<std::string> kept;
        std::string error;
    };
    // In the mixed row the IPv6 entries are skipped and .9 and .3 are kept in that order,
    // unsorted, while .4 is one too many. A list with only IPv6 leaves nothing, yet gives no error
    // text, unlike a failed resolution.
    const std::vector<Case> cases = {
        {"only IPv6", std::vector{v6(1), v6(2)}, {}, ""},
        {"five IPv4",
         std::vector{v4(1), v4(2), v4(3), v4(4), v4(5)},
         {"192.0.2.1:123", "192.0.2.2:123"},
         ""},
        {"mixed, resolver order kept",
         std::vector{v6(1), v4(9), v6(2), v4(3), v4(4)},
         {"192.0.2.9:123", "192.0.2.3:123"},
         ""},
        {"one IPv4", std::vector{v4(8)}, {"192.0.2.8:123"}, ""},
        {"nothing", std::vector<SocketAddress>{}, {}, ""},
        {"resolution error", fail("brak sieci"), {}, "brak sieci"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResolver resolver;
        resolver.answer = c.resolved;
        auto [reply, answers] = make_channel<NtpAddresses>();
        // Set by hand as for a running lookup; otherwise the check that it was cleared would prove
        // nothing.
        NTP_LOOKUP_RUNNING = true;
        // Called directly on this thread, so the answer is already in the channel and try_recv
        // needs no wait.
        ntp_resolve_thread(std::move(reply), resolver);
        EXPECT_FALSE(NTP_LOOKUP_RUNNING.load());
        EXPECT_EQ(resolver.asked_host, "pool.ntp.org");
        EXPECT_EQ(resolver.asked_port, 123);
        auto answer = answers.try_recv();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->error(), c.error);
        EXPECT_EQ(answer->ok() ? texts(answer->value()) : std::vector<std::string>{}, c.kept);
    }
}

TEST(NtpResolve, QueryThatGaveUpDoesNotBlockTheNextLookup) {
    FakeResolver resolver;
    resolver.answer = std::vector{v4(1)};
    auto [reply, answers] = make_channel<NtpAddresses>();
    { auto gone = std::move(answers); }
    // With the receiver gone the answer cannot be delivered, but the flag must still be cleared,
    // or it would go on reporting a lookup that has ended.
    NTP_LOOKUP_RUNNING = true;
    ntp_resolve_thread(std::move(reply), resolver);
    EXPECT_FALSE(NTP_LOOKUP_RUNNING.load());
}

TEST(NtpResolve, ThreadAnswersOnTheChannelWithTheFlagAlreadyCleared) {
    // Shared ownership lets the spawned thread and the test both hold the resolver.
    auto resolver = std::make_shared<FakeResolver>();
    resolver->answer = std::vector{v6(1), v4(5), v4(6), v4(7)};
    auto [reply, answers] = make_channel<NtpAddresses>();
    NTP_LOOKUP_RUNNING = true;
    ASSERT_TRUE(spawn_ntp_resolve_thread(std::move(reply), resolver));
    auto answer = answers.recv_timeout(10s);
    ASSERT_TRUE(answer.has_value());
    // Read right after the answer arrives: if the thread sent first and cleared the flag later,
    // this could still see true.
    EXPECT_FALSE(NTP_LOOKUP_RUNNING.load(std::memory_order_acquire));
    ASSERT_TRUE(answer->ok()) << answer->error();
    EXPECT_EQ(texts(answer->value()), (std::vector<std::string>{"192.0.2.5:123", "192.0.2.6:123"}));
}

TEST(NtpResolve, SystemResolverFindsLocalhost) {
    SystemResolver resolver;
    auto result = resolver.resolve("localhost", 123);
    ASSERT_TRUE(result) << result.error();
    auto found = texts(*result);
    // Searched for anywhere in the list, because localhost may also resolve to other addresses,
    // such as ::1, in any order.
    EXPECT_NE(std::find(found.begin(), found.end(), "127.0.0.1:123"), found.end());
}

TEST(SocketAddressText, Formats) {
    uint8_t loopback[16] = {};
    loopback[15] = 1;
    EXPECT_EQ(SocketAddress::ipv4(10, 1, 2, 3, 8080).to_string(), "10.1.2.3:8080");
    // The brackets keep the port's colon apart from those of the IPv6 address.
    EXPECT_EQ(SocketAddress::ipv6(loopback, 123).to_string(), "[::1]:123");
    EXPECT_EQ(SocketAddress{}.to_string(), "");
}

}  // namespace
}  // namespace zud::test
