// The safety copy an opening takes before a clean-up, on realistic files of 10k, 100k and
// 1M events: the first copy (no kept copy beside zud.db is like it), and the same copy
// again beside the kept one it equals (the same file put back and cleaned up again), which
// compares the bytes and keeps no second copy. Counters: the copy's size and what the
// copies beside zud.db hold afterwards, in MB.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>

#include "bench_data.h"
#include "db/safety_copy.h"
#include "platform/fake/fakes.h"

namespace {

namespace fs = std::filesystem;
using namespace zud;
using namespace zud::bench;

double copies_mb(const fs::path& folder) {
    double bytes = 0;
    for (const auto& copy : db::safety_copies_in(folder)) {
        bytes += static_cast<double>(fs::file_size(copy));
    }
    return bytes / 1e6;
}

void BM_SafetyCopy(benchmark::State& state) {
    const long events = state.range(0);
    const bool again = state.range(1) != 0;
    const fs::path db_path = fresh_copy(realistic_db(events), scratch_dir() / "kopie");
    const fs::path folder = db_path.parent_path();
    SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
    fake::FakeClock clock;
    clock.set_utc(2025, 3, 14, 6, 30);
    double copy_mb = 0;
    for (auto _ : state) {
        for (const auto& copy : db::safety_copies_in(folder)) {
            fs::remove(copy);
        }
        if (again) {
            db::SafetyCopy first(db_path, clock);
            if (!first.ensure(db)) {
                state.SkipWithError("no copy");
                return;
            }
            clock.at += std::chrono::hours(24);
        }
        const auto start = Steady::now();
        db::SafetyCopy copy(db_path, clock);
        const bool taken = static_cast<bool>(copy.ensure(db));
        state.SetIterationTime(ms_since(start) / 1000.0);
        if (!taken) {
            state.SkipWithError("no copy");
            return;
        }
        copy_mb = static_cast<double>(fs::file_size(*copy.path())) / 1e6;
        clock.at += std::chrono::hours(24);
    }
    state.counters["copy_mb"] = copy_mb;
    state.counters["beside_mb"] = copies_mb(folder);
}

}  // namespace

int main(int argc, char** argv) {
    for (long size : {10000L, 100000L, 1000000L}) {
        for (long again : {0L, 1L}) {
            benchmark::RegisterBenchmark("BM_SafetyCopy", BM_SafetyCopy)
                ->Args({size, again})
                ->ArgNames({"events", "again"})
                ->Iterations(size >= 1000000 ? 3 : 10)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_scratch();
    return 0;
}
