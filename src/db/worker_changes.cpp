// How the lists the thread holds follow a change: the events a command changed merged into
// the held list with the employees' event counts moved after them, and after a change of
// employees and tags alone only the events of the tags that changed hands read again; a
// full read where the held list is not the file's as it was before the change.
#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/lists.h"
#include "db/worker.h"
#include "db/worker_internal.h"

namespace zud::db {

using namespace worker_detail;

namespace {

// The employees' event counts follow the events: each changed event taken from the
// employee counting it before and given to the one counting it now. Nothing when no
// count moves.
std::optional<std::vector<Worker>> counts_after_event_change(
    const std::vector<Worker>& workers, const std::unordered_map<std::int64_t, NamedEvent>& before,
    const std::unordered_map<std::int64_t, NamedEvent>& after) {
    std::unordered_map<std::int64_t, std::int64_t> moved;
    for (const auto& [event, named] : before) {
        if (named.worker) {
            --moved[*named.worker];
        }
    }
    for (const auto& [event, named] : after) {
        if (named.worker) {
            ++moved[*named.worker];
        }
    }
    std::erase_if(moved, [](const auto& entry) { return entry.second == 0; });
    if (moved.empty()) {
        return std::nullopt;
    }
    std::vector<Worker> counted = workers;
    for (Worker& w : counted) {
        if (auto by = moved.find(w.id); by != moved.end()) {
            w.joined_event_count += by->second;
        }
    }
    return counted;
}

}  // namespace

DbWorker::EventTouch DbWorker::begin_event_change(std::vector<std::int64_t> ids) {
    EventTouch touch;
    const ChangeMark now = change_mark();
    touch.mergeable = lists_mark_ && *lists_mark_ == now;
    touch.data_version = now.data_version;
    touch.ids = std::move(ids);
    if (touch.mergeable) {
        try {
            touch.before = event_keys(*db_, touch.ids);
            touch.counted_before = named_events(*db_, touch.ids);
        } catch (const std::exception&) {
            touch.mergeable = false;
        }
    }
    return touch;
}

void DbWorker::finish_event_change(const EventTouch& touch,
                                   std::optional<std::int64_t> inserted_after, bool cards_changed) {
    auto full_read = [this] {
        reload_lists("Błąd odczytu bazy danych: ");
        post_lists();
    };
    if (!touch.mergeable || change_mark().data_version != touch.data_version) {
        full_read();
        return;
    }
    try {
        std::vector<Event> rows = read_events_by_id(*db_, touch.ids);
        if (inserted_after) {
            auto later = read_events_after(*db_, *inserted_after);
            rows.insert(rows.end(), std::make_move_iterator(later.begin()),
                        std::make_move_iterator(later.end()));
        }
        // The counts by tag move at once, by the stored events: a fall back to the full
        // read below counts them all again.
        std::unordered_map<std::int64_t, NamedEvent> counted_after;
        if (touch.events_changed) {
            counted_after = named_events(*db_, touch.ids, inserted_after);
            move_named_event_counts(named_events_, touch.counted_before, counted_after);
        }
        if (rows.empty() && touch.before.empty()) {
            lists_mark_ = change_mark();
            post_lists();
            return;
        }
        for (const Event& row : rows) {
            if (is_inconsistent_event(row)) {
                full_read();  // the full read deletes it after a copy
                return;
            }
        }
        auto merged = lists_.events->merged(touch.before, rows);
        if (!merged) {
            full_read();
            return;
        }
        EventChange change{lists_.events, touch.before, std::move(rows)};
        if (cards_changed) {
            lists_.workers =
                std::make_shared<const std::vector<Worker>>(read_workers(*db_, named_events_));
            lists_.tags = std::make_shared<const std::vector<Tag>>(read_tags(*db_));
        } else if (auto workers = counts_after_event_change(*lists_.workers, touch.counted_before,
                                                            counted_after)) {
            lists_.workers = std::make_shared<const std::vector<Worker>>(std::move(*workers));
        }
        lists_.events = std::make_shared<const EventList>(std::move(*merged));
        lists_mark_ = change_mark();
        post_or_throw([lists = lists_, change = std::move(change)](DbUiSink& s) {
            s.apply_event_change(lists, change);
        });
    } catch (const PostFailed&) {
        throw;
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu zmienionych zdarzeń: {}", e.what());
        full_read();
    }
}

DbWorker::PeopleTouch DbWorker::begin_people_change() {
    const ChangeMark now = change_mark();
    return {lists_mark_ && *lists_mark_ == now, now.data_version, lists_.tags};
}

void DbWorker::finish_people_change(const PeopleTouch& touch) {
    if (!touch.mergeable || change_mark().data_version != touch.data_version ||
        touch.tags != lists_.tags) {
        reload_and_post_lists();
        return;
    }
    try {
        reload_names();
        auto tags = std::make_shared<const std::vector<Tag>>(read_tags(*db_));
        // The tags whose employee changed: their events name another employee now.
        std::unordered_map<std::int64_t, std::optional<std::int64_t>> owners;
        for (const Tag& tag : *touch.tags) {
            owners.emplace(tag.id, tag.worker_id);
        }
        std::unordered_set<std::int64_t> moved;
        for (const Tag& tag : *tags) {
            if (auto owner = owners.find(tag.id);
                owner != owners.end() && owner->second != tag.worker_id) {
                moved.insert(tag.id);
            }
        }
        EventTouch events;
        events.mergeable = true;
        events.data_version = touch.data_version;
        events.events_changed = false;
        if (!moved.empty()) {
            for (const EventRef event : *lists_.events) {
                if (auto tag = event.tag_id(); tag && moved.count(*tag)) {
                    events.before.push_back(event.key());
                    events.ids.push_back(event.id());
                }
            }
        }
        if (events.ids.empty()) {
            lists_.workers =
                std::make_shared<const std::vector<Worker>>(read_workers(*db_, named_events_));
            lists_.tags = std::move(tags);
            lists_mark_ = change_mark();
            post_lists();
            return;
        }
        finish_event_change(events, std::nullopt, true);
    } catch (const PostFailed&) {
        throw;
    } catch (const std::runtime_error& e) {
        lg()->error("Błąd odczytu pracowników po zmianie: {}", e.what());
        reload_and_post_lists();
    }
}

}  // namespace zud::db
