// A 50 MiB program download in 1 MiB ranges (digest, staging file, progress) from a
// local https server, interleaved with one bare libcurl GET of the same file written
// to a file, with their ratio; and the time from a cancel to the end of the download.
//
//   build/bench/update/update_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "sim/https_server.h"
#include "update/download.h"
#include "update/staging.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// 52,428,800 bytes, which makes fifty ranges of 1 MiB.
constexpr std::size_t kFileBytes = 50 * 1024 * 1024;

// Receives the download's callbacks and keeps just the outcome: counts of finishes and cancels,
// and the last failure text. The other overrides are empty because the benchmarks have no use for
// them. Each iteration makes a new Sink, so the counts start at zero.
class Sink : public zud::update::UpdateUiSink, public zud::update::FirmwareUiSink {
public:
    zud::update::FirmwareUiSink& firmware() override { return *this; }
    // The default does nothing but must be there: calling an empty std::function throws.
    std::function<void(std::uint32_t)> progress = [](std::uint32_t) {};
    void on_update_check_started() override {}
    void on_update_check_failed(const std::string&) override {}
    void on_update_check_result(const zud::update::UpdateCheckResult&) override {}
    void on_download_started() override {}
    void on_download_progress(std::uint32_t percent) override { progress(percent); }
    void on_download_finished() override { ++finished; }
    void on_download_cancelled() override { ++cancelled; }
    void on_download_failed(const std::string& message) override { failure = message; }
    void on_update_cancelled() override {}
    void on_install_failed(const std::string&) override {}
    void on_manifest_firmware_refresh(const zud::update::UpdateManifest&) override {}
    void on_firmware_check_started(const std::string&, std::int32_t) override {}
    void on_firmware_check_failed(const std::string&) override {}
    void on_firmware_check_result(const std::string&, const zud::update::UpdateManifest&,
                                  std::uint32_t, std::uint8_t) override {}
    void on_firmware_missing(const std::string&) override {}
    void on_firmware_download_started(const std::string&, const std::string&,
                                      std::uint8_t) override {}
    void on_firmware_download_progress(const std::string&, std::uint32_t) override {}
    void on_firmware_downloaded(const std::string&) override {}
    void on_firmware_download_failed(const std::string&, const std::string&) override {}
    int finished = 0;
    int cancelled = 0;
    std::string failure;
};

// Serves one generated file over https and holds what both clients need to fetch it. Members are
// initialised in declaration order, so certs must stay declared before server, which is
// constructed from it. The request handler captures this, so the object must stay at one address.
struct Fixture {
    Fixture() : server(certs) {
        // The process id keeps benchmarks running at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("zud-update-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ca_file = dir / "ca.pem";
        zud::sim::write_text_file(ca_file, certs.ca_pem);
        staging = dir / "staging";
        if (!zud::update::prepare_private_dir(staging)) {
            std::abort();
        }
        body.resize(kFileBytes);
        for (std::size_t i = 0; i < body.size(); ++i) {
            // The i * 31 part repeats every 256 bytes, and i >> 12 shifts it by one in each 4 KiB
            // block. Byte 0 is 0 while byte 4096 is 1, so neighbouring blocks differ.
            body[i] = static_cast<char>((i * 31 + (i >> 12)) & 0xFF);
        }
        server.set_handler(
            [this](const zud::sim::SeenRequest& r) { return zud::sim::serve_bytes(body, r); });
        entry.download_url = server.base_url() + "/app";
        // Digest and size are taken from the served bytes themselves, so the entry matches the
        // body. A change to body after this point would need both computed again.
        entry.checksum_sha256 = zud::update::sha256_hex(body);
        entry.file_size_bytes = body.size();
    }
    ~Fixture() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        fs::remove_all(dir, ec);
    }

    // The returned context points at sink and cancel without owning them, so both must outlive the
    // download that uses it.
    zud::update::DownloadContext context(Sink& sink, const std::atomic<bool>& cancel) const {
        zud::update::DownloadContext c;
        c.http.ca_file = ca_file.string();
        c.staging_dir = staging;
        c.sink = &sink;
        c.cancel = &cancel;
        // Any wait the download makes through this hook returns at once and adds nothing to the
        // measured time.
        c.sleep = [](std::chrono::milliseconds) {};
        return c;
    }

    zud::sim::TestCertificates certs = zud::sim::generate_test_certificates();
    zud::sim::HttpsTestServer server;
    fs::path dir;
    fs::path ca_file;
    fs::path staging;
    std::string body;
    zud::update::AppUpdateInfo entry;
};

// Built on the first call and shared by both benchmarks, so certificates, body and digest are made
// once, outside the timed sections. A benchmark that swaps the server's handler has to put the
// plain one back for the next user.
Fixture& fixture() {
    static Fixture f;
    return f;
}

std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* user) {
    // libcurl takes any result other than size * count as a write error. It passes a size of 1, so
    // the item count from fwrite equals the bytes written.
    return std::fwrite(data, size, count, static_cast<FILE*>(user));
}

// The bare twin: one GET, straight into a file.
double bare_download_seconds(const Fixture& f) {
    // The clock covers opening the file, the handle setup, the connection with its TLS handshake,
    // and the closing flush. A new handle per call means no connection is reused.
    const auto start = Clock::now();
    FILE* out = std::fopen((f.dir / "bare").c_str(), "wb");
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, f.entry.download_url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, f.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_to_file);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, out);
    const CURLcode code = curl_easy_perform(h);
    curl_easy_cleanup(h);
    std::fclose(out);
    if (code != CURLE_OK) {
        std::abort();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RangeDownloadBesideBareCurl(benchmark::State& state) {
    auto& f = fixture();
    double ours_total = 0;
    double bare_total = 0;
    for (auto _ : state) {
        Sink sink;
        std::atomic<bool> cancel{false};
        const auto start = Clock::now();
        auto update = zud::update::download_with_progress(f.context(sink, cancel), f.entry, {});
        // Read before the bare download starts, so the twin's time stays out of ours.
        const double ours = std::chrono::duration<double>(Clock::now() - start).count();
        if (!update) {
            state.SkipWithError(sink.failure.c_str());
            return;
        }
        const double bare = bare_download_seconds(f);
        ours_total += ours;
        bare_total += bare;
        // The reported time is the range download alone; the bare GET appears only in the
        // counters.
        state.SetIterationTime(ours);
    }
    state.counters["ranges_s"] = ours_total / static_cast<double>(state.iterations());
    state.counters["bare_curl_s"] = bare_total / static_cast<double>(state.iterations());
    // Above 1 the range download is the slower one: totals of 1.5 s against 1.0 s give 1.5.
    state.counters["ratio"] = ours_total / bare_total;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_RangeDownloadBesideBareCurl)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The server stalls 2 s before the body of the second range; 20 ms into the stall the
// user cancels. Timed from the cancel until the download returned.
void BM_CancelLatency(benchmark::State& state) {
    auto& f = fixture();
    double worst = 0;
    for (auto _ : state) {
        Sink sink;
        std::atomic<bool> cancel{false};
        std::atomic<Clock::rep> raised{0};
        std::thread canceller;
        // Installed anew in each iteration because it captures that iteration's cancel, raised and
        // canceller by reference.
        f.server.set_handler([&](const zud::sim::SeenRequest& r) {
            auto response = zud::sim::serve_bytes(f.body, r);
            // Ranges count from zero, so the second 1 MiB range starts at byte 1048576. By then
            // the first range has been requested and the download is under way.
            if (r.range && r.range->starts_with("bytes=1048576-")) {
                response.pause_before_body = std::chrono::seconds(2);
                // The cancel comes from its own thread so that the handler can return its response
                // and let the stall begin.
                canceller = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    // The time is stored before the flag, so a download that sees the cancel has
                    // ended after a valid start time. It is kept as a plain tick count to fit in
                    // an atomic.
                    raised = Clock::now().time_since_epoch().count();
                    cancel.store(true);
                });
            }
            return response;
        });
        auto update = zud::update::download_with_progress(f.context(sink, cancel), f.entry, {});
        const auto ended = Clock::now();
        // The end time is already taken, so the join is not measured. The thread uses locals of
        // this iteration and must finish before they go; it was never started if the second range
        // was not requested.
        if (canceller.joinable()) {
            canceller.join();
        }
        const double latency =
            std::chrono::duration<double>(ended - Clock::time_point(Clock::duration(raised)))
                .count();
        // A latency counts only if the download returned no update and reported exactly one
        // cancel.
        if (update || sink.cancelled != 1) {
            state.SkipWithError("the download was not cancelled");
            return;
        }
        // A download that noticed the cancel only after the stall would show about 1.98 s here,
        // the 2 s pause less the 20 ms.
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    // The last handler refers to locals of the finished loop, so it is replaced by one that needs
    // only the fixture.
    f.server.set_handler(
        [&f](const zud::sim::SeenRequest& r) { return zud::sim::serve_bytes(f.body, r); });
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_CancelLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
