// The event download over a pseudo-terminal beside a bare loop of the same
// exchanges, a download of 50,000 events beside a bare client of the same
// simulated terminal (interleaved), and record decoding beside a bare pass over
// the same bytes.
//
//   build/bench/usb/usb_bench [--benchmark_filter=BM_Download50k]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/bench_fixture.h"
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

// One simulated terminal holding `records` events on its own pseudo-terminal, in a
// folder of its own (`name` and the process id).
struct Bench {
    Bench(std::uint32_t records, const std::string& name) {
        model.fill_records(records);
        model.record_requests(false);
        dir = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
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

// A terminal with a full memory, shared by the benchmarks.
Bench& bench() {
    static Bench b(kRecords, "zud_bench_");
    return b;
}

void BM_DownloadFullMemory(benchmark::State& state) {
    auto& b = bench();
    zud::usb::UsbLink link = zud::usb::open_link(*b.port);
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

// The bare loop with an input flush before every exchange: what a flush costs (the
// download flushes only after an exchange that did not end cleanly).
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

// --- a download of 50,000 events --------------------------------------------------

constexpr std::uint32_t kDownloadEvents = 50'000;

// The bare client: its own blocking descriptor on the terminal's line, each READ
// request built and the 64-byte reply read by hand, the records kept as raw bytes,
// stopping after 32 empty records as the terminal's memory ends.
std::size_t bare_download(const std::filesystem::path& line) {
    int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    std::vector<std::array<std::uint8_t, 16>> records;
    int empty_run = 0;
    for (std::uint32_t a = 0; a < 0x200000 && empty_run < 32;) {
        const std::uint32_t n = std::min(48u, 256u - a % 256u);
        std::uint8_t request[64] = {0xFC,
                                    0x0B,
                                    static_cast<std::uint8_t>(a >> 24),
                                    static_cast<std::uint8_t>(a >> 16),
                                    static_cast<std::uint8_t>(a >> 8),
                                    static_cast<std::uint8_t>(a),
                                    static_cast<std::uint8_t>(n)};
        if (::write(fd, request, sizeof request) != 64) {
            std::abort();
        }
        std::uint8_t reply[64];
        for (std::size_t got = 0; got < 64;) {
            ssize_t r = ::read(fd, reply + got, 64 - got);
            if (r <= 0) {
                std::abort();
            }
            got += static_cast<std::size_t>(r);
        }
        for (std::uint32_t off = 0; off < n && empty_run < 32; off += 16) {
            const std::uint8_t* rec = reply + 1 + off;
            bool zeros = true;
            bool ones = true;
            for (int i = 0; i < 16; ++i) {
                zeros = zeros && rec[i] == 0x00;
                ones = ones && rec[i] == 0xFF;
            }
            if (zeros || ones) {
                ++empty_run;
                continue;
            }
            empty_run = 0;
            records.emplace_back();
            std::copy_n(rec, 16, records.back().begin());
        }
        a += n;
    }
    ::close(fd);
    return records.size();
}

// The program's read as the worker runs it: read_events_cdc on the port opened as
// the worker opens it, each progress report posted as a closure, as the worker's
// sink posts it to the UI thread. The count of posts per download is a counter.
void BM_Download50kEvents(benchmark::State& state) {
    static Bench b(kDownloadEvents, "zud_bench_50k_");
    zud::usb::UsbLink link = zud::usb::open_link(*b.port);
    std::vector<std::function<void()>> posted;
    std::size_t posts = 0;
    long downloads = 0;
    zud::bench::interleave(
        state,
        [&] {
            posted.clear();
            auto start = std::chrono::steady_clock::now();
            auto d = zud::usb::read_events_cdc(link, [&](std::uint32_t events, std::uint32_t) {
                posted.push_back([events] { benchmark::DoNotOptimize(events); });
            });
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (!d || d->events.size() != kDownloadEvents) {
                state.SkipWithError("download failed");
            }
            posts += posted.size();
            ++downloads;
            return ms;
        },
        [&] {
            auto start = std::chrono::steady_clock::now();
            std::size_t n = bare_download(b.dir / "ttySIM0");
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (n != kDownloadEvents) {
                state.SkipWithError("bare download failed");
            }
            return ms;
        });
    state.counters["progress_posts"] =
        downloads > 0 ? static_cast<double>(posts) / static_cast<double>(downloads) : 0;
}
BENCHMARK(BM_Download50kEvents)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();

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
            auto block = zud::usb::read_registers(zud::usb::open_link(*port));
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
