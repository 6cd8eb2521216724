// The event download over a pseudo-terminal beside a bare loop of the same
// exchanges, and record decoding beside a bare pass over the same bytes.
//
//   build/bench/usb/usb_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "platform/channel.h"
#include "platform/serial_port.h"
#include "sim/pty_terminal.h"
#include "sim/terminal_model.h"
#include "usb/events.h"
#include "usb/frame.h"
#include "usb/identity.h"
#include "usb/transceive.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

constexpr std::uint32_t kRecords = 0x200000 / 16;         // a full event memory: 131 072 records
constexpr std::uint32_t kExchanges = 0x200000 / 256 * 6;  // 49 152 READs of 48 or 16 bytes

// One simulated terminal with a full memory on a pseudo-terminal, shared by the benchmarks.
struct Bench {
    Bench() {
        model.fill_records(kRecords);
        model.record_requests(false);
        dir = std::filesystem::temp_directory_path() / ("zud_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        terminal = std::make_unique<zud::sim::PtyTerminal>(model, dir / "ttySIM0");
        port = std::move(*zud::open_serial_port((dir / "ttySIM0").string()));
    }
    ~Bench() {
        port.reset();
        terminal.reset();
        std::filesystem::remove_all(dir);
    }
    zud::sim::TerminalModel model;
    std::filesystem::path dir;
    std::unique_ptr<zud::sim::PtyTerminal> terminal;
    std::unique_ptr<zud::SerialPort> port;
};

Bench& bench() {
    static Bench b;
    return b;
}

void BM_DownloadFullMemory(benchmark::State& state) {
    auto& b = bench();
    zud::usb::UsbLink link = zud::usb::UsbLink::cdc(*b.port);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        auto before = g_allocations.load();
        auto d = zud::usb::read_events_cdc(link, nullptr);
        allocations += g_allocations.load() - before;
        if (!d || d->events.size() != kRecords) {
            state.SkipWithError("download failed");
            return;
        }
        benchmark::DoNotOptimize(d->events.data());
    }
    state.counters["exchanges/s"] = benchmark::Counter(
        static_cast<double>(kExchanges) * state.iterations(), benchmark::Counter::kIsRate);
    // One allocation per record is its time text; anything above would come from the exchanges.
    state.counters["allocs/record"] =
        static_cast<double>(allocations) / (static_cast<double>(kRecords) * state.iterations());
}
BENCHMARK(BM_DownloadFullMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same 49 152 READ exchanges over the same port, written and read bare.
void BM_BareExchanges(benchmark::State& state) {
    auto& b = bench();
    zud::usb::Frame reply{};
    for (auto _ : state) {
        for (std::uint32_t a = 0; a < 0x200000; a += zud::usb::chunk_length(a, 48)) {
            auto request =
                zud::usb::read_request(a, static_cast<std::uint8_t>(zud::usb::chunk_length(a, 48)));
            (void)b.port->write(zud::usb::frame_of(request));
            std::size_t filled = 0;
            while (filled < 64) {
                auto r = b.port->read(std::span<std::uint8_t>(reply.data() + filled, 64 - filled));
                filled += r.count;
            }
        }
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["exchanges/s"] = benchmark::Counter(
        static_cast<double>(kExchanges) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareExchanges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The bare loop with the input flush every exchange of the protocol starts with.
void BM_BareExchangesWithFlush(benchmark::State& state) {
    auto& b = bench();
    zud::usb::Frame reply{};
    for (auto _ : state) {
        for (std::uint32_t a = 0; a < 0x200000; a += zud::usb::chunk_length(a, 48)) {
            auto request =
                zud::usb::read_request(a, static_cast<std::uint8_t>(zud::usb::chunk_length(a, 48)));
            (void)b.port->clear_input();
            (void)b.port->write(zud::usb::frame_of(request));
            std::size_t filled = 0;
            while (filled < 64) {
                auto r = b.port->read(std::span<std::uint8_t>(reply.data() + filled, 64 - filled));
                filled += r.count;
            }
        }
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["exchanges/s"] = benchmark::Counter(
        static_cast<double>(kExchanges) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareExchangesWithFlush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DecodeRecords(benchmark::State& state) {
    auto memory = bench().model.memory(0, 0x200000);
    for (auto _ : state) {
        zud::usb::EventWalk walk(true, nullptr);
        for (std::uint32_t a = 0; a < 0x200000; a += zud::usb::chunk_length(a, 48)) {
            walk.feed(
                a, std::span<const std::uint8_t>(memory.data() + a, zud::usb::chunk_length(a, 48)));
        }
        benchmark::DoNotOptimize(walk.events().data());
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond);

// A bare pass over the same bytes: three bytes of every record summed.
void BM_BarePassOverRecords(benchmark::State& state) {
    auto memory = bench().model.memory(0, 0x200000);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t r = 0; r < memory.size(); r += 16) {
            sum += memory[r] + memory[r + 5] + memory[r + 14];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BarePassOverRecords)->Unit(benchmark::kMillisecond);

// The worker's information poll: one 16-byte READ per connected terminal, here 8
// simulated terminals on pseudo-terminals; the poll runs once a second.
void BM_InformationPollOfEightTerminals(benchmark::State& state) {
    constexpr int kTerminals = 8;
    auto dir = std::filesystem::temp_directory_path() / ("zud_poll_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::unique_ptr<zud::sim::TerminalModel>> models;
    std::vector<std::unique_ptr<zud::sim::PtyTerminal>> terminals;
    std::vector<std::unique_ptr<zud::SerialPort>> ports;
    for (int i = 0; i < kTerminals; ++i) {
        models.push_back(std::make_unique<zud::sim::TerminalModel>());
        models.back()->record_requests(false);
        auto link = dir / ("ttyACM" + std::to_string(i));
        terminals.push_back(std::make_unique<zud::sim::PtyTerminal>(*models.back(), link));
        ports.push_back(std::move(*zud::open_serial_port(link.string())));
    }
    for (auto _ : state) {
        for (auto& port : ports) {
            auto block = zud::usb::read_registers(zud::usb::UsbLink::cdc(*port));
            benchmark::DoNotOptimize(block);
        }
    }
    ports.clear();
    terminals.clear();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_InformationPollOfEightTerminals)->Unit(benchmark::kMillisecond)->UseRealTime();

// The idle worker: one non-blocking look at its inbox (the 50 ms sleep follows it).
void BM_IdleInboxPoll(benchmark::State& state) {
    auto [sender, inbox] = zud::make_channel<int>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(inbox.try_recv());
    }
}
BENCHMARK(BM_IdleInboxPoll);

}  // namespace

// Counts every allocation; the pairs below keep to malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
