// The events list the database thread posts: the records in list order (newest
// first, equal times by id), kept in shared chunks, so that a copy with a few
// events added, changed or removed shares every chunk it does not change and
// costs next to nothing beside the full list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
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

class EventList {
public:
    EventList() = default;
    // Takes records already in list order.
    EventList(std::vector<Event> events);  // NOLINT: a list of records is a list
    EventList(std::initializer_list<Event> events) : EventList(std::vector<Event>(events)) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Event& operator[](std::size_t index) const;
    const Event& at(std::size_t index) const;
    const Event& front() const { return at(0); }
    // The position of the event with this key; nothing when it is not listed.
    std::optional<std::size_t> find(const EventKey& key) const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Event;
        using difference_type = std::ptrdiff_t;
        using pointer = const Event*;
        using reference = const Event&;
        const_iterator() = default;
        reference operator*() const { return list_->chunks_[chunk_][offset_]; }
        pointer operator->() const { return &**this; }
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

    // A copy without the events of `removed` and with `added` in their places (added
    // in any order). Nothing when a removed key is not in the list.
    std::optional<EventList> merged(const std::vector<EventKey>& removed,
                                    std::vector<Event> added) const;

    std::vector<Event> to_vector() const;
    bool operator==(const EventList& other) const;

private:
    // A run of records of a shared storage: the chunks of a list read whole share one.
    struct Chunk {
        std::shared_ptr<const std::vector<Event>> storage;
        std::size_t offset = 0;
        std::size_t count = 0;
        const Event& operator[](std::size_t i) const { return (*storage)[offset + i]; }
        std::size_t size() const { return count; }
        const Event* begin() const { return storage->data() + offset; }
        const Event* end() const { return begin() + count; }
        const Event& back() const { return (*this)[count - 1]; }
    };
    void add_chunks(std::shared_ptr<const std::vector<Event>> storage);
    void index_chunks();

    std::vector<Chunk> chunks_;        // none empty
    std::vector<std::size_t> starts_;  // index of each chunk's first record
    std::size_t size_ = 0;
};

}  // namespace zud::db
