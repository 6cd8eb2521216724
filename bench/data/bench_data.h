// Realistic zud.db files for the benchmarks, and what the benchmarks share:
// fresh copies, peak memory, timing of a program case beside its bare twin.
//
// The generated file has the program's own schema and indexes and what a
// company of 200 employees accumulates: 250 tags (most assigned, some second
// tags, some unassigned), 20 terminals of both event schemes on every link,
// four reads per employee and workday (night shifts across midnight included),
// absences, corrections of downloaded events, events entered by hand (now and
// then for a colleague, on his own tag) and the terminals' housekeeping records
// (clock settings, power-ons). Every event of an employee's tag names him of its
// own (about 98% of the events), the shape in which the counts of events per
// employee have the most rows to go through.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/event_list.h"
#include "db/records.h"
#include "platform/clock.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zud::bench {

namespace fs = std::filesystem;

inline constexpr int kEmployees = 200;
inline constexpr int kTags = 250;
inline constexpr int kTerminals = 20;

// What a generated file holds besides its rows.
struct DataSpan {
    CivilDate first_day;  // first workday with events
    CivilDate last_day;   // last day with events
    // A whole month inside the span with events every workday (the last such month).
    CivilDate month_first;
    CivilDate month_last;
};

// The stored values of the generated rows: tag 1-250, terminal 1-20.
std::string tag_token(int tag);
std::string terminal_mac(int terminal);
std::int32_t terminal_model(int terminal);

// Writes a new file at `target` (replaced when present) with exactly `events` events.
DataSpan generate_realistic_db(const fs::path& target, long events);

// The span of a file generate_realistic_db would write for `events` events.
DataSpan span_of(long events);

// The generated file for `events` events, kept between runs in $ZUD_BENCH_DATA (or a
// folder under the temporary folder) and written only when missing.
fs::path realistic_db(long events);

// The generated file for `events` events in the layout of the versions before the indexes
// of events (every index of events the program makes dropped, the rest as generated), kept as
// realistic_db keeps its file. With `twins`, every tenth event is a twin of the one before
// it (all its values but the id the same): the same number of events, 10% of them twins,
// which the opening makes one with the event before.
fs::path older_realistic_db(long events, bool twins);

// A fresh copy of `source` as <dir>/zud.db (the folder emptied first), on the disk.
fs::path fresh_copy(const fs::path& source, const fs::path& dir);

// A folder under the temporary folder for one benchmark process, removed by remove_scratch.
fs::path scratch_dir();
void remove_scratch();

// The process's resident set now and its peak since reset_peak_rss, in MB.
double rss_mb();
double peak_rss_mb();
void reset_peak_rss();

// The text of a result column; empty unless it holds text.
std::string column_text(sqlite3_stmt* st, int i);

// What the database thread's lists hold, read with bare statements: the names, the tag
// map, the workers with their tags and the count of the events that go with each (those of
// his tags that name an employee of their own, counted in the pass over the events), the
// tags with their workers (the small tables joined in memory) and the events as the thread
// keeps them: every stored row read in storage
// order into compact records (texts numbered in one pool, times as numbers), the ones the
// lists leave out (a marker the terminal's model cannot send, an unusable tag) dropped,
// then sorted into list order in memory. The bare twin of a full read.
struct BareCompactLists {
    std::vector<std::string> names;
    std::vector<std::int64_t> name_ids;
    std::unordered_map<std::string, std::vector<std::string>> tag_map;
    std::vector<db::Worker> workers;
    std::vector<db::Tag> tags;
    std::shared_ptr<db::TextPool> pool;
    std::vector<db::EventRecord> events;
};
BareCompactLists bare_read_compact(sqlite3* db);

using Steady = std::chrono::steady_clock;
inline double ms_since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

}  // namespace zud::bench
