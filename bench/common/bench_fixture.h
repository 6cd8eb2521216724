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

#include "db/ui_sink.h"
#include "db/worker.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "platform/ui_poster.h"

namespace zud::bench {

// A UI that takes everything the database thread posts and shows nothing.
class QuietSink : public db::DbUiSink {
public:
    void apply_lists(const db::DbLists&) override {}
    void apply_device_list(const std::vector<db::DeviceRow>&) override {}
    void show_added_worker(std::int64_t, const std::string&) override {}
    void clear_worker_selection() override {}
    void refresh_tag_rows(const std::string&) override {}
    void ask_tag_reassignment(const std::string&, std::int64_t, const std::string&) override {}
    void clear_tag_selection() override {}
    void show_tag_has_events() override {}
    void confirm_assigned_tag_delete(const std::string&) override {}
    void apply_worker_tags(const std::vector<std::string>&) override {}
    void apply_first_worker_name(const std::string&) override {}
    void select_event_from_report(const std::string&) override {}
    void apply_database_counts(std::int64_t, std::int64_t, std::int64_t) override {}
    void apply_events_registered(std::uint32_t, std::uint32_t) override {}
    void apply_events_register_failed() override {}
    void apply_report_device_type(std::int32_t) override {}
    void apply_identity_merge(const std::string&, const std::string&) override {}
    void apply_identity_merge_failure(const std::string&, const std::string&) override {}
    void firmware_update_finished(const std::string&, std::int32_t, const std::string&) override {}
    void db_import_failed(const std::string&) override {}
    void db_import_done(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void workers_import_summary(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void file_format_error() override {}
    void show_error(const std::string&) override {}
};

// Runs posted tasks at once, on the posting thread.
class ImmediatePoster : public UiPoster {
public:
    bool post(std::function<void()> task) override {
        task();
        return true;
    }
};

class NullOpener : public ShellOpener {
public:
    std::string open(const std::string&) override { return {}; }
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
