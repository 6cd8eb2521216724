#include "db/worker.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <stdexcept>
#include <unordered_map>

#include "db/devices.h"
#include "db/failure_text.h"
#include "db/rules.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/worker_internal.h"
#include "db/worker_texts.h"
#include "platform/log.h"
#include "terminals/mac.h"
#include "terminals/terminal_models.h"

namespace zud::db {

using namespace worker_detail;

// ---------------------------------------------------------------------------
// Downloaded events

Result<RegisterCounts> DbWorker::store_downloaded_events(const RegisterEvents& batch) {
    try {
        return insert_downloaded_events(batch);
    } catch (const std::exception& e) {
        if (contents_code(e) != 0) {
            throw;  // damage, met by the command (meet_damage)
        }
        if (held_failure(e)) {
            lg()->error("Zapis pobranych zdarzeń: {}", e.what());
            return fail(held_sentence("pobierz zdarzenia ponownie") + ".");
        }
        return fail(write_failure_text(e));
    }
}

RegisterCounts DbWorker::insert_downloaded_events(const RegisterEvents& batch) {
    // A provisional identity such as "K716W-2" is a name of its own: the suffix
    // is stripped only when the whole name is not a known terminal.
    std::optional<std::int64_t> device_id;
    std::int32_t device_model = 0;
    auto look_up = [&](const std::string& key) {
        SQLite::Statement q(*db_, "SELECT id, model_number FROM devices WHERE mac = ?1");
        q.bind(1, key);
        if (!q.executeStep()) {
            return false;
        }
        if (!q.getColumn(0).isNull()) {
            device_id = q.getColumn(0).getInt64();
        }
        auto m = q.getColumn(1);
        device_model = m.getType() == SQLITE_INTEGER ? m.getInt() : 0;
        return true;
    };
    if (!look_up(batch.terminal_name)) {
        std::string key = strip_numeric_suffix(batch.terminal_name);
        if (key != batch.terminal_name) {
            look_up(key);
        }
    }
    // The events are judged by the terminal row's model, which the event list's
    // clean-up judges by too; a row without one takes the model the batch was read as.
    const std::int32_t model = device_model != 0 ? device_model : batch.model;

    RegisterCounts counts;
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::DEFERRED);
    if (device_id && device_model == 0 && batch.model != 0) {
        SQLite::Statement stored(*db_, "SELECT EXISTS (SELECT 1 FROM events WHERE device_id = ?1)");
        stored.bind(1, *device_id);
        const bool had_events = stored.executeStep() && stored.getColumn(0).getInt() != 0;
        // The events stored under the row stay with the model they fit.
        const ModelChange change = set_terminal_model(*db_, *device_id, batch.model);
        if (!change.kept_apart.empty()) {
            counts.model_notice = model_change_notice(change);
        }
        counts.terminal_changed = change.changed;
        counts.stored_events_changed = counts.terminal_changed && had_events;
    }
    SQLite::Statement tag_insert(*db_, "INSERT OR IGNORE INTO cards (token) VALUES (?1)");
    SQLite::Statement tag_select(*db_, "SELECT id FROM cards WHERE token = ?1 LIMIT 1");
    SQLite::Statement event_insert(
        *db_,
        "INSERT OR IGNORE INTO events (occurred_at, event_type, event_marker, event_source, "
        "device_id, card_id) VALUES (:occurred_at, :event_type, :event_marker, :event_source, "
        ":device_id, :card_id)");
    EventBinder event_values(event_insert);
    // Card ids of the tokens met in this batch (stable inside the transaction).
    std::unordered_map<std::string, std::int64_t> cards;
    for (const auto& entry : batch.events) {
        // The stored names of the event's kind (its marker) and type.
        const std::string marker{terminals::event_kind_name(entry.kind)};
        const std::string type{terminals::event_type_name(entry.type)};
        // Only a tag presented gets a card. A record the list clean-up would remove
        // again is skipped here instead.
        const bool tagged = entry.type == terminals::EventType::Rfid;
        switch (event_fits_device_model(model, entry)) {
            case EventFit::Fits:
                break;
            case EventFit::KindNotForSimpleModel:
                ++counts.wrong_simple;
                continue;
            case EventFit::KindNotForDistinguishingModel:
                ++counts.wrong_distinguishing;
                continue;
            case EventFit::NoKind:
                ++counts.no_kind;
                continue;
            case EventFit::NoTag:
                ++counts.no_tag;
                continue;
        }
        std::optional<std::int64_t> card;
        if (tagged) {
            auto known = cards.find(entry.tag);
            if (known != cards.end()) {
                card = known->second;
            } else {
                tag_insert.tryReset();
                tag_insert.bind(1, entry.tag);
                tag_insert.exec();
                tag_select.tryReset();
                tag_select.bind(1, entry.tag);
                if (!tag_select.executeStep()) {
                    throw std::runtime_error("Nie znaleziono zapisanego tagu " + entry.tag);
                }
                card = tag_select.getColumn(0).getInt64();
                cards.emplace(entry.tag, *card);
            }
        }
        event_values.bind({card, std::nullopt, device_id, entry.occurred_at, type, marker,
                           kSourceUsb, std::nullopt});
        int changed = 0;
        try {
            changed = event_insert.exec();
        } catch (const std::exception& e) {
            lg()->error("Błąd wstawiania zdarzenia USB (datetime={}, rfid={}): {}",
                        entry.occurred_at, entry.tag, e.what());
            throw;
        }
        if (changed == 0) {
            ++counts.duplicates;
        } else {
            ++counts.inserted;
        }
    }
    lg()->info("DB: Inserted {} events ({} duplicates, {} inconsistent)", counts.inserted,
               counts.duplicates, counts.inconsistent());
    transaction.commit();
    return counts;
}

void DbWorker::on(RegisterEvents& c) {
    lg()->info("DB: Registering {} events device name {} model {}", c.events.size(),
               c.terminal_name, c.model);
    if (!download_keys_whole(c)) {
        return;  // stored on the mended file, or answered
    }
    // Stored events only ever get new ids: the new rows are those above the highest id.
    EventTouch touch = begin_event_change({});
    std::optional<std::int64_t> highest;
    std::optional<std::int64_t> cards_before;
    if (touch.mergeable) {
        try {
            highest = db_->execAndGet("SELECT COALESCE(MAX(id), 0) FROM events").getInt64();
            cards_before = db_->execAndGet("SELECT COUNT(*) FROM cards").getInt64();
        } catch (const std::exception&) {
            touch.mergeable = false;
        }
    }
    auto stored = store_downloaded_events(c);
    if (!stored) {
        // The whole batch is refused; the UI tells the user through its own path.
        lg()->error("Nie zapisano zdarzen z rejestratora: {}", stored.error());
        post_or_throw([text = download_not_stored_text(stored.error())](DbUiSink& s) {
            s.apply_events_register_failed(text);
        });
        return;
    }
    bool cards_changed = true;
    try {
        cards_changed = !cards_before ||
                        db_->execAndGet("SELECT COUNT(*) FROM cards").getInt64() != *cards_before;
    } catch (const std::exception&) {
        touch.mergeable = false;
    }
    if (stored->stored_events_changed) {
        // The events stored before show the terminal as it is now only when read again
        // (their rows have ids at or below `highest`).
        touch.mergeable = false;
    }
    finish_event_change(touch, highest, cards_changed);
    auto inconsistent = stored->inconsistent();
    auto saved = static_cast<std::uint32_t>(c.events.size()) - inconsistent;
    auto inserted = static_cast<std::uint32_t>(stored->inserted);
    post_or_throw([saved, inconsistent, inserted](DbUiSink& s) {
        s.apply_events_registered(saved, inconsistent, inserted);
    });
    if (stored->terminal_changed) {
        // The row with its new model and any row its events were kept under.
        post_device_rows();
    }
    if (!stored->model_notice.empty()) {
        post_or_throw([text = stored->model_notice](DbUiSink& s) { s.show_notice(text); });
    }
}

}  // namespace zud::db
