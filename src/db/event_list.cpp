/*
 * Keeps events as small records whose texts are numbers into a shared TextPool, in chunks that
 * lists can share, ordered newest first and by rising id within one time. compact_event packs an
 * Event into a record, and EventRef unpacks it through the pool the record was packed with. Lookup
 * is a binary search, so it holds only where the records were handed over in list order. A change
 * goes through merged, which builds a new list and reuses the chunks and text numbers it did not
 * touch. Whatever fills the chunks must end with index_chunks, because positions and the size are
 * read from what that computes.
 */
#include "db/event_list.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "db/text.h"

namespace zud::db {

namespace {

// Records per chunk of a list built whole; a merged chunk is split above twice this.
constexpr std::size_t kChunk = 4096;

// Later times come first, hence c > 0; equal times fall back to the smaller id. listed_before,
// record_before and record_before_key keep the same order, and merged walks their results side by
// side, so the four must change together.
bool key_listed_before(const EventKey& a, const EventKey& b) {
    int c = a.time.compare(b.time);
    return c != 0 ? c > 0 : a.id < b.id;
}

// With kTextTime set, the time field is a number in the pool, not a time code.
std::string record_time_text(const EventRecord& r, const TextPool& pool) {
    return r.has(EventRecord::kTextTime) ? pool[static_cast<std::uint32_t>(r.time)]
                                         : time_text(r.time);
}

// The record's time against a key's time, compared as their texts compare.
int compare_time(const EventRecord& r, const TextPool& pool, std::optional<std::int64_t> code,
                 const std::string& text) {
    // Codes compare as their texts do, because the digits have fixed places and run from year to
    // second. Where either side has no code, the texts decide.
    if (code && !r.has(EventRecord::kTextTime)) {
        return r.time < *code ? -1 : r.time > *code ? 1 : 0;
    }
    return record_time_text(r, pool).compare(text);
}

// Whether the record stands before the key in list order.
bool record_before_key(const EventRecord& r, const TextPool& pool, std::optional<std::int64_t> code,
                       const EventKey& key) {
    int c = compare_time(r, pool, code, key.time);
    return c != 0 ? c > 0 : r.id < key.id;
}

// The id is compared first, which spares the time comparison for nearly every record.
bool record_is(const EventRecord& r, const TextPool& pool, std::optional<std::int64_t> code,
               const EventKey& key) {
    return r.id == key.id && compare_time(r, pool, code, key.time) == 0;
}

}  // namespace

bool listed_before(const Event& a, const Event& b) {
    int c = a.dateTime.compare(b.dateTime);
    return c != 0 ? c > 0 : a.id < b.id;
}

EventKey key_of(const Event& event) {
    return {event.dateTime, event.id};
}

// Packs the digits of a time into one number: "2024-03-05T07:08:09Z" becomes 20240305070809. Only
// the shape is checked, so month 13 gets a code too; compact_event asks parse_event_time about the
// value.
std::optional<std::int64_t> time_code(std::string_view t) {
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z') {
        return std::nullopt;
    }
    std::int64_t n = 0;
    // The positions of the digits, with the separators checked above left out.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        const char c = t[static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// The inverse of time_code: fills the digits from the last second back to the year, so leading
// zeros come out as they went in.
std::string time_text(std::int64_t code) {
    std::string text = "0000-00-00T00:00:00Z";
    for (int i : {18, 17, 15, 14, 12, 11, 9, 8, 6, 5, 3, 2, 1, 0}) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + code % 10);
        code /= 10;
    }
    return text;
}

// Gives equal texts one number, their index in texts_. Texts are only appended here, so a number
// handed out earlier keeps its meaning as the pool grows.
std::uint32_t TextPool::intern(std::string_view text) {
    if (auto found = numbers_.find(text); found != numbers_.end()) {
        return found->second;
    }
    const auto number = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    numbers_.emplace(std::string(text), number);
    return number;
}

std::string EventRef::date_time() const {
    return record_time_text(*r_, *pool_);
}

Event EventRef::event() const {
    Event e;
    e.tag_id = tag_id();
    e.id = id();
    e.worker_id = worker_id();
    e.joined_worker_name = joined_worker_name();
    e.joined_tag_token = joined_tag_token();
    e.joined_device_model = joined_device_model();
    e.joined_device_connection = joined_device_connection();
    e.joined_device_alias = joined_device_alias();
    e.eventType = event_type();
    e.eventMarker = event_marker();
    e.dateTime = date_time();
    e.eventSource = event_source();
    e.based_on_event_id = based_on_event_id();
    return e;
}

// An absent optional leaves its flag off, and the flag alone tells absence from an id of 0. The
// record can be read only with this pool or a copy that extends it.
EventRecord compact_event(const Event& e, TextPool& pool) {
    EventRecord r;
    r.id = e.id;
    if (e.tag_id) {
        r.flags |= EventRecord::kHasTag;
        r.tag_id = *e.tag_id;
    }
    if (e.worker_id) {
        r.flags |= EventRecord::kHasWorker;
        r.worker_id = *e.worker_id;
    }
    if (e.based_on_event_id) {
        r.flags |= EventRecord::kHasBasedOn;
        r.based_on_event_id = *e.based_on_event_id;
    }
    // Three outcomes: a code with kValidTime, a code parse_event_time refused (no flag), or a text
    // in the pool with kTextTime. The last two both count as impossible times in make_chunk.
    if (auto code = time_code(e.dateTime)) {
        r.time = *code;
        if (parse_event_time(e.dateTime)) {
            r.flags |= EventRecord::kValidTime;
        }
    } else {
        r.flags |= EventRecord::kTextTime;
        r.time = pool.intern(e.dateTime);
    }
    r.worker_name = pool.intern(e.joined_worker_name);
    r.tag_token = pool.intern(e.joined_tag_token);
    r.device_alias = pool.intern(e.joined_device_alias);
    r.event_type = pool.intern(e.eventType);
    r.event_marker = pool.intern(e.eventMarker);
    r.event_source = pool.intern(e.eventSource);
    r.device_model = e.joined_device_model;
    r.device_connection = e.joined_device_connection;
    return r;
}

// Both records must have their numbers from the same pool, since a time kept as text is looked up
// there.
bool record_before(const EventRecord& a, const EventRecord& b, const TextPool& pool) {
    int c = 0;
    if (!a.has(EventRecord::kTextTime) && !b.has(EventRecord::kTextTime)) {
        c = a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
    } else {
        c = record_time_text(a, pool).compare(record_time_text(b, pool));
    }
    return c != 0 ? c > 0 : a.id < b.id;
}

// Takes the events in the order given, without sorting; find and merged need that to be list
// order.
EventList::EventList(const std::vector<Event>& events) {
    auto pool = std::make_shared<TextPool>();
    std::vector<EventRecord> records;
    records.reserve(events.size());
    for (const Event& e : events) {
        records.push_back(compact_event(e, *pool));
    }
    pool_ = std::move(pool);
    add_chunks(std::make_shared<const std::vector<EventRecord>>(std::move(records)));
    index_chunks();
}

// The records must be in list order already and carry numbers from this very pool; neither is
// checked.
EventList::EventList(std::vector<EventRecord> records, std::shared_ptr<const TextPool> pool)
    : pool_(std::move(pool)) {
    add_chunks(std::make_shared<const std::vector<EventRecord>>(std::move(records)));
    index_chunks();
}

// count must be at least 1, as the first record seeds newest and oldest. These two mean times only
// while impossible_times is 0: a text time puts its pool number into the comparison.
EventList::Chunk EventList::make_chunk(std::shared_ptr<const std::vector<EventRecord>> storage,
                                       std::size_t offset, std::size_t count) {
    Chunk chunk{std::move(storage), offset, count};
    chunk.newest = chunk[0].time;
    chunk.oldest = chunk[0].time;
    for (const EventRecord& r : chunk) {
        if (!r.has(EventRecord::kValidTime)) {
            ++chunk.impossible_times;
        }
        chunk.newest = std::max(chunk.newest, r.time);
        chunk.oldest = std::min(chunk.oldest, r.time);
    }
    return chunk;
}

// 10000 records become chunks of 4096, 4096 and 1808, each sharing ownership of the storage. An
// empty storage adds no chunk.
void EventList::add_chunks(std::shared_ptr<const std::vector<EventRecord>> storage) {
    // Views of one storage: nothing is copied.
    for (std::size_t start = 0; start < storage->size(); start += kChunk) {
        chunks_.push_back(make_chunk(storage, start, std::min(storage->size() - start, kChunk)));
    }
}

// For chunks of 4096, 4096 and 1808 records, starts_ becomes 0, 4096, 8192 and size_ 10000.
void EventList::index_chunks() {
    starts_.clear();
    starts_.reserve(chunks_.size());
    size_ = 0;
    for (const auto& chunk : chunks_) {
        starts_.push_back(size_);
        size_ += chunk.size();
    }
}

// The chunk is the last one starting at or before index: with starts 0, 4096, 8192, index 4096
// gives chunk 1, offset 0. The index must be below size_; at is the checked form.
EventRef EventList::operator[](std::size_t index) const {
    auto chunk = std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin() - 1;
    const auto at = static_cast<std::size_t>(chunk);
    return {chunks_[at][index - starts_[at]], *pool_};
}

EventRef EventList::at(std::size_t index) const {
    if (index >= size_) {
        throw std::out_of_range("EventList::at");
    }
    return (*this)[index];
}

std::optional<std::size_t> EventList::find(const EventKey& key) const {
    const auto code = time_code(key.time);
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        if (record_before_key((*this)[middle].record(), *pool_, code, key)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // low is now the first record not standing before the key, so it is the only place the key can
    // be.
    if (low < size_ && record_is((*this)[low].record(), *pool_, code, key)) {
        return low;
    }
    return std::nullopt;
}

// One step to the next chunk is enough because no chunk is ever empty.
EventList::const_iterator& EventList::const_iterator::operator++() {
    if (++offset_ == list_->chunks_[chunk_].size()) {
        ++chunk_;
        offset_ = 0;
    }
    return *this;
}

// Takes the greatest time by text; an empty list gives an empty string.
std::string EventList::newest_time() const {
    std::string newest;
    for (const Chunk& chunk : chunks_) {
        if (chunk.impossible_times == 0) {
            newest = std::max(newest, time_text(chunk.newest));
            continue;
        }
        // newest cannot be relied on here, as it may be a pool number, so each record's text is
        // compared.
        for (const EventRecord& r : chunk) {
            newest = std::max(newest, record_time_text(r, *pool_));
        }
    }
    return newest;
}

// Goes through the records rather than the pool, which also holds other kinds of text and, after
// merged, texts of removed events. Each token comes once, in pool order, as a view that lives no
// longer than the pool.
std::vector<std::string_view> EventList::tag_tokens() const {
    std::vector<char> used(pool_->size(), 0);
    for (const Chunk& chunk : chunks_) {
        for (const EventRecord& r : chunk) {
            used[r.tag_token] = 1;
        }
    }
    std::vector<std::string_view> tokens;
    for (std::uint32_t i = 0; i < used.size(); ++i) {
        if (used[i]) {
            tokens.emplace_back((*pool_)[i]);
        }
    }
    return tokens;
}

// Returns nothing when a key to remove is not in the list; this list stays as it is either way. A
// changed event is passed as its old key in removed and its new form in added, even under the same
// key. Each key belongs in removed once, since one key drops one record.
std::optional<EventList> EventList::merged(const std::vector<EventKey>& removed,
                                           std::vector<Event> added) const {
    std::vector<EventKey> gone = removed;
    std::sort(gone.begin(), gone.end(), key_listed_before);
    std::vector<std::optional<std::int64_t>> gone_codes;
    gone_codes.reserve(gone.size());
    for (const EventKey& key : gone) {
        if (!find(key)) {
            return std::nullopt;
        }
        gone_codes.push_back(time_code(key.time));
    }
    std::sort(added.begin(), added.end(), listed_before);
    // The new texts extend a copy of the pool, so that the numbers of every chunk kept
    // stay valid.
    EventList out;
    std::vector<EventRecord> fresh;
    fresh.reserve(added.size());
    {
        auto pool = std::make_shared<TextPool>(*pool_);
        for (const Event& e : added) {
            fresh.push_back(compact_event(e, *pool));
        }
        out.pool_ = std::move(pool);
    }
    const TextPool& pool = *out.pool_;
    auto add_pieces = [&out](std::vector<EventRecord> records) {
        if (records.empty()) {
            return;
        }
        // Up to 8192 records stay one chunk, so a few additions to a full chunk do not split it;
        // 8193 become 4096, 4096 and 1.
        if (records.size() <= 2 * kChunk) {
            const std::size_t count = records.size();
            out.chunks_.push_back(make_chunk(
                std::make_shared<const std::vector<EventRecord>>(std::move(records)), 0, count));
            return;
        }
        out.add_chunks(std::make_shared<const std::vector<EventRecord>>(std::move(records)));
    };
    std::size_t a = 0;
    std::size_t r = 0;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        const Chunk& chunk = chunks_[c];
        const bool last_chunk = c + 1 == chunks_.size();
        const EventRecord& last = chunk.back();
        // What falls into this chunk: up to its last record (everything left for the last one).
        std::size_t a_end = a;
        // Stops at the first new record that belongs after this chunk's last one. The last chunk
        // takes the rest, or events older than the whole list would be lost.
        while (a_end < fresh.size() && (last_chunk || !record_before(last, fresh[a_end], pool))) {
            ++a_end;
        }
        std::size_t r_end = r;
        while (r_end < gone.size() &&
               (last_chunk || !record_before_key(last, pool, gone_codes[r_end], gone[r_end]))) {
            ++r_end;
        }
        if (a_end == a && r_end == r) {
            // An untouched chunk is shared with the old list, its records not copied.
            out.chunks_.push_back(chunks_[c]);
            continue;
        }
        std::vector<EventRecord> records;
        records.reserve(chunk.size() + (a_end - a));
        std::size_t ai = a;
        std::size_t ri = r;
        for (const EventRecord& e : chunk) {
            // A new record with the same time and id as e is not before it, so e is passed or
            // dropped first and the new one follows.
            while (ai < a_end && record_before(fresh[ai], e, pool)) {
                records.push_back(fresh[ai++]);
            }
            if (ri < r_end && record_is(e, pool, gone_codes[ri], gone[ri])) {
                ++ri;
                continue;
            }
            records.push_back(e);
        }
        while (ai < a_end) {
            records.push_back(fresh[ai++]);
        }
        a = a_end;
        r = r_end;
        add_pieces(std::move(records));
    }
    // With no chunks the loop above never ran, so the new records are still all in fresh.
    if (chunks_.empty()) {
        add_pieces(std::move(fresh));
    }
    out.index_chunks();
    return out;
}

std::vector<Event> EventList::to_vector() const {
    std::vector<Event> out;
    out.reserve(size_);
    for (EventRef e : *this) {
        out.push_back(e.event());
    }
    return out;
}

bool EventList::operator==(const EventList& other) const {
    if (size_ != other.size_) {
        return false;
    }
    auto b = other.begin();
    for (EventRef a : *this) {
        // Compares unpacked events, because two pools may number the same text differently and
        // chunk borders may differ. The size check above keeps b from running past its end.
        if (a.event() != (*b).event()) {
            return false;
        }
        ++b;
    }
    return true;
}

}  // namespace zud::db
