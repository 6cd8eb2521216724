// The events list the database thread posts: compact records in list order
// (newest first, equal times by id), kept in shared chunks, so that a copy with a
// few events added, changed or removed shares every chunk it does not change and
// costs next to nothing beside the full list.
//
// A record holds ids, its time as a number and its texts as numbers of a text pool
// the list shares (each distinct text stored once); the full Event and the rows the
// UI shows are made from it only when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/records.h"

namespace zud::db {

// The order of the event lists: newest first; equal times by id, lowest first.
bool listed_before(const Event& a, const Event& b);

// Where an event stands in the list: its listed time and its id.
struct EventKey {
    std::string time;  // Event::dateTime
    std::int64_t id = 0;
};
EventKey key_of(const Event& event);

// A stored time of the form YYYY-MM-DDTHH:MM:SSZ as the number of its digits in
// order (for texts of that form the number order is the text order); nothing for
// other texts. time_text gives the text back.
std::optional<std::int64_t> time_code(std::string_view text);
std::string time_text(std::int64_t code);

// Texts shared by the records of a list; number 0 is the empty text. A pool grows
// only by appending, so a copy with more texts keeps every number valid.
class TextPool {
public:
    TextPool() { intern(std::string_view()); }
    std::uint32_t intern(std::string_view text);
    const std::string& operator[](std::uint32_t number) const { return texts_[number]; }
    std::size_t size() const { return texts_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::vector<std::string> texts_;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> numbers_;
};

// One stored event, compact (80 bytes): what an Event holds, with the texts as
// numbers of the list's pool.
struct EventRecord {
    enum Flag : std::uint8_t {
        kHasTag = 1,
        kHasWorker = 2,
        kHasBasedOn = 4,
        kTextTime = 8,    // `time` is the pool number of a text not of the stored form
        kValidTime = 16,  // the time is a possible date and time (parse_event_time)
    };
    std::int64_t id = 0;
    std::int64_t time = 0;  // time_code of the stored text, or its pool number (kTextTime)
    std::int64_t tag_id = 0;
    std::int64_t worker_id = 0;
    std::int64_t based_on_event_id = 0;
    std::uint32_t worker_name = 0;
    std::uint32_t tag_token = 0;
    std::uint32_t device_alias = 0;
    std::uint32_t event_type = 0;
    std::uint32_t event_marker = 0;
    std::uint32_t event_source = 0;
    std::int32_t device_model = -1;
    std::int32_t device_connection = 0;
    std::uint8_t flags = 0;
    bool has(Flag flag) const { return (flags & flag) != 0; }
};

// A record of a list seen through its pool: the fields of an Event, read in place.
class EventRef {
public:
    EventRef(const EventRecord& record, const TextPool& pool) : r_(&record), pool_(&pool) {}

    std::int64_t id() const { return r_->id; }
    std::optional<std::int64_t> tag_id() const {
        return r_->has(EventRecord::kHasTag) ? std::optional(r_->tag_id) : std::nullopt;
    }
    std::optional<std::int64_t> worker_id() const {
        return r_->has(EventRecord::kHasWorker) ? std::optional(r_->worker_id) : std::nullopt;
    }
    std::optional<std::int64_t> based_on_event_id() const {
        return r_->has(EventRecord::kHasBasedOn) ? std::optional(r_->based_on_event_id)
                                                 : std::nullopt;
    }
    const std::string& joined_worker_name() const { return (*pool_)[r_->worker_name]; }
    const std::string& joined_tag_token() const { return (*pool_)[r_->tag_token]; }
    std::int32_t joined_device_model() const { return r_->device_model; }
    std::int32_t joined_device_connection() const { return r_->device_connection; }
    const std::string& joined_device_alias() const { return (*pool_)[r_->device_alias]; }
    const std::string& event_type() const { return (*pool_)[r_->event_type]; }
    const std::string& event_marker() const { return (*pool_)[r_->event_marker]; }
    const std::string& event_source() const { return (*pool_)[r_->event_source]; }
    // The listed time text (Event::dateTime).
    std::string date_time() const;
    // The time as a number when it has the stored form.
    std::optional<std::int64_t> time_number() const {
        return r_->has(EventRecord::kTextTime) ? std::nullopt : std::optional(r_->time);
    }
    bool valid_time() const { return r_->has(EventRecord::kValidTime); }
    const EventRecord& record() const { return *r_; }

    Event event() const;
    EventKey key() const { return {date_time(), id()}; }

private:
    const EventRecord* r_;
    const TextPool* pool_;
};

class EventList {
public:
    EventList() : pool_(std::make_shared<const TextPool>()) {}
    // Takes records already in list order.
    EventList(const std::vector<Event>& events);  // NOLINT: a list of records is a list
    EventList(std::initializer_list<Event> events) : EventList(std::vector<Event>(events)) {}
    // Records already in list order, with the pool their texts are numbers of.
    EventList(std::vector<EventRecord> records, std::shared_ptr<const TextPool> pool);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    EventRef operator[](std::size_t index) const;
    EventRef at(std::size_t index) const;
    EventRef front() const { return at(0); }
    // The full record at `index` (bounds-checked).
    Event event(std::size_t index) const { return at(index).event(); }
    // The position of the event with this key; nothing when it is not listed.
    std::optional<std::size_t> find(const EventKey& key) const;
    const TextPool& pool() const { return *pool_; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EventRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = EventRef;
        const_iterator() = default;
        EventRef operator*() const { return {list_->chunks_[chunk_][offset_], *list_->pool_}; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return chunk_ == other.chunk_ && offset_ == other.offset_;
        }

    private:
        friend class EventList;
        const_iterator(const EventList* list, std::size_t chunk, std::size_t offset)
            : list_(list), chunk_(chunk), offset_(offset) {}
        const EventList* list_ = nullptr;
        std::size_t chunk_ = 0;
        std::size_t offset_ = 0;
    };
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, chunks_.size(), 0}; }

    // Calls `visit(index, ref)`, in list order, for every record whose time may lie on
    // the days first_day..last_day (YYYYMMDD numbers) and for every record whose time is
    // no possible time; whole runs of records outside the days are skipped unread.
    template <class Visit>
    void for_each_on_days(std::int64_t first_day, std::int64_t last_day, Visit&& visit) const {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const Chunk& chunk = chunks_[c];
            if (chunk.impossible_times == 0 &&
                (chunk.newest / 1000000 < first_day || chunk.oldest / 1000000 > last_day)) {
                continue;
            }
            for (std::size_t i = 0; i < chunk.count; ++i) {
                visit(starts_[c] + i, EventRef(chunk[i], *pool_));
            }
        }
    }

    // The greatest listed time text (the newest time); empty for an empty list.
    std::string newest_time() const;

    // The tokens the listed events were recorded with, each once.
    std::vector<std::string_view> tag_tokens() const;

    // A copy without the events of `removed` and with `added` in their places (added
    // in any order). Nothing when a removed key is not in the list.
    std::optional<EventList> merged(const std::vector<EventKey>& removed,
                                    std::vector<Event> added) const;

    std::vector<Event> to_vector() const;
    bool operator==(const EventList& other) const;

private:
    // A run of records of a shared storage: the chunks of a list read whole share one.
    struct Chunk {
        std::shared_ptr<const std::vector<EventRecord>> storage;
        std::size_t offset = 0;
        std::size_t count = 0;
        // What the run holds: its newest and oldest time codes (when every time is
        // possible) and how many records have a time that is not.
        std::int64_t newest = 0;
        std::int64_t oldest = 0;
        std::size_t impossible_times = 0;
        const EventRecord& operator[](std::size_t i) const { return (*storage)[offset + i]; }
        std::size_t size() const { return count; }
        const EventRecord* begin() const { return storage->data() + offset; }
        const EventRecord* end() const { return begin() + count; }
        const EventRecord& back() const { return (*this)[count - 1]; }
    };
    static Chunk make_chunk(std::shared_ptr<const std::vector<EventRecord>> storage,
                            std::size_t offset, std::size_t count);
    void add_chunks(std::shared_ptr<const std::vector<EventRecord>> storage);
    void index_chunks();

    std::shared_ptr<const TextPool> pool_;
    std::vector<Chunk> chunks_;        // none empty
    std::vector<std::size_t> starts_;  // index of each chunk's first record
    std::size_t size_ = 0;
};

// The compact record of `event`, its texts added to `pool`.
EventRecord compact_event(const Event& event, TextPool& pool);

// Whether record `a` stands before record `b` in list order (both of `pool`).
bool record_before(const EventRecord& a, const EventRecord& b, const TextPool& pool);

}  // namespace zud::db
