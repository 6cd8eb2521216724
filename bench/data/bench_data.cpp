/*
 * Generates a repeatable attendance database for the benchmarks, caches it on disk, and supplies
 * the copies, memory figures and bare reading that go with it. EventStream invents rows day by day
 * from a fixed seed and hands them to a callback, so the same row total drives both the inserts of
 * generate_realistic_db and the dry run of span_of. realistic_db keeps the finished file under a
 * name that carries total and version, older_realistic_db derives an unindexed variant from it,
 * and fresh_copy gives a run its own file. bare_read_compact reads such a file with plain SQL and
 * in-memory joins into the program's record types.
 */
#include "bench_data.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/rules.h"
#include "db/schema.h"
#include "db/text.h"

namespace zud::bench {

namespace {

using namespace std::chrono;

// Raise when the generated rows change, so a kept file is written again.
constexpr int kGeneratorVersion = 3;

// Picked by employee number modulo the table size, so reordering or resizing a name table changes
// the generated rows and calls for a new kGeneratorVersion.
constexpr std::array<const char*, 20> kFirstNames = {
    "Jan",       "Anna",    "Piotr",    "Katarzyna", "Tomasz",  "Małgorzata", "Paweł",
    "Agnieszka", "Michał",  "Ewa",      "Krzysztof", "Joanna",  "Łukasz",     "Zofia",
    "Marek",     "Barbara", "Grzegorz", "Dorota",    "Andrzej", "Żaneta"};
constexpr std::array<const char*, 25> kLastNames = {
    "Kowalski",    "Nowak",     "Wiśniewski", "Wójcik",    "Kowalczyk",  "Kamiński",  "Lewandowski",
    "Zieliński",   "Szymański", "Woźniak",    "Dąbrowski", "Kozłowski",  "Jankowski", "Mazur",
    "Kwiatkowski", "Krawczyk",  "Piotrowski", "Grabowski", "Nowakowski", "Pawłowski", "Michalski",
    "Nowicki",     "Adamczyk",  "Dudek",      "Zając"};
constexpr std::array<const char*, 7> kPositions = {"Operator", "Magazynier", "Kierowca", "Księgowy",
                                                   "Spawacz",  "Technolog",  "Kierownik"};
constexpr std::array<const char*, 5> kDepartments = {"Produkcja", "Logistyka", "Biuro",
                                                     "Utrzymanie ruchu", "Jakość"};
// Indexed by terminal number modulo four: terminal 1 is a 716, 2 a 715, 3 a 725 and 4 a 716 again,
// so half of each run of four are typed terminals.
constexpr std::array<std::int32_t, 4> kModels = {716, 716, 715, 725};

// One generated event row.
struct Row {
    // Given by EventStream::run just before the row is emitted, counting up from 1 in the order of
    // emission.
    std::int64_t id = 0;
    std::int64_t card = 0;  // 0: NULL
    // The employee the event itself names, which may differ from the owner of the tag. Like device
    // and based_on, 0 is stored as NULL through Stmt::id.
    std::int64_t worker = 0;
    std::int64_t device = 0;
    sys_seconds at;
    const char* type = "RFID";
    // A null pointer is stored as NULL. The three text fields point at string literals, so copying
    // a row into its correction needs no care for their lifetime.
    const char* marker = nullptr;
    const char* source = "USB";
    std::int64_t based_on = 0;
};

// The fields are fixed in width, 20 characters for these years, so that text order is time order
// and bare_read_events can take the digits from fixed positions: 5:07 on 6 January 2020 becomes
// "2020-01-06T05:07:00Z".
std::string stored_time(sys_seconds t) {
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{t - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return text;
}

CivilDate civil(sys_days d) {
    year_month_day ymd{d};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

// Used both for the devices table and for choosing the markers, so the two agree on what a
// terminal can record.
std::int32_t model_of_terminal(int terminal) {
    return kModels[static_cast<std::size_t>(terminal) % kModels.size()];
}

// Terminals 1, 4, 5, 8 and so on: their events carry Start, Break, Remote or Stop, while those of
// the others carry NA.
bool typed_terminal(int terminal) {
    return model_of_terminal(terminal) == 716;
}

// The employee's terminal: every terminal serves ten employees.
int terminal_of(int employee) {
    // Numbers wrap after the last terminal: employee 1 and employee kTerminals + 1 both read at
    // terminal 1.
    return (employee - 1) % kTerminals + 1;
}

// Employees 7, 17, 27 and so on. Their shift starts after 21:00 and runs past midnight, so rows of
// one generated day can bear the next date.
bool night_shift(int employee) {
    return employee % 10 == 7;
}

// Writes the day-by-day events through `emit` until `total` rows were produced.
// The rows of one day come in time order (as downloads deliver them), their
// corrections after them.
class EventStream {
public:
    // The total counts corrections as well as first-hand events, so it is the exact number of rows
    // emitted.
    explicit EventStream(long total) : total_(total) {}

    // Runs once per object, since the counters are not reset and a second call would emit nothing.
    // The row passed to `emit` is a reference into a buffer reused for the next day, so the
    // callback must copy what it wants to keep.
    template <class Emit>
    DataSpan run(Emit&& emit) {
        // One generator with a fixed seed feeds every random choice below, in sequence. Adding,
        // removing or moving a single draw shifts all later rows, which is a reason to raise
        // kGeneratorVersion.
        std::mt19937 random(20240601);
        const sys_days start = sys_days{year{2020} / January / 6};  // a Monday
        sys_days day = start;
        sys_days last_day = start;
        std::vector<Row> rows;
        std::vector<Row> later;
        // Whole days are built first and cut at the total while being emitted, so the last day may
        // be partial. With a total of 0 the loop is skipped and the span is the start day alone.
        while (produced_ < total_) {
            weekday wd{day};
            const bool workday = wd != Saturday && wd != Sunday;
            rows.clear();
            later.clear();
            for (int t = 1; t <= kTerminals; ++t) {
                if (wd == Monday) {
                    rows.push_back(
                        housekeeping(t, day + hours(5) + seconds(random() % 60), "PowerON"));
                }
                // The first of a month gets a Date row, and a Monday on the 2nd or 3rd gets
                // another after a weekend start: February 2020 begins on a Saturday, so both the
                // 1st and Monday the 3rd have one. A Monday that is itself the 1st still yields
                // one row.
                if (year_month_day{day}.day() == std::chrono::day{1} ||
                    (wd == Monday && year_month_day{day}.day() <= std::chrono::day{3})) {
                    rows.push_back(
                        housekeeping(t, day + hours(5) + minutes(1) + seconds(t), "Date"));
                }
            }
            // Weekend days pass with at most the Date rows above. Friday's night shift still
            // reaches into Saturday, because its rows belong to the day the shift began.
            if (workday) {
                for (int e = 1; e <= kEmployees; ++e) {
                    employee_day(random, e, day, start, rows);
                }
                former_employees(random, day, start, rows);
            }
            // Rows were collected terminal by terminal and employee by employee; sorting gives
            // them ids in time order within the day. The sort is stable, so equal times keep the
            // order of collection and the ids stay repeatable.
            std::stable_sort(rows.begin(), rows.end(),
                             [](const Row& a, const Row& b) { return a.at < b.at; });
            for (Row& row : rows) {
                if (produced_ >= total_) {
                    break;
                }
                // The id has to be set before the emit and before the correction below, which
                // refers back to it.
                row.id = ++next_id_;
                emit(row);
                ++produced_;
                // Taken from the row and not from `day`, as a night shift's last reads fall on the
                // following date.
                last_day = max(last_day, floor<days>(row.at));
                // Corrections: an event now and then is edited by hand (the original marked
                // deleted, the correction pointing at it), some minutes off.
                if (row.card != 0 && random() % 250 == 0) {
                    // The copy keeps tag, employee, type and marker. Device 0 becomes NULL,
                    // because a correction comes from the program and not from a terminal.
                    Row fix = row;
                    fix.device = 0;
                    fix.source = "APP";
                    fix.based_on = row.id;
                    fix.at = row.at + minutes(1 + random() % 9);
                    later.push_back(fix);
                    // The original has already been emitted with its first source, so its id is
                    // only noted here; generate_realistic_db marks it deleted after the stream has
                    // ended.
                    deleted_.push_back(row.id);
                }
            }
            // Corrections take their ids after the whole day's rows, so a correction at 05:10 has
            // a higher id than a read at 13:30 of the same day.
            for (Row& fix : later) {
                if (produced_ >= total_) {
                    break;
                }
                fix.id = ++next_id_;
                emit(fix);
                ++produced_;
            }
            day += days(1);
        }
        DataSpan span;
        span.first_day = civil(start);
        span.last_day = civil(last_day);
        // The last whole month inside the span.
        year_month last_month = year_month_day{last_day}.year() / year_month_day{last_day}.month();
        // A month counts as whole only if the span reaches its last day. Data ending on 17 March
        // 2020 steps back to February, giving 1 to 29 February.
        if (sys_days{last_month / last} != last_day) {
            last_month -= months(1);
        }
        // The first month starts before the data does, on 1 January against 6 January, so a span
        // ending in January 2020, or stepped back to December, falls through to the whole span
        // instead.
        if (sys_days{last_month / 1} >= start) {
            span.month_first = civil(sys_days{last_month / 1});
            span.month_last = civil(sys_days{last_month / last});
        } else {
            span.month_first = span.first_day;
            span.month_last = span.last_day;
        }
        return span;
    }

    // Ids of the downloaded events that were corrected (marked deleted).
    const std::vector<std::int64_t>& deleted() const { return deleted_; }

private:
    // Leaves tag, employee and marker unset, so these rows are stored with NULL there and are
    // passed over when corrections are drawn.
    Row housekeeping(int terminal, sys_seconds at, const char* type) {
        Row row;
        row.device = terminal;
        row.at = at;
        row.type = type;
        return row;
    }

    // Appends the reads of one employee for one working day, or none on an absence. The rows are
    // not in order among employees; run sorts them afterwards.
    template <class Random>
    void employee_day(Random& random, int e, sys_days day, sys_days start, std::vector<Row>& rows) {
        // Absences: two weeks of holiday twice a year, a sick day now and then.
        const auto index = (day - start).count();
        const auto year_day = index % 365;
        // The holidays are fixed by employee number. The first begins on day 0 to 149 and the
        // second on day 180 to 329, so they cannot overlap or cross the end of the 365 days.
        // Employee 1 is away on days 37 to 50 and 233 to 246.
        const long holiday1 = (e * 37) % 150;
        const long holiday2 = 180 + (e * 53) % 150;
        // The sick-day draw comes last, so it is made only outside a holiday; about one remaining
        // day in fifty is lost.
        if ((year_day >= holiday1 && year_day < holiday1 + 14) ||
            (year_day >= holiday2 && year_day < holiday2 + 14) || random() % 50 == 0) {
            return;
        }
        const int terminal = terminal_of(e);
        const bool typed = typed_terminal(terminal);
        // Employees 1-30 lost their first tag half a year in and use their second one since.
        std::int64_t card = e;
        // Employee 5 switches on day 186. The new tag's number must match the second tags that
        // write_small_tables assigns, or the events would join to somebody else.
        if (e <= 30 && index > 180 + e) {
            card = kEmployees + e;
        }
        // The shift starts at 05:00 or 21:00 plus up to 49 minutes and 59 seconds, and the other
        // times of the day are measured from there.
        sys_seconds base = night_shift(e) ? day + hours(21) : day + hours(5);
        base += minutes(random() % 50) + seconds(random() % 60);
        const bool remote = typed && random() % 30 == 0;
        const char* typed_marks[] = {"Start", remote ? "Remote" : "Break", "Start", "Stop"};
        // Minutes from the start of the shift. Each read is later moved by less than 20 minutes,
        // and the smallest gap is 30, so the four marks keep their order.
        const int offsets[] = {0, 4 * 60, 4 * 60 + 30, 8 * 60 + 30};
        // Now and then one read is missing (a forgotten Stop, a skipped break).
        const int skipped = random() % 80 == 0 ? static_cast<int>(random() % 4) : -1;
        for (int i = 0; i < 4; ++i) {
            if (i == skipped) {
                continue;
            }
            Row row;
            row.card = card;
            row.worker = e;
            row.device = terminal;
            row.at = base + minutes(offsets[i] + static_cast<int>(random() % 20)) +
                     seconds(random() % 60);
            row.marker = typed ? typed_marks[i] : "NA";
            rows.push_back(row);
        }
        // An event entered by hand (the program's own user) on some days.
        if (random() % 300 == 0) {
            // This row has no terminal, as device stays 0. It lies 9 hours or more after the base
            // while the regular Stop comes before 8 hours 50 minutes, so on a typed terminal it
            // usually is a second Stop with nothing open.
            Row row;
            row.card = card;
            // Now and then entered for a colleague on this employee's tag.
            row.worker = index % 5 == 0 ? e % kEmployees + 1 : e;
            row.at = base + hours(9) + minutes(random() % 60);
            row.marker = typed ? "Stop" : "NA_SIMPLE";
            row.source = "APP";
            rows.push_back(row);
        }
    }

    // Tags 241-250 belonged to employees who left after the first year (unassigned
    // now); tags 231-240 are spare, read now and then by visitors.
    template <class Random>
    void former_employees(Random& random, sys_days day, sys_days start, std::vector<Row>& rows) {
        // Counts calendar days from the start, so the year ends after 365 days although the method
        // is called on working days alone.
        const auto index = (day - start).count();
        if (index < 365) {
            for (int k = 0; k < 10; ++k) {
                for (int i = 0; i < 4; ++i) {
                    // The employee stays unset: the tag has no owner now, and the event names
                    // nobody either.
                    Row row;
                    row.card = 241 + k;
                    row.device = k + 1;
                    // Hours 6, 8, 10 and 12 with less than an hour added, so the four reads stay
                    // in order and alternate as two Start and Stop pairs on a typed terminal.
                    row.at =
                        day + hours(6 + 2 * i) + minutes(random() % 60) + seconds(random() % 60);
                    row.marker = typed_terminal(k + 1) ? (i % 2 ? "Stop" : "Start") : "NA";
                    rows.push_back(row);
                }
            }
        }
        if (random() % 3 == 0) {
            Row row;
            // Chosen among ten tags that write_small_tables leaves without an owner, so these
            // events join to a tag but to no employee.
            row.card = 231 + random() % 10;
            row.device = 1;  // a K716 at the entrance
            row.at = day + hours(10) + minutes(random() % 60) + seconds(random() % 60);
            row.marker = "Start";
            rows.push_back(row);
        }
    }

    long total_;
    long produced_ = 0;
    std::int64_t next_id_ = 0;
    // Filled while run works, so it is complete only after run has returned.
    std::vector<std::int64_t> deleted_;
};

// Takes the results of prepare, exec and step alike, which is why DONE and ROW pass as success.
// The message is read from the connection at once, before another call on it can replace the text.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

void exec(sqlite3* db, const std::string& sql) {
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// A prepared statement that is bound and run again for many rows. It finalizes its handle on
// destruction, so it must not be copied, and it has to go out of scope before the connection is
// closed.
struct Stmt {
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, sql);
    }
    ~Stmt() { sqlite3_finalize(st); }
    void text(int i, const std::string& v) {
        // SQLite takes its own copy, because callers pass temporaries such as the result of
        // stored_time, which are gone before run steps the statement.
        sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void text(int i, const char* v) {
        if (v) {
            // No copy is made here, so the pointer must stay valid until the statement has run.
            // The callers pass string literals and entries of constant tables.
            sqlite3_bind_text(st, i, v, -1, SQLITE_STATIC);
        } else {
            // The null has to be bound explicitly: a reset keeps earlier bindings, and skipping
            // the call would repeat the previous row's text.
            sqlite3_bind_null(st, i);
        }
    }
    // Turns the generator's 0 for "none" into NULL. It suits columns where 0 is not a real id.
    void id(int i, std::int64_t v) {
        if (v != 0) {
            sqlite3_bind_int64(st, i, v);
        } else {
            sqlite3_bind_null(st, i);
        }
    }
    // Resetting readies the statement for the next row but leaves its parameters bound, so each
    // row must bind every parameter it uses.
    void run() {
        check(sqlite3_step(st), db_, sqlite3_sql(st));
        sqlite3_reset(st);
    }
    sqlite3* db_;
    sqlite3_stmt* st = nullptr;
};

}  // namespace

// The base plus 7919 for each tag number, as ten upper-case hex digits, so different tags get
// different tokens: tag 1 is "04A0001EEF".
std::string tag_token(int tag) {
    char text[16];
    std::snprintf(
        text, sizeof text, "%010llX",
        static_cast<unsigned long long>(0x04A0000000ULL + static_cast<unsigned>(tag) * 7919ULL));
    return text;
}

// Each of the last three bytes grows with the terminal number: terminal 1 is "A4:CF:12:11:23:37".
// The last byte keeps its two digits up to terminal 29.
std::string terminal_mac(int terminal) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "A4:CF:12:%02X:%02X:%02X", 0x10 + terminal, 0x20 + 3 * terminal,
                  0x30 + 7 * terminal);
    return mac;
}

std::int32_t terminal_model(int terminal) {
    return model_of_terminal(terminal);
}

namespace {

// Must run inside the open transaction and before the events, which refer to these ids. The
// numbers follow the generator: device t, employee e and tag t are the ones that EventStream
// writes into its rows.
void write_small_tables(sqlite3* db) {
    Stmt device(db,
                "INSERT INTO devices (id, mac, alias, server_auth, model_number, connection) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    static const char* const aliases[] = {"Wejście główne", "Hala A", "Magazyn", "Biuro", ""};
    for (int t = 1; t <= kTerminals; ++t) {
        sqlite3_bind_int64(device.st, 1, t);
        device.text(2, terminal_mac(t));
        // Odd terminals have a NULL alias, and an even one takes a name or, as terminal 8 does,
        // the empty text. Both cases make bare_read_small fall back to the MAC.
        device.text(3, t % 2 == 0 ? aliases[(t / 2) % 5] : nullptr);
        const int link = t % 3 + 1;
        device.text(4, link == 3 ? "tajne" : nullptr);
        sqlite3_bind_int64(device.st, 5, model_of_terminal(t));
        sqlite3_bind_int64(device.st, 6, link);
        device.run();
    }
    Stmt worker(db,
                "INSERT INTO workers (id, first_name, last_name, position, department) VALUES (?1, "
                "?2, ?3, ?4, ?5)");
    std::set<std::string> seen;
    for (int e = 1; e <= kEmployees; ++e) {
        std::string first = kFirstNames[static_cast<std::size_t>(e) % kFirstNames.size()];
        std::string last = kLastNames[static_cast<std::size_t>(e * 7 + e / 25) % kLastNames.size()];
        const char* position =
            e % 9 == 0 ? nullptr : kPositions[static_cast<std::size_t>(e) % kPositions.size()];
        const char* department =
            e % 11 == 0 ? nullptr
                        : kDepartments[static_cast<std::size_t>(e / 3) % kDepartments.size()];
        std::string key = first + "|" + last + "|" + (position ? position : "") + "|" +
                          (department ? department : "");
        // An employee who repeats an earlier one's names, position and department gets his number
        // added to the last name, so employee 140 would become "Nowak-140". A missing position or
        // department counts as empty text in the comparison.
        if (!seen.insert(key).second) {
            last.append(1, '-').append(std::to_string(e));
        }
        sqlite3_bind_int64(worker.st, 1, e);
        worker.text(2, first);
        worker.text(3, last);
        worker.text(4, position);
        worker.text(5, department);
        worker.run();
    }
    Stmt card(db, "INSERT INTO cards (id, token, worker_id) VALUES (?1, ?2, ?3)");
    for (int t = 1; t <= kTags; ++t) {
        sqlite3_bind_int64(card.st, 1, t);
        card.text(2, tag_token(t));
        // The first kEmployees tags go to the employee of the same number, the next 30 are second
        // tags of employees 1 to 30, and the rest have no owner.
        card.id(3, t <= kEmployees ? t : (t <= kEmployees + 30 ? t - kEmployees : 0));
        card.run();
    }
}

}  // namespace

// Runs the whole generator and drops the rows, so the dates are those of the file made with the
// same total, at the cost of generating but without opening a database.
DataSpan span_of(long events) {
    EventStream stream(events);
    return stream.run([](const Row&) {});
}

// Replaces whatever is at `target`. A failure throws and can leave a partial file behind, so
// realistic_db passes a temporary name.
DataSpan generate_realistic_db(const fs::path& target, long events) {
    std::error_code ec;
    fs::remove(target, ec);
    // A rollback journal left beside the old file could otherwise be applied by SQLite to the new
    // one of the same name.
    fs::remove(fs::path(target.string() + "-journal"), ec);
    sqlite3* db = nullptr;
    if (sqlite3_open(target.c_str(), &db) != SQLITE_OK) {
        throw std::runtime_error("cannot create " + target.string());
    }
    DataSpan span;
    try {
        exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
        for (const auto& statement : db::create_schema()) {
            exec(db, statement);
        }
        exec(db, "BEGIN");
        write_small_tables(db);
        Stmt insert(
            db,
            "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source, based_on_event_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
            "?7, ?8, ?9)");
        EventStream stream(events);
        span = stream.run([&](const Row& row) {
            sqlite3_bind_int64(insert.st, 1, row.id);
            insert.id(2, row.card);
            insert.id(3, row.worker);
            insert.id(4, row.device);
            insert.text(5, stored_time(row.at));
            insert.text(6, row.type);
            insert.text(7, row.marker);
            insert.text(8, row.source);
            insert.id(9, row.based_on);
            insert.run();
        });
        Stmt mark(db, "UPDATE events SET event_source = 'DELETED' WHERE id = ?1");
        // The ids exist only after the stream has ended. The update still belongs to the same
        // transaction as the inserts.
        for (std::int64_t id : stream.deleted()) {
            sqlite3_bind_int64(mark.st, 1, id);
            mark.run();
        }
        exec(db, "COMMIT");
        // Creating the indexes after the load builds each once over the final rows instead of
        // maintaining it through every insert and update.
        for (const auto& statement : db::event_index_statements()) {
            exec(db, statement);
        }
        exec(db, "PRAGMA journal_mode = DELETE");
    } catch (...) {
        // The statements were local to the try block and are finalized by now, so the connection
        // can really close before the exception goes on.
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return span;
}

// Returns the kept file and generates it only if it is absent. The default directory carries the
// user id, so users of one machine don't share files; an empty ZUD_BENCH_DATA counts as unset.
fs::path realistic_db(long events) {
    const char* kept = std::getenv("ZUD_BENCH_DATA");
    fs::path dir = kept && *kept
                       ? fs::path(kept)
                       : fs::temp_directory_path() / ("zud-bench-data-" + std::to_string(getuid()));
    fs::create_directories(dir);
    fs::path file =
        dir / ("zud_" + std::to_string(events) + "_v" + std::to_string(kGeneratorVersion) + ".db");
    if (!fs::exists(file)) {
        // The process id keeps two runs from writing the same temporary file. The rename inside
        // one directory puts the file in place in one step, so the final name stands for a
        // finished file.
        fs::path part = dir / (file.filename().string() + ".part" + std::to_string(getpid()));
        generate_realistic_db(part, events);
        fs::rename(part, file);
    }
    return file;
}

// Builds on the current file of realistic_db, and the name extends that file's stem, so a new
// generator version also leads to a new older file.
fs::path older_realistic_db(long events, bool twins) {
    const fs::path source = realistic_db(events);
    const fs::path file = source.parent_path() /
                          (source.stem().string() + (twins ? "_older2_twins.db" : "_older2.db"));
    if (fs::exists(file)) {
        return file;
    }
    const fs::path part =
        file.parent_path() / (file.filename().string() + ".part" + std::to_string(getpid()));
    fs::copy_file(source, part, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    // The layout before the program indexed its events.
    std::string sql =
        "DROP INDEX idx_events_uniq_with_card; DROP INDEX idx_events_uniq_no_card; DROP INDEX "
        "idx_events_natural; DROP INDEX idx_events_device; DROP INDEX idx_events_based_on; DROP "
        "INDEX idx_events_worker;";
    // Comes after the drops, so that no unique index among them can refuse the repeated rows.
    // Event 20 becomes a copy of event 19; ids ending in 9 are not updated themselves, so the
    // order of the updates does not matter.
    if (twins) {
        // Each tenth event takes every value of the one before it but its id.
        sql +=
            "UPDATE events SET (card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source, based_on_event_id) = (SELECT p.card_id, p.worker_id, "
            "p.device_id, p.occurred_at, p.event_type, p.event_marker, p.event_source, "
            "p.based_on_event_id FROM events p WHERE p.id = events.id - 1) WHERE id % 10 = 0 "
            "AND id > 1;";
    }
    // Rewrites the file without the pages that the dropped indexes freed, which would otherwise
    // stay in it and distort its size.
    sql += "VACUUM;";
    char* error = nullptr;
    // Opened without the create flag, so a missing copy is an error and not a new empty database.
    const bool ok =
        sqlite3_open_v2(part.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    // The message is copied before the two calls below release the memory it lives in.
    const std::string why = error ? error : (db ? sqlite3_errmsg(db) : "open failed");
    sqlite3_free(error);
    sqlite3_close(db);
    if (!ok) {
        fs::remove(part);
        throw std::runtime_error("the older file could not be written: " + why);
    }
    fs::rename(part, file);
    return file;
}

// Deletes `dir` with everything in it, including journals of an earlier run, so it must be a
// directory kept for this purpose and must not contain `source`.
fs::path fresh_copy(const fs::path& source, const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    fs::copy_file(source, dir / "zud.db");
    // The copy goes to the disk before the timed work: otherwise the first sync of the
    // timed work flushes the whole copy too, and the figure measures the copy.
    const int fd = ::open((dir / "zud.db").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("the copy of " + source.string() + " did not reach the disk");
    }
    ::close(fd);
    return dir / "zud.db";
}

// One directory per process, made on the first call and returned by the later ones. mkdtemp writes
// the chosen name into the string itself, hence the modifiable buffer.
fs::path scratch_dir() {
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "zud_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        return fs::path(pattern);
    }();
    return dir;
}

// Meant for the end of the run: scratch_dir keeps returning the removed path afterwards and does
// not make it again. Errors while deleting are ignored.
void remove_scratch() {
    std::error_code ec;
    fs::remove_all(scratch_dir(), ec);
}

namespace {
// Finds the line of the key and returns its number in megabytes; a line with 2048 kB gives 2. The
// colon in the prefix keeps a longer key with the same beginning from matching. An unreadable file
// or an absent key gives 0.
double status_mb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;  // kB
        }
    }
    return 0;
}
}  // namespace

double rss_mb() {
    return status_mb("VmRSS");
}

double peak_rss_mb() {
    return status_mb("VmHWM");
}

// Call it right before the step to be measured, so that peak_rss_mb then tells the peak since this
// point and not that of the preparation.
void reset_peak_rss() {
    // "5" resets the peak resident set size the kernel keeps for the process.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// NULL and values of other types come back as empty text. The result is a copy, so it outlives the
// next step of the statement.
std::string column_text(sqlite3_stmt* st, int i) {
    if (sqlite3_column_type(st, i) != SQLITE_TEXT) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
}

namespace {

struct BareCard {
    std::string token;
    std::optional<std::int64_t> worker;
};
struct BareDevice {
    std::int32_t model;
    std::int32_t connection;
    // The alias, or the MAC where the alias is NULL or empty.
    std::string alias;
};
// The workers, tags and terminals: the lists' names, workers and tags in `out`, the
// cards, worker names and terminals for joining the events in memory.
void bare_read_small(sqlite3* db, BareCompactLists& out,
                     std::unordered_map<std::int64_t, std::string>& names,
                     std::unordered_map<std::int64_t, BareCard>& cards,
                     std::unordered_map<std::int64_t, BareDevice>& devices) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, first_name, last_name, position, department FROM workers",
                       -1, &st, nullptr);
    // Holds positions and not pointers, because out.workers can move its elements while it grows.
    std::unordered_map<std::int64_t, std::size_t> worker_at;
    while (sqlite3_step(st) == SQLITE_ROW) {
        db::Worker w;
        w.id = sqlite3_column_int64(st, 0);
        w.firstName = column_text(st, 1);
        w.lastName = column_text(st, 2);
        w.position = column_text(st, 3);
        w.department = column_text(st, 4);
        std::string name = w.firstName + " " + w.lastName;
        out.names.push_back(name);
        out.name_ids.push_back(w.id);
        names.emplace(w.id, std::move(name));
        worker_at.emplace(w.id, out.workers.size());
        out.workers.push_back(std::move(w));
    }
    sqlite3_finalize(st);
    // Read after the workers, since the owner's name and position are looked up here. The lookups
    // insert a default for an unknown id, so a card's worker_id must refer to an existing worker.
    sqlite3_prepare_v2(db, "SELECT id, token, worker_id FROM cards", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        BareCard card{column_text(st, 1), std::nullopt};
        db::Tag tag;
        tag.id = sqlite3_column_int64(st, 0);
        tag.token = card.token;
        if (sqlite3_column_type(st, 2) == SQLITE_INTEGER) {
            card.worker = sqlite3_column_int64(st, 2);
            tag.worker_id = card.worker;
            tag.joined_worker_name = names[*card.worker];
            // Keyed by full name, so the tags of employees with the same first and last name
            // gather under one entry.
            out.tag_map[names[*card.worker]].push_back(card.token);
            out.workers[worker_at[*card.worker]].joined_tag_tokens.push_back(card.token);
        }
        out.tags.push_back(std::move(tag));
        cards.emplace(sqlite3_column_int64(st, 0), std::move(card));
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT id, model_number, alias, mac, connection FROM devices", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string alias = column_text(st, 2);
        devices.emplace(sqlite3_column_int64(st, 0),
                        BareDevice{sqlite3_column_int(st, 1), sqlite3_column_int(st, 4),
                                   alias.empty() ? column_text(st, 3) : alias});
    }
    sqlite3_finalize(st);
}

}  // namespace

// Joins in memory: the small tables go into maps first, then the events are read in a single pass,
// filtered and sorted. `pool` turns repeated texts into numbers, and the result shares ownership
// of it so that the numbers can still be resolved.
BareCompactLists bare_read_compact(sqlite3* db) {
    BareCompactLists out;
    std::unordered_map<std::int64_t, std::string> names;
    std::unordered_map<std::int64_t, BareCard> cards;
    std::unordered_map<std::int64_t, BareDevice> devices;
    bare_read_small(db, out, names, cards, devices);
    out.pool = std::make_shared<db::TextPool>();
    db::TextPool& pool = *out.pool;
    // The joined texts numbered once per card and terminal.
    struct CardTexts {
        std::uint32_t token;
        std::uint32_t worker_name;
        // Points into `cards`, which is not changed after this, so the address holds for the whole
        // read.
        const BareCard* card;
    };
    std::unordered_map<std::int64_t, CardTexts> card_texts;
    for (const auto& [id, card] : cards) {
        card_texts.emplace(id,
                           CardTexts{pool.intern(card.token),
                                     card.worker ? pool.intern(names[*card.worker]) : 0, &card});
    }
    std::unordered_map<std::int64_t, std::uint32_t> aliases;
    for (const auto& [id, device] : devices) {
        aliases.emplace(id, pool.intern(device.alias));
    }
    // A column holds a handful of distinct texts: the last ones seen are looked up first.
    struct Seen {
        std::vector<std::pair<std::string, std::uint32_t>> texts;
        std::uint32_t number(db::TextPool& pool, std::string_view text) {
            for (const auto& [seen, n] : texts) {
                if (seen == text) {
                    return n;
                }
            }
            const std::uint32_t n = pool.intern(text);
            // Stored as a string of its own, because the view passed in refers to the statement's
            // current row.
            texts.emplace_back(std::string(text), n);
            return n;
        }
    };
    Seen types;
    Seen markers;
    Seen sources;
    // The view is valid only until the statement steps again, so it is interned or parsed within
    // the same pass of the loop.
    auto text_of = [](sqlite3_stmt* st, int i) {
        return sqlite3_column_type(st, i) == SQLITE_TEXT
                   ? std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
                   : std::string_view();
    };
    sqlite3_stmt* st = nullptr;
    std::unordered_map<std::int64_t, std::int64_t> named_events;
    // With unique ids the range is an upper limit for the number of rows and spares a count of the
    // table. An empty table gives one row holding NULL, and then nothing is reserved.
    sqlite3_prepare_v2(db, "SELECT MAX(id) - MIN(id) + 1 FROM events", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER) {
        out.events.reserve(static_cast<std::size_t>(sqlite3_column_int64(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db,
                       "SELECT id, card_id, device_id, occurred_at, event_type, event_marker, "
                       "event_source, based_on_event_id, worker_id IS NOT NULL FROM events",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        db::EventRecord& r = out.events.emplace_back();
        r.id = sqlite3_column_int64(st, 0);
        if (sqlite3_column_type(st, 1) == SQLITE_INTEGER) {
            r.flags |= db::EventRecord::kHasTag;
            r.tag_id = sqlite3_column_int64(st, 1);
            if (auto card = card_texts.find(r.tag_id); card != card_texts.end()) {
                r.tag_token = card->second.token;
                // The employee comes from the tag and not from the event's own worker_id, so an
                // event entered for a colleague is still listed under the owner of the tag.
                if (card->second.card->worker) {
                    r.flags |= db::EventRecord::kHasWorker;
                    r.worker_id = *card->second.card->worker;
                    r.worker_name = card->second.worker_name;
                    // An event that names an employee of its own goes with the tag's employee
                    // when he is deleted: his row counts it.
                    if (sqlite3_column_int(st, 8) != 0) {
                        // Counted while reading, before the filter below, so rows that the lists
                        // leave out are included.
                        ++named_events[r.worker_id];
                    }
                }
            }
        }
        if (sqlite3_column_type(st, 2) == SQLITE_INTEGER) {
            const std::int64_t device_id = sqlite3_column_int64(st, 2);
            if (auto device = devices.find(device_id); device != devices.end()) {
                r.device_model = device->second.model;
                r.device_connection = device->second.connection;
                r.device_alias = aliases[device_id];
            }
        }
        const std::string_view time = text_of(st, 3);
        // `time` holds one of two things, and kTextTime tells which: the code of a time in the
        // stored form, or the pool number of a text that has none. kValidTime is set separately,
        // as a text can have a code and still fail to parse.
        if (auto code = db::time_code(time)) {
            r.time = *code;
            if (db::parse_event_time(time)) {
                r.flags |= db::EventRecord::kValidTime;
            }
        } else {
            r.flags |= db::EventRecord::kTextTime;
            r.time = pool.intern(time);
        }
        r.event_type = types.number(pool, text_of(st, 4));
        r.event_marker = markers.number(pool, text_of(st, 5));
        r.event_source = sources.number(pool, text_of(st, 6));
        if (sqlite3_column_type(st, 7) == SQLITE_INTEGER) {
            r.flags |= db::EventRecord::kHasBasedOn;
            r.based_on_event_id = sqlite3_column_int64(st, 7);
        }
    }
    sqlite3_finalize(st);
    for (db::Worker& w : out.workers) {
        if (auto named = named_events.find(w.id); named != named_events.end()) {
            w.joined_event_count = named->second;
        }
    }
    // What the lists leave out.
    std::erase_if(out.events, [&pool](const db::EventRecord& r) {
        const std::string& type = pool[r.event_type];
        if (type == "Date" || type == "PowerON") {
            return false;
        }
        const std::string& marker = pool[r.event_marker];
        return (!marker.empty() && db::marker_conflicts_with_model(r.device_model, marker)) ||
               db::is_unusable_token(pool[r.tag_token]);
    });
    // List order: newest first, equal times by id (every generated time has the stored
    // form, so the numbers order them).
    struct Key {
        std::int64_t time;
        std::int64_t id;
        std::uint32_t index;
    };
    // Sorting short keys moves less memory than sorting the records, which are then copied once in
    // the final order. The 32-bit index limits this to fewer than 2^32 events.
    std::vector<Key> keys;
    keys.reserve(out.events.size());
    for (std::uint32_t i = 0; i < out.events.size(); ++i) {
        keys.push_back({out.events[i].time, out.events[i].id, i});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        // Time falls while id rises: two events at 08:00 with ids 4 and 9 come as 4, 9, ahead of
        // one at 07:59. As ids are unique no two keys are equal, and the sort need not be stable.
        return a.time != b.time ? a.time > b.time : a.id < b.id;
    });
    std::vector<db::EventRecord> sorted;
    sorted.reserve(out.events.size());
    for (const Key& key : keys) {
        sorted.push_back(out.events[key.index]);
    }
    out.events = std::move(sorted);
    return out;
}

}  // namespace zud::bench
