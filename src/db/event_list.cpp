#include "db/event_list.h"

#include <algorithm>
#include <stdexcept>

namespace zud::db {

namespace {

// Records per chunk of a list built whole; a merged chunk is split above twice this.
constexpr std::size_t kChunk = 4096;

// Whether `key` stands before `event` in list order.
bool key_before(const EventKey& key, const Event& event) {
    int c = key.time.compare(event.dateTime);
    return c != 0 ? c > 0 : key.id < event.id;
}

bool key_listed_before(const EventKey& a, const EventKey& b) {
    int c = a.time.compare(b.time);
    return c != 0 ? c > 0 : a.id < b.id;
}

}  // namespace

bool listed_before(const Event& a, const Event& b) {
    int c = a.dateTime.compare(b.dateTime);
    return c != 0 ? c > 0 : a.id < b.id;
}

EventKey key_of(const Event& event) {
    return {event.dateTime, event.id};
}

EventList::EventList(std::vector<Event> events) {
    add_chunks(std::make_shared<const std::vector<Event>>(std::move(events)));
    index_chunks();
}

void EventList::add_chunks(std::shared_ptr<const std::vector<Event>> storage) {
    // Views of one storage: nothing is copied.
    for (std::size_t start = 0; start < storage->size(); start += kChunk) {
        chunks_.push_back(Chunk{storage, start, std::min(storage->size() - start, kChunk)});
    }
}

void EventList::index_chunks() {
    starts_.clear();
    starts_.reserve(chunks_.size());
    size_ = 0;
    for (const auto& chunk : chunks_) {
        starts_.push_back(size_);
        size_ += chunk.size();
    }
}

const Event& EventList::operator[](std::size_t index) const {
    auto chunk = std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin() - 1;
    const auto at = static_cast<std::size_t>(chunk);
    return chunks_[at][index - starts_[at]];
}

const Event& EventList::at(std::size_t index) const {
    if (index >= size_) {
        throw std::out_of_range("EventList::at");
    }
    return (*this)[index];
}

std::optional<std::size_t> EventList::find(const EventKey& key) const {
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        const Event& e = (*this)[middle];
        int c = e.dateTime.compare(key.time);
        bool before = c != 0 ? c > 0 : e.id < key.id;
        if (before) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < size_ && (*this)[low].id == key.id && (*this)[low].dateTime == key.time) {
        return low;
    }
    return std::nullopt;
}

EventList::const_iterator& EventList::const_iterator::operator++() {
    if (++offset_ == list_->chunks_[chunk_].size()) {
        ++chunk_;
        offset_ = 0;
    }
    return *this;
}

std::optional<EventList> EventList::merged(const std::vector<EventKey>& removed,
                                           std::vector<Event> added) const {
    std::vector<EventKey> gone = removed;
    std::sort(gone.begin(), gone.end(), key_listed_before);
    for (const EventKey& key : gone) {
        if (!find(key)) {
            return std::nullopt;
        }
    }
    std::sort(added.begin(), added.end(), listed_before);
    EventList out;
    auto add_pieces = [&out](std::vector<Event> records) {
        if (records.empty()) {
            return;
        }
        if (records.size() <= 2 * kChunk) {
            const std::size_t count = records.size();
            out.chunks_.push_back(
                Chunk{std::make_shared<const std::vector<Event>>(std::move(records)), 0, count});
            return;
        }
        out.add_chunks(std::make_shared<const std::vector<Event>>(std::move(records)));
    };
    std::size_t a = 0;
    std::size_t r = 0;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        const Chunk& chunk = chunks_[c];
        const bool last_chunk = c + 1 == chunks_.size();
        const Event& last = chunk.back();
        // What falls into this chunk: up to its last record (everything left for the last one).
        std::size_t a_end = a;
        while (a_end < added.size() && (last_chunk || !listed_before(last, added[a_end]))) {
            ++a_end;
        }
        std::size_t r_end = r;
        while (r_end < gone.size() &&
               (last_chunk || key_before(gone[r_end], last) ||
                (gone[r_end].id == last.id && gone[r_end].time == last.dateTime))) {
            ++r_end;
        }
        if (a_end == a && r_end == r) {
            out.chunks_.push_back(chunks_[c]);
            continue;
        }
        std::vector<Event> records;
        records.reserve(chunk.size() + (a_end - a));
        std::size_t ai = a;
        std::size_t ri = r;
        for (const Event& e : chunk) {
            while (ai < a_end && listed_before(added[ai], e)) {
                records.push_back(std::move(added[ai++]));
            }
            if (ri < r_end && gone[ri].id == e.id && gone[ri].time == e.dateTime) {
                ++ri;
                continue;
            }
            records.push_back(e);
        }
        while (ai < a_end) {
            records.push_back(std::move(added[ai++]));
        }
        a = a_end;
        r = r_end;
        add_pieces(std::move(records));
    }
    if (chunks_.empty()) {
        add_pieces(std::move(added));
    }
    out.index_chunks();
    return out;
}

std::vector<Event> EventList::to_vector() const {
    std::vector<Event> out;
    out.reserve(size_);
    for (const Event& e : *this) {
        out.push_back(e);
    }
    return out;
}

bool EventList::operator==(const EventList& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

}  // namespace zud::db
