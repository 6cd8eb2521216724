// What the reports' bare twins share: the period's events of the employees read with
// one SQL statement, and a bare pairing of the typed scheme (its own state machine,
// none of the program's code) into lines of work, breaks and remote work.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zud::bench {

struct BareEvent {
    std::int64_t at;  // seconds since the epoch
    char marker;      // 'S' start, 'T' stop, 'B' break, 'R' remote
};

struct BareLine {
    std::int64_t start;  // seconds since the epoch
    std::int64_t end;
    std::uint32_t worker;  // 0 for employee 1
    char kind;             // 'W', 'B', 'R', 'E' (an error)
    bool remark;
};

inline std::int64_t bare_digits(const unsigned char* p, int n) {
    std::int64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's days_from_civil).
inline std::int64_t bare_days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since the epoch.
inline std::int64_t bare_seconds_of(const unsigned char* t) {
    return bare_days_from_civil(bare_digits(t, 4), static_cast<unsigned>(bare_digits(t + 5, 2)),
                                static_cast<unsigned>(bare_digits(t + 8, 2))) *
               86400 +
           bare_digits(t + 11, 2) * 3600 + bare_digits(t + 14, 2) * 60 + bare_digits(t + 17, 2);
}

// The typed-scheme events of employees 1..`employees` (or of `worker` alone) stored on
// [from, to) (texts "YYYY-MM-DD"), by employee (index 0 for employee 1), in time order.
inline std::vector<std::vector<BareEvent>> bare_read_events(sqlite3* db, int employees,
                                                            const std::string& from,
                                                            const std::string& to,
                                                            std::int64_t worker = 0) {
    sqlite3_stmt* st = nullptr;
    const std::string sql =
        std::string(
            "SELECT c.worker_id, e.occurred_at, e.event_marker FROM events e JOIN cards "
            "c ON c.id = e.card_id LEFT JOIN devices d ON d.id = e.device_id WHERE ") +
        (worker != 0 ? "c.worker_id = ?3" : "c.worker_id IS NOT NULL") +
        " AND e.occurred_at >= ?1 AND e.occurred_at < ?2 AND e.event_type = 'RFID' AND "
        "e.event_source IS NOT 'DELETED' AND (d.model_number = 716 OR (e.event_source = 'APP' "
        "AND e.event_marker NOT IN ('NA', 'NA_SIMPLE')))";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, to.c_str(), -1, SQLITE_STATIC);
    if (worker != 0)
        sqlite3_bind_int64(st, 3, worker);
    std::vector<std::vector<BareEvent>> by_worker(static_cast<std::size_t>(employees));
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(st, 0);
        const auto* marker = sqlite3_column_text(st, 2);
        if (id < 1 || id > employees || marker == nullptr || sqlite3_column_bytes(st, 1) != 20)
            continue;
        const char m = marker[0] == 'S' ? (marker[2] == 'a' ? 'S' : 'T') : marker[0];
        if (m != 'S' && m != 'T' && m != 'B' && m != 'R')
            continue;
        by_worker[static_cast<std::size_t>(id - 1)].push_back(
            {bare_seconds_of(sqlite3_column_text(st, 1)), m});
    }
    sqlite3_finalize(st);
    return by_worker;
}

// The typed scheme's pairing, bare: every mark closes the open period and opens its own.
inline void bare_pair(std::vector<BareEvent>& events, std::uint32_t worker,
                      std::vector<BareLine>& out) {
    std::stable_sort(events.begin(), events.end(),
                     [](const BareEvent& a, const BareEvent& b) { return a.at < b.at; });
    bool open = false;
    for (const BareEvent& e : events) {
        const std::int64_t t = (e.at + 30) / 60 * 60;
        if (e.marker == 'T') {
            if (open) {
                out.back().end = t;
                open = false;
            } else {
                out.push_back({t, t, worker, 'E', true});
            }
            continue;
        }
        if (open)
            out.back().end = t;
        out.push_back({t, t, worker, e.marker == 'S' ? 'W' : e.marker, !open && e.marker != 'S'});
        open = true;
    }
    if (open)
        out.back().remark = true;
}

}  // namespace zud::bench
