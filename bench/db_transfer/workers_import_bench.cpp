// The workers import of 200 new employees (each with a new tag) into the realistic file
// of 1,000,000 events (bench/data), served by the database thread's worker until the
// lists are posted, beside a bare twin: the same 200 employees and tags inserted with
// bare SQLite statements in one transaction. Program and twin run interleaved on fresh
// copies of the file; the time is the program's, both means and the ratio are counters.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_data.h"
#include "common/bench_fixture.h"
#include "db/transfer/commands.h"

namespace fs = std::filesystem;
using namespace zud;

namespace {

constexpr long kEvents = 1'000'000;
// The CSV rows, the check on the posted lists and the bare twin all use this count, so both sides
// add the same number of employees.
constexpr int kNewWorkers = 200;

// Pads the number to four hex digits, so 1 gives F000000001 and 200 gives F0000000C8. Ten
// characters and the terminator fit in the buffer, and the CSV and the twin get the same tags.
std::string token_of(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "F00000%04X", i);
    return text;
}

// Holds what the database thread posts.
class HoldingSink : public bench::QuietSink {
public:
    // Each posting replaces the one before, so after a command is served the field shows the
    // newest lists.
    void apply_lists(const db::DbLists& l) override { lists = l; }
    db::DbLists lists;
};

void BM_WorkersImportIntoTheFile(benchmark::State& state) {
    const fs::path source = bench::realistic_db(kEvents);
    const fs::path csv = bench::scratch_dir() / "pracownicy.csv";
    {
        // The inner block closes the stream, which writes out its buffer before the first import
        // reads the file.
        std::ofstream out(csv);
        out << "id,firstName,lastName,position,department,rfidTags\n";
        for (int i = 1; i <= kNewWorkers; ++i)
            out << i << ",Nowa" << i << ",Osoba" << i << ",Magazyn,Dział," << token_of(i) << "\n";
    }
    std::size_t workers_after = 0;
    bench::interleave(
        state,
        [&] {
            auto sink = std::make_shared<HoldingSink>();
            // A fresh copy for each run, since the employees and tags of an earlier run would no
            // longer be new. The lists must already be posted once construction ends, because the
            // count before the import is read from them.
            bench::ServingWorker program(bench::fresh_copy(source, bench::scratch_dir() / "p"),
                                         sink, db::transfer::transfer_commands());
            const std::size_t before = sink->lists.workers->size();
            // Started after the copy and the opening, so only serving the command is timed.
            auto start = bench::Steady::now();
            program.serve(db::ImportWorkers{csv.string()});
            const double ms = bench::ms_since(start);
            workers_after = sink->lists.workers->size();
            // An import that skips or merges even one row misses the sum and marks the benchmark
            // as failed.
            if (workers_after != before + kNewWorkers)
                state.SkipWithError("the new employees are not in the posted lists");
            return ms;
        },
        [&] {
            const fs::path file = bench::fresh_copy(source, bench::scratch_dir() / "b");
            sqlite3* db = nullptr;
            sqlite3_open(file.c_str(), &db);
            auto start = bench::Steady::now();
            // One transaction for all 400 inserts; without it each would commit on its own and the
            // twin would time mostly commits.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* worker = nullptr;
            sqlite3_stmt* card = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO workers (first_name, last_name, position, department) "
                               "VALUES (?1, ?2, 'Magazyn', 'Dział')",
                               -1, &worker, nullptr);
            sqlite3_prepare_v2(db, "INSERT INTO cards (token, worker_id) VALUES (?1, ?2)", -1,
                               &card, nullptr);
            for (int i = 1; i <= kNewWorkers; ++i) {
                const std::string first = "Nowa" + std::to_string(i);
                const std::string last = "Osoba" + std::to_string(i);
                const std::string token = token_of(i);
                sqlite3_bind_text(worker, 1, first.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(worker, 2, last.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(worker);
                sqlite3_reset(worker);
                sqlite3_bind_text(card, 1, token.c_str(), -1, SQLITE_TRANSIENT);
                // Read between the two inserts: after the card's own insert this would return the
                // card's row id instead of the employee's.
                sqlite3_bind_int64(card, 2, sqlite3_last_insert_rowid(db));
                sqlite3_step(card);
                sqlite3_reset(card);
            }
            sqlite3_finalize(worker);
            sqlite3_finalize(card);
            // Inside the timed part, so the twin's time includes the cost of committing.
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            const double ms = bench::ms_since(start);
            sqlite3_close(db);
            return ms;
        });
    // Holds the count from the last program run, as each run overwrites it.
    state.counters["workers_after"] = static_cast<double>(workers_after);
}
BENCHMARK(BM_WorkersImportIntoTheFile)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_scratch();
    return 0;
}
