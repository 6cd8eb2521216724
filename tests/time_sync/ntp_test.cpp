// The NTP query against the simulator on 127.0.0.1, the timestamp conversion and
// the reference thread's refresh rules (on an injected clock).
#include "time_sync/ntp.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <deque>
#include <future>
#include <thread>

#include "platform/fake/fakes.h"
#include "sim/ntp_sim.h"
#include "time_sync/reference_worker.h"

namespace zud::time_sync {
namespace {

using namespace std::chrono;
using std::chrono::seconds;

// Tests the path from a server name to a reference time: stamps, name lookup, reply checks, the
// fallback to the PC clock and the rules for asking again. ntp_query gets its clocks, time-outs
// and lookup through NtpDeps and talks to the simulator over real sockets. It returns either the
// server's time plus half the network delay or the PC's UTC, and stores the result in a
// ReferenceCache. Steady readings are scripted, so delays are exact. NTP_LOOKUP_RUNNING is shared
// by all queries, so a test that leaves a lookup hanging must release it and wait.
UtcNanoseconds utc(int y, unsigned m, unsigned d, int h, int min, int s, std::int64_t ns = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s) +
           nanoseconds(ns);
}

// Builds the eight bytes of an NTP timestamp, 32 bits of seconds and then 32 bits of fraction,
// with the most significant byte first: the shift runs from 24 for i = 0 down to 0 for i = 3.
std::array<std::uint8_t, 8> stamp(std::uint32_t whole, std::uint32_t fraction) {
    std::array<std::uint8_t, 8> b{};
    for (int i = 0; i < 4; ++i) {
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(whole >> (24 - 8 * i));
        b[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
    }
    return b;
}

TEST(NtpTimestamp, ErasAndTheCalendarOfTheTerminals) {
    struct Case {
        const char* name;
        std::uint32_t whole;
        std::uint32_t fraction;
        std::optional<UtcNanoseconds> expected;
        const char* error;
    };
    // NTP counts seconds from 1900 in 32 bits, which run out on 2036-02-07 at 06:28:16. The stamp
    // for 2000 is taken as it stands, while those for 1950 and 1970 are read 2^32 seconds later,
    // in 2086 and 2106. The accepted range ends with 2099, so the second of these is an error.
    // Eight zero bytes mean that no time was given, so zero seconds count only with a fraction.
    const Case cases[] = {
        {"all zero", 0, 0, std::nullopt, "missing NTP timestamp"},
        {"2000-01-01, era 0", 3'155'673'600u, 0, utc(2000, 1, 1, 0, 0, 0), nullptr},
        {"seconds 0 with a fraction, era 1", 0, 0x8000'0000u,
         utc(2036, 2, 7, 6, 28, 16, 500'000'000), nullptr},
        {"1970-01-01 maps past 2099", 2'208'988'800u, 0, std::nullopt,
         "NTP timestamp outside recorder calendar range"},
        {"1963-11-25 17:31:44 maps past 2099", 2'016'466'304u, 0, std::nullopt,
         "NTP timestamp outside recorder calendar range"},
        {"one second earlier is the last moment of 2099", 2'016'466'303u, 0xFFFF'FFFFu,
         utc(2099, 12, 31, 23, 59, 59, 999'999'999), nullptr},
        {"1950-01-01 maps into 2086", 1'577'836'800u, 0, utc(2086, 2, 6, 6, 28, 16), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = stamp(c.whole, c.fraction);
        auto result = ntp_timestamp_to_datetime(bytes);
        if (c.expected) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, *c.expected);
            // Reading cuts the fraction to whole nanoseconds: 0xFFFFFFFF gives 999,999,999.
            // Writing must therefore not cut down as well, or that value would come back as
            // 999,999,998.
            auto back = ntp_timestamp_to_datetime(datetime_to_ntp_timestamp(*result));
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, *c.expected) << "written and read back the same";
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(NtpServerSeam, HostAndPort) {
    // Port 123 is used only when there is no colon; a colon with nothing after it is an error, as
    // the list below shows.
    EXPECT_EQ(*parse_ntp_server("127.0.0.1:40123"), (NtpServer{"127.0.0.1", 40123}));
    EXPECT_EQ(*parse_ntp_server("ntp.example"), (NtpServer{"ntp.example", 123}));
    // 0 and 65536 lie just outside the valid ports, and 12x must not pass as 12.
    for (const char* bad : {"", ":123", "host:", "host:0", "host:65536", "host:12x", "host:-1"}) {
        EXPECT_FALSE(parse_ntp_server(bad)) << bad;
    }
}

// Monotonic readings handed out in order; the last one repeats.
struct ScriptedSteady {
    // NtpDeps keeps a copy of this object. Through the shared pointers a new script reaches the
    // copies already handed out, and the const call operator can still move on.
    std::shared_ptr<std::deque<steady_clock::time_point>> script =
        std::make_shared<std::deque<steady_clock::time_point>>();
    std::shared_ptr<steady_clock::time_point> last = std::make_shared<steady_clock::time_point>();
    steady_clock::time_point operator()() const {
        if (!script->empty()) {
            *last = script->front();
            script->pop_front();
        }
        // Once the script is used up time stands still, so extra readings of the clock do no harm.
        return *last;
    }
};

// Gives the same answer to every lookup and notes what it was asked for. The lookup thread writes
// the host and port before its answer goes out, so a test may read them once a query has used that
// answer.
class FixedResolver : public Resolver {
public:
    explicit FixedResolver(ResolveResult answer) : answer_(std::move(answer)) {}
    ResolveResult resolve(const std::string& host, uint16_t port) override {
        asked_host = host;
        asked_port = port;
        return answer_;
    }
    std::string asked_host;
    uint16_t asked_port = 0;

private:
    ResolveResult answer_;
};

// Provides two simulators on loopback, scripted clocks, a log capture and one cache for all
// queries of a test.
class NtpQueryTest : public ::testing::Test {
protected:
    // The odd 123 ns show that nanoseconds survive the way through the timestamp.
    static constexpr auto kServerTime = sys_days(year(2025) / 3 / 7) + 13h + 5min + 9s + 123ns;
    const steady_clock::time_point t1_ = steady_clock::time_point(1000s);
    // The PC clock is 5 min 9 s behind the server, well within the distance allowed, so a sound
    // reply is taken.
    const system_clock::time_point pc_now_ = sys_days(year(2025) / 3 / 7) + 13h;

    void SetUp() override {
        sim_.set_time(kServerTime);
        other_.set_time(kServerTime);
    }
    SocketAddress at(const sim::NtpSim& sim) {
        return SocketAddress::ipv4(127, 0, 0, 1, sim.port());
    }
    // A query through the real lookup thread whose resolver answers `addresses`;
    // the round trip is 40 ms on the injected clock.
    NtpDeps deps(ResolveResult addresses) {
        resolver_ = std::make_shared<FixedResolver>(std::move(addresses));
        NtpDeps d;
        d.server = {"ntp.test", 4123};
        // The lambda holds the resolver itself, so replacing resolver_ in a later call does not
        // pull it away from a lookup in progress.
        d.start_lookup = [r = resolver_](Sender<NtpAddresses> reply) {
            return spawn_ntp_resolve_thread(std::move(reply), r, "ntp.test", 4123);
        };
        // This one is real time, unlike the clocks below, so a silent simulator holds the test up
        // for 100 ms.
        d.socket_timeout = 100ms;
        // The first reading is for sending, the second for the reply. Later readings repeat the
        // second, so a second address tried in the same query sees a round trip of 0.
        steady_.script->assign({t1_, t1_ + 40ms});
        d.steady_now = steady_;
        d.system_now = [this] { return pc_now_; };
        return d;
    }
    // Returns the first fallback warning, or an empty text if there is none. Lines of earlier
    // queries count until the log is cleared, so a test that expects a different reason must clear
    // it first.
    std::string warning() const {
        for (const auto& line : log_.lines()) {
            if (line.starts_with("[WARN] Nie udało się pobrać czasu z NTP ntp.test: ")) {
                return line;
            }
        }
        return {};
    }

    sim::NtpSim sim_;
    sim::NtpSim other_;
    ScriptedSteady steady_;
    std::shared_ptr<FixedResolver> resolver_;
    // The state of a refusal episode carries from one query to the next through this cache.
    ReferenceCache cache_;
    fake::LogCapture log_;
};

TEST_F(NtpQueryTest, EveryReplyCheck) {
    const auto server = datetime_to_ntp_timestamp(kServerTime);
    struct Case {
        const char* name;
        std::function<void(sim::NtpReplyKnobs&)> change;
        const char* error;  // nothing: the reply is taken
    };
    // Nearly every case spoils one property of a sound reply, and the pairs mark the limits:
    // stratum 15 passes and 16 does not, 60 bytes pass and 47 do not. Root dispersion is fixed
    // point with 16 fraction bits, so 0x00050000 is exactly 5 s and one unit more is about 15
    // microseconds over.
    const Case cases[] = {
        {"a sound reply", [](auto&) {}, nullptr},
        {"version 3", [](auto& k) { k.version = 3; }, nullptr},
        {"stratum 15", [](auto& k) { k.stratum = 15; }, nullptr},
        {"root dispersion exactly 5 s", [](auto& k) { k.root_dispersion = 0x00050000; }, nullptr},
        {"a longer datagram", [](auto& k) { k.length = 60; }, nullptr},
        {"47 bytes", [](auto& k) { k.length = 47; }, "short NTP response"},
        {"leap 3", [](auto& k) { k.leap = 3; }, "unsynchronized or invalid NTP server reply"},
        {"client mode", [](auto& k) { k.mode = 3; }, "unsynchronized or invalid NTP server reply"},
        {"version 2", [](auto& k) { k.version = 2; }, "unsynchronized or invalid NTP server reply"},
        {"stratum 0", [](auto& k) { k.stratum = 0; }, "invalid NTP stratum / rate-limit reply"},
        {"stratum 16", [](auto& k) { k.stratum = 16; }, "invalid NTP stratum / rate-limit reply"},
        {"another request's reply", [](auto& k) { k.echo_originate = false; },
         "NTP response belongs to another request"},
        {"root dispersion one unit over 5 s", [](auto& k) { k.root_dispersion = 0x00050001; },
         "NTP reference uncertainty too large"},
        {"no receive time", [](auto& k) { k.receive = {}; }, "missing NTP timestamp"},
        {"a transmit time in 1970", [](auto& k) { k.transmit = stamp(2'208'988'800u, 0); },
         "NTP timestamp outside recorder calendar range"},
        {"sent before received",
         [](auto& k) { k.transmit = datetime_to_ntp_timestamp(kServerTime - 1ms); },
         "invalid NTP server timing"},
        {"server time 11 ms over the round trip",
         [](auto& k) { k.transmit = datetime_to_ntp_timestamp(kServerTime + 51ms); },
         "invalid NTP server timing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::NtpReplyKnobs knobs;
        // Equal receive and transmit times mean that the server spent no time. The whole 40 ms are
        // then network delay, and 20 ms are added to the transmit time.
        knobs.receive = server;
        knobs.transmit = server;
        c.change(knobs);
        sim_.set(knobs);
        // Without this, warning() would return the line of an earlier case.
        log_.clear();
        ReferenceTime reference = ntp_query(deps(std::vector{at(sim_)}), cache_);
        if (c.error == nullptr) {
            EXPECT_FALSE(reference.reference_source_pc);
            EXPECT_EQ(reference.utc, kServerTime + 20ms) << "half the network delay added";
            // utc and instant describe the same moment, the arrival of the reply, and not the
            // moment of sending.
            EXPECT_EQ(reference.instant, t1_ + 40ms);
            EXPECT_EQ(reference.ntp_host, "ntp.test");
            EXPECT_TRUE(log_.contains(
                "[INFO] Wzorzec czasu UTC: NTP ntp.test — 2025-03-07 13:05:09.020000123 UTC"));
        } else {
            EXPECT_TRUE(reference.reference_source_pc);
            EXPECT_EQ(reference.utc, pc_now_);
            EXPECT_FALSE(reference.refused_ntp_utc) << "no time was refused for the PC clock's";
            EXPECT_EQ(warning(), std::string("[WARN] Nie udało się pobrać czasu z NTP ntp.test: ") +
                                     c.error + "; używam czasu UTC komputera");
        }
        auto cached = cache_.load();
        ASSERT_TRUE(cached) << "every query fills the cache";
        EXPECT_EQ(cached->utc, reference.utc);
    }
    EXPECT_EQ(resolver_->asked_host, "ntp.test");
    EXPECT_EQ(resolver_->asked_port, 4123);
}

// A PC clock an hour wrong to within a minute (a change of the clock missed) still
// takes the NTP time; one further off does not.
TEST_F(NtpQueryTest, AnAnswerMoreThanAnHourAndAMinuteFromThePcClockFallsBack) {
    // Widened to nanoseconds, as the unit of system_clock may be coarser while the cases add and
    // compare nanoseconds.
    const sys_time<nanoseconds> pc = pc_now_;
    // The query adds half of the 40 ms round trip, so the cases near the limit take 20 ms off and
    // end up at exactly the distance they name. 3660 s passes, and so does 3660.999 s, which
    // counts as 3660 whole seconds; 3661 s is refused. The rule is the same in both directions.
    const struct {
        const char* name;
        sys_time<nanoseconds> server;  // the reference is this plus 20 ms
        bool taken;
    } cases[] = {
        {"59 min ahead", pc + 59min - 20ms, true},
        {"59 min behind", pc - 59min - 20ms, true},
        {"1 h ahead exactly", pc + 1h - 20ms, true},
        {"1 h behind exactly", pc - 1h - 20ms, true},
        {"a second more than 1 h ahead", pc + 1h + 1s - 20ms, true},
        {"a second less than 1 h ahead", pc + 1h - 1s - 20ms, true},
        {"1 h 1 min ahead exactly", pc + 61min - 20ms, true},
        {"1 h 1 min behind exactly", pc - 61min - 20ms, true},
        // Counted in whole seconds, so no fraction of a second tips the outcome.
        {"1 h 1 min and 0.999 s ahead", pc + 61min + 999ms - 20ms, true},
        {"1 h 1 min and 0.999 s behind", pc - 61min - 999ms - 20ms, true},
        {"1 h 1 min 1 s ahead", pc + 61min + 1s - 20ms, false},
        {"1 h 1 min 1 s behind", pc - 61min - 1s - 20ms, false},
        {"4000 s ahead", pc + 4000s - 20ms, false},
        {"62 min behind", pc - 62min - 20ms, false},
        {"23 h ahead", pc + 23h - 20ms, false},
        {"23 h behind", pc - 23h - 20ms, false},
        {"a year ahead", pc + days(366), false},
        {"ten years back", pc - days(3653), false},
        {"in 2035", sys_days(year(2035) / 6 / 1) + 0ns, false},
        {"in 2099", sys_days(year(2099) / 12 / 31) + 0ns, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::NtpReplyKnobs knobs = sim_.knobs();
        knobs.receive = datetime_to_ntp_timestamp(c.server);
        // Equal times keep the server's own timing valid, so only the distance from the PC clock
        // decides.
        knobs.transmit = knobs.receive;
        sim_.set(knobs);
        log_.clear();
        ReferenceCache cache;  // each case on a fresh one: the first refusal of its episode
        ReferenceTime reference = ntp_query(deps(std::vector{at(sim_)}), cache);
        EXPECT_EQ(reference.reference_source_pc, !c.taken) << warning();
        EXPECT_EQ(reference.utc, c.taken ? c.server + 20ms : pc);
        // The refused time is kept beside the PC clock's, so the user can be told.
        EXPECT_EQ(reference.refused_ntp_utc,
                  c.taken ? std::nullopt : std::optional<sys_time<nanoseconds>>(c.server + 20ms));
        EXPECT_EQ(cache.load()->utc, reference.utc);
        // False even when this query logged the refusal: the flag says that an earlier query of
        // the episode had already logged it.
        EXPECT_FALSE(reference.refusal_logged);
        if (!c.taken) {
            // The time has nanosecond precision, so %T prints nine decimals, as the log line does.
            const std::string far = date::format("%F %T UTC", c.server + 20ms);
            EXPECT_TRUE(log_.contains("[WARN] Czas z NTP ntp.test (" + far +
                                      ") różni się od zegara komputera (2025-03-07 "
                                      "13:00:00.000000000 UTC) o ponad 1 h 1 min"))
                << ::testing::PrintToString(log_.lines());
            EXPECT_EQ(warning(),
                      "[WARN] Nie udało się pobrać czasu z NTP ntp.test: NTP time more than 1 h "
                      "1 min away from the PC clock; używam czasu UTC komputera");
        }
    }
}

// Answers refused one after another are one episode: its first refusal is logged with
// both times, the retries of every minute that follow it are not (their references say
// so), an answer that does not come changes nothing, and the answer taken again ends the
// episode with one line; the next refusal begins another.
TEST_F(NtpQueryTest, ARefusedAnswerIsLoggedOncePerEpisode) {
    const sys_time<nanoseconds> pc = pc_now_;
    const std::string refusal = "[WARN] Czas z NTP ntp.test (";
    const std::string fallback = "[WARN] Nie udało się pobrać czasu z NTP ntp.test: ";
    const std::string again = "[INFO] Czas z NTP ntp.test znów zgadza się z zegarem komputera";
    enum class Answer { Far, Near, Silent };
    const struct {
        const char* what;
        Answer answer;
        // A first refusal logs two lines, one with both times and the usual fallback warning. A
        // retry in the same episode leaves out both.
        std::size_t refusals, fallbacks, agains;  // lines of each kind the query logs
        bool refusal_logged;                      // what its reference says
    } steps[] = {
        {"the first refusal", Answer::Far, 1, 1, 0, false},
        {"a minute later", Answer::Far, 0, 0, 0, true},
        {"and another", Answer::Far, 0, 0, 0, true},
        {"no answer", Answer::Silent, 0, 1, 0, false},
        {"refused again: the same episode", Answer::Far, 0, 0, 0, true},
        {"taken again", Answer::Near, 0, 0, 1, false},
        {"taken", Answer::Near, 0, 0, 0, false},
        {"refused: a new episode", Answer::Far, 1, 1, 0, false},
        {"and its retry", Answer::Far, 0, 0, 0, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        sim::NtpReplyKnobs knobs = sim_.knobs();
        // Set in every step, because knobs() returns what the previous step left behind and
        // silence would otherwise last.
        knobs.silent = step.answer == Answer::Silent;
        // 4000 s lies past the limit of 3660 s and 30 s well within it.
        knobs.receive =
            datetime_to_ntp_timestamp(step.answer == Answer::Far ? pc + 4000s : pc + 30s);
        knobs.transmit = knobs.receive;
        sim_.set(knobs);
        log_.clear();
        const ReferenceTime reference = ntp_query(deps(std::vector{at(sim_)}), cache_);
        const auto lines = log_.lines();
        // Counted by how a line begins, since the rest holds times and reasons that differ between
        // steps.
        auto count = [&](const std::string& start) {
            return static_cast<std::size_t>(std::count_if(
                lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(start); }));
        };
        EXPECT_EQ(count(refusal), step.refusals);
        EXPECT_EQ(count(fallback), step.fallbacks);
        EXPECT_EQ(count(again), step.agains);
        EXPECT_EQ(reference.refusal_logged, step.refusal_logged);
        EXPECT_EQ(reference.refused_ntp_utc.has_value(), step.answer == Answer::Far)
            << "every refused time is kept, logged or not";
        // A quiet retry still falls back to the PC clock; leaving out the log lines changes
        // nothing about the time used.
        EXPECT_EQ(reference.reference_source_pc, step.answer != Answer::Near);
    }
}

TEST_F(NtpQueryTest, TheServerTimeMayUseTheWholeRoundTripPlus10Ms) {
    sim::NtpReplyKnobs knobs = sim_.knobs();
    // 50 ms is the round trip of 40 ms plus the 10 ms allowed. The network delay would come out as
    // -10 ms and must count as 0, or the result would be pulled back by 5 ms.
    knobs.transmit = datetime_to_ntp_timestamp(kServerTime + 50ms);
    sim_.set(knobs);
    ReferenceTime reference = ntp_query(deps(std::vector{at(sim_)}), cache_);
    ASSERT_FALSE(reference.reference_source_pc) << warning();
    EXPECT_EQ(reference.utc, kServerTime + 50ms) << "no delay left to add";
}

TEST_F(NtpQueryTest, ARoundTripOfExactly2SecondsPassesOneNanosecondMoreDoesNot) {
    NtpDeps d = deps(std::vector{at(sim_)});
    // Replaces the 40 ms script from deps(); d sees it because its copy of the clock shares the
    // script.
    steady_.script->assign({t1_, t1_ + 2s});
    ReferenceTime reference = ntp_query(d, cache_);
    ASSERT_FALSE(reference.reference_source_pc) << warning();
    // Half of the 2 s round trip is added.
    EXPECT_EQ(reference.utc, kServerTime + 1s);

    // The script has to be filled again for the second query. Otherwise both readings would repeat
    // the last one and the round trip would be 0.
    steady_.script->assign({t1_, t1_ + 2s + 1ns});
    reference = ntp_query(d, cache_);
    EXPECT_TRUE(reference.reference_source_pc);
    EXPECT_NE(warning().find("NTP round trip too long"), std::string::npos);
}

TEST_F(NtpQueryTest, AddressesAreTriedInOrderTwoAtMost) {
    sim::NtpReplyKnobs bad = sim_.knobs();
    bad.stratum = 0;
    sim_.set(bad);

    // A bad first address, a good second one.
    ReferenceTime reference = ntp_query(deps(std::vector{at(sim_), at(other_)}), cache_);
    EXPECT_FALSE(reference.reference_source_pc) << warning();
    // One request to each server: a bad answer is not followed by another try at the same address.
    EXPECT_EQ(sim_.requests(), 1u);
    EXPECT_EQ(other_.requests(), 1u);

    // A silent first address: its receive time-out, then the second.
    sim::NtpReplyKnobs silent = sim_.knobs();
    silent.silent = true;
    sim_.set(silent);
    // This is the second request that other_ receives, the number checked further down.
    reference = ntp_query(deps(std::vector{at(sim_), at(other_)}), cache_);
    EXPECT_FALSE(reference.reference_source_pc) << warning();

    // Only the first two IPv4 addresses count; IPv6 ones are dropped.
    sim_.set(bad);
    const uint8_t v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The bad server stands twice after the IPv6 address, so the good one at the end is reached
    // only if more than two IPv4 addresses are tried.
    reference = ntp_query(
        deps(std::vector{SocketAddress::ipv6(v6, other_.port()), at(sim_), at(sim_), at(other_)}),
        cache_);
    EXPECT_TRUE(reference.reference_source_pc);
    EXPECT_NE(warning().find("invalid NTP stratum / rate-limit reply"), std::string::npos);
    EXPECT_EQ(other_.requests(), 2u) << "the third IPv4 address is never asked";

    // The warning of the previous query has to go, or warning() would find that one first.
    log_.clear();
    reference = ntp_query(deps(std::vector{SocketAddress::ipv6(v6, other_.port())}), cache_);
    EXPECT_TRUE(reference.reference_source_pc);
    EXPECT_NE(warning().find("no IPv4 address for NTP server"), std::string::npos);

    log_.clear();
    // The resolver's own error text is carried into the warning.
    reference = ntp_query(deps(fail("Nie udało się odnaleźć adresu ntp.test")), cache_);
    EXPECT_TRUE(reference.reference_source_pc);
    EXPECT_NE(warning().find("Nie udało się odnaleźć adresu ntp.test"), std::string::npos);
}

// A resolver that answers only when the test lets it.
class HangingResolver : public Resolver {
public:
    // Blocks until the test fulfils the promise and then returns an empty list, which nobody waits
    // for any more. A promise gives out its future only once, so one object serves one lookup.
    ResolveResult resolve(const std::string&, uint16_t) override {
        release.get_future().wait();
        return std::vector<SocketAddress>{};
    }
    std::promise<void> release;
};

TEST_F(NtpQueryTest, AHangingLookupFallsBackAndBlocksFurtherLookupsUntilItEnds) {
    auto hanging = std::make_shared<HangingResolver>();
    NtpDeps d = deps(std::vector{at(sim_)});
    NtpDeps hang = d;
    // The time-out ends only the query's wait; the lookup thread stays blocked in resolve.
    hang.lookup_timeout = 20ms;
    // The lambda and the thread share the resolver, so it stays alive for as long as either needs
    // it.
    hang.start_lookup = [hanging](Sender<NtpAddresses> reply) {
        return spawn_ntp_resolve_thread(std::move(reply), hanging, "ntp.test", 4123);
    };
    ReferenceTime reference = ntp_query(hang, cache_);
    EXPECT_TRUE(reference.reference_source_pc);
    EXPECT_NE(warning().find("NTP DNS timeout"), std::string::npos);

    log_.clear();
    std::size_t lookups = 0;
    NtpDeps counted = d;
    counted.start_lookup = [&lookups](Sender<NtpAddresses>) {
        ++lookups;
        // If this ran, the warning would say that the thread could not be started, so the text
        // checked below also shows that it was not called.
        return false;
    };
    reference = ntp_query(counted, cache_);
    EXPECT_TRUE(reference.reference_source_pc);
    EXPECT_NE(warning().find("previous DNS lookup still pending"), std::string::npos);
    EXPECT_EQ(lookups, 0u) << "no second lookup while one hangs";

    hanging->release.set_value();
    // The query gave up long ago, so only the lookup thread can still lower the flag. Waiting for
    // that lets the next query look up again and keeps this lookup from disturbing other tests.
    while (NTP_LOOKUP_RUNNING.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    // The fallbacks above may have taken readings from the script, so it is filled again for an
    // exact 40 ms.
    steady_.script->assign({t1_, t1_ + 40ms});
    reference = ntp_query(d, cache_);
    EXPECT_FALSE(reference.reference_source_pc) << warning();
}

TEST_F(NtpQueryTest, ALookupThreadThatCannotStartEndsLikeAFailedLookup) {
    NtpDeps d = deps(std::vector{at(sim_)});
    NtpDeps broken = d;
    broken.start_lookup = [](Sender<NtpAddresses>) { return false; };
    ReferenceTime reference = ntp_query(broken, cache_);
    EXPECT_TRUE(reference.reference_source_pc);
    EXPECT_NE(warning().find("NTP lookup thread could not be started"), std::string::npos);
    // No thread was started that could lower the flag later, so the query has to do it on this
    // path. Left up, it would make the next query report a lookup still pending.
    EXPECT_FALSE(NTP_LOOKUP_RUNNING.load());
    reference = ntp_query(d, cache_);
    EXPECT_FALSE(reference.reference_source_pc) << "the next query looks up again";
}

// The reference thread's rules on an injected clock.
TEST(ReferenceKeeper, HourlyRefreshAndTheFreshnessOfJobs) {
    // The keeper reads this through a reference, so the test moves time by changing the variable
    // and never waits.
    steady_clock::time_point now{};
    int queries = 0;
    ReferenceKeeper keeper(
        [&] {
            ++queries;
            ReferenceTime r;
            // The time is the number of the query, so received shows which query each job was
            // served from.
            r.utc = UtcNanoseconds(seconds(queries));
            return r;
        },
        [&] { return now; });
    // The first query is made here, before any job, and it sets the hourly deadline.
    keeper.start();
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(keeper.deadline(), now + 3600s);

    std::vector<UtcNanoseconds> received;
    auto job = [&](ReferenceTime r) { received.push_back(r.utc); };
    // 59.999 s counts as 59 whole seconds, under the limit of 60; the 1 ms added further down
    // reaches it.
    now += 59s + 999ms;
    keeper.on_job(job);
    EXPECT_EQ(queries, 1) << "59 whole seconds: still fresh";
    now += 1ms;
    keeper.on_job(job);
    EXPECT_EQ(queries, 2) << "60 s: refreshed first";
    EXPECT_EQ(received, (std::vector{UtcNanoseconds(1s), UtcNanoseconds(2s)}));

    // Two jobs 10 s apart after 2 minutes of idleness: only the first queries.
    now += 120s;
    // The reference is 120 s old here and gets refreshed; for the next job it is 10 s old and is
    // used again.
    keeper.on_job(job);
    now += 10s;
    keeper.on_job(job);
    EXPECT_EQ(queries, 3);
    // The deadline runs from the last query, which was 10 s ago, so a refresh made for a job also
    // puts off the hourly one.
    EXPECT_EQ(keeper.deadline(), now - 10s + 3600s);

    now = keeper.deadline();
    keeper.on_timeout();
    EXPECT_EQ(queries, 4);
    EXPECT_EQ(keeper.deadline(), now + 3600s);
}

TEST(ReferenceKeeper, TheThreadServesJobsInOrderAndEndsWhenTheSendersAreGone) {
    auto [jobs, inbox] = make_channel<ReferenceJob>();
    int queries = 0;
    ReferenceKeeper keeper(
        [&] {
            ++queries;
            return ReferenceTime{};
        },
        [] { return steady_clock::now(); });
    std::vector<int> order;
    // Both jobs are queued before the worker starts, and it runs on this same thread, so the order
    // does not depend on timing.
    ASSERT_TRUE(jobs.send([&](ReferenceTime) { order.push_back(1); }));
    ASSERT_TRUE(jobs.send([&](ReferenceTime) { order.push_back(2); }));
    // Drops the last sender, which closes the channel. Without it the worker would wait for more
    // jobs and never return; jobs already queued are still served.
    jobs = Sender<ReferenceJob>();
    run_reference_worker(std::move(inbox), std::move(keeper));
    EXPECT_EQ(order, (std::vector{1, 2}));
    // One query serves both jobs, as the reference is still far younger than 60 s.
    EXPECT_EQ(queries, 1);
}

}  // namespace
}  // namespace zud::time_sync
