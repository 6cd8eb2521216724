// The Wi-Fi terminal's event pages and worker, each beside a bare twin:
// - a full event memory (656 pages of 200 events) read as the worker reads it
//   (strict reader, paging checks, date checks, rows) beside nlohmann's own
//   DOM parse of the same bytes, interleaved; counters hold both and the ratio;
// - a 450-event download from a simulated terminal on 127.0.0.1 beside bare
//   GETs of the same three pages;
// - one discovery round over 50 simulated terminals of which 10 never answer,
//   beside one probe of a silent terminal alone (the slowest single probe).
//
//   build/bench/wifi/wifi_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/quiet_wifi_sink.h"
#include "sim/wifi_terminal_sim.h"
#include "wifi/event_records.h"
#include "wifi/operations.h"
#include "wifi/worker.h"

namespace {

using namespace zud::wifi;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPages = 656;
constexpr std::uint32_t kPageEvents = 200;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class NullSink : public zud::sim::QuietWifiSink {
public:
    std::size_t rows = 0;
    std::size_t found = 0;
    void on_wifi_devices_found(const std::vector<std::string>& ids) override { found = ids.size(); }
    void on_wifi_events_read(const std::string&,
                             std::vector<zud::terminals::TerminalEvent> r) override {
        rows = r.size();
    }
    void on_wifi_download_failed(const std::string&, const std::string&, zud::ErrorKind) override {
        rows = 0;
    }
};

std::vector<zud::sim::SimEvent> memory(std::size_t n) {
    std::vector<zud::sim::SimEvent> events(n);
    for (std::size_t i = 0; i < n; ++i) {
        events[i].rfid = std::to_string(1000000000 + i);
        events[i].day = static_cast<std::uint8_t>(1 + i % 28);
        events[i].hour = static_cast<std::uint8_t>(i % 24);
        events[i].minute = static_cast<std::uint8_t>(i % 60);
        events[i].type = static_cast<std::uint8_t>(1 + i % 4);
    }
    return events;
}

const std::vector<std::string>& full_memory_pages() {
    static const std::vector<std::string> pages = [] {
        zud::sim::WifiTerminalState state;
        state.events = memory(std::size_t{kPages} * kPageEvents);
        std::vector<std::string> out;
        for (std::uint32_t p = 0; p < kPages; ++p)
            out.push_back(
                zud::sim::events_page_body(state, std::uint64_t{p} * kPageEvents, kPageEvents));
        return out;
    }();
    return pages;
}

// What the worker does with a page once it has the body.
std::size_t read_pages_as_the_worker() {
    const auto& pages = full_memory_pages();
    std::vector<zud::terminals::TerminalEvent> rows;
    std::uint32_t start = 0;
    for (const auto& body : pages) {
        auto items = read_events_page(body);
        if (!items)
            return 0;
        auto page = check_events_page(std::move(*items), start);
        if (!page)
            return 0;
        for (const auto& event : page->events) {
            if (!event_date_problem(event))
                rows.push_back(rfid_event_to_row(event));
        }
        start = page->next;
    }
    return rows.size();
}

std::size_t bare_parse() {
    std::size_t n = 0;
    for (const auto& body : full_memory_pages()) {
        auto json = nlohmann::json::parse(body);
        n += json.size() - 1;
    }
    return n;
}

void BM_ReadFullMemoryPages(benchmark::State& state) {
    full_memory_pages();
    double program_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::size_t bare = bare_parse();
        double b = ms_since(t0);
        auto t1 = Clock::now();
        std::size_t rows = read_pages_as_the_worker();
        double p = ms_since(t1);
        if (rows != std::size_t{kPages} * kPageEvents || bare != rows) {
            state.SkipWithError("pages not read whole");
            return;
        }
        program_ms += p;
        bare_ms += b;
        state.SetIterationTime(p / 1000.0);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["program_ms"] = program_ms / n;
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["ratio"] = bare_ms > 0 ? program_ms / bare_ms : 0;
}
BENCHMARK(BM_ReadFullMemoryPages)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

struct Worker {
    explicit Worker(CurlClientOptions options = {}, std::chrono::milliseconds probe = {}) {
        auto [sender, receiver] = zud::make_channel<WifiCommand>();
        inbox = sender;
        WorkerDeps deps;
        deps.make_client = [options] { return std::make_shared<CurlHttpClient>(options); };
        deps.sink = &sink;
        if (probe.count() > 0)
            deps.timeouts.probe = probe;
        worker = std::make_unique<WifiWorker>(std::move(receiver), std::move(deps));
    }
    NullSink sink;
    zud::Sender<WifiCommand> inbox;
    std::unique_ptr<WifiWorker> worker;
};

void BM_Download450Events(benchmark::State& state) {
    zud::sim::WifiTerminalSim terminal;
    terminal.update([](zud::sim::WifiTerminalState& s) { s.events = memory(450); });
    Worker w;
    CurlHttpClient bare_client;
    double program_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        w.worker->serve(ReadEvents{terminal.base_url(), "A1:B2:C3:D4:E5:F6"});
        double p = ms_since(t0);
        auto t1 = Clock::now();
        std::size_t bare_events = 0;
        for (int start : {0, 200, 400}) {
            HttpRequest request;
            request.url = terminal.base_url() + "/api/allevents?start=" + std::to_string(start) +
                          "&count=200";
            auto reply = bare_client.send(request);
            if (reply)
                bare_events += nlohmann::json::parse(reply->body).size() - 1;
        }
        double b = ms_since(t1);
        if (w.sink.rows != 450 || bare_events != 450) {
            state.SkipWithError("download incomplete");
            return;
        }
        program_ms += p;
        bare_ms += b;
        state.SetIterationTime(p / 1000.0);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["program_ms"] = program_ms / n;
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["ratio"] = bare_ms > 0 ? program_ms / bare_ms : 0;
}
BENCHMARK(BM_Download450Events)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

constexpr int kTerminals = 50;
constexpr int kSilent = 10;
constexpr std::chrono::milliseconds kProbeTimeout{500};

void BM_Discovery50With10Silent(benchmark::State& state) {
    std::vector<std::unique_ptr<zud::sim::WifiTerminalSim>> terminals;
    CurlClientOptions options;
    std::vector<std::string> candidates;
    for (int i = 1; i <= kTerminals; ++i) {
        char id[13];
        std::snprintf(id, sizeof id, "02%010x", static_cast<unsigned>(i));
        auto terminal = std::make_unique<zud::sim::WifiTerminalSim>();
        terminal->update([&](zud::sim::WifiTerminalState& s) { s.id = id; });
        if (i > kTerminals - kSilent)
            terminal->set_reply("GET", "/api/systeminfo", {200, "{}", "application/json", true});
        options.connect_to.push_back(std::string(id) +
                                     ".local:80:127.0.0.1:" + std::to_string(terminal->port()));
        candidates.push_back(id);
        terminals.push_back(std::move(terminal));
    }
    Worker w(options, kProbeTimeout);
    Worker single(options, kProbeTimeout);
    double search_ms = 0, slowest_ms = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        w.worker->serve(SearchDevices{candidates});
        double s = ms_since(t0);
        auto t1 = Clock::now();
        single.worker->serve(SearchDevices{{candidates.back()}});
        double one = ms_since(t1);
        if (w.sink.found != kTerminals - kSilent) {
            state.SkipWithError("not every answering terminal found");
            return;
        }
        search_ms += s;
        slowest_ms += one;
        state.SetIterationTime(s / 1000.0);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["search_ms"] = search_ms / n;
    state.counters["slowest_probe_ms"] = slowest_ms / n;
    state.counters["ratio"] = slowest_ms > 0 ? search_ms / slowest_ms : 0;
}
BENCHMARK(BM_Discovery50With10Silent)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
