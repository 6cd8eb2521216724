#include "db/event_reads.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "db/list_columns.h"
#include "db/lists.h"
#include "db/rules.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/log.h"
#include "terminals/terminal_models.h"

// The event reads: every event into the compact list, and the full records of a
// report's period, of given ids and of the ids above one.
namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

using columns::kBadType;
using columns::raw_optional_int;
using columns::raw_text;
using columns::RawStatement;

}  // namespace

namespace {

// What an event takes from its tag, the tag's worker and its terminal: the three
// small tables are read once and joined in memory (the same values a LEFT JOIN
// of each would give).
struct CardJoin {
    std::optional<std::string> token;  // when stored as text
    std::optional<std::int64_t> worker_id;
    bool bad_worker_id = false;  // stored, but not an integer
};
struct DeviceJoin {
    std::int32_t model = -1;      // -1 unless an integer is stored
    std::int32_t connection = 0;  // 0 unless an integer is stored
    std::string alias;            // the alias when non-empty text, else the MAC text
};
struct EventJoins {
    std::unordered_map<std::int64_t, CardJoin> cards;
    std::unordered_map<std::int64_t, std::string> worker_names;  // "first last"
    std::unordered_map<std::int64_t, DeviceJoin> devices;
};

EventJoins read_event_joins(SQLite::Database& db) {
    EventJoins joins;
    {
        RawStatement q(db, "SELECT id, token, worker_id FROM cards");
        std::string token;
        while (q.step()) {
            if (sqlite3_column_type(q.st, 0) != SQLITE_INTEGER) {
                continue;  // no event can name it
            }
            CardJoin card;
            if (raw_text(q.st, 1, token)) {
                card.token = token;
            }
            const int type = sqlite3_column_type(q.st, 2);
            if (type == SQLITE_INTEGER) {
                card.worker_id = sqlite3_column_int64(q.st, 2);
            } else if (type != SQLITE_NULL) {
                card.bad_worker_id = true;
            }
            joins.cards.emplace(sqlite3_column_int64(q.st, 0), std::move(card));
        }
    }
    {
        RawStatement q(db, "SELECT id, first_name, last_name FROM workers");
        std::string first;
        std::string last;
        while (q.step()) {
            if (sqlite3_column_type(q.st, 0) == SQLITE_INTEGER && raw_text(q.st, 1, first) &&
                raw_text(q.st, 2, last)) {
                joins.worker_names.emplace(sqlite3_column_int64(q.st, 0), first + " " + last);
            }
        }
    }
    {
        RawStatement q(db, "SELECT id, model_number, alias, mac, connection FROM devices");
        while (q.step()) {
            if (sqlite3_column_type(q.st, 0) != SQLITE_INTEGER) {
                continue;
            }
            DeviceJoin device;
            if (sqlite3_column_type(q.st, 1) == SQLITE_INTEGER) {
                device.model = static_cast<std::int32_t>(sqlite3_column_int64(q.st, 1));
            }
            if (!raw_text(q.st, 2, device.alias) || device.alias.empty()) {
                device.alias.clear();
                raw_text(q.st, 3, device.alias);
            }
            if (sqlite3_column_type(q.st, 4) == SQLITE_INTEGER) {
                device.connection = static_cast<std::int32_t>(sqlite3_column_int64(q.st, 4));
            }
            joins.devices.emplace(sqlite3_column_int64(q.st, 0), std::move(device));
        }
    }
    return joins;
}

// The columns of `events` an Event is read from, in this order.
constexpr const char* kEventColumns =
    "id, card_id, device_id, occurred_at, event_type, event_marker, event_source, "
    "based_on_event_id";

// Reports stored events without a marker, at most kInvalidLimit times per read.
class InvalidEvents {
public:
    void check(const Event& ev) {
        if (!ev.eventMarker.empty() || is_terminal_record(ev.eventType) ||
            reported_ >= kInvalidLimit) {
            return;
        }
        lg()->warn(
            "Nieprawidłowe zdarzenie w bazie (id={}, typ={}, data={}) — brak oznaczenia, "
            "zachowuję w bazie; pomijane w raportach",
            ev.id, ev.eventType, ev.dateTime);
        if (++reported_ == kInvalidLimit) {
            lg()->warn(
                "Więcej niż {} nieprawidłowych zdarzeń w bazie — kolejne nie będą już "
                "zgłaszane na terminalu",
                kInvalidLimit);
        }
    }

private:
    static constexpr int kInvalidLimit = 50;
    int reported_ = 0;
};

// One row of a query on kEventColumns into `ev`, joined through `joins`.
void read_event_row(sqlite3_stmt* st, const EventJoins& joins, Event& ev) {
    if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) {
        throw std::runtime_error(std::string(kBadType) + " events.id");
    }
    ev.id = sqlite3_column_int64(st, 0);
    ev.tag_id = raw_optional_int(st, 1, "events.card_id");
    if (ev.tag_id) {
        if (auto card = joins.cards.find(*ev.tag_id); card != joins.cards.end()) {
            if (card->second.bad_worker_id) {
                throw std::runtime_error(std::string(kBadType) + " cards.worker_id");
            }
            ev.worker_id = card->second.worker_id;
            if (card->second.token) {
                ev.joined_tag_token = *card->second.token;
            }
            if (ev.worker_id) {
                if (auto name = joins.worker_names.find(*ev.worker_id);
                    name != joins.worker_names.end()) {
                    ev.joined_worker_name = name->second;
                }
            }
        }
    }
    if (sqlite3_column_type(st, 2) == SQLITE_INTEGER) {
        if (auto device = joins.devices.find(sqlite3_column_int64(st, 2));
            device != joins.devices.end()) {
            ev.joined_device_model = device->second.model;
            ev.joined_device_connection = device->second.connection;
            ev.joined_device_alias = device->second.alias;
        }
    }
    if (!raw_text(st, 3, ev.dateTime)) {
        throw std::runtime_error(std::string(kBadType) + " events.occurred_at");
    }
    if (ev.dateTime.size() == 21) {
        if (auto mended = repair_october_text(ev.dateTime)) {
            ev.dateTime = std::move(*mended);
        }
    }
    if (!raw_text(st, 4, ev.eventType)) {
        throw std::runtime_error(std::string(kBadType) + " events.event_type");
    }
    if (sqlite3_column_type(st, 5) != SQLITE_NULL && !raw_text(st, 5, ev.eventMarker)) {
        throw std::runtime_error(std::string(kBadType) + " events.event_marker");
    }
    raw_text(st, 6, ev.eventSource);
    if (sqlite3_column_type(st, 7) == SQLITE_INTEGER) {
        ev.based_on_event_id = sqlite3_column_int64(st, 7);
    }
}

// Every row the bound statement `q` (on kEventColumns) still gives, appended to
// `events`, each checked by `invalid`.
void read_event_rows(RawStatement& q, const EventJoins& joins, InvalidEvents& invalid,
                     std::vector<Event>& events) {
    while (q.step()) {
        Event& ev = events.emplace_back();
        read_event_row(q.st, joins, ev);
        invalid.check(ev);
    }
}

// In list order, an event read more than once kept once.
void sort_each_once(std::vector<Event>& events) {
    std::sort(events.begin(), events.end(), listed_before);
    events.erase(std::unique(events.begin(), events.end(),
                             [](const Event& a, const Event& b) { return a.id == b.id; }),
                 events.end());
}

void sort_events(std::vector<Event>& events) {
    // Sorted through a compact key per record, so that every record moves once.
    struct Key {
        std::int64_t time;
        std::int64_t id;
        std::uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(events.size());
    bool numeric = true;
    for (std::uint32_t i = 0; i < events.size() && numeric; ++i) {
        auto n = time_code(events[i].dateTime);
        numeric = n.has_value();
        keys.push_back({n.value_or(0), events[i].id, i});
    }
    if (numeric) {
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            return a.time != b.time ? a.time > b.time : a.id < b.id;
        });
    } else {
        keys.resize(events.size());
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            keys[i].index = i;
        }
        std::sort(keys.begin(), keys.end(), [&events](const Key& a, const Key& b) {
            return listed_before(events[a.index], events[b.index]);
        });
    }
    bool in_place = true;
    for (std::uint32_t i = 0; i < keys.size() && in_place; ++i) {
        in_place = keys[i].index == i;
    }
    if (in_place) {
        return;
    }
    std::vector<Event> sorted;
    sorted.reserve(events.size());
    for (const Key& key : keys) {
        sorted.push_back(std::move(events[key.index]));
    }
    events = std::move(sorted);
}

// What a compact record takes from its tag, the tag's worker and its terminal: the
// joined values as numbers of the list's pool.
struct CompactCard {
    std::uint32_t token = 0;
    std::optional<std::int64_t> worker_id;
    std::uint32_t worker_name = 0;
    bool bad_worker_id = false;
};
struct CompactDevice {
    std::int32_t model = -1;
    std::int32_t connection = 0;
    std::uint32_t alias = 0;
};

// The few texts of a column (types, markers, sources) found without hashing.
class ColumnTexts {
public:
    explicit ColumnTexts(TextPool& pool) : pool_(pool) {}
    std::uint32_t number(const char* text, std::size_t size) {
        const std::string_view view(text, size);
        for (const auto& [seen, number] : seen_) {
            if (seen == view) {
                return number;
            }
        }
        const std::uint32_t number = pool_.intern(view);
        if (seen_.size() < 16) {
            seen_.emplace_back(std::string(view), number);
        }
        return number;
    }

private:
    TextPool& pool_;
    std::vector<std::pair<std::string, std::uint32_t>> seen_;
};

// Whether `text` has the old October form that repair_october_event_dates selects:
// four digits, "-010-", two digits, "T", then hh:mm:ss in digits and "Z".
bool october_form(std::string_view text) {
    static constexpr std::string_view kForm = "####-010-##T##:##:##Z";
    if (text.size() != kForm.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool fits = kForm[i] == '#' ? text[i] >= '0' && text[i] <= '9' : text[i] == kForm[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

// What every record takes from the small tables, as numbers of the list's pool: the
// tags' texts and workers' names first, then the terminals' aliases.
struct CompactJoins {
    std::unordered_map<std::int64_t, CompactCard> cards;
    std::unordered_map<std::int64_t, CompactDevice> devices;
};

CompactJoins compact_joins(const EventJoins& joins, TextPool& pool) {
    CompactJoins out;
    out.cards.reserve(joins.cards.size());
    for (const auto& [id, card] : joins.cards) {
        CompactCard c;
        c.bad_worker_id = card.bad_worker_id;
        c.worker_id = card.worker_id;
        if (card.token) {
            c.token = pool.intern(*card.token);
        }
        if (card.worker_id) {
            if (auto name = joins.worker_names.find(*card.worker_id);
                name != joins.worker_names.end()) {
                c.worker_name = pool.intern(name->second);
            }
        }
        out.cards.emplace(id, c);
    }
    for (const auto& [id, device] : joins.devices) {
        out.devices.emplace(
            id, CompactDevice{device.model, device.connection, pool.intern(device.alias)});
    }
    return out;
}

// Room for every stored event at once.
void reserve_for_events(SQLite::Database& db, std::vector<EventRecord>& records) {
    if (const auto span = event_id_span(db)) {
        // Ids are mostly dense; a gap only costs unused room.
        records.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(*span, 0, 1 << 24)));
    }
}

// Reads the rows of a query on kEventColumns into compact records, one step for each
// part of a row; every step throws on a required column of another type.
class RecordReader {
public:
    RecordReader(sqlite3_stmt* st, const CompactJoins& joins, TextPool& pool, bool* scan_met)
        : st_(st),
          joins_(joins),
          pool_(pool),
          scan_met_(scan_met),
          types_(pool),
          markers_(pool),
          sources_(pool),
          date_type_(pool.intern(terminals::event_type_name(terminals::EventType::Date))),
          power_type_(pool.intern(terminals::event_type_name(terminals::EventType::PowerOn))) {}

    void read(EventRecord& r) {
        read_id(r);
        read_tag(r);
        read_terminal(r);
        read_time(r);
        read_kind(r);
        report_unmarked(r);
    }

private:
    // The column's bytes when it holds text; a text over its bound is noted for the scans.
    bool text_at(int i) {
        if (sqlite3_column_type(st_, i) != SQLITE_TEXT) {
            return false;
        }
        text_ = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        size_ = static_cast<std::size_t>(sqlite3_column_bytes(st_, i));
        if (scan_met_ != nullptr && size_ > kEventTextMaxChars) {
            *scan_met_ = true;
        }
        return true;
    }

    void read_id(EventRecord& r) {
        if (sqlite3_column_type(st_, 0) != SQLITE_INTEGER) {
            throw std::runtime_error(std::string(kBadType) + " events.id");
        }
        r.id = sqlite3_column_int64(st_, 0);
    }

    // The tag, its token and the worker it is assigned to now.
    void read_tag(EventRecord& r) {
        auto tag = raw_optional_int(st_, 1, "events.card_id");
        if (!tag) {
            return;
        }
        r.flags |= EventRecord::kHasTag;
        r.tag_id = *tag;
        auto card = joins_.cards.find(*tag);
        if (card == joins_.cards.end()) {
            return;
        }
        if (card->second.bad_worker_id) {
            throw std::runtime_error(std::string(kBadType) + " cards.worker_id");
        }
        r.tag_token = card->second.token;
        if (card->second.worker_id) {
            r.flags |= EventRecord::kHasWorker;
            r.worker_id = *card->second.worker_id;
            r.worker_name = card->second.worker_name;
        }
    }

    void read_terminal(EventRecord& r) {
        if (sqlite3_column_type(st_, 2) != SQLITE_INTEGER) {
            return;
        }
        if (auto device = joins_.devices.find(sqlite3_column_int64(st_, 2));
            device != joins_.devices.end()) {
            r.device_model = device->second.model;
            r.device_connection = device->second.connection;
            r.device_alias = device->second.alias;
        }
    }

    // The time as a number (shown mended when stored in the old October form), or as
    // a text of the pool when it is none.
    void read_time(EventRecord& r) {
        if (!text_at(3)) {
            throw std::runtime_error(std::string(kBadType) + " events.occurred_at");
        }
        std::string_view time(text_, size_);
        std::optional<std::string> mended;
        if (scan_met_ != nullptr && october_form(time)) {
            *scan_met_ = true;
        }
        if (size_ == 21 && (mended = repair_october_text(time))) {
            time = *mended;
        }
        if (auto code = time_code(time)) {
            r.time = *code;
            if (parse_event_time(time)) {
                r.flags |= EventRecord::kValidTime;
            }
        } else {
            r.flags |= EventRecord::kTextTime;
            r.time = pool_.intern(time);
        }
    }

    // Type, marker, source and the corrected event.
    void read_kind(EventRecord& r) {
        if (!text_at(4)) {
            throw std::runtime_error(std::string(kBadType) + " events.event_type");
        }
        r.event_type = types_.number(text_, size_);
        if (sqlite3_column_type(st_, 5) != SQLITE_NULL) {
            if (!text_at(5)) {
                throw std::runtime_error(std::string(kBadType) + " events.event_marker");
            }
            r.event_marker = markers_.number(text_, size_);
        }
        if (text_at(6)) {
            r.event_source = sources_.number(text_, size_);
        }
        if (sqlite3_column_type(st_, 7) == SQLITE_INTEGER) {
            r.flags |= EventRecord::kHasBasedOn;
            r.based_on_event_id = sqlite3_column_int64(st_, 7);
        }
    }

    // An event without a marker that is no terminal record, told at most kInvalidLimit
    // times per read.
    void report_unmarked(const EventRecord& r) {
        if (r.event_marker != 0 || r.event_type == date_type_ || r.event_type == power_type_ ||
            invalid_reported_ >= kInvalidLimit) {
            return;
        }
        lg()->warn(
            "Nieprawidłowe zdarzenie w bazie (id={}, typ={}, data={}) — brak oznaczenia, "
            "zachowuję w bazie; pomijane w raportach",
            r.id, pool_[r.event_type], EventRef(r, pool_).date_time());
        if (++invalid_reported_ == kInvalidLimit) {
            lg()->warn(
                "Więcej niż {} nieprawidłowych zdarzeń w bazie — kolejne nie będą już "
                "zgłaszane na terminalu",
                kInvalidLimit);
        }
    }

    static constexpr int kInvalidLimit = 50;
    sqlite3_stmt* st_;
    const CompactJoins& joins_;
    TextPool& pool_;
    bool* scan_met_;
    ColumnTexts types_;
    ColumnTexts markers_;
    ColumnTexts sources_;
    const std::uint32_t date_type_;
    const std::uint32_t power_type_;
    int invalid_reported_ = 0;
    const char* text_ = nullptr;
    std::size_t size_ = 0;
};

std::string day_key(CivilDate day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", day.year, day.month, day.day);
    return text;
}

CivilDate next_day(CivilDate day) {
    using namespace std::chrono;
    year_month_day next{sys_days{year{day.year} / month{day.month} / std::chrono::day{day.day}} +
                        days{1}};
    return {static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
            static_cast<unsigned>(next.day())};
}

}  // namespace

std::vector<EventRecord> read_event_records(SQLite::Database& db, TextPool& pool, bool* scan_met) {
    const CompactJoins joins = compact_joins(read_event_joins(db), pool);
    std::vector<EventRecord> records;
    reserve_for_events(db, records);
    RawStatement q(db, (std::string("SELECT ") + kEventColumns + " FROM events").c_str());
    RecordReader reader(q.st, joins, pool, scan_met);
    while (q.step()) {
        reader.read(records.emplace_back());
    }
    return records;
}

void sort_records(std::vector<EventRecord>& records, const TextPool& pool) {
    // 16 bytes a record: equal times (rare) look up their ids.
    struct Key {
        std::int64_t time;
        std::uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(records.size());
    bool numeric = true;
    for (std::uint32_t i = 0; i < records.size() && numeric; ++i) {
        numeric = !records[i].has(EventRecord::kTextTime);
        keys.push_back({records[i].time, i});
    }
    if (numeric) {
        std::sort(keys.begin(), keys.end(), [&records](const Key& a, const Key& b) {
            return a.time != b.time ? a.time > b.time : records[a.index].id < records[b.index].id;
        });
    } else {
        keys.resize(records.size());
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            keys[i].index = i;
        }
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            return record_before(records[a.index], records[b.index], pool);
        });
    }
    // The records are moved into their places along the cycles of the order, in place:
    // no second vector of records lives beside the first. keys[i].index names the
    // record that belongs at i; a place done points at itself.
    for (std::uint32_t start = 0; start < keys.size(); ++start) {
        if (keys[start].index == start) {
            continue;
        }
        const EventRecord first = records[start];
        std::uint32_t at = start;
        while (keys[at].index != start) {
            const std::uint32_t from = keys[at].index;
            records[at] = records[from];
            keys[at].index = at;
            at = from;
        }
        records[at] = first;
        keys[at].index = at;
    }
}

EventList read_event_list(SQLite::Database& db) {
    auto pool = std::make_shared<TextPool>();
    std::vector<EventRecord> records = read_event_records(db, *pool);
    sort_records(records, *pool);
    return EventList(std::move(records), std::move(pool));
}

std::vector<Event> read_all_events(SQLite::Database& db) {
    return read_event_list(db).to_vector();
}

std::vector<Event> read_worker_events(SQLite::Database& db,
                                      const std::vector<std::int64_t>& worker_ids,
                                      CivilDate first_day, CivilDate last_day) {
    std::vector<Event> events;
    if (worker_ids.empty() || last_day < first_day) {
        return events;
    }
    const EventJoins joins = read_event_joins(db);
    const std::unordered_set<std::int64_t> wanted(worker_ids.begin(), worker_ids.end());
    // The stored texts of the period's days, and those of October days still stored in the
    // old "YYYY-010-DD" form (kept collisions, read with their mended time).
    std::vector<std::pair<std::string, std::string>> ranges{
        {day_key(first_day), day_key(next_day(last_day))}};
    for (int y = first_day.year; y <= last_day.year; ++y) {
        if (CivilDate{y, 10, 31} >= first_day && CivilDate{y, 10, 1} <= last_day) {
            char low[16];
            char high[16];
            std::snprintf(low, sizeof low, "%04d-010-", y);
            std::snprintf(high, sizeof high, "%04d-011", y);
            ranges.emplace_back(low, high);
        }
    }
    RawStatement q(db,
                   (std::string("SELECT ") + kEventColumns +
                    " FROM events WHERE card_id = ?1 AND occurred_at >= ?2 AND occurred_at < ?3")
                       .c_str());
    InvalidEvents invalid;
    for (const auto& [card_id, card] : joins.cards) {
        if (card.bad_worker_id || !card.worker_id || !wanted.count(*card.worker_id)) {
            continue;
        }
        for (const auto& [low, high] : ranges) {
            sqlite3_reset(q.st);
            sqlite3_bind_int64(q.st, 1, card_id);
            sqlite3_bind_text(q.st, 2, low.data(), static_cast<int>(low.size()), SQLITE_STATIC);
            sqlite3_bind_text(q.st, 3, high.data(), static_cast<int>(high.size()), SQLITE_STATIC);
            read_event_rows(q, joins, invalid, events);
        }
    }
    // A row of the old October form may lie in the period's range as well.
    sort_each_once(events);
    return events;
}

std::vector<Event> read_events_by_id(SQLite::Database& db, const std::vector<std::int64_t>& ids) {
    std::vector<Event> events;
    if (ids.empty()) {
        return events;
    }
    const EventJoins joins = read_event_joins(db);
    RawStatement q(db,
                   (std::string("SELECT ") + kEventColumns + " FROM events WHERE id = ?1").c_str());
    InvalidEvents invalid;
    for (std::int64_t id : ids) {
        sqlite3_reset(q.st);
        sqlite3_bind_int64(q.st, 1, id);
        read_event_rows(q, joins, invalid, events);
    }
    // An id asked for twice is read twice.
    sort_each_once(events);
    return events;
}

std::vector<Event> read_events_after(SQLite::Database& db, std::int64_t id) {
    const EventJoins joins = read_event_joins(db);
    RawStatement q(db,
                   (std::string("SELECT ") + kEventColumns + " FROM events WHERE id > ?1").c_str());
    sqlite3_bind_int64(q.st, 1, id);
    std::vector<Event> events;
    InvalidEvents invalid;
    read_event_rows(q, joins, invalid, events);
    sort_events(events);
    return events;
}

std::vector<EventKey> event_keys(SQLite::Database& db, const std::vector<std::int64_t>& ids) {
    std::vector<EventKey> keys;
    RawStatement q(db, "SELECT id, occurred_at FROM events WHERE id = ?1");
    for (std::int64_t id : ids) {
        sqlite3_reset(q.st);
        sqlite3_bind_int64(q.st, 1, id);
        if (!q.step()) {
            continue;
        }
        EventKey key;
        key.id = id;
        if (!raw_text(q.st, 1, key.time)) {
            throw std::runtime_error(std::string(kBadType) + " events.occurred_at");
        }
        if (key.time.size() == 21) {
            if (auto mended = repair_october_text(key.time)) {
                key.time = std::move(*mended);
            }
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<std::int64_t> event_id_span(SQLite::Database& db) {
    SQLite::Statement span(
        db, "SELECT (SELECT MAX(id) FROM events) - (SELECT MIN(id) FROM events) + 1");
    if (span.executeStep() && span.getColumn(0).getType() == SQLITE_INTEGER) {
        return span.getColumn(0).getInt64();
    }
    return std::nullopt;
}

}  // namespace zud::db
