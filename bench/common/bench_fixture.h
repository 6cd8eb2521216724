// What the benchmarks of the database thread and the reports share: a sink and a
// poster standing in for the UI, the database thread's worker serving commands on
// the calling thread, a shell opener that opens nothing, and the interleaved run of
// the program's step beside its bare twin.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/fake/quiet_ui.h"
#include "db/ui_sink.h"
#include "db/worker.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "platform/ui_poster.h"

namespace zud::bench {

// A UI that takes everything the database thread posts and shows nothing, and a
// poster that runs posted tasks at once, on the posting thread.
using QuietSink = fake::QuietDbSink;
using fake::ImmediatePoster;

class NullOpener : public ShellOpener {
public:
    Status open(const std::string&) override { return {}; }
};

// The database thread's worker on a file, serving commands on the calling thread;
// a failed start ends the run.
struct ServingWorker {
    std::unique_ptr<db::DbWorker> worker;
    ServingWorker(const std::filesystem::path& file, std::shared_ptr<db::DbUiSink> sink,
                  db::OtherCommands other_commands = nullptr) {
        worker = std::make_unique<db::DbWorker>(
            db::DbWorkerConfig{file, std::make_shared<ImmediatePoster>(), std::move(sink),
                               std::make_shared<SystemClock>(), std::move(other_commands)});
        if (!worker->start()) {
            std::fprintf(stderr, "start failed on %s\n", file.c_str());
            std::abort();
        }
        worker->refresh_and_post();
    }
    // One command the way the thread's loop serves it: the command, then the refresh
    // that posts the lists before the next wait.
    void serve(db::DbCommand command) {
        worker->serve(std::move(command));
        worker->refresh_and_post();
    }
};

// Runs the program's step and its twin alternately (the order swapped every
// iteration); each returns the milliseconds of its measured part. The benchmark's
// time is the program's; the means of both and their ratio are counters.
inline void interleave(benchmark::State& state, const std::function<double()>& program,
                       const std::function<double()>& bare) {
    double program_ms = 0;
    double bare_ms = 0;
    long n = 0;
    for (auto _ : state) {
        double p = 0;
        double b = 0;
        if (n % 2 == 0) {
            p = program();
            b = bare();
        } else {
            b = bare();
            p = program();
        }
        program_ms += p;
        bare_ms += b;
        ++n;
        state.SetIterationTime(p / 1000.0);
    }
    if (n > 0) {
        state.counters["program_ms"] = program_ms / static_cast<double>(n);
        state.counters["bare_ms"] = bare_ms / static_cast<double>(n);
        state.counters["ratio"] = bare_ms > 0 ? program_ms / bare_ms : 0;
    }
}

}  // namespace zud::bench
